// A long seeded stream of random user input against the real window.
//
// KAVREL_SOAK_STEPS sets the number of steps (each delivers at least one real input event);
// KAVREL_SOAK_SEED replays a run. The seed is printed at the start of every run.
#include "Main.h"
#include "dump_window_fixture.h"
#include "notation/Notation.h"
#include "text/Cp1252.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/QtText.h"
#include "toolkit/RadioGroup.h"
#include "toolkit/Slider.h"
#include "toolkit/UpDown.h"
#include "toolkit_support.h"
#include "typing.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace nt = kavrel::notation;
using kavrel::tk::Edit;

// An unset or empty variable gives the fallback. Otherwise strtoull reads decimal digits from the
// front, so "200x" gives 200 and text without leading digits gives 0, not the fallback.
std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// Ends the process with the seed and step when the event stream stops making progress.
class Watchdog {
public:
    // The thread starts inside the initializer list and uses the other members at once, so they
    // must be constructed before it.
    Watchdog(std::uint64_t seed, std::chrono::seconds limit)
        : thread_([this, seed, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              std::uint64_t seen = progress_.load();
              while (!stop_) {
                  // The wait releases the mutex while it sleeps. It returns true only once stop_
                  // is set; a plain timeout returns false and falls through to the progress check.
                  if (wake_.wait_for(lock, limit, [this] { return stop_; }))
                      return;
                  const std::uint64_t now = progress_.load();
                  // Progress is compared once per limit, so a hang is caught between one and two
                  // limits after it begins. With 60 s: step 10 is seen at 0 s, step 11 hangs at 1
                  // s, the check at 60 s still sees a change, and the one at 120 s aborts.
                  if (now == seen) {
                      std::fprintf(stderr, "soak: no progress for %llds at step %llu (seed %llu)\n",
                                   static_cast<long long>(limit.count()),
                                   static_cast<unsigned long long>(now),
                                   static_cast<unsigned long long>(seed));
                      std::abort();
                  }
                  seen = now;
              }
          }) {}
    ~Watchdog() {
        {
            // Setting stop_ under the mutex keeps the thread from missing the wake-up between
            // testing the flag and going to sleep. The inner block releases the lock before join,
            // because the thread needs the mutex to leave its wait.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Called from the test's own thread while the watchdog thread reads; the atomic makes the
    // mutex unnecessary here.
    void Step(std::uint64_t step) { progress_.store(step); }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<std::uint64_t> progress_{0};
    // Must stay the last member: members are initialized in declaration order, and the running
    // thread uses the four above it.
    std::thread thread_;
};

// Closes every message box with its OK button once it is up and active, as a user would,
// keeping its text.
class BoxCloser : public QObject {
public:
    // A filter on the application object sees the events of every object in the main thread, so
    // boxes are caught without knowing who creates them.
    BoxCloser() { qApp->installEventFilter(this); }
    ~BoxCloser() override { qApp->removeEventFilter(this); }

    std::vector<std::string> texts;

protected:
    // Acts on the Show event but does not consume it, so the box still appears normally. The
    // closing is left to a timer, which fires in the box's own event loop while the code that
    // opened it is still waiting.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                texts.push_back(kavrel::tk::FromQt(box->text()));
                CloseWhenActive(box, 0);
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    static void CloseWhenActive(QMessageBox* box, int tries) {
        QPointer<QMessageBox> guarded(box);
        // The box is the timer's context, so a destroyed box cancels the pending call. The first
        // try runs as soon as the event loop is free, later ones 1 ms apart.
        QTimer::singleShot(tries == 0 ? 0 : 1, box, [guarded, tries] {
            if (!guarded || !guarded->isVisible())
                return;
            // Waits for activation for up to 2000 tries, about two seconds or more, then goes on
            // to click even if the box never became active.
            if (!guarded->isActiveWindow() && tries < 2000) {
                CloseWhenActive(guarded, tries + 1);
                return;
            }
            if (QAbstractButton* ok = guarded->button(QMessageBox::Ok))
                QTest::mouseClick(ok, Qt::LeftButton);
            // Covers a box without an OK button and a click that had no effect; a box left open
            // would keep its modal loop running. The QPointer is tested again because the click
            // may have destroyed the box.
            if (guarded && guarded->isVisible())
                guarded->done(0);
        });
    }
};

// Drives one real main window with choices drawn from a single generator, so a seed determines the
// sequence of actions. The test body seeds the generator and owns the loop; the methods here each
// perform one kind of input.
class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        // These two live outside the fixture, so values left by an earlier test could make the
        // same seed take another course.
        LastHexMSB = 0;
        LastHexLSB = 0;
        kavrel::tk::SetErrorReporter({}); // the real error box, closed by BoxCloser
        // Typed code 15 is Ctrl+O, which opens the dump file dialog, and code 18 is Ctrl+R,
        // which opens the MIDI port dialog: the user cancels both.
        kavrel::testing::DumpSeams seams;
        seams.openFiles = [this](QWidget*, const QString&) {
            ++openDialogs;
            return QStringList();
        };
        seams.portDialog = [this](kavrel::dumpwin::PortDialog*) {
            ++openDialogs;
            return false;
        };
        auto dialogs = std::make_unique<kavrel::testing::SeamDialogs>();
        dialogs->seams = seams;
        // The workbench is built before the window and attached once both exist; TearDown releases
        // them in the reverse order.
        bench = std::make_unique<kavrel::dumpwin::Workbench>(std::move(dialogs));
        w = std::make_unique<TfMain>();
        bench->AttachMain(w.get(), w.get());
        ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
        // The first list holds the fields that typing steps aim at. The second adds the slider,
        // the replace button and the three radio buttons for steps that only move the focus.
        edits = {w->eDec,    w->eHex,  w->eMSB,        w->eLSB,       w->eHexMSB,
                 w->eHexLSB, w->eChar, w->eMidiString, w->eCheckStart};
        everything = {w->eDec,
                      w->eHex,
                      w->eMSB,
                      w->eLSB,
                      w->eHexMSB,
                      w->eHexLSB,
                      w->eChar,
                      w->eMidiString,
                      w->eCheckStart,
                      w->tbNote,
                      w->bReplaceChkSum,
                      w->rgCheckType->Button(0),
                      w->rgCheckType->Button(1),
                      w->rgCheckType->Button(2)};
        // Must follow the window's construction, since it wraps the OnChange handler that is
        // already installed.
        ObserveSliderRefreshes();
    }
    void TearDown() override {
        w.reset();
        bench.reset();
    }

