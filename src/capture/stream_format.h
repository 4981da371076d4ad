#pragma once
// What is in effect on an open source reader.

#include "capture/capture_types.h"
#include "capture/frame.h"

#include <cstdint>

namespace ls {

struct StreamFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t stride = 0; // MF_MT_DEFAULT_STRIDE, 0 when absent
    ColorInfo color;
    SourceSubtype subtype = SourceSubtype::Unsupported;
    bool per_sample_interlace = false; // interlace mode "mixed": each sample says
    bool valid() const { return subtype != SourceSubtype::Unsupported; }
    bool operator==(const StreamFormat&) const = default;
};

} // namespace ls
