// The dump window talking to MIDI ports: receiving live into a window, requesting, saving
// what came, sending messages, the port and request dialogs, and closing without losing what
// arrived. Every test but the last runs on the fake MIDI system; the last runs end to end on a
// JACK server of its own with a simulated instrument.

#include "Main.h"
#include "dump_window_fixture.h"
#include "dumpwin/HexView.h"
#include "dumpwin/LiveActions.h"
#include "dumpwin/MidiSystem.h"
#include "dumpwin/PortDialog.h"
#include "dumpwin/Request.h"
#include "dumpwin/RequestDialog.h"
#include "dumpwin/Texts.h"
#include "fake_midi.h"
#include "jack_server.h"
#include "midi_instrument.h"
#include "toolkit/Edit.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <deque>

using kavrel::dumpwin::DumpWindow;
using kavrel::dumpwin::MessageModel;
using kavrel::dumpwin::PortDialog;
using kavrel::dumpwin::RequestDialog;
using kavrel::testing::Bytes;
using kavrel::testing::FakeMidi;
using kavrel::testing::JackServer;
using kavrel::testing::MidiInstrument;
using kavrel::testing::RolandDt1;
using Direction = kavrel::midi::Direction;

namespace {

// 14 bytes long, as a DT1 from this helper adds 10 bytes to its data: 4 + 10. Its checksum is
// right, so a window shows it as "ok". The lengths the tests expect build on this sum.
const Bytes kOk = RolandDt1(0x100, {1, 2, 3, 4});
// Six bytes of SysEx without a Roland checksum, so its status is "none", neither "ok" nor "bad".
const Bytes kIdentity = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
// RQ1 for 256 bytes from 0, its checksum right.
const char* const kRq1Text = "F0 41 10 42 11 00 00 00 00 02 00 7E F7";

// Makes a message whose only fault is its checksum, the byte before the closing F7. The mask keeps
// the result a 7-bit data byte: 7F becomes 00, not 80, which would be a status byte inside the
// SysEx. The message must have at least two bytes.
Bytes Spoilt(Bytes m) {
    m[m.size() - 2] = static_cast<std::uint8_t>((m[m.size() - 2] + 1) & 0x7F);
    return m;
}

// Joins messages with nothing between them, which is how the tests lay out a .syx file and how
// they expect saved and sent bytes to read back.
Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The entries in the order the user sees them, so a test can compare both what is offered and its
// order.
QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The main window and dump windows on a fake MIDI system: an instrument's ports "synth:out"
// and "synth:in", a drum machine's "drums:out", and this program's own "kavrel:in" and
// "kavrel:out". The port dialog takes `port` (recording what it offered); the request dialog
// takes `request` to `requestTo` from `requestFrom`; the unsaved question answers from
// `unsavedAnswers`, Cancel once they ran out.
class LiveWindowTest : public kavrel::testing::DumpWindowFixture {
protected:
    // The fake system and the seams must be in place before a test opens a window or a dialog. The
    // base fixture goes first, because Seams() then hands out its set with the entries below
    // replaced.
    void SetUp() override {
        DumpWindowFixture::SetUp();
        // The program's own input stands between the two foreign ones, so leaving it out must also
        // keep the others in their order.
        midi.SetPorts(Direction::In, {"synth:out", "kavrel:in", "drums:out"});
        midi.SetPorts(Direction::Out, {"kavrel:out", "synth:in"});
        // Marks which of the ports above belong to this program. They stay in the system's lists,
        // so it is up to the dialogs to leave them out.
        midi.SetOwn(Direction::In, "kavrel:in");
        midi.SetOwn(Direction::Out, "kavrel:out");
        UseMidi({});
        auto seams = Seams();
        seams.portDialog = [this](PortDialog* d) {
            // Recorded before anything else, so `dialogs` counts the dialogs that inDialog handles
            // or that end in a refusal too. A test can therefore take an empty list as proof that
            // no port was asked for.
            dialogs << Items(d->Ports());
            if (inDialog)
                return inDialog(d);
            const int i = d->Ports()->findText(port);
            // findText gives -1 for a port that is not offered. The seam then answers like Cancel,
            // which is how a test shows that a port could not be chosen.
            if (i < 0)
                return false;
            d->Ports()->setCurrentIndex(i);
            // A port dialog may come without a delay field, hence the test for null.
            if (d->Delay())
                d->Delay()->setValue(delay);
            // The seam's result stands for the user's OK or Cancel, and OK counts only if the
            // dialog would have let the user press it.
            return d->Ready();
        };
        seams.requestDialog = [this](RequestDialog* d) {
            // Both lists go in as one entry, the To ports first and then the From ports, because +
            // binds tighter than <<.
            requestDialogs << Items(d->To()) + Items(d->From());
            d->Text()->setPlainText(request);
            // A name that is not offered gives -1, which leaves the box without a choice. A test
            // that asks for one of our own ports relies on this.
            d->To()->setCurrentIndex(d->To()->findText(requestTo));
            d->From()->setCurrentIndex(d->From()->findText(requestFrom));
            // Read after the text is set and before Return may end the dialog. The last value
            // stays for the test to compare once the dialog is gone.
            requestCheck = d->Check()->text();
            // Return in the text is OK, once there is a request to send.
            QTest::keyClick(d->Text(), Qt::Key_Return);
            // Return must act as OK and not put a line break into the text.
            EXPECT_EQ(d->Text()->toPlainText(), request);
            // Unlike the port seam, this one reports what the key press did to the dialog, so the
            // way from Return to OK is tested as well.
            return d->result() == QDialog::Accepted;
        };
        seams.unsaved = [this](QWidget*, const QString& question) {
            unsavedQuestions << question;
            // A question the test did not plan for gets Cancel, so nothing is thrown away by
            // accident and the window stays open, where the test's next check notices it.
            if (unsavedAnswers.empty())
                return QMessageBox::Cancel;
            const auto answer = unsavedAnswers.front();
            unsavedAnswers.pop_front();
            return answer;
        };
        // Each save to a file of its own.
        seams.saveFile = [this](QWidget*, const QString& suggested) {
            // The number of saves so far names the file: the first goes to saved-1.syx, the second
            // to saved-2.syx. Clearing `suggestedSaves` starts again at 1 and overwrites the
            // earlier files.
            suggestedSaves << suggested;
            return dir.filePath(QStringLiteral("saved-%1.syx").arg(suggestedSaves.size()));
        };
        SetDumpSeams(seams);
    }

    // Puts the fake system in place with the given receiver options. A test that wants other
    // options calls this before it opens the window that should use them.
    void UseMidi(kavrel::midi::Receiver::Options receive) {
        SetMidiSystem({midi.Opener(), receive});
    }

