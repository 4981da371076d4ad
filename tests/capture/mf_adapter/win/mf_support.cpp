/*
 * Runs the program's one adapter through its thread start before the tests and its thread end
 * after them, detects Wine by an export of ntdll, and names scratch files without creating them.
 */
#include "mf_support.h"

#include "base/win/win32.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ls::test {

namespace {

// The test thread is a user of the port like any worker thread.
class MfEnvironment : public ::testing::Environment {
public:
    void SetUp() override { platform().thread_started(); }
    void TearDown() override { platform().thread_ending(); }
};
// googletest owns and deletes the environment; static initialisation registers it before the tests
// run.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new MfEnvironment);

std::atomic<unsigned> scratch_counter{0};

} // namespace

win::MfVideoPlatform& platform() {
    static win::MfVideoPlatform instance;
    return instance;
}

bool running_on_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

int wine_major_version() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return 0;
    using GetVersion = const char*(__cdecl*)();
    const auto get = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    if (!get) return 0;
    const char* text = get();
    int major = 0;
    // Stops at the first non-digit: "10.0" gives 1, then 1 * 10 + 0 = 10.
    for (; text && *text >= '0' && *text <= '9'; ++text) major = major * 10 + (*text - '0');
    return major;
}

ScratchFile::ScratchFile(const wchar_t* suffix) {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    path_.assign(folder, length);
    // GetTempPathW ends the folder with a backslash, so none is added; the process id separates
    // concurrent runs.
    path_ += L"ls-mf-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++scratch_counter) + suffix;
}

// If no file was ever written there, the call fails and the result is ignored.
ScratchFile::~ScratchFile() { DeleteFileW(path_.c_str()); }

} // namespace ls::test
