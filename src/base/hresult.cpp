/*
 * Formats a result code as fixed-width hexadecimal text, filling the digits from the right so that
 * leading zeros remain.
 */
#include "base/hresult.h"

namespace ls {

std::string hresult_text(Hresult hr) {
    static constexpr char digits[] = "0123456789abcdef";
    auto value = static_cast<std::uint32_t>(hr);
    std::string text = "0x00000000";
    for (std::size_t i = 9; i >= 2; --i) {
        text[i] = digits[value & 0xFu];
        value >>= 4;
    }
    return text;
}

} // namespace ls
