// The data grid of the pages: shows the rows a dataset holds, highlights the
// dataset's current row, deletes it on Ctrl+Delete after its own question,
// and can show footer rows with fixed texts and column sums that follow
// every posted and deleted record.
//
// Cells are read lazily from the dataset's snapshot, so opening a result of
// a million rows costs no work per row (except the one pass of the sums).
//
// Above a threshold of rows the view shows a window: its rows are the few
// dataset rows that fit in the viewport, from an offset that the grid's own
// scroll bar, the wheel and the keys move. A Qt header keeps one section per
// row and recounts their positions at every insert or delete, which on a
// million rows costs milliseconds per posted record; the window keeps every
// change of the row count O(1) and every repaint O(rows shown).
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QDialog;
class QScrollBar;
class QTableView;

namespace qu {

class TADOQuery;
class TDataSource;

// The grid's parts, each behind its own small interface (controls/db_grid_*).
namespace grid_detail {
class FindDialog;
class FooterBar;
class GridColumns;
class GridCursor;
class GridLink;
class GridModel;
class GridPager;
class GridView;
}  // namespace grid_detail

class DBGrid : public QWidget {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    QTableView* view() const;

    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const;
    TADOQuery* dataSet() const;

    // Designed columns: once any is added the grid shows exactly these, in
    // this order, titled with the field name; a field the current result
    // lacks gives a column of empty cells. Without designed columns the
    // columns are made from the result's fields at every open, each
    // kDefaultColumnWidth wide.
    static constexpr int kDefaultColumnWidth = 64;
    void addColumn(const QString& fieldName, int width = kDefaultColumnWidth);
    int columnCount() const;
    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    QString columnFieldName(int column) const;
    QString columnTitle(int column) const;
    // Widens the column, whenever its fonts or style change, to show
    // `sample` (e.g. the 18 digits of an identity-card number) whole in a
    // cell; a column is always widened to show its title whole. The clerk
    // may still drag it narrower.
    void setColumnSample(int column, const QString& sample);

    // The visible columns in the order the user sees them (titles can be
    // dragged), for the spreadsheet export.
    struct ExportColumn {
        QString title;
        QString fieldName;
    };
    std::vector<ExportColumn> visibleColumns() const;

    // The highlighted row (the dataset's current row), -1 without one.
    int currentRow() const;

    // The dataset row shown at the top, -1 without rows; and moving the
    // rows so that `row` is shown there, as far as the rows reach (a grid
    // that shows the same records again keeps the clerk's place).
    int topRow() const;
    void setTopRow(int row);

    // Results of more rows than this are shown through the window (see
    // above); the view's model then still answers rowCount() and
    // index(row, column) with every dataset row, while the view itself is
    // rooted at the window's node, whose rows are the rows shown.
    static constexpr int kDefaultWindowThreshold = 20000;
    void setWindowThreshold(int rows);
    int windowThreshold() const;
    // Whether the view shows a window now; its scroll bar is the child named
    // "WindowScrollBar" (its value is the first dataset row shown).
    bool windowed() const;

    // While held (calls nest), the grid does not repaint and its highlight
    // does not follow the current row, so that code can walk the whole
    // dataset cheaply; the last endUpdate shows the current row again.
    void beginUpdate();
    void endUpdate();

    // Moving columns by dragging their titles and the find dialog (Ctrl+F).
    // On by default.
    void setEhOptions(bool on);
    bool ehOptions() const;

    // Finds `text` (case-insensitive, contained) from the row after the
    // current one to the last, in `column` or, with -1, in every column;
    // makes the found row current. False when nothing was found.
    bool findNext(const QString& text, int column = -1);
    // The find dialog once Ctrl+F opened it, else null.
    QDialog* findDialog() const;

    // Footers: footer rows under the table; per column the first footer
    // has a kind and, for Text, a fixed text.
    enum class FooterKind { None, Sum, Text };
    void setFooterRowCount(int n);
    int footerRowCount() const;
    void setFooter(int column, FooterKind kind, const QString& text = {});
    FooterKind footerKind(int column) const;
    // What the first footer row shows under `column` ("" without a footer);
    // while the rows are still being read behind, a sum is marked as the
    // sum of the rows read so far.
    QString footerText(int column) const;

    // The sum list keeps the Sum footers current: a full pass when it is
    // switched on and at every open of the dataset, then the change of
    // every posted, changed or deleted record; zero while the dataset is
    // closed.
    void setSumListActive(bool on);
    bool sumListActive() const;

signals:
    // Left button released over a data cell; the row is current by then.
    void cellClicked(int column);
    // A double-click anywhere in the data area; a double-click on a row has
    // made that row current first.
    void doubleClicked();
    // A double-click on a row, after doubleClicked; the row is current.
    void rowDoubleClicked();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onRowInserted(int row);
    void onRowRemoved(int row);
    void onRowsReplaced();
    void onRowsAppended(int first, int count);
    void reload();  // columns (when built from the result) and rows afresh
    // Ends a model reset begun by the caller, in the mode the rows call for.
    void endRowsReset(int rows);
    void resetRows(int rows);  // a whole reset of the model, `rows` rows
    void deleteCurrent();  // Ctrl+Delete
    void openFindDialog();
    void applyFonts();
    // Widens every column to its title and sample (setColumnSample).
    void fitColumns();

    grid_detail::GridLink* link_ = nullptr;
    std::unique_ptr<grid_detail::GridColumns> columns_;
    grid_detail::GridModel* model_ = nullptr;
    grid_detail::GridView* view_ = nullptr;
    grid_detail::GridPager* pager_ = nullptr;
    grid_detail::GridCursor* cursor_ = nullptr;
    grid_detail::FooterBar* footer_ = nullptr;
    grid_detail::FindDialog* find_ = nullptr;
};

}  // namespace qu
