#include "capture/capture_shared.h"

#include <utility>

namespace ls {

CaptureShared::CaptureShared(std::unique_ptr<Event> frame_event) : frame_event_(std::move(frame_event)) {
    // Reserved once so that returning a buffer never allocates in steady state.
    pool_.lock()->reserve(pool_limit);
}

void CaptureShared::publish(CapturedFrame frame) {
    const std::int64_t arrival = frame.arrival;
    std::optional<CapturedFrame> incoming(std::move(frame));
    {
        auto slot = slot_.lock();
        slot->swap(incoming); // incoming now holds the frame that was not taken
    }
    // One lock at a time: the slot is released before the pool is touched.
    if (incoming) return_buffer(std::move(incoming->pixels));
    *newest_arrival_.lock() = arrival;
    if (frame_event_) frame_event_->signal();
}

std::optional<CapturedFrame> CaptureShared::take() {
    std::optional<CapturedFrame> out;
    {
        auto slot = slot_.lock();
        out.swap(*slot);
    }
    return out;
}

void CaptureShared::return_buffer(std::vector<std::uint8_t> buffer) {
    {
        auto pool = pool_.lock();
        if (pool->size() < pool_limit) {
            pool->push_back(std::move(buffer));
            return;
        }
    }
    // A full pool: the buffer is freed here, after the lock is released.
}

std::vector<std::uint8_t> CaptureShared::get_buffer() {
    std::vector<std::uint8_t> buffer;
    {
        auto pool = pool_.lock();
        if (!pool->empty()) {
            buffer = std::move(pool->back());
            pool->pop_back();
        }
    }
    return buffer;
}

std::int64_t CaptureShared::newest_arrival() {
    return *newest_arrival_.lock();
}

std::size_t CaptureShared::pool_size() {
    return pool_.lock()->size();
}

} // namespace ls
