/*
 * Drives the toolkit's widgets through their setters and through simulated mouse, keyboard, wheel
 * and timer events, then checks the resulting state and the order of the callbacks. Fixtures show
 * a window with testing::ShowActive and let the control's handler append to a vector, so a
 * comparison covers both how often a handler ran and what it read. Handlers that throw are tested
 * from both sides: an exception raised inside a setter unwinds through the calling code up to
 * Dispatch, while one raised by user input or a timer ends up in ErrorLog. Where setters and user
 * input report changes by different rules, both are pinned.
 */
#include "text/IntText.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Form.h"
#include "toolkit/Label.h"
#include "toolkit/Panel.h"
#include "toolkit/RadioGroup.h"
#include "toolkit/Slider.h"
#include "toolkit/StatusBar.h"
#include "toolkit/Timer.h"
#include "toolkit/UpDown.h"
#include "toolkit_support.h"

#include <QKeyEvent>
#include <QRadioButton>
#include <QStyleOptionSlider>
#include <QTimerEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace kavrel::tk {
namespace {

using testing::ErrorLog;

// Opens up the protected initStyleOption so that a test can ask the current style where the thumb
// is. The drag and release tests press at that point, which depends on style, range and position
// and so cannot be a fixed pixel.
class ProbeSlider : public Slider {
public:
    using Slider::Slider;
    QRect HandleRect() {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }
};

// A horizontal slider with range 0 to 10 and page step 3. The expected lists in the tests follow
// from these numbers, so changing them here changes the results below.
class SliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        // The window is the parent and deletes the slider, which is why the fixture keeps a plain
        // pointer to it.
        slider = new ProbeSlider(Qt::Horizontal, window.get());
        slider->setGeometry(10, 10, 300, 30);
        slider->setRange(0, 10);
        slider->setPageStep(3);
        // Position() is read inside the callback, so a handler called before the new position is
        // stored would leave a stale number in seen.
        slider->OnChange = [this] { seen.push_back(slider->Position()); };
        ASSERT_TRUE(testing::ShowActive(window.get()));
        slider->setFocus();
    }

    std::unique_ptr<QWidget> window;
    ProbeSlider* slider = nullptr;
    std::vector<int> seen;
};

// Traces the limit 0 to 10: 4 is reported, 4 again is not, 50 becomes 10 and is reported, 11 also
// becomes 10 and is silent, -3 becomes 0 and is reported, -1 stays at 0. The comparison is thus
// made after limiting, not on the argument.
TEST_F(SliderTest, SetPositionRaisesChangeOnceNestedWhenTheLimitedPositionDiffers) {
    slider->SetPosition(4);
    EXPECT_EQ(seen, std::vector<int>{4}) << "OnChange runs before SetPosition returns";
    slider->SetPosition(4);
    slider->SetPosition(50);
    slider->SetPosition(11);
    slider->SetPosition(-3);
    slider->SetPosition(-1);
    EXPECT_EQ(seen, (std::vector<int>{4, 10, 0}));
}

TEST_F(SliderTest, ErrorInNestedChangeEndsTheCaller) {
    ErrorLog log;
    slider->OnChange = [] { throw std::runtime_error("no"); };
    bool finished = false;
    // The exception leaves OnChange, passes through SetPosition and skips the assignment to
    // finished before Dispatch stops it. The position is stored before the handler runs, so it
    // stays 2 in spite of the error.
    Dispatch([&] {
        slider->SetPosition(2);
        finished = true;
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(slider->Position(), 2);
    EXPECT_EQ(log.messages, std::vector<std::string>{"no."});
}

// Unlike SetPosition, a user step reports even if nothing moved: Left at 0 gives the first 0, and
// Right at the maximum gives the second 10. In between, PageUp adds the page step, 2 + 3 = 5.
TEST_F(SliderTest, EveryUserStepRaisesChangeAfterItIsApplied) {
    QTest::keyClick(slider, Qt::Key_Left);
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_PageUp);
    QTest::keyClick(slider, Qt::Key_End);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 5, 10, 10}));
}

