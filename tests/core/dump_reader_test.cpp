// Reading raw .syx, MIDI files and hex text into messages.
#include "dump_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

using namespace kavrel::dump;
using namespace dumptest;

// Runs the raw reader over one input that holds each way a message can begin, end or be
// interrupted, then checks messages, offsets and counters against positions counted by hand.
TEST(DumpRaw, HeaderProgramChangesRealtimeAndCutMessages) {
    const Bytes input = Join({
        Bytes(128, 0x00),                        // a 128-byte header before the first F0
        Hex("F0 41 10 42 12 40 00 7F 00 41 F7"), // offset 128
        Hex("C0 05"),                            // a program change between dumps
        Hex("F0 43 F8 10 FE 4C F7"),             // realtime inside: dropped and counted
        Hex("F0 F7"),                            // a message of length 2
        Hex("F0 7E 01 90 3C"),                   // cut off by a note-on status
        Hex("F0 01 02"),                         // cut off by the end of the input
    });
    // Told raw: judged from its content, the header outweighs the messages.
    EXPECT_EQ(DetectFormat(input.data(), input.size()), Format::Raw);
    ReadOptions raw;
    raw.format = Format::Raw;
    const Read r = ReadAll(input, raw);
    ASSERT_EQ(r.messages.size(), 5u);
    // Offsets count from the start of the input, not from the first message, and a raw message's
    // offset is that of its F0.
    EXPECT_EQ(r.messages[0].offset, 128u);
    EXPECT_TRUE(r.messages[0].terminated);
    EXPECT_EQ(r.messages[1].bytes, Hex("F0 43 10 4C F7"));
    EXPECT_EQ(r.messages[1].offset, 141u);
    // The message starts at 128 + 11 + 2 = 141. The F8 at 143 and the FE at 145 are missing from
    // the list, so each remaining byte still maps to its own place in the input.
    EXPECT_EQ(r.messages[1].sources, (std::vector<std::uint64_t>{141, 142, 144, 146, 147}));
    EXPECT_EQ(r.messages[2].bytes, Hex("F0 F7"));
    EXPECT_TRUE(r.messages[2].terminated);
    EXPECT_EQ(r.messages[3].bytes, Hex("F0 7E 01"));
    EXPECT_FALSE(r.messages[3].terminated);
    EXPECT_EQ(r.messages[4].bytes, Hex("F0 01 02"));
    EXPECT_FALSE(r.messages[4].terminated);
    // Numbers count from 1 and include messages that were cut off.
    EXPECT_EQ(r.messages[4].number, 5u);
    // Skipped: the header, C0 05, and 90 3C after the cut message.
    EXPECT_EQ(r.stats.skipped, 128u + 2u + 2u);
    EXPECT_EQ(r.stats.realtime, 2u);
    // Counts what was read, so skipped and realtime bytes are part of it.
    EXPECT_EQ(r.stats.bytesRead, input.size());
}

TEST(DumpRaw, ResultDoesNotDependOnChunkSize) {
    const Bytes input = Join({Hex("00 F0"), Data(300, 1), Hex("F8 F7 C0 01 F0 10 FF"), Data(40, 2),
                              Hex("F7 F0 F0 F7 F7"), Data(5, 3), Hex("F0 02")});
    const Read whole = ReadAll(input);
    // A chunk of 1 puts a break between any two bytes, so whatever the reader knows about an open
    // message has to survive from one chunk to the next.
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 301u}) {
        ReadOptions o;
        o.chunkSize = chunk;
        const Read r = ReadAll(input, o);
        ASSERT_EQ(r.messages.size(), whole.messages.size()) << chunk;
        for (std::size_t i = 0; i < r.messages.size(); ++i) {
            EXPECT_EQ(r.messages[i].bytes, whole.messages[i].bytes) << chunk;
            EXPECT_EQ(r.messages[i].sources, whole.messages[i].sources) << chunk;
            EXPECT_EQ(r.messages[i].terminated, whole.messages[i].terminated) << chunk;
        }
        EXPECT_EQ(r.stats.skipped, whole.stats.skipped);
        EXPECT_EQ(r.stats.realtime, whole.stats.realtime);
    }
    // Fixes the reference itself, as the loop only shows that the runs agree. The five are the
    // 300-byte dump, the one with FF inside, an F0 cut off by the next F0, F0 F7, and F0 02 cut
    // off by the end.
    EXPECT_EQ(whole.messages.size(), 5u);
    EXPECT_EQ(whole.stats.realtime, 2u);
}

