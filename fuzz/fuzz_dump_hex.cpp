// The hex text reader: any text (UTF-8 or UTF-16), any chunk size. Each byte comes from two hex
// digits at its offset; errors name a place inside the text; where chunks split never changes the
// result.
#include "dump_common.h"

using namespace dumpfuzz;
using kavrel::dump::Format;

namespace {
int Digit(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Run whole = Read(data, size, Format::HexText, 4096);
    const Run chunked = Read(data, size, Format::HexText, size > 0 ? ChunkFrom(data[0]) : 1);
    FUZZ_CHECK(whole.messages == chunked.messages);
    FUZZ_CHECK(whole.stats.error.has_value() == chunked.stats.error.has_value());
    if (whole.stats.error) {
        const auto& e = *whole.stats.error;
        FUZZ_CHECK(e.offset == chunked.stats.error->offset && e.text == chunked.stats.error->text);
        FUZZ_CHECK(e.offset < size && e.line >= 1 && e.column >= 1);
    }
    // UTF-16 text (after its byte order mark) has its digits two bytes apart.
    const bool utf16 =
        size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    const std::uint64_t width = utf16 ? 2 : 1;
    for (const Msg& m : whole.messages) {
        CheckShape(m);
        FUZZ_CHECK(m.offset == m.sources[0]);
        for (std::size_t i = 0; i < m.bytes.size(); ++i) {
            const std::uint64_t at = m.sources[i];
            FUZZ_CHECK(at + width < size);
            FUZZ_CHECK(Digit(data[at]) >= 0 && Digit(data[at + width]) >= 0);
            FUZZ_CHECK((Digit(data[at]) << 4 | Digit(data[at + width])) == m.bytes[i]);
        }
    }
    return 0;
}
