// The receiving side without a MIDI system: the event ring a backend's thread fills, and the
// Receiver that assembles on the caller's thread, over the fake MIDI system.
#include "fake_midi.h"
#include "midi/EventRing.h"
#include "midi/Receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kavrel::testing {
namespace {

using midi::EventRing;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes Fill(std::size_t size, std::uint8_t first) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((first + i) & 0x7F);
    return b;
}

TEST(MidiRing, KeepsEventsWholeAcrossTheWrapAndCountsWhatDoesNotFit) {
    // 16 header bytes an event. Capacity 100: 20 + 20 + 20 bytes of payload fill 108.
    EventRing ring(100);
    Bytes out;
    EventRing::Event e;
    EXPECT_FALSE(ring.Pop(e, out));
    EXPECT_EQ(ring.Push(Fill(20, 1).data(), 20, 0.5), 0u);
    EXPECT_EQ(ring.Push(Fill(20, 2).data(), 20, 0.6), 0u);
    ASSERT_TRUE(ring.Pop(e, out));
    EXPECT_EQ(out, Fill(20, 1));
    EXPECT_EQ(e.seconds, 0.5);
    EXPECT_FALSE(e.gapBefore);
    // 64 bytes free of 100, the write wraps around the end.
    EXPECT_EQ(ring.Push(Fill(40, 3).data(), 40, 0.7), 0u);
    // Full but for 8 bytes: less than a header, so all 5 are lost.
    EXPECT_EQ(ring.Push(Fill(5, 4).data(), 5, 0.8), 5u);
    EXPECT_EQ(ring.Lost(), 5u);
    ASSERT_TRUE(ring.Pop(e, out));
    EXPECT_EQ(out, Fill(20, 2));
    ASSERT_TRUE(ring.Pop(e, out));
    EXPECT_EQ(out, Fill(40, 3));
    EXPECT_FALSE(e.gapBefore);
    // Empty again: a 90-byte event keeps what fits (84) and loses the rest, and the event after
    // a loss carries the mark.
    const Bytes large = Fill(90, 5);
    EXPECT_EQ(ring.Push(large.data(), 90, 0.9), 6u);
    ASSERT_TRUE(ring.Pop(e, out));
    EXPECT_EQ(out, Bytes(large.begin(), large.begin() + 84));
    EXPECT_TRUE(e.gapBefore) << "the 5 bytes lost before it";
    EXPECT_TRUE(ring.TrailingGap()) << "6 bytes lost after it, and no event since";
    EXPECT_EQ(ring.Push(Fill(3, 6).data(), 3, 1.0), 0u);
    ASSERT_TRUE(ring.Pop(e, out));
    EXPECT_TRUE(e.gapBefore);
    EXPECT_FALSE(ring.TrailingGap());
    EXPECT_EQ(ring.Lost(), 11u);
}

TEST(MidiRing, OneProducerAndOneConsumerOnTheirOwnThreadsLoseAndReorderNothing) {
    EventRing ring(4096);
    constexpr int kEvents = 200000;
    std::thread producer([&] {
        for (int i = 0; i < kEvents;) {
            const auto size = static_cast<std::size_t>(1 + i % 61);
            const Bytes event = Fill(size, static_cast<std::uint8_t>(i));
            if (ring.Room() < size) {
                std::this_thread::yield(); // full: a test producer may wait, a real one loses
                continue;
            }
            EXPECT_EQ(ring.Push(event.data(), size, i), 0u);
            ++i;
        }
    });
    Bytes out;
    EventRing::Event e;
    int seen = 0;
    bool ordered = true;
    while (seen < kEvents) {
        if (!ring.Pop(e, out)) {
            std::this_thread::yield();
            continue;
        }
        const auto size = static_cast<std::size_t>(1 + seen % 61);
        ordered =
            ordered && e.seconds == seen && out == Fill(size, static_cast<std::uint8_t>(seen));
        ++seen;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(ring.Empty());
}

class ReceiverTest : public ::testing::Test {
protected:
    std::unique_ptr<midi::Receiver> Open(midi::Receiver::Options options = {}) {
        auto opened = midi_.Opener()(midi::Api::Default);
        EXPECT_TRUE(opened.ok());
        backend_ = std::move(opened.value());
        auto r = midi::Receiver::Open(*backend_, "synth", false, options);
        EXPECT_TRUE(r.ok()) << r.error().text;
        return std::move(r.value());
    }

    FakeMidi midi_;
    std::unique_ptr<midi::Backend> backend_;
};

TEST_F(ReceiverTest, AMessageStillOpenAtCloseArrivesUnterminated) {
    auto receiver = Open();
    const Bytes whole = {0xF0, 0x7D, 0x01, 0xF7};
    const Bytes half = {0xF0, 0x7D, 0x02, 0x03};
    midi_.Arrive("synth:out", whole);
    midi_.Arrive("synth:out", half, 1);
    ASSERT_TRUE(midi_.WaitDelivered());
    auto first = receiver->Next(Clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, whole);
    EXPECT_FALSE(receiver->Next(Clock::now())) << "the half message is still open";
    EXPECT_EQ(receiver->OpenBytes(), 4u);
    receiver->Close();
    auto cut = receiver->Next(Clock::now());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->bytes, half);
    EXPECT_FALSE(cut->terminated);
    EXPECT_FALSE(cut->lost);
    EXPECT_EQ(receiver->counts().messages, 2u);
    EXPECT_EQ(receiver->counts().lost, 0u);
}

