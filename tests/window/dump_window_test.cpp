// The dump window driven through the real main window and its own controls.
#include "dump_window_fixture.h"
#include "dumpwin/HexView.h"
#include "dumpwin/Texts.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/RadioGroup.h"
#include "toolkit/StatusBar.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileOpenEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using dumptest::Bytes;
using dumptest::Hex;
using dumptest::Join;
using kavrel::dumpwin::DumpWindow;
using kavrel::dumpwin::HexView;
using kavrel::dumpwin::MessageModel;

// One message of each status, in file order.
const char* const kGsOk = "F0 41 10 42 12 40 00 7F 00 41 F7";
// Sum of the four bytes after the command: 40 + 00 + 7F + 00 = BF. The checksum is what brings the
// low seven bits back to zero, so 100 - BF = 41. kGsOk stores that 41 and this message stores 00,
// and the two are otherwise the same bytes.
const char* const kGsBad = "F0 41 10 42 12 40 00 7F 00 00 F7";               // computed 41
const char* const kIdentity = "F0 7E 7F 06 01 F7";                           // no checksum
const char* const kPrivate = "F0 7D 01 02 F7";                               // unknown maker
// Bytes 8 to 12 add up to 18 + 00 + 02 + 03 + 64 = 81, whose negative in seven bits is 7F. The
// model takes four bytes here, where the GS messages use one, so the sum starts three bytes later.
const char* const kJdXiBad = "F0 41 10 00 00 00 0E 12 18 00 02 03 64 00 F7"; // computed 7F
// F0 ^ 00 ^ 01 ^ 74 ^ 03 ^ 0F = 89, and its low seven bits are the stored 09. Leaving out F0 would
// give 79, which matters to the test that sends this message to the main window.
const char* const kFractal = "F0 00 01 74 03 0F 09 F7";                      // xor from F0
const char* const kCut = "F0 41 10 42 12 40";                                // unterminated

// The lengths are 11, 11, 6, 5, 15, 8 and 6 bytes, so the messages start at offsets 0, 11, 22, 28,
// 33, 48 and 56 and the file has 62 bytes. Offsets, sort orders and patched positions in the tests
// below are worked out from these. kCut stands last, where the end of the file cuts it short.
Bytes Bank() {
    return Join({Hex(kGsOk), Hex(kGsBad), Hex(kIdentity), Hex(kPrivate), Hex(kJdXiBad),
                 Hex(kFractal), Hex(kCut)});
}
// Parallel to Bank(): entry n is the status of message n + 1. A change to the order or number of
// messages there has to be made here and in kMessages too, and in the counts that the summary and
// filter tests spell out: 2 ok, 2 bad, 1 none, 1 unknown, 1 unterminated.
const char* const kStatuses[] = {"ok", "bad", "none", "unknown", "bad", "ok", "unterminated"};
constexpr int kMessages = 7;

class DumpWindowTest : public kavrel::testing::DumpWindowFixture {
protected:
    // Goes the user's way: nextOpen is the answer the replaced file dialog will give, and Ctrl+O
    // in the main window asks for it. The main window has to be active first, because Qt matches
    // shortcuts against the active window. The result can be null when loading fails, so the
    // callers assert on it before using it.
    DumpWindow* OpenBank() {
        nextOpen = {Write(QStringLiteral("bank.syx"), Bank())};
        EXPECT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
        QTest::keyClick(w->eMidiString, Qt::Key_O, Qt::ControlModifier);
        return Loaded();
    }
    // Sets the current index as well as the selection, since the window's commands may look at
    // either. `row` is a row of the table as now sorted and filtered, which equals the message
    // number less one while the table is in file order.
    void Select(DumpWindow* d, int row) {
        d->Table()->setFocus();
        d->Table()->setCurrentIndex(d->Table()->model()->index(row, 0));
        d->Table()->selectRow(row);
    }
    // Finds a column by the exact text of its header, so the tests do not depend on the column
    // order. Returns -1 when no header matches.
    int Column(DumpWindow* d, const char* header) {
        const QAbstractItemModel* m = d->Table()->model();
        for (int c = 0; c < m->columnCount(); ++c) {
            if (m->headerData(c, Qt::Horizontal).toString() == QLatin1String(header))
                return c;
        }
        return -1;
    }
};

TEST_F(DumpWindowTest, DroppedFileOpensWithARowPerMessage) {
    const QString path = Write(QStringLiteral("bank.syx"), Bank());
    // Read before the drop, so that the comparison at the end shows the drop put nothing into the
    // line.
    const std::string lineBefore = w->eMidiString->Text();
    EXPECT_TRUE(DropFiles(w.get(), {path}));
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), QStringLiteral("DumpWindow"));
    EXPECT_TRUE(d->isWindow());
    EXPECT_TRUE(d->windowTitle().contains(QStringLiteral("bank.syx")));
    EXPECT_EQ(d->findChild<QTableView*>(QStringLiteral("tvMessages")), d->Table());
    ASSERT_EQ(d->Table()->model()->rowCount(), kMessages);
    for (int row = 0; row < kMessages; ++row)
        EXPECT_EQ(StatusCell(d, row), QLatin1String(kStatuses[row])) << "row " << row;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes.isEmpty());
    // The main window is as it was.
    EXPECT_EQ(w->eMidiString->Text(), lineBefore);
    EXPECT_EQ(w->StatusBar1->currentMessage().toStdString(), TfMain::RestingText);
}

// A file opened from the desktop on macOS (Finder, the Dock) comes to the application as a
// file open event, and opens in a dump window as a dropped file does.
TEST_F(DumpWindowTest, FileOpenEventOpensTheFile) {
    const QString path = Write(QStringLiteral("bank.syx"), Bank());
    QFileOpenEvent open(path);
    EXPECT_TRUE(QApplication::sendEvent(qApp, &open));
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->windowTitle().contains(QStringLiteral("bank.syx")));
    EXPECT_EQ(d->Table()->model()->rowCount(), kMessages);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(DumpWindowTest, TextDropsStayOff) {
    QMimeData text;
    text.setText(QStringLiteral("F0 41 10 42 12 40 00 7F 00 41 F7"));
    EXPECT_FALSE(Drop(w.get(), &text));
    QCoreApplication::processEvents();
    EXPECT_TRUE(DumpWindows().isEmpty());
    EXPECT_FALSE(w->eMidiString->acceptDrops());
}

TEST_F(DumpWindowTest, CtrlOOpensTheDialogInTheLastFolder) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Table()->model()->rowCount(), kMessages);
    ASSERT_EQ(dialogFolders.size(), 1);
    // The next dialog starts where the last file came from, in a later run too.
    delete d;
    nextOpen.clear();
    ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
    QTest::keyClick(w->eMidiString, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(dialogFolders.size(), 2);
    EXPECT_EQ(dialogFolders[1], dir.path());
    EXPECT_TRUE(DumpWindows().isEmpty()); // the dialog was cancelled
    // Ctrl+O opens the dialog from every field: the character field no longer takes it as
    // the control code 15.
    Type(w->eChar, {});
    QTest::keyClick(w->eChar, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogFolders.size(), 3);
    EXPECT_NE(Value(), 15);
    EXPECT_TRUE(w->eChar->Text().empty());
}

