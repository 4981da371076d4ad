#include "../test_env.h"

#include "base/win/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>

namespace ls::test {

void set_environment(const char* name, const std::optional<std::filesystem::path>& value) {
    const std::wstring wide_name = win::widen(name);
    SetEnvironmentVariableW(wide_name.c_str(), value ? value->c_str() : nullptr);
}

std::optional<std::filesystem::path> get_environment(const char* name) {
    const std::wstring wide_name = win::widen(name);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring value(length, L'\0');
    const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
    value.resize(written);
    return std::filesystem::path(value);
}

// A named pipe with one instance; the feeder waits for its client in
// ConnectNamedPipe, which finish() ends by connecting a client itself when none came.
struct FeedingPipe::Impl {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::atomic<bool> connected{false};
    std::size_t written = 0;
    std::thread feeder;
};

FeedingPipe::FeedingPipe(const std::filesystem::path&, std::string head, std::size_t total)
    : impl_(std::make_unique<Impl>()) {
    std::random_device random;
    path_ = L"\\\\.\\pipe\\lumastrand-test-" + std::to_wstring(random()) + std::to_wstring(random());
    impl_->pipe = CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    if (impl_->pipe == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateNamedPipeW failed: " << GetLastError();
        return;
    }
    impl_->feeder = std::thread([this, head = std::move(head), total] {
        if (!ConnectNamedPipe(impl_->pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        impl_->connected = true;
        std::string chunk = head;
        chunk.resize(std::max<std::size_t>(head.size(), 65536), ' ');
        std::size_t offset = 0; // into chunk: the head goes out once
        while (impl_->written < total) {
            const std::size_t want = std::min(chunk.size() - offset, total - impl_->written);
            DWORD n = 0;
            if (!WriteFile(impl_->pipe, chunk.data() + offset, static_cast<DWORD>(want), &n, nullptr) || n == 0) break;
            impl_->written += n;
            offset += n;
            if (offset == chunk.size()) {
                offset = 0;
                std::fill(chunk.begin(), chunk.end(), ' ');
            }
        }
        // The end of the data for a reader that takes it all.
        FlushFileBuffers(impl_->pipe);
        DisconnectNamedPipe(impl_->pipe);
    });
}

std::size_t FeedingPipe::finish() {
    if (impl_->feeder.joinable()) {
        if (!impl_->connected) {
            // No reader came: be the client, so that ConnectNamedPipe returns; the
            // first write then fails once this end is closed.
            const HANDLE client = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
        }
        impl_->feeder.join();
    }
    if (impl_->pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(impl_->pipe);
        impl_->pipe = INVALID_HANDLE_VALUE;
    }
    return impl_->written;
}

FeedingPipe::~FeedingPipe() { finish(); }

} // namespace ls::test