    // Ctrl+R in the main window's character field, on the instrument's output.
    DumpWindow* ReceiveWindow() {
        port = QStringLiteral("synth:out");
        // A key press goes by focus, so the window must be shown and active before the field can
        // get it.
        EXPECT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
        // Empties the field first, so that a character left in it by the key press would show.
        Type(w->eChar, {});
        QTest::keyClick(w->eChar, Qt::Key_R, Qt::ControlModifier);
        DumpWindow* d = nullptr;
        // Waits for exactly one dump window, so every other one must be closed before this is
        // called. With two open, or none, the wait runs out and the result is null.
        WaitFor([&] {
            const auto all = DumpWindows();
            d = all.size() == 1 ? all.front() : nullptr;
            return d != nullptr;
        });
        return d;
    }
    // A window receiving from `name`, active.
    DumpWindow* PortWindow(const QString& name) {
        // Opens the port directly, without the port dialog, so `dialogs` stays as it was. The
        // result is null if the port could not be opened, and callers check it before going on.
        DumpWindow* d = bench->OpenPort(name);
        EXPECT_NE(d, nullptr) << name.toStdString();
        if (d) {
            EXPECT_TRUE(kavrel::tk::testing::ShowActive(d));
        }
        return d;
    }
    // Waits for at least n rows and then demands exactly n. One row too many therefore fails at
    // once instead of waiting out the time limit.
    bool Rows(DumpWindow* d, int n) {
        return WaitFor([&] { return d->Table()->model()->rowCount() >= n; }) &&
               d->Table()->model()->rowCount() == n;
    }
    // Demands that the action is there and enabled, as a user could not choose it otherwise. An
    // ASSERT here leaves only this helper, so the test itself goes on after a failure.
    static void Trigger(DumpWindow* d, const char* action) {
        QAction* a = Action(d, action);
        ASSERT_NE(a, nullptr) << action;
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
        // Lets events that the action queued run before the caller looks at the window.
        QCoreApplication::processEvents();
    }
    static QString StatusTip(const DumpWindow* d, int row) {
        const QAbstractItemModel* m = d->Table()->model();
        return m->data(m->index(row, MessageModel::StatusColumn), Qt::ToolTipRole).toString();
    }
    static QString StatusBarText(const DumpWindow* d) { return d->statusBar()->currentMessage(); }
    // Activates the target's window first, since several windows may be open and shortcuts such as
    // Ctrl+W act on the active one.
    void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ASSERT_TRUE(kavrel::tk::testing::ShowActive(target->window()));
        QTest::keyClick(target, key, mods);
        QCoreApplication::processEvents();
    }

    FakeMidi midi;
    QString port;
    // Milliseconds between messages for the send dialog. It has an effect only where the seam
    // finds a delay field and `inDialog` is not set.
    int delay = 0;
    std::function<bool(PortDialog*)> inDialog; // in place of choosing `port`
    // One entry for each port dialog shown, with the ports it offered.
    QList<QStringList> dialogs;
    QString request = QString::fromLatin1(kRq1Text);
    QString requestTo = QStringLiteral("synth:in");
    QString requestFrom = QStringLiteral("synth:out");
    QString requestCheck;
    QList<QStringList> requestDialogs;
    // Used from the front, one answer for each question.
    std::deque<QMessageBox::StandardButton> unsavedAnswers;
    QStringList unsavedQuestions;
};

TEST_F(LiveWindowTest, ReceivesRowsInArrivalOrderWithTheirStatusThenStopsOnEscAndSaves) {
    // A file window sorted by length, newest message first, leaves its sort in the settings.
    OpenDumpFile(Write(QStringLiteral("bank.syx"), Concat({kOk, kIdentity})));
    // The messages are 14 and 6 bytes long, so the sort by length has something to order.
    DumpWindow* file = Loaded();
    ASSERT_NE(file, nullptr);
    file->Table()->sortByColumn(MessageModel::Length, Qt::DescendingOrder);
    file->close();
    // The file window must be gone before ReceiveWindow, which accepts a window only when it is
    // the sole one.
    ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));

    DumpWindow* d = ReceiveWindow();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->Live()->Receiving());
    EXPECT_TRUE(d->windowTitle().contains(QStringLiteral("Receiving from synth:out")));
    // The character field took Ctrl+R as the dialog's key, not as the control code 18.
    EXPECT_NE(Value(), 18);
    EXPECT_TRUE(w->eChar->Text().empty());
    // -1 means the header shows no sort at all, so the sort the file window left behind was not
    // taken over. With a sort, new rows could land among the old ones.
    EXPECT_EQ(d->Table()->horizontalHeader()->sortIndicatorSection(), -1);

    // Each message shows as it comes, with its status, in the order it came: the longest
    // first, the shortest last.
    const std::vector<Bytes> sent = {RolandDt1(0x100, {1, 2, 3, 4, 5, 6}), Spoilt(kOk), kIdentity};
    const char* const statuses[] = {"ok", "bad", "none"};
    // Waits for the row of one message before the next arrives, so a wrong status or place is
    // pinned to the message that caused it.
    for (int i = 0; i < 3; ++i) {
        midi.Arrive("synth:out", sent[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(Rows(d, i + 1)) << "message " << i;
        EXPECT_EQ(StatusCell(d, i), QLatin1String(statuses[i])) << "row " << i;
        // Row i holds record i, so the view shows the rows in the order they were stored.
        EXPECT_EQ(d->Model()->RecordIndex(i), static_cast<std::size_t>(i)) << "row " << i;
    }
    EXPECT_TRUE(Cell(d, 2, 1).endsWith(QStringLiteral(" s"))) << Cell(d, 2, 1).toStdString();
    EXPECT_TRUE(d->Summary()->text().contains(QStringLiteral("3 messages, 1 ok, 1 bad, 1 none")))
        << d->Summary()->text().toStdString();
    EXPECT_FALSE(d->Summary()->text().contains(QStringLiteral("lost")));
    EXPECT_FALSE(Action(d, "actSaveFixed")->isEnabled());

    Key(d->Table(), Qt::Key_Escape);
    // Receiving ends some time after the key, so the state is waited for and not read at once.
    ASSERT_TRUE(WaitFor([&] { return !d->Live()->Receiving(); }));
    EXPECT_FALSE(Action(d, "actStop")->isEnabled());
    EXPECT_FALSE(d->windowTitle().contains(QStringLiteral("Receiving")));
    // Stop must also give the port back, not merely ignore what it brings.
    EXPECT_EQ(midi.OpenInputs(), 0);
    // Nothing arrives after Stop.
    midi.Arrive("synth:out", kIdentity);
    EXPECT_EQ(d->Table()->model()->rowCount(), 3);

    Trigger(d, "actSaveAs");
    ASSERT_EQ(suggestedSaves.size(), 1);
    EXPECT_TRUE(suggestedSaves[0].endsWith(QStringLiteral(".syx")));
    // The file is the three messages byte for byte, the bad one with its wrong checksum included:
    // saving corrects nothing.
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("saved-1.syx"))), Concat(sent));
    // Saving takes the count from 3 to 0, and that is why the close below asks no question.
    EXPECT_EQ(d->Live()->Unsaved(), 0u);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();

    // Saved: closing asks nothing.
    d->close();
    EXPECT_TRUE(unsavedQuestions.isEmpty());
    EXPECT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));

    // The next dialog starts on the port chosen last.
    port.clear();
    // With `port` cleared the seam finds no entry and refuses, so this dialog opens no window. It
    // is the second one; ReceiveWindow brought up the first.
    bench->ReceiveDialog(w.get());
    ASSERT_EQ(dialogs.size(), 2);
    // Two of the three inputs are offered, our own being left out here too.
    EXPECT_EQ(dialogs[1].size(), 2);
}

