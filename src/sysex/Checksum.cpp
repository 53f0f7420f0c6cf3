#include "Checksum.h"

namespace kavrel::sysex {

namespace {
constexpr std::uint8_t kEox = 0xF7;
}

std::optional<std::uint8_t> SumOfData(const Bytes& v) {
    std::uint64_t s = 0;
    for (std::size_t k = 0; k + 2 < v.size(); ++k) {
        s += v[k];
        if (v[k + 2] == kEox)
            return static_cast<std::uint8_t>(s % 128);
    }
    return std::nullopt;
}

std::optional<std::uint8_t> ComplementOfSum(const Bytes& v) {
    const auto r = SumOfData(v);
    if (!r)
        return std::nullopt;
    return static_cast<std::uint8_t>((128 - *r) & 0x7F);
}

std::optional<std::uint8_t> XorOfData(const Bytes& v) {
    if (v.size() < 5)
        return std::nullopt;
    std::uint8_t x = v[1];
    for (std::size_t k = 2; k + 2 < v.size(); ++k) {
        x = static_cast<std::uint8_t>(x ^ v[k]);
        if (v[k + 2] == kEox)
            return static_cast<std::uint8_t>(x & 0x7F);
    }
    return std::nullopt;
}

std::optional<std::uint8_t> Compute(Method method, const Bytes& v) {
    switch (method) {
    case Method::SumOfData:
        return SumOfData(v);
    case Method::ComplementOfSum:
        return ComplementOfSum(v);
    case Method::XorOfData:
        return XorOfData(v);
    }
    return std::nullopt;
}

} // namespace kavrel::sysex
