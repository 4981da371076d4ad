// The log file switch and file handling on the platform of the build (the
// temporary folder is pointed at a test folder: TMPDIR here, TMP under Wine).

#include "render/log_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ls {
namespace {

namespace fs = std::filesystem;

void set_env(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value == nullptr ? "" : value);
#else
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
#endif
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The machine's temporary folder, read once before any test points it elsewhere.
const fs::path& base_folder() {
    static const fs::path folder = fs::temp_directory_path();
    return folder;
}

void point_temp_to(const fs::path& folder) {
#ifdef _WIN32
    set_env("TMP", folder.string().c_str());
    set_env("TEMP", folder.string().c_str());
#else
    set_env("TMPDIR", folder.c_str());
#endif
}

class LogFileTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = base_folder() /
                  ("ls-log-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        point_temp_to(folder_);
        set_env(log_switch_variable, nullptr);
    }
    void TearDown() override {
        set_env(log_switch_variable, nullptr);
        point_temp_to(base_folder());
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path log_path() const { return folder_ / log_file_name; }
    fs::path folder_;
};

TEST_F(LogFileTest, OffWithoutTheVariable) {
    EXPECT_FALSE(log_platform::switched_on());
    EXPECT_EQ(open_log(), nullptr);
    EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(LogFileTest, AnyValueSwitchesItOnAndEmptiesAnOldFile) {
    {
        std::ofstream old(log_path(), std::ios::binary);
        old << "line of an earlier run\n";
    }
    set_env(log_switch_variable, "0");
    ASSERT_TRUE(log_platform::switched_on());
    std::unique_ptr<LogSink> log = open_log();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(contents(log_path()), "");
    EXPECT_TRUE(log->write("eins\n"));
    EXPECT_TRUE(log->write("zwei\n"));
    EXPECT_EQ(contents(log_path()), "eins\nzwei\n");
}

TEST_F(LogFileTest, NoFolderMeansNoLog) {
    set_env(log_switch_variable, "ja");
    EXPECT_EQ(log_platform::create_shared(folder_ / "missing" / log_file_name), nullptr);
}

#ifndef _WIN32
// The POSIX environment can hold an empty value; Windows' CRT removes the
// variable instead.
TEST_F(LogFileTest, EmptyValueSwitchesItOn) {
    set_env(log_switch_variable, "");
    EXPECT_TRUE(log_platform::switched_on());
    EXPECT_NE(open_log(), nullptr);
    EXPECT_TRUE(fs::exists(log_path()));
}

// A full disk loses the line; the next write tries again.
TEST_F(LogFileTest, FailedWriteLosesTheLineOnly) {
    std::unique_ptr<LogSink> full = log_platform::create_shared("/dev/full");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(full->write("a line\n"));
    EXPECT_FALSE(full->write("the next line\n"));
}
#endif

} // namespace
} // namespace ls
