// The footer bar and the grid's footers with the sum list that keeps their
// sums current.
#include "controls/db_grid_footer.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>

#include "controls/db_grid_columns.h"
#include "controls/db_grid_link.h"
#include "data/snapshot.h"

namespace qu::grid_detail {

FooterBar::FooterBar(const GridColumns* columns, const GridLink* link, QTableView* view, QWidget* parent)
    : QWidget(parent), columns_(columns), link_(link), view_(view)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // The cells follow the columns' widths, order and scrolling.
    QHeaderView* h = view->horizontalHeader();
    // The bar has no layout of its own for its cells; paintEvent reads the header afresh, so a
    // repaint is enough after each of these changes.
    connect(h, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::sectionMoved, this, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::geometriesChanged, this, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::sectionCountChanged, this, qOverload<>(&QWidget::update));
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

void FooterBar::setLineFont(const QFont& font)
{
    setFont(font);
    // The height depends on the font: two rows with a font height of 15 make 2 * (15 + 6) = 42.
    setFixedHeight(rows_ * lineHeight());
}

void FooterBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    QHeaderView* h = view_->horizontalHeader();
    // The viewport's left edge in the bar's own coordinates: at 30 in the parent with the bar at
    // 2, vx is 28. The bar's parent must be an ancestor of the viewport for mapTo to work.
    const int vx = view_->viewport()->mapTo(parentWidget(), QPoint(0, 0)).x() - x();
    const int vw = view_->viewport()->width();
    const int lh = lineHeight();
    const QColor line = palette().color(QPalette::Mid);
    // Keeps a cell that is partly scrolled out from being drawn left of the viewport, beside the
    // row header.
    p.setClipRect(QRect(vx, 0, vw, height()));
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (logical < 0 || h->isSectionHidden(logical)) continue;
        // The section position already includes the scroll offset, so it is negative for a section
        // that starts left of the viewport.
        const int sx = vx + h->sectionViewportPosition(logical);
        const int w = h->sectionSize(logical);
        if (sx + w < vx || sx > vx + vw) continue;
        for (int r = 0; r < rows_; ++r) {
            const QRect cell(sx, r * lh, w, lh);
            p.setPen(line);
            p.drawLine(cell.topRight(), cell.bottomRight());
            p.drawLine(cell.bottomLeft(), cell.bottomRight());
            // Texts exist for the first footer row alone; further rows get just their lines.
            if (r != 0) continue;
            const QString t = text(logical);
            if (t.isEmpty()) continue;
            const bool right = kind(logical) == Kind::Sum;
            p.setPen(palette().color(QPalette::WindowText));
            const QRect inner = cell.adjusted(3, 0, -4, 0);
            p.drawText(inner, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       fontMetrics().elidedText(t, Qt::ElideRight, inner.width()));
        }
    }
}

void FooterBar::setRowCount(int n)
{
    // A negative count becomes 0, and with no rows the bar is hidden.
    rows_ = std::max(0, n);
    setFixedHeight(rows_ * lineHeight());
    setVisible(rows_ > 0);
    update();
}

// Footers grow to the highest column set, and the gaps are of kind None. The text is kept for Text
// footers and dropped for the others.
void FooterBar::setFooter(int column, Kind kind, const QString& text)
{
    if (column < 0) return;
    if (size_t(column) >= footers_.size()) footers_.resize(size_t(column) + 1);
    const bool newSum = kind == Kind::Sum && footers_[size_t(column)].kind != Kind::Sum;
    footers_[size_t(column)] = Footer{kind, kind == Kind::Text ? text : QString()};
    // Needs the footer stored above, since sumFields reads it. A column that was a Sum before is
    // already counted, so it costs no new pass over the rows.
    if (newSum && sumActive_) recompute();
    update();
}

FooterBar::Kind FooterBar::kind(int column) const
{
    if (column < 0 || size_t(column) >= footers_.size()) return Kind::None;
    return footers_[size_t(column)].kind;
}

// None is also the kind of a column beyond footers_, so past the switch and in the Text case the
// index is in range. Sums show nothing while the sum list is off and "0" while no result is open.
QString FooterBar::text(int column) const
{
    if (rows_ <= 0) return QString();
    switch (kind(column)) {
    case Kind::None: return QString();
    case Kind::Text: return footers_[size_t(column)].text;
    case Kind::Sum: break;
    }
    if (!sumActive_) return QString();
    const Snapshot* snap = link_->snapshot();
    if (!snap) return QStringLiteral("0");
    const int f = columns_->fieldOf(column);
    if (f < 0 || f >= snap->columnCount()) return QString();
    // The field's kind decides how the sum is written out.
    const QString sum = QString::fromStdString(ColumnSums::text(sums_.sum(size_t(column)), snap->columns()[size_t(f)].kind));
    // While rows are still arriving the sum covers a part of them, and the suffix says so.
    return link_->reading() ? sum + QStringLiteral("（读取中）") : sum;
}

void FooterBar::setSumsActive(bool on)
{
    if (on == sumActive_) return;
    sumActive_ = on;
    // Needed in both directions: switched off, summed gives null and the sums go back to zero.
    recompute();
    update();
}

// Worked out anew for every call, as a new result can put the same column's field at another
// index.
ColumnSums::Fields FooterBar::sumFields() const
{
    ColumnSums::Fields fields(footers_.size(), -1);
    for (size_t c = 0; c < footers_.size(); ++c)
        if (footers_[c].kind == Kind::Sum) fields[c] = columns_->fieldOf(int(c));
    return fields;
}

const Snapshot* FooterBar::summed() const { return sumActive_ ? link_->snapshot() : nullptr; }

void FooterBar::recompute() { sums_.recompute(summed(), sumFields()); }

void FooterBar::rowAdded(int row)
{
    if (const Snapshot* snap = summed(); snap && row >= 0) sums_.rowAdded(*snap, size_t(row), sumFields());
}

// The snapshot already holds the new values, so the old ones have to come with the call.
void FooterBar::rowChanged(int row, const std::vector<Value>& before)
{
    if (const Snapshot* snap = summed(); snap && row >= 0) sums_.rowChanged(*snap, size_t(row), before, sumFields());
}

// The first of two steps: the row's values can be read just while it is still in the snapshot.
// rowRemoved must follow for the same row.
void FooterBar::rowAboutToBeRemoved(int row)
{
    if (const Snapshot* snap = summed(); snap && row >= 0)
        sums_.rowAboutToBeRemoved(*snap, size_t(row), sumFields());
}

void FooterBar::rowRemoved(int row)
{
    // The row is gone from the snapshot by now, so the sums work from what the step before took.
    if (row >= 0) sums_.rowRemoved(size_t(row));
}

}  // namespace qu::grid_detail