TEST_F(DumpWindowTest, ColumnsShowRuleChecksumsAndStatusWithColourAndWord) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    const int rule = Column(d, "Checksum rule"), stored = Column(d, "Stored"),
              computed = Column(d, "Computed"), maker = Column(d, "Maker"),
              model = Column(d, "Model"), command = Column(d, "Command"),
              offset = Column(d, "Offset"), length = Column(d, "Length"),
              status = Column(d, "Status");
    ASSERT_GE(std::min({rule, stored, computed, maker, model, command, offset, length, status}), 0);
    EXPECT_EQ(Cell(d, 1, maker), QStringLiteral("Roland"));
    // A model ID shared by many models shows the first and how many more.
    EXPECT_EQ(Cell(d, 1, model), QStringLiteral("SC-55 (+201)"));
    EXPECT_EQ(Cell(d, 1, command), QStringLiteral("DT1"));
    EXPECT_EQ(Cell(d, 1, rule), QStringLiteral("roland: -sum of 5-8"));
    EXPECT_EQ(Cell(d, 1, stored), QStringLiteral("00"));
    EXPECT_EQ(Cell(d, 1, computed), QStringLiteral("41"));
    EXPECT_EQ(Cell(d, 1, offset), QStringLiteral("00000B"));
    EXPECT_EQ(Cell(d, 1, length), QStringLiteral("11"));
    EXPECT_EQ(Cell(d, 4, model), QStringLiteral("JD-Xi")); // beside "Roland"
    // The tooltips give the IDs in hex and the whole names.
    const QAbstractItemModel* table = d->Table()->model();
    auto tip = [&](int row, int column) {
        return table->data(table->index(row, column), Qt::ToolTipRole).toString();
    };
    EXPECT_EQ(tip(4, model), QStringLiteral("Model ID 00 00 00 0E: Roland JD-Xi"));
    EXPECT_TRUE(
        tip(1, model).startsWith(QStringLiteral("Model ID 42: Roland SC-55 / Roland E-70")));
    EXPECT_EQ(tip(1, maker), QStringLiteral("Maker ID 41: Roland"));
    EXPECT_EQ(tip(3, maker),
              QStringLiteral("Maker ID 7D: Non-commercial / educational use (reserved)"));
    EXPECT_EQ(tip(2, model), QString()); // no model
    EXPECT_EQ(Cell(d, 4, rule), QStringLiteral("roland: -sum of 8-12"));
    EXPECT_EQ(Cell(d, 2, stored), QString()); // no checksum, nothing stored
    // Each status has a colour of its own, and the word is there as well.
    const QAbstractItemModel* m = d->Table()->model();
    QSet<QRgb> colours;
    for (int row : {0, 1, 2, 3, 6}) {
        colours.insert(m->data(m->index(row, status), Qt::BackgroundRole).value<QColor>().rgb());
        EXPECT_FALSE(Cell(d, row, status).isEmpty());
    }
    EXPECT_EQ(colours.size(), 5);
    EXPECT_NE(d->Summary()->text().indexOf(QStringLiteral("7 messages")), -1)
        << d->Summary()->text().toStdString();
    EXPECT_NE(d->Summary()->text().indexOf(QStringLiteral("2 bad")), -1);
    // The summary kavrel-cli prints for the same file ends the line.
    EXPECT_TRUE(d->Summary()->text().endsWith(QStringLiteral(
        ": 7 messages, 2 ok, 2 bad, 1 none, 1 unknown, 1 unterminated, 0 bytes skipped, "
        "0 realtime bytes dropped")))
        << d->Summary()->text().toStdString();
}

TEST_F(DumpWindowTest, ACrcIsShownWholeAndAnIdOutsideTheListKeepsItsHex) {
    // A Hydrasynth message with a spoilt checksum character, and a Solaris bulk dump.
    nextOpen = {Write(QStringLiteral("crc.syx"),
                      Join({Hex("F0 00 20 2B 00 6F 48 72 54 51 2F 68 6B 41 41 51 49 44 F7"),
                            Hex("F0 00 12 34 00 10 11 01 02 03 04 76 F7")}))};
    ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
    QTest::keyClick(w->eMidiString, Qt::Key_O, Qt::ControlModifier);
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    const int stored = Column(d, "Stored"), computed = Column(d, "Computed"),
              maker = Column(d, "Maker"), rule = Column(d, "Checksum rule");
    EXPECT_EQ(Cell(d, 0, maker), QStringLiteral("Medeli Electronics"));
    EXPECT_EQ(Cell(d, 0, stored), QStringLiteral("FED0B41E"));
    EXPECT_EQ(Cell(d, 0, computed), QStringLiteral("FED0A41E"));
    EXPECT_EQ(Cell(d, 0, rule), QStringLiteral("asm-hydrasynth: CRC-32 of 11-17"));
    EXPECT_EQ(StatusCell(d, 0), QStringLiteral("bad"));
    EXPECT_EQ(Cell(d, 1, maker), QStringLiteral("00 12 34"));
    EXPECT_EQ(StatusCell(d, 1), QStringLiteral("ok"));
    // The checksum field is the six characters after the header.
    Select(d, 0);
    QString marks;
    for (std::size_t i = 0; i < d->HexView()->ByteCount(); ++i)
        marks += QLatin1Char("-cs"[static_cast<int>(d->HexView()->MarkAt(i))]);
    EXPECT_EQ(marks, QStringLiteral("------sssssscccccc-"));
}

TEST_F(DumpWindowTest, HexViewMarksTheCoveredRangeAndTheChecksum) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    Select(d, 4); // F0 41 10 00 00 00 0E 12 18 00 02 03 64 00 F7
    HexView* hex = d->findChild<HexView*>(QStringLiteral("HexView"));
    ASSERT_EQ(hex, d->HexView());
    EXPECT_TRUE(QFontInfo(hex->font()).fixedPitch())
        << QFontInfo(hex->font()).family().toStdString();
    // Offset, the bytes, then the bytes as ASCII.
    EXPECT_EQ(hex->Text(), QStringLiteral("    0  F0 41 10 00 00 00 0E 12 18 00 02 03 64 00 F7     "
                                          ".A..........d.."));
    // The marks cover "18 00 02 03 64" (bytes 8-12) and the checksum "00" (byte 13).
    QString marks;
    // Turns the mark of a byte into a letter by using its enum value as an index: 0 gives '-', 1
    // gives 'c' for covered and 2 gives 's' for the checksum. Reordering the enum would change the
    // letters without any compile error. The expected string has one character for each of the 15
    // bytes.
    for (std::size_t i = 0; i < hex->ByteCount(); ++i)
        marks += QLatin1Char("-cs"[static_cast<int>(hex->MarkAt(i))]);
    EXPECT_EQ(marks, QStringLiteral("--------cccccs-"));
    // As painted: shaded covered bytes, a tinted checksum, the rest on the base colour.
    hex->resize(700, 200);
    const QImage image = hex->viewport()->grab().toImage();
    // Samples one pixel in from the top left corner of a byte's cell, where the background shows,
    // and not the middle, where the digits are drawn and antialiasing would mix the colours.
    auto fill = [&](std::size_t byte) {
        return image.pixelColor(hex->HexRect(byte).topLeft() + QPoint(1, 1));
    };
    EXPECT_EQ(fill(9), QColor(0xCF, 0xE3, 0xFF));
    EXPECT_EQ(fill(13), QColor(0xFF, 0xC8, 0x50));
    EXPECT_EQ(fill(2), hex->palette().color(QPalette::Base));
    EXPECT_EQ(image.pixelColor(hex->AsciiRect(13).topLeft() + QPoint(1, 1)),
              QColor(0xFF, 0xC8, 0x50));
}

