/*
 * Feeds hand-made format lists and snapshots to the menu code and compares the resulting items,
 * without creating a real menu. The first group tests how native formats that look alike are
 * merged, sorted and cut to a limit, and which pixel format wins a merge. The second group fills
 * the snapshot of the fixture, passes it to build_menu and looks up the items by id or by text; it
 * runs once in German and once in English. A model does not follow later changes to the snapshot,
 * so a test that changes it builds again and fetches its pointers again.
 */
#include "window/menu_model.h"

#include "capture/formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ls {
namespace {

// The defaults give a whole-number rate without HDR. NativeFormat is filled by position, so the
// order here must match its fields; the sixth one stays 0 in these tests.
NativeFormat fmt(char a, char b, char c, char d, std::uint32_t w, std::uint32_t h, std::uint32_t num,
                 std::uint32_t den = 1, std::uint8_t hdr = 0) {
    return NativeFormat{fourcc_subtype(fourcc(a, b, c, d)), w, h, num, den, 0, hdr};
}
NativeFormat nv12(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1) {
    return fmt('N', 'V', '1', '2', w, h, num, den);
}

// A missing id is reported without ending the test, and an empty static item is returned so that
// the caller can still read its fields. A found item is a reference into the model, which
// therefore has to outlive it.
const MenuItem& item(const MenuModel& model, std::uint32_t id) {
    const MenuItem* found = find_menu_item(model.items, id);
    EXPECT_NE(found, nullptr) << id;
    static const MenuItem none;
    return found ? *found : none;
}

// Looks at one level and does not descend. It matches a prefix because a title may carry its value
// in brackets: "Volume (33 %)" is found by "Volume". The pointer refers into the vector and is
// lost when the model is assigned again.
const MenuItem* submenu(const std::vector<MenuItem>& items, std::string_view prefix) {
    for (const MenuItem& i : items) {
        if (i.kind == MenuItem::Kind::Submenu && i.text.starts_with(prefix)) return &i;
    }
    return nullptr;
}

// Needs the full text, including the six leading spaces of hint lines. A submenu title is compared
// before its children are searched.
bool has_text(const std::vector<MenuItem>& items, std::string_view text) {
    for (const MenuItem& i : items) {
        if (i.text == text) return true;
        if (i.kind == MenuItem::Kind::Submenu && has_text(i.children, text)) return true;
    }
    return false;
}

// The name becomes part of the test name, where GoogleTest accepts no spaces or punctuation. The
// labels stand in the order menu_formats must return.
struct MergeCase {
    const char* name;
    std::vector<NativeFormat> formats;
    std::vector<std::string> labels; // in German
};

class MenuFormats : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MenuFormats, MergeAndSort) {
    std::vector<std::string> labels;
    // Comparing labels instead of formats checks size, rate and pixel format in one string, and
    // comparing the vectors checks the order too.
    for (const NativeFormat& f : menu_formats(GetParam().formats)) labels.push_back(format_label(f, Language::German));
    EXPECT_EQ(labels, GetParam().labels);
}

