/*
 * Builds the window that shows a SysEx dump, with the message table above and the current message
 * in hex below, and carries it through loading, closing and settings. Open checks a path, fills
 * loading_ and starts the loader; its batches reach AddBatch, which makes the document shown_ once
 * it has records. OnFinished then marks it complete or, on an error, brings back the document kept
 * in before_. The hex view, caption and summary are derived from shown_ and the table's current
 * row, so changes to either must be followed by the matching update methods.
 */
#include "dumpwin/DumpWindow.h"

#include "dumpwin/HexView.h"
#include "dumpwin/LearnDialog.h"
#include "dumpwin/LiveActions.h"
#include "dumpwin/Loader.h"
#include "dumpwin/MessageModel.h"
#include "dumpwin/Services.h"
#include "dumpwin/ToolsMenu.h"
#include "dumpwin/WindowParts.h"
#include "midi/Midi.h"
#include "toolkit/Dispatch.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

namespace kavrel::dumpwin {

using namespace parts;

namespace {

// The messages table. Ctrl with an arrow, Home, End or a page key moves the current row and
// selects it, as the keys alone do: a current row outside the selection would make Copy and
// the hex view act on different messages. A row made current from code is selected alone,
// whatever modifier keys happen to be down.
class MessageTable : public QTableView {
protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* e) const override {
        // No event means that code, not the user, moved the current row.
        if (!e)
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        if (e->type() == QEvent::KeyPress) {
            const auto* key = static_cast<const QKeyEvent*>(e);
            const bool moves = key->key() == ::Qt::Key_Up || key->key() == ::Qt::Key_Down ||
                               key->key() == ::Qt::Key_Home || key->key() == ::Qt::Key_End ||
                               key->key() == ::Qt::Key_PageUp || key->key() == ::Qt::Key_PageDown;
            // Plain Ctrl alone is caught. With Shift held as well, the base class decides.
            if (moves && key->modifiers() == ::Qt::ControlModifier)
                return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        }
        return QTableView::selectionCommand(index, e);
    }
};

// A one-line label that shortens a long text with "…" instead of widening the window: the
// first `head` characters (a file name) give way first, in their middle, so that the rest
// (the counts) stays whole while it fits.
class ElidedLabel : public QLabel {
public:
    // The head is limited to the text's length, so paintEvent can split the text there without a
    // further check.
    void SetText(const QString& text, qsizetype head) {
        head_ = std::clamp<qsizetype>(head, 0, text.size());
        setText(text);
    }
    // Asks for about eight characters' width whatever the text is. QLabel's own hint would grow
    // with the text and push the window wider.
    QSize minimumSizeHint() const override {
        return QSize(fontMetrics().averageCharWidth() * 8, QLabel::minimumSizeHint().height());
    }
    QSize sizeHint() const override {
        return QSize(minimumSizeHint().width(), QLabel::sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = contentsRect();
        const QFontMetrics fm = fontMetrics();
        QString shown = text();
        // The shortening is made for this painting alone. text() keeps the whole string, so a
        // wider label shows more again.
        if (fm.horizontalAdvance(shown) > r.width()) {
            const QString tail = shown.mid(head_);
            // The width left for the head once the tail is drawn whole. With 300 pixels, a tail of
            // 200 and characters of 7, room is 100, more than 56, and the name is shortened to fit
            // it. A tail of 260 leaves 40, so the whole text is cut at its right end instead.
            const int room = r.width() - fm.horizontalAdvance(tail);
            shown = head_ > 0 && room > 8 * fm.averageCharWidth()
                        ? fm.elidedText(shown.left(head_), ::Qt::ElideMiddle, room) + tail
                        : fm.elidedText(shown, ::Qt::ElideRight, r.width());
        }
        style()->drawItemText(&p, r, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }

private:
    qsizetype head_ = 0;
};

} // namespace

// The order of the steps matters: the widgets take in the actions and those of live_, the settings
// need the widgets, and the last two calls read all of these.
DumpWindow::DumpWindow(Services& services, QWidget* parent)
    : QMainWindow(parent), services_(services) {
    setObjectName(QStringLiteral("DumpWindow"));
    // Closing deletes the window, so it has to be created with new, and holders of a pointer must
    // expect it to go.
    setAttribute(::Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    loader_ = new Loader(this);
    // Batches are passed on while a document is loading. Once loading_ is empty, after the end or
    // a close, a late batch is dropped.
    loader_->OnBatch = [this](Batch&& b) {
        if (loading_)
            AddBatch(loading_, std::move(b));
    };
    loader_->OnFinished = [this](const LoadEnd& end) { OnFinished(end); };
    CreateActions();
    live_ = new LiveActions(*this);
    CreateWidgets();
    RestoreSettings();
    UpdateActions();
    UpdateTitle();
}

DumpWindow::~DumpWindow() {
    // The undo stack goes with the window's children and says it is clean on its way out.
    disconnect(undo_, nullptr, this, nullptr);
}

void DumpWindow::CreateWidgets() {
    QWidget* findBar = CreateFindBar(); // its actions go into the menu
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(actOpen_);
    recentMenu_ = file->addMenu(tr("Open &Recent"));
    recentMenu_->setObjectName(QStringLiteral("mRecent"));
    // Filled anew at each opening, since the list in the settings may have changed in the
    // meantime.
    connect(recentMenu_, &QMenu::aboutToShow, this, &DumpWindow::FillRecentMenu);
    FillRecentMenu();
    file->addAction(actSave_);
    live_->AddToFileMenu(file);
    file->addAction(actSaveFixed_);
    file->addAction(actExportEach_);
    file->addAction(actAppend_);
    file->addSeparator();
    file->addAction(actClose_);
    file->addAction(actQuit_);
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(actUndo_);
    edit->addAction(actRedo_);
    edit->addSeparator();
    edit->addAction(actCopy_);
    QMenu* formats = edit->addMenu(tr("Copy &format"));
    for (QAction* a : actFormats_)
        formats->addAction(a);
    edit->addAction(actPasteMessages_);
    edit->addAction(actDuplicate_);
    edit->addAction(actDeleteMessages_);
    edit->addAction(actMoveUp_);
    edit->addAction(actMoveDown_);
    edit->addSeparator();
    edit->addAction(actFind_);
    edit->addAction(actFindNext_);
    edit->addAction(actFindPrevious_);
    edit->addSeparator();
    edit->addAction(actKeepChecksums_);
    edit->addSeparator();
    edit->addAction(actUseInLine_);
    AddLearnAction(this, edit);
    AddToolsMenu(menuBar(), this, services_);
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(actAbout_);

    QToolBar* bar = addToolBar(tr("Actions"));
    bar->setObjectName(QStringLiteral("tbActions"));
    bar->setMovable(false);
    bar->setToolButtonStyle(::Qt::ToolButtonTextOnly);
    bar->addAction(actOpen_);
    bar->addAction(actSave_);
    bar->addAction(actSaveFixed_);
    bar->addSeparator();
    bar->addAction(actCopy_);
    copyFormatBox_ = new QComboBox(bar);
    copyFormatBox_->setObjectName(QStringLiteral("cbCopyFormat"));
    // The rows follow kFormatNames, and the row number is cast straight to CopyFormat below.
    for (const char* name : kFormatNames)
        copyFormatBox_->addItem(QString::fromLatin1(name));
    copyFormatBox_->setAccessibleName(tr("Copy format"));
    copyFormatBox_->setToolTip(tr("How Copy writes the bytes"));
    // activated reports the user's choice and not setCurrentIndex, so SetCopyFormat can set the
    // box without coming back here.
    connect(copyFormatBox_, &QComboBox::activated, this,
            [this](int i) { SetCopyFormat(static_cast<CopyFormat>(i)); });
    bar->addWidget(copyFormatBox_);
    bar->addSeparator();
    bar->addAction(actUseInLine_);
    bar->addSeparator();
    problemsOnly_ = new QCheckBox(tr("&Problems only"), bar);
    problemsOnly_->setObjectName(QStringLiteral("cbProblemsOnly"));
    problemsOnly_->setAccessibleName(tr("Problems only"));
    problemsOnly_->setToolTip(tr("Show only bad and unterminated messages (Alt+P)"));
    bar->addWidget(problemsOnly_);
    // Last: on a narrow window the MIDI buttons give way to the menu first.
    live_->AddToToolBar(bar);

    model_ = new MessageModel(this);
    table_ = new MessageTable;
    table_->setObjectName(QStringLiteral("tvMessages"));
    table_->setAccessibleName(tr("Messages"));
    // The view gets a new selection model here, so the connections to selectionModel() further
    // down have to come after this line.
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Turning sorting on sorts at once by the header's current column. The next line takes that
    // back with column -1, so the rows start in file order.
    table_->setSortingEnabled(true);
    table_->sortByColumn(-1, ::Qt::AscendingOrder);
    // Tab then leaves the table for the hex view, as the tab order below sets it, instead of
    // stepping through cells.
    table_->setTabKeyNavigation(false);
    table_->setWordWrap(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->addAction(actDeleteMessages_); // its Delete key works in the table alone
    // Rows dragged within the table move the messages; files dropped go to the window.
    table_->setDragEnabled(true);
    table_->setAcceptDrops(true);
    table_->setDropIndicatorShown(true);
    table_->setDragDropMode(QAbstractItemView::DragDrop);
    table_->setDefaultDropAction(::Qt::MoveAction);
    // The model reports which records were dropped and before which one they go. The move itself
    // is the window's work, and the values are copied into the call.
    model_->OnDrop = [this](std::vector<std::size_t> records, std::size_t before) {
        tk::Dispatch([this, records, before] { MoveMessagesTo(records, before); });
    };
    // Fixed row heights and no fitting to contents: the view never measures every row.
    const int rowHeight = table_->fontMetrics().height() + 6;
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setSortIndicatorShown(true);
    // Starting widths, which FitColumns widens for the values and the headers.
    const int widths[] = {60, 80, 60, 160, 90, 80, 190, 60, 70, 90};
    for (int c = 0; c < MessageModel::ColumnCount; ++c)
        header->resizeSection(c, widths[c]);
    // A new sort column only changes the headers: no record needs measuring again.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this] {
        // Starting at the record count leaves FitColumns's loop nothing to do, and it measures
        // just the headers and the fixed texts.
        FitColumns(shown_ ? shown_->records.size() : 0);
        UpdateActions(); // moving messages needs the file's order
    });
    // The model filters first. The current row may have vanished with that, so the hex view, the
    // actions and the note are brought up to date afterwards.
    connect(problemsOnly_, &QCheckBox::toggled, this, [this](bool on) {
        model_->SetProblemsOnly(on);
        ShowCurrent();
        UpdateActions();
        UpdateFilterNote();
    });
    filterNote_ = new QLabel;
    filterNote_->setObjectName(QStringLiteral("lFilterNote"));
    filterNote_->setAccessibleName(tr("Filter"));
    filterNote_->setContentsMargins(2, 0, 2, 2);
    filterNote_->hide();

    hexCaption_ = new QLabel;
    hexCaption_->setObjectName(QStringLiteral("lHexCaption"));
    hexCaption_->setWordWrap(true);
    hexCaption_->setTextInteractionFlags(::Qt::TextSelectableByMouse);
    hex_ = new dumpwin::HexView;
    hex_->setObjectName(QStringLiteral("HexView"));
    hex_->setAccessibleName(tr("Selected message in hex"));
    connect(hex_, &dumpwin::HexView::SelectionChanged, this, [this] { UpdateActions(); });
    connect(hex_, &dumpwin::HexView::EditWanted, this,
            [this](const EditWish& wish) { tk::Dispatch([this, wish] { OnEditWanted(wish); }); });
    // insertMode_ is created further down; the member is read when the signal comes, not when the
    // connection is made.
    connect(hex_, &dumpwin::HexView::InsertModeChanged, this,
            [this](bool on) { insertMode_->setText(on ? tr("Insert") : tr("Overwrite")); });
    connect(actSelectAllBytes_, &QAction::triggered, hex_, &dumpwin::HexView::SelectAll);
    hex_->SetContextActions({actCopyBytes_, actSelectAllBytes_});
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The families are tried in this order, with the system's own fixed font last.
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("Noto Sans Mono"), QStringLiteral("Consolas"),
                      QStringLiteral("Menlo"), mono.family()});
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    hex_->setFont(mono);
    hexCaption_->setBuddy(hex_);
    summary_ = new ElidedLabel;
    summary_->setObjectName(QStringLiteral("lSummary"));
    summary_->setAccessibleName(tr("File summary"));
    summary_->setTextInteractionFlags(::Qt::TextSelectableByMouse);

