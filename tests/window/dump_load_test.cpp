// Loading into the dump window: the document and model as batches arrive, cancelling, saving
// after the file changed and files that are not regular files.
#include "dump_window_fixture.h"
#include "dumpwin/Texts.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

using dumptest::Bytes;
using dumptest::Hex;
using dumptest::Join;
using kavrel::dumpwin::Batch;
using kavrel::dumpwin::Document;
using kavrel::dumpwin::DumpWindow;
using kavrel::dumpwin::MessageModel;

const char* const kGsOk = "F0 41 10 42 12 40 00 7F 00 41 F7";
const char* const kGsBad = "F0 41 10 42 12 40 00 7F 00 00 F7";
const char* const kIdentity = "F0 7E 7F 06 01 F7";
const char* const kPrivate = "F0 7D 01 02 F7";
const char* const kJdXiBad = "F0 41 10 00 00 00 0E 12 18 00 02 03 64 00 F7";
const char* const kFractal = "F0 00 01 74 03 0F 09 F7";

// Messages of every status, length and maker in a scrambled order, so that every column has
// many ties; the last is unterminated.
Bytes Mixed(int count) {
    const char* const kinds[] = {kGsOk, kGsBad, kIdentity, kPrivate, kJdXiBad, kFractal};
    Bytes out;
    std::uint32_t seed = 11;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const Bytes m = Hex(kinds[(seed >> 16) % 6]);
        out.insert(out.end(), m.begin(), m.end());
    }
    const Bytes cut = Hex("F0 41 10 42 12 40");
    out.insert(out.end(), cut.begin(), cut.end());
    return out;
}

// The messages of `bytes` as the loader hands them over, `size` records a batch.
std::vector<Batch> Batches(const Bytes& bytes, std::size_t size) {
    std::vector<Batch> out;
    kavrel::dumpwin::NameTable names;
    Batch batch;
    kavrel::dump::Inspect(bytes.data(), bytes.size(),
                          [&](const kavrel::dump::Message& m, const kavrel::dump::Recognition& r) {
                              batch.records.push_back(MakeRecord(m, r, names, batch.bytes));
                              if (batch.records.size() == size) {
                                  batch.names = names.names();
                                  out.push_back(std::move(batch));
                                  batch = Batch{};
                              }
                          });
    if (!batch.records.empty()) {
        batch.names = names.names();
        out.push_back(std::move(batch));
    }
    return out;
}

QStringList& ModelWarnings() {
    static QStringList warnings;
    return warnings;
}

void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg)
        ModelWarnings() << text;
}

// Appending keeps the records already held where they are (no copy of the whole list per
// batch) and counts the statuses as they come.
TEST(DumpDocumentTest, AppendKeepsRecordsInPlaceAndARunningSummary) {
    const Bytes bytes = Mixed(3000);
    Document doc;
    const kavrel::dumpwin::Record* firstRecord = nullptr;
    kavrel::dump::Summary expected;
    for (Batch& b : Batches(bytes, 97)) {
        for (const auto& r : b.records)
            expected.Count(r.status);
        const std::size_t first = doc.Append(std::move(b));
        if (!firstRecord)
            firstRecord = &doc.records[first];
        EXPECT_EQ(&doc.records[0], firstRecord);
        EXPECT_EQ(doc.summary.messages, doc.records.size());
    }
    ASSERT_EQ(doc.records.size(), 3001u);
    EXPECT_EQ(doc.summary.ok, expected.ok);
    EXPECT_EQ(doc.summary.bad, expected.bad);
    EXPECT_EQ(doc.summary.none, expected.none);
    EXPECT_EQ(doc.summary.unknown, expected.unknown);
    EXPECT_EQ(doc.summary.unterminated, 1u);
    EXPECT_GT(doc.summary.bad, 0u);
    // Every record still leads to its own bytes.
    std::size_t i = 0;
    for (const auto& r : doc.records) {
        EXPECT_EQ(doc.Bytes(r)[0], 0xF0) << i;
        ++i;
    }
}

