// The dump window talking to a simulated instrument through a JACK server of the test's own:
// receiving live into a window, saving what came, sending messages, and the port dialog.

#include "Main.h"
#include "dump_window_fixture.h"
#include "dumpwin/LiveActions.h"
#include "dumpwin/PortDialog.h"
#include "jack_server.h"
#include "midi_instrument.h"
#include "toolkit/Edit.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <cstdlib>

using kavrel::dumpwin::DumpWindow;
using kavrel::dumpwin::PortDialog;
using kavrel::testing::Bytes;
using kavrel::testing::JackServer;
using kavrel::testing::MidiInstrument;

namespace {

// The intact message of the tests: the window shows it with status "ok". Spoilt(kOk) is its bad
// twin.
const Bytes kOk = kavrel::testing::RolandDt1(0x100, {1, 2, 3, 4});
// A universal identity request has no checksum, so the window can call it neither ok nor bad and
// shows "none".
const Bytes kIdentity = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

// Works on a copy and changes the byte just before the closing F7, where the checksum sits. The
// mask keeps it a MIDI data byte: 0x7F becomes 0x00, not 0x80, which would be a status byte inside
// the message. The message needs at least two bytes.
Bytes Spoilt(Bytes m) {
    m[m.size() - 2] = static_cast<std::uint8_t>((m[m.size() - 2] + 1) & 0x7F);
    return m;
}

// Joins the messages with nothing between them; each brings its own F0 and F7, so the result
// doubles as the content of a .syx file.
Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A JACK server and the instrument on it; the window's port dialog chooses `port` (checked
// against the dialog's list) and records what the dialog offered first.
class LiveWindowTest : public kavrel::testing::DumpWindowFixture {
protected:
    // The order matters: the variable must be set before anything opens MIDI, and the server must
    // be up before the instrument connects to it. A failed ASSERT here skips the test body.
    void SetUp() override {
        ::setenv("KAVREL_MIDI_API", "jack", 1);
        DumpWindowFixture::SetUp();
        jack = std::make_unique<JackServer>();
        ASSERT_TRUE(jack->ready());
        sim = std::make_unique<MidiInstrument>();
        ASSERT_TRUE(sim->ready());
        UsePortDialog();
    }
    // Undoes SetUp backwards, so that the windows' fixture and then the instrument finish while
    // the JACK server still runs.
    void TearDown() override {
        DumpWindowFixture::TearDown();
        sim.reset();
        jack.reset();
        ::unsetenv("KAVREL_MIDI_API");
    }

    // Changes one seam in a copy of the current set, so the others stay as the base fixture left
    // them. The lambda reads `port` and `delay` when the dialog opens, so a test may change them
    // between two dialogs.
    void UsePortDialog() {
        auto seams = kavrel::dumpwin::Seams();
        seams.portDialog = [this](PortDialog* d) {
            // Recorded before the index is changed, so this is the dialog's own preselection and
            // not the test's choice.
            offered << d->Ports()->currentText();
            const int i = d->Ports()->findText(port);
            if (i < 0)
                return false;
            d->Ports()->setCurrentIndex(i);
            // The dialog can come without a delay field, in which case Delay() is null.
            if (d->Delay())
                d->Delay()->setValue(delay);
            return true;
        };
        kavrel::dumpwin::SetDumpSeams(seams);
    }

    // Ctrl+R in the main window's character field, on the instrument's output.
    DumpWindow* ReceiveWindow() {
        // The instrument's output is what the window receives from; LiveSendTest uses its input
        // instead.
        port = QString::fromStdString(sim->outName());
        EXPECT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
        Type(w->eChar, {});
        QTest::keyClick(w->eChar, Qt::Key_R, Qt::ControlModifier);
        DumpWindow* d = nullptr;
        // Polls until exactly one dump window exists. With none or several, `d` is reset to null,
        // so a timeout returns null and callers must assert on it.
        WaitFor([&] {
            const auto all = kavrel::dumpwin::DumpWindows();
            d = all.size() == 1 ? all.front() : nullptr;
            return d != nullptr;
        });
        return d;
    }
    // Waits for at least n rows, then demands exactly n. If two rows are there when one is
    // expected, it fails at once instead of waiting for the timeout.
    bool Rows(DumpWindow* d, int n) {
        return WaitFor([&] { return d->Table()->model()->rowCount() >= n; }) &&
               d->Table()->model()->rowCount() == n;
    }
    // Returns void because the ASSERT macros need it. A failed one leaves only this helper, not
    // the calling test. Events are processed once so that work queued by the action can start.
    static void Trigger(DumpWindow* d, const char* action) {
        QAction* a = Action(d, action);
        ASSERT_NE(a, nullptr) << action;
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
        QCoreApplication::processEvents();
    }

