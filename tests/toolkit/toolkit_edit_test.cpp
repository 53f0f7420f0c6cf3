/*
 * Exercises the single-line Edit field mostly through real key events, so that the full path is
 * covered: a press offers its character to OnKeyPress, which may alter or discard it, the
 * surviving character edits the text, OnChange follows, and the release arrives as OnKeyUp. Text
 * set by the program takes a shorter path that skips the length limit, the capitals rule and undo.
 * Other tests pin the single undo level, very long texts, and the selection and OnExit rules when
 * the focus moves. The clipboard is shared state, so the fixture empties it before each test.
 */
#include "text/IntText.h"
#include "toolkit/Edit.h"
#include "toolkit_support.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kavrel::tk {
namespace {

using testing::ErrorLog;

// Two fields in one window, so that tests can move the focus between them. The first one has the
// focus when a test starts.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        first = new Edit(window.get());
        second = new Edit(window.get());
        layout->addWidget(first);
        layout->addWidget(second);
        ASSERT_TRUE(testing::ShowActive(window.get()));
        first->setFocus(Qt::MouseFocusReason);
        QGuiApplication::clipboard()->clear();
    }

    // A press and its release, delivered like the window system does: each to whichever
    // widget has the focus at that moment.
    static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, mods);
    }

    // Builds the key event by hand and delivers it straight to the widget. This gives control over
    // the event's text and its auto-repeat flag, which QTest's key functions choose themselves.
    static void Send(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                     const QString& text, bool autoRepeat = false) {
        QKeyEvent e(type, key, mods, text, autoRepeat);
        QApplication::sendEvent(w, &e);
    }

    std::unique_ptr<QWidget> window;
    Edit* first = nullptr;
    Edit* second = nullptr;
};

// The comparison is exact, so "ABC" after "abc" is a change, while setting "abc" twice is not.
TEST_F(EditTest, SetTextRaisesChangeOnceNestedOnlyWhenDifferent) {
    std::vector<std::string> seen;
    first->OnChange = [&] { seen.push_back(first->Text()); };

    first->SetText("abc");
    ASSERT_EQ(seen, std::vector<std::string>{"abc"}) << "OnChange runs before SetText returns";
    first->SetText("abc");
    EXPECT_EQ(seen.size(), 1u);
    first->SetText("ABC");
    first->SetText("");
    EXPECT_EQ(seen, (std::vector<std::string>{"abc", "ABC", ""}));
    // Bytes are read as Windows-1252: 0xE9 is é and 0x80 is the euro sign. Text() has to give back
    // the same two bytes, although Qt holds Unicode characters in between.
    first->SetText("\xE9\x80");
    EXPECT_EQ(first->text(), QString::fromUtf8("\xC3\xA9\xE2\x82\xAC"));
    EXPECT_EQ(seen.back(), "\xE9\x80");
}

// "12" parses and the caller goes on. "1z" makes the handler throw, and the exception passes
// through SetText, so the second push_back is skipped. The text was stored before OnChange ran and
// stays "1z".
TEST_F(EditTest, ErrorInNestedChangeEndsTheCallerUpToDispatch) {
    ErrorLog log;
    first->OnChange = [&] { text::StrToInt(first->Text()); };
    std::vector<std::string> reached;
    Dispatch([&] {
        first->SetText("12");
        reached.push_back("after valid");
        first->SetText("1z");
        reached.push_back("after invalid");
    });
    EXPECT_EQ(reached, std::vector<std::string>{"after valid"});
    EXPECT_EQ(log.messages, std::vector<std::string>{"'1z' is not a valid integer value."});
    EXPECT_EQ(first->Text(), "1z");
}

