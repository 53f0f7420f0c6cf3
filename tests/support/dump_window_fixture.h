/*
 * Drives the dump windows from a test without a real dialog, user settings or a desktop drag.
 * Set-up points settings at the scratch folder, then installs seams that log each question and
 * answer it from the fixture's fields. Tests write dump bytes to a file, open or drop it, pump
 * events until a condition holds, and read the result from the table model. Tear-down deletes the
 * dump windows before the base fixture is taken down.
 */
#pragma once

#include "dump_fixtures.h"
#include "dumpwin/DumpWindow.h"
#include "dumpwin/Loader.h"
#include "dumpwin/MessageModel.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

namespace kavrel::testing {

// The main window with its dump hooks, a scratch folder for dump files and settings, and the
// dump window's dialogs replaced by seams that record what they were asked.
class DumpWindowFixture : public WindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Never the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir.filePath(QStringLiteral("settings")));
        WindowFixture::SetUp();
        DumpSeams seams;
        // The seams capture this and read the answer fields when called, so a test can change
        // nextOpen, nextSave or confirmAnswer at any point before the dialog is due.
        seams.openFiles = [this](QWidget*, const QString& folder) {
            dialogFolders << folder;
            return nextOpen;
        };
        seams.saveFile = [this](QWidget*, const QString& suggested) {
            suggestedSaves << suggested;
            return nextSave;
        };
        seams.confirm = [this](QWidget*, const QString& question) {
            questions << question;
            return confirmAnswer;
        };
        seams.error = [this](QWidget*, const QString& text) { boxes << text; };
        SetDumpSeams(seams);
    }
    void TearDown() override {
        // DumpWindows() returns a list by value, so the loop walks its own copy while windows are
        // deleted.
        for (dumpwin::DumpWindow* d : DumpWindows())
            delete d;
        // The hook is static and would outlive this fixture, so an empty one is put back for the
        // next test.
        dumpwin::Loader::SetChunkHook({});
        WindowFixture::TearDown();
    }

    // The workbench's windows and services, as the program's would be used.
    QList<dumpwin::DumpWindow*> DumpWindows() const { return bench->Windows(); }
    dumpwin::DumpWindow* OpenDumpFile(const QString& path) { return bench->OpenFile(path); }
    void OpenDumpFiles(const QStringList& paths) { bench->OpenFiles(paths); }
    void ShowRequestDialog(QWidget* parent) { bench->RequestDialog(parent); }
    void SetMidiSystem(dumpwin::MidiSystem system) { bench->SetMidi(std::move(system)); }
    std::unique_ptr<QSettings> OpenSettings() { return bench->Settings(); }
    const DumpSeams& Seams() const { return seamDialogs->seams; }
    // Replaces the whole set; to change one seam, copy Seams(), edit the copy and pass it back.
    void SetDumpSeams(DumpSeams seams) { seamDialogs->seams = std::move(seams); }

    QString Write(const QString& name, const dumptest::Bytes& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        // A failed open is recorded as a test failure but doesn't stop the test, and the path is
        // still returned.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    static dumptest::Bytes ReadFile(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        return dumptest::Bytes(all.begin(), all.end());
    }

    // Tests the condition before the clock, so a result that arrives late in a pass still counts.
    // The condition runs once per pass and must bear repeating; one slow event handler can overrun
    // the limit.
    static bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Outside a running event loop, windows closed by deleteLater go only when asked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }
    // The only dump window, once its file is read.
    dumpwin::DumpWindow* Loaded() {
        dumpwin::DumpWindow* d = nullptr;
        bool ok = WaitFor([&] {
            const auto all = DumpWindows();
            // Looked up afresh on each pass, so a window closed meanwhile leaves no stale pointer;
            // none or two windows count as not ready.
            d = all.size() == 1 ? all.front() : nullptr;
            return d && !d->Loading() && d->isVisible();
        });
        if (ok)
            ok = tk::testing::ShowActive(d);
        return ok ? d : nullptr;
    }

    // Drops the files on the main window as the window system delivers a drop.
    // A drag onto the middle of `target` and its drop, as a desktop delivers them.
    bool Drop(QWidget* target, QMimeData* mime) {
        const QPoint middle(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(middle, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(middle), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // Reports the drop event alone; the answer to the drag enter isn't looked at.
        return drop.isAccepted();
    }
    bool DropFiles(QWidget* target, const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        return Drop(target, &mime);
    }

    static QString Cell(const dumpwin::DumpWindow* d, int row, int column) {
        const QAbstractItemModel* m = d->Table()->model();
        return m->data(m->index(row, column)).toString();
    }
    // Finds the column by its header text, so moving columns does no harm; without such a header
    // the result is an empty string, the same as for an empty cell.
    static QString StatusCell(const dumpwin::DumpWindow* d, int row) {
        const QAbstractItemModel* m = d->Table()->model();
        for (int c = 0; c < m->columnCount(); ++c) {
            if (m->headerData(c, Qt::Horizontal).toString() == QLatin1String("Status"))
                return m->data(m->index(row, c)).toString();
        }
        return {};
    }
    static QAction* Action(const dumpwin::DumpWindow* d, const char* name) {
        return d->findChild<QAction*>(QString::fromLatin1(name));
    }

    // Removed with the fixture object, after TearDown has deleted the windows that may use its
    // files.
    QTemporaryDir dir;
    QStringList nextOpen;
    QString nextSave;
    bool confirmAnswer = true;
    QStringList dialogFolders, suggestedSaves, questions, boxes;
};

} // namespace kavrel::testing
