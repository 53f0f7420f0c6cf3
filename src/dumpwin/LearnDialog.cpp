/*
 * Reads the user's checksum rules for the recogniser and lets the user add a rule worked out from
 * messages whose convention is unknown. A menu action opens the dialog on the window's document;
 * the constructor copies the unknown messages and starts a thread that learns from the copy. When
 * the thread ends, its result goes back to the GUI thread, which fills the list and decides
 * whether a rule can be used. Using one appends it to the rules file, reads that file again and
 * then reopens the document, in that order, because the new check has to see the new rule.
 */
#include "dumpwin/LearnDialog.h"

#include "dump/RuleFile.h"
#include "dumpwin/Document.h"
#include "dumpwin/DumpWindow.h"
#include "dumpwin/Services.h"
#include "dumpwin/WindowParts.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>

namespace kavrel::dumpwin {

namespace {

// kColumns is the number of columns and must stay last. The header setup relies on kBad being the
// last real column: the loop that fits columns to their contents stops before it, and the stretch
// of the last section gives it the remaining width.
enum Column { kRule, kFit, kChance, kBad, kColumns };
constexpr int kRuleRole = Qt::UserRole;      // index of the rule in the result
// UpdateUse() and UseSelected() take any value below 0 as a row that cannot be chosen.
constexpr int kRangeRole = Qt::UserRole + 1; // index of the candidate in the rule, -1: a tie

// The fault of the last reading of the rules file, shown where rules are learned.
QString& RulesFault() {
    // One string for the whole program, made on first use, so that a dialog opened later can still
    // show a fault found when the first window was made.
    static QString fault;
    return fault;
}

QString FromStd(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// The unknown messages packed end to end in one buffer, with an entry for each. Filled in the
// constructor before the thread starts and not changed after that, so the thread reads it without
// a lock.
struct LearnDialog::Messages {
    std::vector<std::uint8_t> bytes;
    struct Entry {
        // `number` counts from 1 in the document, as the user sees it, and `offset` is the
        // record's place there; `at` below is the place in `bytes`. An index is kept instead of a
        // pointer because `bytes` may move while it grows.
        std::uint64_t number, offset;
        std::size_t at, size;
    };
    std::vector<Entry> entries;
};

QString UserRulesPath() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A value that is not an absolute path counts as unset: "/home/u/cfg" gives
    // /home/u/cfg/kavrel/rules.txt, while "cfg" or an empty value gives
    // ~/.config/kavrel/rules.txt.
    const QString folder = config.startsWith(QLatin1Char('/'))
                               ? config
                               : QDir::homePath() + QStringLiteral("/.config");
    return folder + QStringLiteral("/kavrel/rules.txt");
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/rules.txt");
#endif
}

QString LoadUserRules() {
    const QString path = UserRulesPath();
    QFile file(path);
    // Cleared before any outcome is known, so that a fault mended since the last reading is no
    // longer shown by the dialog.
    RulesFault().clear();
    if (!file.exists()) {
        // A file that was deleted takes its rules with it: the recogniser is handed no set.
        dump::UseUserRules(nullptr);
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        RulesFault() = QObject::tr("%1 cannot be read: %2").arg(path, file.errorString());
        return RulesFault();
    }
    const QByteArray text = file.readAll();
    auto set = std::make_shared<dump::RuleSet>();
    dump::RuleFileError error;
    // The length is passed along with the pointer, so a zero byte in the file does not cut the
    // text short. The view borrows from `text`, which lives until the function returns.
    if (!set->Add(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                  path.toStdString(), error)) {
        RulesFault() = FromStd(error.Text());
        return RulesFault();
    }
    set->Compile();
    // A file without a single rule, such as one of comments alone, ends like a missing file. The
    // size is read before the set is moved from, since the condition is evaluated first.
    dump::UseUserRules(set->size() > 0 ? std::move(set) : nullptr);
    return {};
}

void AddLearnAction(DumpWindow* window, QMenu* menu) {
    // The first window reads the user's rules, before its file is checked, and says once
    // when they cannot be used.
    static bool loaded = false;
    if (!loaded) {
        // Set before the reading, so a faulty file is reported for the first window and not again
        // for each later one.
        loaded = true;
        const QString fault = LoadUserRules();
        if (!fault.isEmpty()) {
            // The message waits for the event loop, because the window is still being set up here.
            // With `window` as the context, the call is dropped if the window is destroyed first.
            QTimer::singleShot(0, window, [window, fault] {
                window->Ask().Error(window, QObject::tr("Your checksum rules file has a line "
                                                        "that does not parse, so its rules are "
                                                        "not used:\n%1")
                                                .arg(fault));
            });
        }
    }
    auto* act = new QAction(QObject::tr("&Learn a rule…"), window);
    act->setObjectName(QStringLiteral("actLearnRule"));
    act->setStatusTip(QObject::tr("Work out the checksum rule of the messages no rule knows"));
    act->setEnabled(false);
    menu->addAction(act);
    const auto update = [window, act] {
        const Document* d = window->CurrentDocument();
        // A document still loading, cancelled or live would give the search only part of the
        // messages. This runs when a load finishes; until the first one the action stays disabled.
        act->setEnabled(d != nullptr && d->complete && !d->cancelled && !d->live &&
                        !window->Loading() && d->summary.unknown > 0);
    };
    QObject::connect(window, &DumpWindow::LoadFinished, act, update);
    QObject::connect(act, &QAction::triggered, window, [window] {
        // Asked for again at the click, since the document may be another one than when the action
        // was enabled.
        const Document* d = window->CurrentDocument();
        if (d == nullptr)
            return;
        auto* dialog = new LearnDialog(window, *d);
        // Closing deletes the dialog, and its destructor is what stops the search. open() returns
        // at once, so the dialog has to live on the heap.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
}

// Copies the messages, builds the widgets and starts the search last, when everything its result
// will touch exists. `document` is read only during the constructor; afterwards the dialog knows
// it by its path.
LearnDialog::LearnDialog(DumpWindow* window, const Document& document)
    : QDialog(window), window_(window), path_(FromStd(document.path)),
      messages_(std::make_shared<Messages>()) {
    setObjectName(QStringLiteral("learnDialog"));
    setWindowTitle(tr("Learn a checksum rule — %1").arg(QFileInfo(path_).fileName()));
    for (std::size_t i = 0; i < document.records.size(); ++i) {
        const Record& r = document.records[i];
        if (r.status != dump::Status::Unknown)
            continue;
        const std::uint8_t* p = document.Bytes(r);
        // The entry goes in before the bytes, while the buffer's size is still the place where
        // this message will start: messages of 10 and 20 bytes get `at` 0 and 10.
        messages_->entries.push_back({i + 1, r.offset, messages_->bytes.size(), r.size});
        messages_->bytes.insert(messages_->bytes.end(), p, p + r.size);
    }

    auto* layout = new QVBoxLayout(this);
    note_ = new QLabel(tr("Looking for the rule of %1…")
                           .arg(parts::Counted(messages_->entries.size(), tr("unknown message"),
                                               tr("unknown messages"))),
                       this);
    note_->setObjectName(QStringLiteral("learnNote"));
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    layout->addWidget(note_);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("learnCandidates"));
    list_->setRootIsDecorated(false);
    list_->setColumnCount(kColumns);
    list_->setHeaderLabels(
        {tr("Rule"), tr("Messages that fit"), tr("Chance by accident"), tr("Bad under it")});
    for (int c = kRule; c < kBad; ++c)
        list_->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    list_->header()->setStretchLastSection(true);
    list_->setAccessibleName(tr("Rules found"));
    layout->addWidget(list_, 1);
    auto* hint = new QLabel(
        tr("“Use” adds the rule to your rules file (%1), and the file is checked again with it.")
            .arg(QDir::toNativeSeparators(UserRulesPath())),
        this);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    layout->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    use_ = buttons->addButton(tr("&Use"), QDialogButtonBox::ActionRole);
    use_->setObjectName(QStringLiteral("learnUse"));
    use_->setEnabled(false);
    connect(use_, &QPushButton::clicked, this, &LearnDialog::UseSelected);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &LearnDialog::UpdateUse);
    resize(880, 320);

    // The search, on its own thread over the copy; its result comes back through the queue.
    auto result = std::make_shared<std::optional<dump::LearnResult>>();
    std::shared_ptr<Messages> messages = messages_;
    // A plain pointer into the dialog is enough because the destructor waits for the thread before
    // the members go.
    std::atomic<bool>* stop = &stop_;
    thread_ = QThread::create([messages, result, stop] {
        try {
            dump::Learner learner;
            dump::Recognition unknown; // every message copied is unknown
            // The learner gets the same messages twice, first all through Count() and then all
            // through Add(), so the second pass starts with the complete counts. The flag is
            // looked at before each message, which keeps the wait on closing short.
            for (int pass = 0; pass < 2 && !*stop; ++pass) {
                for (const Messages::Entry& e : messages->entries) {
                    if (*stop)
                        return;
                    dump::Message m;
                    m.number = e.number;
                    m.offset = e.offset;
                    m.data = messages->bytes.data() + e.at;
                    m.size = e.size;
                    // Unterminated messages have a status of their own and were not copied, so
                    // this holds for every entry.
                    m.terminated = true;
                    if (pass == 0)
                        learner.Count(m, unknown);
                    else
                        learner.Add(m, unknown, 0);
                }
            }
            *result = learner.Finish();
        } catch (...) { // out of memory: no result, said so below
        }
    });
    // With the dialog as context the handler runs on the GUI thread, where the widgets may be
    // touched. It is connected before start(), so even a very short search cannot end unnoticed.
    connect(thread_, &QThread::finished, this, [this, result] {
        if (stop_)
            return;
        if (result->has_value())
            Show(std::move(**result));
        else
            Fail(tr("The search ran out of memory."));
    });
    thread_->start();
}

LearnDialog::~LearnDialog() {
    // The order matters: the flag makes the search give up, wait() lasts until it has, and only
    // then may the QThread be deleted, since Qt aborts the program when a running one is
    // destroyed.
    stop_ = true;
    thread_->wait();
    delete thread_;
}

void LearnDialog::Fail(const QString& text) {
    note_->setText(text);
    // An empty result still makes Done() true, so whoever waits for the end sees one. The list has
    // no rows, so there is nothing to use.
    result_ = dump::LearnResult{};
    emit Finished();
}

// Adds a row for each candidate range of each rule, writes the note, then keeps the result and
// selects the first row that can be used.
void LearnDialog::Show(dump::LearnResult result) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < result.rules.size(); ++i) {
        const dump::LearnedRule& rule = result.rules[i];
        // Tied rules are listed but not counted, so the note can tell "found" from "several fit
        // equally well".
        found += rule.Tie() ? 0 : 1;
        QString bad;
        // At most ten numbers are written out: with 13 bad messages the cell shows ten and "and 3
        // more".
        for (std::size_t b = 0; b < rule.bad.size() && b < 10; ++b)
            bad +=
                (b == 0 ? QString() : QStringLiteral(", ")) + QString::number(rule.bad[b].number);
        if (rule.bad.size() > 10)
            bad += tr(" and %1 more").arg(rule.bad.size() - 10);
        if (!bad.isEmpty())
            bad = (rule.bad.size() == 1 ? tr("message %1") : tr("messages %1")).arg(bad);
        // A tie gives one row per range, each naming the others: with three ranges, every row says
        // it fits as well as 2 other.
        for (std::size_t k = 0; k < rule.ranges.size(); ++k) {
            auto* item = new QTreeWidgetItem(list_);
            item->setText(kRule, FromStd(rule.Line(k)));
            item->setFont(kRule, QFontDatabase::systemFont(QFontDatabase::FixedFont));
            item->setText(kFit, tr("%1 of %2").arg(rule.fits).arg(rule.tried));
            item->setText(kChance, FromStd(dump::ChanceText(rule.chanceLog10)));
            item->setText(
                kBad,
                rule.Tie()
                    ? tr("fits as well as %1 other: none is chosen").arg(rule.ranges.size() - 1)
                    : bad);
            // The index stays valid after the result is moved into result_, because the rules keep
            // their order.
            item->setData(kRule, kRuleRole, static_cast<int>(i));
            item->setData(kRule, kRangeRole, rule.Tie() ? -1 : static_cast<int>(k));
            item->setToolTip(kRule,
                             FromStd(rule.makerText) + QStringLiteral(": ") + FromStd(rule.header));
        }
    }
    QString text;
    if (found > 0)
        text = tr("%1 found in %2 of %3 (groups of the same maker and header).")
                   .arg(parts::Counted(found, tr("rule"), tr("rules")),
                        parts::Counted(result.groups, tr("group"), tr("groups")),
                        parts::Counted(result.considered, tr("unknown message"),
                                       tr("unknown messages")));
    else if (!result.rules.empty())
        text = tr("Several rules fit equally well: none is chosen. Messages that differ more tell "
                  "them apart.");
    else
        text = tr("No rule fits: every message of a group must fit (all but 1 in 32 in a group "
                  "of 32 or more), and a group needs 4 different messages of one maker and "
                  "header. %1 in %2.")
                   .arg(parts::Counted(result.considered, tr("unknown message"),
                                       tr("unknown messages")),
                        parts::Counted(result.groups, tr("group"), tr("groups")));
    if (!RulesFault().isEmpty())
        text += QLatin1Char('\n') + tr("Your rules file was not read: %1").arg(RulesFault());
    note_->setText(text);
    // Moved only now that the note has taken its counts from it, and before a row is selected:
    // selecting calls UpdateUse(), which needs result_ to be set.
    result_ = std::move(result);
    if (list_->topLevelItemCount() > 0 && found > 0) {
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            if (list_->topLevelItem(i)->data(kRule, kRangeRole).toInt() >= 0) {
                list_->setCurrentItem(list_->topLevelItem(i));
                break;
            }
        }
    }
    UpdateUse();
    emit Finished();
}

