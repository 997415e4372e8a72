#include "controls/db_grid_model.h"

#include "data/dataset.h"
#include "data/utf8.h"

namespace qu::grid_detail {

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    const int row = datasetRow(index);
    if (row < 0) return {};
    if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole) return {};
    const Snapshot* snap = g_->ds_ ? g_->ds_->snapshot() : nullptr;
    const int field = g_->fieldOf(index.column());
    if (!snap || field < 0 || field >= snap->columnCount()) return {};
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment a = isNumeric(snap->columns()[field].kind) ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(a | Qt::AlignVCenter);
    }
    if (size_t(row) >= snap->rowCount()) return {};
    return fromUtf8(snap->text(size_t(row), field));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < int(g_->columns_.size()))
            return g_->columns_[size_t(section)].fieldName;
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    if (role == Qt::DisplayRole)
        return marked_ >= 0 && section == viewRow(marked_) ? QStringLiteral("\u25B6") : QString();
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    return {};
}

}  // namespace qu::grid_detail
