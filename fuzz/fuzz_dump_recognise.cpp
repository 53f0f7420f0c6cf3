// The recogniser: a message's status never changes when its bytes are read through another
// format (hex text with any decoration, a MIDI file with the message split into packets);
// fixing a dump leaves only right checksums and changes nothing else; the fixed-method mode
// gives what the window computes; a message found Ok the quick way is Ok.
// Input: one byte of options, then a raw dump.
#include "dump_common.h"
#include "sysex/Checksum.h"

#include <algorithm>
#include <sstream>

using namespace dumpfuzz;
using namespace kavrel::dump;

namespace {

struct Seen {
    Status status;
    std::string_view convention;
    std::vector<ChecksumCheck> checks;
};

std::vector<Seen> Statuses(const std::string& input) {
    std::vector<Seen> seen;
    std::istringstream in(input);
    InspectOptions o;
    o.read.chunkSize = 4096;
    const InspectResult r = Inspect(
        in,
        [&](const Message&, const Recognition& rec) {
            seen.push_back({rec.status, rec.convention, rec.checks});
        },
        o);
    FUZZ_CHECK(!r.read.error);
    return seen;
}

bool Same(const Seen& a, const Seen& b) {
    if (a.status != b.status || a.convention != b.convention || a.checks.size() != b.checks.size())
        return false;
    for (std::size_t i = 0; i < a.checks.size(); ++i) {
        if (a.checks[i].computed != b.checks[i].computed ||
            a.checks[i].stored != b.checks[i].stored)
            return false;
    }
    return true;
}

std::string HexText(const std::vector<Msg>& messages, std::uint8_t style) {
    static const char upper[] = "0123456789ABCDEF";
    static const char lower[] = "0123456789abcdef";
    const char* d = (style & 1) ? lower : upper;
    std::string s = "# fuzz\n";
    std::size_t n = 0;
    for (const Msg& m : messages) {
        for (std::uint8_t b : m.bytes) {
            const int form = (style >> 1) % 4;
            s += form == 1 ? "0x" : form == 2 ? "$" : "";
            s += d[b >> 4];
            s += d[b & 15];
            if (form == 3)
                s += 'h';
            s += (++n % 7 == 0) ? "\n" : (style & 16) ? ", " : " ";
        }
    }
    return s;
}

void Vlq(std::string& s, std::uint32_t v) {
    std::string out(1, static_cast<char>(v & 0x7F));
    while (v >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    s += out;
}

// One track; each message's bytes after F0 in an F0 packet, split once into an F7 packet.
std::string Midi(const std::vector<Msg>& messages, std::uint8_t split) {
    std::string track;
    for (const Msg& m : messages) {
        const std::size_t rest = m.bytes.size() - 1;
        const std::size_t cut = rest == 0 ? 0 : 1 + split % rest;
        track += '\0';
        track += '\xF0';
        Vlq(track, static_cast<std::uint32_t>(cut));
        track.append(m.bytes.begin() + 1, m.bytes.begin() + 1 + static_cast<long>(cut));
        track += "\x10\xC0\x05"; // a program change between the packets
        if (cut < rest) {
            track += '\0';
            track += '\xF7';
            Vlq(track, static_cast<std::uint32_t>(rest - cut));
            track.append(m.bytes.begin() + 1 + static_cast<long>(cut), m.bytes.end());
        }
    }
    track += std::string("\0\xFF\x2F\0", 4);
    std::string file("MThd\0\0\0\6\0\0\0\1\0\x60", 14);
    file += "MTrk";
    const auto n = static_cast<std::uint32_t>(track.size());
    file += static_cast<char>(n >> 24);
    file += static_cast<char>(n >> 16);
    file += static_cast<char>(n >> 8);
    file += static_cast<char>(n);
    return file + track;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t style = data[0];
    const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Run run =
        Read(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size(), Format::Raw, 4096);
    // Terminated messages only: a cut message depends on what cut it.
    std::vector<Msg> whole;
    for (const Msg& m : run.messages) {
        if (m.terminated)
            whole.push_back(m);
    }
    std::string rawWhole;
    for (const Msg& m : whole)
        rawWhole.append(m.bytes.begin(), m.bytes.end());
    const std::vector<Seen> a = Statuses(rawWhole.empty() ? std::string() : rawWhole);
    const std::vector<Seen> b = Statuses(HexText(whole, style));
    const std::vector<Seen> c = Statuses(Midi(whole, style));
    FUZZ_CHECK(a.size() == whole.size() && b.size() == a.size() && c.size() == a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The quick way to Ok finds nothing Recognise does not.
        const Bytes& bytes = whole[i].bytes;
        if (const auto quick = RecogniseOk(bytes.data(), bytes.size(), true))
            FUZZ_CHECK(a[i].status == Status::Ok && a[i].convention == quick->convention);
        FUZZ_CHECK(Same(a[i], b[i]));
        FUZZ_CHECK(Same(a[i], c[i]));
        for (const ChecksumCheck& k : a[i].checks) {
            FUZZ_CHECK(k.first <= k.last && k.last < whole[i].bytes.size());
            FUZZ_CHECK(k.position + k.width < whole[i].bytes.size());
            FUZZ_CHECK(k.computed <= (k.width == 2 ? 0x3FFF : 0x7F));
        }
    }

    // Fixing: only the reported bytes change, and afterwards nothing is bad.
    std::istringstream in(raw);
    std::ostringstream out;
    std::vector<std::uint64_t> changed;
    InspectOptions small;
    small.read.chunkSize = 4096;
    small.read.format = Format::Raw;
    const FixResult fixed = Fix(in, out, small, [&](const FixedMessage& m) {
        for (const FixedField& f : m.fields) {
            changed.push_back(f.sourceOffset);
            if (f.width == 2)
                changed.push_back(f.lowSourceOffset);
        }
    });
    const std::string after = out.str();
    FUZZ_CHECK(after.size() == raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != after[i])
            FUZZ_CHECK(std::find(changed.begin(), changed.end(), i) != changed.end());
    }
    std::istringstream again(after);
    const InspectResult re = Inspect(again, {}, small);
    FUZZ_CHECK(re.summary.bad == 0);
    FUZZ_CHECK(re.summary.ok == fixed.inspect.summary.ok + fixed.inspect.summary.bad);
    FUZZ_CHECK(re.summary.messages == fixed.inspect.summary.messages);

    // The fixed-method mode computes what the window computes.
    const auto method = static_cast<kavrel::sysex::Method>(style % 3);
    const std::int32_t start = static_cast<std::int32_t>(style >> 2) - 8;
    for (const Msg& m : whole) {
        Recognition r;
        RecogniseWith({method, start}, m.bytes.data(), m.bytes.size(), true, r);
        const std::size_t from = static_cast<std::size_t>(
            std::clamp<std::int64_t>(start, 0, static_cast<std::int64_t>(m.bytes.size())));
        const auto expected = kavrel::sysex::Compute(
            method, Bytes(m.bytes.begin() + static_cast<long>(from), m.bytes.end()));
        FUZZ_CHECK(expected.has_value() == !r.checks.empty());
        if (expected)
            FUZZ_CHECK(r.checks[0].computed == *expected);
    }
    return 0;
}