// An error in OnChange does not undo or stop the user's typing. The first character gives the
// valid "1", the second gives "1x" and one logged message, and both stay in the field.
TEST_F(EditTest, UserEditsRaiseChangeThroughDispatch) {
    ErrorLog log;
    int changes = 0;
    first->OnChange = [&] {
        ++changes;
        text::StrToInt(first->Text());
    };
    QTest::keyClicks(first, "1x");
    EXPECT_EQ(first->Text(), "1x");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(log.messages, std::vector<std::string>{"'1x' is not a valid integer value."});

    Press(Qt::Key_Backspace);
    Press(Qt::Key_Home);
    Press(Qt::Key_Delete);
    EXPECT_EQ(first->Text(), "");
    EXPECT_EQ(changes, 4);
    // Undo is an edit like any other and raises OnChange, taking the count from 4 to 5. Home,
    // pressed earlier, moved the caret and raised nothing.
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(first->Text(), "");
    EXPECT_EQ(changes, 5);
}

// The character is passed by reference: the handler turns 'a' into 'b' and sets 'x' to 0, which
// discards it. From "axc" the field gets "bc", with two changes, because a discarded character
// edits nothing.
TEST_F(EditTest, KeyPressMayReplaceOrDiscardTypedCharacters) {
    std::string seen;
    first->OnKeyPress = [&](char& key) {
        seen.push_back(key);
        if (key == 'a')
            key = 'b';
        else if (key == 'x')
            key = 0;
    };
    int changes = 0;
    first->OnChange = [&] { ++changes; };
    QTest::keyClicks(first, "axc");
    EXPECT_EQ(seen, "axc");
    EXPECT_EQ(first->Text(), "bc");
    EXPECT_EQ(changes, 2);

    seen.clear();
    // Delete belongs in this list although it edits the text: it has no character, unlike
    // Backspace. A filter in OnKeyPress therefore does not stop it.
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Delete, Qt::Key_F5})
        Press(key);
    EXPECT_EQ(seen, "") << "keys that type nothing never reach OnKeyPress";
}

TEST_F(EditTest, ControlCharactersReachKeyPress) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        char expected;
    };
    // Ctrl with a letter gives the letter's place in the alphabet, so A is 1 and V is 22. Ctrl+B
    // is 2 and reaches the handler although no edit action belongs to it.
    const Case cases[] = {
        {Qt::Key_Backspace, Qt::NoModifier, 8}, {Qt::Key_Return, Qt::NoModifier, 13},
        {Qt::Key_Escape, Qt::NoModifier, 27},   {Qt::Key_A, Qt::ControlModifier, 1},
        {Qt::Key_C, Qt::ControlModifier, 3},    {Qt::Key_V, Qt::ControlModifier, 22},
        {Qt::Key_X, Qt::ControlModifier, 24},   {Qt::Key_Z, Qt::ControlModifier, 26},
        {Qt::Key_B, Qt::ControlModifier, 2},
    };
    for (const Case& c : cases) {
        std::string seen;
        first->OnKeyPress = [&](char& key) { seen.push_back(key); };
        Press(c.key, c.mods);
        EXPECT_EQ(seen, std::string(1, c.expected)) << "key 0x" << std::hex << c.key;
    }
}

// Setting the character to 0 must also cancel the action tied to it. The text check covers paste,
// cut, undo and Backspace, the selection check covers select all, and the clipboard check covers
// copy and cut.
TEST_F(EditTest, DiscardedControlCharactersDoNothing) {
    first->SetText("hello");
    first->setSelection(1, 3);
    QGuiApplication::clipboard()->setText("XYZ");
    first->OnKeyPress = [](char& key) {
        // Where char is signed, letters from 0x80 up are negative and would pass as control
        // characters; the cast keeps them out of the test.
        if (static_cast<unsigned char>(key) < 32)
            key = 0;
    };
    for (Qt::Key key : {Qt::Key_V, Qt::Key_X, Qt::Key_C, Qt::Key_Z, Qt::Key_A})
        Press(key, Qt::ControlModifier);
    Press(Qt::Key_Backspace);
    EXPECT_EQ(first->Text(), "hello");
    EXPECT_EQ(first->SelStart(), 1);
    EXPECT_EQ(first->SelLength(), 3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("XYZ"));
}

