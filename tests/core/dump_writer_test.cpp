#include "dump/NotDump.h"
#include "dump/Writer.h"
#include "dump_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace kavrel::dump;
using namespace dumptest;

namespace {

struct Msg {
    Bytes bytes;
    bool terminated;
    bool operator==(const Msg& o) const { return bytes == o.bytes && terminated == o.terminated; }
};

std::vector<Msg> Messages(const Bytes& input, ReadStats* stats = nullptr) {
    std::vector<Msg> out;
    const ReadStats s = ReadDump(input.data(), input.size(), [&](const Message& m) {
        out.push_back({Bytes(m.data, m.data + m.size), m.terminated});
    });
    EXPECT_FALSE(s.error) << (s.error ? s.error->text : "");
    if (stats)
        *stats = s;
    return out;
}

Bytes Write(Format format, const std::vector<Msg>& messages,
            const std::vector<std::uint64_t>& micros = {}) {
    std::ostringstream out(std::ios::binary);
    auto writer = MakeWriter(format, out);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Bytes& b = messages[i].bytes;
        EXPECT_TRUE(writer->Add(b.data(), b.size(),
                                i < micros.size() ? std::optional(micros[i]) : std::nullopt))
            << writer->error();
    }
    EXPECT_TRUE(writer->Finish()) << writer->error();
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Bytes kGs = Hex("F0 41 10 42 12 40 00 7F 00 41 F7");

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

struct Fixture {
    const char* name;
    Bytes input;
};

std::vector<Fixture> Fixtures() {
    Bytes big = Join({Hex("F0 43 00 09 20 00"), Data(20000, 7), Hex("11 F7")});
    return {
        {"example requests", FileBytes(KAVREL_SOURCE_DIR "/examples/roland-gs.txt")},
        {"raw with a header, cut messages and realtime",
         Join({Hex("00 00"), kGs, Hex("C0 05"), Hex("F0 43 F8 10 FE 4C F7"), Hex("F0 F7"),
               Hex("F0 7E 01 90 3C"), kGs, Hex("F0 01 02")})},
        {"MIDI file with notes and continued messages",
         Smf({Join({Hex("00 90 3C 40"), SysexEvent(kGs), Hex("10 F0 03 41 10 42"),
                    Hex("20 F7 04 12 40 00 7F"), Hex("00 F7 03 00 41 F7"), Hex("00 80 3C 00")}),
              SysexEvent(Hex("F0 7D 01 02 F7"))})},
        {"hex text with comments and prefixes",
         B("# bank\n0xF0, 0x41 10h 42 $12 40 00 7F 00 41 F7 ; gs reset\r\nf0 7e 7f 09 01 f7\n"
           "F0 00 20 33\n")},
        {"one long message", big},
        {"a lone F0 at the end", Join({kGs, Hex("F0")})},
        {"nothing", Bytes{}},
    };
}

} // namespace

// Every fixture, written in any order of the three formats and read back after each, gives
// the same messages, byte for byte; the raw bytes at the end are the first raw bytes.
TEST(DumpWriter, RoundTripsEveryFixtureThroughEveryFormat) {
    const Format order[] = {Format::Raw, Format::Midi, Format::HexText};
    for (const Fixture& f : Fixtures()) {
        const std::vector<Msg> original = Messages(f.input);
        const Bytes raw = Write(Format::Raw, original);
        std::vector<Format> path(std::begin(order), std::end(order));
        do {
            std::vector<Msg> now = original;
            std::string trail = f.name;
            for (Format format : path) {
                trail += std::string(" -> ") + FormatName(format);
                ReadStats stats;
                const Bytes written = Write(format, now);
                now = Messages(written, &stats);
                if (!original.empty()) { // nothing is read as (empty) hex text
                    EXPECT_EQ(stats.format, format) << trail;
                }
                ASSERT_EQ(now.size(), original.size()) << trail;
                EXPECT_TRUE(now == original) << trail;
            }
            EXPECT_EQ(Write(Format::Raw, now), raw) << trail;
        } while (std::next_permutation(path.begin(), path.end(),
                                       [](Format a, Format b) { return a < b; }));
    }
}

