#pragma once
// The console modes' output: standard output of the process, or the console
// it attached to. A console gets UTF-16 through WriteConsoleW, so "ä" shows
// whatever its code page; a file or pipe gets the UTF-8 bytes as they are.
// Failures lose the text and nothing else.

#include "base/win/win32.h"

#include <string_view>

namespace ls::win {

class ConsoleOutput {
public:
    ConsoleOutput();
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    void write(std::string_view utf8);

private:
    HANDLE handle_ = nullptr;
    bool console_ = false;
    bool owned_ = false; // opened here (CONOUT$), closed at the end
};

} // namespace ls::win