// The handler is set but leaves the characters alone, so each action runs. The selection "ell" is
// copied, then cut to leave "ho", and pasted back to give "hello" with the caret at 4. Backspace
// removes the second l, and the undo brings it back.
TEST_F(EditTest, ControlCharactersLetThroughDoTheirEditAction) {
    int changes = 0;
    first->OnChange = [&] { ++changes; };
    first->OnKeyPress = [](char&) {};
    first->SetText("hello");
    first->setSelection(1, 3);

    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("ell"));
    Press(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "ho");
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "hello");
    EXPECT_EQ(first->SelStart(), 4);
    Press(Qt::Key_Backspace);
    EXPECT_EQ(first->Text(), "helo");
    Press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(first->SelLength(), 4);
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "hello");
    // One change from SetText, then one each for cut, paste, Backspace and undo. Copy and select
    // all leave the text alone and do not count.
    EXPECT_EQ(changes, 1 + 4);
}

// Ctrl+Backspace arrives as 0x7F, Ctrl+Return as line feed and Ctrl+[ as Escape. While they are
// discarded the text stays as it is; let through, Ctrl+Backspace removes the word before the caret
// and "F0 41" becomes "F0 ".
TEST_F(EditTest, ControlChordsAreCharactersThatDeleteAWordOnlyWhenLetThrough) {
    std::string seen;
    bool discard = true;
    first->OnKeyPress = [&](char& key) {
        seen.push_back(key);
        if (discard)
            key = 0;
    };
    first->SetText("F0 41");
    // Puts the caret at the end without selecting, so that there is a word to its left to delete.
    first->end(false);
    Press(Qt::Key_Backspace, Qt::ControlModifier);
    Press(Qt::Key_Return, Qt::ControlModifier);
    Press(Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(seen, "\x7f\n\x1b");
    EXPECT_EQ(first->Text(), "F0 41");
    discard = false;
    Press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "F0 ");
}

// Ctrl+V arrives as key V with text "v" from QTest and with text "\x16" from X11.
TEST_F(EditTest, CtrlVIsCharacter22InBothForms) {
    QGuiApplication::clipboard()->setText("42");
    std::string seen;
    first->OnKeyPress = [&](char& key) { seen.push_back(key); };

    // The first press comes with QTest's text and the second with the control character itself.
    // Each must report 22 once and paste once, which gives "42" twice.
    Press(Qt::Key_V, Qt::ControlModifier);
    Send(first, QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "\x16");
    EXPECT_EQ(seen, "\x16\x16");
    EXPECT_EQ(first->Text(), "4242");
}

// Qt asks the focused widget before it fires a shortcut. The field has to claim the chord at that
// point; otherwise the window's action would take Ctrl+V and neither OnKeyPress nor the paste
// would happen.
TEST_F(EditTest, WindowShortcutsDoNotTakeTheEditKeys) {
    int triggered = 0;
    auto* paste = new QAction(window.get());
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    window->addAction(paste);
    QObject::connect(paste, &QAction::triggered, [&] { ++triggered; });
    QGuiApplication::clipboard()->setText("7");
    std::string seen;
    first->OnKeyPress = [&](char& key) { seen.push_back(key); };

    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(seen, "\x16");
    EXPECT_EQ(triggered, 0);
    EXPECT_EQ(first->Text(), "7");
}

TEST_F(EditTest, MaxLengthLimitsTypingAndPastingButNotSetText) {
    first->SetMaxLength(4);
    first->SetText("12345678");
    EXPECT_EQ(first->Text(), "12345678");

    first->SetText("");
    QTest::keyClicks(first, "123456");
    EXPECT_EQ(first->Text(), "1234") << "typing into a full field inserts nothing";

    // Replacing a selection frees its space first: "1234" is full, but the two selected characters
    // make way for one, leaving "1x4".
    first->setSelection(1, 2);
    QTest::keyClicks(first, "x");
    EXPECT_EQ(first->Text(), "1x4");

    QGuiApplication::clipboard()->setText("abcdef");
    // With "1" selected, "x4" stays, so 4 - 2 = 2 characters fit and the paste inserts just "ab".
    first->setSelection(0, 1);
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "abx4") << "a paste is cut to what fits";

    first->SetText("12");
    first->SetSelStart(2);
    Press(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(first->Text(), "12ab");

    // A maximum of 0 means no limit, so typing goes on past four characters.
    first->SetMaxLength(0);
    QTest::keyClicks(first, "56");
    EXPECT_EQ(first->Text(), "12ab56");
}

