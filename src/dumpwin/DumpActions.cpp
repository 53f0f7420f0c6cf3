// The dump window's actions: menus, toolbar, copy, use in the checksum line, recent files.
#include "dumpwin/DumpWindow.h"

#include "dumpwin/HexView.h"
#include "dumpwin/LiveActions.h"
#include "dumpwin/MessageModel.h"
#include "dumpwin/Services.h"
#include "dumpwin/Texts.h"
#include "dumpwin/WindowParts.h"
#include "midi/Midi.h"
#include "toolkit/Dispatch.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QUndoStack>

namespace kavrel::dumpwin {

using namespace parts;

namespace {

// Bounds both the stored list in RememberRecent and the entries FillRecentMenu shows, so the menu
// stays within the mnemonics &1 to &8.
constexpr int kRecentFiles = 8;
const QString kRecentKey = QStringLiteral("DumpWindow/recentFiles");

// What the About box lists besides Kavrel itself. The MIDI layer adds its backend here.
std::vector<Component> Components() {
    return {{"Qt", qVersion()}, {"CLI11", KAVREL_CLI11_VERSION}, {"RtMidi", midi::RtMidiVersion()}};
}

} // namespace

// Must run before CreateWidgets, which puts these actions into the menus and the toolbar. The
// enabled states are left to UpdateActions, which also reads the table and the hex view and so has
// to wait until those exist.
void DumpWindow::CreateActions() {
    // Makes an action with the window as its parent and stores it in the given member. The object
    // name is set from Latin-1 and is not translated, unlike the text and the tips.
    auto make = [this](QAction*& field, const char* name, const QString& text,
                       const QKeySequence& key, const QString& tip) {
        field = new QAction(text, this);
        field->setObjectName(QString::fromLatin1(name));
        field->setShortcut(key);
        // The tooltip carries the key in the platform's own notation, such as "Open a SysEx dump
        // (Ctrl+O)"; the status tip below leaves the key out.
        field->setToolTip(tip + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                          QStringLiteral(")"));
        field->setStatusTip(tip);
        // Adding the action to the window itself lets its shortcut work without depending on the
        // menu or toolbar that shows it.
        addAction(field);
    };
    make(actOpen_, "actOpen", tr("&Open…"), QKeySequence::Open, tr("Open a SysEx dump"));
    make(actSave_, "actSave", tr("&Save"), QKeySequence::Save,
         tr("Write the messages back to the file, with your edits"));
    // Save took Ctrl+S.
    make(actSaveFixed_, "actSaveFixed", tr("Save &fixed copy as…"),
         QKeySequence(::Qt::CTRL | ::Qt::ALT | ::Qt::Key_S),
         tr("Save a copy of the file with every wrong checksum corrected"));
    // Undo and Redo say what they take back or make again, as "Undo Typing in message 3".
    undo_ = new QUndoStack(this);
    // The stack's own actions enable and disable themselves as commands come and go, so
    // UpdateActions does not touch them.
    actUndo_ = undo_->createUndoAction(this, tr("&Undo"));
    actUndo_->setObjectName(QStringLiteral("actUndo"));
    actUndo_->setShortcut(QKeySequence::Undo);
    actRedo_ = undo_->createRedoAction(this, tr("&Redo"));
    actRedo_->setObjectName(QStringLiteral("actRedo"));
    // Ctrl+Shift+Z and Ctrl+Y on every system.
    actRedo_->setShortcuts({QKeySequence(::Qt::CTRL | ::Qt::SHIFT | ::Qt::Key_Z),
                            QKeySequence(::Qt::CTRL | ::Qt::Key_Y)});
    addAction(actUndo_);
    addAction(actRedo_);
    // Has no shortcut, so it is built by hand rather than through make, which would put empty
    // brackets into the tooltip. It starts checked, and SaveSettings does not store it.
    actKeepChecksums_ = new QAction(tr("&Keep checksums right"), this);
    actKeepChecksums_->setObjectName(QStringLiteral("actKeepChecksums"));
    actKeepChecksums_->setCheckable(true);
    actKeepChecksums_->setChecked(true);
    actKeepChecksums_->setStatusTip(
        tr("Each edit writes the checksum the message's rule computes; off, a checksum is "
           "written as typed"));
    actKeepChecksums_->setToolTip(actKeepChecksums_->statusTip());
    // Fires when the stack passes between clean and changed, not at each edit. The title's
    // asterisk and the states of Save and the fixed copy hang on that change. The destructor cuts
    // this connection before the stack is deleted.
    connect(undo_, &QUndoStack::cleanChanged, this, [this] {
        UpdateTitle();
        UpdateActions();
    });
    connect(actSave_, &QAction::triggered, this, [this] { tk::Dispatch([this] { Save(); }); });
    // The messages' own actions. Delete is the table's: in the hex view it takes bytes out.
    make(actDeleteMessages_, "actDeleteMessages", tr("&Delete messages"),
         QKeySequence(::Qt::Key_Delete), tr("Take the selected messages out of the dump"));
    // With this context the key works while the widget holding the action has the focus.
    // CreateWidgets adds the action to the table for that reason.
    actDeleteMessages_->setShortcutContext(::Qt::WidgetShortcut);
    make(actDuplicate_, "actDuplicate", tr("D&uplicate messages"),
         QKeySequence(::Qt::CTRL | ::Qt::Key_D), tr("Copy the selected messages in after them"));
    make(actMoveUp_, "actMoveUp", tr("Move &up"), QKeySequence(::Qt::ALT | ::Qt::Key_Up),
         tr("Move the selected messages one place towards the start (in file order)"));
    make(actMoveDown_, "actMoveDown", tr("Move do&wn"), QKeySequence(::Qt::ALT | ::Qt::Key_Down),
         tr("Move the selected messages one place towards the end (in file order)"));
    make(actPasteMessages_, "actPasteMessages", tr("&Paste messages"), QKeySequence::Paste,
         tr("Put the messages copied as hex in after the current one"));
    make(actExportEach_, "actExportEach", tr("&Export each message…"),
         QKeySequence(::Qt::CTRL | ::Qt::Key_E),
         tr("Write each message (the selected ones, or all) to a .syx file of its own in a "
            "folder"));
    make(actAppend_, "actAppend", tr("A&ppend file…"),
         QKeySequence(::Qt::CTRL | ::Qt::SHIFT | ::Qt::Key_O),
         tr("Add the messages of other dumps at the end (or drop them here with Ctrl held)"));
    connect(actExportEach_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { ExportEach(); }); });
    connect(actAppend_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { AppendFileDialog(); }); });
    connect(actDeleteMessages_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { DeleteMessages(); }); });
    connect(actDuplicate_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { DuplicateMessages(); }); });
    // The flag gives the direction: true moves towards the start of the file, false towards the
    // end.
    connect(actMoveUp_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { MoveMessages(true); }); });
    connect(actMoveDown_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { MoveMessages(false); }); });
    connect(actPasteMessages_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { PasteMessages(); }); });
    make(actCopy_, "actCopy", tr("&Copy"), QKeySequence::Copy,
         tr("Copy the selected messages as hex, one per line, or the bytes selected in the hex "
            "view"));
    make(actUseInLine_, "actUseInLine", tr("&Use in checksum line"),
         QKeySequence(::Qt::CTRL | ::Qt::Key_L),
         tr("Put the selected message into the main window's SysEx line"));
    make(actClose_, "actClose", tr("Close"), QKeySequence::Close, tr("Close this window"));
    make(actQuit_, "actQuit", tr("&Quit"), QKeySequence(::Qt::CTRL | ::Qt::Key_Q),
         tr("Close every Kavrel window and end the program"));
    // The role lets macOS move the entry into the application menu; elsewhere it stays where
    // CreateWidgets puts it.
    actQuit_->setMenuRole(QAction::QuitRole);
    actAbout_ = new QAction(tr("&About Kavrel"), this);
    actAbout_->setObjectName(QStringLiteral("actAbout"));
    actAbout_->setMenuRole(QAction::AboutRole);
    connect(actAbout_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { ShowAbout(); }); });
    connect(actQuit_, &QAction::triggered, this, [this] { tk::Dispatch([this] { Quit(); }); });
    // Select all in the hex view's own menu; Ctrl+A there does the same.
    actSelectAllBytes_ = new QAction(tr("Select &all bytes"), this);
    // Not made through make, so it is not added to the window, where Ctrl+A would compete with the
    // table's own Select all.
    actSelectAllBytes_->setObjectName(QStringLiteral("actSelectAllBytes"));
    actSelectAllBytes_->setShortcut(QKeySequence::SelectAll);
    actSelectAllBytes_->setShortcutContext(::Qt::WidgetShortcut); // shown in the menu only
    // The hex view's own Copy: its selected bytes, or the whole message when none are.
    actCopyBytes_ = new QAction(tr("&Copy"), this);
    actCopyBytes_->setObjectName(QStringLiteral("actCopyBytes"));
    actCopyBytes_->setShortcut(QKeySequence::Copy);
    // actCopy_ has the same key for the whole window. Two window-wide actions on one key are
    // ambiguous to Qt, and then neither is triggered, so this one is kept to its widget.
    actCopyBytes_->setShortcutContext(::Qt::WidgetShortcut);
    connect(actCopyBytes_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { CopyBytes(); }); });
    // Ctrl+W everywhere, also where the platform's Close is only Ctrl+F4.
    QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    if (!closeKeys.contains(QKeySequence(::Qt::CTRL | ::Qt::Key_W)))
        closeKeys << QKeySequence(::Qt::CTRL | ::Qt::Key_W);
    actClose_->setShortcuts(closeKeys);
    // The table's own Ctrl+C would copy one cell: the window's Copy takes whole messages.
    actCopy_->setShortcutContext(::Qt::WindowShortcut);
    connect(actOpen_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { OpenDialog(); }); });
    connect(actSaveFixed_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { SaveFixedCopy(); }); });
    connect(actCopy_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { CopySelected(); }); });
    connect(actUseInLine_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { UseInLine(); }); });
    // Goes through closeEvent, so unsaved edits are asked about here as with the window's own
    // close button.
    connect(actClose_, &QAction::triggered, this, &QWidget::close);

    // The group is exclusive by default: checking one format unchecks the one before it.
    auto* group = new QActionGroup(this);
    // The index serves as the place in kFormatNames, the CopyFormat value and the row in the
    // toolbar's box. These orders must agree, and a new format also needs the range check in
    // RestoreSettings changed.
    for (int i = 0; i < 3; ++i) {
        actFormats_[i] = new QAction(QString::fromLatin1(kFormatNames[i]), group);
        actFormats_[i]->setObjectName(QStringLiteral("actCopyFormat%1").arg(i));
        actFormats_[i]->setCheckable(true);
        // triggered comes from the user and not from setChecked, so SetCopyFormat can check the
        // action without being called again.
        connect(actFormats_[i], &QAction::triggered, this,
                [this, i] { SetCopyFormat(static_cast<CopyFormat>(i)); });
    }
}

