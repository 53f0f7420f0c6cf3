// SysEx line evaluation with each method (or none) and any start byte.
// Input: one byte choosing the method and how the start byte is read, four bytes of start
// byte, then the line text.
#include "check.h"
#include "sysex/Line.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

using namespace kavrel::sysex;

namespace {

// Two-digit bytes separated by single spaces: the layout Replace CS is made for, where the
// last five characters are exactly the old checksum byte, a space and F7.
bool IsByteLayout(const Evaluation& e) {
    if (e.endsInLoneDigit || e.byteCount < 1 ||
        e.line.size() != static_cast<std::size_t>(e.byteCount) * 3 - 1)
        return false;
    for (std::size_t i = 2; i < e.line.size(); i += 3) {
        if (e.line[i] != ' ')
            return false;
    }
    return true;
}

void CheckReplaceChecksum(const Evaluation& e, std::int32_t start, std::optional<Method> method) {
    // The scan stops at the first F7 two places ahead, so an old checksum byte of F7 may end
    // it early; once replaced by a 7-bit byte the scan runs on and the sum differs.
    if (!e.checksum || !IsByteLayout(e) || e.byteBeforeLast == 0xF7)
        return;
    const auto fixed = ReplaceChecksum(e.line, *e.checksum);
    FUZZ_CHECK(fixed.has_value());
    const std::string& replaced = *fixed;
    FUZZ_CHECK(replaced.size() == e.line.size());
    const Evaluation again = Evaluate(replaced, start, method);
    FUZZ_CHECK(again.line == replaced);
    FUZZ_CHECK(again.display == Display::Complete);
    FUZZ_CHECK(again.checksum == e.checksum);
    FUZZ_CHECK(ChecksumMatches(again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[5] = {};
    std::memcpy(head, data, std::min<std::size_t>(size, 5));
    const std::string text(reinterpret_cast<const char*>(data) + std::min<std::size_t>(size, 5),
                           size - std::min<std::size_t>(size, 5));

    std::optional<Method> method;
    if ((head[0] & 3) != 3)
        method = static_cast<Method>(head[0] & 3);
    std::int32_t start = static_cast<std::int8_t>(head[1]); // near the line most of the time
    if (head[0] & 4) {
        std::uint32_t u = 0;
        std::memcpy(&u, head + 1, 4);
        start = static_cast<std::int32_t>(u);
    }

    const Evaluation e = Evaluate(text, start, method);
    // The vector fast paths give exactly what the character walk gives.
    const Evaluation reference = detail::EvaluateByCharacter(text, start, method);
    FUZZ_CHECK(e.line == reference.line && e.display == reference.display);
    FUZZ_CHECK(e.byteCount == reference.byteCount && e.values == reference.values);
    FUZZ_CHECK(e.checksum == reference.checksum && e.writeBack == reference.writeBack);
    FUZZ_CHECK(e.badNumber == reference.badNumber &&
               e.endsInLoneDigit == reference.endsInLoneDigit);
    FUZZ_CHECK(e.lastByte == reference.lastByte && e.byteBeforeLast == reference.byteBeforeLast);
    FUZZ_CHECK(e.line == TidyLine(text));
    FUZZ_CHECK(e.line.size() <= text.size());
    FUZZ_CHECK(e.byteCount >= 0 && static_cast<std::size_t>(e.byteCount) * 2 <= e.line.size());
    if (e.display != Display::Error && !e.badNumber) {
        const std::int32_t skipped = std::clamp(start, 0, e.byteCount);
        FUZZ_CHECK(e.values.size() == static_cast<std::size_t>(e.byteCount - skipped));
    }
    FUZZ_CHECK(e.checksum.has_value() == (e.display == Display::Complete));
    if (e.checksum) {
        FUZZ_CHECK(method.has_value());
        FUZZ_CHECK(*e.checksum <= 127);
        FUZZ_CHECK(e.writeBack);
    }
    if (ChecksumMatches(e))
        FUZZ_CHECK(e.lastByte == 0xF7 && e.byteBeforeLast == *e.checksum);
    if (e.writeBack) {
        // The window writes the tidied line back and evaluates it once more: nothing moves.
        const Evaluation again = Evaluate(e.line, start, method);
        FUZZ_CHECK(again.line == e.line);
        FUZZ_CHECK(again.checksum == e.checksum && again.byteCount == e.byteCount);
    }
    CheckReplaceChecksum(e, start, method);
    return 0;
}
