// The grid's table view and its row indicator; only the grid's own files
// include this header.
#pragma once

#include <QHash>
#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <vector>

namespace qu::grid_detail {

class GridCursor;
class GridLink;
class GridModel;
class GridPager;

// The row indicator: a narrow column left of the rows. Its width is fixed,
// so the view never measures the sections' texts (which it would do after
// every move of the marker).
//
// Its sections look alike but for the marker, and the style draws each anew
// at every repaint; so each look is drawn once into a picture and the
// sections copy it.
class IndicatorHeader : public QHeaderView {
public:
    static constexpr int kWidth = 16;
    explicit IndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}
    QSize sizeHint() const override { return QSize(kWidth, 0); }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    mutable QHash<QString, QPixmap> looks_;
};

// The grid's scroll bars (the window's, the view's). On a large result one
// more or one fewer row, or a move by one row, seldom moves the slider by a
// pixel; so after changes of range and value the bar is drawn again only
// when it would look different from its last drawing. The comparison waits
// for the events before it: an added record first grows the range and then
// moves the value, and the look in between does not count.
//
// The bars are also drawn again whenever the view lays out its parts (a row
// more changes the range, and the view raises both bars over the viewport
// again); so the bar keeps its last pictures and copies one while its look
// is the same.
class SteadyScrollBar : public QScrollBar {
public:
    SteadyScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

protected:
    bool event(QEvent* event) override;
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        QRect slider;
        int ends = 0;  // flags: no range; value or position at either end
        QStyle::State state;
        QStyle::SubControls active;
        bool operator==(const Look& o) const
        {
            return slider == o.slider && ends == o.ends && state == o.state && active == o.active;
        }
    };
    Look look() const;

    Look painted_;
    bool hasPainted_ = false;
    bool checkPosted_ = false;

    // The last few pictures and what they were drawn for (at the end of a
    // large range the slider can move by one pixel to and fro as the range
    // grows).
    struct Picture {
        QPixmap pixmap;
        Look look;
        qint64 palette = 0;
        const QStyle* style = nullptr;
    };
    std::vector<Picture> pictures_;
};

// An item view draws its whole viewport again when its window is activated
// or deactivated, for the colours of the two states. Where the palette gives
// both states the same colours nothing it shows changes; this filter on the
// viewports of the grid's view and its headers then keeps them as they are
// (a message box shown over the window and answered draws no grid).
class SteadyActivation : public QObject {
public:
    using QObject::QObject;
    void watch(QAbstractItemView* view);
    // Whether the viewport's and its view's palettes give the active and
    // the inactive state the same colours.
    static bool steady(const QWidget* viewport);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The table view with the grid's keys and mouse rules. It tells what the
// clerk does through its signals and the highlight's and the window's
// public parts.
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent) : QTableView(parent) {}

    // The parts the view moves: the current row through the highlight, the
    // window through the pager, both over the link's dataset.
    void setParts(const GridLink* link, GridCursor* cursor, GridPager* pager);

    // Whether Ctrl+F asks for the find dialog (findKey); on by default.
    void setFindKeyEnabled(bool on) { findKey_ = on; }
    bool findKeyEnabled() const { return findKey_; }

    // While the view handles a mouse button: a row picked with the pointer
    // is not scrolled, so the second click of a double-click lands on the
    // row the first one picked.
    bool pointing() const { return pointing_; }

    // Sets the row indicator; the view then answers a change of its row
    // count by drawing the rows that came or went (or moved), not the whole
    // viewport (see rowCountChange).
    void setIndicator(IndicatorHeader* header);

    // The rows from `row` on are about to be announced as inserted or
    // removed: the view then draws those rows, not the whole viewport.
    void noteRowsChangeFrom(int row) { changedFrom_ = row; }

    // What the window shows is about to move `rows` rows up (down when
    // negative), all rows alike high, and the window to hold `countAfter`
    // rows: the cells' and the indicator's pixels are moved by as much, and
    // only the rows that come into view are drawn. Rows whose pixels came
    // from below the window's rows are the caller's to announce.
    void scrollRows(int rows, int countAfter);

    // A cell of the top level (a dataset row) is where the window shows it.
    QRect visualRect(const QModelIndex& index) const override;

    // In windowed mode rows come into view by moving the window; the view's
    // own vertical position stays at the top.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void deleteKey();  // Ctrl+Delete
    void findKey();    // Ctrl+F, while enabled
    // Left button released over a data cell; the row is current by then.
    void cellClicked(int column);
    // A double-click anywhere in the data area, then, on a row, the row's
    // (current by then).
    void areaDoubleClicked();
    void rowDoubleClicked();

protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Whole rows are selected, so Home and End go to the first and the last
    // record.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

    // Typing letters does not jump to rows (it would scan the whole result).
    void keyboardSearch(const QString&) override {}

    // The wheel moves the window (the current row stays where it is).
    void wheelEvent(QWheelEvent* event) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const GridModel* gridModel() const;
    bool windowed() const;
    void rowCountChange(int oldCount, int newCount);

    // The dataset row under a view row as the window stood when the button
    // went down. A click never moves the window (nor the rows of a grid
    // without one): a partly shown row is picked where it is, so that the
    // second click of a double-click lands on the same row.
    int rowAtPress(const QModelIndex& idx) const;
    // The pointer picked `idx` (a row, or none): made current, highlighted.
    void pickAt(const QModelIndex& idx);

    // Keys that move the current row through the whole dataset, the window
    // following; true when the key was one of them.
    bool windowKey(int key, Qt::KeyboardModifiers mods);

    const GridLink* link_ = nullptr;
    GridCursor* cursor_ = nullptr;
    GridPager* pager_ = nullptr;
    bool findKey_ = true;
    bool pointing_ = false;
    int pressOffset_ = 0;
    int changedFrom_ = -1;
    // While a change of the row count lays the view out: the vertical
    // offset its viewport's pixels are drawn at.
    bool trackPixels_ = false;
    int pixelOffset_ = 0;
};

}  // namespace qu::grid_detail
