// Inspecting whole dumps and fixing their bad checksums in place, in every format.
#include "dump_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

using namespace kavrel::dump;
using namespace dumptest;

namespace {

// The sum runs from byte 5: 40 + 00 + 7F + 00 is BF, or 191; 191 % 128 is 63 and 128 - 63 is 65,
// the stored 41. Tests below rely on that start and on the checksum being byte 9 of 11.
const Bytes kGood = Hex("F0 41 10 42 12 40 00 7F 00 41 F7");
const Bytes kGood2 = Hex("F0 43 00 7F 1C 00 04 05 0E 0F 00 5E F7");
// 01 + 00 + 02 + 32 + 05 is 3A, or 58, and 128 - 58 is 70, which is 46 in hex.
const Bytes kBad = Hex("F0 41 10 00 0A 12 01 00 02 32 05 40 F7"); // should be 46
// F0 ^ 00 ^ 01 ^ 74 ^ 03 ^ 0F is 89, and its low seven bits are 09.
const Bytes kBad2 = Hex("F0 00 01 74 03 0F 0A F7");               // should be 09
const Bytes kNone = Hex("F0 42 30 58 41 00 00 F7");

struct Fixed {
    std::string out;
    FixResult result;
    std::vector<FixedMessage> fixes;
};

// A small `chunk` makes messages, and even single hex numbers, span several reads. The default of
// 1 MiB takes in each test's short input at once, so running both sizes compares split reading
// with whole reading.
Fixed RunFix(const std::string& input, std::size_t chunk = 1 << 20) {
    std::istringstream in(input);
    std::ostringstream out;
    Fixed f;
    InspectOptions o;
    o.read.chunkSize = chunk;
    f.result = Fix(in, out, o, [&](const FixedMessage& m) { f.fixes.push_back(m); });
    f.out = out.str();
    return f;
}

Summary InspectText(const std::string& input) {
    std::istringstream in(input);
    return Inspect(in, {}).summary;
}

// The positions where two strings differ.
std::vector<std::size_t> Differences(const std::string& a, const std::string& b) {
    std::vector<std::size_t> d;
    // Only the common length is compared, so a longer or shorter output would go unnoticed here.
    // Callers assert equal sizes first.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i])
            d.push_back(i);
    }
    return d;
}

} // namespace

TEST(DumpInspect, SummaryCountsEveryStatus) {
    // F0 41 F8 10 has no F7: the F0 of kGood2 ends it, which makes it unterminated. Its F8 counts
    // as realtime and not as skipped, so the four skipped bytes are 00 01 and C0 05.
    const Bytes input = Join({Hex("00 01"), kGood, kBad, Hex("C0 05"), kNone, Hex("F0 5B 01 F7"),
                              Hex("F0 41 F8 10"), kGood2});
    std::istringstream in(Text(input));
    std::vector<std::string> statuses;
    const InspectResult r = Inspect(in, [&](const Message&, const Recognition& rec) {
        statuses.push_back(StatusName(rec.status));
    });
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"ok", "bad", "none", "unknown", "unterminated", "ok"}));
    const Summary& s = r.summary;
    EXPECT_EQ(s.messages, 6u);
    EXPECT_EQ(s.ok, 2u);
    EXPECT_EQ(s.bad, 1u);
    EXPECT_EQ(s.none, 1u);
    EXPECT_EQ(s.unknown, 1u);
    EXPECT_EQ(s.unterminated, 1u);
    EXPECT_EQ(s.skipped, 4u);
    EXPECT_EQ(s.realtime, 1u);
    EXPECT_TRUE(s.HasFaults());
}

TEST(DumpInspect, FixedMethodReplacesTheTable) {
    // With the window's rule the Roland messages still pass; Fractal's XOR does not.
    const Bytes input = Join({kGood, Hex("F0 00 01 74 03 0F 09 F7")});
    InspectOptions o;
    // The second message is right by XOR, but from byte 5 this rule sees only 0F and gives 128 -
    // 15 = 113, or 71, against the stored 09. That mismatch proves the fixed method is used in
    // place of the table.
    o.method = FixedMethod{kavrel::sysex::Method::ComplementOfSum, 5};
    const InspectResult r = Inspect(input.data(), input.size(), {}, o);
    EXPECT_EQ(r.summary.ok, 1u);
    EXPECT_EQ(r.summary.bad, 1u);
}

