// The grid itself puts its parts together and carries the dataset's
// changes to them: the binding (db_grid_link), the columns
// (db_grid_columns), the model (db_grid_model), the view with its row
// indicator (db_grid_view), the window over large results (db_grid_pager),
// the highlight (db_grid_cursor), the footers with the sum list
// (db_grid_footer) and the find dialog (db_grid_find).
#include "controls/db_grid.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "controls/db_grid_columns.h"
#include "controls/db_grid_cursor.h"
#include "controls/db_grid_delegate.h"
#include "controls/db_grid_find.h"
#include "controls/db_grid_footer.h"
#include "controls/db_grid_link.h"
#include "controls/db_grid_model.h"
#include "controls/db_grid_pager.h"
#include "controls/db_grid_view.h"
#include "controls/prompter.h"
#include "data/dataset.h"

namespace qu {

using grid_detail::FooterBar;
using grid_detail::GridColumns;
using grid_detail::GridCursor;
using grid_detail::GridLink;
using grid_detail::GridModel;
using grid_detail::GridPager;
using grid_detail::GridView;

DBGrid::DBGrid(QWidget* parent) : QWidget(parent)
{
    link_ = new GridLink(this);
    columns_ = std::make_unique<GridColumns>(kDefaultColumnWidth);
    view_ = new GridView(this);
    model_ = new GridModel(columns_.get(), link_, this);

    view_->setModel(model_);
    view_->setItemDelegate(new grid_detail::CellDelegate(model_, view_));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setShowGrid(true);
    view_->setWordWrap(false);
    view_->setCornerButtonEnabled(false);
    view_->setTabKeyNavigation(false);
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    QHeaderView* h = view_->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setStretchLastSection(false);
    h->setDefaultSectionSize(kDefaultColumnWidth);
    h->setMinimumSectionSize(4);
    h->setSectionsMovable(true);
    h->setHighlightSections(false);
    h->setSectionsClickable(false);
    // The titles show nothing of the selection, yet with the view's
    // selection model every move of the current row repainted them all (a
    // whole row is selected, so every title's section counts as touched).
    h->setSelectionModel(new QItemSelectionModel(model_, h));
    columns_->setHeader(h);

    auto* ind = new grid_detail::IndicatorHeader(view_);
    view_->setIndicator(ind);
    ind->setSectionResizeMode(QHeaderView::Fixed);
    ind->setSectionsClickable(false);
    ind->setHighlightSections(false);
    ind->setMinimumWidth(grid_detail::IndicatorHeader::kWidth);
    model_->setIndicator(ind);

    view_->setVerticalScrollBar(new grid_detail::SteadyScrollBar(Qt::Vertical, view_));
    view_->setHorizontalScrollBar(new grid_detail::SteadyScrollBar(Qt::Horizontal, view_));
    pager_ = new GridPager(model_, view_, this, kDefaultWindowThreshold);
    cursor_ = new GridCursor(link_, model_, view_, pager_, this);
    view_->setParts(link_, cursor_, pager_);
    footer_ = new FooterBar(columns_.get(), link_, view_, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(view_, 1);
    body->addWidget(pager_->bar());
    layout->addLayout(body, 1);
    layout->addWidget(footer_);
    footer_->hide();

    setFocusProxy(view_);
    applyFonts();

    connect(view_, &GridView::deleteKey, this, &DBGrid::deleteCurrent);
    connect(view_, &GridView::findKey, this, &DBGrid::openFindDialog);
    connect(view_, &GridView::cellClicked, this, &DBGrid::cellClicked);
    connect(view_, &GridView::areaDoubleClicked, this, &DBGrid::doubleClicked);
    connect(view_, &GridView::rowDoubleClicked, this, &DBGrid::rowDoubleClicked);

    connect(link_, &GridLink::opened, this, &DBGrid::reload);
    connect(link_, &GridLink::closed, this, &DBGrid::reload);
    connect(link_, &GridLink::lost, this, &DBGrid::reload);
    connect(link_, &GridLink::currentChanged, this, [this] {
        if (!cursor_->held()) cursor_->sync();
    });
    connect(link_, &GridLink::rowInserted, this, &DBGrid::onRowInserted);
    connect(link_, &GridLink::rowChanged, this, [this](int row, const std::vector<Value>& before) {
        model_->rowChangedAt(row);
        footer_->rowChanged(row, before);
        cursor_->sync();
        footer_->update();
    });
    connect(link_, &GridLink::aboutToRemoveRow, footer_, &FooterBar::rowAboutToBeRemoved);
    connect(link_, &GridLink::rowRemoved, this, &DBGrid::onRowRemoved);
    connect(link_, &GridLink::rowsReplaced, this, &DBGrid::onRowsReplaced);
    connect(link_, &GridLink::rowsAppended, this, &DBGrid::onRowsAppended);
    // The sums are no longer marked once the read behind has ended.
    connect(link_, &GridLink::readProgress, this, [this](int percent) {
        if (percent == 100) footer_->update();
    });
    view_->viewport()->installEventFilter(this);
}

DBGrid::~DBGrid()
{
    // The children go while the parts still exist: the view's and the
    // header's signals on the way out reach them.
    link_->unbind();
    delete find_;
    find_ = nullptr;
    delete footer_;
    footer_ = nullptr;
    disconnect(view_->selectionModel(), nullptr, cursor_, nullptr);
    disconnect(view_->verticalScrollBar(), nullptr, pager_, nullptr);
    disconnect(pager_->bar(), nullptr, pager_, nullptr);
    view_->viewport()->removeEventFilter(this);
    delete view_;
    view_ = nullptr;
    delete model_;
    model_ = nullptr;
}

QTableView* DBGrid::view() const { return view_; }

TDataSource* DBGrid::dataSource() const { return link_->dataSource(); }

TADOQuery* DBGrid::dataSet() const { return link_->dataSet(); }

void DBGrid::setDataSource(TDataSource* source)
{
    link_->setDataSource(source);
    reload();
}

// ---- columns ----

void DBGrid::addColumn(const QString& fieldName, int width)
{
    const std::vector<int> order = columns_->designed() ? columns_->visualOrder() : std::vector<int>();
    {
        const auto quiet = cursor_->quiet();
        const auto laying = columns_->laying();
        model_->startReset();
        columns_->add(fieldName, width);
        columns_->follow(link_->snapshot());
        endRowsReset(link_->recordCount());
    }
    columns_->applyToHeader(order);
    fitColumns();
    if (footer_->sumsActive()) footer_->recompute();
    cursor_->sync();
    footer_->update();
}

int DBGrid::columnCount() const { return columns_->count(); }

void DBGrid::setColumnWidth(int column, int width)
{
    columns_->setWidth(column, width);
    footer_->update();
}

void DBGrid::setColumnSample(int column, const QString& sample)
{
    if (!columns_->has(column)) return;
    columns_->setSample(column, sample);
    fitColumns();
}

void DBGrid::fitColumns()
{
    // The cell delegate's text margins and the grid line.
    const int margin = 2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1) + 1;
    columns_->fit(QFontMetrics(view_->font()), margin);
    footer_->update();
}

int DBGrid::columnWidth(int column) const { return columns_->has(column) ? columns_->at(column).width : 0; }

QString DBGrid::columnFieldName(int column) const
{
    return columns_->has(column) ? columns_->at(column).fieldName : QString();
}

QString DBGrid::columnTitle(int column) const { return columnFieldName(column); }

std::vector<DBGrid::ExportColumn> DBGrid::visibleColumns() const
{
    std::vector<ExportColumn> out;
    const QHeaderView* h = view_->horizontalHeader();
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (!columns_->has(logical) || h->isSectionHidden(logical)) continue;
        out.push_back(ExportColumn{columnTitle(logical), columnFieldName(logical)});
    }
    return out;
}

