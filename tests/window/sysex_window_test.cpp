// The SysEx half of the window: line evaluation, method, start byte and Replace CS.
#include "Main.h"
#include "sysex/Line.h"
#include "text/IntText.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/RadioGroup.h"
#include "toolkit/StatusBar.h"
#include "toolkit/Timer.h"
#include "toolkit/UpDown.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

using kavrel::tk::Edit;
using kavrel::tk::testing::ErrorLog;

// Drives the window's SysEx line the way a user does, by pasting, typing and clicking, then
// compares the caption, colours, button and status text with the stored numbers. A change to the
// line or to the start byte evaluates the message again, and so does choosing a method, which
// first reads the start field. The button puts the resulting checksum into the line and copies the
// line to the clipboard. Several tests set the start byte before pasting because the checksum
// depends on it. Two parameterised suites repeat one button sequence over a table of lines.
const char* const kRoland = "F0 41 10 42 12 40 00 7F 00 41 F7";
// From start byte 5 the sum is 40 + 00 + 7F + 00 = 191, which is 63 modulo 128, and 128 - 63 = 65
// = hex 41, the byte kRoland has where this line has 00. From start byte 6 the 40 drops out and
// the result is 01.
const char* const kRolandOldSum = "F0 41 10 42 12 40 00 7F 00 00 F7";
// The eight bytes from index 6, 3A to 0D, add up to 284, or 28 modulo 128. Kurzweil shows that
// remainder, 1C; Roland shows 128 - 28 = 100 = hex 64, which the message already carries. The
// exclusive or of 41 to 0D is 3F.
const char* const kPromptBytes = "F0 41 7F 00 10 11 3A 2A 1A 0A 3D 2D 1D 0D 64 F7";

class SysexWindow : public kavrel::testing::WindowFixture {
protected:
    // The clipboard outlives a single test, so it is emptied once the base fixture is ready;
    // otherwise text copied by an earlier test could satisfy a later check.
    void SetUp() override {
        WindowFixture::SetUp();
        QGuiApplication::clipboard()->clear();
    }

