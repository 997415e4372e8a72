// The grid itself: columns, rows and the current row, the window over large
// results, deletion by key and the fonts. Its pieces live beside it: the
// model (db_grid_model), the view with its row indicator (db_grid_view), the
// footers with the sum list (db_grid_footer) and the find dialog
// (db_grid_find).
#include "controls/db_grid.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "controls/db_grid_delegate.h"
#include "controls/db_grid_find.h"
#include "controls/db_grid_footer.h"
#include "controls/db_grid_model.h"
#include "controls/db_grid_view.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/schema.h"

namespace qu {


using grid_detail::FindDialog;
using grid_detail::FooterBar;
using grid_detail::GridModel;
using grid_detail::GridView;

DBGrid::DBGrid(QWidget* parent) : QWidget(parent)
{
    view_ = new GridView(this);
    model_ = new GridModel(this);
    footer_ = new FooterBar(this);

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
    h->setSectionsMovable(ehOptions_);
    h->setHighlightSections(false);
    h->setSectionsClickable(false);
    // The titles show nothing of the selection, yet with the view's
    // selection model every move of the current row repainted them all (a
    // whole row is selected, so every title's section counts as touched).
    h->setSelectionModel(new QItemSelectionModel(model_, h));

    auto* ind = new grid_detail::IndicatorHeader(view_);
    view_->setIndicator(ind);
    ind->setSectionResizeMode(QHeaderView::Fixed);
    ind->setSectionsClickable(false);
    ind->setHighlightSections(false);
    ind->setMinimumWidth(grid_detail::IndicatorHeader::kWidth);

    view_->setVerticalScrollBar(new grid_detail::SteadyScrollBar(Qt::Vertical, view_));
    view_->setHorizontalScrollBar(new grid_detail::SteadyScrollBar(Qt::Horizontal, view_));
    windowBar_ = new grid_detail::SteadyScrollBar(Qt::Vertical, this);
    windowBar_->setObjectName(QStringLiteral("WindowScrollBar"));
    windowBar_->setFocusPolicy(Qt::NoFocus);
    windowBar_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(view_, 1);
    body->addWidget(windowBar_);
    layout->addLayout(body, 1);
    layout->addWidget(footer_);
    footer_->hide();

    setFocusProxy(view_);
    applyFonts();

    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (syncing_ || !current.isValid()) return;
                userMovedTo(model_->datasetRow(current));
            });
    connect(h, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (!applyingHeader_ && logical >= 0 && logical < int(columns_.size())) columns_[size_t(logical)].width = size;
        footer_->update();
    });
    connect(h, &QHeaderView::sectionMoved, footer_, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::geometriesChanged, footer_, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::sectionCountChanged, footer_, qOverload<>(&QWidget::update));
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, footer_, qOverload<>(&QWidget::update));
    connect(windowBar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (model_->windowed() && value != model_->offset()) setWindowOffset(value);
    });
    // The window is the view's vertical position; its own stays at the top.
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (model_ && model_->windowed() && value != 0) view_->verticalScrollBar()->setValue(0);
    });
    view_->viewport()->installEventFilter(this);
}

DBGrid::~DBGrid()
{
    // The children go while the grid's own members still exist: the view's
    // and the header's signals on the way out reach the grid.
    unbind();
    delete find_;
    find_ = nullptr;
    delete footer_;
    footer_ = nullptr;
    disconnect(view_->selectionModel(), nullptr, this, nullptr);
    disconnect(view_->horizontalHeader(), nullptr, this, nullptr);
    disconnect(view_->verticalScrollBar(), nullptr, this, nullptr);
    disconnect(windowBar_, nullptr, this, nullptr);
    view_->viewport()->removeEventFilter(this);
    delete view_;
    view_ = nullptr;
    delete model_;
    model_ = nullptr;
}

QTableView* DBGrid::view() const { return view_; }

TDataSource* DBGrid::dataSource() const { return source_.data(); }

TADOQuery* DBGrid::dataSet() const { return ds_.data(); }