    // Every refresh the slider makes on its own, with no field's handler in progress, must
    // leave each value display equal to the display functions of Value.
    void ObserveSliderRefreshes() {
        // The handler is copied into the new lambda by value, because the assignment below
        // overwrites the member it came from.
        auto original = w->tbNote->OnChange;
        w->tbNote->OnChange = [this, original] {
            // Read before the handler runs, so it tells what set off the change and not the state
            // the handler leaves behind. During a field's own handler the displays are not
            // compared.
            const bool outermost = TfMainProbe::ActiveEdit(*w) == nullptr;
            original();
            if (outermost) {
                ++sliderChecks;
                CheckDisplays();
            }
        };
    }

    void CheckDisplays() {
        // Value is the single source: each pair below holds what the window shows now and what the
        // notation function gives for this number. Colours are compared as names such as
        // "#ff0000", so one loop handles text, slider position and colour alike.
        const std::int32_t v = TfMainProbe::Value(*w);
        const std::pair<std::string, std::string> shown[] = {
            {w->eDec->Text(), nt::DecimalText(v)},
            {w->eHex->Text(), nt::HexText(v)},
            {w->eMSB->Text(), nt::MsbText(v)},
            {w->eLSB->Text(), nt::LsbText(v)},
            {w->eHexMSB->Text(), nt::HexMsbText(v)},
            {w->eHexLSB->Text(), nt::HexLsbText(v)},
            {w->eChar->Text(), nt::CharacterText(v)},
            {w->lBin->Caption(), nt::Binary16Text(v)},
            {w->l14Bin->Caption(), nt::Binary14Text(v)},
            {w->lNote->Caption(), nt::NoteName(v)},
            {std::to_string(w->tbNote->Position()), std::to_string(nt::SliderPosition(v))},
            {w->lMidi14->Color().name().toStdString(), Hex(nt::HighlightColour(nt::Midi14Red(v)))},
            {w->lCharacter->Color().name().toStdString(),
             Hex(nt::HighlightColour(nt::CharacterRed(v)))},
            {w->lMidiNote->Color().name().toStdString(), Hex(nt::HighlightColour(nt::NoteRed(v)))},
        };
        for (std::size_t i = 0; i < std::size(shown); ++i) {
            // The counter rises only when the strings differ, and only the first five differences
            // are reported. It keeps counting past five, and the main loop stops after the step in
            // which it left zero.
            if (shown[i].first != shown[i].second && ++mismatches <= 5)
                ADD_FAILURE() << "display " << i << " shows '" << shown[i].first << "', expected '"
                              << shown[i].second << "' for Value " << v << " at step " << step
                              << " (seed " << seed << ")";
        }
    }
    static std::string Hex(nt::Rgb c) { return QColor(c.r, c.g, c.b).name().toStdString(); }

