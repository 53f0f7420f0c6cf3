#pragma once
// A small simulated instrument on virtual JACK ports. It records every SysEx message it
// receives with its arrival time, answers a Roland RQ1 with DT1 messages read from a memory
// map (GS model 42 with 3-byte addresses, JV-1080 model 6A with 4-byte ones), a Yamaha bulk
// request with a bulk dump, an Identity Request with the reply it is given, and a Roland
// handshake RQD with DAT messages each waiting for an ACK, then EOD; it can put clock bytes
// (F8) between and inside its replies, spoil their checksums, send an ERR in the middle of a
// handshake transfer, and echo everything it hears instead.

#include "midi/Midi.h"
#include "midi/Receiver.h"
#include "midi/Sender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::testing {

using Bytes = std::vector<std::uint8_t>;

// 128 minus the sum of the bytes, in 7 bits: the Roland and Yamaha checksum.
inline std::uint8_t Complement(const std::uint8_t* data, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += data[i];
    return static_cast<std::uint8_t>((128 - (sum & 0x7F)) & 0x7F);
}

// F0 41 10 42 12 <address> <data> <checksum> F7.
inline Bytes RolandDt1(std::uint32_t address, const Bytes& data) {
    const std::uint8_t head[] = {0xF0,
                                 0x41,
                                 0x10,
                                 0x42,
                                 0x12,
                                 static_cast<std::uint8_t>(address >> 14 & 0x7F),
                                 static_cast<std::uint8_t>(address >> 7 & 0x7F),
                                 static_cast<std::uint8_t>(address & 0x7F)};
    // Sized once and copied into: GCC 12 at -O3 takes an insert after the head for a write
    // out of bounds.
    Bytes m(std::size(head) + data.size());
    std::copy(data.begin(), data.end(), std::copy(std::begin(head), std::end(head), m.begin()));
    m.push_back(Complement(m.data() + 5, m.size() - 5));
    m.push_back(0xF7);
    return m;
}

// F0 41 10 42 11 <address> <size> <checksum> F7.
inline Bytes RolandRq1(std::uint32_t address, std::uint32_t size) {
    Bytes m = {0xF0,
               0x41,
               0x10,
               0x42,
               0x11,
               static_cast<std::uint8_t>(address >> 14 & 0x7F),
               static_cast<std::uint8_t>(address >> 7 & 0x7F),
               static_cast<std::uint8_t>(address & 0x7F),
               static_cast<std::uint8_t>(size >> 14 & 0x7F),
               static_cast<std::uint8_t>(size >> 7 & 0x7F),
               static_cast<std::uint8_t>(size & 0x7F)};
    m.push_back(Complement(m.data() + 5, m.size() - 5));
    m.push_back(0xF7);
    return m;
}

// The memory map's byte at a 21-bit address.
inline std::uint8_t MapByte(std::uint32_t address) {
    return static_cast<std::uint8_t>((address * 7 + 3) & 0x7F);
}

class MidiInstrument {
public:
    struct Heard {
        Bytes bytes;
        bool terminated = false;
        double seconds = 0;
    };

    // `client` names its ports to JACK ("sim:in", "sim:out").
    explicit MidiInstrument(const std::string& client = "sim") {
        auto backend = midi::OpenRtMidi(midi::Api::Jack, client);
        if (!backend)
            return;
        backend_ = std::move(backend.value());
        auto out = backend_->OpenVirtualOutput("out");
        auto in = midi::Receiver::Open(*backend_, "in", true);
        if (!out || !in)
            return;
        out_ = std::move(out.value());
        in_ = std::move(in.value());
        worker_ = std::thread([this] { Work(); });
    }
    ~MidiInstrument() {
        stop_ = true;
        if (worker_.joinable())
            worker_.join();
    }

    bool ready() const { return in_ && out_; }
    // What others send to, and what they receive from.
    std::string inName() const { return in_ ? in_->name() : ""; }
    std::string outName() const { return out_ ? out_->name() : ""; }

    // Put F8 clock bytes between and inside the replies.
    std::atomic<bool> clocks{false};
    // Spoil the checksum of every reply.
    std::atomic<bool> badChecksum{false};
    // Answer requests at all.
    std::atomic<bool> answer{true};
    // Send every message heard straight back, as a MIDI loop does; nothing else.
    std::atomic<bool> echo{false};
    // The first handshake transfer sends ERR instead of its DAT of this index (from 0); -1:
    // never.
    std::atomic<int> errorAt{-1};

