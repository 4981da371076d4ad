#include "settings/settings_json.h"

#include "base/utf.h"

#include <nlohmann/json.hpp>

#include <set>

namespace ls::json {

Value::~Value() {
    if (items.empty() && members.empty()) return;
    std::vector<Value> pending;
    const auto take_children = [&pending](Value& v) {
        for (Value& item : v.items) pending.push_back(std::move(item));
        for (auto& member : v.members) pending.push_back(std::move(member.second));
        v.items.clear();
        v.members.clear();
    };
    take_children(*this);
    while (!pending.empty()) {
        Value v = std::move(pending.back());
        pending.pop_back();
        take_children(v);
    }
}

const Value* Value::find(std::string_view key) const {
    for (const auto& member : members)
        if (member.first == key) return &member.second;
    return nullptr;
}

namespace {

using Json = nlohmann::json;

// Builds the tree from the parser's events; returning false stops the parse.
class Builder {
public:
    bool null() { return add(Value{}); }
    bool boolean(bool b) {
        Value v;
        v.kind = Value::Kind::Bool;
        v.boolean = b;
        return add(std::move(v));
    }
    bool number_integer(Json::number_integer_t n) {
        Value v;
        if (n < 0) {
            v.kind = Value::Kind::Negative;
            v.negative = n;
        } else {
            v.kind = Value::Kind::Unsigned;
            v.unsigned_ = static_cast<std::uint64_t>(n);
        }
        return add(std::move(v));
    }
    bool number_unsigned(Json::number_unsigned_t n) {
        Value v;
        v.kind = Value::Kind::Unsigned;
        v.unsigned_ = n;
        return add(std::move(v));
    }
    bool number_float(Json::number_float_t n, const Json::string_t& written) {
        Value v;
        v.kind = Value::Kind::Float;
        v.number = n;
        // The lexer writes the locale's decimal separator into its copy.
        v.text = written;
        for (char& c : v.text)
            if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
        return add(std::move(v));
    }
    bool string(Json::string_t& s) {
        Value v;
        v.kind = Value::Kind::String;
        v.text = std::move(s);
        return add(std::move(v));
    }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        Value v;
        v.kind = Value::Kind::Object;
        open_.push_back(Open{std::move(v), {}, {}});
        return true;
    }
    bool key(Json::string_t& k) {
        Open& top = open_.back();
        if (!top.keys.insert(k).second) return false; // a key given twice
        top.key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        Value v;
        v.kind = Value::Kind::Array;
        open_.push_back(Open{std::move(v), {}, {}});
        return true;
    }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<Value> take() {
        if (!root_ || !open_.empty()) return std::nullopt;
        return std::move(root_);
    }

private:
    struct Open {
        Value value;
        std::string key;           // objects: the key of the member being read
        std::set<std::string> keys; // objects: keys seen so far
    };

    bool add(Value v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Open& top = open_.back();
        if (top.value.kind == Value::Kind::Object)
            top.value.members.emplace_back(std::move(top.key), std::move(v));
        else
            top.value.items.push_back(std::move(v));
        return true;
    }

    bool close() {
        Value v = std::move(open_.back().value);
        open_.pop_back();
        return add(std::move(v));
    }

    std::vector<Open> open_;
    std::optional<Value> root_;
};

} // namespace

std::optional<Value> parse(std::string_view bytes) {
    Builder builder;
    try {
        if (!Json::sax_parse(bytes.begin(), bytes.end(), &builder, Json::input_format_t::json, true, false))
            return std::nullopt;
    } catch (...) {
        // The parser reports through the builder; only an allocation failure lands here.
        return std::nullopt;
    }
    return builder.take();
}

void append_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t pos = 0;
    while (pos < s.size()) {
        const unsigned char byte = static_cast<unsigned char>(s[pos]);
        if (byte >= 0x80) {
            const std::size_t start = pos;
            const char32_t c = decode_utf8(s, pos);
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