TEST_F(SliderTest, WheelRaisesChange) {
    // Starting in the middle leaves room for the wheel to move either way, and the clear drops the
    // report made by SetPosition itself.
    slider->SetPosition(5);
    seen.clear();
    const QPointF at(150, 15);
    // An angle delta of 120 is one notch of a usual wheel. How far one notch moves depends on the
    // system's scroll setting, so the checks ask for a single report and a changed position, not
    // for a certain number.
    QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &wheel);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0], 5);
    EXPECT_EQ(seen[0], slider->Position());
}

TEST_F(SliderTest, PageClickOnTheGrooveRepeatsWhileHeld) {
    // Far from the press point, so Qt's stop-under-the-mouse rule does not cut the repeat.
    slider->setRange(0, 100);
    slider->setPageStep(10);
    // Four pixels from the right end is groove, since the thumb stands at 0 on the left. The press
    // therefore steps by a page at once, from 0 to 10.
    const QPoint groove(slider->width() - 4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, groove);
    ASSERT_EQ(seen, std::vector<int>{10});
    // The auto-repeat keeps stepping, and reporting, until the button is released.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 3; }, 5000));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, groove);
    // The count is a lower bound because further repeats and the release itself may add entries.
    // The first three are fixed: 10 from the press, then 20 and 30 from the repeat.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1], 20);
    EXPECT_EQ(seen[2], 30);
}

TEST_F(SliderTest, DragRaisesChangeWithTheDraggedPosition) {
    const QPoint grip = slider->HandleRect().center();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(slider, grip + QPoint(150, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, grip + QPoint(150, 0));
    // The number of reports during a drag and the exact value per pixel depend on the style, so
    // just the ends are checked: the first report has left 0 and the last one agrees with the
    // final position.
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(seen.front(), 0);
    EXPECT_EQ(seen.back(), slider->Position());
}

// The release counts as the end of a scroll and reports the current position, moved or not.
// Handlers must therefore cope with the same value twice in a row.
TEST_F(SliderTest, ReleasingTheMouseRaisesChangeEvenWithoutAMove) {
    slider->SetPosition(4);
    seen.clear();
    const QPoint grip = slider->HandleRect().center();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_TRUE(seen.empty()) << "pressing the thumb is no scroll yet";
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_EQ(seen, std::vector<int>{4});
    // The second press of a double click arrives as a double-click event.
    QTest::mouseDClick(slider, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_EQ(seen, (std::vector<int>{4, 4}));
    // A page click ends with the release too: one step, then the end of the scroll.
    seen.clear();
    // From 4 a page step leads to 7, reported on the press; the release then reports 7 again.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 4, 15));
    EXPECT_EQ(seen, (std::vector<int>{7, 7}));
    // A button the slider does not take ends nothing.
    seen.clear();
    QTest::mouseClick(slider, Qt::RightButton, Qt::NoModifier, grip);
    EXPECT_TRUE(seen.empty());
}

// A radio group with five items, so valid indexes run from 0 to 4. OnClick records the index it
// finds, which shows that the selection is updated before the handler runs.
class RadioGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        group = std::make_unique<RadioGroup>();
        group->SetCaption("Notation");
        group->SetItems({"Decimal", "Hex", "Note", "Bits", "Text"});
        group->OnClick = [this] { clicks.push_back(group->ItemIndex()); };
        ASSERT_TRUE(testing::ShowActive(group.get()));
    }

    std::unique_ptr<RadioGroup> group;
    std::vector<int> clicks;
};

// A click is raised for 1 and for 3. Repeating 1 is silent, and so is -1, which clears the
// selection. The index 9 lies past the last item; the group stays without a selection and raises
// nothing.
TEST_F(RadioGroupTest, SetItemIndexRaisesClickOnlyForANewValidItem) {
    EXPECT_EQ(group->ItemIndex(), -1);
    EXPECT_EQ(group->Caption(), "Notation");
    group->SetItemIndex(1);
    EXPECT_EQ(clicks, std::vector<int>{1}) << "OnClick runs before SetItemIndex returns";
    group->SetItemIndex(1);
    group->SetItemIndex(3);
    group->SetItemIndex(-1);
    EXPECT_EQ(group->ItemIndex(), -1);
    group->SetItemIndex(9);
    EXPECT_EQ(group->ItemIndex(), -1);
    EXPECT_EQ(clicks, (std::vector<int>{1, 3}));
}

