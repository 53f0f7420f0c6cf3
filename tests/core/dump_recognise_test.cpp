// Recognising each maker's checksum convention.
#include "dump_fixtures.h"

#include "sysex/Checksum.h"
#include "text/Base64.h"

#include <gtest/gtest.h>

using namespace kavrel::dump;
using namespace dumptest;

namespace {

// Command 19 00 and payload 01 02 03 under their CRC-32, all in Base64 after the header.
constexpr const char* kHydrasynth = "F0 00 20 2B 00 6F 48 71 54 51 2F 68 6B 41 41 51 49 44 F7";

// Wraps Recognise so that the tests can hand over a whole byte vector. The flag defaults to true
// because nearly all messages here end in F7; a test of a message that was cut off passes false
// itself.
Recognition Of(const Bytes& m, bool terminated = true) {
    return Recognise(m.data(), m.size(), terminated);
}

// One row of expected results for a message with a single checksum byte directly before F7. The
// table test relies on that position, so a layout that stores its checksum elsewhere or has
// several fields belongs among the built messages or in a test of its own.
struct Vector {
    const char* hex;
    const char* maker;
    // The internal name of the checksum rule, not the maker: Roland messages appear under both
    // "roland" and "roland-handshake", which sum the same way but have different layouts.
    const char* convention;
    // Hex text of the model bytes, as many as the layout has ("16", "00 3C", "00 00 00 0E"). It is
    // empty where the recogniser reports no model.
    const char* model;
    const char* command;
    // Offsets of the first and last summed byte, both inclusive and counted from F0 as 0. For F0
    // 41 10 42 12 40 00 7F 00 41 F7 the range {5, 8} is 40 00 7F 00: the sum is 191, 191 mod 128
    // is 63, and 128 - 63 = 65, the stored 41. A range starting at 0, as in the Fractal rows,
    // takes F0 itself into the XOR.
    std::pair<std::size_t, std::size_t> range;
};

// Published example messages with correct checksums.
const Vector kVectors[] = {
    {"F0 41 10 16 12 03 02 00 7F 64 07 01 7F 11 F7", "Roland", "roland", "16", "DT1", {5, 12}},
    {"F0 41 10 42 12 40 00 7F 00 41 F7", "Roland", "roland", "42", "DT1", {5, 8}},
    {"F0 41 10 42 12 40 1D 23 00 00 F7", "Roland", "roland", "42", "DT1", {5, 8}},
    {"F0 41 10 42 11 0C 00 00 00 00 00 74 F7", "Roland", "roland", "42", "RQ1", {5, 10}},
    {"F0 41 00 14 12 00 01 40 3F 00 F7", "Roland", "roland", "14", "DT1", {5, 8}},
    {"F0 41 10 6A 12 01 00 00 28 06 51 F7", "Roland", "roland", "6A", "DT1", {5, 9}},
    {"F0 41 10 00 3C 12 01 00 00 14 02 69 F7", "Roland", "roland", "00 3C", "DT1", {6, 10}},
    {"F0 41 10 00 06 12 01 00 10 03 1D 4F F7", "Roland", "roland", "00 06", "DT1", {6, 10}},
    {"F0 41 10 00 0A 12 01 00 02 32 05 46 F7", "Roland", "roland", "00 0A", "DT1", {6, 10}},
    {"F0 41 10 00 0A 11 01 00 02 20 00 00 00 01 5C F7",
     "Roland",
     "roland",
     "00 0A",
     "RQ1",
     {6, 13}},
    {"F0 41 10 00 00 00 0E 12 18 00 02 03 64 7F F7",
     "Roland",
     "roland",
     "00 00 00 0E",
     "DT1",
     {8, 12}},
    {"F0 41 10 00 00 00 4B 12 03 01 01 01 00 00 00 05 75 F7",
     "Roland",
     "roland",
     "00 00 00 4B",
     "DT1",
     {8, 15}},
    {"F0 41 10 00 00 00 4B 11 03 00 21 05 00 00 00 01 56 F7",
     "Roland",
     "roland",
     "00 00 00 4B",
     "RQ1",
     {8, 15}},
    {"F0 41 00 14 40 02 00 00 00 03 40 3B F7", "Roland", "roland-handshake", "14", "WSD", {5, 10}},
    {"F0 43 00 7F 1C 00 04 05 0E 0F 00 5E F7", "Yamaha", "yamaha-reface", "05", "", {7, 10}},
    {"F0 00 01 74 03 0F 09 F7", "Fractal Audio", "fractal", "03", "", {0, 5}},
    {"F0 00 01 74 06 02 6A 00 27 00 00 00 00 01 4D F7",
     "Fractal Audio",
     "fractal",
     "06",
     "",
     {0, 13}},
    {"F0 00 01 77 7F 01 01 01 7E 5B 01 00 00 5C 01 61 00 5D 01 00 00 5E 01 00 00 5F 01 00 48 F7",
     "Nektar Technology",
     "nektar-pacer",
     "7F",
     "",
     {5, 27}},
    {"F0 50 2C 01 18 10 20 08 08 00 00 01 00 00 00 54 F7",
     "Matsushita Electric Industrial",
     "xor",
     "",
     "",
     {1, 14}},
    // Behringer Wave: bank and program are outside the sum.
    {"F0 00 20 32 00 01 39 00 74 06 00 05 00 01 02 03 04 05 06 07 08 24 F7",
     "Behringer",
     "behringer-wave",
     "39",
     "06",
     {13, 20}},
    {"F0 00 20 32 00 01 39 00 74 08 00 01 02 03 04 05 06 07 08 24 F7",
     "Behringer",
     "behringer-wave",
     "39",
     "08",
     {11, 18}},
    {"F0 42 30 28 4C 01 0F 03 0A 01 0E 0E 39 F7", "Korg", "korg-wavestation", "28", "4C", {6, 11}},
    {"F0 18 04 00 01 05 00 10 20 30 7F 5F F7", "E-mu", "emu-proteus", "04", "01", {7, 10}},
    {"F0 43 75 00 00 01 00 00 04 10 20 30 40 60 F7", "Yamaha", "yamaha-fb01", "", "", {9, 12}},
    {"F0 07 00 78 09 00 70 00 05 00 00 03 00 41 42 00 00 3F 79 60 18 F7",
     "Kurzweil / Young Chang",
     "kurzweil-write",
     "78",
     "09",
     {17, 19}},
    // Microwave II sound dump: the bank and number bytes (00 05) are outside the sum.
    {"F0 3E 0E 00 10 00 05 01 02 03 06 F7", "Waldorf", "waldorf-microwave", "0E", "10", {7, 9}},
    {"F0 00 01 05 21 00 02 01 02 03 78 F7",
     "M-Audio (Midiman)",
     "m-audio-venom",
     "21",
     "02",
     {6, 9}},
    // An ID outside the published list keeps its hex.
    {"F0 00 12 34 00 10 11 01 02 03 04 76 F7", "00 12 34", "solaris", "10", "11", {7, 10}},
};

// Every checksum byte moved by one: what a corrupted copy of the message looks like.
Bytes Corrupt(Bytes m, const Recognition& r) {
    // Changes the last byte of each field and leaves the data alone, so a correct recogniser
    // computes the same checksum as before. The mask wraps 7F round to 00, which keeps the byte a
    // valid 7-bit data byte; without it a stored 7F would become 80, a status byte.
    for (const ChecksumCheck& c : r.checks)
        m[c.position + c.width - 1] =
            static_cast<std::uint8_t>((m[c.position + c.width - 1] + 1) & 0x7F);
    return m;
}

} // namespace

