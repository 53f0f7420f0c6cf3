// Editing in the dump window through its real keys: bytes typed in the hex view with the
// checksum following, Undo and Redo, Save, and the question before unsaved edits are lost.
#include "dump/Dump.h"
#include "dump_window_fixture.h"
#include "dumpwin/HexView.h"
#include "dumpwin/Services.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QTableView>
#include <QUndoStack>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace {

using dumptest::Bytes;
using dumptest::Hex;
using dumptest::Join;
using kavrel::dumpwin::Document;
using kavrel::dumpwin::DumpWindow;
using kavrel::dumpwin::HexView;
using kavrel::dumpwin::MessageModel;

// Each message is ok as it stands; the table below edits it.
const char* const kRoland = "F0 41 10 42 12 40 00 7F 00 41 F7";                // -sum of 5-8 at 9
const char* const kReface = "F0 43 00 7F 1C 00 04 05 0E 0F 00 5E F7";          // -sum of 7-10 at 11
const char* const kFractal = "F0 00 01 74 03 0F 09 F7";                        // xor of 0-5 at 6
const char* const kXor = "F0 50 2C 01 18 10 20 08 08 00 00 01 00 00 00 54 F7"; // xor of 1-14
const char* const kKorg = "F0 42 30 28 4C 01 0F 03 0A 01 0E 0E 39 F7";         // sum of 6-11 at 12
const char* const kEmu = "F0 18 04 00 01 05 00 10 20 30 7F 5F F7";             // sum of 7-10 at 11
const char* const kIdentity = "F0 7E 7F 06 01 F7";                             // no checksum

// "F0 41 10": the bytes as the table above writes them.
std::string Spaced(const Bytes& b) {
    std::string s = dumptest::HexText(b);
    for (char& c : s)
        c = c == '\n' ? ' ' : c;
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

class DumpEditTest : public kavrel::testing::DumpWindowFixture {
protected:
    DumpWindow* OpenMessages(const std::vector<const char*>& messages,
                             const QString& name = QStringLiteral("bank.syx")) {
        Bytes all;
        for (const char* m : messages) {
            const Bytes b = Hex(m);
            all.insert(all.end(), b.begin(), b.end());
        }
        path = Write(name, all);
        OpenDumpFile(path);
        return Loaded();
    }
    // Makes the row current and clicks the byte in the hex or ASCII column.
    static void ClickByte(DumpWindow* d, int row, std::size_t byte, bool ascii = false) {
        d->Table()->setFocus();
        d->Table()->setCurrentIndex(d->Table()->model()->index(row, 0));
        HexView* hex = d->HexView();
        const QRect r = ascii ? hex->AsciiRect(byte) : hex->HexRect(byte);
        QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, r.center());
    }
    static Bytes Message(const DumpWindow* d, std::size_t record) {
        const auto* doc = d->CurrentDocument();
        const auto& r = doc->records[record];
        return Bytes(doc->Bytes(r), doc->Bytes(r) + r.size);
    }

    QString path;
};

