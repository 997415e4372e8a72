// The grid's footer bar; only the grid's own files include this header.
#pragma once

#include <QWidget>
#include <vector>

#include "controls/db_grid.h"
#include "data/column_sums.h"

class QTableView;

namespace qu::grid_detail {

class GridColumns;
class GridLink;

// The footer rows under the table, cell by cell under the table's columns:
// per column the first footer has a kind and, for Text, a fixed text; the
// sum list keeps the Sum footers current (see DBGrid).
class FooterBar : public QWidget {
public:
    using Kind = DBGrid::FooterKind;

    // Footers under `view`'s columns, over the `columns`' fields of `link`'s
    // open result.
    FooterBar(const GridColumns* columns, const GridLink* link, QTableView* view, QWidget* parent);

    int lineHeight() const { return fontMetrics().height() + 6; }
    // The footers' font; the bar is as high as its rows need.
    void setLineFont(const QFont& font);

    void setRowCount(int n);
    int rowCount() const { return rows_; }
    void setFooter(int column, Kind kind, const QString& text);
    Kind kind(int column) const;
    // What the first footer row shows under `column` ("" without a footer).
    QString text(int column) const;

    void setSumsActive(bool on);
    bool sumsActive() const { return sumActive_; }
    // One pass over every row of the result; zero while the sum list is off
    // or the dataset closed.
    void recompute();
    // The open result's rows as they change (the values of a row to be
    // removed are taken before it goes, and off the sums once it has).
    void rowAdded(int row);
    void rowChanged(int row, const std::vector<Value>& before);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Footer {
        Kind kind = Kind::None;
        QString text;
    };
    // The Sum footers' fields, one a column (-1 for a column without a sum
    // or whose field the result lacks), for the sums.
    ColumnSums::Fields sumFields() const;
    const Snapshot* summed() const;  // the result while the sum list is on

    const GridColumns* columns_;
    const GridLink* link_;
    QTableView* view_;
    int rows_ = 0;
    std::vector<Footer> footers_;  // per column, the first footer
    bool sumActive_ = false;
    ColumnSums sums_;  // per column, for Sum footers
};

}  // namespace qu::grid_detail
