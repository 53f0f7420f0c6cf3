// The ALSA sequencer input: sequencer events decoded back into MIDI bytes (with events built
// here, on any Linux machine), and half a message received from a port of the test's own and
// delivered when the input stops, where the machine has a sequencer.
#include "midi/AlsaEvent.h"
#include "midi/Assembler.h"
#include "midi/Midi.h"
#include "midi/Receiver.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using midi::alsa::DecodeEvent;

// Clearing first sets the whole event to zero, so a field that a test leaves alone, such as a flag
// or the data length, reads as 0 and not as whatever was on the stack.
snd_seq_event_t Event(snd_seq_event_type_t type) {
    snd_seq_event_t e;
    snd_seq_ev_clear(&e);
    e.type = type;
    return e;
}

// The note fields are eight bits wide, so 0xFF goes in whole and the cut to seven bits is left to
// the decoder. For a key pressure event the velocity field carries the pressure.
snd_seq_event_t Note(snd_seq_event_type_t type, unsigned channel, unsigned key, unsigned velocity) {
    snd_seq_event_t e = Event(type);
    e.data.note.channel = static_cast<unsigned char>(channel);
    e.data.note.note = static_cast<unsigned char>(key);
    e.data.note.velocity = static_cast<unsigned char>(velocity);
    return e;
}

// The channel is narrowed here, but the parameter and the value keep their full width, so a test
// can put in 1000 or -20000 and see how the decoder brings it into range. Kinds that have no
// controller number, such as pitch bend and song position, are given 0 for the parameter.
snd_seq_event_t Control(snd_seq_event_type_t type, unsigned channel, unsigned param, int value) {
    snd_seq_event_t e = Event(type);
    e.data.control.channel = static_cast<unsigned char>(channel);
    e.data.control.param = param;
    e.data.control.value = value;
    return e;
}

// A SysEx chunk pointing at `bytes`, as the sequencer hands one over.
snd_seq_event_t Sysex(Bytes& bytes) {
    snd_seq_event_t e = Event(SND_SEQ_EVENT_SYSEX);
    // The event stores the pointer and the length, not the bytes. The vector must outlive the
    // event and must not be resized meanwhile; the non-const reference also refuses a temporary.
    snd_seq_ev_set_sysex(&e, static_cast<unsigned>(bytes.size()), bytes.data());
    return e;
}

// The decoder's result may point into the scratch array, which ends with this function, or into
// the event's own data, so the bytes are copied out before returning.
Bytes Decoded(const snd_seq_event_t& e) {
    std::array<std::uint8_t, midi::alsa::kMaxShortEvent> scratch{};
    const midi::alsa::EventBytes b = DecodeEvent(e, scratch);
    return Bytes(b.data, b.data + b.size);
}

