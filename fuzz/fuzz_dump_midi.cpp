// The MIDI file reader: any bytes after "MThd". Every data byte of a message comes from its
// recorded offset; errors name an offset inside the file.
#include "dump_common.h"

#include <cstring>

using namespace dumpfuzz;
using kavrel::dump::Format;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes file = {'M', 'T', 'h', 'd'};
    file.insert(file.end(), data, data + size);
    const Run r = Read(file.data(), file.size(), Format::Midi, 64);
    if (r.stats.error)
        FUZZ_CHECK(r.stats.error->offset <= file.size());
    for (const Msg& m : r.messages) {
        CheckShape(m);
        FUZZ_CHECK(m.offset <= file.size());
        FUZZ_CHECK(file[m.sources[0]] == 0xF0);
        for (std::size_t i = 1; i < m.bytes.size(); ++i)
            FUZZ_CHECK(file[m.sources[i]] == m.bytes[i]);
    }
    return 0;
}