// ---- rows and the current row ----

// Widths, and for designed columns the order the user dragged them into,
// survive the model resets of every open.
void DBGrid::reload()
{
    const std::vector<int> order = columns_->designed() ? columns_->visualOrder() : std::vector<int>();
    {
        const auto quiet = cursor_->quiet();
        const auto laying = columns_->laying();
        model_->startReset();
        columns_->follow(link_->snapshot());
        endRowsReset(link_->recordCount());
    }
    columns_->applyToHeader(order);
    fitColumns();
    footer_->recompute();
    cursor_->sync();
    if (find_) find_->refreshColumns();
    footer_->update();
}

void DBGrid::endRowsReset(int rows) { pager_->endReset(rows, link_->recNo()); }

void DBGrid::resetRows(int rows)
{
    model_->startReset();
    endRowsReset(rows);
}

// The rows read again (another copy's work, F5): shown anew, scrolled where
// they were.
void DBGrid::onRowsReplaced()
{
    const int windowAt = pager_->bar()->value();
    const int scrolled = view_->verticalScrollBar()->value();
    const int across = view_->horizontalScrollBar()->value();
    reload();
    if (model_->windowed()) pager_->bar()->setValue(windowAt);
    else view_->verticalScrollBar()->setValue(scrolled);
    view_->horizontalScrollBar()->setValue(across);
}