    // Declaring Paste here hides the base version, hence the qualified call. The explicit length
    // and Latin-1 conversion turn each byte into one character, control characters included.
    void Paste(Edit* e, const std::string& text) {
        WindowFixture::Paste(e,
                             QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    }
    // Items are 0 for Kurzweil, 1 for Roland and 2 for Midi Assoc. A real click is used so that
    // the selection takes the same path as a user's.
    void Choose(int item) { QTest::mouseClick(w->rgCheckType->Button(item), Qt::LeftButton); }
    std::string Caption() const { return w->lCheckSum->Caption(); }
    std::string Line() const { return w->eMidiString->Text(); }
    // isVisible() is also false while a parent is hidden, so this relies on the window being
    // shown.
    bool ButtonShown() const { return w->bReplaceChkSum->isVisible(); }
};

TEST_F(SysexWindow, PastedMessageGetsTheChecksumOfEachMethod) {
    Paste(w->eMidiString, kPromptBytes);
    EXPECT_EQ(Caption(), "Checksum : 64");
    EXPECT_EQ(CheckSum(), 0x64);
    EXPECT_EQ(ByteCount(), 16);
    EXPECT_TRUE(ButtonShown());
    EXPECT_EQ(w->lCheckSum->Color(), QColor(166, 210, 255));
    EXPECT_EQ(w->lCheckSum->FontColor(), QColor(0, 0, 0));
    Choose(0);
    EXPECT_EQ(w->rgCheckType->title(), "Checksum Type : (Currently Kurzweil)");
    EXPECT_EQ(Caption(), "Checksum : 1C");
    Choose(2);
    EXPECT_EQ(w->rgCheckType->title(), "Checksum Type : (Currently Midi Assoc.)");
    // This method works with start byte 0, whatever number the start field holds.
    EXPECT_EQ(StartByte(), 0);
    EXPECT_EQ(Caption(), "Checksum : 3F");
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(SysexWindow, LineTypedByteByByteIsTidiedWhenComplete) {
    w->eMidiString->setFocus();
    // Selecting the starting text makes the first typed key replace it.
    w->eMidiString->selectAll();
    QTest::keyClicks(w->eMidiString, "f0  41 10 4");
    EXPECT_EQ(Caption(), "Checksum : ??");
    EXPECT_EQ(Line(), "f0  41 10 4"); // nothing written back while incomplete
    QTest::keyClicks(w->eMidiString, " ");
    EXPECT_EQ(Caption(), "Checksum : ??"); // stopped at the lone 4
    EXPECT_EQ(ByteCount(), 3);
    // Removing the space puts the cursor back behind the lone 4, so the 2 typed next completes the
    // byte 42.
    QTest::keyClick(w->eMidiString, Qt::Key_Backspace);
    QTest::keyClicks(w->eMidiString, "2   12 40 00 7f 00 41 f");
    EXPECT_EQ(Caption(), "Checksum : ??");
    QTest::keyClicks(w->eMidiString, "7");
    EXPECT_EQ(Line(), kRoland); // written back: capitals and single spaces
    EXPECT_EQ(Caption(), "Checksum : 01");
    EXPECT_EQ(ByteCount(), 11);
}

TEST_F(SysexWindow, ErrorStateAndRecovery) {
    // The G is no hex digit, which turns the whole line into an error although F0 41 F7 stands
    // before it.
    Paste(w->eMidiString, "F0 41 F7G");
    EXPECT_EQ(Caption(), " Checksum : Error ");
    EXPECT_EQ(w->lCheckSum->Color(), QColor(255, 255, 0));
    EXPECT_FALSE(ButtonShown());
    w->eMidiString->end(false);
    QTest::keyClick(w->eMidiString, Qt::Key_Backspace);
    EXPECT_EQ(Caption(), "Checksum : ??"); // three bytes but no checksum from start byte 6
    EXPECT_EQ(w->lCheckSum->Color(), QColor(166, 210, 255));
    EXPECT_TRUE(ButtonShown());
    // An empty line leaves look and button as they were.
    Paste(w->eMidiString, "zz");
    w->eMidiString->selectAll();
    QTest::keyClick(w->eMidiString, Qt::Key_Delete);
    EXPECT_EQ(Line(), "");
    EXPECT_EQ(Caption(), "Checksum : ??");
    EXPECT_EQ(w->lCheckSum->Color(), QColor(255, 255, 0));
    EXPECT_FALSE(ButtonShown());
}

TEST_F(SysexWindow, BackspaceCharacterInAStoredByteRaisesTheConversionError) {
    w->rgCheckType->SetItemIndex(2); // start byte 0: every byte is stored
    // In the literal, \b is the backspace character and the 5 is a separate digit. The pair gets
    // through the line's own check and fails later, when "0x" plus the pair is converted to a
    // number.
    Paste(w->eMidiString, "F0 41 \b5 00 F7");
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "'0x\b5' is not a valid integer value.");
    EXPECT_EQ(Caption(), "Checksum : ??");
    EXPECT_TRUE(ButtonShown());
}

TEST_F(SysexWindow, StartControlsFollowTheMethod) {
    // Reads the label, the field and the stepper in one go, so that a control left behind by the
    // others shows up in the comparison.
    auto shown = [&] {
        return std::vector<bool>{w->lStartByte->isVisible(), w->eCheckStart->isVisible(),
                                 w->udCheckStart->isVisible()};
    };
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true}));
    Choose(2);
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));
    Choose(0);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true}));
    // The start byte was 0 under the previous method; coming back to a sum method takes the 6 from
    // the field again.
    EXPECT_EQ(StartByte(), 6);
    Choose(0); // the item already selected raises nothing
    EXPECT_EQ(w->rgCheckType->title(), "Checksum Type : (Currently Kurzweil)");
}