    // Declared before the instrument, so that even plain destruction, which runs in reverse, takes
    // the instrument down first.
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<MidiInstrument> sim;
    QString port;
    // Pause after each sent message, in milliseconds.
    int delay = 5;
    QStringList offered;
};

TEST_F(LiveWindowTest, ReceivesRowsWithTheirStatusAtOnceThenStopsAndSaves) {
    DumpWindow* d = ReceiveWindow();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->Live()->Receiving());
    EXPECT_TRUE(d->windowTitle().contains(QStringLiteral("Receiving from")));
    // The character field took Ctrl+R as the dialog's key, not as the control code 18.
    EXPECT_NE(Value(), 18);
    EXPECT_TRUE(w->eChar->Text().empty());

    // Each message shows as it comes, with its status, before the next is sent.
    const std::vector<Bytes> sent = {kOk, Spoilt(kOk), kIdentity};
    const char* const statuses[] = {"ok", "bad", "none"};
    // Sending one at a time ties each status to its own arrival: a window that showed rows only at
    // the end would fail at message 0.
    for (int i = 0; i < 3; ++i) {
        sim->Send(sent[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(Rows(d, i + 1)) << "message " << i;
        EXPECT_EQ(StatusCell(d, i), QLatin1String(statuses[i])) << "row " << i;
    }
    EXPECT_TRUE(Cell(d, 2, 1).endsWith(QStringLiteral(" s"))) << Cell(d, 2, 1).toStdString();
    EXPECT_TRUE(d->Summary()->text().contains(QStringLiteral("3 messages, 1 ok, 1 bad, 1 none")))
        << d->Summary()->text().toStdString();
    EXPECT_FALSE(Action(d, "actSaveFixed")->isEnabled());

    Trigger(d, "actStop");
    // Receiving may end a little after the action returns, hence the wait before the state of the
    // window is checked.
    ASSERT_TRUE(WaitFor([&] { return !d->Live()->Receiving(); }));
    EXPECT_FALSE(Action(d, "actStop")->isEnabled());
    EXPECT_FALSE(d->windowTitle().contains(QStringLiteral("Receiving")));
    // Nothing arrives after Stop.
    sim->Send(kIdentity);
    // That nothing comes can only be shown by giving a late message time to appear.
    QTest::qWait(300);
    EXPECT_EQ(d->Table()->model()->rowCount(), 3);

    nextSave = dir.filePath(QStringLiteral("received.syx"));
    Trigger(d, "actSaveAs");
    ASSERT_EQ(suggestedSaves.size(), 1);
    EXPECT_TRUE(suggestedSaves[0].endsWith(QStringLiteral(".syx")));
    // The file holds the bytes as they came, in order of arrival, with the bad checksum left bad.
    EXPECT_EQ(ReadFile(nextSave), Concat(sent));
    EXPECT_EQ(d->Live()->Unsaved(), 0u);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();

    // Saved: closing asks nothing.
    d->close();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(WaitFor([] { return kavrel::dumpwin::DumpWindows().isEmpty(); }));
}

TEST_F(LiveWindowTest, ClosingWithUnsavedMessagesAsksFirst) {
    DumpWindow* d = ReceiveWindow();
    ASSERT_NE(d, nullptr);
    sim->Send(kOk);
    ASSERT_TRUE(Rows(d, 1));
    // The fixture's answer to the next question: false refuses to close, so close() returns false
    // and the window lives on.
    confirmAnswer = false;
    EXPECT_FALSE(d->close());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("1 received message is")));
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->Live()->Receiving()); // still listening
    // A second message proves that the refused close left the connection working, not just the
    // flag set.
    sim->Send(kIdentity);
    ASSERT_TRUE(Rows(d, 2));

    confirmAnswer = true;
    EXPECT_TRUE(d->close());
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(WaitFor([] { return kavrel::dumpwin::DumpWindows().isEmpty(); }));

    // The next dialog starts on the port chosen last.
    port.clear();
    // With `port` empty the seam finds no entry and turns the dialog down, but only after
    // recording its preselection. The first entry in `offered` came from ReceiveWindow, the second
    // from here.
    kavrel::dumpwin::ReceiveDialog(w.get());
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[1], QString::fromStdString(sim->outName()));
}

