#pragma once
// A small hand-driven stand-in for the capture stack's reader, sample and
// buffer: the test calls the callback itself, one answer at a time.

#include "capture/media_ports.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ls::fixture {

class Buffer : public MediaBuffer {
public:
    std::vector<std::uint8_t> memory;
    bool two_d = false;
    std::int32_t pitch = 0;        // 2D lock only
    std::size_t first_row = 0;     // 2D lock only: offset of the top row
    Hresult lock_hr = hr_ok;
    int locks = 0;
    int unlocks = 0;
    std::function<void()> on_lock; // runs as the callback locks the buffer to copy it

    bool has_2d() const override { return two_d; }
    Hresult lock_2d(Locked2D& out) override {
        if (failed(lock_hr)) return lock_hr;
        ++locks;
        if (on_lock) on_lock();
        out = Locked2D{memory.data() + first_row, pitch, memory.data(), memory.size()};
        return hr_ok;
    }
    void unlock_2d() override { ++unlocks; }
    Hresult lock(LockedPlain& out) override {
        if (failed(lock_hr)) return lock_hr;
        ++locks;
        if (on_lock) on_lock();
        out = LockedPlain{memory.data(), memory.size()};
        return hr_ok;
    }
    void unlock() override { ++unlocks; }
};

class Sample : public MediaSample {
public:
    Buffer* buffer = nullptr; // null: the contiguous buffer cannot be had
    std::optional<std::uint32_t> interlaced;
    std::optional<std::uint32_t> bottom_field_first;

    std::optional<std::uint32_t> interlaced_attr() const override { return interlaced; }
    std::optional<std::uint32_t> bottom_field_first_attr() const override { return bottom_field_first; }
    MediaBuffer* contiguous_buffer() override { return buffer; }
};

class Reader : public SourceReader {
public:
    int reads = 0;
    Hresult read_hr = hr_ok;
    std::optional<MediaType> current;

    TypeLookup native_type(std::uint32_t) override {
        return {hresult(0xC00D36B9), std::nullopt}; // no more types
    }
    TypeSet set_current_type(const MediaType& type) override {
        current = type;
        return {};
    }
    std::optional<MediaType> current_type() override { return current; }
    Hresult select_stream(StreamId, bool) override { return hr_ok; }
    Hresult read_sample() override {
        ++reads;
        return read_hr;
    }
    Hresult flush() override { return hr_ok; }
};

} // namespace ls::fixture