    // The Identity Reply to send when asked who it is; empty: no answer.
    void SetIdentity(Bytes reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        identity_ = std::move(reply);
    }

    // Sends the bytes as events of at most `event` bytes (0: as large as the port takes),
    // with `gap` after each.
    void Send(const Bytes& bytes, std::size_t event = 0,
              std::chrono::microseconds gap = std::chrono::microseconds(0)) {
        std::lock_guard<std::mutex> lock(sendMutex_);
        if (!out_)
            return;
        const midi::OutputTraits traits = out_->traits();
        if (event == 0)
            event = std::min<std::size_t>(traits.maxEvent, 4096);
        // Never faster than the system takes: JACK drops what does not fit in a period.
        auto next = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < bytes.size(); at += event) {
            const std::size_t n = std::min(event, bytes.size() - at);
            out_->Send(bytes.data() + at, n);
            if (traits.bytesPerSecond > 0) {
                next += std::chrono::microseconds(n * 1000000 / traits.bytesPerSecond);
                std::this_thread::sleep_until(next);
            }
            if (gap.count() > 0)
                std::this_thread::sleep_for(gap);
        }
    }

    // Closes the input port, as when an instrument is switched off.
    void CloseInput() {
        stop_ = true;
        if (worker_.joinable())
            worker_.join();
        in_.reset();
    }
    void CloseOutput() {
        std::lock_guard<std::mutex> lock(sendMutex_);
        out_.reset();
    }

    // Waits until `count` messages were heard or `timeout` passed; returns what was heard.
    std::vector<Heard> WaitHeard(std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return heard_.size() >= count; });
        return heard_;
    }
    std::vector<Heard> heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

