/*
 * POSIX side of the log: an environment variable switches it on, and a sink owns the descriptor of
 * the opened file until destroyed.
 */
#include "render/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace ls::log_platform {
namespace {

class PosixLog final : public LogSink {
public:
    explicit PosixLog(int fd) : fd_(fd) {}
    ~PosixLog() override { ::close(fd_); }
    // A copy would close the same descriptor twice.
    PosixLog(const PosixLog&) = delete;
    PosixLog& operator=(const PosixLog&) = delete;

    bool write(std::string_view bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            // Tested before the failure check, so a write interrupted by a signal is repeated from
            // the same offset.
            if (n < 0 && errno == EINTR) continue;
            // Zero counts as failure, otherwise the loop could spin without progress.
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

} // namespace

// Only presence counts: a variable set to an empty value also switches on.
bool switched_on() { return std::getenv(log_switch_variable) != nullptr; }

std::optional<std::filesystem::path> temp_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return std::nullopt;
    return folder;
}

std::unique_ptr<LogSink> create_shared(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixLog>(fd);
}

} // namespace ls::log_platform
