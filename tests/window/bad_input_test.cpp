// Bad input of every kind, typed or pasted into the real window, and what each produces.
// Each row states the field text afterwards: whatever was typed stays, except what the
// fields are made to drop (filtered keys, typing limits, clamps, the start byte fallback,
// the tidying of a complete SysEx line).
#include "Main.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/QtText.h"
#include "toolkit/RadioGroup.h"
#include "typing.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kavrel::tk::Edit;
using kavrel::tk::testing::ErrorLog;

// The way in decides which guards the input meets. Typing and Ctrl+V arrive as key codes and can
// be filtered: Ctrl+V in the decimal field leaves it empty. Shift+Insert brings any text past that
// filter, though a field's length limit still cuts it.
enum class How {
    Type,        // click at the end of the field and type each character code
    CtrlV,       // click at the end and press Ctrl+V (a typed code 22)
    ShiftInsert, // click at the end and paste with Shift+Insert (no key filter)
    Replace,     // Ctrl+A, then Ctrl+V: the whole line replaced by the clipboard
};

struct Row {
    const char* kind;
    // A pointer to member, because the table is built before any window exists; Apply and the test
    // body bind it to the window of the current test.
    Edit* TfMain::*field;
    How how;
    // Windows-1252 bytes, not UTF-8. Text with a zero byte is built with an explicit length, since
    // a plain literal would end there.
    std::string input;
    std::string text;  // the field afterwards
    std::string error; // the error box text; empty for none
    // Empty means the value is not checked, which differs from an expected 0. For example, code
    // 0xE9 in the character field gives 65513: as a signed byte it is -23, and 65536 - 23 = 65513.
    std::optional<std::int32_t> value;
    std::string caption; // the checksum caption; empty when not looked at
    // Start byte text set before the input; null keeps the window's default. A negative start sums
    // from the first byte: for kRoland with -5 the nine bytes before the checksum add up to 596,
    // 596 mod 128 is 84, and 128 - 84 = 44 = 2C.
    const char* start = nullptr;
    // Index into the checksum types, set before the input; -1 leaves the window's choice alone.
    int method = -1;
    bool pressReplaceCs = false; // press Replace CS after the input
};

// Without this gtest would dump the bytes of a row, so a failure names the row by its kind
// instead.
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.kind;
}

// Positions count from 0 and the byte before F7 is left out of the sum. From byte 6 the sum is 00
// + 7F + 00 = 127, giving 01; from byte 5 the 40 joins in, 191 mod 128 is 63, and 128 - 63 = 65 =
// 41, the checksum stored here. Must stay above kRows, which reads it while being initialized.
const std::string kRoland = "F0 41 10 42 12 40 00 7F 00 41 F7";

// The box text for a rejected number: the parsed text, quoted; a text of more than 60
// characters by its first 60 and an ellipsis.
std::string Bad(const std::string& parsed) {
    // Exactly 60 characters are still quoted whole; the 61st brings in the cut and the ellipsis
    // byte.
    const std::string quoted = parsed.size() > 60 ? parsed.substr(0, 60) + "\x85" : parsed;
    return "'" + quoted + "' is not a valid integer value.";
}

// A long dump in lower case with doubled spaces, and the tidied line the window keeps.
std::string LongDump(bool tidied) {
    // Both forms hold the same bytes, so they share one checksum. The 50000 bytes of 01 begin at
    // position 6 and sum to 50000; mod 128 that is 80, and 128 - 80 = 48 = 30, the caption the
    // table expects.
    const std::string gap = tidied ? " " : "  ";
    std::string s = tidied ? "F0 41 10 42 12 40" : "f0 41 10 42 12 40";
    for (int i = 0; i < 50000; ++i)
        s += gap + "01";
    return s + gap + "00" + gap + (tidied ? "F7" : "f7");
}