// One edit typed over a message of each rule, and the bytes it leaves: the checksum follows.
TEST_F(DumpEditTest, TypedBytesKeepTheChecksumOfEachRuleRight) {
    struct Case {
        const char* name;
        const char* message;
        std::size_t byte;
        bool ascii;
        bool insert;
        Qt::Key key; // Delete or Backspace; else `keys` are typed
        const char* keys;
        const char* expected;
    };
    const Case cases[] = {
        {"Roland, two digits over a byte", kRoland, 8, false, false, Qt::Key_unknown, "05",
         "F0 41 10 42 12 40 00 7F 05 3C F7"},
        {"Roland, lower case digits", kRoland, 8, false, false, Qt::Key_unknown, "0a",
         "F0 41 10 42 12 40 00 7F 0A 37 F7"},
        {"Roland, a character in the ASCII column", kRoland, 8, true, false, Qt::Key_unknown, "A",
         "F0 41 10 42 12 40 00 7F 41 00 F7"},
        {"Roland, a byte inserted", kRoland, 8, false, true, Qt::Key_unknown, "01",
         "F0 41 10 42 12 40 00 7F 01 00 40 F7"},
        {"Roland, a byte deleted", kRoland, 7, false, false, Qt::Key_Delete, "",
         "F0 41 10 42 12 40 00 00 40 F7"},
        {"Roland, the byte before the caret taken back", kRoland, 8, false, false,
         Qt::Key_Backspace, "", "F0 41 10 42 12 40 00 7F 41 F7"},
        {"Yamaha reface", kReface, 8, false, false, Qt::Key_unknown, "7A",
         "F0 43 00 7F 1C 00 04 05 7A 0F 00 72 F7"},
        {"Fractal, xor from F0", kFractal, 5, false, false, Qt::Key_unknown, "3C",
         "F0 00 01 74 03 3C 3A F7"},
        {"xor after the maker ID", kXor, 3, false, false, Qt::Key_unknown, "7F",
         "F0 50 2C 7F 18 10 20 08 08 00 00 01 00 00 00 2A F7"},
        {"Korg Wavestation, a plain sum", kKorg, 7, false, false, Qt::Key_unknown, "0C",
         "F0 42 30 28 4C 01 0F 0C 0A 01 0E 0E 42 F7"},
        {"E-mu Proteus", kEmu, 8, false, false, Qt::Key_unknown, "21",
         "F0 18 04 00 01 05 00 10 21 30 7F 60 F7"},
        {"no checksum: only the byte typed", kIdentity, 4, false, false, Qt::Key_unknown, "7D",
         "F0 7E 7F 06 7D F7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DumpWindow* d = OpenMessages({c.message});
        ASSERT_NE(d, nullptr);
        ClickByte(d, 0, c.byte, c.ascii);
        ASSERT_EQ(QApplication::focusWidget(), d->HexView());
        if (c.insert)
            QTest::keyClick(d->HexView(), Qt::Key_Insert);
        if (c.key == Qt::Key_Backspace)
            QTest::keyClick(d->HexView(), Qt::Key_Right); // the caret after the byte
        if (c.key != Qt::Key_unknown)
            QTest::keyClick(d->HexView(), c.key);
        else
            QTest::keyClicks(d->HexView(), QString::fromLatin1(c.keys));
        EXPECT_EQ(Spaced(Message(d, 0)), c.expected);
        // A message without a checksum stays without one.
        EXPECT_EQ(StatusCell(d, 0), QLatin1String(c.message == kIdentity ? "none" : "ok"));
        // The row is marked and the title says there is something to save.
        const QAbstractItemModel* m = d->Table()->model();
        EXPECT_FALSE(m->data(m->index(0, MessageModel::Number), Qt::ToolTipRole).isNull());
        EXPECT_TRUE(d->windowTitle().startsWith(QStringLiteral("bank.syx* ")))
            << d->windowTitle().toStdString();
        EXPECT_TRUE(d->Modified());
        // Nothing is written until Save.
        EXPECT_EQ(ReadFile(path), Hex(c.message));
        d->Edits()->setClean(); // closes without asking
        d->close();
        ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    }
}

TEST_F(DumpEditTest, WithoutKeepChecksumsRightAChecksumIsWrittenAsTyped) {
    DumpWindow* d = OpenMessages({kRoland});
    ASSERT_NE(d, nullptr);
    QAction* keep = Action(d, "actKeepChecksums");
    ASSERT_NE(keep, nullptr);
    EXPECT_TRUE(keep->isChecked());
    // On: typing over the checksum gives way to the computed value, and the user is told.
    ClickByte(d, 0, 9);
    QTest::keyClicks(d->HexView(), QStringLiteral("12"));
    EXPECT_EQ(Spaced(Message(d, 0)), kRoland);
    EXPECT_TRUE(d->statusBar()->currentMessage().contains(QStringLiteral("Keep checksums right")));
    // Off: the checksum typed stays, and the row says it is bad.
    keep->trigger();
    ClickByte(d, 0, 9);
    QTest::keyClicks(d->HexView(), QStringLiteral("12"));
    EXPECT_EQ(Spaced(Message(d, 0)), "F0 41 10 42 12 40 00 7F 00 12 F7");
    EXPECT_EQ(StatusCell(d, 0), QStringLiteral("bad"));
    // A data byte typed now leaves the checksum alone too.
    ClickByte(d, 0, 8);
    QTest::keyClicks(d->HexView(), QStringLiteral("01"));
    EXPECT_EQ(Spaced(Message(d, 0)), "F0 41 10 42 12 40 00 7F 01 12 F7");
    d->Edits()->setClean();
}

// F0, the final F7 and bytes above 7F are refused with a word in the status bar; nothing
// changes and there is nothing to undo.
TEST_F(DumpEditTest, StartEndAndStatusBytesAreProtected) {
    DumpWindow* d = OpenMessages({kRoland});
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* name;
        std::size_t byte;
        bool insert;
        Qt::Key key;
        const char* keys;
    };
    const Case cases[] = {
        {"digits over F0", 0, false, Qt::Key_unknown, "7F"},
        {"Delete on F0", 0, false, Qt::Key_Delete, ""},
        {"a byte inserted before F0", 0, true, Qt::Key_unknown, "01"},
        {"digits over the final F7", 10, false, Qt::Key_unknown, "01"},
        {"Delete on the final F7", 10, false, Qt::Key_Delete, ""},
        {"a high digit makes a status byte", 8, false, Qt::Key_unknown, "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d->HexView()->SetInsertMode(c.insert);
        d->statusBar()->clearMessage();
        ClickByte(d, 0, c.byte);
        if (c.key != Qt::Key_unknown)
            QTest::keyClick(d->HexView(), c.key);
        else
            QTest::keyClicks(d->HexView(), QString::fromLatin1(c.keys));
        EXPECT_EQ(Spaced(Message(d, 0)), kRoland);
        EXPECT_TRUE(d->statusBar()->currentMessage().startsWith(QStringLiteral("Cannot change")))
            << d->statusBar()->currentMessage().toStdString();
        EXPECT_EQ(d->Edits()->count(), 0);
        EXPECT_FALSE(d->Modified());
    }
    // A selection that takes in F0 is refused whole.
    d->HexView()->SetInsertMode(false);
    ClickByte(d, 0, 3);
    d->HexView()->SelectBytes(0, 4);
    QTest::keyClick(d->HexView(), Qt::Key_Delete);
    EXPECT_EQ(Spaced(Message(d, 0)), kRoland);
}

TEST_F(DumpEditTest, UndoAndRedoGoBackAndForthAcrossMessagesWithTheirTexts) {
    DumpWindow* d = OpenMessages({kRoland, kReface});
    ASSERT_NE(d, nullptr);
    QAction* undo = Action(d, "actUndo");
    QAction* redo = Action(d, "actRedo");
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    EXPECT_FALSE(undo->isEnabled());
    ClickByte(d, 0, 8);
    QTest::keyClick(d->HexView(), Qt::Key_Insert);
    QTest::keyClicks(d->HexView(), QStringLiteral("0506")); // two bytes typed in: one step
    ClickByte(d, 1, 8);
    QTest::keyClick(d->HexView(), Qt::Key_Delete);
    const Bytes roland = Message(d, 0), reface = Message(d, 1);
    EXPECT_EQ(Spaced(roland), "F0 41 10 42 12 40 00 7F 05 06 00 36 F7");
    EXPECT_EQ(d->Edits()->count(), 2);
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo Delete 1 byte in message 2"));

    // Ctrl+Z from the table too: the window's key.
    d->Table()->setFocus();
    QTest::keyClick(d->Table(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Spaced(Message(d, 1)), kReface);
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo Typing in message 1"));
    EXPECT_EQ(redo->text(), QStringLiteral("&Redo Delete 1 byte in message 2"));
    QTest::keyClick(d->Table(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Spaced(Message(d, 0)), kRoland);
    // Undo went to the message it changed; both rows are as read, and so is the title.
    EXPECT_EQ(d->Table()->currentIndex().row(), 0);
    EXPECT_EQ(StatusCell(d, 0), QStringLiteral("ok"));
    EXPECT_FALSE(d->Modified());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("bank.syx - Kavrel"));
    const QAbstractItemModel* m = d->Table()->model();
    EXPECT_TRUE(m->data(m->index(0, MessageModel::Number), Qt::ToolTipRole).isNull());
    EXPECT_TRUE(d->Summary()->text().contains(QStringLiteral("2 ok")))
        << d->Summary()->text().toStdString();

    // Both redo keys.
    QTest::keyClick(d->Table(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Message(d, 0), roland);
    QTest::keyClick(d->Table(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Message(d, 1), reface);
    EXPECT_EQ(d->Table()->currentIndex().row(), 1);
    EXPECT_TRUE(d->Modified());
    d->Edits()->setClean();
}

TEST_F(DumpEditTest, CtrlSSavesTheEditsAndTheFileReadsBackAsShown) {
    DumpWindow* d = OpenMessages({kRoland, kIdentity});
    ASSERT_NE(d, nullptr);
    ClickByte(d, 0, 8);
    QTest::keyClicks(d->HexView(), QStringLiteral("05"));
    QTest::keyClick(d->HexView(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ReadFile(path), Join({Hex("F0 41 10 42 12 40 00 7F 05 3C F7"), Hex(kIdentity)}));
    EXPECT_FALSE(d->Modified());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("bank.syx - Kavrel"));
    // The file saved is the one shown: Save fixed copy, which reads it, is ready again.
    EXPECT_TRUE(Action(d, "actSaveFixed")->isEnabled());
    d->close();
    ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    EXPECT_TRUE(questions.isEmpty());
    OpenDumpFile(path);
    DumpWindow* again = Loaded();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Spaced(Message(again, 0)), "F0 41 10 42 12 40 00 7F 05 3C F7");
    EXPECT_EQ(StatusCell(again, 0), QStringLiteral("ok"));
}

// Closing with edits unsaved asks; each of the three answers does what it says.
TEST_F(DumpEditTest, ClosingWithUnsavedEditsAsksSaveDiscardOrCancel) {
    std::deque<QMessageBox::StandardButton> answers;
    QStringList asked;
    auto seams = Seams();
    seams.unsaved = [&](QWidget*, const QString& question) {
        asked << question;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    };
    SetDumpSeams(seams);
    const Bytes edited = Hex("F0 41 10 42 12 40 00 7F 05 3C F7");
    struct Case {
        QMessageBox::StandardButton answer;
        bool closes;
        bool written;
    };
    const Case cases[] = {{QMessageBox::Cancel, false, false},
                          {QMessageBox::Discard, true, false},
                          {QMessageBox::Save, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        asked.clear();
        answers = {c.answer};
        DumpWindow* d = OpenMessages({kRoland});
        ASSERT_NE(d, nullptr);
        ClickByte(d, 0, 8);
        QTest::keyClicks(d->HexView(), QStringLiteral("05"));
        QTest::keyClick(d->HexView(), Qt::Key_W, Qt::ControlModifier);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].contains(QStringLiteral("bank.syx"))) << asked[0].toStdString();
        EXPECT_EQ(ReadFile(path), c.written ? edited : Hex(kRoland));
        if (!c.closes) {
            EXPECT_EQ(DumpWindows().size(), 1);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(Message(d, 0), edited); // the edit is still there
            d->Edits()->setClean();
            d->close();
        }
        ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
        EXPECT_EQ(asked.size(), 1); // asked once
    }
}

// Another file opened in the window asks first, as closing does; Cancel keeps the edits.
TEST_F(DumpEditTest, OpeningAnotherFileHereAsksAboutTheEdits) {
    QStringList asked;
    auto seams = Seams();
    seams.unsaved = [&](QWidget*, const QString& question) {
        asked << question;
        return QMessageBox::Cancel;
    };
    SetDumpSeams(seams);
    DumpWindow* d = OpenMessages({kRoland});
    ASSERT_NE(d, nullptr);
    ClickByte(d, 0, 8);
    QTest::keyClicks(d->HexView(), QStringLiteral("05"));
    d->Open(Write(QStringLiteral("other.syx"), Hex(kIdentity)));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("other.syx")));
    EXPECT_FALSE(d->Loading());
    EXPECT_EQ(d->FilePath(), path);
    EXPECT_TRUE(d->Modified());
    d->Edits()->setClean();
}