// A message of 1 MiB shows at once: only the lines in view are made into text.
TEST_F(DumpWindowTest, HexViewOfAHugeMessageFormatsOnlyWhatIsInView) {
    // The five header bytes count towards the 1048576 that resize() fills up to, and the two
    // pushed after it make 1048578. That leaves exactly two bytes for the last line: (1048578 +
    // 15) / 16 = 65537 lines, the last one starting at offset 1048576.
    Bytes big = {0xF0, 0x41, 0x10, 0x42, 0x12};
    big.resize(std::size_t{1} << 20, 0x11);
    big.push_back(0x00);
    big.push_back(0xF7);
    nextOpen = {Write(QStringLiteral("huge.syx"), big)};
    QTest::keyClick(w->eMidiString, Qt::Key_O, Qt::ControlModifier);
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    HexView* hex = d->HexView();
    ASSERT_EQ(hex->ByteCount(), big.size());
    EXPECT_EQ(hex->LineCount(), static_cast<int>((big.size() + 15) / 16));
    // repaint() paints before it returns, while update() would only queue it, so the count read
    // next belongs to this paint.
    hex->viewport()->repaint();
    EXPECT_GT(hex->LinesPaintedLast(), 0);
    // The extra line allows for one that is cut off at the lower edge. With a viewport 200 pixels
    // high and lines of 16, for example, the limit is 12 + 1 = 13 lines, against 65537 in the
    // whole message.
    EXPECT_LE(hex->LinesPaintedLast(),
              hex->viewport()->height() / hex->fontMetrics().lineSpacing() + 1);
    // Every byte is there: the last line, by scrolling and by the text screen readers get.
    hex->setFocus();
    QTest::keyClick(hex, Qt::Key_End, Qt::ControlModifier);
    // The caret stands between bytes, so its last position is one past the last byte: 1048578
    // here, although the last byte has index 1048577.
    EXPECT_EQ(hex->CaretByte(), big.size());
    hex->viewport()->repaint();
    EXPECT_LE(hex->LinesPaintedLast(),
              hex->viewport()->height() / hex->fontMetrics().lineSpacing() + 1);
    const QString last = hex->LineText(hex->LineCount() - 1);
    // Fourteen of the sixteen bytes are missing, and each takes two digits and a space, so 42
    // blanks replace them and two more separate the ASCII part. That keeps the ASCII column where
    // it is on full lines. Neither 00 nor F7 is printable, hence the two dots.
    EXPECT_EQ(last, QStringLiteral("1048576  00 F7") + QString(3 * 14 + 2, QLatin1Char(' ')) +
                        QStringLiteral(".."));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(hex);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->textInterface(), nullptr);
    EXPECT_EQ(a->textInterface()->characterCount(), hex->TextLength());
    const int end = a->textInterface()->characterCount();
    // Asks for the tail alone, one character longer than the last line, so that the newline ending
    // the line before it is checked as well. The end position is exclusive, which makes
    // characterCount() a valid end.
    EXPECT_EQ(a->textInterface()->text(end - static_cast<int>(last.size()) - 1, end),
              QLatin1Char('\n') + last);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Selected message in hex"));
}

// Bytes selected in the hex view, by mouse or keyboard, are what Ctrl+C copies, in the chosen
// format; with no bytes selected Copy takes the message.
TEST_F(DumpWindowTest, CopyTakesTheBytesSelectedInTheHexView) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    Select(d, 4); // F0 41 10 00 00 00 0E 12 18 00 02 03 64 00 F7
    HexView* hex = d->HexView();
    hex->resize(700, 200);
    // Drag from byte 1 to byte 3.
    QTest::mousePress(hex->viewport(), Qt::LeftButton, {}, hex->HexRect(1).center());
    // The move is built by hand because a drag is told by the buttons held down, not by the button
    // that caused the event. For a move the latter is NoButton, and LeftButton goes into the set
    // of held buttons.
    QMouseEvent move(QEvent::MouseMove, QPointF(hex->HexRect(3).center()),
                     hex->viewport()->mapToGlobal(QPointF(hex->HexRect(3).center())), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(hex->viewport(), &move);
    QTest::mouseRelease(hex->viewport(), Qt::LeftButton, {}, hex->HexRect(3).center());
    EXPECT_EQ(hex->SelectionStart(), 1u);
    EXPECT_EQ(hex->SelectionCount(), 3u);
    hex->setFocus();
    // Without this a copy that does nothing could pass on text left in the clipboard from before.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(hex, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("41 10 00"));
    // Shift and the arrows select too; the copy format applies.
    QTest::keyClick(hex, Qt::Key_Home, Qt::ControlModifier);
    // Ctrl+Home puts the caret before byte 0 and this step moves it past byte 0 without selecting.
    // The two Shift steps that follow then take in bytes 1 and 2, 41 and 10, which is the pair the
    // copy must give.
    QTest::keyClick(hex, Qt::Key_Right);
    QTest::keyClick(hex, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(hex, Qt::Key_Right, Qt::ShiftModifier);
    d->SetCopyFormat(kavrel::dumpwin::CopyFormat::CArray);
    QTest::keyClick(hex, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0x41, 0x10"));
    EXPECT_TRUE(d->statusBar()->currentMessage().contains(QStringLiteral("2 bytes")));
    // Sorting moves the row but keeps the message, and the bytes selected in it.
    d->Table()->sortByColumn(MessageModel::Length, Qt::DescendingOrder);
    EXPECT_EQ(hex->SelectionCount(), 2u);
    d->Table()->sortByColumn(0, Qt::AscendingOrder);
    // Another message drops the selection: Copy takes whole messages again.
    d->SetCopyFormat(kavrel::dumpwin::CopyFormat::Spaced);
    Select(d, 2);
    EXPECT_EQ(hex->SelectionCount(), 0u);
    hex->setFocus();
    QTest::keyClick(hex, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QLatin1String(kIdentity));
    // Select all bytes, from the keyboard.
    QTest::keyClick(hex, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(hex->SelectionCount(), hex->ByteCount());
    // The view's own menu copies its bytes wherever the focus is.
    hex->SelectBytes(2, 2);
    d->Table()->setFocus();
    Action(d, "actCopyBytes")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("7F 06"));
    // Screen readers see the same selection in the view's text.
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(hex)->textInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->selectionCount(), 1);
    int start = 0, end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), QStringLiteral("7F 06"));
    // Offsets here are characters of the view's text. A byte is two digits, so the start of byte 1
    // plus 2 lies just behind its second digit, and the range covers "F0 7E", which the view must
    // turn back into bytes 0 and 1.
    text->setSelection(0, hex->TextOffsetOf(0), hex->TextOffsetOf(1) + 2);
    EXPECT_EQ(hex->SelectionStart(), 0u);
    EXPECT_EQ(hex->SelectionCount(), 2u);
}

