/*
 * Turns a document's records into table rows for a view, sorted and filtered without changing the
 * records. In plain file order with no filter it keeps just a count, since row and record index
 * are then the same; otherwise rows_ holds the record index of each row. A new document, a sort or
 * a filter change runs Rebuild, while a batch goes through RecordsAppended, which appends the rows
 * or merges them into the sorted ones. Text columns are compared by numbers from rank_, which must
 * be built before keys are taken. Changes that move existing rows go through Relayout, so
 * selections follow their messages. Drag and drop changes nothing here: it hands record indexes to
 * OnDrop.
 */
#include "dumpwin/MessageModel.h"

#include "dumpwin/Texts.h"

#include <QColor>
#include <QFont>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <algorithm>
#include <map>
#include <unordered_map>

namespace kavrel::dumpwin {

namespace {

// The tint of an edited message's number: a pale amber, away from the status colours.
const QColor kEditedFill(0xFF, 0xE8, 0xB0);

// The edited message's mark: an amber dot with a dark rim, made once.
const QPixmap& EditedMark() {
    // Built on the first call and not at program start, because a QPixmap needs the application
    // object to exist.
    static const QPixmap mark = [] {
        QPixmap p(10, 10);
        // A new pixmap's pixels are uninitialised, so without this the corners around the dot
        // would show garbage.
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(0x8A, 0x5A, 0x00));
        painter.setBrush(QColor(0xF0, 0xA0, 0x20));
        // A 7 pixel circle at 1.5 leaves 1.5 pixels on each side of the 10 pixel square, enough
        // for the pen's outer half not to be cut off.
        painter.drawEllipse(QRectF(1.5, 1.5, 7, 7));
        return p;
    }();
    return mark;
}

// headerData indexes this array and kHeaderTips by column number, so both must follow the order of
// the column constants, with one entry for each column.
const char* const kHeaders[] = {"#",       "Offset",        "Length", "Maker",    "Model",
                                "Command", "Checksum rule", "Stored", "Computed", "Status"};
const char* const kHeaderTips[] = {
    "Number of the message in the file",
    "Where the message starts in the file (hex)",
    "Bytes in the message, F0 and F7 included",
    "The maker from the ID after F0",
    "The model ID bytes",
    "The command",
    "The checksum convention, its formula and the positions it covers (F0 = 0)",
    "The checksum stored in the message",
    "The checksum the bytes call for",
    "ok, bad (wrong checksum), none (no checksum), unknown or unterminated",
};

// Problems first when sorting by status.
int Severity(dump::Status s) {
    // The numbers are sort keys: ascending order puts Bad at the top and Ok at the bottom, and a
    // value outside the enum after Ok.
    switch (s) {
    case dump::Status::Bad:
        return 0;
    case dump::Status::Unterminated:
        return 1;
    case dump::Status::Unknown:
        return 2;
    case dump::Status::None:
        return 3;
    case dump::Status::Ok:
        return 4;
    }
    return 5;
}

// `digits` is a minimum width, not a limit: 0x1A2B with 6 digits gives 001A2B, and a longer value
// is shown in full.
QString Hex(std::uint64_t v, int digits) {
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

// The stored and computed values count only when this holds. Otherwise Key sorts the record as -1
// and Text leaves both cells empty.
bool HasChecksum(const Record& r) {
    return r.blocks > 0 && (r.status == dump::Status::Ok || r.status == dump::Status::Bad);
}

} // namespace

// A value outside the enum gives an invalid colour. The tints are light, which is why data() sets
// black text on them.
QColor StatusColour(dump::Status status) {
    switch (status) {
    case dump::Status::Ok:
        return QColor(0xC8, 0xE6, 0xC9);
    case dump::Status::Bad:
        return QColor(0xFF, 0xB4, 0xB4);
    case dump::Status::None:
        return QColor(0xE4, 0xE4, 0xE4);
    case dump::Status::Unknown:
        return QColor(0xFF, 0xF0, 0xB3);
    case dump::Status::Unterminated:
        return QColor(0xFF, 0xCC, 0x99);
    }
    return {};
}

MessageModel::MessageModel(QObject* parent) : QAbstractTableModel(parent) {}

// The sort column and the filter outlive the old document and apply to the new one. A null
// document is allowed and gives an empty table.
void MessageModel::SetDocument(std::shared_ptr<const Document> document) {
    beginResetModel();
    document_ = std::move(document);
    Rebuild();
    endResetModel();
}

// Unknown and None do not count as problems: they mean that nothing was checked, not that a check
// failed.
bool MessageModel::Shows(const Record& r) const {
    return !problemsOnly_ || r.status == dump::Status::Bad ||
           r.status == dump::Status::Unterminated;
}

// Sorting by number ascending is the same as no sorting, so it shares the cheap mode. Descending
// by number needs a real row list.
bool MessageModel::Identity() const {
    return !problemsOnly_ &&
           (sortColumn_ < 0 || (sortColumn_ == Number && sortOrder_ == Qt::AscendingOrder));
}

// Sends no signals itself, so a caller must wrap it in a model reset or in Relayout, or the views
// would keep stale rows.
void MessageModel::Rebuild() {
    rows_.clear();
    rank_.clear();
    // Stored and not asked for each time, because it describes how the rows are held now. The sort
    // and filter settings change just before this call, while the old rows are still in the old
    // form.
    identity_ = Identity();
    count_ = 0;
    if (!document_) {
        rows_.shrink_to_fit();
        return;
    }
    const auto& records = document_->records;
    if (identity_) {
        // clear() keeps the capacity. Giving it back matters here because the row list of a large
        // document is not needed in this mode.
        rows_.shrink_to_fit();
        count_ = records.size();
        return;
    }
    // With the filter on, the number of rows is unknown and often small, so no room for the whole
    // document is reserved.
    rows_.reserve(problemsOnly_ ? 0 : records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (Shows(records[i]))
            rows_.push_back(static_cast<std::uint32_t>(i));
    }
    SortRows(rows_);
}

// The new records must already be in the document, with `first` the index of the first one. The
// plain mode goes by count_ instead, so a repeated call adds nothing there; in the other modes
// each record must be announced once, or it would get two rows.
void MessageModel::RecordsAppended(std::size_t first) {
    if (!document_)
        return;
    const auto& records = document_->records;
    if (identity_) {
        if (records.size() <= count_)
            return;
        // Qt wants the insertion announced while the row count is still the old one. With count_
        // at 100 and 130 records, rows 100 to 129 are announced and only then counted.
        beginInsertRows({}, static_cast<int>(count_), static_cast<int>(records.size()) - 1);
        count_ = records.size();
        endInsertRows();
        return;
    }
    std::vector<std::uint32_t> added;
    for (std::size_t i = first; i < records.size(); ++i) {
        if (Shows(records[i]))
            added.push_back(static_cast<std::uint32_t>(i));
    }
    if (added.empty())
        return;
    // Reached only with the problems filter on, since this order without the filter is the plain
    // mode handled above.
    if (sortColumn_ < 0 || (sortColumn_ == Number && sortOrder_ == Qt::AscendingOrder)) {
        // File order: the new rows simply follow.
        const int at = static_cast<int>(rows_.size());
        beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
        rows_.insert(rows_.end(), added.begin(), added.end());
        endInsertRows();
        return;
    }
    Merge(std::move(added));
}

// Puts a batch into rows that are already sorted, without sorting them all again. For old keys 10,
// 20, 30 and new keys 20, 25, both new rows belong at old position 2, so `at` is {2, 2} and the
// result is 10, 20, 20, 25, 30.
void MessageModel::Merge(std::vector<std::uint32_t>&& added) {
    if (RankedColumn()) {
        // A text not seen before changes the ranks: the rows are sorted again, which happens
        // once per distinct text, not once per batch.
        const auto& records = document_->records;
        const bool known = std::all_of(added.begin(), added.end(), [&](std::uint32_t i) {
            return rank_.count(Packed(records[i])) > 0;
        });
        if (!known) {
            // rows_ may change only inside the callback, because Relayout first reads from the old
            // rows which records the persistent indexes point to.
            Relayout([&] {
                rows_.insert(rows_.end(), added.begin(), added.end());
                SortRows(rows_);
            });
            return;
        }
    }
    // KeyedSort and not SortRows: ranking the batch alone would replace the ranks that the old
    // rows are sorted by.
    KeyedSort(added);
    // Where each new row goes among the old ones: every new record comes after every old
    // one in the file, so among equal keys it goes last.
    std::vector<std::size_t> at(added.size());
    auto from = rows_.begin();
    for (std::size_t k = 0; k < added.size(); ++k) {
        // The batch is sorted, so no row goes before the previous one and each search starts where
        // the last one ended. This also keeps `at` ascending, which `shift` needs for its own
        // binary search.
        from = std::upper_bound(from, rows_.end(), added[k],
                                [this](std::uint32_t a, std::uint32_t b) { return Before(a, b); });
        at[k] = static_cast<std::size_t>(from - rows_.begin());
    }
    // An old row moves down by the number of new rows placed at or before it. With `at` {2, 2},
    // row 1 stays and row 2 becomes row 4.
    const auto shift = [&at](int row) {
        const auto before =
            std::upper_bound(at.begin(), at.end(), static_cast<std::size_t>(row)) - at.begin();
        return row + static_cast<int>(before);
    };
    Relayout(
        [&] {
            const std::size_t old = rows_.size();
            rows_.resize(old + added.size());
            // From the back, each run of old rows moves right by the new rows before it.
            std::size_t end = old;
            // Going from the back needs no second array, as each run moves into room already
            // vacated. With three old rows and `at` {2, 2}, the last old row moves from 2 to 4,
            // then the new ones fill 3 and 2; rows before at[0] stay put.
            for (std::size_t k = added.size(); k-- > 0;) {
                std::move_backward(rows_.begin() + static_cast<std::ptrdiff_t>(at[k]),
                                   rows_.begin() + static_cast<std::ptrdiff_t>(end),
                                   rows_.begin() + static_cast<std::ptrdiff_t>(end + k + 1));
                rows_[at[k] + k] = added[k];
                end = at[k];
            }
        },
        [&shift](int row, std::uint32_t) { return shift(row); });
}

// Runs `change` between the two layout signals and repoints the persistent indexes. Without
// `newRow` it builds a table over all records to find the new rows; with it the cost depends on
// the persistent indexes alone, which is why Merge passes one for its frequent batches.
void MessageModel::Relayout(const std::function<void()>& change,
                            const std::function<int(int row, std::uint32_t record)>& newRow) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal, because views and proxies may create persistent indexes in answer to
    // it.
    const QModelIndexList before = persistentIndexList();
    // Noted before `change`, since the old row numbers mean nothing afterwards.
    std::vector<std::uint32_t> records;
    records.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before)
        records.push_back(At(static_cast<std::size_t>(i.row())));
    change();
    QModelIndexList after;
    if (newRow) {
        for (qsizetype k = 0; k < before.size(); ++k) {
            const int row = newRow(before[k].row(), records[static_cast<std::size_t>(k)]);
            after.push_back(row < 0 ? QModelIndex() : index(row, before[k].column()));
        }
    } else {
        // Persistent indexes (the selection, the current row) follow their records.
        std::vector<int> rowOf(document_ ? document_->records.size() : 0, -1);
        for (std::size_t i = 0; i < Count(); ++i)
            rowOf[At(i)] = static_cast<int>(i);
        for (qsizetype k = 0; k < before.size(); ++k) {
            // A record that the filter now hides has no row: its -1 becomes an invalid index, and
            // it drops out of the selection.
            const int row = rowOf[records[static_cast<std::size_t>(k)]];
            after.push_back(row < 0 ? QModelIndex() : index(row, before[k].column()));
        }
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Gives -1 for a record that is not shown. Outside the plain mode this is a linear search, as
// rows_ is ordered by the sort key and not by record index.
int MessageModel::RowOf(std::size_t record) const {
    if (identity_)
        return record < count_ ? static_cast<int>(record) : -1;
    const auto at = std::find(rows_.begin(), rows_.end(), record);
    return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}

// Only tells the views to read the cells again; the row is neither moved nor filtered here.
void MessageModel::RecordChanged(std::size_t record) {
    const int row = RowOf(record);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void MessageModel::SetProblemsOnly(bool on) {
    if (on == problemsOnly_)
        return;
    Relayout([&] {
        problemsOnly_ = on;
        Rebuild();
    });
}

bool MessageModel::RankedColumn() const {
    return sortColumn_ == Maker || sortColumn_ == Model || sortColumn_ == Command ||
           sortColumn_ == Rule;
}

// Text columns are ranked once per distinct value, found from packed bytes.
std::uint64_t MessageModel::Packed(const Record& r) const {
    // The number must differ wherever the text can differ. The size sits above the ID bytes, so 41
    // 00 00 gives 0x01410000 as a one-byte ID and 0x03410000 as a three-byte one.
    switch (sortColumn_) {
    case Maker:
        return (std::uint64_t{r.makerSize} << 24) | (std::uint64_t{r.maker[0]} << 16) |
               (std::uint64_t{r.maker[1]} << 8) | r.maker[2];
    case Model:
        return ModelKey(r);
    case Command:
        // hasCommand has a bit of its own, so a record without a command is not mixed up with one
        // whose command is 0.
        return (std::uint64_t{r.hasCommand} << 16) | (std::uint64_t{r.commandName} << 8) |
               r.command;
    default:
        return r.convention;
    }
}

// Makes the text once per distinct value and numbers the values in text order, so later
// comparisons need no strings: "beta" and "alpha" get ranks 1 and 0. Only values found in `rows`
// get a rank, which is what Merge tests for.
void MessageModel::BuildRank(const std::vector<std::uint32_t>& rows) {
    rank_.clear();
    if (!RankedColumn())
        return;
    const Document& d = *document_;
    std::map<std::uint64_t, std::string> texts;
    for (const std::uint32_t i : rows) {
        const std::uint64_t p = Packed(d.records[i]);
        if (texts.count(p) > 0)
            continue;
        const dump::Recognition light = d.Light(d.records[i]);
        switch (sortColumn_) {
        case Maker:
            texts[p] = dump::MakerText(light);
            break;
        case Model:
            texts[p] = dump::ModelLabel(light);
            break;
        case Command:
            texts[p] = dump::CommandText(light);
            break;
        default:
            texts[p] = std::string(light.convention);
            break;
        }
    }
    std::vector<std::pair<std::string, std::uint64_t>> order;
    for (auto& [p, t] : texts)
        order.emplace_back(std::move(t), p);
    // Plain byte order, so capitals come before small letters. Equal texts from different values
    // are ordered by the packed value and keep separate ranks.
    std::sort(order.begin(), order.end());
    for (std::size_t k = 0; k < order.size(); ++k)
        rank_[order[k].second] = static_cast<std::int64_t>(k);
}

// Reduces the sorted column to one integer per record. For the ranked columns rank_ must already
// cover the record, or the key is -1.
std::int64_t MessageModel::Key(std::uint32_t i) const {
    const Record& r = document_->records[i];
    auto rank = [&] {
        const auto at = rank_.find(Packed(r));
        return at == rank_.end() ? std::int64_t{-1} : at->second;
    };
    switch (sortColumn_) {
    case Offset:
        return static_cast<std::int64_t>(r.offset);
    case Length:
        return r.size;
    case Maker:
    case Model:
    case Command:
        return rank();
    case Rule:
        // The rank sits above the low 33 bits, so the convention decides first and the first
        // covered position breaks the tie: rank 2 with position 5 gives 17179869189.
        return (rank() << 33) | std::int64_t{r.first};
    case Stored:
        // -1 keeps records without a checksum apart from a stored checksum of 0, and before it in
        // ascending order.
        return HasChecksum(r) ? r.stored : -1;
    case Computed:
        return HasChecksum(r) ? r.computed : -1;
    case StatusColumn:
        return Severity(r.status);
    default:
        return i;
    }
}

// Ties keep the file order, whichever way the column is sorted.
bool MessageModel::Before(std::uint32_t a, std::uint32_t b) const {
    // Must order exactly as KeyedSort does: Merge sorts the batch with one and searches the old
    // rows with the other.
    const std::int64_t ka = Key(a), kb = Key(b);
    if (ka != kb)
        return sortOrder_ == Qt::DescendingOrder ? ka > kb : ka < kb;
    return a < b;
}

void MessageModel::KeyedSort(std::vector<std::uint32_t>& rows) const {
    if (!document_ || sortColumn_ < 0)
        return;
    // Each key is computed once and kept beside its record, instead of being looked up again in
    // every comparison.
    std::vector<std::pair<std::int64_t, std::uint32_t>> keyed(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        keyed[k] = {Key(rows[k]), rows[k]};
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    std::sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
        if (a.first != b.first)
            return descending ? a.first > b.first : a.first < b.first;
        // std::sort is not stable, so the file order among equal keys has to be asked for, also
        // when descending.
        return a.second < b.second;
    });
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k] = keyed[k].second;
}

