/*
 * Converts settings between memory and JSON text and moves that text to and from disk. Both
 * directions run through the same field tables, so a key, its reader and its writer stand together
 * and the table order is the order in the file. Loading checks the encoding, parses the bytes to a
 * tree and lets the readers copy out of it; one failed reader rejects the whole document. Saving
 * builds the full text, writes it to a temporary file and then replaces the real one.
 */
#include "settings/settings_file.h"

#include "base/utf.h"
#include "settings/settings_json.h"
#include "settings/settings_number.h"
#include "settings/settings_platform.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <system_error>

namespace ls {
namespace {

using json::Value;
using Kind = Value::Kind;

constexpr std::string_view app_folder = "app.lumastrand";
constexpr std::string_view file_name = "einstellungen.json";
constexpr std::string_view temp_suffix = ".neu";

// ---- Enumerations: the names in member order ("auto" first).

constexpr std::array<std::string_view, 4> matrix_names{"auto", "bt601", "bt709", "bt2020"};
constexpr std::array<std::string_view, 3> range_names{"auto", "limited", "full"};
constexpr std::array<std::string_view, 4> transfer_names{"auto", "sdr", "pq", "hlg"};
constexpr std::array<std::string_view, 4> deinterlace_names{"auto", "off", "top", "bottom"};
constexpr std::array<std::string_view, 6> aspect_names{"auto", "wide", "classic", "ultrawide", "stretch", "fill"};

// An enumerated value is a string, or an object whose single key is the value
// and whose value is null. The name found is returned with the member's value,
// if any (only "Id" of the sound source has one).
const Value* enum_name(const Value& v, std::string_view& name) {
    // Serves as the payload of the plain string form, so that both accepted forms return a pointer
    // and nullptr is left to mean neither. It is static because its address is handed out.
    static const Value null_value;
    if (v.kind == Kind::String) {
        // The view points into the parsed tree and is valid only as long as that tree is alive and
        // unchanged.
        name = v.text;
        return &null_value;
    }
    if (v.kind == Kind::Object && v.members.size() == 1) {
        name = v.members[0].first;
        return &v.members[0].second;
    }
    return nullptr;
}

// Accepts "pq" and {"pq": null} alike but refuses {"pq": 1}. Names are compared exactly, case
// included, and out keeps its value when nothing matches.
template <class E, std::size_t N>
bool read_enum(const Value& v, const std::array<std::string_view, N>& names, E& out) {
    std::string_view name;
    const Value* payload = enum_name(v, name);
    if (payload == nullptr || payload->kind != Kind::Null) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) {
            // The index becomes the enumerator directly, so a reordered name table would silently
            // change what a file means: "pq" at index 2 of transfer_names is the enumerator with
            // value 2.
            out = static_cast<E>(i);
            return true;
        }
    }
    return false;
}

template <class E, std::size_t N>
std::string_view enum_text(const std::array<std::string_view, N>& names, E value) {
    const auto index = static_cast<std::size_t>(value);
    // A value outside the table is written as its first name, "auto", so the lookup stays within
    // the array and the text can be read back.
    return index < N ? names[index] : names[0];
}

// ---- Scalars.

bool read_bool(const Value& v, bool& out) {
    if (v.kind != Kind::Bool) return false;
    out = v.boolean;
    return true;
}

// A string that held a lone surrogate escape has no UTF-8 form: invalid where
// the settings use it.
bool read_string(const Value& v, std::string& out) {
    if (v.kind != Kind::String || !json::usable_text(v.text)) return false;
    out = v.text;
    return true;
}

// Null is a valid value here and clears the optional. On any failure out is left as it was,
// because the text is read into a local first.
bool read_optional_string(const Value& v, std::optional<std::string>& out) {
    if (v.kind == Kind::Null) {
        out.reset();
        return true;
    }
    std::string s;
    if (!read_string(v, s)) return false;
    out = std::move(s);
    return true;
}

// Takes only what the parser kept as an integer, so 1920.0 and 1e3 are refused although their
// values are whole.
bool read_u32(const Value& v, std::uint32_t& out) {
    if (v.kind != Kind::Unsigned || v.unsigned_ > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v.unsigned_);
    return true;
}

