#pragma once

#include "dumpwin/Document.h"
#include "dumpwin/LiveActions.h"
#include "dumpwin/Texts.h"

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <unordered_set>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QUndoStack;
class QTableView;

namespace kavrel::dumpwin {

class HexView;
struct EditWish;
class Loader;
class MessageModel;
class Dialogs;
class Services;
struct LoadEnd;

// A window showing every SysEx message of one dump file: a table of the messages with their
// checksum status, the selected message in hex, and a summary of the file. Loads in the
// background; a file that cannot be read leaves the window as it was (a window that never
// showed a file closes itself). Everything it uses besides its own widgets (the dialogs, the
// other windows, the main window, settings, MIDI) comes from the services it is given.
class DumpWindow : public QMainWindow, private LiveHost {
    Q_OBJECT
public:
    explicit DumpWindow(Services& services, QWidget* parent = nullptr);
    ~DumpWindow() override;

    // The dialogs and boxes this window asks with, for its own dialogs too.
    Dialogs& Ask();
    // Starts loading `path` into this window.
    void Open(const QString& path);
    QString FilePath() const;
    bool Loading() const override;
    // Closed for good, waiting to be deleted (a file that failed in a window that showed none).
    bool Closing() const;
    const Document* CurrentDocument() const;
    // Asks what the user wants done with what closing would lose; true when the window may
    // close. Asked once, until ForgetAgreement (another window said no).
    bool AskBeforeClosing();
    void ForgetAgreement();

    // The actions, as their buttons and shortcuts run them.
    void OpenDialog();
    // Writes the document back to its file, in the file's format; true once written (or
    // saved under another name when the user chose one).
    bool Save();
    // Writes all the messages, or the selected ones, to a file and format the user picks;
    // all of a file's messages saved this way make that file the one shown.
    bool SaveAs() { return SaveMessagesAs().has_value(); }
    void SaveFixedCopy();
    void CopySelected();
    // The selected messages (or the current one) out, copied, one place up or down; the
    // messages on the clipboard (hex text) in after the current one.
    void DeleteMessages();
    void DuplicateMessages();
    void MoveMessages(bool up);
    // The records dragged to the row of record `before` (the count for the end).
    void MoveMessagesTo(std::vector<std::size_t> records, std::size_t before);
    void PasteMessages();
    // One .syx file per message (the selected ones, or all) in a folder the user picks,
    // named "007 Roland 42 DT1.syx"; files there are replaced only when the user agrees.
    void ExportEach();
    // The messages of other dumps the user picks (or drops with Ctrl held) added at the end,
    // in one step Undo takes back.
    void AppendFileDialog();
    void AppendFiles(const QStringList& paths);
    // Ctrl+F: the find bar, its text selected. F3 and Shift+F3: the next and the previous
    // match, its bytes selected in the hex view.
    void ShowFind();
    void FindNext(bool forward);
    QLineEdit* FindText() const { return findText_; }
    QComboBox* FindMode() const { return findMode_; }
    // The bytes selected in the hex view, or its whole message when none are selected.
    void CopyBytes();
    void UseInLine();
    void ShowAbout();
    void Quit();
    void SetCopyFormat(CopyFormat format);
    CopyFormat GetCopyFormat() const { return copyFormat_; }
    void CancelLoading();

    QTableView* Table() const { return table_; }
    MessageModel* Model() const { return model_; }
    dumpwin::HexView* HexView() const { return hex_; }
    QCheckBox* ProblemsOnly() const { return problemsOnly_; }
    QLabel* Summary() const { return summary_; }
    // Says how many messages the filter lets through; hidden while it hides none.
    QLabel* FilterNote() const { return filterNote_; }
    QMenu* RecentMenu() const { return recentMenu_; }
    QProgressBar* Progress() const { return progress_; }
    QPushButton* CancelButton() const { return cancel_; }
    // Receiving from a MIDI port, sending to one and saving as .syx.
    LiveActions* Live() const { return live_; }
    // Every change of bytes, for Undo and Redo; clean while nothing is unsaved.
    QUndoStack* Edits() const { return undo_; }
    // Edits write each checksum the message's rule knows (on unless the user turned it off).
    bool KeepChecksums() const;
    // The shown document may be edited: a file, read completely, not a port's messages.
    bool Editable() const;
    // Unsaved edits: the title carries a *.
    bool Modified() const;

signals:
    // A load ended: read completely, cancelled or failed.
    void LoadFinished();

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // The MIDI side's view of the window.
    QMainWindow* Window() override { return this; }
    Services& Context() override { return services_; }
    const std::shared_ptr<Document>& Shown() const override { return shown_; }
    void ShowLive(std::shared_ptr<Document> document) override;
    void AddBatch(const std::shared_ptr<Document>& document, Batch&& batch) override;
    std::vector<std::size_t> ChosenRecords() const override;
    std::optional<Saved> SaveMessagesAs() override;
    // Writes the records, in this order, to `path` in `format` through a safe write (the
    // file is replaced only once it is complete); the problem, or nothing once written.
    std::optional<QString> WriteRecords(const std::vector<std::size_t>& records,
                                        dump::Format format, const QString& path);
    void Status(const QString& text) override;
    void Refresh() override;

