// The grid's footer bar; only the grid's own files include this header.
#pragma once

#include <QWidget>

#include "controls/db_grid.h"

namespace qu::grid_detail {

// The footer rows under the table, cell by cell under the table's columns.
class FooterBar : public QWidget {
public:
    explicit FooterBar(DBGrid* grid);

    int lineHeight() const { return fontMetrics().height() + 6; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DBGrid* g_;
};

}  // namespace qu::grid_detail