// The parser stores integers from zero up as unsigned and those below zero as signed, so each side
// has its own limit: 2147483648 fails the first test, -2147483648 passes the second.
bool read_i32(const Value& v, std::int32_t& out) {
    if (v.kind == Kind::Unsigned && v.unsigned_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        out = static_cast<std::int32_t>(v.unsigned_);
        return true;
    }
    if (v.kind == Kind::Negative && v.negative >= std::numeric_limits<std::int32_t>::min()) {
        out = static_cast<std::int32_t>(v.negative);
        return true;
    }
    return false;
}

bool read_f64(const Value& v, double& out) {
    switch (v.kind) {
    case Kind::Unsigned: out = static_cast<double>(v.unsigned_); return true;
    case Kind::Negative: out = static_cast<double>(v.negative); return true;
    // The parser turns an overflowing number into infinity, which is refused here. out has been
    // written by then, so it must not be used after a false.
    case Kind::Float: out = v.number; return std::isfinite(out);
    default: return false;
    }
}

// A 32-bit float is converted from the number as written, not through a double,
// so that what the writer wrote reads back to exactly the same float, the
// largest float included (its shortest digits, as a double, lie above it).
bool read_f32(const Value& v, float& out) {
    switch (v.kind) {
    case Kind::Unsigned: out = static_cast<float>(v.unsigned_); return true;
    case Kind::Negative: out = static_cast<float>(v.negative); return true;
    case Kind::Float: {
        // Checked before the text is converted, so a number beyond the range of a double is
        // refused at once.
        if (!std::isfinite(v.number)) return false;
        float f = 0.0f;
        const char* first = v.text.data();
        const char* last = first + v.text.size();
        const auto result = std::from_chars(first, last, f);
        if (result.ec == std::errc{} && result.ptr == last) {
            out = f;
            return true;
        }
        // Out of the float's range: too large is invalid; too small rounds to
        // zero or a denormal from the double.
        if (std::fabs(v.number) > 1.0) return false;
        // For 1e-50 the float conversion reports a range error, the magnitude is below 1, and the
        // cast gives 0. A number such as 1e39 was refused just above, which also keeps this cast
        // within the range of a float.
        out = static_cast<float>(v.number);
        return true;
    }
    default: return false;
    }
}

// ---- Writer primitives.

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// An absent text is written as null and its key is kept, so read_optional_string gets the absent
// state back.
void write_optional_string(std::string& out, const std::optional<std::string>& s) {
    if (s)
        json::append_string(out, *s);
    else
        out += "null";
}

// ---- Records: one table per record gives the key order for the writer and the
// position of each field in the array form the reader also accepts.

template <class R>
struct Field {
    std::string_view key;
    // Plain function pointers: the lambdas in the tables capture nothing, and only such lambdas
    // convert to this type.
    bool (*read)(const Value&, R&);
    // depth is the level of the line on which the value begins. A value that spans several lines
    // indents its content by depth + 1 and its closing bracket by depth.
    void (*write)(std::string& out, int depth, const R&);
};

// The opening brace is not indented, because the caller has already written the key before it or
// is at the start of the text. No line break follows the closing brace; the separator is the
// caller's part.
template <class R>
void write_record(std::string& out, int depth, const R& record, std::span<const Field<R>> fields) {
    out += "{\n";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        indent(out, depth + 1);
        json::append_string(out, fields[i].key);
        out += ": ";
        fields[i].write(out, depth + 1, record);
        // JSON allows no comma after the last field.
        out += i + 1 < fields.size() ? ",\n" : "\n";
    }
    indent(out, depth);
    out += '}';
}

// Object form: known keys in any order, unknown keys skipped; array form: the
// field values in table order. all_required: every field must be given
// (ModeChoice); otherwise missing fields keep the record's defaults.
template <class R>
bool read_record(const Value& v, R& record, std::span<const Field<R>> fields, bool all_required) {
    if (v.kind == Kind::Object) {
        // The loop follows the table and not the document, so an unknown key is skipped whatever
        // its value holds. The parser has already refused repeated keys, so find cannot hide a
        // second value.
        for (const Field<R>& field : fields) {
            const Value* member = v.find(field.key);
            if (member == nullptr) {
                if (all_required) return false;
                continue;
            }
            // Fields read before the failure stay changed in record. The callers therefore pass a
            // local record and drop it on false.
            if (!field.read(*member, record)) return false;
        }
        return true;
    }
    if (v.kind == Kind::Array) {
        // A shorter array fills the leading fields: for Settings, ["x"] sets device and leaves the
        // rest at their defaults. A longer one has values without a field and is refused.
        if (v.items.size() > fields.size()) return false;
        if (all_required && v.items.size() != fields.size()) return false;
        for (std::size_t i = 0; i < v.items.size(); ++i)
            if (!fields[i].read(v.items[i], record)) return false;
        return true;
    }
    return false;
}

