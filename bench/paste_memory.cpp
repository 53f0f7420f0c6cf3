// Resident memory of the real window while 1 MB SysEx lines are pasted into it again and
// again. None of the lines is written back by the window (one is tidy and complete, one
// incomplete, one bad), so the field keeps exactly what was pasted each time.
//   kavrel_paste_memory [pastes]     (default 200)
// Prints the resident memory after the first and after the last paste; exits 1 when the
// growth is 50 MB or more.
#include "Main.h"
#include "text/IntText.h"
#include "toolkit/Edit.h"
#include "toolkit/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Resident memory once the allocator has handed its free pages back, so that what is
// counted is what the program holds, not what malloc keeps cached for the next paste.
long ResidentKiB() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4; // 4 KiB pages
}

// About `size` characters of two-digit bytes: complete (ending in F7), cut short, or with a
// bad character in the middle.
std::string Line(std::size_t size, int kind, int fill) {
    std::string s = "F0 41 10 42 12";
    for (int i = 0; s.size() + 6 < size; ++i)
        s += ' ' + kavrel::text::IntToHex((i * fill) & 0x7F, 2);
    if (kind == 1)
        return s;
    if (kind == 2)
        s[s.size() / 2] = 'Z';
    return s + " 00 F7";
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pastes = argc > 1 ? std::atoi(argv[1]) : 200;
    auto w = std::make_unique<TfMain>();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        return 2;
    w->eMidiString->setFocus();

    long afterFirst = 0;
    for (int i = 0; i < pastes; ++i) {
        const std::string line = Line(1 << 20, i % 3, 1 + i % 7);
        QGuiApplication::clipboard()->setText(kavrel::tk::ToQt(line));
        QTest::keyClick(w->eMidiString, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w->eMidiString, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        if (w->eMidiString->Text() != line) {
            std::fprintf(stderr, "paste %d: the field does not hold the pasted line\n", i + 1);
            return 2;
        }
        if (i == 0)
            afterFirst = ResidentKiB();
    }
    const long afterLast = ResidentKiB();
    const long growth = afterLast - afterFirst;
    std::printf("resident after 1 paste: %ld MiB\n", afterFirst / 1024);
    std::printf("resident after %d pastes: %ld MiB\n", pastes, afterLast / 1024);
    std::printf("growth: %ld MiB (limit 50)\n", growth / 1024);
    return growth < 50 * 1024 ? 0 : 1;
}
