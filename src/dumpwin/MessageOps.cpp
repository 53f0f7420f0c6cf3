// Messages in and out of the dump window: delete, duplicate, move, paste as hex.
#include "dumpwin/DumpWindow.h"

#include "dumpwin/HexView.h"
#include "dumpwin/MessageModel.h"
#include "dumpwin/WindowParts.h"
#include "toolkit/Dispatch.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTableView>
#include <QUndoStack>

#include <algorithm>

namespace kavrel::dumpwin {

using namespace parts;

namespace {

// A change of the document's messages on the undo stack.
class MessagesCommand : public QUndoCommand {
public:
    // Takes an edit the document has already made, and shares ownership of that document for as
    // long as the command exists.
    MessagesCommand(std::function<void(const std::vector<std::size_t>&)> show,
                    std::shared_ptr<Document> document, MessagesEdit edit, const QString& text)
        : show_(std::move(show)), document_(std::move(document)), edit_(std::move(edit)) {
        setText(text);
    }
    // Run from the undo stack's actions, inside Qt: through Dispatch, which catches.
    void undo() override {
        tk::Dispatch([this] {
            // Reverting comes first, because the indexes to select are those of the restored list.
            // An edit that only inserted has no removed records, so undoing it selects nothing.
            document_->Revert(edit_);
            show_(edit_.stepped ? Moved(false) : Indices(edit_.removed));
        });
    }
    void redo() override {
        tk::Dispatch([this] { Redo(); });
    }

private:
    void Redo() {
        // QUndoStack::push runs redo at once, when the edit is already in the document. The first
        // run only clears the flag, since applying here would make the change twice; later runs
        // follow an undo and do apply it.
        if (made_)
            made_ = false;
        else
            document_->Apply(edit_);
        // What came in is selected; after a removal, the message that took the first's place.
        if (edit_.stepped)
            show_(Moved(true));
        else if (!edit_.inserted.empty())
            show_(Indices(edit_.inserted));
        else
            show_({edit_.removed.front().first});
    }

    static std::vector<std::size_t> Indices(const std::vector<std::pair<std::size_t, Record>>& l) {
        std::vector<std::size_t> out;
        for (const auto& [i, r] : l)
            out.push_back(i);
        return out;
    }
    // A move: the records the user moved (where they went, or where they were), not the
    // neighbours that made room.
    std::vector<std::size_t> Moved(bool made) const {
        // A step is stored as the neighbour's move. Moving records 3..5 up takes the neighbour
        // from 2 to 5: done, the run is 2 to 5 - 1 = 4; undone, shift is 1 and it is 3..5. Moving
        // 2..4 down takes the neighbour from 5 to 2: done, the run is 3..5; undone, 2..4.
        std::vector<std::size_t> out;
        const std::vector<std::size_t> in = Indices(edit_.inserted);
        const std::vector<std::size_t> out0 = Indices(edit_.removed);
        // The first pair decides the direction for the whole edit, so the pairs must all move the
        // same way and both lists must be equally long.
        const bool up = in.front() > out0.front();
        for (std::size_t k = 0; k < in.size(); ++k) {
            // The run between the neighbour's old and new place.
            const std::size_t shift = made ? 0 : 1;
            const std::size_t from = up ? out0[k] + shift : in[k] + 1 - shift;
            const std::size_t to = up ? in[k] - 1 + shift : out0[k] - shift;
            for (std::size_t i = from; i <= to; ++i)
                out.push_back(i);
        }
        return out;
    }

