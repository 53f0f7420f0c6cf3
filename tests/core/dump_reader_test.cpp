// Reading raw .syx, MIDI files and hex text into messages.
#include "dump_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

using namespace kavrel::dump;
using namespace dumptest;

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
    const Read r = ReadAll(input);
    EXPECT_EQ(r.stats.format, Format::Raw);
    ASSERT_EQ(r.messages.size(), 5u);
    EXPECT_EQ(r.messages[0].offset, 128u);
    EXPECT_TRUE(r.messages[0].terminated);
    EXPECT_EQ(r.messages[1].bytes, Hex("F0 43 10 4C F7"));
    EXPECT_EQ(r.messages[1].offset, 141u);
    EXPECT_EQ(r.messages[1].sources, (std::vector<std::uint64_t>{141, 142, 144, 146, 147}));
    EXPECT_EQ(r.messages[2].bytes, Hex("F0 F7"));
    EXPECT_TRUE(r.messages[2].terminated);
    EXPECT_EQ(r.messages[3].bytes, Hex("F0 7E 01"));
    EXPECT_FALSE(r.messages[3].terminated);
    EXPECT_EQ(r.messages[4].bytes, Hex("F0 01 02"));
    EXPECT_FALSE(r.messages[4].terminated);
    EXPECT_EQ(r.messages[4].number, 5u);
    // Skipped: the header, C0 05, and 90 3C after the cut message.
    EXPECT_EQ(r.stats.skipped, 128u + 2u + 2u);
    EXPECT_EQ(r.stats.realtime, 2u);
    EXPECT_EQ(r.stats.bytesRead, input.size());
}

TEST(DumpRaw, ResultDoesNotDependOnChunkSize) {
    const Bytes input = Join({Hex("00 F0"), Data(300, 1), Hex("F8 F7 C0 01 F0 10 FF"), Data(40, 2),
                              Hex("F7 F0 F0 F7 F7"), Data(5, 3), Hex("F0 02")});
    const Read whole = ReadAll(input);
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
    EXPECT_EQ(whole.messages.size(), 5u);
    EXPECT_EQ(whole.stats.realtime, 2u);
}

TEST(DumpRaw, EmptyAndNoF0) {
    const Read empty = ReadAll(Bytes{});
    EXPECT_TRUE(empty.messages.empty());
    EXPECT_FALSE(empty.stats.error);
    const Read noSox = ReadAll(Hex("00 01 C0 05 F7 F8"));
    EXPECT_EQ(noSox.stats.format, Format::Raw);
    EXPECT_TRUE(noSox.messages.empty());
    EXPECT_EQ(noSox.stats.skipped, 6u);
}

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
    const std::string text = "# bank 1\n0xF0, $41 10h 42\t12 4000 7f00 41 F7 ; \n";
    const std::string good = "# bank 1\n0xF0, $41 10h 42\t12 4000 7f00 41 F7\r\nf0 F7 # end\n";
    const Read r = ReadAll(good);
    ASSERT_FALSE(r.stats.error) << r.stats.error->text;
    EXPECT_EQ(r.stats.format, Format::HexText);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].bytes, Hex("F0 41 10 42 12 40 00 7F 00 41 F7"));
    EXPECT_EQ(r.messages[0].offset, 11u); // the F of 0xF0
    EXPECT_EQ(r.messages[0].sources[1], 16u);
    EXPECT_EQ(r.messages[0].sources[5], 29u); // 40 of 4000
    EXPECT_EQ(r.messages[0].sources[6], 31u);
    EXPECT_EQ(r.messages[1].bytes, Hex("F0 F7"));
    // ';' is no separator.
    const Read bad = ReadAll(text);
    ASSERT_TRUE(bad.stats.error);
    EXPECT_EQ(bad.stats.error->line, 2u);
    EXPECT_EQ(bad.stats.error->column, 37u);
}