    auto* lower = new QWidget;
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 4, 0, 0);
    lowerLayout->addWidget(hexCaption_);
    lowerLayout->addWidget(hex_, 1);
    lowerLayout->addWidget(summary_);

    auto* upper = new QWidget;
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(0);
    upperLayout->addWidget(filterNote_);
    upperLayout->addWidget(table_, 1);
    upperLayout->addWidget(findBar);

    splitter_ = new QSplitter(::Qt::Vertical);
    splitter_->setObjectName(QStringLiteral("spMain"));
    splitter_->addWidget(upper);
    splitter_->addWidget(lower);
    // Extra height is shared three to one in favour of the table.
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 1);
    splitter_->setChildrenCollapsible(false);
    setCentralWidget(splitter_);

    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("pbLoading"));
    progress_->setAccessibleName(tr("Loading progress"));
    // Counts in thousandths of the file, the scale ShowLoadProgress computes.
    progress_->setRange(0, 1000);
    progress_->setMaximumWidth(220);
    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setObjectName(QStringLiteral("bCancel"));
    cancel_->setAccessibleName(tr("Cancel loading"));
    cancel_->setToolTip(tr("Stop reading the file and keep the messages read so far (Esc)"));
    connect(cancel_, &QPushButton::clicked, this, &DumpWindow::CancelLoading);
    // An action of the window rather than a key handler, so Esc works wherever the focus is within
    // it.
    auto* escape = new QAction(this);
    escape->setShortcut(QKeySequence(::Qt::Key_Escape));
    // Esc stops whatever the window is doing: loading, sending, receiving.
    connect(escape, &QAction::triggered, this, [this] {
        // In the find bar, Esc closes it alone.
        if (findBar_->isVisible() && findBar_->isAncestorOf(QApplication::focusWidget())) {
            findBar_->hide();
            table_->setFocus();
            return;
        }
        if (Loading())
            CancelLoading();
        live_->StopAll();
    });
    addAction(escape);
    // Whether typing in the hex view overwrites bytes or inserts them (Insert toggles).
    insertMode_ = new QLabel(tr("Overwrite"));
    insertMode_->setObjectName(QStringLiteral("lInsertMode"));
    insertMode_->setAccessibleName(tr("Typing mode"));
    insertMode_->setToolTip(tr("Typing in the hex view overwrites bytes or inserts them (Insert "
                               "key)"));
    statusBar()->addPermanentWidget(insertMode_);
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(cancel_);
    statusBar()->setAccessibleName(tr("Status"));
    ShowProgress(false);

    // Moving within a row does not change the message, so the row signal is enough to refresh the
    // hex view and caption.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowCurrent(); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection&, const QItemSelection& deselected) {
                // The current row taken out of the selection (Ctrl+click) gives way.
                if (deselected.contains(table_->currentIndex()))
                    KeepCurrentSelected();
                UpdateActions();
            });
    connect(table_, &QAbstractItemView::activated, this,
            [this] { tk::Dispatch([this] { UseInLine(); }); });

    // Follows the work: the messages, their bytes, then the filter and the copy format.
    setTabOrder(table_, hex_);
    setTabOrder(hex_, problemsOnly_);
    setTabOrder(problemsOnly_, copyFormatBox_);
    // The size for a first start; RestoreSettings replaces it when a saved geometry exists.
    resize(980, 640);
}

