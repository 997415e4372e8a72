/*
 * Gathers the titles and field names of a grid's visible columns, hands them to the XLS writer
 * with the grid's dataset, and turns the outcome, exceptions included, into an ExportReport.
 */
#include "pages/grid_export.h"

#include <exception>
#include <vector>

#include "controls/db_grid.h"
#include "data/dataset.h"
#include "export/grid_export.h"

namespace qu {

ExportReport exportGridToXls(const DBGrid* grid, const QString& title)
{
    try {
        // Null without a grid or its data source; the columns then may be empty too.
        TADOQuery* ds = grid && grid->dataSource() ? grid->dataSource()->DataSet() : nullptr;
        std::vector<ExportColumn> columns;
        if (grid)
            for (const auto& c : grid->visibleColumns())
                columns.push_back({c.title, c.fieldName});
        exportDatasetToXls(ds, columns, exportTargetPath(title + QStringLiteral(".xls")));
        return {true, exportDoneMessage(title), QString()};
    } catch (const std::exception& e) {
        return {false, exportFailedMessage(title), QString::fromUtf8(e.what())};
    } catch (...) {
        return {false, exportFailedMessage(title), QStringLiteral("未知错误")};
    }
}

}  // namespace qu