TEST_F(RadioGroupTest, ErrorInNestedClickEndsTheCaller) {
    ErrorLog log;
    group->OnClick = [] { text::StrToInt(""); };
    bool finished = false;
    Dispatch([&] {
        group->SetItemIndex(2);
        finished = true;
    });
    EXPECT_FALSE(finished);
    // The selection is stored before OnClick runs, so item 2 remains selected although the handler
    // threw and the caller was cut short.
    EXPECT_EQ(group->ItemIndex(), 2);
    EXPECT_EQ(log.messages.size(), 1u);
}

TEST_F(RadioGroupTest, UserSelectsByClickAndKeyboard) {
    group->SetItemIndex(0);
    // Selecting item 0 from code has raised a click of its own, which must not count among the
    // user's clicks.
    clicks.clear();
    QTest::mouseClick(group->Button(2), Qt::LeftButton);
    EXPECT_EQ(clicks, std::vector<int>{2});
    QTest::mouseClick(group->Button(2), Qt::LeftButton);
    EXPECT_EQ(clicks.size(), 1u) << "clicking the selected item raises nothing";
    group->Button(2)->setFocus();
    // An arrow key moves to the next button and selects it in the same step, so moving the focus
    // by keyboard inside the group raises OnClick just as a mouse click does.
    QTest::keyClick(group->Button(2), Qt::Key_Down);
    EXPECT_EQ(clicks, (std::vector<int>{2, 3}));
    EXPECT_EQ(group->ItemIndex(), 3);
}

// Five items in two columns need three rows. Items 0 to 2 fill the left column and 3 and 4 the
// right one, so item 3 sits level with item 0, not below item 2.
TEST_F(RadioGroupTest, ItemsFillColumnByColumn) {
    group->SetColumns(2);
    // The geometry read below is valid once the layout has run; resizing to the hint and
    // processing the pending events makes that happen.
    group->adjustSize();
    QApplication::processEvents();
    const QRect b0 = group->Button(0)->geometry();
    const QRect b2 = group->Button(2)->geometry();
    const QRect b3 = group->Button(3)->geometry();
    EXPECT_EQ(b2.left(), b0.left());
    EXPECT_GT(b2.top(), b0.top());
    EXPECT_GT(b3.left(), b0.left());
    EXPECT_EQ(b3.top(), b0.top());
    EXPECT_EQ(group->Button(4)->text(), QString("Text"));
}

// Index 1 still exists among three items and is kept. With a single item it is out of range, so
// the selection drops to -1. Neither replacement calls OnClick, so code that depends on the
// selection has to look at the index itself.
TEST_F(RadioGroupTest, NewItemsKeepAValidIndexQuietly) {
    group->SetItemIndex(1);
    clicks.clear();
    group->SetItems({"A", "B", "C"});
    EXPECT_EQ(group->ItemIndex(), 1);
    group->SetItems({"A"});
    EXPECT_EQ(group->ItemIndex(), -1);
    EXPECT_TRUE(clicks.empty());
}

