/*
 * Turns the state of the program into the context menu as plain data, and finds entries in it
 * again by number. take_menu_snapshot copies the shared records and takes over the given lists;
 * build_menu then works from that copy and the language, so labels, check marks and list numbers
 * of one menu agree with each other. Numbers of list entries are a base plus a position, so
 * snapshot and model have to be kept together until the chosen command has been looked up. The
 * merged format list travels in the model because its positions differ from those in the snapshot.
 */
#include "window/menu_model.h"

#include "base/unicode.h"
#include "capture/formats.h"
#include "settings/settings.h"
#include "window/window_title.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ls {

// Reads the records in separate locked blocks, so the capture, sound and render parts can stem
// from slightly different moments, while the fields copied inside one block belong together. The
// three lists are moved in at the end.
MenuSnapshot take_menu_snapshot(WindowContext& context, std::vector<CaptureDevice> devices,
                                std::vector<SoundEndpoint> inputs, std::vector<SoundEndpoint> outputs) {
    MenuSnapshot snapshot;
    {
        // The braces end this lock before the next record is touched. Without them it would last
        // until the return and overlap the sound and state locks.
        auto status = context.capture_shared->status().lock();
        snapshot.device = status->device;
        snapshot.formats = status->formats;
        snapshot.current = status->current;
        snapshot.current_color = status->current_color;
        snapshot.direct = status->direct;
    }
    {
        auto status = context.sound_shared->status().lock();
        snapshot.source = status->source;
    }
    snapshot.volume = context.sound_shared->volume();
    snapshot.muted = context.sound_shared->muted();
    {
        auto state = context.shared->state().lock();
        // RenderChoices is filled by position, so this order has to follow its fields.
        snapshot.choices = RenderChoices{state->sharp, state->range, state->matrix, state->hdr, state->deinterlace,
                                         state->aspect};
        snapshot.info = state->info;
        snapshot.tearing = state->tearing;
        snapshot.fullscreen = state->fullscreen;
    }
    snapshot.tearing_supported = context.shared->tearing_supported();
    // These two are read from the context without a lock, which relies on running on the UI
    // thread.
    snapshot.current_device = context.current_device;
    snapshot.settings = context.settings;
    snapshot.devices = std::move(devices);
    snapshot.inputs = std::move(inputs);
    snapshot.outputs = std::move(outputs);
    return snapshot;
}

// Ranks a format by its subtype label. menu_formats uses just the order of these numbers, to
// choose between formats of equal size and rate.
int menu_format_priority(const NativeFormat& format) {
    const std::string label = subtype_label(format.subtype);
    if (label == "NV12") return 40;
    // P010 can land on either side of NV12: with hdr equal to 1 its 50 beats 40, otherwise its 35
    // loses. At the same size and rate P010 therefore replaces NV12 just when it is marked that
    // way.
    if (label == "P010") return format.hdr == 1 ? 50 : 35;
    if (label == "YUY2") return 30;
    if (label == "UYVY") return 29;
    if (label == "I420" || label == "IYUV" || label == "YV12") return 25;
    if (label == "RGB32" || label == "ARGB32") return 20;
    if (label == "MJPEG") return 10;
    // An unknown subtype still gets a rank, below MJPEG, so it stays in the list when nothing else
    // offers its size and rate.
    return 5;
}

// Compares each format with those kept so far, then sorts and cuts the rest. For example,
// 1920x1080 at 60 reported first as MJPEG and then as NV12 gives one entry: NV12 replaces MJPEG
// because 40 is greater than 10.
std::vector<NativeFormat> menu_formats(const std::vector<NativeFormat>& formats) {
    std::vector<NativeFormat> kept;
    for (const NativeFormat& format : formats) {
        // Rates are compared with a tolerance because they are floating point. 59.94 and 60 stay
        // separate entries, being 0.06 apart.
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const NativeFormat& k) {
            return k.width == format.width && k.height == format.height && std::fabs(k.rate() - format.rate()) < 0.01;
        });
        if (same == kept.end()) {
            kept.push_back(format);
        } else if (menu_format_priority(format) > menu_format_priority(*same)) {
            *same = format;
        }
    }
    // More pixels come first, then higher rates: 3840x2160 has 8294400 pixels and precedes
    // 1920x1080 with 2073600. The stable sort leaves full ties, such as swapped width and height
    // at one rate, in the order they had before.
    std::stable_sort(kept.begin(), kept.end(), [](const NativeFormat& a, const NativeFormat& b) {
        const std::uint64_t pa = std::uint64_t{a.width} * a.height;
        const std::uint64_t pb = std::uint64_t{b.width} * b.height;
        if (pa != pb) return pa > pb;
        return a.rate() > b.rate();
    });
    // Cutting after the sort drops the smallest sizes. The limit also keeps the numbers of the
    // entries within 401 to 448, clear of SourceAuto at 600.
    if (kept.size() > max_menu_formats) kept.resize(max_menu_formats);
    return kept;
}

