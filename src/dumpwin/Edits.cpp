// Editing in the dump window: bytes changed in the hex view with their checksums following,
// Undo and Redo.
#include "dumpwin/DumpWindow.h"

#include "dumpwin/HexView.h"
#include "dumpwin/MessageModel.h"
#include "dumpwin/Services.h"
#include "dumpwin/WindowParts.h"
#include "toolkit/Dispatch.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTableView>
#include <QUndoStack>

namespace kavrel::dumpwin {

using namespace parts;

namespace {

// One edit of one message's bytes on the undo stack. Keys typed one after another into the
// same message make one step ("Typing in message 3").
class ByteEditCommand : public QUndoCommand {
public:
    // The edit passed in has already been made in the document. The caret after it comes from the
    // wish, the caret before it from the caller. Messages are numbered from 1 in the text, records
    // from 0.
    ByteEditCommand(std::function<void(std::size_t, std::size_t, bool)> show,
                    std::shared_ptr<Document> document, MessageEdit edit, const EditWish& wish,
                    std::size_t caretBefore, bool lowBefore)
        : show_(std::move(show)), document_(std::move(document)), edits_{std::move(edit)},
          typing_(wish.typing), caretBefore_(caretBefore), lowBefore_(lowBefore),
          caretAfter_(wish.caret), lowAfter_(wish.lowNibble) {
        const std::size_t n = wish.remove;
        const QString message = QString::number(edits_.front().record + 1);
        if (typing_)
            setText(DumpWindow::tr("Typing in message %1").arg(message));
        else
            setText(n == 1 ? DumpWindow::tr("Delete 1 byte in message %1").arg(message)
                           : DumpWindow::tr("Delete %1 bytes in message %2").arg(n).arg(message));
    }

    // QUndoStack offers a new command to mergeWith when both ids are equal, which is what the
    // static_cast there relies on.
    int id() const override { return 1; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const ByteEditCommand*>(other);
        // Typing joins when the next key starts where the last one left the caret. After a key
        // that leaves it at byte 6, a key typed at 6 joins; one typed at 20 makes its own step.
        if (!typing_ || !next->typing_ || next->document_ != document_ ||
            next->edits_.front().record != edits_.front().record ||
            next->caretBefore_ != caretAfter_)
            return false;
        edits_.insert(edits_.end(), next->edits_.begin(), next->edits_.end());
        caretAfter_ = next->caretAfter_;
        lowAfter_ = next->lowAfter_;
        return true;
    }
    // Run from the undo stack's actions, inside Qt: through Dispatch, which catches.
    void undo() override {
        tk::Dispatch([this] {
            // Newest first: later edits were made on the bytes the earlier ones left, so their
            // offsets fit only in that order.
            for (auto e = edits_.rbegin(); e != edits_.rend(); ++e)
                document_->Undo(*e);
            show_(edits_.front().record, caretBefore_, lowBefore_);
        });
    }
    void redo() override {
        tk::Dispatch([this] {
            // The first time the edit is already made: the window made it to learn what it was.
            if (made_) {
                // push() calls redo() at once, and doing the edit again there would apply it
                // twice. By the time a later command merges into this one the flag is down, so a
                // real redo replays the whole list.
                made_ = false;
            } else {
                for (const MessageEdit& e : edits_)
                    document_->Redo(e);
            }
            show_(edits_.front().record, caretAfter_, lowAfter_);
        });
    }

private:
    std::function<void(std::size_t, std::size_t, bool)> show_;
    // Shared, so the document lives as long as a step that may still change it.
    std::shared_ptr<Document> document_;
    // Never empty, as the constructor puts one in and merging only adds, so front() is valid.
    // Merging also keeps them all to one record.
    std::vector<MessageEdit> edits_;
    bool typing_;
    bool made_ = true;
    std::size_t caretBefore_;
    bool lowBefore_;
    std::size_t caretAfter_;
    bool lowAfter_;
};

} // namespace

bool DumpWindow::KeepChecksums() const {
    return actKeepChecksums_->isChecked();
}

bool DumpWindow::Editable() const {
    return shown_ && shown_->complete && !shown_->live && !Loading();
}

// Undoing back to the clean point makes the document unmodified again.
bool DumpWindow::Modified() const {
    return !undo_->isClean();
}

void DumpWindow::OnEditWanted(const EditWish& wish) {
    std::size_t index = 0;
    const Record* r = CurrentRecord(&index);
    if (!r || !Editable())
        return;
    // Delete at the end of a message sends such an empty wish; it must not become an undo step.
    if (wish.remove == 0 && wish.insert.empty())
        return;
    if (const auto problem =
            EditProblem(shown_->Bytes(*r), r->size, wish.at, wish.remove, wish.insert)) {
        Status(tr("Cannot change message %1 there: %2.").arg(index + 1).arg(FromStd(*problem)));
        return;
    }
    const std::size_t caretBefore =
        hex_->SelectionCount() > 0 ? hex_->SelectionStart() : hex_->CaretByte();
    const bool lowBefore = hex_->LowNibble();
    MessageEdit edit = shown_->Edit(index, wish.at, wish.remove, wish.insert, KeepChecksums());
    // Typed over a checksum that follows its bytes: the user learns why it did not take.
    bool overChecksum = false;
    // Two half-open ranges overlap when each starts before the other ends. One byte typed at 10
    // covers 10 to 11; a two-byte change at 10 covers 10 to 12, so they meet, while a change at 12
    // does not.
    for (std::size_t k = 1; k < edit.changes.size(); ++k) {
        const ByteChange& c = edit.changes[k];
        overChecksum = overChecksum ||
                       (c.at < wish.at + wish.insert.size() && wish.at < c.at + c.inserted.size());
    }
    auto show = [this](std::size_t record, std::size_t caret, bool low) {
        ShowEdit(record, caret, low);
    };
    // The stack owns the command and runs its redo() now, which calls ShowEdit. The edit is moved
    // away here, so its changes had to be compared before.
    undo_->push(new ByteEditCommand(show, shown_, std::move(edit), wish, caretBefore, lowBefore));
    if (overChecksum)
        Status(tr("The checksum follows the bytes it covers: turn off Keep checksums right to "
                  "write another."));
}

void DumpWindow::ShowEdit(std::size_t record, std::size_t caret, bool lowNibble) {
    model_->RecordChanged(record);
    std::size_t current = 0;
    // Undo goes to the message it changes.
    if (!CurrentRecord(&current) || current != record) {
        const int row = model_->RowOf(record);
        if (row >= 0) {
            table_->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                                      QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
            table_->scrollTo(model_->index(row, 0));
        }
    }
    ShowCurrent();
    // SetCaret limits the caret to the message in the view, so that message has to be shown first.
    hex_->SetCaret(caret, lowNibble);
    UpdateTitle();
    UpdateSummary();
    UpdateActions();
}

bool DumpWindow::AskAboutEdits(const QString& question) {
    if (!Modified())
        return true;
    switch (services_.Ask().Unsaved(this, question)) {
    case QMessageBox::Save:
        // The result of saving decides: a save that returns false stops the caller just as Cancel
        // does.
        return Save();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

} // namespace kavrel::dumpwin
