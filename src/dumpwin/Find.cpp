// The dump window's find bar: bytes (hex, ?? for any byte) or text across all messages.
#include "dumpwin/DumpWindow.h"

#include "dumpwin/HexView.h"
#include "dumpwin/MessageModel.h"
#include "dumpwin/Search.h"
#include "dumpwin/WindowParts.h"
#include "toolkit/Dispatch.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

namespace kavrel::dumpwin {

using namespace parts;

namespace {

// Return in the field finds the next match, Shift+Return the previous; Esc closes the bar.
class FindKeys : public QObject {
public:
    FindKeys(QObject* parent, std::function<void(bool)> find, std::function<void()> close)
        : QObject(parent), find_(std::move(find)), close_(std::move(close)) {}

protected:
    // True keeps the key from the line edit; false lets it through, so ordinary typing still
    // works.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == ::Qt::Key_Return || key->key() == ::Qt::Key_Enter) {
            const bool back = key->modifiers().testFlag(::Qt::ShiftModifier);
            tk::Dispatch([this, back] { find_(!back); });
            return true;
        }
        if (key->key() == ::Qt::Key_Escape) {
            close_();
            return true;
        }
        return false;
    }

private:
    std::function<void(bool)> find_;
    std::function<void()> close_;
};

} // namespace

// The actions are made first because the tool buttons take them as their default actions. The bar
// has no parent yet: the caller must put it in a layout or own it.
QWidget* DumpWindow::CreateFindBar() {
    actFind_ = new QAction(tr("&Find…"), this);
    actFind_->setObjectName(QStringLiteral("actFind"));
    actFind_->setShortcut(QKeySequence::Find);
    actFind_->setStatusTip(tr("Find bytes (hex, ?? for any byte) or text in every message"));
    actFindNext_ = new QAction(tr("Find &next"), this);
    actFindNext_->setObjectName(QStringLiteral("actFindNext"));
    actFindNext_->setShortcut(QKeySequence(::Qt::Key_F3));
    actFindPrevious_ = new QAction(tr("Find pre&vious"), this);
    actFindPrevious_->setObjectName(QStringLiteral("actFindPrevious"));
    actFindPrevious_->setShortcut(QKeySequence(::Qt::SHIFT | ::Qt::Key_F3));
    // Added to the window itself, so the shortcuts work while the bar with its buttons is hidden.
    for (QAction* a : {actFind_, actFindNext_, actFindPrevious_})
        addAction(a);
    connect(actFind_, &QAction::triggered, this, [this] { ShowFind(); });
    connect(actFindNext_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { FindNext(true); }); });
    connect(actFindPrevious_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { FindNext(false); }); });

    findBar_ = new QWidget;
    findBar_->setObjectName(QStringLiteral("wFindBar"));
    auto* row = new QHBoxLayout(findBar_);
    row->setContentsMargins(2, 4, 2, 0);
    auto* label = new QLabel(tr("F&ind:"));
    findText_ = new QLineEdit;
    findText_->setObjectName(QStringLiteral("eFind"));
    findText_->setAccessibleName(tr("Find"));
    findText_->setClearButtonEnabled(true);
    findText_->setPlaceholderText(tr("F0 41 ?? 12, or text"));
    label->setBuddy(findText_);
    findMode_ = new QComboBox;
    findMode_->setObjectName(QStringLiteral("cbFindMode"));
    findMode_->setAccessibleName(tr("Find what"));
    findMode_->addItems({tr("Hex bytes"), tr("Text")});
    auto* previous = new QToolButton;
    previous->setDefaultAction(actFindPrevious_);
    // Must follow setDefaultAction, which puts the action's own text on the button.
    previous->setText(tr("Previous"));
    auto* next = new QToolButton;
    next->setDefaultAction(actFindNext_);
    next->setText(tr("Next"));
    findNote_ = new QLabel;
    findNote_->setObjectName(QStringLiteral("lFindNote"));
    auto* close = new QToolButton;
    close->setText(QStringLiteral("✕"));
    close->setAccessibleName(tr("Close the find bar"));
    close->setToolTip(tr("Close the find bar (Esc)"));
    row->addWidget(label);
    row->addWidget(findText_, 2);
    row->addWidget(findMode_);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(findNote_, 1);
    row->addWidget(close);
    // Shared by the close button and Esc. The focus goes to the table, or it would be left to
    // chance once the field is hidden.
    auto hide = [this] {
        findBar_->hide();
        table_->setFocus();
    };
    connect(close, &QToolButton::clicked, this, hide);
    // The filter is a child of the field and is deleted with it.
    findText_->installEventFilter(new FindKeys(
        findText_, [this](bool forward) { FindNext(forward); }, hide));
    // A text that is no hex pattern says so as it is typed.
    auto check = [this] {
        std::string problem;
        // Index 0 is the hex mode. A blank field is not reported as a bad pattern, and text mode
        // is not checked until the search.
        if (findMode_->currentIndex() == 0 && !findText_->text().trimmed().isEmpty() &&
            !HexPattern(findText_->text().toStdString(), &problem))
            findNote_->setText(FromStd(problem));
        else
            findNote_->clear();
    };
    // Any change of the text or the mode also clears the note of the last search, which no longer
    // fits it.
    connect(findText_, &QLineEdit::textChanged, this, check);
    connect(findMode_, &QComboBox::currentIndexChanged, this, check);
    findBar_->hide();
    return findBar_;
}

