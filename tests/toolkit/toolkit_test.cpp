/*
 * Checks how the toolkit converts text between Windows-1252 bytes and Qt strings, shows exceptions
 * as messages, and turns Qt key events into virtual-key codes and typed bytes. An error thrown in
 * a handler passes to Dispatch, which ends the handler and shows the text after the period rule of
 * ErrorBoxText. An ErrorLog in scope collects those messages; the tests of the real box have none
 * and must arrange their look at the box before raising the error. The application title is shared
 * by the whole process, so a test that changes it sets it back.
 */
#include "text/IntText.h"
#include "toolkit/Dispatch.h"
#include "toolkit/Edit.h"
#include "toolkit/Keys.h"
#include "toolkit/QtText.h"
#include "toolkit_support.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace kavrel::tk {
namespace {

using testing::ErrorLog;

// The codes that Windows-1252 leaves undefined, such as 0x81, must also map to characters of their
// own, or the way back could not restore them.
TEST(ToolkitText, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    const QString q = ToQt(all);
    // One character per byte, with the zero byte at index 0 counted too, so the length is carried
    // and not found by a terminator.
    EXPECT_EQ(q.size(), 256);
    // 0x80 is where Windows-1252 parts from Latin-1: it is the euro sign, U+20AC. 0xE9 is the same
    // in both.
    EXPECT_EQ(q.at(0x80), QChar(0x20AC));
    EXPECT_EQ(q.at(0xE9), QChar(0xE9));
    EXPECT_EQ(FromQt(q), all);
}

TEST(ToolkitText, UnrepresentableCharactersBecomeQuestionMarks) {
    // The literal is split before "b" because a hex escape takes every hex digit that follows, and
    // b is one.
    EXPECT_EQ(FromQt(QString::fromUtf8("a\xE4\xB8\xAD"
                                       "b")),
              "a?b");
    // A character outside the BMP is one "?", not two.
    EXPECT_EQ(FromQt(QString::fromUtf8("\xF0\x9F\x8E\xB9!")), "?!");
    // The euro sign is above 0xFF in Unicode yet has a byte of its own, 0x80, so it must not turn
    // into a question mark.
    EXPECT_EQ(FromQt(QString::fromUtf8("\xE2\x82\xAC")), "\x80");
}

// The rule compares the last character with '.', code 0x2E, and adds a period only if that
// character sorts after it. It is a comparison of codes, not a list of punctuation marks.
TEST(ErrorBoxText, AppendsAPeriodUnlessEndingInPunctuationOrBlank) {
    EXPECT_EQ(ErrorBoxText("'0xG1' is not a valid integer value"),
              "'0xG1' is not a valid integer value.");
    // Empty text has no last character to compare and stays empty.
    EXPECT_EQ(ErrorBoxText(""), "");
    EXPECT_EQ(ErrorBoxText("done."), "done.");
    // '?' is 0x3F, above 0x2E, so it gets a period although it ends a sentence.
    EXPECT_EQ(ErrorBoxText("what?"), "what?.");
    EXPECT_EQ(ErrorBoxText("a-"), "a-");  // '-' sorts before '.'
    EXPECT_EQ(ErrorBoxText("a'"), "a'");  // so does the quote
    EXPECT_EQ(ErrorBoxText("a/"), "a/."); // '/' sorts after '.'
}

TEST(ToolkitDispatch, ShowsTheErrorTextWithThePeriodRule) {
    struct Case {
        std::string thrown;
        std::string shown;
    };
    // '!' (0x21) and ')' (0x29) sort before '.' and stay as they are, while '?' gains a period.
    // The empty text must still produce one message, itself empty.
    const Case cases[] = {
        {"Checksum mismatch", "Checksum mismatch."},
        {"Already ends.", "Already ends."},
        {"Stop!", "Stop!"},
        {"(see above)", "(see above)"},
        {"Really?", "Really?."},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A fresh log for each case, so that the count of one below covers this throw alone.
        ErrorLog log;
        Dispatch([&] { throw std::runtime_error(c.thrown); });
        // ASSERT and not EXPECT, because the next line reads element 0 and must not run on an
        // empty list.
        ASSERT_EQ(log.messages.size(), 1u) << c.thrown;
        EXPECT_EQ(log.messages[0], c.shown);
    }
}

// The exception leaves the handler at the failing call, so the statement after it never runs, but
// it must not leave Dispatch: the checks below it are reached.
TEST(ToolkitDispatch, ConvertErrorEndsTheHandler) {
    ErrorLog log;
    bool finished = false;
    Dispatch([&] {
        text::StrToInt("12x");
        finished = true;
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(log.messages, std::vector<std::string>{"'12x' is not a valid integer value."});
}

// Shortening belongs to the displayed message only. Of the 100001 characters here the message
// quotes the first 60 and then \x85, the Windows-1252 ellipsis, while the exception still carries
// them all.
TEST(ToolkitDispatch, ALongRejectedTextIsQuotedByItsStart) {
    ErrorLog log;
    const std::string number = std::string(100000, '9') + "x";
    std::string thrown;
    Dispatch([&] {
        try {
            text::StrToInt(number);
        } catch (const text::ConvertError& e) {
            thrown = e.text();
            // A bare throw passes on the same exception object, so Dispatch sees the error as if
            // this handler had not looked at it.
            throw;
        }
    });
    EXPECT_EQ(thrown, number) << "the exception keeps the whole text";
    EXPECT_EQ(log.messages, std::vector<std::string>{"'" + std::string(60, '9') +
                                                     "\x85' is not a valid integer value."});
}

TEST(ToolkitDispatch, QuietHandlersShowNothing) {
    ErrorLog log;
    int runs = 0;
    Dispatch([&] { ++runs; });
    // Calling an empty std::function throws std::bad_function_call, so a handler that was never
    // set must end without that error reaching the log.
    Dispatch(std::function<void()>());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(log.messages.empty());
}

TEST(ToolkitDispatch, TitleDefaultsToKavrel) {
    EXPECT_EQ(ApplicationTitle(), "Kavrel");
    // A title that is set is the one read back, until it is set again.
    SetApplicationTitle("Other");
    // The changed title is kept in a local string so that the default can be restored before the
    // checks. Other tests here expect "Kavrel" and would fail if this one left "Other" behind.
    const std::string set = ApplicationTitle();
    SetApplicationTitle("Kavrel");
    EXPECT_EQ(set, "Other");
    EXPECT_EQ(ApplicationTitle(), "Kavrel");
}

// The real box: modal, critical icon, one OK button, captioned with the application title,
// and the focus back where it was, with the field's selection untouched.
TEST(ToolkitDispatch, RealBoxIsModalAndReturnsTheFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new Edit(&window);
    auto* second = new Edit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    // Keyboard focus needs an active window, so without this the focus checks below would mean
    // nothing, and the test stops here.
    ASSERT_TRUE(testing::ShowActive(&window));
    second->SetText("ABCDEF");
    second->setFocus(Qt::MouseFocusReason);
    // Selects two characters from index 1, "BC". A selection that is neither empty nor the whole
    // text shows up any change made when the focus comes back.
    second->setSelection(1, 2);
    int exits = 0;
    // Attached after the field has the focus, so the counter sees only what happens from here on.
    second->OnExit = [&] { ++exits; };

    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool sawFocusLeave = false;
    // Set up before Dispatch, since a modal box holds that call until it is closed. The callback
    // copies what it needs into locals, so the checks need no box after it has gone.
    testing::WhenMessageBoxShows([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        // Proves that the box really took the focus; otherwise the later check that the focus is
        // back on the second field could pass without it ever having moved.
        sawFocusLeave = QApplication::focusWidget() != second;
    });
    Dispatch([] { text::StrToInt("zz"); });

    EXPECT_EQ(text, QString("'zz' is not a valid integer value."));
    EXPECT_EQ(title, QString("Kavrel"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(sawFocusLeave);
    EXPECT_EQ(exits, 0) << "a message box taking the focus is no exit";
    // Activation comes back from the window system with some delay, so the focus is checked only
    // after waiting for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(second->SelStart(), 1);
    EXPECT_EQ(second->SelLength(), 2);
}

// Calls ShowError directly, without Dispatch, to show that the caption is looked up when the box
// is made and follows the title set at that time.
TEST(ToolkitDispatch, RealBoxUsesTheApplicationTitle) {
    SetApplicationTitle("Other");
    QString title;
    testing::WhenMessageBoxShows([&](QMessageBox* box) { title = box->windowTitle(); });
    ShowError("x");
    // Restored before the check, because the title outlives this test.
    SetApplicationTitle("Kavrel");
    EXPECT_EQ(title, QString("Other"));
}

// A code of the main block names the physical key and not the symbol: ';' and ':' both give 0xBA.
// The keypad flag matters for digits and operators, so '*' is 0x6A on the pad but 0x38, the 8 key,
// without the flag. Home and Enter give the same code with or without it. Keys with no code give
// 0.
TEST(ToolkitKeys, VirtualKeyCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::uint16_t vk;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers pad = Qt::KeypadModifier;
    const Case cases[] = {
        {Qt::Key_0, none, 0x30},
        {Qt::Key_9, none, 0x39},
        {Qt::Key_A, none, 0x41},
        {Qt::Key_A, Qt::ShiftModifier, 0x41},
        {Qt::Key_Z, Qt::ControlModifier, 0x5A},
        {Qt::Key_0, pad, 0x60},
        {Qt::Key_7, pad, 0x67},
        {Qt::Key_9, pad, 0x69},
        {Qt::Key_Asterisk, pad, 0x6A},
        {Qt::Key_Plus, pad, 0x6B},
        {Qt::Key_Minus, pad, 0x6D},
        {Qt::Key_Period, pad, 0x6E},
        {Qt::Key_Slash, pad, 0x6F},
        {Qt::Key_Enter, pad, 0x0D},
        {Qt::Key_Home, pad, 0x24},
        {Qt::Key_Backspace, none, 0x08},
        {Qt::Key_Tab, none, 0x09},
        {Qt::Key_Backtab, Qt::ShiftModifier, 0x09},
        {Qt::Key_Return, none, 0x0D},
        {Qt::Key_Enter, none, 0x0D},
        {Qt::Key_Shift, Qt::ShiftModifier, 0x10},
        {Qt::Key_Control, none, 0x11},
        {Qt::Key_Alt, none, 0x12},
        {Qt::Key_Escape, none, 0x1B},
        {Qt::Key_Space, none, 0x20},
        {Qt::Key_PageUp, none, 0x21},
        {Qt::Key_PageDown, none, 0x22},
        {Qt::Key_End, none, 0x23},
        {Qt::Key_Home, none, 0x24},
        {Qt::Key_Left, none, 0x25},
        {Qt::Key_Up, none, 0x26},
        {Qt::Key_Right, none, 0x27},
        {Qt::Key_Down, none, 0x28},
        {Qt::Key_Insert, none, 0x2D},
        {Qt::Key_Delete, none, 0x2E},
        {Qt::Key_F1, none, 0x70},
        {Qt::Key_F12, none, 0x7B},
        {Qt::Key_Semicolon, none, 0xBA},
        {Qt::Key_Colon, none, 0xBA},
        {Qt::Key_Equal, none, 0xBB},
        {Qt::Key_Plus, none, 0xBB},
        {Qt::Key_Comma, none, 0xBC},
        {Qt::Key_Less, none, 0xBC},
        {Qt::Key_Minus, none, 0xBD},
        {Qt::Key_Underscore, none, 0xBD},
        {Qt::Key_Period, none, 0xBE},
        {Qt::Key_Greater, none, 0xBE},
        {Qt::Key_Slash, none, 0xBF},
        {Qt::Key_Question, none, 0xBF},
        {Qt::Key_QuoteLeft, none, 0xC0},
        {Qt::Key_AsciiTilde, none, 0xC0},
        {Qt::Key_BracketLeft, none, 0xDB},
        {Qt::Key_BraceLeft, none, 0xDB},
        {Qt::Key_Backslash, none, 0xDC},
        {Qt::Key_Bar, none, 0xDC},
        {Qt::Key_BracketRight, none, 0xDD},
        {Qt::Key_BraceRight, none, 0xDD},
        {Qt::Key_Apostrophe, none, 0xDE},
        {Qt::Key_QuoteDbl, none, 0xDE},
        {Qt::Key_Exclam, none, 0x31},
        {Qt::Key_At, none, 0x32},
        {Qt::Key_NumberSign, none, 0x33},
        {Qt::Key_Dollar, none, 0x34},
        {Qt::Key_Percent, none, 0x35},
        {Qt::Key_AsciiCircum, none, 0x36},
        {Qt::Key_Ampersand, none, 0x37},
        {Qt::Key_Asterisk, none, 0x38},
        {Qt::Key_ParenLeft, none, 0x39},
        {Qt::Key_ParenRight, none, 0x30},
        {Qt::Key_unknown, none, 0},
        {Qt::Key_Adiaeresis, none, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKey(c.key, c.mods), c.vk) << std::hex << "key 0x" << c.key;
}

// The US layout written out as an independent oracle: each key of the main block reports the
// Windows code of its unshifted key, listed here from the Windows key table, not derived from
// Qt's key numbers.
TEST(ToolkitKeys, EveryLetterDigitAndFunctionKeyFromALiteralTable) {
    // The three letter tables are parallel: index i stands for the same letter in each, so an
    // entry added to one must be added to all.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::uint16_t letterCodes[] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
                                         0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52,
                                         0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A};
    const Qt::Key letterKeys[] = {Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_D, Qt::Key_E, Qt::Key_F,
                                  Qt::Key_G, Qt::Key_H, Qt::Key_I, Qt::Key_J, Qt::Key_K, Qt::Key_L,
                                  Qt::Key_M, Qt::Key_N, Qt::Key_O, Qt::Key_P, Qt::Key_Q, Qt::Key_R,
                                  Qt::Key_S, Qt::Key_T, Qt::Key_U, Qt::Key_V, Qt::Key_W, Qt::Key_X,
                                  Qt::Key_Y, Qt::Key_Z};
    for (std::size_t i = 0; i < letters.size(); ++i) {
        EXPECT_EQ(VirtualKey(letterKeys[i], Qt::NoModifier), letterCodes[i]) << letters[i];
        // Shift leaves the code alone, because upper and lower case share one key.
        EXPECT_EQ(VirtualKey(letterKeys[i], Qt::ShiftModifier), letterCodes[i]) << letters[i];
    }
    const Qt::Key digitKeys[] = {Qt::Key_0, Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4,
                                 Qt::Key_5, Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9};
    const std::uint16_t mainDigits[] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39};
    // The same ten Qt keys give a second run of codes on the keypad: 7 is 0x37 on the main block
    // and 0x67 on the pad.
    const std::uint16_t padDigits[] = {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(VirtualKey(digitKeys[i], Qt::NoModifier), mainDigits[i]) << i;
        EXPECT_EQ(VirtualKey(digitKeys[i], Qt::KeypadModifier), padDigits[i]) << i;
    }
    const Qt::Key functionKeys[] = {Qt::Key_F1,  Qt::Key_F2,  Qt::Key_F3,  Qt::Key_F4, Qt::Key_F5,
                                    Qt::Key_F6,  Qt::Key_F7,  Qt::Key_F8,  Qt::Key_F9, Qt::Key_F10,
                                    Qt::Key_F11, Qt::Key_F12, Qt::Key_F13, Qt::Key_F24};
    // The first thirteen codes run without a gap from F1 to F13; the last pair jumps to F24, whose
    // code is 0x70 + 23 = 0x87.
    const std::uint16_t functionCodes[] = {0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76,
                                           0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x87};
    for (std::size_t i = 0; i < std::size(functionKeys); ++i)
        EXPECT_EQ(VirtualKey(functionKeys[i], Qt::NoModifier), functionCodes[i]) << "F" << i;
}

// Shifted symbols are passed with Shift held here, while the VirtualKeyCodes table passes them
// without it. Both give the same code, so the symbol alone is enough to find its key.
TEST(ToolkitKeys, ShiftedSymbolsReportTheirUnshiftedKey) {
    // Each shifted symbol of the US layout above the key it shares, and that key's code.
    const std::string shifted = "!@#$%^&*():+<_>?~{|}\"";
    // Pairs up with the shifted string by position; the doubled backslash is a single character.
    const std::string plain = "1234567890;=,-./`[\\]'";
    const std::uint16_t codes[] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBA,
                                   0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE};
    // The loop indexes all three by one counter, so unequal lengths would read past an end.
    ASSERT_EQ(shifted.size(), std::size(codes));
    ASSERT_EQ(plain.size(), std::size(codes));
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        // Qt numbers the printable keys by their Latin-1 character.
        EXPECT_EQ(VirtualKey(static_cast<unsigned char>(shifted[i]), Qt::ShiftModifier), codes[i])
            << shifted[i];
        EXPECT_EQ(VirtualKey(static_cast<unsigned char>(plain[i]), Qt::NoModifier), codes[i])
            << plain[i];
    }
}

TEST(ToolkitKeys, CtrlAndEveryLetterTypesItsControlCharacter) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    const std::string controls = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d"
                                 "\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const int key = Qt::Key_A + static_cast<int>(i);
        const QKeyEvent e(QEvent::KeyPress, key, Qt::ControlModifier, QString(QChar(letters[i])));
        EXPECT_EQ(TypedChars(e), std::string(1, controls[i])) << letters[i];
    }
}

