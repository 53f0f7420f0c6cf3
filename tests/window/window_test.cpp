// The real window driven with key and mouse events, as a user drives it.
#include "Main.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/RadioGroup.h"
#include "toolkit/Slider.h"
#include "toolkit/StatusBar.h"
#include "toolkit/UpDown.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPainter>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

using kavrel::tk::Edit;
using kavrel::tk::testing::ErrorLog;

// Resting background of the three range labels; ExpectShown expects this colour or kRed for each
// of them, with no third state.
const QColor kPanel(166, 210, 255);
const QColor kRed(255, 0, 0);

class Window : public kavrel::testing::WindowFixture {
protected:
    std::string Text(Edit* e) const { return e->Text(); }
};

// The seven value fields and the labels as one snapshot, to compare against expectations.
struct Shown {
    // Tests fill this by position, and all seven texts share one type, so two swapped values still
    // compile. The order is decimal, hex, the two decimal halves, the two hex halves, then the
    // note name. The character field is not part of it and is checked separately.
    const char *dec, *hex, *msb, *lsb, *hexMsb, *hexLsb, *note;
    int slider;
    bool redMidi14, redCharacter, redNote;
};

// Uses EXPECT throughout, so one wrong field does not hide the others. Only the final state is
// compared; nothing here changes the window.
void ExpectShown(const TfMain& w, const Shown& s) {
    EXPECT_EQ(w.eDec->Text(), s.dec);
    EXPECT_EQ(w.eHex->Text(), s.hex);
    EXPECT_EQ(w.eMSB->Text(), s.msb);
    EXPECT_EQ(w.eLSB->Text(), s.lsb);
    EXPECT_EQ(w.eHexMSB->Text(), s.hexMsb);
    EXPECT_EQ(w.eHexLSB->Text(), s.hexLsb);
    EXPECT_EQ(w.lNote->Caption(), s.note);
    EXPECT_EQ(w.tbNote->Position(), s.slider);
    EXPECT_EQ(w.lMidi14->Color(), s.redMidi14 ? kRed : kPanel);
    EXPECT_EQ(w.lCharacter->Color(), s.redCharacter ? kRed : kPanel);
    EXPECT_EQ(w.lMidiNote->Color(), s.redNote ? kRed : kPanel);
}

