#pragma once
// Environment variables and a scratch folder for the settings file tests; the
// Windows build sets them through the Win32 environment, which is what the
// program reads there.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ls::test {

// value absent: the variable is removed.
void set_environment(const char* name, const std::optional<std::filesystem::path>& value);
std::optional<std::filesystem::path> get_environment(const char* name);

// Restores a variable when the test ends.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::filesystem::path>& value)
        : name_(name), old_(get_environment(name)) {
        set_environment(name, value);
    }
    ~ScopedEnvironment() { set_environment(name_, old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::filesystem::path> old_;
};

// A new empty folder under the system's temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A pipe that the settings reader opens by its path, fed by a thread with head
// and then white space, total bytes in all; the thread stops early when the
// reader closes its end (or when finish() comes before any reader).
class FeedingPipe {
public:
    FeedingPipe(const std::filesystem::path& folder, std::string head, std::size_t total);
    ~FeedingPipe();
    FeedingPipe(const FeedingPipe&) = delete;
    FeedingPipe& operator=(const FeedingPipe&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Waits for the feeding thread; the number of bytes the pipe took.
    std::size_t finish();

private:
    struct Impl;
    std::filesystem::path path_;
    std::unique_ptr<Impl> impl_;
};

std::string read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const std::string& bytes);

} // namespace ls::test
