// The other side of the MIDI benchmarks (bench/midi.sh), on RtMidi's JACK API alone:
//   midi_bench send COUNT SIZE GAP     a virtual output "blast" that sends COUNT Roland DT1
//                                      messages of SIZE bytes, GAP microseconds apart,
//                                      starting 1.5 s after it appears
//   midi_bench bare PORT COUNT         the bare receive loop: connects to PORT, counts SysEx
//                                      messages and bytes until COUNT arrived or 5 s of quiet
//   midi_bench gaps COUNT              a virtual input "gaps" that prints the gaps between
//                                      the first bytes of COUNT SysEx messages
//   midi_bench rate BYTES              a virtual input "rate" that prints the bytes a second
//                                      between the first and the last of BYTES bytes
//   midi_bench burst RUNS              a virtual output "burst" that sends, RUNS times, one
//                                      1 MiB message in 256-byte events at 512 KiB/s and
//                                      right after its last event 100 short messages, in the
//                                      same period; 1 s between runs
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> Dt1(std::size_t size, unsigned serial) {
    std::vector<unsigned char> m = {0xF0,
                                    0x41,
                                    0x10,
                                    0x42,
                                    0x12,
                                    static_cast<unsigned char>(serial >> 14 & 0x7F),
                                    static_cast<unsigned char>(serial >> 7 & 0x7F),
                                    static_cast<unsigned char>(serial & 0x7F)};
    while (m.size() + 2 < size)
        m.push_back(static_cast<unsigned char>((m.size() * 13 + serial) & 0x7F));
    unsigned sum = 0;
    for (std::size_t i = 5; i < m.size(); ++i)
        sum += m[i];
    m.push_back(static_cast<unsigned char>((128 - (sum & 0x7F)) & 0x7F));
    m.push_back(0xF7);
    return m;
}