// Ctrl with the arrow keys, End and Home moves the current row and the selection together,
// so Copy, the hex view and Use in checksum line all act on the row that is highlighted.
TEST_F(DumpWindowTest, KeyboardKeepsOneCurrentMessage) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    QTableView* t = d->Table();
    // Clicks go to the viewport, the child widget that receives the mouse in an item view and
    // whose coordinates visualRect() uses.
    auto clickRow = [&](int row, Qt::KeyboardModifiers mods = {}) {
        const QRect r = t->visualRect(t->model()->index(row, 0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, mods, r.center());
    };
    // The selection model promises no order for its rows, so they are sorted before being compared
    // with a fixed list.
    auto selectedRows = [&] {
        QList<int> rows;
        for (const QModelIndex& i : t->selectionModel()->selectedRows())
            rows << i.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    struct Case {
        Qt::Key key;
        int presses;
        int row;
        const char* message;
    };
    const Case cases[] = {
        {Qt::Key_Down, 2, 2, kIdentity},
        {Qt::Key_End, 1, kMessages - 1, kCut},
        {Qt::Key_Home, 1, 0, kGsOk},
        {Qt::Key_PageDown, 1, kMessages - 1, kCut},
    };
    for (const Case& c : cases) {
        // A plain click resets both the current row and the selection to row 0, so each case
        // starts from the same place: two presses of Ctrl+Down end on row 2, whatever the case
        // before did.
        clickRow(0);
        for (int i = 0; i < c.presses; ++i)
            QTest::keyClick(t, c.key, Qt::ControlModifier);
        EXPECT_EQ(t->currentIndex().row(), c.row) << c.key;
        EXPECT_EQ(selectedRows(), QList<int>{c.row}) << c.key;
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QLatin1String(c.message)) << c.key;
        // The view hands out a pointer and a count, and the range is copied into a vector so that
        // it can be compared as a whole with the expected message.
        const Bytes shown(d->HexView()->Bytes(), d->HexView()->Bytes() + d->HexView()->ByteCount());
        EXPECT_EQ(shown, Hex(c.message)) << c.key;
    }
    // Ctrl+click takes a row out of the selection: the current row moves to one still selected.
    clickRow(1);
    // The first Ctrl+click adds row 3 and the second takes it out again. By itself Qt would leave
    // the current index on the row just clicked, which is no longer selected, and then Copy and
    // Use in checksum line could disagree about the message they act on.
    clickRow(3, Qt::ControlModifier);
    clickRow(3, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), QList<int>{1});
    EXPECT_EQ(t->currentIndex().row(), 1);
    QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QLatin1String(kGsBad));
    Action(d, "actUseInLine")->trigger();
    EXPECT_EQ(w->eMidiString->Text(), kGsBad);
}

TEST_F(DumpWindowTest, ProblemsOnlyShowsBadAndUnterminatedAndKeepsTheSelection) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    Select(d, 4);
    QCheckBox* box = d->findChild<QCheckBox*>(QStringLiteral("cbProblemsOnly"));
    ASSERT_EQ(box, d->ProblemsOnly());
    // Aims near the left edge, where the box itself is. A check box reacts to clicks on its box
    // and label, and the middle of a stretched one may lie outside both.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    ASSERT_TRUE(box->isChecked());
    const QAbstractItemModel* m = d->Table()->model();
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(StatusCell(d, 0), QStringLiteral("bad"));
    EXPECT_EQ(StatusCell(d, 1), QStringLiteral("bad"));
    EXPECT_EQ(StatusCell(d, 2), QStringLiteral("unterminated"));
    // The rows left are messages 2, 5 and 7, so message 5 has moved from row 4 to row 1. Column 0
    // carries the message number whatever the filter, which is how the next check tells that it is
    // the same message.
    EXPECT_EQ(d->Table()->currentIndex().row(), 1); // still message 5
    EXPECT_EQ(Cell(d, d->Table()->currentIndex().row(), 0), QStringLiteral("5"));
    QTest::keyClick(d, Qt::Key_P, Qt::AltModifier); // its mnemonic turns it off
    // Qt answers a button's mnemonic with an animated click, which presses the button now and
    // releases it a moment later. The box changes on the release, so its state has to be waited
    // for.
    EXPECT_TRUE(WaitFor([box] { return !box->isChecked(); }));
    EXPECT_EQ(m->rowCount(), kMessages);
    EXPECT_EQ(Cell(d, d->Table()->currentIndex().row(), 0), QStringLiteral("5"));
}

TEST_F(DumpWindowTest, HeaderClicksSortAndTiesKeepFileOrder) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    QHeaderView* header = d->Table()->horizontalHeader();
    // The point lies a few pixels inside the section, because the very edge of a header section
    // serves for resizing. The viewport position is used so that it holds with the table scrolled
    // sideways too.
    auto click = [&](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    auto numbers = [&] {
        QStringList n;
        for (int r = 0; r < d->Table()->model()->rowCount(); ++r)
            n << Cell(d, r, 0);
        return n.join(QLatin1Char(' '));
    };
    const int status = Column(d, "Status"), length = Column(d, "Length");
    // The status order is bad, unterminated, unknown, none, ok. The second click reverses the
    // groups but not the messages within them: 1 still comes before 6 and 2 before 5. Reversing
    // the finished list would give 6 1 3 4 7 5 2, so the sort has to treat ties alike in both
    // directions.
    click(status); // problems first
    EXPECT_EQ(numbers(), QStringLiteral("2 5 7 4 3 1 6"));
    click(status);
    EXPECT_EQ(numbers(), QStringLiteral("1 6 3 4 7 2 5"));
    // The lengths in file order are 11, 11, 6, 5, 15, 8 and 6. Rising, that is message 4 with 5
    // bytes, then 3 and 7 with 6, 6 with 8, 1 and 2 with 11, and 5 with 15.
    click(length);
    EXPECT_EQ(numbers(), QStringLiteral("4 3 7 6 1 2 5"));
    click(0);
    EXPECT_EQ(numbers(), QStringLiteral("1 2 3 4 5 6 7"));
    click(0);
    EXPECT_EQ(numbers(), QStringLiteral("7 6 5 4 3 2 1"));
}