// Rows arriving in batches under every sort and filter: the model stays consistent, the
// current and selected rows stay on their records, and the final order is a fresh full sort.
TEST(DumpModelTest, BatchesMergeIntoTheSortedRowsLikeAFullSort) {
    const Bytes bytes = Mixed(160);
    struct Case {
        int column;
        Qt::SortOrder order;
        bool problemsOnly;
        std::size_t batch;
    };
    std::vector<Case> cases;
    for (int column = -1; column < MessageModel::ColumnCount; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            for (const bool problems : {false, true}) {
                for (const std::size_t batch : {std::size_t{1}, std::size_t{13}, std::size_t{1000}})
                    cases.push_back({column, order, problems, batch});
            }
        }
    }
    ModelWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "column " << c.column << " order " << c.order << " problems "
                     << c.problemsOnly << " batch " << c.batch);
        auto doc = std::make_shared<Document>();
        MessageModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        model.SetDocument(doc);
        model.SetProblemsOnly(c.problemsOnly);
        model.sort(c.column, c.order);
        QItemSelectionModel selection(&model);
        std::size_t current = 0, selected = 0;
        bool marked = false;
        for (Batch& b : Batches(bytes, c.batch)) {
            const std::size_t first = doc->Append(std::move(b));
            model.RecordsAppended(first);
            ASSERT_EQ(static_cast<std::size_t>(model.rowCount()),
                      c.problemsOnly ? doc->summary.bad + doc->summary.unterminated
                                     : doc->records.size());
            if (!marked && model.rowCount() >= 3) {
                marked = true;
                current = model.RecordIndex(1);
                selected = model.RecordIndex(2);
                selection.setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
                selection.select(model.index(2, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            if (marked) {
                ASSERT_TRUE(selection.currentIndex().isValid());
                EXPECT_EQ(model.RecordIndex(selection.currentIndex().row()), current);
                ASSERT_EQ(selection.selectedRows().size(), 1);
                EXPECT_EQ(model.RecordIndex(selection.selectedRows()[0].row()), selected);
            }
        }
        MessageModel fresh;
        fresh.SetDocument(doc);
        fresh.SetProblemsOnly(c.problemsOnly);
        fresh.sort(c.column, c.order);
        ASSERT_EQ(fresh.rowCount(), model.rowCount());
        for (int row = 0; row < model.rowCount(); ++row)
            ASSERT_EQ(model.RecordIndex(row), fresh.RecordIndex(row)) << "row " << row;
        if (c.column < 0 && !c.problemsOnly) {
            for (int row = 0; row < model.rowCount(); ++row)
                ASSERT_EQ(model.RecordIndex(row), static_cast<std::size_t>(row));
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(ModelWarnings().isEmpty()) << ModelWarnings().join(QLatin1Char('\n')).toStdString();
}

// A loader held in its chunk hook, and how far it got.
struct Hold {
    std::atomic<bool> release{false};
    std::atomic<std::uint64_t> reached{0};
};
// However the test ends, the held thread goes on, so that TearDown can join it.
struct ReleaseOnExit {
    std::shared_ptr<Hold> hold;
    ~ReleaseOnExit() { hold->release = true; }
};

class DumpLoadTest : public kavrel::testing::DumpWindowFixture {
protected:
    // A file of about `megabytes` MiB of small messages, so that it takes several chunks.
    QString WriteBig(const QString& name, int megabytes) {
        Bytes file;
        const Bytes one = Hex(kGsOk);
        while (file.size() < (static_cast<std::size_t>(megabytes) << 20))
            file.insert(file.end(), one.begin(), one.end());
        messages = file.size() / one.size();
        return Write(name, file);
    }
    DumpWindow* Only() {
        const auto all = DumpWindows();
        return all.size() == 1 ? all.front() : nullptr;
    }
    std::size_t messages = 0;
};

// Cancel ends the load at once: batches the reading thread had already queued are dropped,
// even when it has read the whole file, and the window says how much it read. The progress
// bar tells the same bytes as the summary while loading.
TEST_F(DumpLoadTest, CancelStopsAtOnceAndSaysHowMuchWasRead) {
    // Shared with the hook: the reading thread may outlive this test body until TearDown.
    auto hold = std::make_shared<Hold>();
    std::atomic<bool>& release = hold->release;
    std::atomic<std::uint64_t>& reached = hold->reached;
    kavrel::dumpwin::Loader::SetChunkHook([hold](std::uint64_t n) {
        while (!hold->release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        hold->reached = n;
    });
    const ReleaseOnExit guard{hold};
    const QString path = WriteBig(QStringLiteral("big.syx"), 4);
    const auto size = static_cast<std::uint64_t>(QFileInfo(path).size());
    EXPECT_TRUE(DropFiles(w.get(), {path}));
    DumpWindow* d = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        d = Only();
        return d && d->isVisible() && d->Table()->model()->rowCount() > 0;
    }));
    ASSERT_TRUE(d->Loading());
    const Document* doc = d->CurrentDocument();
    ASSERT_NE(doc, nullptr);
    const QString read = QString::fromStdString(kavrel::dumpwin::SizeText(doc->bytesRead));
    EXPECT_EQ(d->Progress()->text(), read + QStringLiteral(" of ") +
                                         QString::fromStdString(kavrel::dumpwin::SizeText(size)));
    EXPECT_EQ(d->Progress()->value(), static_cast<int>(doc->bytesRead * 1000 / size));
    EXPECT_TRUE(d->Summary()->text().contains(read)) << d->Summary()->text().toStdString();

    // The thread reads on while the window is busy elsewhere, until it has read the file or
    // waits for the window to take the batch it queued.
    release = true;
    std::uint64_t seen = 0;
    do {
        seen = reached.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    } while (reached.load() < size && reached.load() != seen);
    EXPECT_GT(reached.load(), doc->bytesRead);
    const int rows = d->Table()->model()->rowCount();
    d->CancelButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !d->Loading(); }));
    QTest::qWait(50);
    EXPECT_EQ(d->Table()->model()->rowCount(), rows);
    EXPECT_LT(static_cast<std::size_t>(rows), messages);
    doc = d->CurrentDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->cancelled);
    EXPECT_EQ(doc->records.size(), static_cast<std::size_t>(rows));
    const QString status = d->statusBar()->currentMessage();
    EXPECT_TRUE(status.contains(QStringLiteral("cancelled after"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QString::fromStdString(kavrel::dumpwin::SizeText(doc->bytesRead))))
        << status.toStdString();
    EXPECT_TRUE(d->Summary()->text().contains(QStringLiteral("cancelled")));
    EXPECT_TRUE(d->Summary()->text().contains(
        QString::fromStdString(kavrel::dumpwin::SizeText(doc->bytesRead))));
    EXPECT_FALSE(d->Progress()->isVisible());
    EXPECT_TRUE(boxes.isEmpty());
}

