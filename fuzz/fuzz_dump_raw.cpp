// The raw .syx reader: any bytes, any chunk size. Every byte is in a message, skipped or a
// dropped realtime byte; where chunks split never changes the result.
#include "dump_common.h"

using namespace dumpfuzz;
using kavrel::dump::Format;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Run whole = Read(data, size, Format::Raw, 4096);
    const Run chunked = Read(data, size, Format::Raw, size > 0 ? ChunkFrom(data[0]) : 1);
    FUZZ_CHECK(whole.messages == chunked.messages);
    FUZZ_CHECK(whole.stats.skipped == chunked.stats.skipped);
    FUZZ_CHECK(whole.stats.realtime == chunked.stats.realtime);
    std::uint64_t inMessages = 0;
    for (const Msg& m : whole.messages) {
        CheckShape(m);
        FUZZ_CHECK(m.offset == m.sources[0]);
        for (std::size_t i = 0; i < m.bytes.size(); ++i)
            FUZZ_CHECK(m.sources[i] < size && data[m.sources[i]] == m.bytes[i]);
        inMessages += m.bytes.size();
    }
    FUZZ_CHECK(inMessages + whole.stats.skipped + whole.stats.realtime == size);
    FUZZ_CHECK(!whole.stats.error && whole.stats.bytesRead == size);
    return 0;
}
