/*
 * Compares inspecting an input in one pass with inspecting it cut into units on several threads. A
 * Seen gathers what the sink got and the result; Sequential and InUnits fill one each from the
 * same bytes, and ExpectSame demands that they agree. The one-pass run is the reference, so a
 * fault common to both ways goes unnoticed except where a test checks fixed counts or sizes.
 * Further tests cover a source that throws midway, a cancel flag raised from the sink, and, on
 * Linux, how the processor count follows the thread's affinity mask.
 */
#include "dump_fixtures.h"
#include "under_wine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

using namespace kavrel::dump;
using namespace dumptest;

namespace {

// What a sink saw, and the result, in a form two runs can be compared by.
struct Seen {
    struct Msg {
        std::uint64_t number, offset;
        Bytes bytes;
        bool terminated;
        Status status;
        std::string convention;
        bool operator==(const Msg& o) const {
            return number == o.number && offset == o.offset && bytes == o.bytes &&
                   terminated == o.terminated && status == o.status && convention == o.convention;
        }
    };
    std::vector<Msg> messages;
    InspectResult result;

    // The returned function holds this, so the Seen has to stay where it is until Inspect returns.
    // It copies the bytes and the convention out of the message, so the later comparison needs no
    // buffer of the reader.
    InspectSink Sink() {
        return [this](const Message& m, const Recognition& r) {
            messages.push_back({m.number, m.offset, Bytes(m.data, m.data + m.size), m.terminated,
                                r.status, std::string(r.convention)});
        };
    }
};

// Keeps only a reference, so the input must outlive the source. The function changes nothing it
// captured, which lets several threads read through it at once, each with its own offset and
// buffer.
OffsetSource From(const Bytes& input) {
    return [&input](std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
        // Checked before the subtraction below, which would wrap round for an offset past the end.
        // The type is spelled out because both returns of the lambda must deduce std::size_t.
        if (offset >= input.size())
            return std::size_t{0};
        const std::size_t n = std::min<std::size_t>(capacity, input.size() - offset);
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
        return n;
    };
}

Seen Sequential(const Bytes& input, const InspectOptions& options) {
    Seen s;
    s.result = Inspect(input.data(), input.size(), s.Sink(), options);
    return s;
}

// Takes the options by value, so setting the chunk size leaves the caller's copy as it was for the
// next run.
Seen InUnits(const Bytes& input, InspectOptions options, std::uint64_t unit, std::size_t chunk,
             unsigned threads) {
    Seen s;
    options.read.chunkSize = chunk;
    s.result = Inspect(From(input), s.Sink(), options, ParallelOptions{threads, unit});
    return s;
}

void ExpectSame(const Seen& a, const Seen& b, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(a.messages.size(), b.messages.size());
    // Compared as a whole, order included: units finished out of order must still reach the sink
    // in input order.
    EXPECT_TRUE(a.messages == b.messages);
    const Summary& x = a.result.summary;
    const Summary& y = b.result.summary;
    EXPECT_EQ(x.Text(), y.Text());
    EXPECT_EQ(x.skipped, y.skipped);
    EXPECT_EQ(x.realtime, y.realtime);
    EXPECT_EQ(a.result.read.messages, b.result.read.messages);
    EXPECT_EQ(a.result.read.bytesRead, b.result.read.bytesRead);
    EXPECT_EQ(a.result.reached, b.result.reached);
    EXPECT_EQ(a.result.notes, b.result.notes);
    // The loop indexes both lists with one counter, so a difference in size has to end the
    // function here.
    ASSERT_EQ(a.result.doubts.size(), b.result.doubts.size());
    for (std::size_t i = 0; i < a.result.doubts.size(); ++i) {
        EXPECT_EQ(a.result.doubts[i].convention, b.result.doubts[i].convention);
        EXPECT_EQ(a.result.doubts[i].bad, b.result.doubts[i].bad);
        EXPECT_EQ(a.result.doubts[i].total, b.result.doubts[i].total);
    }
}

// A DT1 message of `n` data bytes, its checksum right or one off.
Bytes Dt1(std::size_t n, std::uint32_t seed, bool good) {
    // The result is n + 7 bytes long: five of header, the data, then the checksum and F7.
    Bytes m = Join({Hex("F0 41 10 6A 12"), Data(n, seed), Hex("00 F7")});
    m = WithRolandSum(m, 5);
    // The checksum is the last byte but one. The mask wraps 7F to 00, so a wrong sum is still a
    // data byte; without it 80 would be a status byte and cut the message off.
    if (!good)
        m[m.size() - 2] = static_cast<std::uint8_t>((m[m.size() - 2] + 1) & 0x7F);
    return m;
}

// Inputs that put every kind of byte at a unit's edge: messages split anywhere, realtime
// bytes inside and between messages, stray F7 and other status bytes, runs without any
// status byte, and a message cut off by the input's end.
std::vector<Bytes> Inputs() {
    std::vector<Bytes> inputs;
    inputs.push_back({});
    inputs.push_back(Hex("00 01 02"));
    inputs.push_back(Join({Dt1(3, 1, true), Dt1(9, 2, false), Dt1(1, 3, true)}));
    // The last message has F8 inside its header and its data. With both dropped the data is 01 02,
    // and 80 - 03 = 7D hex is its right checksum.
    inputs.push_back(Join({Hex("F7 F8 00 90 40"), Dt1(4, 4, false), Hex("F8 F7 F7 05"),
                           Dt1(6, 5, true), Hex("F0 41 10 F8 6A 12 01 F8 02 7D F7")}));
    // Here 90 cuts the second message off, the first F0 after it is cut off by the next one, F0 F7
    // is a message of two bytes, and the last F7 is stray.
    inputs.push_back(Join({Dt1(40, 6, false), Hex("F0 41 10 6A 12 01 02 90 F0 F0 F7 F7")}));
    inputs.push_back(Join({Hex("F0 43 10"), Data(50, 7), Hex("F8"), Data(30, 8)})); // cut off
    inputs.push_back(Join({Dt1(2, 9, false), Data(64, 10), Hex("F8 F8"), Dt1(2, 11, false)}));
    // Byte soups weighted towards the bytes that matter.
    const std::uint8_t kinds[] = {0xF0, 0xF7, 0xF8, 0xFE, 0x90, 0x41, 0x10, 0x6A, 0x12, 0x00};
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        Bytes soup;
        std::uint32_t x = seed * 2654435761u;
        for (int i = 0; i < 160; ++i) {
            x = x * 1103515245u + 12345u;
            // A pick of 0 to 9 takes a byte from the table and 10 to 15 a data byte below 80 hex.
            // A pick of 11 also appends a DT1 message of 0 to 19 data bytes.
            const std::uint32_t pick = (x >> 16) % 16;
            soup.push_back(pick < 10 ? kinds[pick] : static_cast<std::uint8_t>((x >> 8) & 0x7F));
            if (pick == 11)
                soup = Join({soup, Dt1((x >> 4) % 20, x, (x & 1) != 0)});
        }
        inputs.push_back(soup);
    }
    return inputs;
}

