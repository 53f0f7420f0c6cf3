// How the window answers a keyboard user and a few mouse gestures: the Tab chain, control
// chords, capitals, Enter on the button, a click on the slider, the status timer, and
// choosing a method while the start field is empty.
#include "Main.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/RadioGroup.h"
#include "toolkit/Slider.h"
#include "toolkit/StatusBar.h"
#include "toolkit/Timer.h"
#include "toolkit/UpDown.h"
#include "typing.h"
#include "window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavrel::tk::Edit;

const char* const kPromptBytes = "F0 41 7F 00 10 11 3A 2A 1A 0A 3D 2D 1D 0D 64 F7";

class WindowKeys : public kavrel::testing::WindowFixture {
protected:
    // The focused control by name; an item of the radio group as rgCheckType[i].
    std::string Focused() const {
        const QWidget* f = QApplication::focusWidget();
        if (!f)
            return "(none)";
        for (int i = 0; i < w->rgCheckType->Count(); ++i) {
            if (f == w->rgCheckType->Button(i))
                return "rgCheckType[" + std::to_string(i) + "]";
        }
        return f->objectName().toStdString();
    }
    // Presses Tab (or Shift+Tab) `count` times where the focus stands, noting each stop.
    std::vector<std::string> Walk(int count, bool back = false) {
        std::vector<std::string> stops;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                            back ? Qt::ShiftModifier : Qt::NoModifier);
            stops.push_back(Focused());
        }
        return stops;
    }
    void PasteLine(const char* line) { Paste(w->eMidiString, QString::fromLatin1(line)); }
    void Choose(int item) { QTest::mouseClick(w->rgCheckType->Button(item), Qt::LeftButton); }
};

TEST_F(WindowKeys, TabGoesFromTheLineThroughTheChecksumControlsAndRoundToDecimal) {
    ASSERT_EQ(Focused(), "eMidiString");
    ASSERT_FALSE(w->bReplaceChkSum->isVisible()); // the prompt text is no message
    // The group is entered on its selected item; the stepper is never a stop.
    EXPECT_EQ(Walk(10),
              (std::vector<std::string>{"rgCheckType[1]", "eCheckStart", "tbNote", "eDec", "eHex",
                                        "eMSB", "eLSB", "eHexMSB", "eHexLSB", "eChar"}));
    EXPECT_EQ(Walk(1), std::vector<std::string>{"eMidiString"});
    EXPECT_EQ(Walk(4, true), (std::vector<std::string>{"eChar", "eHexLSB", "eHexMSB", "eLSB"}));

    PasteLine(kPromptBytes); // a complete message shows the button
    ASSERT_TRUE(w->bReplaceChkSum->isVisible());
    EXPECT_EQ(Walk(5), (std::vector<std::string>{"rgCheckType[1]", "eCheckStart", "bReplaceChkSum",
                                                 "tbNote", "eDec"}));
    EXPECT_EQ(Walk(5, true), (std::vector<std::string>{"tbNote", "bReplaceChkSum", "eCheckStart",
                                                       "rgCheckType[1]", "eMidiString"}));
}

TEST_F(WindowKeys, ArrowsMoveTheSelectionAndTabFollowsIt) {
    PasteLine(kPromptBytes);
    EXPECT_EQ(Walk(1), std::vector<std::string>{"rgCheckType[1]"});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(Focused(), "rgCheckType[2]");
    EXPECT_EQ(w->rgCheckType->ItemIndex(), 2);
    EXPECT_EQ(w->rgCheckType->title().toStdString(), "Checksum Type : (Currently Midi Assoc.)");
    // The start controls are hidden with this method, so Tab passes them by.
    EXPECT_EQ(Walk(2), (std::vector<std::string>{"bReplaceChkSum", "tbNote"}));
    EXPECT_EQ(Walk(3, true),
              (std::vector<std::string>{"bReplaceChkSum", "rgCheckType[2]", "eMidiString"}));
    // A selection made from code moves the stop too.
    w->rgCheckType->SetItemIndex(0);
    EXPECT_EQ(Walk(1), std::vector<std::string>{"rgCheckType[0]"});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(w->rgCheckType->ItemIndex(), 1);
    EXPECT_EQ(w->lCheckSum->Caption(), "Checksum : 64");
}