void LearnDialog::UpdateUse() {
    const QTreeWidgetItem* item = list_->currentItem();
    // The current row may be unselected, so both are asked. A disabled row is a rule already
    // added.
    use_->setEnabled(result_ && item != nullptr && item->isSelected() &&
                     item->data(kRule, kRangeRole).toInt() >= 0 && !item->isDisabled());
}

void LearnDialog::UseSelected() {
    QTreeWidgetItem* item = list_->currentItem();
    // Checked here too, as this can be called without the button. The window may also have been
    // destroyed, which leaves window_ null.
    if (!window_ || !result_ || item == nullptr || item->data(kRule, kRangeRole).toInt() < 0)
        return;
    const dump::LearnedRule& rule =
        result_->rules.at(static_cast<std::size_t>(item->data(kRule, kRuleRole).toInt()));
    const QString path = UserRulesPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    bool endsInLine = true;
    if (file.open(QIODevice::ReadOnly)) {
        // Looks at the last byte, since an editor may have left the last line open and the new
        // text would then run on in that line. An empty or missing file needs no line break first.
        endsInLine = file.size() == 0 || (file.seek(file.size() - 1) && file.read(1) == "\n");
        file.close();
    }
    QByteArray text = endsInLine ? QByteArray() : QByteArray("\n");
    // Two lines: a "#" note with the source file and the evidence, such as "# bank.syx: 31 of 32
    // messages fit, …", and then the rule itself.
    text += "# " + QFileInfo(path_).fileName().toUtf8() + ": " +
            QByteArray::number(qulonglong(rule.fits)) + " of " +
            QByteArray::number(qulonglong(rule.tried)) + " messages fit, chance by accident " +
            QByteArray::fromStdString(dump::ChanceText(rule.chanceLog10)) + "\n" +
            QByteArray::fromStdString(rule.Line()) + "\n";
    // Append mode creates a missing file and leaves the existing lines alone. flush() is part of
    // the test because a full disk may show only when the buffered bytes are written out.
    if (!file.open(QIODevice::Append) || file.write(text) != text.size() || !file.flush()) {
        window_->Ask().Error(this, tr("The rule could not be added to %1: %2")
                                       .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    file.close();
    const QString fault = LoadUserRules();
    if (!fault.isEmpty()) {
        window_->Ask().Error(this, tr("Your rules file has a line that does not parse, so its "
                                      "rules are not used:\n%1")
                                       .arg(fault));
        return;
    }
    // The row stays visible but can no longer be used, so the same rule is not appended twice from
    // this dialog.
    item->setDisabled(true);
    item->setText(kBad, tr("in your rules"));
    UpdateUse();
    if (window_)
        window_->Open(path_); // checked again with the rule
}

} // namespace kavrel::dumpwin
