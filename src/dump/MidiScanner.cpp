/*
 * Reads a Standard MIDI File, bare or wrapped in MacBinary or RIFF, as a state machine, and passes
 * the SysEx bytes in its tracks to a message builder. Feed may be called with blocks cut anywhere,
 * because position, partial headers and numbers stay in members between calls. It hands Step the
 * bytes from the current one on, and Step consumes some of them according to the state. Tempo
 * events feed a clock that gives messages their time. The first error stops all further reading.
 * Finish must come last, to tell a complete file from one cut short.
 */
#include "dump/detail/MidiScanner.h"
#include "dump/detail/Bytes.h"

#include <algorithm>

namespace kavrel::dump {

using namespace detail;

// ---- MidiScanner

MidiScanner::MidiScanner(MessageSink sink, bool sourceOffsets)
    : builder_(std::move(sink), sourceOffsets) {}

// Gives the start only while the builder holds an unfinished message.
std::optional<std::uint64_t> MidiScanner::PendingStart() const {
    if (builder_.Open())
        return builder_.OpenStart();
    return std::nullopt;
}

std::vector<std::string> MidiScanner::notes() const {
    std::vector<std::string> out;
    // Missing tracks are left out once an error is set, since reading stopped early and the count
    // would only reflect that.
    if (const std::uint32_t missing = MissingTracks(); missing > 0 && !error_) {
        out.push_back("holds " + std::to_string(tracksRead_) + " of the " +
                      std::to_string(tracks_) + " tracks its MIDI file header announces; " +
                      std::to_string(missing) + (missing == 1 ? " is" : " are") + " missing");
    }
    if (ignored_ > 0) {
        out.push_back(ignored_ == 1
                          ? std::string("1 byte after the end of the MIDI file was ignored")
                          : std::to_string(ignored_) +
                                " bytes after the end of the MIDI file were ignored");
    }
    return out;
}

// Setting error_ is what stops reading: the loops in Feed and LeaveAfterData test it, and Settle
// returns at once, so it does not replace the first error with a second.
void MidiScanner::Fail(std::uint64_t offset, const std::string& what) {
    ReadError e;
    e.offset = offset;
    e.text = what + " at offset " + std::to_string(offset);
    error_ = std::move(e);
}

// Takes one byte of a variable-length number, seven bits at a time, high bits first, and returns
// true when the number is complete. 81 48 gives 1, then 1 * 128 + 72 = 200. vlqBytes_ is zero
// between numbers, which is how Settle knows whether one was cut off. A fourth byte that still has
// its high bit set is an error.
bool MidiScanner::Vlq(std::uint8_t b, std::uint32_t& value) {
    if (vlqBytes_ == 0) {
        vlqStart_ = pos_;
        vlqValue_ = 0;
    }
    vlqValue_ = vlqValue_ << 7 | (b & 0x7Fu);
    ++vlqBytes_;
    ++pos_;
    if (b < 0x80) {
        vlqBytes_ = 0;
        value = vlqValue_;
        return true;
    }
    if (vlqBytes_ == 4)
        Fail(vlqStart_, "variable-length number longer than 4 bytes");
    return false;
}

void MidiScanner::EndOfEvent() {
    state_ = State::Delta;
    vlqBytes_ = 0;
}

// At the end of a track chunk: the track ends between events, or an event was cut off.
void MidiScanner::Settle() {
    // Callers run this after moving pos_ inside a track, so the end of the chunk is noticed before
    // another byte is read as part of it.
    if (error_ || pos_ != chunkEnd_)
        return;
    switch (state_) {
    case State::Delta:
        // The only clean end: no delta time has begun. An empty track, or a track whose last event
        // ends exactly at chunkEnd_, leaves here for the next chunk header.
        if (vlqBytes_ == 0) {
            builder_.Finish(); // a packet left open at the end of its track
            state_ = State::ChunkHeader;
            headSize_ = 0;
            return;
        }
        Fail(vlqStart_, "variable-length number runs past the end of its chunk");
        return;
    case State::Length:
        if (vlqBytes_ > 0)
            Fail(vlqStart_, "variable-length number runs past the end of its chunk");
        else
            Fail(eventStart_, "event runs past the end of its chunk");
        return;
    case State::Status:
        Fail(pos_, "event runs past the end of its chunk");
        return;
    case State::Data:
    case State::MetaType:
        Fail(eventStart_, "event runs past the end of its chunk");
        return;
    default:
        return;
    }
}

// Collects the fixed-size headers: the first bytes, MacBinary, RIFF and MIDI chunk headers.
void MidiScanner::Header(std::uint8_t b) {
    // Remembers where the chunk begins for error messages. When the file starts with MThd, its
    // four bytes were collected in the Start state, so that branch sets chunkStart_ itself.
    if (state_ == State::ChunkHeader && headSize_ == 0)
        chunkStart_ = pos_;
    head_[headSize_++] = b;
    ++pos_;
    switch (state_) {
    case State::Start:
        if (headSize_ < 4)
            return;
        // headSize_ stays at 4 in these branches: the bytes already read are the beginning of the
        // longer header, which goes on filling head_.
        if (Starts(head_, 4, "MThd")) {
            state_ = State::ChunkHeader;
            chunkStart_ = 0;
        } else if (Starts(head_, 4, "RIFF")) {
            state_ = State::RiffHeader;
        } else if (head_[0] == 0) {
            state_ = State::MacBinary;
        } else {
            Fail(0, "no MIDI file header");
        }
        return;
    case State::MacBinary:
        if (headSize_ < 128)
            return;
        // Byte 1 of a MacBinary header is the length of the file name, 1 to 63. This weeds out
        // other files that merely start with a zero byte.
        if (head_[1] < 1 || head_[1] > 63) {
            Fail(0, "no MIDI file header");
            return;
        }
        // The data fork follows the 128-byte header, so a fork length of 1000 puts the end of the
        // MIDI data at offset 1128.
        regionEnd_ = 128 + std::uint64_t{Be32(head_ + 83)};
        state_ = State::ChunkHeader;
        headSize_ = 0;
        return;
    case State::RiffHeader:
        if (headSize_ < 12)
            return;
        if (!Starts(head_ + 8, 4, "RMID")) {
            Fail(0, "a RIFF file that holds no MIDI file");
            return;
        }
        riff_ = true;
        state_ = State::RiffChunk;
        headSize_ = 0;
        return;
    case State::RiffChunk: {
        if (headSize_ < 8)
            return;
        headSize_ = 0;
        const std::uint32_t length = Le32(head_ + 4);
        // first_ stays true until an MThd header has been accepted, so a later data chunk is
        // skipped like the other RIFF chunks.
        if (Starts(head_, 4, "data") && first_) {
            regionEnd_ = pos_ + length;
            riffPad_ = (length & 1) != 0;
            state_ = State::ChunkHeader;
        } else {
            // RIFF chunks are padded to an even length: 5 bytes of data take up 6. The sum is made
            // in 64 bits so that the largest length does not wrap.
            skip_ = std::uint64_t{length} + (length & 1);
            state_ = skip_ > 0 ? State::RiffSkip : State::RiffChunk;
        }
        return;
    }
    case State::ChunkHeader:
        break;
    default:
        return;
    }
    if (headSize_ < 8)
        return;
    // The collected type and length stay readable in head_; only the fill count is reset, for the
    // header that comes next.
    headSize_ = 0;
    const std::uint32_t length = Be32(head_ + 4);
    if (first_) {
        if (!Starts(head_, 4, "MThd")) {
            Fail(chunkStart_, "no MIDI file header");
            return;
        }
        // The FileHeader state reads six bytes without checking skip_, so a shorter header must be
        // refused here.
        if (length < 6) {
            Fail(chunkStart_, "MIDI file header of " + std::to_string(length) +
                                  (length == 1 ? " byte" : " bytes") + ", shorter than 6");
            return;
        }
        first_ = false;
        skip_ = length;
        state_ = State::FileHeader;
        return;
    } else if (Starts(head_, 4, "MTrk")) {
        ++tracksRead_;
        chunkEnd_ = pos_ + length;
        // Running status and time do not carry over from one track to the next. The clock is not
        // reset, so tempo changes read in one track also time the messages of the tracks after it.
        running_ = 0;
        tick_ = 0;
        EndOfEvent();
        // A track of length 0 is already at its end, and Settle closes it before a byte is taken.
        Settle();
        return;
    }
    skip_ = length;
    state_ = skip_ > 0 ? State::ChunkSkip : State::ChunkHeader;
}

// Handles the byte at p, or a run of up to n bytes, and returns how many were used. A return of 0
// means that only the state changed and the same byte is to be read again; each such case moves to
// a state that does consume it. n must be at least 1.
std::size_t MidiScanner::Step(const std::uint8_t* p, std::size_t n) {
    const std::uint8_t b = p[0];
    switch (state_) {
    case State::Start:
    case State::MacBinary:
    case State::RiffHeader:
    case State::RiffChunk:
        Header(b);
        return 1;
    case State::ChunkHeader:
        // Bytes after the last chunk that cannot be a chunk's type: padding or junk.
        if (!first_ && headSize_ < 4 && (b < 0x20 || b > 0x7E)) {
            // The printable bytes already gathered as a chunk type belong to the junk too. With
            // "AB" followed by two zero bytes, 2 is set here and the Ignore state adds the other
            // 2.
            ignored_ = headSize_;
            noteIgnored_ = true;
            state_ = State::Ignore;
            return 0;
        }
        Header(b);
        return 1;
    case State::FileHeader:
        // Format (2 bytes), track count (2), division (2); the rest of the body is skipped.
        head_[headSize_++] = b;
        ++pos_;
        --skip_;
        if (headSize_ == 4)
            tracks_ = std::uint32_t{head_[2]} << 8 | head_[3];
        if (headSize_ == 6) { // the header is at least 6 bytes long
            // The division must reach the clock before the tracks, since message times are
            // computed while they are read.
            clock_.SetDivision(static_cast<std::uint16_t>(head_[4] << 8 | head_[5]));
            headSize_ = 0;
            state_ = skip_ > 0 ? State::ChunkSkip : State::ChunkHeader;
        }
        return 1;
    case State::AfterData:
        head_[headSize_++] = b; // pos_ moves on as the bytes are read again
        if (headSize_ < 4)
            return 1;
        // A track header right after the wrapper's stated end means the stated length is too
        // small, so this is reported rather than losing the track. pos_ has not moved, so the
        // error points to the first of the four bytes.
        if (Starts(head_, 4, "MTrk")) {
            const std::string where = riff_ ? "the RIFF data chunk" : "the MacBinary data fork";
            Fail(pos_, "track " + std::to_string(tracksRead_ + 1) + " of " +
                           std::to_string(tracks_) + " lies past the end of " + where);
            return 1;
        }
        LeaveAfterData();
        return 1;
    case State::RiffSkip:
    case State::ChunkSkip:
    case State::Data: {
        // Skips as much as the block holds in one go; the remainder stays in skip_ for the next
        // call.
        std::uint64_t take = std::min<std::uint64_t>(skip_, n);
        if (state_ == State::Data)
            take = std::min(take, chunkEnd_ - pos_);
        pos_ += take;
        skip_ -= take;
        if (skip_ == 0) {
            if (state_ == State::Data)
                EndOfEvent();
            else
                state_ = state_ == State::RiffSkip ? State::RiffChunk : State::ChunkHeader;
        }
        Settle();
        return static_cast<std::size_t>(take);
    }
    case State::Delta: {
        std::uint32_t delta = 0;
        if (Vlq(b, delta)) {
            tick_ += delta;
            // The event starts at its status byte, after the delta time.
            eventStart_ = pos_;
            state_ = State::Status;
        }
        Settle();
        return 1;
    }
    case State::Status:
        ++pos_;
        // A byte below 0x80 is no status but the first data byte of an event that repeats the last
        // channel status of this track.
        if (b >= 0x80) {
            status_ = b;
        } else if (running_ == 0) {
            Fail(eventStart_, "running status before any status byte");
            return 1;
        } else {
            status_ = running_;
        }
        if (status_ < 0xF0) {
            ++otherEvents_;
            running_ = status_;
            const unsigned high = status_ & 0xF0u;
            // Program change and channel pressure have one data byte, the other channel messages
            // two. Under running status 90, a byte 3C leaves 2 - 1 = 1 to skip; under C0 nothing
            // is left and the event is over.
            skip_ = (high == 0xC0 || high == 0xD0) ? 1 : 2;
            if (b < 0x80)
                --skip_; // the byte read was the first data byte
            if (skip_ > 0)
                state_ = State::Data;
            else
                EndOfEvent();
        } else if (status_ == 0xFF) {
            state_ = State::MetaType;
        } else if (status_ == kSox || status_ == kEox) {
            state_ = State::Length;
            vlqBytes_ = 0;
        } else {
            Fail(eventStart_, "status byte " + Hex2(status_) + " is not allowed in a track");
            return 1;
        }
        Settle();
        return 1;
    case State::MetaType:
        metaType_ = b;
        tempo_ = 0;
        ++pos_;
        state_ = State::Length;
        vlqBytes_ = 0;
        Settle();
        return 1;
    case State::Length: {
        std::uint32_t length = 0;
        if (!Vlq(b, length)) {
            Settle();
            return 1;
        }
        // pos_ cannot be past chunkEnd_ here, so the subtraction does not wrap. Thanks to this
        // check the payload needs no chunk limit of its own.
        if (length > chunkEnd_ - pos_) {
            Fail(eventStart_, "event length runs past the end of its chunk");
            return 1;
        }
        skip_ = length;
        if (status_ == kSox) {
            // In a file the length stands between F0 and the rest of the message, so F0 is not
            // part of the payload and is given to the builder separately.
            builder_.Byte(kSox, eventStart_);
            builder_.SetOpenOffset(pos_);
            builder_.SetTime(clock_.Micros(tick_));
            payload_ = Payload::Message;
        } else if (status_ == kEox) {
            // An F7 event continues a message left open by an earlier packet. With none open, its
            // first payload byte decides what it is.
            payload_ = builder_.Open() ? Payload::Message : Payload::Undecided;
        } else {
            payload_ = Payload::Meta;
            if (length != 3)
                metaType_ = 0; // a tempo has three bytes: this one is kept out of the clock
        }
        if (skip_ > 0)
            state_ = State::Payload;
        else
            EndOfEvent();
        Settle();
        return 1;
    }
    case State::Payload: {
        if (payload_ == Payload::Undecided) {
            // An escape packet that carries a whole message from its F0 is read as one.
            payload_ = b == kSox ? Payload::Message : Payload::Escape;
            // Only an escape that holds no message counts as another event.
            otherEvents_ += payload_ == Payload::Escape;
            if (payload_ == Payload::Message)
                builder_.SetTime(clock_.Micros(tick_));
            // Nothing is consumed, so the byte that decided the kind is read again as payload.
            return 0;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, n));
        if (payload_ == Payload::Message) {
            builder_.Run(p, take, pos_);
        } else if (payload_ == Payload::Escape) {
            builder_.Skip(take);
        } else if (metaType_ == 0x51) {
            // The three bytes come high byte first and may be split over several blocks: 07 A1 20
            // gives 500000 microseconds a quarter note.
            for (std::size_t i = 0; i < take; ++i)
                tempo_ = tempo_ << 8 | p[i];
        }
        pos_ += take;
        skip_ -= take;
        if (skip_ == 0) {
            // The tempo is passed on only once all three bytes are in.
            if (payload_ == Payload::Meta && metaType_ == 0x51)
                clock_.AddTempo(tick_, tempo_);
            EndOfEvent();
        }
        Settle();
        return take;
    }
    case State::Ignore:
        // Bytes after the end of a wrapper's MIDI data are passed over without being counted.
        if (noteIgnored_)
            ignored_ += n;
        pos_ += n;
        return n;
    }
    return n;
}

