#include "dump/Writer.h"

#include <algorithm>
#include <ostream>
#include <string_view>

namespace kavrel::dump {

namespace {

const char kDigits[] = "0123456789ABCDEF";

void Put(std::ostream& out, const std::uint8_t* data, std::size_t size) {
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

class RawWriter : public DumpWriter {
public:
    explicit RawWriter(std::ostream& out) : out_(out) {}
    bool Add(const std::uint8_t* data, std::size_t size, std::optional<std::uint64_t>) override {
        Put(out_, data, size);
        return true;
    }
    bool Finish() override {
        out_.flush();
        return true;
    }

private:
    std::ostream& out_;
};

class HexWriter : public DumpWriter {
public:
    explicit HexWriter(std::ostream& out) : out_(out) {}
    bool Add(const std::uint8_t* data, std::size_t size, std::optional<std::uint64_t>) override {
        // A long message is written in pieces, never held whole as text.
        constexpr std::size_t kPiece = 16384;
        char text[kPiece * 3];
        for (std::size_t at = 0; at < size; at += kPiece) {
            const std::size_t n = std::min(kPiece, size - at);
            char* p = text;
            for (std::size_t i = 0; i < n; ++i) {
                if (at + i > 0)
                    *p++ = ' ';
                *p++ = kDigits[data[at + i] >> 4];
                *p++ = kDigits[data[at + i] & 15];
            }
            out_.write(text, p - text);
        }
        out_.put('\n');
        return true;
    }
    bool Finish() override {
        out_.flush();
        return true;
    }

private:
    std::ostream& out_;
};

// Big-endian numbers and variable-length quantities as a MIDI file writes them.
void Be(ByteBuffer& b, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        b.Push(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Vlq(ByteBuffer& b, std::uint32_t v) {
    std::uint8_t out[5];
    int n = 0;
    out[n++] = static_cast<std::uint8_t>(v & 0x7F);
    while (v >>= 7)
        out[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n > 0)
        b.Push(out[--n]);
}

std::uint64_t VlqSize(std::uint64_t v) {
    std::uint64_t n = 1;
    while (v >>= 7)
        ++n;
    return n;
}

// What a MIDI cable takes to carry `size` bytes: 10 bits at 31250 baud.
std::uint64_t CableMicros(std::uint64_t size) {
    return size * 320;
}

// Type 0, one track: a tempo at tick 0, one SysEx event per message, the end of the track once
// the last message has had time to go through a cable.
class SmfWriter : public DumpWriter {
public:
    explicit SmfWriter(std::ostream& out) : out_(out) {
        const std::uint8_t tempo[] = {0x00, 0xFF, 0x51, 0x03};
        track_.Append(tempo, sizeof tempo);
        Be(track_, kSmfMicrosPerQuarter, 3);
    }

    bool Add(const std::uint8_t* data, std::size_t size,
             std::optional<std::uint64_t> micros) override {
        if (size == 0 || data[0] != 0xF0) {
            error_ = "a SysEx message must start with F0";
            return false;
        }
        if (size > kSmfMaxMessage) {
            error_ = "a message of " + std::to_string(size) +
                     " bytes is longer than a MIDI file's SysEx event can hold";
            return false;
        }
        // Times count from the first message; one without a time follows the one before.
        std::uint64_t at = 0;
        if (count_ > 0)
            at = next_;
        if (micros) {
            if (!first_)
                first_ = *micros;
            at = *micros - std::min(*micros, *first_);
        }
        const std::uint64_t tick = std::max(Ticks(at), tick_);
        const std::uint64_t delta = tick - tick_;
        if (delta > 0x0FFFFFFF) {
            error_ = "a pause of more than 74 hours between two messages";
            return false;
        }
        const std::uint64_t event = VlqSize(delta) + 1 + VlqSize(size - 1) + (size - 1);
        if (track_.size() + event + kEndBytes > 0xFFFFFFFFull) {
            error_ = "the messages are more than a MIDI file's track can hold (4 GiB)";
            return false;
        }
        Vlq(track_, static_cast<std::uint32_t>(delta));
        track_.Push(0xF0);
        Vlq(track_, static_cast<std::uint32_t>(size - 1));
        track_.Append(data + 1, size - 1);
        tick_ = tick;
        next_ = at + CableMicros(size) + kSmfDefaultPauseMicros;
        end_ = at + CableMicros(size);
        ++count_;
        return true;
    }

    bool Finish() override {
        // The end of the track waits for the last message to have gone out.
        const std::uint64_t endTick = std::max(tick_, (end_ + 999) / 1000);
        Vlq(track_,
            static_cast<std::uint32_t>(std::min<std::uint64_t>(endTick - tick_, 0x0FFFFFFF)));
        const std::uint8_t eot[] = {0xFF, 0x2F, 0x00};
        track_.Append(eot, sizeof eot);

        ByteBuffer head;
        const std::uint8_t mthd[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
        head.Append(mthd, sizeof mthd);
        Be(head, kSmfTicksPerQuarter, 2);
        const std::uint8_t mtrk[] = {'M', 'T', 'r', 'k'};
        head.Append(mtrk, sizeof mtrk);
        Be(head, track_.size(), 4);
        Put(out_, head.data(), head.size());
        Put(out_, track_.data(), track_.size());
        out_.flush();
        return true;
    }

private:
    // The largest end of the track: a delta of up to 4 bytes and the meta event.
    static constexpr std::uint64_t kEndBytes = 7;

    // Microseconds to the nearest millisecond tick.
    static std::uint64_t Ticks(std::uint64_t micros) { return (micros + 500) / 1000; }

    std::ostream& out_;
    ByteBuffer track_;
    std::uint64_t count_ = 0;
    std::optional<std::uint64_t> first_; // the first time given
    std::uint64_t tick_ = 0;             // of the last event
    std::uint64_t next_ = 0;             // the time of a next message without one
    std::uint64_t end_ = 0;              // when the last message has gone through a cable
};

} // namespace

std::unique_ptr<DumpWriter> MakeWriter(Format format, std::ostream& out) {
    switch (format) {
    case Format::Raw:
        return std::make_unique<RawWriter>(out);
    case Format::Midi:
        return std::make_unique<SmfWriter>(out);
    case Format::HexText:
        return std::make_unique<HexWriter>(out);
    }
    return nullptr;
}

std::string HexLine(const std::uint8_t* data, std::size_t size) {
    std::string s;
    s.reserve(size * 3);
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0)
            s += ' ';
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 15];
    }
    return s;
}

std::string MessageFileName(std::uint64_t number, std::uint64_t last, const Recognition& r) {
    std::string digits = std::to_string(number);
    const std::size_t width = std::max<std::size_t>(3, std::to_string(last).size());
    digits.insert(0, width - std::min(width, digits.size()), '0');
    std::string words;
    for (const std::string& part : {MakerText(r), ModelText(r), CommandText(r)}) {
        if (!part.empty())
            words += ' ' + part;
    }
    for (char& c : words) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F ||
            std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    }
    // Room for the extension; a character cut in two is dropped whole.
    const std::size_t room = 255 - 4 - digits.size();
    if (words.size() > room) {
        std::size_t size = room;
        while (size > 0 && (static_cast<unsigned char>(words[size]) & 0xC0) == 0x80)
            --size;
        words.resize(size);
    }
    return digits + words + ".syx";
}

const char* FormatExtension(Format format) {
    switch (format) {
    case Format::Raw:
        return ".syx";
    case Format::Midi:
        return ".mid";
    case Format::HexText:
        return ".txt";
    }
    return "";
}

} // namespace kavrel::dump
