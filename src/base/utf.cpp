/*
 * Converts between UTF-8, UTF-16 and code points and checks both encodings. decode_checked alone
 * judges UTF-8: decode_utf8 turns its failure into U+FFFD, while is_valid_utf8 stops at it. The
 * converters do not report ill-formed input but replace it, so a caller that must notice the loss
 * has to validate first.
 */
#include "base/utf.h"

#include <optional>

namespace ls {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_continuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// Decodes one code point at pos (advancing it); nothing for an ill-formed
// sequence, which is then skipped as one maximal subpart.
std::optional<char32_t> decode_checked(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[pos]);
    // Moving past the lead byte before any check guarantees progress, so the callers' loops end
    // even on broken input.
    ++pos;
    if (lead < 0x80u) return lead;
    // Counts the bytes after the lead, not the whole sequence.
    std::size_t length = 0;
    char32_t value = 0;
    // The allowed range of the second byte excludes overlongs, surrogates and
    // values above U+10FFFF at the earliest byte.
    unsigned char low = 0x80, high = 0xBF;
    // Leads C0 and C1 could only begin overlong forms, and F5 upward lies beyond U+10FFFF; like
    // stray continuation bytes, they end in the last branch.
    if (lead >= 0xC2u && lead <= 0xDFu) {
        length = 1, value = lead & 0x1Fu;
    } else if (lead >= 0xE0u && lead <= 0xEFu) {
        length = 2, value = lead & 0x0Fu;
        if (lead == 0xE0u) low = 0xA0;
        if (lead == 0xEDu) high = 0x9F;
    } else if (lead >= 0xF0u && lead <= 0xF4u) {
        length = 3, value = lead & 0x07u;
        if (lead == 0xF0u) low = 0x90;
        if (lead == 0xF4u) high = 0x8F;
    } else {
        return std::nullopt;
    }
    // A truncated or broken sequence is replaced once; decoding resumes at the
    // first byte that does not continue it (the maximal-subpart rule).
    for (std::size_t i = 0; i < length; ++i) {
        if (pos >= text.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(text[pos]);
        // The offending byte is not consumed, as it may start the next character: E2 82 41 gives
        // one failure, then 'A'.
        if (i == 0 ? (next < low || next > high) : !is_continuation(next)) return std::nullopt;
        // Each further byte adds six bits: E2 82 AC builds 0x2, 0x82 and finally 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
        ++pos;
    }
    return value;
}

} // namespace

// At the end of the text this also gives U+FFFD, without moving pos, so callers must test the
// position themselves.
char32_t decode_utf8(std::string_view text, std::size_t& pos) {
    return decode_checked(text, pos).value_or(replacement);
}

void append_utf8(std::string& out, char32_t c) {
    // These values have no UTF-8 form; replacing them keeps the output well formed.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result: a decoded character takes at least one byte per UTF-16 unit,
    // and a surrogate pair comes from four bytes.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = decode_utf8(text, pos);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair
            // D83D DE00.
            const char32_t v = c - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            // Skips the low surrogate just used, which would otherwise be taken as unpaired and
            // add a replacement character.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = replacement;
        }
        append_utf8(out, c);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Tests whether a value is present, not the value itself, so U+0000 and a properly encoded
        // U+FFFD count as valid.
        if (!decode_checked(text, pos)) return false;
    }
    return true;
}

bool is_valid_utf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The bound is tested before the next unit is read; a high surrogate at the very end
            // is therefore invalid.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace ls
