#pragma once
// Sound endpoints, what the sound path is doing, and the requests the UI thread
// sends to the sound thread.

#include "settings/settings_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ls {

// One Windows sound endpoint. Ids are compared byte for byte, never case-folded.
struct SoundEndpoint {
    std::string id;   // IMMDevice::GetId, UTF-8
    std::string name; // friendly name, UTF-8; empty when it cannot be read
    bool operator==(const SoundEndpoint&) const = default;
};

struct SoundStatus {
    enum class Kind : std::uint8_t { Starting, Playing, NoMatch, Off, Error };
    Kind kind = Kind::Starting;
    std::string text; // only for Error: the code as "0x" and eight hex digits
    static SoundStatus of(Kind k) { return {k, {}}; }
    static SoundStatus error(std::string code_text) { return {Kind::Error, std::move(code_text)}; }
    bool operator==(const SoundStatus&) const = default;
};

namespace sound_request {
// The video device now shown (empty when none) and the source to use for it.
struct Source {
    std::string video_name;
    SoundSource source;
    bool operator==(const Source&) const = default;
};
// The output endpoint to play on; absent = the Windows default output.
struct Output {
    std::optional<std::string> id;
    bool operator==(const Output&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};
} // namespace sound_request

using SoundRequest = std::variant<sound_request::Source, sound_request::Output, sound_request::Quit>;

} // namespace ls