    // Gives 0 to n - 1, so n must be at least 1. Each call draws from the shared generator:
    // adding, removing or reordering a draw changes what an existing seed replays. The
    // distribution's algorithm is also left to the standard library, so a seed may replay
    // differently with another one.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    // Chance(45) is true for draws 0 to 44 of 0 to 99; 0 is never true and 100 always is.
    bool Chance(int percent) { return Pick(100) < percent; }

    // A character code, biased towards what the fields take so that deep states are reached.
    unsigned char RandomCode() {
        static const char useful[] = "0123456789ABCDEFabcdef -$xX+F7";
        if (Chance(45))
            return static_cast<unsigned char>(Pick(256));
        // sizeof counts the terminating zero, so one is taken off to keep the index within the 30
        // characters. F and 7 occur twice in the list and are therefore twice as likely as the
        // others.
        return static_cast<unsigned char>(useful[Pick(static_cast<int>(sizeof useful) - 1)]);
    }

    // The length is a lower bound, not an exact size. In byte mode a turn adds two to four
    // characters: for length 10, three turns of "41 " give 9, a fourth gives 12, and the closing "
    // F7" may make it 15. Length 0 gives an empty text or just " F7".
    std::string RandomText(std::size_t length) {
        std::string s;
        s.reserve(length);
        const bool bytes = Chance(60); // mostly hex bytes and spaces, as SysEx lines are
        static const char hex[] = "0123456789ABCDEFabcdef";
        while (s.size() < length) {
            // About 3 turns in 100 put a random character among the bytes, so the line is nearly
            // well formed but not quite.
            if (bytes && Chance(97)) {
                s += hex[Pick(22)];
                s += hex[Pick(22)];
                // Nine times in ten a single space follows; otherwise it is two spaces or none,
                // which runs two bytes together.
                s += Chance(90) ? " " : (Chance(50) ? "  " : "");
            } else {
                s += static_cast<char>(RandomCode());
            }
        }
        if (bytes && Chance(50))
            s += " F7";
        return s;
    }

    void Focus(QWidget* target) {
        // Only the mouse branch aims at the target. The Tab branch moves from the present focus
        // and may end on another widget, so callers cannot assume the target has the focus
        // afterwards. A click on a button or radio button also operates it.
        if (Chance(50)) {
            QTest::mouseClick(target, Qt::LeftButton, {},
                              QPoint(Pick(std::max(1, target->width())), target->height() / 2));
        } else {
            // Tab from wherever the focus stands, a few times.
            for (int i = Pick(3) + 1; i > 0; --i)
                Key(Chance(70) ? Qt::Key_Tab : Qt::Key_Backtab);
        }
    }

    // One key event as the keyboard delivers it: to the focus widget of the active window,
    // with the event loop running in between. A key pressed while no field of the window
    // has the focus goes elsewhere.
    void SendKey(QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text) {
        // The receiver is looked up afresh for each event, since a press can move the focus or
        // open a box before the matching release is sent.
        QWidget* to = QApplication::focusWidget();
        if (to && to->window() == w.get() && w->isActiveWindow()) {
            if (type == QEvent::KeyPress) {
                // Qt offers a key as ShortcutOverride before the press so that a widget can claim
                // it ahead of shortcuts. The answer is not examined here: the press follows either
                // way.
                QKeyEvent override(QEvent::ShortcutOverride, key, mods, text);
                QApplication::sendEvent(to, &override);
            }
            QKeyEvent e(type, key, mods, text);
            QApplication::sendEvent(to, &e);
        }
        // Runs even when nothing was sent, so timers and pending activation changes still get
        // their turn.
        QCoreApplication::processEvents();
    }