TEST(DumpParallel, UnitsGiveWhatOnePassGives) {
    const std::vector<InspectOptions> settings = [] {
        InspectOptions bad;
        bad.report = {Status::Bad, Status::Unterminated};
        InspectOptions unknown;
        unknown.report = {Status::Unknown, Status::None};
        InspectOptions fixed;
        fixed.report = {Status::Bad};
        fixed.method = FixedMethod{kavrel::sysex::Method::ComplementOfSum, 5};
        return std::vector<InspectOptions>{bad, unknown, fixed};
    }();
    const std::vector<Bytes> inputs = Inputs();
    // Under Wine starting the threads of one run takes some 40 ms: fewer sizes there, the
    // edges kept.
    const bool wine = kavrel::testing::UnderWine();
    // A unit of 1 puts an edge between any two bytes, while 4096 holds each handwritten input
    // whole, so the case of a single unit is covered too.
    const std::vector<std::uint64_t> units =
        wine ? std::vector<std::uint64_t>{1, 3, 17, 4096}
             : std::vector<std::uint64_t>{1, 2, 3, 5, 8, 17, 64, 4096};
    const std::vector<std::size_t> chunks =
        wine ? std::vector<std::size_t>{1, 65536} : std::vector<std::size_t>{1, 3, 16, 65536};
    const std::vector<unsigned> threadCounts =
        wine ? std::vector<unsigned>{3} : std::vector<unsigned>{2, 3};
    // Each input is compared 3 x 8 x 4 x 2 = 192 times, under Wine 3 x 4 x 2 x 1 = 24 times. The
    // one-pass run depends on neither unit, chunk nor threads, so one per setting is enough.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (std::size_t s = 0; s < settings.size(); ++s) {
            const Seen once = Sequential(inputs[i], settings[s]);
            for (std::uint64_t unit : units) {
                for (std::size_t chunk : chunks) {
                    for (unsigned threads : threadCounts) {
                        ExpectSame(InUnits(inputs[i], settings[s], unit, chunk, threads), once,
                                   "input " + std::to_string(i) + ", setting " + std::to_string(s) +
                                       ", unit " + std::to_string(unit) + ", chunk " +
                                       std::to_string(chunk) + ", threads " +
                                       std::to_string(threads));
                    }
                }
            }
        }
    }
}