TEST_F(LiveWindowTest, HalfAMessageAtStopStaysAsAnUnterminatedRow) {
    DumpWindow* d = PortWindow(QStringLiteral("synth:out"));
    ASSERT_NE(d, nullptr);
    midi.Arrive("synth:out", kIdentity);
    ASSERT_TRUE(Rows(d, 1));
    // The first 7 of the 14 bytes, so the closing F7 does not come.
    const Bytes half(kOk.begin(), kOk.begin() + 7);
    midi.Arrive("synth:out", half);
    // Half a message makes no row that could be waited for. Without this wait Stop might come
    // before the bytes had been handed over.
    ASSERT_TRUE(midi.WaitDelivered());
    Trigger(d, "actStop");
    ASSERT_TRUE(WaitFor([&] { return !d->Live()->Receiving(); }));
    // Stop turns the open half into a second row instead of dropping it.
    ASSERT_EQ(d->Table()->model()->rowCount(), 2);
    EXPECT_EQ(StatusCell(d, 1), QStringLiteral("unterminated"));
    EXPECT_EQ(Cell(d, 1, MessageModel::Length), QStringLiteral("7"));
    // The unterminated row counts as unsaved like a whole message, so closing would ask about
    // both.
    EXPECT_EQ(d->Live()->Unsaved(), 2u);
    EXPECT_TRUE(d->Summary()->text().contains(QStringLiteral("1 unterminated")))
        << d->Summary()->text().toStdString();
}

// What the input could not take in is said: bytes the ring lost in the summary and the
// message's tooltip, a message cut at the limit in its tooltip.
TEST_F(LiveWindowTest, LostBytesAndCutMessagesAreSaid) {
    // Each case squeezes the receiver at one place: a ring too small for the event, or a message
    // limit below the message's size. `summary` is null where the summary must not speak of lost
    // bytes.
    struct Case {
        const char* name;
        kavrel::midi::Receiver::Options receive;
        std::size_t size; // of one message that arrives in one event, then kIdentity
        const char* summary;
        const char* tip;
    };
    // In the ring case 1000 bytes arrive and 48 fit, so 1000 - 48 = 952 are lost. In the limit
    // case 300 bytes arrive and the row is cut at 100, which is not counted as a loss.
    const Case cases[] = {
        // A 64-byte ring takes 48 bytes of the event, its header the rest.
        {"ring", {kavrel::midi::kDefaultLimit, 64}, 1000, "952 bytes lost", "Bytes went missing"},
        {"limit", {100, 0}, 300, nullptr, "Cut at the limit of 100 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The options must be set before the port is opened, as each case tests a window that
        // receives with its own.
        UseMidi(c.receive);
        DumpWindow* d = PortWindow(QStringLiteral("synth:out"));
        ASSERT_NE(d, nullptr);
        // The DT1 adds 10 bytes to its data, so 990 data bytes make the 1000 of the first case and
        // 290 the 300 of the second.
        Bytes big = RolandDt1(0, Bytes(c.size - 10, 0x11));
        midi.Arrive("synth:out", big);
        ASSERT_TRUE(midi.WaitDelivered());
        if (c.summary) {
            // The loss reaches the window some time after delivery, so it is awaited before Stop.
            EXPECT_TRUE(WaitFor([&] { return d->Live()->Lost() > 0; }));
        }
        Trigger(d, "actStop");
        ASSERT_TRUE(WaitFor([&] { return !d->Live()->Receiving(); }));
        ASSERT_GE(d->Table()->model()->rowCount(), 1);
        // With its end gone the message has no F7, so both cases end in an unterminated row, and
        // the tooltip tells them apart.
        EXPECT_EQ(StatusCell(d, 0), QStringLiteral("unterminated"));
        EXPECT_TRUE(StatusTip(d, 0).startsWith(QLatin1String(c.tip)))
            << StatusTip(d, 0).toStdString();
        const QString summary = d->Summary()->text();
        if (c.summary) {
            EXPECT_TRUE(summary.contains(QLatin1String(c.summary))) << summary.toStdString();
        } else {
            EXPECT_FALSE(summary.contains(QStringLiteral("lost"))) << summary.toStdString();
        }
        // The row is unsaved, so closing asks. Without this answer the seam would say Cancel and
        // the window would still be there in the next case.
        unsavedAnswers = {QMessageBox::Discard};
        EXPECT_TRUE(d->close());
        ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    }
}

// Losing the port ends receiving as Stop does, but with one box that tells the user. The message
// already shown stays and still counts as unsaved.
TEST_F(LiveWindowTest, APortThatGoesAwayKeepsWhatCame) {
    DumpWindow* d = PortWindow(QStringLiteral("synth:out"));
    ASSERT_NE(d, nullptr);
    midi.Arrive("synth:out", kOk);
    ASSERT_TRUE(Rows(d, 1));
    midi.Vanish("synth:out");
    // A longer wait than usual, since the window has to find out by itself that the port is gone.
    ASSERT_TRUE(WaitFor([&] { return !d->Live()->Receiving(); }, 10000));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("went away"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("keeps what came (1 message)")))
        << boxes[0].toStdString();
    EXPECT_EQ(d->Table()->model()->rowCount(), 1);
    EXPECT_EQ(d->Live()->Unsaved(), 1u);
}

// A port's window must not swap its messages for a file's, or what arrived would be lost. The
// port's window keeps its single row and goes on receiving beside the new one.
TEST_F(LiveWindowTest, AFileOpenedInAPortsWindowGetsAWindowOfItsOwn) {
    DumpWindow* d = PortWindow(QStringLiteral("synth:out"));
    ASSERT_NE(d, nullptr);
    midi.Arrive("synth:out", kOk);
    ASSERT_TRUE(Rows(d, 1));
    // The answer the file dialog will give, so it must be set before the action is triggered.
    nextOpen = {Write(QStringLiteral("bank.syx"), Concat({kIdentity, kIdentity}))};
    Trigger(d, "actOpen");
    ASSERT_TRUE(WaitFor([this] { return DumpWindows().size() == 2; }));
    EXPECT_TRUE(d->Live()->Receiving());
    EXPECT_EQ(d->Table()->model()->rowCount(), 1);
    EXPECT_EQ(StatusCell(d, 0), QStringLiteral("ok"));
}

// A port that cannot be opened must leave nothing behind: no window, no open input, and one box
// that names the port.
TEST_F(LiveWindowTest, AMissingPortGivesOneBoxAndNoWindow) {
    EXPECT_EQ(bench->OpenPort(QStringLiteral("no such port")), nullptr);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Cannot receive from \"no such port\"")));
    EXPECT_TRUE(DumpWindows().isEmpty());
    EXPECT_EQ(midi.OpenInputs(), 0);
}

