#include "controls/db_grid.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/decimal.h"
#include "data/schema.h"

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

bool isNumeric(FieldKind k) { return k == FieldKind::Integer || k == FieldKind::Decimal || k == FieldKind::Float; }

}  // namespace

namespace grid_detail {

// The table model: cells come straight from the dataset's snapshot when the
// view asks for them; the model itself only knows how many rows it shows.
//
// Its top level is every dataset row. In windowed mode the view is rooted at
// an extra node (row 0, column 0 of the top level, told apart by its id)
// whose rows are the window: `count_` dataset rows from `offset_`. Only the
// window node's rows are announced then (insert, remove, change), so the
// view's header keeps a few sections whatever the dataset holds; the top
// level follows the dataset's row count without row signals, for code that
// reads cells by dataset row, and never moves the window node.
class GridModel : public QAbstractItemModel {
public:
    enum : quintptr { kCell = 0, kWindowNode = 1, kWindowCell = 2 };

    explicit GridModel(DBGrid* grid) : QAbstractItemModel(grid), g_(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (!parent.isValid()) return rows_;
        return isWindowNode(parent) ? count_ : 0;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return !parent.isValid() || isWindowNode(parent) ? int(g_->columns_.size()) : 0;
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (row < 0 || column < 0 || row >= rowCount(parent) || column >= columnCount(parent)) return {};
        return createIndex(row, column, parent.isValid() ? kWindowCell : kCell);
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        return child.isValid() && child.internalId() == kWindowCell ? windowNode() : QModelIndex();
    }

    QModelIndex windowNode() const { return windowed_ ? createIndex(0, 0, kWindowNode) : QModelIndex(); }
    bool isWindowNode(const QModelIndex& i) const { return windowed_ && i.isValid() && i.internalId() == kWindowNode; }

    // The dataset row of a cell, -1 for none.
    int datasetRow(const QModelIndex& i) const
    {
        if (!i.isValid()) return -1;
        if (i.internalId() == kCell) return i.row();
        if (i.internalId() == kWindowCell && windowed_) return offset_ + i.row();
        return -1;
    }
    // The view's row of a dataset row, -1 when the view does not show it.
    int viewRow(int row) const
    {
        if (!windowed_) return row >= 0 && row < rows_ ? row : -1;
        return row >= offset_ && row < offset_ + count_ ? row - offset_ : -1;
    }
    int viewRows() const { return windowed_ ? count_ : rows_; }
    QModelIndex viewIndex(int row, int column) const { return index(row, column, windowNode()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const int row = datasetRow(index);
        if (row < 0) return {};
        if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole) return {};
        const Snapshot* snap = g_->ds_ ? g_->ds_->snapshot() : nullptr;
        const int field = g_->fieldOf(index.column());
        if (!snap || field < 0 || field >= snap->columnCount()) return {};
        if (role == Qt::TextAlignmentRole) {
            const Qt::Alignment a = isNumeric(snap->columns()[field].kind) ? Qt::AlignRight : Qt::AlignLeft;
            return QVariant::fromValue(a | Qt::AlignVCenter);
        }
        if (size_t(row) >= snap->rowCount()) return {};
        return QString::fromStdString(snap->text(size_t(row), field));
    }

