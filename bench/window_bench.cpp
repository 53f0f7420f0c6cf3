// The real window on the offscreen platform: a keystroke in the decimal field through to
// every field refreshed, and a pasted 100 KB SysEx line through to the checksum shown.
#include "Main.h"
#include "text/IntText.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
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