// The group counts as one stop in the tab chain: its selected item, or its first item when none is
// selected. The stepper is listed in the chain yet skipped, so Tab goes from the group straight to
// the last field.
TEST(ToolkitControls, TabOrderEntersARadioGroupOnItsSelectedItemAndLeavesOutTheStepper) {
    Form form;
    auto* first = new Edit(&form);
    auto* group = new RadioGroup(&form);
    group->SetItems({"A", "B", "C"});
    auto* stepper = new UpDown(&form);
    auto* last = new Edit(&form);
    stepper->SetAssociate(last);
    // Made in another order than the chain, so the chain is not the order of creation.
    form.SetTabOrder({last, first, group, stepper});
    form.SetTabOrder({first, group, stepper, last});
    ASSERT_TRUE(testing::ShowActive(&form));
    // Sends the key to whichever widget has the focus now and returns the one that has it
    // afterwards, so successive calls walk along the chain. Qt reports Shift+Tab as its own key,
    // Key_Backtab.
    auto tab = [](bool back) {
        QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
        return QApplication::focusWidget();
    };
    first->setFocus();
    EXPECT_EQ(tab(false), group->Button(0)) << "no selection: the first item";
    EXPECT_EQ(tab(false), last);
    group->SetItemIndex(2);
    EXPECT_EQ(tab(true), group->Button(2));
    EXPECT_EQ(tab(true), first);
    // Item 2 is still the selected one, so hiding it leaves the group without a stop. Tab does not
    // fall back to the visible items 0 and 1.
    group->Button(2)->hide();
    EXPECT_EQ(tab(false), last) << "a hidden stop is passed by";
}

// A field with a stepper placed flush at its right edge (10 + 80 = 90) and associated with it. The
// changes vector collects the field's text at each OnChange; the handler is attached last, so
// setup leaves no entries.
class UpDownTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        edit = new Edit(window.get());
        edit->setGeometry(10, 10, 80, 24);
        upDown = new UpDown(window.get());
        upDown->move(90, 10);
        upDown->SetAssociate(edit);
        edit->OnChange = [this] { changes.push_back(edit->Text()); };
        ASSERT_TRUE(testing::ShowActive(window.get()));
        edit->setFocus();
    }

    std::unique_ptr<QWidget> window;
    Edit* edit = nullptr;
    UpDown* upDown = nullptr;
    std::vector<std::string> changes;
};

TEST_F(UpDownTest, DefaultsAndSize) {
    EXPECT_EQ(upDown->Min(), 0);
    EXPECT_EQ(upDown->Max(), 100);
    EXPECT_EQ(upDown->Increment(), 1);
    EXPECT_EQ(upDown->Position(), 0);
    // The height equals the 24 pixels given to the field in SetUp.
    EXPECT_EQ(upDown->size(), QSize(15, 24));
}

// Step reads the field first and uses its own position when the text is no plain decimal number
// within the range. Leading blanks and a plus sign are accepted, so "  7" steps up to 8. "500" and
// "-1" lie outside 0 to 100, and "$20" and "0x20" are not decimal, so all four start from 10 and
// give 11 or 9.
TEST_F(UpDownTest, StepsTakeTheirStartFromTheFieldText) {
    struct Case {
        std::string text;
        int direction;
        std::string result;
    };
    // The stepper's own position is 10 before each case.
    const Case cases[] = {
        {"50", +1, "51"},  {"50", -1, "49"},   {"  7", +1, "8"},   {"+7", -1, "6"},
        {"abc", +1, "11"}, {"", -1, "9"},      {"500", +1, "11"},  {"-1", -1, "9"},
        {"$20", +1, "11"}, {"0x20", +1, "11"}, {"100", +1, "100"}, {"0", -1, "0"},
    };
    for (const Case& c : cases) {
        upDown->SetPosition(10);
        // Set after the position, so that this text is what the field holds when Step reads it.
        edit->SetText(c.text);
        upDown->Step(c.direction);
        EXPECT_EQ(edit->Text(), c.result) << "'" << c.text << "' " << c.direction;
    }
}

// With a maximum of 3 the first click turns 2 into 3. The second is clamped to 3 again, the text
// stays equal and OnChange is not raised. Down then gives 2, making two changes for three clicks.
TEST_F(UpDownTest, ButtonsStepAndChangeTheFieldOnlyWhenTheTextDiffers) {
    upDown->SetMax(3);
    edit->SetText("2");
    changes.clear();
    QTest::mouseClick(upDown->UpButton(), Qt::LeftButton);
    QTest::mouseClick(upDown->UpButton(), Qt::LeftButton);
    EXPECT_EQ(edit->Text(), "3");
    EXPECT_EQ(changes, std::vector<std::string>{"3"}) << "clamped at the maximum, no wrap";
    QTest::mouseClick(upDown->DownButton(), Qt::LeftButton);
    EXPECT_EQ(changes, (std::vector<std::string>{"3", "2"}));
    EXPECT_EQ(upDown->Position(), 2);
    EXPECT_EQ(QApplication::focusWidget(), edit) << "the buttons leave the focus in the field";
}