void DBGrid::setDataSource(TDataSource* source)
{
    unbind();
    source_ = source;
    ds_ = source ? source->DataSet() : nullptr;
    bind();
    reload();
}

void DBGrid::bind()
{
    TADOQuery* ds = ds_.data();
    if (!ds) return;
    links_.push_back(connect(ds, &TADOQuery::opened, this, &DBGrid::onOpened));
    links_.push_back(connect(ds, &TADOQuery::closed, this, &DBGrid::onClosed));
    links_.push_back(connect(ds, &TADOQuery::currentChanged, this, &DBGrid::onCurrentChanged));
    links_.push_back(connect(ds, &TADOQuery::rowInserted, this, &DBGrid::onRowInserted));
    links_.push_back(connect(ds, &TADOQuery::rowChanged, this, &DBGrid::onRowChanged));
    links_.push_back(connect(ds, &TADOQuery::aboutToRemoveRow, this, &DBGrid::onAboutToRemoveRow));
    links_.push_back(connect(ds, &TADOQuery::rowRemoved, this, &DBGrid::onRowRemoved));
    links_.push_back(connect(ds, &TADOQuery::rowsReplaced, this, &DBGrid::onRowsReplaced));
    // The data module goes before the window: show nothing from then on.
    links_.push_back(connect(ds, &QObject::destroyed, this, [this] {
        unbind();
        ds_ = nullptr;
        reload();
    }));
}

void DBGrid::unbind()
{
    for (const QMetaObject::Connection& c : links_) disconnect(c);
    links_.clear();
}

// ---- columns ----

void DBGrid::addColumn(const QString& fieldName, int width)
{
    const std::vector<int> order = designed_ ? currentVisualOrder() : std::vector<int>();
    syncing_ = true;
    applyingHeader_ = true;
    model_->startReset();
    if (!designed_) columns_.clear();
    designed_ = true;
    columns_.push_back(Column{fieldName, width, QString()});
    resolveFields();
    const TADOQuery* ds = ds_.data();
    endRowsReset(ds && ds->Active() ? ds->RecordCount() : 0);
    applyingHeader_ = false;
    syncing_ = false;
    applyHeaderState(order);
    if (sumActive_) recomputeSums();
    syncHighlight();
    footer_->update();
}

int DBGrid::columnCount() const { return int(columns_.size()); }

void DBGrid::setColumnWidth(int column, int width)
{
    if (column < 0 || column >= int(columns_.size())) return;
    columns_[size_t(column)].width = width;
    applyingHeader_ = true;
    view_->horizontalHeader()->resizeSection(column, width);
    applyingHeader_ = false;
    footer_->update();
}

void DBGrid::setColumnSample(int column, const QString& sample)
{
    if (column < 0 || column >= int(columns_.size())) return;
    columns_[size_t(column)].sample = sample;
    fitColumns();
}

void DBGrid::fitColumns()
{
    QHeaderView* h = view_->horizontalHeader();
    const QFontMetrics cells(view_->font());
    // The cell delegate's text margins and the grid line.
    const int margin = 2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1) + 1;
    applyingHeader_ = true;
    for (int i = 0; i < int(columns_.size()) && i < h->count(); ++i) {
        Column& c = columns_[size_t(i)];
        int need = h->sectionSizeHint(i);
        if (!c.sample.isEmpty()) need = std::max(need, cells.horizontalAdvance(c.sample) + margin);
        if (c.width >= need) continue;
        c.width = need;
        h->resizeSection(i, need);
    }
    applyingHeader_ = false;
    footer_->update();
}

int DBGrid::columnWidth(int column) const
{
    if (column < 0 || column >= int(columns_.size())) return 0;
    return columns_[size_t(column)].width;
}

QString DBGrid::columnFieldName(int column) const
{
    if (column < 0 || column >= int(columns_.size())) return QString();
    return columns_[size_t(column)].fieldName;
}

QString DBGrid::columnTitle(int column) const { return columnFieldName(column); }