TEST(DumpRaw, EmptyAndNoF0) {
    const Read empty = ReadAll(Bytes{});
    EXPECT_TRUE(empty.messages.empty());
    EXPECT_FALSE(empty.stats.error);
    // No F0 and nothing in messages: no dump at all, unless the caller says it is raw.
    const Read noSox = ReadAll(Hex("00 01 C0 05 F7 F8"));
    EXPECT_EQ(noSox.stats.format, Format::Raw);
    EXPECT_TRUE(noSox.messages.empty());
    // The format alone does not tell that nothing was found: it still says Raw, and this flag
    // makes the difference.
    EXPECT_TRUE(noSox.stats.notADump);
    ReadOptions raw;
    raw.format = Format::Raw;
    const Read told = ReadAll(Hex("00 01 C0 05 F7 F8"), raw);
    EXPECT_FALSE(told.stats.error);
    // All six bytes count, F8 too: a realtime byte outside a message is skipped like any other
    // byte there.
    EXPECT_EQ(told.stats.skipped, 6u);
}

// Bytes above 7F do not rule out text, as the UTF-8 comment shows, and status bytes ahead of the
// first F0 do not rule out a raw dump. Empty input counts as hex text.
TEST(DumpFormat, ChosenFromContent) {
    struct Case {
        Bytes prefix;
        Format format;
    } cases[] = {
        {Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6}, Format::Midi},
        {Hex("F0 41 F7"), Format::Raw},
        {Join({Bytes(128, 0), Hex("F0")}), Format::Raw}, // a MacBinary-style header
        {Hex("C0 05 F0 01 F7"), Format::Raw},            // a program change first
        {Bytes{'F', '0', ' ', '4', '1'}, Format::HexText},
        {Bytes{'#', ' ', 0xC3, 0xA9, '\r', '\n', '4', '1'}, Format::HexText}, // UTF-8 comment
        {Bytes{}, Format::HexText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectFormat(c.prefix.data(), c.prefix.size()), c.format);
}

TEST(DumpHexText, DecorationsCommentsAndOffsets) {
    const std::string text = "# bank 1\n0xF0, $41 10h 42\t12 4000 7f00 41 F7 ! \n";
    const std::string good = "# bank 1\n0xF0, $41 10h 42\t12 4000 7f00 41 F7\r\nf0 F7 # end\n";
    const Read r = ReadAll(good);
    ASSERT_FALSE(r.stats.error) << r.stats.error->text;
    EXPECT_EQ(r.stats.format, Format::HexText);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].bytes, Hex("F0 41 10 42 12 40 00 7F 00 41 F7"));
    // The first line with its line end takes 9 bytes, so 0xF0 begins at 9 and its first digit is
    // at 11. A byte's offset is that of its first digit, not of a prefix such as 0x or $.
    EXPECT_EQ(r.messages[0].offset, 11u); // the F of 0xF0
    EXPECT_EQ(r.messages[0].sources[1], 16u);
    EXPECT_EQ(r.messages[0].sources[5], 29u); // 40 of 4000
    // Digits written together are split into pairs, so 4000 gives two bytes, two characters apart.
    EXPECT_EQ(r.messages[0].sources[6], 31u);
    EXPECT_EQ(r.messages[1].bytes, Hex("F0 F7"));
    // '!' is neither a separator nor a comment.
    const Read bad = ReadAll(text);
    ASSERT_TRUE(bad.stats.error);
    EXPECT_EQ(bad.stats.error->line, 2u);
    // The '!' is at offset 45 and its line starts at 9, so its column is 45 - 9 + 1 = 37. The tab
    // before it counts as one column.
    EXPECT_EQ(bad.stats.error->column, 37u);
}

namespace {

// A hex text that cannot be read, and where and why its error says it fails.
struct TextError {
    const char* text;
    // Both count from 1.
    std::uint64_t line, column;
    // Only a part of the error's text; the check searches for it, so the wording around it may
    // change.
    const char* what;
};

// Reads the text and checks its error; returns the error for further checks.
kavrel::dump::ReadError ExpectTextError(const TextError& c) {
    const Read r = ReadAll(std::string(c.text));
    // An EXPECT with an early return, because the ASSERT macros return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_TRUE(r.stats.error) << c.text;
    if (!r.stats.error)
        return {};
    EXPECT_EQ(r.stats.error->line, c.line) << c.text;
    EXPECT_EQ(r.stats.error->column, c.column) << c.text;
    EXPECT_NE(r.stats.error->text.find(c.what), std::string::npos) << r.stats.error->text;
    return *r.stats.error;
}

} // namespace