// The step of 4 is clamped, not refused: -8 - 4 would be -12 and becomes -10. The next steps count
// from the clamped value, giving -6 and then -2.
TEST_F(UpDownTest, IncrementAndNegativeRange) {
    upDown->SetMin(-10);
    upDown->SetMax(10);
    upDown->SetIncrement(4);
    edit->SetText("-8");
    upDown->Step(-1);
    EXPECT_EQ(edit->Text(), "-10");
    upDown->Step(+1);
    upDown->Step(+1);
    EXPECT_EQ(edit->Text(), "-2");
}

TEST_F(UpDownTest, ButtonErrorsGoThroughDispatch) {
    ErrorLog log;
    edit->OnChange = [] { throw std::runtime_error("refused"); };
    QTest::mouseClick(upDown->UpButton(), Qt::LeftButton);
    // The new text is in the field before OnChange runs, so the handler's error does not take the
    // step back.
    EXPECT_EQ(edit->Text(), "1");
    EXPECT_EQ(log.messages, std::vector<std::string>{"refused."});
}

// Up, Up and Down lead from 5 over 6 and 7 back to 6. The stepper uses the key presses, yet the
// field still reports each release with its Windows virtual key code, 0x26 for Up and 0x28 for
// Down. Arrow keys carry no character, so OnKeyPress stays quiet.
TEST_F(UpDownTest, ArrowKeysInTheFieldStepAndStillReportTheRelease) {
    std::string typed;
    std::vector<std::uint16_t> released;
    edit->OnKeyPress = [&](char& key) { typed.push_back(key); };
    edit->OnKeyUp = [&](std::uint16_t vk) { released.push_back(vk); };
    edit->SetText("5");
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->Text(), "6");
    EXPECT_EQ(released, (std::vector<std::uint16_t>{0x26, 0x26, 0x28}));
    EXPECT_EQ(typed, "");
}

TEST(ToolkitTimer, FiresThroughDispatchOnlyWhileEnabled) {
    ErrorLog log;
    Timer timer;
    int ticks = 0;
    timer.OnTimer = [&] {
        ++ticks;
        throw std::runtime_error("tick");
    };
    // The QTimer that does the counting is a child object of the Timer. Reaching it lets the test
    // deliver a tick by hand and see whether it is really running.
    auto* inner = timer.findChild<QTimer*>();
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(inner->isActive());

    timer.SetInterval(40);
    timer.SetEnabled(true);
    ASSERT_TRUE(inner->isActive());
    // The timer id is valid while the timer runs, so this has to come after SetEnabled(true). The
    // event is sent directly, so the result does not depend on the 40 ms passing.
    QTimerEvent tick(inner->timerId());
    QApplication::sendEvent(inner, &tick);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(log.messages, std::vector<std::string>{"tick."});

    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(inner->isActive());
    timer.SetEnabled(true);
    // A running QTimer with interval 0 would fire on each pass of the event loop. Here 0 stops the
    // ticks while Enabled() keeps the state the caller asked for.
    timer.SetInterval(0);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(inner->isActive()) << "no interval, no ticks";
}

// Re-enabling far more often than the interval must not keep postponing the tick.
TEST(ToolkitTimer, EnablingAnEnabledTimerDoesNotRestartIt) {
    Timer timer;
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    timer.SetInterval(200);
    timer.SetEnabled(true);
    // Enables the timer again every 20 ms. If each call restarted the 200 ms interval, it would
    // never run out and the wait below would fail.
    QTimer nag;
    QObject::connect(&nag, &QTimer::timeout, [&] { timer.SetEnabled(true); });
    nag.start(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5000));
}