void DumpWindow::RestoreSettings() {
    const auto s = services_.Settings();
    s->beginGroup(QStringLiteral("DumpWindow"));
    restoreGeometry(s->value(QStringLiteral("geometry")).toByteArray());
    // Empty at a first start, when the widths set in CreateWidgets stay.
    const QByteArray columns = s->value(QStringLiteral("columns")).toByteArray();
    if (!columns.isEmpty())
        table_->horizontalHeader()->restoreState(columns);
    splitter_->restoreState(s->value(QStringLiteral("splitter")).toByteArray());
    const int format = s->value(QStringLiteral("copyFormat"), 0).toInt();
    // A stored number outside 0 to 2 falls back to 0, since SetCopyFormat uses it as an array
    // index.
    SetCopyFormat(static_cast<CopyFormat>(format >= 0 && format < 3 ? format : 0));
    s->endGroup();
    // A restored header may carry a sort column: the model follows it.
    model_->sort(table_->horizontalHeader()->sortIndicatorSection(),
                 table_->horizontalHeader()->sortIndicatorOrder());
}

void DumpWindow::SaveSettings() {
    const auto s = services_.Settings();
    s->beginGroup(QStringLiteral("DumpWindow"));
    s->setValue(QStringLiteral("geometry"), saveGeometry());
    // Holds the sort column along with the widths, which is why RestoreSettings sorts the model
    // after reading it.
    s->setValue(QStringLiteral("columns"), table_->horizontalHeader()->saveState());
    s->setValue(QStringLiteral("splitter"), splitter_->saveState());
    s->setValue(QStringLiteral("copyFormat"), static_cast<int>(copyFormat_));
    s->endGroup();
}

