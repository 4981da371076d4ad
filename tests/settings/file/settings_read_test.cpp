// The reader: what it accepts, and every rule that turns a whole file into the
// defaults.

#include "settings/settings_file.h"
#include "settings/settings_json.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace ls {
namespace {

// A file that is valid in every respect except the inserted text; the test
// tables put one broken value into it, so a rejection can only come from that.
std::string with_devices(const std::string& entry) {
    // The entry is inserted as raw JSON, so null gives {"volume": 0.5, "devices": {"dev": null}}.
    // The volume is there to expose a partial result: a reader that kept the good members and
    // dropped the broken one would return 0.5 and differ from the defaults.
    return R"({"volume": 0.5, "devices": {"dev": )" + entry + "}}";
}

// "window with 3 numbers" -> "window_with_3_numbers", a test name.
std::string case_name(std::string_view why) {
    std::string name;
    // Test names may hold only letters, digits and underscores, and must be unique within a suite.
    // "hint_shown 2^32" becomes "hint_shown_2_32", so two descriptions that differ only in
    // punctuation would collide. The cast is needed because isalnum is undefined for negative char
    // values.
    for (char c : why) name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
    return name;
}

// One input that must be refused as a whole. The description is used three times, as the test's
// name, as the printed parameter and as the failure message, so it has to be distinct for each
// entry.
struct Rejected {
    const char* why;
    std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would dump the raw bytes of the struct instead of the description.
void PrintTo(const Rejected& r, std::ostream* os) { *os << r.why; }

class SettingsRejected : public testing::TestWithParam<Rejected> {};

TEST_P(SettingsRejected, GivesTheDefaultsForTheWholeFile) {
    // Both entry points are checked because the defaults alone prove little: a valid {} gives them
    // too. Only the empty optional tells a refusal from a file that happens to hold default
    // values.
    EXPECT_FALSE(try_parse_settings(GetParam().bytes)) << GetParam().why;
    EXPECT_EQ(parse_settings(GetParam().bytes), Settings{}) << GetParam().why;
}

// Many cases sit one step past a limit. 4294967296 is 2^32, one more than an unsigned 32-bit
// number holds, and 2147483648 is one more than a signed one holds. 1e39 fits a double but not a
// float, while 1e400 fits neither. The nesting case has max_depth arrays inside the outer object,
// hence max_depth + 1 levels. Other cases show that unknown members are not exempt: a repeated key
// or invalid UTF-8 inside them still rejects the file.
INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsRejected,
    testing::Values(
        Rejected{"empty file", ""}, Rejected{"only white space", " \n\t"}, Rejected{"null", "null"},
        Rejected{"a number at the top", "1"}, Rejected{"a string at the top", "\"x\""},
        Rejected{"array with a wrong element type", "[1]"},
        Rejected{"array longer than the record", "[null,{},\"Auto\",null,1.0,false,false,false,false,false,true,"
                                                 "false,null,false,false,0,0]"},
        Rejected{"invalid UTF-8 in a string", "{\"device\": \"\xC3\x28\"}"},
        Rejected{"invalid UTF-8 in an unknown key", "{\"x\xFF\": 1, \"volume\": 0.5}"},
        Rejected{"overlong UTF-8", "{\"device\": \"\xC0\xAF\"}"},
        Rejected{"encoded surrogate", "{\"device\": \"\xED\xA0\x80\"}"},
        Rejected{"unpaired surrogate escape", R"({"device": "\ud800"})"},
        Rejected{"byte order mark", "\xEF\xBB\xBF{}"},
        Rejected{"syntax: missing brace", R"({"volume": 0.5)"},
        Rejected{"syntax: trailing comma", R"({"volume": 0.5,})"},
        Rejected{"syntax: comment", "{\"volume\": 0.5 // x\n}"},
        Rejected{"syntax: single quotes", "{'volume': 0.5}"},
        Rejected{"syntax: NaN", R"({"volume": NaN})"},
        Rejected{"second value after the first", R"({"volume": 0.5} {})"},
        Rejected{"garbage after the value", R"({"volume": 0.5}x)"},
        Rejected{"duplicate key at the top", R"({"muted": true, "muted": true})"},
        Rejected{"duplicate unknown key", R"({"x": 1, "x": 2})"},
        Rejected{"duplicate key in a device", with_devices(R"({"name": "a", "name": "a"})")},
        Rejected{"duplicate device key", R"({"devices": {"d": {}, "d": {}}})"},
        Rejected{"duplicate key deep inside an unknown value", R"({"x": [{"y": {"z": 1, "z": 1}}]})"},
        Rejected{"bool as string", R"({"muted": "true"})"}, Rejected{"bool as number", R"({"muted": 1})"},
        Rejected{"bool as null", R"({"direct": null})"}, Rejected{"volume as string", R"({"volume": "1"})"},
        Rejected{"volume as null", R"({"volume": null})"},
        Rejected{"volume beyond a float", R"({"volume": 1e39})"},
        Rejected{"number beyond a double", R"({"volume": 1e400})"},
        Rejected{"device as number", R"({"device": 5})"}, Rejected{"devices as array", R"({"devices": []})"},
        Rejected{"devices as null", R"({"devices": null})"},
        Rejected{"hint_shown -1", R"({"hint_shown": -1})"},
        Rejected{"hint_shown 2^32", R"({"hint_shown": 4294967296})"},
        Rejected{"hint_shown as float", R"({"hint_shown": 1.0})"},
        Rejected{"hint_shown with exponent", R"({"hint_shown": 1e2})"},
        Rejected{"window with three numbers", R"({"window": [10, 20, 800]})"},
        Rejected{"window with five numbers", R"({"window": [10, 20, 800, 600, 1]})"},
        Rejected{"window empty", R"({"window": []})"},
        Rejected{"window value above int32", R"({"window": [0, 0, 2147483648, 1]})"},
        Rejected{"window value below int32", R"({"window": [-2147483649, 0, 1, 1]})"},
        Rejected{"window with a float", R"({"window": [0, 0, 800.5, 600]})"},
        Rejected{"window as object", R"({"window": {"left": 0}})"},
        Rejected{"audio_source Id as string", R"({"audio_source": "Id"})"},
        Rejected{"audio_source Id with null", R"({"audio_source": {"Id": null}})"},
        Rejected{"audio_source lower case", R"({"audio_source": "auto"})"},
        Rejected{"audio_source Off with a value", R"({"audio_source": {"Off": 1}})"},
        Rejected{"audio_source with two keys", R"({"audio_source": {"Off": null, "Auto": null}})"},
        Rejected{"audio_source empty object", R"({"audio_source": {}})"},
        Rejected{"audio_source null", R"({"audio_source": null})"},
        Rejected{"matrix in capitals", with_devices(R"({"matrix": "BT709"})")},
        Rejected{"unknown range", with_devices(R"({"range": "studio"})")},
        Rejected{"hdr as number", with_devices(R"({"hdr": 1})")},
        Rejected{"aspect object with a value", with_devices(R"({"aspect": {"wide": true}})")},
        Rejected{"deinterlace null", with_devices(R"({"deinterlace": null})")},
        Rejected{"name as bool", with_devices(R"({"name": false})")},
        Rejected{"device entry as string", with_devices(R"("auto")")},
        Rejected{"device entry as null", with_devices("null")},
        Rejected{"mode without format", with_devices(R"({"mode": {"width": 1, "height": 1, "fps": 60}})")},
        Rejected{"mode without width", with_devices(R"({"mode": {"height": 1, "fps": 60, "format": "NV12"}})")},
        Rejected{"mode width -1", with_devices(R"({"mode": {"width": -1, "height": 1, "fps": 60, "format": "NV12"}})")},
        Rejected{"mode height 2^32",
                 with_devices(R"({"mode": {"width": 1, "height": 4294967296, "fps": 60, "format": "NV12"}})")},
        Rejected{"mode fps as string", with_devices(R"({"mode": {"width": 1, "height": 1, "fps": "60", "format": "NV12"}})")},
        Rejected{"mode format as null", with_devices(R"({"mode": {"width": 1, "height": 1, "fps": 60, "format": null}})")},
        Rejected{"mode array missing a value", with_devices(R"({"mode": [1, 1, 60]})")},
        Rejected{"syntax: leading zero", R"({"volume": 01})"}, Rejected{"syntax: bare point", R"({"volume": 1.})"},
        Rejected{"syntax: no units digit", R"({"volume": .5})"}, Rejected{"syntax: plus sign", R"({"volume": +1})"},
        Rejected{"syntax: lone minus", R"({"volume": -})"}, Rejected{"syntax: empty exponent", R"({"volume": 1e})"},
        Rejected{"syntax: literal cut short", R"({"muted": tru})"},
        Rejected{"syntax: literal in capitals", R"({"muted": True})"},
        Rejected{"syntax: raw tab in a string", "{\"device\": \"a\tb\"}"},
        Rejected{"syntax: unknown escape", R"({"device": "\x41"})"},
        Rejected{"syntax: short unicode escape", R"({"device": "\u12"})"},
        Rejected{"syntax: bad hex digit", R"({"device": "\u12G4"})"},
        Rejected{"syntax: unterminated string", R"({"device": "abc)"},
        Rejected{"syntax: missing colon", R"({"muted" true})"},
        Rejected{"syntax: missing comma", R"({"muted": true "info": true})"},
        Rejected{"syntax: key not a string", R"({muted: true})"},
        Rejected{"syntax: array without comma", R"({"window": [1 2 3 4]})"},
        Rejected{"syntax: value missing", R"({"muted": })"},
        Rejected{"400-digit integer as volume", R"({"volume": )" + std::string(400, '9') + "}"},
        Rejected{"number beyond a double as fps",
                 with_devices(R"({"mode": {"width": 1, "height": 1, "fps": -1e999, "format": "NV12"}})")},
        Rejected{"unpaired low surrogate escape", R"({"audio_output": "x\udc00"})"},
        Rejected{"high surrogate escape before a plain escape", R"({"device": "\ud800\u0041"})"},
        Rejected{"unpaired surrogate escape in a device key", R"({"devices": {"\ud800": {}}})"},
        Rejected{"unpaired surrogate escape in an endpoint id", R"({"audio_source": {"Id": "\udbff"}})"},
        Rejected{"unpaired surrogate escape in a format",
                 with_devices(R"({"mode": {"width": 1, "height": 1, "fps": 60, "format": "\ud800"}})")},
        Rejected{"nesting one deeper than the bound",
                 R"({"x": )" + std::string(json::max_depth, '[') + std::string(json::max_depth, ']') + "}"},
        Rejected{"device array longer than the record",
                 with_devices(R"([null, null, "auto", "auto", "auto", "auto", "auto", "auto"])")}),
    [](const testing::TestParamInfo<Rejected>& p) { return case_name(p.param.why); });

struct Accepted {
    const char* why;
    std::string bytes;
    // Compared as a whole, so a case also fails when reading changes a member that its text does
    // not mention.
    Settings expected;
};

// Starts from the defaults, so each table entry states only what differs. The parameter is a plain
// function pointer: lambdas without captures convert to it, and one that captures would not
// compile.
Settings with(void (*change)(Settings&)) {
    Settings s;
    change(s);
    return s;
}

void PrintTo(const Accepted& a, std::ostream* os) { *os << a.why; }

class SettingsAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(SettingsAccepted, ReadsTheValues) {
    const std::optional<Settings> parsed = try_parse_settings(GetParam().bytes);
    // Has to stop the test, since the next line dereferences the optional. Going through
    // try_parse_settings also keeps a refused file from passing in the cases whose expected result
    // is the defaults, such as the empty object.
    ASSERT_TRUE(parsed) << GetParam().why;
    EXPECT_EQ(*parsed, GetParam().expected) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SettingsAccepted,
    testing::Values(
        Accepted{"empty object", "{}", Settings{}},
        Accepted{"only volume", R"({"volume": 0.5})", with([](Settings& s) { s.volume = 0.5f; })},
        Accepted{"volume kept out of range", R"({"volume": 7})", with([](Settings& s) { s.volume = 7.0f; })},
        Accepted{"negative volume kept", R"({"volume": -0.25})", with([](Settings& s) { s.volume = -0.25f; })},
        Accepted{"white space around", " \r\n{ \"muted\" : true }\n\t\n",
                 with([](Settings& s) { s.muted = true; })},
        Accepted{"audio_source Id object", R"({"audio_source": {"Id": "x"}})",
                 with([](Settings& s) { s.audio_source = SoundSource{SoundSource::Kind::Id, "x"}; })},
        Accepted{"audio_source Off object", R"({"audio_source": {"Off": null}})",
                 with([](Settings& s) { s.audio_source.kind = SoundSource::Kind::Off; })},
        Accepted{"audio_source Off string", R"({"audio_source": "Off"})",
                 with([](Settings& s) { s.audio_source.kind = SoundSource::Kind::Off; })},
        Accepted{"audio_source Auto object", R"({"audio_source": {"Auto": null}, "muted": true})",
                 with([](Settings& s) { s.muted = true; })},
        Accepted{"enum as object with null", R"({"devices": {"d": {"matrix": {"bt709": null}, "aspect": "wide"}}})",
                 with([](Settings& s) {
                     // An enum may be given as a string or as an object with the name as its
                     // single key and null as the value. Both forms appear here; any other value
                     // under the key, as in {"wide": true}, rejects the file.
                     s.devices["d"].matrix = Matrix::Bt709;
                     s.devices["d"].aspect = AspectChoice::Wide;
                 })},
        Accepted{"unknown keys at every level",
                 R"({"new": {"a": [1, {"b": null}]}, "devices": {"d": {"later": 1, "mode": {"width": 3, "height": 4,)"
                 R"( "fps": 25, "format": "UYVY", "extra": "x"}, "hdr": "hlg"}}, "hint_shown": 3})",
                 with([](Settings& s) {
                     // The unknown key inside mode is skipped without disturbing the four required
                     // ones, and the integer 25 is accepted for fps, which is a floating-point
                     // value. The opposite does not hold: 1.0 is refused for the integer
                     // hint_shown.
                     s.devices["d"].mode = ModeChoice{3, 4, 25.0, "UYVY"};
                     s.devices["d"].hdr = Transfer::Hlg;
                     s.hint_shown = 3;
                 })},
        Accepted{"device keys kept as read",
                 R"({"devices": {"USB#Big": {"range": "full"}, "usb#big": {"range": "limited"}, "": {"name": "leer"}}})",
                 with([](Settings& s) {
                     // Device keys are matched byte for byte. Two keys that differ only in case
                     // are separate entries and not a duplicate, which would have rejected the
                     // whole file, and the empty string is a usable key as well.
                     s.devices["USB#Big"].range = RangeChoice::Full;
                     s.devices["usb#big"].range = RangeChoice::Limited;
                     s.devices[""].name = "leer";
                 })},
        Accepted{"an all-default device entry is kept", R"({"devices": {"d": {}}})",
                 with([](Settings& s) { s.devices["d"]; })},
        Accepted{"nulls for the optional values",
                 R"({"device": null, "audio_output": null, "window": null, "devices": {"d": {"name": null, "mode": null, "sharp": 1}}})",
                 with([](Settings& s) { s.devices["d"]; })},
        Accepted{"window limits", R"({"window": [-2147483648, 2147483647, 0, -1]})",
                 with([](Settings& s) { s.window = std::array<std::int32_t, 4>{INT32_MIN, INT32_MAX, 0, -1}; })},
        Accepted{"hint_shown limit", R"({"hint_shown": 4294967295})",
                 with([](Settings& s) { s.hint_shown = 4294967295u; })},
        Accepted{"settings as an array, trailing values missing", R"(["dev", {}, "Off", null, 0.25, true])",
                 with([](Settings& s) {
                     // In the array form the position decides: "dev" is device, {} is devices,
                     // "Off" is audio_source, null is audio_output, 0.25 is volume and true is
                     // muted. Members after the last value keep their defaults, so the order of
                     // the fields is part of the accepted format and moving one would change the
                     // meaning of such files.
                     s.device = "dev";
                     s.audio_source.kind = SoundSource::Kind::Off;
                     s.volume = 0.25f;
                     s.muted = true;
                 })},
        Accepted{"empty array", "[]", Settings{}},
        Accepted{"device entry as an array, trailing values missing", R"({"devices": {"d": ["Name", [1, 2, 30.5, "NV12"], "bt2020"]}})",
                 with([](Settings& s) {
                     s.devices["d"].name = "Name";
                     // The mode is itself an array here, read as width 1, height 2, fps 30.5 and
                     // format NV12. Unlike the settings and device arrays it may not be cut short:
                     // [1, 1, 60] is refused, just as a mode object without one of its four keys
                     // is.
                     s.devices["d"].mode = ModeChoice{1, 2, 30.5, "NV12"};
                     s.devices["d"].matrix = Matrix::Bt2020;
                 })},
        Accepted{"mode fields in any order", R"({"devices": {"d": {"mode": {"format": "", "fps": 0, "height": 0, "width": 0}}}})",
                 with([](Settings& s) { s.devices["d"].mode = ModeChoice{}; })},
        Accepted{"escapes in strings", R"({"device": "a\u00fc\ud83d\ude00\n\/"})",
                 with([](Settings& s) { s.device = "a\xC3\xBC\xF0\x9F\x98\x80\n/"; })},
        Accepted{"escaped pairs at both ends of the code space", R"({"device": "\ud800\udc00\udbff\udfff\ud7ff\ue000"})",
                 with([](Settings& s) { s.device = "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80"; })},
        Accepted{"tiny volume rounds to a float", R"({"volume": 1e-50})",
                 with([](Settings& s) { s.volume = 0.0f; })},
        Accepted{"volume -0 is an integer zero", R"({"volume": -0})", with([](Settings& s) { s.volume = 0.0f; })},
        Accepted{"fps below the double range is zero",
                 R"({"devices": {"d": {"mode": {"width": 1, "height": 1, "fps": 1e-400, "format": "NV12"}}}})",
                 with([](Settings& s) { s.devices["d"].mode = ModeChoice{1, 1, 0.0, "NV12"}; })},
        Accepted{"fps beyond 64-bit integers",
                 R"({"devices": {"d": {"mode": {"width": 1, "height": 1, "fps": 18446744073709551616, "format": ""}}}})",
                 with([](Settings& s) { s.devices["d"].mode = ModeChoice{1, 1, 18446744073709551616.0, ""}; })},
        Accepted{"a pair right after an unpaired surrogate escape", R"({"x": "\ud800\ud83d\ude00", "muted": true})",
                 with([](Settings& s) { s.muted = true; })},
        // Unknown members are skipped whatever their value, as long as it is JSON.
        Accepted{"unknown members beyond the double range or with lone surrogates",
                 R"({"x": 1e400, "y": -1e400, "z": )" + std::string(400, '9') + R"(, "s": "\ud800", "\udfff": 1,)"
                 R"( "devices": {"d": {"later": [1e999, "a\udc00b"], "range": "full"}}, "volume": 0.5})",
                 with([](Settings& s) {
                     // The volume is the last member, so getting 0.5 shows that reading went on
                     // correctly behind everything skipped. Range and surrogate checks depend on
                     // where a value ends up: 1e400 and a lone surrogate pass in members nobody
                     // reads, but the same number as volume or the same escape in a device key
                     // rejects the file.
                     s.volume = 0.5f;
                     s.devices["d"].range = RangeChoice::Full;
                 })},
        Accepted{"nesting at the bound",
                 R"({"x": )" + std::string(json::max_depth - 1, '[') + std::string(json::max_depth - 1, ']') +
                     R"(, "muted": true})",
                 with([](Settings& s) { s.muted = true; })}),
    [](const testing::TestParamInfo<Accepted>& p) { return case_name(p.param.why); });

// Reading a file and writing it again gives the program's own form: the
// alternative forms and unknown keys are gone, nothing else changes.
TEST(SettingsRead, AlternativeFormsAreWrittenInTheUsualForm) {
    // Mixes the accepted forms: the outer array gives device, devices, audio_source, audio_output
    // and volume by position, the first device is an array of name, mode and matrix, and two enums
    // are objects with null.
    const std::string odd = R"(["d", {"USB#X": ["n", null, {"bt601": null}], "a": {"zzz": 1}}, {"Off": null}, null, 7])";
    Settings expected;
    expected.device = "d";
    expected.devices["USB#X"].name = "n";
    expected.devices["USB#X"].matrix = Matrix::Bt601;
    // The subscript alone creates the entry. Device "a" held nothing but an unknown key, yet it
    // must survive as an entry of defaults.
    expected.devices["a"];
    expected.audio_source.kind = SoundSource::Kind::Off;
    expected.volume = 7.0f;
    const std::string written = write_settings(parse_settings(odd));
    // Comparing two outputs of the same writer shows that the odd input was understood, but not
    // what the text looks like. The two checks below look at the text itself.
    EXPECT_EQ(written, write_settings(expected));
    // The input has the integer 7; the volume is written with a decimal point all the same.
    EXPECT_NE(written.find("\"volume\": 7.0,"), std::string::npos);
    // In byte order 'U' (0x55) comes before 'a' (0x61). An order that ignored case would swap the
    // two devices.
    EXPECT_LT(written.find("\"USB#X\""), written.find("\"a\""));
}

} // namespace
} // namespace ls
