// Tools ▸ Identify Instruments… in the dump window, on the fake MIDI system: two instruments
// and an echoing loop answer, nothing answers, there is no MIDI system, and a search closed
// while it waits.

#include "dump_window_fixture.h"
#include "dumpwin/IdentifyDialog.h"
#include "dumpwin/MidiSystem.h"
#include "fake_midi.h"
#include "instrument/Identity.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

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
    void TearDown() override {
        DumpWindowFixture::TearDown();
        kavrel::dumpwin::SetMidiSystem({});
    }
    void UseMidi() { kavrel::dumpwin::SetMidiSystem({midi.Opener(), {}}); }

    // A dump window's Tools ▸ Identify Instruments…, and the dialog it opened.
    IdentifyDialog* FromMenu() {
        nextOpen = {};
        kavrel::dumpwin::OpenDumpFile(Write(QStringLiteral("one.syx"), {0xF0, 0x7D, 0x01, 0xF7}));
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
    EXPECT_EQ(Row(table, 1 - a),
              (QStringList{"synth-b:in", "synth-b:out", "00 (0)", "Sequential Circuits (01)",
                           "DSI Mopho", "21 00 00"}));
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
            kavrel::dumpwin::SetMidiSystem({silent.Opener(), {}});
        else
            kavrel::dumpwin::SetMidiSystem({});
        IdentifyDialog dialog([] { return kavrel::dumpwin::OpenMidi(); }, nullptr, 0.2);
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
    auto dialog = std::make_unique<IdentifyDialog>([] { return kavrel::dumpwin::OpenMidi(); },
                                                   nullptr, 600.0);
    dialog->show();
    ASSERT_TRUE(WaitFor([&] { return midi.sent().size() == 3u; })) << "the requests went out";
    EXPECT_TRUE(dialog->Searching());
    dialog->reject();
    ASSERT_TRUE(Over(dialog.get())) << "a ten-minute wait ended by the close";
    EXPECT_TRUE(dialog->Status()->text().startsWith("Stopped before any instrument answered"))
        << dialog->Status()->text().toStdString();
    dialog.reset();
}

} // namespace
