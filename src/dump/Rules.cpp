// The built-in checksum rules, one row per convention. Adding a maker means adding its rows
// here; the grammar of a row's header is described in Rules.h.
#include "dump/Rules.h"

namespace kavrel::dump::rules {

namespace {

constexpr Formula kMinus = Formula::Complement;

// Each maker's rows are tried in this order and the first that fits wins: narrow rows come
// before the maker-wide ones. Once a row with a checksum has matched a header, rows without
// one no longer apply: the message is known to carry a checksum, so it is Unknown, not None.
constexpr Row kRows[] = {
    // Roland/Boss
    NoSum("roland-early", "Roland (before 1987)", "41 [30-32]"),
    NoSum("roland-early", "Roland (before 1987)", "41 [34-37]"),
    Sum("roland", "Roland", "41 .. M c:12", kMinus, kAfterHeader).Named("DT1"),
    Sum("roland", "Roland", "41 .. M c:11", kMinus, kAfterHeader).Named("RQ1"),
    Sum("roland-handshake", "Roland handshake", "41 .. M c:40", kMinus, kAfterHeader).Named("WSD"),
    Sum("roland-handshake", "Roland handshake", "41 .. M c:41", kMinus, kAfterHeader).Named("RQD"),
    Sum("roland-handshake", "Roland handshake", "41 .. M c:42", kMinus, kAfterHeader).Named("DAT"),
    NoSum("roland-handshake", "Roland handshake", "41 .. M c:43").Named("ACK"),
    NoSum("roland-handshake", "Roland handshake", "41 .. M c:45").Named("EOD"),
    NoSum("roland-handshake", "Roland handshake", "41 .. M c:4E").Named("ERR"),
    NoSum("roland-handshake", "Roland handshake", "41 .. M c:4F").Named("RJC"),
    // Yamaha
    Checked("yamaha-universal-bulk", "Yamaha universal bulk dump", "43 0n c:7E .. .. 4C 4D",
            Layout::Packets, kMinus, 4),
    Checked("yamaha-fb01", "Yamaha FB-01", "43 75 0n 00 00|01 ..", Layout::Packets, kMinus, 7),
    Checked("yamaha-fb01", "Yamaha FB-01", "43 0n c:0C", Layout::Packets, kMinus, 4),
    Sum("yamaha-reface", "Yamaha reface", "43 0n 7F 1C .. .. m:..", kMinus, 7)
        .Count(9, 5)
        .ModelListedAfter("7F 1C"),
    Sum("yamaha-xg", "Yamaha XG", "43 0n m:[00-7D]", kMinus, 4).Count(11, 4),
    Sum("yamaha-bulk", "Yamaha bulk dump", "43 0n m:[00-7D]", kMinus, 6)
        .Count(8, 4)
        .ModelIsFormat(),
    NoSum("yamaha-parameter", "Yamaha parameter change", "43 [10-3F]"),
    // Kawai
    Checked("kawai-k5000", "Kawai K5000", "40 0n c:20 00 m:0A 00", Layout::K5000, Formula::KawaiSum,
            0),
    Checked("kawai-k1-k4", "Kawai K1/K4", "40 0n c:20 00 m:03|04", Layout::KawaiBlocks,
            Formula::KawaiSum, 8),
    Checked("kawai-k1-k4", "Kawai K1/K4", "40 0n c:21 00 m:03|04", Layout::KawaiBlocks,
            Formula::KawaiSum, 8),
    Checked("kawai-k4-all", "Kawai K4 all-data dump", "40 0n c:22 00 m:04", Layout::KawaiAll,
            Formula::KawaiSum, 8)
        .Exact(15123),
    // Waldorf
    Sum("waldorf", "Waldorf", "3E m:00 .. c:[40-5F]", Formula::Sum, 5).Min(8).Accept7F(),
    Sum("waldorf", "Waldorf", "3E m:13|15 .. c:[10-1F]", Formula::Sum, 7).Min(10).Accept7F(),
    Sum("waldorf", "Waldorf", "3E m:22", Formula::Sum, 8).Min(16).Accept7F(),
    Sum("waldorf", "Waldorf", "3E m:0B", Formula::Sum, 6).Min(16).Accept7F(),
    Sum("waldorf", "Waldorf", "3E m:16", Formula::Sum, 1).Min(16).Accept7F(),
    // Microwave II/XT dumps: the bank and number bytes after the command are outside the sum.
    Sum("waldorf-microwave", "Waldorf Microwave II/XT", "3E m:0E .. c:[10-1F]", Formula::Sum, 7)
        .Min(10)
        .Accept7F(),
    NoSum("waldorf-microwave", "Waldorf Microwave II/XT", "3E m:0E .. c:[20-2F]"),
    // Others with a checksum
    Sum("access-virus", "Access Virus", "00 20 33 m:01 .. c:10|11", Formula::Sum, 5)
        .Known(267, 524),
    Checked("elektron", "Elektron", "00 20 3C m:.. 00 c:53", Layout::Elektron, Formula::Sum14, 10),
    Sum("emu-proteus", "E-mu Proteus", "18 m:04 .. c:01", Formula::Sum, 7).Min(10),
    Sum("emu-morpheus", "E-mu Morpheus", "18 m:0C .. .. 01", Formula::Sum, 8).Min(20),
    Sum("oberheim-matrix", "Oberheim Matrix", "10 m:06 c:01|0D", Formula::DenibbledSum, 5).Even(),
    Sum("behringer-wave", "Behringer Wave", "00 20 32 00 01 m:39 .. 74 c:06", Formula::Sum, 13)
        .Min(16),
    Sum("behringer-wave", "Behringer Wave", "00 20 32 00 01 m:39 .. 74 c:08", Formula::Sum, 11)
        .Min(14),
    Sum("fractal", "Fractal Audio", "00 01 74 m:..", Formula::Xor, 0).Min(7),
    Sum("nektar-pacer", "Nektar Pacer", "00 01 77 m:..", kMinus, 5).Min(8),
    Sum("xor", "XOR", "50", Formula::Xor, 1).Min(6),
    Sum("korg-wavestation", "Korg Wavestation", "42 [30-3F] m:28 c:4C|4D|54", Formula::Sum, 6)
        .Even(),
    NoRule("Korg Wavestation", "42 [30-3F] 28", "no rule for this Korg Wavestation command"),
    Checked("kurzweil-write", "Kurzweil WRITE", "07 .. m:78 c:09", Layout::KurzweilWrite,
            Formula::Sum, 0),
    Sum("m-audio-venom", "M-Audio Venom", "00 01 05 m:21 .. c:02", kMinus, 6),
    NoSum("m-audio-venom", "M-Audio Venom", "00 01 05 m:21 .. c:7D").Exact(8),
    NoSum("m-audio-venom", "M-Audio Venom", "00 01 05 m:21 .. c:7F").Exact(8),
    // An ID outside the published list, used by the instrument all the same.
    Sum("solaris", "John Bowen Solaris", "00 12 34 .. m:10 c:11", kMinus, 7),
    Checked("asm-hydrasynth", "ASM Hydrasynth", "00 20 2B 00 m:6F", Layout::Base64Crc32,
            Formula::Crc32, 6),
    // A preset dump: name, data, then three bytes outside the sum before the checksum.
    Sum("tc-g-major", "TC Electronic G-Major", "00 20 1F .. m:48 c:20", Formula::Sum, 29)
        .Through(609)
        .Exact(615),
    Checked("nord-lead-3", "Nord Lead 3", "33 .. m:09 c:20|21|28|29", Layout::NordPacked,
            Formula::PackedSum8, 41),
    // Universal messages
    Sum("universal-tuning-bulk", "MIDI tuning bulk dump", "7E .. 08 c:01", Formula::Xor, 1)
        .Exact(408),
    NoSum("universal-tuning", "MIDI scale/octave tuning", "7E .. 08 c:08").Exact(21),
    NoSum("universal-tuning", "MIDI scale/octave tuning", "7E .. 08 c:09").Exact(33),
    Sum("universal-sample-packet", "sample dump data packet", "7E .. c:02", Formula::Xor, 1)
        .Exact(127),
    NoRule("MIDI file dump or tuning", "7E .. 07|08",
           "no rule for this universal file dump or tuning message"),
    NoSum("universal", "universal non-real time", "7E"),
    NoSum("universal-tuning", "MIDI scale/octave tuning", "7F .. 08 c:08").Exact(21),
    NoSum("universal-tuning", "MIDI scale/octave tuning", "7F .. 08 c:09").Exact(33),
    NoSum("universal", "universal real time", "7F"),
    // Documented without a checksum.
    NoSum("korg", "Korg", "42"),
    NoSum("sequential", "Sequential", "01"),
    NoSum("novation", "Novation", "00 20 29"),
    NoSum("clavia", "Clavia", "33"),
    NoSum("moog", "Moog", "04"),
    NoSum("akai", "Akai", "47"),
    NoSum("ensoniq", "Ensoniq", "0F"),
    NoSum("alesis-qs", "Alesis QS", "00 00 0E m:0E"),
};

constexpr std::size_t MostRowsOfAMaker() {
    std::size_t most = 0;
    for (const Row& row : kRows) {
        std::size_t n = 0;
        for (const Row& other : kRows)
            n += HeaderMaker(other.header) == HeaderMaker(row.header) ? 1 : 0;
        most = n > most ? n : most;
    }
    return most;
}

static_assert(MostRowsOfAMaker() <= 16, "a maker's rows must fit the bits of MakerRows::byFirst");

} // namespace

RowList BuiltInRows() {
    return {kRows, sizeof kRows / sizeof kRows[0]};
}

} // namespace kavrel::dump::rules
