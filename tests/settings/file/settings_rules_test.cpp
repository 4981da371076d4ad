// Per-device look-up and store-or-remove, the dirty mark and the debounced save.

#include "settings/settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace ls {
namespace {

using std::chrono::milliseconds;

// An hour past the clock's epoch, so that a mark left at a default TimePoint differs from one set
// at t0.
const TimePoint t0 = TimePoint{} + std::chrono::hours(1);

// Only the link is lower-cased; the result must then equal a stored key exactly. C3 84 and C3 A4
// are the UTF-8 forms of a capital and a small letter outside ASCII, so they remain two keys and
// the third row gets a default entry.
TEST(DeviceLookUp, FindsTheEntryUnderTheAsciiLowerCaseLink) {
    Settings s;
    s.devices["\\\\?\\usb#vid_2935&pid_0006#\xC3\x84"].aspect = AspectChoice::Classic;
    // Put straight into the map, past the lower-casing of store_device_choice, so the capitals
    // stay. Both spellings of this link are looked up as usb#kept, which is not there.
    s.devices["USB#KEPT"].aspect = AspectChoice::Wide;
    struct Case {
        const char* link;
        AspectChoice expected;
    };
    const Case cases[] = {
        {"\\\\?\\USB#VID_2935&PID_0006#\xC3\x84", AspectChoice::Classic}, // only A-Z change
        {"\\\\?\\usb#vid_2935&pid_0006#\xC3\x84", AspectChoice::Classic},
        {"\\\\?\\usb#vid_2935&pid_0006#\xC3\xA4", AspectChoice::Auto},   // no Unicode folding
        {"USB#KEPT", AspectChoice::Auto}, // a key read with capitals is never found
        {"usb#kept", AspectChoice::Auto},
        {"", AspectChoice::Auto},
    };
    for (const Case& c : cases) EXPECT_EQ(look_up_device(s, c.link).aspect, c.expected) << c.link;
}

TEST(DeviceStore, StoresUnderTheLowerCaseKeyAndMarksDirty) {
    Settings s;
    std::optional<TimePoint> dirty;
    store_device_choice(s, dirty, t0, "USB#Dev", Matrix::Bt709);
    // The other spelling leads to the same key, and only the name changes: the matrix from the
    // first call must still be there afterwards.
    store_device_choice(s, dirty, t0 + milliseconds(500), "usb#DEV", DeviceName{"Konsole"});
    ASSERT_EQ(s.devices.size(), 1u);
    DeviceSettings expected;
    expected.matrix = Matrix::Bt709;
    expected.name = "Konsole";
    EXPECT_EQ(s.devices.at("usb#dev"), expected);
    // The change at t0 + 500 ms leaves the mark alone; if it moved the mark, a steady stream of
    // changes could put off the save for ever.
    EXPECT_EQ(dirty, t0);
}

// Takes each field through four stores: set it, set a second field, reset the first, reset the
// second. The entry must outlive the third store and vanish with the fourth.
TEST(DeviceStore, EachFieldIsSetAndTheAllDefaultResultIsRemoved) {
    const ModeChoice mode{1280, 720, 50.0, "NV12"};
    struct Case {
        DeviceChoice set;
        DeviceChoice reset;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*is_set)(const DeviceSettings&);
    };
    const Case cases[] = {
        {DeviceName{"n"}, DeviceName{}, [](const DeviceSettings& d) { return d.name == "n"; }},
        {DeviceMode{mode}, DeviceMode{}, [](const DeviceSettings& d) { return d.mode && d.mode->width == 1280; }},
        {Matrix::Bt2020, Matrix::Auto, [](const DeviceSettings& d) { return d.matrix == Matrix::Bt2020; }},
        {RangeChoice::Full, RangeChoice::Auto, [](const DeviceSettings& d) { return d.range == RangeChoice::Full; }},
        {Transfer::Pq, Transfer::Auto, [](const DeviceSettings& d) { return d.hdr == Transfer::Pq; }},
        {DeinterlaceChoice::Top, DeinterlaceChoice::Auto,
         [](const DeviceSettings& d) { return d.deinterlace == DeinterlaceChoice::Top; }},
        {AspectChoice::Stretch, AspectChoice::Auto,
         [](const DeviceSettings& d) { return d.aspect == AspectChoice::Stretch; }},
    };
    // The second field is the matrix, except in row 2, which tests the matrix itself and so uses
    // the range. With one field in both roles, the reset would already empty the entry and the
    // check after it would fail.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Settings s;
        s.devices["other"].range = RangeChoice::Limited;
        std::optional<TimePoint> dirty;
        store_device_choice(s, dirty, t0, "Dev", cases[i].set);
        ASSERT_EQ(s.devices.count("dev"), 1u);
        EXPECT_TRUE(cases[i].is_set(s.devices.at("dev")));
        // Another field keeps the entry alive when this one goes back to auto.
        store_device_choice(s, dirty, t0, "Dev", i == 2 ? DeviceChoice{RangeChoice::Full} : DeviceChoice{Matrix::Bt601});
        store_device_choice(s, dirty, t0, "Dev", cases[i].reset);
        ASSERT_EQ(s.devices.count("dev"), 1u);
        EXPECT_FALSE(cases[i].is_set(s.devices.at("dev")));
        // The only non-default choice going back to auto removes the entry.
        store_device_choice(s, dirty, t0, "Dev", i == 2 ? DeviceChoice{RangeChoice::Auto} : DeviceChoice{Matrix::Auto});
        EXPECT_EQ(s.devices.count("dev"), 0u);
        EXPECT_EQ(s.devices.size(), 1u); // other entries untouched
        EXPECT_EQ(dirty, t0);
    }
}

