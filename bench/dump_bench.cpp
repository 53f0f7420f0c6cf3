// Inspecting whole dumps against a plain read of the same file from the page cache.
//   kavrel_dump_bench DIR [MiB...]
// writes generated raw dumps of the given sizes (default 256 512 1024) and a 10 MB MIDI file
// into DIR, then prints one line per measure:
//   raw <MiB> read <MB/s> inspect <MB/s> ratio <r> peak_rss_kb <kb>
//   midi <MB> inspect_ms <ms> peak_rss_kb <kb>
// Each figure is the best of three runs; the files are read once first so they are cached.
//   kavrel_dump_bench --raw FILE MiB | --bank FILE MiB | --midi FILE [MiB] | --long FILE MiB KIND
//   | --unknown FILE MiB
// only writes one such file, for measuring kavrel-cli on it (bench/cli_dump.sh); --bank writes
// a librarian's bank of small messages (11 to 250 bytes) instead of long ones; --unknown a
// bank of different patches (100 to 600 bytes) of one maker no rule knows, whose checksum is
// 128 minus the sum from byte 7 (for bench/cli_learn.sh).
//   kavrel_dump_bench --all-bad FILE MiB
// writes 12-byte Roland messages that all have a wrong checksum: what fix keeps per change.
//   kavrel_dump_bench --fix-fields [PACKETS...]
// times fix on one Yamaha FB-01 bank of that many packets (default 40000 80000 160000), each
// with a wrong checksum, written as hex text with a CR LF after every packet, so that the
// message's bytes come from as many separate runs of the text; prints per size
//   fix-fields <packets> text_mb <MB> fixed <n> seconds <s> us_per_field <us>
// then how the time grows: the ratio of the last time to the first over that of their sizes
// (1 when linear).
#include "dump/Dump.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

using namespace kavrel::dump;
using Clock = std::chrono::steady_clock;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t seed = 1;
std::uint8_t Next() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>((seed >> 16) & 0x7F);
}

void Fill(Bytes& m, std::size_t from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        m[from + i] = Next();
}

void Complement(Bytes& m, std::size_t first) {
    unsigned s = 0;
    for (std::size_t i = first; i + 2 < m.size(); ++i)
        s += m[i];
    m[m.size() - 2] = static_cast<std::uint8_t>((128 - s % 128) % 128);
}

// The messages a librarian meets: Roland DT1 blocks, Yamaha 32-voice banks, Kawai singles,
// Elektron sounds; one in 250 with a wrong checksum.
Bytes Realistic(std::size_t i) {
    Bytes m;
    switch (i % 4) {
    case 0: { // Roland DT1, 256 data bytes
        m.assign(266, 0);
        const Bytes head = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x18, 0x00};
        std::copy(head.begin(), head.end(), m.begin());
        Fill(m, 10, 254);
        m.back() = 0xF7;
        Complement(m, 8);
        break;
    }
    case 1: { // Yamaha 32-voice bulk
        m.assign(4104, 0);
        const Bytes head = {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
        std::copy(head.begin(), head.end(), m.begin());
        Fill(m, 6, 4096);
        m.back() = 0xF7;
        Complement(m, 6);
        break;
    }
    case 2: { // Kawai K4 single: 130 data bytes and the checksum
        m.assign(140, 0);
        const Bytes head = {0xF0, 0x40, 0x00, 0x20, 0x00, 0x04, 0x00, 0x05};
        std::copy(head.begin(), head.end(), m.begin());
        Fill(m, 8, 130);
        unsigned s = 0xA5;
        for (std::size_t k = 8; k < 138; ++k)
            s += m[k];
        m[138] = static_cast<std::uint8_t>(s & 0x7F);
        m.back() = 0xF7;
        break;
    }
    default: { // Elektron sound
        m.assign(10 + 400 + 5, 0);
        const Bytes head = {0xF0, 0x00, 0x20, 0x3C, 0x06, 0x00, 0x53, 0x01, 0x01, 0x05};
        std::copy(head.begin(), head.end(), m.begin());
        Fill(m, 10, 400);
        unsigned s = 0;
        for (std::size_t k = 10; k < 410; ++k)
            s += m[k];
        s &= 0x3FFF;
        const std::size_t len = m.size() - 10;
        m[410] = static_cast<std::uint8_t>(s >> 7);
        m[411] = static_cast<std::uint8_t>(s & 0x7F);
        m[412] = static_cast<std::uint8_t>(len >> 7);
        m[413] = static_cast<std::uint8_t>(len & 0x7F);
        m.back() = 0xF7;
        break;
    }
    }
    if (i % 250 == 249)
        m[m.size() - (i % 4 == 3 ? 4 : 2)] ^= 1; // the checksum, not Elektron's length field
    return m;
}

