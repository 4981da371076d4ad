#pragma once
// Reading a fuzzer's input field by field: numbers little-endian, strings as a
// length byte and that many bytes (taken as UTF-8 when they are and as Latin-1
// otherwise, as the platform's names always reach us converted); a short
// input reads as zeros.

#include "audio/sound_types.h"
#include "base/clock.h"
#include "base/utf.h"
#include "capture/capture_types.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz {

inline void check(bool ok) {
    if (!ok) std::abort();
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool flag() { return (byte() & 1) != 0; }
    template <class T>
    T number() {
        std::uint8_t bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = byte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    template <class E>
    E pick(int count) { return static_cast<E>(byte() % count); }
    std::string text() {
        const std::size_t length = byte();
        std::string raw;
        for (std::size_t i = 0; i < length; ++i) raw += static_cast<char>(byte());
        if (ls::is_valid_utf8(raw)) return raw;
        std::string latin1;
        for (const char byte_read : raw) {
            const auto c = static_cast<unsigned char>(byte_read);
            if (c < 0x80) {
                latin1 += static_cast<char>(c);
            } else {
                latin1 += static_cast<char>(0xC0 | (c >> 6));
                latin1 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return latin1;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

inline ls::NativeFormat format(Input& in) {
    ls::NativeFormat f;
    f.subtype = ls::fourcc_subtype(in.number<std::uint32_t>());
    f.width = in.number<std::uint32_t>();
    f.height = in.number<std::uint32_t>();
    f.fps_num = in.number<std::uint32_t>();
    f.fps_den = in.number<std::uint32_t>();
    f.index = in.number<std::uint32_t>();
    f.hdr = in.byte();
    return f;
}

inline ls::SoundEndpoint endpoint(Input& in) {
    ls::SoundEndpoint e;
    e.id = in.text();
    e.name = in.text();
    return e;
}

inline ls::TimePoint time_at(Input& in) {
    // Within about ±35 minutes of an hour after the clock's origin.
    return ls::TimePoint{} + std::chrono::hours(1) + std::chrono::milliseconds(in.number<std::int32_t>() / 1000);
}

} // namespace fuzz
