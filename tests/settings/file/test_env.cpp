/*
 * Gives the settings tests their surroundings: process-wide environment variables, a throwaway
 * folder, whole-file byte access and a pipe that feeds a reader. The environment functions and the
 * pipe here are for systems other than Windows; the rest is shared. The pipe's constructor creates
 * the FIFO and starts a thread that waits for a reader and then writes to it. Its byte count is a
 * plain variable, so it may be read only after finish() has joined that thread.
 */
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#endif

namespace ls::test {

#ifndef _WIN32
void set_environment(const char* name, const std::optional<std::filesystem::path>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// An empty variable gives an empty path, an unset one nullopt, so restoring an old value keeps the
// two apart.
std::optional<std::filesystem::path> get_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

// A named pipe (FIFO). The writer opens without blocking and retries until a
// reader is there, so that finish() can always stop it.
struct FeedingPipe::Impl {
    // Atomic because finish() sets it while the feeder polls it.
    std::atomic<bool> stop{false};
    std::size_t written = 0;
    std::thread feeder;
};

FeedingPipe::FeedingPipe(const std::filesystem::path& folder, std::string head, std::size_t total)
    : path_(folder / "pipe"), impl_(std::make_unique<Impl>()) {
    if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo failed: " << errno;
    impl_->feeder = std::thread([this, head = std::move(head), total] {
        // A write after the reader is gone must fail with EPIPE, not end the process.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        // The mask applies to this thread alone; the rest of the process keeps its handling of
        // SIGPIPE.
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        int fd = -1;
        while (fd < 0 && !impl_->stop) {
            fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Stopped before a reader came. Otherwise blocking mode is restored next, so that a full
        // pipe makes write wait instead of failing, which would end the loop.
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::string chunk = head;
        chunk.resize(std::max<std::size_t>(head.size(), 65536), ' ');
        std::size_t offset = 0; // into chunk: the head goes out once
        while (impl_->written < total) {
            // Caps the last write: with a total of 100000 and a 65536-byte chunk, the second round
            // asks for 34464.
            const std::size_t want = std::min(chunk.size() - offset, total - impl_->written);
            const ssize_t n = ::write(fd, chunk.data() + offset, want);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            impl_->written += static_cast<std::size_t>(n);
            offset += static_cast<std::size_t>(n);
            if (offset == chunk.size()) {
                offset = 0;
                std::fill(chunk.begin(), chunk.end(), ' ');
            }
        }
        ::close(fd);
    });
}

std::size_t FeedingPipe::finish() {
    // Ends only the wait for a reader. Once one has opened the pipe, the join lasts until total is
    // written or the reader closes. A second call just returns the count.
    impl_->stop = true;
    if (impl_->feeder.joinable()) impl_->feeder.join();
    return impl_->written;
}

// Destroying a thread that is still joinable would terminate the process.
FeedingPipe::~FeedingPipe() { finish(); }
#endif

ScratchFolder::ScratchFolder() {
    std::random_device random;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = info ? info->name() : "test";
    path_ = std::filesystem::temp_directory_path() /
            ("lumastrand-settings-" + test + "-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // With an error code a failed removal does not throw, which in a destructor would end the
    // program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace ls::test
