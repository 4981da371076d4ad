#pragma once
// UTF-8 <-> UTF-16 with invalid sequences replaced by U+FFFD.

#include <string>
#include <string_view>

namespace ls {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
// True when text is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);
// True when text has no unpaired surrogate.
bool is_valid_utf16(std::u16string_view text);

// Decodes one code point at pos (advancing it); U+FFFD for an invalid sequence,
// which is skipped as one maximal subpart. At the end of text: U+FFFD, pos unchanged.
char32_t decode_utf8(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

} // namespace ls
