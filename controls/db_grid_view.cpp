#include "controls/db_grid_view.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionHeader>
#include <QStyleOptionSlider>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "controls/db_grid_cursor.h"
#include "controls/db_grid_link.h"
#include "controls/db_grid_model.h"
#include "controls/db_grid_pager.h"

namespace qu::grid_detail {

void IndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid()) return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QString key = QString::asprintf("%dx%d %d %d %d %d %lld %g ", rect.width(), rect.height(), int(opt.position),
                                          int(opt.selectedPosition), int(opt.state), int(opt.textAlignment),
                                          (long long)opt.palette.cacheKey(), ratio) +
                        painter->font().key() + opt.text;
    auto it = looks_.constFind(key);
    if (it == looks_.constEnd()) {
        if (looks_.size() >= 64) looks_.clear();
        QPixmap look(rect.size() * ratio);
        look.setDevicePixelRatio(ratio);
        look.fill(Qt::transparent);
        QPainter p(&look);
        p.setFont(painter->font());
        opt.rect = QRect(QPoint(0, 0), rect.size());
        style()->drawControl(QStyle::CE_Header, &opt, &p, this);
        p.end();
        it = looks_.insert(key, look);
    }
    painter->drawPixmap(rect.topLeft(), *it);
}

SteadyScrollBar::Look SteadyScrollBar::look() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    Look l;
    l.slider = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
    l.ends = (opt.minimum == opt.maximum ? 1 : 0) | (opt.sliderValue == opt.minimum ? 2 : 0) |
             (opt.sliderValue == opt.maximum ? 4 : 0) | (opt.sliderPosition == opt.minimum ? 8 : 0) |
             (opt.sliderPosition == opt.maximum ? 16 : 0);
    l.state = opt.state;
    l.active = opt.activeSubControls;
    return l;
}

namespace {
const QEvent::Type kCheckLook = QEvent::Type(QEvent::registerEventType());
}

// A change of range, value or steps that leaves the bar's look as it was
// last drawn asks for no repaint. Everything else (hover, press, size,
// style) repaints as usual.
void SteadyScrollBar::sliderChange(SliderChange change)
{
    if (!hasPainted_ || !isVisible()) {
        QScrollBar::sliderChange(change);
        return;
    }
    if (!checkPosted_) {
        checkPosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(kCheckLook), Qt::LowEventPriority);
    }
}

bool SteadyScrollBar::event(QEvent* event)
{
    if (event->type() == kCheckLook) {
        checkPosted_ = false;
        if (!(look() == painted_)) update();
        return true;
    }
    // A new style sheet, style or palette draws anew.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) pictures_.clear();
    return QScrollBar::event(event);
}

void SteadyScrollBar::paintEvent(QPaintEvent* event)
{
    painted_ = look();
    hasPainted_ = true;
    // Under the mouse the style draws hovered or pressed parts that the
    // option does not name: drawn as usual.
    if (underMouse() || isSliderDown()) {
        QScrollBar::paintEvent(event);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const qint64 paletteKey = palette().cacheKey();
    auto it = std::find_if(pictures_.begin(), pictures_.end(), [&](const Picture& p) {
        return p.look == painted_ && p.palette == paletteKey && p.style == style() && p.pixmap.size() == size() * ratio &&
               p.pixmap.devicePixelRatio() == ratio;
    });
    if (it == pictures_.end()) {
        QPixmap picture(size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        opt.subControls = QStyle::SC_All;
        opt.activeSubControls = QStyle::SC_None;
        style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
        p.end();
        if (pictures_.size() >= 4) pictures_.erase(pictures_.begin());
        pictures_.push_back(Picture{picture, painted_, paletteKey, style()});
        it = pictures_.end() - 1;
    }
    QPainter(this).drawPixmap(0, 0, it->pixmap);
}

void GridView::setParts(const GridLink* link, GridCursor* cursor, GridPager* pager)
{
    link_ = link;
    cursor_ = cursor;
    pager_ = pager;
}

const GridModel* GridView::gridModel() const { return static_cast<const GridModel*>(model()); }

bool GridView::windowed() const
{
    const GridModel* m = gridModel();
    return m && m->windowed();
}

void GridView::setIndicator(IndicatorHeader* header)
{
    setVerticalHeader(header);
    auto* steady = new SteadyActivation(this);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(this), static_cast<QAbstractItemView*>(horizontalHeader()),
                                    static_cast<QAbstractItemView*>(header)})
        steady->watch(view);
    // The table view lays itself out anew and repaints everything after any
    // change of its row count; the grid knows which rows moved (see
    // rowCountChange).
    disconnect(header, &QHeaderView::sectionCountChanged, this, nullptr);
    connect(header, &QHeaderView::sectionCountChanged, this, &GridView::rowCountChange);
}