TEST_F(DumpWindowTest, CopyWritesEachFormatOneMessagePerLine) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    d->Table()->setFocus();
    // Select() handles a single row, so the two rows are selected through the model. The range
    // names cells of column 0 alone, and the Rows flag widens it to whole rows.
    d->Table()->selectionModel()->select(
        QItemSelection(d->Table()->model()->index(2, 0), d->Table()->model()->index(3, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QComboBox* formats = d->findChild<QComboBox*>(QStringLiteral("cbCopyFormat"));
    ASSERT_NE(formats, nullptr);
    struct Case {
        int format;
        const char* text;
    };
    const Case cases[] = {
        {0, "F0 7E 7F 06 01 F7\nF0 7D 01 02 F7"},
        {1, "0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7\n0xF0, 0x7D, 0x01, 0x02, 0xF7"},
        {2, "$F0 $7E $7F $06 $01 $F7\n$F0 $7D $01 $02 $F7"},
    };
    for (const Case& c : cases) {
        formats->setCurrentIndex(c.format);
        // setCurrentIndex() does not emit activated(), which QComboBox keeps for a choice made by
        // the user. The signal is sent by hand so that the window hears of the new format.
        emit formats->activated(c.format);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(d->Table(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QLatin1String(c.text)) << c.format;
    }
    // The menu's format entries are the same choice.
    Action(d, "actCopyFormat0")->trigger();
    EXPECT_EQ(formats->currentIndex(), 0);
    Action(d, "actCopy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QLatin1String(cases[0].text));
}

TEST_F(DumpWindowTest, SaveFixedCopyChangesOnlyTheWrongChecksums) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    Bytes expected = Bank();
    expected[11 + 9] = 0x41;               // message 2's checksum
    expected[11 + 11 + 6 + 5 + 13] = 0x7F; // message 5's
    nextSave = dir.filePath(QStringLiteral("fixed.syx"));
    QTest::keyClick(d->Table(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(suggestedSaves, QStringList{dir.filePath(QStringLiteral("bank-fixed.syx"))});
    EXPECT_EQ(ReadFile(nextSave), expected);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("bank.syx"))), Bank()); // original untouched

    // Replacing an existing file asks first; "no" leaves it alone.
    const Bytes other = Hex(kIdentity);
    Write(QStringLiteral("fixed.syx"), other);
    confirmAnswer = false;
    Action(d, "actSaveFixed")->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("fixed.syx")));
    EXPECT_EQ(ReadFile(nextSave), other);
    confirmAnswer = true;
    Action(d, "actSaveFixed")->trigger();
    EXPECT_EQ(ReadFile(nextSave), expected);
    EXPECT_TRUE(boxes.isEmpty());
}

// Names outside ASCII (and outside any one code page) open and save: the window reads and
// writes through Qt's files, which take every name on every system.
TEST_F(DumpWindowTest, FilesWithNamesOutsideAsciiOpenAndSaveFixedOverThemselves) {
    const QString name = QStringLiteral("Bänk \u0416\u0443\u043a \u97f3\u8272.syx");
    const QString path = Write(name, Bank());
    OpenDumpFile(path);
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Table()->model()->rowCount(), kMessages);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    Bytes expected = Bank();
    expected[11 + 9] = 0x41;
    expected[11 + 11 + 6 + 5 + 13] = 0x7F;
    nextSave = path;
    Action(d, "actSaveFixed")->trigger();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(DumpWindowTest, FailedSaveShowsAnErrorAndKeepsTheTarget) {
    // Hex text, so that a later fault in the source makes the fix fail half way.
    const std::string text = dumptest::HexText(Bank());
    const QString source = Write(QStringLiteral("bank.txt"), Bytes(text.begin(), text.end()));
    nextOpen = {source};
    QTest::keyClick(w->eMidiString, Qt::Key_O, Qt::ControlModifier);
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->Table()->model()->rowCount(), kMessages);

    // A folder that does not exist.
    nextSave = dir.filePath(QStringLiteral("missing/fixed.txt"));
    Action(d, "actSaveFixed")->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("missing"))) << boxes[0].toStdString();
    EXPECT_FALSE(QFile::exists(nextSave));

    // The source went bad since it was read: the existing target stays as it was.
    const Bytes old = Hex(kIdentity);
    nextSave = Write(QStringLiteral("target.syx"), old);
    // The fault is appended to the text, so everything before it still reads as the same messages.
    // The target must therefore stay whole even if output had begun, which means it may be
    // replaced only once the complete result is there.
    const std::string broken = text + "\nnot hex\n";
    Write(QStringLiteral("bank.txt"), Bytes(broken.begin(), broken.end()));
    Action(d, "actSaveFixed")->trigger();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("target.syx"))) << boxes[1].toStdString();
    EXPECT_EQ(ReadFile(nextSave), old);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The message goes into the main window's line and the window switches to Roland with the
// start byte after the command, so it shows the right checksum at once.
TEST_F(DumpWindowTest, UseInLineChoosesRolandAndTheStartByteForEitherModelLength) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    struct Case {
        int row;
        const char* line;
        const char* start;
        const char* caption;
        const char* status;
    };
    const Case cases[] = {
        {1, kGsBad, "5", "Checksum : 41",
         "Message 2 (Roland SC-55 and 201 more) is in the checksum line, with the Roland method "
         "from byte 5."},
        {4, kJdXiBad, "8", "Checksum : 7F",
         "Message 5 (Roland JD-Xi) is in the checksum line, with the Roland method from byte 8."},
    };
    for (const Case& c : cases) {
        // Start from another method and start byte each time.
        QTest::mouseClick(w->rgCheckType->Button(2), Qt::LeftButton);
        ASSERT_EQ(w->rgCheckType->ItemIndex(), 2);
        Select(d, c.row);
        QTest::keyClick(d->Table(), Qt::Key_L, Qt::ControlModifier);
        EXPECT_EQ(w->eMidiString->Text(), c.line);
        EXPECT_EQ(w->rgCheckType->ItemIndex(), 1);
        EXPECT_EQ(w->eCheckStart->Text(), c.start);
        EXPECT_EQ(StartByte(), std::stoi(c.start));
        EXPECT_EQ(w->lCheckSum->Caption(), c.caption);
        EXPECT_EQ(d->statusBar()->currentMessage(), QLatin1String(c.status));
    }
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(DumpWindowTest, UseInLineSaysWhenTheMethodsDoNotCoverTheRule) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    Select(d, 5); // xor from F0 on: the window's XOR starts after F0
    Action(d, "actUseInLine")->trigger();
    EXPECT_EQ(w->eMidiString->Text(), kFractal);
    EXPECT_EQ(w->rgCheckType->ItemIndex(), 1); // left as it was
    EXPECT_TRUE(d->statusBar()->currentMessage().startsWith(
        QStringLiteral("Message 6 (Fractal Audio) is in the checksum line. The main window's "
                       "methods do not cover its rule")))
        << d->statusBar()->currentMessage().toStdString();
}