TEST(AlsaEvent, ChannelCommonAndRealtimeEventsDecodeToTheirBytes) {
    // An empty byte list means that the event must decode to nothing.
    struct Case {
        const char* what;
        snd_seq_event_t event;
        Bytes bytes;
    };
    // A bend is centred on 0 in the event but on 8192 in MIDI, and goes out low seven bits first:
    // 0 becomes 0x2000, sent as 00 40, and 8191 becomes 0x3FFF, sent as 7F 7F. Out of range it is
    // clamped, not masked: 20000 + 8192 = 28192 masked to 14 bits would give 20 5C, while the
    // table wants 7F 7F. The NRPN number (1 << 7) | 8 is split the same way, but high part first:
    // 1 on controller 99, then 8 on 98.
    const Case cases[] = {
        {"note on", Note(SND_SEQ_EVENT_NOTEON, 0, 60, 100), {0x90, 60, 100}},
        {"note with a duration", Note(SND_SEQ_EVENT_NOTE, 2, 61, 90), {0x92, 61, 90}},
        {"note off", Note(SND_SEQ_EVENT_NOTEOFF, 15, 127, 0), {0x8F, 127, 0}},
        {"key pressure", Note(SND_SEQ_EVENT_KEYPRESS, 3, 64, 33), {0xA3, 64, 33}},
        {"controller", Control(SND_SEQ_EVENT_CONTROLLER, 1, 7, 99), {0xB1, 7, 99}},
        {"program", Control(SND_SEQ_EVENT_PGMCHANGE, 9, 0, 42), {0xC9, 42}},
        {"channel pressure", Control(SND_SEQ_EVENT_CHANPRESS, 4, 0, 5), {0xD4, 5}},
        {"bend down", Control(SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192), {0xE0, 0x00, 0x00}},
        {"bend centre", Control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 0), {0xE0, 0x00, 0x40}},
        {"bend up", Control(SND_SEQ_EVENT_PITCHBEND, 5, 0, 8191), {0xE5, 0x7F, 0x7F}},
        // 14-bit controllers: the high seven bits on the controller, the low on the one 32 up.
        {"14-bit volume",
         Control(SND_SEQ_EVENT_CONTROL14, 0, 7, (0x12 << 7) | 0x34),
         {0xB0, 7, 0x12, 0xB0, 39, 0x34}},
        {"14-bit above 31", Control(SND_SEQ_EVENT_CONTROL14, 2, 64, 127), {0xB2, 64, 127}},
        {"NRPN",
         Control(SND_SEQ_EVENT_NONREGPARAM, 0, (1 << 7) | 8, (0x40 << 7) | 0x05),
         {0xB0, 99, 1, 0xB0, 98, 8, 0xB0, 6, 0x40, 0xB0, 38, 0x05}},
        {"RPN (bend range)",
         Control(SND_SEQ_EVENT_REGPARAM, 1, 0, 2 << 7),
         {0xB1, 101, 0, 0xB1, 100, 0, 0xB1, 6, 2, 0xB1, 38, 0}},
        {"quarter frame", Control(SND_SEQ_EVENT_QFRAME, 0, 0, 0x35), {0xF1, 0x35}},
        {"song position", Control(SND_SEQ_EVENT_SONGPOS, 0, 0, 300), {0xF2, 300 & 0x7F, 300 >> 7}},
        {"song select", Control(SND_SEQ_EVENT_SONGSEL, 0, 0, 3), {0xF3, 3}},
        {"tune request", Event(SND_SEQ_EVENT_TUNE_REQUEST), {0xF6}},
        {"clock", Event(SND_SEQ_EVENT_CLOCK), {0xF8}},
        {"tick", Event(SND_SEQ_EVENT_TICK), {0xF9}},
        {"start", Event(SND_SEQ_EVENT_START), {0xFA}},
        {"continue", Event(SND_SEQ_EVENT_CONTINUE), {0xFB}},
        {"stop", Event(SND_SEQ_EVENT_STOP), {0xFC}},
        {"active sensing", Event(SND_SEQ_EVENT_SENSING), {0xFE}},
        {"reset", Event(SND_SEQ_EVENT_RESET), {0xFF}},
        // A sender may put any number in an event: data bytes keep their top bit clear.
        {"channel and controller too large",
         Control(SND_SEQ_EVENT_CONTROLLER, 0x1F, 200, 1000),
         {0xBF, 200 & 0x7F, 1000 & 0x7F}},
        {"note too large", Note(SND_SEQ_EVENT_NOTEON, 0, 0xFF, 0xFF), {0x90, 0x7F, 0x7F}},
        {"14-bit value too large",
         Control(SND_SEQ_EVENT_CONTROL14, 0, 10, 0x7FFFFF),
         {0xB0, 10, 0x7F, 0xB0, 42, 0x7F}},
        {"bend past the top", Control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 20000), {0xE0, 0x7F, 0x7F}},
        {"bend past the bottom",
         Control(SND_SEQ_EVENT_PITCHBEND, 0, 0, -20000),
         {0xE0, 0x00, 0x00}},
        // Notices of the sequencer itself carry no MIDI.
        {"port subscribed", Event(SND_SEQ_EVENT_PORT_SUBSCRIBED), {}},
        {"client gone", Event(SND_SEQ_EVENT_CLIENT_EXIT), {}},
        {"tempo", Control(SND_SEQ_EVENT_TEMPO, 0, 0, 500000), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decoded(c.event), c.bytes) << c.what;
}