TEST(ToolkitKeys, TypedCharacters) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        // The text the event carries, which can differ from what is typed, as the cases with Ctrl
        // show.
        QString text;
        std::string typed;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // Key and modifiers can outweigh the event's text. Delete carries 0x7F and types nothing,
    // while Ctrl+Backspace types 0x7F whichever text it carries. Alt alone suppresses the letter,
    // but Ctrl and Alt together let the euro sign through as 0x80. Characters that Windows-1252
    // lacks arrive as a question mark.
    const Case cases[] = {
        {Qt::Key_A, none, "a", "a"},
        {Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {Qt::Key_5, Qt::KeypadModifier, "5", "5"},
        {0x20AC, none, QString(QChar(0x20AC)), "\x80"},
        {Qt::Key_unknown, none, QString(QChar(0x4E2D)), "?"},
        {Qt::Key_Backspace, none, "\b", "\b"},
        {Qt::Key_Return, none, "\r", "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {Qt::Key_Escape, none, "\x1b", "\x1b"},
        // Synthetic events carry the letter, X11 ones the control character.
        {Qt::Key_V, ctrl, "v", "\x16"},
        {Qt::Key_V, ctrl, "\x16", "\x16"},
        {Qt::Key_A, ctrl, "a", "\x01"},
        {Qt::Key_C, ctrl, "c", "\x03"},
        {Qt::Key_X, ctrl, "\x18", "\x18"},
        {Qt::Key_Z, ctrl, "z", "\x1a"},
        {Qt::Key_Z, ctrl | Qt::ShiftModifier, "Z", "\x1a"},
        {0, none, "\x16", "\x16"},
        // AltGr reported as Ctrl+Alt types its character.
        {Qt::Key_E, ctrl | Qt::AltModifier, QString(QChar(0x20AC)), "\x80"},
        {Qt::Key_Delete, none, "\x7f", ""},
        {Qt::Key_Left, none, "", ""},
        {Qt::Key_Tab, none, "\t", ""},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", ""},
        {Qt::Key_F2, none, "", ""},
        {Qt::Key_Shift, Qt::ShiftModifier, "", ""},
        {Qt::Key_A, Qt::AltModifier, "a", ""},
        {Qt::Key_1, ctrl, "1", ""},
        // Ctrl+Backspace, Ctrl+Enter and Ctrl+[ type DEL, line feed and escape.
        {Qt::Key_Backspace, ctrl, "\x7f", "\x7f"},
        {Qt::Key_Backspace, ctrl, "\b", "\x7f"},
        {Qt::Key_Return, ctrl, "\r", "\n"},
        {Qt::Key_Enter, ctrl | Qt::KeypadModifier, "", "\n"},
        {Qt::Key_BracketLeft, ctrl, "\x1b", "\x1b"},
        {Qt::Key_BracketLeft, ctrl, "[", "\x1b"},
        {Qt::Key_Backspace, ctrl | Qt::AltModifier, "", ""},
        {Qt::Key_BracketRight, ctrl, "]", ""},
    };
    for (const Case& c : cases) {
        const QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
        EXPECT_EQ(TypedChars(e), c.typed) << "key 0x" << std::hex << c.key;
    }
}

} // namespace
} // namespace kavrel::tk
