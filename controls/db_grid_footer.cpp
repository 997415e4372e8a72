// The footer bar and the grid's footers with the sum list that keeps their
// sums current.
#include "controls/db_grid_footer.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>
#include <algorithm>
#include <cmath>

#include "controls/db_grid_model.h"
#include "controls/db_grid_view.h"
#include "data/dataset.h"
#include "data/decimal.h"

namespace qu {

namespace {

// Sums are kept as whole numbers of ten-thousandths.
constexpr int kSumScale = 4;

__int128 pow10i(int n)
{
    __int128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// `units` of 10^-scale as ten-thousandths, rounded half away from zero.
__int128 toSumUnits(int64_t units, int scale)
{
    if (scale == kSumScale) return units;
    if (scale < kSumScale) return __int128(units) * pow10i(kSumScale - scale);
    const int drop = scale - kSumScale;
    if (drop > 30) return 0;
    const __int128 d = pow10i(drop);
    __int128 q = __int128(units) / d;
    __int128 r = __int128(units) % d;
    if (r < 0) r = -r;
    if (r * 2 >= d) q += units < 0 ? -1 : 1;
    return q;
}

// A binary floating-point value as ten-thousandths; false when it is no
// finite number of a sensible size.
bool realToSumUnits(double v, __int128* out)
{
    if (!std::isfinite(v)) return false;
    const double scaled = std::round(v * 10000.0);  // half away from zero
    if (!(std::fabs(scaled) < 1e36)) return false;
    *out = __int128(scaled);
    return true;
}

}  // namespace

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

using grid_detail::isNumeric;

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
    if (sums_.size() < footers_.size()) sums_.resize(footers_.size(), 0);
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
    const __int128 sum = size_t(column) < sums_.size() ? sums_[size_t(column)] : 0;
    switch (snap->columns()[size_t(f)].kind) {
    case FieldKind::Text: return QString();
    case FieldKind::Integer:
    case FieldKind::Decimal: return QString::fromStdString(unitsToPlain(sum, kSumScale));
    case FieldKind::Float: return QString::fromStdString(formatGeneral(double(sum) / 10000.0));
    }
    return QString();
}

void DBGrid::setSumListActive(bool on)
{
    if (on == sumActive_) return;
    sumActive_ = on;
    if (on) recomputeSums();
    else zeroSums();
    footer_->update();
}

void DBGrid::zeroSums()
{
    sums_.assign(footers_.size(), 0);
    removing_.clear();
    removingRow_ = -1;
}

// One pass over every row of the result, reading the raw numbers.
void DBGrid::recomputeSums()
{
    zeroSums();
    const TADOQuery* ds = ds_.data();
    const Snapshot* snap = ds && ds->Active() ? ds->snapshot() : nullptr;
    if (!snap) return;
    struct Target {
        size_t column;
        int field;
        bool real;
    };
    std::vector<Target> targets;
    for (size_t c = 0; c < footers_.size(); ++c) {
        if (footers_[c].kind != FooterKind::Sum) continue;
        const int f = fieldOf(int(c));
        if (f < 0 || f >= snap->columnCount()) continue;
        const FieldKind k = snap->columns()[size_t(f)].kind;
        if (!isNumeric(k)) continue;
        targets.push_back(Target{c, f, k == FieldKind::Float});
    }
    if (targets.empty()) return;
    const size_t rows = snap->rowCount();
    for (size_t row = 0; row < rows; ++row) {
        for (const Target& t : targets) {
            if (t.real) {
                __int128 u = 0;
                if (realToSumUnits(snap->real(row, t.field), &u)) sums_[t.column] += u;
            } else {
                int64_t units = 0;
                int scale = 0;
                if (snap->units(row, t.field, &units, &scale)) sums_[t.column] += toSumUnits(units, scale);
            }
        }
    }
}

bool DBGrid::rowUnits(int row, int field, __int128* out) const
{
    const TADOQuery* ds = ds_.data();
    const Snapshot* snap = ds && ds->Active() ? ds->snapshot() : nullptr;
    if (!snap || field < 0 || field >= snap->columnCount() || row < 0 || size_t(row) >= snap->rowCount()) return false;
    const FieldKind k = snap->columns()[size_t(field)].kind;
    if (k == FieldKind::Float) return realToSumUnits(snap->real(size_t(row), field), out);
    int64_t units = 0;
    int scale = 0;
    if (!snap->units(size_t(row), field, &units, &scale)) return false;
    *out = toSumUnits(units, scale);
    return true;
}

bool DBGrid::valueUnits(const Value& v, __int128* out)
{
    switch (v.type) {
    case Value::Type::Integer: *out = toSumUnits(v.i, 0); return true;
    case Value::Type::Decimal: *out = toSumUnits(v.i, v.scale); return true;
    case Value::Type::Float: return realToSumUnits(v.f, out);
    case Value::Type::Null:
    case Value::Type::Text: return false;
    }
    return false;
}

}  // namespace qu