TEST_F(Window, StartsWithEmptyFieldsAndTheRolandMethod) {
    EXPECT_EQ(w->windowTitle(), "Kavrel - V1.1");
    EXPECT_EQ(w->size(), QSize(746, 216));
    // The field's object name goes into the failure message, because the loop would otherwise not
    // tell which edit was filled.
    for (Edit* e : {w->eDec, w->eHex, w->eMSB, w->eLSB, w->eHexMSB, w->eHexLSB, w->eChar})
        EXPECT_EQ(e->Text(), "") << e->objectName().toStdString();
    EXPECT_FALSE(w->lBin->isVisible());
    EXPECT_FALSE(w->l14Bin->isVisible());
    EXPECT_EQ(w->lBin->Caption(), "????:???? - ????:????");
    EXPECT_EQ(w->lNote->Caption(), "C#-1");
    EXPECT_EQ(w->rgCheckType->ItemIndex(), 1);
    EXPECT_EQ(w->rgCheckType->title(), "Checksum Type : (Currently Roland)");
    EXPECT_EQ(StartByte(), 6);
    EXPECT_EQ(w->lCheckSum->Caption(), " Checksum : Error ");
    EXPECT_EQ(w->lCheckSum->Color(), QColor(255, 255, 0));
    EXPECT_EQ(w->lCheckSum->FontColor(), kRed);
    EXPECT_FALSE(w->bReplaceChkSum->isVisible());
    EXPECT_TRUE(w->eMidiString->hasFocus());
    // Equal texts mean the whole line is selected, so the first key typed replaces it.
    EXPECT_EQ(w->eMidiString->selectedText(), w->eMidiString->text());
    EXPECT_EQ(w->StatusBar1->currentMessage().toStdString(), TfMain::RestingText);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(Window, NoCaptionClipsItsTextWithTheFallbackFont) {
    for (auto* label : w->findChildren<kavrel::tk::Label*>()) {
        if (label == w->lCheckSum) // sizes itself to its text
            continue;
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->objectName().toStdString();
        EXPECT_LE(label->sizeHint().height(), label->height() + 3)
            << label->objectName().toStdString();
    }
    // The note label has a fixed size: the widest note names must fit too.
    for (const int note : {1, 3, 8, 10, 13, 15}) {
        // Accidentals in octave -1 give long names such as "C#-1" for note 1, against two
        // characters for "G9". Each step relies on the caption following the slider; otherwise the
        // same text would be measured six times.
        w->tbNote->SetPosition(note);
        EXPECT_LE(w->lNote->sizeHint().width(), w->lNote->width()) << w->lNote->Caption();
    }
}

// The captions' classic face, or where it is missing the first metric-compatible one the
// system has: every control of the window shows text in that one family.
TEST_F(Window, EveryControlUsesTheFirstClassicFaceTheSystemHas) {
    const QStringList installed = QFontDatabase::families();
    QString expected;
    for (const char* family : {"MS Sans Serif", "Liberation Sans", "Arial", "Helvetica"}) {
        // The list is in order of preference and the loop stops at the first match, so an
        // installed "Arial" does not count when "Liberation Sans" is there too.
        if (installed.contains(QString::fromLatin1(family), Qt::CaseInsensitive)) {
            expected = QString::fromLatin1(family);
            break;
        }
    }
    if (expected.isEmpty())
        GTEST_SKIP() << "none of the classic faces is installed here";
    // QFontInfo reports the family the system really resolved, while the font's own family() only
    // repeats the name that was asked for.
    for (auto* control : w->findChildren<QWidget*>())
        EXPECT_EQ(QFontInfo(control->font()).family().toStdString(), expected.toStdString())
            << control->objectName().toStdString();
}

TEST_F(Window, ControlsCarryTheirNamesForAutomation) {
    for (const char* name :
         {"Panel1",    "eDec",       "eHex",           "eMSB",        "eLSB",         "eHexMSB",
          "eHexLSB",   "eChar",      "eMidiString",    "eCheckStart", "udCheckStart", "tbNote",
          "lNote",     "lBin",       "l14Bin",         "lMidi14",     "lCharacter",   "lMidiNote",
          "lCheckSum", "lStartByte", "bReplaceChkSum", "rgCheckType", "StatusBar1",   "Label17"})
        EXPECT_NE(w->findChild<QWidget*>(name), nullptr) << name;
    // Looked up as a plain QObject because it is not a widget, so the loop's QWidget search could
    // not find it.
    EXPECT_NE(w->findChild<QObject*>("Timer1"), nullptr);
}

TEST_F(Window, TypingInDecimalRefreshesEveryOtherField) {
    Type(w->eDec, "300");
    EXPECT_EQ(Value(), 300);
    // 300 is 0x12C and splits into seven-bit halves: 2 * 128 + 44, in hex 02 and 2C. The low half,
    // 44, is also the slider position and the note Ab2. 300 fits in 14 bits (at most 16383) but
    // not in a character or a note, so only the last two labels are red.
    ExpectShown(*w, {"300", "12C", "2", "44", "02", "2C", "Ab2", 44, false, true, true});
    // The low half, 44, is the code of the comma.
    EXPECT_EQ(w->eChar->Text(), ",");
    EXPECT_TRUE(w->lBin->isVisible());
    // The first label shows 300 as one 16-bit number, the second shows each seven-bit half in a
    // byte of its own, so their upper bytes differ: 1 against 2.
    EXPECT_EQ(w->lBin->Caption(), "0000:0001 - 0010:1100");
    EXPECT_EQ(w->l14Bin->Caption(), "0000:0010 - 0010:1100");
    // The guard on the typed field is released once its number has been applied.
    EXPECT_EQ(ActiveEdit(), nullptr);
}

TEST_F(Window, DecimalKeyFilterAndClamp) {
    QGuiApplication::clipboard()->setText("123");
    // The letters and the dot are dropped, which leaves 6, 5, 5, 3, 6. The clipboard is filled
    // beforehand so that a paste getting through would show up as extra digits.
    Type(w->eDec, "6a5.5x36");
    QTest::keyClick(w->eDec, Qt::Key_V, Qt::ControlModifier); // no paste in this field
    EXPECT_EQ(Text(w->eDec), "65535"); // "65536" was limited on the last release
    EXPECT_EQ(Value(), 65535);
    ExpectShown(*w, {"65535", "FFFF", "127", "127", "7F", "7F", "G9", 127, true, true, true});
}

TEST_F(Window, LoneMinusKeepsTheGuardUntilFocusLeaves) {
    Type(w->eDec, "300");
    // A minus alone is not yet a number, so the old value stays and the field remains the active
    // edit, which a refresh does not overwrite.
    Retype(w->eDec, "-");
    EXPECT_EQ(Value(), 300);
    EXPECT_EQ(ActiveEdit(), w->eDec);
    // Moving to the slider clears the guard; its refresh then rewrites the decimal field.
    w->tbNote->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ActiveEdit(), nullptr);
    // The slider stands at 44, the low seven bits of 300. One step to 45 changes only those bits,
    // giving 301.
    QTest::keyClick(w->tbNote, Qt::Key_Right);
    EXPECT_EQ(Value(), 301);
    EXPECT_EQ(Text(w->eDec), "301");
}

