#pragma once
// The settings record and its enumerations. Plain values, shared with the
// capture side (Matrix, Transfer, ModeChoice). Reading and writing the file is
// in settings_file.h.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ls {

// Members stand in the order of their value lists in the file ("auto" first).
enum class Matrix : std::uint8_t { Auto, Bt601, Bt709, Bt2020 };
enum class Transfer : std::uint8_t { Auto, Sdr, Pq, Hlg };
enum class RangeChoice : std::uint8_t { Auto, Limited, Full };
enum class DeinterlaceChoice : std::uint8_t { Auto, Off, Top, Bottom };
enum class AspectChoice : std::uint8_t { Auto, Wide, Classic, Ultrawide, Stretch, Fill };

// A fixed capture format. All four keys are required in the file.
struct ModeChoice {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0.0;
    std::string format; // subtype label as the format negotiation writes it
    bool operator==(const ModeChoice&) const = default;
};

struct SoundSource {
    enum class Kind : std::uint8_t { Auto, Off, Id };
    Kind kind = Kind::Auto;
    std::string id; // endpoint id, only for Kind::Id
    bool operator==(const SoundSource&) const = default;
};

struct DeviceSettings {
    std::optional<std::string> name;
    std::optional<ModeChoice> mode;
    Matrix matrix = Matrix::Auto;
    RangeChoice range = RangeChoice::Auto;
    Transfer hdr = Transfer::Auto;
    DeinterlaceChoice deinterlace = DeinterlaceChoice::Auto;
    AspectChoice aspect = AspectChoice::Auto;
    bool operator==(const DeviceSettings&) const = default;
    bool is_default() const { return *this == DeviceSettings{}; }
};

struct Settings {
    std::optional<std::string> device;
    std::map<std::string, DeviceSettings> devices; // key: device key (as read)
    SoundSource audio_source;
    std::optional<std::string> audio_output;
    float volume = 1.0f;
    bool muted = false;
    bool topmost = false;
    bool info = false;
    bool sharp = false;
    bool tearing = false;
    bool direct = true;
    bool borderless = false;
    std::optional<std::array<std::int32_t, 4>> window; // left, top, width, height
    bool maximized = false;
    bool fullscreen = false;
    std::uint32_t hint_shown = 0;
    bool operator==(const Settings&) const = default;
};

} // namespace ls
