/*
 * Finds one output handle at construction and sends text to it in the form that handle needs. The
 * constructor settles whether the handle is a console and who closes it, and later writes rely on
 * those answers.
 */
#include "main/win/console_output.h"

#include "base/utf.h"

#include <algorithm>

namespace ls::win {

ConsoleOutput::ConsoleOutput() {
    handle_ = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
        // A GUI program started from a console has no standard output of its
        // own; after AttachConsole the console's screen buffer is CONOUT$.
        handle_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        owned_ = handle_ != INVALID_HANDLE_VALUE;
    }
    // Leaves null as the one sign of no output, which write tests.
    if (handle_ == INVALID_HANDLE_VALUE) handle_ = nullptr;
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, which is how redirected output is told apart.
    console_ = handle_ != nullptr && GetConsoleMode(handle_, &mode) != FALSE;
}

ConsoleOutput::~ConsoleOutput() {
    if (owned_) CloseHandle(handle_);
}

void ConsoleOutput::write(std::string_view utf8) {
    if (handle_ == nullptr || utf8.empty()) return;
    if (console_) {
        const std::u16string wide = utf8_to_utf16(utf8);
        DWORD written = 0;
        static_cast<void>(WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr));
        return;
    }
    while (!utf8.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so long text goes out in pieces of at most 1 MiB. A call
        // may accept less than offered; only the accepted bytes are removed, and a call that
        // accepts none ends the loop.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(utf8.size(), 1u << 20));
        if (WriteFile(handle_, utf8.data(), chunk, &written, nullptr) == FALSE || written == 0) return;
        utf8.remove_prefix(written);
    }
}

} // namespace ls::win
