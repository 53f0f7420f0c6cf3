#pragma once

#include "dumpwin/Document.h"

#include <QAbstractTableModel>
#include <functional>
#include <memory>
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
    // The document gained the records from `first` on.
    void RecordsAppended(std::size_t first);

    // Shows only bad and unterminated messages.
    void SetProblemsOnly(bool on);
    bool ProblemsOnly() const { return problemsOnly_; }

    // The document's record index shown in a row.
    std::size_t RecordIndex(int row) const { return rows_[static_cast<std::size_t>(row)]; }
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

private:
    bool Shows(const Record& r) const;
    // Runs `change` on the rows between the layout signals, keeping persistent indexes on
    // their records.
    void Relayout(const std::function<void()>& change);
    void Rebuild();
    // Orders `rows` by the current sort column; ties keep the file order.
    void SortRows(std::vector<std::uint32_t>& rows) const;
    QString Text(const Record& r, std::size_t index, int column) const;
    QString StatusTip(const Record& r) const;

    std::shared_ptr<const Document> document_;
    std::vector<std::uint32_t> rows_;
    bool problemsOnly_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// The status's colour in the table (a light tint that keeps black text readable).
QColor StatusColour(dump::Status status);

} // namespace kavrel::dumpwin