// Two formats merge when they share the size and their rates lie within a hundredth. 11999/200 is
// 59.995 and merges with 60, while 1501/50 is 30.02 and stays apart from 30, as does 60000/1001
// (59.94) from 60. The higher priority survives, and on a tie the one listed first. The rest is
// sorted by size, then by rate, both descending. A zero denominator counts as rate 0, so 30/0
// merges with 0/1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuFormats,
    ::testing::Values(
        MergeCase{"Nv12BeatsYuy2",
                  {fmt('Y', 'U', 'Y', '2', 1920, 1080, 60000, 1001), nv12(1920, 1080, 60000, 1001)},
                  {"1920 \xC3\x97 1080  \xC2\xB7  59,94 Hz  \xC2\xB7  NV12"}},
        MergeCase{"P010HdrReplacesNv12",
                  {nv12(1920, 1080, 60000, 1001), fmt('Y', 'U', 'Y', '2', 1920, 1080, 60000, 1001),
                   fmt('P', '0', '1', '0', 1920, 1080, 60000, 1001, 1)},
                  {"1920 \xC3\x97 1080  \xC2\xB7  59,94 Hz  \xC2\xB7  P010 HDR"}},
        MergeCase{"P010WithoutHdrDoesNot",
                  {nv12(1920, 1080, 60000, 1001), fmt('P', '0', '1', '0', 1920, 1080, 60000, 1001)},
                  {"1920 \xC3\x97 1080  \xC2\xB7  59,94 Hz  \xC2\xB7  NV12"}},
        MergeCase{"RatesApartStaySeparate",
                  {nv12(1280, 720, 30), nv12(1920, 1080, 30), nv12(1280, 720, 60), nv12(1920, 1080, 60000, 1001),
                   nv12(1920, 1080, 60)},
                  {"1920 \xC3\x97 1080  \xC2\xB7  60 Hz  \xC2\xB7  NV12",
                   "1920 \xC3\x97 1080  \xC2\xB7  59,94 Hz  \xC2\xB7  NV12",
                   "1920 \xC3\x97 1080  \xC2\xB7  30 Hz  \xC2\xB7  NV12",
                   "1280 \xC3\x97 720  \xC2\xB7  60 Hz  \xC2\xB7  NV12",
                   "1280 \xC3\x97 720  \xC2\xB7  30 Hz  \xC2\xB7  NV12"}},
        MergeCase{"WithinAHundredthMerges",
                  {fmt('Y', 'U', 'Y', '2', 800, 600, 60), nv12(800, 600, 11999, 200), nv12(800, 600, 30),
                   nv12(800, 600, 1501, 50)},
                  {"800 \xC3\x97 600  \xC2\xB7  60 Hz  \xC2\xB7  NV12",
                   "800 \xC3\x97 600  \xC2\xB7  30,02 Hz  \xC2\xB7  NV12",
                   "800 \xC3\x97 600  \xC2\xB7  30 Hz  \xC2\xB7  NV12"}},
        MergeCase{"EqualPriorityKeepsTheFirst",
                  {fmt('I', '4', '2', '0', 800, 600, 30), fmt('Y', 'V', '1', '2', 800, 600, 30),
                   fmt('R', 'G', 'B', 'A', 800, 600, 30)},
                  {"800 \xC3\x97 600  \xC2\xB7  30 Hz  \xC2\xB7  I420"}},
        MergeCase{"ZeroDenominatorIsRateZero",
                  {nv12(640, 480, 30, 0), fmt('M', 'J', 'P', 'G', 640, 480, 0, 1)},
                  {"640 \xC3\x97 480  \xC2\xB7  0 Hz  \xC2\xB7  NV12"}}),
    [](const auto& p) { return std::string(p.param.name); });

// These numbers decide the merges above. P010 is the one format here whose value depends on the
// HDR flag: with it 50 beats NV12 at 40, without it 35 loses.
TEST(MenuFormats, PriorityTable) {
    EXPECT_EQ(menu_format_priority(nv12(1, 1, 1)), 40);
    // The last two arguments are the denominator and the HDR flag; the next line leaves both at
    // their defaults.
    EXPECT_EQ(menu_format_priority(fmt('P', '0', '1', '0', 1, 1, 1, 1, 1)), 50);
    EXPECT_EQ(menu_format_priority(fmt('P', '0', '1', '0', 1, 1, 1)), 35);
    EXPECT_EQ(menu_format_priority(fmt('Y', 'U', 'Y', '2', 1, 1, 1)), 30);
    EXPECT_EQ(menu_format_priority(fmt('U', 'Y', 'V', 'Y', 1, 1, 1)), 29);
    EXPECT_EQ(menu_format_priority(fmt('I', 'Y', 'U', 'V', 1, 1, 1)), 25);
    EXPECT_EQ(menu_format_priority(fmt('M', 'J', 'P', 'G', 1, 1, 1)), 10);
    EXPECT_EQ(menu_format_priority(fmt('H', '2', '6', '4', 1, 1, 1)), 5);
}

// The counts lie below, on, just above and well above the limit.
TEST(MenuFormats, CappedAt48) {
    for (const std::uint32_t count : {20u, 48u, 49u, 60u}) {
        std::vector<NativeFormat> formats;
        for (std::uint32_t n = 0; n < count; ++n) formats.push_back(nv12(640 + 16 * n, 480, 30));
        const auto shown = menu_formats(formats);
        ASSERT_EQ(shown.size(), std::min<std::size_t>(count, 48)) << count;
        // Shows that the cut comes after the sort. With 60 formats the front must be 640 + 16 × 59
        // = 1584 wide; cutting the unsorted list first would give 640 + 16 × 47 = 1392.
        EXPECT_EQ(shown.front().width, 640 + 16 * (count - 1)); // largest first
    }
}

// GoogleTest makes a new fixture for each run, so a test starts with a default snapshot and sets
// just the fields it is about.
class MenuModelTest : public ::testing::TestWithParam<Language> {
protected:
    MenuSnapshot snapshot;
    Language lang() const { return GetParam(); }
    // Gives an owned string, so that indents and bracketed values can be joined to it with +.
    std::string t(TextKey key) const { return std::string(text(key, lang())); }
};