    // Vertical sections are the view's rows (in windowed mode the window's).
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal) {
            if (role == Qt::DisplayRole && section >= 0 && section < int(g_->columns_.size()))
                return g_->columns_[size_t(section)].fieldName;
            if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
            return {};
        }
        if (role == Qt::DisplayRole)
            return marked_ >= 0 && section == viewRow(marked_) ? QStringLiteral("\u25B6") : QString();
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (datasetRow(index) < 0) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }

    void startReset() { beginResetModel(); }
    void finishReset(int rows, bool windowed, int offset, int count)
    {
        rows_ = rows;
        windowed_ = windowed;
        offset_ = windowed ? offset : 0;
        count_ = windowed ? count : 0;
        marked_ = -1;
        endResetModel();
    }
    // Without the window: one row in or out, announced as such.
    void insertOne(int row)
    {
        beginInsertRows(QModelIndex(), row, row);
        ++rows_;
        if (marked_ >= row) ++marked_;
        endInsertRows();
    }
    void removeOne(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        --rows_;
        if (marked_ == row) marked_ = -1;
        else if (marked_ > row) --marked_;
        endRemoveRows();
    }
    // With the window: the dataset now holds `rows`, the window shows `count`
    // rows from `offset`, and from its row `firstChanged` on it shows other
    // records than before. Costs the rows shown at most, never the rows held.
    void setWindow(int rows, int offset, int count, int firstChanged)
    {
        rows_ = rows;
        offset_ = offset;
        if (count > count_) {
            beginInsertRows(windowNode(), count_, count - 1);
            count_ = count;
            endInsertRows();
        } else if (count < count_) {
            beginRemoveRows(windowNode(), count, count_ - 1);
            count_ = count;
            endRemoveRows();
        }
        if (firstChanged < 0) firstChanged = 0;
        if (firstChanged < count_) {
            if (columnCount() > 0)
                emit dataChanged(viewIndex(firstChanged, 0), viewIndex(count_ - 1, columnCount() - 1));
            emit headerDataChanged(Qt::Vertical, firstChanged, count_ - 1);
        }
    }
    // A dataset row's cells changed.
    void rowChangedAt(int row)
    {
        const int v = viewRow(row);
        if (v >= 0 && columnCount() > 0) emit dataChanged(viewIndex(v, 0), viewIndex(v, columnCount() - 1));
    }
    // Moves the row indicator to a dataset row.
    void mark(int row)
    {
        if (row == marked_) return;
        const int old = viewRow(marked_);
        marked_ = row;
        if (old >= 0) emit headerDataChanged(Qt::Vertical, old, old);
        const int now = viewRow(row);
        if (now >= 0) emit headerDataChanged(Qt::Vertical, now, now);
    }
    int marked() const { return marked_; }
    int rows() const { return rows_; }
    bool windowed() const { return windowed_; }
    int offset() const { return offset_; }
    int windowCount() const { return count_; }

private:
    DBGrid* g_;
    int rows_ = 0;
    bool windowed_ = false;
    int offset_ = 0;
    int count_ = 0;
    int marked_ = -1;
};

// The row indicator: a narrow column left of the rows. Its width is fixed,
// so the view never measures the sections' texts (which it would do after
// every move of the marker).
class IndicatorHeader : public QHeaderView {
public:
    static constexpr int kWidth = 16;
    explicit IndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}
    QSize sizeHint() const override { return QSize(kWidth, 0); }
};

// The table view with the grid's keys and mouse rules.
class GridView : public QTableView {
public:
    GridView(DBGrid* grid) : QTableView(grid), g_(grid) {}

    // A cell of the top level (a dataset row) is where the window shows it.
    QRect visualRect(const QModelIndex& index) const override
    {
        const GridModel* m = g_->model_;
        if (m && m->windowed() && index.isValid() && index.model() == m && index.internalId() == GridModel::kCell) {
            const int v = m->viewRow(index.row());
            return v < 0 ? QRect() : QTableView::visualRect(m->viewIndex(v, index.column()));
        }
        return QTableView::visualRect(index);
    }

    // In windowed mode rows come into view by moving the window; the view's
    // own vertical position stays at the top.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override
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

protected:
    void keyPressEvent(QKeyEvent* event) override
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

    // Whole rows are selected, so Home and End go to the first and the last
    // record.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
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

    // Typing letters does not jump to rows (it would scan the whole result).
    void keyboardSearch(const QString&) override {}

    // The wheel moves the window (the current row stays where it is).
    void wheelEvent(QWheelEvent* event) override
    {
        if (g_->model_->windowed() && std::abs(event->angleDelta().y()) >= std::abs(event->angleDelta().x())) {
            QCoreApplication::sendEvent(g_->windowBar_, event);
            event->accept();
            return;
        }
        QTableView::wheelEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        pressOffset_ = g_->model_->offset();
        QTableView::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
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

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        pressOffset_ = g_->model_->offset();
        QTableView::mouseDoubleClickEvent(event);
        if (event->button() != Qt::LeftButton) return;
        const QModelIndex idx = indexAt(event->position().toPoint());
        if (idx.isValid()) g_->userMovedTo(rowAtPress(idx));
        g_->syncHighlight();
        emit g_->doubleClicked();
    }

private:
    // The dataset row under a view row as the window stood when the button
    // went down: a press on the partly shown last row moves the window
    // before the release comes.
    int rowAtPress(const QModelIndex& idx) const
    {
        return g_->model_->windowed() ? pressOffset_ + idx.row() : idx.row();
    }

    // Keys that move the current row through the whole dataset, the window
    // following; true when the key was one of them.
    bool windowKey(int key, Qt::KeyboardModifiers mods)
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

