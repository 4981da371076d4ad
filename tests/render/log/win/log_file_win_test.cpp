// The log file on Windows: others may read it, write it and delete it while
// the render thread keeps it open.

#include "base/win/win32.h"
#include "render/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ls {
namespace {

namespace fs = std::filesystem;

TEST(LogFileWinTest, SharedForReadWriteAndDelete) {
    const fs::path path = fs::temp_directory_path() / "ls-log-shared.txt";
    std::error_code ignored;
    // Clears a leftover from an aborted run; the error_code overload keeps a failed removal from
    // throwing.
    fs::remove(path, ignored);
    std::unique_ptr<LogSink> log = log_platform::create_shared(path);
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->write("eins\n"));

    // Sharing is checked both ways: the log's handle already has write access, so this open would
    // fail without FILE_SHARE_WRITE, whatever the log itself shares.
    const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    char buffer[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
    // ReadFile adds no terminator, so the count (5 here) sets the string's length.
    EXPECT_EQ(std::string(buffer, read), "eins\n");
    CloseHandle(reader);

    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

    // Deletion needs FILE_SHARE_DELETE on the handle still open in the log. The name may linger
    // until that handle closes, hence the reset before the check that the file is gone.
    EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
    log.reset();
    EXPECT_FALSE(fs::exists(path));
}

TEST(LogFileWinTest, TempFolderIsAFolder) {
    const std::optional<fs::path> folder = log_platform::temp_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(fs::is_directory(*folder)) << folder->string();
}

} // namespace
} // namespace ls
