#pragma once
// Which capture endpoint belongs to the video device being shown, and what the
// sound source setting resolves to. Pure functions; any thread.

#include "audio/sound_types.h"
#include "settings/settings_model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ls {

// The words of a name that say which card it is: the name fully lower-cased,
// split into runs of Unicode letters and digits, without one-byte words, stop
// words ("usb", "video", "capture", ...) and words of ASCII digits only. In
// order, repetitions kept.
std::vector<std::string> name_words(std::string_view name);

// The key of a video name: the text between the first "(" and the last ")"
// after it, or the whole name when there is no such pair; trimmed of white
// space and lower-cased.
std::string match_key(std::string_view video_name);

// The capture endpoint that belongs to the video device `video_name`:
// 1. the first endpoint whose lower-cased name contains the key (an empty key
//    contains in nothing: no video device, or "()", must not pick whichever
//    endpoint, often a microphone, happens to be listed first);
// 2. otherwise by shared words: an endpoint qualifies with at least one shared
//    word and at least half of the video name's words; the highest count wins,
//    on equal counts the later endpoint.
std::optional<SoundEndpoint> match_source(std::string_view video_name, const std::vector<SoundEndpoint>& endpoints);

// Auto: match_source; Off: none; Id: the endpoint with exactly that id, or none.
std::optional<SoundEndpoint> resolve_source(const SoundSource& source, std::string_view video_name,
                                            const std::vector<SoundEndpoint>& endpoints);

} // namespace ls