// Rows read behind arrived at the end: above the threshold the window
// keeps its place and the scroll bar's range grows; the rows in view stay
// as they are drawn.
void DBGrid::onRowsAppended(int first, int count)
{
    const int rows = link_->recordCount();
    if (!model_->windowed() || rows <= pager_->threshold() || model_->rows() != first) {
        onRowsReplaced();
        return;
    }
    {
        const auto quiet = cursor_->quiet();
        pager_->move(rows, model_->offset(), model_->windowCount());
    }
    for (int r = first; r < first + count; ++r) footer_->rowAdded(r);
    footer_->update();
}

void DBGrid::beginUpdate()
{
    if (cursor_->hold()) setUpdatesEnabled(false);
}

void DBGrid::endUpdate()
{
    if (!cursor_->release()) return;
    setUpdatesEnabled(true);
    cursor_->sync();
}

int DBGrid::currentRow() const
{
    if (model_->windowed()) return cursor_->current();
    const QModelIndex idx = view_->selectionModel()->currentIndex();
    return idx.isValid() ? idx.row() : -1;
}

bool DBGrid::windowed() const { return model_->windowed(); }

int DBGrid::topRow() const
{
    if (model_->rows() == 0) return -1;
    if (model_->windowed()) return model_->offset();
    return std::max(0, view_->rowAt(0));
}

void DBGrid::setTopRow(int row)
{
    if (model_->rows() == 0) return;
    row = std::clamp(row, 0, model_->rows() - 1);
    if (model_->windowed()) {
        pager_->setOffset(row);
        return;
    }
    // The rows are counted for the scroll bar at once, not when the view
    // next lays itself out (after a reopen the bar's range is still that of
    // the rows before).
    view_->doItemsLayout();
    view_->verticalScrollBar()->setValue(row);
}

int DBGrid::windowThreshold() const { return pager_->threshold(); }

void DBGrid::setWindowThreshold(int rows)
{
    if (!pager_->setThreshold(rows)) return;
    {
        const auto quiet = cursor_->quiet();
        resetRows(model_->rows());
    }
    cursor_->sync();
}