void DumpWindow::closeEvent(QCloseEvent* e) {
    // The edits come first. If the user refuses there, the second question is not put, and either
    // refusal keeps the window open.
    if (!AskBeforeClosing() || !live_->MayClose()) {
        e->ignore();
        return;
    }
    // Batches still queued must not show a closed window again.
    closing_ = true;
    loader_->Abandon();
    // Without a loading document, the OnBatch handler discards what arrives.
    loading_.reset();
    before_.reset();
    // A window that closes because its file could not be opened has shown nothing, and its layout
    // must not replace the user's saved one.
    if (everShown_)
        SaveSettings();
    QMainWindow::closeEvent(e);
}

// Accepts the drag when it holds local files; text or web links are left alone.
void DumpWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (!LocalFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void DumpWindow::dropEvent(QDropEvent* e) {
    const QStringList files = LocalFiles(e->mimeData());
    if (files.isEmpty())
        return;
    // Ctrl joins the files to this dump if it can be edited. When it cannot, they open in windows
    // as without Ctrl.
    e->acceptProposedAction();
    // With Ctrl held the files' messages join this dump.
    if (e->modifiers().testFlag(::Qt::ControlModifier) && Editable()) {
        tk::Dispatch([this, files] { AppendFiles(files); });
        return;
    }
    // As on the main window: each file in a window of its own (a file on show raises its).
    tk::Dispatch([this, files] { services_.OpenFiles(files); });
}

void DumpWindow::showEvent(QShowEvent* e) {
    // Done before the base class handles the event, so a geometry saved on a larger screen is
    // corrected as the window appears.
    FitToScreen();
    QMainWindow::showEvent(e);
}

void DumpWindow::FitToScreen() {
    // The primary screen stands in when the window has none yet. With no screen at all, the size
    // and place stay as they are.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect available = s->availableGeometry();
    // The frame is not known before the first show: leave room for a title bar and borders.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(16, 40);
    // The largest inner size that leaves room for the frame. On 1280 by 720 with the assumed frame
    // it is 1264 by 680, so the default 980 by 640 fits, while a saved 1600 by 900 is reduced.
    const QSize most = available.size() - frame;
    if (width() > most.width() || height() > most.height())
        resize(size().boundedTo(most));
    QRect r = frameGeometry();
    // The place is judged with the frame included, since move() puts the frame's corner and not
    // the inner area's.
    r.setSize(size() + frame);
    const int x = std::clamp(r.x(), available.left(), available.right() + 1 - r.width());
    const int y = std::clamp(r.y(), available.top(), available.bottom() + 1 - r.height());
    if (x != r.x() || y != r.y())
        move(std::max(x, available.left()), std::max(y, available.top()));
}

// While a file loads, this names the coming file, not the one still on show. It is empty for a
// live document or when there is none, and UpdateTitle relies on that.
QString DumpWindow::FilePath() const {
    const std::shared_ptr<Document>& d = loading_ ? loading_ : shown_;
    return d && !d->live ? QString::fromStdString(d->path) : QString();
}

bool DumpWindow::Closing() const {
    return closing_;
}

bool DumpWindow::Loading() const {
    return loader_->Running();
}

const Document* DumpWindow::CurrentDocument() const {
    return shown_.get();
}

// Replaces this window's document, in this order: live windows pass the file on, unsaved edits are
// asked about, the path is checked, and then reading starts in the background. Until the first
// records arrive the old document stays on show.
void DumpWindow::Open(const QString& path) {
    // A port's window keeps its messages: a file opens beside it.
    if (live_->Live()) {
        services_.OpenFiles({path});
        return;
    }
    // Another file in this window would lose the edits of this one.
    if (!AskAboutEdits(tr("\"%1\" has changes that are not saved. Save them before \"%2\" "
                          "opens here?")
                           .arg(QFileInfo(FilePath()).fileName(), QFileInfo(path).fileName())))
        return;
    // The checks go from the general to the particular, so the user reads the most fitting reason.
    // A missing file, for one, is not reported as unreadable.
    const QFileInfo info(path);
    if (!info.exists()) {
        Fail(path, tr("there is no such file"));
        return;
    }
    if (info.isDir()) {
        Fail(path, tr("it is a folder, not a file"));
        return;
    }
    if (!info.isReadable()) {
        Fail(path, tr("you may not read it"));
        return;
    }
    // A device or FIFO has no size to show progress against and may never end (or block
    // the reading thread for good): only regular files are read.
    if (!info.isFile()) {
        Fail(path, tr("it is not a regular file (a device, FIFO or socket cannot be shown)"));
        return;
    }
    {
        const auto s = services_.Settings();
        // Remembered before reading starts, so the folder is kept even when the file then fails to
        // load.
        s->setValue(QStringLiteral("DumpWindow/lastFolder"), info.absolutePath());
    }

    loading_ = std::make_shared<Document>();
    loading_->path = info.absoluteFilePath().toStdString();
    // The size at this moment is the measure for the progress bar and the summary.
    loading_->fileSize = static_cast<std::uint64_t>(info.size());
    loading_->fileTime = static_cast<std::uint64_t>(info.lastModified().toMSecsSinceEpoch());
    // Kept from the first of several overlapping loads. If A is on show, B is half read and C is
    // opened, before_ stays A, so a failure of C brings back A and not the half of B.
    if (!before_)
        before_ = shown_;
    ShowLoadProgress(*loading_);
    ShowProgress(true);
    Status(tr("Reading %1…").arg(info.fileName()));
    // loading_ has to be in place before this, as the batch handler drops batches without it.
    loader_->Start(loading_->path);
    UpdateActions();
    UpdateTitle();
    // A slow file still shows its window soon, with the progress bar.
    if (!isVisible()) {
        // Within these 400 milliseconds the first batch or the end may already have shown the
        // window, or the load may have failed, so both conditions are tested again. With this as
        // the context, the timer dies with the window.
        QTimer::singleShot(400, this, [this] {
            if (Loading() && !isVisible())
                show();
        });
    }
}

Dialogs& DumpWindow::Ask() {
    return services_.Ask();
}

// Reports why a file cannot be shown, both for Open's checks and for errors met while reading.
void DumpWindow::Fail(const QString& path, const QString& problem) {
    const QString text =
        tr("Cannot open the dump \"%1\": %2.")
            .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), problem);
    // A hidden window makes a poor parent for a message box, so the main window takes its place.
    QWidget* parent = isVisible() ? static_cast<QWidget*>(this) : services_.MainWindow();
    services_.Ask().Error(parent, text);
    // A window that has shown nothing has no use after the error and closes itself, unless a load
    // is still running. Qt puts the deletion off to the event loop, so OnFinished can still emit
    // its signal after this returns.
    if (!everShown_ && !Loading()) {
        closing_ = true;
        close();
    }
}

