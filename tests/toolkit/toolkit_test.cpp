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
#include <memory>
#include <stdexcept>

namespace kavrel::tk {
namespace {

using testing::ErrorLog;

TEST(ToolkitText, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    const QString q = ToQt(all);
    EXPECT_EQ(q.size(), 256);
    EXPECT_EQ(q.at(0x80), QChar(0x20AC));
    EXPECT_EQ(q.at(0xE9), QChar(0xE9));
    EXPECT_EQ(FromQt(q), all);
}

TEST(ToolkitText, UnrepresentableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(FromQt(QString::fromUtf8("a\xE4\xB8\xAD"
                                       "b")),
              "a?b");
    // A character outside the BMP is one "?", not two.
    EXPECT_EQ(FromQt(QString::fromUtf8("\xF0\x9F\x8E\xB9!")), "?!");
    EXPECT_EQ(FromQt(QString::fromUtf8("\xE2\x82\xAC")), "\x80");
}

TEST(ToolkitDispatch, ShowsTheErrorTextWithThePeriodRule) {
    struct Case {
        std::string thrown;
        std::string shown;
    };
    const Case cases[] = {
        {"Checksum mismatch", "Checksum mismatch."},
        {"Already ends.", "Already ends."},
        {"Stop!", "Stop!"},
        {"(see above)", "(see above)"},
        {"Really?", "Really?."},
        {"", ""},
    };
    for (const Case& c : cases) {
        ErrorLog log;
        Dispatch([&] { throw std::runtime_error(c.thrown); });
        ASSERT_EQ(log.messages.size(), 1u) << c.thrown;
        EXPECT_EQ(log.messages[0], c.shown);
    }
}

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

TEST(ToolkitDispatch, ALongRejectedTextIsQuotedByItsStart) {
    ErrorLog log;
    const std::string number = std::string(100000, '9') + "x";
    std::string thrown;
    Dispatch([&] {
        try {
            text::StrToInt(number);
        } catch (const text::ConvertError& e) {
            thrown = e.text();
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
    Dispatch(std::function<void()>());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(log.messages.empty());
}

TEST(ToolkitDispatch, TitleDefaultsToKavrel) {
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
    ASSERT_TRUE(testing::ShowActive(&window));
    second->SetText("ABCDEF");
    second->setFocus(Qt::MouseFocusReason);
    second->setSelection(1, 2);
    int exits = 0;
    second->OnExit = [&] { ++exits; };

    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool sawFocusLeave = false;
    testing::WhenMessageBoxShows([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        sawFocusLeave = QApplication::focusWidget() != second;
    });
    Dispatch([] { text::StrToInt("zz"); });

    EXPECT_EQ(text, QString("'zz' is not a valid integer value."));
    EXPECT_EQ(title, QString("Kavrel"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(sawFocusLeave);
    EXPECT_EQ(exits, 0) << "a message box taking the focus is no exit";
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(second->SelStart(), 1);
    EXPECT_EQ(second->SelLength(), 2);
}

TEST(ToolkitDispatch, RealBoxUsesTheApplicationTitle) {
    SetApplicationTitle("Other");
    QString title;
    testing::WhenMessageBoxShows([&](QMessageBox* box) { title = box->windowTitle(); });
    ShowError("x");
    SetApplicationTitle("Kavrel");
    EXPECT_EQ(title, QString("Other"));
}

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

TEST(ToolkitKeys, TypedCharacters) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        std::string typed;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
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