// The title shows the real volume even when it matches no preset. The preset ids follow each other
// from VolumeFirst.
TEST_P(MenuModelTest, VolumeBetweenPresetsChecksNone) {
    snapshot.volume = 0.33f;
    const MenuModel model = build_menu(snapshot, lang());
    const MenuItem* volume = submenu(model.items, t(TextKey::menu_volume));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->text, t(TextKey::menu_volume) + " (33 %)");
    for (std::uint32_t n = 0; n < 5; ++n) EXPECT_FALSE(item(model, menu_id::VolumeFirst + n).checked) << n;

    snapshot.volume = 0.75f;
    const MenuModel at75 = build_menu(snapshot, lang());
    // Expects the check mark at offset 1, the 75 % preset, and its absence at the other four.
    for (std::uint32_t n = 0; n < 5; ++n) EXPECT_EQ(item(at75, menu_id::VolumeFirst + n).checked, n == 1) << n;
    EXPECT_EQ(item(at75, menu_id::VolumeFirst + 1).text, "75 %");
}

// The link in the settings differs in letter case from that of the device, and the stored name has
// spaces around it. The name must still be found, trimmed and put before the device's own name.
TEST_P(MenuModelTest, AutomaticVideoItemNamesTheShownDevice) {
    snapshot.device = CaptureDevice{"USB Video", "\\\\?\\USB#VID_534D&PID_2109"};
    snapshot.settings.devices["\\\\?\\usb#vid_534d&pid_2109"].name = "  Konsole ";
    // Item ids follow this order: the device at index n has the id VideoAuto + 1 + n.
    snapshot.devices = {*snapshot.device, CaptureDevice{"Other", "\\\\?\\pci#ven_1cd7"}};
    MenuModel model = build_menu(snapshot, lang());
    const std::string automatic = lang() == Language::German ? "Automatisch" : "Automatic";
    EXPECT_EQ(item(model, menu_id::VideoAuto).text, automatic + " (Konsole (USB Video))");
    EXPECT_TRUE(item(model, menu_id::VideoAuto).checked);
    EXPECT_EQ(item(model, menu_id::VideoAuto + 1).text, "Konsole (USB Video)");
    EXPECT_EQ(item(model, menu_id::VideoAuto + 2).text, "Other");
    // The check mark follows the setting, not the device in use: this device is shown, but it was
    // picked automatically.
    EXPECT_FALSE(item(model, menu_id::VideoAuto + 1).checked);

    // A chosen device (any letter case) checks its item and leaves the automatic one plain.
    snapshot.settings.device = "\\\\?\\PCI#VEN_1CD7";
    model = build_menu(snapshot, lang());
    EXPECT_EQ(item(model, menu_id::VideoAuto).text, t(TextKey::menu_automatic));
    EXPECT_FALSE(item(model, menu_id::VideoAuto).checked);
    EXPECT_TRUE(item(model, menu_id::VideoAuto + 2).checked);
    EXPECT_TRUE(item(model, menu_id::VideoAuto + 2).radio);
}

// Covers the states without and with a device and a format. The picture submenu itself stays open
// for use while the entries that need a device are grey.
TEST_P(MenuModelTest, WithoutDeviceOrFormatTheSubmenusAreGrey) {
    snapshot.devices.clear();
    MenuModel model = build_menu(snapshot, lang());
    const MenuItem* format = submenu(model.items, t(TextKey::menu_format));
    const MenuItem* picture = submenu(model.items, t(TextKey::menu_picture));
    const MenuItem* size = submenu(model.items, t(TextKey::menu_window_size));
    // The pointers are read right below, so a missing submenu has to end the test here.
    ASSERT_TRUE(format && picture && size);
    EXPECT_TRUE(format->grey);
    EXPECT_FALSE(picture->grey);
    int grey_subs = 0;
    // Adds 1 for each grey submenu; the bool expression converts to 0 or 1.
    for (const MenuItem& i : picture->children) grey_subs += i.kind == MenuItem::Kind::Submenu && i.grey;
    EXPECT_EQ(grey_subs, 4);
    EXPECT_TRUE(item(model, menu_id::NameCard).grey);
    EXPECT_TRUE(size->grey);
    EXPECT_TRUE(has_text(model.items, "      " + t(TextKey::menu_no_devices)));

    snapshot.current_device = "\\\\?\\usb#a";
    snapshot.current = nv12(1280, 720, 60);
    // The assignment replaces the items, so format, picture and size from the first model must not
    // be used after this. The lines below look them up again.
    model = build_menu(snapshot, lang());
    EXPECT_FALSE(submenu(model.items, t(TextKey::menu_format))->grey);
    EXPECT_FALSE(submenu(model.items, t(TextKey::menu_window_size))->grey);
    EXPECT_FALSE(item(model, menu_id::NameCard).grey);
    picture = submenu(model.items, t(TextKey::menu_picture));
    for (const MenuItem& i : picture->children) EXPECT_FALSE(i.grey) << i.text;
    // The automatic format names the format in effect.
    EXPECT_EQ(item(model, menu_id::FormatAuto).text, fill(text(TextKey::menu_automatic_with, lang()),
                                                         format_label(*snapshot.current, lang())));
}

