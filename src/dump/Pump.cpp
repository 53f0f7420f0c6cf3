/*
 * Pulls bytes from a source, picks the scanner for their format and runs them through it to the
 * sink. Both ReadDump overloads only wrap their input as a ByteSource and leave the rest to Pump.
 * Pump fills one buffer for detection, may refuse the input there, and otherwise feeds that same
 * block first and later chunks after it, so the scanner sees the input from byte 0. The scanner's
 * counts, error and notes become the ReadStats returned.
 */
#include "dump/NotDump.h"
#include "dump/Reader.h"
#include "dump/detail/HexTextScanner.h"
#include "dump/detail/MidiScanner.h"
#include "dump/detail/RawScanner.h"

#include <algorithm>
#include <cstring>
#include <istream>

namespace kavrel::dump {

// ---- Whole inputs

std::unique_ptr<Scanner> MakeScanner(Format format, MessageSink sink, bool sourceOffsets) {
    switch (format) {
    case Format::Raw:
        return std::make_unique<RawScanner>(std::move(sink), sourceOffsets);
    case Format::Midi:
        return std::make_unique<MidiScanner>(std::move(sink), sourceOffsets);
    case Format::HexText:
        break;
    }
    return std::make_unique<HexTextScanner>(std::move(sink), sourceOffsets);
}

ReadStats Pump(const ByteSource& next, const MessageSink& sink, const ReadOptions& options,
               const PumpHooks& hooks) {
    ReadStats stats;
    const std::size_t chunk = options.chunkSize == 0 ? 1 : options.chunkSize;
    // The first read gathers enough for the format to be seen whatever the chunk size.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[std::max(chunk, kDetectBytes)]);
    std::size_t got = 0;
    // A source may hand over less than asked, so short reads are added up; only a read of 0 ends
    // the input.
    while (got < kDetectBytes) {
        const std::size_t n = next(buffer.get() + got, kDetectBytes - got);
        if (n == 0)
            break;
        got += n;
    }
    stats.format = options.format ? *options.format : DetectFormat(buffer.get(), got);
    // A picture or an archive is refused before a message is delivered.
    JudgedInput input(stats.format, !options.format, buffer.get(), got, next);
    if (input.refusal()) {
        stats.notADump = input.refusal();
        stats.error = ReadError{0, 0, 0, NotADumpText("the file", *input.refusal())};
        stats.bytesRead = input.bytesSeen();
        return stats;
    }
    std::unique_ptr<Scanner> scanner = hooks.makeScanner
                                           ? hooks.makeScanner(stats.format)
                                           : MakeScanner(stats.format, sink, options.sourceOffsets);
    bool stopped = false;
    while (got > 0) {
        if (hooks.chunk)
            hooks.chunk(buffer.get(), got);
        scanner->Feed(buffer.get(), got);
        stats.bytesRead += got;
        if (options.progress)
            options.progress(stats.bytesRead);
        if (scanner->error())
            break;
        // Asked after the error check, so a scanner that failed is not offered to the hook. False
        // ends the run without setting cancelled.
        if (hooks.fed && !hooks.fed(*scanner, stats.bytesRead)) {
            stopped = true;
            break;
        }
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
            stats.cancelled = true;
            break;
        }
        got = input.Next(buffer.get(), chunk);
    }
    // Finish would deliver a still open message as unterminated. After a stop or a cancel the
    // input may have more bytes, so that message is left undelivered instead.
    if (!scanner->error() && !stopped && !stats.cancelled)
        scanner->Finish();
    const ScanCounts counts = scanner->counts();
    stats.messages = counts.messages;
    stats.skipped = counts.skipped;
    stats.realtime = counts.realtime;
    stats.otherEvents = counts.otherEvents;
    stats.error = scanner->error();
    stats.notes = scanner->notes();
    return stats;
}

ReadStats ReadDump(std::istream& in, const MessageSink& sink, const ReadOptions& options) {
    const ByteSource next = [&in](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
        // The read that meets the end sets the stream's fail bit, yet gcount still tells how many
        // bytes it got; the call after it returns 0 here.
        if (!in)
            return 0;
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
        return static_cast<std::size_t>(in.gcount());
    };
    return Pump(next, sink, options);
}

ReadStats ReadDump(const std::uint8_t* data, std::size_t size, const MessageSink& sink,
                   const ReadOptions& options) {
    std::size_t at = 0;
    const ByteSource next = [&](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
        const std::size_t n = std::min(capacity, size - at);
        if (n > 0)
            std::memcpy(buffer, data + at, n);
        at += n;
        return n;
    };
    return Pump(next, sink, options);
}

} // namespace kavrel::dump