// A Roland DT1 message with `data` data bytes at a 4-byte address (11 + data bytes in all).
Bytes Dt1(std::uint32_t address, std::size_t data) {
    Bytes m(11 + data, 0);
    const Bytes head = {0xF0, 0x41, 0x10, 0x6A, 0x12};
    std::copy(head.begin(), head.end(), m.begin());
    for (int k = 0; k < 4; ++k)
        m[5 + static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(address >> (24 - 8 * k) & 0x7F);
    Fill(m, 9, data);
    m.back() = 0xF7;
    Complement(m, 5);
    return m;
}

// What a librarian saves from a JV-1080-style synth: per patch a common block and four tones,
// per performance a common block and 16 parts, rhythm notes, a few one-parameter messages:
// mixed DT1 messages of 11 to 250 bytes. One in 250 has a wrong checksum.
std::vector<Bytes> BankPool() {
    std::vector<Bytes> pool;
    for (std::uint32_t patch = 0; patch < 64; ++patch) {
        const std::uint32_t base = 0x11000000u | patch << 16;
        pool.push_back(Dt1(base, 72));
        for (std::uint32_t tone = 0; tone < 4; ++tone)
            pool.push_back(Dt1(base | (0x10 + tone * 2) << 8, 129));
    }
    for (std::uint32_t perf = 0; perf < 16; ++perf) {
        const std::uint32_t base = 0x10000000u | perf << 16;
        pool.push_back(Dt1(base, 64));
        for (std::uint32_t part = 0; part < 16; ++part)
            pool.push_back(Dt1(base | (0x10 + part) << 8, 19));
    }
    for (std::uint32_t note = 0; note < 64; ++note)
        pool.push_back(Dt1(0x10400000u | (0x23 + note) << 8, 58));
    for (std::uint32_t i = 0; i < 32; ++i)
        pool.push_back(Dt1(0x00000000u | i, i % 3 == 0 ? 0 : 1));
    pool.push_back(Dt1(0x00000000u, 239)); // the system block, 250 bytes
    for (std::size_t i = 249; i < pool.size(); i += 250)
        pool[i][pool[i].size() - 2] ^= 1;
    return pool;
}

// A file made for writing; the bench ends when it cannot be.
std::FILE* Create(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(2);
    }
    return f;
}

void WriteRaw(const std::string& path, std::uint64_t bytes, bool bank = false) {
    std::FILE* f = Create(path);
    // A pool of messages written over and over: generation stays cheap for a 1 GB file.
    std::vector<Bytes> pool;
    if (bank) {
        pool = BankPool();
    } else {
        for (std::size_t i = 0; i < 2000; ++i)
            pool.push_back(Realistic(i));
    }
    std::uint64_t written = 0;
    for (std::size_t i = 0; written < bytes; ++i) {
        const Bytes& m = pool[i % pool.size()];
        std::fwrite(m.data(), 1, m.size(), f);
        written += m.size();
    }
    std::fclose(f);
}

void WriteUnknown(const std::string& path, std::uint64_t bytes) {
    std::FILE* f = Create(path);
    std::uint32_t x = 2027;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return x >> 16;
    };
    Bytes m;
    for (std::uint64_t written = 0, n = 0; written < bytes; written += m.size(), ++n) {
        m = {0xF0, 0x00, 0x12, 0x35, 0x00, 0x10, 0x11};
        const std::size_t size = 100 + next() % 500;
        m.push_back(static_cast<std::uint8_t>(n & 0x7F)); // the patch number
        while (m.size() < size - 2)
            m.push_back(static_cast<std::uint8_t>(next() & 0x7F));
        unsigned sum = 0;
        for (std::size_t i = 7; i < m.size(); ++i)
            sum += m[i];
        m.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
        m.push_back(0xF7);
        std::fwrite(m.data(), 1, m.size(), f);
    }
    std::fclose(f);
}

void WriteAllBad(const std::string& path, std::uint64_t bytes) {
    std::FILE* f = Create(path);
    std::vector<Bytes> pool;
    for (std::uint32_t i = 0; i < 4096; ++i) {
        Bytes m = Dt1(i << 8, 1);
        m[m.size() - 2] ^= 1;
        pool.push_back(m);
    }
    std::uint64_t written = 0;
    for (std::size_t i = 0; written < bytes; ++i) {
        const Bytes& m = pool[i % pool.size()];
        std::fwrite(m.data(), 1, m.size(), f);
        written += m.size();
    }
    std::fclose(f);
}