TEST(ToolkitControls, StatusBarShowsItsSimpleText) {
    StatusBar bar;
    // The toolkit's strings hold one byte per character. Byte 0xB5 is the micro sign, which Qt
    // must receive as one character and not as broken UTF-8.
    bar.SetSimpleText("F0 7F \xB5");
    EXPECT_EQ(bar.SimpleText(), "F0 7F \xB5");
    EXPECT_EQ(bar.currentMessage(), QString::fromUtf8("F0 7F \xC2\xB5"));
}

TEST(ToolkitControls, LabelCaptionColoursAndAutoSize) {
    QWidget window;
    auto* label = new Label(&window);
    label->move(20, 30);
    // Qt guesses rich text from markup by default. The label has to show the tags as typed, hence
    // the check for the plain text format.
    label->SetCaption("<b>x</b>");
    EXPECT_EQ(label->text(), QString("<b>x</b>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    label->SetAutoSize(true);
    label->SetCaption("short");
    const QSize fitted = label->size();
    EXPECT_EQ(fitted, label->sizeHint());
    // Sizing happens when the caption changes. Setting an equal caption returns without it, so
    // this manual size survives until a different caption arrives.
    label->resize(400, 50);
    label->SetCaption("short");
    EXPECT_EQ(label->size(), QSize(400, 50)) << "an equal caption changes nothing";
    label->SetCaption("a much longer caption than before");
    EXPECT_GT(label->width(), fitted.width());
    EXPECT_EQ(label->pos(), QPoint(20, 30));

    label->SetAutoSize(false);
    label->resize(10, 10);
    label->SetCaption("another rather long caption");
    EXPECT_EQ(label->size(), QSize(10, 10));

    label->SetColor(Qt::yellow);
    label->SetFontColor(Qt::blue);
    EXPECT_EQ(label->Color(), QColor(Qt::yellow));
    EXPECT_EQ(label->FontColor(), QColor(Qt::blue));
    // Qt paints a child widget's palette background when this flag is set; without it the colour
    // would be stored but not seen.
    EXPECT_TRUE(label->autoFillBackground());
}

// The handler throws on each click, and Qt does not support exceptions passing through its event
// handling. Both the mouse click and the Space key must therefore end in the log, and the first
// error must not block the second click.
TEST(ToolkitControls, ButtonClickGoesThroughDispatch) {
    ErrorLog log;
    Button button;
    button.SetCaption("Calc");
    EXPECT_EQ(button.Caption(), "Calc");
    int clicks = 0;
    button.OnClick = [&] {
        ++clicks;
        text::StrToInt("q");
    };
    ASSERT_TRUE(testing::ShowActive(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(log.messages.size(), 2u);
}

// Return and the keypad's Enter each click once. A held key sends presses marked as auto-repeat,
// which must not click again, and with Ctrl or Alt the key is not taken as a click, so the count
// stays at 2.
TEST(ToolkitControls, EnterOnTheFocusedButtonClicksOncePerPress) {
    Button button;
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    ASSERT_TRUE(testing::ShowActive(&button));
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, 2);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
    QApplication::sendEvent(&button, &repeat);
    QTest::keyClick(&button, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(&button, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(clicks, 2);
}

TEST(ToolkitControls, PanelIsFilledWithItsColour) {
    Panel panel;
    panel.SetColor(QColor(10, 20, 30));
    EXPECT_EQ(panel.Color(), QColor(10, 20, 30));
    EXPECT_TRUE(panel.autoFillBackground());
}

// Showing and activating are separate events. When another window has been active in between, the
// form gets a second OnActivate but no second OnShow, because it was visible the whole time.
TEST(ToolkitControls, FormShowAndActivate) {
    Form form;
    int shows = 0, activations = 0;
    form.OnShow = [&] { ++shows; };
    form.OnActivate = [&] { ++activations; };
    ASSERT_TRUE(testing::ShowActive(&form));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(activations, 1);

    QWidget other;
    ASSERT_TRUE(testing::ShowActive(&other));
    ASSERT_TRUE(testing::ShowActive(&form));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(activations, 2);
}

} // namespace
} // namespace kavrel::tk
