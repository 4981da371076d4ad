#pragma once
// The context menu as plain data: built from snapshots of the settings, the
// capture status, the sound status and the render choices plus the freshly
// enumerated device and endpoint lists, so the Windows menu only copies it and
// every command looks its entry up in the same snapshot the menu showed.
//
// UI thread only. take_menu_snapshot locks CaptureShared's status, SoundShared's
// status and SharedState's state one after the other, never two at once.

#include "audio/sound_types.h"
#include "capture/capture_status.h"
#include "capture/capture_types.h"
#include "capture/frame.h"
#include "render/shared_state.h"
#include "settings/settings_model.h"
#include "texts/texts.h"
#include "window/window_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ls {

// Command numbers; list items count up from their base in snapshot order.
namespace menu_id {
inline constexpr std::uint32_t FullScreen = 1, TopMost = 2, Sound = 3, Info = 4, Smooth = 5, Sharp = 6,
                               NoVsync = 7, SizeHalf = 8, SizeOriginal = 9, Quit = 10, NoFrame = 11,
                               Screenshot = 12, OpenScreenshots = 13, SizeDouble = 14, RemoveBars = 15,
                               NameCard = 16, Direct = 17;
inline constexpr std::uint32_t VolumeFirst = 100;   // 100 … 104
inline constexpr std::uint32_t VideoAuto = 200;     // 201 + n: device n
inline constexpr std::uint32_t AspectFirst = 300;   // 300 … 305
inline constexpr std::uint32_t MatrixFirst = 320;   // 320 … 323
inline constexpr std::uint32_t RangeFirst = 330;    // 330 … 332
inline constexpr std::uint32_t HdrFirst = 340;      // 340 … 343
inline constexpr std::uint32_t DeinterlaceFirst = 350; // 350 … 353
inline constexpr std::uint32_t FormatAuto = 400;    // 401 + n: shown format n
inline constexpr std::uint32_t SourceAuto = 600, SourceOff = 601; // 602 + n: capture endpoint n
inline constexpr std::uint32_t OutputDefault = 800; // 801 + n: output endpoint n
} // namespace menu_id

// The volume presets of 100 … 104, in that order.
inline constexpr float volume_presets[5] = {1.0f, 0.75f, 0.5f, 0.25f, 0.1f};
// At most this many formats are listed.
inline constexpr std::size_t max_menu_formats = 48;

struct MenuItem {
    enum class Kind : std::uint8_t { Command, Separator, Label, Submenu };
    Kind kind = Kind::Command;
    std::uint32_t id = 0;  // Command only
    std::string text;      // UTF-8; empty for a separator
    bool checked = false;  // check mark, or the bullet of a radio item
    bool radio = false;    // part of a choice group (shown as a bullet when checked)
    bool grey = false;     // disabled; a Label is always grey
    std::vector<MenuItem> children; // Submenu only
};

// Everything the menu shows and its commands read, copied at opening.
struct MenuSnapshot {
    // CaptureShared's status block.
    std::optional<CaptureDevice> device;
    std::vector<NativeFormat> formats;
    std::optional<NativeFormat> current;
    std::optional<ColorInfo> current_color;
    std::optional<DirectStatus> direct;
    // SoundShared.
    std::optional<SoundEndpoint> source;
    float volume = 1.0f;
    bool muted = false;
    // SharedState.
    RenderChoices choices;
    bool info = false;
    bool tearing = false;
    bool fullscreen = false;
    bool tearing_supported = false;
    // WindowContext.
    std::optional<std::string> current_device;
    Settings settings;
    // Enumerated at opening.
    std::vector<CaptureDevice> devices;
    std::vector<SoundEndpoint> inputs;
    std::vector<SoundEndpoint> outputs;
};

// Copies the shared records' fields, one lock at a time; the lists are given.
MenuSnapshot take_menu_snapshot(WindowContext& context, std::vector<CaptureDevice> devices,
                                std::vector<SoundEndpoint> inputs, std::vector<SoundEndpoint> outputs);

// The formats the menu lists: equal size and rate (within 0.01) merged to the
// better subtype, sorted by pixel count then rate (stable), at most 48.
std::vector<NativeFormat> menu_formats(const std::vector<NativeFormat>& formats);
// Merge priority of a subtype (NV12 40, P010 with HDR 50 …).
int menu_format_priority(const NativeFormat& format);

struct MenuModel {
    std::vector<MenuItem> items;
    std::vector<NativeFormat> shown_formats; // 401 + n refers to these
};

MenuModel build_menu(const MenuSnapshot& snapshot, Language language);

// The item with this command number anywhere in the tree, or null.
const MenuItem* find_menu_item(const std::vector<MenuItem>& items, std::uint32_t id);

} // namespace ls
