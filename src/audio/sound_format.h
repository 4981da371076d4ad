#pragma once
// The capture's mix format and the sample layouts the sound path copies.

#include "base/hresult.h"

#include <cstdint>
#include <optional>

namespace ls {

// What the adapter reads from the mix format (WAVEFORMATEX / EXTENSIBLE).
struct MixFormat {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;      // frames per second
    bool is_float = false;       // IEEE float tag, or extensible with the float sub-format
    std::uint16_t bits = 0;      // bits per sample (container size)
    bool operator==(const MixFormat&) const = default;
};

enum class SampleType : std::uint8_t { Int16, Float32 };

struct SampleFormat {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    SampleType type = SampleType::Float32;
    bool operator==(const SampleFormat&) const = default;

    std::uint32_t sample_bytes() const { return type == SampleType::Int16 ? 2u : 4u; }
    std::uint32_t frame_bytes() const { return channels * sample_bytes(); }
};

// 32-bit float or 16-bit integer, with at least one channel and a rate;
// anything else is unsupported (E_NOTIMPL, 0x80004001).
std::optional<SampleFormat> sample_format_of(const MixFormat& mix);

// The most sound allowed to wait in the output buffer: rate × 40 / 1000 frames.
constexpr std::uint32_t target_frames(std::uint32_t rate) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate) * 40u / 1000u);
}
// The silence written ahead when the output starts: rate / 100 frames.
constexpr std::uint32_t prefill_frames(std::uint32_t rate) { return rate / 100u; }

} // namespace ls
