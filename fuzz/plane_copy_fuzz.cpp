// The sample copy over arbitrary layouts: subtype, size, pitch (sign and
// magnitude), buffer length, and a 2D lock with any first row or a plain lock.
// The copy must never read outside the lock, and what it accepts must be a
// whole frame of exactly the packed size.

#include "capture/sample_copy.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint32_t take(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | (at < size ? data[at++] : 0u);
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ls;
    Input in{data, size};
    const std::uint32_t kind = in.take(1);
    const auto subtype = static_cast<SourceSubtype>(kind % 7);
    const bool two_d = (kind & 0x08) != 0;
    const bool negative = (kind & 0x10) != 0;
    const bool huge = (kind & 0xE0) == 0xE0; // now and then sizes beyond any buffer
    const bool large = (kind & 0xE0) == 0xC0; // frames big enough for the streaming-store copy
    const std::uint32_t width = huge ? in.take(4) : large ? 800 + in.take(2) % 1800 : in.take(2) % 300;
    const std::uint32_t height = huge ? in.take(4) : large ? 800 + in.take(2) % 1600 : in.take(2) % 300;
    const std::uint32_t pitch_bits = in.take(2);
    const std::uint32_t length_bits = in.take(3);
    const std::uint32_t first_row_bits = in.take(3);

    // Mostly pitches near a real row size, sometimes anything.
    const std::optional<SampleLayout> layout = sample_layout(subtype, width % 4096, height % 4096);
    const std::uint32_t row = layout ? static_cast<std::uint32_t>(layout->luma_row) : 0;
    std::int64_t pitch = (pitch_bits & 0x8000) ? static_cast<std::int64_t>(pitch_bits & 0x7FFF)
                                               : static_cast<std::int64_t>(row) + (pitch_bits & 0xFF) - 8;
    if (huge) pitch = static_cast<std::int32_t>(pitch_bits << 16 | pitch_bits);
    if (negative) pitch = -pitch;
    const auto pitch32 = static_cast<std::int32_t>(pitch);

    const std::size_t length = large ? (std::size_t{6} << 20) + length_bits % (std::size_t{24} << 20)
                                     : length_bits % (1u << 20);
    std::vector<std::uint8_t> memory(length);
    // The remaining input, repeated, is the picture.
    const std::size_t rest = in.size - std::min(in.size, in.at);
    if (rest != 0 && length != 0) {
        std::size_t filled = std::min(rest, length);
        std::memcpy(memory.data(), in.data + in.at, filled);
        while (filled < length) {
            const std::size_t n = std::min(filled, length - filled);
            std::memcpy(memory.data() + filled, memory.data(), n);
            filled += n;
        }
    }

    LockedView view;
    if (two_d) {
        const std::size_t first_row = length ? first_row_bits % (length + 1) : 0;
        view = locked_view(Locked2D{memory.data() + first_row, pitch32, memory.data(), length});
    } else {
        view = locked_view(LockedPlain{memory.data(), length}, pitch32, height);
    }

    std::vector<std::uint8_t> out(3, 0x5A);
    const std::size_t copied = copy_sample(subtype, width, height, view, out);
    if (copied == 0) {
        // A rejected sample leaves the pooled buffer as it was.
        if (out.size() != 3 || out[0] != 0x5A || out[1] != 0x5A || out[2] != 0x5A) __builtin_trap();
        return 0;
    }
    const std::optional<SampleLayout> exact = sample_layout(subtype, width, height);
    if (!exact || copied != exact->expected || out.size() != copied) __builtin_trap();
    const bool planes = subtype != SourceSubtype::Yuy2 && subtype != SourceSubtype::Uyvy &&
                        subtype != SourceSubtype::Rgb32;
    if (planes && pitch32 < 0) __builtin_trap(); // planar layouts are never read bottom-up
    return 0;
}