// Goes through the receive, send and request dialogs in turn. Each must leave out the ports marked
// as our own, so the program is not offered a connection to itself.
TEST_F(LiveWindowTest, OwnPortsAreNeverOffered) {
    port = QStringLiteral("synth:out");
    // This also opens a window on synth:out, which stays open for the rest of the test.
    bench->ReceiveDialog(w.get());
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0], (QStringList{"synth:out", "drums:out"}));

    OpenDumpFile(Write(QStringLiteral("bank.syx"), kOk));
    DumpWindow* bank = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (DumpWindow* d : DumpWindows()) {
            // Two dump windows are open now, so the file's is found as the one that is not live
            // and has finished loading.
            if (!d->Live()->Live() && !d->Loading() && d->isVisible())
                bank = d;
        }
        return bank != nullptr;
    }));
    // The seam cannot find our own output among the entries, so it refuses and the send stops
    // there.
    port = QStringLiteral("kavrel:out");
    Trigger(bank, "actSend");
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[1], QStringList{"synth:in"});
    EXPECT_TRUE(midi.sent().empty()); // our own port could not be chosen

    // Not offered either, so the To box is left without a choice. The lists are recorded before
    // that, and they are what is checked.
    requestTo = QStringLiteral("kavrel:out");
    ShowRequestDialog(w.get());
    ASSERT_EQ(requestDialogs.size(), 1);
    EXPECT_EQ(requestDialogs[0], (QStringList{"synth:in", "synth:out", "drums:out"}));
}

