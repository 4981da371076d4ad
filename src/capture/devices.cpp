/*
 * Picks the capture device to show by comparing a saved link or, failing that, by rating friendly
 * names against two word lists. The choice first looks for the saved link, then takes a lone
 * device as it is, and scores names only when several devices remain. The two Magewell checks are
 * separate and look for a vendor id inside the link.
 */
#include "capture/devices.h"

#include "base/unicode.h"

#include <iterator>

namespace ls {
namespace {

// Names of capture cards and sticks, +10 each.
constexpr std::string_view capture_words[] = {
    "capture",     "magewell",     "elgato",     "hd60",       "4k60",          "4k x",     "4k s",
    "4k pro",      "game capture", "avermedia",  "live gamer", "live streamer", "cam link", "hdmi",
    "usb video",   "uvc",          "video (",    "decklink",   "blackmagic",    "razer ripsaw",
    "ezcap",       "genki",        "nzxt signal", "acasis",    "hagibis",       "ugreen",   "startech",
    "epiphan",     "yuan",         "datapath",   "osprey",     "j5create",      "mirabox",  "guermok",
};
// Pins the list's length: adding or removing a word fails to compile until this number is changed
// too.
static_assert(std::size(capture_words) == 34);

// Webcams and virtual cameras, -20 each.
constexpr std::string_view camera_words[] = {
    "brio", "kiyo", "webcam", "facecam", "integrated", "ir camera",
    "c920", "c922", "c930",   "streamcam", "obs virtual", "virtual",
};
static_assert(std::size(camera_words) == 12);

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool equal_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

} // namespace

// A word counts once however often it occurs, but overlapping words add up: "Game Capture HD60"
// matches three words and gets 30, while "OBS Virtual Camera" gets -20 - 20 - 5 = -45.
std::int32_t score_name(std::string_view name) {
    const std::string lower = to_lower(name);
    std::int32_t score = 0;
    for (std::string_view word : capture_words) {
        if (contains(lower, word)) score += 10;
    }
    for (std::string_view word : camera_words) {
        if (contains(lower, word)) score -= 20;
    }
    // A "Cam Link" is a capture stick, whatever else its name says.
    if (contains(lower, "camera") && !contains(lower, "cam link")) score -= 5;
    return score;
}

std::optional<CaptureDevice> choose_device(const std::vector<CaptureDevice>& devices,
                                           const std::optional<std::string>& saved_link) {
    if (saved_link) {
        if (devices.empty()) return std::nullopt;
        for (const CaptureDevice& device : devices) {
            if (equal_ascii_case(device.link, *saved_link)) return device;
        }
    }
    if (devices.empty()) return std::nullopt;
    // A lone device is returned unscored, so even a webcam is shown when nothing else is
    // connected.
    if (devices.size() == 1) return devices.front();

    const CaptureDevice* best = nullptr;
    std::int32_t best_score = 0;
    for (const CaptureDevice& device : devices) {
        const std::int32_t score = score_name(device.name);
        if (best == nullptr || score >= best_score) { // later device wins a tie
            best = &device;
            best_score = score;
        }
    }
    // With several devices, a best score of 0 or less means no name looks like a capture card, so
    // none is chosen.
    if (best_score <= 0) return std::nullopt;
    return *best;
}

// The link is lowered first because the searched id is written in lower case.
bool is_magewell_pcie(std::string_view link) { return contains(ascii_lower(link), "ven_1cd7"); }

bool is_magewell_usb(std::string_view link) { return contains(ascii_lower(link), "vid_2935"); }


} // namespace ls