TEST(DumpHexText, ErrorsNameLineAndColumn) {
    // For a malformed byte the column is where its digits or its prefix begin, not where the fault
    // shows: in F0 412 F7 it is 4, the start of 412. For an unexpected character it is that
    // character's own column.
    const TextError cases[] = {
        {"F0 41 4 F7", 1, 7, "odd number of hex digits"},
        {"F0 412 F7", 1, 4, "odd number of hex digits"},
        {"F0\n 0x F7", 2, 2, "prefix without hex digits"},
        {"F0 $", 1, 4, "prefix without hex digits"},
        {"F0 41\n10 zz", 2, 4, "unexpected character 'z'"},
        {"F0 0x4111", 1, 4, "a prefixed byte needs two hex digits"},
        {"F0 4h", 1, 4, "a byte written with h needs two hex digits"},
        {"F0 41hh", 1, 7, "unexpected character 'h'"},
        {"F0 -1", 1, 4, "unexpected character '-'"},
    };
    for (const TextError& c : cases) {
        const auto error = ExpectTextError(c);
        EXPECT_NE(error.text.find("line " + std::to_string(c.line)), std::string::npos);
    }
}

TEST(DumpHexText, ChunkSizeDoesNotMatter) {
    const std::string text = "0xF0 0x41 $10 42h # c\n12,40,00,7F,00,41,F7 F0 01 F8 02 F7 F0 05";
    const Read whole = ReadAll(text);
    // The third message is F0 05, cut off by the end of the text.
    ASSERT_EQ(whole.messages.size(), 3u);
    EXPECT_EQ(whole.messages[1].bytes, Hex("F0 01 02 F7"));
    EXPECT_EQ(whole.stats.realtime, 1u);
    // Chunks of 1 split a prefix from its digits, the two digits of a byte, and a byte from its h.
    for (std::size_t chunk : {1u, 2u, 5u}) {
        ReadOptions o;
        o.chunkSize = chunk;
        const Read r = ReadAll(text, o);
        ASSERT_EQ(r.messages.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.messages[i].bytes, whole.messages[i].bytes);
            EXPECT_EQ(r.messages[i].sources, whole.messages[i].sources);
        }
    }
}

TEST(DumpMidi, TracksRunningStatusMetasAndPackets) {
    const Bytes gs = Hex("F0 41 10 42 12 40 00 7F 00 41 F7");
    // In the event after the SysEx, 81 00 is a delta time of two bytes, 1 x 128 + 0, and 40 00 are
    // the data bytes of another 90 event whose status byte is left out.
    const Bytes track1 = Join({
        Hex("00 FF 03 04 4E 61 6D 65"), // meta: track name
        Hex("00 90 3C 40 10 3E 40"),    // note on, then running status
        SysexEvent(gs),
        Hex("81 00 40 00"),       // running status after a SysEx event, as real files do
        F7Event(Hex("F8 01 02")), // an escape: skipped
        // A packet split in three: joined into one message.
        Join({Hex("00 F0"), Vlq(3), Hex("43 10 4C")}),
        Hex("00 C0 05"),
        F7Event(Hex("00 00")),
        F7Event(Hex("7E 00 F7")),
    });
    // Its F0 packet has no F7 and the track ends after it, so the message stays unterminated.
    const Bytes track2 = Join({Hex("00 B0 07 64"), Join({Hex("00 F0"), Vlq(2), Hex("7E 7F")})});
    const Bytes file = Smf({track1, track2});
    const Read r = ReadAll(file);
    ASSERT_FALSE(r.stats.error) << r.stats.error->text;
    EXPECT_EQ(r.stats.format, Format::Midi);
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[0].bytes, gs);
    // The offset of the event's first data byte: 14 (MThd) + 8 (MTrk header) + 8 + 7 + 3.
    EXPECT_EQ(r.messages[0].offset, 14u + 8u + 8u + 7u + 3u);
    // Unlike in a raw dump, the offset points at the byte after F0: in a MIDI file the event's
    // length stands between F0 and the data.
    EXPECT_EQ(file[r.messages[0].offset], 0x41);
    // The three packets are joined although a program change lies between the first two; only the
    // F7 that ends the last packet closes the message.
    EXPECT_EQ(r.messages[1].bytes, Hex("F0 43 10 4C 00 00 7E 00 F7"));
    EXPECT_TRUE(r.messages[1].terminated);
    // Starts at 1, since only the data bytes are checked against the file here.
    for (std::size_t i = 1; i < r.messages[1].bytes.size(); ++i)
        EXPECT_EQ(file[r.messages[1].sources[i]], r.messages[1].bytes[i]);
    EXPECT_EQ(r.messages[2].bytes, Hex("F0 7E 7F")); // the track ends inside the packet
    EXPECT_FALSE(r.messages[2].terminated);
    // These are the three bytes of the escape F8 01 02. It follows a finished message, so there is
    // nothing it could continue.
    EXPECT_EQ(r.stats.skipped, 3u);
}

