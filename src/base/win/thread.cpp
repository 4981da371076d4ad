#include "base/thread.h"
#include "base/thread_platform.h"
#include "base/win/win32.h"

namespace ls {
namespace {

// SetThreadDescription/GetThreadDescription exist from Windows 10 1607 on and
// are not declared by every header set: looked up at run time.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

FARPROC kernel_function(const char* name) {
    for (const wchar_t* module : {L"kernel32.dll", L"kernelbase.dll"}) {
        if (HMODULE kernel = GetModuleHandleW(module)) {
            if (FARPROC function = GetProcAddress(kernel, name)) return function;
        }
    }
    return nullptr;
}

} // namespace

void name_current_thread(const std::string& name) {
    static const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void (*)()>(kernel_function("SetThreadDescription")));
    if (set) set(GetCurrentThread(), win::widen(name).c_str());
}

std::uint32_t out_of_memory_code() { return ERROR_NOT_ENOUGH_MEMORY; }

std::uint32_t thread_creation_error(const std::system_error&) {
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY;
}

bool raise_current_thread_priority() {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != FALSE;
}

std::string current_thread_name() {
    static const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void (*)()>(kernel_function("GetThreadDescription")));
    if (!get) return {};
    PWSTR text = nullptr;
    if (FAILED(get(GetCurrentThread(), &text)) || !text) return {};
    std::string name = win::narrow(text);
    LocalFree(text);
    return name;
}

} // namespace ls