// Runs each row twice, intact and with a moved checksum. The second run proves that the comparison
// really happens: a recogniser that answered Ok from the header alone would pass the first half
// and fail here.
TEST(DumpRecognise, PublishedVectorsAreOkAndCorruptedCopiesBad) {
    for (const Vector& v : kVectors) {
        const Bytes m = Hex(v.hex);
        const Recognition r = Of(m);
        EXPECT_EQ(r.status, Status::Ok) << v.hex;
        EXPECT_EQ(MakerText(r), v.maker) << v.hex;
        EXPECT_EQ(r.convention, v.convention) << v.hex;
        EXPECT_EQ(ModelText(r), v.model) << v.hex;
        EXPECT_EQ(CommandText(r), v.command) << v.hex;
        // These are ASSERT because the lines after them dereference the range and index checks[0].
        // A failure ends the whole test, so the remaining rows are not reported.
        ASSERT_TRUE(r.Range()) << v.hex;
        EXPECT_EQ(*r.Range(), v.range) << v.hex;
        ASSERT_EQ(r.checks.size(), 1u);
        EXPECT_EQ(r.checks[0].position, m.size() - 2);
        EXPECT_EQ(r.checks[0].stored, m[m.size() - 2]);

        // A Waldorf row must not have 7E as its checksum: moved by one it would become 7F, which
        // the Waldorf rule accepts, and the copy would not come out Bad.
        const Recognition bad = Of(Corrupt(m, r));
        EXPECT_EQ(bad.status, Status::Bad) << v.hex;
        EXPECT_EQ(bad.convention, v.convention);
        // The data are untouched, so the value computed for the corrupted copy has to equal the
        // checksum byte of the intact message.
        EXPECT_EQ(bad.Shown()->computed, m[m.size() - 2]) << v.hex;
    }
}

TEST(DumpRecognise, RolandNeverWritesEighty) {
    // The sum is a multiple of 128: the checksum is 00, never 80.
    const Recognition r = Of(Hex("F0 41 10 42 12 40 1D 23 00 00 F7"));
    // 40 + 1D + 23 is 64 + 29 + 35 = 128. The remainder is 0, and 128 - 0 would give 80, which is
    // not a data byte; a second reduction modulo 128 turns it into 00.
    EXPECT_EQ(r.checks[0].computed, 0);
}

