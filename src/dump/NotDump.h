#pragma once

#include "dump/Reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Telling a file that is no dump at all (a picture, an archive, a document) from a dump, so
// that it is refused in a word instead of read as hundreds of broken messages.
namespace kavrel::dump {

// How much of an input the judgement looks at: the whole input when it is shorter.
constexpr std::size_t kJudgedBytes = std::size_t{1} << 20;

// What the start of a file looks like, where its first bytes say so: "a PNG image",
// "a ZIP archive", "a PDF document"...; empty when they do not.
std::string LooksLike(const std::uint8_t* head, std::size_t size);

// "FILE does not look like a SysEx dump (it looks like a PNG image)": the words every
// refusal uses, after the file's name or another subject ("the file").
std::string NotADumpText(const std::string& subject, const NotADump& refusal);

// True when an input of `format` (as detected) starting with `head` must be judged: raw
// bytes that do not start with F0, or text that starts like a known kind of file.
bool NeedsJudging(Format format, const std::uint8_t* head, std::size_t size);

// Bytes of `data` that lie inside complete messages, F0 to F7 with nothing but data and
// realtime bytes between; with `more` the input goes on, so an open message at the end
// still counts (it may yet be completed).
std::uint64_t BytesInMessages(const std::uint8_t* data, std::size_t size, bool more);

// The judgement of an input whose format was detected, not given:
// - a MIDI file, and an input that starts with F0, is a dump;
// - hex text is one unless its first bytes look like a known kind of file;
// - other raw bytes are one when at least half of them (of the first kJudgedBytes) lie
//   inside complete messages.
std::optional<NotADump> Judge(Format format, const std::uint8_t* data, std::size_t size, bool more);

// The reading path's look ahead: the first block is judged with as many bytes after it as
// the judgement needs, read from the input; Next then gives the bytes read ahead before the
// rest of the input.
class JudgedInput {
public:
    // `head` holds the first `size` bytes already read from `next`. Without `judge` (the
    // caller named the format) nothing is judged and every input is taken.
    JudgedInput(Format format, bool judge, const std::uint8_t* head, std::size_t size,
                const ByteSource& next);
    const std::optional<NotADump>& refusal() const { return refusal_; }
    // Bytes read so far, the first block included.
    std::uint64_t bytesSeen() const { return seen_; }
    // As ByteSource: the input after the first block.
    std::size_t Next(std::uint8_t* buffer, std::size_t capacity);

private:
    const ByteSource& next_;
    std::vector<std::uint8_t> ahead_; // read ahead, after the first block
    std::size_t given_ = 0;           // of ahead_, already handed on by Next
    std::uint64_t seen_ = 0;
    std::optional<NotADump> refusal_;
};

} // namespace kavrel::dump
