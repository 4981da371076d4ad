#pragma once
// Small value types of device discovery and format negotiation, shared by the
// records, the ports and the logic.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ls {

// A 16-byte GUID in its Windows memory layout.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    bool operator==(const Guid&) const = default;
};

// XXXXXXXX-0000-0010-8000-00AA00389B71: the form of FOURCC-based video subtypes.
constexpr Guid fourcc_subtype(std::uint32_t code) {
    return Guid{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// One enumerated video capture device.
struct CaptureDevice {
    std::string name; // friendly name, UTF-8; empty when Windows gives none
    std::string link; // symbolic link, UTF-8; empty when Windows gives none
    bool operator==(const CaptureDevice&) const = default;
};

// One native media type of a device.
struct NativeFormat {
    Guid subtype;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps_num = 0;
    std::uint32_t fps_den = 0;
    std::uint32_t index = 0;
    std::uint8_t hdr = 0; // 1 when the transfer function is PQ (15) or HLG (16)
    double rate() const { return fps_den == 0 ? 0.0 : static_cast<double>(fps_num) / fps_den; }
    bool operator==(const NativeFormat&) const = default;
};

} // namespace ls

namespace ls {

// Class of a subtype GUID; the numbers are the member codes.
enum class SourceSubtype : std::uint8_t { Nv12 = 0, P010 = 1, Yuy2 = 2, Uyvy = 3, I420 = 4, Yv12 = 5, Rgb32 = 6,
                                          Unsupported = 255 };

} // namespace ls