namespace {

// Builders of checksummed messages, each from its maker's documented layout.
Bytes YamahaBulk(std::size_t count) {
    // The count is split into two 7-bit bytes, high part first: 155 becomes 01 1B and 4096 becomes
    // 20 00. Two such bytes can hold at most 16383. The 00 before F7 is a placeholder for the
    // checksum.
    Bytes m =
        Join({Hex("F0 43 00 09"),
              Bytes{static_cast<std::uint8_t>(count >> 7), static_cast<std::uint8_t>(count & 0x7F)},
              Data(count, 7), Hex("00 F7")});
    // Index 6 is the first data byte, after the four header bytes and the two count bytes, so the
    // count stays outside the sum.
    return WithRolandSum(m, 6);
}

// Unlike the classic bulk dump, the sum here starts at index 4 and so takes in the byte count and
// the address 02 01 00 as well as the data. The count's low half is a single byte and its high
// half is fixed at 00, so data must stay below 128 bytes.
Bytes YamahaXg(const Bytes& data) {
    Bytes m = Join({Hex("F0 43 00 4C 00"), Bytes{static_cast<std::uint8_t>(data.size())},
                    Hex("02 01 00"), data, Hex("00 F7")});
    return WithRolandSum(m, 4);
}

// Universal bulk: "LM  8976AE" header block then further [count, data, checksum] blocks.
Bytes YamahaUniversal(const std::vector<std::size_t>& extra) {
    // The ten ASCII characters belong to the first block's data: with the 20 bytes after them the
    // block's count is 30 (00 1E), and its checksum covers the text too.
    Bytes first = Join({Bytes{'L', 'M', ' ', ' ', '8', '9', '7', '6', 'A', 'E'}, Data(20, 9)});
    // Puts the count before the data and the checksum after them; the count is not summed. The
    // outer modulo turns 128 into 00 when the sum is a multiple of 128. The data must not be
    // empty, because size() - 1 would wrap round to a huge index.
    auto block = [](const Bytes& data) {
        const unsigned s = Sum(data, 0, data.size() - 1);
        return Join({Bytes{static_cast<std::uint8_t>(data.size() >> 7),
                           static_cast<std::uint8_t>(data.size() & 0x7F)},
                     data, Bytes{static_cast<std::uint8_t>((128 - s % 128) % 128)}});
    };
    Bytes m = Join({Hex("F0 43 00 7E"), block(first)});
    // Increased before each use, so every further block is generated from a seed of its own: 21
    // for the first, 22 for the second. Blocks built alike could hide a recogniser that checks one
    // block several times.
    std::uint32_t seed = 20;
    for (std::size_t n : extra)
        m = Join({m, block(Data(n, ++seed))});
    // F7 is added once, after the last block. A recogniser has to walk the counts to find where
    // each block ends, since nothing else separates them.
    return Join({m, Hex("F7")});
}

// Kawai's sum starts from A5 instead of 0 and keeps the low seven bits, so data adding up to 0
// would get 25 as their checksum. The result is appended to the data, which makes the block one
// byte longer than its argument. The data must hold at least one byte.
Bytes KawaiBlock(const Bytes& data) {
    return Join(
        {data, Bytes{static_cast<std::uint8_t>((0xA5 + Sum(data, 0, data.size() - 1)) & 0x7F)}});
}

// A K4 single is 131 bytes with its checksum, a multi 77, an effect 35; a K1 single 88.
Bytes K4Single() {
    // Eight header bytes, 131 bytes of block and F7 make 140 bytes. Byte 5 is the model, 04 here
    // and 03 in the K1 message, and the sum leaves the header out.
    return Join({Hex("F0 40 00 20 00 04 00 05"), KawaiBlock(Data(130, 3)), Hex("F7")});
}

Bytes K1Single() {
    // 8 + 88 + 1 gives the 97 bytes named in the table of built messages.
    return Join({Hex("F0 40 00 20 00 03 00 05"), KawaiBlock(Data(87, 4)), Hex("F7")});
}

// Writes n blocks one after another behind an eight-byte header. The size passed in includes the
// checksum, as in the patch sizes above, so each block gets bytes - 1 generated bytes and
// KawaiBlock adds the last one. The block number is the seed.
Bytes KawaiDump(std::uint8_t command, std::uint8_t model, std::size_t n, std::size_t bytes) {
    Bytes m = Join({Hex("F0 40 00"), Bytes{command, 0x00, model}, Hex("00 00")});
    for (std::size_t i = 0; i < n; ++i)
        m = Join({m, KawaiBlock(Data(bytes - 1, static_cast<std::uint32_t>(i)))});
    return Join({m, Hex("F7")});
}

// Command 21, for a whole block of patches. The recogniser has to tell the patch size from the
// model and the total length, as no count is stored: 64 blocks of 131 give 8384 bytes of data, 64
// of 77 give 4928.
Bytes KawaiBlockDump(std::uint8_t model, std::size_t n, std::size_t bytes) {
    return KawaiDump(0x21, model, n, bytes);
}

// Command 20, a single dump. It still takes a block count, because the K4 drum is one dump made of
// 62 separately checksummed blocks: the common block and 61 keys.
Bytes KawaiOneDump(std::uint8_t model, std::size_t n, std::size_t bytes) {
    return KawaiDump(0x20, model, n, bytes);
}

// 64 singles, 64 multis, the drum's common block and 61 keys, 32 effects.
Bytes K4All() {
    // The blocks come to 8384 + 4928 + 11 + 671 + 1120 = 15114 bytes; with the header and F7 that
    // is 15123, the length quoted in the reason for a short all-data dump further down. There are
    // 64 + 64 + 1 + 61 + 32 = 222 checksums.
    Bytes m = Hex("F0 40 00 22 00 04 00 00");
    std::uint32_t seed = 100;
    // The first entry spells out std::pair so that the element type can be deduced; the bare
    // braces after it then convert to the same type. The order is the order of the sections in the
    // message and must not change.
    for (auto [count, bytes] : {std::pair{64, 131}, {64, 77}, {1, 11}, {61, 11}, {32, 35}}) {
        for (int i = 0; i < count; ++i)
            m = Join({m, KawaiBlock(Data(static_cast<std::size_t>(bytes - 1), ++seed))});
    }
    return Join({m, Hex("F7")});
}

// Yamaha FB-01: a header, then [count high, count low, data, -sum] packets.
Bytes Fb01(const Bytes& header, const std::vector<std::size_t>& packets) {
    // The header is a parameter because the FB-01 sends both a long form (F0 43 75 ...) and a
    // short one (F0 43 00 0C) in front of the same kind of packets.
    Bytes m = header;
    std::uint32_t seed = 50;
    for (std::size_t n : packets) {
        const Bytes data = Data(n, ++seed);
        // Only the data of the packet are summed, not its two count bytes: a packet of 128 starts
        // with 01 00 and its checksum ignores both. A packet size of 0 must not be passed, since n
        // - 1 would wrap round.
        m = Join({m, Bytes{static_cast<std::uint8_t>(n >> 7), static_cast<std::uint8_t>(n & 0x7F)},
                  data, Bytes{static_cast<std::uint8_t>((128 - Sum(data, 0, n - 1) % 128) % 128)}});
    }
    return Join({m, Hex("F7")});
}

// Here each checksum stands in front of the data it covers, the reverse of the K1 and K4. The body
// grows by 86 bytes for every source, so three sources make 81 + 258 = 339 bytes, and the message
// itself must state that number for its length to be understood.
Bytes K5000(std::size_t sources, std::size_t waveKits) {
    Bytes body = Data(81 + 86 * sources, 5);
    // The body begins at message byte 10, after nine header bytes and the checksum, so the source
    // count lands at message byte 60. It has to be written before the sum is taken, because it is
    // itself summed.
    body[60 - 10] = static_cast<std::uint8_t>(sources);
    Bytes m = Join({Hex("F0 40 00 20 00 0A 00 00 01"),
                    Bytes{static_cast<std::uint8_t>((0xA5 + Sum(body, 0, body.size() - 1)) & 0x7F)},
                    body});
    // Each wave kit adds 806 bytes: its own checksum, then 805 data bytes summed from index 0 to
    // 804. The main body's checksum does not cover them, so two kits bring the number of checks to
    // three.
    for (std::size_t k = 0; k < waveKits; ++k) {
        const Bytes kit = Data(805, static_cast<std::uint32_t>(40 + k));
        m = Join({m, Bytes{static_cast<std::uint8_t>((0xA5 + Sum(kit, 0, 804)) & 0x7F)}, kit});
    }
    return Join({m, Hex("F7")});
}

// Builds a message with two 14-bit fields before F7: the checksum, then a length. Both are written
// high seven bits first, over the four zero bytes left for them.
Bytes Elektron(std::size_t dataSize) {
    Bytes m =
        Join({Hex("F0 00 20 3C 06 00 53 01 01 05"), Data(dataSize, 11), Hex("00 00 00 00 F7")});
    // The data run from index 10 to size - 6, the byte just before the checksum. The mask keeps 14
    // bits instead of the usual 7, which is why the checksum needs two bytes.
    const unsigned s = Sum(m, 10, m.size() - 6) & 0x3FFF;
    m[m.size() - 5] = static_cast<std::uint8_t>(s >> 7);
    m[m.size() - 4] = static_cast<std::uint8_t>(s & 0x7F);
    // The length counts everything after the ten header bytes, including both fields and F7. For
    // 300 data bytes the message has 315 bytes, the length is 305, and it is stored as 02 31.
    const std::size_t len = m.size() - 10;
    m[m.size() - 3] = static_cast<std::uint8_t>(len >> 7);
    m[m.size() - 2] = static_cast<std::uint8_t>(len & 0x7F);
    return m;
}

Bytes Matrix() {
    // Collects the data as they travel, two nibbles to a byte and the low one first, while s adds
    // up the whole bytes. A C1 is sent as 01 0C but counts as C1 in the sum; adding the nibbles
    // instead would count it as 0D.
    Bytes nibbles;
    unsigned s = 0;
    for (std::uint8_t b : Data(134, 13)) {
        // Copies bit 0 into bit 7, so odd bytes exceed 7F, for instance 41 becomes C1. Such values
        // can travel because a nibble is at most 0F.
        const std::uint8_t v = static_cast<std::uint8_t>(b | ((b & 1) << 7)); // full 8-bit values
        nibbles.push_back(v & 0x0F);
        nibbles.push_back(v >> 4);
        s += v;
    }
    return Join(
        {Hex("F0 10 06 01 05"), nibbles, Bytes{static_cast<std::uint8_t>(s & 0x7F)}, Hex("F7")});
}

// Takes the checksum from the caller, so that tests can store a right one, a wrong one or the
// special 7F over the same data. The message has 389 bytes: 7 of header, 380 of data, the checksum
// and F7.
Bytes Blofeld(std::uint8_t checksum) {
    return Join({Hex("F0 3E 13 00 10 00 00"), Data(380, 17), Bytes{checksum}, Hex("F7")});
}

// Builds the message twice: once with 0 to sum its data at indexes 7 to 386, then again with the
// result. The placeholder cannot affect the sum, which stops before the checksum.
Bytes BlofeldOk() {
    const Bytes m = Blofeld(0);
    return Blofeld(static_cast<std::uint8_t>(Sum(m, 7, m.size() - 3) & 0x7F));
}

// 267 bytes for a single or multi of the A to C models, 524 for a TI single.
Bytes Virus(std::size_t data = 256) {
    // The header has nine bytes, so 256 data bytes give a message of 267 and 513 give 524. These
    // totals matter: with a length of a known model a wrong sum is Bad, with another length it is
    // Unknown.
    Bytes m = Join({Hex("F0 00 20 33 01 00 10 00 05"), Data(data, 19), Hex("00 F7")});
    // The sum starts at index 5, so the last four header bytes (00 10 00 05) are part of it.
    m[m.size() - 2] = static_cast<std::uint8_t>(Sum(m, 5, m.size() - 3) & 0x7F);
    return m;
}

Bytes Morpheus() {
    // The sum starts at index 8, directly after the header, and so covers the 60 data bytes at 8
    // to 67 and nothing else; the checksum sits at 68.
    Bytes m = Join({Hex("F0 18 0C 00 02 01 05 00"), Data(60, 23), Hex("00 F7")});
    m[m.size() - 2] = static_cast<std::uint8_t>(Sum(m, 8, m.size() - 3) & 0x7F);
    return m;
}

Bytes Tuning() {
    // A tuning dump has a 16-character name and three bytes for each of the 128 notes, hence 16 +
    // 384. With the six header bytes, the checksum and F7 that makes 408.
    Bytes m = Join({Hex("F0 7E 00 08 01 00"), Data(16 + 384, 29), Hex("00 F7")});
    unsigned x = 0;
    // The XOR starts after F0 and so includes the header bytes 7E 00 08 01 00. The condition i + 2
    // < size stops it at size - 3, before the placeholder checksum.
    for (std::size_t i = 1; i + 2 < m.size(); ++i)
        x ^= m[i];
    m[m.size() - 2] = static_cast<std::uint8_t>(x & 0x7F);
    return m;
}

// A generated message with the rule it should match and the number of checksum fields it holds.
// The name appears in failure output only, since hex of messages this long would be unreadable.
struct Built {
    const char* name;
    Bytes message;
    const char* convention;
    std::size_t checks;
};

} // namespace