private:
    void Work() {
        while (!stop_) {
            auto m = in_->Next(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
            if (!m)
                continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                heard_.push_back(Heard{m->bytes, m->terminated, m->seconds});
            }
            changed_.notify_all();
            if (echo && m->terminated)
                Send(m->bytes);
            else if (answer && m->terminated)
                Answer(m->bytes);
        }
    }

    void Answer(const Bytes& m) {
        if (m.size() == 13 && m[1] == 0x41 && m[3] == 0x42 && m[4] == 0x11)
            AnswerRq1(m);
        else if (m.size() == 15 && m[1] == 0x41 && m[3] == 0x6A && m[4] == 0x11)
            AnswerJvRq1(m);
        else if (m.size() == 5 && m[1] == 0x43 && (m[2] & 0xF0) == 0x20)
            AnswerBulkRequest(m[2] & 0x0F, m[3]);
        else if (m.size() == 6 && m[1] == 0x7E && m[3] == 0x06 && m[4] == 0x01)
            AnswerIdentity();
        else if (m.size() >= 6 && m[1] == 0x41 && m[4] >= 0x41 && m[4] <= 0x4F)
            AnswerHandshake(m);
    }

    void AnswerIdentity() {
        Bytes reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reply = identity_;
        }
        if (!reply.empty())
            Send(reply);
    }

    // F0 41 dev 6A 11 a a a a s s s s cs F7: DT1 replies of at most 128 bytes each.
    void AnswerJvRq1(const Bytes& m) {
        std::uint32_t address =
            static_cast<std::uint32_t>(m[5] << 21 | m[6] << 14 | m[7] << 7 | m[8]);
        std::uint32_t left =
            static_cast<std::uint32_t>(m[9] << 21 | m[10] << 14 | m[11] << 7 | m[12]);
        while (left > 0) {
            const std::uint32_t n = std::min<std::uint32_t>(left, 128);
            Bytes r = {0xF0, 0x41, m[2], 0x6A, 0x12};
            for (int shift : {21, 14, 7, 0})
                r.push_back(static_cast<std::uint8_t>(address >> shift & 0x7F));
            for (std::uint32_t i = 0; i < n; ++i)
                r.push_back(MapByte(address + i));
            r.push_back(Complement(r.data() + 5, r.size() - 5));
            r.push_back(0xF7);
            Reply(r);
            address += n;
            left -= n;
        }
    }

    // The instrument's side of a handshake transfer: RQD F0 41 dev model 41 a a a s s s cs F7
    // starts it; each ACK brings the next DAT (128 bytes at most), then EOD; the ACK to EOD
    // ends it.
    void AnswerHandshake(const Bytes& m) {
        const std::uint8_t command = m[4];
        header_ = Bytes(m.begin(), m.begin() + 4);
        if (command == 0x41 && m.size() == 13) {
            std::uint32_t address = static_cast<std::uint32_t>(m[5] << 14 | m[6] << 7 | m[7]);
            std::uint32_t left = static_cast<std::uint32_t>(m[8] << 14 | m[9] << 7 | m[10]);
            blocks_.clear();
            while (left > 0) {
                const std::uint32_t n = std::min<std::uint32_t>(left, 128);
                Bytes d = header_;
                d.push_back(0x42);
                d.push_back(static_cast<std::uint8_t>(address >> 14 & 0x7F));
                d.push_back(static_cast<std::uint8_t>(address >> 7 & 0x7F));
                d.push_back(static_cast<std::uint8_t>(address & 0x7F));
                for (std::uint32_t i = 0; i < n; ++i)
                    d.push_back(MapByte(address + i));
                d.push_back(Complement(d.data() + 5, d.size() - 5));
                d.push_back(0xF7);
                blocks_.push_back(d);
                address += n;
                left -= n;
            }
            next_ = 0;
            ++transfers_;
            SendBlock();
        } else if (command == 0x43 && next_ >= 0) {
            SendBlock();
        }
    }

    void SendBlock() {
        if (transfers_ == 1 && next_ == errorAt) {
            Bytes err = header_;
            err.push_back(0x4E);
            err.push_back(0xF7);
            next_ = -1;
            Send(err);
            return;
        }
        if (next_ >= 0 && static_cast<std::size_t>(next_) < blocks_.size()) {
            Reply(blocks_[static_cast<std::size_t>(next_++)]);
            return;
        }
        if (next_ >= 0 && static_cast<std::size_t>(next_) == blocks_.size()) {
            Bytes eod = header_;
            eod.push_back(0x45);
            eod.push_back(0xF7);
            next_ = -1; // the ACK to EOD ends the transfer
            Send(eod);
        }
    }

    void AnswerRq1(const Bytes& m) {
        std::uint32_t address = static_cast<std::uint32_t>(m[5] << 14 | m[6] << 7 | m[7]);
        std::uint32_t left = static_cast<std::uint32_t>(m[8] << 14 | m[9] << 7 | m[10]);
        while (left > 0) {
            const std::uint32_t n = std::min<std::uint32_t>(left, 128);
            Bytes data;
            for (std::uint32_t i = 0; i < n; ++i)
                data.push_back(MapByte(address + i));
            Reply(RolandDt1(address, data));
            address += n;
            left -= n;
        }
    }

    void AnswerBulkRequest(int channel, std::uint8_t model) {
        Bytes data;
        for (std::uint32_t i = 0; i < 155; ++i)
            data.push_back(MapByte(i));
        Bytes m = {0xF0,
                   0x43,
                   static_cast<std::uint8_t>(channel),
                   model,
                   static_cast<std::uint8_t>(data.size() >> 7),
                   static_cast<std::uint8_t>(data.size() & 0x7F)};
        m.insert(m.end(), data.begin(), data.end());
        m.push_back(Complement(data.data(), data.size()));
        m.push_back(0xF7);
        Reply(m);
    }

    void Reply(Bytes m) {
        if (badChecksum)
            m[m.size() - 2] = static_cast<std::uint8_t>((m[m.size() - 2] + 1) & 0x7F);
        if (clocks) {
            m.insert(m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2), 0xF8);
            Send(Bytes{0xF8});
        }
        Send(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::unique_ptr<midi::Backend> backend_;
    std::unique_ptr<midi::Output> out_;
    std::unique_ptr<midi::Receiver> in_;
    std::mutex sendMutex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Heard> heard_;
    Bytes identity_;
    // The handshake transfer, on the worker thread only.
    Bytes header_;
    std::vector<Bytes> blocks_;
    int next_ = -1;
    int transfers_ = 0;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

} // namespace kavrel::testing
