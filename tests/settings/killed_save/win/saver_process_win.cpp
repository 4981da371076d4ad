/*
 * Starts a second copy of the running test program with the settings path in its inherited
 * environment, and wraps its process and thread handles in an object that terminates it and closes
 * both.
 */
#include "../saver_process.h"

#include "base/win/win32.h"

#include <string>

namespace ls::test {
namespace {

class WinSaver final : public SaverProcess {
public:
    WinSaver(HANDLE process, HANDLE thread) : process_(process), thread_(thread) {}
    ~WinSaver() override {
        if (process_ != nullptr) kill_and_wait();
    }
    void kill_and_wait() override {
        ::TerminateProcess(process_, 9);
        ::WaitForSingleObject(process_, INFINITE);
        ::CloseHandle(thread_);
        ::CloseHandle(process_);
        // Null marks the handles as closed, so the destructor does not terminate and close a
        // second time.
        process_ = nullptr;
        thread_ = nullptr;
    }

private:
    HANDLE process_;
    HANDLE thread_;
};

} // namespace

std::unique_ptr<SaverProcess> start_saver(const std::filesystem::path& file) {
    std::wstring self(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    // A path that does not fit is cut and the buffer size returned, so a length equal to the size
    // counts as failure.
    if (length == 0 || length >= self.size()) return nullptr;
    self.resize(length);
    const std::wstring variable = win::widen(saver_variable);
    // The child inherits the environment; the variable is set only around the start.
    if (!::SetEnvironmentVariableW(variable.c_str(), file.wstring().c_str())) return nullptr;
    // CreateProcessW may write into the command line, so it needs a mutable string; the quotes
    // keep a path with spaces one argument.
    std::wstring command_line = L"\"" + self + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const BOOL started = ::CreateProcessW(self.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                          nullptr, &startup, &info);
    ::SetEnvironmentVariableW(variable.c_str(), nullptr);
    if (!started) return nullptr;
    return std::make_unique<WinSaver>(info.hProcess, info.hThread);
}

} // namespace ls::test
