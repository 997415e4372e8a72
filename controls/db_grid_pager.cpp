#include "controls/db_grid_pager.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdlib>

#include "controls/db_grid_model.h"
#include "controls/db_grid_view.h"

namespace qu::grid_detail {

GridPager::GridPager(GridModel* model, GridView* view, QWidget* barParent, int threshold)
    : QObject(barParent), model_(model), view_(view), threshold_(threshold)
{
    bar_ = new SteadyScrollBar(Qt::Vertical, barParent);
    bar_->setObjectName(QStringLiteral("WindowScrollBar"));
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->hide();
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (model_->windowed() && value != model_->offset()) setOffset(value);
    });
    // The window is the view's vertical position; its own stays at the top.
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (model_->windowed() && value != 0) view_->verticalScrollBar()->setValue(0);
    });
}

bool GridPager::setThreshold(int rows)
{
    rows = std::max(0, rows);
    if (rows == threshold_) return false;
    threshold_ = rows;
    return (model_->rows() > rows) != model_->windowed();
}

int GridPager::maxOffset(int rows) const { return std::max(0, rows - pageRows_); }

int GridPager::countAt(int rows, int offset) const { return std::min(pageRows_ + 1, rows - offset); }

void GridPager::updatePageRows()
{
    const int rowHeight = std::max(1, view_->verticalHeader()->defaultSectionSize());
    pageRows_ = std::max(1, view_->viewport()->height() / rowHeight);
}

void GridPager::endReset(int rows, int currentRow)
{
    const bool windowed = rows > threshold_;
    int offset = 0, count = 0;
    if (windowed) {
        updatePageRows();
        if (currentRow >= pageRows_) offset = currentRow - pageRows_ + 1;
        offset = std::clamp(offset, 0, maxOffset(rows));
        count = countAt(rows, offset);
    }
    model_->finishReset(rows, windowed, offset, count);
    // The reset put the view back on the top level; in windowed mode its
    // vertical header is laid out for the window's rows at once.
    view_->setRootIndex(model_->windowNode());
    view_->setVerticalScrollBarPolicy(windowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (windowed) {
        view_->verticalHeader()->doItemsLayout();
        view_->verticalScrollBar()->setValue(0);
        const QSignalBlocker block(bar_);
        bar_->setRange(0, maxOffset(rows));
        bar_->setPageStep(pageRows_);
        bar_->setSingleStep(1);
        bar_->setValue(offset);
    }
    bar_->setVisible(windowed);
}

void GridPager::move(int rows, int offset, int firstChanged)
{
    const int max = maxOffset(rows);
    if (offset > max || offset < 0) firstChanged = 0;
    offset = std::clamp(offset, 0, max);
    const int count = countAt(rows, offset);
    // Rows leaving the window can take the view's current index with them;
    // the view then moves it, which is no move of the user's.
    const bool wasMoving = moving_;
    moving_ = true;
    model_->setWindow(rows, offset, count, firstChanged);
    moving_ = wasMoving;
    const QSignalBlocker block(bar_);
    bar_->setRange(0, max);
    bar_->setPageStep(pageRows_);
    bar_->setValue(offset);
}

// A move by less than a page keeps the rows still in view as they are
// drawn: their pixels move, and only the rows coming into view are drawn.
void GridPager::setOffset(int offset)
{
    if (!model_->windowed()) return;
    const int rows = model_->rows();
    offset = std::clamp(offset, 0, maxOffset(rows));
    const int shift = offset - model_->offset();
    const int count = model_->windowCount();
    if (shift != 0 && std::abs(shift) < pageRows_) {
        // Moved up, the rows that were below the window's last row show
        // records now.
        view_->scrollRows(shift, countAt(rows, offset));
        move(rows, offset, std::max(0, count - std::max(shift, 0)));
    } else {
        move(rows, offset, shift == 0 ? count : 0);
    }
    emit moved();
}

void GridPager::ensureVisible(int row)
{
    if (!model_->windowed() || row < 0 || row >= model_->rows()) return;
    int offset = model_->offset();
    if (row < offset) offset = row;
    else if (row >= offset + pageRows_) offset = row - pageRows_ + 1;
    if (offset != model_->offset()) setOffset(offset);
}

void GridPager::updateGeometry()
{
    if (!model_->windowed()) return;
    const int before = pageRows_;
    updatePageRows();
    if (pageRows_ == before && model_->windowCount() == countAt(model_->rows(), model_->offset())) return;
    move(model_->rows(), model_->offset(), model_->windowCount());
    emit moved();
}

}  // namespace qu::grid_detail