// A QLineEdit is limited to 32767 characters unless told otherwise. Both lengths lie above that,
// one through SetText and one through Paste, so either path would show a leftover limit.
TEST_F(EditTest, LongTextsAreNotCutByQtsDefaultLimit) {
    const std::string dump(40000, '7');
    first->SetText(dump);
    EXPECT_EQ(first->Text().size(), dump.size());
    second->setFocus();
    QGuiApplication::clipboard()->setText(QString(50000, QChar('8')));
    second->Paste();
    EXPECT_EQ(second->Text().size(), 50000u);
}

// Capitals are applied as text enters by key or paste; SetText keeps lower case as given.
TEST_F(EditTest, CapitalsApplyToTypingAndPastingOnly) {
    first->SetUpperCase(true);
    QTest::keyClicks(first, "ab1");
    Send(first, QEvent::KeyPress, 0xE9, Qt::NoModifier, QString(QChar(0xE9)));
    QTest::keyClicks(first, "z");
    EXPECT_EQ(first->Text(), "AB1\xC9Z") << "every 8-bit letter";
    // Shows why subtracting 0x20 is not enough outside ASCII: ÿ is 0xFF, but its capital is 0x9F,
    // and ÷ at 0xF7 would turn into the multiplication sign.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("q-r\xC3\xBF\xC3\xB7"));
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "AB1\xC9ZQ-R\x9F\xF7") << "ÿ becomes Ÿ; ÷ is no letter";
    first->SetText("low");
    EXPECT_EQ(first->Text(), "low");
}

// A paste from the menu has no key behind it, so OnKeyPress sees nothing. The limit of 3 and the
// capitals still apply, turning "abcdef" into "ABC". A filter in OnKeyPress therefore cannot be
// relied on to check all incoming text.
TEST_F(EditTest, ContextMenuPasteBypassesKeyPressButObeysTheRules) {
    first->SetMaxLength(3);
    first->SetUpperCase(true);
    QGuiApplication::clipboard()->setText("abcdef");
    std::string seen;
    first->OnKeyPress = [&](char& key) { seen.push_back(key); };
    int exits = 0;
    first->OnExit = [&] { ++exits; };

    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5),
                                first->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(first, &menuEvent);
    // The menu is open but does not block, so the test can fetch it as the active popup and
    // trigger an action by its object name, which does not vary with the language.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->objectName() == "edit-paste")
            paste = a;
    }
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    menu->close();

    EXPECT_EQ(first->Text(), "ABC");
    EXPECT_EQ(seen, "");
    EXPECT_EQ(exits, 0) << "a popup taking the focus is no exit";
}

// Undo swaps the current text with the one before the last user edit, so pressing it twice returns
// to the start. After typing "34" behind "12" it goes to "123" and then to "1234" again, not on to
// "12". SetText discards the stored step.
TEST_F(EditTest, UndoHasOneLevelAndASecondUndoRedoes) {
    int changes = 0;
    first->OnChange = [&] { ++changes; };
    first->SetText("12");
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "12") << "a text written by the program is not undone";
    EXPECT_FALSE(first->CanUndo());

    first->end(false);
    QTest::keyClicks(first, "34");
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "123") << "one step back";
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "1234") << "and forward again";

    // A large paste and a large cut must each be one step, not one per character, so a single undo
    // restores the whole earlier text.
    const std::string big(20000, '7');
    QGuiApplication::clipboard()->setText(QString::fromStdString(big));
    first->selectAll();
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), big);
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "1234");
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), big);

    first->selectAll();
    Press(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), 20000);
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), big);
    // The terms follow the steps above: SetText, two typed characters, two undos, the paste, two
    // undos, the cut and the last undo. Undoing with nothing stored adds none.
    EXPECT_EQ(changes, 1 + 2 + 2 + 1 + 2 + 1 + 1);

    first->SetText("x");
    EXPECT_FALSE(first->CanUndo());
}