void MidiScanner::Feed(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size && !error_) {
        std::size_t available = size - i;
        // Bytes ignored after the last chunk still end where the wrapper's MIDI data does.
        const bool inFile = state_ != State::Start && state_ != State::MacBinary &&
                            state_ != State::RiffHeader && state_ != State::RiffChunk &&
                            state_ != State::RiffSkip;
        if (regionEnd_ && inFile) {
            // Step is never given bytes beyond regionEnd_, so pos_ lands exactly on it. Only a
            // chunk boundary, or junk after the last chunk, is a proper place for the data to end.
            if (pos_ >= *regionEnd_) {
                // The end of the MIDI file inside its wrapper.
                if (state_ != State::Ignore && (state_ != State::ChunkHeader || headSize_ > 0)) {
                    Fail(chunkStart_, "chunk length runs past the end of the MIDI data");
                    return;
                }
                EndOfData(true);
                continue;
            }
            available =
                static_cast<std::size_t>(std::min<std::uint64_t>(available, *regionEnd_ - pos_));
        }
        i += Step(data + i, available);
    }
}

// At the end of a wrapper's MIDI data: back to the wrapper, after a look at what follows
// when tracks are missing.
void MidiScanner::EndOfData(bool look) {
    // Clearing the limit first keeps Feed from ending the same region twice.
    regionEnd_.reset();
    noteIgnored_ = false; // a wrapper's own data, such as a resource fork
    headSize_ = 0;
    if (look && MissingTracks() > 0) {
        state_ = State::AfterData;
        return;
    }
    // The padding byte of an odd data chunk lies outside its stated length and has to be skipped
    // before the next RIFF chunk header.
    skip_ = riffPad_ ? 1 : 0;
    if (riff_)
        state_ = skip_ > 0 ? State::RiffSkip : State::RiffChunk;
    else
        state_ = State::Ignore;
}

