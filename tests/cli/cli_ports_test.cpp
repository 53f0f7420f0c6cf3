// kavrel-cli's port commands in-process over a fake MIDI system: what the JACK tests cannot
// arrange at will (ports with the same part in their names, bytes split one per event).
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace kavrel::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FakeOutput : public midi::Output {
public:
    explicit FakeOutput(std::string name, std::vector<Bytes>& sent)
        : name_(std::move(name)), sent_(sent) {}
    const std::string& name() const override { return name_; }
    midi::OutputTraits traits() const override {
        midi::OutputTraits t;
        t.maxEvent = 4;
        return t;
    }
    std::optional<midi::Error> Send(const std::uint8_t* data, std::size_t size) override {
        sent_.emplace_back(data, data + size);
        return std::nullopt;
    }
    bool Alive() override { return true; }

private:
    std::string name_;
    std::vector<Bytes>& sent_;
};

class FakeInput : public midi::Input {
public:
    FakeInput(std::string name, midi::EventSink sink, Bytes stream)
        : name_(std::move(name)), thread_([sink = std::move(sink), stream = std::move(stream)] {
              for (std::size_t i = 0; i < stream.size(); ++i) // one byte per event
                  sink(&stream[i], 1, static_cast<double>(i) / 1000);
          }) {}
    ~FakeInput() override { thread_.join(); }
    const std::string& name() const override { return name_; }
    bool Alive() override { return true; }

private:
    std::string name_;
    std::thread thread_;
};

class FakeBackend : public midi::Backend {
public:
    std::vector<midi::PortInfo> ports = {{0, "synth:MIDI 1", {}, false},
                                         {1, "synth:MIDI 2", {}, false}};
    std::vector<Bytes> sent;
    Bytes incoming;

    midi::Result<std::vector<midi::PortInfo>> Ports(midi::Direction) override { return ports; }
    midi::Result<std::unique_ptr<midi::Output>> OpenOutput(const std::string& wanted) override {
        auto port = midi::MatchPort(ports, wanted, midi::Direction::Out);
        if (!port)
            return port.error();
        return std::unique_ptr<midi::Output>(std::make_unique<FakeOutput>(port.value().name, sent));
    }
    midi::Result<std::unique_ptr<midi::Input>> OpenInput(const std::string& wanted,
                                                         midi::EventSink sink) override {
        auto port = midi::MatchPort(ports, wanted, midi::Direction::In);
        if (!port)
            return port.error();
        return std::unique_ptr<midi::Input>(
            std::make_unique<FakeInput>(port.value().name, std::move(sink), incoming));
    }
    midi::Result<std::unique_ptr<midi::Output>> OpenVirtualOutput(const std::string&) override {
        return midi::Error{midi::ErrorKind::Failed, "no virtual ports here"};
    }
    midi::Result<std::unique_ptr<midi::Input>> OpenVirtualInput(const std::string&,
                                                                midi::EventSink) override {
        return midi::Error{midi::ErrorKind::Failed, "no virtual ports here"};
    }
};

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs kavrel-cli with `backend` as its MIDI system; the backend outlives the run.
Ran RunWith(FakeBackend& backend, const std::vector<std::string>& args,
            const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    Ran r;
    r.status = cli::Run(args, in, out, err, [&](midi::Api) {
        struct Borrowed : midi::Backend { // hands the test's backend over without owning it
            FakeBackend& b;
            explicit Borrowed(FakeBackend& fake) : b(fake) {}
            midi::Result<std::vector<midi::PortInfo>> Ports(midi::Direction d) override {
                return b.Ports(d);
            }
            midi::Result<std::unique_ptr<midi::Output>> OpenOutput(const std::string& s) override {
                return b.OpenOutput(s);
            }
            midi::Result<std::unique_ptr<midi::Input>> OpenInput(const std::string& s,
                                                                 midi::EventSink k) override {
                return b.OpenInput(s, std::move(k));
            }
            midi::Result<std::unique_ptr<midi::Output>>
            OpenVirtualOutput(const std::string& s) override {
                return b.OpenVirtualOutput(s);
            }
            midi::Result<std::unique_ptr<midi::Input>>
            OpenVirtualInput(const std::string& s, midi::EventSink k) override {
                return b.OpenVirtualInput(s, std::move(k));
            }
        };
        return midi::Result<std::unique_ptr<midi::Backend>>(
            std::unique_ptr<midi::Backend>(std::make_unique<Borrowed>(backend)));
    });
    r.out = out.str();
    r.err = err.str();
    return r;
}

const std::string kGoodHex = "F0 41 10 42 12 40 00 7F 00 41 F7\n";

TEST(CliPorts, TwoPortsMatchingIsAnErrorThatNamesThem) {
    FakeBackend midi;
    const auto r = RunWith(midi, {"send", "--to", "SYNTH", "-"}, kGoodHex);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kavrel-cli: 'SYNTH' matches 2 output ports: 0 'synth:MIDI 1', 1 "
                     "'synth:MIDI 2'; give more of the name\n");
    EXPECT_TRUE(midi.sent.empty());
}

TEST(CliPorts, SendSplitsIntoTheEventsTheSystemTakes) {
    FakeBackend midi;
    const auto r =
        RunWith(midi, {"--json", "send", "--to", "midi 2", "--delay", "0", "-"}, kGoodHex);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(midi.sent.size(), 3u); // 11 bytes in events of 4
    EXPECT_NE(r.out.find("\"status\":\"ok\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"sent\":true}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"sent\":{\"messages\":1,\"bytes\":11,\"port\":\"synth:MIDI 2\"}}"),
              std::string::npos)
        << r.out;
}

TEST(CliPorts, ReceiveJoinsBytesOneEventEachAndStopsAtTheCount) {
    FakeBackend midi;
    midi.incoming = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0xF8, 0x7F, 0x00, 0x41,
                     0xF7,                                                             // clock
                     0x90, 0x3C, 0x40,                                                 // a note
                     0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x42, 0xF7, // bad
                     0xF0, 0x7D, 0x01, 0xF7}; // after count
    const auto r = RunWith(midi, {"receive", "--from", "MIDI 1", "--count", "2", "--only-bad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("message: 1\n"), std::string::npos) << "only the bad one is shown";
    EXPECT_NE(r.out.find("file: synth:MIDI 1\nmessage: 2\noffset: 15\nlength: 11\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("time: 0.015\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("summary: 2 messages, 1 ok, 1 bad, 0 none, 0 unknown, 0 unterminated, "
                         "3 bytes skipped, 1 realtime byte"),
              std::string::npos)
        << r.out;
}

} // namespace
} // namespace kavrel::testing