void MessageModel::SortRows(std::vector<std::uint32_t>& rows) {
    if (!document_ || sortColumn_ < 0)
        return;
    // Ranks come first, because KeyedSort reads them through Key.
    BuildRank(rows);
    KeyedSort(rows);
}

// A negative column brings back the file order. The settings change inside the callback, together
// with the rows they describe.
void MessageModel::sort(int column, Qt::SortOrder order) {
    Relayout([&] {
        sortColumn_ = column;
        sortOrder_ = order;
        Rebuild();
    });
}

// A valid parent is a cell, and cells in a table have no children.
int MessageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Count());
}

int MessageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// `index` is the record's place in the document, not its row, so a message keeps its number
// however the table is sorted.
QString MessageModel::Text(const Record& r, std::size_t index, int column) const {
    const Document& d = *document_;
    auto qt = [](const std::string& s) { return QString::fromStdString(s); };
    switch (column) {
    case Number:
        return QString::number(index + 1);
    // For a live document the offset is in microseconds and is shown rounded to three decimals:
    // 1234567 reads 1.235 s.
    case Offset:
        // A port's messages: the arrival time, in seconds since receiving began.
        if (d.live)
            return QStringLiteral("%1 s").arg(static_cast<double>(r.offset) / 1e6, 0, 'f', 3);
        return Hex(r.offset, 6);
    case Length:
        return QString::number(r.size);
    case Maker:
        return qt(dump::MakerText(d.Light(r)));
    case Model:
        return qt(dump::ModelLabel(d.Light(r)));
    case Command:
        return qt(dump::CommandText(d.Light(r)));
    case Rule:
        return qt(RuleText(d.Name(r.convention), r.formula, r.first, r.last, r.blocks));
    case Stored:
    case Computed: {
        if (!HasChecksum(r))
            return {};
        const int digits = dump::ChecksumDigits(r.formula);
        if (digits > 4) { // the record holds only half of it
            // Reads the full values from the message bytes again. This runs for each cell drawn,
            // but only for checksums of more than four digits.
            const dump::Recognition again = d.Recognise(r);
            const dump::ChecksumCheck* shown = again.Shown();
            return shown ? qt(dump::ChecksumText(column == Stored ? shown->stored : shown->computed,
                                                 digits))
                         : QString();
        }
        return qt(dump::ChecksumText(column == Stored ? r.stored : r.computed, digits));
    }
    case StatusColumn:
        return QString::fromLatin1(dump::StatusName(r.status));
    default:
        return {};
    }
}