TEST(AlsaEvent, SysexChunksAreHandedOverAsTheyCame) {
    Bytes chunk = {0xF0, 0x41, 0x10, 0x16};
    const snd_seq_event_t e = Sysex(chunk);
    std::array<std::uint8_t, midi::alsa::kMaxShortEvent> scratch{};
    const midi::alsa::EventBytes b = DecodeEvent(e, scratch);
    // The addresses are compared, not only the contents: the result borrows the chunk's memory and
    // is valid no longer than the chunk.
    EXPECT_EQ(b.data, chunk.data()) << "no copy: the event's own bytes";
    EXPECT_EQ(b.size, chunk.size());
    snd_seq_event_t empty = Event(SND_SEQ_EVENT_SYSEX);
    snd_seq_ev_set_sysex(&empty, 0, nullptr);
    EXPECT_EQ(DecodeEvent(empty, scratch).size, 0u);
}

// What the sequencer delivers for a dump at cable speed: 256-byte chunks, a clock between
// them, a note after; and a second message cut off by the sender. Decoded and assembled as
// the receiving side does, the dump arrives whole and the cut one unterminated at the end.
TEST(AlsaEvent, ChunksWithRealtimeBetweenThemMakeOneMessageAndACutOneEndsUnterminated) {
    // The filler runs from 00 to 7F and starts again, so no byte between the two ends has its top
    // bit set and could be taken for a status byte.
    Bytes dump(600);
    for (std::size_t i = 0; i < dump.size(); ++i)
        dump[i] = static_cast<std::uint8_t>(i & 0x7F);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    // The pieces are 256, 256 and 88 bytes long. They are named vectors because the events below
    // point into them until the loop has ended.
    Bytes first(dump.begin(), dump.begin() + 256);
    Bytes second(dump.begin() + 256, dump.begin() + 512);
    Bytes third(dump.begin() + 512, dump.end());
    Bytes cut = {0xF0, 0x43, 0x10, 0x4C, 0x00};

    std::vector<midi::Received> got;
    midi::Assembler assembler([&](midi::Received&& r) { got.push_back(std::move(r)); });
    double seconds = 0;
    for (const snd_seq_event_t& e :
         {Sysex(first), Event(SND_SEQ_EVENT_CLOCK), Sysex(second), Event(SND_SEQ_EVENT_SENSING),
          Sysex(third), Note(SND_SEQ_EVENT_NOTEON, 0, 60, 1), Sysex(cut)}) {
        const Bytes b = Decoded(e);
        assembler.Event(b.data(), b.size(), seconds += 0.01);
    }
    // The cut message has neither an F7 nor a later status byte to close it, so it is still held
    // inside the assembler here. Without this call one message would have arrived, not two.
    assembler.Finish();

    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, dump);
    EXPECT_TRUE(got[0].terminated);
    EXPECT_EQ(got[1].bytes, cut);
    EXPECT_FALSE(got[1].terminated);
    const midi::ReceiveCounts counts = assembler.counts();
    EXPECT_EQ(counts.realtime, 2u) << "the clock and active sensing inside the dump";
    EXPECT_EQ(counts.other, 1u) << "the note";
}