// A window closed while its first rows wait in the queue stays closed.
TEST_F(DumpLoadTest, ClosingDropsQueuedBatches) {
    auto hold = std::make_shared<Hold>();
    std::atomic<bool>& release = hold->release;
    kavrel::dumpwin::Loader::SetChunkHook([hold](std::uint64_t n) {
        hold->reached = n;
        while (!hold->release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    const ReleaseOnExit guard{hold};
    const QString path = WriteBig(QStringLiteral("big.syx"), 2);
    OpenDumpFiles({path});
    QPointer<DumpWindow> d = Only();
    ASSERT_FALSE(d.isNull());
    // The first batch is posted before the first chunk ends.
    while (hold->reached.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(d->isVisible());
    d->close();
    release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Deferred deletes wait: the window object is still there to be looked at.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(d.isNull());
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(d->Closing());
    EXPECT_TRUE(boxes.isEmpty());
}

// Save fixed copy works from the file on disk, so a file changed since it was read is
// refused with a clear reason and nothing is written.
TEST_F(DumpLoadTest, SaveRefusesAFileChangedOnDisk) {
    const Bytes bank = Join({Hex(kGsOk), Hex(kGsBad), Hex(kIdentity), Hex(kJdXiBad)});
    struct Case {
        const char* name;
        Bytes content;
        bool keepTime; // size and time as when read: only the messages tell
    };
    Bytes fixedOne = bank;
    fixedOne[11 + 9] = 0x41; // message 2 put right by someone else
    const Case cases[] = {
        {"emptied", {}, false},
        {"grown", Join({bank, Hex(kGsOk)}), false},
        {"same size, later", Join({Hex(kGsBad), Hex(kGsOk), Hex(kIdentity), Hex(kJdXiBad)}), false},
        {"same size and time", fixedOne, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (DumpWindow* old : DumpWindows())
            delete old;
        boxes.clear();
        const QString path = Write(QStringLiteral("bank.syx"), bank);
        EXPECT_TRUE(DropFiles(w.get(), {path}));
        DumpWindow* d = Loaded();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->Table()->model()->rowCount(), 4);
        const QDateTime time = QFileInfo(path).lastModified();
        Write(QStringLiteral("bank.syx"), c.content);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(c.keepTime ? time : time.addSecs(5), QFileDevice::FileModificationTime));
        f.close();
        nextSave = dir.filePath(QStringLiteral("fixed.syx"));
        QFile::remove(nextSave);
        Action(d, "actSaveFixed")->trigger();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("changed on disk"))) << boxes[0].toStdString();
        EXPECT_FALSE(QFile::exists(nextSave));
        EXPECT_FALSE(d->statusBar()->currentMessage().contains(QStringLiteral("Saved")));
    }
}

// A device or a FIFO is refused for what it is, at once and without a window.
TEST_F(DumpLoadTest, DevicesAndFifosAreRefusedAsNotRegularFiles) {
    const QString fifo = dir.filePath(QStringLiteral("pipe.syx"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo}) {
        SCOPED_TRACE(path.toStdString());
        boxes.clear();
        EXPECT_TRUE(DropFiles(w.get(), {path}));
        ASSERT_TRUE(WaitFor([&] { return !boxes.isEmpty(); }));
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("not a regular file")))
            << boxes[0].toStdString();
        EXPECT_FALSE(boxes[0].contains(QStringLiteral("empty")));
        EXPECT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
    }
}

// A picture dropped by mistake is refused in one box that says what it is, instead of opening
// as hundreds of unterminated messages.
TEST_F(DumpLoadTest, APictureIsRefusedAsNoDump) {
    const Bytes png = Join({Hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52"),
                            dumptest::Data(5000, 4), Hex("F0 01 F7 C0 F0 02 90 F0 03")});
    const QString path = Write(QStringLiteral("photo.png"), png);
    EXPECT_TRUE(DropFiles(w.get(), {path}));
    ASSERT_TRUE(WaitFor([&] { return !boxes.isEmpty(); }));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("photo.png"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(
        QStringLiteral("does not look like a SysEx dump (it looks like a PNG image)")))
        << boxes[0].toStdString();
    EXPECT_TRUE(WaitFor([this] { return DumpWindows().isEmpty(); }));
}

} // namespace