// Takes a record index, so it also works for messages the filter hides. An index past the end
// gives an empty text.
QString MessageModel::CellText(std::size_t record, int column) const {
    if (!document_ || record >= document_->records.size())
        return {};
    return Text(document_->records[record], record, column);
}

QString MessageModel::IdTip(const Record& r, int column) const {
    const dump::Recognition light = document_->Light(r);
    const auto qt = [](std::string_view s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };
    // The ID in hex, then the whole name where the lists have one.
    const bool maker = column == Maker;
    if ((maker ? light.makerIdSize : light.modelSize) == 0)
        return {};
    const QString id = qt(maker ? dump::MakerIdText(light) : dump::ModelText(light));
    const std::string_view name = maker ? light.makerName : dump::ModelName(light);
    if (name.empty())
        return maker ? tr("Maker ID %1").arg(id) : tr("Model ID %1").arg(id);
    // Both values go into one arg() call, so a percent sign followed by a digit in a name is not
    // taken for a placeholder.
    return (maker ? tr("Maker ID %1: %2") : tr("Model ID %1: %2")).arg(id, qt(name));
}

// The first case that applies wins, so a damaged message shows its damage and not the checksum
// trouble that may follow from it.
QString MessageModel::StatusTip(const Record& r) const {
    // What happened to a received message comes first: its bytes are not all there.
    QStringList damage;
    if (r.truncated)
        damage << tr("Cut at the limit of %1 bytes: the rest of the message was dropped")
                      .arg(QString::fromStdString(CountText(document_->limit)));
    if (r.lost)
        damage << tr("Bytes went missing inside this message: they arrived faster than Kavrel "
                     "could take them in");
    if (!damage.isEmpty())
        return damage.join(QLatin1Char('\n'));
    // Why a message was not checked: recognised again, which is cheap for one tooltip.
    if (r.status == dump::Status::Unknown) {
        const dump::Recognition again = dump::Recognise(document_->Bytes(r), r.size, true);
        return QString::fromStdString(dump::ReasonText(again));
    }
    if (r.status == dump::Status::Bad)
        return QStringLiteral("The stored checksum is wrong: Save fixed copy corrects it");
    // A convention may take one stored value in place of any checksum (7F for some makers).
    if (HasChecksum(r) && r.status == dump::Status::Ok && r.stored != r.computed) {
        const int digits = dump::ChecksumDigits(r.formula);
        return QStringLiteral("The stored checksum %1 is accepted: the %2 convention takes %1 in "
                              "place of any checksum (the bytes call for %3)")
            .arg(QString::fromStdString(dump::ChecksumText(r.stored, digits)),
                 QString::fromLatin1(document_->Name(r.convention).data(),
                                     static_cast<qsizetype>(document_->Name(r.convention).size())),
                 QString::fromStdString(dump::ChecksumText(r.computed, digits)));
    }
    return {};
}