// A rejected number leaves the value at 0 and the text in place, while text cut by a limit is read
// as cut: 12345 pasted into the MSB field becomes 123, worth 123 * 128. Emptying a field is no
// error and keeps the last value, so 5 and a backspace leave 5. Nine hex digits are rejected with
// $123456789 but accepted when the extra ones are leading zeros.
const Row kRows[] = {
    // The value fields.
    {"EmptyAfterBackspace", &TfMain::eDec, How::Type, "5\b", "", "", 5, ""},
    {"LoneMinus", &TfMain::eDec, How::Type, "-", "-", "", 0, ""},
    {"LonePlus", &TfMain::eMSB, How::Type, "+", "+", Bad("+"), 0, ""},
    {"LoneDollar", &TfMain::eMSB, How::Type, "$", "$", Bad("$"), 0, ""},
    {"LoneX", &TfMain::eLSB, How::Type, "x", "x", Bad("x"), 0, ""},
    {"LoneZeroX", &TfMain::eMSB, How::Type, "0x", "0x", Bad("0x"), 0, ""},
    {"Int32OverflowPasted", &TfMain::eDec, How::ShiftInsert, "2147483648", "2147483648",
     Bad("2147483648"), 0, ""},
    {"Int32UnderflowPasted", &TfMain::eDec, How::ShiftInsert, "-2147483649", "-2147483649",
     Bad("-2147483649"), 0, ""},
    {"TypedOverflowIsClamped", &TfMain::eDec, How::Type, "9999999", "65535", "", 65535, ""},
    {"NinthHexDigit", &TfMain::eDec, How::ShiftInsert, "$123456789", "$123456789",
     Bad("$123456789"), 0, ""},
    {"NineHexDigitsWithLeadingZero", &TfMain::eDec, How::ShiftInsert, "0x000000001", "0x000000001",
     "", 1, ""},
    {"AllBitsSetHex", &TfMain::eDec, How::ShiftInsert, "$FFFFFFFF", "$FFFFFFFF", "", -1, ""},
    {"NonHexKeysInHex", &TfMain::eHex, How::Type, "g1h-", "1", "", 1, ""},
    {"FifthHexDigit", &TfMain::eHex, How::Type, "12345", "1234", "", 0x1234, ""},
    {"AccentedLetterInDecimal", &TfMain::eDec, How::Type,
     "1\xE9"
     "2",
     "12", "", 12, ""},
    {"AccentedLetterInHex", &TfMain::eHex, How::Type, "A\xE9", "A", "", 10, ""},
    // Released, the key of a character without a virtual-key code reads nothing yet.
    {"AccentedLetterInMsb", &TfMain::eMSB, How::Type, "\xE9", "\xE9", "", 0, ""},
    {"CodeAbove127InCharacter", &TfMain::eChar, How::Type, "\xE9", "\xE9", "", 65513, ""},
    {"UndefinedWindows1252Code", &TfMain::eChar, How::Type, "\x81", "", "", 0, ""},
    {"CodeZeroInCharacter", &TfMain::eChar, How::Type, std::string("A\0", 2), "", "", 0, ""},
    {"BackspaceInCharacter", &TfMain::eChar, How::Type, "\b", "\b", "", 8, ""},
    {"ControlLetterInMsb", &TfMain::eMSB, How::Type, "\x02", "", "", 0, ""},
    {"EnterInDecimal", &TfMain::eDec, How::Type, "7\r", "7", "", 7, ""},
    {"CtrlVInDecimal", &TfMain::eDec, How::CtrlV, "123", "", "", 0, ""},
    {"CtrlVInHex", &TfMain::eHex, How::CtrlV, "12", "", "", 0, ""},
    {"CtrlVInCharacter", &TfMain::eChar, How::CtrlV, "xyz", "\x16", "", 22, ""},
    {"PasteBeyondMsbLimit", &TfMain::eMSB, How::CtrlV, "12345", "123", "", 123 * 128, ""},
    {"PasteBeyondHexMsbLimit", &TfMain::eHexMSB, How::ShiftInsert, "abc", "AB", "", 0, ""},
    {"PasteIntoCharacter", &TfMain::eChar, How::ShiftInsert, "xyz", "x", "", 0, ""},
    {"TrailingSpace", &TfMain::eMSB, How::ShiftInsert, "5 ", "5 ", Bad("5 "), 0, ""},
    {"LeadingSpaces", &TfMain::eMSB, How::ShiftInsert, " 5", " 5", "", 5 * 128, ""},
    {"CodeZeroPasted", &TfMain::eMSB, How::ShiftInsert, std::string("1\0", 2),
     std::string("1\0", 2), Bad(std::string("1\0", 2)), 0, ""},
    {"SignBeforePrefix", &TfMain::eLSB, How::ShiftInsert, "-$5", "-$5", Bad("-$5"), 0, ""},
    {"SixtyCharacterNumber", &TfMain::eDec, How::ShiftInsert, std::string(60, '1'),
     std::string(60, '1'), "'" + std::string(60, '1') + "' is not a valid integer value.", 0, ""},
    {"HugeBadNumberPasted", &TfMain::eDec, How::ShiftInsert, std::string(1 << 20, '9') + "x",
     std::string(1 << 20, '9') + "x",
     "'" + std::string(60, '9') + "\x85' is not a valid integer value.", 0, ""},
    // The SysEx line.
    {"OnlySpaces", &TfMain::eMidiString, How::Replace, "   ", "   ", "", {}, "Checksum : ??"},
    {"LoneDigit",
     &TfMain::eMidiString,
     How::Replace,
     "F0 4 F7",
     "F0 4 F7",
     "",
     {},
     "Checksum : ??"},
    {"NonHexLetter",
     &TfMain::eMidiString,
     How::Replace,
     "F0 41 G7",
     "F0 41 G7",
     "",
     {},
     " Checksum : Error "},
    {"CodeAbove127InLine",
     &TfMain::eMidiString,
     How::Replace,
     "F0 \xE9 F7",
     "F0 \xE9 F7",
     "",
     {},
     " Checksum : Error "},
    {"TabInsideLine",
     &TfMain::eMidiString,
     How::Replace,
     "F0\t41 10 F7",
     "F0\t41 10 F7",
     "",
     {},
     " Checksum : Error "},
    {"ControlCodesAroundLine",
     &TfMain::eMidiString,
     How::Replace,
     "\x01\x02" + kRoland + "\x1f",
     kRoland,
     "",
     {},
     "Checksum : 01"},
    {"Code8InStoredByte",
     &TfMain::eMidiString,
     How::Replace,
     "F0 41 \b5 00 F7",
     "F0 41 \b5 00 F7",
     Bad("0x\b5"),
     {},
     "Checksum : ??",
     nullptr,
     2},
    {"Code8BeforeStartByte",
     &TfMain::eMidiString,
     How::Replace,
     "F0 \b1 10 42 12 40 00 7F 00 41 F7",
     "F0 \b1 10 42 12 40 00 7F 00 41 F7",
     "",
     {},
     "Checksum : 01"},
    {"StartByteFarBeyondLine",
     &TfMain::eMidiString,
     How::Replace,
     kRoland,
     kRoland,
     "",
     {},
     "Checksum : ??",
     "100"},
    {"StartByteLargestInteger",
     &TfMain::eMidiString,
     How::Replace,
     kRoland,
     kRoland,
     "",
     {},
     "Checksum : ??",
     "2147483647"},
    {"StartByteNegative",
     &TfMain::eMidiString,
     How::Replace,
     kRoland,
     kRoland,
     "",
     {},
     "Checksum : 2C",
     "-5"},
    {"ChecksumByteRunTogether",
     &TfMain::eMidiString,
     How::Replace,
     "F0 41 10 42 12 40 00 7F 00 0000F7",
     "F0 41 10 42 12 40 00 7F 00 0041F7",
     "",
     {},
     "Checksum : 41",
     "5",
     -1,
     true},
    {"LoneDigitAfterClosingF7",
     &TfMain::eMidiString,
     How::Replace,
     "F0 41 10 42 12 40 00 7F 00 00 F7 0F7",
     "F0 41 10 42 12 40 00 7F 00 00 F7 0F7",
     "",
     {},
     "Checksum : 41",
     "5",
     -1,
     true},
    {"StartTextNotANumber", &TfMain::eCheckStart, How::ShiftInsert, "zz", "6", "", {}, ""},
    {"StartTextOverflow", &TfMain::eCheckStart, How::ShiftInsert, "99999999999", "6", "", {}, ""},
    {"HugeGarbageLine",
     &TfMain::eMidiString,
     How::Replace,
     std::string(1 << 20, 'Z'),
     std::string(1 << 20, 'Z'),
     "",
     {},
     " Checksum : Error "},
    {"HugeUntidyDump",
     &TfMain::eMidiString,
     How::Replace,
     LongDump(false),
     LongDump(true),
     "",
     {},
     "Checksum : 30"},
};