// ModeChoice

const std::array<Field<ModeChoice>, 4> mode_fields{{
    {"width", [](const Value& v, ModeChoice& r) { return read_u32(v, r.width); },
     [](std::string& out, int, const ModeChoice& r) { out += std::to_string(r.width); }},
    {"height", [](const Value& v, ModeChoice& r) { return read_u32(v, r.height); },
     [](std::string& out, int, const ModeChoice& r) { out += std::to_string(r.height); }},
    {"fps", [](const Value& v, ModeChoice& r) { return read_f64(v, r.fps); },
     [](std::string& out, int, const ModeChoice& r) { out += format_double(r.fps, ModeChoice{}.fps); }},
    {"format", [](const Value& v, ModeChoice& r) { return read_string(v, r.format); },
     [](std::string& out, int, const ModeChoice& r) { json::append_string(out, r.format); }},
}};

// DeviceSettings

bool read_mode(const Value& v, std::optional<ModeChoice>& out) {
    if (v.kind == Kind::Null) {
        out.reset();
        return true;
    }
    // The fields go into a local, so out keeps its old value if one of them fails. All four are
    // required: {"width": 1920, "height": 1080} alone is refused.
    ModeChoice mode;
    if (!read_record<ModeChoice>(v, mode, mode_fields, true)) return false;
    out = std::move(mode);
    return true;
}

// Positions count as well as keys, because read_record also accepts arrays. A field inserted in
// the middle would shift the meaning of the values after it in such an array, while one added at
// the end leaves older arrays readable.
const std::array<Field<DeviceSettings>, 7> device_fields{{
    {"name", [](const Value& v, DeviceSettings& r) { return read_optional_string(v, r.name); },
     [](std::string& out, int, const DeviceSettings& r) { write_optional_string(out, r.name); }},
    {"mode", [](const Value& v, DeviceSettings& r) { return read_mode(v, r.mode); },
     [](std::string& out, int depth, const DeviceSettings& r) {
         // depth is passed on unchanged, since the opening brace stands on the line of the key. In
         // the settings file a device's mode is at depth 3, so its "width" is indented by 8
         // spaces.
         if (r.mode)
             write_record<ModeChoice>(out, depth, *r.mode, mode_fields);
         else
             out += "null";
     }},
    {"matrix", [](const Value& v, DeviceSettings& r) { return read_enum(v, matrix_names, r.matrix); },
     [](std::string& out, int, const DeviceSettings& r) { json::append_string(out, enum_text(matrix_names, r.matrix)); }},
    {"range", [](const Value& v, DeviceSettings& r) { return read_enum(v, range_names, r.range); },
     [](std::string& out, int, const DeviceSettings& r) { json::append_string(out, enum_text(range_names, r.range)); }},
    {"hdr", [](const Value& v, DeviceSettings& r) { return read_enum(v, transfer_names, r.hdr); },
     [](std::string& out, int, const DeviceSettings& r) { json::append_string(out, enum_text(transfer_names, r.hdr)); }},
    {"deinterlace", [](const Value& v, DeviceSettings& r) { return read_enum(v, deinterlace_names, r.deinterlace); },
     [](std::string& out, int, const DeviceSettings& r) {
         json::append_string(out, enum_text(deinterlace_names, r.deinterlace));
     }},
    {"aspect", [](const Value& v, DeviceSettings& r) { return read_enum(v, aspect_names, r.aspect); },
     [](std::string& out, int, const DeviceSettings& r) { json::append_string(out, enum_text(aspect_names, r.aspect)); }},
}};

// Settings

bool read_devices(const Value& v, std::map<std::string, DeviceSettings>& out) {
    if (v.kind != Kind::Object) return false;
    // Filled aside and moved to out at the end, so one bad entry rejects the whole map and leaves
    // out as it was.
    std::map<std::string, DeviceSettings> devices;
    for (const auto& [key, value] : v.members) {
        // The parser lets a lone surrogate escape through in keys too, so the key needs its own
        // check.
        if (!json::usable_text(key)) return false;
        DeviceSettings entry;
        if (!read_record<DeviceSettings>(value, entry, device_fields, false)) return false;
        // emplace would silently drop a repeated key, but the parser has refused those already.
        // Keys that differ only in case count as two.
        devices.emplace(key, std::move(entry)); // keys kept exactly as read
    }
    out = std::move(devices);
    return true;
}

