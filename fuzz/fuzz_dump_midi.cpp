// The MIDI file reader: any bytes after "MThd" (an even first byte) or any bytes at all (an
// odd one: RIFF and MacBinary wrappers). Every data byte of a message comes from its recorded
// offset; errors name an offset inside the file; where chunks split never changes the result.
#include "dump_common.h"

#include <cstring>

using namespace dumpfuzz;
using kavrel::dump::Format;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    Bytes file;
    if (data[0] % 2 == 0)
        file = {'M', 'T', 'h', 'd'};
    file.insert(file.end(), data + 1, data + size);
    const Run r = Read(file.data(), file.size(), Format::Midi, 64);
    const Run chunked = Read(file.data(), file.size(), Format::Midi, ChunkFrom(data[0] / 2));
    FUZZ_CHECK(r.messages == chunked.messages);
    FUZZ_CHECK(r.stats.error.has_value() == chunked.stats.error.has_value());
    FUZZ_CHECK(r.stats.notes == chunked.stats.notes);
    FUZZ_CHECK(r.stats.skipped == chunked.stats.skipped);
    if (r.stats.error) {
        FUZZ_CHECK(r.stats.error->offset <= file.size());
        FUZZ_CHECK(r.stats.error->text == chunked.stats.error->text);
    }
    for (const Msg& m : r.messages) {
        CheckShape(m);
        FUZZ_CHECK(m.offset <= file.size());
        FUZZ_CHECK(file[m.sources[0]] == 0xF0);
        for (std::size_t i = 1; i < m.bytes.size(); ++i)
            FUZZ_CHECK(file[m.sources[i]] == m.bytes[i]);
    }
    return 0;
}