void DumpWindow::ShowFind() {
    findBar_->show();
    findText_->setFocus();
    // With the old text selected, the next key typed replaces it.
    findText_->selectAll();
}

void DumpWindow::FindNext(bool forward) {
    if (!shown_ || shown_->records.empty())
        return;
    // With the bar hidden but a text still in the field, F3 opens the bar and searches at once.
    // With no text it just opens the bar and waits.
    if (!findBar_->isVisible() || findText_->text().isEmpty()) {
        ShowFind();
        if (findText_->text().isEmpty())
            return;
    }
    std::string problem;
    const std::string text = findText_->text().toStdString();
    const auto pattern =
        findMode_->currentIndex() == 0 ? HexPattern(text, &problem) : TextPattern(text);
    if (!pattern) {
        // TextPattern reports no reason, so an empty problem stands for a text that cannot be
        // searched.
        findNote_->setText(problem.empty() ? tr("The ASCII column shows no such text.")
                                           : FromStd(problem));
        return;
    }
    // From the bytes selected (a match shown), else from the caret of the current message.
    std::size_t record = 0, at = 0;
    if (CurrentRecord(&record)) {
        const bool selected = hex_->SelectionCount() > 0;
        const std::size_t start = selected ? hex_->SelectionStart() : hex_->CaretByte();
        // With a match selected at bytes 10 to 13, forward starts at 11, which passes this match
        // but can still find one overlapping it. Backward passes 10, and a match must start below
        // that to count as not wrapped.
        at = forward ? (selected ? start + 1 : start) : start;
    } else if (!forward) {
        // With no current message, a backward search starts behind the last byte of the last
        // message. The check for empty records above keeps the subtraction from wrapping round.
        record = shown_->records.size() - 1;
        at = shown_->records[record].size;
    }
    const auto match = Find(*shown_, *pattern, record, at, forward);
    if (!match) {
        findNote_->setText(tr("Not found."));
        return;
    }
    // The search went round if the match lies on the wrong side of the start. Forward from byte 11
    // of a message, a match at byte 10 of it or in an earlier message has wrapped. Backward from
    // 10, a match at 10 itself counts as wrapped too.
    const bool wrapped =
        forward ? (match->record < record || (match->record == record && match->at < at))
                : (match->record > record || (match->record == record && match->at >= at));
    findNote_->setText(wrapped ? tr("Message %1, byte %2 (from the %3 again).")
                                     .arg(match->record + 1)
                                     .arg(match->at)
                                     .arg(forward ? tr("start") : tr("end"))
                               : tr("Message %1, byte %2.").arg(match->record + 1).arg(match->at));
    int row = model_->RowOf(match->record);
    if (row < 0) {
        // Hidden by Problems only: the filter gives way to what was asked for.
        problemsOnly_->setChecked(false);
        // Rows shift when the filter changes, so the row is looked up again.
        row = model_->RowOf(match->record);
    }
    // The note above already tells where the match is, even if no row can be selected.
    if (row < 0)
        return;
    table_->selectionModel()->setCurrentIndex(
        model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(model_->index(row, 0));
    // Comes after the row change, because SelectBytes works on the message in the view and showing
    // another message drops the selection. The bytes selected here are where the next FindNext
    // starts.
    hex_->SelectBytes(match->at, match->size);
}

} // namespace kavrel::dumpwin
