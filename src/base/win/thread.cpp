/*
 * Starts, joins, names and prioritises threads through the Win32 calls. A start packs the entry
 * and its argument into a heap block, which the new thread copies and frees before it calls the
 * entry, so the starter can return at once. The thread handle goes to the caller as an integer and
 * has to come back to join_native_thread exactly once, which waits for the thread and closes the
 * handle.
 */
#include "base/thread.h"
#include "base/thread_platform.h"
#include "base/win/win32.h"

#include <new>

namespace ls {
namespace {

struct Launch {
    void (*entry)(void*) noexcept;
    void* argument;
};

DWORD WINAPI thread_main(LPVOID parameter) {
    const Launch launch = *static_cast<Launch*>(parameter);
    delete static_cast<Launch*>(parameter);
    launch.entry(launch.argument);
    return 0;
}

// SetThreadDescription/GetThreadDescription exist from Windows 10 1607 on and
// are not declared by every header set: looked up at run time.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

FARPROC kernel_function(const char* name) {
    // Only modules already loaded are searched; kernelbase.dll is asked when kernel32.dll lacks
    // the export.
    for (const wchar_t* module : {L"kernel32.dll", L"kernelbase.dll"}) {
        if (HMODULE kernel = GetModuleHandleW(module)) {
            if (FARPROC function = GetProcAddress(kernel, name)) return function;
        }
    }
    return nullptr;
}

} // namespace

void name_current_thread(const std::string& name) {
    // Looked up on the first call, a null result included; without the function, naming does
    // nothing.
    static const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void (*)()>(kernel_function("SetThreadDescription")));
    if (set) set(GetCurrentThread(), win::widen(name).c_str());
}

std::uint32_t out_of_memory_code() { return ERROR_NOT_ENOUGH_MEMORY; }

// CreateThread itself, so that a failure is reported with its own
// GetLastError value.
NativeStart start_native_thread(void (*entry)(void*) noexcept, void* argument, std::size_t stack_size) {
    NativeStart start;
    auto* launch = new (std::nothrow) Launch{entry, argument};
    if (launch == nullptr) {
        start.error = out_of_memory_code();
        return start;
    }
    // With the flag a nonzero size is the reserved address space; without it, the size would be
    // committed up front.
    const HANDLE thread = CreateThread(nullptr, stack_size, &thread_main, launch,
                                       stack_size != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (thread == nullptr) {
        start.error = GetLastError();
        // No thread took the block over, so it is still owned here; the error code is read before
        // the delete can change it.
        delete launch;
        return start;
    }
    start.started = true;
    start.thread = reinterpret_cast<std::uintptr_t>(thread);
    return start;
}

void join_native_thread(std::uintptr_t thread) {
    const auto handle = reinterpret_cast<HANDLE>(thread);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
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