std::vector<DBGrid::ExportColumn> DBGrid::visibleColumns() const
{
    std::vector<ExportColumn> out;
    const QHeaderView* h = view_->horizontalHeader();
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (logical < 0 || logical >= int(columns_.size()) || h->isSectionHidden(logical)) continue;
        out.push_back(ExportColumn{columnTitle(logical), columnFieldName(logical)});
    }
    return out;
}

std::vector<int> DBGrid::currentVisualOrder() const
{
    std::vector<int> order;
    const QHeaderView* h = view_->horizontalHeader();
    for (int visual = 0; visual < h->count(); ++visual) order.push_back(h->logicalIndex(visual));
    return order;
}

// Widths, and for designed columns the order the user dragged them into,
// survive the model resets of every open.
void DBGrid::applyHeaderState(const std::vector<int>& visualOrder)
{
    QHeaderView* h = view_->horizontalHeader();
    applyingHeader_ = true;
    for (int i = 0; i < int(columns_.size()) && i < h->count(); ++i) h->resizeSection(i, columns_[size_t(i)].width);
    int v = 0;
    for (int logical : visualOrder) {
        if (logical < 0 || logical >= h->count()) continue;
        const int from = h->visualIndex(logical);
        if (from != v) h->moveSection(from, v);
        ++v;
    }
    applyingHeader_ = false;
    fitColumns();
}

int DBGrid::fieldOf(int column) const
{
    if (column < 0 || column >= int(fields_.size())) return -1;
    return fields_[size_t(column)];
}

void DBGrid::rebuildAutoColumns()
{
    columns_.clear();
    fields_.clear();
    const Snapshot* snap = ds_ && ds_->Active() ? ds_->snapshot() : nullptr;
    if (!snap) return;
    for (int i = 0; i < snap->columnCount(); ++i) {
        const std::string& name = snap->columns()[size_t(i)].name;
        if (name == schema::kKeyColumn) continue;
        columns_.push_back(Column{QString::fromStdString(name), kDefaultColumnWidth, QString()});
        fields_.push_back(i);
    }
}

void DBGrid::resolveFields()
{
    fields_.assign(columns_.size(), -1);
    const Snapshot* snap = ds_ && ds_->Active() ? ds_->snapshot() : nullptr;
    if (!snap) return;
    for (size_t i = 0; i < columns_.size(); ++i) fields_[i] = snap->columnIndex(columns_[i].fieldName.toStdString());
}

// ---- rows and the current row ----

void DBGrid::reload()
{
    const std::vector<int> order = designed_ ? currentVisualOrder() : std::vector<int>();
    const TADOQuery* ds = ds_.data();
    const bool active = ds && ds->Active();
    syncing_ = true;
    applyingHeader_ = true;
    model_->startReset();
    if (designed_) resolveFields();
    else rebuildAutoColumns();
    endRowsReset(active ? ds->RecordCount() : 0);
    applyingHeader_ = false;
    syncing_ = false;
    applyHeaderState(order);
    recomputeSums();
    syncHighlight();
    if (find_) find_->refreshColumns();
    footer_->update();
}

void DBGrid::onOpened() { reload(); }

// The rows read again (another copy's work, F5): shown anew, scrolled where
// they were.
void DBGrid::onRowsReplaced()
{
    const int windowAt = windowBar_->value();
    const int scrolled = view_->verticalScrollBar()->value();
    const int across = view_->horizontalScrollBar()->value();
    reload();
    if (model_->windowed()) windowBar_->setValue(windowAt);
    else view_->verticalScrollBar()->setValue(scrolled);
    view_->horizontalScrollBar()->setValue(across);
}

void DBGrid::onClosed() { reload(); }

void DBGrid::onCurrentChanged(int)
{
    if (held_ == 0) syncHighlight();
}

void DBGrid::beginUpdate()
{
    if (held_++ == 0) setUpdatesEnabled(false);
}

void DBGrid::endUpdate()
{
    if (held_ == 0 || --held_ > 0) return;
    setUpdatesEnabled(true);
    syncHighlight();
}

