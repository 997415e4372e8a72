// The footer bar and the grid's footers with the sum list that keeps their
// sums current.
#include "controls/db_grid_footer.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>
#include <algorithm>

#include "controls/db_grid_model.h"
#include "controls/db_grid_view.h"
#include "data/dataset.h"

namespace qu {

namespace grid_detail {

FooterBar::FooterBar(DBGrid* grid) : QWidget(grid), g_(grid)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void FooterBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    QTableView* v = g_->view_;
    QHeaderView* h = v->horizontalHeader();
    const int vx = v->viewport()->mapTo(g_, QPoint(0, 0)).x() - x();
    const int vw = v->viewport()->width();
    const int lh = lineHeight();
    const QColor line = palette().color(QPalette::Mid);
    p.setClipRect(QRect(vx, 0, vw, height()));
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (logical < 0 || h->isSectionHidden(logical)) continue;
        const int sx = vx + h->sectionViewportPosition(logical);
        const int w = h->sectionSize(logical);
        if (sx + w < vx || sx > vx + vw) continue;
        for (int r = 0; r < g_->footerRows_; ++r) {
            const QRect cell(sx, r * lh, w, lh);
            p.setPen(line);
            p.drawLine(cell.topRight(), cell.bottomRight());
            p.drawLine(cell.bottomLeft(), cell.bottomRight());
            if (r != 0) continue;
            const QString text = g_->footerText(logical);
            if (text.isEmpty()) continue;
            const bool right = g_->footerKind(logical) == DBGrid::FooterKind::Sum;
            p.setPen(palette().color(QPalette::WindowText));
            const QRect inner = cell.adjusted(3, 0, -4, 0);
            p.drawText(inner, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
        }
    }
}

}  // namespace grid_detail


void DBGrid::setFooterRowCount(int n)
{
    footerRows_ = std::max(0, n);
    footer_->setFixedHeight(footerRows_ * footer_->lineHeight());
    footer_->setVisible(footerRows_ > 0);
    footer_->update();
}

void DBGrid::setFooter(int column, FooterKind kind, const QString& text)
{
    if (column < 0) return;
    if (size_t(column) >= footers_.size()) footers_.resize(size_t(column) + 1);
    const bool newSum = kind == FooterKind::Sum && footers_[size_t(column)].kind != FooterKind::Sum;
    footers_[size_t(column)] = Footer{kind, kind == FooterKind::Text ? text : QString()};
    if (newSum && sumActive_) recomputeSums();
    footer_->update();
}

DBGrid::FooterKind DBGrid::footerKind(int column) const
{
    if (column < 0 || size_t(column) >= footers_.size()) return FooterKind::None;
    return footers_[size_t(column)].kind;
}

QString DBGrid::footerText(int column) const
{
    if (footerRows_ <= 0) return QString();
    switch (footerKind(column)) {
    case FooterKind::None: return QString();
    case FooterKind::Text: return footers_[size_t(column)].text;
    case FooterKind::Sum: break;
    }
    if (!sumActive_) return QString();
    const TADOQuery* ds = ds_.data();
    if (!ds || !ds->Active()) return QStringLiteral("0");
    const int f = fieldOf(column);
    const Snapshot* snap = ds->snapshot();
    if (f < 0 || !snap || f >= snap->columnCount()) return QString();
    return QString::fromStdString(ColumnSums::text(sums_.sum(size_t(column)), snap->columns()[size_t(f)].kind));
}

void DBGrid::setSumListActive(bool on)
{
    if (on == sumActive_) return;
    sumActive_ = on;
    recomputeSums();
    footer_->update();
}

ColumnSums::Fields DBGrid::sumFields() const
{
    ColumnSums::Fields fields(footers_.size(), -1);
    for (size_t c = 0; c < footers_.size(); ++c)
        if (footers_[c].kind == FooterKind::Sum) fields[c] = fieldOf(int(c));
    return fields;
}

// One pass over every row of the result; zero while the sum list is off or
// the dataset closed.
void DBGrid::recomputeSums()
{
    const TADOQuery* ds = ds_.data();
    sums_.recompute(sumActive_ && ds && ds->Active() ? ds->snapshot() : nullptr, sumFields());
}

}  // namespace qu