TEST_F(Window, NegativeValueFoldsWhenTheRefreshMovesTheSlider) {
    // The folding depends on the slider having to move, so the starting position is a precondition
    // of this test.
    ASSERT_EQ(w->tbNote->Position(), 0);
    // The low seven bits of -5 are 123, so the slider moves from 0 to 123, and its change reduces
    // the value to 16 bits: 65536 - 5 = 65531, or FFFB. The decimal field keeps "-5" because it is
    // the one being typed in.
    Type(w->eDec, "-5");
    EXPECT_EQ(Value(), 65531);
    EXPECT_EQ(Text(w->eDec), "-5");
    ExpectShown(*w, {"-5", "FFFB", "127", "123", "7F", "7B", "Eb9", 123, true, true, true});
}

TEST_F(Window, NegativeValueStaysWhenTheSliderAlreadyStandsThere) {
    Type(w->eDec, "123");
    // 123 has already put the slider where -5 needs it. Nothing moves, so nothing folds: the value
    // stays negative, hex shows all 32 bits, and no label turns red because -5 exceeds no upper
    // limit.
    Retype(w->eDec, "-5");
    EXPECT_EQ(Value(), -5);
    ExpectShown(*w, {"-5", "FFFFFFFB", "127", "123", "7F", "7B", "Eb9", 123, false, false, false});
}

TEST_F(Window, MinusThirtyTwoThousandIsNotLimitedButFolds) {
    // Each key is applied as it is typed. At "-3276" the slider stands at 52, and the final 8
    // needs position 0, so it moves and the value folds to 65536 - 32768 = 32768.
    Type(w->eDec, "-32768");
    EXPECT_EQ(Text(w->eDec), "-32768");
    EXPECT_EQ(Value(), 32768);
    EXPECT_EQ(Text(w->eHex), "8000");
    EXPECT_EQ(w->lMidi14->Color(), kRed);
    EXPECT_EQ(w->lCharacter->Color(), kRed);
    EXPECT_EQ(w->lMidiNote->Color(), kRed);
}

TEST_F(Window, UserSliderMoveKeepsTheHighBitsOfANegativeValue) {
    Type(w->eDec, "123");
    Retype(w->eDec, "-5");
    ASSERT_EQ(Value(), -5);
    w->tbNote->setFocus(Qt::TabFocusReason);
    // Must leave the value at -5: the next key is then the only change the window reacts to.
    static_cast<QSlider*>(w->tbNote)->setValue(11); // placed without a notification
    QTest::keyClick(w->tbNote, Qt::Key_Left);       // a user step to 10
    // Clearing the low seven bits of -5 gives -128; adding the new position 10 gives -118, which
    // in 16 bits is 65536 - 118 = 65418.
    EXPECT_EQ(Value(), 65418);
    EXPECT_EQ(Text(w->eDec), "65418");
}

TEST_F(Window, HexFieldFiltersCapitalisesAndLimits) {
    QGuiApplication::clipboard()->setText("12");
    // The g is dropped and the small f's become capitals. Type adds to what the field holds, so
    // the next call continues from FFF, whereas Retype replaces the text.
    Type(w->eHex, "fgFf");
    QTest::keyClick(w->eHex, Qt::Key_V, Qt::ControlModifier); // no paste in this field
    EXPECT_EQ(Text(w->eHex), "FFF");
    Type(w->eHex, "a");
    EXPECT_EQ(Text(w->eHex), "FFFA");
    Type(w->eHex, "9"); // a fifth character does not fit
    EXPECT_EQ(Text(w->eHex), "FFFA");
    EXPECT_EQ(Value(), 65530);
    Retype(w->eDec, "127"); // the slider stands at note 127, so -1 does not fold
    // All low seven bits of -1 are set, which is position 127, where the slider already is. The
    // value stays -1 and its hex form has eight digits.
    Retype(w->eDec, "-1");
    // Text written by the program is not held to the typing limit.
    EXPECT_EQ(Text(w->eHex), "FFFFFFFF");
}

