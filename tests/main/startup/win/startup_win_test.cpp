#include "main/command_line.h"
#include "render/shared_state.h"
#include "main/win/startup_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ls {
namespace {

// The child side of the splitter comparison: when the variable names a file,
// this program writes its command line and the runtime's own __wargv there and
// ends before any test runs. UTF-16, each field ended by a NUL (which no
// command line can contain).
constexpr wchar_t child_variable[] = L"LUMASTRAND_TEST_ARGV_FILE";

[[maybe_unused]] const bool child_done = [] {
    std::wstring file(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(child_variable, file.data(), static_cast<DWORD>(file.size()));
    if (length == 0 || length >= file.size()) return false;
    file.resize(length);
    std::wstring out = GetCommandLineW();
    out.push_back(L'\0');
    for (int i = 0; i < __argc; ++i) {
        out += __wargv[i];
        out.push_back(L'\0');
    }
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool ok = handle != INVALID_HANDLE_VALUE &&
                    WriteFile(handle, out.data(), static_cast<DWORD>(out.size() * sizeof(wchar_t)), &written, nullptr) &&
                    written == out.size() * sizeof(wchar_t);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    ExitProcess(ok ? 0 : 1);
}();

std::u16string u16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

struct ChildArguments {
    std::u16string command_line;      // GetCommandLineW in the child
    std::vector<std::u16string> argv; // the child's __wargv
};

// Starts this program with the given command line and reads what it saw.
std::optional<ChildArguments> run_child(std::wstring command_line) {
    std::wstring program(32768, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / (L"lumastrand-argv-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove(file);
    SetEnvironmentVariableW(child_variable, file.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The program is named apart, so argument 0 of the line can be anything.
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process);
    SetEnvironmentVariableW(child_variable, nullptr);
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return std::nullopt;
    }
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (waited != WAIT_OBJECT_0 || exit_code != 0) {
        ADD_FAILURE() << "child did not finish cleanly: " << waited << ", " << exit_code;
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(file);
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    ChildArguments seen;
    std::vector<std::u16string> fields;
    for (std::size_t start = 0, end; (end = text.find(u'\0', start)) != std::u16string::npos; start = end + 1)
        fields.emplace_back(text.substr(start, end - start));
    if (fields.empty()) {
        ADD_FAILURE() << "child wrote nothing";
        return std::nullopt;
    }
    seen.command_line = fields.front();
    seen.argv.assign(fields.begin() + 1, fields.end());
    return seen;
}

// The C runtime of a child splits real command lines into __wargv; our splitter
// must agree with it on every argument, across the wchar_t / char16_t boundary.
TEST(ProcessCommandLine, SplitsLikeTheRuntime) {
    const std::wstring lines[] = {
        L"\"C:\\Program Files\\Lumastrand\\lumastrand.exe\"",
        L"lumastrand.exe --lang en --theme light",
        L"lumastrand a\tb \t c",
        L"lumastrand \"a b\" \"\" x \"\"",
        L"lumastrand a\\\"b a\\\\\"b c\" a\\\\\\\"b",
        L"lumastrand \"a\\\\\" b \"c\\\" d\" \\\\server\\share\\",
        L"lumastrand \"a\"\"b\" \"\"\" x \"a\"b\"c\" a\"b\"\" c d",
        L"lumastrand \u00FC \u20AC \U0001F600 \"\u65E5\u672C \u8A9E\" --lang de-AT",
        L"   lumastrand   a   ",
        L"pro\"gr am\"x y",
        L"lumastrand x\xD800y \xDC00",
        // Not compared here: a backslash before a quote in argument 0. Windows'
        // runtime takes backslashes in the program path literally (a path has no
        // quotes; the portable splitter tests hold that rule), while Wine's runtime
        // applies the escape rule of the later arguments there too.
    };
    for (const std::wstring& line : lines) {
        SCOPED_TRACE(testing::Message() << "line of " << line.size() << " units: " << win::narrow(line));
        const std::optional<ChildArguments> child = run_child(line);
        ASSERT_TRUE(child.has_value());
        EXPECT_EQ(child->command_line, u16(line));
        EXPECT_EQ(split_command_line(child->command_line), child->argv);
    }
}

// And in this process: the same for the line the test runner gave us.
TEST(ProcessCommandLine, SplitsThisProcessLikeTheRuntime) {
    const std::vector<std::u16string> args = split_command_line(win::process_command_line());
    ASSERT_EQ(args.size(), static_cast<std::size_t>(__argc));
    for (std::size_t i = 0; i < args.size(); ++i) {
        EXPECT_EQ(args[i], u16(__wargv[i])) << i;
    }
    EXPECT_TRUE(args[0].ends_with(u"startup_tests.exe"));
}

class WindowSizeTest : public testing::Test {
protected:
    void TearDown() override {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }
    HWND popup(int width, int height) {
        window_ = CreateWindowExW(0, L"STATIC", L"Lumastrand", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        return window_;
    }
    HWND window_ = nullptr;
};

TEST_F(WindowSizeTest, PublishesTheClientRectangleWithFloors) {
    struct Case {
        int width;
        int height;
        ClientSize expected;
    };
    const Case cases[] = {{320, 200, {320, 200}}, {0, 0, {1, 1}}, {0, 50, {1, 50}}};
    for (const Case& c : cases) {
        auto event = Event::create();
        ASSERT_NE(event, nullptr);
        SharedState shared(Settings{}, TimePoint{}, std::move(event));
        HWND window = popup(c.width, c.height);
        ASSERT_NE(window, nullptr);
        win::publish_window_size(shared, window);
        EXPECT_EQ(shared.client_size(), c.expected) << c.width << "x" << c.height;
        EXPECT_GE(shared.dpi(), 96u);
        EXPECT_TRUE(shared.wake_event().wait(std::chrono::seconds(10)));
        DestroyWindow(window);
        window_ = nullptr;
    }
}

TEST_F(WindowSizeTest, NoWindowPublishesTheFloor) {
    auto event = Event::create();
    ASSERT_NE(event, nullptr);
    SharedState shared(Settings{}, TimePoint{}, std::move(event));
    shared.publish_window_size(ClientRect{0, 0, 640, 480}, 144);
    win::publish_window_size(shared, nullptr);
    EXPECT_EQ(shared.client_size(), (ClientSize{1, 1}));
    EXPECT_EQ(shared.dpi(), 96u);
}

} // namespace
} // namespace ls