    DBGrid* g_;
    int pressOffset_ = 0;
};

// The footer rows under the table, cell by cell under the table's columns.
class FooterBar : public QWidget {
public:
    explicit FooterBar(DBGrid* grid) : QWidget(grid), g_(grid)
    {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
    }

    int lineHeight() const { return fontMetrics().height() + 6; }

protected:
    void paintEvent(QPaintEvent*) override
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

private:
    DBGrid* g_;
};

// The grid's own search: text, optionally a column, "Find next".
class FindDialog : public QDialog {
public:
    explicit FindDialog(DBGrid* grid) : QDialog(grid), g_(grid)
    {
        setObjectName(QStringLiteral("FindDialog"));
        setWindowTitle(QStringLiteral("Find"));
        auto* form = new QVBoxLayout(this);
        auto* row1 = new QHBoxLayout;
        row1->addWidget(new QLabel(QStringLiteral("Text to find:"), this));
        text = new QLineEdit(this);
        text->setObjectName(QStringLiteral("FindText"));
        row1->addWidget(text, 1);
        form->addLayout(row1);
        auto* row2 = new QHBoxLayout;
        row2->addWidget(new QLabel(QStringLiteral("In column:"), this));
        column = new QComboBox(this);
        column->setObjectName(QStringLiteral("FindColumn"));
        row2->addWidget(column, 1);
        form->addLayout(row2);
        status = new QLabel(this);
        status->setObjectName(QStringLiteral("FindStatus"));
        form->addWidget(status);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        findNext = new QPushButton(QStringLiteral("Find next"), this);
        findNext->setObjectName(QStringLiteral("FindNext"));
        findNext->setDefault(true);
        auto* close = new QPushButton(QStringLiteral("Close"), this);
        close->setObjectName(QStringLiteral("FindClose"));
        buttons->addWidget(findNext);
        buttons->addWidget(close);
        form->addLayout(buttons);
        connect(findNext, &QPushButton::clicked, this, [this] {
            const bool found = g_->findNext(text->text(), column->currentData().toInt());
            status->setText(found ? QString() : QStringLiteral("Text not found."));
        });
        connect(close, &QPushButton::clicked, this, &QDialog::close);
    }

    // The column list as the grid has it now.
    void refreshColumns()
    {
        const int keep = column->currentData().isValid() ? column->currentData().toInt() : -1;
        column->clear();
        column->addItem(QStringLiteral("All columns"), -1);
        QHeaderView* h = g_->view()->horizontalHeader();
        for (int visual = 0; visual < h->count(); ++visual) {
            const int logical = h->logicalIndex(visual);
            if (logical < 0 || h->isSectionHidden(logical)) continue;
            column->addItem(g_->columnTitle(logical), logical);
        }
        const int at = column->findData(keep);
        column->setCurrentIndex(at < 0 ? 0 : at);
        status->clear();
    }

    QLineEdit* text;
    QComboBox* column;
    QLabel* status;
    QPushButton* findNext;

private:
    DBGrid* g_;
};

}  // namespace grid_detail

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

    auto* ind = new grid_detail::IndicatorHeader(view_);
    view_->setVerticalHeader(ind);
    ind->setSectionResizeMode(QHeaderView::Fixed);
    ind->setSectionsClickable(false);
    ind->setHighlightSections(false);
    ind->setMinimumWidth(grid_detail::IndicatorHeader::kWidth);

    windowBar_ = new QScrollBar(Qt::Vertical, this);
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
    columns_.push_back(Column{fieldName, width});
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
    footer_->update();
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
        columns_.push_back(Column{QString::fromStdString(name), kDefaultColumnWidth});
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
    removingRow_ = -1;
    if (sumActive_ && active) recomputeSums();
    else zeroSums();
    syncHighlight();
    if (find_) find_->refreshColumns();
    footer_->update();
}

void DBGrid::onOpened() { reload(); }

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
        count = std::min(pageRows_ + 1, rows - offset);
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
    const int count = std::min(pageRows_ + 1, rows - offset);
    model_->setWindow(rows, offset, count, firstChanged);
    const QSignalBlocker block(windowBar_);
    windowBar_->setRange(0, max);
    windowBar_->setPageStep(pageRows_);
    windowBar_->setValue(offset);
}

