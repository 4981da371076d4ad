#include "base/thread.h"
#include "base/win/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace ls {
namespace {

using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// Asks Windows itself, bypassing current_thread_name.
std::wstring description_of_current_thread() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return L"(no kernel32)";
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetThreadDescription")));
    if (!get) return L"(no GetThreadDescription)";
    PWSTR text = nullptr;
    // Wine answers with a success code other than S_OK.
    const HRESULT hr = get(GetCurrentThread(), &text);
    if (FAILED(hr) || !text) return L"(failed)";
    std::wstring description = text;
    LocalFree(text);
    return description;
}

TEST(WinThread, WindowsSeesTheThreadDescription) {
    std::wstring seen;
    // "ü" checks that the name reaches Windows as UTF-16, not as bytes.
    auto start = start_thread("aufnahme-\xC3\xBC", [&] { seen = description_of_current_thread(); });
    ASSERT_TRUE(start.thread.has_value()) << start.error;
    start.thread->join();
    EXPECT_EQ(seen, L"aufnahme-\u00FC");
}

DWORD WINAPI do_nothing(LPVOID) { return 0; }

// The error of a failed start is GetLastError of the thread call, compared with
// what CreateThread itself reports for the same request.
TEST(WinThread, AFailedStartReportsGetLastError) {
    const std::size_t huge = std::size_t{1} << 62;
    const ThreadStart start = start_thread("riesig", [] {}, huge);
    ASSERT_FALSE(start.thread.has_value());
    SetLastError(ERROR_SUCCESS);
    const HANDLE direct = CreateThread(nullptr, huge, &do_nothing, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_EQ(direct, nullptr);
    const DWORD system_error = GetLastError();
    EXPECT_NE(system_error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(start.error, system_error);
}

} // namespace
} // namespace ls