// Makes the document the one on show; null empties the window. Showing the same document again
// keeps its undo history, as when a load fails before its first records.
void DumpWindow::Show(std::shared_ptr<Document> document) {
    // Undo belongs to the document it changes.
    if (document != shown_)
        undo_->clear();
    shown_ = std::move(document);
    model_->SetDocument(shown_);
    // The values measured belong to the old document. The new one's texts are measured afresh,
    // while fitted_ stays, so columns do not shrink.
    for (auto& m : measured_)
        m.clear();
    FitColumns(0);
    if (shown_ && model_->rowCount() > 0 && !table_->currentIndex().isValid()) {
        MakeFirstRowCurrent();
        table_->scrollToTop();
    }
    // Called outright, since a new document can leave the current row number as it was and the row
    // signal would not come.
    ShowCurrent();
    UpdateTitle();
    UpdateSummary();
    UpdateActions();
}

// Serves files and ports alike. The first records of a document make it the one on show and bring
// up the window; later batches add rows, leaving the selection and the place in the table alone.
void DumpWindow::AddBatch(const std::shared_ptr<Document>& document, Batch&& batch) {
    // A user who watches a port's newest messages keeps seeing them; one who scrolled back
    // stays where he is.
    QScrollBar* scroll = table_->verticalScrollBar();
    // Read before the records are added: new rows move the maximum, and a bar at the end would no
    // longer count as such.
    const bool follow = document->live && scroll->value() == scroll->maximum();
    const std::size_t first = document->Append(std::move(batch));
    if (document == loading_)
        ShowLoadProgress(*document);
    // A batch may bring progress without a message. The window waits for a first record before it
    // replaces what is on show.
    if (document->records.empty())
        return;
    if (shown_ != document) {
        Show(document);
        if (!isVisible()) {
            show();
            table_->setFocus();
        }
        return;
    }
    model_->RecordsAppended(first);
    // Needed for later batches too: under Problems only, the first row may appear long after the
    // first record.
    MakeFirstRowCurrent();
    if (follow)
        table_->scrollToBottom();
    // Measures the new records alone. With 500 records and a batch of 100, first is 500 and the
    // loop runs over 500 to 599.
    FitColumns(first);
    UpdateSummary();
    UpdateActions();
}

void DumpWindow::ShowLive(std::shared_ptr<Document> document) {
    // Marks the window as used, so its layout is saved on closing and a failed file does not close
    // it.
    everShown_ = true;
    // Rows in the order they arrive, whatever the last window was sorted by.
    table_->sortByColumn(-1, ::Qt::AscendingOrder);
    Show(std::move(document));
}

void DumpWindow::Refresh() {
    UpdateTitle();
    UpdateSummary();
    UpdateActions();
}

// The selection alone, in whatever order the selection model gives. Unlike SelectedRecords it does
// not fall back to the current row, so an empty result means the user chose nothing.
std::vector<std::size_t> DumpWindow::ChosenRecords() const {
    std::vector<std::size_t> out;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows())
        out.push_back(model_->RecordIndex(i.row()));
    return out;
}

