/*
 * Finds the sound endpoint that goes with a video device by comparing their names. resolve_source
 * applies the setting and, for Auto, hands over to match_source. That first searches the endpoint
 * names for the key from match_key and falls back to counting shared words from name_words only
 * when no endpoint contains it. Both sides are lower-cased before they are compared, and nothing
 * is kept between calls.
 */
#include "audio/matching.h"

#include "base/unicode.h"
#include "base/utf.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace ls {

namespace {

// Compared with words that are already lower-cased and split, so an entry with a capital, a space
// or a hyphen would never match. The array size has to follow the number of entries.
constexpr std::array<std::string_view, 22> stop_words = {
    "hd",    "4k",     "usb",     "pro",     "max",      "the",       "line",       "plus",
    "mini",  "game",   "hdmi",    "video",   "audio",    "input",     "ultra",      "device",
    "digital", "eingang", "capture", "mikrofon", "interface", "microphone",
};

bool is_stop_word(std::string_view word) {
    return std::find(stop_words.begin(), stop_words.end(), word) != stop_words.end();
}

// Also true for an empty word, but the caller has dropped those by then. "1080" counts as digits
// only, "4k" does not and therefore stands in the table above.
bool ascii_digits_only(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Unicode White_Space.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes whole characters, so a cut never falls inside a multi-byte one. The end moves past each
// character that is not a space, which keeps inner spaces. The result points into the argument's
// storage and lives no longer than that.
std::string_view trim(std::string_view text) {
    std::size_t begin = std::string_view::npos;
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (!is_space(decode_utf8(text, pos))) {
            if (begin == std::string_view::npos) begin = start;
            end = pos;
        }
    }
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, end - begin);
}

// Goes through the endpoint's words, so one that is repeated there counts each time.
std::size_t score(const std::vector<std::string>& endpoint_words, const std::vector<std::string>& video_words) {
    std::size_t n = 0;
    for (const std::string& w : endpoint_words) {
        if (std::find(video_words.begin(), video_words.end(), w) != video_words.end()) ++n;
    }
    return n;
}

} // namespace

std::vector<std::string> name_words(std::string_view name) {
    const std::string lower = to_lower(name);
    std::vector<std::string> words;
    std::string word;
    auto finish = [&] {
        // The length is in bytes: a lone "x" is dropped, a lone "é" takes two bytes and stays.
        if (word.size() > 1 && !is_stop_word(word) && !ascii_digits_only(word)) words.push_back(word);
        word.clear();
    };
    std::size_t pos = 0;
    while (pos < lower.size()) {
        const char32_t c = decode_utf8(lower, pos);
        if (is_alphanumeric(c)) {
            append_utf8(word, c);
        } else {
            finish();
        }
    }
    // A name that ends in a letter or digit has no separator after its last word, so that word is
    // stored here.
    finish();
    return words;
}

std::string match_key(std::string_view video_name) {
    std::string_view key = video_name;
    const std::size_t open = video_name.find('(');
    if (open != std::string_view::npos) {
        // Searching from the end keeps nested pairs whole: "A (B (C))" gives "b (c)". In ") x ("
        // the last ")" comes before the "(", so the whole name remains the key.
        const std::size_t close = video_name.rfind(')');
        if (close != std::string_view::npos && close > open) key = video_name.substr(open + 1, close - open - 1);
    }
    return to_lower(trim(key));
}

std::optional<SoundEndpoint> match_source(std::string_view video_name, const std::vector<SoundEndpoint>& endpoints) {
    const std::string key = match_key(video_name);
    if (!key.empty()) {
        for (const SoundEndpoint& e : endpoints) {
            if (to_lower(e.name).find(key) != std::string::npos) return e;
        }
    }
    const std::vector<std::string> video_words = name_words(video_name);
    const SoundEndpoint* best = nullptr;
    std::size_t best_score = 0;
    for (const SoundEndpoint& e : endpoints) {
        const std::size_t s = score(name_words(e.name), video_words);
        // With three video words one shared word fails (2 < 3) and two pass (4 ≥ 3); with two
        // words one is enough. The first test is needed when the video name has no words, as 0 < 0
        // would let every endpoint through.
        if (s < 1 || 2 * s < video_words.size()) continue;
        if (s >= best_score) { // later wins on equal scores
            best = &e;
            best_score = s;
        }
    }
    if (best) return *best;
    return std::nullopt;
}

std::optional<SoundEndpoint> resolve_source(const SoundSource& source, std::string_view video_name,
                                            const std::vector<SoundEndpoint>& endpoints) {
    switch (source.kind) {
    case SoundSource::Kind::Auto:
        return match_source(video_name, endpoints);
    case SoundSource::Kind::Off:
        return std::nullopt;
    case SoundSource::Kind::Id:
        for (const SoundEndpoint& e : endpoints) {
            if (e.id == source.id) return e;
        }
        // An id that is not in the list gives no source; it does not fall back to matching by
        // name.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace ls
