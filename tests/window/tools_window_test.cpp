// The dump window's Tools menu on the fake MIDI system. Identify Instruments…: two
// instruments and an echoing loop answer, nothing answers, there is no MIDI system, and a
// search closed while it waits. Backup…: a requests file with an answered, a bad and a
// missing request, then resumed; files it refuses; and a backup cancelled while it waits.

#include "dump_window_fixture.h"
#include "dumpwin/BackupDialog.h"
#include "dumpwin/IdentifyDialog.h"
#include "dumpwin/MidiSystem.h"
#include "fake_midi.h"
#include "instrument/Identity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

using kavrel::dumpwin::BackupDialog;
using kavrel::dumpwin::IdentifyDialog;
using kavrel::testing::FakeMidi;
using Bytes = FakeMidi::Bytes;
using Direction = kavrel::midi::Direction;

namespace {

// Two instruments and an echoing loop, each on a port pair "<name>:in" / "<name>:out", a
// port that never answers, and one of our own (never asked).
void Studio(FakeMidi& midi, bool answering) {
    midi.SetPorts(Direction::Out, {"synth-a:in", "synth-b:in", "loop:in", "kavrel:own"});
    midi.SetPorts(Direction::In, {"synth-a:out", "synth-b:out", "loop:out", "silent:out"});
    midi.SetOwn(Direction::Out, "kavrel:own");
    if (!answering)
        return;
    FakeMidi* system = &midi;
    midi.SetResponder([system](const std::string& port, const Bytes& m) {
        if (!kavrel::instrument::IsIdentityRequest(m.data(), m.size()))
            return;
        if (port == "synth-a:in")
            system->Arrive("synth-a:out", {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x00, 0x00,
                                           0x0E, 0x31, 0x2E, 0x30, 0x32, 0xF7});
        else if (port == "synth-b:in")
            system->Arrive("synth-b:out", {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x01, 0x25, 0x01, 0x00,
                                           0x00, 0x21, 0x00, 0x00, 0xF7});
        else if (port == "loop:in")
            system->Arrive("loop:out", m);
    });
}

class IdentifyWindowTest : public kavrel::testing::DumpWindowFixture {
protected:
    void UseMidi() { SetMidiSystem({midi.Opener(), {}}); }

    // A dump window's Tools ▸ Identify Instruments…, and the dialog it opened.
    IdentifyDialog* FromMenu() {
        nextOpen = {};
        OpenDumpFile(Write(QStringLiteral("one.syx"), {0xF0, 0x7D, 0x01, 0xF7}));
        kavrel::dumpwin::DumpWindow* d = Loaded();
        if (!d)
            return nullptr;
        QAction* identify = Action(d, "actIdentify");
        if (!identify)
            return nullptr;
        identify->trigger();
        return d->findChild<IdentifyDialog*>();
    }
    static bool Over(IdentifyDialog* dialog) {
        return WaitFor([dialog] { return !dialog->Searching(); });
    }
    static QStringList Row(const QTableWidget* table, int row) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(row, c)->text();
        return cells;
    }

    FakeMidi midi;
};