// Type 0, one track: MThd with 1000 ticks a quarter, the tempo of 1 s a quarter (1 tick =
// 1 ms), one SysEx event per message with its full length, the end of the track after the
// last message has gone through a cable.
TEST(DumpWriter, MidiFileLayoutAndTimes) {
    const Bytes m1 = kGs;                                           // 11 bytes: 3.52 ms on a cable
    const Bytes m2 = Join({Hex("F0 7D"), Data(200, 3), Hex("F7")}); // 203 bytes: 64.96 ms
    struct Case {
        const char* name;
        std::vector<std::uint64_t> micros;
        Bytes delta2;   // before the second message
        Bytes endDelta; // before the end of the track
    } cases[] = {
        // Without times: the cable time of the message before plus a pause of 20 ms.
        {"no times", {}, Vlq(24), Vlq(65)},
        // Times count from the first message, rounded to whole milliseconds; the end comes
        // when the message has gone out (at 1565.36 ms: tick 1566).
        {"times", {5000000, 6500400}, Vlq(1500), Vlq(66)},
        {"times out of order", {5000000, 4000000}, Vlq(0), Vlq(65)},
    };
    for (const Case& c : cases) {
        const Bytes track = Join({Hex("00 FF 51 03 0F 42 40"), Hex("00 F0"), Vlq(10),
                                  Bytes(m1.begin() + 1, m1.end()), c.delta2, Hex("F0"), Vlq(202),
                                  Bytes(m2.begin() + 1, m2.end()), c.endDelta, Hex("FF 2F 00")});
        const Bytes expected =
            Join({Chunk("MThd", Hex("00 00 00 01 03 E8")), Chunk("MTrk", track)});
        const Bytes written = Write(Format::Midi, {{m1, true}, {m2, true}}, c.micros);
        EXPECT_EQ(HexLine(written.data(), written.size()),
                  HexLine(expected.data(), expected.size()))
            << c.name;
    }
}

TEST(DumpWriter, HexTextIsOneMessagePerLineInCapitals) {
    const Bytes cut = Hex("F0 7e 01");
    const Bytes written = Write(Format::HexText, {{kGs, true}, {cut, false}});
    EXPECT_EQ(Text(written), "F0 41 10 42 12 40 00 7F 00 41 F7\nF0 7E 01\n");
    EXPECT_EQ(HexLine(kGs.data(), kGs.size()), "F0 41 10 42 12 40 00 7F 00 41 F7");
    EXPECT_EQ(HexLine(nullptr, 0), "");
}

TEST(DumpWriter, MidiFileRefusesWhatIsNoMessage) {
    std::ostringstream out;
    auto writer = MakeWriter(Format::Midi, out);
    const Bytes notSysex = Hex("90 3C 40");
    EXPECT_FALSE(writer->Add(notSysex.data(), notSysex.size()));
    EXPECT_EQ(writer->error(), "a SysEx message must start with F0");
    EXPECT_FALSE(writer->Add(nullptr, 0));
}

namespace {

Bytes Png() {
    return Join({Hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52"), Data(3000, 11),
                 Hex("F0 01 F7 C0 F0 7F 7F 00 F7 FF D9")});
}

} // namespace

