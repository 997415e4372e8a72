/*
 * Keeps the column list, the snapshot field behind each column and the header's section widths in
 * step. follow() takes on a new snapshot, either finding designed columns by name or rebuilding
 * the list from the result. applyToHeader() then puts stored widths and order on the header, and
 * fit() widens what is too narrow. setHeader() must come before whatever touches the header.
 */
#include "controls/db_grid_columns.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <algorithm>

#include "data/schema.h"
#include "data/snapshot.h"

namespace qu::grid_detail {

void GridColumns::setHeader(QHeaderView* header)
{
    header_ = header;
    // A width dragged by the user is stored, so applyToHeader() can restore it. The lambda holds
    // this object, which must outlive the header.
    QObject::connect(header, &QHeaderView::sectionResized, header, [this](int logical, int, int size) {
        if (!applying_ && has(logical)) columns_[size_t(logical)].width = size;
    });
}

void GridColumns::add(const QString& fieldName, int width)
{
    if (!designed_) columns_.clear();
    designed_ = true;
    columns_.push_back(Column{fieldName, width, QString()});
}

void GridColumns::setWidth(int column, int width)
{
    if (!has(column)) return;
    columns_[size_t(column)].width = width;
    const auto laying = this->laying();
    header_->resizeSection(column, width);
}

void GridColumns::setSample(int column, const QString& sample)
{
    if (has(column)) columns_[size_t(column)].sample = sample;
}

void GridColumns::follow(const Snapshot* snap)
{
    if (designed_) resolve(snap);
    else rebuild(snap);
}

int GridColumns::fieldOf(int column) const
{
    // Bounded by fields_, which is shorter than columns_ between add() and the next follow().
    if (column < 0 || column >= int(fields_.size())) return -1;
    return fields_[size_t(column)];
}

void GridColumns::rebuild(const Snapshot* snap)
{
    columns_.clear();
    fields_.clear();
    if (!snap) return;
    for (int i = 0; i < snap->columnCount(); ++i) {
        const std::string& name = snap->columns()[size_t(i)].name;
        // Skipping the key shifts the indexes: with the key as field 0, column 0 reads field 1.
        if (name == schema::kKeyColumn) continue;
        columns_.push_back(Column{QString::fromStdString(name), defaultWidth_, QString()});
        fields_.push_back(i);
    }
}

void GridColumns::resolve(const Snapshot* snap)
{
    fields_.assign(columns_.size(), -1);
    if (!snap) return;
    for (size_t i = 0; i < columns_.size(); ++i) fields_[i] = snap->columnIndex(columns_[i].fieldName.toStdString());
}

std::vector<int> GridColumns::visualOrder() const
{
    std::vector<int> order;
    for (int visual = 0; visual < header_->count(); ++visual) order.push_back(header_->logicalIndex(visual));
    return order;
}

void GridColumns::applyToHeader(const std::vector<int>& visualOrder)
{
    QHeaderView* h = header_;
    const auto laying = this->laying();
    for (int i = 0; i < count() && i < h->count(); ++i) h->resizeSection(i, columns_[size_t(i)].width);
    int v = 0;
    // Places left of v are final. Order 2,0,1 on sections 0,1,2 moves only section 2, to the
    // front.
    for (int logical : visualOrder) {
        if (logical < 0 || logical >= h->count()) continue;
        const int from = h->visualIndex(logical);
        if (from != v) h->moveSection(from, v);
        ++v;
    }
}

void GridColumns::fit(const QFontMetrics& cells, int margin)
{
    QHeaderView* h = header_;
    const auto laying = this->laying();
    for (int i = 0; i < count() && i < h->count(); ++i) {
        Column& c = columns_[size_t(i)];
        int need = h->sectionSizeHint(i);
        if (!c.sample.isEmpty()) need = std::max(need, cells.horizontalAdvance(c.sample) + margin);
        // Widens only: width 64 with need 157 becomes 157, while 200 stays.
        if (c.width >= need) continue;
        c.width = need;
        h->resizeSection(i, need);
    }
}

}  // namespace qu::grid_detail
