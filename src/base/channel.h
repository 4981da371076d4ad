#pragma once
// Unbounded multi-producer single-consumer command channel.
//
// Sending never blocks; a message sent after the receiver is gone is dropped.
// The receiver sees Closed once every sender is gone and the queue is empty.
// Senders are copyable (each copy counts as one sender); the receiver is move-only.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/clock.h"

namespace ls {

enum class ReceiveStatus { Message, Timeout, Closed };

namespace detail {
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
} // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : core_(other.core_) { attach(); }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { reset(); }

    // Queues the message; dropped when the receiver is gone or this sender is empty.
    void send(T message) const {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return;
            core_->queue.push_back(std::move(message));
        }
        core_->ready.notify_one();
    }
    // Gives up this sender; the receiver sees Closed when the last one goes.
    void reset() {
        if (!core_) return;
        bool last;
        {
            std::lock_guard lock(core_->mutex);
            last = --core_->senders == 0;
        }
        if (last) core_->ready.notify_all();
        core_.reset();
    }
    explicit operator bool() const { return core_ != nullptr; }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
    void attach() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this == &other) return *this;
        close();
        core_ = std::move(other.core_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits up to the timeout for a message. A negative (or practically endless)
    // timeout waits until a message comes or the channel closes.
    ReceiveStatus receive(std::optional<T>& out, std::chrono::milliseconds timeout) {
        out.reset();
        if (!core_) return ReceiveStatus::Closed;
        std::unique_lock lock(core_->mutex);
        auto ready = [&] { return !core_->queue.empty() || core_->senders == 0; };
        if (waits_forever(timeout)) {
            core_->ready.wait(lock, ready);
        } else if (!core_->ready.wait_for(lock, timeout, ready)) {
            return ReceiveStatus::Timeout;
        }
        if (core_->queue.empty()) return ReceiveStatus::Closed;
        out.emplace(std::move(core_->queue.front()));
        core_->queue.pop_front();
        return ReceiveStatus::Message;
    }
    // Takes a message if one is queued, without waiting.
    std::optional<T> try_receive() {
        std::optional<T> out;
        receive(out, std::chrono::milliseconds(0));
        return out;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    void close() {
        if (!core_) return;
        // Dropped messages are destroyed outside the lock: one may own a sender of
        // this very channel, whose release takes the lock again.
        std::deque<T> dropped;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            dropped.swap(core_->queue);
        }
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    Sender<T> sender(core);
    Receiver<T> receiver(std::move(core));
    return {std::move(sender), std::move(receiver)};
}

} // namespace ls
