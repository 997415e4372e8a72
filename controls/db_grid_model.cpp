/*
 * Serves cell texts, alignments and headers to the view without a copy of the data: each request
 * maps the view's row to a dataset row and its column to a field, then reads the open snapshot.
 * The columns and the link are asked every time, so a changed result or layout shows with the next
 * request. The row header's arrow comes from marked_.
 */
#include "controls/db_grid_model.h"

#include <QHeaderView>

#include "controls/db_grid_columns.h"
#include "controls/db_grid_link.h"
#include "data/snapshot.h"
#include "data/utf8.h"

namespace qu::grid_detail {

GridModel::GridModel(const GridColumns* columns, const GridLink* link, QObject* parent)
    : QAbstractItemModel(parent), columns_(columns), link_(link)
{
}

void GridModel::setIndicator(QHeaderView* header) { indicator_ = header; }

int GridModel::shownColumns() const { return columns_->count(); }

// The snapshot and field of a cell, null when the cell shows nothing.
const Snapshot* GridModel::cellSource(const QModelIndex& index, int* row, int* field) const
{
    *row = datasetRow(index);
    if (*row < 0) return nullptr;
    const Snapshot* snap = link_->snapshot();
    *field = columns_->fieldOf(index.column());
    // A designed column may name a field the result lacks; such a cell stays empty.
    if (!snap || *field < 0 || *field >= snap->columnCount()) return nullptr;
    return snap;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    // This runs for every cell and role the view asks about, so other roles leave before any
    // lookup.
    if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole) return {};
    int row = -1, field = -1;
    const Snapshot* snap = cellSource(index, &row, &field);
    if (!snap) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignment(snap->columns()[size_t(field)].kind));
    // The alignment above depends on the field alone; the text also needs the row to exist in the
    // snapshot.
    if (size_t(row) >= snap->rowCount()) return {};
    return fromUtf8(snap->text(size_t(row), field));
}

// Gives text and alignment from one lookup, where data would need two. `align` is left as the
// caller set it when the cell has no source.
QString GridModel::cellText(const QModelIndex& index, Qt::Alignment* align) const
{
    int row = -1, field = -1;
    const Snapshot* snap = cellSource(index, &row, &field);
    if (!snap) return {};
    *align = alignment(snap->columns()[size_t(field)].kind);
    if (size_t(row) >= snap->rowCount()) return {};
    return fromUtf8(snap->text(size_t(row), field));
}

// Repaints just the strip of the row header from section first to last. With sections 20 high,
// scrolled down by 40, section 3 gives top 20 and bottom 40, a strip 20 high.
void GridModel::updateIndicator(int first, int last) const
{
    QHeaderView* h = indicator_.data();
    if (!h || first > last) return;
    const int top = h->sectionViewportPosition(first);
    const int bottom = h->sectionViewportPosition(last) + h->sectionSize(last);
    // The strip lies wholly above the viewport, or the header has no such section and reports -1.
    if (top < 0 && bottom <= 0) return;
    h->viewport()->update(QRect(0, top, h->viewport()->width(), bottom - top));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && columns_->has(section)) return columns_->at(section).fieldName;
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    if (role == Qt::DisplayRole)
        return marked_ >= 0 && section == viewRow(marked_) ? QStringLiteral("\u25B6") : QString();
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    return {};
}

}  // namespace qu::grid_detail