// Works out the enabled states afresh from the document, the selection, the sort and the loader,
// so callers need not know which of them a change affects. Whatever alters one of these has to
// call it. It needs the table, the hex view and live_, so its first call in the constructor comes
// after CreateWidgets.
void DumpWindow::UpdateActions() {
    const bool idle = !Loading();
    // OnFinished sets complete after a cancelled load too, so this also holds for a file read in
    // part.
    const bool haveFile = shown_ && shown_->complete;
    // The fixed copy is made from the file on disk. A live document has no such file, and edits
    // not yet saved would be missing from the copy.
    actSaveFixed_->setEnabled(idle && haveFile && !shown_->live && !Modified());
    actSaveFixed_->setStatusTip(
        Modified() ? tr("Save your edits first: the fixed copy is made from the file")
                   : tr("Save a copy of the file with every wrong checksum corrected"));
    // A live document can be saved without edits, while one read from a file needs a change first.
    actSave_->setEnabled(idle && haveFile && (Modified() || shown_->live));
    hex_->SetEditable(Editable());
    // A current row is enough here; nothing has to be selected.
    const bool some = Editable() && table_->currentIndex().isValid();
    actDeleteMessages_->setEnabled(some);
    actDuplicate_->setEnabled(some);
    // The header tells the sort before the model has made it.
    const QHeaderView* header = table_->horizontalHeader();
    // Moving by one place makes sense while the rows stand in file order. That is so with no sort
    // column (-1), with a section past the last column, or with the Number column ascending.
    // Number descending, or a sort by Length, gives false.
    const bool fileOrder = header->sortIndicatorSection() < 0 ||
                           header->sortIndicatorSection() >= MessageModel::ColumnCount ||
                           (header->sortIndicatorSection() == MessageModel::Number &&
                            header->sortIndicatorOrder() == ::Qt::AscendingOrder);
    actMoveUp_->setEnabled(some && fileOrder);
    actMoveDown_->setEnabled(some && fileOrder);
    actPasteMessages_->setEnabled(Editable());
    actAppend_->setEnabled(Editable());
    // Exporting needs messages but no editable document, so it asks less than the actions above.
    actExportEach_->setEnabled(idle && shown_ && !shown_->records.empty());
    const bool selected = table_->selectionModel() && table_->selectionModel()->hasSelection();
    // Matches the sources CopySelected can draw on: selected rows, the current row in their place,
    // or bytes selected in the hex view.
    actCopy_->setEnabled(selected || table_->currentIndex().isValid() ||
                         hex_->SelectionCount() > 0);
    actSelectAllBytes_->setEnabled(hex_->ByteCount() > 0);
    actUseInLine_->setEnabled(table_->currentIndex().isValid());
    live_->UpdateActions();
}

