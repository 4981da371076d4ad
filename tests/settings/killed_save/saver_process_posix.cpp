/*
 * Forks and re-executes the running test binary with the settings path in its environment; the
 * parent gets an object that kills and reaps that child at the latest on destruction.
 */
#ifndef _WIN32
#include "saver_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace ls::test {
namespace {

class PosixSaver final : public SaverProcess {
public:
    explicit PosixSaver(pid_t pid) : pid_(pid) {}
    ~PosixSaver() override {
        if (pid_ > 0) kill_and_wait();
    }
    void kill_and_wait() override {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // A signal can interrupt waitpid with -1, so it is called again until the child is reaped.
        while (::waitpid(pid_, &status, 0) < 0) {
        }
        // Once reaped, the pid may be given to another process, so the destructor must not signal
        // it again.
        pid_ = -1;
    }

private:
    pid_t pid_;
};

} // namespace

std::unique_ptr<SaverProcess> start_saver(const std::filesystem::path& file) {
    const pid_t pid = ::fork();
    if (pid < 0) return nullptr;
    if (pid == 0) {
        ::setenv(saver_variable, file.c_str(), 1);
        char name[] = "saver";
        char* argv[] = {name, nullptr};
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    return std::make_unique<PosixSaver>(pid);
}

} // namespace ls::test
#endif