// Returns false when the user wants to stay. closeEvent calls this as well, but an agreement once
// given stands until ForgetAgreement takes it back, so the edits are not asked about twice.
bool DumpWindow::AskBeforeClosing() {
    if (!editsAgreed_ && Modified()) {
        // The user sees which window asks.
        show();
        raise();
        activateWindow();
        if (!AskAboutEdits(tr("\"%1\" has changes that are not saved. Save them before the "
                              "window closes?")
                               .arg(QFileInfo(FilePath()).fileName())))
            return false;
    }
    editsAgreed_ = true;
    return live_->AskBeforeClosing();
}

void DumpWindow::ForgetAgreement() {
    editsAgreed_ = false;
    live_->ForgetAgreement();
}

void DumpWindow::OnFinished(const LoadEnd& end) {
    // Taken out of loading_ first, so the title and FilePath below refer to the document on show
    // again.
    std::shared_ptr<Document> document = std::move(loading_);
    loading_.reset();
    ShowProgress(false);
    if (!document || closing_)
        return;
    // Set after a cancel as well: what was read is then all there will be, and cancelled tells the
    // two apart.
    document->complete = true;
    document->cancelled = end.cancelled;
    document->result = end.result;
    QString problem;
    // A file without messages is no error: it shows empty, with a note, as inspect says it.
    if (end.error)
        problem = FromStd(*end.error);
    // The old document is put back before the message appears, so the user does not see half a
    // file behind it. The status line loses its "Reading" text too.
    if (!problem.isEmpty()) {
        // Back to what the window showed before; a window that showed nothing goes away.
        Show(before_);
        before_.reset();
        statusBar()->clearMessage();
        Fail(QString::fromStdString(document->path), problem);
        emit LoadFinished();
        return;
    }
    before_.reset();
    everShown_ = true;
    // Reached after a full or a cancelled load but not after an error, so the recent list holds
    // files that could be read.
    RememberRecent(QString::fromStdString(document->path));
    // A file without messages got no Show from AddBatch, so it is shown here, empty and with its
    // note.
    if (shown_ != document)
        Show(document);
    if (!isVisible())
        show();
    if (end.cancelled)
        Status(tr("Loading cancelled after %1 of %2: the table shows the first %3.")
                   .arg(FromStd(SizeText(document->bytesRead)),
                        FromStd(SizeText(document->fileSize)),
                        Counted(document->records.size(), tr("message"), tr("messages"))));
    else
        Status(tr("Loaded."));
    UpdateSummary();
    UpdateActions();
    emit LoadFinished();
}

void DumpWindow::CancelLoading() {
    if (!Loading())
        return;
    // Only a request: loading_ stays until OnFinished comes with cancelled set, and the messages
    // read so far are kept.
    loader_->Cancel();
    Status(tr("Cancelling…"));
}

void DumpWindow::ShowLoadProgress(const Document& d) {
    // The bar and its text tell the same bytes as the summary: those of the rows shown.
    const std::uint64_t read = std::min(d.bytesRead, d.fileSize);
    // 250 000 bytes of 1 000 000 give 250 of the bar's 1000. An empty file gives 0 instead of a
    // division by zero.
    progress_->setValue(d.fileSize > 0 ? static_cast<int>(read * 1000 / d.fileSize) : 0);
    progress_->setFormat(
        tr("%1 of %2").arg(FromStd(SizeText(read)), FromStd(SizeText(d.fileSize))));
}

void DumpWindow::ShowProgress(bool loading) {
    progress_->setVisible(loading);
    cancel_->setVisible(loading);
}

void DumpWindow::Status(const QString& text) {
    // The text goes away by itself after eight seconds.
    statusBar()->showMessage(text, 8000);
}

void DumpWindow::UpdateTitle() {
    if (live_->Live()) {
        setWindowTitle(live_->Title());
        return;
    }
    const QString path = FilePath();
    // The asterisk marks edits not yet saved, which is why the undo stack's clean signal leads
    // here.
    const QString name =
        QFileInfo(path).fileName() + (Modified() ? QStringLiteral("*") : QString());
    setWindowTitle(path.isEmpty() ? tr("SysEx dump - Kavrel") : tr("%1 - Kavrel").arg(name));
}

void DumpWindow::UpdateSummary() {
    // First, and before the early returns, so the note is brought up to date or hidden in each
    // case, also without a document.
    UpdateFilterNote();
    if (!shown_) {
        summary_->clear();
        summary_->setToolTip({});
        return;
    }
    // The member has the plain label type because ElidedLabel is local to this file. The cast
    // holds as long as CreateWidgets creates summary_ as one.
    auto* summary = static_cast<ElidedLabel*>(summary_);
    if (shown_->live) {
        summary->SetText(live_->Summary(), live_->SummaryHead());
        summary_->setToolTip(live_->Summary());
        return;
    }
    const QString path = QString::fromStdString(shown_->path);
    QString name = QFileInfo(path).fileName();
    // The final counts exist once reading has ended. A cancelled file has read just a part, so it
    // takes the wording further down.
    if (shown_->result && !shown_->cancelled) {
        summary->SetText(name + QStringLiteral(": ") +
                             FromStd(SummaryText(*shown_->result, shown_->fileSize)),
                         name.size());
        // The tooltip repeats the text in full with the whole path, since the label may have
        // shortened it.
        summary_->setToolTip(QDir::toNativeSeparators(path) + QStringLiteral(":\n") +
                             FromStd(SummaryText(*shown_->result, shown_->fileSize)));
        return;
    }
    // While loading (or after a cancel) the counts are those of the rows read so far.
    QString text =
        name + QStringLiteral(": ") +
        tr("%1 in the first %2 of %3")
            .arg(Counted(shown_->summary.messages, tr("message"), tr("messages")),
                 FromStd(SizeText(shown_->bytesRead)), FromStd(SizeText(shown_->fileSize)));
    if (shown_->cancelled)
        text += tr(" (loading cancelled)");
    summary->SetText(text, name.size());
    summary_->setToolTip(QDir::toNativeSeparators(path));
}