// Control chords type their character: the number filters discard it, the character field
// takes it, and plain Backspace, Enter, Escape and Ctrl+V keep their codes.
TEST_F(WindowKeys, ControlChordsAreCharacters) {
    struct Chord {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int code;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Chord chords[] = {
        {Qt::Key_Backspace, ctrl, 127},
        {Qt::Key_Return, ctrl, 10},
        {Qt::Key_Enter, ctrl | Qt::KeypadModifier, 10},
        {Qt::Key_BracketLeft, ctrl, 27},
        {Qt::Key_Backspace, Qt::NoModifier, 8},
        {Qt::Key_Return, Qt::NoModifier, 13},
        {Qt::Key_Escape, Qt::NoModifier, 27},
        {Qt::Key_V, ctrl, 22},
    };
    QGuiApplication::clipboard()->setText("9");
    for (const Chord& c : chords) {
        Type(w->eChar, {});
        QTest::keyClick(w->eChar, c.key, c.mods);
        EXPECT_EQ(Value(), c.code) << "key 0x" << std::hex << c.key;
        EXPECT_EQ(w->eChar->Text(), std::string(1, static_cast<char>(c.code)));
    }
    for (const Chord& c : chords) {
        if (c.mods == Qt::NoModifier)
            continue; // plain Backspace edits these fields; the Escape and Enter keys are inert
        Retype(w->eDec, "123");
        QTest::keyClick(w->eDec, c.key, c.mods);
        EXPECT_EQ(w->eDec->Text(), "123") << "key 0x" << std::hex << c.key;
        Retype(w->eHex, "1AB");
        QTest::keyClick(w->eHex, c.key, c.mods);
        EXPECT_EQ(w->eHex->Text(), "1AB") << "key 0x" << std::hex << c.key;
        EXPECT_EQ(Value(), 0x1AB);
    }
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(WindowKeys, CtrlBackspaceStillDeletesAWordWhereNoFilterRuns) {
    Paste(w->eMidiString, "F0 41 10");
    w->eMidiString->end(false);
    QTest::keyClick(w->eMidiString, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(w->eMidiString->Text(), "F0 41 ");
}

TEST_F(WindowKeys, CapitalsFieldsUpperCaseEightBitLetters) {
    Type(w->eHexMSB, {});
    kavrel::testing::TypeCode(w->eHexMSB, 0xE9); // é
    kavrel::testing::TypeCode(w->eHexMSB, '1');
    EXPECT_EQ(w->eHexMSB->Text(), "\xC9"
                                  "1");
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "'0x\xC9"
                                  "1' is not a valid integer value.");

    // Typing and pasting alike.
    Type(w->eHexLSB, {});
    w->eHexLSB->selectAll();                     // over the "0" that the MSB field wrote
    kavrel::testing::TypeCode(w->eHexLSB, 0xFF); // ÿ
    QGuiApplication::clipboard()->setText(QString(QChar(0x0161))); // š
    QTest::keyClick(w->eHexLSB, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w->eHexLSB->Text(), "\x9F\x8A"); // Ÿ Š
    EXPECT_EQ(errors.messages.size(), 1u);
}

TEST_F(WindowKeys, EnterOnTheFocusedButtonPressesIt) {
    w->eCheckStart->SetText("5");
    PasteLine("F0 41 10 42 12 40 00 7F 00 00 F7");
    ASSERT_EQ(w->lCheckSum->Caption(), "Checksum : 41");
    w->bReplaceChkSum->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->bReplaceChkSum, Qt::Key_Return);
    EXPECT_EQ(w->eMidiString->Text(), "F0 41 10 42 12 40 00 7F 00 41 F7");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "F0 41 10 42 12 40 00 7F 00 41 F7");
    EXPECT_EQ(w->StatusBar1->currentMessage().toStdString(), "Sysex message copied to clipboard.");

    w->Timer1Timer(w->Timer1);
    QTest::keyClick(w->bReplaceChkSum, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(w->StatusBar1->currentMessage().toStdString(), "Sysex message copied to clipboard.");
}

TEST_F(WindowKeys, AClickOnTheSliderThatDoesNotMoveItStillRaisesTheChange) {
    Type(w->eDec, "123");
    Retype(w->eDec, "-5");
    ASSERT_EQ(Value(), -5);
    ASSERT_EQ(w->eHex->Text(), "FFFFFFFB");
    ASSERT_EQ(w->tbNote->Position(), 123);

    QStyleOptionSlider option;
    option.initFrom(w->tbNote);
    option.orientation = w->tbNote->orientation();
    option.minimum = w->tbNote->minimum();
    option.maximum = w->tbNote->maximum();
    option.sliderPosition = w->tbNote->sliderPosition();
    option.sliderValue = w->tbNote->value();
    option.tickPosition = w->tbNote->tickPosition();
    option.tickInterval = w->tbNote->tickInterval();
    option.pageStep = w->tbNote->pageStep();
    option.singleStep = w->tbNote->singleStep();
    option.state |= QStyle::State_Horizontal;
    const QPoint thumb =
        w->tbNote->style()
            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, w->tbNote)
            .center();
    QTest::mouseClick(w->tbNote, Qt::LeftButton, Qt::NoModifier, thumb);
    EXPECT_EQ(w->tbNote->Position(), 123);
    EXPECT_EQ(Value(), 65531);
    EXPECT_EQ(w->eHex->Text(), "FFFB");
    EXPECT_EQ(w->eDec->Text(), "65531");
}