QVariant MessageModel::data(const QModelIndex& index, int role) const {
    // A view may still ask with an index from before the rows changed, so the row is checked
    // before it is turned into a record.
    if (!document_ || !index.isValid() || index.row() >= static_cast<int>(Count()))
        return {};
    const std::size_t i = At(static_cast<std::size_t>(index.row()));
    const Record& r = document_->records[i];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return Text(r, i, index.column());
    case Qt::ToolTipRole:
        if (index.column() == Offset && document_->live)
            return tr("Arrived %1 s after receiving began")
                .arg(static_cast<double>(r.offset) / 1e6, 0, 'f', 6);
        if (index.column() == Offset)
            return QStringLiteral("%1 (decimal)").arg(r.offset);
        if (index.column() == StatusColumn)
            return StatusTip(r);
        if (index.column() == Maker || index.column() == Model)
            return IdTip(r, index.column());
        if (index.column() == Number && r.edited)
            return tr("Edited since the file was opened");
        return {};
    case Qt::AccessibleDescriptionRole:
        // An unedited message gives an empty QVariant and not an empty string, so Qt sees the role
        // as not provided.
        return r.edited ? tr("edited") : QVariant();
    case Qt::DecorationRole:
        // A dot that stays in sight when the row is selected.
        if (index.column() == Number && r.edited)
            return EditedMark();
        return {};
    case Qt::BackgroundRole:
        if (index.column() == StatusColumn)
            return StatusColour(r.status);
        if (index.column() == Number && r.edited)
            return kEditedFill;
        return {};
    case Qt::ForegroundRole:
        // These cells have light fills of their own, on which the light text of a dark theme could
        // not be read.
        if (index.column() == StatusColumn || (index.column() == Number && r.edited))
            return QColor(Qt::black);
        return {};
    case Qt::FontRole:
        if (index.column() == StatusColumn && r.status == dump::Status::Bad) {
            QFont f;
            f.setBold(true);
            return f;
        }
        // An edited message: its number in italics on a tint.
        if (index.column() == Number && r.edited) {
            QFont f;
            f.setItalic(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case Number:
        case Length:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case RecordRole:
        // Lets a caller get from a view's index to the record without knowing the sort order or
        // the filter.
        return QVariant::fromValue<qulonglong>(i);
    default:
        return {};
    }
}

// Moving messages makes sense only while the rows show the whole file in its own order. Rows can
// be dragged but not dropped on; only the invalid root index accepts drops, so the view offers the
// places between rows.
Qt::ItemFlags MessageModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!OnDrop || !FileOrder() || problemsOnly_)
        return f;
    return index.isValid() ? f | Qt::ItemIsDragEnabled : f | Qt::ItemIsDropEnabled;
}

