/*
 * Keeps the view's current index and the dataset's current row in step, in both directions. A row
 * change in the view goes through pick to the dataset; place goes the other way, from the record
 * number to the model's mark and the view's selection. The quiet flag keeps the two from feeding
 * each other: place holds it while it moves the selection, so the handler ignores that move.
 * Scrolling is queued apart from the highlight.
 */
#include "controls/db_grid_cursor.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>

#include "controls/db_grid_link.h"
#include "controls/db_grid_model.h"
#include "controls/db_grid_pager.h"
#include "controls/db_grid_view.h"
#include "data/dataset.h"

namespace qu::grid_detail {

GridCursor::GridCursor(const GridLink* link, GridModel* model, GridView* view, GridPager* pager, QObject* parent)
    : QObject(parent), link_(link), model_(model), view_(view), pager_(pager)
{
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (quiet_ || pager_->moving() || !current.isValid()) return;
                pick(model_->datasetRow(current));
            });
    connect(pager_, &GridPager::moved, this, &GridCursor::place);
}

void GridCursor::sync()
{
    place();
    // The pending flag lets one queued call serve many syncs: a walk over 500 rows queues one
    // scroll, which reads current_ when it runs and so goes to the last row.
    if (current_ >= 0 && !scrollPending_ && !view_->pointing()) {
        scrollPending_ = true;
        QMetaObject::invokeMethod(this, [this] { scrollToCurrent(); }, Qt::QueuedConnection);
    }
}

// In windowed mode the highlight is shown while the current row is inside
// the window.
void GridCursor::place()
{
    int row = link_->recNo();
    if (row >= model_->rows()) row = -1;
    if (model_->columnCount() == 0) row = -1;
    current_ = row;
    model_->mark(row);
    const int shown = model_->viewRow(row);
    QItemSelectionModel* sm = view_->selectionModel();
    const auto quiet = this->quiet();
    // The current row has no view row, so a leftover selection would highlight the wrong one.
    if (shown < 0) {
        if (sm->currentIndex().isValid() || sm->hasSelection()) sm->clear();
        return;
    }
    // The current column is kept across rows; without one the leftmost column as shown is taken.
    int col = sm->currentIndex().isValid() ? sm->currentIndex().column() : view_->horizontalHeader()->logicalIndex(0);
    if (col < 0 || col >= model_->columnCount()) col = 0;
    const QModelIndex idx = model_->viewIndex(shown, col);
    if (sm->currentIndex() != idx || !sm->isRowSelected(shown, view_->rootIndex())) {
        // With auto scroll on, setCurrentIndex would scroll at once, before the queued scroll.
        const bool autoScroll = view_->hasAutoScroll();
        view_->setAutoScroll(false);
        sm->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view_->setAutoScroll(autoScroll);
    }
}

// Scrolls the highlighted row into view, keeping the horizontal position.
void GridCursor::scrollToCurrent()
{
    scrollPending_ = false;
    if (model_->windowed()) {
        pager_->ensureVisible(current_);
        return;
    }
    const QModelIndex idx = view_->selectionModel()->currentIndex();
    if (!idx.isValid()) return;
    QScrollBar* hs = view_->horizontalScrollBar();
    // EnsureVisible may also scroll sideways to the current cell.
    const int keep = hs->value();
    view_->scrollTo(idx, QAbstractItemView::EnsureVisible);
    hs->setValue(keep);
}

void GridCursor::pick(int row)
{
    TADOQuery* ds = link_->openDataSet();
    if (!ds || row < 0 || row >= ds->RecordCount()) {
        sync();
        return;
    }
    if (ds->RecNo() != row) ds->setRecNo(row);
    // A dataset that stayed on its old row, or a mark that did not follow, both need the highlight
    // placed again.
    if (ds->RecNo() != row || model_->marked() != row) sync();
}

}  // namespace qu::grid_detail
