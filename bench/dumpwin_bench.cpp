// The dump window on generated raw dumps, on the offscreen platform.
//   kavrel_dumpwin_bench DIR [MB...]
// writes a dump of each size (default 10 100) into DIR, opens it in a dump window and prints
//   dumpwin <MB> rows <n> first_rows_ms <ms> loaded_ms <ms> page_ms <ms> sort_ms <ms>
// first rows: from the open to the first rows painted in the table; loaded: to the end of the
// load; page: one Page Down with the table repainted, averaged over 200 pages; sort: a click
// on the Status header, repainted. Each figure is the best of three runs.
//   kavrel_dumpwin_bench --file PATH
// prints "dumpwin_file PATH first_rows_ms <ms>" for a given file, cancelling each load.
//   kavrel_dumpwin_bench --load DIR MiB
// writes MiB of 12-byte Roland messages (one in 250 bad) into DIR and loads them once, in a
// process of its own so that its peak memory is the load's:
//   dumpwin_load <MiB> messages <n> first_rows_ms <ms> loaded_ms <ms> ns_per_message <ns>
//   peak_growth_mib <MiB> budget_mib <MiB> cancel_ms <ms> cpu_s <s>
// first rows: the best of three opens, each cancelled at a third of the file; cancel: the
// slowest of those, from Cancel to the window idle again; then one whole load: its time, its
// CPU time (both threads) and its peak resident memory over what the process held before it
// (budget: the file size plus 64 bytes a message).
#include "dumpwin/BoxDialogs.h"
#include "dumpwin/DumpWindow.h"
#include "dumpwin/MessageModel.h"
#include "dumpwin/Workbench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProgressBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// The windows' services, with the real dialogs (a benchmark asks nothing).
kavrel::dumpwin::Workbench& Dumps() {
    static kavrel::dumpwin::Workbench bench(std::make_unique<kavrel::dumpwin::BoxDialogs>());
    return bench;
}

using Bytes = std::vector<std::uint8_t>;

// Roland DT1 messages of about 190 bytes with a 4-byte model ID, one in 250 with a wrong
// checksum: half a million rows in 100 MB.
QString Generate(const QString& dir, int megabytes) {
    const QString path = QDir(dir).filePath(QStringLiteral("dump-%1MB.syx").arg(megabytes));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    std::uint32_t seed = 7;
    const std::size_t target = static_cast<std::size_t>(megabytes) * 1000 * 1000;
    std::size_t written = 0;
    Bytes m;
    for (std::size_t i = 0; written < target; ++i) {
        m.assign({0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x18, 0x00,
                  static_cast<std::uint8_t>(i & 0x7F), 0x00});
        for (int k = 0; k < 176; ++k) {
            seed = seed * 1103515245u + 12345u;
            m.push_back(static_cast<std::uint8_t>((seed >> 16) & 0x7F));
        }
        unsigned sum = 0;
        for (std::size_t k = 8; k < m.size(); ++k)
            sum += m[k];
        m.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
        if (i % 250 == 249)
            m.back() = static_cast<std::uint8_t>((m.back() + 1) & 0x7F);
        m.push_back(0xF7);
        f.write(reinterpret_cast<const char*>(m.data()), static_cast<qint64>(m.size()));
        written += m.size();
    }
    return path;
}

struct Run {
    double firstRows = 0, loaded = 0, page = 0, sort = 0;
    int rows = 0;
};

// Opens `path` in a new window and waits until its first rows are painted; `t` starts at the
// open.
kavrel::dumpwin::DumpWindow* OpenToFirstRows(const QString& path, QElapsedTimer& t) {
    auto* w = new kavrel::dumpwin::DumpWindow(Dumps());
    w->resize(1000, 700);
    QTableView* table = w->Table();
    t.start();
    w->Open(path);
    while (table->model()->rowCount() == 0 && w->Loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!w->isVisible())
        w->show();
    table->viewport()->repaint();
    return w;
}

Run Measure(const QString& path) {
    Run r;
    QElapsedTimer t;
    auto* w = OpenToFirstRows(path, t);
    QTableView* table = w->Table();
    r.firstRows = static_cast<double>(t.nsecsElapsed()) / 1e6;
    while (w->Loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    r.loaded = static_cast<double>(t.nsecsElapsed()) / 1e6;
    r.rows = table->model()->rowCount();

    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    const int pages = 200;
    t.restart();
    for (int i = 0; i < pages; ++i) {
        QTest::keyClick(table, Qt::Key_PageDown);
        table->viewport()->repaint();
    }
    r.page = static_cast<double>(t.nsecsElapsed()) / 1e6 / pages;

    QHeaderView* h = table->horizontalHeader();
    t.restart();
    QTest::mouseClick(
        h->viewport(), Qt::LeftButton, {},
        QPoint(h->sectionViewportPosition(kavrel::dumpwin::MessageModel::StatusColumn) + 4,
               h->height() / 2));
    table->viewport()->repaint();
    r.sort = static_cast<double>(t.nsecsElapsed()) / 1e6;
    delete w;
    return r;
}

// From the open to the first rows painted, then the load is cancelled: for files whose whole
// load would take long.
double FirstRows(const QString& path) {
    QElapsedTimer t;
    auto* w = OpenToFirstRows(path, t);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    w->CancelLoading();
    while (w->Loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    delete w;
    return ms;
}

// Twelve bytes each: address 40 00 7F, two data bytes and the Roland checksum.
QString GenerateSmall(const QString& dir, int mebibytes, std::uint64_t* messages) {
    const QString path = QDir(dir).filePath(QStringLiteral("small-%1MiB.syx").arg(mebibytes));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    const std::uint64_t count = (std::uint64_t{static_cast<unsigned>(mebibytes)} << 20) / 12;
    std::vector<std::uint8_t> block;
    block.reserve(12 * 4096);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto a = static_cast<std::uint8_t>(i & 0x7F);
        const auto b = static_cast<std::uint8_t>((i >> 7) & 0x7F);
        const unsigned sum = 0x40 + 0x00 + 0x7F + a + b;
        auto check = static_cast<std::uint8_t>((128 - sum % 128) % 128);
        if (i % 250 == 249)
            check = static_cast<std::uint8_t>((check + 1) & 0x7F);
        block.insert(block.end(),
                     {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, a, b, check, 0xF7});
        if (block.size() >= 12 * 4096 || i + 1 == count) {
            f.write(reinterpret_cast<const char*>(block.data()), static_cast<qint64>(block.size()));
            block.clear();
        }
    }
    *messages = count;
    return path;
}

// A line of /proc/self/status in KiB.
double StatusMiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word) {
        if (word == key) {
            double kib = 0;
            in >> kib;
            return kib / 1024.0;
        }
    }
    return 0;
}