// A style sheet's background for the view turns the viewport's own
// background filling off and paints the sheet's background instead, which
// leaves the viewport see-through to the window: every update of a cell
// then repaints the widgets behind it too, and a scroll cannot move pixels.
// The viewport fills itself with its base colour again (the sheet's
// background is painted over it), so it counts as opaque.
bool GridView::event(QEvent* event)
{
    const bool done = QTableView::event(event);
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
        QWidget* vp = viewport();
        if (!vp->autoFillBackground() && vp->palette().brush(vp->backgroundRole()).isOpaque())
            vp->setAutoFillBackground(true);
    }
    return done;
}

void SteadyActivation::watch(QAbstractItemView* view) { view->viewport()->installEventFilter(this); }

bool SteadyActivation::steady(const QWidget* viewport)
{
    const QWidget* view = viewport->parentWidget();
    return viewport->palette().isEqual(QPalette::Active, QPalette::Inactive) &&
           (!view || view->palette().isEqual(QPalette::Active, QPalette::Inactive));
}

bool SteadyActivation::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::WindowActivate && event->type() != QEvent::WindowDeactivate) return false;
    return steady(static_cast<QWidget*>(watched));
}

// A view without the focus shows its selection in the palette's inactive
// colours, and the current cell without its focus frame. Where the palette
// gives both states the same colours only the frame changes when the focus
// goes: the table view would draw the whole view again (frame, headers,
// bars and every row; the frame for a style sheet's focus look, which the
// grids' skin does not give them), and a click from a row onto a button
// would paint the grid as the button goes down. Only the current cell is
// drawn again then.
void GridView::focusOutEvent(QFocusEvent* event)
{
    if (!SteadyActivation::steady(viewport()))
        return QTableView::focusOutEvent(event);
    const QModelIndex current = currentIndex();
    if (current.isValid()) viewport()->update(visualRect(current));
    event->accept();
}

// The window gains and loses rows at its end only; without the window the
// grid notes the first row an insert or delete moves.
void GridView::rowCountChange(int oldCount, int newCount)
{
    const bool windowed = this->windowed();
    const int from = changedFrom_;
    changedFrom_ = -1;
    if (!isVisible() || (!windowed && from < 0)) {
        rowCountChanged(oldCount, newCount);
        return;
    }
    // Laying out can move the rows, through the scroll bar (which moves the
    // pixels by as much) or without it (a new bottom row changes where the
    // last page starts); the pixels follow the rows.
    pixelOffset_ = verticalOffset();
    trackPixels_ = true;
    updateGeometries();
    trackPixels_ = false;
    if (verticalOffset() != pixelOffset_) viewport()->scroll(0, pixelOffset_ - verticalOffset());
    int top = 0;
    if (windowed) {
        top = std::min(oldCount, newCount) * verticalHeader()->defaultSectionSize() - verticalOffset();
    } else if (from < newCount) {
        top = rowViewportPosition(from);
    } else if (newCount > 0) {
        top = rowViewportPosition(newCount - 1) + rowHeight(newCount - 1);
    }
    top = std::max(0, top);
    for (QWidget* w : {viewport(), verticalHeader()->viewport()})
        if (top < w->height()) w->update(QRect(0, top, w->width(), w->height() - top));
}

void GridView::scrollRows(int rows, int countAfter)
{
    const int h = verticalHeader()->defaultSectionSize();
    const int dy = -rows * h;
    for (QWidget* w : {viewport(), verticalHeader()->viewport()}) {
        if (std::abs(dy) >= w->height()) {
            w->update();
            continue;
        }
        w->scroll(0, dy);
        // Below the window's rows the view shows nothing; what moved there
        // is drawn away.
        const int below = countAfter * h - verticalOffset();
        if (below < w->height()) w->update(QRect(0, below, w->width(), w->height() - below));
    }
    // The selection is kept by view row: the highlighted row's pixels moved
    // away from the row the selection names, and that row now shows what
    // came from below. Both are drawn again (the highlight is set right
    // before the next paint).
    QItemSelectionModel* sm = selectionModel();
    if (!sm) return;
    std::vector<int> marked;
    if (sm->currentIndex().isValid()) marked.push_back(sm->currentIndex().row());
    for (const QItemSelectionRange& r : sm->selection())
        for (int row = r.top(); row <= r.bottom() && marked.size() < 8; ++row) marked.push_back(row);
    for (int row : marked)
        for (int at : {row, row - rows})
            viewport()->update(QRect(0, at * h - verticalOffset(), viewport()->width(), h));
}

