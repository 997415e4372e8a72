// The grid's columns; only the grid's own files include this header.
#pragma once

#include <QScopedValueRollback>
#include <QString>
#include <vector>

class QFontMetrics;
class QHeaderView;

namespace qu {
class Snapshot;
}

namespace qu::grid_detail {

// The columns the grid shows, each with its field, width and sample, and
// where each field stands in the current result. They are laid out in the
// view's header, whose section widths and order follow them through the
// model resets of every open, and whose widths the clerk's drags set.
class GridColumns {
public:
    struct Column {
        QString fieldName;
        int width = 0;
        QString sample;  // a cell text the column shows whole
    };

    explicit GridColumns(int defaultWidth) : defaultWidth_(defaultWidth) {}

    // The header the columns are laid out in; its resized sections set the
    // columns' widths from then on.
    void setHeader(QHeaderView* header);

    int count() const { return int(columns_.size()); }
    bool has(int column) const { return column >= 0 && column < count(); }
    const Column& at(int column) const { return columns_[size_t(column)]; }
    // Once a column is designed the grid shows exactly those; else its
    // columns are every field of the result but the key.
    bool designed() const { return designed_; }
    // Adds a designed column (the first drops the result's own columns);
    // the caller resolves the fields and lays the header out anew.
    void add(const QString& fieldName, int width);
    // Sets a width and the header's section with it.
    void setWidth(int column, int width);
    void setSample(int column, const QString& sample);

    // The columns for a new result: designed ones find their fields in it,
    // otherwise they are made from its fields.
    void follow(const Snapshot* snap);
    // Field index in the current result, -1 when absent.
    int fieldOf(int column) const;

    // The columns' order as the header shows it (titles can be dragged).
    std::vector<int> visualOrder() const;
    // Gives the header's sections the columns' widths and `visualOrder`;
    // the caller then widens them (fit).
    void applyToHeader(const std::vector<int>& visualOrder);
    // Widens every column to show its title, and its sample in a cell
    // measured with `cells` plus `margin`.
    void fit(const QFontMetrics& cells, int margin);

    // While the returned guard lives, the header's resized sections are the
    // columns' own doing (a model reset lays them out anew), not the
    // clerk's drags.
    [[nodiscard]] QScopedValueRollback<bool> laying() { return QScopedValueRollback<bool>(applying_, true); }

private:
    void rebuild(const Snapshot* snap);
    void resolve(const Snapshot* snap);

    int defaultWidth_;
    QHeaderView* header_ = nullptr;
    bool designed_ = false;
    bool applying_ = false;  // while the columns set the header's sections
    std::vector<Column> columns_;
    std::vector<int> fields_;  // per column: index in the current result, -1 when absent
};

}  // namespace qu::grid_detail