// A file's messages and its format, as the dump layer reads it.
struct ReadBack {
    kavrel::dump::Format format = kavrel::dump::Format::Raw;
    std::vector<Bytes> messages;
};
ReadBack Read(const Bytes& file) {
    ReadBack out;
    const auto result = kavrel::dump::Inspect(
        file.data(), file.size(),
        [&](const kavrel::dump::Message& m, const kavrel::dump::Recognition&) {
            out.messages.emplace_back(m.data, m.data + m.size);
        });
    out.format = result.read.format;
    return out;
}

// Save as in each format, then Save in the format of the file saved: both read back as the
// messages shown, edits and all.
TEST_F(DumpEditTest, SaveAsAndSaveWriteEachFormatAndReadBackAsShown) {
    struct Case {
        const char* file;
        kavrel::dump::Format format;
    };
    const Case cases[] = {{"saved.syx", kavrel::dump::Format::Raw},
                          {"saved.mid", kavrel::dump::Format::Midi},
                          {"saved.txt", kavrel::dump::Format::HexText}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DumpWindow* d = OpenMessages({kRoland, kIdentity, kEmu});
        ASSERT_NE(d, nullptr);
        ClickByte(d, 0, 8);
        QTest::keyClicks(d->HexView(), QStringLiteral("05"));
        const QString target = dir.filePath(QString::fromLatin1(c.file));
        QFile::remove(target);
        std::size_t offered = 99;
        auto seams = Seams();
        seams.saveMessages = [&](QWidget*, const QString&, std::size_t selected) {
            offered = selected;
            return kavrel::dumpwin::SaveChoice{target, false};
        };
        SetDumpSeams(seams);
        QTest::keyClick(d->Table(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(offered, 1u); // the row clicked is selected: the box is offered, left off
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
        ReadBack saved = Read(ReadFile(target));
        EXPECT_EQ(saved.format, c.format);
        ASSERT_EQ(saved.messages.size(), 3u);
        EXPECT_EQ(saved.messages[0], Hex("F0 41 10 42 12 40 00 7F 05 3C F7"));
        EXPECT_EQ(saved.messages[1], Hex(kIdentity));
        EXPECT_EQ(saved.messages[2], Hex(kEmu));
        EXPECT_EQ(ReadFile(path), Join({Hex(kRoland), Hex(kIdentity), Hex(kEmu)}));
        // The window shows the file saved now, with nothing left to save.
        EXPECT_EQ(d->FilePath(), target);
        EXPECT_FALSE(d->Modified());

        // Ctrl+S writes that file again in its own format.
        confirmAnswer = true; // a MIDI file is told what it leaves out
        ClickByte(d, 2, 8);
        QTest::keyClicks(d->HexView(), QStringLiteral("22"));
        QTest::keyClick(d->HexView(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(d->Modified());
        saved = Read(ReadFile(target));
        EXPECT_EQ(saved.format, c.format);
        ASSERT_EQ(saved.messages.size(), 3u);
        EXPECT_EQ(saved.messages[2], Hex("F0 18 04 00 01 05 00 10 22 30 7F 61 F7"));
        EXPECT_EQ(questions.size(), c.format == kavrel::dump::Format::Midi ? 1 : 0)
            << questions.join(QLatin1Char('\n')).toStdString();
        questions.clear();
        d->close();
        ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    }
}

TEST_F(DumpEditTest, SaveAsOffersTheSelectedMessagesOnly) {
    DumpWindow* d = OpenMessages({kRoland, kIdentity, kEmu});
    ASSERT_NE(d, nullptr);
    const QAbstractItemModel* m = d->Table()->model();
    d->Table()->selectionModel()->select(QItemSelection(m->index(1, 0), m->index(2, 0)),
                                         QItemSelectionModel::ClearAndSelect |
                                             QItemSelectionModel::Rows);
    const QString target = dir.filePath(QStringLiteral("two.syx"));
    std::size_t offered = 0;
    auto seams = Seams();
    seams.saveMessages = [&](QWidget*, const QString&, std::size_t selected) {
        offered = selected;
        return kavrel::dumpwin::SaveChoice{target, true};
    };
    SetDumpSeams(seams);
    Action(d, "actSaveAs")->trigger();
    EXPECT_EQ(offered, 2u);
    EXPECT_EQ(Read(ReadFile(target)).messages, (std::vector<Bytes>{Hex(kIdentity), Hex(kEmu)}));
    // A part saved elsewhere leaves the window on its own file.
    EXPECT_EQ(d->FilePath(), path);
    EXPECT_TRUE(d->statusBar()->currentMessage().contains(QStringLiteral("2 messages")));
}

// The messages of the window in its document's order.
std::vector<Bytes> Messages(const DumpWindow* d) {
    std::vector<Bytes> out;
    const auto* doc = d->CurrentDocument();
    for (const auto& r : doc->records)
        out.emplace_back(doc->Bytes(r), doc->Bytes(r) + r.size);
    return out;
}

void SelectRows(DumpWindow* d, int first, int last) {
    const QAbstractItemModel* m = d->Table()->model();
    d->Table()->setFocus();
    d->Table()->selectionModel()->setCurrentIndex(m->index(first, 0),
                                                  QItemSelectionModel::NoUpdate);
    d->Table()->selectionModel()->select(QItemSelection(m->index(first, 0), m->index(last, 0)),
                                         QItemSelectionModel::ClearAndSelect |
                                             QItemSelectionModel::Rows);
}

std::vector<int> SelectedRows(const DumpWindow* d) {
    std::vector<int> out;
    for (const QModelIndex& i : d->Table()->selectionModel()->selectedRows())
        out.push_back(i.row());
    std::sort(out.begin(), out.end());
    return out;
}

// Delete, duplicate, move and paste through the table's keys; each undoes and saves.
TEST_F(DumpEditTest, MessagesGoOutComeInAndMoveWithUndo) {
    DumpWindow* d = OpenMessages({kRoland, kIdentity, kEmu, kFractal});
    ASSERT_NE(d, nullptr);
    const Bytes a = Hex(kRoland), b = Hex(kIdentity), c = Hex(kEmu), f = Hex(kFractal);
    QAction* undo = Action(d, "actUndo");
    struct Case {
        const char* name;
        int first, last; // rows selected
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<Bytes> after;
        std::vector<int> selected; // rows selected afterwards
        const char* undoText;
    };
    const Case cases[] = {
        {"Delete one", 1, 1, Qt::Key_Delete, {}, {a, c, f}, {1}, "&Undo Delete message 2"},
        {"Delete two", 1, 2, Qt::Key_Delete, {}, {a, f}, {1}, "&Undo Delete 2 messages"},
        {"Duplicate two",
         1,
         2,
         Qt::Key_D,
         Qt::ControlModifier,
         {a, b, c, b, c, f},
         {3, 4},
         "&Undo Duplicate 2 messages"},
        {"Move one up",
         2,
         2,
         Qt::Key_Up,
         Qt::AltModifier,
         {a, c, b, f},
         {1},
         "&Undo Move 1 message up"},
        {"Move two down",
         1,
         2,
         Qt::Key_Down,
         Qt::AltModifier,
         {a, f, b, c},
         {2, 3},
         "&Undo Move 2 messages down"},
        {"the first stays first", 0, 0, Qt::Key_Up, Qt::AltModifier, {a, b, c, f}, {0}, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SelectRows(d, k.first, k.last);
        QTest::keyClick(d->Table(), k.key, k.modifiers);
        EXPECT_EQ(Messages(d), k.after);
        EXPECT_EQ(d->Table()->model()->rowCount(), static_cast<int>(k.after.size()));
        EXPECT_EQ(SelectedRows(d), k.selected);
        if (!k.undoText) {
            EXPECT_EQ(d->Edits()->count(), 0);
            continue;
        }
        EXPECT_EQ(undo->text(), QString::fromLatin1(k.undoText));
        EXPECT_TRUE(d->Modified());
        QTest::keyClick(d->Table(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Messages(d), (std::vector<Bytes>{a, b, c, f}));
        EXPECT_FALSE(d->Modified());
        EXPECT_TRUE(d->Summary()->text().contains(QStringLiteral("4 messages")))
            << d->Summary()->text().toStdString();
        d->Edits()->clear();
    }
    // Delete in the hex view takes a byte, not the message.
    ClickByte(d, 1, 3);
    QTest::keyClick(d->HexView(), Qt::Key_Delete);
    EXPECT_EQ(d->Table()->model()->rowCount(), 4);
    EXPECT_EQ(Messages(d)[1], Hex("F0 7E 7F 01 F7"));
    QTest::keyClick(d->HexView(), Qt::Key_Z, Qt::ControlModifier);

    // Paste: the messages copied in any copy format go in after the current one.
    QGuiApplication::clipboard()->setText(QStringLiteral("0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7\n"
                                                         "$F0 $00 $01 $74 $03 $0F $09 $F7"));
    SelectRows(d, 0, 0);
    QTest::keyClick(d->Table(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Messages(d), (std::vector<Bytes>{a, b, f, b, c, f}));
    EXPECT_EQ(SelectedRows(d), (std::vector<int>{1, 2}));
    EXPECT_EQ(StatusCell(d, 2), QStringLiteral("ok"));
    QGuiApplication::clipboard()->setText(QStringLiteral("a bad face, no message"));
    QTest::keyClick(d->Table(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Messages(d).size(), 6u);
    EXPECT_TRUE(d->statusBar()->currentMessage().contains(QStringLiteral("no SysEx message")));

    // The order shown is the order saved.
    QTest::keyClick(d->Table(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(path), Join({a, b, f, b, c, f}));

    // Sorted by another column, moving is off: it would move rows the user does not see move.
    d->Table()->sortByColumn(MessageModel::Length, Qt::AscendingOrder);
    SelectRows(d, 2, 2);
    EXPECT_FALSE(Action(d, "actMoveUp")->isEnabled());
    QTest::keyClick(d->Table(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Messages(d), (std::vector<Bytes>{a, b, f, b, c, f}));
}

// Export each message: one .syx a message, named by number, maker, model and command; files
// already there are replaced only after one question.
TEST_F(DumpEditTest, ExportEachWritesAFilePerMessageAndAsksBeforeReplacing) {
    DumpWindow* d = OpenMessages({kRoland, kIdentity, kEmu});
    ASSERT_NE(d, nullptr);
    const QString out = dir.filePath(QStringLiteral("each"));
    ASSERT_TRUE(QDir().mkpath(out));
    auto seams = Seams();
    seams.folder = [&](QWidget*, const QString&) { return out; };
    SetDumpSeams(seams);
    d->Table()->setFocus();
    d->Table()->clearSelection();
    QTest::keyClick(d->Table(), Qt::Key_E, Qt::ControlModifier);
    QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 3) << files.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("001 Roland"))) << files[0].toStdString();
    EXPECT_TRUE(files[1].startsWith(QStringLiteral("002 "))) << files[1].toStdString();
    EXPECT_TRUE(files[2].startsWith(QStringLiteral("003 E-mu"))) << files[2].toStdString();
    for (const QString& f : files)
        EXPECT_TRUE(f.endsWith(QStringLiteral(".syx")));
    EXPECT_EQ(ReadFile(QDir(out).filePath(files[0])), Hex(kRoland));
    EXPECT_EQ(ReadFile(QDir(out).filePath(files[1])), Hex(kIdentity));
    EXPECT_EQ(ReadFile(QDir(out).filePath(files[2])), Hex(kEmu));
    EXPECT_TRUE(questions.isEmpty());

    // Again, over the files: one question for all; no leaves them, yes replaces them.
    Write(QStringLiteral("each/") + files[0], Hex(kIdentity));
    confirmAnswer = false;
    QTest::keyClick(d->Table(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("3 files"))) << questions[0].toStdString();
    EXPECT_EQ(ReadFile(QDir(out).filePath(files[0])), Hex(kIdentity));
    confirmAnswer = true;
    QTest::keyClick(d->Table(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(QDir(out).filePath(files[0])), Hex(kRoland));

    // The selected messages alone.
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    SelectRows(d, 2, 2);
    QTest::keyClick(d->Table(), Qt::Key_E, Qt::ControlModifier);
    files = QDir(out).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("003 ")));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// Append file (Ctrl+Shift+O) and a drop with Ctrl held add another dump's messages at the
// end, in one step that Undo takes back; a plain drop still opens a window of its own.
TEST_F(DumpEditTest, AppendAndCtrlDropAddAnotherDumpsMessages) {
    DumpWindow* d = OpenMessages({kRoland});
    ASSERT_NE(d, nullptr);
    const QString other = Write(QStringLiteral("other.syx"), Join({Hex(kIdentity), Hex(kEmu)}));
    nextOpen = {other};
    d->Table()->setFocus();
    QTest::keyClick(d->Table(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Messages(d), (std::vector<Bytes>{Hex(kRoland), Hex(kIdentity), Hex(kEmu)}));
    EXPECT_EQ(Action(d, "actUndo")->text(), QStringLiteral("&Undo Append other.syx (2 messages)"));
    QTest::keyClick(d->Table(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Messages(d), (std::vector<Bytes>{Hex(kRoland)}));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(other)});
    const QPoint middle(d->width() / 2, d->height() / 2);
    QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(d, &enter);
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(d, &drop);
    ASSERT_TRUE(WaitFor([&] { return Messages(d).size() == 3; }));
    EXPECT_EQ(DumpWindows().size(), 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();

    // A picture is no dump: one box, nothing added.
    const QString png = Write(QStringLiteral("picture.png"),
                              Hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 10"));
    nextOpen = {png};
    QTest::keyClick(d->Table(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Messages(d).size(), 3u);
    EXPECT_EQ(boxes.size(), 1);
}

// Rows dragged in the table move their messages there, in one step Undo takes back.
TEST_F(DumpEditTest, RowsDraggedInTheTableMoveTheirMessages) {
    DumpWindow* d = OpenMessages({kRoland, kIdentity, kEmu, kFractal});
    ASSERT_NE(d, nullptr);
    const Bytes a = Hex(kRoland), b = Hex(kIdentity), c = Hex(kEmu), f = Hex(kFractal);
    SelectRows(d, 2, 3);
    QTableView* table = d->Table();
    QAbstractItemModel* m = table->model();
    std::unique_ptr<QMimeData> mime(m->mimeData(table->selectionModel()->selectedIndexes()));
    ASSERT_NE(mime, nullptr);
    // Dropped just inside the top of the first row: above it.
    const QPoint at = table->visualRect(m->index(0, 1)).topLeft() + QPoint(4, 1);
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &drop);
    ASSERT_TRUE(WaitFor([&] { return Messages(d).front() == c; }));
    EXPECT_EQ(Messages(d), (std::vector<Bytes>{c, f, a, b}));
    EXPECT_EQ(SelectedRows(d), (std::vector<int>{0, 1}));
    EXPECT_EQ(Action(d, "actUndo")->text(), QStringLiteral("&Undo Move 2 messages"));
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Messages(d), (std::vector<Bytes>{a, b, c, f}));

    // Rows of another window are not taken.
    DumpWindow* other = OpenDumpFile(Write(QStringLiteral("other.syx"), b));
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !other->Loading() && other->CurrentDocument(); }));
    EXPECT_FALSE(other->Table()->model()->canDropMimeData(mime.get(), Qt::MoveAction, 0, 0, {}));
}

// Messages with several checksums: an edit in one block writes that block's checksum (and a
// checksum over the blocks, where the rule has one), nothing else, and undo and redo give
// back the bytes exactly.
Bytes KawaiBlockOf(const Bytes& data) {
    return Join({data, Bytes{static_cast<std::uint8_t>(
                           (0xA5 + dumptest::Sum(data, 0, data.size() - 1)) & 0x7F)}});
}
Bytes YamahaBlockOf(const Bytes& data) {
    const unsigned s = dumptest::Sum(data, 0, data.size() - 1);
    return Join({Bytes{static_cast<std::uint8_t>(data.size() >> 7),
                       static_cast<std::uint8_t>(data.size() & 0x7F)},
                 data, Bytes{static_cast<std::uint8_t>((128 - s % 128) % 128)}});
}

TEST(DocumentEdit, SeveralChecksumsEachFollowTheirOwnBytes) {
    Bytes kawai = Hex("F0 40 00 21 00 04 00 00");
    for (std::uint32_t i = 0; i < 4; ++i)
        kawai = Join({kawai, KawaiBlockOf(dumptest::Data(130, i))});
    kawai = Join({kawai, Hex("F7")});
    const Bytes header{'L', 'M', ' ', ' ', '8', '9', '7', '6', 'A', 'E'};
    const Bytes yamaha = Join(
        {Hex("F0 43 00 7E"), YamahaBlockOf(Join({header, dumptest::Data(20, 9)})),
         YamahaBlockOf(dumptest::Data(30, 21)), YamahaBlockOf(dumptest::Data(200, 22)), Hex("F7")});
    struct Case {
        const char* name;
        Bytes message;
        std::size_t at; // a data byte of the second block
    };
    const Case cases[] = {{"Kawai K4 block dump", kawai, 8 + 131 + 5},
                          {"Yamaha universal bulk, three blocks", yamaha, 4 + 2 + 30 + 1 + 2 + 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = kavrel::dump::Recognise(c.message.data(), c.message.size(), true);
        ASSERT_EQ(before.status, kavrel::dump::Status::Ok);
        ASSERT_GE(before.checks.size(), 3u);
        Document doc;
        doc.Add(0, {c.message});
        const std::uint8_t typed = static_cast<std::uint8_t>((c.message[c.at] + 0x11) & 0x7F);
        const auto edit = doc.Edit(0, c.at, 1, {typed}, true);
        const Bytes after(doc.Bytes(doc.records[0]),
                          doc.Bytes(doc.records[0]) + doc.records[0].size);
        const auto now = kavrel::dump::Recognise(after.data(), after.size(), true);
        EXPECT_EQ(now.status, kavrel::dump::Status::Ok);
        for (const auto& check : now.checks)
            EXPECT_TRUE(check.ok) << check.position;
        // Only the byte typed and checksum fields changed.
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] != c.message[i])
                changed.push_back(i);
        }
        ASSERT_FALSE(changed.empty());
        EXPECT_EQ(changed.front(), c.at);
        for (std::size_t k = 1; k < changed.size(); ++k) {
            const bool field =
                std::any_of(now.checks.begin(), now.checks.end(), [&](const auto& ch) {
                    return changed[k] >= ch.position && changed[k] < ch.position + ch.width;
                });
            EXPECT_TRUE(field) << "byte " << changed[k] << " is no checksum";
        }
        EXPECT_EQ(doc.summary.ok, 1u);
        doc.Undo(edit);
        EXPECT_EQ(Bytes(doc.Bytes(doc.records[0]), doc.Bytes(doc.records[0]) + doc.records[0].size),
                  c.message);
        EXPECT_EQ(doc.records[0].status, kavrel::dump::Status::Ok);
        doc.Redo(edit);
        EXPECT_EQ(Bytes(doc.Bytes(doc.records[0]), doc.Bytes(doc.records[0]) + doc.records[0].size),
                  after);
        // Without keeping checksums, the block's checksum is left wrong.
        doc.Undo(edit);
        doc.Edit(0, c.at, 1, {typed}, false);
        EXPECT_EQ(doc.records[0].status, kavrel::dump::Status::Bad);
        EXPECT_EQ(doc.summary.bad, 1u);
    }
}

// Closing the main window (or Quit) asks the windows with unsaved edits too, once each;
// Cancel keeps every window.
TEST_F(DumpEditTest, ClosingTheMainWindowAsksAboutUnsavedEdits) {
    std::deque<QMessageBox::StandardButton> answers{QMessageBox::Cancel, QMessageBox::Discard};
    int asked = 0;
    auto seams = Seams();
    seams.unsaved = [&](QWidget*, const QString&) {
        ++asked;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    };
    SetDumpSeams(seams);
    DumpWindow* d = OpenMessages({kRoland});
    ASSERT_NE(d, nullptr);
    ClickByte(d, 0, 8);
    QTest::keyClicks(d->HexView(), QStringLiteral("05"));
    EXPECT_FALSE(w->close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(DumpWindows().size(), 1);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    EXPECT_EQ(ReadFile(path), Hex(kRoland));
}

} // namespace