// A file that is no dump is refused before a message is delivered, whatever the chunk size,
// and named where its first bytes say what it is; a dump whose first byte is not F0 is read.
TEST(DumpNotADump, RefusedByContent) {
    struct Case {
        const char* name;
        Bytes input;
        std::optional<std::string> refused; // what it looks like
    } cases[] = {
        {"PNG", Png(), "a PNG image"},
        {"ZIP", Join({B("PK\x03\x04"), Data(500, 2)}), "a ZIP archive"},
        {"PDF", Join({B("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), Data(400, 4)}), "a PDF document"},
        {"PDF in plain text", B("%PDF-1.4\n1 0 obj\n<< >>\nendobj\n"), "a PDF document"},
        {"JPEG", Join({Hex("FF D8 FF E0 00 10"), Data(100, 5)}), "a JPEG image"},
        {"zeros", Bytes(5000, 0), ""},
        {"a program change only", Hex("C0 05"), ""},
        {"messages just under half", Join({Bytes(12, 0x01), kGs}), ""},
        {"messages just half", Join({Bytes(11, 0x01), kGs}), std::nullopt},
        {"header before messages",
         Join({Bytes(128, 0), kGs, kGs, kGs, kGs, kGs, kGs, kGs, kGs, kGs, kGs, kGs, kGs}),
         std::nullopt},
        {"starts with F0 whatever follows", Join({Hex("F0 01"), Bytes(5000, 0x80)}), std::nullopt},
        {"one message longer than the part judged",
         Join({Hex("00 F0"), Bytes(kJudgedBytes + 100, 0x11), Hex("F7")}), std::nullopt},
        {"MIDI file without SysEx", Smf({Hex("00 C0 05")}), std::nullopt},
        {"hex text", B("F0 41 F7\n"), std::nullopt},
        {"empty", Bytes{}, std::nullopt},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}}) {
            ReadOptions o;
            o.chunkSize = chunk;
            std::size_t delivered = 0;
            const ReadStats s = ReadDump(
                c.input.data(), c.input.size(), [&](const Message&) { ++delivered; }, o);
            ASSERT_EQ(s.notADump.has_value(), c.refused.has_value()) << c.name;
            if (!c.refused)
                continue;
            EXPECT_EQ(s.notADump->looksLike, *c.refused) << c.name;
            EXPECT_EQ(delivered, 0u) << c.name;
            ASSERT_TRUE(s.error) << c.name;
            EXPECT_EQ(s.error->text, NotADumpText("the file", *s.notADump)) << c.name;
        }
    }
}

TEST(DumpNotADump, TextAndTheFormatGiven) {
    EXPECT_EQ(NotADumpText("pic.png", NotADump{"a PNG image"}),
              "pic.png does not look like a SysEx dump (it looks like a PNG image)");
    EXPECT_EQ(NotADumpText("x.bin", NotADump{}), "x.bin does not look like a SysEx dump");
    // A caller that names the format reads the bytes as that format.
    const Bytes png = Png();
    ReadOptions o;
    o.format = Format::Raw;
    const ReadStats s = ReadDump(
        png.data(), png.size(), [](const Message&) {}, o);
    EXPECT_FALSE(s.error);
    EXPECT_EQ(s.messages, 2u);
}

// Inspect by offset (several threads), Inspect of a stream and Fix refuse alike; Fix writes
// nothing.
TEST(DumpNotADump, EveryReadingPathRefuses) {
    const Bytes png = Png();
    const OffsetSource at = [&](std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(capacity, png.size() - offset));
        std::copy_n(png.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
        return n;
    };
    std::size_t seen = 0;
    const InspectSink count = [&](const Message&, const Recognition&) { ++seen; };
    const InspectResult parallel = Inspect(at, count, {}, ParallelOptions{4, 256});
    std::istringstream in(Text(png));
    const InspectResult stream = Inspect(in, count);
    std::istringstream again(Text(png));
    std::ostringstream out;
    const FixResult fixed = Fix(again, out);
    for (const InspectResult* r : {&parallel, &stream, &fixed.inspect}) {
        ASSERT_TRUE(r->read.notADump);
        EXPECT_EQ(r->read.notADump->looksLike, "a PNG image");
        EXPECT_TRUE(r->read.error);
        EXPECT_EQ(r->summary.messages, 0u);
        EXPECT_TRUE(r->notes.empty());
    }
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(out.str(), "");
}

// "NNN Maker Model Command.syx": three digits or as many as the last number needs, the parts
// the recogniser gives, characters no file system takes replaced, at most 255 bytes.
TEST(DumpWriter, MessageFileNames) {
    const Recognition gs = Recognise(kGs.data(), kGs.size(), true);
    EXPECT_EQ(MessageFileName(1, 18, gs), "001 Roland 42 DT1.syx");
    EXPECT_EQ(MessageFileName(7, 1000, gs), "0007 Roland 42 DT1.syx");
    EXPECT_EQ(MessageFileName(12345, 12345, gs), "12345 Roland 42 DT1.syx");
    const Bytes universal = Hex("F0 7E 7F 09 01 F7");
    const Recognition none = Recognise(universal.data(), universal.size(), true);
    EXPECT_EQ(MessageFileName(2, 2, none).rfind("002 ", 0), 0u);
    const Bytes bare = Hex("F0 F7");
    EXPECT_EQ(MessageFileName(3, 3, Recognise(bare.data(), bare.size(), true)), "003.syx");

    Recognition odd;
    odd.makerName = "A/B\\C:D*E?F\"G<H>I|J\tK";
    odd.makerIdSize = 1;
    EXPECT_EQ(MessageFileName(1, 1, odd), "001 A_B_C_D_E_F_G_H_I_J_K.syx");
    // A long name is cut before the extension, never inside a character.
    std::string longName;
    for (int i = 0; i < 200; ++i)
        longName += "\xC3\xA9"; // é
    odd.makerName = longName;
    const std::string cut = MessageFileName(1, 1, odd);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_GE(cut.size(), 253u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".syx");
    EXPECT_EQ((cut.size() - 4 - 4) % 2, 0u) << "a character cut in two";
}

namespace {

// The times of every message read, in microseconds.
std::vector<std::optional<std::uint64_t>> Times(const Bytes& input) {
    std::vector<std::optional<std::uint64_t>> out;
    ReadDump(input.data(), input.size(), [&](const Message& m) { out.push_back(m.micros); });
    return out;
}

Bytes SmfWith(std::uint16_t division, const Bytes& track) {
    return Join({Chunk("MThd", Join({Hex("00 00 00 01"),
                                     Bytes{static_cast<std::uint8_t>(division >> 8),
                                           static_cast<std::uint8_t>(division & 0xFF)}})),
                 Chunk("MTrk", Join({track, Hex("00 FF 2F 00")}))});
}

} // namespace

// A MIDI file's messages carry their times: the ticks through the division and the tempo
// changes before them; a message continued in F7 packets has the time of its first packet.
TEST(DumpReaderTimes, FromTicksDivisionAndTempo) {
    const Bytes sysex = SysexEvent(kGs); // delta 0
    const Bytes at480 = Join({Vlq(480), Bytes(sysex.begin() + 1, sysex.end())});
    struct Case {
        const char* name;
        Bytes input;
        std::vector<std::optional<std::uint64_t>> times;
    } cases[] = {
        // 480 ticks a quarter at 120 bpm until a tempo of 0.25 s a quarter at tick 480.
        {"tempo change",
         SmfWith(480, Join({sysex, at480, Hex("00 FF 51 03 03 D0 90"), at480, at480})),
         {0, 500000, 750000, 1000000}},
        {"continued message and escape",
         SmfWith(480, Join({Hex("83 60 F0 03 41 10 42"), Hex("83 60 F7 04 12 40 00 7F"),
                            Hex("00 F7 03 00 41 F7"), Vlq(960), Hex("F7 03 F0 01 F7")})),
         {500000, 2000000}},
        // SMPTE: 25 frames of 40 ticks a second, one tick a millisecond; tempo does not count.
        {"25 fps",
         SmfWith(0xE728, Join({Hex("00 FF 51 03 0F 42 40"), at480, at480})),
         {480000, 960000}},
        // 29.97 stands for 30000/1001 frames a second: 3000 frames take 100.1 s.
        {"29.97 fps",
         SmfWith(0xE301, Join({Vlq(3000), Bytes(sysex.begin() + 1, sysex.end())})),
         {100100000}},
        // A header of division 0 gives no times, also when a tempo change comes.
        {"no division",
         SmfWith(0, Join({Hex("00 FF 51 03 07 A1 20"), at480, at480})),
         {std::nullopt, std::nullopt}},
        {"raw", kGs, {std::nullopt}},
        {"hex text", B("F0 41 F7\n"), {std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Times(c.input), c.times) << c.name;
}

// A MIDI file written from a MIDI file keeps the pauses between its messages, whatever the
// source's division; merged sources follow one another.
TEST(DumpWriter, MidiFileKeepsTheTimesOfAMidiSource) {
    const Bytes at = Join({Vlq(240), Hex("F0 05 7D 01 02 03 F7")});
    const Bytes source = SmfWith(96, Join({Vlq(96), Hex("F0 05 7D 01 02 03 F7"), at, at}));
    // 96 ticks a quarter at 120 bpm: the first message at 0.5 s, then 1.25 s apart.
    std::ostringstream out(std::ios::binary);
    auto writer = MakeWriter(Format::Midi, out);
    for (int copy = 0; copy < 2; ++copy) {
        writer->NextSource();
        ReadDump(source.data(), source.size(),
                 [&](const Message& m) { EXPECT_TRUE(writer->Add(m.data, m.size, m.micros)); });
    }
    ASSERT_TRUE(writer->Finish());
    const std::string s = out.str();
    // The second source starts once the last message of the first has gone (7 bytes: 2.24 ms)
    // and the pause of 20 ms: at 2500 + 22 ms.
    const std::vector<std::optional<std::uint64_t>> expected = {0,       1250000, 2500000,
                                                                2522000, 3772000, 5022000};
    EXPECT_EQ(Times(Bytes(s.begin(), s.end())), expected);
}
