/*
 * Carries out one chosen menu entry. run_menu_command maps the id to a fixed command or, by its
 * offset within a block of ids, to an item of the lists the menu was built from. A branch that
 * changes a setting stores it, marks the settings dirty for a later save and tells the render,
 * capture or sound side where one is concerned. Capture goes on while the menu is open, so a
 * choice that belongs to one device is dropped when the snapshot's device is no longer the current
 * one.
 */
#include "window/menu_commands.h"

#include "base/unicode.h"
#include "capture/formats.h"
#include "settings/device_key.h"
#include "settings/settings.h"
#include "texts/texts.h"
#include "window/window_commands.h"
#include "window/window_modes.h"

#include <cmath>

namespace ls {

std::optional<std::string> menu_screenshot_folder() { return std::nullopt; }

namespace {

// The device the menu showed, when it is still the one shown.
std::optional<std::string> unchanged_device(const WindowContext& context, const MenuSnapshot& snapshot) {
    // Without a device both then and now, a per-device choice has nothing to be stored under.
    if (!snapshot.current_device || !context.current_device) return std::nullopt;
    // Keys are compared, not whole links, so two links with the same key count as one device. The
    // current link is returned, not the snapshot's, so that later commands name the device as it
    // is known now.
    if (device_key(*snapshot.current_device) != device_key(*context.current_device)) return std::nullopt;
    return context.current_device;
}

// The choices are worked out from the settings, so call this after the setting has been changed;
// called earlier it would send the old values.
void push_choices(WindowContext& context) {
    context.shared->push_render_choices(render_choices(context.settings, context.current_device));
}

// The type of the choice (aspect, matrix, range, transfer or deinterlace) tells which of the
// device's settings is replaced.
void device_choice(WindowContext& context, const MenuSnapshot& snapshot, const DeviceChoice& choice, TimePoint now) {
    const std::optional<std::string> link = unchanged_device(context, snapshot);
    if (!link) return;
    store_device_choice(context.settings, context.dirty_since, now, *link, choice);
    push_choices(context);
}

// An empty mode means the automatic format. Unlike the picture choices, this goes to the capture
// side, not to the renderer.
void fixed_format(WindowContext& context, const MenuSnapshot& snapshot, std::optional<ModeChoice> mode, TimePoint now) {
    const std::optional<std::string> link = unchanged_device(context, snapshot);
    if (!link) return;
    // Stored from a copy first, because the next line moves the mode away.
    store_device_choice(context.settings, context.dirty_since, now, *link, DeviceMode{mode});
    context.send_capture(capture_command::SetFixedFormat{*link, std::move(mode)});
}

// The sound source is one setting for all devices, so no unchanged_device check is made. The
// request still carries the name of the snapshot's device, or an empty name when there was none.
void source_change(WindowContext& context, const MenuSnapshot& snapshot, SoundSource source, TimePoint now) {
    context.settings.audio_source = source;
    mark_dirty(context.dirty_since, now);
    context.send_sound(sound_request::Source{snapshot.device ? snapshot.device->name : std::string(), std::move(source)});
}

void window_size(WindowContext& context, Desktop& desktop, double scale, TimePoint now) {
    const std::optional<PictureSize> picture = picture_geometry(*context.capture_shared, *context.shared);
    if (!picture) return;
    // The height is rounded first and the width follows from the rounded height, which keeps the
    // aspect as close as whole pixels allow. A 4:3 picture 525 lines high at scale 0.5 gives
    // 262.5, so 263, and then 350.67, so 351.
    const double height = std::round(picture->height * scale);
    const double width = std::round(picture->aspect * height);
    set_client_size(context, desktop, Size{round_pixels(width), round_pixels(height)}, now);
}

void remove_bars(WindowContext& context, Desktop& desktop, TimePoint now) {
    const std::optional<PictureSize> picture = picture_geometry(*context.capture_shared, *context.shared);
    if (!picture) return;
    const ClientSize client = context.shared->client_size();
    const double w = client.width;
    const double h = client.height;
    Size wanted{static_cast<std::int32_t>(client.width), static_cast<std::int32_t>(client.height)};
    // Only one side changes, the one along which the bars lie. A 4:3 picture in a 1600 × 800
    // client area is narrower than the window, so the width becomes 1067; a 16:9 picture in 1200 ×
    // 1000 is wider, so the height becomes 675.
    if (picture->aspect < w / h) {
        wanted.width = round_pixels(std::round(picture->aspect * h));
    } else {
        wanted.height = round_pixels(std::round(w / picture->aspect));
    }
    set_client_size(context, desktop, wanted, now);
}

void volume_preset(WindowContext& context, float preset, TimePoint now) {
    context.sound_shared->set_volume(SoundShared::clamp_volume(preset));
    // Picking a preset also ends muting, in the running sound and in the settings alike, so the
    // chosen volume is heard at once.
    context.sound_shared->set_muted(false);
    context.settings.volume = preset;
    context.settings.muted = false;
    mark_dirty(context.dirty_since, now);
    context.shared->set_notice(
        fill(text(TextKey::notice_volume), std::to_string(static_cast<int>(static_cast<double>(preset) * 100.0))),
        now);
}

void name_card(WindowContext& context, const MenuSnapshot& snapshot, TimePoint now, const MenuServices& services) {
    if (!snapshot.device || !services.ask_card_name) return;
    const CaptureDevice device = *snapshot.device;
    {
        // The card must still be the one open; it may have gone while the menu was shown.
        auto status = context.capture_shared->status().lock();
        if (!status->device || device_key(status->device->link) != device_key(device.link)) return;
    }
    // Reached only after the block above has released the status lock; the dialog may stay open
    // for long, and capture must not wait for it.
    const DeviceSettings entry = look_up_device(context.settings, device.link);
    const std::optional<std::string> name = services.ask_card_name(device.name, entry.name.value_or(std::string()));
    // No value leaves everything as it was. An empty name is a real answer: store_card_name then
    // removes the stored name.
    if (!name) return;
    store_card_name(context, device.link, *name, now);
    if (services.housekeeping) services.housekeeping();
}

} // namespace

void store_card_name(WindowContext& context, const std::string& link, const std::string& name, TimePoint now) {
    std::optional<std::string> value;
    if (!name.empty()) value = name;
    store_device_choice(context.settings, context.dirty_since, now, link, DeviceName{std::move(value)});
    // With the remembered title gone, the next MainWindow::on_timer sets the window title and the
    // device label again.
    context.last_title.clear();
}

void run_menu_command(WindowContext& context, Desktop& desktop, const MenuSnapshot& snapshot, const MenuModel& model,
                      std::uint32_t id, TimePoint now, const MenuServices& services) {
    Settings& settings = context.settings;
    switch (id) {
    // Flips the state the menu showed, not the present one, so the click does what the user saw
    // even if the mode has changed meanwhile. NoVsync below works the same way.
    case menu_id::FullScreen: switch_fullscreen(context, desktop, !snapshot.fullscreen, now); return;
    case menu_id::TopMost: toggle_topmost(context, desktop, now); return;
    case menu_id::NoFrame: toggle_frameless(context, desktop, now); return;
    case menu_id::Sound: toggle_mute(context, now); return;
    case menu_id::Info: toggle_info(context, now); return;
    case menu_id::Smooth:
    case menu_id::Sharp:
        // The two entries exclude each other, so one flag holds both; choosing the active one
        // again leaves it unchanged.
        settings.sharp = id == menu_id::Sharp;
        mark_dirty(context.dirty_since, now);
        push_choices(context);
        return;
    case menu_id::NoVsync:
        settings.tearing = !snapshot.tearing;
        context.shared->state().lock()->tearing = settings.tearing;
        mark_dirty(context.dirty_since, now);
        return;
    case menu_id::SizeHalf: window_size(context, desktop, 0.5, now); return;
    case menu_id::SizeOriginal: window_size(context, desktop, 1.0, now); return;
    case menu_id::SizeDouble: window_size(context, desktop, 2.0, now); return;
    case menu_id::RemoveBars: remove_bars(context, desktop, now); return;
    // Posted, not called: the close sequence in MainWindow::on_close runs from the message queue
    // after this command has returned.
    case menu_id::Quit: desktop.post_close(); return;
    case menu_id::Screenshot: request_screenshot(context); return;
    case menu_id::OpenScreenshots: {
        const std::optional<std::string> folder = services.screenshot_folder ? services.screenshot_folder() : std::nullopt;
        if (folder && services.open_folder) services.open_folder(*folder);
        return;
    }
    case menu_id::NameCard: name_card(context, snapshot, now, services); return;
    case menu_id::Direct:
        settings.direct = !settings.direct;
        mark_dirty(context.dirty_since, now);
        context.send_capture(capture_command::SetRoute{settings.direct ? RouteMode::DirectFirst : RouteMode::WindowsOnly});
        return;
    case menu_id::VideoAuto:
        // An empty device setting stands for automatic choice, and the capture side gets the same
        // empty value.
        settings.device.reset();
        mark_dirty(context.dirty_since, now);
        context.send_capture(capture_command::SelectDevice{std::nullopt});
        return;
    case menu_id::FormatAuto: fixed_format(context, snapshot, std::nullopt, now); return;
    case menu_id::SourceAuto: source_change(context, snapshot, SoundSource{SoundSource::Kind::Auto, {}}, now); return;
    case menu_id::SourceOff: source_change(context, snapshot, SoundSource{SoundSource::Kind::Off, {}}, now); return;
    case menu_id::OutputDefault:
        settings.audio_output.reset();
        mark_dirty(context.dirty_since, now);
        context.send_sound(sound_request::Output{std::nullopt});
        return;
    default: break;
    }
    // The list items: the entry is looked up in the list the menu was built from.
    if (id >= menu_id::VolumeFirst && id < menu_id::VolumeFirst + 5) {
        // The five presets are indexed from zero: VolumeFirst + 2 picks volume_presets[2].
        volume_preset(context, volume_presets[id - menu_id::VolumeFirst], now);
    } else if (id > menu_id::VideoAuto && id < menu_id::AspectFirst && id - menu_id::VideoAuto - 1 < snapshot.devices.size()) {
        // The automatic entry takes the block's first id, hence the extra 1: VideoAuto + 1 is
        // devices[0]. The test for a greater id comes first, so the unsigned subtraction cannot
        // wrap, and an id past the list's end does nothing.
        const std::string link = snapshot.devices[id - menu_id::VideoAuto - 1].link;
        settings.device = link;
        mark_dirty(context.dirty_since, now);
        context.send_capture(capture_command::SelectDevice{link});
    } else if (id >= menu_id::AspectFirst && id <= menu_id::AspectFirst + 5) {
        // The offset is cast straight to the enum, here and in the next four blocks, so the menu's
        // order must match the order of the enumerators; moving one alone would store a different
        // choice.
        device_choice(context, snapshot, static_cast<AspectChoice>(id - menu_id::AspectFirst), now);
    } else if (id >= menu_id::MatrixFirst && id <= menu_id::MatrixFirst + 3) {
        device_choice(context, snapshot, static_cast<Matrix>(id - menu_id::MatrixFirst), now);
    } else if (id >= menu_id::RangeFirst && id <= menu_id::RangeFirst + 2) {
        device_choice(context, snapshot, static_cast<RangeChoice>(id - menu_id::RangeFirst), now);
    } else if (id >= menu_id::HdrFirst && id <= menu_id::HdrFirst + 3) {
        device_choice(context, snapshot, static_cast<Transfer>(id - menu_id::HdrFirst), now);
    } else if (id >= menu_id::DeinterlaceFirst && id <= menu_id::DeinterlaceFirst + 3) {
        device_choice(context, snapshot, static_cast<DeinterlaceChoice>(id - menu_id::DeinterlaceFirst), now);
    } else if (id > menu_id::FormatAuto && id < menu_id::SourceAuto && id - menu_id::FormatAuto - 1 < model.shown_formats.size()) {
        // Taken from the model, since the menu numbers the formats it shows. Size, rate and
        // subtype label are stored instead of the position.
        const NativeFormat& format = model.shown_formats[id - menu_id::FormatAuto - 1];
        fixed_format(context, snapshot, ModeChoice{format.width, format.height, format.rate(), subtype_label(format.subtype)},
                     now);
    } else if (id > menu_id::SourceOff && id < menu_id::OutputDefault && id - menu_id::SourceOff - 1 < snapshot.inputs.size()) {
        source_change(context, snapshot, SoundSource{SoundSource::Kind::Id, snapshot.inputs[id - menu_id::SourceOff - 1].id},
                      now);
    } else if (id > menu_id::OutputDefault && id - menu_id::OutputDefault - 1 < snapshot.outputs.size()) {
        // This block has no upper id of its own; only the length of the output list ends it.
        const std::string output = snapshot.outputs[id - menu_id::OutputDefault - 1].id;
        settings.audio_output = output;
        mark_dirty(context.dirty_since, now);
        context.send_sound(sound_request::Output{output});
    }
}

} // namespace ls