TEST_F(DumpWindowTest, UnreadableOrMalformedFilesShowOneBoxAndChangeNothing) {
    struct Case {
        QString name;
        std::string content;
        const char* problem;
    };
    const Case cases[] = {
        {QStringLiteral("words.txt"), "hello world\n", "unexpected character"},
        {QStringLiteral("broken.mid"), "MThd\x00\x00", ""},
        // Messages come first, then the fault: the rows shown meanwhile go again.
        {QStringLiteral("late.txt"), dumptest::HexText(Bank()) + "\nzz\n", "unexpected character"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        const QString path = Write(c.name, Bytes(c.content.begin(), c.content.end()));
        EXPECT_TRUE(DropFiles(w.get(), {path}));
        ASSERT_TRUE(WaitFor([&] { return !boxes.isEmpty(); })) << c.name.toStdString();
        QTest::qWait(50);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(c.name)) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QLatin1String(c.problem))) << boxes[0].toStdString();
        EXPECT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    }
    boxes.clear();
    EXPECT_TRUE(DropFiles(w.get(), {dir.filePath(QStringLiteral("nowhere.syx"))}));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("nowhere.syx")));

    // A window showing a file keeps showing it when the next file is bad.
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    boxes.clear();
    nextOpen = {dir.filePath(QStringLiteral("words.txt"))};
    Action(d, "actOpen")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !boxes.isEmpty() && !d->Loading(); }));
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(d->windowTitle().contains(QStringLiteral("bank.syx")));
    EXPECT_EQ(d->Table()->model()->rowCount(), kMessages);
    EXPECT_EQ(StatusCell(d, 1), QStringLiteral("bad"));
}

TEST_F(DumpWindowTest, CancelDuringASlowLoadKeepsTheRowsReadSoFar) {
    // Four chunks of messages; the loader is held after its first chunk.
    Bytes file;
    const Bytes one = Hex(kGsOk);
    while (file.size() < (std::size_t{4} << 20))
        file.insert(file.end(), one.begin(), one.end());
    const std::size_t total = file.size() / one.size();
    std::atomic<bool> release{false};
    kavrel::dumpwin::Loader::SetChunkHook([&release](std::uint64_t) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    const QString path = Write(QStringLiteral("big.syx"), file);
    EXPECT_TRUE(DropFiles(w.get(), {path}));
    DumpWindow* d = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        const auto all = DumpWindows();
        d = all.isEmpty() ? nullptr : all.front();
        return d && d->isVisible() && d->Table()->model()->rowCount() > 0;
    }));
    EXPECT_TRUE(d->Loading());
    EXPECT_TRUE(d->Progress()->isVisible());
    ASSERT_TRUE(d->CancelButton()->isVisible());
    // The window answers while the file is being read.
    ASSERT_TRUE(kavrel::tk::testing::ShowActive(d));
    d->Table()->setFocus();
    QTest::keyClick(d->Table(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d->HexView());
    QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
    release = true;
    ASSERT_TRUE(WaitFor([&] { return !d->Loading(); }));
    const int rows = d->Table()->model()->rowCount();
    EXPECT_GT(rows, 0);
    EXPECT_LT(static_cast<std::size_t>(rows), total);
    EXPECT_TRUE(d->CurrentDocument()->cancelled);
    EXPECT_TRUE(d->Summary()->text().contains(QStringLiteral("cancelled")));
    EXPECT_FALSE(d->Progress()->isVisible());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(DumpWindowTest, CommandLineFilesOpenEachInItsOwnWindow) {
    const QString a = Write(QStringLiteral("a.syx"), Hex(kGsOk));
    const QString b = Write(QStringLiteral("b.syx"), Join({Hex(kGsOk), Hex(kGsBad)}));
    OpenDumpFiles({a, b});
    ASSERT_TRUE(WaitFor([this] {
        const auto all = DumpWindows();
        return all.size() == 2 && !all[0]->Loading() && !all[1]->Loading() && all[0]->isVisible() &&
               all[1]->isVisible();
    }));
    const auto all = DumpWindows();
    EXPECT_TRUE(all[0]->windowTitle().contains(QStringLiteral("a.syx")));
    EXPECT_EQ(all[0]->Table()->model()->rowCount(), 1);
    EXPECT_TRUE(all[1]->windowTitle().contains(QStringLiteral("b.syx")));
    EXPECT_EQ(all[1]->Table()->model()->rowCount(), 2);
    // Opening a file that is on show raises its window instead of a second one.
    OpenDumpFile(a);
    EXPECT_EQ(DumpWindows().size(), 2);
    // Closing the main window closes the dump windows with it.
    w->close();
    EXPECT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
}

TEST_F(DumpWindowTest, ColumnWidthsAndCopyFormatPersist) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    d->Table()->horizontalHeader()->resizeSection(3, 373); // wider than any cell of the bank
    d->SetCopyFormat(kavrel::dumpwin::CopyFormat::Dollar);
    d->close();
    ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    d = OpenBank();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Table()->horizontalHeader()->sectionSize(3), 373);
    EXPECT_EQ(d->GetCopyFormat(), kavrel::dumpwin::CopyFormat::Dollar);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("settings/Kavrel/Kavrel.conf"))));
}

