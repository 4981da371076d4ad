#pragma once
// A child process of this same test program that saves the settings file in a
// loop until it is killed. posix: fork and exec with SIGKILL; win/: CreateProcessW
// and TerminateProcess. Test thread only; failures end the test.

#include <filesystem>
#include <memory>

namespace ls::test {

// The environment variable that makes this program the saver: it holds the
// settings file's path.
inline constexpr const char* saver_variable = "LS_KILLED_SAVE_FILE";

class SaverProcess {
public:
    virtual ~SaverProcess() = default;
    // Ends the process at once, without any chance to finish a save, and
    // waits until it is gone.
    virtual void kill_and_wait() = 0;
};

// Starts this program as the saver of file; null when it could not be started.
std::unique_ptr<SaverProcess> start_saver(const std::filesystem::path& file);

} // namespace ls::test