TEST_F(SysexWindow, StepperAndArrowKeysMoveTheStartByte) {
    Paste(w->eMidiString, kRoland);
    // One step down takes the start from 6 to 5, which brings the 40 into the sum and changes the
    // checksum from 01 to 41.
    QTest::mouseClick(w->udCheckStart->DownButton(), Qt::LeftButton);
    EXPECT_EQ(w->eCheckStart->Text(), "5");
    EXPECT_EQ(StartByte(), 5);
    EXPECT_EQ(Caption(), "Checksum : 41");
    QTest::keyClick(w->eCheckStart, Qt::Key_Up);
    QTest::keyClick(w->eCheckStart, Qt::Key_Up);
    EXPECT_EQ(w->eCheckStart->Text(), "7");
    EXPECT_EQ(StartByte(), 7);
    // Typed text moves the stepper's position too; it stops at its limits.
    w->eCheckStart->SetText("100");
    QTest::mouseClick(w->udCheckStart->UpButton(), Qt::LeftButton);
    EXPECT_EQ(w->eCheckStart->Text(), "100");
    w->eCheckStart->SetText("0");
    QTest::keyClick(w->eCheckStart, Qt::Key_Down);
    EXPECT_EQ(w->eCheckStart->Text(), "0");
    EXPECT_EQ(StartByte(), 0);
}

TEST_F(SysexWindow, BadStartTextFallsBackToSixSilently) {
    w->eCheckStart->setFocus();
    // With the cursor at the end the g is added to the number instead of replacing it, so the
    // field briefly holds text that is no number.
    w->eCheckStart->end(false);
    QTest::keyClicks(w->eCheckStart, "g");
    EXPECT_EQ(w->eCheckStart->Text(), "6");
    EXPECT_EQ(StartByte(), 6);
    EXPECT_TRUE(errors.messages.empty());
    // Negative and hexadecimal start texts are numbers like any other.
    w->eCheckStart->SetText("-3");
    EXPECT_EQ(StartByte(), -3);
    w->eCheckStart->SetText("$5");
    EXPECT_EQ(StartByte(), 5);
}

TEST_F(SysexWindow, EmptyStartFieldThenChoosingAMethodReportsTheEmptyText) {
    w->eCheckStart->SetText("");
    // Emptying the field reports nothing and leaves the start byte at 6; the error comes when a
    // method is chosen.
    EXPECT_EQ(StartByte(), 6);
    Choose(0);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "'' is not a valid integer value.");
    // The caption and the start controls follow the choice before the field is read.
    EXPECT_EQ(w->rgCheckType->title(), "Checksum Type : (Currently Kurzweil)");
}

TEST_F(SysexWindow, ReplaceChecksumUpdatesLineClipboardAndStatus) {
    // Start byte 5 makes the computed 41 differ from the 00 in the line, so the replacement is
    // visible.
    w->eCheckStart->SetText("5");
    Paste(w->eMidiString, kRolandOldSum);
    EXPECT_EQ(Caption(), "Checksum : 41");
    QTest::mouseClick(w->bReplaceChkSum, Qt::LeftButton);
    EXPECT_EQ(Line(), kRoland);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kRoland);
    EXPECT_EQ(Caption(), "Checksum : 41");
    EXPECT_FALSE(w->eMidiString->hasSelectedText());
    EXPECT_EQ(w->eMidiString->cursorPosition(), 0);
    EXPECT_EQ(w->StatusBar1->currentMessage(), "Sysex message copied to clipboard.");
    EXPECT_TRUE(w->Timer1->Enabled());
    // Fires the timer directly instead of waiting out its interval; the wait below then lets
    // events run until the resting text is back and fails after eight seconds.
    kavrel::tk::testing::FireTimer(w->Timer1); // its interval is pinned by the window key tests
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w->StatusBar1->currentMessage().toStdString() == TfMain::RestingText; },
        8000));
    EXPECT_FALSE(w->Timer1->Enabled());
}

