// What a screen reader hears from the real window, read through QAccessible.
#include "Main.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/RadioGroup.h"
#include "toolkit/Slider.h"
#include "toolkit/StatusBar.h"
#include "toolkit/UpDown.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failure messages; gtest finds this next to QString.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A widget without an interface yields a marker text instead of a null dereference, so the
// comparison fails with a readable reason. The interface belongs to QAccessible and must not be
// deleted here.
QString Read(QWidget* widget, QAccessible::Text which) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(which) : QStringLiteral("<no accessible interface>");
}
QString Name(QWidget* widget) {
    return Read(widget, QAccessible::Name);
}
QString Description(QWidget* widget) {
    return Read(widget, QAccessible::Description);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own. The window w and
// helpers such as Retype are inherited.
class Accessibility : public kavrel::testing::WindowFixture {};

TEST_F(Accessibility, EveryControlIsNamedForWhatItIs) {
    // The controls are of different classes, so the pairs hold them as QWidget pointers, which is
    // all that Name needs.
    const std::pair<QWidget*, const char*> expected[] = {
        {w->eDec, "Decimal"},
        {w->eHex, "Hexadecimal"},
        {w->eMSB, "MSB"},
        {w->eLSB, "LSB"},
        {w->eHexMSB, "Hex MSB"},
        {w->eHexLSB, "Hex LSB"},
        {w->eChar, "Character"},
        {w->tbNote, "MIDI note"},
        {w->eMidiString, "SysEx message"},
        {w->eCheckStart, "Start byte"},
        {w->udCheckStart, "Start byte stepper"},
        {w->bReplaceChkSum, "Replace checksum"},
        {w->rgCheckType, "Checksum type"},
        {w->StatusBar1, "Status"},
    };
    for (const auto& [widget, name] : expected)
        EXPECT_EQ(Name(widget), QString::fromLatin1(name)) << widget->objectName().toStdString();
}

TEST_F(Accessibility, HintsAreTheDescriptions) {
    EXPECT_EQ(Description(w->eDec), QStringLiteral("Maximum 65535 or negative numbers to -32768"));
    EXPECT_EQ(Description(w->eHex), QStringLiteral("Maximum 0xFFFF"));
    EXPECT_EQ(Description(w->eMSB), QStringLiteral("Maximum number 16,383  = 127 127 in 14bits"));
    EXPECT_EQ(Description(w->eHexLSB),
              QStringLiteral("Maximum number 16,383  0x3FFF = 7F 7F in 14bits"));
    // Only a telling part of these two hints is checked, so the rest of their wording can change
    // without breaking the test.
    EXPECT_TRUE(Description(w->eMidiString).startsWith(QStringLiteral("When editing")));
    EXPECT_TRUE(Description(w->rgCheckType).contains(QStringLiteral("Roland")));
    // Every description is the hint the mouse shows, so both audiences get the same help.
    for (QWidget* widget : {static_cast<QWidget*>(w->eDec), static_cast<QWidget*>(w->eLSB),
                            static_cast<QWidget*>(w->eHexMSB), static_cast<QWidget*>(w->tbNote)})
        EXPECT_EQ(Description(widget), widget->toolTip()) << widget->objectName().toStdString();
}

TEST_F(Accessibility, FieldsReportTheirValue) {
    // 300 is 0x12C, and split into 7-bit halves it is 2 * 128 + 44. Typing into the decimal field
    // must update the values that the other fields report, not only their painted text.
    Retype(w->eDec, QStringLiteral("300"));
    QAccessibleInterface* hex = QAccessible::queryAccessibleInterface(w->eHex);
    // The pointer is used directly below, so a missing interface has to end the test here.
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(hex->role(), QAccessible::EditableText);
    EXPECT_EQ(hex->text(QAccessible::Value), QStringLiteral("12C"));
    EXPECT_EQ(Read(w->eMSB, QAccessible::Value), QStringLiteral("2"));
    EXPECT_EQ(Read(w->eLSB, QAccessible::Value), QStringLiteral("44"));
}

// A display's name joins a fixed prefix to the text it currently shows, so it must change with
// each new value.
TEST_F(Accessibility, DisplaysSayWhatTheyAreAndWhatTheyShow) {
    Retype(w->eDec, QStringLiteral("60"));
    EXPECT_EQ(Name(w->lNote), QStringLiteral("Note name: C4"));
    // The digits are taken from the label itself, which ties the name to what is on screen. The
    // next check pins the low byte: 60 is 0011:1100.
    EXPECT_EQ(Name(w->lBin), QStringLiteral("16-bit binary: ") + w->lBin->text());
    EXPECT_TRUE(Name(w->lBin).endsWith(QStringLiteral("0011:1100")));
    EXPECT_EQ(Name(w->l14Bin), QStringLiteral("14-bit binary: ") + w->l14Bin->text());

    QTest::mouseClick(w->eMidiString, Qt::LeftButton);
    // Selects the old line so that the first typed character replaces it and nothing is left in
    // front of F0.
    w->eMidiString->selectAll();
    QTest::keyClicks(w->eMidiString, QStringLiteral("F0 41 10 42 12 40 00 7F 00 00 F7"));
    EXPECT_EQ(Name(w->lCheckSum), QStringLiteral("Checksum : 01")); // from byte 6: 128 - 7F
}

// The description has to come and go together with the red colour. 300 is too large for a
// character or a note but not for 14 bits, so two captions are flagged and the third is not; 65
// fits them all and clears the flags.
TEST_F(Accessibility, OutOfRangeIsSaidNotOnlyShownInRed) {
    EXPECT_EQ(Name(w->lCharacter), QStringLiteral("Character caption"));
    EXPECT_EQ(Description(w->lCharacter), QString());

    Retype(w->eDec, QStringLiteral("300"));
    // Confirms first that the caption is in its red state, so that the description is compared
    // with the colour it stands for.
    ASSERT_EQ(w->lCharacter->Color(), QColor(255, 0, 0));
    EXPECT_EQ(Description(w->lCharacter), QStringLiteral("out of range"));
    EXPECT_EQ(Description(w->lMidiNote), QStringLiteral("out of range"));
    EXPECT_EQ(Description(w->lMidi14), QString()); // 300 fits in 14 bits

    Retype(w->eDec, QStringLiteral("65"));
    EXPECT_NE(w->lCharacter->Color(), QColor(255, 0, 0));
    EXPECT_EQ(Description(w->lCharacter), QString());
    EXPECT_EQ(Description(w->lMidiNote), QString());
}

TEST_F(Accessibility, AllThreeCaptionsFlagTheLargestValue) {
    // 20000 is above 16383, the largest 14-bit number, so the 14-bit caption joins the two that
    // 300 already flags.
    Retype(w->eDec, QStringLiteral("20000"));
    for (QWidget* caption : {w->lMidi14, w->lCharacter, w->lMidiNote})
        EXPECT_EQ(Description(caption), QStringLiteral("out of range"))
            << caption->objectName().toStdString();
}

} // namespace