TEST_F(DumpWindowTest, EveryControlHasANameAndEveryActionAKey) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    for (QWidget* c : d->findChildren<QWidget*>()) {
        if (!c->isVisible() || c->focusPolicy() == Qt::NoFocus)
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
            << c->metaObject()->className() << " " << c->objectName().toStdString();
    }
    for (const char* name : {"actOpen", "actSave", "actSaveFixed", "actCopy", "actUseInLine"}) {
        QAction* a = Action(d, name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->shortcut().isEmpty()) << name;
        EXPECT_FALSE(a->associatedObjects().size() < 2) << name; // a menu entry and a button
    }
    // Tab goes from the table to the hex view and on to the filter.
    d->Table()->setFocus();
    QTest::keyClick(d->Table(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d->HexView());
    QTest::keyClick(d->HexView(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d->ProblemsOnly());
}

// However long the file name, the window fits the screen; the summary shows the start and
// end of the name, the whole of it in its tooltip.
TEST_F(DumpWindowTest, WindowFitsTheScreenAndElidesALongName) {
    const QString name = QString(200, QLatin1Char('n')) + QStringLiteral(".syx");
    EXPECT_TRUE(DropFiles(w.get(), {Write(name, Bank())}));
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    const QRect available = d->screen()->availableGeometry();
    // frameGeometry() includes the title bar and borders of the window system, which have to fit
    // on the screen as well as the contents.
    EXPECT_LE(d->frameGeometry().width(), available.width());
    EXPECT_LE(d->frameGeometry().height(), available.height());
    EXPECT_TRUE(available.contains(d->frameGeometry().topLeft()));
    // A plain label asks for the width of its whole text, and a layout does not let the window get
    // narrower than that. A small minimum is what allows the window to fit in spite of a name of
    // 204 characters.
    EXPECT_LT(d->Summary()->minimumSizeHint().width(), 200);
    EXPECT_TRUE(d->Summary()->toolTip().contains(name));
    EXPECT_TRUE(d->Summary()->text().contains(QStringLiteral("7 messages")));
}

// With large fonts (or 2x scaling) every column still fits its widest value and its header
// with the sort arrow.
TEST_F(DumpWindowTest, ColumnsFitTheirValuesAndHeadersWithTheSortIndicator) {
    const QFont before = QApplication::font();
    QFont big = before;
    big.setPixelSize(26);
    // The large font must be set before the window is built, since the column widths come from it.
    // It is put back before the first ASSERT, because a failing ASSERT leaves the test at once and
    // the tests after it would run with large text.
    QApplication::setFont(big);
    DumpWindow* d = OpenBank();
    QApplication::setFont(before);
    ASSERT_NE(d, nullptr);
    QTableView* t = d->Table();
    QHeaderView* header = t->horizontalHeader();
    for (int sorted = 0; sorted < MessageModel::ColumnCount; ++sorted) {
        header->setSortIndicator(sorted, Qt::DescendingOrder);
        for (int c = 0; c + 1 < MessageModel::ColumnCount; ++c) {
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
                << "header of column " << c << " sorted by " << sorted;
            // QTableView makes sizeHintForColumn() protected while the base class has it public,
            // so the call goes through the base. It is virtual, and the table's own version still
            // runs.
            EXPECT_GE(header->sectionSize(c),
                      static_cast<QAbstractItemView*>(t)->sizeHintForColumn(c))
                << "values of column " << c << " sorted by " << sorted;
        }
    }
}

TEST_F(DumpWindowTest, FilesDroppedOnADumpWindowOpenInWindowsOfTheirOwn) {
    const QString a = Write(QStringLiteral("a.syx"), Hex(kGsOk));
    const QString b = Write(QStringLiteral("b.syx"), Join({Hex(kGsOk), Hex(kGsBad)}));
    const QString c = Write(QStringLiteral("c.syx"), Hex(kIdentity));
    EXPECT_TRUE(DropFiles(w.get(), {a}));
    DumpWindow* first = Loaded();
    ASSERT_NE(first, nullptr);
    // A drag enters the table, the window takes it, then the drop.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(b), QUrl::fromLocalFile(c), QUrl::fromLocalFile(a)});
    QWidget* over = first->Table()->viewport();
    const QPoint at = over->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(over, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(over, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(WaitFor([this] {
        const auto all = DumpWindows();
        return all.size() == 3 && std::none_of(all.begin(), all.end(), [](DumpWindow* x) {
                   return x->Loading() || !x->isVisible();
               });
    }));
    EXPECT_TRUE(first->windowTitle().contains(QStringLiteral("a.syx")));
    EXPECT_EQ(first->Table()->model()->rowCount(), 1);
    QStringList titles;
    for (DumpWindow* x : DumpWindows())
        titles << x->windowTitle().section(QLatin1Char(' '), 0, 0);
    titles.sort();
    EXPECT_EQ(titles, QStringList({QStringLiteral("a.syx"), QStringLiteral("b.syx"),
                                   QStringLiteral("c.syx")}));
}

// The filter never leaves a silent empty table: a note says how many messages it shows.
TEST_F(DumpWindowTest, ProblemsOnlySaysHowManyMessagesItShows) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->FilterNote()->isVisible());
    d->ProblemsOnly()->click();
    EXPECT_TRUE(d->FilterNote()->isVisible());
    EXPECT_EQ(d->FilterNote()->text(), QStringLiteral("3 of 7 messages shown (Problems only)"));
    // A file without problems, with the filter still on.
    nextOpen = {Write(QStringLiteral("good.syx"), Hex(kGsOk))};
    Action(d, "actOpen")->trigger();
    // This wait relies on Loading() being true by the time trigger() returns; otherwise it would
    // end at once with the old file still on show. The filter is on throughout, so the new file's
    // one good message is hidden and the note gets its longer form, with "message" in the
    // singular.
    ASSERT_TRUE(WaitFor([&] { return !d->Loading(); }));
    EXPECT_EQ(d->Table()->model()->rowCount(), 0);
    EXPECT_TRUE(d->FilterNote()->isVisible());
    EXPECT_EQ(d->FilterNote()->text(),
              QStringLiteral("0 of 1 message shown (Problems only): no message has a problem."));
    d->ProblemsOnly()->click();
    EXPECT_FALSE(d->FilterNote()->isVisible());
    EXPECT_EQ(d->Table()->model()->rowCount(), 1);
}

TEST_F(DumpWindowTest, OpenRecentListsTheLastEightFilesNewestFirst) {
    QStringList paths;
    // Nine files for a list of eight: bank0, the first one opened, has to drop off the end, which
    // is why the expected list below runs from 8 down to 1.
    for (int i = 0; i < 9; ++i)
        paths << Write(QStringLiteral("bank%1.syx").arg(i), Hex(kGsOk));
    nextOpen = {paths[0]};
    QTest::keyClick(w->eMidiString, Qt::Key_O, Qt::ControlModifier);
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    for (int i = 1; i < 9; ++i) {
        nextOpen = {paths[i]};
        Action(d, "actOpen")->trigger();
        ASSERT_TRUE(WaitFor([&] { return !d->Loading(); }));
    }
    // The signal is sent by hand to bring the entries up to date as opening the menu would,
    // without a popup that takes over the input.
    emit d->RecentMenu()->aboutToShow();
    QStringList listed;
    for (QAction* a : d->RecentMenu()->actions()) {
        // Picks the file entries by object name, since the menu also holds a separator and Clear.
        // The full path is in the action's data, whatever its label shows.
        if (a->objectName().startsWith(QStringLiteral("actRecent")))
            listed << a->data().toString();
    }
    QStringList expected;
    for (int i = 8; i >= 1; --i)
        expected << QFileInfo(paths[i]).absoluteFilePath();
    EXPECT_EQ(listed, expected);
    // An entry opens its file; it then heads the list.
    d->RecentMenu()->findChild<QAction*>(QStringLiteral("actRecent3"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return !d->Loading(); }));
    EXPECT_TRUE(d->windowTitle().startsWith(QStringLiteral("bank5.syx")));
    emit d->RecentMenu()->aboutToShow();
    EXPECT_EQ(d->RecentMenu()->actions().front()->data().toString(), expected[3]);
    // A file that does not load stays off the list.
    nextOpen = {Write(QStringLiteral("words.txt"), dumptest::Bytes{'h', 'i', '\n'})};
    Action(d, "actOpen")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !boxes.isEmpty() && !d->Loading(); }));
    emit d->RecentMenu()->aboutToShow();
    EXPECT_EQ(d->RecentMenu()->actions().front()->data().toString(), expected[3]);
    // The list is kept for the next run, in another window.
    delete d;
    nextOpen = {paths[0]};
    ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
    QTest::keyClick(w->eMidiString, Qt::Key_O, Qt::ControlModifier);
    d = Loaded();
    ASSERT_NE(d, nullptr);
    emit d->RecentMenu()->aboutToShow();
    // Opening bank0 again pushes out the oldest entry, so the list stays at eight. Had it not been
    // kept, the menu would hold one file and the two fixed entries.
    EXPECT_EQ(d->RecentMenu()->actions().size(), 8 + 2); // entries, a separator and Clear
}