int Send(unsigned long count, std::size_t size, long gapMicros) {
    RtMidiOut out(RtMidi::UNIX_JACK, "bench");
    out.openVirtualPort("blast");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto start = Clock::now();
    for (unsigned long i = 0; i < count; ++i) {
        const auto m = Dt1(size, static_cast<unsigned>(i));
        out.sendMessage(m.data(), m.size()); // waits while RtMidi's ring is full
        // A full ring handed over at once overflows a period's buffer: keep a steady rate.
        std::this_thread::sleep_for(std::chrono::microseconds(gapMicros));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let the ring drain
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("sent %lu messages, %.1f MB in %.2f s\n", count, count * size / 1e6, s);
    return 0;
}

struct Counter {
    std::atomic<unsigned long> messages{0};
    std::atomic<unsigned long> bytes{0};
    std::atomic<long long> last{0};
    Clock::time_point first{};
    bool inSysex = false;
    std::vector<double> starts; // gaps mode
};

void Count(double, std::vector<unsigned char>* message, void* data) {
    auto* c = static_cast<Counter*>(data);
    const auto now = Clock::now();
    if (c->messages == 0 && c->bytes == 0)
        c->first = now;
    c->bytes += message->size();
    for (unsigned char b : *message) {
        if (b == 0xF0)
            c->starts.push_back(std::chrono::duration<double>(now.time_since_epoch()).count());
        if (b == 0xF7)
            ++c->messages;
    }
    c->last = now.time_since_epoch().count();
}

int Bare(const std::string& port, unsigned long count) {
    RtMidiIn in(RtMidi::UNIX_JACK, "bare");
    in.ignoreTypes(false, false, false);
    Counter c;
    in.setCallback(&Count, &c);
    unsigned n = in.getPortCount();
    for (unsigned i = 0; i < n; ++i) {
        if (in.getPortName(i) == port) {
            in.openPort(i, "in");
            break;
        }
    }
    if (!in.isPortOpen()) {
        std::fprintf(stderr, "no port %s\n", port.c_str());
        return 2;
    }
    while (c.messages < count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long long last = c.last;
        if (last != 0 && Clock::now().time_since_epoch().count() - last > 5LL * 1000 * 1000 * 1000)
            break;
    }
    const double s =
        std::chrono::duration<double>(Clock::time_point(Clock::duration(c.last.load())) - c.first)
            .count();
    std::printf("bare %lu messages, %lu bytes in %.3f s\n", c.messages.load(), c.bytes.load(), s);
    return 0;
}

int Gaps(unsigned long count, double asked) {
    RtMidiIn in(RtMidi::UNIX_JACK, "bench");
    in.ignoreTypes(false, false, false);
    Counter c;
    c.starts.reserve(count + 16);
    in.setCallback(&Count, &c);
    in.openVirtualPort("gaps");
    while (c.messages < count) { // or 3 s of quiet once a message came
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long long last = c.last;
        if (last != 0 && Clock::now().time_since_epoch().count() - last > 3LL * 1000 * 1000 * 1000)
            break;
    }
    if (c.starts.size() < 2) {
        std::printf("gaps: only %zu messages arrived\n", c.starts.size());
        return 1;
    }
    std::vector<double> off; // |gap - asked| in ms
    double sum = 0;
    for (std::size_t i = 1; i < c.starts.size(); ++i) {
        const double gap = (c.starts[i] - c.starts[i - 1]) * 1000;
        sum += gap;
        off.push_back(std::fabs(gap - asked));
    }
    std::sort(off.begin(), off.end());
    const auto within = std::count_if(off.begin(), off.end(), [](double d) { return d <= 2.0; });
    std::printf("gaps %zu (of %lu messages asked for), asked %.1f ms, mean %.2f ms, median off "
                "by %.2f ms, worst %.2f ms, %ld within 2 ms\n",
                off.size(), count, asked, sum / static_cast<double>(off.size()),
                off[off.size() / 2], off.back(), static_cast<long>(within));
    return 0;
}

int Rate(unsigned long bytes) {
    RtMidiIn in(RtMidi::UNIX_JACK, "bench");
    in.ignoreTypes(false, false, false);
    Counter c;
    in.setCallback(&Count, &c);
    in.openVirtualPort("rate");
    while (c.bytes < bytes) { // or 3 s of quiet once a byte came
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long long last = c.last;
        if (last != 0 && Clock::now().time_since_epoch().count() - last > 3LL * 1000 * 1000 * 1000)
            break;
    }
    const double s =
        std::chrono::duration<double>(Clock::time_point(Clock::duration(c.last.load())) - c.first)
            .count();
    std::printf("rate %lu bytes (of %lu) in %.3f s: %.1f bytes/s\n", c.bytes.load(), bytes, s,
                s > 0 ? static_cast<double>(c.bytes.load()) / s : 0.0);
    return 0;
}

int Burst(unsigned long runs) {
    RtMidiOut out(RtMidi::UNIX_JACK, "bench");
    out.openVirtualPort("burst");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<unsigned char> big = {0xF0, 0x7D};
    while (big.size() + 1 < (std::size_t{1} << 20))
        big.push_back(static_cast<unsigned char>((big.size() * 31 + big.size() / 977) & 0x7F));
    big.push_back(0xF7);
    constexpr std::size_t kEvent = 256;
    constexpr double kRate = 512.0 * 1024; // what a JACK period takes without loss
    for (unsigned long run = 0; run < runs; ++run) {
        auto next = Clock::now();
        for (std::size_t at = 0; at < big.size(); at += kEvent) {
            const std::size_t n = std::min(kEvent, big.size() - at);
            out.sendMessage(big.data() + at, n);
            next += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(n) / kRate));
            std::this_thread::sleep_until(next);
        }
        for (unsigned i = 0; i < 100; ++i) { // at once: the period of the big message's end
            const auto m = Dt1(12, static_cast<unsigned>(run * 100 + i));
            out.sendMessage(m.data(), m.size());
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("burst %lu runs of 1 message of %zu bytes and 100 of 12\n", runs, big.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "send" && argc == 5)
            return Send(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10),
                        std::strtol(argv[4], nullptr, 10));
        if (mode == "bare" && argc == 4)
            return Bare(argv[2], std::strtoul(argv[3], nullptr, 10));
        if (mode == "rate" && argc == 3)
            return Rate(std::strtoul(argv[2], nullptr, 10));
        if (mode == "burst" && argc == 3)
            return Burst(std::strtoul(argv[2], nullptr, 10));
        if (mode == "gaps" && argc == 4)
            return Gaps(std::strtoul(argv[2], nullptr, 10), std::strtod(argv[3], nullptr));
    } catch (const RtMidiError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::fprintf(stderr,
                 "usage: midi_bench send COUNT SIZE GAP | bare PORT COUNT | gaps COUNT MS | rate "
                 "BYTES | burst RUNS\n");
    return 2;
}