// Covers the layouts that are too long to write out as hex, among them those with several
// checksums. Each message is first recognised intact, then once more for every field with just
// that field spoilt, so a recogniser that stops after the first block is caught.
TEST(DumpRecognise, BuiltMessagesOfEveryConvention) {
    const Built cases[] = {
        {"Yamaha classic bulk", YamahaBulk(155), "yamaha-bulk", 1},
        {"Yamaha classic bulk, 4096 bytes", YamahaBulk(4096), "yamaha-bulk", 1},
        {"Yamaha XG", YamahaXg(Data(9, 1)), "yamaha-xg", 1},
        {"Yamaha universal bulk, one block", YamahaUniversal({}), "yamaha-universal-bulk", 1},
        {"Yamaha universal bulk, three blocks", YamahaUniversal({30, 200}), "yamaha-universal-bulk",
         3},
        {"Kawai K4 single", K4Single(), "kawai-k1-k4", 1},
        {"Kawai K1 single, 97 bytes", K1Single(), "kawai-k1-k4", 1},
        {"Kawai K4 block of singles", KawaiBlockDump(0x04, 64, 131), "kawai-k1-k4", 64},
        {"Kawai K4 block of multis", KawaiBlockDump(0x04, 64, 77), "kawai-k1-k4", 64},
        {"Kawai K4 block of effects", KawaiBlockDump(0x04, 32, 35), "kawai-k1-k4", 32},
        {"Kawai K1 block of singles", KawaiBlockDump(0x03, 32, 88), "kawai-k1-k4", 32},
        {"Kawai K1 block of multis", KawaiBlockDump(0x03, 15, 77), "kawai-k1-k4", 15},
        {"Kawai K4 all-data dump", K4All(), "kawai-k4-all", 222},
        {"Kawai K4 drum, one dump", KawaiOneDump(0x04, 62, 11), "kawai-k1-k4", 62},
        {"Kawai K4 effect, one dump", KawaiOneDump(0x04, 1, 35), "kawai-k1-k4", 1},
        {"Kawai K1 multi, one dump", KawaiOneDump(0x03, 1, 77), "kawai-k1-k4", 1},
        {"Yamaha FB-01 bank, three packets", Fb01(Hex("F0 43 75 00 00 00 00"), {128, 128, 64}),
         "yamaha-fb01", 3},
        {"Yamaha FB-01 voice bank, short form", Fb01(Hex("F0 43 00 0C"), {64, 128}), "yamaha-fb01",
         2},
        {"Nord Lead 3 program", NordLead3(200), "nord-lead-3", 1},
        {"Access Virus TI single, 524 bytes", Virus(513), "access-virus", 1},
        {"Kawai K5000 without wave kits", K5000(2, 0), "kawai-k5000", 1},
        {"Kawai K5000 with wave kits", K5000(3, 2), "kawai-k5000", 3},
        {"Elektron", Elektron(300), "elektron", 1},
        {"Oberheim Matrix", Matrix(), "oberheim-matrix", 1},
        {"Waldorf Blofeld", BlofeldOk(), "waldorf", 1},
        {"Access Virus", Virus(), "access-virus", 1},
        {"E-mu Morpheus", Morpheus(), "emu-morpheus", 1},
        {"MIDI tuning bulk dump", Tuning(), "universal-tuning-bulk", 1},
    };
    for (const Built& c : cases) {
        const Bytes& m = c.message;
        const Recognition r = Of(m);
        EXPECT_EQ(r.status, Status::Ok) << c.name;
        EXPECT_EQ(r.convention, c.convention) << c.name;
        EXPECT_EQ(r.checks.size(), c.checks) << c.name;
        // Spoiling any one block spoils the message. The first byte of a field always
        // carries checksum bits (a packed one's second may carry only padding).
        for (std::size_t k = 0; k < r.checks.size(); ++k) {
            // Starts from the intact message every time, so exactly one field is wrong in each
            // round.
            Bytes spoilt = m;
            const std::size_t at = r.checks[k].position;
            // Adds one within seven bits, as Corrupt does, but to the first byte of the field. In
            // a two-byte Elektron checksum that moves the stored value by 128. The Blofeld data
            // must not sum to 7E, as the spoilt byte would then be the accepted 7F.
            spoilt[at] = static_cast<std::uint8_t>((spoilt[at] + 1) & 0x7F);
            const Recognition b = Of(spoilt);
            EXPECT_EQ(b.status, Status::Bad) << c.name << " block " << k;
            // Shown() has to pick the failing field even when the ones before it are right, for
            // example block 63 of a K4 bank, because that is the position a reader is pointed to.
            EXPECT_EQ(b.Shown()->position, r.checks[k].position) << c.name;
        }
    }
}

TEST(DumpRecognise, ElektronChecksumHasFourDigits) {
    const Bytes m = Elektron(2000); // a sum well past 127
    const Recognition r = Of(m);
    ASSERT_EQ(r.status, Status::Ok);
    // The number of hex digits follows the width of the field: a 14-bit checksum can reach 3FFF
    // and needs four, padded with zeros if the value is small.
    EXPECT_EQ(r.Digits(), 4);
    EXPECT_GT(r.checks[0].computed, 0x7F);
    EXPECT_EQ(ChecksumText(r.checks[0].computed, 4).size(), 4u);
    EXPECT_EQ(r.checks[0].position, m.size() - 5);
    // The range ends at size - 6, just before the two checksum bytes, so neither the checksum nor
    // the length field after it is summed.
    EXPECT_EQ(*r.Range(), std::make_pair(std::size_t{10}, m.size() - 6));
    // A length field that disagrees means the layout is not this one.
    Bytes wrong = m;
    // The length is outside the sum, so the checksum still matches. The message must nevertheless
    // be Unknown, neither Ok nor Bad: once the layout is in doubt, a match or mismatch proves
    // nothing.
    wrong[wrong.size() - 2] ^= 1;
    EXPECT_EQ(Of(wrong).status, Status::Unknown);
}

TEST(DumpRecognise, WaldorfAcceptsAStored7F) {
    // The stored 7F counts as right whatever the data add up to, and computed still holds the real
    // sum.
    const Recognition r = Of(Blofeld(0x7F));
    EXPECT_EQ(r.status, Status::Ok);
    // Guards the test itself: if the generated data happened to sum to 7F, the Ok above would be
    // an ordinary match and say nothing about the exception. The 7E after it shows that the
    // exception is limited to one value.
    EXPECT_NE(r.checks[0].computed, 0x7F);
    EXPECT_EQ(Of(Blofeld(0x7E)).status, Status::Bad);
}