TEST(DumpFix, RawRoundTripChangesOnlyBadChecksums) {
    // A header before the first F0, shorter than the messages (or it would be no dump).
    constexpr std::size_t kHeader = 32;
    const Bytes input = Join({Bytes(kHeader, 0), kGood, kBad, Hex("C0 05"), kNone,
                              Hex("F0 00 01 74 F8 03 0F 0A F7"), kGood2, Hex("F0 41 10")});
    const std::string text = Text(input);
    // Chunks of 3 and 1 bytes cut through every message, so state must carry over from read to
    // read and the results must not depend on where the cuts fall.
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{3}, std::size_t{1}}) {
        const Fixed f = RunFix(text, chunk);
        ASSERT_EQ(f.out.size(), text.size()) << chunk;
        const std::size_t badAt = kHeader + kGood.size() + kBad.size() - 2;
        // The last 7 is the index of 0A within its message with the F8 counted: F0 00 01 74 F8 03
        // 0F 0A. Source offsets are positions in the file, so realtime bytes take up room in them,
        // and the result here is 32 + 11 + 13 + 2 + 8 + 7 = 73.
        const std::size_t fractalAt = kHeader + kGood.size() + kBad.size() + 2 + kNone.size() + 7;
        EXPECT_EQ(Differences(text, f.out), (std::vector<std::size_t>{badAt, fractalAt})) << chunk;
        EXPECT_EQ(static_cast<std::uint8_t>(f.out[badAt]), 0x46);
        EXPECT_EQ(static_cast<std::uint8_t>(f.out[fractalAt]), 0x09);
        ASSERT_EQ(f.fixes.size(), 2u);
        // Messages are numbered from 1 and kGood is the first. A fix's offset is that of the
        // message's F0, while a field's sourceOffset points at the checksum itself.
        EXPECT_EQ(f.fixes[0].number, 2u);
        EXPECT_EQ(f.fixes[0].offset, kHeader + kGood.size());
        EXPECT_EQ(f.fixes[0].fields[0].before, 0x40);
        EXPECT_EQ(f.fixes[0].fields[0].after, 0x46);
        EXPECT_EQ(f.fixes[1].fields[0].sourceOffset, fractalAt);
        EXPECT_EQ(f.result.fixed, 2u);
        // The summary from Fix describes the input as it was read, so repaired messages still
        // count as bad. Only inspecting the output again shows none.
        EXPECT_EQ(f.result.inspect.summary.bad, 2u);
        const Summary again = InspectText(f.out);
        EXPECT_EQ(again.bad, 0u);
        EXPECT_EQ(again.ok, 4u);
        EXPECT_EQ(again.unterminated, 1u);
    }
}

TEST(DumpFix, HexTextKeepsDecorationsAndCase) {
    const std::string text = "# two messages\n"
                             "0xf0, 0x41, 0x10, 0x00, 0x0a, 0x12, 0x01, 0x00, 0x02, 0x32, 0x05, "
                             "0x4a, 0xf7\n"
                             "$F0 $00 $01 $74 $03 $0F 0Ah F7 # fractal\n"
                             "F0411042124000 7F 00 41 F7\n";
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{2}}) {
        const Fixed f = RunFix(text, chunk);
        ASSERT_FALSE(f.result.inspect.read.error);
        ASSERT_EQ(f.out.size(), text.size());
        // The offset skips the 0x prefix, because sourceOffset is expected to point at the first
        // digit of the number and not at its decoration.
        const std::size_t first = text.find("0x4a") + 2;
        const std::size_t second = text.find("0Ah");
        // 4a -> 46 and 0A -> 09: the digits that stay the same are written back as they were.
        EXPECT_EQ(Differences(text, f.out), (std::vector<std::size_t>{first + 1, second + 1}));
        EXPECT_EQ(f.out.substr(first - 2, 4), "0x46"); // lower case kept
        EXPECT_EQ(f.out.substr(second, 3), "09h");
        ASSERT_EQ(f.fixes.size(), 2u);
        EXPECT_EQ(f.fixes[0].fields[0].sourceOffset, first);
        // The first "f0" in the text belongs to the digits of 0xf0, so a message's offset skips
        // the prefix as well.
        EXPECT_EQ(f.fixes[0].offset, text.find("f0"));
        const Summary again = InspectText(f.out);
        EXPECT_EQ(again.ok, 3u);
        EXPECT_EQ(again.bad, 0u);
    }
}