void DBGrid::onRowInserted(int row)
{
    const TADOQuery* ds = link_->openDataSet();
    if (!ds) return;
    const int count = ds->RecordCount();
    const bool oneMore = row >= 0 && row <= model_->rows() && model_->rows() + 1 == count;
    const bool windowed = count > pager_->threshold();
    {
        const auto quiet = cursor_->quiet();
        const int pageRows = pager_->pageRows();
        if (oneMore && windowed && model_->windowed()) {
            // Above the window the window moves with its records; inside it
            // the rows from the new one on show other records; below it
            // nothing shows.
            const int offset = model_->offset();
            if (row < offset) pager_->move(count, offset + 1, model_->windowCount());
            else if (row == offset + pageRows && row == ds->RecNo() && !cursor_->held() && pageRows > 1) {
                // The new current record right under the last whole row (an
                // append at the end): the window moves on by one row at
                // once, as it would to show the current row, and the rows
                // above keep their pixels; the last whole row is the new
                // record.
                view_->scrollRows(1, pager_->countAt(count, offset + 1));
                pager_->move(count, offset + 1, pageRows - 1);
            } else pager_->move(count, offset, row - offset);
        } else if (oneMore && !windowed && !model_->windowed()) {
            view_->noteRowsChangeFrom(row);
            model_->insertOne(row);
        } else {
            resetRows(count);
        }
    }
    footer_->rowAdded(row);
    cursor_->sync();
    footer_->update();
}

void DBGrid::onRowRemoved(int row)
{
    footer_->rowRemoved(row);
    const int count = link_->recordCount();
    const bool oneLess = row >= 0 && row < model_->rows() && model_->rows() - 1 == count;
    const bool windowed = count > pager_->threshold();
    {
        const auto quiet = cursor_->quiet();
        if (oneLess && windowed && model_->windowed()) {
            const int offset = model_->offset();
            if (row < offset) pager_->move(count, offset - 1, model_->windowCount());
            else pager_->move(count, offset, row - offset);
        } else if (oneLess && !windowed && !model_->windowed()) {
            view_->noteRowsChangeFrom(row);
            model_->removeOne(row);
        } else {
            resetRows(count);
        }
    }
    cursor_->sync();
    footer_->update();
}

// ---- keyboard deletion and options ----

void DBGrid::deleteCurrent()
{
    TADOQuery* ds = link_->openDataSet();
    if (!ds || ds->IsEmpty()) return;
    if (!prompter().okCancel(QStringLiteral("删除这条记录？"))) return;
    try {
        ds->Delete();
    } catch (const std::exception& e) {
        prompter().error(QString::fromUtf8(e.what()));
    }
}

void DBGrid::setEhOptions(bool on)
{
    view_->setFindKeyEnabled(on);
    view_->horizontalHeader()->setSectionsMovable(on);
    if (!on && find_) find_->hide();
}

bool DBGrid::ehOptions() const { return view_->findKeyEnabled(); }

// ---- footers ----

void DBGrid::setFooterRowCount(int n) { footer_->setRowCount(n); }

int DBGrid::footerRowCount() const { return footer_->rowCount(); }

void DBGrid::setFooter(int column, FooterKind kind, const QString& text) { footer_->setFooter(column, kind, text); }

DBGrid::FooterKind DBGrid::footerKind(int column) const { return footer_->kind(column); }

QString DBGrid::footerText(int column) const { return footer_->text(column); }

void DBGrid::setSumListActive(bool on) { footer_->setSumsActive(on); }

bool DBGrid::sumListActive() const { return footer_->sumsActive(); }

// ---- look ----

// Titles and footers use a 16-pixel font; rows are as high as the cell font
// needs, all alike.
void DBGrid::applyFonts()
{
    QFont title = font();
    title.setPixelSize(16);
    view_->horizontalHeader()->setFont(title);
    footer_->setLineFont(title);
    view_->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
    view_->verticalHeader()->setMinimumSectionSize(4);
    pager_->updateGeometry();
}

bool DBGrid::eventFilter(QObject* watched, QEvent* event)
{
    // The footer cells follow the viewport (a vertical scroll bar coming or
    // going changes its width). A viewport laid out anew while the window
    // was still being shown gets no resize event of its own: its size is
    // taken again when it shows.
    if (view_ && footer_ && watched == view_->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        footer_->update();
        pager_->updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void DBGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) applyFonts();
    // Titles and samples are measured again once the header and the view
    // have their new fonts and style too.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        QMetaObject::invokeMethod(this, &DBGrid::fitColumns, Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

}  // namespace qu