// None means that the message was recognised and its format carries no checksum. That differs from
// Unknown, where no rule applied, and so the convention must be named here although there is
// nothing to check.
TEST(DumpRecognise, MessagesWithoutChecksumAreNone) {
    const char* cases[] = {
        "F0 42 30 58 41 00 00 F7",       // Korg
        "F0 42 30 00 01 2F 40 00 F7",    // Korg
        "F0 01 20 01 03 01 02 F7",       // Sequential
        "F0 00 20 29 02 0A 01 00 F7",    // Novation
        "F0 33 00 04 01 02 F7",          // Clavia
        "F0 43 10 4C 00 00 7E 00 F7",    // Yamaha parameter change
        "F0 43 20 09 F7",                // Yamaha dump request
        "F0 41 10 42 43 F7",             // Roland handshake ACK
        "F0 41 35 00 23 20 01 00 00 F7", // Roland before 1987 (APR)
        "F0 41 30 00 05 01 02 03 F7",    // Juno-106 patch
        "F0 7E 7F 06 01 F7",             // identity request
        "F0 7F 7F 04 01 00 7F F7",       // master volume
        "F0 47 00 26 60 00 04 F7",       // Akai
        "F0 0F 02 00 01 F7",             // Ensoniq
        "F0 04 01 00 F7",                // Moog
    };
    for (const char* hex : cases) {
        const Recognition r = Of(Hex(hex));
        EXPECT_EQ(r.status, Status::None) << hex;
        EXPECT_TRUE(r.checks.empty());
        EXPECT_FALSE(r.convention.empty()) << hex;
    }
}

// Unknown must not leave half a result behind: no checks and no convention, but the maker where
// the ID could be read, and a reason in words. Several rows come close to a known layout, where a
// lenient recogniser would report a misleading Bad.
TEST(DumpRecognise, UnknownIsNeverAGuess) {
    // The reasons quote decoded numbers, so they also test the decoding. In the long Yamaha row
    // the count 1F 3E is 31 * 128 + 62 = 4030; such a dump would need 6 + 4030 + 2 = 4038 bytes,
    // and the message has 39. An ID without a name is given as its hex, and an empty maker means
    // that there was no complete ID.
    struct Case {
        const char* hex;
        const char* maker;
        const char* reason;
    } cases[] = {
        {"F0 00 20 99 01 02 03 F7", "00 20 99", "no rule for maker ID 00 20 99"},
        {"F0 5B 01 02 03 F7", "5B", "no rule for maker ID 5B"},
        {"F0 43 00 09 00 05 01 02 03 7A F7", "Yamaha",
         "Yamaha byte count 5 disagrees with the length 11"},
        {"F0 43 00 09 1F 3E 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 "
         "18 "
         "19 1A 1B 1C 1D 1E 1F 00 F7",
         "Yamaha", "Yamaha byte count 4030 disagrees with the length 39"},
        {"F0 41 10 42 13 40 00 7F 00 41 F7", "Roland", "no rule for this Roland command"},
        {"F0 41 10 42 12 F7", "Roland", "Roland: 6 bytes, too short for its checksum"},
        {"F0 40 00 22 00 04 00 00 01 02 F7", "Kawai",
         "Kawai K4 all-data dump: 11 bytes where its layout has 15123"},
        {"F0 44 00 00 70 31 F7", "Casio", "no rule for Casio messages"},
        {"F0 40 00 20 00 04 00 05 01 02 03 04 05 06 07 08 09 0A 0B 0C F7", "Kawai",
         "Kawai K1/K4: the data fit no patch size"},
        {"F0 7E 00 07 02 00 01 02 03 F7", "Universal Non-Real Time",
         "no rule for this universal file dump or tuning message"},
        {"F0 42 30 28 41 00 00 05 F7", "Korg", "no rule for this Korg Wavestation command"},
        // Wavestation nibble data come in pairs.
        {"F0 42 30 28 4C 01 0F 03 0A 01 0E 2B F7", "Korg",
         "Korg Wavestation: an odd number of nibbles"},
        // FB-01 packets must fill the message exactly.
        {"F0 43 75 00 00 01 00 00 04 10 20 30 40 60 00 F7", "Yamaha",
         "Yamaha FB-01: the packets do not fill the message"},
        {"F0 43 75 00 00 01 00 00 09 10 20 30 40 60 F7", "Yamaha",
         "Yamaha byte count 9 disagrees with the length 15"},
        {"F0 07 00 78 09 00 70 00 05 00 00 03 00 41 42 43 44 45 18 F7", "Kurzweil / Young Chang",
         "Kurzweil WRITE: no data after the name"},
        // An MTS scale/octave message of the wrong length is not one.
        {"F0 7E 7F 08 08 03 7F 7F 40 40 F7", "Universal Non-Real Time",
         "no rule for this universal file dump or tuning message"},
        {"F0 F7", "", "too short to hold a maker ID"},
        {"F0 00 F7", "", "too short to hold a maker ID"},
    };
    for (const Case& c : cases) {
        const Recognition r = Of(Hex(c.hex));
        EXPECT_EQ(r.status, Status::Unknown) << c.hex;
        EXPECT_EQ(MakerText(r), c.maker) << c.hex;
        EXPECT_TRUE(r.checks.empty()) << c.hex;
        EXPECT_TRUE(r.convention.empty()) << c.hex;
        EXPECT_EQ(ReasonText(r), c.reason) << c.hex;
    }
}

// One message each for Ok, None and Unterminated, in that order. A caller can therefore print the
// reason whenever it is not empty, without looking at the status first.
TEST(DumpRecognise, OnlyUnknownHasAReason) {
    EXPECT_EQ(ReasonText(Of(Hex("F0 41 10 42 12 40 00 7F 00 41 F7"))), "");
    EXPECT_EQ(ReasonText(Of(Hex("F0 42 30 58 41 00 00 F7"))), "");
    EXPECT_EQ(ReasonText(Of(Hex("F0 41 10 42 12 40"), false)), "");
}

TEST(DumpRecognise, BehringerWaveProgramSumLeavesOutBankAndProgram) {
    // Summed from the bank byte on, this dump would want 29; its own rule wants 24.
    const Bytes m = Hex("F0 00 20 32 00 01 39 00 74 06 00 05 00 01 02 03 04 05 06 07 08 24 F7");
    const Recognition r = Of(m);
    ASSERT_EQ(r.status, Status::Ok);
    // Bytes 10 to 12 stand before the sum. From 13 on the data are 01 to 08, which add up to 36,
    // the stored 24; the program number 05 at byte 11 would raise that to 29.
    EXPECT_EQ(r.checks[0].first, 13u);
    Bytes other = m;
    other[10] = 0x01; // another bank and program: the same checksum
    other[11] = 0x40;
    EXPECT_EQ(Of(other).status, Status::Ok);
}

TEST(DumpRecognise, VirusOfAnUnknownLengthIsNeverBad) {
    // A length other than those of the known models: a matching sum confirms the layout, a
    // mismatch says nothing about the data.
    const Bytes m = Hex("F0 00 20 33 01 10 10 01 05 40 7F 00 12 34 2B F7");
    // Bytes 5 to 13 add up to 16 + 16 + 1 + 5 + 64 + 127 + 0 + 18 + 52 = 299, and 299 mod 128 is
    // 43, the stored 2B at byte 14.
    const Recognition r = Of(m);
    EXPECT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.convention, "access-virus");
    EXPECT_EQ(*r.Range(), std::make_pair(std::size_t{5}, std::size_t{13}));
    Bytes spoilt = m;
    spoilt[14] = 0x2C;
    const Recognition s = Of(spoilt);
    EXPECT_EQ(s.status, Status::Unknown);
    EXPECT_EQ(ReasonText(s), "Access Virus: 16 bytes, a length whose layout is not known");
    // A known length with a wrong sum is bad.
    Bytes bad = Virus();
    // The generated message has 267 bytes, a known length, so the flipped bit gives Bad where the
    // 16-byte message above gave Unknown.
    bad[bad.size() - 2] ^= 1;
    EXPECT_EQ(Of(bad).status, Status::Bad);
}