// Qt's own history takes a record per character; the field keeps it from piling up.
TEST_F(EditTest, QtsPerCharacterHistoryDoesNotPileUp) {
    const QString big(60000, QChar('5'));
    QGuiApplication::clipboard()->setText(big);
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(first->isUndoAvailable()) << "a large paste leaves Qt nothing to record";

    // Removes 50000 of the 60000 characters starting at 10, leaving 10000.
    first->setSelection(10, 50000);
    Press(Qt::Key_Delete); // Qt deletes the selection itself, a record per character
    EXPECT_EQ(first->Text().size(), 10000u);
    EXPECT_FALSE(first->isUndoAvailable());
    EXPECT_EQ(first->cursorPosition(), 10) << "the caret stays where the deletion left it";
    // Qt's history is empty at this point, so the full text can come back just because the field
    // keeps its own copy for undo.
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(first->Text().size(), 60000u);
}

// A text too long for Qt to lay out quickly is kept whole but shown by its start. (The
// texts are compared with == so that a failure does not print them.)
TEST_F(EditTest, ALongTextIsKeptWholeAndShownByItsStart) {
    // The text has 200002 characters while Qt's text() holds the first 4096. Text() must join what
    // is shown with the part kept aside, so code that needs the whole value has to use Text().
    std::vector<std::string> seen;
    first->OnChange = [&] { seen.push_back(first->Text()); };
    const std::string tail(200000, '7');
    first->SetText("12" + tail);
    EXPECT_TRUE(first->Text() == "12" + tail);
    EXPECT_EQ(first->text().size(), 4096);

    // Typing behind the "1" gives "1x2" and the tail; Delete then removes the "2". Both edits
    // happen in the shown part and must leave the hidden part attached.
    first->setCursorPosition(1);
    QTest::keyClicks(first, "x");
    Press(Qt::Key_Delete);
    EXPECT_TRUE(first->Text() == "1x" + tail) << "edits of the start keep the rest";
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(first->Text() == "1x2" + tail);

    // Qt can select just the 4096 shown characters. The field treats that as a selection of
    // everything, so copy takes all 200003, and typing replaces the hidden part too instead of
    // leaving it behind.
    first->selectAll();
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), 200003) << "copies the whole text";
    QTest::keyClicks(first, "a");
    EXPECT_EQ(first->Text(), "a") << "everything shown selected stands for the whole text";
    EXPECT_EQ(first->text(), "a");
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(first->Text() == "1x2" + tail);

    first->selectAll();
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(first->Text() == "1x2" + tail) << "pasted over itself";
    first->selectAll();
    Press(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(first->Text(), "");
    // SetText, typing x, Delete, undo, typing a, undo, paste and cut make eight. The paste counts
    // although it puts back the same text.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_TRUE(seen[1] == "1x2" + tail);
    EXPECT_TRUE(seen[2] == "1x" + tail);
}

// Typed "ab" goes back to "a", the same single step as Ctrl+Z. The menu offers no redo because a
// second undo already does that.
TEST_F(EditTest, ContextMenuUndoIsTheFieldsOwnAndThereIsNoRedo) {
    QTest::keyClicks(first, "ab");
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5),
                                first->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(first, &menuEvent);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* undo = nullptr;
    int redo = 0;
    for (QAction* a : menu->actions()) {
        if (a->objectName() == "edit-undo")
            undo = a;
        if (a->objectName() == "edit-redo")
            ++redo;
    }
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(redo, 0);
    undo->trigger();
    menu->close();
    EXPECT_EQ(first->Text(), "a");
}

