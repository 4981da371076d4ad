/*
 * Lower-cases UTF-8 text and classifies code points by looking them up in tables. to_lower first
 * decodes the whole text, because the form of a capital sigma depends on its neighbours on both
 * sides. Each code point then passes the ASCII, sigma, expansion and single-character cases in
 * that order and is encoded again. The binary searches need their tables in ascending order
 * without overlaps.
 */
#include "base/unicode.h"

#include "base/utf.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace ls {
namespace {

struct LowerRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint32_t step; // 1, or 2 for alternating upper/lower pairs
};

// A lower case of up to three code points; only the first `length` entries of mapped are used.
struct LowerExpansion {
    char32_t code_point;
    std::uint32_t length;
    char32_t mapped[3];
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "base/unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t c) {
    const auto* end = std::end(table);
    // The first range that ends at or after c is the only one that can hold it.
    const auto* it = std::lower_bound(std::begin(table), end, c,
                                      [](const CodeRange& range, char32_t value) { return range.last < value; });
    return it != end && it->first <= c;
}

const LowerExpansion* find_expansion(char32_t c) {
    for (const auto& expansion : lower_expansions) {
        if (expansion.code_point == c) return &expansion;
    }
    return nullptr;
}

bool is_cased(char32_t c) { return in_ranges(cased_ranges, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(case_ignorable_ranges, c); }

constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t small_sigma = 0x03C3;
constexpr char32_t final_sigma = 0x03C2;

// Capital sigma is written final when a cased letter precedes it (case-ignorable
// characters in between skipped) and no cased letter follows it the same way.
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t at) {
    std::size_t i = at;
    bool cased_before = false;
    while (i > 0) {
        const char32_t c = text[--i];
        if (is_case_ignorable(c)) continue;
        cased_before = is_cased(c);
        break;
    }
    // Still false at the start of the text or after nothing but ignorable characters, so a sigma
    // standing alone takes the ordinary small form.
    if (!cased_before) return false;
    for (std::size_t j = at + 1; j < text.size(); ++j) {
        const char32_t c = text[j];
        if (is_case_ignorable(c)) continue;
        return !is_cased(c);
    }
    return true;
}

} // namespace

char32_t to_lower_simple(char32_t c) {
    const auto* end = std::end(lower_runs);
    const auto* it = std::lower_bound(std::begin(lower_runs), end, c,
                                      [](const LowerRun& run, char32_t value) { return run.last < value; });
    // Beyond the table, in a gap before the run or off the run's step, c maps to itself. In a run
    // from 0x100 with step 2 and delta 1, 0x102 gives 0x103 while 0x103 stays.
    if (it == end || it->first > c || (c - it->first) % it->step != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + it->delta);
}

bool is_alphanumeric(char32_t c) { return in_ranges(alphanumeric_ranges, c); }

std::string to_lower(std::string_view utf8) {
    std::vector<char32_t> text;
    text.reserve(utf8.size());
    // The decoder moves pos by at least one byte, so the loop ends; ill-formed bytes arrive as
    // U+FFFD and are written out as that.
    for (std::size_t pos = 0; pos < utf8.size();) text.push_back(decode_utf8(utf8, pos));

    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c));
        } else if (c == capital_sigma) {
            append_utf8(out, is_final_sigma(text, i) ? final_sigma : small_sigma);
        } else if (const auto* expansion = find_expansion(c)) {
            for (std::uint32_t k = 0; k < expansion->length; ++k) append_utf8(out, expansion->mapped[k]);
        } else {
            append_utf8(out, to_lower_simple(c));
        }
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // The bytes of multi-byte UTF-8 characters are all 0x80 or above, so they pass through
    // unchanged.
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace ls