// Gives each row a window and an error log of its own, so no row sees what another has typed.
class BadInput : public kavrel::testing::WindowFixture, public ::testing::WithParamInterface<Row> {
protected:
    void Apply(const Row& r) {
        // Checksum type and start byte go in first, so that the line is worked out under the row's
        // settings when it arrives.
        if (r.method >= 0)
            w->rgCheckType->SetItemIndex(r.method);
        if (r.start)
            w->eCheckStart->SetText(r.start);
        Edit* e = w.get()->*r.field;
        // ToQt maps each byte to its Windows-1252 character, so codes above 127 reach the
        // clipboard as intended. Rows that type simply leave the clipboard unused.
        QGuiApplication::clipboard()->setText(kavrel::tk::ToQt(r.input));
        if (r.how == How::Replace) {
            e->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
            // Ctrl+A has already covered the old text, so the click and the move to the end below
            // are not wanted.
            return;
        }
        QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(e->width() - 2, e->height() / 2));
        // The click gives the field the focus but may put the cursor anywhere in the text; this
        // moves it to the end and, with false, selects nothing.
        e->end(false);
        switch (r.how) {
        case How::Type:
            kavrel::testing::TypeCodes(e, r.input);
            break;
        case How::CtrlV:
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
            break;
        // Only ShiftInsert gets here, because Replace has returned above.
        default:
            QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
            break;
        }
    }
    void Finish(const Row& r) {
        // Runs after Apply, as the button works on the line that has just been entered.
        if (r.pressReplaceCs)
            QTest::mouseClick(w->bReplaceChkSum, Qt::LeftButton);
    }
};