TEST(DumpParallel, LongMessagesAndDoubtsAcrossManyUnits) {
    // A long bad message is handed over in the buffer it was gathered in, not copied. Two of
    // 5 MiB are more than may wait to be merged: the threads take no unit until they are.
    Bytes input = Dt1(std::size_t{3} << 19, 21, false);
    for (std::uint32_t i = 0; i < 40; ++i)
        input = Join({input, Dt1(10 + i % 7, i, i % 5 == 0)});
    input = Join({input, Dt1(std::size_t{5} << 20, 23, false), Dt1(std::size_t{5} << 20, 24, false),
                  Dt1(12, 25, false)});
    input = Join({input, Hex("F0 43 10 00 00 01"), Data(9, 22), Hex("F7")});
    InspectOptions options;
    options.report = {Status::Bad, Status::Unterminated, Status::Unknown};
    const Seen once = Sequential(input, options);
    // Makes sure there is a doubt to compare; with two empty lists the loop in ExpectSame would
    // check nothing.
    ASSERT_EQ(once.result.doubts.size(), 1u);
    EXPECT_EQ(once.messages.front().bytes.size(), (std::size_t{3} << 19) + 7);
    // With units of 4096 bytes the first message alone, 1,572,871 bytes long, reaches into 385 of
    // them.
    for (std::uint64_t unit : {4096u, 65536u, 1u << 20}) {
        for (unsigned threads : {2u, 3u})
            ExpectSame(InUnits(input, options, unit, 65536, threads), once,
                       "unit " + std::to_string(unit) + ", threads " + std::to_string(threads));
    }
}

TEST(DumpParallel, KeptMessagesFarApartKeepTheirNumbersAndOffsets) {
    // Bad messages after runs of good ones up to 20,000 long: numbers and offsets that move
    // by one to three varint bytes between two kept messages, and bad messages of sizes
    // that take one to three varint bytes.
    Bytes input;
    std::uint32_t seed = 1;
    // A varint carries seven bits a byte, so 127 and 128 lie on either side of the step to two
    // bytes, and 16383 and 16384 on either side of the step to three.
    for (std::size_t run : {0u, 1u, 127u, 128u, 300u, 16383u, 16384u, 20000u}) {
        for (std::size_t i = 0; i < run; ++i) {
            const Bytes good = Dt1(1 + i % 3, ++seed, true);
            // Appended in place: a Join for each of the 53,323 good messages would copy the whole
            // input again every time.
            input.insert(input.end(), good.begin(), good.end());
        }
        const Bytes bad = Dt1(1 + run, ++seed, false);
        input.insert(input.end(), bad.begin(), bad.end());
    }
    InspectOptions options;
    options.report = {Status::Bad};
    const Seen once = Sequential(input, options);
    // One bad message follows each of the eight runs, also the run of length 0.
    ASSERT_EQ(once.messages.size(), 8u);
    for (std::uint64_t unit : {4096u, 1u << 20}) {
        for (std::size_t chunk : {100u, 65536u})
            ExpectSame(InUnits(input, options, unit, chunk, 2), once,
                       "unit " + std::to_string(unit) + ", chunk " + std::to_string(chunk));
    }
}

TEST(DumpParallel, ReadErrorComesAfterTheMessagesBeforeIt) {
    Bytes input;
    for (std::uint32_t i = 0; i < 200; ++i)
        input = Join({input, Dt1(20, i, false)});
    const OffsetSource data = From(input);
    // Each message is 27 bytes, so the input has 5400 and reading fails from 2700 on, the end of
    // message 100. A read that starts earlier may still return bytes beyond that point, so no
    // exact count is expected below.
    const std::uint64_t failAt = input.size() / 2;
    const OffsetSource failing = [&](std::uint64_t offset, std::uint8_t* buffer,
                                     std::size_t capacity) -> std::size_t {
        if (offset >= failAt)
            throw std::runtime_error("disk gone");
        return data(offset, buffer, capacity);
    };
    std::vector<std::uint64_t> numbers;
    InspectOptions options;
    options.report = {Status::Bad};
    EXPECT_THROW(Inspect(
                     failing,
                     [&](const Message& m, const Recognition&) { numbers.push_back(m.number); },
                     options, ParallelOptions{2, 256}),
                 std::runtime_error);
    // All 200 messages are bad and thus reported, so the numbers seen must run 1, 2, 3 without a
    // gap up to where the error came.
    ASSERT_FALSE(numbers.empty());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], i + 1);
    EXPECT_LT(numbers.back(), 200u);
}

TEST(DumpParallel, CancelStopsTheUnits) {
    Bytes input;
    for (std::uint32_t i = 0; i < 500; ++i)
        input = Join({input, Dt1(20, i, false)});
    std::atomic<bool> cancel{false};
    InspectOptions options;
    options.report = {Status::Bad};
    options.read.cancel = &cancel;
    // A plain counter, unlike the flag: the test relies on sink calls not overlapping, while the
    // flag may be read by other threads as the sink sets it.
    std::uint64_t seen = 0;
    const InspectResult r = Inspect(
        From(input),
        [&](const Message&, const Recognition&) {
            ++seen;
            cancel = true;
        },
        options, ParallelOptions{2, 128});
    EXPECT_TRUE(r.read.cancelled);
    EXPECT_GT(seen, 0u);
    EXPECT_LT(seen, 500u);
    EXPECT_TRUE(r.notes.empty());
}

} // namespace

#if defined(__linux__)
TEST(DumpParallel, ThreadsFollowTheProcessorsAllowed) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Only stored here and checked after the old mask is back, since the narrowed mask would
    // otherwise stay with this thread and be inherited by threads that later tests start.
    const unsigned allowed = UsableProcessors();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(allowed, 1u);
}
#endif