TEST_F(LiveWindowTest, APortThatGoesAwayKeepsWhatCame) {
    DumpWindow* d = ReceiveWindow();
    ASSERT_NE(d, nullptr);
    sim->Send(kOk);
    ASSERT_TRUE(Rows(d, 1));
    sim->CloseOutput();
    // Nobody pressed Stop; the window has to notice the loss by itself, so the wait is longer.
    ASSERT_TRUE(WaitFor([&] { return !d->Live()->Receiving(); }, 10000));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("went away"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("keeps what came (1 message)")))
        << boxes[0].toStdString();
    EXPECT_EQ(d->Table()->model()->rowCount(), 1);
    // The lost port does not count as a save: the message is still unsaved.
    EXPECT_EQ(d->Live()->Unsaved(), 1u);
}

TEST_F(LiveWindowTest, AFileOpenedInAPortsWindowGetsAWindowOfItsOwn) {
    DumpWindow* d = ReceiveWindow();
    ASSERT_NE(d, nullptr);
    sim->Send(kOk);
    ASSERT_TRUE(Rows(d, 1));
    nextOpen = {Write(QStringLiteral("bank.syx"), Concat({kIdentity, kIdentity}))};
    Trigger(d, "actOpen");
    ASSERT_TRUE(WaitFor([] { return kavrel::dumpwin::DumpWindows().size() == 2; }));
    // The receiving window must be untouched: still listening, with its one row and not the two
    // from the file.
    EXPECT_TRUE(d->Live()->Receiving());
    EXPECT_EQ(d->Table()->model()->rowCount(), 1);
    EXPECT_EQ(StatusCell(d, 0), QStringLiteral("ok"));
}

TEST_F(LiveWindowTest, AMissingPortGivesOneBoxAndNoWindow) {
    // Goes round the dialog, which could offer only ports that exist.
    EXPECT_EQ(kavrel::dumpwin::OpenPortWindow(QStringLiteral("no such port")), nullptr);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Cannot receive from \"no such port\"")));
    EXPECT_TRUE(kavrel::dumpwin::DumpWindows().isEmpty());
}

// A bank of an ok, a bad and an ok message, in a window of its own.
class LiveSendTest : public LiveWindowTest {
protected:
    // Keeps the messages in `bank` for comparison with what the instrument hears, and points the
    // dialog at the instrument's input.
    DumpWindow* Bank() {
        bank = {kOk, Spoilt(kavrel::testing::RolandDt1(0x200, {5, 6})),
                kavrel::testing::RolandDt1(0x300, {7})};
        kavrel::dumpwin::OpenDumpFile(Write(QStringLiteral("bank.syx"), Concat(bank)));
        port = QString::fromStdString(sim->inName());
        return Loaded();
    }
    // Also returns true at once when the send was refused, since Sending() never became true.
    // Tests tell the two apart by what was heard.
    bool SendAndWait(DumpWindow* d) {
        Trigger(d, "actSend");
        return WaitFor([&] { return !d->Live()->Sending(); });
    }
    // Waits up to five seconds for `count` messages and drops their times, so the result compares
    // directly with `bank`.
    std::vector<Bytes> Heard(std::size_t count) {
        std::vector<Bytes> out;
        for (const auto& h : sim->WaitHeard(count, std::chrono::seconds(5)))
            out.push_back(h.bytes);
        return out;
    }
    std::vector<Bytes> bank;
};

TEST_F(LiveSendTest, SendsAllWhenNoneIsSelectedOnlyAfterTheBadOneIsConfirmed) {
    DumpWindow* d = Bank();
    ASSERT_NE(d, nullptr);
    // An empty selection means the whole bank, so the bad second message is included and has to be
    // confirmed.
    d->Table()->clearSelection();
    confirmAnswer = false;
    ASSERT_TRUE(SendAndWait(d));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("2 (bad)"))) << questions[0].toStdString();
    EXPECT_TRUE(offered.isEmpty()); // refused before a port was asked for
    QTest::qWait(200);
    EXPECT_TRUE(sim->heard().empty());

    confirmAnswer = true;
    delay = 30;
    ASSERT_TRUE(SendAndWait(d));
    EXPECT_EQ(Heard(3), bank);
    EXPECT_FALSE(d->Live()->SendProgress()->isVisible());
    EXPECT_TRUE(d->statusBar()->currentMessage().startsWith(QStringLiteral("Sent 3 messages")))
        << d->statusBar()->currentMessage().toStdString();
    // The pause after each message was kept and remembered.
    const auto heard = sim->heard();
    // Allows 25 ms of jitter in the measured times: for a 30 ms pause, a gap of 5 ms is enough.
    EXPECT_GE(heard[2].seconds - heard[1].seconds, 0.030 - 0.025);
    EXPECT_EQ(kavrel::dumpwin::OpenSettings()->value(QStringLiteral("MidiPorts/delay")).toInt(),
              30);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LiveSendTest, SendsOnlyTheSelectedMessagesInTheirOrder) {
    DumpWindow* d = Bank();
    ASSERT_NE(d, nullptr);
    // Sorted by length, last row first: the bank order is kept all the same.
    d->Table()->sortByColumn(2, Qt::AscendingOrder);
    d->Table()->clearSelection();
    for (int row = 0; row < 3; ++row) {
        // After sorting, a table row is no longer a place in the bank: the shortest message,
        // record 2, is now in row 0. RecordIndex translates, so records 0 and 2 are picked
        // wherever they stand.
        const auto r = d->Model()->RecordIndex(row);
        if (r == 0 || r == 2)
            d->Table()->selectionModel()->select(d->Table()->model()->index(row, 0),
                                                 QItemSelectionModel::Select |
                                                     QItemSelectionModel::Rows);
    }
    ASSERT_TRUE(SendAndWait(d));
    EXPECT_TRUE(questions.isEmpty()); // no bad message among them
    EXPECT_EQ(Heard(2), (std::vector<Bytes>{bank[0], bank[2]}));
    // Time for an unwanted third message to turn up.
    QTest::qWait(200);
    EXPECT_EQ(sim->heard().size(), 2u);
}