TEST_P(BadInput, ProducesWhatItShould) {
    const Row& r = GetParam();
    Apply(r);
    Finish(r);
    // Read after Finish, so a row that presses the button is compared with the rewritten line.
    const std::string text = (w.get()->*r.field)->Text();
    // Some rows hold a megabyte of text, which a failed EXPECT_EQ would print in full; for these
    // only the sizes and a fixed message appear.
    if (text.size() > 200 || r.text.size() > 200) { // keep a failure readable
        EXPECT_EQ(text.size(), r.text.size());
        EXPECT_TRUE(text == r.text) << "long text differs";
    } else {
        EXPECT_EQ(text, r.text);
    }
    if (r.error.empty()) {
        // The streamed part is evaluated only when the check fails, and then the list has a first
        // element.
        EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
    } else {
        // Each released key reads the field again: Shift+Insert releases two.
        const std::size_t reads = r.how == How::ShiftInsert ? 2 : 1;
        // The whole list is compared, so a missing or an extra box fails as well as a wrong text.
        // With Shift+Insert the same error is expected twice.
        EXPECT_EQ(errors.messages, std::vector<std::string>(reads, r.error));
    }
    if (r.value) {
        EXPECT_EQ(Value(), *r.value);
    }
    if (!r.caption.empty()) {
        EXPECT_EQ(w->lCheckSum->Caption(), r.caption);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             // The kind becomes part of the test name, so it must be unique in the
                             // table and consist of letters, digits and underscores only, as gtest
                             // requires.
                             return std::string(row.param.kind);
                         });

} // namespace
