// The grid's table model (see GridModel below); only the grid's own files
// include this header.
#pragma once

#include <QAbstractItemModel>
#include <QPointer>

#include "data/value.h"

class QHeaderView;

namespace qu {
class Snapshot;
}

namespace qu::grid_detail {

class GridColumns;
class GridLink;

// Number columns are drawn right-aligned and can carry sums.
inline bool isNumeric(FieldKind k) { return k == FieldKind::Integer || k == FieldKind::Decimal || k == FieldKind::Float; }

// The table model: cells come straight from the dataset's snapshot when the
// view asks for them; the model itself only knows how many rows it shows.
//
// Its top level is every dataset row. In windowed mode the view is rooted at
// an extra node (row 0, column 0 of the top level, told apart by its id)
// whose rows are the window: `count_` dataset rows from `offset_`. Only the
// window node's rows are announced then (insert, remove, change), so the
// view's header keeps a few sections whatever the dataset holds; the top
// level follows the dataset's row count without row signals, for code that
// reads cells by dataset row, and never moves the window node.
class GridModel : public QAbstractItemModel {
public:
    enum : quintptr { kCell = 0, kWindowNode = 1, kWindowCell = 2 };

    // Cells are the `columns`' fields of `link`'s open result.
    GridModel(const GridColumns* columns, const GridLink* link, QObject* parent);

    // The row indicator, repainted where the marker moves.
    void setIndicator(QHeaderView* header);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (!parent.isValid()) return resettingWindow_ ? 1 : rows_;
        return isWindowNode(parent) ? count_ : 0;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return !parent.isValid() || isWindowNode(parent) ? shownColumns() : 0;
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (row < 0 || column < 0 || row >= rowCount(parent) || column >= columnCount(parent)) return {};
        return createIndex(row, column, parent.isValid() ? kWindowCell : kCell);
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        return child.isValid() && child.internalId() == kWindowCell ? windowNode() : QModelIndex();
    }

    QModelIndex windowNode() const { return windowed_ ? createIndex(0, 0, kWindowNode) : QModelIndex(); }
    bool isWindowNode(const QModelIndex& i) const { return windowed_ && i.isValid() && i.internalId() == kWindowNode; }

    // The dataset row of a cell, -1 for none.
    int datasetRow(const QModelIndex& i) const
    {
        if (!i.isValid()) return -1;
        if (i.internalId() == kCell) return i.row();
        if (i.internalId() == kWindowCell && windowed_) return offset_ + i.row();
        return -1;
    }
    // The view's row of a dataset row, -1 when the view does not show it.
    int viewRow(int row) const
    {
        if (!windowed_) return row >= 0 && row < rows_ ? row : -1;
        return row >= offset_ && row < offset_ + count_ ? row - offset_ : -1;
    }
    int viewRows() const { return windowed_ ? count_ : rows_; }
    QModelIndex viewIndex(int row, int column) const { return index(row, column, windowNode()); }

    QVariant data(const QModelIndex& index, int role) const override;
    // A cell's text and alignment, as data() gives them, for the painter.
    QString cellText(const QModelIndex& index, Qt::Alignment* align) const;
    // Vertical sections are the view's rows (in windowed mode the window's).
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (datasetRow(index) < 0) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }

    void startReset() { beginResetModel(); }
    void finishReset(int rows, bool windowed, int offset, int count)
    {
        rows_ = rows;
        windowed_ = windowed;
        offset_ = windowed ? offset : 0;
        count_ = windowed ? count : 0;
        marked_ = -1;
        // The views reset onto the top level before the grid roots them at
        // the window node; in windowed mode they see only that node there,
        // so that a header does not make a section for every dataset row.
        resettingWindow_ = windowed;
        endResetModel();
        resettingWindow_ = false;
    }
    // Without the window: one row in or out, announced as such.
    void insertOne(int row)
    {
        beginInsertRows(QModelIndex(), row, row);
        ++rows_;
        if (marked_ >= row) ++marked_;
        endInsertRows();
    }
    void removeOne(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        --rows_;
        if (marked_ == row) marked_ = -1;
        else if (marked_ > row) --marked_;
        endRemoveRows();
    }
    // With the window: the dataset now holds `rows`, the window shows `count`
    // rows from `offset`, and from its row `firstChanged` on it shows other
    // records than before. Costs the rows shown at most, never the rows held.
    void setWindow(int rows, int offset, int count, int firstChanged)
    {
        rows_ = rows;
        offset_ = offset;
        if (count > count_) {
            beginInsertRows(windowNode(), count_, count - 1);
            count_ = count;
            endInsertRows();
        } else if (count < count_) {
            beginRemoveRows(windowNode(), count, count_ - 1);
            count_ = count;
            endRemoveRows();
        }
        if (firstChanged < 0) firstChanged = 0;
        if (firstChanged < count_) {
            if (columnCount() > 0)
                emit dataChanged(viewIndex(firstChanged, 0), viewIndex(count_ - 1, columnCount() - 1));
            updateIndicator(firstChanged, count_ - 1);
        }
    }
    // A dataset row's cells changed.
    void rowChangedAt(int row)
    {
        const int v = viewRow(row);
        if (v >= 0 && columnCount() > 0) emit dataChanged(viewIndex(v, 0), viewIndex(v, columnCount() - 1));
    }
    // Moves the row indicator to a dataset row.
    void mark(int row)
    {
        if (row == marked_) return;
        const int old = viewRow(marked_);
        marked_ = row;
        if (old >= 0) updateIndicator(old, old);
        const int now = viewRow(row);
        if (now >= 0) updateIndicator(now, now);
    }
    int marked() const { return marked_; }
    int rows() const { return rows_; }
    bool windowed() const { return windowed_; }
    int offset() const { return offset_; }
    int windowCount() const { return count_; }

private:
    int shownColumns() const;
    // Repaints the row indicator of view rows `first` to `last`. The marker
    // is no header data change: item views answer one by laying out all
    // their rows anew and repainting everything.
    void updateIndicator(int first, int last) const;
    const Snapshot* cellSource(const QModelIndex& index, int* row, int* field) const;
    static Qt::Alignment alignment(FieldKind kind)
    {
        return (isNumeric(kind) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    }

    const GridColumns* columns_;
    const GridLink* link_;
    QPointer<QHeaderView> indicator_;
    int rows_ = 0;
    bool windowed_ = false;
    bool resettingWindow_ = false;
    int offset_ = 0;
    int count_ = 0;
    int marked_ = -1;
};

}  // namespace qu::grid_detail