    // Modifiers down, the key down and up, modifiers up: each release is its own key-up.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        // Ctrl+V becomes four events: Control down, V down, V up, Control up. Only Control and
        // Shift get events of their own; any other modifier would appear just as a flag on the
        // main key.
        static const std::pair<Qt::KeyboardModifier, Qt::Key> modifierKeys[] = {
            {Qt::ControlModifier, Qt::Key_Control}, {Qt::ShiftModifier, Qt::Key_Shift}};
        Qt::KeyboardModifiers held;
        for (const auto& [flag, modKey] : modifierKeys) {
            if (mods.testFlag(flag)) {
                // The flag is added before the modifier's press and removed before its release, so
                // Control down carries the Control flag and Control up no longer does.
                held |= flag;
                SendKey(QEvent::KeyPress, modKey, held, {});
            }
        }
        SendKey(QEvent::KeyPress, key, mods, text);
        SendKey(QEvent::KeyRelease, key, mods, text);
        for (const auto& [flag, modKey] : modifierKeys) {
            if (mods.testFlag(flag)) {
                held &= ~flag;
                SendKey(QEvent::KeyRelease, modKey, held, {});
            }
        }
    }

    // Types one character code; now and then as a committed input-method string instead.
    void TypeCode(unsigned char c) {
        const kavrel::testing::KeyStroke k = kavrel::testing::StrokeFor(c);
        // Control codes below 32 always go through the keyboard path, as they are chords and not
        // text an input method would commit. Of the rest, about one in twenty is committed
        // directly, without key events.
        if (c >= 32 && Chance(5)) {
            if (QWidget* to = QApplication::focusWidget(); to && w->isActiveWindow()) {
                QInputMethodEvent commit;
                commit.setCommitString(k.text);
                QApplication::sendEvent(to, &commit);
            }
            return;
        }
        Key(k.key, k.modifiers, k.text);
    }

    void Paste() {
        // Usually 0 to 39 characters; in about 3 of 100 pastes it is 1000 to 200999, to exercise
        // the fields with very long text.
        std::size_t length = static_cast<std::size_t>(Pick(40));
        if (Chance(3))
            length = 1000 + static_cast<std::size_t>(Pick(200000)); // now and then a bulk dump
        QGuiApplication::clipboard()->setText(kavrel::tk::ToQt(RandomText(length)));
        switch (Pick(3)) {
        case 0:
            Key(Qt::Key_V, Qt::ControlModifier);
            break;
        case 1:
            Key(Qt::Key_Insert, Qt::ShiftModifier);
            break;
        default:
            // Select all, then paste over it, as a user replaces a line.
            Key(Qt::Key_A, Qt::ControlModifier);
            Key(Qt::Key_V, Qt::ControlModifier);
            break;
        }
    }

    void SliderInput() {
        auto* s = w->tbNote;
        switch (Pick(3)) {
        case 0: {
            static const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right,  Qt::Key_Up,
                                           Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                                           Qt::Key_Home, Qt::Key_End};
            // Focus may land elsewhere, in which case the key below goes to whichever widget of
            // the window has the focus.
            if (!s->hasFocus())
                Focus(s);
            Key(keys[Pick(8)]);
            break;
        }
        case 1: {
            const QPoint at(Pick(s->width()), s->height() / 2);
            // An angle delta of 120 is one wheel notch, positive for up and negative for down. The
            // event is sent straight to the slider, so it needs no focus.
            QWheelEvent wheel(at, s->mapToGlobal(at), QPoint(), QPoint(0, Chance(50) ? 120 : -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(s, &wheel);
            break;
        }
        // A press, up to three moves and a release, each at its own random x along the middle of
        // the slider.
        default: {
            const int y = s->height() / 2;
            QTest::mousePress(s, Qt::LeftButton, {}, QPoint(Pick(s->width()), y));
            for (int i = Pick(4); i > 0; --i)
                QTest::mouseMove(s, QPoint(Pick(s->width()), y));
            QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(Pick(s->width()), y));
            break;
        }
        }
    }

    void OneStep() {
        // The thresholds are cumulative, so each branch's share in percent is the difference from
        // the one before: typing 40, editing keys 8, chords 5, paste 8, slider 14, radio clicks 5,
        // radio keys 3, up-down 5, replace button 3, focus changes 9. A draw of 61 to 74 moves the
        // slider. Widening one share shifts or shrinks others.
        const int action = Pick(100);
        if (action < 40) {
            // Three times in four the typing continues where the focus already is, so longer
            // entries build up over several steps.
            if (Chance(25))
                Focus(edits[static_cast<std::size_t>(Pick(static_cast<int>(edits.size())))]);
            for (int i = Pick(4) + 1; i > 0; --i)
                TypeCode(RandomCode());
        } else if (action < 48) {
            static const Qt::Key keys[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left,
                                           Qt::Key_Right,     Qt::Key_Home,   Qt::Key_End,
                                           Qt::Key_Up,        Qt::Key_Down,   Qt::Key_Return};
            Key(keys[Pick(9)]);
        } else if (action < 53) {
            static const Qt::Key chords[] = {Qt::Key_A, Qt::Key_C, Qt::Key_X, Qt::Key_Z};
            Key(chords[Pick(4)], Qt::ControlModifier);
        } else if (action < 61) {
            Paste();
        } else if (action < 75) {
            SliderInput();
        } else if (action < 80) {
            QTest::mouseClick(w->rgCheckType->Button(Pick(3)), Qt::LeftButton);
        } else if (action < 83) {
            // Arrow keys are sent only when a radio button has the focus. Otherwise this step
            // tries to bring it there, using button 0 when none is selected and ItemIndex is
            // negative.
            if (qobject_cast<QRadioButton*>(QApplication::focusWidget()))
                Key(Chance(50) ? Qt::Key_Right : Qt::Key_Left);
            else
                Focus(w->rgCheckType->Button(
                    w->rgCheckType->ItemIndex() < 0 ? 0 : w->rgCheckType->ItemIndex()));
        } else if (action < 88) {
            // The buttons can be hidden, depending on the window's state; arrow keys then take
            // their place so the step still does something.
            if (w->udCheckStart->isVisible())
                QTest::mouseClick(Chance(50) ? w->udCheckStart->UpButton()
                                             : w->udCheckStart->DownButton(),
                                  Qt::LeftButton);
            else
                Key(Chance(50) ? Qt::Key_Up : Qt::Key_Down);
        } else if (action < 91) {
            if (w->bReplaceChkSum->isVisible())
                QTest::mouseClick(w->bReplaceChkSum, Qt::LeftButton);
            else
                Key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        } else {
            Focus(everything[static_cast<std::size_t>(Pick(static_cast<int>(everything.size())))]);
        }
    }

    std::unique_ptr<kavrel::dumpwin::Workbench> bench; // before w: outlives it
    std::unique_ptr<TfMain> w;
    std::vector<QWidget*> edits;
    std::vector<QWidget*> everything;
    // Holds its default seed until the test body seeds it, so nothing in SetUp may depend on its
    // draws.
    std::mt19937_64 rng;
    std::uint64_t seed = 0;
    std::uint64_t step = 0;
    std::uint64_t sliderChecks = 0;
    int mismatches = 0;
    int reactivations = 0;
    int openDialogs = 0;
};