TEST_F(ReceiverTest, BytesTheRingCouldNotHoldAreCountedAndTheirMessageMarked) {
    // A consumer that does not keep up: everything arrives before it takes anything.
    midi::Receiver::Options options;
    options.ring = 256;
    auto receiver = Open(options);
    Bytes big(300, 0x11);
    big.front() = 0xF0;
    big.back() = 0xF7;
    const Bytes small = {0xF0, 0x7D, 0x01, 0xF7};
    midi_.Arrive("synth:out", big, 100);
    midi_.Arrive("synth:out", small);
    ASSERT_TRUE(midi_.WaitDelivered());
    std::vector<midi::Received> got;
    receiver->Close();
    while (auto m = receiver->Next(Clock::now()))
        got.push_back(std::move(*m));
    const midi::ReceiveCounts counts = receiver->counts();
    EXPECT_GT(counts.lost, 0u);
    EXPECT_EQ(counts.bytes + counts.lost, big.size() + small.size())
        << "every byte that came is either taken or counted lost";
    ASSERT_FALSE(got.empty());
    EXPECT_FALSE(got.front().terminated);
    EXPECT_TRUE(got.front().lost) << "the message bytes went missing from";
}

// The system may say that it dropped events without saying how many bytes (an event with no
// bytes): the message open then has a hole and must not pass for whole.
TEST_F(ReceiverTest, EventsTheSystemDroppedEndTheOpenMessageAsLost) {
    auto receiver = Open();
    const Bytes head = {0xF0, 0x7D, 0x01, 0x02};
    const Bytes rest = {0x03, 0xF7};
    const Bytes next = {0xF0, 0x7D, 0x05, 0xF7};
    midi_.Arrive("synth:out", head);
    midi_.Dropped("synth:out");
    midi_.Arrive("synth:out", rest);
    midi_.Arrive("synth:out", next);
    ASSERT_TRUE(midi_.WaitDelivered());
    auto holed = receiver->Next(Clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(holed);
    EXPECT_EQ(holed->bytes, head);
    EXPECT_FALSE(holed->terminated);
    EXPECT_TRUE(holed->lost);
    auto after = receiver->Next(Clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->bytes, next);
    EXPECT_TRUE(after->terminated);
    EXPECT_FALSE(after->lost);
    EXPECT_EQ(receiver->counts().lost, 0u) << "no byte count was given";
}

TEST_F(ReceiverTest, IdleTimeCountsFromTheLastByteNotTheLastMessage) {
    auto receiver = Open();
    const auto opened = receiver->LastByte();
    midi_.Arrive("synth:out", {0xF0, 0x7D});
    ASSERT_TRUE(midi_.WaitDelivered());
    EXPECT_FALSE(receiver->Next(Clock::now() + std::chrono::milliseconds(20)));
    const auto byte = receiver->LastByte();
    EXPECT_GT(byte, opened) << "bytes came, though no message is complete";
    EXPECT_EQ(receiver->OpenBytes(), 2u);
    // A clock that never stops does not keep a quiet port looking busy.
    midi_.Arrive("synth:out", {0xF8, 0xF8, 0xFE}, 1);
    ASSERT_TRUE(midi_.WaitDelivered());
    EXPECT_FALSE(receiver->Next(Clock::now() + std::chrono::milliseconds(20)));
    EXPECT_EQ(receiver->LastByte(), byte);
}

} // namespace
} // namespace kavrel::testing