// Does nothing once there is a current row, so AddBatch can call it for each batch without moving
// the user.
void DumpWindow::MakeFirstRowCurrent() {
    // Current, not selected: what the user selects is what Send takes, and nothing yet is.
    if (!table_->currentIndex().isValid() && model_->rowCount() > 0)
        table_->selectionModel()->setCurrentIndex(model_->index(0, 0),
                                                  QItemSelectionModel::NoUpdate);
}

// Null without a document or a current row, and then index is left untouched. The pointer leads
// into shown_->records, so it must not be kept across a change to them.
const Record* DumpWindow::CurrentRecord(std::size_t* index) const {
    const QModelIndex current = table_->currentIndex();
    if (!shown_ || !current.isValid() || current.row() >= model_->rowCount())
        return nullptr;
    // Row and record differ under a sort or the filter: row 2 may stand for record 17.
    const std::size_t i = model_->RecordIndex(current.row());
    if (index)
        *index = i;
    return &shown_->records[i];
}

std::vector<std::size_t> DumpWindow::SelectedRecords() const {
    std::vector<std::size_t> out;
    if (!shown_)
        return out;
    QModelIndexList rows = table_->selectionModel()->selectedRows();
    // The selection model promises no order, so the rows are sorted as they stand on the screen.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows)
        out.push_back(model_->RecordIndex(i.row()));
    // With nothing selected the current row counts as the choice, so commands work on the message
    // whose bytes are on show.
    if (out.empty()) {
        std::size_t current = 0;
        if (CurrentRecord(&current))
            out.push_back(current);
    }
    return out;
}

// Derives the hex view, its shading and the caption from the current row. Any change of the row,
// the document or its bytes has to end here.
void DumpWindow::ShowCurrent() {
    std::size_t index = 0;
    const Record* r = CurrentRecord(&index);
    if (!r) {
        hex_->Clear();
        hexCaption_->setText(shown_ ? tr("No message selected.") : QString());
        hex_->setAccessibleDescription(hexCaption_->text());
        UpdateActions();
        return;
    }
    // Covered bytes shaded, checksum bytes bold, underlined and tinted.
    const dump::Recognition rec = shown_->Recognise(*r);
    std::vector<dumpwin::HexView::Range> covered, checksums;
    for (const dump::ChecksumCheck& c : rec.checks) {
        // A first byte after the last means that nothing is covered, so there is no range to
        // shade.
        if (c.first <= c.last)
            covered.push_back({c.first, c.last});
        // Ranges include their last byte: a checksum of width 2 at byte 10 gives 10 to 11.
        checksums.push_back({c.position, c.position + c.width - 1});
    }
    hex_->SetMessage(shown_, index, std::move(covered), std::move(checksums));

    QString caption = tr("Message %1: %2, %3.")
                          .arg(index + 1)
                          .arg(Counted(r->size, tr("byte"), tr("bytes")),
                               QString::fromLatin1(dump::StatusName(r->status)));
    if (!rec.checks.empty()) {
        const dump::ChecksumCheck& c = *rec.Shown();
        caption += tr(" Checksum over bytes %1-%2 (shaded), stored at byte %3 (bold, underlined): "
                      "%4, computed %5.")
                       .arg(c.first)
                       .arg(c.last)
                       .arg(c.position)
                       .arg(FromStd(dump::ChecksumText(c.stored, rec.Digits())),
                            FromStd(dump::ChecksumText(c.computed, rec.Digits())));
        // The check passed although the values differ, which needs explaining: the convention
        // takes this stored value for any sum.
        if (c.ok && c.stored != c.computed)
            caption += tr(" The %1 convention accepts %2 in place of any checksum.")
                           .arg(QString::fromLatin1(rec.convention.data(),
                                                    static_cast<qsizetype>(rec.convention.size())),
                                FromStd(dump::ChecksumText(c.stored, rec.Digits())));
        if (rec.checks.size() > 1)
            caption += tr(" The message has %1 checksums.").arg(rec.checks.size());
    }
    hexCaption_->setText(caption);
    hex_->setAccessibleDescription(caption);
    UpdateActions();
}

// Keeps the current row within the selection, so the bytes on show belong to a message that Copy
// would take. It does nothing when no row is selected or the current one already is.
void DumpWindow::KeepCurrentSelected() {
    QItemSelectionModel* selection = table_->selectionModel();
    const QModelIndex current = table_->currentIndex();
    if (!selection->hasSelection() ||
        (current.isValid() && selection->isRowSelected(current.row())))
        return;
    // The selected row nearest to the current one becomes current, the selection unchanged.
    const QModelIndexList rows = selection->selectedRows();
    const int from = current.isValid() ? current.row() : 0;
    QModelIndex best = rows.front();
    // With row 7 current and rows 3 and 9 selected, the distances are 4 and 2, so 9 is taken. On a
    // tie the row met first stays.
    for (const QModelIndex& i : rows) {
        if (std::abs(i.row() - from) < std::abs(best.row() - from))
            best = i;
    }
    // An invalid index has column -1, so 0 is the least. NoUpdate moves the current row without
    // touching the selection, and the row signal then refreshes the hex view.
    selection->setCurrentIndex(model_->index(best.row(), std::max(0, current.column())),
                               QItemSelectionModel::NoUpdate);
}

