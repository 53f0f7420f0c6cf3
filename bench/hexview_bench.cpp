// The dump window's hex view on messages of growing size, on the offscreen platform.
//   kavrel_hexview_bench DIR [KiB...]
// writes a dump of one small message and one message of each size (default 64 256 1024 16384
// KiB) into DIR, opens it in a dump window and prints per size
//   hexview <KiB> select_ms <ms> end_ms <ms>
// select: from making the message's row current to the hex view painted; end: Ctrl+End in
// the hex view, repainted at the message's last line. Each figure is the best of five.
#include "dumpwin/BoxDialogs.h"
#include "dumpwin/DumpWindow.h"
#include "dumpwin/HexView.h"
#include "dumpwin/Workbench.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The windows' services, with the real dialogs (a benchmark asks nothing).
kavrel::dumpwin::Workbench& Dumps() {
    static kavrel::dumpwin::Workbench bench(std::make_unique<kavrel::dumpwin::BoxDialogs>());
    return bench;
}

QString Generate(const QString& dir, int kib) {
    const QString path = QDir(dir).filePath(QStringLiteral("hex-%1KiB.syx").arg(kib));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray bytes = QByteArray::fromHex("F07E7F0601F7F0411042");
    const qsizetype size = qsizetype{kib} * 1024;
    for (qsizetype i = 0; i < size; ++i)
        bytes.append(static_cast<char>(0x20 + i % 90));
    bytes.append(QByteArray::fromHex("00F7"));
    f.write(bytes);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kavrel_hexview_bench DIR [KiB...]\n");
        return 2;
    }
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {64, 256, 1024, 16384};
    for (const int kib : sizes) {
        const QString path = Generate(QString::fromLocal8Bit(argv[1]), kib);
        auto* w = new kavrel::dumpwin::DumpWindow(Dumps());
        w->resize(1000, 700);
        w->Open(path);
        while (w->Loading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        w->show();
        QTableView* table = w->Table();
        kavrel::dumpwin::HexView* hex = w->HexView();
        double select = 1e300, end = 1e300;
        for (int k = 0; k < 5; ++k) {
            table->setCurrentIndex(table->model()->index(0, 0));
            hex->viewport()->repaint();
            QElapsedTimer t;
            t.start();
            table->setCurrentIndex(table->model()->index(1, 0));
            hex->viewport()->repaint();
            select = std::min(select, static_cast<double>(t.nsecsElapsed()) / 1e6);
            hex->setFocus();
            t.restart();
            QTest::keyClick(hex, Qt::Key_End, Qt::ControlModifier);
            hex->viewport()->repaint();
            end = std::min(end, static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        std::printf("hexview %d select_ms %.2f end_ms %.2f\n", kib, select, end);
        std::fflush(stdout);
        delete w;
        QFile::remove(path);
    }
    return 0;
}