QStringList MessageModel::mimeTypes() const {
    return {QString::fromLatin1(kRowsMime)};
}

QMimeData* MessageModel::mimeData(const QModelIndexList& indexes) const {
    // The document's address first: rows dropped on another window are refused there.
    QStringList words{QString::number(reinterpret_cast<quintptr>(document_.get()))};
    std::vector<std::size_t> records;
    // A selection holds one index per cell, so a fully selected row arrives once per column.
    // Sorting brings the repeats together for unique() and also leaves the records in file order.
    for (const QModelIndex& i : indexes)
        records.push_back(RecordIndex(i.row()));
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    for (const std::size_t r : records)
        words << QString::number(r);
    auto* mime = new QMimeData;
    // Words separated by spaces, the address and then the record indexes, such as "94012 3 4 9";
    // dropMimeData reads the same layout.
    mime->setData(QString::fromLatin1(kRowsMime), words.join(QLatin1Char(' ')).toLatin1());
    return mime;
}

bool MessageModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                   const QModelIndex&) const {
    if (!OnDrop || !document_ || action != Qt::MoveAction ||
        !data->hasFormat(QString::fromLatin1(kRowsMime)))
        return false;
    const QList<QByteArray> words = data->data(QString::fromLatin1(kRowsMime)).split(' ');
    // The address is only compared, never followed. Text that is not a number reads as 0, which
    // cannot match because document_ is not null here.
    return !words.isEmpty() &&
           words.front().toULongLong() == reinterpret_cast<quintptr>(document_.get());
}