// Puts the path first and drops its earlier entry, so a, b, c becomes b, a, c when b is opened
// again. Paths are compared as exact strings, so callers should pass the absolute path, as
// OnFinished does.
void DumpWindow::RememberRecent(const QString& path) {
    const auto s = services_.Settings();
    QStringList recent = s->value(kRecentKey).toStringList();
    recent.removeAll(path);
    recent.prepend(path);
    // A loop rather than a single removal, so that a longer list found in the settings is cut down
    // as well.
    while (recent.size() > kRecentFiles)
        recent.removeLast();
    s->setValue(kRecentKey, recent);
}

// Runs each time the menu is about to open and reads the settings anew, so files remembered since
// the last time appear. Clearing the menu also deletes the actions made for it before.
void DumpWindow::FillRecentMenu() {
    recentMenu_->clear();
    const QStringList recent = services_.Settings()->value(kRecentKey).toStringList();
    for (int i = 0; i < recent.size() && i < kRecentFiles; ++i) {
        const QString path = recent[i];
        // A single & in a menu text marks the mnemonic and is not drawn. Doubled, it shows as
        // itself: "A&B.syx" becomes "A&&B.syx" and reads "A&B.syx".
        const QString name =
            QFileInfo(path).fileName().replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The first entry becomes "&1 name", opened by the key 1. The name is put in last, so a %
        // sign in it is not taken for a place to fill.
        QAction* a =
            recentMenu_->addAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(name) : name);
        a->setObjectName(QStringLiteral("actRecent%1").arg(i));
        a->setData(path);
        a->setToolTip(QDir::toNativeSeparators(path));
        a->setStatusTip(QDir::toNativeSeparators(path));
        connect(a, &QAction::triggered, this,
                [this, path] { tk::Dispatch([this, path] { Open(path); }); });
    }
    if (recent.isEmpty()) {
        QAction* none = recentMenu_->addAction(tr("No recent files"));
        // A disabled line tells the user why the menu is empty, and the return leaves out the
        // separator and the Clear entry.
        none->setEnabled(false);
        return;
    }
    recentMenu_->addSeparator();
    QAction* clear = recentMenu_->addAction(tr("&Clear the list"));
    clear->setObjectName(QStringLiteral("actClearRecent"));
    // Removes the stored list alone; the menu follows when it next opens.
    connect(clear, &QAction::triggered, this, [this] { services_.Settings()->remove(kRecentKey); });
}

