/*
 * Turns one ALSA sequencer event into the MIDI bytes it stands for. Channel and system messages
 * are built by Writer in the caller's scratch buffer, while SysEx is handed over from the event's
 * own data and never passes through scratch. The result is therefore to be used while both the
 * event and the buffer still exist. An event without a MIDI form gives an empty result.
 */
#include "midi/AlsaEvent.h"

namespace kavrel::midi::alsa {

namespace {

// Keeps the low seven bits, so a caller gets the high half of a 14-bit value by shifting right by
// 7 first.
std::uint8_t Data(unsigned value) {
    return static_cast<std::uint8_t>(value & 0x7F);
}

// The mask stops a channel above 15 from spilling into the message kind.
std::uint8_t Status(std::uint8_t kind, unsigned channel) {
    return static_cast<std::uint8_t>(kind | (channel & 0x0F));
}

// Writes bytes into the scratch buffer and says how many went.
class Writer {
public:
    explicit Writer(std::array<std::uint8_t, kMaxShortEvent>& out) : out_(out) {}
    Writer& operator<<(std::uint8_t byte) {
        // There is no bounds check here, so kMaxShortEvent has to cover the longest sequence
        // written: Parameter's four controllers of three bytes, 12 in all.
        out_[size_++] = byte;
        return *this;
    }
    void Controller(unsigned channel, unsigned number, unsigned value) {
        *this << Status(0xB0, channel) << Data(number) << Data(value);
    }
    EventBytes bytes() const { return EventBytes{out_.data(), size_}; }

private:
    std::array<std::uint8_t, kMaxShortEvent>& out_;
    std::size_t size_ = 0;
};

// A parameter number and its value through the controllers that select it (NRPN 99/98, RPN
// 101/100) and then data entry (6 and 38).
void Parameter(Writer& w, const snd_seq_ev_ctrl_t& c, unsigned msbController) {
    // The parameter must be selected before data entry, which acts on whichever one is current.
    // NRPN 300 with value 1000 sends 99=2, 98=44 (2 * 128 + 44), then 6=7, 38=104 (7 * 128 + 104).
    const unsigned param = c.param;
    const unsigned value = static_cast<unsigned>(c.value);
    w.Controller(c.channel, msbController, param >> 7);
    w.Controller(c.channel, msbController - 1, param);
    w.Controller(c.channel, 6, value >> 7);
    w.Controller(c.channel, 38, value);
}

} // namespace

EventBytes DecodeEvent(const snd_seq_event_t& event,
                       std::array<std::uint8_t, kMaxShortEvent>& scratch) noexcept {
    Writer w(scratch);
    // Both references look into the same union, so only the one that suits event.type may be read.
    const snd_seq_ev_note_t& note = event.data.note;
    const snd_seq_ev_ctrl_t& ctrl = event.data.control;
    switch (event.type) {
    case SND_SEQ_EVENT_SYSEX:
        if (!event.data.ext.ptr)
            return {};
        // ALSA may split a long SysEx over several events; each piece is returned as it came, so
        // it need not start with F0 or end with F7.
        return EventBytes{static_cast<const std::uint8_t*>(event.data.ext.ptr), event.data.ext.len};
    case SND_SEQ_EVENT_NOTE: // a note with a duration arrives as its note-on
    case SND_SEQ_EVENT_NOTEON:
        w << Status(0x90, note.channel) << Data(note.note) << Data(note.velocity);
        break;
    case SND_SEQ_EVENT_NOTEOFF:
        w << Status(0x80, note.channel) << Data(note.note) << Data(note.velocity);
        break;
    case SND_SEQ_EVENT_KEYPRESS:
        // For key pressure ALSA carries the amount in the velocity field.
        w << Status(0xA0, note.channel) << Data(note.note) << Data(note.velocity);
        break;
    case SND_SEQ_EVENT_CONTROLLER:
        w.Controller(ctrl.channel, ctrl.param, static_cast<unsigned>(ctrl.value));
        break;
    case SND_SEQ_EVENT_PGMCHANGE:
        w << Status(0xC0, ctrl.channel) << Data(static_cast<unsigned>(ctrl.value));
        break;
    case SND_SEQ_EVENT_CHANPRESS:
        w << Status(0xD0, ctrl.channel) << Data(static_cast<unsigned>(ctrl.value));
        break;
    case SND_SEQ_EVENT_PITCHBEND: {
        // -8192 to 8191 around the centre; a value past either end bends as far as MIDI goes.
        const int value = ctrl.value < -8192 ? -8192 : ctrl.value > 8191 ? 8191 : ctrl.value;
        // MIDI counts from 0 with the centre at 8192: a value of 0 goes out as 00 40, the low
        // seven bits first. Without the clamp 8192 would become 16384, whose low 14 bits are zero,
        // and bend fully down instead of up.
        const unsigned bend = static_cast<unsigned>(value + 8192);
        w << Status(0xE0, ctrl.channel) << Data(bend) << Data(bend >> 7);
        break;
    }
    case SND_SEQ_EVENT_CONTROL14:
        // A controller below 32 carries its high seven bits; the one 32 above it the low seven.
        if (ctrl.param < 32) {
            // Here the high half goes first: controller 1 with value 1000 sends 1=7 and then
            // 33=104.
            const unsigned value = static_cast<unsigned>(ctrl.value);
            w.Controller(ctrl.channel, ctrl.param, value >> 7);
            w.Controller(ctrl.channel, ctrl.param + 32, value);
        } else {
            // From 32 up there is no partner controller to carry a high half, so only the low
            // seven bits are sent.
            w.Controller(ctrl.channel, ctrl.param, static_cast<unsigned>(ctrl.value));
        }
        break;
    case SND_SEQ_EVENT_NONREGPARAM:
        Parameter(w, ctrl, 99);
        break;
    case SND_SEQ_EVENT_REGPARAM:
        Parameter(w, ctrl, 101);
        break;
    case SND_SEQ_EVENT_QFRAME:
        w << 0xF1 << Data(static_cast<unsigned>(ctrl.value));
        break;
    case SND_SEQ_EVENT_SONGPOS: {
        // Low seven bits first, as in pitch bend: position 300 goes out as F2 2C 02.
        const unsigned position = static_cast<unsigned>(ctrl.value);
        w << 0xF2 << Data(position) << Data(position >> 7);
        break;
    }
    case SND_SEQ_EVENT_SONGSEL:
        w << 0xF3 << Data(static_cast<unsigned>(ctrl.value));
        break;
    case SND_SEQ_EVENT_TUNE_REQUEST:
        w << 0xF6;
        break;
    case SND_SEQ_EVENT_CLOCK:
        w << 0xF8;
        break;
    case SND_SEQ_EVENT_TICK:
        w << 0xF9;
        break;
    case SND_SEQ_EVENT_START:
        w << 0xFA;
        break;
    case SND_SEQ_EVENT_CONTINUE:
        w << 0xFB;
        break;
    case SND_SEQ_EVENT_STOP:
        w << 0xFC;
        break;
    case SND_SEQ_EVENT_SENSING:
        w << 0xFE;
        break;
    case SND_SEQ_EVENT_RESET:
        w << 0xFF;
        break;
    default: // port and client notices, queue control, user events: no MIDI bytes
        break;
    }
    // For the types that fall to the default nothing was written, so the size is 0, and callers
    // can tell by it that there is nothing to pass on.
    return w.bytes();
}

} // namespace kavrel::midi::alsa
