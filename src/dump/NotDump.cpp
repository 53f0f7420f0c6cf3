/*
 * Decides whether an input is a SysEx dump at all, from the signatures of common file types and
 * from the share of its bytes that lie inside complete messages. Judge combines the two tests, and
 * NeedsJudging first lets through inputs that need neither. JudgedInput applies this to a stream:
 * it reads ahead as far as the judgement needs, then hands the extra bytes back through Next
 * before going on with the source, so that none are lost.
 */
#include "dump/NotDump.h"

#include <algorithm>
#include <cstring>

namespace kavrel::dump {

namespace {

// The length is stored beside the text rather than measured. A row whose kind is null is passed
// over by the search in LooksLike.
struct Signature {
    std::size_t at; // where the magic bytes lie
    const char* magic;
    std::size_t size;
    const char* kind;
};

// Kinds of file that are easy to tell by their first bytes and often dropped by mistake.
const Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1A\n", 8, "a PNG image"},
    {0, "\xFF\xD8\xFF", 3, "a JPEG image"},
    {0, "GIF87a", 6, "a GIF image"},
    {0, "GIF89a", 6, "a GIF image"},
    {0, "BM", 2, nullptr}, // too short alone: see LooksLike
    {0, "PK\x03\x04", 4, "a ZIP archive"},
    {0, "PK\x05\x06", 4, "a ZIP archive"},
    {0, "\x1F\x8B", 2, "a gzip archive"},
    {0, "7z\xBC\xAF\x27\x1C", 6, "a 7-Zip archive"},
    {0, "Rar!\x1A\x07", 6, "a RAR archive"},
    {257, "ustar", 5, "a tar archive"},
    {0, "%PDF-", 5, "a PDF document"},
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8, "an Office document"},
    {0, "ID3", 3, "an MP3 file"},
    {0, "fLaC", 4, "a FLAC file"},
    {0, "OggS", 4, "an Ogg file"},
    {0,
     "\x7F"
     "ELF",
     4, "a program"},
    {0, "MZ", 2, "a Windows program"},
};

bool Has(const std::uint8_t* head, std::size_t size, std::size_t at, const char* magic,
         std::size_t n) {
    // The length test comes first, so a short input simply does not match: the tar mark at 257
    // needs at least 262 bytes.
    return size >= at + n && std::memcmp(head + at, magic, n) == 0;
}

} // namespace

std::string LooksLike(const std::uint8_t* head, std::size_t size) {
    // RIFF holds many kinds; its form type says which.
    if (Has(head, size, 0, "RIFF", 4)) {
        if (Has(head, size, 8, "WAVE", 4))
            return "a WAV file";
        if (Has(head, size, 8, "AVI ", 4))
            return "an AVI video";
        if (Has(head, size, 8, "WEBP", 4))
            return "a WebP image";
        // Other RIFF forms, such as MIDI in RMID, get no name.
        return {};
    }
    // A bitmap: "BM", then its size and two reserved zero words.
    if (Has(head, size, 0, "BM", 2) && size >= 10 && head[6] == 0 && head[7] == 0 && head[8] == 0 &&
        head[9] == 0)
        return "a BMP image";
    for (const Signature& s : kSignatures) {
        if (s.kind && Has(head, size, s.at, s.magic, s.size))
            return s.kind;
    }
    return {};
}

std::string NotADumpText(const std::string& subject, const NotADump& refusal) {
    std::string text = subject + " does not look like a SysEx dump";
    if (!refusal.looksLike.empty())
        text += " (it looks like " + refusal.looksLike + ")";
    return text;
}

bool NeedsJudging(Format format, const std::uint8_t* head, std::size_t size) {
    switch (format) {
    case Format::Midi:
        return false;
    case Format::Raw:
        return size > 0 && head[0] != 0xF0;
    case Format::HexText:
        return !LooksLike(head, size).empty();
    }
    return false;
}

// Measures each message from its F0 to its F7, so realtime bytes in between count too. F0 43 F7
// adds 2 + 1 - 0 = 3.
std::uint64_t BytesInMessages(const std::uint8_t* data, std::size_t size, bool more) {
    std::uint64_t inside = 0;
    bool open = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b < 0x80 || b >= 0xF8)
            continue; // data, or a realtime byte that may stand anywhere
        if (b == 0xF7 && open)
            inside += i + 1 - start;
        // Any other status byte abandons the open message without counting it. In F0 01 90 F0 02
        // F7 only the last three bytes count. start matters only while open is true.
        open = b == 0xF0;
        start = i;
    }
    if (open && more)
        inside += size - start;
    return inside;
}

std::optional<NotADump> Judge(Format format, const std::uint8_t* data, std::size_t size,
                              bool more) {
    if (!NeedsJudging(format, data, size))
        return std::nullopt;
    // Doubling avoids rounding: of 7 bytes, 3 inside messages are too few (6 < 7) and 4 are
    // enough.
    if (format == Format::Raw && BytesInMessages(data, size, more) * 2 >= size)
        return std::nullopt;
    return NotADump{LooksLike(data, size)};
}

JudgedInput::JudgedInput(Format format, bool judge, const std::uint8_t* head, std::size_t size,
                         const ByteSource& next)
    : next_(next), given_(size), seen_(size) {
    // Without judgement ahead_ stays empty, so Next goes straight to the source.
    if (!judge || !NeedsJudging(format, head, size))
        return;
    bool more = true;
    // The caller already has the first block; it is kept here only to be judged. given_ starts at
    // its size, so Next does not deliver it twice.
    ahead_.assign(head, head + size);
    if (format == Format::Raw) {
        while (ahead_.size() < kJudgedBytes) {
            const std::size_t at = ahead_.size();
            // Makes room for a full read, then shrinks to what arrived. A read of 0 bytes is the
            // end of the input, and a message still open there no longer counts.
            ahead_.resize(kJudgedBytes);
            const std::size_t n = next_(ahead_.data() + at, kJudgedBytes - at);
            ahead_.resize(at + n);
            if (n == 0) {
                more = false;
                break;
            }
        }
    }
    seen_ = ahead_.size();
    refusal_ = Judge(format, ahead_.data(), ahead_.size(), more);
}

std::size_t JudgedInput::Next(std::uint8_t* buffer, std::size_t capacity) {
    // May return less than the capacity where the read-ahead bytes end. Once they are used up the
    // buffer is freed, and its size of 0 sends later calls to the source.
    if (given_ < ahead_.size()) {
        const std::size_t n = std::min(capacity, ahead_.size() - given_);
        std::memcpy(buffer, ahead_.data() + given_, n);
        given_ += n;
        if (given_ == ahead_.size())
            std::vector<std::uint8_t>().swap(ahead_);
        return n;
    }
    return next_(buffer, capacity);
}

} // namespace kavrel::dump