void DumpWindow::ShowAbout() {
    const QString text = QString::fromStdString(AboutText(KAVREL_VERSION, Components()));
    services_.Ask().About(this, text);
}

void DumpWindow::Quit() {
    services_.Quit();
}

// Keeps the field, the menu's check mark and the toolbar's box on the same format, whichever of
// them the change came from. The box must exist, so RestoreSettings can call this once
// CreateWidgets has run. setCurrentIndex does not emit activated, so the box does not call back.
void DumpWindow::SetCopyFormat(CopyFormat format) {
    copyFormat_ = format;
    const int i = static_cast<int>(format);
    actFormats_[i]->setChecked(true);
    copyFormatBox_->setCurrentIndex(i);
}

void DumpWindow::CopySelected() {
    // Bytes selected in the hex view, while it has the focus, are copied rather than messages.
    if (hex_->hasFocus() && hex_->SelectionCount() > 0) {
        CopyBytes();
        return;
    }
    // These come in the order the table shows, which under a sort differs from the file's order.
    // With nothing selected, the current row stands in.
    const std::vector<std::size_t> records = SelectedRecords();
    if (records.empty())
        return;
    std::string text;
    for (const std::size_t i : records) {
        const Record& r = shown_->records[i];
        // The line break goes between messages, so the copied text does not end with one.
        if (!text.empty())
            text += '\n';
        text += HexBytesText(shown_->Bytes(r), r.size, copyFormat_);
    }
    QGuiApplication::clipboard()->setText(FromStd(text));
    Status(records.size() == 1 ? tr("Copied 1 message.")
                               : tr("Copied %1 messages.").arg(records.size()));
}