void Vlq(std::string& s, std::uint32_t v) {
    std::string out(1, static_cast<char>(v & 0x7F));
    while (v >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    s += out;
}

// One track of notes in running status with a SysEx event every few notes.
void WriteMidi(const std::string& path, std::size_t bytes) {
    std::string track;
    for (std::size_t i = 0; track.size() < bytes; ++i) {
        track += "\x10\x90";
        for (int n = 0; n < 8; ++n) {
            track += static_cast<char>(0x3C + n);
            track += n % 2 ? '\0' : '\x40';
            track += '\x08';
        }
        track += "\x3C\x40";
        const Bytes m = Realistic(i % 4 == 1 ? i + 1 : i);
        track += '\0';
        track += '\xF0';
        Vlq(track, static_cast<std::uint32_t>(m.size() - 1));
        track.append(m.begin() + 1, m.end());
    }
    track += std::string("\0\xFF\x2F\0", 4);
    std::string file("MThd\0\0\0\6\0\0\0\1\0\x60MTrk", 18);
    const auto n = static_cast<std::uint32_t>(track.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        file += static_cast<char>(n >> shift);
    std::ofstream(path, std::ios::binary) << file << track;
}

// One GS DT1 message of `bytes` bytes whose checksum is one off, in the format asked for.
void WriteLong(const std::string& path, std::uint64_t bytes, const std::string& format) {
    std::FILE* f = Create(path);
    const std::uint64_t data = bytes - 7; // F0 41 10 42 12, the checksum, F7
    if (format == "midi") {
        std::string head("MThd\0\0\0\6\0\0\0\1\0\x60MTrk", 18);
        std::string event("\0\xF0", 2);
        Vlq(event, static_cast<std::uint32_t>(bytes - 1));
        const std::string end("\0\xFF\x2F\0", 4);
        const auto n = static_cast<std::uint32_t>(event.size() + bytes - 1 + end.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            head += static_cast<char>(n >> shift);
        std::fwrite(head.data(), 1, head.size(), f);
        std::fwrite(event.data(), 1, event.size(), f);
    }
    std::uint64_t written = 0;
    auto put = [&](std::uint8_t b) {
        if (format == "hex") {
            static const char digits[] = "0123456789ABCDEF";
            const char text[3] = {digits[b >> 4], digits[b & 15], ++written % 16 ? ' ' : '\n'};
            std::fwrite(text, 1, 3, f);
        } else if (format != "midi" || b != 0xF0) {
            std::fputc(b, f);
        }
    };
    const std::uint8_t head[] = {0xF0, 0x41, 0x10, 0x42, 0x12};
    for (const std::uint8_t b : head)
        put(b);
    unsigned sum = 0;
    std::vector<std::uint8_t> block(1 << 16);
    for (std::uint64_t done = 0; done < data;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), data - done));
        for (std::size_t k = 0; k < n; ++k) {
            block[k] = Next();
            sum += block[k];
        }
        if (format == "hex") {
            for (std::size_t k = 0; k < n; ++k)
                put(block[k]);
        } else {
            std::fwrite(block.data(), 1, n, f);
        }
        done += n;
    }
    put(static_cast<std::uint8_t>((129 - sum % 128) % 128)); // one more than right
    put(0xF7);
    if (format == "midi")
        std::fwrite("\0\xFF\x2F\0", 1, 4, f);
    std::fclose(f);
}

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double PlainRead(const std::string& path, std::uint64_t& total) {
    std::vector<char> buffer(std::size_t{1} << 20);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::setvbuf(f, nullptr, _IONBF, 0);
    const auto t0 = Clock::now();
    total = 0;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
        total += n;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::fclose(f);
    return s;
}

double InspectFile(const std::string& path, Summary& summary) {
    std::ifstream in(path, std::ios::binary);
    std::uint64_t shown = 0;
    const auto t0 = Clock::now();
    // What `inspect --only-bad` does: look at every message, keep the bad ones.
    const InspectResult r = Inspect(in, [&](const Message&, const Recognition& rec) {
        if (rec.status == Status::Bad || rec.status == Status::Unterminated)
            ++shown;
    });
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    summary = r.summary;
    if (shown != r.summary.bad + r.summary.unterminated)
        std::exit(3);
    return s;
}

// One FB-01 bank of `packets` packets of 8 data bytes, every checksum wrong, as CR LF text.
std::string Fb01Text(std::size_t packets) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(packets * 36 + 64);
    auto put = [&](std::uint8_t b) {
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    };
    for (const std::uint8_t b : std::initializer_list<std::uint8_t>{0xF0, 0x43, 0x75, 0, 0, 0, 0})
        put(b);
    text += "\r\n";
    for (std::size_t k = 0; k < packets; ++k) {
        put(0x00);
        put(0x08);
        unsigned sum = 0;
        for (int i = 0; i < 8; ++i) {
            const std::uint8_t b = Next();
            sum += b;
            put(b);
        }
        put(static_cast<std::uint8_t>((128 - sum % 128 + 1) % 128)); // one off
        text += "\r\n";
    }
    put(0xF7);
    text += "\r\n";
    return text;
}