TEST_F(IdentifyWindowTest, ListsEveryInstrumentThatAnsweredAndNamesTheEcho) {
    Studio(midi, true);
    UseMidi();
    IdentifyDialog* dialog = FromMenu();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(Over(dialog));
    QTableWidget* table = dialog->Table();
    ASSERT_EQ(table->rowCount(), 2);
    // In the order they came: the fake answers in the order the outputs were asked, but the
    // search reads the inputs together, so look each one up.
    const int a = table->item(0, IdentifyDialog::ColInput)->text() == "synth-a:out" ? 0 : 1;
    EXPECT_EQ(Row(table, a), (QStringList{"synth-a:in", "synth-a:out", "10 (16)", "Roland (41)",
                                          "Roland KF-7 / Roland KR-7", "31 2E 30 32 (\"1.02\")"}));
    EXPECT_EQ(Row(table, 1 - a), (QStringList{"synth-b:in", "synth-b:out", "00 (0)",
                                              "Sequential (01)", "DSI Mopho", "21 00 00"}));
    const QString status = dialog->Status()->text();
    EXPECT_TRUE(status.startsWith("2 instruments answered (asked 3 outputs, listened on 4 "
                                  "inputs)."))
        << status.toStdString();
    EXPECT_TRUE(status.contains("loop:out sends the request back")) << status.toStdString();
    EXPECT_EQ(midi.sent().size(), 3u) << "every output but our own, asked once";

    // Searching again starts from an empty table and finds the same.
    ASSERT_TRUE(dialog->SearchAgain()->isEnabled());
    dialog->SearchAgain()->click();
    EXPECT_TRUE(dialog->Searching());
    EXPECT_FALSE(dialog->SearchAgain()->isEnabled());
    ASSERT_TRUE(Over(dialog));
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(midi.sent().size(), 6u);
}

// What the dialog says when it has nothing to list.
TEST_F(IdentifyWindowTest, SaysClearlyWhenNothingAnswered) {
    struct Case {
        const char* name;
        bool system;
        const char* starts;
    };
    for (const Case& c : {Case{"silent ports", true,
                               "No instrument answered within 0.2 s (asked 3 outputs, "
                               "listened on 4 inputs). Check that the instrument is on"},
                          Case{"no MIDI system", false, "No MIDI system"}}) {
        SCOPED_TRACE(c.name);
        FakeMidi silent;
        Studio(silent, false);
        if (c.system)
            SetMidiSystem({silent.Opener(), {}});
        else
            SetMidiSystem({});
        IdentifyDialog dialog([this] { return kavrel::dumpwin::OpenMidi(bench->Midi()); }, nullptr,
                              0.2);
        QSignalSpy searched(&dialog, &IdentifyDialog::Searched);
        ASSERT_TRUE(Over(&dialog));
        EXPECT_EQ(searched.count(), 1);
        EXPECT_EQ(dialog.Table()->rowCount(), 0);
        const QString status = dialog.Status()->text();
        EXPECT_TRUE(status.startsWith(QString::fromLatin1(c.starts))) << status.toStdString();
        EXPECT_TRUE(dialog.SearchAgain()->isEnabled());
    }
}

// Closing the dialog ends a search that would wait a long time for replies.
TEST_F(IdentifyWindowTest, ClosingEndsTheSearchAtOnce) {
    Studio(midi, false);
    UseMidi();
    auto dialog = std::make_unique<IdentifyDialog>(
        [this] { return kavrel::dumpwin::OpenMidi(bench->Midi()); }, nullptr, 600.0);
    dialog->show();
    ASSERT_TRUE(WaitFor([&] { return midi.sent().size() == 3u; })) << "the requests went out";
    EXPECT_TRUE(dialog->Searching());
    dialog->reject();
    ASSERT_TRUE(Over(dialog.get())) << "a ten-minute wait ended by the close";
    EXPECT_TRUE(dialog->Status()->text().startsWith("Stopped before any instrument answered"))
        << dialog->Status()->text().toStdString();
    dialog.reset();
}

// ---- Backup ----

// Roland's checksum over the address and data: the bytes after the command byte.
Bytes Checked(Bytes m) {
    unsigned sum = 0;
    for (std::size_t i = 5; i < m.size(); ++i)
        sum += m[i];
    m.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}
// An RQ1 for 16 bytes at 40 0n 00, and the DT1 that answers it.
Bytes Rq1(std::uint8_t n) {
    return Checked({0xF0, 0x41, 0x10, 0x42, 0x11, 0x40, n, 0x00, 0x00, 0x00, 0x10});
}
Bytes Dt1(std::uint8_t n) {
    return Checked({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, n, 0x00, 1, 2, 3, n});
}
std::string Hex(const Bytes& m) {
    return kavrel::instrument::HexText(m.data(), m.size());
}