TEST(DumpMidi, BadFilesNameTheOffset) {
    // 8 bytes of chunk header and 6 of data, so the next chunk begins at 14 and its first event at
    // 22.
    const Bytes header = Chunk("MThd", Hex("00 00 00 01 00 60"));
    struct Case {
        const char* name;
        Bytes file;
        // Where the faulty item starts, not where reading stopped. A bad chunk after a 4-byte
        // track is at 14 + 8 + 4 = 26; an event with a bad length is at its status byte, 22 + 1 =
        // 23, after the delta time.
        std::uint64_t offset;
        const char* what;
    } cases[] = {
        {"truncated inside a chunk", Join({header, Hex("4D 54 72 6B 00 00 00 10 00 90 3C")}), 14,
         "chunk length runs past the end of the file"},
        {"chunk header cut short", Join({header, Hex("4D 54 72")}), 14, "chunk header cut short"},
        {"chunk length past the end",
         Join({header, Chunk("MTrk", Hex("00 90 3C 40")), Hex("4D 54 72 6B 7F FF FF FF 00")}), 26,
         "chunk length runs past the end of the file"},
        {"5-byte variable-length number",
         Join({header, Chunk("MTrk", Hex("81 81 81 81 01 90 3C 40"))}), 22,
         "variable-length number longer than 4 bytes"},
        {"running status before any status", Join({header, Chunk("MTrk", Hex("00 3C 40"))}), 23,
         "running status before any status byte"},
        {"event past its chunk", Join({header, Chunk("MTrk", Hex("00 F0 05 41 F7"))}), 23,
         "event length runs past the end of its chunk"},
        {"short header", Hex("4D 54 68 64 00 00 00 02 00 00"), 0,
         "MIDI file header of 2 bytes, shorter than 6"},
        {"header of 5",
         Join({Chunk("MThd", Hex("00 00 00 01 00")), Chunk("MTrk", Hex("00 C0 01"))}), 0,
         "MIDI file header of 5 bytes, shorter than 6"},
        {"not a MIDI file", Hex("4D 54 72 6B 00 00 00 00"), 0, "no MIDI file header"},
        {"RIFF without RMID", Join({Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}}), 0,
         "a RIFF file that holds no MIDI file"},
    };
    for (const Case& c : cases) {
        ReadOptions midi;
        // Set outright, so that inputs without a MIDI header are still read as MIDI and reach the
        // errors expected of them.
        midi.format = Format::Midi;
        const Read r = ReadAll(c.file, midi);
        ASSERT_TRUE(r.stats.error) << c.name;
        EXPECT_EQ(r.stats.error->offset, c.offset) << c.name;
        EXPECT_NE(r.stats.error->text.find(c.what), std::string::npos) << r.stats.error->text;
        EXPECT_NE(r.stats.error->text.find("offset " + std::to_string(c.offset)),
                  std::string::npos);
    }
}

// The packet ends in F7 but has no F0, neither its own nor one left open by an earlier event, so
// its four bytes make no message.
TEST(DumpMidi, F7WithNothingToContinueIsSkipped) {
    const Read r = ReadAll(Smf({F7Event(Hex("41 10 42 F7"))}));
    EXPECT_FALSE(r.stats.error);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.stats.skipped, 4u);
}