// The process's user and system time, both threads.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& v) {
        return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6;
    };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

int Load(const QString& dir, int mebibytes) {
    std::uint64_t messages = 0;
    const QString path = GenerateSmall(dir, mebibytes, &messages);
    if (path.isEmpty())
        return 1;
    {
        QFile warm(path); // into the page cache
        if (warm.open(QIODevice::ReadOnly)) {
            while (!warm.read(1 << 20).isEmpty()) {
            }
        }
    }
    // Three cancels first, each in a window of its own at about a third of the file: the best
    // first rows and the slowest cancel.
    double cancelMs = 0, firstRows = 1e300;
    for (int k = 0; k < 3; ++k) {
        auto* w = new kavrel::dumpwin::DumpWindow(Dumps());
        w->resize(1000, 700);
        QElapsedTimer t;
        t.start();
        w->Open(path);
        while (w->Table()->model()->rowCount() == 0 && w->Loading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!w->isVisible())
            w->show();
        w->Table()->viewport()->repaint();
        firstRows = std::min(firstRows, static_cast<double>(t.nsecsElapsed()) / 1e6);
        while (w->Loading() && w->Progress()->value() < 330)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        t.restart();
        w->CancelLoading();
        while (w->Loading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        cancelMs = std::max(cancelMs, static_cast<double>(t.nsecsElapsed()) / 1e6);
        delete w;
    }
    const double before = StatusMiB("VmRSS:");
    auto* w = new kavrel::dumpwin::DumpWindow(Dumps());
    w->resize(1000, 700);
    QTableView* table = w->Table();
    const double cpuBefore = CpuSeconds();
    QElapsedTimer t;
    t.start();
    w->Open(path);
    while (w->Loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double loaded = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const double cpu = CpuSeconds() - cpuBefore;
    const int rows = table->model()->rowCount();
    const double peak = StatusMiB("VmHWM:");
    const double budget =
        (static_cast<double>(mebibytes) * 1048576.0 + 64.0 * static_cast<double>(messages)) /
        1048576.0;
    std::printf("dumpwin_load %d messages %llu rows %d first_rows_ms %.1f loaded_ms %.1f "
                "ns_per_message %.1f peak_growth_mib %.0f budget_mib %.0f cancel_ms %.1f "
                "cpu_s %.2f\n",
                mebibytes, static_cast<unsigned long long>(messages), rows, firstRows, loaded,
                loaded * 1e6 / static_cast<double>(messages), peak - before, budget, cancelMs, cpu);
    std::fflush(stdout);
    delete w;
    QFile::remove(path);
    return rows == static_cast<int>(messages) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: kavrel_dumpwin_bench DIR [MB...] | --file PATH | --load DIR MiB\n");
        return 2;
    }
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    if (std::string(argv[1]) == "--load" && argc == 4)
        return Load(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (std::string(argv[1]) == "--file" && argc == 3) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        FirstRows(path); // once to warm the page cache
        double best = 1e300;
        for (int k = 0; k < 3; ++k)
            best = std::min(best, FirstRows(path));
        std::printf("dumpwin_file %s first_rows_ms %.1f\n", argv[2], best);
        return 0;
    }
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10, 100};
    for (const int mb : sizes) {
        const QString path = Generate(QString::fromLocal8Bit(argv[1]), mb);
        Measure(path); // once to warm the page cache
        Run best;
        best.firstRows = best.loaded = best.page = best.sort = 1e300;
        for (int k = 0; k < 3; ++k) {
            const Run r = Measure(path);
            best.rows = r.rows;
            best.firstRows = std::min(best.firstRows, r.firstRows);
            best.loaded = std::min(best.loaded, r.loaded);
            best.page = std::min(best.page, r.page);
            best.sort = std::min(best.sort, r.sort);
        }
        std::printf(
            "dumpwin %d rows %d first_rows_ms %.1f loaded_ms %.1f page_ms %.2f sort_ms %.1f\n", mb,
            best.rows, best.firstRows, best.loaded, best.page, best.sort);
        std::fflush(stdout);
        QFile::remove(path);
    }
    return 0;
}
