#include "settings/settings_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace ls::settings_platform {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, for callers that must see the result.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

} // namespace

std::optional<std::filesystem::path> local_app_data() {
    const char* value = std::getenv("LOCALAPPDATA");
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    if (max_bytes == std::numeric_limits<std::size_t>::max()) --max_bytes; // room for the probe byte
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    const bool regular = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
    if (regular && static_cast<std::uintmax_t>(info.st_size) > max_bytes) return std::nullopt;
    try {
        std::string bytes;
        if (regular) bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[16384];
        // Never more than one byte beyond the bound: a file that grows while it is
        // read, or a pipe, is cut off there too.
        while (bytes.size() <= max_bytes) {
            const std::size_t want = std::min(sizeof buffer, max_bytes + 1 - bytes.size());
            const ssize_t n = ::read(fd.get(), buffer, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    // On the disk before the rename makes it the settings file: otherwise a power
    // cut right after the rename can leave an empty file in its place.
    if (::fsync(fd.get()) != 0) return false;
    return fd.close();
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace ls::settings_platform