    std::function<void(const std::vector<std::size_t>&)> show_;
    // Undo and redo change this document while show_ draws DumpWindow's shown_, so both must be
    // the same document whenever the command runs.
    std::shared_ptr<Document> document_;
    MessagesEdit edit_;
    bool made_ = true;
};

} // namespace

void DumpWindow::PushMessagesEdit(MessagesEdit edit, const QString& text) {
    // An edit that changed nothing would leave an idle undo step, and Redo reads removed.front()
    // when nothing was inserted.
    if (edit.removed.empty() && edit.inserted.empty())
        return;
    auto show = [this](const std::vector<std::size_t>& select) { ShowMessagesEdit(select); };
    // The stack owns the command and runs its redo inside push; the table and selection are
    // updated from there, not by the callers.
    undo_->push(new MessagesCommand(show, shown_, std::move(edit), text));
}

void DumpWindow::ShowMessagesEdit(const std::vector<std::size_t>& select) {
    // The rows are made again: a change of messages is rare beside typing. The hex view
    // starts afresh too: the index it shows may hold another message now.
    hex_->Clear();
    model_->SetDocument(shown_);
    for (auto& m : measured_)
        m.clear();
    FitColumns(0);
    QItemSelection selection;
    int current = -1;
    for (const std::size_t i : select) {
        // Deleting the message at the end leaves its index one past the list, so it is clamped:
        // with 10 records, deleting index 9 leaves 9 records and selects index 8. A record the
        // filter hides has row -1 and is skipped.
        const int row = model_->RowOf(std::min(i, shown_->records.size() - 1));
        if (row < 0 || shown_->records.empty())
            continue;
        selection.select(model_->index(row, 0), model_->index(row, MessageModel::ColumnCount - 1));
        if (current < 0)
            current = row;
    }
    if (current >= 0) {
        // NoUpdate moves the current row without touching the selection, which the next call
        // replaces as a whole.
        table_->selectionModel()->setCurrentIndex(model_->index(current, 0),
                                                  QItemSelectionModel::NoUpdate);
        table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        table_->scrollTo(model_->index(current, 0));
    }
    ShowCurrent();
    Refresh();
}

void DumpWindow::DeleteMessages() {
    if (!Editable())
        return;
    const std::vector<std::size_t> records = SelectedRecords();
    if (records.empty())
        return;
    const QString text = records.size() == 1 ? tr("Delete message %1").arg(records.front() + 1)
                                             : tr("Delete %1 messages").arg(records.size());
    PushMessagesEdit(shown_->Remove(records), text);
    Status(records.size() == 1 ? tr("Deleted 1 message.")
                               : tr("Deleted %1 messages.").arg(records.size()));
}

void DumpWindow::DuplicateMessages() {
    if (!Editable())
        return;
    const std::vector<std::size_t> records = SelectedRecords();
    if (records.empty())
        return;
    const QString text = records.size() == 1 ? tr("Duplicate message %1").arg(records.front() + 1)
                                             : tr("Duplicate %1 messages").arg(records.size());
    PushMessagesEdit(shown_->Duplicate(records), text);
}

void DumpWindow::MoveMessages(bool up) {
    // Under another sort, the row above on screen need not be the record before it in the
    // document, so a step would have no clear meaning.
    if (!Editable() || !model_->FileOrder())
        return;
    const std::vector<std::size_t> records = SelectedRecords();
    if (records.empty())
        return;
    MessagesEdit edit = shown_->Move(records, up);
    if (edit.removed.empty())
        return;
    const QString n = Counted(records.size(), tr("message"), tr("messages"));
    PushMessagesEdit(std::move(edit), up ? tr("Move %1 up").arg(n) : tr("Move %1 down").arg(n));
}

void DumpWindow::MoveMessagesTo(std::vector<std::size_t> records, std::size_t before) {
    if (!Editable() || !model_->FileOrder() || records.empty())
        return;
    std::sort(records.begin(), records.end());
    // unique drops only equal neighbours, hence the sort before it: {5, 2, 5} becomes {2, 5}, and
    // the undo text counts 2 messages.
    records.erase(std::unique(records.begin(), records.end()), records.end());
    MessagesEdit edit = shown_->MoveTo(records, before);
    if (edit.removed.empty())
        return;
    const QString n = Counted(records.size(), tr("message"), tr("messages"));
    PushMessagesEdit(std::move(edit), tr("Move %1").arg(n));
}

void DumpWindow::PasteMessages() {
    if (!Editable())
        return;
    const auto messages = MessagesInHexText(QGuiApplication::clipboard()->text().toStdString());
    if (messages.empty()) {
        Status(tr("The clipboard holds no SysEx message in hex."));
        return;
    }
    std::size_t current = 0;
    // Pastes after the current record, else at the end: current 4 gives 5, and 10 records without
    // a current one give 10.
    const std::size_t at = CurrentRecord(&current) ? current + 1 : shown_->records.size();
    const QString n = Counted(messages.size(), tr("message"), tr("messages"));
    PushMessagesEdit(shown_->Add(at, messages), tr("Paste %1").arg(n));
    Status(tr("Pasted %1.").arg(n));
}

} // namespace kavrel::dumpwin
