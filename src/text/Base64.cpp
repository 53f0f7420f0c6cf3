#include "text/Base64.h"

namespace kavrel::text {

std::optional<std::vector<std::uint8_t>> DecodeBase64(const std::uint8_t* p, std::size_t n) {
    // Padding only closes the last group of four.
    std::size_t padding = 0;
    while (padding < 2 && n > padding && p[n - 1 - padding] == '=')
        ++padding;
    if (padding > 0 && n % 4 != 0)
        return std::nullopt;
    const std::size_t chars = n - padding;
    if (chars % 4 == 1)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(chars / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < chars; ++i) {
        const int v = Base64Value(p[i]);
        if (v < 0)
            return std::nullopt;
        bits = (bits << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    // The bits of a short last group beyond its last byte are zero in any encoder's output.
    if ((bits & ((1u << held) - 1)) != 0)
        return std::nullopt;
    return out;
}

} // namespace kavrel::text