void DumpWindow::UpdateFilterNote() {
    QStringList lines;
    // What the reading noted (no messages, bytes ignored after a MIDI file, ...), as the CLI
    // prints it after the file's name.
    if (shown_ && shown_->result) {
        const QString name = QFileInfo(QString::fromStdString(shown_->path)).fileName();
        for (const std::string& note : shown_->result->notes)
            lines << name + QLatin1Char(' ') + FromStd(note) + QLatin1Char('.');
    }
    const std::size_t total = shown_ ? shown_->records.size() : 0;
    const auto rows = static_cast<std::size_t>(model_->rowCount());
    // Shown when the filter really hides something. If all messages are problems, the counts agree
    // and there is nothing to tell.
    if (shown_ && model_->ProblemsOnly() && rows != total) {
        QString text = tr("%1 of %2 shown (Problems only)")
                           .arg(rows)
                           .arg(Counted(total, tr("message"), tr("messages")));
        // While loading, a problem may still turn up, so the firm wording waits until the document
        // is complete.
        if (rows == 0)
            text += shown_->complete ? tr(": no message has a problem.") : tr(" so far.");
        lines << text;
    }
    filterNote_->setText(lines.join(QLatin1Char('\n')));
    filterNote_->setVisible(!lines.isEmpty());
}

// Widens columns to fit the records from first onwards. Earlier ones count through measured_ and
// fitted_, so a long load does not measure its rows again with each batch.
void DumpWindow::FitColumns(std::size_t first) {
    if (!shown_)
        return;
    const auto& records = shown_->records;
    QFont boldFont = table_->font();
    boldFont.setBold(true);
    const QFontMetrics fm(table_->font()), bold(boldFont);
    // The item view's text margins on both sides, and a little air.
    const int pad =
        2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) + 6;
    std::array<int, MessageModel::ColumnCount> need{};
    auto take = [&](int column, const QString& text, const QFontMetrics& metrics) {
        need[static_cast<std::size_t>(column)] =
            std::max(need[static_cast<std::size_t>(column)], metrics.horizontalAdvance(text) + pad);
    };
    if (!records.empty()) {
        // The highest number and the last offset are the largest, so they stand for the whole
        // column without a loop.
        take(MessageModel::Number, QString::number(records.size()), fm);
        take(MessageModel::Offset, model_->CellText(records.size() - 1, MessageModel::Offset), fm);
    }
    take(MessageModel::Stored, QStringLiteral("0000"), fm);
    take(MessageModel::Computed, QStringLiteral("0000"), fm);
    for (const char* word : {"ok", "none", "unknown", "unterminated"})
        take(MessageModel::StatusColumn, QString::fromLatin1(word), fm);
    // Measured in bold, which takes more room than the plain words above.
    take(MessageModel::StatusColumn, QStringLiteral("bad"), bold);
    // The text columns: each distinct value is measured once; a run of messages with the same
    // value (the usual bank) costs one comparison a message.
    std::uint32_t longest = 0;
    std::array<std::uint64_t, 4> previous{};
    bool any = false;
    for (std::size_t i = first; i < records.size(); ++i) {
        const Record& r = records[i];
        longest = std::max(longest, r.size);
        // Packs what tells one cell text from another into a number, so that comparing takes no
        // string. A maker of size 1 with first byte 0x41 and the others 0 gives 0x01410000. In the
        // rule's key, first and last are cut to 24 bits so they do not spill into the fields above
        // them.
        const std::uint64_t keys[] = {
            (std::uint64_t{r.makerSize} << 24) | (std::uint64_t{r.maker[0]} << 16) |
                (std::uint64_t{r.maker[1]} << 8) | r.maker[2],
            ModelKey(r),
            (std::uint64_t{r.hasCommand} << 16) | (std::uint64_t{r.commandName} << 8) | r.command,
            (std::uint64_t{r.convention} << 56) | (std::uint64_t{r.blocks > 1} << 55) |
                (std::uint64_t{static_cast<std::uint8_t>(r.formula)} << 48) |
                (std::uint64_t{r.first & 0xFFFFFF} << 24) | (r.last & 0xFFFFFF),
        };
        const int columns[] = {MessageModel::Maker, MessageModel::Model, MessageModel::Command,
                               MessageModel::Rule};
        for (std::size_t k = 0; k < 4; ++k) {
            // any guards the first round: previous starts as zeros, and a real key may be 0 as
            // well.
            if (any && keys[k] == previous[k])
                continue;
            previous[k] = keys[k];
            auto& seen = measured_[static_cast<std::size_t>(columns[k])];
            // insert tells whether the value is new to this column. One seen earlier in the
            // document has been measured already.
            if (seen.insert(keys[k]).second)
                take(columns[k], model_->CellText(i, columns[k]), fm);
        }
        any = true;
    }
    take(MessageModel::Length, QString::number(longest), fm);
    QHeaderView* header = table_->horizontalHeader();
    for (int c = 0; c < MessageModel::ColumnCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        // The header with room for the sort indicator, which every column can show.
        const int width = std::max(need[k], header->sectionSizeHint(c));
        // Compares with the widest need so far, not with the present width. If 90 was fitted and
        // the user narrows the column to 50, another need of 90 changes nothing; a need of 120
        // widens it again.
        if (width <= fitted_[k])
            continue;
        // Noted for the last column too, though it is not resized: it stretches to fill the table.
        fitted_[k] = width;
        // Only ever wider: a column the user made wider stays so.
        if (header->sectionSize(c) < width && c + 1 < MessageModel::ColumnCount)
            header->resizeSection(c, width);
    }
}

} // namespace kavrel::dumpwin