// The scroll bar, the wheel or the keys moved the window.
void DBGrid::setWindowOffset(int offset)
{
    if (!model_->windowed()) return;
    moveWindow(model_->rows(), offset, offset != model_->offset() ? 0 : model_->windowCount());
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
    if (pageRows_ == before && model_->windowCount() == std::min(pageRows_ + 1, model_->rows() - model_->offset()))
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
    if (current_ >= 0 && !scrollPending_) {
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
        else moveWindow(count, offset, row - offset);
    } else if (oneMore && !windowed && !model_->windowed()) {
        model_->insertOne(row);
    } else {
        model_->startReset();
        endRowsReset(count);
    }
    syncing_ = false;
    if (sumActive_) {
        for (size_t c = 0; c < sums_.size(); ++c) {
            if (footerKind(int(c)) != FooterKind::Sum) continue;
            __int128 u = 0;
            if (rowUnits(row, fieldOf(int(c)), &u)) sums_[c] += u;
        }
    }
    syncHighlight();
    footer_->update();
}

void DBGrid::onRowChanged(int row, const std::vector<Value>& before)
{
    model_->rowChangedAt(row);
    if (sumActive_) {
        for (size_t c = 0; c < sums_.size(); ++c) {
            if (footerKind(int(c)) != FooterKind::Sum) continue;
            const int f = fieldOf(int(c));
            if (f < 0) continue;
            __int128 u = 0;
            if (rowUnits(row, f, &u)) sums_[c] += u;
            if (size_t(f) < before.size() && valueUnits(before[size_t(f)], &u)) sums_[c] -= u;
        }
    }
    syncHighlight();
    footer_->update();
}

void DBGrid::onAboutToRemoveRow(int row)
{
    // The row's values are taken now, while it is still there, and taken off
    // the sums once the delete has gone through.
    removingRow_ = row;
    removing_.assign(sums_.size(), 0);
    if (!sumActive_) return;
    for (size_t c = 0; c < sums_.size(); ++c) {
        if (footerKind(int(c)) != FooterKind::Sum) continue;
        __int128 u = 0;
        if (rowUnits(row, fieldOf(int(c)), &u)) removing_[c] = u;
    }
}

void DBGrid::onRowRemoved(int row)
{
    if (sumActive_ && removingRow_ == row) {
        for (size_t c = 0; c < sums_.size() && c < removing_.size(); ++c) sums_[c] -= removing_[c];
    }
    removingRow_ = -1;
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
        model_->removeOne(row);
    } else {
        model_->startReset();
        endRowsReset(count);
    }
    syncing_ = false;
    syncHighlight();
    footer_->update();
}

// ---- keyboard deletion and search ----

void DBGrid::deleteCurrent()
{
    TADOQuery* ds = ds_.data();
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    if (!prompter().okCancel(QStringLiteral("Delete record?"))) return;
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

QDialog* DBGrid::findDialog() const { return find_; }

void DBGrid::openFindDialog()
{
    if (!find_) find_ = new FindDialog(this);
    find_->refreshColumns();
    find_->show();
    find_->raise();
    find_->activateWindow();
    find_->text->setFocus();
    find_->text->selectAll();
}

bool DBGrid::findNext(const QString& text, int column)
{
    TADOQuery* ds = ds_.data();
    if (!ds || !ds->Active() || text.isEmpty()) return false;
    const Snapshot* snap = ds->snapshot();
    std::vector<int> fields;
    if (column >= 0) {
        if (fieldOf(column) >= 0) fields.push_back(fieldOf(column));
    } else {
        const QHeaderView* h = view_->horizontalHeader();
        for (int visual = 0; visual < h->count(); ++visual) {
            const int logical = h->logicalIndex(visual);
            if (h->isSectionHidden(logical) || fieldOf(logical) < 0) continue;
            fields.push_back(fieldOf(logical));
        }
    }
    if (fields.empty()) return false;
    const int rows = int(snap->rowCount());
    for (int row = std::max(ds->RecNo() + 1, 0); row < rows; ++row) {
        for (int f : fields) {
            if (!QString::fromStdString(snap->text(size_t(row), f)).contains(text, Qt::CaseInsensitive)) continue;
            ds->setRecNo(row);
            syncHighlight();
            return ds->RecNo() == row;
        }
    }
    return false;
}

// ---- footers and sums ----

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
    // going changes its width).
    if (view_ && footer_ && watched == view_->viewport() && event->type() == QEvent::Resize) {
        footer_->update();
        updateWindowGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void DBGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) applyFonts();
    QWidget::changeEvent(event);
}

}  // namespace qu