// Goes through the conditions one after another on the same snapshot, so each step builds on the
// fields set before it.
TEST_P(MenuModelTest, LowestDelaySectionOnlyWithTearingOrDirectStatus) {
    const std::string heading = t(TextKey::menu_lowest_delay);
    EXPECT_FALSE(has_text(build_menu(snapshot, lang()).items, heading));
    EXPECT_EQ(find_menu_item(build_menu(snapshot, lang()).items, menu_id::NoVsync), nullptr);

    snapshot.tearing_supported = true;
    snapshot.tearing = true;
    MenuModel model = build_menu(snapshot, lang());
    EXPECT_TRUE(has_text(model.items, heading));
    EXPECT_TRUE(item(model, menu_id::NoVsync).checked);
    EXPECT_TRUE(has_text(model.items, "      " + t(TextKey::menu_no_vsync_hint)));

    // tearing stays true here. The item must vanish all the same, because it depends on the
    // support and not on the switch.
    snapshot.tearing_supported = false;
    snapshot.direct = DirectStatus::of(DirectStatus::Kind::OtherCard);
    snapshot.device = CaptureDevice{"USB Video", "\\\\?\\usb#x"};
    model = build_menu(snapshot, lang());
    EXPECT_TRUE(has_text(model.items, heading));
    EXPECT_EQ(find_menu_item(model.items, menu_id::NoVsync), nullptr);
    EXPECT_TRUE(has_text(model.items, "      " + fill(text(TextKey::menu_direct_state, lang()),
                                                        direct_status_text(*snapshot.direct, lang()))));
    // The state of the direct path is shown for this USB device, but the switch is not offered.
    EXPECT_EQ(find_menu_item(model.items, menu_id::Direct), nullptr);

    // A Magewell card: the switch, its hint and the reason it is not direct.
    snapshot.device = CaptureDevice{"Pro Capture", "\\\\?\\PCI#VEN_1CD7&DEV_0010"};
    snapshot.direct = DirectStatus::no(DirectReason::NoSignal);
    model = build_menu(snapshot, lang());
    // The item is checked although the status says that direct is not in effect: the mark shows
    // the setting, and the line below it gives the reason.
    EXPECT_TRUE(item(model, menu_id::Direct).checked);
    EXPECT_TRUE(has_text(model.items, "      " + fill(text(TextKey::menu_direct_fallback, lang()),
                                                        direct_status_text(*snapshot.direct, lang()))));
    snapshot.direct = DirectStatus::of(DirectStatus::Kind::Direct);
    model = build_menu(snapshot, lang());
    EXPECT_FALSE(has_text(model.items, "      " + fill(text(TextKey::menu_direct_fallback, lang()),
                                                         direct_status_text(*snapshot.direct, lang()))));
}