TEST_F(DumpWindowTest, AboutNamesVersionLicenceAndLibrariesAndQuitClosesEverything) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    QStringList about;
    auto seams = Seams();
    seams.about = [&](QWidget*, const QString& text) { about << text; };
    SetDumpSeams(seams);
    QAction* a = Action(d, "actAbout");
    ASSERT_NE(a, nullptr);
    a->trigger();
    ASSERT_EQ(about.size(), 1);
    EXPECT_TRUE(about[0].startsWith(QStringLiteral("Kavrel 1."))) << about[0].toStdString();
    EXPECT_TRUE(about[0].contains(QStringLiteral("MIT"))) << about[0].toStdString();
    EXPECT_TRUE(about[0].contains(QStringLiteral("Qt ") + QLatin1String(qVersion())));
    EXPECT_TRUE(about[0].contains(QStringLiteral("CLI11 2."))) << about[0].toStdString();
    bool inHelpMenu = false;
    for (QObject* o : a->associatedObjects())
        inHelpMenu = inHelpMenu || qobject_cast<QMenu*>(o);
    EXPECT_TRUE(inHelpMenu);

    QAction* quit = Action(d, "actQuit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    d->Table()->setFocus();
    QTest::keyClick(d->Table(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    EXPECT_FALSE(w->isVisible());
}

// "1 message", not "1 messages"; and a stored 7F that the convention accepts says so.
TEST_F(DumpWindowTest, SingularWordsAndTheAccepted7FExplained) {
    // The data bytes 01 02 03 add up to 06 while the message stores 7F. It still counts as ok, so
    // the tooltip has to give both the accepted 7F and the computed 06, or the two checksum
    // columns would seem to contradict the status.
    const Bytes waldorf = Hex("F0 3E 13 00 10 00 00 01 02 03 7F F7");
    EXPECT_TRUE(DropFiles(w.get(), {Write(QStringLiteral("one.syx"), waldorf)}));
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->Summary()->text().endsWith(
        QStringLiteral(": 1 message, 1 ok, 0 bad, 0 none, 0 unknown, 0 unterminated, 0 bytes "
                       "skipped, 0 realtime bytes dropped")))
        << d->Summary()->text().toStdString();
    ASSERT_EQ(StatusCell(d, 0), QStringLiteral("ok"));
    // This pointer is used again after the next file is opened, so the test also relies on the
    // window keeping one model object for the files it shows in turn.
    const QAbstractItemModel* m = d->Table()->model();
    const QString tip = m->data(m->index(0, Column(d, "Status")), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("7F is accepted"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("waldorf"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("06"))) << tip.toStdString(); // the computed sum
    // An ordinary ok message has no such note.
    nextOpen = {Write(QStringLiteral("gs.syx"), Hex(kGsOk))};
    Action(d, "actOpen")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !d->Loading(); }));
    EXPECT_TRUE(m->data(m->index(0, Column(d, "Status")), Qt::ToolTipRole).toString().isEmpty());
}

TEST_F(DumpWindowTest, RestingTextMentionsDroppingAFile) {
    EXPECT_NE(std::string(TfMain::RestingText).find(".syx"), std::string::npos);
}

} // namespace

// An unknown message says why in its status tooltip.
TEST_F(DumpWindowTest, UnknownStatusSaysWhy) {
    DumpWindow* d = OpenBank();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(StatusCell(d, 3), QStringLiteral("unknown"));
    const QAbstractItemModel* m = d->Table()->model();
    const QString tip = m->data(m->index(3, Column(d, "Status")), Qt::ToolTipRole).toString();
    EXPECT_EQ(tip,
              QStringLiteral("no rule for Non-commercial / educational use (reserved) messages"));
}

// A bank in which most messages of one convention are bad asks before it is fixed.
TEST_F(DumpWindowTest, SaveAsksWhenMostMessagesOfARuleAreBad) {
    Bytes bank;
    for (int i = 0; i < 10; ++i) {
        // Summed from the bank byte on, as a variant of the Behringer Wave rule would have it.
        Bytes m = dumptest::Join({Hex("F0 00 20 32 00 01 39 00 74 06 01"),
                                  Bytes{static_cast<std::uint8_t>(i), 0x00}, dumptest::Data(20, 3),
                                  Hex("00 F7")});
        // The checksum is first written as 00 and replaced once the other bytes are in place.
        // size() - 2 is its position, just before F7, and size() - 3 is the last byte in front of
        // it. The mask keeps the value below 80, as data bytes inside a SysEx message must be.
        m[m.size() - 2] = static_cast<std::uint8_t>(dumptest::Sum(m, 10, m.size() - 3) & 0x7F);
        bank = dumptest::Join({bank, m});
    }
    EXPECT_TRUE(DropFiles(w.get(), {Write(QStringLiteral("wave.syx"), bank)}));
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    nextSave = dir.filePath(QStringLiteral("wave-fixed.syx"));
    confirmAnswer = false;
    Action(d, "actSaveFixed")->trigger();
    // The question comes before the save dialog: with "no" as the answer no file name has been
    // suggested. That sets it apart from the question about replacing an existing file, which
    // needs a chosen name first.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("10 of 10 Behringer Wave messages look wrong. That "
                                           "usually means the file uses a variant Kavrel does "
                                           "not know. Fix them anyway?"));
    EXPECT_FALSE(QFile::exists(nextSave)); // "no": nothing is written, not even asked where
    EXPECT_TRUE(suggestedSaves.isEmpty());
    confirmAnswer = true;
    Action(d, "actSaveFixed")->trigger();
    // One question per attempt: the second run asks about the variant again, and nothing is asked
    // about replacing because the target does not exist yet.
    ASSERT_EQ(questions.size(), 2);
    ASSERT_TRUE(QFile::exists(nextSave));
    // The confirmed fix overwrites checksum bytes in place, so the contents differ while the size
    // stays the same.
    EXPECT_NE(ReadFile(nextSave), bank);
    EXPECT_EQ(ReadFile(nextSave).size(), bank.size());
}

// A file without messages is no error: its window shows an empty table and the note that
// kavrel-cli prints, and no box.
TEST_F(DumpWindowTest, FilesWithoutMessagesShowEmptyWithANote) {
    struct Case {
        QString name;
        std::string content;
        const char* note;
    } cases[] = {
        {QStringLiteral("empty.syx"), "", "empty.syx holds no SysEx message."},
        {QStringLiteral("song.mid"), dumptest::Text(dumptest::Smf({Hex("00 90 3C 40")})),
         "song.mid holds no SysEx message."},
    };
    for (const Case& c : cases) {
        boxes.clear();
        const QString path = Write(c.name, Bytes(c.content.begin(), c.content.end()));
        EXPECT_TRUE(DropFiles(w.get(), {path}));
        DumpWindow* d = Loaded();
        ASSERT_NE(d, nullptr) << c.name.toStdString();
        EXPECT_TRUE(boxes.isEmpty()) << c.name.toStdString();
        EXPECT_EQ(d->Table()->model()->rowCount(), 0);
        const auto* note = d->findChild<QLabel*>(QStringLiteral("lFilterNote"));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), QLatin1String(c.note));
        d->close();
        ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    }
}