    // Asks before fixing when most messages of one convention are bad; true to go on.
    bool FixDespiteDoubts();
    // The shown file's size or modification time is no longer what it was when read.
    bool ChangedOnDisk() const;
    void CreateActions();
    void CreateWidgets();
    QWidget* CreateFindBar();
    void RestoreSettings();
    void SaveSettings();
    void OnFinished(const LoadEnd& end);
    void Show(std::shared_ptr<Document> document);
    void UpdateActions();
    void UpdateTitle();
    void UpdateSummary();
    void UpdateFilterNote();
    // Widens the columns that the records from `first` on no longer fit.
    void FitColumns(std::size_t first);
    void FitToScreen();
    void RememberRecent(const QString& path);
    void FillRecentMenu();
    // Keeps the current row inside the selection, so that every action acts on what is seen.
    void KeepCurrentSelected();
    // Makes the first row current, when there is one and no row is, without selecting it.
    void MakeFirstRowCurrent();
    void ShowCurrent();
    void ShowProgress(bool loading);
    // The progress bar's value and text for the bytes the document's rows were read from.
    void ShowLoadProgress(const Document& d);
    void Fail(const QString& path, const QString& problem);
    // Makes the change the hex view asks for, or says why it cannot be made.
    void OnEditWanted(const EditWish& wish);
    // Shows an edit made, undone or made again: its row, the hex view with the caret, the
    // title and the summary.
    void ShowEdit(std::size_t record, std::size_t caret, bool lowNibble);
    // Puts a change of messages on the undo stack, made already.
    void PushMessagesEdit(MessagesEdit edit, const QString& text);
    // Shows the document again after messages came or went, `select` the records selected.
    void ShowMessagesEdit(const std::vector<std::size_t>& select);
    // Asks what to do with unsaved edits before they would be lost; true to go on.
    bool AskAboutEdits(const QString& question);
    // The record of the current row, if any.
    const Record* CurrentRecord(std::size_t* index = nullptr) const;
    std::vector<std::size_t> SelectedRecords() const;

    Services& services_;
    QAction *actOpen_, *actSaveFixed_, *actCopy_, *actUseInLine_, *actClose_, *actQuit_, *actAbout_,
        *actSelectAllBytes_, *actCopyBytes_;
    QAction* actFormats_[3];
    QAction *actSave_, *actUndo_, *actRedo_, *actKeepChecksums_;
    QAction *actDeleteMessages_, *actDuplicate_, *actMoveUp_, *actMoveDown_, *actPasteMessages_;
    QUndoStack* undo_;
    QAction *actExportEach_, *actAppend_;
    QAction *actFind_, *actFindNext_, *actFindPrevious_;
    QWidget* findBar_;
    QLineEdit* findText_;
    QComboBox* findMode_;
    QLabel* findNote_;
    QLabel* insertMode_;
    bool editsAgreed_ = false; // the user agreed to close with the edits unsaved
    QTableView* table_;
    MessageModel* model_;
    dumpwin::HexView* hex_;
    QLabel* hexCaption_;
    QLabel* summary_;
    QLabel* filterNote_;
    QMenu* recentMenu_;
    QCheckBox* problemsOnly_;
    QComboBox* copyFormatBox_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QSplitter* splitter_;
    Loader* loader_;
    LiveActions* live_;

    std::shared_ptr<Document> shown_;   // what the table shows
    std::shared_ptr<Document> loading_; // the file being read
    std::shared_ptr<Document> before_;  // what to go back to when the new file fails
    CopyFormat copyFormat_ = CopyFormat::Spaced;
    bool everShown_ = false; // has read a file; otherwise a failed load closes the window
    bool closing_ = false;
    // The widths the columns were last fitted to, and the values already measured.
    std::array<int, 10> fitted_{};
    std::array<std::unordered_set<std::uint64_t>, 10> measured_;
};

} // namespace kavrel::dumpwin
