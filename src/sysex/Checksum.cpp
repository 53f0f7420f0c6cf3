#include "Checksum.h"

#include "sysex/Fold.h"

#include <cstring>

namespace kavrel::sysex {

namespace {
constexpr std::uint8_t kEox = 0xF7;
}

namespace {

// Index of the first 0xF7 at or after `from`, or the size when there is none.
std::size_t FindEox(const Bytes& v, std::size_t from) {
    if (from >= v.size())
        return v.size();
    const void* hit = std::memchr(v.data() + from, kEox, v.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - v.data())
               : v.size();
}

} // namespace

std::optional<std::uint8_t> SumOfData(const Bytes& v) {
    // The scan adds v[0..k] and stops where v[k + 2] is the first F7 from v[2] on.
    const std::size_t eox = FindEox(v, 2);
    if (eox >= v.size())
        return std::nullopt;
    return Sum7(SumBytes(v.data(), eox - 1));
}

std::optional<std::uint8_t> ComplementOfSum(const Bytes& v) {
    const auto r = SumOfData(v);
    if (!r)
        return std::nullopt;
    return Complement7(*r);
}

std::optional<std::uint8_t> XorOfData(const Bytes& v) {
    // v[1] XOR v[2..k], stopping where v[k + 2] is the first F7 from v[4] on.
    const std::size_t eox = FindEox(v, 4);
    if (eox >= v.size())
        return std::nullopt;
    return static_cast<std::uint8_t>(XorBytes(v.data() + 1, eox - 2) & 0x7F);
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