// The device id and the settings key differ in letter case again, so this also checks that the
// choices of the device are found.
TEST_P(MenuModelTest, ChoicesOfTheShownDeviceAndTitles) {
    snapshot.current_device = "\\\\?\\USB#A";
    DeviceSettings& entry = snapshot.settings.devices["\\\\?\\usb#a"];
    entry.aspect = AspectChoice::Wide;
    entry.range = RangeChoice::Full;
    // The stored rate is rounded: 59.94 has to match 60000/1001, about 59.94006, for the fixed
    // format to be checked below.
    entry.mode = ModeChoice{1920, 1080, 59.94, "YUY2"};
    snapshot.formats = {fmt('Y', 'U', 'Y', '2', 1920, 1080, 60000, 1001), fmt('Y', 'U', 'Y', '2', 1280, 720, 60)};
    // The colour data differs from the choices above on purpose. The automatic items must describe
    // the signal even while a fixed range is chosen.
    snapshot.current_color = ColorInfo{Matrix::Bt2020, false, Transfer::Pq, {}, {}};
    snapshot.current = snapshot.formats[0];
    const MenuModel model = build_menu(snapshot, lang());
    const MenuItem* picture = submenu(model.items, t(TextKey::menu_picture));
    ASSERT_NE(picture, nullptr);
    // The prefix includes the bracketed value, so this checks the title as well. The aspect
    // submenu sits inside the picture submenu, hence the search in its children.
    EXPECT_NE(submenu(picture->children, t(TextKey::menu_aspect) + " (" + t(TextKey::menu_aspect_wide) + ")"), nullptr);
    EXPECT_TRUE(item(model, menu_id::AspectFirst + 1).checked);
    EXPECT_FALSE(item(model, menu_id::AspectFirst).checked);
    EXPECT_TRUE(item(model, menu_id::RangeFirst + 2).checked);
    EXPECT_EQ(item(model, menu_id::MatrixFirst).text, fill(text(TextKey::menu_automatic_with, lang()), "BT.2020"));
    // The literal is split because a hex escape takes in as many hex digits as follow; unsplit,
    // the digits of 235 would become part of it.
    EXPECT_EQ(item(model, menu_id::RangeFirst).text, fill(text(TextKey::menu_automatic_with, lang()), "16\xE2\x80\x93" "235"));
    EXPECT_EQ(item(model, menu_id::HdrFirst).text,
              fill(text(TextKey::menu_automatic_with, lang()), text(TextKey::label_hdr10, lang())));
    // A fixed format: the plain automatic item, and the fixed one checked.
    EXPECT_EQ(item(model, menu_id::FormatAuto).text, t(TextKey::menu_automatic));
    EXPECT_FALSE(item(model, menu_id::FormatAuto).checked);
    EXPECT_TRUE(item(model, menu_id::FormatAuto + 1).checked);
    EXPECT_FALSE(item(model, menu_id::FormatAuto + 2).checked);
    // Two formats of different size give two items, larger first, so the third id after the
    // automatic one must be unused.
    EXPECT_EQ(find_menu_item(model.items, menu_id::FormatAuto + 3), nullptr);
}

// A device is in use but has reported no colour data, so the automatic items show a placeholder
// instead of a value.
TEST_P(MenuModelTest, NoColourInformationShowsDashes) {
    snapshot.current_device = "x";
    const MenuModel model = build_menu(snapshot, lang());
    const std::string dash = fill(text(TextKey::menu_automatic_with, lang()), "\xE2\x80\x93");
    EXPECT_EQ(item(model, menu_id::MatrixFirst).text, dash);
    EXPECT_EQ(item(model, menu_id::RangeFirst).text, dash);
    EXPECT_EQ(item(model, menu_id::HdrFirst).text, dash);
}

// Inputs are numbered from SourceOff + 1 and outputs from OutputDefault + 1, in list order.
TEST_P(MenuModelTest, SoundItems) {
    snapshot.inputs = {{"{in-1}", "Line In"}, {"{in-2}", "HDMI Capture"}};
    snapshot.outputs = {{"{out-1}", "Speakers"}};
    snapshot.source = SoundEndpoint{"{in-2}", "HDMI Capture"};
    snapshot.muted = true;
    MenuModel model = build_menu(snapshot, lang());
    // The sound item is checked while sound is on, so muting clears it.
    EXPECT_FALSE(item(model, menu_id::Sound).checked);
    EXPECT_EQ(item(model, menu_id::SourceAuto).text, fill(text(TextKey::menu_automatic_with, lang()), "HDMI Capture"));
    EXPECT_TRUE(item(model, menu_id::OutputDefault).checked);
    EXPECT_EQ(item(model, menu_id::SourceOff + 2).text, "HDMI Capture");
    EXPECT_EQ(item(model, menu_id::OutputDefault + 1).text, "Speakers");
    EXPECT_EQ(find_menu_item(model.items, menu_id::OutputDefault + 2), nullptr);

    // The source in use is still the second input. The check marks must follow the chosen ids, and
    // the automatic item no longer names a device.
    snapshot.settings.audio_source = SoundSource{SoundSource::Kind::Id, "{in-1}"};
    snapshot.settings.audio_output = "{out-1}";
    model = build_menu(snapshot, lang());
    EXPECT_EQ(item(model, menu_id::SourceAuto).text, t(TextKey::menu_automatic));
    EXPECT_TRUE(item(model, menu_id::SourceOff + 1).checked);
    EXPECT_FALSE(item(model, menu_id::SourceOff + 2).checked);
    EXPECT_TRUE(item(model, menu_id::OutputDefault + 1).checked);
    EXPECT_FALSE(item(model, menu_id::OutputDefault).checked);
}

// Runs each MenuModelTest case in both languages, with the language as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Languages, MenuModelTest, ::testing::Values(Language::German, Language::English),
                         [](const auto& p) { return p.param == Language::German ? "German" : "English"; });

} // namespace
} // namespace ls