TEST_F(Window, MsbAndLsbFieldsClampTheirOwnNumber) {
    Type(w->eMSB, "200");
    EXPECT_EQ(Text(w->eMSB), "127");
    EXPECT_EQ(Value(), 127 * 128);
    // Only the low half is replaced: 127 * 128 + 127 = 16383, the largest 14-bit value.
    Retype(w->eLSB, "300");
    EXPECT_EQ(Text(w->eLSB), "127");
    EXPECT_EQ(Value(), 16383);
    Retype(w->eMSB, "x7F"); // hexadecimal through the integer text rule
    EXPECT_EQ(Value(), 16383);
    // The dollar sign also marks hexadecimal, so this is 16. The low half keeps its 127 from
    // before, giving 2175.
    Retype(w->eMSB, "$10");
    EXPECT_EQ(Value(), 16 * 128 + 127);
}

TEST_F(Window, HexMsbRemembersTheLastByteItApplied) {
    Type(w->eHexMSB, "0"); // equals the remembered 0: nothing happens, but LSB gets a "0"
    EXPECT_EQ(Text(w->eHexLSB), "0");
    // The decimal field is still empty, which shows that no refresh ran.
    EXPECT_EQ(Text(w->eDec), "");
    // FF is 255 and is limited to 127. The limited number is what gets remembered, and with a low
    // half of 0 the value becomes 16256.
    Retype(w->eHexMSB, "FF");
    EXPECT_EQ(Text(w->eHexMSB), "7F");
    EXPECT_EQ(LastHexMSB, 127);
    EXPECT_EQ(Value(), 127 * 128);
    // An arrow key fails the hex key test, so even new text is not read.
    w->eHexMSB->SetText("01");
    QTest::keyClick(w->eHexMSB, Qt::Key_Left);
    EXPECT_EQ(Value(), 127 * 128);
}

TEST_F(Window, HexLsbFillsAnEmptyMsbAndClamps) {
    Type(w->eHexLSB, "9");
    EXPECT_EQ(Text(w->eHexMSB), "00");
    EXPECT_EQ(Value(), 9);
    // The field now reads 99, which is 153 in hexadecimal and above 127, so it is limited to 7F.
    Type(w->eHexLSB, "9");
    EXPECT_EQ(Text(w->eHexLSB), "7F");
    EXPECT_EQ(LastHexLSB, 127);
    EXPECT_EQ(Value(), 127);
}

TEST_F(Window, SameHexByteTypedAgainChangesNothingEvenAfterTheValueMoved) {
    Type(w->eHexLSB, "9");
    ASSERT_EQ(LastHexLSB, 9);
    // Changing the value through the decimal field leaves the remembered byte at 9. Typing 9 again
    // therefore counts as no change, while A, being 10, differs and is applied.
    Retype(w->eDec, "5");
    Retype(w->eHexLSB, "9");
    EXPECT_EQ(Value(), 5);
    EXPECT_EQ(Text(w->eDec), "5");
    Retype(w->eHexLSB, "A");
    EXPECT_EQ(Value(), 10);
}

TEST_F(Window, CharacterFieldTakesEveryKeyAsASignedByte) {
    Type(w->eChar, "A");
    EXPECT_EQ(Value(), 65);
    EXPECT_EQ(Text(w->eChar), "A");
    // Backspace is taken as character code 8 rather than as an editing key.
    QTest::keyClick(w->eChar, Qt::Key_Backspace);
    EXPECT_EQ(Value(), 8);
    // With the slider already on note 105, code 233 stays negative.
    w->tbNote->SetPosition(105);
    // Built by hand so that the event carries the text é. sendEvent delivers it before returning
    // and does not take ownership, so it can live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
    QApplication::sendEvent(w->eChar, &press);
    EXPECT_EQ(Value(), -23);
    // The text holds one Latin-1 byte, not the two bytes UTF-8 would use.
    EXPECT_EQ(Text(w->eChar), "\xE9");
    EXPECT_EQ(Text(w->eHex), "FFFFFFE9");
}

TEST_F(Window, RejectedNumberReportsTheParsedText) {
    Type(w->eHexMSB, "G"); // G fails the key test: no parse yet
    EXPECT_TRUE(errors.messages.empty());
    // The digit passes the key test, so now the whole text "G1" is parsed, with 0x put in front.
    // The message quotes that prefixed text, not what the field shows.
    Type(w->eHexMSB, "1");
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "'0xG1' is not a valid integer value.");
    // A failed parse leaves the guard on the field.
    EXPECT_EQ(ActiveEdit(), w->eHexMSB);

    Type(w->eMSB, "1a");
    // ASSERT, because the next line indexes the list. One new message means the 1 was accepted
    // alone and only the a made the text invalid.
    ASSERT_EQ(errors.messages.size(), 2u);
    EXPECT_EQ(errors.messages[1], "'1a' is not a valid integer value.");
}