TEST(DumpRead, ProgressAndCancelFromAStream) {
    const Bytes input = Join({Hex("F0 01 F7"), Data(5000, 4), Hex("F0 02 F7")});
    std::istringstream in(Text(input));
    std::vector<std::uint64_t> progress;
    ReadOptions o;
    // The input has 3 + 5000 + 3 = 5006 bytes, so it takes several chunks, with one message in the
    // first and the other at the very end.
    o.chunkSize = 1000;
    o.progress = [&](std::uint64_t n) { progress.push_back(n); };
    std::size_t count = 0;
    const ReadStats s = ReadDump(
        in, [&](const Message&) { ++count; }, o);
    EXPECT_EQ(count, 2u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), input.size());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // A new stream, because the first has been read to its end.
    std::istringstream again(Text(input));
    std::atomic<bool> cancel{true};
    o.cancel = &cancel;
    count = 0;
    const ReadStats c = ReadDump(
        again, [&](const Message&) { ++count; }, o);
    EXPECT_TRUE(c.cancelled);
    EXPECT_LT(c.bytesRead, input.size());
    // With the flag set from the start, the first 1000 bytes are still read and handled, and they
    // hold the first message only.
    EXPECT_EQ(count, 1u); // the first chunk was read before the flag was seen
}

namespace {

// Its checksum fits: 40 + 00 + 7F + 00 + 41 = 100 hex, whose low seven bits are zero.
const Bytes kGs = Hex("F0 41 10 42 12 40 00 7F 00 41 F7");

// RIFF stores lengths with the low byte first, so 3 becomes 03 00 00 00; MIDI chunk lengths have
// the high byte first.
Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// A RIFF RMID file around a MIDI file, with a chunk of its own before the data.
Bytes Rmid(const Bytes& smf) {
    // The first chunk says 3 bytes but takes 4, as RIFF pads odd chunks to an even length. A
    // reader that moves on by the stated length alone would miss the data chunk by one byte.
    Bytes body =
        Join({Bytes{'R', 'M', 'I', 'D'}, Bytes{'I', 'N', 'F', 'O'}, Le32(3), Hex("01 02 03 00"),
              Bytes{'d', 'a', 't', 'a'}, Le32(static_cast<std::uint32_t>(smf.size())), smf});
    if (smf.size() % 2 != 0)
        body.push_back(0);
    // The outer length covers everything after itself, from RMID to the padding.
    return Join({Bytes{'R', 'I', 'F', 'F'}, Le32(static_cast<std::uint32_t>(body.size())), body});
}

// A MacBinary file: a 128-byte header naming the data fork's length, the fork, padding and a
// resource fork.
Bytes MacBinary(const Bytes& smf) {
    Bytes header(128, 0);
    const std::string name = "song.mid";
    // The length of the name comes first, then the name from byte 2. The type is at 65 and the
    // data fork's length at 83, high byte first.
    header[1] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), header.begin() + 2);
    const Bytes type{'M', 'i', 'd', 'i'};
    std::copy(type.begin(), type.end(), header.begin() + 65);
    const Bytes length = Be32(static_cast<std::uint32_t>(smf.size()));
    std::copy(length.begin(), length.end(), header.begin() + 83);
    Bytes file = Join({header, smf});
    // Rounds up to whole blocks of 128: 168 bytes become (168 + 127) / 128 * 128 = 256, and 256
    // stay 256.
    file.resize((file.size() + 127) / 128 * 128, 0);
    // Lies beyond the data fork's length. Its F0 must not turn up as a message, which holds only
    // if reading stops at that length.
    return Join({file, Hex("00 00 01 00 F0 41 10 42 AA BB")}); // a resource fork
}

} // namespace