void write_devices(std::string& out, int depth, const std::map<std::string, DeviceSettings>& devices) {
    // The general path would put a line break between the braces of an empty map.
    if (devices.empty()) {
        out += "{}";
        return;
    }
    out += "{\n";
    std::size_t i = 0;
    for (const auto& [key, entry] : devices) { // std::map orders keys bytewise
        indent(out, depth + 1);
        json::append_string(out, key);
        out += ": ";
        write_record<DeviceSettings>(out, depth + 1, entry, device_fields);
        // i counts the entries written including this one, so the last entry gets no comma.
        out += ++i < devices.size() ? ",\n" : "\n";
    }
    indent(out, depth);
    out += '}';
}

// These names are capitalised, unlike those in the tables, and are compared exactly. "Auto" and
// "Off" may come as a string or as an object such as {"Off": null}; out changes only on success.
bool read_sound_source(const Value& v, SoundSource& out) {
    std::string_view name;
    const Value* payload = enum_name(v, name);
    if (payload == nullptr) return false;
    if (name == "Id") {
        // Only the object form carries the endpoint id.
        if (v.kind != Kind::Object || payload->kind != Kind::String || !json::usable_text(payload->text)) return false;
        out = SoundSource{SoundSource::Kind::Id, payload->text};
        return true;
    }
    if (payload->kind != Kind::Null) return false;
    if (name == "Auto") {
        out = SoundSource{};
        return true;
    }
    if (name == "Off") {
        out = SoundSource{SoundSource::Kind::Off, {}};
        return true;
    }
    return false;
}

// Writes the forms that read_sound_source takes back: a plain string for "Off" and "Auto", an
// object for "Id". A kind outside the three cases leaves the switch and is written as "Auto".
void write_sound_source(std::string& out, int depth, const SoundSource& source) {
    switch (source.kind) {
    case SoundSource::Kind::Off: out += "\"Off\""; return;
    case SoundSource::Kind::Id:
        out += "{\n";
        indent(out, depth + 1);
        out += "\"Id\": ";
        json::append_string(out, source.id);
        out += '\n';
        indent(out, depth);
        out += '}';
        return;
    case SoundSource::Kind::Auto: break;
    }
    out += "\"Auto\"";
}

// Checks only the count and the 32-bit range, so a zero or negative width is taken as it is. The
// numbers are collected in a local, and out is not touched if one of them fails.
bool read_window(const Value& v, std::optional<std::array<std::int32_t, 4>>& out) {
    if (v.kind == Kind::Null) {
        out.reset();
        return true;
    }
    if (v.kind != Kind::Array || v.items.size() != 4) return false;
    std::array<std::int32_t, 4> rect{};
    for (std::size_t i = 0; i < 4; ++i)
        if (!read_i32(v.items[i], rect[i])) return false;
    out = rect;
    return true;
}

// As a field of Settings this gets depth 1, so each number stands on its own line behind four
// spaces and the bracket closes behind two.
void write_window(std::string& out, int depth, const std::optional<std::array<std::int32_t, 4>>& window) {
    if (!window) {
        out += "null";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < 4; ++i) {
        indent(out, depth + 1);
        out += std::to_string((*window)[i]);
        out += i < 3 ? ",\n" : "\n";
    }
    indent(out, depth);
    out += ']';
}

// The member is a template argument because a lambda that captured it could not convert to the
// function pointers in Field. Each member thus gets its own pair of functions.
template <bool Settings::*member>
constexpr Field<Settings> bool_field(std::string_view key) {
    return {key, [](const Value& v, Settings& r) { return read_bool(v, r.*member); },
            [](std::string& out, int, const Settings& r) { out += r.*member ? "true" : "false"; }};
}