TEST_F(WindowKeys, StatusTimerIsAPreciseFourSecondTimer) {
    PasteLine(kPromptBytes);
    w->bReplaceChkSum->click();
    auto* timer = w->Timer1->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 4000);
    // A coarse timer may fire up to 5 % early or late.
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
}

// With an empty start field, leaving the exclusive-or method must not strand the user: the
// start controls come back so the field can be refilled, and the exclusive-or checksum no
// longer stands for the line.
TEST_F(WindowKeys, ChoosingASumMethodWithAnEmptyStartFieldShowsTheFieldAgain) {
    PasteLine(kPromptBytes);
    Retype(w->eCheckStart, {});
    QTest::keyClick(w->eCheckStart, Qt::Key_Delete);
    ASSERT_EQ(w->eCheckStart->Text(), "");
    Choose(2);
    ASSERT_EQ(w->lCheckSum->Caption(), "Checksum : 3F");
    ASSERT_FALSE(w->eCheckStart->isVisible());

    Choose(1);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "'' is not a valid integer value.");
    EXPECT_TRUE(w->lStartByte->isVisible());
    EXPECT_TRUE(w->eCheckStart->isVisible());
    EXPECT_TRUE(w->udCheckStart->isVisible());
    EXPECT_EQ(w->rgCheckType->title().toStdString(), "Checksum Type : (Currently Roland)");
    EXPECT_EQ(w->lCheckSum->Caption(), "Checksum : ??");

    QGuiApplication::clipboard()->setText("untouched");
    QTest::mouseClick(w->bReplaceChkSum, Qt::LeftButton);
    EXPECT_EQ(w->eMidiString->Text(), kPromptBytes);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "untouched");
    EXPECT_EQ(w->StatusBar1->currentMessage().toStdString(),
              "No complete SysEx message to update.");

    // Refilling the field evaluates the line again with the method now chosen.
    Type(w->eCheckStart, "6");
    EXPECT_EQ(StartByte(), 6);
    EXPECT_EQ(w->lCheckSum->Caption(), "Checksum : 64");
    QTest::mouseClick(w->bReplaceChkSum, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kPromptBytes);
    EXPECT_EQ(w->StatusBar1->currentMessage().toStdString(), "Sysex message copied to clipboard.");
    EXPECT_EQ(errors.messages.size(), 1u);
}

TEST_F(WindowKeys, AnErrorLineKeepsItsCaptionWhenTheStartFieldIsEmpty) {
    PasteLine("F0 41 G7");
    Retype(w->eCheckStart, {});
    QTest::keyClick(w->eCheckStart, Qt::Key_Delete);
    Choose(0);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(w->lCheckSum->Caption(), " Checksum : Error ");
    EXPECT_FALSE(w->bReplaceChkSum->isVisible());
    EXPECT_TRUE(w->eCheckStart->isVisible());
}

// Enter or Esc closes the real error box; the key's release then reaches the field, which
// must not read its text again and reopen the box.
TEST_F(WindowKeys, EnterOrEscClosesTheErrorBoxForGood) {
    kavrel::tk::SetErrorReporter({});
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        int boxes = 0;
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [&boxes, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isActiveWindow())
                return;
            if (++boxes == 1)
                QTest::keyPress(box, key); // the press closes it; the release goes elsewhere
            else
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        poll->start(10);
        ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
        Type(w->eDec, {});
        ASSERT_TRUE(w->eDec->hasFocus());
        QGuiApplication::clipboard()->setText(QStringLiteral("12abc"));
        w->eDec->selectAll();
        w->eDec->Paste();
        QTest::keyClick(w->eDec, Qt::Key_End); // the box, at the key's release
        ASSERT_EQ(boxes, 1) << key;
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->eDec->hasFocus(); }, 2000));
        QTest::keyRelease(w->eDec, key);
        QTest::qWait(50);
        EXPECT_EQ(boxes, 1) << key;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Keys pressed in the field still count: the next one reads the text again.
        QTest::keyClick(w->eDec, Qt::Key_End);
        EXPECT_EQ(boxes, 2) << key;
        delete poll;
        w->eDec->SetText("");
    }
}

} // namespace