TEST_F(Soak, RandomInputNeverBreaksTheWindow) {
    // The random_device value is drawn even when the variable is set, but then it is not used.
    seed = EnvNumber("KAVREL_SOAK_SEED", std::random_device{}());
    const std::uint64_t steps = EnvNumber("KAVREL_SOAK_STEPS", 5000);
    std::printf("soak: seed %llu, %llu steps (replay with KAVREL_SOAK_SEED=%llu)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(steps),
                static_cast<unsigned long long>(seed));
    // Flushed at once because an abort or crash would lose buffered output, and with it the seed
    // needed for a replay.
    std::fflush(stdout);
    rng.seed(seed);

    // Must exist before the first step: an error box opened inside OneStep holds up that call
    // until something closes it.
    BoxCloser boxes;
    Watchdog watchdog(seed, std::chrono::seconds(60));
    const auto began = std::chrono::steady_clock::now();
    for (step = 1; step <= steps; ++step) {
        // Reported before the input is sent, so the watchdog's message names the step that hangs
        // and not the one before it.
        watchdog.Step(step);
        if (!w->isActiveWindow()) {
            // The window system hands the activation back once a box has gone; where it has
            // not yet, the user clicks the window.
            ++reactivations;
            ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get())) << "seed " << seed;
        }
        OneStep();
        QCoreApplication::processEvents();
        ASSERT_TRUE(w->isVisible()) << "at step " << step << " (seed " << seed << ")";
        // Boxes are closed from within their own event loops, so by this point none should remain.
        ASSERT_EQ(QApplication::activeModalWidget(), nullptr)
            << "an error box stayed open at step " << step << " (seed " << seed << ")";
        if (mismatches > 0)
            break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    // The only error the program shows is the conversion error quoting what it parsed.
    const std::string tail = "' is not a valid integer value.";
    for (const std::string& text : boxes.texts) {
        // The extra character in the size test keeps the opening quote apart from the quote that
        // begins the tail. "'' is not a valid integer value." passes with nothing quoted, while
        // the tail alone, which also starts with a quote, does not.
        const bool conversion = text.size() >= tail.size() + 1 && text.front() == '\'' &&
                                text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
        EXPECT_TRUE(conversion) << text.substr(0, 200) << " (seed " << seed << ")";
    }

    std::printf("soak: %llu steps in %.1f s, %zu error boxes closed, %d reactivations, %llu "
                "slider refreshes checked, %d file dialogs cancelled\n",
                static_cast<unsigned long long>(step - 1), seconds, boxes.texts.size(),
                reactivations, static_cast<unsigned long long>(sliderChecks), openDialogs);
    // A run that never reached the check would prove nothing.
    EXPECT_GT(sliderChecks, steps / 100) << "seed " << seed;
}

