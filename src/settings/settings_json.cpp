/*
 * Parses strict JSON into a tree of Value nodes and escapes strings for output. The parser is a
 * recursive descent over one shared position: value chooses by the first byte, and object and
 * array call it again for their content. A false from any step is passed up and ends the parse, so
 * no half-built tree is handed out. The input must already be valid UTF-8. A lone surrogate escape
 * does not fail the parse but leaves bytes that usable_text refuses.
 */
#include "settings/settings_json.h"

#include "base/utf.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

namespace ls::json {

// nullptr means that the key is missing. A key whose value is null gives a pointer to a node of
// kind Null, so callers can tell the two apart.
const Value* Value::find(std::string_view key) const {
    for (const auto& member : members)
        if (member.first == key) return &member.second;
    return nullptr;
}

namespace {

using Kind = Value::Kind;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A 16-bit code unit in the three-byte UTF-8 layout. For a surrogate that is
// not valid UTF-8, which is how a lone surrogate escape stays recognisable.
void append_unit(std::string& out, char32_t unit) {
    // The layout fits units from 0x800 up; the one caller passes surrogates only. 0xD800 becomes
    // the bytes ED A0 80, which a UTF-8 check refuses.
    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

// The value of a number that std::from_chars finds out of range: infinity when
// its first significant digit stands far left of the point, zero when far right.
double out_of_range(std::string_view token) {
    const bool negative = token.front() == '-';
    const std::string_view body = token.substr(negative ? 1 : 0);
    const std::size_t e = body.find_first_of("eE");
    const std::string_view mantissa = body.substr(0, e);
    const std::string_view exponent = e == std::string_view::npos ? std::string_view() : body.substr(e + 1);
    const bool exponent_negative = !exponent.empty() && exponent.front() == '-';
    // Exponent digits beyond what fits only push the value further out.
    long long shift = 0;
    // The bound is tested before the multiplication, so shift stays below 10'000'000'000 and
    // cannot overflow. A sign character is no digit and is passed over.
    for (const char c : exponent) {
        if (is_digit(c) && shift < 1'000'000'000) shift = shift * 10 + (c - '0');
    }
    if (exponent_negative) shift = -shift;
    // Without a point, find gives npos and min turns it into the length, which is the place just
    // after the units digit.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    // With no digit other than zero the value is zero however large the exponent is; the sign is
    // kept.
    if (first == std::string_view::npos) return negative ? -0.0 : 0.0;
    // Position of the first significant digit relative to the units digit.
    const long long position = first < point ? static_cast<long long>(point - first) - 1
                                             : -static_cast<long long>(first - point);
    // For 1e400 the position is 0 and the sum 400, giving infinity; for 0.05e400 they are -2 and
    // 398, with the same result; 1e-400 gives -400 and so zero. The sign of the sum is enough
    // because only numbers far outside the range of a double come here.
    const double magnitude = position + shift > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// Good for one pass over one text, since pos_ is not reset. It holds only a view, so the bytes
// must outlive the parser, while the tree it returns owns copies of its strings.
class Parser {
public:
    explicit Parser(std::string_view in) : in_(in) {}

    std::optional<Value> document() {
        Value root;
        skip_space();
        if (!value(root, 0)) return std::nullopt;
        skip_space();
        // Anything but white space after the value makes the document invalid, as in {} {}.
        if (pos_ != in_.size()) return std::nullopt;
        return root;
    }

private:
    bool at(char c) const { return pos_ < in_.size() && in_[pos_] == c; }
    bool at_digit() const { return pos_ < in_.size() && is_digit(in_[pos_]); }

    void skip_space() {
        while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
            ++pos_;
    }

    // Matches the letters only. In truex this succeeds, and the x then fails where a comma, a
    // closing bracket or the end is expected.
    bool word(std::string_view w) {
        if (in_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }

    // depth: containers already open around this value.
    bool value(Value& out, std::size_t depth) {
        if (pos_ >= in_.size()) return false;
        switch (in_[pos_]) {
        case '{': return object(out, depth + 1);
        case '[': return array(out, depth + 1);
        case '"':
            out.kind = Kind::String;
            return string(out.text);
        case 't':
            out.kind = Kind::Bool;
            out.boolean = true;
            return word("true");
        case 'f':
            // Relies on boolean being false in a fresh Value, just as the null case relies on a
            // fresh kind of Null.
            out.kind = Kind::Bool;
            return word("false");
        case 'n': return word("null");
        default: return number(out);
        }
    }

    bool object(Value& out, std::size_t depth) {
        // Bounds the recursion, and with it the stack used by a long row of opening brackets. The
        // outermost container has depth 1, so max_depth nested levels are accepted and one more is
        // refused.
        if (depth > max_depth) return false;
        out.kind = Kind::Object;
        ++pos_;
        skip_space();
        if (at('}')) {
            ++pos_;
            return true;
        }
        for (;;) {
            // This also runs after a comma, so the trailing comma in {"a":1,} is refused.
            if (!at('"')) return false;
            std::string key;
            if (!string(key)) return false;
            skip_space();
            if (!at(':')) return false;
            ++pos_;
            skip_space();
            // The node is added first and then filled in place. The reference holds during the
            // recursion because deeper calls grow their own vectors and not this one.
            out.members.emplace_back(std::move(key), Value{});
            if (!value(out.members.back().second, depth)) return false;
            skip_space();
            if (at(',')) {
                ++pos_;
                skip_space();
                continue;
            }
            if (!at('}')) return false;
            ++pos_;
            return keys_unique(out.members);
        }
    }

    bool array(Value& out, std::size_t depth) {
        if (depth > max_depth) return false;
        out.kind = Kind::Array;
        ++pos_;
        skip_space();
        if (at(']')) {
            ++pos_;
            return true;
        }
        for (;;) {
            // After a comma a value has to follow: in [1,] the closing bracket ends up in number,
            // which refuses it.
            out.items.emplace_back();
            if (!value(out.items.back(), depth)) return false;
            skip_space();
            if (at(',')) {
                ++pos_;
                skip_space();
                continue;
            }
            if (!at(']')) return false;
            ++pos_;
            return true;
        }
    }

    static bool keys_unique(const std::vector<std::pair<std::string, Value>>& members) {
        std::vector<const std::string*> keys;
        keys.reserve(members.size());
        for (const auto& member : members) keys.push_back(&member.first);
        std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        return std::adjacent_find(keys.begin(), keys.end(),
                                  [](const std::string* a, const std::string* b) { return *a == *b; }) == keys.end();
    }

    bool hex4(char32_t& unit) {
        // pos_ does not pass the end of the input, so this unsigned difference cannot wrap.
        if (in_.size() - pos_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in_[pos_++];
            unit <<= 4;
            if (is_digit(c))
                unit |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<char32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // At the opening quote; the bytes are valid UTF-8, so only ASCII needs a look.
    bool string(std::string& out) {
        ++pos_;
        for (;;) {
            const std::size_t run = pos_;
            // Copies plain text in whole runs and stops at a quote, a backslash or a control byte,
            // which JSON does not allow unescaped. Without the cast, bytes from 0x80 up would be
            // negative where char is signed and would look like control bytes.
            while (pos_ < in_.size() && in_[pos_] != '"' && in_[pos_] != '\\' &&
                   static_cast<unsigned char>(in_[pos_]) >= 0x20)
                ++pos_;
            out.append(in_.substr(run, pos_ - run));
            if (pos_ >= in_.size() || static_cast<unsigned char>(in_[pos_]) < 0x20) return false;
            // Steps over the byte that ended the run. If it is not the closing quote it is a
            // backslash, and an escape follows.
            if (in_[pos_++] == '"') return true;
            if (pos_ >= in_.size()) return false;
            switch (in_[pos_++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t unit = 0;
                if (!hex4(unit)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF && in_.substr(pos_, 2) == "\\u") {
                    const std::size_t second = pos_;
                    pos_ += 2;
                    char32_t low = 0;
                    if (!hex4(low)) return false;
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        break;
                    }
                    pos_ = second; // not a pair: the next escape stands on its own
                }
                if (unit >= 0xD800 && unit <= 0xDFFF)
                    append_unit(out, unit);
                else
                    append_utf8(out, unit);
                break;
            }
            default: return false;
            }
        }
    }

    bool number(Value& out) {
        const std::size_t start = pos_;
        if (at('-')) ++pos_;
        // No digit is taken after a leading zero, so 01 yields the number 0 and the leftover 1
        // fails the caller's next check.
        if (at('0')) {
            ++pos_;
        } else if (at_digit()) {
            while (at_digit()) ++pos_;
        } else {
            return false;
        }
        bool integral = true;
        if (at('.')) {
            ++pos_;
            if (!at_digit()) return false;
            while (at_digit()) ++pos_;
            // A point or an exponent makes the number a Float even when its value is whole, as in
            // 2.0.
            integral = false;
        }
        if (at('e') || at('E')) {
            ++pos_;
            if (at('+') || at('-')) ++pos_;
            if (!at_digit()) return false;
            while (at_digit()) ++pos_;
            integral = false;
        }
        const std::string_view token = in_.substr(start, pos_ - start);
        const char* first = token.data();
        const char* last = first + token.size();
        if (integral) {
            // Integers that fit 64 bits stay exact; larger ones are read as floats.
            if (token.front() == '-') {
                std::int64_t n = 0;
                if (std::from_chars(first, last, n).ec == std::errc{}) {
                    if (n < 0) {
                        out.kind = Kind::Negative;
                        out.negative = n;
                    } else {
                        out.kind = Kind::Unsigned; // "-0"
                    }
                    return true;
                }
            } else {
                std::uint64_t n = 0;
                if (std::from_chars(first, last, n).ec == std::errc{}) {
                    out.kind = Kind::Unsigned;
                    out.unsigned_ = n;
                    return true;
                }
            }
        }
        // Reached by fractions, exponents and integers beyond 64 bits, such as
        // 18446744073709551616. The digits are kept as text because read_f32 converts them itself.
        out.kind = Kind::Float;
        out.text = token;
        double d = 0.0;
        const auto result = std::from_chars(first, last, d);
        // On a range error from_chars leaves d unmodified, so the value has to be worked out from
        // the token.
        out.number = result.ec == std::errc::result_out_of_range ? out_of_range(token) : d;
        return true;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<Value> parse(std::string_view bytes) {
    // Running out of memory or exceeding a container's size limit is answered like invalid input,
    // so callers have one failure to handle.
    try {
        return Parser(bytes).document();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

bool usable_text(std::string_view text) { return is_valid_utf8(text); }

void append_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t pos = 0;
    while (pos < s.size()) {
        const unsigned char byte = static_cast<unsigned char>(s[pos]);
        if (byte >= 0x80) {
            const std::size_t start = pos;
            const char32_t c = decode_utf8(s, pos);
            // U+FFFD may stand in the text itself or mark bytes that do not decode; the source
            // bytes tell which. Undecodable ones are replaced, so s need not be valid UTF-8.
            if (c == U'\uFFFD' && s.substr(start, pos - start) != "\xEF\xBF\xBD")
                out += "\xEF\xBF\xBD";
            else
                out.append(s.substr(start, pos - start));
            continue;
        }
        ++pos;
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += static_cast<char>(byte);
            }
        }
    }
    out += '"';
}

} // namespace ls::json