TEST(DumpMidi, TrackMessagesArriveBeforeTheFileEnds) {
    // A message is handed on while its track is read, never after the whole file.
    const Bytes file = Smf({SysexEvent(kGs), Join({Hex("00 90 3C 40"), Data(0, 0)}),
                            Join({Hex("00 C0 01"), F7Event(Data(20000, 5))})});
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        std::size_t given = 0;
        std::size_t givenAtFirst = 0;
        const ByteSource next = [&](std::uint8_t* buffer, std::size_t capacity) {
            // At the end of the file this is 0, which tells the reader that no more bytes follow.
            const std::size_t n = std::min(capacity, file.size() - given);
            std::copy(file.begin() + static_cast<std::ptrdiff_t>(given),
                      file.begin() + static_cast<std::ptrdiff_t>(given + n), buffer);
            given += n;
            return n;
        };
        ReadOptions o;
        o.chunkSize = chunk;
        // The sink notes how much had been handed out when the first message arrived; 0 stands for
        // no message yet, and later messages leave the value alone.
        const ReadStats s = Pump(
            next, [&](const Message&) { givenAtFirst = givenAtFirst ? givenAtFirst : given; }, o);
        ASSERT_FALSE(s.error) << s.error->text;
        EXPECT_EQ(s.messages, 1u);
        // The 20,000 bytes of the second track make up nearly the whole file, so with chunks of
        // 4096 the message has to come within the first two reads.
        EXPECT_LT(givenAtFirst, file.size() / 2) << chunk;
        EXPECT_EQ(s.skipped, 20000u);
    }
}

TEST(DumpMidi, ChunkSizeDoesNotMatter) {
    // Sent in two packets: bytes 1 to 6 in the F0 event and the rest, with the closing F7, in an
    // F7 event after a note. The F0 itself is not part of the event's length.
    const Bytes bad = Hex("F0 41 10 00 0A 12 01 00 02 32 05 40 F7");
    const Bytes file =
        Smf({Join({Hex("00 FF 03 02 41 42"), SysexEvent(kGs),
                   Join({Hex("00 F0"), Vlq(6), Bytes(bad.begin() + 1, bad.begin() + 7)}),
                   Hex("10 90 3C 40"), F7Event(Bytes(bad.begin() + 7, bad.end()))}),
             Join({Hex("00 F0"), Vlq(3), Hex("7E 7F F8")})});
    const Read whole = ReadAll(file);
    // The complete message, the one joined from two packets, and 7E 7F, left open at the end of
    // the second track with its F8 dropped.
    ASSERT_EQ(whole.messages.size(), 3u);
    for (std::size_t chunk : {1u, 2u, 3u, 5u, 13u}) {
        ReadOptions o;
        o.chunkSize = chunk;
        const Read r = ReadAll(file, o);
        ASSERT_EQ(r.messages.size(), whole.messages.size()) << chunk;
        for (std::size_t i = 0; i < r.messages.size(); ++i) {
            EXPECT_EQ(r.messages[i].bytes, whole.messages[i].bytes) << chunk;
            EXPECT_EQ(r.messages[i].sources, whole.messages[i].sources) << chunk;
            EXPECT_EQ(r.messages[i].offset, whole.messages[i].offset) << chunk;
        }
        EXPECT_EQ(r.stats.realtime, whole.stats.realtime);
    }
}

TEST(DumpMidi, FilesAsFound) {
    const Bytes smf = Smf({SysexEvent(kGs)});
    // A SysEx sent whole inside an escape packet.
    const Read escaped = ReadAll(Smf({F7Event(kGs), F7Event(Hex("F8 01"))}));
    ASSERT_FALSE(escaped.stats.error) << escaped.stats.error->text;
    ASSERT_EQ(escaped.messages.size(), 1u);
    // An F0 inside an escape packet starts a message of its own, and the F0 appears once in the
    // result.
    EXPECT_EQ(escaped.messages[0].bytes, kGs);
    EXPECT_TRUE(escaped.messages[0].terminated);
    EXPECT_EQ(escaped.stats.skipped, 2u);

    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t offset; // of the message's first data byte
        // Bytes after the last chunk give one note however many they are. The wrappers of the RIFF
        // and MacBinary cases give none, not even for the padding and resource fork.
        std::size_t notes;
    } cases[] = {
        {"plain", smf, 14 + 8 + 3, 0},
        {"trailing zeros", Join({smf, Bytes(5, 0)}), 14 + 8 + 3, 1},
        {"trailing junk", Join({smf, Hex("0D 0A 1A")}), 14 + 8 + 3, 1},
        {"RIFF RMID", Rmid(smf), 12 + 12 + 8 + 14 + 8 + 3, 0},
        {"MacBinary", MacBinary(smf), 128 + 14 + 8 + 3, 0},
    };
    for (const Case& c : cases) {
        const Read r = ReadAll(c.file);
        EXPECT_EQ(r.stats.format, Format::Midi) << c.name;
        ASSERT_FALSE(r.stats.error) << c.name << ": " << r.stats.error->text;
        ASSERT_EQ(r.messages.size(), 1u) << c.name;
        EXPECT_EQ(r.messages[0].bytes, kGs) << c.name;
        EXPECT_EQ(r.messages[0].offset, c.offset) << c.name;
        EXPECT_EQ(c.file[r.messages[0].offset], 0x41) << c.name;
        EXPECT_EQ(r.stats.notes.size(), c.notes) << c.name;
        // Where chunks split changes nothing.
        ReadOptions o;
        // Smaller than a four-byte chunk name or length, so these are split between reads, as are
        // the wrappers' headers.
        o.chunkSize = 3;
        const Read chunked = ReadAll(c.file, o);
        ASSERT_EQ(chunked.messages.size(), 1u) << c.name;
        EXPECT_EQ(chunked.messages[0].sources, r.messages[0].sources) << c.name;
    }
    const Read trailing = ReadAll(Join({smf, Bytes(5, 0)}));
    ASSERT_EQ(trailing.stats.notes.size(), 1u);
    EXPECT_EQ(trailing.stats.notes[0], "5 bytes after the end of the MIDI file were ignored");
}

