// The context menu built from random snapshots, in both languages. Besides not
// crashing: every command item has a number that find_menu_item finds again
// and no other item shares, every text is valid UTF-8, separators carry no
// text, only submenus have children, at most 48 formats are shown and every
// format item refers to one of them.
//
// Input: read field by field (fuzz_input.h).

#include "base/utf.h"
#include "fuzz_input.h"
#include "window/menu_model.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using fuzz::check;
using fuzz::endpoint;
using fuzz::format;
using fuzz::Input;

// The whole model travels down the recursion next to the current level, so an item deep in a
// submenu is still looked up from the top. The id set is shared by all levels as well, which
// catches a number used twice even when the two items sit in different submenus.
void check_items(const std::vector<ls::MenuItem>& items, const ls::MenuModel& model, std::set<std::uint32_t>& ids) {
    for (const ls::MenuItem& item : items) {
        check(ls::is_valid_utf8(item.text));
        check(item.kind == ls::MenuItem::Kind::Submenu || item.children.empty());
        switch (item.kind) {
        case ls::MenuItem::Kind::Separator: check(item.text.empty()); break;
        case ls::MenuItem::Kind::Command:
            check(item.id != 0);
            check(ids.insert(item.id).second);
            // Compares addresses, not contents: the lookup has to land on this very item inside
            // the model, so the loop must go over references and never over copies.
            check(ls::find_menu_item(model.items, item.id) == &item);
            // Numbers strictly between the two constants belong to formats, and FormatAuto + 1
            // stands for index 0. With three shown formats FormatAuto + 3 gives index 2 and
            // passes, while FormatAuto + 4 gives index 3 and fails.
            if (item.id > ls::menu_id::FormatAuto && item.id < ls::menu_id::SourceAuto) {
                check(item.id - ls::menu_id::FormatAuto - 1 < model.shown_formats.size());
            }
            break;
        case ls::MenuItem::Kind::Submenu: check_items(item.children, model, ids); break;
        case ls::MenuItem::Kind::Label: break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ls;
    Input in(data, size);
    MenuSnapshot s;
    if (in.flag()) s.device = CaptureDevice{in.text(), in.text()};
    // Up to 63 formats, deliberately more than the menu may show, so the limit checked below is
    // really reached.
    for (int n = in.byte() % 64; n > 0; --n) s.formats.push_back(format(in));
    if (in.flag()) s.current = format(in);
    if (in.flag()) {
        ColorInfo color;
        color.matrix = in.pick<Matrix>(4);
        color.full_range = in.flag();
        color.hdr = in.pick<Transfer>(4);
        // The first flag decides whether the field is set at all and the second gives its value,
        // so "left as constructed" is tried apart from true and false.
        if (in.flag()) color.interlaced = in.flag();
        color.pixel_aspect = PixelAspect{in.number<std::uint32_t>(), in.number<std::uint32_t>()};
        s.current_color = color;
    }
    if (in.flag()) {
        const auto direct = in.pick<DirectStatus::Kind>(7);
        // No and Failed carry a reason or a text and have their own factory functions; the
        // remaining kinds are complete with the kind alone.
        if (direct == DirectStatus::Kind::No)
            s.direct = DirectStatus::no(in.pick<DirectReason>(6));
        else if (direct == DirectStatus::Kind::Failed)
            s.direct = DirectStatus::failed(in.text());
        else
            s.direct = DirectStatus::of(direct);
    }
    if (in.flag()) s.source = endpoint(in);
    // Any four bytes become a float here, so infinities, negative values and values that are no
    // number reach build_menu too.
    s.volume = in.number<float>();
    s.muted = in.flag();
    s.choices = RenderChoices{in.flag(), in.pick<RangeChoice>(3), in.pick<Matrix>(4), in.pick<Transfer>(4),
                              in.pick<DeinterlaceChoice>(4), in.pick<AspectChoice>(6)};
    s.info = in.flag();
    s.tearing = in.flag();
    s.fullscreen = in.flag();
    s.tearing_supported = in.flag();
    if (in.flag()) s.current_device = in.text();
    s.settings.sharp = in.flag();
    s.settings.direct = in.flag();
    s.settings.topmost = in.flag();
    s.settings.borderless = in.flag();
    if (in.flag()) s.settings.device = in.text();
    if (in.flag()) s.settings.audio_output = in.text();
    s.settings.audio_source.kind = in.pick<SoundSource::Kind>(3);
    if (s.settings.audio_source.kind == SoundSource::Kind::Id) s.settings.audio_source.id = in.text();
    // The key is read after the entry's own fields. A name that comes up twice overwrites the
    // earlier entry, so the map can end up with fewer entries than the loop has rounds.
    for (int n = in.byte() % 4; n > 0; --n) {
        DeviceSettings entry;
        if (in.flag()) entry.name = in.text();
        entry.aspect = in.pick<AspectChoice>(6);
        entry.matrix = in.pick<Matrix>(4);
        s.settings.devices[in.text()] = entry;
    }
    for (int n = in.byte() % 8; n > 0; --n) s.devices.push_back(CaptureDevice{in.text(), in.text()});
    for (int n = in.byte() % 8; n > 0; --n) s.inputs.push_back(endpoint(in));
    for (int n = in.byte() % 8; n > 0; --n) s.outputs.push_back(endpoint(in));

    // Both menus come from the same snapshot. The id set starts empty for each, because numbers
    // have to be unique within one menu and not across languages.
    for (const Language language : {Language::German, Language::English}) {
        const MenuModel model = build_menu(s, language);
        check(model.shown_formats.size() <= max_menu_formats);
        std::set<std::uint32_t> ids;
        check_items(model.items, model, ids);
        // Even a snapshot with nothing in it must give at least one command.
        check(!ids.empty());
    }
    return 0;
}
