/*
 * Accepts only 32-bit float and 16-bit integer mixes; other widths, such as 24-bit integer, and
 * zero channels or rate give nothing.
 */
#include "audio/sound_format.h"

namespace ls {

std::optional<SampleFormat> sample_format_of(const MixFormat& mix) {
    if (mix.channels == 0 || mix.rate == 0) return std::nullopt;
    if (mix.is_float && mix.bits == 32) return SampleFormat{mix.channels, mix.rate, SampleType::Float32};
    if (!mix.is_float && mix.bits == 16) return SampleFormat{mix.channels, mix.rate, SampleType::Int16};
    return std::nullopt;
}

} // namespace ls