// Reads the bytes looked at after the MIDI data again as the wrapper's own.
void MidiScanner::LeaveAfterData() {
    std::uint8_t seen[4];
    const std::size_t n = headSize_;
    // The bytes are copied out because reading them again fills head_ from the start. Their count
    // is saved as well, since EndOfData resets it.
    std::copy(head_, head_ + n, seen);
    EndOfData(false);
    for (std::size_t k = 0; k < n && !error_;)
        k += Step(seen + k, n - k);
}

void MidiScanner::Finish() {
    if (error_)
        return;
    // The input may end with fewer than four bytes looked at; they still have to be accounted for
    // as the wrapper's.
    if (state_ == State::AfterData)
        LeaveAfterData();
    if (error_)
        return;
    switch (state_) {
    case State::Start:
    case State::MacBinary:
    case State::RiffHeader:
        Fail(0, "no MIDI file header");
        return;
    case State::RiffChunk:
    case State::RiffSkip:
    case State::Ignore:
        // The wrapper ended without an MThd header ever being read.
        if (first_) {
            Fail(0, "no MIDI file header");
            return;
        }
        break;
    case State::ChunkHeader:
        if (headSize_ > 0) {
            Fail(chunkStart_, "chunk header cut short");
            return;
        }
        if (first_) {
            Fail(0, "no MIDI file header");
            return;
        }
        break;
    // What remains are states inside a chunk: a header body, a skipped chunk or a track.
    default:
        Fail(chunkStart_, "chunk length runs past the end of the file");
        return;
    }
    builder_.Finish();
}

} // namespace kavrel::dump
