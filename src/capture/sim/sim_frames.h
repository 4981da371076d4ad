#pragma once
// Frame synthesis of the simulated video stack: the picture a simulated device
// sends for a media type, recognisable byte by byte, and the memory of the
// buffer it arrives in, laid out the way a device would (padded rows and
// planes, bottom-up rows, plain buffers that follow the type's stride,
// truncated samples). Pure functions; any thread.

#include "capture/frame.h"
#include "capture/media_ports.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ls::sim {

namespace subtype {
constexpr Guid nv12 = fourcc_subtype(fourcc('N', 'V', '1', '2'));
constexpr Guid p010 = fourcc_subtype(fourcc('P', '0', '1', '0'));
constexpr Guid yuy2 = fourcc_subtype(fourcc('Y', 'U', 'Y', '2'));
constexpr Guid uyvy = fourcc_subtype(fourcc('U', 'Y', 'V', 'Y'));
constexpr Guid i420 = fourcc_subtype(fourcc('I', '4', '2', '0'));
constexpr Guid iyuv = fourcc_subtype(fourcc('I', 'Y', 'U', 'V'));
constexpr Guid yv12 = fourcc_subtype(fourcc('Y', 'V', '1', '2'));
constexpr Guid rgb24 = fourcc_subtype(20);
constexpr Guid argb32 = fourcc_subtype(21);
constexpr Guid rgb32 = fourcc_subtype(22);
constexpr Guid mjpg = fourcc_subtype(fourcc('M', 'J', 'P', 'G'));
constexpr Guid h264 = fourcc_subtype(fourcc('H', '2', '6', '4'));
} // namespace subtype

// How the device lays out the buffer of each sample.
struct SimBufferLayout {
    // Offer the 2D lock (IMF2DBuffer2). Without it only the plain lock exists, and
    // the memory follows the default stride of the type it is laid out for
    // (|stride| bytes per row, bottom-up when negative; rows packed when the
    // type has none). The simulated reader passes the device's own pitch there.
    bool two_d = true;
    // 2D buffers: bytes added to every row of the first plane (an even number
    // for I420/YV12, whose chroma rows are half as long).
    std::uint32_t row_padding = 0;
    // 2D buffers: last row first in memory, negative pitch.
    bool bottom_up = false;
    // Planar types: rows of the first plane in memory (e.g. 1088 for 1080); 0 = the height.
    std::uint32_t padded_rows = 0;
    // Bytes cut from the end of the buffer (a truncated sample).
    std::size_t shortfall = 0;
    // Per-sample attributes MFSampleExtension_Interlaced / _BottomFieldFirst.
    std::optional<std::uint32_t> interlaced_attr;
    std::optional<std::uint32_t> bottom_field_first_attr;
    bool no_buffer = false;  // the contiguous buffer cannot be had
    Hresult lock_hr = hr_ok; // both locks fail with this when negative
};

// The content of a frame as the program should deliver it: the planes of the
// output layout of the type's subtype (NV12 for the planar 4:2:0 types, BGRA
// for RGB32), packed. Byte i of row y of plane k is (sequence + 7y + 3i + 101k)
// mod 256, so byte 0 names the frame and any misplaced row shows. Empty for
// subtypes the program cannot take directly.
std::vector<std::uint8_t> expected_frame(const MediaType& type, std::uint32_t sequence);
// The output format for a type's subtype; nothing when it needs conversion.
std::optional<PixelFormat> output_format(const Guid& subtype);

// One sample's memory as the device lays it out.
struct SampleMemory {
    std::vector<std::uint8_t> bytes;
    std::size_t first_row = 0; // offset of the picture's top row
    std::int32_t pitch = 0;    // negative for bottom-up rows
};

// Frame `sequence` of the type in the device's buffer layout.
// picture: the packed planes to lay out; empty: expected_frame(type, sequence).
SampleMemory lay_out_sample(const MediaType& type, const SimBufferLayout& layout, std::uint32_t sequence,
                            std::vector<std::uint8_t> picture = {});

} // namespace ls::sim
