// The real window on the offscreen platform: a keystroke in the decimal field through to
// every field refreshed, and a pasted 100 KB SysEx line through to the checksum shown.
#include "Main.h"
#include "text/IntText.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

std::unique_ptr<TfMain> window;

// Each keystroke changes the value, so every field is written: "12" and "123" in turn.
void DecimalKeystroke(benchmark::State& state) {
    TfMain& w = *window;
    w.eDec->setFocus();
    w.eDec->SetText("12");
    w.eDec->end(false);
    bool longer = false;
    for (auto _ : state) {
        if (longer)
            QTest::keyClick(w.eDec, Qt::Key_Backspace);
        else
            QTest::keyClick(w.eDec, '3');
        QCoreApplication::processEvents(); // the repaint of every refreshed field
        longer = !longer;
    }
    if (w.eHex->Text() != "C" && w.eHex->Text() != "7B")
        state.SkipWithError("the fields did not follow the decimal field");
}
BENCHMARK(DecimalKeystroke)->Unit(benchmark::kMicrosecond);

std::string Dump(int bytes, int fill) {
    std::string s = "F0 41 10 42 12";
    for (int i = 5; i < bytes - 2; ++i)
        s += ' ' + kavrel::text::IntToHex((i * fill) & 0x7F, 2);
    return s + " 00 F7";
}

// Two different 100 KB lines pasted in turn over the whole field.
void PasteSysexLine(benchmark::State& state) {
    TfMain& w = *window;
    const QString lines[] = {kavrel::tk::ToQt(Dump(100 * 1024 / 3, 13)),
                             kavrel::tk::ToQt(Dump(100 * 1024 / 3, 7))};
    w.eMidiString->setFocus();
    int which = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QGuiApplication::clipboard()->setText(lines[which]);
        QTest::keyClick(w.eMidiString, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QTest::keyClick(w.eMidiString, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        which = 1 - which;
    }
    if (w.lCheckSum->Caption().rfind("Checksum : ", 0) != 0 || w.lCheckSum->Caption().size() != 13)
        state.SkipWithError("no checksum shown");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * lines[0].size());
}
BENCHMARK(PasteSysexLine)->Unit(benchmark::kMillisecond);

// Closes every message box as soon as it has been painted, and notes when the first one was.
class BoxCloser : public QObject {
public:
    BoxCloser() { qApp->installEventFilter(this); }
    ~BoxCloser() override { qApp->removeEventFilter(this); }
    void Reset() {
        firstShown.reset();
        boxes = 0;
    }

    std::optional<std::chrono::steady_clock::time_point> firstShown;
    int boxes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && e->type() == QEvent::Paint && !closing_.contains(box)) {
            if (!firstShown)
                firstShown = std::chrono::steady_clock::now();
            ++boxes;
            closing_.insert(box);
            QTimer::singleShot(0, box, [this, box] {
                closing_.remove(box);
                box->done(0);
            });
        }
        return false;
    }

private:
    QSet<QMessageBox*> closing_;
};

// A huge number ending in x pasted into the decimal field with Shift+Insert: the time from
// the paste to the error box painted on screen. The Insert release and the Shift release
// each read the field, so each raises a box ("boxes" per paste).
void HugeBadNumberBox(benchmark::State& state) {
    TfMain& w = *window;
    const QString number = QString(static_cast<qsizetype>(state.range(0)), QChar('9')) + 'x';
    BoxCloser closer;
    double keystroke = 0;
    for (auto _ : state) {
        w.eDec->SetText("");
        w.eDec->setFocus();
        QGuiApplication::clipboard()->setText(number);
        QCoreApplication::processEvents();
        closer.Reset();
        const auto start = std::chrono::steady_clock::now();
        QTest::keyClick(w.eDec, Qt::Key_Insert, Qt::ShiftModifier);
        const auto end = std::chrono::steady_clock::now();
        if (!closer.firstShown) {
            state.SkipWithError("no error box");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*closer.firstShown - start).count());
        keystroke += std::chrono::duration<double>(end - start).count();
    }
    state.counters["boxes"] = closer.boxes;
    state.counters["keystroke_ms"] =
        benchmark::Counter(keystroke * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(HugeBadNumberBox)
    ->Arg(10 << 20)
    ->Arg(100)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    window = std::make_unique<TfMain>();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.reset();
    return 0;
}
