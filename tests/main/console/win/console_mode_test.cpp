// lumastrand.exe --probe and --vergleich as a user starts them, with standard
// output on a pipe: on a machine without capture devices (the test machine
// under Wine has none) both report that and end normally.

#include "base/utf.h"
#include "base/win/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace ls {
namespace {

struct ChildRun {
    std::string out;
    DWORD exit_code = 0xFFFFFFFF;
};

// The program path as the build wrote it: a Linux path, which Wine reaches as Z:.
std::wstring program_path() {
    std::string path = LS_PROGRAM;
    if (!path.empty() && path[0] == '/') {
        for (char& c : path) c = c == '/' ? '\\' : c;
        path = "Z:" + path;
    }
    const std::u16string wide = utf8_to_utf16(path);
    return std::wstring(wide.begin(), wide.end());
}

ChildRun run_child(const std::wstring& arguments) {
    ChildRun result;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line = L"\"" + program_path() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                        &process);
    CloseHandle(write_end);
    EXPECT_TRUE(started) << GetLastError();
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) result.out.append(buffer, got);
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &result.exit_code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return result;
}

TEST(ConsoleModes, ProbeWithoutDevices) {
    const ChildRun r = run_child(L"--probe --frames");
    EXPECT_EQ(r.exit_code, 0u);
    // No device block and no frame measurement: the choice line first, then one
    // line per sound input (Wine's null sound device gives one).
    ASSERT_TRUE(r.out.starts_with("Automatisch gew\u00e4hlt: None\n")) << r.out;
    std::size_t inputs = 0;
    for (std::size_t at = r.out.find('\n'); at + 1 < r.out.size(); at = r.out.find('\n', at + 1)) {
        EXPECT_EQ(r.out.compare(at + 1, 11, "Tonquelle: "), 0) << r.out;
        ++inputs;
    }
    EXPECT_TRUE(r.out.ends_with("\n"));
    EXPECT_GE(inputs, 1u) << "Wine's null sound device lists a capture endpoint";
}

TEST(ConsoleModes, ComparisonWithoutDevices) {
    const ChildRun r = run_child(L"--vergleich --probe");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out,
              "Direktweg: None, None, 0.00 Bilder/s, 0 Bilder\n"
              "Windows-Weg: None, None, 0.00 Bilder/s, 0 Bilder\n"
              "Keine Bilder eindeutig zugeordnet (0 unklar) \u2013 bewegt sich das Bild?\n");
}

} // namespace
} // namespace ls
