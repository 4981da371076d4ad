// The writer: byte-exact output for a file with every field set, the layout of
// the smaller cases and the number formatting.

#include "settings/settings_file.h"
#include "settings/settings_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>

namespace ls {
namespace {

// Binary mode keeps line ends as they are on every platform, which a byte-for-byte comparison
// needs. A file that cannot be opened gives an empty string, so the caller has to check for that.
std::string read_data_file(const char* name) {
    std::ifstream in(std::string(LS_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The record that data/every_field.json describes.
Settings every_field_set() {
    Settings s;
    s.device = "\\\\?\\USB#VID_2935&PID_0006#Wohnzimmer";
    DeviceSettings kept;
    kept.matrix = Matrix::Bt601;
    // The capitals in this key must survive reading and writing: the parser does not lower-case
    // keys, even though look_up_device cannot find such an entry.
    s.devices["\\\\?\\USB#VID_2935&PID_0006#Kept"] = kept;
    DeviceSettings card;
    card.name = "Spielkonsole \"Wohnzimmer\"\nzweite Zeile";
    // This rate has no finite decimal form, so the file holds its shortest digits,
    // 59.94005994005994, and parsing must give back the same double.
    card.mode = ModeChoice{1920, 1080, 60000.0 / 1001.0, "P010"};
    card.matrix = Matrix::Bt2020;
    card.range = RangeChoice::Limited;
    card.hdr = Transfer::Pq;
    card.deinterlace = DeinterlaceChoice::Bottom;
    card.aspect = AspectChoice::Ultrawide;
    s.devices["\\\\?\\pci#ven_1cd7&dev_0017#1"] = card;
    DeviceSettings stick;
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the b and e of the next word would become part of the escape.
    stick.name = "Kamera \xC3\xBC" "ber USB";
    // The largest and smallest 32-bit unsigned values, to show that the size is neither clamped
    // nor read as signed.
    stick.mode = ModeChoice{4294967295u, 0, 60.0, "YUY2"};
    stick.matrix = Matrix::Bt709;
    stick.range = RangeChoice::Full;
    stick.hdr = Transfer::Hlg;
    stick.deinterlace = DeinterlaceChoice::Top;
    stick.aspect = AspectChoice::Fill;
    s.devices["\\\\?\\usb#vid_2935&pid_0006#wohnzimmer"] = stick;
    s.audio_source = SoundSource{SoundSource::Kind::Id, "{0.0.1.00000000}.{8d4ef1a7-5e0b-4c1f-9a3e-2b1c0d9e8f7a}"};
    s.audio_output = "{0.0.0.00000000}.{11111111-2222-3333-4444-555555555555}";
    s.volume = 0.35f;
    s.muted = s.topmost = s.info = s.sharp = s.tearing = s.borderless = true;
    // The default here is true, unlike the flags above, so false is the value that proves the
    // field is read.
    s.direct = false;
    // Both ends of the 32-bit signed range. The record carries them as they are, although a height
    // this low makes no usable window.
    s.window = std::array<std::int32_t, 4>{-1920, -8, std::numeric_limits<std::int32_t>::max(),
                                           std::numeric_limits<std::int32_t>::min()};
    s.maximized = s.fullscreen = true;
    s.hint_shown = 4294967295u;
    return s;
}

// Checks reader and writer against the same file separately, so an error that both share, and that
// a plain round trip would hide, still shows up. A new settings field needs a value in
// every_field_set and in the data file.
TEST(SettingsWrite, EveryFieldRoundTripsByteForByte) {
    const std::string golden = read_data_file("every_field.json");
    // A missing data file reads as empty; stopping here names that cause instead of a parse
    // failure.
    ASSERT_FALSE(golden.empty());
    const std::optional<Settings> parsed = try_parse_settings(golden);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, every_field_set());
    EXPECT_EQ(write_settings(every_field_set()), golden);
    EXPECT_EQ(write_settings(*parsed), golden);
}

// Fixes the field order, the two-space indent and the absence of a line break after the closing
// brace. Fields at their default are not left out.
TEST(SettingsWrite, DefaultsAreWrittenInFullWithNullsAndAnEmptyMap) {
    const std::string expected = "{\n"
                                 "  \"device\": null,\n"
                                 "  \"devices\": {},\n"
                                 "  \"audio_source\": \"Auto\",\n"
                                 "  \"audio_output\": null,\n"
                                 "  \"volume\": 1.0,\n"
                                 "  \"muted\": false,\n"
                                 "  \"topmost\": false,\n"
                                 "  \"info\": false,\n"
                                 "  \"sharp\": false,\n"
                                 "  \"tearing\": false,\n"
                                 "  \"direct\": true,\n"
                                 "  \"borderless\": false,\n"
                                 "  \"window\": null,\n"
                                 "  \"maximized\": false,\n"
                                 "  \"fullscreen\": false,\n"
                                 "  \"hint_shown\": 0\n"
                                 "}";
    EXPECT_EQ(write_settings(Settings{}), expected);
}

TEST(SettingsWrite, SoundSourceOffIsAPlainString) {
    Settings s;
    s.audio_source.kind = SoundSource::Kind::Off;
    // The line break and two spaces in front tie the match to a top-level field, and the closing
    // quote and comma show that nothing follows the word.
    EXPECT_NE(write_settings(s).find("\n  \"audio_source\": \"Off\",\n"), std::string::npos);
}

TEST(SettingsWrite, StringsAreEscapedAndStayReadable) {
    struct Case {
        std::string in;
        std::string written; // as it appears between the quotes
        // Equals in except for broken bytes: FF and the cut-off C3 each turn into EF BF BD, the
        // UTF-8 form of U+FFFD, so that text is changed for good by a save.
        std::string read_back;
    };
    // Strings with control bytes are built with an explicit length where a NUL is inside; without
    // it the text would end at the NUL. 7F is written raw, as only bytes below 20 hex need an
    // escape in JSON.
    const Case cases[] = {
        {"a\"b\\c", "a\\\"b\\\\c", "a\"b\\c"},
        {"\t\r\b\f", "\\t\\r\\b\\f", "\t\r\b\f"},
        {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\x7f", std::string("\x01\x1f\x7f", 3)},
        {std::string("nul\0x", 5), "nul\\u0000x", std::string("nul\0x", 5)},
        {"/slash", "/slash", "/slash"},
        // Broken UTF-8 in memory must not make the file unreadable.
        {"a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.device = c.in;
        const std::string text = write_settings(s);
        // The search includes both quotes and the comma, so extra or lost characters at either end
        // of the value fail the test.
        EXPECT_NE(text.find("\"device\": \"" + c.written + "\",\n"), std::string::npos) << text;
        const std::optional<Settings> back = try_parse_settings(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->device, c.read_back);
    }
}

struct FloatCase {
    float value;
    const char* text;
};

// The digits are chosen for the float itself. Widened to double first, 0.35f would come out as
// 0.3499999940395355. Whole numbers in plain notation get ".0", and zero keeps its sign.
TEST(SettingsNumbers, FloatsUseTheShortestDigitsOfTheFloat) {
    // The rows also pin the change of notation: 0.00001 and 4294967300.0 are written out, while
    // 1e-6 and 1e13 use an exponent.
    const FloatCase cases[] = {
        {0.35f, "0.35"},      {1.0f, "1.0"},        {0.0f, "0.0"},          {-0.0f, "-0.0"},
        {7.0f, "7.0"},        {0.1f, "0.1"},        {1e-7f, "1e-7"},        {1.5e-7f, "1.5e-7"},
        {0.0001f, "0.0001"},  {1e-5f, "0.00001"},     {1e-6f, "1e-6"},      {16777216.0f, "16777216.0"},
        {4294967296.0f, "4294967300.0"}, // the shortest digits that read back to 2^32
        {1e13f, "1e13"},      {-2.5f, "-2.5"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const FloatCase& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.text;
}

struct DoubleCase {
    double value;
    const char* text;
};

// Doubles have their own point of change for large values: 1e15 is still written out with all its
// zeros, 1e16 is not, whereas a float already uses the exponent at 1e13.
TEST(SettingsNumbers, DoublesUseTheShortestDigitsOfTheDouble) {
    const DoubleCase cases[] = {
        {1.0, "1.0"},
        {60.0, "60.0"},
        {59.94, "59.94"},
        {60000.0 / 1001.0, "59.94005994005994"},
        {0.35, "0.35"},
        {1e-7, "1e-7"},
        {4294967295.0, "4294967295.0"},
        {9007199254740993.0, "9007199254740992.0"}, // not representable: the nearest double
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.25e20, "1.25e20"},
        {-123.5, "-123.5"},
        {0.001, "0.001"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
    };
    for (const DoubleCase& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.text;
}

// Whatever the writer produces reads back to the identical value, bit for bit
// (so -0.0 stays negative), up to the limits of each type.
TEST(SettingsNumbers, WrittenNumbersReadBackExactly) {
    using F = std::numeric_limits<float>;
    // Besides everyday values, these cover both signs of the largest, the smallest normal and the
    // smallest subnormal float, where a rounding slip would give infinity or zero.
    const float volumes[] = {0.35f,     1e-7f,      0.1f + 0.2f,         1.0f / 3.0f, 123456.79f,   3e-41f,
                             7.0f,      -0.0f,      F::max(),            F::lowest(), F::min(),     -F::min(),
                             F::denorm_min(),       -F::denorm_min(),    std::nextafter(F::max(), 0.0f)};
    for (float v : volumes) {
        Settings s;
        s.volume = v;
        const std::optional<Settings> back = try_parse_settings(write_settings(s));
        ASSERT_TRUE(back) << format_float(v);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back->volume), std::bit_cast<std::uint32_t>(v)) << format_float(v);
    }
    using D = std::numeric_limits<double>;
    // 0.1 + 0.2 is 0.30000000000000004 and needs all 17 digits. The last value is the largest
    // subnormal, right below the normal range.
    const double rates[] = {60000.0 / 1001.0, 0.1 + 0.2, 1e300,        2.5e-300,         30.0,
                            1.0 / 3.0,        -0.0,      D::max(),     D::lowest(),      D::min(),
                            -D::min(),        D::denorm_min(),         -D::denorm_min(), std::nextafter(D::min(), 0.0)};
    for (double r : rates) {
        Settings s;
        // The rate is the double under test and lives in a device's mode, so an entry is needed to
        // carry it through the file.
        s.devices["d"].mode = ModeChoice{1, 2, r, "NV12"};
        const std::optional<Settings> back = try_parse_settings(write_settings(s));
        ASSERT_TRUE(back) << format_double(r);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back->devices.at("d").mode->fps), std::bit_cast<std::uint64_t>(r))
            << format_double(r);
    }
}

// A save can never produce a file that the next start rejects: an infinity is
// written as the largest finite value of its sign, NaN as the field's default,
// and every other field survives.
TEST(SettingsNumbers, NonFiniteValuesAreWrittenAsFiniteOnes) {
    constexpr float inf_f = std::numeric_limits<float>::infinity();
    constexpr double inf_d = std::numeric_limits<double>::infinity();
    struct Case {
        float volume;
        double fps;
        float volume_read;
        double fps_read;
    };
    // The NaN rows differ in sign and in quiet or signaling kind; all of them must lead to the
    // same defaults, taken here from fresh objects so that the test follows a change of default.
    const Case cases[] = {
        {inf_f, inf_d, std::numeric_limits<float>::max(), std::numeric_limits<double>::max()},
        {-inf_f, -inf_d, std::numeric_limits<float>::lowest(), std::numeric_limits<double>::lowest()},
        {std::nanf(""), std::nan(""), Settings{}.volume, ModeChoice{}.fps},
        {-std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<double>::signaling_NaN(), Settings{}.volume,
         ModeChoice{}.fps},
    };
    for (const Case& c : cases) {
        Settings s = every_field_set();
        s.volume = c.volume;
        s.devices.begin()->second.mode = ModeChoice{640, 480, c.fps, "NV12"};
        const std::string written = write_settings(s);
        const std::optional<Settings> back = try_parse_settings(written);
        ASSERT_TRUE(back) << written;
        // The copy keeps every other field of the input. Both numbers have to be replaced before
        // comparing, because a NaN is unequal even to itself.
        Settings expected = s;
        expected.volume = c.volume_read;
        expected.devices.begin()->second.mode->fps = c.fps_read;
        EXPECT_EQ(*back, expected) << written;
    }
}

} // namespace
} // namespace ls
