#pragma once

#include "dump/Reader.h"
#include "dump/detail/Builder.h"
#include "dump/detail/MidiClock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::dump {

// A Standard MIDI File, also inside a RIFF RMID file or behind a MacBinary header: chunk
// headers, MTrk tracks event by event (a track's events never need the next track), other
// chunks skipped. A SysEx event opens a message and F7 packets continue it; an F7 packet
// with nothing to continue is an escape, skipped unless it carries a whole message from F0.
// Bytes after the last chunk that cannot start another are ignored with a note. Fewer tracks
// than the header announces get a note saying how many are missing; a missing track that
// lies after the end of the MIDI data a wrapper gives is an error, as its messages would go
// unread.
class MidiScanner : public Scanner {
public:
    MidiScanner(MessageSink sink, bool sourceOffsets);
    void Feed(const std::uint8_t* data, std::size_t size) override;
    void Finish() override;
    std::optional<std::uint64_t> PendingStart() const override;
    const std::optional<ReadError>& error() const override { return error_; }
    ScanCounts counts() const override {
        ScanCounts c = builder_.counts();
        c.otherEvents = otherEvents_;
        return c;
    }
    std::vector<std::string> notes() const override;

private:
    enum class State {
        Start,       // the first bytes: MThd, RIFF or a MacBinary header
        MacBinary,   // the rest of a 128-byte MacBinary header
        RiffHeader,  // "RIFF" <size> "RMID"
        RiffChunk,   // a RIFF chunk header
        RiffSkip,    // the body of a RIFF chunk other than "data"
        ChunkHeader, // a MIDI chunk header
        FileHeader,  // the format and track count that begin the MThd body
        ChunkSkip,   // the body of a chunk other than MTrk
        Delta,       // a track event's delta time
        Status,
        Data,     // the data bytes of a channel message
        MetaType, // the type byte of a meta event
        Length,   // the length of a SysEx, escape or meta event
        Payload,
        Ignore, // the rest of a wrapper after the MIDI file, or trailing bytes
        // The first bytes after a wrapper's MIDI data while tracks are missing: a track
        // chunk there is one the wrapper's length leaves out.
        AfterData,
    };
    enum class Payload { Message, Escape, Undecided, Meta };

    std::size_t Step(const std::uint8_t* p, std::size_t size);
    void Header(std::uint8_t b);
    void Settle();
    bool Vlq(std::uint8_t b, std::uint32_t& value);
    void EndOfEvent();
    void Fail(std::uint64_t offset, const std::string& what);
    void EndOfData(bool look);
    void LeaveAfterData();
    std::uint32_t MissingTracks() const {
        return tracksRead_ < tracks_ ? tracks_ - tracksRead_ : 0;
    }

    MessageBuilder builder_;
    std::uint64_t pos_ = 0;
    State state_ = State::Start;
    std::uint8_t head_[128] = {};
    std::size_t headSize_ = 0;
    bool first_ = true;                      // no MThd read yet
    std::optional<std::uint64_t> regionEnd_; // where the MIDI file inside a wrapper ends
    bool riff_ = false;
    bool riffPad_ = false;         // the data chunk's length is odd: a pad byte follows it
    std::uint32_t tracks_ = 0;     // as the MThd chunk announces
    std::uint32_t tracksRead_ = 0; // MTrk chunks begun
    std::uint64_t skip_ = 0;       // bytes left of a skipped body or payload
    std::uint64_t chunkStart_ = 0; // offset of the chunk's header
    std::uint64_t chunkEnd_ = 0;
    std::uint8_t running_ = 0;
    std::uint8_t status_ = 0;
    std::uint64_t eventStart_ = 0;
    std::uint32_t vlqValue_ = 0;
    int vlqBytes_ = 0;
    std::uint64_t vlqStart_ = 0;
    Payload payload_ = Payload::Message;
    std::uint64_t ignored_ = 0; // trailing bytes after the last chunk
    bool noteIgnored_ = false;  // false while the ignored bytes belong to a wrapper
    std::uint64_t otherEvents_ = 0;
    // The time of events: the track's tick, and the tempo meta event being read.
    MidiClock clock_;
    std::uint64_t tick_ = 0;
    std::uint8_t metaType_ = 0;
    std::uint32_t tempo_ = 0;
    std::optional<ReadError> error_;
};

} // namespace kavrel::dump