TEST_F(Window, RejectedNumberShowsTheRealErrorBoxAndFocusComesBack) {
    // An empty reporter takes the fixture's logging one out, so the real message box opens.
    kavrel::tk::SetErrorReporter({});
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Has to be set up before typing, since the box opens while Type is still running. The box's
    // properties are copied into locals that are compared after it has gone.
    kavrel::tk::testing::WhenMessageBoxShows([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
    });
    Type(w->eMSB, "q");
    EXPECT_EQ(text, "'q' is not a valid integer value.");
    EXPECT_EQ(title, "Kavrel");
    EXPECT_EQ(icon, QMessageBox::Critical);
    // Focus comes back through the event loop, so the test waits for it, up to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->eMSB->hasFocus(); }, 2000));
    EXPECT_EQ(ActiveEdit(), w->eMSB); // opening the box did not count as leaving the field
}

// A dark system theme: the window keeps its own colours on every control, as the effective
// palettes say and as it is painted.
TEST_F(Window, DarkSystemPaletteLeavesTheWindowsColoursAlone) {
    const QPalette before = QApplication::palette();
    QPalette dark;
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button,
                            QPalette::AlternateBase, QPalette::ToolTipBase})
        dark.setColor(role, QColor(0x24, 0x24, 0x24));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                            QPalette::ToolTipText, QPalette::BrightText})
        dark.setColor(role, QColor(0xC8, 0xC8, 0xC8));
    // The application palette is shared by every test in the process. The destructor puts it back
    // even when the ASSERT further down leaves the test early.
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{before};
    const QColor black(Qt::black), white(Qt::white);
    // Run once for each way of meeting the dark theme; the text in when tells the two apart in a
    // failure.
    auto check = [&](const char* when) {
        for (Edit* e : {w->eDec, w->eHex, w->eMSB, w->eLSB, w->eHexMSB, w->eHexLSB, w->eChar,
                        w->eMidiString, w->eCheckStart}) {
            EXPECT_EQ(e->palette().color(QPalette::Base), white)
                << when << e->objectName().toStdString();
            EXPECT_EQ(e->palette().color(QPalette::Text), black)
                << when << e->objectName().toStdString();
        }
        for (QRadioButton* r : w->rgCheckType->findChildren<QRadioButton*>())
            EXPECT_EQ(r->palette().color(QPalette::WindowText), black) << when;
        EXPECT_EQ(w->rgCheckType->palette().color(QPalette::WindowText), black) << when;
        EXPECT_EQ(w->StatusBar1->palette().color(QPalette::WindowText), black) << when;
        EXPECT_EQ(w->lStartByte->palette().color(QPalette::WindowText), black) << when;
        EXPECT_EQ(w->bReplaceChkSum->palette().color(QPalette::ButtonText), black) << when;

        // As painted: a white field, dark method captions, dark status text.
        const QImage shot = w->grab().toImage();
        // Finds the darkest grey level inside a control, in window coordinates because the picture
        // is of the whole window. Black text gives values near 0; the theme's text colour, 0xC8,
        // is grey 200 and would stay far above the limit of 60 on a light background. QRect's
        // bottom and right are inclusive, hence the <= in the loops.
        auto darkest = [&](QWidget* c) {
            const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
            int least = 255;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    least = std::min(least, qGray(shot.pixel(x, y)));
            return least;
        };
        // A point near the right edge and just below the top, clear of the frame and, as the field
        // is empty in a new window, of any text.
        const QPoint inField = w->eDec->mapTo(w.get(), QPoint(w->eDec->width() - 6, 4));
        EXPECT_EQ(QColor(shot.pixel(inField)), white) << when;
        for (QRadioButton* r : w->rgCheckType->findChildren<QRadioButton*>())
            EXPECT_LT(darkest(r), 60) << when << r->text().toStdString();
        EXPECT_LT(darkest(w->StatusBar1), 60) << when;
    };
    // A window opened under the dark theme, and one already open when it comes.
    w.reset();
    QApplication::setPalette(dark);
    w = std::make_unique<TfMain>();
    ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
    check("opened dark: ");
    // Going back first makes the second call a real change of palette, which the open window then
    // has to withstand.
    QApplication::setPalette(before);
    QApplication::setPalette(dark);
    check("switched to dark: ");
}

} // namespace