TEST(DumpFix, MidiFileAcrossContinuationPackets) {
    // The bad message is split so that its checksum lands in the second packet.
    const Bytes bad = kBad;
    const Bytes track = Join({
        Hex("00 FF 03 01 41"), SysexEvent(kGood),
        Join({Hex("00 F0"), Vlq(6), Bytes(bad.begin() + 1, bad.begin() + 7)}), Hex("10 90 3C 40"),
        F7Event(Bytes(bad.begin() + 7, bad.end())),
        F7Event(Hex("01 02")), // an escape that happens to look like data
    });
    const Bytes file = Smf({track, Hex("00 C0 01")});
    const std::string text = Text(file);
    const Fixed f = RunFix(text);
    ASSERT_FALSE(f.result.inspect.read.error);
    ASSERT_EQ(f.out.size(), text.size());
    const std::vector<std::size_t> diff = Differences(text, f.out);
    ASSERT_EQ(diff.size(), 1u);
    EXPECT_EQ(static_cast<std::uint8_t>(text[diff[0]]), 0x40);
    EXPECT_EQ(static_cast<std::uint8_t>(f.out[diff[0]]), 0x46);
    ASSERT_EQ(f.fixes.size(), 1u);
    // The offset has to lead back to the byte inside the second packet. Adding 11 to the start of
    // the message would miss it, as packet headers and the note lie in between.
    EXPECT_EQ(f.fixes[0].fields[0].sourceOffset, diff[0]);
    const Summary again = InspectText(f.out);
    EXPECT_EQ(again.ok, 2u);
    EXPECT_EQ(again.bad, 0u);
}

TEST(DumpFix, FourteenBitChecksumIsTwoBytes) {
    Bytes m = Join({Hex("F0 00 20 3C 06 00 53 01 01 05"), Data(500, 3), Hex("00 00 00 00 F7")});
    const std::size_t len = m.size() - 10;
    // From the end, the layout is two checksum bytes, two length bytes and F7. The length is split
    // into septets, high one first: 300 would be stored as 02 2C. It must be right before the fix,
    // since only the checksum may be found wrong.
    m[m.size() - 3] = static_cast<std::uint8_t>(len >> 7);
    m[m.size() - 2] = static_cast<std::uint8_t>(len & 0x7F);
    const Fixed f = RunFix(Text(m));
    ASSERT_EQ(f.fixes.size(), 1u);
    // Digits belong to the value and width to its storage: a 14-bit sum is shown with four hex
    // digits and stored in two bytes. The packed checksum in the next test also has width 2, but
    // only two digits.
    EXPECT_EQ(f.fixes[0].fields[0].digits, 4);
    EXPECT_EQ(f.fixes[0].fields[0].width, 2u);
    const unsigned sum = Sum(m, 10, m.size() - 6) & 0x3FFF;
    EXPECT_EQ(f.fixes[0].fields[0].after, sum);
    EXPECT_EQ(static_cast<std::uint8_t>(f.out[m.size() - 5]), sum >> 7);
    EXPECT_EQ(static_cast<std::uint8_t>(f.out[m.size() - 4]), sum & 0x7F);
    EXPECT_EQ(InspectText(f.out).ok, 1u);

    // A realtime byte between the two septets stays where it is.
    Bytes split = m;
    // `m` still holds the zero checksum, as RunFix works on a copy. Inserting before the fourth
    // byte from the end puts F8 ahead of the low septet, which moves from size - 4 to size - 3
    // while the high one stays at size - 5.
    split.insert(split.end() - 4, 0xF8);
    const Fixed g = RunFix(Text(split));
    ASSERT_EQ(g.fixes.size(), 1u);
    EXPECT_EQ(g.fixes[0].fields[0].sourceOffset, m.size() - 5);
    EXPECT_EQ(g.fixes[0].fields[0].lowSourceOffset, m.size() - 3);
    EXPECT_EQ(static_cast<std::uint8_t>(g.out[m.size() - 4]), 0xF8);
    EXPECT_EQ(static_cast<std::uint8_t>(g.out[m.size() - 3]), sum & 0x7F);
}