// Serves the hex view's own menu and, through CopySelected, the window's Copy. A selection
// starting at 4 with 3 bytes copies bytes 4, 5 and 6; without a selection the whole message is
// taken.
void DumpWindow::CopyBytes() {
    if (!hex_->Bytes())
        return;
    const bool selected = hex_->SelectionCount() > 0;
    const std::size_t first = selected ? hex_->SelectionStart() : 0;
    const std::size_t count = selected ? hex_->SelectionCount() : hex_->ByteCount();
    QGuiApplication::clipboard()->setText(
        FromStd(HexBytesText(hex_->Bytes() + first, count, copyFormat_)));
    Status(count == 1 ? tr("Copied 1 byte.") : tr("Copied %1 bytes.").arg(count));
}

void DumpWindow::UseInLine() {
    std::size_t index = 0;
    // Takes the current row, not the selection: with several rows selected, one message goes into
    // the line.
    const Record* r = CurrentRecord(&index);
    if (!r)
        return;
    // Null when the main window is gone, since a dump window can outlive it. The user is told
    // instead of seeing nothing happen.
    ChecksumLineTarget* target = services_.Line();
    if (!target) {
        Status(tr("The main window is closed."));
        return;
    }
    const dump::Recognition rec = shown_->Recognise(*r);
    const auto method = LineMethodFor(rec, r->size);
    // The line gets spaced hex whatever format the user chose for Copy.
    const std::string line = HexBytesText(shown_->Bytes(*r), r->size, CopyFormat::Spaced);
    target->PutInLine(line, method);
    // Indexed by method->item, so the order must match the method numbers. Item 2 is answered by a
    // branch of its own that does not read the table.
    static const char* const methodNames[] = {"sum of data", "Roland", "XOR"};
    // The message with what sent it: its model where the lists know it, else its maker.
    const std::string_view model = dump::ModelName(rec);
    const std::string device =
        model.empty() ? dump::MakerText(rec) : dump::ShortModelName(model, 1);
    // Rows count from 0 and messages from 1: index 2 is called "Message 3". The brackets are left
    // out when neither model nor maker gives a text.
    const QString message = device.empty()
                                ? tr("Message %1").arg(index + 1)
                                : tr("Message %1 (%2)").arg(index + 1).arg(FromStd(device));
    if (method && method->item == 2) {
        Status(tr("%1 is in the checksum line, with the XOR method.").arg(message));
    } else if (method) {
        Status(tr("%1 is in the checksum line, with the %2 method from byte %3.")
                   .arg(message, QString::fromLatin1(methodNames[method->item]))
                   .arg(method->startByte));
    } else if (rec.checks.empty()) {
        Status(tr("%1 is in the checksum line. It has no checksum the main window's methods "
                  "cover.")
                   .arg(message));
    } else {
        // The message does have a checksum, but LineMethodFor found no method for it, so the
        // status names its rule.
        Status(tr("%1 is in the checksum line. The main window's methods do not cover its rule "
                  "(%2).")
                   .arg(message, FromStd(RuleText(rec.convention, rec.formula, r->first, r->last,
                                                  rec.checks.size()))));
    }
}

void DumpWindow::OpenDialog() {
    const QStringList files = ChooseDumpFiles(services_, this);
    if (files.isEmpty())
        return;
    // The first file opens in this window, or beside it when the window is live, as Open decides.
    // The others are handed to the services.
    Open(files.front());
    services_.OpenFiles(files.mid(1));
}

} // namespace kavrel::dumpwin