void GridView::scrollContentsBy(int dx, int dy)
{
    const int before = verticalOffset();
    QTableView::scrollContentsBy(dx, dy);
    if (trackPixels_) pixelOffset_ += verticalOffset() - before;
}

QRect GridView::visualRect(const QModelIndex& index) const
{
    const GridModel* m = gridModel();
    if (m && m->windowed() && index.isValid() && index.model() == m && index.internalId() == GridModel::kCell) {
        const int v = m->viewRow(index.row());
        return v < 0 ? QRect() : QTableView::visualRect(m->viewIndex(v, index.column()));
    }
    return QTableView::visualRect(index);
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const GridModel* m = gridModel();
    if (!m || !m->windowed()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    const int row = m->datasetRow(index);
    if (row < 0) return;
    pager_->ensureVisible(row);
    const QModelIndex shown = m->viewIndex(m->viewRow(row), index.column());
    if (shown.isValid()) QTableView::scrollTo(shown, EnsureVisible);
    verticalScrollBar()->setValue(0);
}

void GridView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
        event->accept();
        emit deleteKey();
        return;
    }
    if (event->key() == Qt::Key_F && mods == Qt::ControlModifier && findKey_) {
        event->accept();
        emit findKey();
        return;
    }
    if (windowed() && windowKey(event->key(), mods)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex GridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action == MoveHome || action == MoveEnd) {
        QAbstractItemModel* m = model();
        const QModelIndex root = rootIndex();
        if (!m || m->rowCount(root) == 0 || m->columnCount(root) == 0) return QModelIndex();
        int col = currentIndex().isValid() ? currentIndex().column() : horizontalHeader()->logicalIndex(0);
        if (col < 0) col = 0;
        return m->index(action == MoveHome ? 0 : m->rowCount(root) - 1, col, root);
    }
    return QTableView::moveCursor(action, modifiers);
}

void GridView::wheelEvent(QWheelEvent* event)
{
    if (windowed() && std::abs(event->angleDelta().y()) >= std::abs(event->angleDelta().x())) {
        QCoreApplication::sendEvent(pager_->bar(), event);
        event->accept();
        return;
    }
    QTableView::wheelEvent(event);
}

void GridView::mousePressEvent(QMouseEvent* event)
{
    const QScopedValueRollback<bool> pointing(pointing_, true);
    pressOffset_ = gridModel()->offset();
    QTableView::mousePressEvent(event);
}

void GridView::mouseReleaseEvent(QMouseEvent* event)
{
    QModelIndex idx;
    {
        const QScopedValueRollback<bool> pointing(pointing_, true);
        QTableView::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton) return;
        idx = indexAt(event->position().toPoint());
        pickAt(idx);
    }
    if (idx.isValid()) emit cellClicked(idx.column());
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QModelIndex idx;
    {
        const QScopedValueRollback<bool> pointing(pointing_, true);
        pressOffset_ = gridModel()->offset();
        QTableView::mouseDoubleClickEvent(event);
        if (event->button() != Qt::LeftButton) return;
        idx = indexAt(event->position().toPoint());
        pickAt(idx);
    }
    // A handler may show another page or reopen the dataset.
    const QPointer<GridView> self = this;
    emit areaDoubleClicked();
    if (self && idx.isValid()) emit rowDoubleClicked();
}

void GridView::pickAt(const QModelIndex& idx)
{
    if (idx.isValid()) cursor_->pick(rowAtPress(idx));
    cursor_->sync();
}

int GridView::rowAtPress(const QModelIndex& idx) const
{
    return windowed() ? pressOffset_ + idx.row() : idx.row();
}

bool GridView::windowKey(int key, Qt::KeyboardModifiers mods)
{
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        pager_->ensureVisible(cursor_->current());  // then the view moves within the row
        return false;
    }
    if (mods != Qt::NoModifier && mods != Qt::ControlModifier) return false;
    const int last = link_->recordCount() - 1;
    const int cur = link_->recNo();
    int target = 0;
    switch (key) {
    case Qt::Key_Up: target = cur - 1; break;
    case Qt::Key_Down: target = cur + 1; break;
    case Qt::Key_PageUp: target = cur - pager_->pageRows(); break;
    case Qt::Key_PageDown: target = cur + pager_->pageRows(); break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = last; break;
    default: return false;
    }
    if (last < 0) return true;
    if (cur < 0) target = 0;
    target = std::clamp(target, 0, last);
    if (target != cur) cursor_->pick(target);
    pager_->ensureVisible(cursor_->current());
    return true;
}

}  // namespace qu::grid_detail