TEST(DumpFix, PackedChecksumIsTwoBytesOfTwoDigits) {
    // A Nord Lead 3 program: its 8-bit sum is the last byte packed into 7-bit groups, so it
    // shares its two groups with the data before it. Each length puts it at another bit.
    for (std::size_t groups = 8; groups < 16; ++groups) {
        Bytes m = Join({Hex("F0 33 00 09 20 00 05"), Data(34 + groups, 41), Hex("F7")});
        const Fixed once = RunFix(Text(m));
        // The fix must have something to do, so a message that is already right gets its last data
        // bit flipped. XOR with 1 keeps the byte below 80, so it stays a data byte.
        if (once.fixes.empty()) // right by chance: spoil it
            m[m.size() - 2] = static_cast<std::uint8_t>(m[m.size() - 2] ^ 1);
        const Fixed f = RunFix(Text(m));
        ASSERT_EQ(f.fixes.size(), 1u) << groups;
        const FixedField& field = f.fixes[0].fields[0];
        EXPECT_EQ(field.digits, 2);
        EXPECT_EQ(field.width, 2u);
        EXPECT_EQ(field.lowSourceOffset, field.sourceOffset + 1);
        for (std::size_t i = 0; i < m.size(); ++i) {
            // The two shared bytes are left out here because some of their bits belong to the
            // checksum. That the data bits in them survived shows only in the final inspection,
            // which sums the data again.
            if (i != field.sourceOffset && i != field.lowSourceOffset) {
                EXPECT_EQ(static_cast<std::uint8_t>(f.out[i]), m[i]) << groups << " at " << i;
            }
        }
        EXPECT_EQ(InspectText(f.out).ok, 1u) << groups;
    }
}

TEST(DumpFix, ReadErrorIsReported) {
    const Fixed f = RunFix("F0 41 10 zz F7");
    ASSERT_TRUE(f.result.inspect.read.error);
    // Columns count from 1: nine characters, "F0 41 10 " with its last space, come before the
    // first z.
    EXPECT_EQ(f.result.inspect.read.error->column, 10u);
}