TEST(DumpRecognise, NordLead3AtEveryBitAlignment) {
    // 1 to 21 data bytes put the checksum at every offset within a 7-bit group.
    for (std::size_t n = 1; n <= 21; ++n) {
        // The data bytes are packed as a continuous run of bits, seven to a message byte, so the
        // checksum need not begin on a byte boundary and always touches two message bytes.
        const Bytes m = NordLead3(n);
        const Recognition r = Of(m);
        ASSERT_EQ(r.status, Status::Ok) << n;
        EXPECT_EQ(r.convention, "nord-lead-3");
        ASSERT_EQ(r.checks.size(), 1u);
        const ChecksumCheck& c = r.checks[0];
        EXPECT_EQ(c.width, 2u);
        // The packed data begin at byte 41. Before the checksum come 8n bits, which fill 8n / 7
        // whole groups and leave n mod 7 bits over. For n = 3 that is 24 bits: three groups, so
        // position 44, with the checksum starting three bits into it.
        EXPECT_EQ(c.position, 41 + n * 8 / 7) << n;
        // What a fix writes for the right checksum is what is there.
        EXPECT_EQ(c.fixed[0], m[c.position]) << n;
        EXPECT_EQ(c.fixed[1], m[c.position + 1]) << n;
        // A data byte changed is caught; the fix bytes restore the sum.
        Bytes spoilt = m;
        spoilt[41] ^= 0x10; // a bit of the first data byte
        const Recognition b = Of(spoilt);
        ASSERT_EQ(b.status, Status::Bad) << n;
        // Writes just the two bytes of the field. They may also hold data bits that share a group
        // with the checksum, so fixed has to carry those over; otherwise the repaired message
        // would not come out Ok.
        Bytes mended = spoilt;
        mended[c.position] = b.checks[0].fixed[0];
        mended[c.position + 1] = b.checks[0].fixed[1];
        EXPECT_EQ(Of(mended).status, Status::Ok) << n;
        EXPECT_EQ(mended.size(), m.size());
    }
}

TEST(DumpRecognise, ScaleOctaveTuningHasNoChecksum) {
    // Twelve notes follow the eight header bytes, one byte each under 08 and two each under 09.
    // The first two rows differ in 7E and 7F, the universal non-real-time and real-time IDs, and
    // both must be accepted. The tuning bulk dump shares the leading IDs but does end in a
    // checksum.
    const char* cases[] = {
        "F0 7E 7F 08 08 03 7F 7F 40 40 40 40 40 40 40 40 40 40 40 40 F7",
        "F0 7F 7F 08 08 03 7F 7F 40 40 40 40 40 40 40 40 40 40 40 40 F7",
        ("F0 7E 7F 08 09 03 7F 7F 40 00 40 00 40 00 40 00 40 00 40 00 40 00 40 00 40 00 40 00 40 "
         "00 40 00 F7"), // one element on two lines
    };
    for (const char* hex : cases) {
        const Recognition r = Of(Hex(hex));
        EXPECT_EQ(r.status, Status::None) << hex;
        EXPECT_EQ(r.convention, "universal-tuning") << hex;
    }
}

TEST(DumpRecognise, MakersAreFoundByEveryIdForm) {
    const std::uint8_t roland[] = {0x41};
    const std::uint8_t behringer[] = {0x00, 0x20, 0x32};
    const std::uint8_t unknown[] = {0x00, 0x12, 0x34}; // used, but outside the list
    const std::uint8_t alesis[] = {0x00, 0x00, 0x0E};
    // 80 has its high bit set and cannot be a manufacturer ID, so the lookup has to return an
    // empty name.
    const std::uint8_t high[] = {0x80};
    EXPECT_EQ(MakerName(roland, 1), "Roland");
    EXPECT_EQ(MakerName(behringer, 3), "Behringer");
    EXPECT_EQ(MakerName(alesis, 3), "Alesis");
    EXPECT_EQ(MakerName(unknown, 3), "");
    EXPECT_EQ(MakerName(high, 1), "");
    // The first two bytes of a three-byte ID must not match by prefix, as many makers share 00 20.
    EXPECT_EQ(MakerName(behringer, 2), "");
}

namespace {

// A bank of n Behringer Wave programs whose first `bad` were summed from the bank byte on,
// as a variant of the rule would have them.
std::vector<Bytes> WaveBank(std::size_t n, std::size_t bad) {
    std::vector<Bytes> bank;
    // The bad messages come first. Each has 55 bytes: bank, program and a zero at 10 to 12, 40
    // data bytes from 13, the checksum at 53 and F7.
    for (std::size_t i = 0; i < n; ++i) {
        // Bank 1: the bank and program bytes move the variant's sum off the rule's.
        Bytes m = Join({Hex("F0 00 20 32 00 01 39 00 74 06 01"),
                        Bytes{static_cast<std::uint8_t>(i & 0x7F), 0x00},
                        Data(40, static_cast<std::uint32_t>(i)), Hex("00 F7")});
        // Starting at 10 adds the bank 1 and the program number i to the sum, a difference of i +
        // 1. That is not a multiple of 128 while i is below 127, so a bank with up to 127 bad
        // messages really has that many; at i = 127 the two sums would agree.
        const std::size_t from = i < bad ? 10 : 13;
        m[m.size() - 2] = static_cast<std::uint8_t>(Sum(m, from, m.size() - 3) & 0x7F);
        bank.push_back(m);
    }
    return bank;
}

// Feeds every message's recognition to one RuleDoubts and asks for the doubts at the end, since
// the share of bad messages is known only after the last one.
std::vector<RuleDoubt> DoubtsOf(const std::vector<Bytes>& bank) {
    RuleDoubts doubts;
    for (const Bytes& m : bank)
        doubts.Count(Of(m));
    return doubts.Doubts();
}

} // namespace

TEST(DumpRecognise, MostlyBadUnderOneRuleRaisesADoubt) {
    const auto doubts = DoubtsOf(WaveBank(100, 99));
    // The 99 bad messages fall under the same rule and must give one doubt between them, not one
    // each.
    ASSERT_EQ(doubts.size(), 1u);
    EXPECT_EQ(doubts[0].bad, 99u);
    EXPECT_EQ(doubts[0].total, 100u);
    EXPECT_EQ(DoubtText(doubts[0]),
              "99 of 100 Behringer Wave messages look wrong. That usually means the file uses a "
              "variant Kavrel does not know.");

    // The rows sit on both sides of two limits. More than half must be bad: 9 of 16 raises a doubt
    // and 8 of 16 does not. There must also be enough messages: 7 bad of 7 is too few, 8 of 8 is
    // enough.
    struct Case {
        std::size_t n, bad;
        bool doubt;
    } cases[] = {{16, 9, true}, {16, 8, false}, {7, 7, false}, {8, 8, true}, {100, 0, false}};
    for (const Case& c : cases) {
        const std::vector<Bytes> bank = WaveBank(c.n, c.bad);
        // Counts the bad messages independently, adding each comparison as 0 or 1. If the bank did
        // not hold the intended number, the result below would say nothing about the limits.
        std::size_t bad = 0;
        for (const Bytes& m : bank)
            bad += Of(m).status == Status::Bad;
        ASSERT_EQ(bad, c.bad);
        EXPECT_EQ(DoubtsOf(bank).size(), c.doubt ? 1u : 0u) << c.bad << " of " << c.n;
    }
}

// The maker ID stands at the start and can be read even if the end is missing. The checksum
// cannot, because its place is counted from F7, so no range is reported.
TEST(DumpRecognise, UnterminatedKeepsItsMaker) {
    const Recognition r = Of(Hex("F0 41 10 42 12 40"), false);
    EXPECT_EQ(r.status, Status::Unterminated);
    EXPECT_EQ(MakerText(r), "Roland");
    EXPECT_FALSE(r.Range());
}

