#pragma once

#include "dump/Reader.h"
#include "dump/Recognise.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Writers of SysEx messages in the three formats the readers take. Only the messages' bytes
// are written, exactly as given: reading the output back gives the same messages, byte for
// byte, in every format (an unterminated message stays unterminated).
namespace kavrel::dump {

// The Standard MIDI File's timing: 1000 ticks a quarter note at 60 beats a minute (a tempo
// of 1,000,000 microseconds a quarter), so that one tick is exactly one millisecond and a
// time in milliseconds is a whole number of ticks.
constexpr std::uint16_t kSmfTicksPerQuarter = 1000;
constexpr std::uint32_t kSmfMicrosPerQuarter = 1000000;

// Messages without times of their own are spaced as a MIDI cable takes them (320 us a byte)
// plus this pause, the default pause of sending: a sequencer that plays the file back sends
// no faster than an instrument takes in.
constexpr std::uint64_t kSmfDefaultPauseMicros = 20000;

// The longest message a SysEx event can hold: the bytes after F0 must fit a 4-byte length.
constexpr std::uint64_t kSmfMaxMessage = 0x0FFFFFFFull + 1;

// Writes messages one at a time in one format. Raw .syx and hex text go to the stream as they
// come; a MIDI file is held until Finish, since its track's length leads it.
class DumpWriter {
public:
    virtual ~DumpWriter() = default;
    // Adds one message: F0 first, F7 last unless it is unterminated. `micros` is its time
    // from the start of the dump where the source has times (non-decreasing); only a MIDI
    // file keeps it. False, with error() saying why, when the format cannot hold the message.
    virtual bool Add(const std::uint8_t* data, std::size_t size,
                     std::optional<std::uint64_t> micros = std::nullopt) = 0;
    // Writes what is held; after it nothing may be added. False with error() when the whole
    // dump does not fit the format. A failing stream is the caller's to check.
    virtual bool Finish() = 0;
    const std::string& error() const { return error_; }

protected:
    std::string error_;
};

// A writer of `format` to `out`, which must be a binary stream (a hex text's lines end with
// a line feed alone, on every system).
std::unique_ptr<DumpWriter> MakeWriter(Format format, std::ostream& out);

// Hex text of one message: two capital digits a byte, single spaces between, no line end
// ("F0 41 10 F7"), as the program shows and copies messages.
std::string HexLine(const std::uint8_t* data, std::size_t size);

// The name of one message's own .syx file: "007 Roland 42 DT1.syx". The number has three
// digits, or as many as `last` (the dump's last number) needs, so that the names sort in the
// dump's order; then come the maker, the model and the command as the recogniser gives them,
// where the message has them. Characters a file name cannot hold on some system (/ \ : * ? "
// < > | and control characters) become '_'; the name has at most 255 bytes of UTF-8.
std::string MessageFileName(std::uint64_t number, std::uint64_t last, const Recognition& r);

// The file name extension of a format, with its dot: ".syx", ".mid" or ".txt".
const char* FormatExtension(Format format);

} // namespace kavrel::dump