// The texts vector shows that the typed character is in the field by the time its release is
// reported. The codes are Windows virtual keys: letters give 0x41 with or without Shift, Shift
// itself adds 0x10, and the keypad's 5 is 0x65, not the code of the digit row. Left moves the
// caret between the two letters, hence "a5a".
TEST_F(EditTest, KeyUpReportsVirtualKeysAfterTheCharacterIsTaken) {
    std::vector<std::uint16_t> keys;
    std::vector<std::string> texts;
    first->OnKeyUp = [&](std::uint16_t vk) {
        keys.push_back(vk);
        texts.push_back(first->Text());
    };
    QTest::keyClick(first, Qt::Key_A);
    QTest::keyClick(first, Qt::Key_A, Qt::ShiftModifier);
    QTest::keyClick(first, Qt::Key_Left);
    QTest::keyClick(first, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x41, 0x41, 0x10, 0x25, 0x65}));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "aa", "aa", "aa", "a5a"}));
}

// A held key may arrive as press and release pairs marked as auto-repeat. Of the three releases
// sent here the first two carry the mark and are ignored; the last is the real one.
TEST_F(EditTest, KeyUpOncePerPhysicalRelease) {
    std::vector<std::uint16_t> keys;
    first->OnKeyUp = [&](std::uint16_t vk) { keys.push_back(vk); };
    for (int i = 0; i < 3; ++i) {
        Send(first, QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, "", i > 0);
        Send(first, QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, "", i < 2);
    }
    EXPECT_EQ(keys, std::vector<std::uint16_t>{0x27});
}

TEST_F(EditTest, TabReleaseArrivesInTheNewlyFocusedField) {
    std::vector<std::uint16_t> firstKeys, secondKeys;
    first->OnKeyUp = [&](std::uint16_t vk) { firstKeys.push_back(vk); };
    second->OnKeyUp = [&](std::uint16_t vk) { secondKeys.push_back(vk); };
    // The press moves the focus, so the release goes to the second field. An OnKeyUp handler can
    // thus get the release of a key whose press it did not see.
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second);
    EXPECT_TRUE(firstKeys.empty());
    EXPECT_EQ(secondKeys, std::vector<std::uint16_t>{0x09});
}

// Arriving by Tab or by setFocus selects the whole text, so that typing replaces it. A mouse click
// places the caret where the user pointed and must not select.
TEST_F(EditTest, KeyboardAndCodeFocusSelectAllButMouseDoesNot) {
    second->SetText("hello");
    Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(second->selectedText(), QString("hello"));

    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), first);
    QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(2, second->height() / 2));
    ASSERT_EQ(QApplication::focusWidget(), second);
    EXPECT_FALSE(second->hasSelectedText());

    first->setFocus();
    second->setFocus();
    EXPECT_EQ(second->selectedText(), QString("hello"));
}

// OnExit is raised when another widget of the same window takes the focus, by key or by mouse. It
// is not raised when another window becomes active, nor when clearFocus leaves the window without
// a focused widget, so a check placed there may be passed over.
TEST_F(EditTest, ExitOnlyWhenFocusMovesWithinTheWindow) {
    ErrorLog log;
    int exits = 0;
    first->OnExit = [&] {
        ++exits;
        throw std::runtime_error("bad value");
    };
    Press(Qt::Key_Tab);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(log.messages, std::vector<std::string>{"bad value."});

    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), first);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(exits, 2);

    first->setFocus();
    QWidget other;
    ASSERT_TRUE(testing::ShowActive(&other));
    EXPECT_EQ(exits, 2) << "another window taking the focus is no exit";
    ASSERT_TRUE(testing::ShowActive(window.get()));
    // The field gets the focus back together with its window, so the next step really starts from
    // a focused field.
    EXPECT_EQ(QApplication::focusWidget(), first);
    first->clearFocus();
    EXPECT_EQ(exits, 2) << "the focus went nowhere";
}

} // namespace
} // namespace kavrel::tk