// With a method and start chosen by the user the maker's own rule is set aside, and just the
// window and the byte before F7 decide. The vectors serve here as sample bytes; most combinations
// do not fit their rule and Bad is then the expected answer.
TEST(DumpRecognise, FixedMethodFollowsTheWindow) {
    using kavrel::sysex::Method;
    for (const Vector& v : kVectors) {
        const Bytes m = Hex(v.hex);
        for (Method method : {Method::SumOfData, Method::ComplementOfSum, Method::XorOfData}) {
            // The starts include values outside the message: -3 must act like 0, and the full size
            // leaves an empty window. Those near the end leave only a few bytes, where there may
            // be nothing left to sum.
            for (int start : {-3, 0, 1, 5, 6, 8, static_cast<int>(m.size()) - 5,
                              static_cast<int>(m.size()) - 3, static_cast<int>(m.size())}) {
                // RecogniseWith fills an object passed to it, so each round gets a fresh one and
                // cannot inherit checks from the round before.
                Recognition r;
                RecogniseWith({method, start}, m.data(), m.size(), true, r);
                const std::size_t from =
                    static_cast<std::size_t>(std::clamp(start, 0, int(m.size())));
                // The expected value comes from the checksum calculator on the bytes from the
                // start through F7, which ties the two pieces of code together: whatever one
                // leaves off at the end, the other must leave off too.
                const auto expected = kavrel::sysex::Compute(
                    method, Bytes(m.begin() + static_cast<long>(from), m.end()));
                // No value means that the window is too short for a checksum, which has to show up
                // as Unknown and not as Bad.
                if (!expected) {
                    EXPECT_EQ(r.status, Status::Unknown) << v.hex << " start " << start;
                    continue;
                }
                ASSERT_EQ(r.checks.size(), 1u);
                EXPECT_EQ(r.checks[0].computed, *expected) << v.hex << " start " << start;
                EXPECT_EQ(r.status, *expected == m[m.size() - 2] ? Status::Ok : Status::Bad);
                EXPECT_EQ(MakerText(r), v.maker);
            }
        }
    }
}

namespace {

// A G-Major preset dump: name at 9-28, data 29-609 under the sum, three bytes outside it and
// the checksum at 613.
Bytes GMajor() {
    // The parts are 9 + 20 + 581 + 3 + 1 + 1 = 615 bytes. The offsets below are written as plain
    // numbers, so a change to any part has to move them too.
    Bytes m = Join(
        {Hex("F0 00 20 1F 00 48 20 00 00"), Bytes(20, 'A'), Data(581, 29), Hex("11 22 33 00 F7")});
    m[613] = static_cast<std::uint8_t>(Sum(m, 29, 609) & 0x7F);
    return m;
}

// Messages near every convention's edges: each seed, each of its first 24 and last 4 bytes
// changed, dropped or doubled, and each of those with every value of the byte before F7 (so
// that many of them come out right under some row).
std::vector<Bytes> NearMessages() {
    // Starts with the hex vectors and adds generated messages, as well as some without any
    // checksum, so that the quick path is also tried on messages where it must stay silent.
    std::vector<Bytes> seeds;
    for (const Vector& v : kVectors)
        seeds.push_back(Hex(v.hex));
    for (const Bytes& m : {YamahaBulk(155),
                           YamahaXg(Data(9, 1)),
                           YamahaUniversal({30}),
                           K4Single(),
                           K1Single(),
                           Fb01(Hex("F0 43 00 0C"), {64}),
                           NordLead3(60),
                           K5000(2, 0),
                           Elektron(40),
                           Matrix(),
                           BlofeldOk(),
                           Virus(),
                           Virus(513),
                           Morpheus(),
                           Tuning(),
                           Hex("F0 41 30 01 02 03 F7"),
                           Hex("F0 7E 00 08 08 03 7F 7F 40 40 40 40 40 40 40 40 40 40 40 40 F7"),
                           Hex("F0 42 30 28 41 00 00 05 F7"),
                           Hex("F0 00 00 0E 0E 01 02 F7"),
                           Hex(kHydrasynth),
                           GMajor(),
                           Hex("F0 3E 0E 00 20 00 01 02 F7"),
                           Hex("F0 00 01 05 21 00 7F F7")})
        seeds.push_back(m);
    std::vector<Bytes> near;
    for (const Bytes& seed : seeds) {
        // The unchanged seed is kept as the first variant.
        std::vector<Bytes> changed{seed};
        // Leaves out the first and the last byte, so F0 and F7 stay in place in every variant.
        for (std::size_t p = 1; p + 1 < seed.size(); ++p) {
            // Skips the middle of long messages, where a change alters just the sum, to keep the
            // number of messages down. Positions 1 to 23 and the four before F7 remain; in the
            // 615-byte G-Major dump those are 610 to 613.
            if (p >= 24 && p + 5 < seed.size())
                continue;
            for (std::uint8_t value :
                 {std::uint8_t{0x00}, std::uint8_t{0x7F}, static_cast<std::uint8_t>(seed[p] ^ 1)}) {
                Bytes m = seed;
                m[p] = value;
                changed.push_back(m);
            }
            const Bytes before(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(p));
            const Bytes from(seed.begin() + static_cast<std::ptrdiff_t>(p), seed.end());
            // Dropping a byte, and doubling one on the next line, shifts all that follows, which
            // upsets length fields and fixed offsets in ways that changing a value cannot.
            changed.push_back(Join({before, Bytes(from.begin() + 1, from.end())}));
            changed.push_back(Join({before, Bytes{seed[p]}, from}));
        }
        for (const Bytes& m : changed) {
            // With two bytes, size - 2 is the index of F0, and the loop below would overwrite it.
            if (m.size() < 3) {
                near.push_back(m);
                continue;
            }
            // Tries each 7-bit value. A long seed has 27 positions with five changes each, so 136
            // variants with the seed itself, and 136 * 128 = 17408 messages.
            for (int cs = 0; cs < 0x80; ++cs) {
                Bytes c = m;
                c[c.size() - 2] = static_cast<std::uint8_t>(cs);
                near.push_back(std::move(c));
            }
        }
    }
    return near;
}

} // namespace

// The agreement runs one way. If RecogniseOk gives an answer, the full recogniser must say Ok with
// the same convention and title; an empty answer claims nothing and simply sends the caller to
// Recognise.
TEST(DumpRecognise, QuickOkAgreesWithRecognise) {
    std::size_t quick = 0, ok = 0;
    for (const Bytes& m : NearMessages()) {
        const Recognition r = Of(m);
        const std::optional<QuickOk> q = RecogniseOk(m.data(), m.size(), true);
        ok += r.status == Status::Ok ? 1 : 0;
        // Without its end a message has no checksum to confirm, so the quick path must decline it
        // even when the same bytes pass as terminated.
        EXPECT_FALSE(RecogniseOk(m.data(), m.size(), false)) << HexText(m);
        if (!q)
            continue;
        ++quick;
        EXPECT_EQ(r.status, Status::Ok) << HexText(m);
        EXPECT_EQ(r.convention, q->convention) << HexText(m);
        EXPECT_EQ(r.title, q->title) << HexText(m);
    }
    // Most right messages are found the quick way: all but those of the layouts with several
    // fields or their own form.
    EXPECT_GT(quick, ok / 2);
    // The share above could hide a rule that dropped out of the quick path entirely, so the plain
    // Roland vectors are each required to take it. The handshake row has another convention name
    // and is left out. The std::string makes this a comparison of text, not of pointers.
    for (const Vector& v : kVectors) {
        const Bytes m = Hex(v.hex);
        if (std::string(v.convention) == "roland") {
            EXPECT_TRUE(RecogniseOk(m.data(), m.size(), true)) << v.hex;
        }
    }
}

