// The save flushes the temporary file before it replaces the settings file, and
// a failed flush replaces nothing. fsync and rename are wrapped at link time:
// each call is recorded with the path of its file, and fsync can be made to fail.

#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The linker's wrap option sends calls of fsync to __wrap_fsync and binds __real_fsync to the
// original, so a hook can record a call and still pass it on.
extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char* from, const char* to);

namespace {

// Shared by the hooks and the tests and kept in call order; SetUp empties it so that no test sees
// the calls of another.
std::vector<std::string> calls;
bool fail_fsync = false;

// On Linux /proc/self/fd holds a link from each open descriptor to its file. If the link cannot be
// read, the error code keeps this from throwing and the result is an empty string.
std::string path_of(int fd) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

} // namespace

extern "C" int __wrap_fsync(int fd) {
    // Recorded before the failure is decided, so a flush that fails is in the list too.
    calls.push_back("fsync " + path_of(fd));
    if (fail_fsync) {
        errno = EIO;
        return -1;
    }
    return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char* from, const char* to) {
    calls.push_back(std::string("rename ") + from + " -> " + to);
    return __real_rename(from, to);
}

namespace ls {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SaveOrder : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The link under /proc names the resolved path. If the temporary folder were reached
        // through a symbolic link, an unresolved path here would not match the recorded text.
        folder = fs::weakly_canonical(fs::temp_directory_path()) /
                 ("lumastrand-durability-" + std::to_string(random()) + std::to_string(random()));
        file = folder / "app.lumastrand" / "einstellungen.json";
        temp = settings_temp_path(file);
        calls.clear();
        fail_fsync = false;
    }
    void TearDown() override {
        fail_fsync = false;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder, file, temp;
};

TEST_F(SaveOrder, TheTemporaryFileIsFlushedBeforeItReplacesTheSettingsFile) {
    ASSERT_TRUE(save_settings(file, Settings{}));
    const std::vector<std::string> expected = {"fsync " + temp.string(),
                                               "rename " + temp.string() + " -> " + file.string()};
    EXPECT_EQ(calls, expected);
}

TEST_F(SaveOrder, AFailedFlushLeavesTheOldFileAsItWas) {
    ASSERT_TRUE(save_settings(file, Settings{}));
    const std::string old = read_bytes(file);
    Settings changed;
    changed.muted = true;
    // Drops the flush and rename of the first save, so the list below holds the second save alone.
    calls.clear();
    fail_fsync = true;
    EXPECT_FALSE(save_settings(file, changed));
    // The list ends with the flush: a rename after it would add a second entry.
    EXPECT_EQ(calls, std::vector<std::string>{"fsync " + temp.string()});
    EXPECT_EQ(read_bytes(file), old);
}

} // namespace
} // namespace ls
