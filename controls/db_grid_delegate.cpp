/*
 * Paints grid cells from text fetched straight from the model, with the text layouts cached
 * between repaints. For each cell, paint takes the text and its alignment, fills the selection,
 * asks layout for the prepared text, draws it and adds the focus frame last. The cache is keyed by
 * text and width and holds for one font at a time, so equal texts in columns of equal width share
 * an entry.
 */
#include "controls/db_grid_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include "controls/db_grid_model.h"

namespace qu::grid_detail {

namespace {

// Layouts kept at most; a grid shows a few hundred cells at a time.
constexpr int kMaxLayouts = 4096;

}  // namespace

CellDelegate::CellDelegate(const GridModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    const QString text = model_->cellText(index, &align);
    // A disabled widget takes precedence over an active window when the palette group is chosen.
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                               : QPalette::Inactive;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    if (!text.isEmpty()) {
        // The standard delegate's text margins.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect r = option.rect.adjusted(margin, 0, -margin, 0);
        // A column narrower than its two margins leaves no room: with a margin of 3 and a width of
        // 5, the inner width is -1 and no text is drawn.
        if (r.width() > 0) {
            const QStaticText& shown = layout(text, r.width(), option.font);
            const QSizeF size = shown.size();
            // QRect::right() is left + width - 1, hence the + 1: for left 10, width 100 and a text
            // 30 wide, x is 109 + 1 - 30 = 80.
            const qreal x = (align & Qt::AlignRight) ? r.right() + 1 - size.width() : r.left();
            const qreal y = r.top() + (r.height() - size.height()) / 2;
            painter->setFont(option.font);
            painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
            painter->drawStaticText(QPointF(x, y), shown);
        }
    }
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

// The text laid out once for a width: elided at the right when it does not
// fit, as the standard delegate shows it.
const QStaticText& CellDelegate::layout(const QString& text, int width, const QFont& font) const
{
    // The key does not hold the font, so layouts made with another font must go before the lookup.
    if (font != font_) {
        layouts_.clear();
        font_ = font;
    }
    const Key key{text, width};
    auto it = layouts_.constFind(key);
    if (it != layouts_.constEnd()) return *it;
    // Emptying happens before the insert, so the reference returned below stays good until the
    // next call; callers must not keep it longer.
    if (layouts_.size() >= kMaxLayouts) layouts_.clear();
    const QFontMetrics metrics(font);
    QStaticText laid(metrics.horizontalAdvance(text) > width ? metrics.elidedText(text, Qt::ElideRight, width) : text);
    // Without this, QStaticText would guess the format and could read a cell text with tags in it
    // as rich text.
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    laid.prepare(QTransform(), font);
    return *layouts_.insert(key, laid);
}

}  // namespace qu::grid_detail