// A bank of an ok, a bad and an ok message, in a window of its own.
class LiveSendTest : public LiveWindowTest {
protected:
    // Writes the messages to a file, opens it and points the port dialog at the instrument's
    // input. The messages stay in `bank`, so a test can name them by index when it compares what
    // was sent.
    DumpWindow* Bank(std::vector<Bytes> messages = {}) {
        // The default messages are 14, 12 and 11 bytes long, 37 in all. The lengths differ, so a
        // sort by length has one clear result.
        bank = messages.empty() ? std::vector<Bytes>{kOk, Spoilt(RolandDt1(0x200, {5, 6})),
                                                     RolandDt1(0x300, {7})}
                                : std::move(messages);
        OpenDumpFile(Write(QStringLiteral("bank.syx"), Concat(bank)));
        port = QStringLiteral("synth:in");
        return Loaded();
    }
    // Returns true as soon as no send is running, and so also when the user refused and none
    // began. The caller must look at what was sent to tell the two apart.
    bool SendAndWait(DumpWindow* d) {
        Trigger(d, "actSend");
        return WaitFor([&] { return !d->Live()->Sending(); });
    }
    void ClickRow(DumpWindow* d, int row, Qt::KeyboardModifiers mods = {}) {
        QTableView* t = d->Table();
        // Clicks the place on screen where the row is drawn, so the selection comes about as it
        // does for a user. `row` is the row as sorted, not the index in the bank.
        const QRect r = t->visualRect(t->model()->index(row, 0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, mods, r.center());
    }
    // The estimate line of the send dialog, then the dialog's answer.
    std::function<bool(PortDialog*)> ReadEstimate(QString& into, bool accept) {
        // `into` is held by reference and written when the dialog appears, so the caller's string
        // must live until the send has been triggered.
        return [this, &into, accept](PortDialog* d) {
            into = d->Estimate()->text();
            d->Ports()->setCurrentIndex(d->Ports()->findText(port));
            return accept && d->Ready();
        };
    }
    std::vector<Bytes> bank;
};

// A freshly opened bank has a current row, which is no selection: Send sends it all. What the
// user selects (in any sort) goes in the bank's order.
TEST_F(LiveSendTest, SendsTheWholeFileUnlessTheUserSelectedRows) {
    DumpWindow* d = Bank();
    ASSERT_NE(d, nullptr);
    // The current row is there without a click. The first case shows that Send does not take it
    // for a selection.
    ASSERT_TRUE(d->Table()->currentIndex().isValid());
    EXPECT_TRUE(d->HexView()->ByteCount() > 0); // the current message is shown

    struct Case {
        const char* name;
        std::function<void()> select;
        std::vector<std::size_t> sent; // indexes into the bank
        const char* estimate;
    };
    // The cases run in one window and build on each other: "fresh" must come before any click. The
    // sizes follow from 14, 12 and 11 bytes: 37 for all, 11 for the last, and 14 + 11 = 25 for the
    // first and last.
    const Case cases[] = {
        {"fresh", [] {}, {0, 1, 2}, "Sends all 3 messages, 37 bytes"},
        {"one clicked", [&] { ClickRow(d, 2); }, {2}, "Sends the selected message, 11 bytes"},
        {"sorted, two picked",
         [&] {
             d->Table()->clearSelection();
             // Shortest first turns the bank around on screen: record 2 is in row 0 and record 0
             // in row 2. Sending {0, 2} therefore shows that the bank's order counts, not the
             // order on screen.
             d->Table()->sortByColumn(MessageModel::Length, Qt::AscendingOrder);
             for (int row = 0; row < 3; ++row) {
                 // Rows are found through their record, so the picking does not depend on where
                 // the sort put them. Record 2 comes first with a plain click, then record 0 is
                 // added with Ctrl.
                 const auto r = d->Model()->RecordIndex(row);
                 if (r == 0 || r == 2)
                     ClickRow(d, row, r == 0 && row > 0 ? Qt::ControlModifier : Qt::NoModifier);
             }
         },
         {0, 2},
         "Sends the 2 selected messages, 25 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.select();
        QString estimate;
        inDialog = ReadEstimate(estimate, true);
        // The fake keeps everything sent since the test began, so each case looks only at what
        // came after this point.
        const std::size_t before = midi.sent().size();
        ASSERT_TRUE(SendAndWait(d));
        EXPECT_TRUE(estimate.startsWith(QLatin1String(c.estimate))) << estimate.toStdString();
        // The bytes are joined before comparing, so the test does not depend on how a send is
        // split into events.
        Bytes expected, got;
        for (const std::size_t i : c.sent)
            expected.insert(expected.end(), bank[i].begin(), bank[i].end());
        const auto all = midi.sent();
        for (std::size_t i = before; i < all.size(); ++i) {
            EXPECT_EQ(all[i].port, "synth:in");
            got.insert(got.end(), all[i].bytes.begin(), all[i].bytes.end());
        }
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(StatusBarText(d).startsWith(QStringLiteral("Sent ")))
            << StatusBarText(d).toStdString();
    }
    // The bad message was in the first send only, and asked about before any port was.
    ASSERT_EQ(questions.size(), 1);
    // Messages are numbered from 1 for the user, so the bad one, index 1 in the bank, is called 2.
    EXPECT_TRUE(questions[0].contains(QStringLiteral("2 (bad)"))) << questions[0].toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LiveSendTest, NothingIsSentWhenTheBadMessageIsRefused) {
    DumpWindow* d = Bank();
    ASSERT_NE(d, nullptr);
    // The answer to the question about the bad message. SendAndWait still returns true, as no send
    // is running.
    confirmAnswer = false;
    ASSERT_TRUE(SendAndWait(d));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(dialogs.isEmpty()); // refused before a port was asked for
    EXPECT_TRUE(midi.sent().empty());
}

// The dialog says how many messages and bytes go and how long that takes at the pace chosen,
// over the port's system once a port is open, over the options alone before.
TEST_F(LiveSendTest, TheDialogSaysWhatSendingTakesAtThePaceChosen) {
    // Five messages of 625 bytes: 3,125 bytes, one second on a MIDI cable.
    std::vector<Bytes> five;
    // 615 data bytes and the 10 around them make 625, and five of those 3,125. A MIDI cable
    // carries 31,250 bits a second at 10 bits a byte, so 3,125 bytes a second.
    for (std::uint32_t i = 0; i < 5; ++i)
        five.push_back(RolandDt1(i * 1024, Bytes(615, 0x22)));
    DumpWindow* d = Bank(five);
    ASSERT_NE(d, nullptr);

    struct Case {
        const char* name;
        std::size_t systemRate;                // the system's own limit; 0: none
        std::chrono::milliseconds granularity; // the system's period
        PortDialog::PaceItem pace;
        int rate; // for Custom
        int delayMs;
        const char* estimate;
    };
    const std::chrono::milliseconds none{0}, period{21};
    // Pauses fall between messages, so five messages have four: 1.0 s + 4 x 250 ms = 2.0 s. The
    // slower of the chosen rate and the system's counts: at 1000 bytes a second 3,125 bytes take
    // 3.1 s, even when 5000 was asked for. In the last case 5 ms become 21, and 4 x 21 = 84 ms is
    // still less than 0.1 s.
    const Case cases[] = {
        {"fastest", 0, none, PortDialog::Fastest, 0, 0,
         "Sends all 5 messages, 3,125 bytes, in less than 0.1 s."},
        {"cable", 0, none, PortDialog::Cable, 0, 0,
         "Sends all 5 messages, 3,125 bytes, in about 1.0 s."},
        {"cable and pauses", 0, none, PortDialog::Cable, 0, 250,
         "Sends all 5 messages, 3,125 bytes, in about 2.0 s."},
        {"custom", 0, none, PortDialog::Custom, 625, 0,
         "Sends all 5 messages, 3,125 bytes, in about 5.0 s."},
        {"slow custom", 0, none, PortDialog::Custom, 25, 0,
         "Sends all 5 messages, 3,125 bytes, in about 2 min 05 s."},
        {"slow system", 1000, none, PortDialog::Fastest, 0, 0,
         "Sends all 5 messages, 3,125 bytes, in about 3.1 s."},
        {"system slower than asked", 1000, none, PortDialog::Custom, 5000, 0,
         "Sends all 5 messages, 3,125 bytes, in about 3.1 s."},
        {"period", 0, period, PortDialog::Fastest, 0, 5,
         "Sends all 5 messages, 3,125 bytes, in less than 0.1 s; this MIDI system makes each "
         "pause at least 21 ms."},
    };
    inDialog = [&](PortDialog* dialog) {
        EXPECT_TRUE(dialog->Ready());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            kavrel::midi::OutputTraits traits;
            traits.bytesPerSecond = c.systemRate;
            traits.granularity = c.granularity;
            // Set before the controls below change, because those changes are what makes the
            // dialog work out its estimate again, now with the new traits.
            midi.SetTraits(traits);
            dialog->Rate()->setValue(c.rate > 0 ? c.rate : 1);
            // A spin box signals only a real change. Setting a value one higher first makes sure
            // that the second call changes something, even when a case has the same delay as the
            // one before.
            dialog->Delay()->setValue(c.delayMs + 1); // a change, whatever the value was
            dialog->Delay()->setValue(c.delayMs);
            dialog->Pace()->setCurrentIndex(c.pace);
            // The rate field can be edited only while Custom is chosen. The other paces do not use
            // it.
            EXPECT_EQ(dialog->Rate()->isEnabled(), c.pace == PortDialog::Custom);
            EXPECT_EQ(dialog->Estimate()->text(), QLatin1String(c.estimate));
        }
        // Chosen for the send: fast enough for a test.
        midi.SetTraits({});
        dialog->Pace()->setCurrentIndex(PortDialog::Custom);
        // At this rate 3,125 bytes take about 31 ms, and four pauses of 7 ms add 28. The two
        // values are odd enough to be recognised when the next dialog brings them back.
        dialog->Rate()->setValue(100000);
        dialog->Delay()->setValue(7);
        return true;
    };
    ASSERT_TRUE(SendAndWait(d));
    EXPECT_EQ(midi.SentTo("synth:in"), Concat(five));

    // The pace is remembered like the delay; with no port to send to, the estimate follows
    // the options alone.
    midi.SetPorts(Direction::Out, {});
    kavrel::midi::OutputTraits slow;
    slow.bytesPerSecond = 1000;
    midi.SetTraits(slow);
    inDialog = [&](PortDialog* dialog) {
        // Not ready for want of a port, yet the pace, rate and delay of the last send are filled
        // in.
        EXPECT_FALSE(dialog->Ready());
        EXPECT_EQ(dialog->Problem()->text(), QStringLiteral("There is no MIDI port to send to."));
        EXPECT_EQ(dialog->Pace()->currentIndex(), PortDialog::Custom);
        EXPECT_EQ(dialog->Rate()->value(), 100000);
        EXPECT_EQ(dialog->Delay()->value(), 7);
        dialog->Pace()->setCurrentIndex(PortDialog::Cable);
        dialog->Delay()->setValue(0);
        EXPECT_EQ(dialog->Estimate()->text(),
                  QStringLiteral("Sends all 5 messages, 3,125 bytes, in about 1.0 s."));
        return true; // OK is off: nothing happens
    };
    // The number of events so far. It must not grow although the seam answers OK.
    const std::size_t events = midi.sent().size();
    ASSERT_TRUE(SendAndWait(d));
    EXPECT_EQ(midi.sent().size(), events);
    const auto s = OpenSettings();
    EXPECT_EQ(s->value(QStringLiteral("MidiPorts/rate")).toString(), QStringLiteral("100000"));
    // Still the 7 of the real send, not the 0 typed into the dialog that could not send: a dialog
    // that leads to nothing must not change the settings.
    EXPECT_EQ(s->value(QStringLiteral("MidiPorts/delay")).toInt(), 7);
}

// Esc cancels a send; closing the window while it sends asks first.
TEST_F(LiveSendTest, EscCancelsASendAndClosingWhileSendingAsks) {
    std::vector<Bytes> many;
    // 40 messages with 39 pauses of 100 ms take about 4 s, which leaves time to ask, refuse and
    // cancel while the send is still running.
    for (std::uint32_t i = 0; i < 40; ++i)
        many.push_back(RolandDt1(i * 16, {1, 2}));
    DumpWindow* d = Bank(many);
    ASSERT_NE(d, nullptr);
    delay = 100;
    // Trigger and not SendAndWait, as the test needs the send while it is under way.
    Trigger(d, "actSend");
    ASSERT_TRUE(d->Live()->Sending());
    EXPECT_TRUE(d->Live()->SendProgress()->isVisible());
    EXPECT_FALSE(Action(d, "actSend")->isEnabled());
    // With two events out the send is surely in the middle, so the lower bound of 2 further down
    // holds as well.
    ASSERT_TRUE(WaitFor([&] { return midi.sent().size() >= 2; }));

    // Refusing must leave both the window and the send as they were, which the checks after the
    // question show.
    confirmAnswer = false;
    Key(d->Table(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Sending to \"synth:in\" has not finished")))
        << questions[0].toStdString();
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->Live()->Sending());

    Key(d->Table(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !d->Live()->Sending(); }));
    // The sending thread has ended: what went is all that goes.
    const std::size_t sent = midi.sent().size();
    EXPECT_GE(sent, 2u);
    // Fewer than all 40 went, so Esc ended the send early and it did not just run out.
    EXPECT_LT(sent, many.size());
    EXPECT_TRUE(StatusBarText(d).startsWith(QStringLiteral("Sending cancelled")))
        << StatusBarText(d).toStdString();
    EXPECT_TRUE(Action(d, "actSend")->isEnabled());

    // Agreeing closes the window and stops the send.
    Trigger(d, "actSend");
    ASSERT_TRUE(d->Live()->Sending());
    confirmAnswer = true;
    Key(d->Table(), Qt::Key_W, Qt::ControlModifier);
    // The second question of the test: the new send asks again, whatever was answered for the
    // first.
    EXPECT_EQ(questions.size(), 2);
    ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    // The fake counts both sends. Fewer than `sent` + 40 means that closing cut the second one
    // short.
    EXPECT_LT(midi.sent().size(), sent + many.size());
}