TEST(DumpFix, DigitsWithoutLettersFollowTheTextsCase) {
    // 10 -> 3e in a lower-case file, 10 -> 3E in an upper-case one; a field with letters of
    // its own keeps them.
    struct Case {
        // 01 + 00 + 02 + 32 + 0D is 42, or 66, and 128 - 66 is 62, or 3E. The old 10 has no letter
        // to take the case from, while the new value needs one. In the third case the 1a decides,
        // against the upper case around it.
        const char* name;
        std::string text;
        std::string fixed;
    } cases[] = {
        {"lower", "f0 41 10 00 0a 12 01 00 02 32 0d 10 f7\n", "3e"},
        {"upper", "F0 41 10 00 0A 12 01 00 02 32 0D 10 F7\n", "3E"},
        {"the field's own case", "F0 41 10 00 0A 12 01 00 02 32 0D 1a F7\n", "3e"},
    };
    for (const Case& c : cases) {
        const Fixed f = RunFix(c.text);
        ASSERT_EQ(f.fixes.size(), 1u) << c.name;
        const std::size_t at = static_cast<std::size_t>(f.fixes[0].fields[0].sourceOffset);
        EXPECT_EQ(f.out.substr(at, 2), c.fixed) << c.name;
        EXPECT_EQ(InspectText(f.out).ok, 1u) << c.name;
    }
    // UTF-16 text: the digits two bytes apart.
    std::string utf16 = "\xFF\xFE";
    // Each character is followed by a zero byte, low byte first as the FF FE mark announces. The
    // two digits of a number are therefore not adjacent, and the fix must leave the zero between
    // them alone.
    for (const char ch : std::string("f0 41 10 00 0a 12 01 00 02 32 0d 10 f7"))
        utf16 += std::string{ch, '\0'};
    const Fixed f = RunFix(utf16);
    ASSERT_EQ(f.fixes.size(), 1u);
    const std::size_t at = static_cast<std::size_t>(f.fixes[0].fields[0].sourceOffset);
    // The explicit length of 3 is needed, since a string built from the bare literal would end at
    // the zero byte.
    EXPECT_EQ(f.out.substr(at, 3), std::string("3\0e", 3));
    EXPECT_EQ(InspectText(f.out).ok, 1u);
}

TEST(DumpInspect, NotesTheCliAndTheWindowShow) {
    struct Case {
        const char* name;
        Bytes input;
        std::optional<FixedMethod> method;
        std::vector<std::string> notes;
    } cases[] = {
        {"no message",
         Smf({Hex("00 C0 05 00 90 3C 40")}),
         std::nullopt,
         {"holds no SysEx message"}},
        {"empty", Bytes{}, std::nullopt, {"holds no SysEx message"}},
        {"start beyond every message",
         Join({kGood, kNone}),
         FixedMethod{kavrel::sysex::Method::ComplementOfSum, 9},
         {"has no message long enough for start byte 9: no checksum was checked"}},
        {"start reaching one message",
         Join({kGood, kNone}),
         FixedMethod{kavrel::sysex::Method::ComplementOfSum, 8},
         {}},
        {"trailing bytes",
         Join({Smf({SysexEvent(kGood)}), Bytes(2, 0)}),
         std::nullopt,
         {"2 bytes after the end of the MIDI file were ignored"}},
    };
    // Starts 9 and 8 mark the boundary for kGood. Its checksum is byte 9, so a sum from 9 has no
    // byte to cover, while one from 8 covers byte 8. A single message in reach is enough to drop
    // the note.
    for (const Case& c : cases) {
        InspectOptions o;
        o.method = c.method;
        const InspectResult r = Inspect(c.input.data(), c.input.size(), {}, o);
        EXPECT_FALSE(r.read.error) << c.name;
        EXPECT_EQ(r.notes, c.notes) << c.name;
        // fix gives the same notes.
        std::istringstream in(Text(c.input));
        std::ostringstream out;
        const FixResult f = Fix(in, out, o);
        EXPECT_EQ(f.inspect.notes, c.notes) << c.name;
        // Only the size is compared, as a forced method may rewrite a checksum. The two ignored
        // trailing bytes must still be copied to the output.
        EXPECT_EQ(out.str().size(), c.input.size()) << c.name;
    }
}

TEST(DumpFix, StopsAtTheFirstFailedWrite) {
    dumptest::RefusingBuf refuses;
    std::ostream out(&refuses);
    std::string input;
    for (int i = 0; i < 10000; ++i)
        input += Text(kBad);
    std::istringstream in(input);
    InspectOptions o;
    o.read.chunkSize = 4096;
    const FixResult f = Fix(in, out, o);
    EXPECT_TRUE(f.writeFailed);
    // The input is 10000 * 13 = 130000 bytes, so fewer than 13000 may be read. That allows three
    // chunks of 4096, or 12288 bytes, but not reading on after the failure.
    EXPECT_LT(f.inspect.read.bytesRead, input.size() / 10);
}