TEST_F(LiveSendTest, CancelStopsSendingWithTheMessagesSoFar) {
    std::vector<Bytes> many;
    for (std::uint32_t i = 0; i < 40; ++i)
        many.push_back(kavrel::testing::RolandDt1(i * 16, {1, 2}));
    kavrel::dumpwin::OpenDumpFile(Write(QStringLiteral("many.syx"), Concat(many)));
    port = QString::fromStdString(sim->inName());
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    d->Table()->clearSelection();
    // Forty messages with 100 ms after each take about four seconds, which leaves ample time to
    // cancel after the second.
    delay = 100;
    Trigger(d, "actSend");
    ASSERT_TRUE(d->Live()->Sending());
    EXPECT_TRUE(d->Live()->SendProgress()->isVisible());
    EXPECT_FALSE(Action(d, "actSend")->isEnabled());
    ASSERT_EQ(sim->WaitHeard(2).size() >= 2, true);
    QTest::mouseClick(d->Live()->CancelSendButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !d->Live()->Sending(); }, 5000));
    // Three times the pause, so a sender that had not really stopped would be heard before the
    // count is taken.
    QTest::qWait(300);
    const std::size_t heard = sim->heard().size();
    EXPECT_GE(heard, 2u);
    EXPECT_LT(heard, many.size());
    EXPECT_TRUE(d->statusBar()->currentMessage().startsWith(QStringLiteral("Sending cancelled")));
    EXPECT_TRUE(Action(d, "actSend")->isEnabled());
}

// Without a MIDI system the dialog says why and nothing opens.
class NoMidiTest : public kavrel::testing::DumpWindowFixture {};

TEST_F(NoMidiTest, PortDialogSaysThereIsNoMidiSystem) {
    ::setenv("KAVREL_MIDI_API", "jack", 1);
    ::setenv("JACK_DEFAULT_SERVER", "kavrel-test-no-server", 1);
    QString problem;
    // Starts as true so that the check below fails if the dialog never opens. It takes the enabled
    // state of the port list.
    bool okEnabled = true;
    auto seams = kavrel::dumpwin::Seams();
    seams.portDialog = [&](PortDialog* d) {
        problem = d->Problem()->text();
        okEnabled = d->Ports()->isEnabled();
        return true; // OK pressed regardless: still nothing opens
    };
    kavrel::dumpwin::SetDumpSeams(seams);
    ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
    // Uses the MIDI string field, so the shortcut is tried from another field than in
    // ReceiveWindow.
    QTest::keyClick(w->eMidiString, Qt::Key_R, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(problem.contains(QStringLiteral("JACK"))) << problem.toStdString();
    EXPECT_FALSE(okEnabled);
    EXPECT_TRUE(kavrel::dumpwin::DumpWindows().isEmpty());
    ::unsetenv("KAVREL_MIDI_API");
    ::unsetenv("JACK_DEFAULT_SERVER");
}

TEST_F(NoMidiTest, AboutNamesTheMidiLibrary) {
    QString about;
    auto seams = kavrel::dumpwin::Seams();
    // Catches the text in place of a message box, which would otherwise wait for a user.
    seams.about = [&](QWidget*, const QString& text) { about = text; };
    kavrel::dumpwin::SetDumpSeams(seams);
    DumpWindow d;
    d.ShowAbout();
    // The version is asked from the library itself, so the test holds when RtMidi is updated.
    EXPECT_TRUE(about.contains(QStringLiteral("RtMidi ") +
                               QString::fromStdString(kavrel::midi::RtMidiVersion())))
        << about.toStdString();
}

} // namespace