// Without a MIDI system each dialog says what to do at a desktop, with no command-line option.
TEST_F(LiveWindowTest, NoMidiSystemSaysWhatToDo) {
    // From here on no port can be listed or opened. The text is the reason given by the system,
    // which each dialog must pass on to the user.
    midi.SetNoSystem("no MIDI system: no JACK server is running; start one");
    QStringList problems;
    inDialog = [&](PortDialog* d) {
        problems << d->Problem()->text();
        EXPECT_FALSE(d->Ports()->isEnabled());
        EXPECT_FALSE(d->Ready());
        return true; // OK pressed regardless: still nothing opens
    };
    auto seams = Seams();
    // This stands in for the fixture's request seam, which would press Return and look for ports
    // that are not there.
    seams.requestDialog = [&](RequestDialog* d) {
        problems << d->Problem()->text();
        // The text is a sound request, so the missing MIDI system is what keeps the dialog from
        // being ready.
        d->Text()->setPlainText(request);
        EXPECT_FALSE(d->Ready());
        return true;
    };
    SetDumpSeams(seams);
    ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
    // The two key presses bring up the receive dialog and then, with Shift, the request dialog.
    // The send dialog follows from the bank's window below, which makes three problems in that
    // order.
    QTest::keyClick(w->eMidiString, Qt::Key_R, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QTest::keyClick(w->eMidiString, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    OpenDumpFile(Write(QStringLiteral("bank.syx"), kOk));
    DumpWindow* bank = Loaded();
    ASSERT_NE(bank, nullptr);
    Trigger(bank, "actSend");

    ASSERT_EQ(problems.size(), 3);
    for (const QString& problem : problems) {
        EXPECT_TRUE(problem.startsWith(QStringLiteral("No MIDI system: no JACK server")))
            << problem.toStdString();
        EXPECT_TRUE(problem.contains(QLatin1String(kavrel::dumpwin::NoSystemHint())))
            << problem.toStdString();
        // An option begins with two dashes, so none in the text means that no command-line advice
        // slipped in.
        EXPECT_FALSE(problem.contains(QStringLiteral("--"))) << problem.toStdString();
#if defined(__linux__)
        EXPECT_TRUE(problem.contains(QStringLiteral("Start a JACK server")));
        EXPECT_TRUE(problem.contains(QStringLiteral("ALSA sequencer")));
#endif
    }
    // The OK given to each dialog opened no window for receiving.
    EXPECT_EQ(DumpWindows().size(), 1); // the bank's alone
}

// The value is rounded before its unit is chosen. 9.96 therefore reads "10 s" and not "10.0 s",
// 59.6 becomes "1 min 00 s" and not "60 s", and 3599.6 turns into an hour. From an hour on seconds
// are dropped: 7325 s is 2 h 2 min 5 s and reads "2 h 02 min".
TEST(SendingTextTest, DurationsReadAsAUserWaitsForThem) {
    const std::pair<double, const char*> cases[] = {
        {0, "less than 0.1 s"}, {0.0999, "less than 0.1 s"},
        {0.1, "0.1 s"},         {2.44, "2.4 s"},
        {9.96, "10 s"},         {59.4, "59 s"},
        {59.6, "1 min 00 s"},   {125, "2 min 05 s"},
        {3599.6, "1 h 00 min"}, {7325, "2 h 02 min"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(kavrel::dumpwin::DurationText(seconds), text) << seconds;
}

// A `problem` means the text cannot be sent, and no bytes come back. A `doubt` keeps the bytes and
// leaves the choice to the user, as for a wrong checksum or a missing F7.
TEST(RequestCheckTest, TheTextMustBeOneSysExMessageAndABadOneIsDoubted) {
    struct Case {
        const char* text;
        std::size_t bytes; // 0: none
        const char* problem;
        const char* doubt;
        const char* summary;
    };
    // The checksum covers address and size: 00 00 00 00 02 00 adds up to 2, and 128 - 2 = 126 is
    // 7E. A stored 7F is therefore doubted. Small letters and a line break at the end make no
    // difference.
    const Case cases[] = {
        {kRq1Text, 13, "", "", "13 bytes, Roland checksum ok"},
        {"f0 41 10 42 11 00 00 00 00 02 00 7e f7\n", 13, "", "", "13 bytes, Roland checksum ok"},
        {"F0 41 10 42 11 00 00 00 00 02 00 7F F7", 13, "",
         "the request's checksum is wrong (stored 7F, computed 7E)",
         "13 bytes, Roland checksum wrong (stored 7F, computed 7E)"},
        {"F0 7E 7F 06 01 F7", 6, "", "", "6 bytes, no checksum"},
        {"F0 41 10 42 11 00 00", 7, "", "the request does not end with F7",
         "7 bytes, no F7 at the end"},
        {"", 0, "type or paste the request in hex: F0 ... F7", "", ""},
        {"  \n ", 0, "type or paste the request in hex: F0 ... F7", "", ""},
        {"F0 7E 7F 06 01 F7 F0 7E 7F 06 01 F7", 0,
         "the request must be one SysEx message, F0 ... F7", "", ""},
        {"41 10 F7", 0, "the request must be one SysEx message, F0 ... F7", "", ""},
        {"F0 zz F7", 0, "the request is not hex bytes: ", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto check = kavrel::dumpwin::CheckRequest(c.text);
        EXPECT_EQ(check.bytes.size(), c.bytes);
        // The problem must begin with the expected text, as a longer reason may follow it.
        EXPECT_EQ(check.problem.rfind(c.problem, 0), 0u) << check.problem;
        // An empty text is the beginning of any other, so the line above would let an unexpected
        // problem pass. This one demands that a problem is there exactly when one is expected.
        EXPECT_EQ(check.problem.empty(), *c.problem == '\0') << check.problem;
        EXPECT_EQ(check.doubt, c.doubt);
        EXPECT_EQ(check.summary, c.summary);
    }
}

// Request… sends the request once the window listens, and the replies fill the window. A
// request with a wrong checksum goes only when the user agrees.
TEST_F(LiveWindowTest, RequestFillsAWindowWithTheReplies) {
    struct Case {
        const char* name;
        const char* text;
        bool agree;
        int asks; // questions before sending
        bool sent;
    };
    const Case cases[] = {
        {"right", kRq1Text, false, 0, true},
        {"wrong checksum refused", "F0 41 10 42 11 00 00 00 00 02 00 7F F7", false, 1, false},
        {"wrong checksum agreed", "F0 41 10 42 11 00 00 00 00 02 00 7F F7", true, 1, true},
    };
    // The request's size 00 02 00 is in 7-bit bytes, 2 x 128 = 256, and the two replies of 128
    // bytes fill it.
    const std::vector<Bytes> replies = {RolandDt1(0, Bytes(128, 1)), RolandDt1(128, Bytes(128, 2))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request = QString::fromLatin1(c.text);
        confirmAnswer = c.agree;
        // Questions and sent bytes pile up over the cases, so each case measures from where the
        // last one ended.
        const auto asked = questions.size();
        const Bytes before = midi.SentTo("synth:in");
        ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
        QTest::keyClick(w->eMidiString, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents();
        Bytes expected = before;
        const Bytes bytes = kavrel::dumpwin::CheckRequest(c.text).bytes;
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(questions.size() - asked, c.asks);
        if (!c.sent) {
            // A refusal comes before anything is opened: no window, no byte sent and no input left
            // open.
            EXPECT_TRUE(DumpWindows().isEmpty());
            EXPECT_EQ(midi.SentTo("synth:in"), before);
            EXPECT_EQ(midi.OpenInputs(), 0);
            continue;
        }
        ASSERT_EQ(DumpWindows().size(), 1);
        DumpWindow* d = DumpWindows().front();
        EXPECT_TRUE(d->Live()->Receiving());
        // Sending runs beside the window, so the bytes are waited for. Comparing with all that
        // went to the port also shows that the request went once and not twice.
        ASSERT_TRUE(WaitFor([&] { return midi.SentTo("synth:in") == expected; }));
        EXPECT_EQ(midi.OpenInputs(), 1);
        ASSERT_TRUE(WaitFor([&] { return !d->Live()->Sending(); }));
        EXPECT_TRUE(StatusBarText(d).startsWith(QStringLiteral("Sent the request to synth:in")))
            << StatusBarText(d).toStdString();
        // Both replies come in one delivery, and the window must still split them into two rows.
        midi.Arrive("synth:out", Concat(replies));
        ASSERT_TRUE(Rows(d, 2));
        EXPECT_EQ(StatusCell(d, 0), QStringLiteral("ok"));
        EXPECT_EQ(StatusCell(d, 1), QStringLiteral("ok"));
        EXPECT_TRUE(d->windowTitle().contains(QStringLiteral("Receiving from synth:out")));
        // The two replies are unsaved. The window has to go before the next case, which expects
        // either no window or exactly one.
        unsavedAnswers = {QMessageBox::Discard};
        EXPECT_TRUE(d->close());
        ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    }
    EXPECT_EQ(requestCheck,
              QStringLiteral("13 bytes, Roland checksum wrong (stored 7F, computed 7E)."));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    // The dump window's File menu has it too, and the dialog starts on what was sent last.
    OpenDumpFile(Write(QStringLiteral("bank.syx"), kOk));
    DumpWindow* bank = Loaded();
    ASSERT_NE(bank, nullptr);
    auto seams = Seams();
    QString shown;
    // Only looks at the text the dialog starts with and then cancels, so this dialog sends
    // nothing.
    seams.requestDialog = [&](RequestDialog* d) {
        shown = d->Text()->toPlainText();
        return false;
    };
    SetDumpSeams(seams);
    Trigger(bank, "actRequest");
    // The request of the last case, wrong checksum and all: it comes back as it was sent and not
    // corrected.
    EXPECT_EQ(shown, QStringLiteral("F0 41 10 42 11 00 00 00 00 02 00 7F F7"));
}

// The three ways to close: Ctrl+W on one window, Ctrl+Q on all, closing the main window.
// Each window with unsaved messages asks once; Cancel (or closing the question) keeps every
// window and every message, and the windows go on receiving.
class LiveCloseTest : public LiveWindowTest {
protected:
    enum class How { CtrlW, CtrlQ, CloseMain };

    // Two windows on two ports with one unsaved message each, both receiving. The messages differ,
    // so a saved file tells which window it came from. The first window is made active last,
    // because Close sends its keys there.
    void TwoWindows() {
        first = PortWindow(QStringLiteral("synth:out"));
        second = PortWindow(QStringLiteral("drums:out"));
        ASSERT_TRUE(first && second);
        midi.Arrive("synth:out", kOk);
        midi.Arrive("drums:out", kIdentity);
        ASSERT_TRUE(Rows(first, 1));
        ASSERT_TRUE(Rows(second, 1));
        ASSERT_TRUE(kavrel::tk::testing::ShowActive(first));
    }
    // Closes in one of the three ways and then lets the results settle, so the caller can count
    // windows right away.
    void Close(How how) {
        switch (how) {
        case How::CtrlW:
            Key(first->Table(), Qt::Key_W, Qt::ControlModifier);
            break;
        case How::CtrlQ:
            Key(first->Table(), Qt::Key_Q, Qt::ControlModifier);
            break;
        case How::CloseMain:
            w->close();
            break;
        }
        QCoreApplication::processEvents();
        // Qt may hold back the deletion of a window that closed until control is back in an event
        // loop. This carries it out now, so the pointers to closed windows turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    int Open() const { return static_cast<int>(DumpWindows().size()); }

    // QPointer turns null when its window is destroyed, so a test can ask whether a window is
    // still there without touching freed memory.
    QPointer<DumpWindow> first, second;
};

TEST_F(LiveCloseTest, CancelKeepsEveryWindowAndMessage) {
    const How hows[] = {How::CtrlW, How::CtrlQ, How::CloseMain};
    for (const How how : hows) {
        SCOPED_TRACE(static_cast<int>(how));
        TwoWindows();
        unsavedQuestions.clear();
        // With no answers left the seam says Cancel.
        unsavedAnswers = {};
        Close(how);
        // The first window asked and was told Cancel: no other question, nothing closed.
        ASSERT_EQ(unsavedQuestions.size(), 1);
        EXPECT_TRUE(unsavedQuestions[0].startsWith(
            QStringLiteral("1 message received from \"synth:out\" is not saved")))
            << unsavedQuestions[0].toStdString();
        EXPECT_EQ(Open(), 2);
        EXPECT_TRUE(w->isVisible());
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(first->isVisible() && second->isVisible());
        EXPECT_TRUE(first->Live()->Receiving() && second->Live()->Receiving());
        // A further message shows that the window really goes on receiving. Its count goes from 1
        // to 2, while the second window's stays at 1.
        midi.Arrive("synth:out", kIdentity);
        ASSERT_TRUE(Rows(first, 2));
        EXPECT_EQ(first->Live()->Unsaved(), 2u);
        EXPECT_EQ(second->Live()->Unsaved(), 1u);
        // Deleting does not go through close and so asks nothing. The next case then starts with
        // no window.
        delete first;
        delete second;
    }
}

TEST_F(LiveCloseTest, SaveOrDiscardAsksOncePerWindowThenCloses) {
    struct Case {
        const char* name;
        How how;
        std::deque<QMessageBox::StandardButton> answers;
        int questions;
        int open; // dump windows left
        bool mainOpen;
        int saves;
    };
    const auto save = QMessageBox::Save, discard = QMessageBox::Discard,
               cancel = QMessageBox::Cancel;
    // Ctrl+W concerns the first window alone, so one question comes and one window stays. Ctrl+Q
    // and closing the main window ask for both, and the main window goes only if no answer was
    // Cancel.
    const Case cases[] = {
        {"Ctrl+W discard", How::CtrlW, {discard}, 1, 1, true, 0},
        {"Ctrl+W save", How::CtrlW, {save}, 1, 1, true, 1},
        {"Ctrl+Q discard", How::CtrlQ, {discard, discard}, 2, 0, false, 0},
        {"Ctrl+Q save", How::CtrlQ, {save, save}, 2, 0, false, 2},
        {"main window save and discard", How::CloseMain, {save, discard}, 2, 0, false, 1},
        // The second says Cancel: the first, though it said Discard, stays and asks again.
        {"Ctrl+Q discard then cancel", How::CtrlQ, {discard, cancel}, 2, 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoWindows();
        // An earlier case may have closed the main window.
        w->show();
        unsavedQuestions.clear();
        // Starts the names again at saved-1.syx, which the comparison below relies on.
        suggestedSaves.clear();
        unsavedAnswers = c.answers;
        Close(c.how);
        EXPECT_EQ(unsavedQuestions.size(), c.questions);
        // The open windows are waited for, as a window may go a little after its question was
        // answered.
        EXPECT_TRUE(WaitFor([&] { return Open() == c.open; })) << Open();
        EXPECT_EQ(w->isVisible(), c.mainOpen);
        ASSERT_EQ(suggestedSaves.size(), c.saves);
        // The first window is asked first, so saved-1 holds its kOk and saved-2 the second
        // window's kIdentity.
        for (int i = 1; i <= c.saves; ++i)
            EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("saved-%1.syx").arg(i))),
                      i == 1 ? kOk : kIdentity);
        // Both windows are still open because the second said Cancel. The first one's Discard must
        // not have stuck: closing it brings one more question and, with Cancel, is refused.
        if (c.open == 2) {
            unsavedAnswers = {};
            ASSERT_TRUE(first);
            EXPECT_FALSE(first->close());
            EXPECT_EQ(unsavedQuestions.size(), c.questions + 1);
        }
        // Clears what the case left open without a question, so the next one begins with two new
        // windows.
        for (DumpWindow* d : DumpWindows())
            delete d;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The real question box: closing it is Cancel.
TEST_F(LiveCloseTest, ClosingTheQuestionBoxIsCancel) {
    auto seams = Seams();
    // Without this seam the window puts up its own message box.
    seams.unsaved = nullptr;
    SetDumpSeams(seams);
    TwoWindows();
    QStringList seen;
    // The box holds up Close until it is answered, so a timer has to deal with it from inside the
    // box's own event loop. If it is not up yet, the function tries again after 10 ms. It refers
    // to itself and to `seen`, so both must outlive the wait.
    std::function<void()> closeBox = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, closeBox);
            return;
        }
        // The question's text goes first and the buttons' standard codes after it, so the three
        // buttons make at least four entries.
        seen << box->text();
        for (QAbstractButton* b : box->buttons())
            seen << QString::number(box->standardButton(b));
        box->close();
    };
    // Set before Close, which does not return while the box is open.
    QTimer::singleShot(0, closeBox);
    Close(How::CtrlQ);
    ASSERT_GE(seen.size(), 4);
    EXPECT_TRUE(seen[0].contains(QStringLiteral("not saved")));
    for (const auto button : {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel})
        EXPECT_TRUE(seen.contains(QString::number(button))) << button;
    EXPECT_EQ(Open(), 2);
    EXPECT_TRUE(w->isVisible());
    // One message in each window, and neither was lost.
    EXPECT_EQ(first->Live()->Unsaved() + second->Live()->Unsaved(), 2u);
}

TEST_F(LiveWindowTest, AboutNamesTheMidiLibrary) {
    QString about;
    auto seams = Seams();
    // Catches the text that would have gone into the About box, so no box has to be closed.
    seams.about = [&](QWidget*, const QString& text) { about = text; };
    SetDumpSeams(seams);
    // A window made directly by the test and not shown; it goes at the end of the scope.
    DumpWindow d(*bench);
    d.ShowAbout();
    EXPECT_TRUE(about.contains(QStringLiteral("RtMidi ") +
                               QString::fromStdString(kavrel::midi::RtMidiVersion())))
        << about.toStdString();
}

// End to end on a real MIDI system: a JACK server of the test's own and an instrument that
// answers a Roland request with its memory.
class LiveJackTest : public kavrel::testing::DumpWindowFixture {
protected:
    // The server must be ready before the instrument, which needs it for its ports. Both must be
    // up before the test opens a dialog, as that lists the ports there are.
    void SetUp() override {
        DumpWindowFixture::SetUp();
        jack = std::make_unique<JackServer>();
        ASSERT_TRUE(jack->ready());
        sim = std::make_unique<MidiInstrument>();
        ASSERT_TRUE(sim->ready());
        // Opens JACK whatever system is asked for, so the test cannot end up on another MIDI
        // system of the machine.
        SetMidiSystem(
            {[](kavrel::midi::Api) { return kavrel::midi::OpenRtMidi(kavrel::midi::Api::Jack); },
             {}});
    }
    // The reverse of SetUp: the fixture goes while the server still runs, then the instrument, and
    // the server last.
    void TearDown() override {
        DumpWindowFixture::TearDown();
        sim.reset();
        jack.reset();
    }
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<MidiInstrument> sim;
};

TEST_F(LiveJackTest, RequestFillsAWindowWithTheInstrumentsReplies) {
    auto seams = Seams();
    seams.requestDialog = [this](RequestDialog* d) {
        d->Text()->setPlainText(QString::fromLatin1(kRq1Text));
        d->To()->setCurrentIndex(d->To()->findText(QString::fromStdString(sim->inName())));
        d->From()->setCurrentIndex(d->From()->findText(QString::fromStdString(sim->outName())));
        // A port that is not offered gives index -1. The seam then refuses, and the check for one
        // window below fails instead of a request going to the wrong place.
        return d->Ready() && d->To()->currentIndex() >= 0 && d->From()->currentIndex() >= 0;
    };
    SetDumpSeams(seams);
    ShowRequestDialog(w.get());
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(DumpWindows().size(), 1);
    DumpWindow* d = DumpWindows().front();
    // 256 bytes from 0 come as two DT1 of 128.
    ASSERT_TRUE(WaitFor([&] { return d->Table()->model()->rowCount() >= 2; }));
    // Stopping first makes the count of rows final, so a third row could not turn up after the
    // check.
    Action(d, "actStop")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !d->Live()->Receiving(); }));
    ASSERT_EQ(d->Table()->model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(StatusCell(d, row), QStringLiteral("ok")) << row;
        // 128 data bytes and the 10 around them.
        EXPECT_EQ(Cell(d, row, MessageModel::Length), QStringLiteral("138")) << row;
    }
    const auto heard = sim->heard();
    // The instrument heard one message, and it was the request byte for byte: nothing was sent
    // twice or changed on the way.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].bytes, kavrel::dumpwin::CheckRequest(kRq1Text).bytes);
}

} // namespace
