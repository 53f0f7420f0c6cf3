// Editing in the dump window, on the offscreen platform.
//   kavrel_dumpedit_bench DIR
// writes into DIR a raw dump of one 16 MiB Roland message and one of 100 MB of Roland
// messages (190 bytes each), opens each in a dump window and prints
//   type_16mib_ms <best> <median>   one hex digit typed in the 16 MiB message: the byte, its
//                                   checksum, the row and the hex view repainted
//   undo_100mb_ms <best> <median>   Ctrl+Z of a byte typed in the 100 MB dump, repainted
//   save_100mb_ms <ms> copy_100mb_ms <ms>   Ctrl+S against a plain copy of the file
//   find_100mb_ms <ms> read_100mb_ms <ms>   a search that finds nothing (every byte looked at)
//                                           against a plain read of the file
// Each time is the best (and the median) of several runs; the file is in the page cache.
#include "dumpwin/BoxDialogs.h"
#include "dumpwin/DumpWindow.h"
#include "dumpwin/HexView.h"
#include "dumpwin/MessageModel.h"
#include "dumpwin/Search.h"
#include "dumpwin/Workbench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

kavrel::dumpwin::Workbench& Dumps() {
    static kavrel::dumpwin::Workbench bench(std::make_unique<kavrel::dumpwin::BoxDialogs>());
    return bench;
}

// A Roland DT1 with `data` bytes and its checksum.
QByteArray Roland(std::size_t data, std::uint32_t seed) {
    QByteArray m = QByteArray::fromHex("F041104212400000");
    unsigned sum = 0x40;
    for (std::size_t i = 0; i < data; ++i) {
        seed = seed * 1103515245u + 12345u;
        const auto b = static_cast<char>((seed >> 16) & 0x7F);
        m.append(b);
        sum += static_cast<unsigned char>(b);
    }
    m.append(static_cast<char>((128 - sum % 128) % 128));
    m.append(static_cast<char>(0xF7));
    return m;
}

QString Write(const QString& dir, const QString& name, const std::vector<QByteArray>& messages) {
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    for (const QByteArray& m : messages)
        f.write(m);
    return path;
}

kavrel::dumpwin::DumpWindow* Open(const QString& path) {
    auto* w = new kavrel::dumpwin::DumpWindow(Dumps());
    w->resize(1000, 700);
    w->Open(path);
    while (w->Loading() || !w->CurrentDocument() || !w->CurrentDocument()->complete)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void Report(const char* name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%s %.2f %.2f\n", name, times.front(), times[times.size() / 2]);
    std::fflush(stdout);
}

// The window's table and hex view painted now, as the next frame would.
void Paint(kavrel::dumpwin::DumpWindow* w) {
    w->Table()->viewport()->repaint();
    w->HexView()->viewport()->repaint();
}

void ClickByte(kavrel::dumpwin::DumpWindow* w, std::size_t byte) {
    kavrel::dumpwin::HexView* hex = w->HexView();
    hex->ScrollToByte(byte);
    QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, hex->HexRect(byte).center());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kavrel_dumpedit_bench DIR\n");
        return 2;
    }
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const QString dir = QString::fromLocal8Bit(argv[1]);

    {
        const QString path = Write(dir, QStringLiteral("one-16mib.syx"), {Roland(16u << 20, 7)});
        kavrel::dumpwin::DumpWindow* w = Open(path);
        w->Table()->setCurrentIndex(w->Table()->model()->index(0, 0));
        const auto& r = w->CurrentDocument()->records[0];
        std::printf("message %u bytes, status %s\n", r.size, kavrel::dump::StatusName(r.status));
        std::vector<double> times;
        for (int k = 0; k < 21; ++k) {
            ClickByte(w, 100 + static_cast<std::size_t>(k) * 16);
            Paint(w);
            QElapsedTimer t;
            t.start();
            QTest::keyClick(w->HexView(), Qt::Key_3);
            Paint(w);
            times.push_back(Ms(t));
        }
        const auto& after = w->CurrentDocument()->records[0];
        std::printf("after typing: status %s, %d undo steps\n",
                    kavrel::dump::StatusName(after.status), w->Edits()->count());
        Report("type_16mib_ms", times);
        w->Edits()->setClean();
        delete w;
        QFile::remove(path);
    }

    std::vector<QByteArray> messages;
    for (std::uint32_t i = 0; messages.size() * 190 < 100u * 1000 * 1000; ++i)
        messages.push_back(Roland(180, i));
    const QString path = Write(dir, QStringLiteral("dump-100mb.syx"), messages);
    messages.clear();
    kavrel::dumpwin::DumpWindow* w = Open(path);
    std::printf("dump %zu messages\n", w->CurrentDocument()->records.size());
    std::vector<double> undo;
    for (int k = 0; k < 15; ++k) {
        const int row = 1000 + k * 20000;
        w->Table()->setCurrentIndex(w->Table()->model()->index(row, 0));
        ClickByte(w, 20);
        QTest::keyClick(w->HexView(), Qt::Key_1);
        Paint(w);
        w->Table()->setCurrentIndex(w->Table()->model()->index(0, 0));
        Paint(w);
        QElapsedTimer t;
        t.start();
        QTest::keyClick(w->Table(), Qt::Key_Z, Qt::ControlModifier);
        Paint(w);
        undo.push_back(Ms(t));
    }
    Report("undo_100mb_ms", undo);

    // Save: the best of three, each after one byte typed; against copying the file.
    double save = 1e300, copy = 1e300;
    for (int k = 0; k < 3; ++k) {
        w->Table()->setCurrentIndex(w->Table()->model()->index(5, 0));
        ClickByte(w, 20);
        QTest::keyClick(w->HexView(), Qt::Key_2);
        QElapsedTimer t;
        t.start();
        w->Save();
        save = std::min(save, Ms(t));
        const QString copied = QDir(dir).filePath(QStringLiteral("copy.syx"));
        QFile::remove(copied);
        t.restart();
        QFile::copy(path, copied);
        copy = std::min(copy, Ms(t));
        QFile::remove(copied);
    }
    std::printf("save_100mb_ms %.1f copy_100mb_ms %.1f\n", save, copy);

    // Search for bytes that are nowhere: every message is looked at; against a plain read.
    const auto pattern = kavrel::dumpwin::HexPattern("41 10 42 12 7F 7F 7F 7F");
    double find = 1e300, read = 1e300;
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer t;
        t.start();
        const auto m = kavrel::dumpwin::Find(*w->CurrentDocument(), *pattern, 0, 0, true);
        find = std::min(find, Ms(t));
        if (m)
            std::printf("unexpected match in message %zu\n", m->record + 1);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        std::vector<char> buffer(std::size_t{1} << 20);
        t.restart();
        qint64 total = 0;
        for (qint64 n; (n = f.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;)
            total += n;
        read = std::min(read, Ms(t));
    }
    std::printf("find_100mb_ms %.1f read_100mb_ms %.1f\n", find, read);
    w->Edits()->setClean();
    delete w;
    QFile::remove(path);
    return 0;
}