bool MessageModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, 0, parent))
        return false;
    const QList<QByteArray> words = data->data(QString::fromLatin1(kRowsMime)).split(' ');
    std::vector<std::size_t> records;
    // Starts at 1 because word 0 is the document's address.
    for (qsizetype k = 1; k < words.size(); ++k)
        records.push_back(static_cast<std::size_t>(words[k].toULongLong()));
    // Dropped on a row: before it; between rows: at `row`; below the last: at the end.
    const int target = parent.isValid() ? parent.row() : row;
    // `before` is a record index as well, and the record count stands for the end. Qt passes row
    // -1 for a drop on the empty area, which ends up there too.
    const std::size_t before = target < 0 || target >= static_cast<int>(Count())
                                   ? document_->records.size()
                                   : RecordIndex(target);
    // After the view's drag has ended: the move makes the rows again.
    QMetaObject::invokeMethod(
        this,
        [this, records, before] {
            // Asked again because the handler may have been cleared before the event loop got
            // here. If the model is destroyed first, Qt drops the call.
            if (OnDrop)
                OnDrop(records, before);
        },
        Qt::QueuedConnection);
    return false; // the view removes nothing: the move is the window's
}

QVariant MessageModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The base class numbers vertical headers by row on screen, so once sorted they differ from
    // the # column.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kHeaders[section]);
    if (role == Qt::ToolTipRole)
        return QString::fromLatin1(kHeaderTips[section]);
    return {};
}

} // namespace kavrel::dumpwin