// An F0 is ambiguous: F0 9F 8E B9 is one UTF-8 character and leaves the input text, while F0 41
// cannot begin a character and makes it raw. The 5000 clock bytes show that the first F0 may come
// late and still decide.
TEST(DumpFormat, DecidedOnTheWholeBlock) {
    struct Case {
        const char* name;
        Bytes prefix;
        Format format;
    } cases[] = {
        {"emoji in a comment", Bytes{'#', ' ', 0xF0, 0x9F, 0x8E, 0xB9, '\n', 'F', '0'},
         Format::HexText},
        {"UTF-8 BOM", Bytes{0xEF, 0xBB, 0xBF, 'F', '0', ' ', 'F', '7'}, Format::HexText},
        {"UTF-16 LE BOM", Bytes{0xFF, 0xFE, 'F', 0, '0', 0}, Format::HexText},
        {"UTF-16 BE BOM", Bytes{0xFE, 0xFF, 0, 'F', 0, '0'}, Format::HexText},
        {"form feed and vertical tab", Bytes{'F', '0', '\f', '4', '1', '\v', 'F', '7'},
         Format::HexText},
        {"clock bytes before the first F0", Join({Bytes(5000, 0xF8), kGs}), Format::Raw},
        {"one clock byte", Join({Hex("F8"), kGs}), Format::Raw},
        {"F0 that starts no character", Bytes{'4', '1', ' ', 0xF0, 0x41, 0xF7}, Format::Raw},
        {"RIFF RMID", Rmid(Smf({})), Format::Midi},
        {"MacBinary", MacBinary(Smf({})), Format::Midi},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectFormat(c.prefix.data(), c.prefix.size()), c.format) << c.name;
}

TEST(DumpHexText, TextAsPeopleSaveIt) {
    const Bytes want = Hex("F0 41 F7");
    // Works for ASCII only: each character becomes its own byte and a zero, the zero second in
    // little-endian order and first in big-endian.
    auto utf16 = [](const std::string& s, bool le) {
        Bytes out = le ? Bytes{0xFF, 0xFE} : Bytes{0xFE, 0xFF};
        for (const char c : s) {
            out.push_back(le ? static_cast<std::uint8_t>(c) : 0);
            out.push_back(le ? 0 : static_cast<std::uint8_t>(c));
        }
        return out;
    };
    struct Case {
        const char* name;
        Bytes text;
        // Counted in bytes of the file, byte order mark included. For UTF-16 LE it is 2 + 3 x 2 =
        // 8; for BE it is 9, as the digit is the second byte of its pair.
        std::uint64_t secondDigitOffset; // of the 4 of 41
    } cases[] = {
        {"emoji in a comment",
         Join({Bytes{'#', ' ', 0xF0, 0x9F, 0x8E, 0xB9, '\n'},
               Bytes{'F', '0', ' ', '4', '1', ' ', 'F', '7'}}),
         10},
        {"UTF-8 BOM",
         Join({Bytes{0xEF, 0xBB, 0xBF}, Bytes{'F', '0', ' ', '4', '1', ' ', 'F', '7'}}), 6},
        {"form feed, vertical tab", Bytes{'F', '0', '\f', '4', '1', '\v', 'F', '7'}, 3},
        {"UTF-16 LE", utf16("F0 41 F7\r\n", true), 8},
        {"UTF-16 BE", utf16("F0 41 F7\r\n", false), 9},
    };
    for (const Case& c : cases) {
        // Chunks of 1 and 3 split byte order marks, UTF-16 pairs and the emoji, so decoding and
        // detection must both work across reads.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            ReadOptions o;
            o.chunkSize = chunk;
            const Read r = ReadAll(c.text, o);
            EXPECT_EQ(r.stats.format, Format::HexText) << c.name;
            ASSERT_FALSE(r.stats.error) << c.name << ": " << r.stats.error->text;
            ASSERT_EQ(r.messages.size(), 1u) << c.name;
            EXPECT_EQ(r.messages[0].bytes, want) << c.name;
            EXPECT_EQ(r.messages[0].sources[1], c.secondDigitOffset) << c.name;
        }
    }
}