// A client of the test's own with a port others receive from, sending raw sequencer events.
class Sender {
public:
    // A failed open leaves the handle null instead of raising an error, so a caller checks ok()
    // before using address() or Send().
    Sender() {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, "kavrel-alsa-test");
        // The two capabilities let other clients read from this port and subscribe to it. A
        // negative result means that no port was made, which ok() also reports.
        port_ = snd_seq_create_simple_port(
            seq_, "half", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    ~Sender() { Close(); }
    // Setting the handle to null makes a second call harmless, so a test can close early and the
    // destructor can still run.
    void Close() {
        if (seq_)
            snd_seq_close(seq_);
        seq_ = nullptr;
    }
    bool ok() const { return seq_ && port_ >= 0; }
    // Gives the client and port numbers joined by a colon, the form in which the receiver is asked
    // for this port.
    std::string address() const {
        return std::to_string(snd_seq_client_id(seq_)) + ":" + std::to_string(port_);
    }
    // The event is taken by value because its routing fields are filled in here. It goes to the
    // subscribers of the port, past the queues and the output buffer, so there is nothing to flush
    // and the order of the calls is the order of sending.
    bool Send(snd_seq_event_t e) {
        snd_seq_ev_set_source(&e, static_cast<unsigned char>(port_));
        snd_seq_ev_set_subs(&e);
        snd_seq_ev_set_direct(&e);
        return snd_seq_event_output_direct(seq_, &e) >= 0;
    }

private:
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
};

// Takes messages until `count` came and `open` bytes of another are waiting, or 10 seconds.
std::vector<midi::Received> Await(midi::Receiver& receiver, std::size_t count, std::size_t open) {
    std::vector<midi::Received> got;
    const auto until = Clock::now() + std::chrono::seconds(10);
    // An unfinished message never comes out of Next(), so its progress can be seen only through
    // OpenBytes(). The short wait of 20 ms lets the loop look at that number again even when no
    // message arrives. After 10 seconds it returns what it has, and the caller's assertions report
    // the shortfall.
    while (Clock::now() < until && (got.size() < count || receiver.OpenBytes() < open)) {
        if (auto m = receiver.Next(Clock::now() + std::chrono::milliseconds(20)))
            got.push_back(std::move(*m));
    }
    return got;
}

TEST(AlsaInput, HalfAMessageArrivesUnterminatedWhenTheInputStops) {
    auto backend = midi::OpenRtMidi(midi::Api::Alsa, "kavrel-alsa-test-in");
    if (!backend)
        GTEST_SKIP() << "no ALSA sequencer to receive through: " << backend.error().text;
    // The sending port must exist before the receiver opens, since the receiver looks it up by its
    // address.
    Sender sender;
    ASSERT_TRUE(sender.ok()) << "the sequencer opened for the backend but not for the sender";
    auto opened = midi::Receiver::Open(*backend.value(), sender.address(), false);
    ASSERT_TRUE(opened) << opened.error().text;
    midi::Receiver& receiver = *opened.value();
    EXPECT_NE(receiver.name().find("kavrel-alsa-test:half"), std::string::npos) << receiver.name();

    Bytes whole = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    Bytes head = {0xF0, 0x41, 0x10, 0x42, 0x12};
    Bytes more = {0x40, 0x00, 0x7F, 0x00};
    ASSERT_TRUE(sender.Send(Sysex(whole)));
    ASSERT_TRUE(sender.Send(Sysex(head)));
    ASSERT_TRUE(sender.Send(Event(SND_SEQ_EVENT_CLOCK)));
    ASSERT_TRUE(sender.Send(Sysex(more)));
    // Waits for one finished message and 5 + 4 = 9 bytes of the open one. The clock sent between
    // the two halves is not among the nine.
    auto got = Await(receiver, 1, head.size() + more.size());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, whole);
    ASSERT_EQ(receiver.OpenBytes(), head.size() + more.size()) << "the cut message is open";

    sender.Close(); // the sender goes away in the middle of its message
    EXPECT_FALSE(receiver.Alive());
    receiver.Close();
    // The deadline is the present moment, so Next() does not wait: the cut message must already be
    // there once Close() has returned.
    auto cut = receiver.Next(Clock::now());
    ASSERT_TRUE(cut) << "the open message is delivered at the stop";
    Bytes expected = head;
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(cut->bytes, expected);
    EXPECT_FALSE(cut->terminated);
    // Ending early and losing data are told apart: this message lacks its F7, yet nothing that was
    // sent is missing from it.
    EXPECT_FALSE(cut->lost);
    EXPECT_EQ(receiver.counts().realtime, 1u);
    EXPECT_EQ(receiver.counts().lost, 0u);
}

} // namespace
} // namespace kavrel::testing
