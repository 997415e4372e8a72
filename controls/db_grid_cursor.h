// The grid's highlight of the current row; only the grid's own files
// include this header.
#pragma once

#include <QObject>
#include <QScopedValueRollback>

namespace qu::grid_detail {

class GridLink;
class GridModel;
class GridPager;
class GridView;

// Keeps the view's highlight and row indicator on the dataset's current
// row, and makes a row the clerk picks in the view the dataset's current row.
class GridCursor : public QObject {
public:
    GridCursor(const GridLink* link, GridModel* model, GridView* view, GridPager* pager, QObject* parent);

    // The highlighted dataset row, -1 without one.
    int current() const { return current_; }

    // Puts the highlight and the row indicator on the dataset's current row
    // at once; scrolling it into view waits for the event loop, so that a
    // walk over many rows in one handler scrolls once, not once per row.
    void sync();
    // The highlight and indicator only, no scrolling.
    void place();
    // A row picked in the grid becomes the dataset's current row; if the
    // dataset refuses (a row is being added or changed), the highlight goes
    // back.
    void pick(int row);

    // While held (holds nest), the highlight does not follow the current
    // row; hold is true for the first hold, release for the last release.
    bool hold() { return held_++ == 0; }
    bool release() { return held_ > 0 && --held_ == 0; }
    bool held() const { return held_ > 0; }

    // While the returned guard lives, moves of the view's current index are
    // the grid's own (a reset, a new highlight), not the user's.
    [[nodiscard]] QScopedValueRollback<bool> quiet() { return QScopedValueRollback<bool>(quiet_, true); }

private:
    void scrollToCurrent();

    const GridLink* link_;
    GridModel* model_;
    GridView* view_;
    GridPager* pager_;
    int current_ = -1;
    int held_ = 0;
    bool quiet_ = false;
    bool scrollPending_ = false;
};

}  // namespace qu::grid_detail