// A module on "synth:in" / "synth:out" that answers the request for 40 00 00 rightly, the one
// for 40 01 00 with a wrong checksum, and the one for 40 02 00 not at all (nor, while
// `silent`, any).
void Module(FakeMidi& midi, const bool* silent = nullptr) {
    midi.SetPorts(Direction::Out, {"synth:in", "kavrel:own"});
    midi.SetPorts(Direction::In, {"synth:out"});
    midi.SetOwn(Direction::Out, "kavrel:own");
    FakeMidi* system = &midi;
    midi.SetResponder([system, silent](const std::string& port, const Bytes& m) {
        if (port != "synth:in" || m.size() < 8 || m[4] != 0x11 || (silent && *silent))
            return;
        Bytes reply = Dt1(m[6]);
        if (m[6] == 1)
            reply[reply.size() - 2] ^= 0x01;
        if (m[6] != 2)
            system->Arrive("synth:out", reply);
    });
}

class BackupWindowTest : public IdentifyWindowTest {
protected:
    // Quick time-outs: a missing reply costs three tries of 0.3 s.
    static kavrel::instrument::BackupOptions Timing(double timeout = 0.3) {
        kavrel::instrument::BackupOptions timing;
        timing.timeout = timeout;
        timing.idle = 0.1;
        return timing;
    }
    QString Requests(const std::string& text) {
        const QString path = dir.filePath(QStringLiteral("requests.txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.c_str(), static_cast<qint64>(text.size()));
        return path;
    }
    static bool Done(BackupDialog* d) {
        return WaitFor([d] { return !d->Running(); });
    }
    static std::vector<std::string> Log(const BackupDialog* d) {
        std::vector<std::string> lines;
        for (const QString& line : d->Log()->toPlainText().split(QLatin1Char('\n')))
            lines.push_back(line.toStdString());
        return lines;
    }
    static std::string Said(const BackupDialog& d) { return d.Status()->text().toStdString(); }
};

TEST_F(BackupWindowTest, KeepsEveryReplyTriesAgainAndOpensTheResult) {
    Module(midi);
    UseMidi();
    const QString folder = dir.filePath(QStringLiteral("backup"));
    BackupDialog dialog([this] { return kavrel::dumpwin::OpenMidi(bench->Midi()); }, *bench,
                        nullptr, Timing());
    EXPECT_EQ(dialog.To()->count(), 1) << "our own port is never offered";
    dialog.File()->setText(Requests("; a module\n" + Hex(Rq1(0)) + "\n" + Hex(Rq1(1)) +
                                    " // its reply is spoilt\n" + Hex(Rq1(2)) + "\n"));
    dialog.Folder()->setText(folder);
    dialog.StartButton()->click();
    EXPECT_TRUE(dialog.Running());
    EXPECT_TRUE(dialog.CancelButton()->isEnabled());
    ASSERT_TRUE(Done(&dialog));
    EXPECT_EQ(dialog.Progress()->value(), 3);
    EXPECT_EQ(dialog.Progress()->maximum(), 3);
    EXPECT_EQ(Log(&dialog),
              (std::vector<std::string>{
                  "001.syx (line 2): 1 message, 14 bytes, ok",
                  "002.syx (line 3): 1 message, 14 bytes, 1 bad after 3 tries",
                  "003.syx (line 4): 0 messages, 0 bytes, missing: 1 message expected, "
                  "after 3 tries"}));
    EXPECT_EQ(Said(dialog), "1 of 3 requests answered, 2 messages, 28 bytes, 1 bad, 1 missing.");
    EXPECT_EQ(midi.sent().size(), 7u) << "once, then three tries each for the bad and missing";
    Bytes bad = Dt1(1);
    bad[bad.size() - 2] ^= 0x01;
    EXPECT_EQ(ReadFile(folder + "/001.syx"), Dt1(0));
    EXPECT_EQ(ReadFile(folder + "/002.syx"), bad) << "the last try's replies";
    EXPECT_FALSE(QFile::exists(folder + "/003.syx")) << "a request that brought nothing";
    Bytes all = Dt1(0);
    all.insert(all.end(), bad.begin(), bad.end());
    EXPECT_EQ(ReadFile(folder + "/all.syx"), all);
    ASSERT_EQ(dialog.Result(), folder + "/all.syx");
    ASSERT_TRUE(WaitFor([&] {
        const auto windows = DumpWindows();
        return windows.size() == 1 && windows.front()->FilePath() == dialog.Result();
    })) << "the result opens in a dump window";

    // Going on with it: the complete request is kept, the others asked again.
    dialog.Resume()->setChecked(true);
    dialog.StartButton()->click();
    ASSERT_TRUE(Done(&dialog));
    EXPECT_EQ(Log(&dialog).at(0), "001.syx (line 2): complete already (1 message)");
    EXPECT_EQ(midi.sent().size(), 13u);
    EXPECT_EQ(ReadFile(folder + "/all.syx"), all);
    EXPECT_TRUE(questions.isEmpty()) << questions.join('|').toStdString();

    // Starting afresh over it asks first; No leaves everything as it was.
    dialog.Resume()->setChecked(false);
    confirmAnswer = false;
    dialog.StartButton()->click();
    EXPECT_FALSE(dialog.Running());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("holds an earlier backup")) << questions[0].toStdString();
    EXPECT_EQ(midi.sent().size(), 13u);
}

// A file the backup refuses sends nothing and says why.
TEST_F(BackupWindowTest, RefusesAFaultyFileBeforeSendingAnything) {
    Module(midi);
    UseMidi();
    Bytes spoilt = Rq1(0);
    spoilt[spoilt.size() - 2] ^= 0x01;
    struct Case {
        const char* name;
        std::string text;
        const char* folder;
        const char* says;
    };
    for (const Case& c : {Case{"wrong checksum", Hex(Rq1(1)) + "\n" + Hex(spoilt) + "\n", "b",
                               "requests.txt:2: the request is bad (stored"},
                          Case{"no request", "; nothing\n", "b", "requests.txt holds no request"},
                          Case{"no folder", Hex(Rq1(0)) + "\n", "", "Choose a folder"}}) {
        SCOPED_TRACE(c.name);
        BackupDialog dialog([this] { return kavrel::dumpwin::OpenMidi(bench->Midi()); }, *bench,
                            nullptr, Timing());
        dialog.File()->setText(Requests(c.text));
        dialog.Folder()->setText(*c.folder ? dir.filePath(QString::fromLatin1(c.folder)) : "");
        dialog.StartButton()->click();
        EXPECT_FALSE(dialog.Running());
        EXPECT_TRUE(dialog.Status()->text().startsWith(QString::fromLatin1(c.says)))
            << dialog.Status()->text().toStdString();
        EXPECT_TRUE(midi.sent().empty());
    }
}

// Cancel ends a backup that waits a long time for a reply.
TEST_F(BackupWindowTest, CancelStopsWhileARequestWaits) {
    bool silent = true;
    Module(midi, &silent);
    UseMidi();
    BackupDialog dialog([this] { return kavrel::dumpwin::OpenMidi(bench->Midi()); }, *bench,
                        nullptr, Timing(600));
    dialog.File()->setText(Requests(Hex(Rq1(0)) + "\n" + Hex(Rq1(1)) + "\n"));
    dialog.Folder()->setText(dir.filePath(QStringLiteral("b")));
    dialog.StartButton()->click();
    ASSERT_TRUE(WaitFor([&] { return midi.sent().size() == 1u; }));
    dialog.CancelButton()->click();
    ASSERT_TRUE(Done(&dialog)) << "a ten-minute wait ended by Cancel";
    EXPECT_TRUE(dialog.Status()->text().startsWith("Cancelled. 0 of 2 requests answered"))
        << dialog.Status()->text().toStdString();
    EXPECT_EQ(midi.sent().size(), 1u);
    EXPECT_TRUE(dialog.StartButton()->isEnabled());
}

} // namespace