int FixFields(std::vector<std::uint64_t> sizes) {
    if (sizes.empty())
        sizes = {40000, 80000, 160000};
    double firstSeconds = 0, lastSeconds = 0;
    for (const std::uint64_t packets : sizes) {
        const std::string text = Fb01Text(static_cast<std::size_t>(packets));
        double best = 1e9;
        FixResult result;
        for (int k = 0; k < 3; ++k) {
            std::istringstream in(text);
            std::ostringstream out;
            std::uint64_t fields = 0;
            const auto t0 = Clock::now();
            result = Fix(in, out, {}, [&](const FixedMessage& m) { fields += m.fields.size(); });
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
            if (fields != packets || out.str().size() != text.size())
                return 3; // not every field was fixed: the measure would mean nothing
        }
        if (firstSeconds == 0)
            firstSeconds = best;
        lastSeconds = best;
        std::printf("fix-fields %llu text_mb %.1f fixed %llu seconds %.3f us_per_field %.3f\n",
                    static_cast<unsigned long long>(packets),
                    static_cast<double>(text.size()) / 1e6,
                    static_cast<unsigned long long>(packets), best,
                    best * 1e6 / static_cast<double>(packets));
    }
    const double sizeRatio = static_cast<double>(sizes.back()) / static_cast<double>(sizes.front());
    // 1 when the time grows as the size does; the size ratio itself when it grows as its square.
    std::printf("growth %.2f (time ratio %.2f for size ratio %.2f)\n",
                lastSeconds / firstSeconds / sizeRatio, lastSeconds / firstSeconds, sizeRatio);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kavrel_dump_bench DIR [MiB...]\n"
                             "       kavrel_dump_bench --raw FILE MiB | --bank FILE MiB | --midi "
                             "FILE\n");
        return 2;
    }
    const std::string first = argv[1];
    if (first == "--raw" && argc == 4) {
        WriteRaw(argv[2], std::strtoull(argv[3], nullptr, 10) << 20);
        return 0;
    }
    if (first == "--bank" && argc == 4) {
        WriteRaw(argv[2], std::strtoull(argv[3], nullptr, 10) << 20, true);
        return 0;
    }
    if (first == "--all-bad" && argc == 4) {
        WriteAllBad(argv[2], std::strtoull(argv[3], nullptr, 10) << 20);
        return 0;
    }
    if (first == "--midi" && (argc == 3 || argc == 4)) {
        WriteMidi(argv[2], argc == 4 ? std::strtoull(argv[3], nullptr, 10) << 20 : 10'000'000);
        return 0;
    }
    if (first == "--unknown" && argc == 4) {
        WriteUnknown(argv[2], std::strtoull(argv[3], nullptr, 10) << 20);
        return 0;
    }
    if (first == "--long" && argc == 5) {
        WriteLong(argv[2], std::strtoull(argv[3], nullptr, 10) << 20, argv[4]);
        return 0;
    }
    if (first == "--fix-fields") {
        std::vector<std::uint64_t> packets;
        for (int i = 2; i < argc; ++i)
            packets.push_back(std::strtoull(argv[i], nullptr, 10));
        return FixFields(packets);
    }
    const std::string dir = first;
    std::vector<std::uint64_t> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {256, 512, 1024};

    for (std::uint64_t mib : sizes) {
        const std::string path = dir + "/dump-" + std::to_string(mib) + ".syx";
        WriteRaw(path, mib << 20);
        std::uint64_t total = 0;
        PlainRead(path, total); // into the page cache
        double read = 1e9, inspect = 1e9;
        Summary summary;
        for (int k = 0; k < 3; ++k) {
            read = std::min(read, PlainRead(path, total));
            inspect = std::min(inspect, InspectFile(path, summary));
        }
        std::printf("raw %llu read %.0f inspect %.0f ratio %.2f peak_rss_kb %ld messages %llu bad "
                    "%llu\n",
                    static_cast<unsigned long long>(mib), static_cast<double>(total) / read / 1e6,
                    static_cast<double>(total) / inspect / 1e6, read / inspect, PeakRssKb(),
                    static_cast<unsigned long long>(summary.messages),
                    static_cast<unsigned long long>(summary.bad));
        std::fflush(stdout);
        std::remove(path.c_str());
    }

    const std::string midi = dir + "/dump-10mb.mid";
    WriteMidi(midi, 10'000'000);
    Summary summary;
    double best = 1e9;
    for (int k = 0; k < 3; ++k)
        best = std::min(best, InspectFile(midi, summary));
    std::printf("midi 10 inspect_ms %.1f peak_rss_kb %ld messages %llu bad %llu\n", best * 1e3,
                PeakRssKb(), static_cast<unsigned long long>(summary.messages),
                static_cast<unsigned long long>(summary.bad));
    std::remove(midi.c_str());
    return 0;
}