int DBGrid::currentRow() const
{
    if (model_->windowed()) return current_;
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
        setWindowOffset(row);
        return;
    }
    // The rows are counted for the scroll bar at once, not when the view
    // next lays itself out (after a reopen the bar's range is still that of
    // the rows before).
    view_->doItemsLayout();
    view_->verticalScrollBar()->setValue(row);
}

void DBGrid::setWindowThreshold(int rows)
{
    rows = std::max(0, rows);
    if (rows == windowThreshold_) return;
    windowThreshold_ = rows;
    if ((model_->rows() > rows) == model_->windowed()) return;
    syncing_ = true;
    model_->startReset();
    endRowsReset(model_->rows());
    syncing_ = false;
    syncHighlight();
}

// ---- the window ----

int DBGrid::maxWindowOffset(int rows) const { return std::max(0, rows - pageRows_); }

int DBGrid::windowCountAt(int rows, int offset) const { return std::min(pageRows_ + 1, rows - offset); }

void DBGrid::updatePageRows()
{
    const int rowHeight = std::max(1, view_->verticalHeader()->defaultSectionSize());
    pageRows_ = std::max(1, view_->viewport()->height() / rowHeight);
}

// Ends a reset of the model begun by the caller, with `rows` rows, in
// windowed mode above the threshold; the window starts where it shows the
// dataset's current row.
void DBGrid::endRowsReset(int rows)
{
    const bool windowed = rows > windowThreshold_;
    int offset = 0, count = 0;
    if (windowed) {
        updatePageRows();
        const TADOQuery* ds = ds_.data();
        const int cur = ds && ds->Active() ? ds->RecNo() : -1;
        if (cur >= pageRows_) offset = cur - pageRows_ + 1;
        offset = std::clamp(offset, 0, maxWindowOffset(rows));
        count = windowCountAt(rows, offset);
    }
    model_->finishReset(rows, windowed, offset, count);
    // The reset put the view back on the top level; in windowed mode its
    // vertical header is laid out for the window's rows at once.
    view_->setRootIndex(model_->windowNode());
    view_->setVerticalScrollBarPolicy(windowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (windowed) {
        view_->verticalHeader()->doItemsLayout();
        view_->verticalScrollBar()->setValue(0);
        const QSignalBlocker block(windowBar_);
        windowBar_->setRange(0, maxWindowOffset(rows));
        windowBar_->setPageStep(pageRows_);
        windowBar_->setSingleStep(1);
        windowBar_->setValue(offset);
    }
    windowBar_->setVisible(windowed);
}

// The dataset holds `rows`; the window is to start at `offset` (kept in
// range) and shows other records than before from its row `firstChanged`.
void DBGrid::moveWindow(int rows, int offset, int firstChanged)
{
    const int max = maxWindowOffset(rows);
    if (offset > max || offset < 0) firstChanged = 0;
    offset = std::clamp(offset, 0, max);
    const int count = windowCountAt(rows, offset);
    // Rows leaving the window can take the view's current index with them;
    // the view then moves it, which is no move of the user's.
    const bool wasSyncing = syncing_;
    syncing_ = true;
    model_->setWindow(rows, offset, count, firstChanged);
    syncing_ = wasSyncing;
    const QSignalBlocker block(windowBar_);
    windowBar_->setRange(0, max);
    windowBar_->setPageStep(pageRows_);
    windowBar_->setValue(offset);
}

// The scroll bar, the wheel or the keys moved the window. A move by less
// than a page keeps the rows still in view as they are drawn: their pixels
// move, and only the rows coming into view are drawn.
void DBGrid::setWindowOffset(int offset)
{
    if (!model_->windowed()) return;
    const int rows = model_->rows();
    offset = std::clamp(offset, 0, maxWindowOffset(rows));
    const int shift = offset - model_->offset();
    const int count = model_->windowCount();
    if (shift != 0 && std::abs(shift) < pageRows_) {
        // Moved up, the rows that were below the window's last row show
        // records now.
        view_->scrollRows(shift, windowCountAt(rows, offset));
        moveWindow(rows, offset, std::max(0, count - std::max(shift, 0)));
    } else {
        moveWindow(rows, offset, shift == 0 ? count : 0);
    }
    placeHighlight();
}

// Moves the window the least that shows `row` wholly.
void DBGrid::ensureRowVisible(int row)
{
    if (!model_->windowed() || row < 0 || row >= model_->rows()) return;
    int offset = model_->offset();
    if (row < offset) offset = row;
    else if (row >= offset + pageRows_) offset = row - pageRows_ + 1;
    if (offset != model_->offset()) setWindowOffset(offset);
}

// The viewport's height decides how many rows the window shows.
void DBGrid::updateWindowGeometry()
{
    if (!model_->windowed()) return;
    const int before = pageRows_;
    updatePageRows();
    if (pageRows_ == before && model_->windowCount() == windowCountAt(model_->rows(), model_->offset()))
        return;
    moveWindow(model_->rows(), model_->offset(), model_->windowCount());
    placeHighlight();
}

// Puts the highlight and the row indicator on the dataset's current row at
// once; scrolling it into view waits for the event loop, so that a walk
// over many rows in one handler scrolls once, not once per row.
void DBGrid::syncHighlight()
{
    placeHighlight();
    if (current_ >= 0 && !scrollPending_ && !pointing_) {
        scrollPending_ = true;
        QMetaObject::invokeMethod(this, [this] { scrollToCurrent(); }, Qt::QueuedConnection);
    }
}

// In windowed mode the highlight is shown while the current row is inside
// the window.
void DBGrid::placeHighlight()
{
    const TADOQuery* ds = ds_.data();
    int row = ds && ds->Active() ? ds->RecNo() : -1;
    if (row >= model_->rows()) row = -1;
    if (model_->columnCount() == 0) row = -1;
    current_ = row;
    model_->mark(row);
    const int shown = model_->viewRow(row);
    QItemSelectionModel* sm = view_->selectionModel();
    syncing_ = true;
    if (shown < 0) {
        if (sm->currentIndex().isValid() || sm->hasSelection()) sm->clear();
    } else {
        int col = sm->currentIndex().isValid() ? sm->currentIndex().column() : view_->horizontalHeader()->logicalIndex(0);
        if (col < 0 || col >= model_->columnCount()) col = 0;
        const QModelIndex idx = model_->viewIndex(shown, col);
        if (sm->currentIndex() != idx || !sm->isRowSelected(shown, view_->rootIndex())) {
            const bool autoScroll = view_->hasAutoScroll();
            view_->setAutoScroll(false);
            sm->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            view_->setAutoScroll(autoScroll);
        }
    }
    syncing_ = false;
}

// Scrolls the highlighted row into view, keeping the horizontal position.
void DBGrid::scrollToCurrent()
{
    scrollPending_ = false;
    if (model_->windowed()) {
        ensureRowVisible(current_);
        return;
    }
    const QModelIndex idx = view_->selectionModel()->currentIndex();
    if (!idx.isValid()) return;
    QScrollBar* hs = view_->horizontalScrollBar();
    const int keep = hs->value();
    view_->scrollTo(idx, QAbstractItemView::EnsureVisible);
    hs->setValue(keep);
}

// A row picked in the grid becomes the dataset's current row; if the dataset
// refuses (a row is being added or changed), the highlight goes back.
void DBGrid::userMovedTo(int row)
{
    TADOQuery* ds = ds_.data();
    if (!ds || !ds->Active() || row < 0 || row >= ds->RecordCount()) {
        syncHighlight();
        return;
    }
    if (ds->RecNo() != row) ds->setRecNo(row);
    if (ds->RecNo() != row || model_->marked() != row) syncHighlight();
}

void DBGrid::onRowInserted(int row)
{
    const TADOQuery* ds = ds_.data();
    if (!ds || !ds->Active()) return;
    const int count = ds->RecordCount();
    const bool oneMore = row >= 0 && row <= model_->rows() && model_->rows() + 1 == count;
    const bool windowed = count > windowThreshold_;
    syncing_ = true;
    if (oneMore && windowed && model_->windowed()) {
        // Above the window the window moves with its records; inside it the
        // rows from the new one on show other records; below it nothing shows.
        const int offset = model_->offset();
        if (row < offset) moveWindow(count, offset + 1, model_->windowCount());
        else if (row == offset + pageRows_ && row == ds->RecNo() && held_ == 0 && pageRows_ > 1) {
            // The new current record right under the last whole row (an
            // append at the end): the window moves on by one row at once,
            // as it would to show the current row, and the rows above keep
            // their pixels; the last whole row is the new record.
            view_->scrollRows(1, windowCountAt(count, offset + 1));
            moveWindow(count, offset + 1, pageRows_ - 1);
        } else moveWindow(count, offset, row - offset);
    } else if (oneMore && !windowed && !model_->windowed()) {
        view_->noteRowsChangeFrom(row);
        model_->insertOne(row);
    } else {
        model_->startReset();
        endRowsReset(count);
    }
    syncing_ = false;
    const Snapshot* snap = ds_ && ds_->Active() ? ds_->snapshot() : nullptr;
    if (sumActive_ && snap && row >= 0) sums_.rowAdded(*snap, size_t(row), sumFields());
    syncHighlight();
    footer_->update();
}

void DBGrid::onRowChanged(int row, const std::vector<Value>& before)
{
    model_->rowChangedAt(row);
    const Snapshot* snap = ds_ && ds_->Active() ? ds_->snapshot() : nullptr;
    if (sumActive_ && snap && row >= 0) sums_.rowChanged(*snap, size_t(row), before, sumFields());
    syncHighlight();
    footer_->update();
}

void DBGrid::onAboutToRemoveRow(int row)
{
    // The row's values are taken now, while it is still there, and taken off
    // the sums once the delete has gone through.
    const Snapshot* snap = ds_ && ds_->Active() ? ds_->snapshot() : nullptr;
    if (sumActive_ && snap && row >= 0) sums_.rowAboutToBeRemoved(*snap, size_t(row), sumFields());
}

void DBGrid::onRowRemoved(int row)
{
    if (row >= 0) sums_.rowRemoved(size_t(row));
    const TADOQuery* ds = ds_.data();
    const int count = ds && ds->Active() ? ds->RecordCount() : 0;
    const bool oneLess = row >= 0 && row < model_->rows() && model_->rows() - 1 == count;
    const bool windowed = count > windowThreshold_;
    syncing_ = true;
    if (oneLess && windowed && model_->windowed()) {
        const int offset = model_->offset();
        if (row < offset) moveWindow(count, offset - 1, model_->windowCount());
        else moveWindow(count, offset, row - offset);
    } else if (oneLess && !windowed && !model_->windowed()) {
        view_->noteRowsChangeFrom(row);
        model_->removeOne(row);
    } else {
        model_->startReset();
        endRowsReset(count);
    }
    syncing_ = false;
    syncHighlight();
    footer_->update();
}

// ---- keyboard deletion and options ----

void DBGrid::deleteCurrent()
{
    TADOQuery* ds = ds_.data();
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    if (!prompter().okCancel(QStringLiteral("删除这条记录？"))) return;
    try {
        ds->Delete();
    } catch (const std::exception& e) {
        prompter().error(QString::fromUtf8(e.what()));
    }
}

void DBGrid::setEhOptions(bool on)
{
    ehOptions_ = on;
    view_->horizontalHeader()->setSectionsMovable(on);
    if (!on && find_) find_->hide();
}

// ---- look ----

// Titles and footers use a 16-pixel font; rows are as high as the cell font
// needs, all alike.
void DBGrid::applyFonts()
{
    QFont title = font();
    title.setPixelSize(16);
    view_->horizontalHeader()->setFont(title);
    footer_->setFont(title);
    view_->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
    view_->verticalHeader()->setMinimumSectionSize(4);
    footer_->setFixedHeight(footerRows_ * footer_->lineHeight());
    updateWindowGeometry();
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
        updateWindowGeometry();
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