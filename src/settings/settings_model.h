#pragma once
// The settings record and its enumerations. Plain values, shared with the
// capture side (Matrix, Transfer, ModeChoice). Reading and writing the file is
// in settings_file.h, the per-device rules and the dirty mark in settings.h.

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
    std::optional<std::string> device; // link as chosen (letter case kept); absent = automatic
    // Key: the device key (link in ASCII lower case). Keys read from the file
    // are kept exactly, so one with capitals survives but is never looked up.
    std::map<std::string, DeviceSettings> devices;
    SoundSource audio_source;
    std::optional<std::string> audio_output;
    float volume = 1.0f; // kept as read; only the sound side's copy is clamped to 0..1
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