namespace {

// The message with every field's fixed bytes written in, as a fix writes them.
Bytes Fixed(Bytes m, const Recognition& r) {
    // Overwrites bytes in place and never inserts, so the length and every offset stay the same.
    // On a message that is already right it must change nothing.
    for (const ChecksumCheck& c : r.checks) {
        for (std::size_t i = 0; i < c.width; ++i)
            m[c.position + i] = c.fixed[i];
    }
    return m;
}

} // namespace

TEST(DumpRecognise, HydrasynthCrcInBase64) {
    const Bytes m = Hex(kHydrasynth);
    const Recognition r = Of(m);
    EXPECT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.convention, "asm-hydrasynth");
    // The Base64 text starts at byte 6, directly after the model byte 6F.
    EXPECT_EQ(ModelText(r), "6F");
    ASSERT_EQ(r.checks.size(), 1u);
    EXPECT_EQ(r.checks[0].stored, 0xFED0A41Eu); // 1E A4 D0 FE, low byte first
    EXPECT_EQ(r.checks[0].position, 6u);
    // Four checksum bytes are 32 bits, which need five characters of six bits and two bits of a
    // sixth. The sixth, at byte 11, is h = 33 = 100001: its upper two bits end the checksum, and
    // its lower four, 0001, begin the command 19.
    EXPECT_EQ(r.checks[0].width, 6u);
    EXPECT_EQ(r.Digits(), 8);
    EXPECT_EQ(ChecksumText(r.checks[0].computed, r.Digits()), "FED0A41E");
    // Writing the fix into a right message must give the same bytes back, including the command
    // bits in the shared character.
    EXPECT_EQ(Fixed(m, r), m);

    // A spoilt checksum character, and a spoilt payload character: either is bad, and the fix
    // gives back the message (or, for the payload, a right one that keeps the payload).
    struct Case {
        std::size_t at;
        std::uint8_t value;
    } cases[] = {{7, 'r'}, {11, 'i'}, {17, 'E'}};
    for (const Case& c : cases) {
        Bytes spoilt = m;
        spoilt[c.at] = c.value;
        const Recognition bad = Of(spoilt);
        EXPECT_EQ(bad.status, Status::Bad) << c.at;
        const Bytes fixed = Fixed(spoilt, bad);
        EXPECT_EQ(Of(fixed).status, Status::Ok) << c.at;
        // Below 11 the damage is confined to the checksum, so the fix restores the original
        // exactly. From 11 on the data themselves differ, and the fix can only fit a new checksum
        // to them.
        if (c.at < 11) {
            EXPECT_EQ(fixed, m);
        } else {
            // The command's high bits share the sixth character: they stay.
            EXPECT_EQ(Bytes(fixed.begin() + 12, fixed.end()),
                      Bytes(spoilt.begin() + 12, spoilt.end()));
            EXPECT_EQ(Of(fixed).checks[0].computed, bad.checks[0].computed);
            EXPECT_EQ(kavrel::text::Base64Value(fixed[11]) & 15,
                      kavrel::text::Base64Value(spoilt[11]) & 15);
        }
    }
}

// If the text cannot be decoded, or is too short once decoded, there is no stored checksum to
// compare with, so the answer is Unknown with a reason and not Bad.
TEST(DumpRecognise, HydrasynthBodyThatIsNoChecksumIsUnknown) {
    struct Case {
        const char* hex;
        const char* reason;
    } cases[] = {
        // '*' is no Base64 character.
        {"F0 00 20 2B 00 6F 48 71 54 51 2F 68 6B 41 41 51 49 2A F7",
         "ASM Hydrasynth: the data is not Base64 text"},
        // Padding inside the text.
        {"F0 00 20 2B 00 6F 48 71 54 3D 2F 68 6B 41 F7",
         "ASM Hydrasynth: the data is not Base64 text"},
        // A lone character in the last group.
        {"F0 00 20 2B 00 6F 48 71 54 51 2F F7", "ASM Hydrasynth: the data is not Base64 text"},
        // Four bytes: a checksum without a command.
        {"F0 00 20 2B 00 6F 48 71 54 51 2F 67 3D 3D F7",
         "ASM Hydrasynth: too few bytes for a checksum and a command"},
        {"F0 00 20 2B 00 6F F7", "ASM Hydrasynth: 7 bytes, too short for its checksum"},
    };
    for (const Case& c : cases) {
        const Recognition r = Of(Hex(c.hex));
        EXPECT_EQ(r.status, Status::Unknown) << c.hex;
        EXPECT_EQ(ReasonText(r), c.reason) << c.hex;
    }
}

TEST(DumpRecognise, GMajorSumLeavesOutTheBytesBeforeItsChecksum) {
    const Bytes m = GMajor();
    const Recognition r = Of(m);
    EXPECT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.convention, "tc-g-major");
    ASSERT_EQ(r.checks.size(), 1u);
    EXPECT_EQ(r.checks[0].first, 29u);
    EXPECT_EQ(r.checks[0].last, 609u);
    EXPECT_EQ(r.checks[0].position, 613u);
    ASSERT_TRUE(RecogniseOk(m.data(), m.size(), true));

    Bytes outside = m;
    // Byte 611 is the middle one of the three between the data and the checksum.
    outside[611] = 0x7F; // not summed
    EXPECT_EQ(Of(outside).status, Status::Ok);
    Bytes inData = m;
    // Flips the lowest bit, which moves the sum by one and so cannot cancel out modulo 128.
    inData[400] = static_cast<std::uint8_t>(inData[400] ^ 1);
    EXPECT_EQ(Of(inData).status, Status::Bad);
    Bytes inName = m;
    inName[9] = 'B'; // the name is outside the sum too
    EXPECT_EQ(Of(inName).status, Status::Ok);

    Bytes shorter = m;
    // Removes a data byte. The layout has a fixed length, so the message is rejected by its size
    // before the sum matters: Unknown with a reason, not Bad.
    shorter.erase(shorter.begin() + 100);
    EXPECT_EQ(ReasonText(Of(shorter)), "TC Electronic G-Major: 614 bytes where its layout has 615");
}

TEST(DumpRecognise, ThirdSetMessagesWithoutChecksum) {
    // An Unknown row expects an empty convention, while None must name one. The fourth row is the
    // ACK with one byte more: the short handshake form has to match by its whole length, not just
    // by the 7F at byte 6.
    struct Case {
        const char* hex;
        Status status;
        const char* convention;
    } cases[] = {
        {"F0 3E 0E 00 20 00 01 02 F7", Status::None, "waldorf-microwave"}, // parameter change
        {"F0 00 01 05 21 00 7D F7", Status::None, "m-audio-venom"},        // cancel
        {"F0 00 01 05 21 00 7F F7", Status::None, "m-audio-venom"},        // ACK
        {"F0 00 01 05 21 00 7F 00 F7", Status::Unknown, ""},               // no handshake
        {"F0 3E 0E 00 05 00 00 05 F7", Status::Unknown, ""},               // no rule for 05
    };
    for (const Case& c : cases) {
        const Recognition r = Of(Hex(c.hex));
        EXPECT_EQ(r.status, c.status) << c.hex;
        EXPECT_EQ(r.convention, c.convention) << c.hex;
    }
    // The Microwave takes a stored 7F as right, as the other Waldorf dumps do.
    EXPECT_EQ(Of(Hex("F0 3E 0E 00 10 00 05 01 02 03 7F F7")).status, Status::Ok);
    // The data 01 02 03 add up to 06, so the 7F above passed by the exception and not by a match,
    // and any other wrong value such as 7E stays Bad.
    EXPECT_EQ(Of(Hex("F0 3E 0E 00 10 00 05 01 02 03 7E F7")).status, Status::Bad);
}