TEST(DumpHexText, ErrorsNameLineAndColumn) {
    struct Case {
        const char* text;
        std::uint64_t line, column;
        const char* what;
    } cases[] = {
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
    for (const Case& c : cases) {
        const Read r = ReadAll(std::string(c.text));
        ASSERT_TRUE(r.stats.error) << c.text;
        EXPECT_EQ(r.stats.error->line, c.line) << c.text;
        EXPECT_EQ(r.stats.error->column, c.column) << c.text;
        EXPECT_NE(r.stats.error->text.find(c.what), std::string::npos) << r.stats.error->text;
        EXPECT_NE(r.stats.error->text.find("line " + std::to_string(c.line)), std::string::npos);
    }
}

TEST(DumpHexText, ChunkSizeDoesNotMatter) {
    const std::string text = "0xF0 0x41 $10 42h # c\n12,40,00,7F,00,41,F7 F0 01 F8 02 F7 F0 05";
    const Read whole = ReadAll(text);
    ASSERT_EQ(whole.messages.size(), 3u);
    EXPECT_EQ(whole.messages[1].bytes, Hex("F0 01 02 F7"));
    EXPECT_EQ(whole.stats.realtime, 1u);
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
    const Bytes track2 = Join({Hex("00 B0 07 64"), Join({Hex("00 F0"), Vlq(2), Hex("7E 7F")})});
    const Bytes file = Smf({track1, track2});
    const Read r = ReadAll(file);
    ASSERT_FALSE(r.stats.error) << r.stats.error->text;
    EXPECT_EQ(r.stats.format, Format::Midi);
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[0].bytes, gs);
    // The offset of the event's first data byte: 14 (MThd) + 8 (MTrk header) + 8 + 7 + 3.
    EXPECT_EQ(r.messages[0].offset, 14u + 8u + 8u + 7u + 3u);
    EXPECT_EQ(file[r.messages[0].offset], 0x41);
    EXPECT_EQ(r.messages[1].bytes, Hex("F0 43 10 4C 00 00 7E 00 F7"));
    EXPECT_TRUE(r.messages[1].terminated);
    for (std::size_t i = 1; i < r.messages[1].bytes.size(); ++i)
        EXPECT_EQ(file[r.messages[1].sources[i]], r.messages[1].bytes[i]);
    EXPECT_EQ(r.messages[2].bytes, Hex("F0 7E 7F")); // the track ends inside the packet
    EXPECT_FALSE(r.messages[2].terminated);
    EXPECT_EQ(r.stats.skipped, 3u);
}

TEST(DumpMidi, BadFilesNameTheOffset) {
    const Bytes header = Chunk("MThd", Hex("00 00 00 01 00 60"));
    struct Case {
        const char* name;
        Bytes file;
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
        {"no header", Hex("4D 54 68 64 00 00 00 02 00 00"), 0, "no MIDI file header"},
    };
    for (const Case& c : cases) {
        const Read r = ReadAll(c.file);
        ASSERT_TRUE(r.stats.error) << c.name;
        EXPECT_EQ(r.stats.error->offset, c.offset) << c.name;
        EXPECT_NE(r.stats.error->text.find(c.what), std::string::npos) << r.stats.error->text;
        EXPECT_NE(r.stats.error->text.find("offset " + std::to_string(c.offset)),
                  std::string::npos);
    }
}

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
    o.chunkSize = 1000;
    o.progress = [&](std::uint64_t n) { progress.push_back(n); };
    std::size_t count = 0;
    const ReadStats s = ReadDump(
        in, [&](const Message&) { ++count; }, o);
    EXPECT_EQ(count, 2u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), input.size());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    std::istringstream again(Text(input));
    std::atomic<bool> cancel{true};
    o.cancel = &cancel;
    count = 0;
    const ReadStats c = ReadDump(
        again, [&](const Message&) { ++count; }, o);
    EXPECT_TRUE(c.cancelled);
    EXPECT_LT(c.bytesRead, input.size());
    EXPECT_EQ(count, 1u); // the first chunk was read before the flag was seen
}