// Loading and saving both work from this table alone, so a setting without a row is neither read
// nor written. The size must match the number of rows: a larger one would compile and leave rows
// at the end with null function pointers, which write_record would call.
const std::array<Field<Settings>, 16> settings_fields{{
    {"device", [](const Value& v, Settings& r) { return read_optional_string(v, r.device); },
     [](std::string& out, int, const Settings& r) { write_optional_string(out, r.device); }},
    {"devices", [](const Value& v, Settings& r) { return read_devices(v, r.devices); },
     [](std::string& out, int depth, const Settings& r) { write_devices(out, depth, r.devices); }},
    {"audio_source", [](const Value& v, Settings& r) { return read_sound_source(v, r.audio_source); },
     [](std::string& out, int depth, const Settings& r) { write_sound_source(out, depth, r.audio_source); }},
    {"audio_output", [](const Value& v, Settings& r) { return read_optional_string(v, r.audio_output); },
     [](std::string& out, int, const Settings& r) { write_optional_string(out, r.audio_output); }},
    {"volume", [](const Value& v, Settings& r) { return read_f32(v, r.volume); },
     [](std::string& out, int, const Settings& r) { out += format_float(r.volume, Settings{}.volume); }},
    bool_field<&Settings::muted>("muted"),
    bool_field<&Settings::topmost>("topmost"),
    bool_field<&Settings::info>("info"),
    bool_field<&Settings::sharp>("sharp"),
    bool_field<&Settings::tearing>("tearing"),
    bool_field<&Settings::direct>("direct"),
    bool_field<&Settings::borderless>("borderless"),
    {"window", [](const Value& v, Settings& r) { return read_window(v, r.window); },
     [](std::string& out, int depth, const Settings& r) { write_window(out, depth, r.window); }},
    bool_field<&Settings::maximized>("maximized"),
    bool_field<&Settings::fullscreen>("fullscreen"),
    {"hint_shown", [](const Value& v, Settings& r) { return read_u32(v, r.hint_shown); },
     [](std::string& out, int, const Settings& r) { out += std::to_string(r.hint_shown); }},
}};

} // namespace

std::optional<std::filesystem::path> settings_file_path_in(const std::optional<std::filesystem::path>& local_app_data) {
    // An empty value would put the file below the current directory.
    if (!local_app_data || local_app_data->empty()) return std::nullopt;
    return *local_app_data / std::filesystem::path(app_folder) / std::filesystem::path(file_name);
}

std::optional<std::filesystem::path> settings_file_path() {
    return settings_file_path_in(settings_platform::local_app_data());
}

std::filesystem::path settings_temp_path(const std::filesystem::path& file) {
    std::filesystem::path temp = file;
    // += extends the file name itself, where / would make the suffix an entry below the file.
    temp += std::filesystem::path(temp_suffix);
    return temp;
}

std::optional<Settings> try_parse_settings(std::string_view bytes) {
    // This must come before the parse: the parser's string scan looks only at ASCII bytes and
    // copies the others unchecked.
    if (!is_valid_utf8(bytes)) return std::nullopt;
    // A byte order mark is not white space.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    try {
        const std::optional<Value> document = json::parse(bytes);
        if (!document) return std::nullopt;
        // Starts with all defaults, and the call below does not require every field. An empty
        // object therefore gives exactly the defaults, and a file that lacks a newer key still
        // loads.
        Settings settings;
        if (!read_record<Settings>(*document, settings, settings_fields, false)) return std::nullopt;
        return settings;
    } catch (const std::bad_alloc&) {
        // Copying the strings out of the tree ran out of memory: unreadable.
        return std::nullopt;
    }
}

Settings parse_settings(std::string_view bytes) { return try_parse_settings(bytes).value_or(Settings{}); }

std::string write_settings(const Settings& settings) {
    std::string out;
    write_record<Settings>(out, 0, settings, settings_fields);
    return out;
}

Settings load_settings(const std::optional<std::filesystem::path>& path) {
    if (!path) return Settings{};
    // A first start without a file and an unreadable file give the same result, so the caller
    // cannot tell them apart.
    const std::optional<std::string> bytes = settings_platform::read_file(*path, max_settings_file_bytes);
    if (!bytes) return Settings{};
    return parse_settings(*bytes);
}

bool save_settings(const std::optional<std::filesystem::path>& path, const Settings& settings) {
    if (!path) return false;
    std::error_code ignored;
    // The error_code overload reports a file-system error without throwing. The code can be
    // dropped because without the folder the write below fails and gives false.
    std::filesystem::create_directories(path->parent_path(), ignored);
    const std::filesystem::path temp = settings_temp_path(*path);
    // The order matters: the settings file is touched only after the temporary one has been
    // written, so a failed write leaves the previous content in place. A leftover temporary file
    // is not removed here; the next save uses the same name again.
    if (!settings_platform::write_file(temp, write_settings(settings))) return false;
    return settings_platform::replace_file(temp, *path);
}

} // namespace ls
