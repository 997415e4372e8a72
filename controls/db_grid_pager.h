// The grid's window over large results; only the grid's own files include
// this header.
#pragma once

#include <QObject>

class QScrollBar;
class QWidget;

namespace qu::grid_detail {

class GridModel;
class GridView;

// Above a threshold of rows the view shows a window: the few dataset rows
// that fit in the viewport, from an offset that the window's own scroll
// bar, the wheel and the keys move (see DBGrid). This part keeps the
// window's place and size in step with the model, the viewport and its bar.
class GridPager : public QObject {
    Q_OBJECT
public:
    // The window's scroll bar is a child of `barParent`, for its layout.
    GridPager(GridModel* model, GridView* view, QWidget* barParent, int threshold);

    // The window's scroll bar (its value is the first dataset row shown).
    QScrollBar* bar() const { return bar_; }

    int threshold() const { return threshold_; }
    // Sets the threshold; true when the rows held now are to be shown the
    // other way (through the window or not), which takes a model reset.
    bool setThreshold(int rows);

    // Rows wholly inside the viewport; the window shows one more.
    int pageRows() const { return pageRows_; }
    // Rows the window shows from `offset` when the dataset holds `rows`.
    int countAt(int rows, int offset) const;
    // While the window's rows change: moves of the view's current index
    // then are none of the user's.
    bool moving() const { return moving_; }

    // Ends a reset of the model begun by the caller, with `rows` rows, in
    // windowed mode above the threshold; the window starts where it shows
    // `currentRow`.
    void endReset(int rows, int currentRow);
    // The dataset holds `rows`; the window is to start at `offset` (kept in
    // range) and shows other records than before from its row
    // `firstChanged`.
    void move(int rows, int offset, int firstChanged);
    // The scroll bar, the wheel or the keys move the window (see moved).
    void setOffset(int offset);
    // Moves the window the least that shows `row` wholly.
    void ensureVisible(int row);
    // The viewport's height decides how many rows the window shows.
    void updateGeometry();

signals:
    // The window moved or changed its size: the highlight is placed anew.
    void moved();

private:
    int maxOffset(int rows) const;
    void updatePageRows();

    GridModel* model_;
    GridView* view_;
    QScrollBar* bar_;
    int threshold_;
    int pageRows_ = 1;
    bool moving_ = false;
};

}  // namespace qu::grid_detail