struct NoChecksumCase {
    const char* line;
    // Printed when the line comparison fails, to tell which case broke.
    const char* why;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class ReplaceWithoutChecksum : public SysexWindow,
                               public ::testing::WithParamInterface<NoChecksumCase> {};

TEST_P(ReplaceWithoutChecksum, LeavesLineAndClipboardAlone) {
    Paste(w->eMidiString, kRoland); // an earlier complete message leaves a checksum behind
    ASSERT_EQ(CheckSum(), 0x01);
    QGuiApplication::clipboard()->setText("untouched");
    Paste(w->eMidiString, GetParam().line);
    // Taken after the paste, because evaluating a complete line may rewrite its spacing and
    // capitals.
    const std::string before = Line();
    // Set once more after the paste, so that the later check concerns the button click alone.
    QGuiApplication::clipboard()->setText("untouched");
    QTest::mouseClick(w->bReplaceChkSum, Qt::LeftButton);
    EXPECT_EQ(Line(), before) << GetParam().why;
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");
    EXPECT_EQ(w->StatusBar1->currentMessage(), "No complete SysEx message to update.");
    EXPECT_TRUE(w->Timer1->Enabled());
    EXPECT_EQ(CheckSum(), 0x01); // kept from the last message that had one
}

// Lines are split in pairs from the left: 0F7 gives the byte 0F and a lone 7, so text ending in
// the characters F7 need not end in the byte F7. The third case has three bytes, too few for start
// byte 6.
INSTANTIATE_TEST_SUITE_P(
    Mend, ReplaceWithoutChecksum,
    ::testing::Values(NoChecksumCase{"F0 41 10 42 12", "incomplete"},
                      NoChecksumCase{"F0 4 F7", "stopped at a lone digit"},
                      NoChecksumCase{"F0 41 F7", "too short for the method"},
                      NoChecksumCase{"F0 41 10 0F7", "F7 only from a lone digit"},
                      NoChecksumCase{"F0 41 10 42 12 40 00 7F 00 41 F7 0F7",
                                     "a checksum, but a lone digit at the end"}));

struct RunTogetherCase {
    const char* line;
    const char* start;
    const char* fixed;
    const char* checksum;
};

class ReplaceRunTogether : public SysexWindow,
                           public ::testing::WithParamInterface<RunTogetherCase> {};

// Only the two characters of the byte before the closing F7 change, however the bytes are
// spaced; the line then evaluates to the checksum it carries.
TEST_P(ReplaceRunTogether, ReplacesOnlyTheByteBeforeF7) {
    const RunTogetherCase& c = GetParam();
    // Set before the paste so that the line is evaluated with the start byte of the case.
    w->eCheckStart->SetText(c.start);
    Paste(w->eMidiString, c.line);
    QTest::mouseClick(w->bReplaceChkSum, Qt::LeftButton);
    EXPECT_EQ(Line(), c.fixed);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.fixed);
    EXPECT_EQ(w->StatusBar1->currentMessage(), "Sysex message copied to clipboard.");
    EXPECT_EQ(Caption(), std::string("Checksum : ") + c.checksum);
}

// In the third case F0 + F1 = 481, which is 97 modulo 128, and 128 - 97 = 31 = hex 1F replaces F2
// without adding spaces. The first two cases differ by one extra 00, which does not change the
// sum.
INSTANTIATE_TEST_SUITE_P(Mend, ReplaceRunTogether,
                         ::testing::Values(RunTogetherCase{"F0 41 10 42 12 40 00 7F 00 0000F7", "5",
                                                           "F0 41 10 42 12 40 00 7F 00 0041F7",
                                                           "41"},
                                           RunTogetherCase{"F0 41 10 42 12 40 00 7F 00 00F7", "5",
                                                           "F0 41 10 42 12 40 00 7F 00 41F7", "41"},
                                           RunTogetherCase{"F0F1F2F7", "0", "F0F11FF7", "1F"},
                                           RunTogetherCase{kRolandOldSum, "5", kRoland, "41"}));

TEST_F(SysexWindow, BulkDumpOfOneHundredThousandBytesGetsItsChecksum) {
    std::string line = "F0 41 10 42 12";
    unsigned sum = 0;
    // Five header bytes, 99993 data bytes, the placeholder 00 and F7 make 100000 bytes, or 299999
    // characters with the spaces. The first data byte has index 5, before start byte 6, so it is
    // left out of the sum.
    for (int i = 0; i < 100000 - 7; ++i) {
        const int b = (i * 13) & 0x7F;
        line += ' ' + kavrel::text::IntToHex(b, 2);
        if (i >= 1)
            sum += static_cast<unsigned>(b);
    }
    line += " 00 F7";
    Paste(w->eMidiString, line);
    EXPECT_EQ(Line(), line); // nothing cut at any length limit
    EXPECT_EQ(ByteCount(), 100000);
    // The mask covers a sum that divides evenly by 128: 128 - 0 would be 128, and the mask turns
    // it into 0.
    EXPECT_EQ(CheckSum(), (128 - sum % 128) & 0x7F);
    EXPECT_EQ(Caption(), "Checksum : " + kavrel::text::IntToHex(CheckSum(), 2));
}

} // namespace