// The dump window in a loop: a random bank opened by a drop or Ctrl+O, filtered, sorted,
// rows selected from the keyboard, sent to the checksum line, copied, closed. A Roland
// message sent to the line must show its computed checksum in the main window.
class DumpSoak : public kavrel::testing::DumpWindowFixture {
protected:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Builds 1 to 60 messages in one run of bytes. Each starts as F0 41, a byte below 32, one to
    // four model bytes of which only the last is nonzero, 12, then 4 to 43 data bytes, a checksum
    // place and F7.
    dumptest::Bytes RandomBank() {
        dumptest::Bytes bank;
        const int count = Pick(60) + 1;
        for (int i = 0; i < count; ++i) {
            const std::size_t modelSize = static_cast<std::size_t>(Pick(4) + 1);
            dumptest::Bytes m{0xF0, 0x41, static_cast<std::uint8_t>(Pick(32))};
            for (std::size_t k = 1; k < modelSize; ++k)
                m.push_back(0x00);
            m.push_back(static_cast<std::uint8_t>(Pick(0x7F) + 1));
            m.push_back(0x12);
            const dumptest::Bytes data = dumptest::Data(static_cast<std::size_t>(Pick(40) + 4),
                                                        static_cast<std::uint32_t>(rng()));
            m.insert(m.end(), data.begin(), data.end());
            m.push_back(0x00);
            m.push_back(0xF7);
            // The offset is the index of the first data byte. With one model byte, F0 41 and the
            // next byte fill 0 to 2, the model byte is 3 and 12 is 4, so data starts at 5, which
            // is 4 + 1.
            m = dumptest::WithRolandSum(m, 4 + modelSize);
            // About seven in ten messages stay intact; a tenth each get a wrong checksum, lose
            // their F7 or are replaced by a short message of another kind.
            const int kind = Pick(10);
            // Adding one always changes the checksum, and the mask keeps it a 7-bit data byte: 7F
            // wraps to 00 and does not become 80, which would be a status byte.
            if (kind == 0)
                m[m.size() - 2] = static_cast<std::uint8_t>((m[m.size() - 2] + 1) & 0x7F);
            else if (kind == 1)
                m.pop_back(); // unterminated: the next F0 cuts it off
            else if (kind == 2)
                m = dumptest::Hex("F0 7E 7F 06 01 F7");
            bank.insert(bank.end(), m.begin(), m.end());
        }
        return bank;
    }