// Searches depth first in display order. The result points into the given tree, so it lasts only
// as long as the vectors in it are left unchanged.
const MenuItem* find_menu_item(const std::vector<MenuItem>& items, std::uint32_t id) {
    for (const MenuItem& item : items) {
        // The kind is tested along with the number because separators, labels and submenus keep
        // the default id 0 and must not pass for commands. The grey flag plays no part: a disabled
        // command is found as well.
        if (item.kind == MenuItem::Kind::Command && item.id == id) return &item;
        if (item.kind == MenuItem::Kind::Submenu) {
            if (const MenuItem* found = find_menu_item(item.children, id)) return found;
        }
    }
    return nullptr;
}

namespace {

// Makes the items build_menu puts together. The item makers are static because they receive
// finished text; t and automatic need the language held here.
class Builder {
public:
    explicit Builder(Language language) : language_(language) {}

    std::string t(TextKey key) const { return std::string(text(key, language_)); }

    static MenuItem command(std::uint32_t id, std::string label, bool checked = false) {
        MenuItem item;
        item.id = id;
        item.text = std::move(label);
        item.checked = checked;
        return item;
    }
    // The caller decides which item of a group is checked; nothing here keeps a group to one
    // bullet.
    static MenuItem radio(std::uint32_t id, std::string label, bool checked) {
        MenuItem item = command(id, std::move(label), checked);
        item.radio = true;
        return item;
    }
    static MenuItem separator() {
        MenuItem item;
        item.kind = MenuItem::Kind::Separator;
        return item;
    }
    // Six leading spaces set the line off from the commands; heading makes the same kind of item
    // without them.
    static MenuItem label(std::string line) {
        MenuItem item;
        item.kind = MenuItem::Kind::Label;
        item.text = "      " + line;
        item.grey = true;
        return item;
    }
    static MenuItem heading(std::string line) {
        MenuItem item;
        item.kind = MenuItem::Kind::Label;
        item.text = std::move(line);
        item.grey = true;
        return item;
    }
    // grey disables the submenu entry itself; the children keep their own flags.
    static MenuItem submenu(std::string title, std::vector<MenuItem> children, bool grey = false) {
        MenuItem item;
        item.kind = MenuItem::Kind::Submenu;
        item.text = std::move(title);
        item.children = std::move(children);
        item.grey = grey;
        return item;
    }

    // A value is filled into the longer text, and nullopt gives the plain automatic text. Callers
    // pass nullopt when nothing is known or the choice is not automatic.
    std::string automatic(const std::optional<std::string>& value) const {
        return value ? fill(text(TextKey::menu_automatic_with, language_), *value) : t(TextKey::menu_automatic);
    }

private:
    Language language_;
};

// Adds one radio item per label, numbered base + n, and bullets the one whose position equals the
// numeric value of chosen. The labels must therefore stand in the order of the enum values,
// counted from 0: with base 320 and a chosen value of 2, the third label gets number 322 and the
// bullet.
template <class Choice>
void add_group(std::vector<MenuItem>& items, std::uint32_t base, Choice chosen, const std::vector<std::string>& labels) {
    for (std::size_t n = 0; n < labels.size(); ++n) {
        items.push_back(Builder::radio(base + static_cast<std::uint32_t>(n), labels[n],
                                       static_cast<std::size_t>(chosen) == n));
    }
}

// A matrix other than the two tested is shown as BT.709.
std::string matrix_name(Matrix matrix) {
    if (matrix == Matrix::Bt601) return "BT.601";
    if (matrix == Matrix::Bt2020) return "BT.2020";
    return "BT.709";
}

std::string hdr_name(Transfer transfer, Language language) {
    if (transfer == Transfer::Pq) return std::string(text(TextKey::label_hdr10, language));
    if (transfer == Transfer::Hlg) return std::string(text(TextKey::label_hlg, language));
    return std::string(text(TextKey::label_sdr, language));
}

// Tells whether a listed format is the stored fixed mode. The tolerance of 0.05 absorbs small
// rounding differences in the rate yet still separates 59.94 from 60. The subtype is compared
// through its label, the form mode.format holds.
bool fixed_matches(const NativeFormat& format, const ModeChoice& mode) {
    return format.width == mode.width && format.height == mode.height && std::fabs(format.rate() - mode.fps) < 0.05 &&
           subtype_label(format.subtype) == mode.format;
}

} // namespace