TEST(DumpHexText, CommentsAndLineEnds) {
    // '#', ';' and "//" start comments; CR alone, LF and CR LF end lines.
    const std::string text = "; bank\rF0 41 // first\r\n10 # x\n42; y\rF7";
    const Read r = ReadAll(text);
    ASSERT_FALSE(r.stats.error) << r.stats.error->text;
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].bytes, Hex("F0 41 10 42 F7"));

    const TextError cases[] = {
        {"F0 41\rF7\rzz", 3, 1, "unexpected character 'z'"},
        {"F0 41\r\nF7\r\n 4", 3, 2, "odd number of hex digits"},
        {"F0 41\n\r\nzz", 3, 1, "unexpected character 'z'"},
        {"F0 / comment", 1, 4, "unexpected character '/'"},
        {"F0 41/", 1, 6, "unexpected character '/'"},
        {"# \xF0\x9F\x8E\xB9 x\nF0 \xC3\xA9", 2, 4, "unexpected character byte C3"},
        {"; \xC3\xA9\xC3\xA9\rF0 4", 2, 4, "odd number of hex digits"},
    };
    for (const TextError& c : cases)
        ExpectTextError(c);
}

TEST(DumpOffsets, RunsInsteadOfAnOffsetPerByte) {
    // A long raw message and a long regular hex text message cost a few bytes of offsets.
    const Bytes raw = Join({Hex("F0"), Data(1 << 20, 9), Hex("F7")});
    std::size_t rawMap = 0;
    ReadOptions o;
    // Asks for the map that the sink reads through m.sourceOffsets.
    o.sourceOffsets = true;
    o.chunkSize = 4096;
    ReadDump(
        raw.data(), raw.size(), [&](const Message& m) { rawMap = m.sourceOffsets->Bytes(); }, o);
    EXPECT_LT(rawMap, 256u); // 8 MiB as one offset per byte
    // Two digits and a separator per byte put byte i at offset 3 x i, a regular step that can be
    // stored as one run.
    const std::string text = HexText(Join({Hex("F0"), Data(100000, 3), Hex("F7")}));
    std::size_t textMap = 0;
    std::vector<std::uint64_t> all;
    ReadDump(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
        [&](const Message& m) {
            textMap = m.sourceOffsets->Bytes();
            // Taken out of the message here, so the loop below can go through the offsets after
            // reading has ended.
            all = m.sourceOffsets->All();
            EXPECT_EQ(m.sourceOffsets->At(77777), 77777u * 3);
        },
        o);
    EXPECT_LT(textMap, 256u);
    // F0, 100,000 data bytes and F7.
    ASSERT_EQ(all.size(), 100002u);
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], i * 3) << i;

    OffsetMap map; // irregular spacing still maps every byte
    // The steps are 1, 1, 4, 3, 3, 1, 24, 1, 2, 2 and 955, so runs are short and end at once.
    // Offsets are added in rising order, as a reader meets them.
    const std::vector<std::uint64_t> offsets{3, 4, 5, 9, 12, 15, 16, 40, 41, 43, 45, 1000};
    for (const std::uint64_t at : offsets)
        map.Add(at);
    EXPECT_EQ(map.All(), offsets);
    // Looks the offsets up one by one, which must agree with the list that All gives, also where a
    // run begins or ends.
    for (std::size_t i = 0; i < offsets.size(); ++i)
        EXPECT_EQ(map.At(i), offsets[i]);
}
