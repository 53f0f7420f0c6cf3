#pragma once

#include "dumpwin/Document.h"

#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kavrel::dumpwin {

// The messages of a document as table rows, sorted and filtered here rather than in a proxy:
// the model keeps one index per visible row and compares the compact records directly, so
// sorting half a million rows takes a fraction of a second and makes no text.
//
// Rows are made into text only when the view asks for them. The status column holds the
// status word; its background tells the same by colour.
class MessageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Number,
        Offset,
        Length,
        Maker,
        Model,
        Command,
        Rule,
        Stored,
        Computed,
        StatusColumn,
        ColumnCount
    };
    // The record's index in the document, for any column.
    static constexpr int RecordRole = Qt::UserRole + 1;

    explicit MessageModel(QObject* parent = nullptr);

    // Shows another document (or none); sorting and the filter stay as they are.
    void SetDocument(std::shared_ptr<const Document> document);
    const std::shared_ptr<const Document>& document() const { return document_; }
    // The document gained the records from `first` on. With a sort active the new rows are
    // sorted alone and merged in (ties keep the file order), so a batch costs about its own
    // size and a move of the row index, never a sort of every row.
    void RecordsAppended(std::size_t first);

    // The record's bytes changed: its row shows it again (it keeps its place until the next
    // sort).
    void RecordChanged(std::size_t record);

    // The rows are in the document's order: no sort but by number, ascending.
    bool FileOrder() const {
        return sortColumn_ < 0 || (sortColumn_ == Number && sortOrder_ == Qt::AscendingOrder);
    }

    // Shows only bad and unterminated messages.
    void SetProblemsOnly(bool on);
    bool ProblemsOnly() const { return problemsOnly_; }

    // The document's record index shown in a row.
    std::size_t RecordIndex(int row) const { return At(static_cast<std::size_t>(row)); }
    // The row that shows a record, or -1 when it is filtered out.
    int RowOf(std::size_t record) const;
    // A cell's text for the document's record, as the table shows it.
    QString CellText(std::size_t record, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Rows dragged within the table: the model carries the records dragged and hands the drop
    // to OnDrop (records, and the record they go before: the count for the end), which makes
    // the move. Rows can be dragged while OnDrop is set and the rows are in file order.
    std::function<void(std::vector<std::size_t>, std::size_t)> OnDrop;
    static constexpr const char* kRowsMime = "application/x-kavrel-message-rows";
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    bool Shows(const Record& r) const;
    // Rows in file order with nothing filtered out: no row index is kept at all.
    bool Identity() const;
    std::size_t Count() const { return identity_ ? count_ : rows_.size(); }
    std::uint32_t At(std::size_t row) const {
        return identity_ ? static_cast<std::uint32_t>(row) : rows_[row];
    }
    // Runs `change` on the rows between the layout signals, keeping persistent indexes on
    // their records: `newRow` maps an old row holding a record to its new row, or, when not
    // given, the rows are searched.
    void Relayout(const std::function<void()>& change,
                  const std::function<int(int row, std::uint32_t record)>& newRow = {});
    void Rebuild();
    // Orders `rows` by the current sort column; ties keep the file order.
    void SortRows(std::vector<std::uint32_t>& rows);
    // Ranks the distinct texts of a text column among `rows`.
    void BuildRank(const std::vector<std::uint32_t>& rows);
    bool RankedColumn() const;
    std::uint64_t Packed(const Record& r) const;
    std::int64_t Key(std::uint32_t record) const;
    bool Before(std::uint32_t a, std::uint32_t b) const;
    void KeyedSort(std::vector<std::uint32_t>& rows) const;
    // Sorts `added` alone and merges it into the sorted rows.
    void Merge(std::vector<std::uint32_t>&& added);
    QString Text(const Record& r, std::size_t index, int column) const;
    QString StatusTip(const Record& r) const;
    // The maker's or model's ID in hex and its full name (column Maker or Model).
    QString IdTip(const Record& r, int column) const;

    std::shared_ptr<const Document> document_;
    std::vector<std::uint32_t> rows_; // unused while identity_
    bool identity_ = true;
    std::size_t count_ = 0; // the rows while identity_
    // A text column's order: the rank of each distinct value among the texts seen.
    std::unordered_map<std::uint64_t, std::int64_t> rank_;
    bool problemsOnly_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// The status's colour in the table (a light tint that keeps black text readable).
QColor StatusColour(dump::Status status);

} // namespace kavrel::dumpwin