// Adds the entries in display order; each braced block fills the children of one submenu and then
// moves them in. The bullets for format, aspect, matrix, range, HDR and deinterlacing follow the
// stored settings of the current device, not s.choices, and those submenus are grey while there is
// no current device.
MenuModel build_menu(const MenuSnapshot& s, Language language) {
    const Builder b(language);
    using B = Builder;
    MenuModel model;
    std::vector<MenuItem>& items = model.items;
    const Settings& settings = s.settings;
    // Defaults stand in when there is no current device, so the code below can read shown without
    // a check.
    const DeviceSettings shown = s.current_device ? look_up_device(settings, *s.current_device) : DeviceSettings{};
    const bool no_device = !s.current_device.has_value();

    items.push_back(B::command(menu_id::FullScreen, b.t(TextKey::menu_full_screen), s.fullscreen));
    items.push_back(B::command(menu_id::TopMost, b.t(TextKey::menu_always_on_top), settings.topmost));
    items.push_back(B::command(menu_id::NoFrame, b.t(TextKey::menu_no_frame), settings.borderless));
    items.push_back(B::separator());
    // The mark means sound is on, hence the negated mute flag.
    items.push_back(B::command(menu_id::Sound, b.t(TextKey::menu_sound), !s.muted));

    // Volume: the preset equal to the volume in whole percent carries the bullet.
    const long percent = std::lround(static_cast<double>(s.volume) * 100.0);
    {
        std::vector<MenuItem> volume;
        for (std::uint32_t n = 0; n < 5; ++n) {
            // Preset and volume are both rounded to whole percent before they are compared, so
            // float error does not matter: 0.1f gives 10, and a volume of 0.754 bullets the 75 %
            // preset. A volume of 0.6 leaves the group without a bullet.
            const long preset = std::lround(volume_presets[n] * 100.0);
            volume.push_back(B::radio(menu_id::VolumeFirst + n, std::to_string(preset) + " %", preset == percent));
        }
        items.push_back(B::submenu(b.t(TextKey::menu_volume) + " (" + std::to_string(percent) + " %)", std::move(volume)));
    }
    {
        std::vector<MenuItem> source;
        const bool automatic = settings.audio_source.kind == SoundSource::Kind::Auto;
        std::optional<std::string> with;
        // The source in use is named only while the choice is automatic; with a fixed choice the
        // entry keeps its plain text.
        if (automatic && s.source) with = s.source->name;
        source.push_back(B::radio(menu_id::SourceAuto, b.automatic(with), automatic));
        source.push_back(B::radio(menu_id::SourceOff, b.t(TextKey::menu_no_sound),
                                  settings.audio_source.kind == SoundSource::Kind::Off));
        source.push_back(B::separator());
        for (std::size_t n = 0; n < s.inputs.size(); ++n) {
            // The id decides, not the displayed name, so a second endpoint with the same name but
            // another id gets no bullet.
            const bool checked = settings.audio_source.kind == SoundSource::Kind::Id && settings.audio_source.id == s.inputs[n].id;
            source.push_back(B::radio(menu_id::SourceOff + 1 + static_cast<std::uint32_t>(n), s.inputs[n].name, checked));
        }
        items.push_back(B::submenu(b.t(TextKey::menu_sound_source), std::move(source)));
    }
    {
        std::vector<MenuItem> output;
        // No stored output means the Windows default, so this entry then has the bullet.
        output.push_back(B::radio(menu_id::OutputDefault, b.t(TextKey::menu_windows_default), !settings.audio_output));
        output.push_back(B::separator());
        for (std::size_t n = 0; n < s.outputs.size(); ++n) {
            const bool checked = settings.audio_output && *settings.audio_output == s.outputs[n].id;
            output.push_back(B::radio(menu_id::OutputDefault + 1 + static_cast<std::uint32_t>(n), s.outputs[n].name, checked));
        }
        items.push_back(B::submenu(b.t(TextKey::menu_sound_output), std::move(output)));
    }
    items.push_back(B::separator());
    {
        std::vector<MenuItem> video;
        // An empty device setting counts as automatic, just like a missing one. The flag also
        // guards the dereference of settings.device in the loop below.
        const bool automatic = !settings.device.has_value() || settings.device->empty();
        std::optional<std::string> with;
        if (automatic && s.device) with = device_display_name(settings, *s.device);
        video.push_back(B::radio(menu_id::VideoAuto, b.automatic(with), automatic));
        video.push_back(B::separator());
        if (s.devices.empty()) video.push_back(B::label(b.t(TextKey::menu_no_devices)));
        for (std::size_t n = 0; n < s.devices.size(); ++n) {
            // Links are compared in ASCII lower case, so a stored link that differs only in case
            // still matches.
            const bool checked = !automatic && ascii_lower(*settings.device) == ascii_lower(s.devices[n].link);
            video.push_back(B::radio(menu_id::VideoAuto + 1 + static_cast<std::uint32_t>(n),
                                     device_display_name(settings, s.devices[n]), checked));
        }
        video.push_back(B::separator());
        MenuItem name = B::command(menu_id::NameCard, b.t(TextKey::menu_name_card));
        name.grey = no_device;
        video.push_back(std::move(name));
        items.push_back(B::submenu(b.t(TextKey::menu_video_source), std::move(video)));
    }
    {
        // Stored in the model because 401 + n counts through this merged and sorted list, not
        // through s.formats.
        model.shown_formats = menu_formats(s.formats);
        std::vector<MenuItem> format;
        std::optional<std::string> with;
        // The running format is named just when no mode is fixed and a current format is known.
        if (!shown.mode && s.current) with = format_label(*s.current, language);
        format.push_back(B::radio(menu_id::FormatAuto, b.automatic(with), !shown.mode.has_value()));
        if (!model.shown_formats.empty()) format.push_back(B::separator());
        for (std::size_t n = 0; n < model.shown_formats.size(); ++n) {
            const NativeFormat& f = model.shown_formats[n];
            format.push_back(B::radio(menu_id::FormatAuto + 1 + static_cast<std::uint32_t>(n), format_label(f, language),
                                      shown.mode && fixed_matches(f, *shown.mode)));
        }
        items.push_back(B::submenu(b.t(TextKey::menu_format), std::move(format), no_device));
    }
    {
        const std::optional<ColorInfo>& color = s.current_color;
        const std::string dash = "\xE2\x80\x93"; // U+2013
        std::vector<MenuItem> picture;
        picture.push_back(B::radio(menu_id::Smooth, b.t(TextKey::menu_smooth), !s.choices.sharp));
        picture.push_back(B::radio(menu_id::Sharp, b.t(TextKey::menu_sharp), s.choices.sharp));
        picture.push_back(B::separator());

        // The position of a key serves both as the enum value in add_group and as the index for
        // the submenu title, so the keys have to follow the order of the aspect values.
        static constexpr TextKey aspect_keys[] = {TextKey::menu_automatic,       TextKey::menu_aspect_wide,
                                                  TextKey::menu_aspect_classic,  TextKey::menu_aspect_ultrawide,
                                                  TextKey::menu_aspect_stretch,  TextKey::menu_aspect_fill};
        std::vector<std::string> aspect_labels;
        for (TextKey key : aspect_keys) aspect_labels.push_back(b.t(key));
        std::vector<MenuItem> aspect;
        add_group(aspect, menu_id::AspectFirst, shown.aspect, aspect_labels);
        // The title repeats the chosen aspect. The lookup has no range check and needs a value
        // from 0 to 5.
        picture.push_back(B::submenu(b.t(TextKey::menu_aspect) + " (" +
                                         aspect_labels[static_cast<std::size_t>(shown.aspect)] + ")",
                                     std::move(aspect), no_device));

        std::vector<MenuItem> colours;
        // The automatic entry names the matrix of the current colour information, or shows a dash
        // while there is none. Range and HDR below do the same.
        add_group(colours, menu_id::MatrixFirst, shown.matrix,
                  {b.automatic(color ? matrix_name(color->matrix) : dash), b.t(TextKey::menu_matrix_bt601),
                   b.t(TextKey::menu_matrix_bt709), b.t(TextKey::menu_matrix_bt2020)});
        colours.push_back(B::separator());
        // The literals are split after the dash because a hex escape takes in all hex digits that
        // follow; joined, the digits of 255 or 235 would become part of the last escape.
        add_group(colours, menu_id::RangeFirst, shown.range,
                  {b.automatic(color ? std::string(color->full_range ? "0\xE2\x80\x93" "255" : "16\xE2\x80\x93" "235") : dash),
                   b.t(TextKey::menu_range_limited), b.t(TextKey::menu_range_full)});
        colours.push_back(B::separator());
        colours.push_back(B::label(b.t(TextKey::menu_range_tip)));
        picture.push_back(B::submenu(b.t(TextKey::menu_colours), std::move(colours), no_device));

        std::vector<MenuItem> hdr;
        add_group(hdr, menu_id::HdrFirst, shown.hdr,
                  {b.automatic(color ? hdr_name(color->hdr, language) : dash), b.t(TextKey::menu_hdr_off),
                   b.t(TextKey::menu_hdr_pq), b.t(TextKey::menu_hdr_hlg)});
        picture.push_back(B::submenu(b.t(TextKey::menu_hdr), std::move(hdr), no_device));

        std::vector<MenuItem> interlaced;
        add_group(interlaced, menu_id::DeinterlaceFirst, shown.deinterlace,
                  {b.t(TextKey::menu_automatic), b.t(TextKey::menu_deinterlace_off), b.t(TextKey::menu_deinterlace_top),
                   b.t(TextKey::menu_deinterlace_bottom)});
        picture.push_back(B::submenu(b.t(TextKey::menu_interlaced), std::move(interlaced), no_device));
        items.push_back(B::submenu(b.t(TextKey::menu_picture), std::move(picture)));
    }
    {
        std::vector<MenuItem> size;
        size.push_back(B::command(menu_id::SizeHalf, b.t(TextKey::menu_size_half)));
        size.push_back(B::command(menu_id::SizeOriginal, b.t(TextKey::menu_size_original)));
        size.push_back(B::command(menu_id::SizeDouble, b.t(TextKey::menu_size_double)));
        size.push_back(B::separator());
        size.push_back(B::command(menu_id::RemoveBars, b.t(TextKey::menu_remove_bars)));
        // Grey until a current format is known; the children are built all the same.
        items.push_back(B::submenu(b.t(TextKey::menu_window_size), std::move(size), !s.current.has_value()));
    }
    items.push_back(B::separator());
    items.push_back(B::command(menu_id::Screenshot, b.t(TextKey::menu_screenshot)));
    items.push_back(B::command(menu_id::OpenScreenshots, b.t(TextKey::menu_open_screenshots)));
    items.push_back(B::command(menu_id::Info, b.t(TextKey::menu_show_info), s.info));
    if (s.tearing_supported || s.direct) {
        items.push_back(B::separator());
        items.push_back(B::heading(b.t(TextKey::menu_lowest_delay)));
    }
    // Lowering the link first finds the id in whatever ASCII case it is written. Without a device
    // the test ends before the link is read.
    const bool magewell = s.device && ascii_lower(s.device->link).find("ven_1cd7") != std::string::npos;
    if (magewell) {
        items.push_back(B::command(menu_id::Direct, b.t(TextKey::menu_direct), settings.direct));
        items.push_back(B::label(b.t(TextKey::menu_direct_hint)));
        // The states Direct and Off add no line; another reported state is spelled out as the
        // fallback.
        if (s.direct && s.direct->kind != DirectStatus::Kind::Direct && s.direct->kind != DirectStatus::Kind::Off) {
            items.push_back(B::label(fill(text(TextKey::menu_direct_fallback, language), direct_status_text(*s.direct, language))));
        }
    } else if (s.direct) {
        // For other devices the reported state is shown as text, with no command to switch it.
        items.push_back(B::label(fill(text(TextKey::menu_direct_state, language), direct_status_text(*s.direct, language))));
    }
    if (s.tearing_supported) {
        // This mark follows the render state in s.tearing, whereas the one for Direct follows the
        // stored setting.
        items.push_back(B::command(menu_id::NoVsync, b.t(TextKey::menu_no_vsync), s.tearing));
        items.push_back(B::label(b.t(TextKey::menu_no_vsync_hint)));
    }
    items.push_back(B::separator());
    items.push_back(B::command(menu_id::Quit, b.t(TextKey::menu_quit)));
    return model;
}

} // namespace ls
