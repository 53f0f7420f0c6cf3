// identify and backup end to end: kavrel-cli over a JACK server of the test's own (dummy
// driver) and simulated instruments on virtual ports, with the request files of examples/.
#include "cli_in_process.h"
#include "jack_server.h"
#include "midi_instrument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kavrel::testing {
namespace {

namespace fs = std::filesystem;

// The option goes in front of the subcommand and names JACK outright, so each run reaches the
// test's own server.
CliResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--api", "jack"});
    return RunCli(args);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A file that cannot be opened gives an empty result, not an error, so a caller that needs the
// file must check for that. Binary mode keeps the bytes from being translated.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(MidiInstruments, IdentifyFindsTwoModelsAndAnEchoInOneSearch) {
    // The server is declared before the instruments, so it is running when they open their ports
    // and is destroyed after them.
    JackServer server;
    ASSERT_TRUE(server.ready()) << "jackd did not start";
    MidiInstrument gs("sim-gs"), mopho("sim-mopho"), loop("sim-loop");
    ASSERT_TRUE(gs.ready() && mopho.ready() && loop.ready());
    // After the maker 41 come two bytes of family, two of member and four of version. The version
    // bytes 31 2E 30 32 are printable ASCII, which is why the expected line also shows them as
    // "1.02".
    gs.SetIdentity(
        {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x00, 0x00, 0x0E, 0x31, 0x2E, 0x30, 0x32, 0xF7});
    // This reply carries three version bytes, 21 00 00, one fewer than the other, and the expected
    // line prints just those three with no quoted text.
    mopho.SetIdentity(
        {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x01, 0x25, 0x01, 0x00, 0x00, 0x21, 0x00, 0x00, 0xF7});
    // An echoing port sends the request itself back, which must be reported as an echo and not as
    // an instrument.
    loop.echo = true;
    const auto r = Cli({"identify", "--timeout", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        Has(r.out, "to " + gs.inName() + " from " + gs.outName() +
                       ": device 10, maker Roland (41), family "
                       "42 00, member 00 0E, model Roland KF-7 / Roland KR-7, version 31 2E "
                       "30 32 (\"1.02\")\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "to " + mopho.inName() + " from " + mopho.outName() +
                               ": device 00, maker Sequential "
                               "(01), family 25 01, member 00 00, model DSI Mopho, version "
                               "21 00 00\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "to " + loop.inName() + " from " + loop.outName() + ": echo")) << r.out;
    // Each was asked once, all devices.
    for (MidiInstrument* sim : {&gs, &mopho}) {
        const auto heard = sim->WaitHeard(1);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].bytes, (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    }
}

class MidiBackup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ready()) << "jackd did not start";
        // The instrument is held by pointer because it can be made only once the server is known
        // to run.
        sim_ = std::make_unique<MidiInstrument>("sim");
        ASSERT_TRUE(sim_->ready());
        // The process number keeps test programs running side by side out of each other's folder;
        // a folder left by an earlier process with the same number is removed first.
        dir_ = fs::temp_directory_path() / ("kavrel-jack-backup-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override {
        // The instrument goes before the server that its ports belong to.
        sim_.reset();
        server_.Stop();
        fs::remove_all(dir_);
    }
    // Each call writes to a folder of its own under the test's folder. Extra options are put
    // before the request file, which stays the last argument.
    CliResult Backup(const std::string& folder, const std::string& example,
                     std::vector<std::string> more = {}) {
        std::vector<std::string> args = {
            "backup",        "--to",     sim_->inName(),          "--from",
            sim_->outName(), "--output", (dir_ / folder).string()};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(std::string(KAVREL_SOURCE_DIR) + "/examples/" + example);
        return Cli(args);
    }

    JackServer server_;
    std::unique_ptr<MidiInstrument> sim_;
    fs::path dir_;
};

TEST_F(MidiBackup, TheExamplesAreAnsweredWholeAndTheHandshakeGetsPastAnError) {
    struct Case {
        const char* example;
        std::size_t requests;
        std::size_t messages;
    } cases[] = {
        {"roland-gs.txt", 18, 18},    // one DT1 of at most 128 bytes each
        {"roland-jv1080.txt", 6, 10}, // 256-byte patches come as two DT1
        {"yamaha-dx7.txt", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.example);
        const auto r = Backup(c.example, c.example, {"--idle", "0.3"});
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_TRUE(Has(r.out, "backup: " + std::to_string(c.requests) + " of " +
                                   std::to_string(c.requests) + " requests answered, " +
                                   std::to_string(c.messages) + " messages"))
            << r.out;
        EXPECT_TRUE(Has(r.out, "0 bad, 0 missing")) << r.out;
        Bytes joined;
        // Files are numbered from 1 in the order of the requests, with three digits, as in
        // 018.syx. Joined in that order they must equal all.syx byte for byte.
        for (std::size_t i = 1; i <= c.requests; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%03zu.syx", i);
            const Bytes one = ReadFile(dir_ / c.example / name);
            EXPECT_FALSE(one.empty()) << name;
            joined.insert(joined.end(), one.begin(), one.end());
        }
        EXPECT_EQ(ReadFile(dir_ / c.example / "all.syx"), joined);
    }

    // The first transfer breaks off with ERR where its second DAT should be; the retry runs
    // through to EOD. 0x1C0 bytes: four DAT messages.
    sim_->errorAt = 1;
    const auto r = Backup("handshake", "roland-handshake.txt", {"--handshake", "roland"});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(Has(r.out, "001.syx (line 7): 4 messages, 488 bytes, ok\n")) << r.out;
    const Bytes kept = ReadFile(dir_ / "handshake" / "001.syx");
    // 0x1C0 is 448 bytes of data, and four messages with 10 bytes of framing each add 40, which
    // makes 488. The DAT from the broken transfer would make it longer, so it was discarded.
    EXPECT_EQ(kept.size(), 488u);
    EXPECT_EQ(kept[4], 0x42) << "DAT messages only: no EOD kept";
    // The instrument's record covers the whole test, so the count also shows that the earlier runs
    // without a handshake sent no ACK.
    std::size_t acks = 0;
    for (const auto& h : sim_->heard())
        acks += h.bytes == Bytes{0xF0, 0x41, 0x00, 0x14, 0x43, 0xF7};
    EXPECT_EQ(acks, 1u + 5u) << "one DAT before the ERR; then four DAT and the EOD";
}

} // namespace
} // namespace kavrel::testing
