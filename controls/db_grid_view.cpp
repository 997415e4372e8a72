#include "controls/db_grid_view.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "controls/db_grid_model.h"
#include "data/dataset.h"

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

QRect GridView::visualRect(const QModelIndex& index) const
{
    const GridModel* m = g_->model_;
    if (m && m->windowed() && index.isValid() && index.model() == m && index.internalId() == GridModel::kCell) {
        const int v = m->viewRow(index.row());
        return v < 0 ? QRect() : QTableView::visualRect(m->viewIndex(v, index.column()));
    }
    return QTableView::visualRect(index);
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const GridModel* m = g_->model_;
    if (!m || !m->windowed()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    const int row = m->datasetRow(index);
    if (row < 0) return;
    g_->ensureRowVisible(row);
    const QModelIndex shown = m->viewIndex(m->viewRow(row), index.column());
    if (shown.isValid()) QTableView::scrollTo(shown, EnsureVisible);
    verticalScrollBar()->setValue(0);
}

void GridView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
        event->accept();
        g_->deleteCurrent();
        return;
    }
    if (event->key() == Qt::Key_F && mods == Qt::ControlModifier && g_->ehOptions_) {
        event->accept();
        g_->openFindDialog();
        return;
    }
    if (g_->model_->windowed() && windowKey(event->key(), mods)) {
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
    if (g_->model_->windowed() && std::abs(event->angleDelta().y()) >= std::abs(event->angleDelta().x())) {
        QCoreApplication::sendEvent(g_->windowBar_, event);
        event->accept();
        return;
    }
    QTableView::wheelEvent(event);
}

void GridView::mousePressEvent(QMouseEvent* event)
{
    pressOffset_ = g_->model_->offset();
    QTableView::mousePressEvent(event);
}

void GridView::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (!idx.isValid()) {
        g_->syncHighlight();
        return;
    }
    g_->userMovedTo(rowAtPress(idx));
    g_->syncHighlight();
    emit g_->cellClicked(idx.column());
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    pressOffset_ = g_->model_->offset();
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (idx.isValid()) g_->userMovedTo(rowAtPress(idx));
    g_->syncHighlight();
    emit g_->doubleClicked();
}

int GridView::rowAtPress(const QModelIndex& idx) const
{
    return g_->model_->windowed() ? pressOffset_ + idx.row() : idx.row();
}

bool GridView::windowKey(int key, Qt::KeyboardModifiers mods)
{
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        g_->ensureRowVisible(g_->current_);  // then the view moves within the row
        return false;
    }
    if (mods != Qt::NoModifier && mods != Qt::ControlModifier) return false;
    const TADOQuery* ds = g_->ds_.data();
    const int last = ds && ds->Active() ? ds->RecordCount() - 1 : -1;
    const int cur = ds && ds->Active() ? ds->RecNo() : -1;
    int target = 0;
    switch (key) {
    case Qt::Key_Up: target = cur - 1; break;
    case Qt::Key_Down: target = cur + 1; break;
    case Qt::Key_PageUp: target = cur - g_->pageRows_; break;
    case Qt::Key_PageDown: target = cur + g_->pageRows_; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = last; break;
    default: return false;
    }
    if (last < 0) return true;
    if (cur < 0) target = 0;
    target = std::clamp(target, 0, last);
    if (target != cur) g_->userMovedTo(target);
    g_->ensureRowVisible(g_->current_);
    return true;
}

}  // namespace qu::grid_detail