// A store counts as a change even when the settings end up equal to what they were, so a save will
// follow.
TEST(DeviceStore, StoringADefaultForAnUnknownDeviceAddsNothingButMarksDirty) {
    Settings s;
    std::optional<TimePoint> dirty;
    store_device_choice(s, dirty, t0, "Dev", AspectChoice::Auto);
    EXPECT_TRUE(s.devices.empty());
    EXPECT_EQ(dirty, t0);
}

// A timeline of changes and housekeeping ticks: which ticks save.
TEST(SettingsDebounce, SavesOnceMoreThanTwoSecondsAfterTheFirstChange) {
    struct Event {
        int at_ms;
        bool change; // otherwise a tick
        bool expect_save;
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
    };
    // In the steady stream the change at 2100 does not move the mark from 0, so the tick at 2250
    // saves and clears it. The change at 2300 sets a new mark: 4250 is only 1950 ms later, while
    // 4500 is 2200 ms later and saves again.
    const Case cases[] = {
        {"nothing changed", {{250, false, false}, {5000, false, false}}},
        {"exactly 2 s is not yet due", {{0, true, false}, {2000, false, false}, {2001, false, true}}},
        {"two changes 1 s apart save once, 2 s after the first",
         {{0, true, false}, {1000, true, false}, {1750, false, false}, {2250, false, true}, {2500, false, false},
          {3250, false, false}}},
        {"a steady stream saves every 2 to 2.25 s",
         {{0, true, false}, {100, true, false}, {2000, false, false}, {2100, true, false}, {2250, false, true},
          {2300, true, false}, {4250, false, false}, {4300, true, false}, {4500, false, true}}},
        {"a change after a save starts a new wait",
         {{0, true, false}, {2250, false, true}, {3000, true, false}, {4750, false, false}, {5250, false, true}}},
    };
    for (const Case& c : cases) {
        std::optional<TimePoint> dirty;
        for (const Event& e : c.events) {
            const TimePoint at = t0 + milliseconds(e.at_ms);
            if (e.change) {
                mark_dirty(dirty, at);
                continue;
            }
            // Asked before take_due_settings_save, which clears the mark when it returns true; in
            // the other order this query would find nothing due.
            EXPECT_EQ(settings_save_due(dirty, at), e.expect_save) << c.what << " at " << e.at_ms;
            EXPECT_EQ(take_due_settings_save(dirty, at), e.expect_save) << c.what << " at " << e.at_ms;
            if (e.expect_save) {
                EXPECT_FALSE(dirty) << c.what;
            }
        }
    }
}

// The field holds left, top, width and height, while the rectangle gives right and bottom: 1380 -
// 100 = 1280 and 770 - 50 = 720. The differences can exceed 32 bits signed even when all four
// edges fit, and then there is no field at all rather than a wrapped size.
TEST(SettingsWindowField, ComesFromTheNormalRectangle) {
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    using Window = std::optional<std::array<std::int32_t, 4>>;
    struct Case {
        std::int32_t left, top, right, bottom;
        Window expected;
    };
    const Case cases[] = {
        {100, 50, 1380, 770, std::array<std::int32_t, 4>{100, 50, 1280, 720}},
        {-1920, -8, -640, 712, std::array<std::int32_t, 4>{-1920, -8, 1280, 720}},
        {0, 0, max, max, std::array<std::int32_t, 4>{0, 0, max, max}},
        {-1, 0, max, 10, std::nullopt},  // width 2^31 does not fit
        {0, min, 10, max, std::nullopt}, // height 2^32 - 1 does not fit
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_field_from_rect(c.left, c.top, c.right, c.bottom), c.expected) << c.left << "," << c.top;
}

} // namespace
} // namespace ls