    std::mt19937_64 rng;
};

TEST_F(DumpSoak, OpenFilterSelectUseInLineClose) {
    const std::uint64_t seed = EnvNumber("KAVREL_SOAK_SEED", std::random_device{}());
    const std::uint64_t rounds = EnvNumber("KAVREL_DUMP_SOAK_ROUNDS", 30);
    std::printf("dump soak: seed %llu, %llu rounds\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(rounds));
    rng.seed(seed);
    std::uint64_t checkedLines = 0;
    for (std::uint64_t round = 1; round <= rounds; ++round) {
        const QString path = Write(QStringLiteral("soak%1.syx").arg(round), RandomBank());
        ASSERT_TRUE(kavrel::tk::testing::ShowActive(w.get()));
        if (Pick(2) == 0) {
            ASSERT_TRUE(DropFiles(w.get(), {path}));
        } else {
            // Set before the key is sent, since the file choice is needed while Ctrl+O is being
            // handled.
            nextOpen = {path};
            QTest::keyClick(w->eMidiString, Qt::Key_O, Qt::ControlModifier);
        }
        kavrel::dumpwin::DumpWindow* d = Loaded();
        ASSERT_NE(d, nullptr) << "round " << round << " (seed " << seed << ")";
        QTableView* table = d->Table();
        for (int action = 0; action < 25; ++action) {
            // Draws 4 and 5 both reach the default case, so sending a row to the checksum line is
            // twice as likely as any other action.
            switch (Pick(6)) {
            case 0:
                d->ProblemsOnly()->click();
                break;
            case 1: {
                QHeaderView* h = table->horizontalHeader();
                const int c = Pick(h->count());
                QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                                  QPoint(h->sectionViewportPosition(c) + 4, h->height() / 2));
                break;
            }
            case 2: {
                static const Qt::Key keys[] = {Qt::Key_Down,   Qt::Key_Up,   Qt::Key_PageDown,
                                               Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End};
                table->setFocus();
                QTest::keyClick(table, keys[Pick(6)],
                                Pick(4) == 0 ? Qt::ShiftModifier : Qt::NoModifier);
                break;
            }
            case 3:
                QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
                break;
            default: {
                // Taken before Ctrl+L, so the values compared below belong to the row that was
                // current when the key was sent.
                const QModelIndex current = table->currentIndex();
                QTest::keyClick(table, Qt::Key_L, Qt::ControlModifier);
                if (!current.isValid())
                    break;
                const QAbstractItemModel* m = table->model();
                // The row is read through the model the table displays, so it matches the current
                // row under whatever sorting and filtering the earlier actions left.
                const QString status = m->data(m->index(current.row(), 9)).toString();
                const QString computed = m->data(m->index(current.row(), 8)).toString();
                // Rows with another status are not compared, nor counted in checkedLines.
                if (status == QLatin1String("ok") || status == QLatin1String("bad")) {
                    ASSERT_EQ(w->rgCheckType->ItemIndex(), 1) << "seed " << seed;
                    ASSERT_EQ(w->lCheckSum->Caption(), "Checksum : " + computed.toStdString())
                        << "round " << round << " (seed " << seed << ")";
                    ++checkedLines;
                }
                break;
            }
            }
            QCoreApplication::processEvents();
            ASSERT_EQ(QApplication::activeModalWidget(), nullptr) << "seed " << seed;
        }
        QTest::keyClick(table, Qt::Key_W, Qt::ControlModifier);
        // The next round starts only when no dump window is left, so a window from this round
        // cannot be mistaken for the new one.
        ASSERT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }))
            << "round " << round << " (seed " << seed << ")";
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.messages.empty());
    // Guards against a run that compared almost nothing: with 30 rounds at least 16 rows must have
    // been checked.
    EXPECT_GT(checkedLines, rounds / 2) << "seed " << seed;
}

} // namespace
