// The two export buttons: the price grid and the monthly summary grid, each
// written to its spreadsheet file by one shared operation.
#include <QPushButton>

#include "app/unit1.h"
#include "controls/db_grid.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "export/grid_export.h"

namespace qu {

namespace {

// Writes every record of the grid's dataset, in the grid's visible columns
// and order, and tells the user the outcome.
void exportGrid(DBGrid* grid, const QString& fileName, const QString& done, const QString& failed)
{
    bool ok = false;
    try {
        TADOQuery* ds = grid->dataSource() ? grid->dataSource()->DataSet() : nullptr;
        std::vector<ExportColumn> columns;
        for (const auto& c : grid->visibleColumns()) columns.push_back({c.title, c.fieldName});
        exportDatasetToXls(ds, columns, exportTargetPath(fileName));
        ok = true;
    } catch (...) {
        ok = false;
    }
    prompter().info(ok ? done : failed);
}

}  // namespace

void TForm1::Button10Click()
{
    exportGrid(DBGrid1, QStringLiteral("单价表.xls"), QStringLiteral("单价表成功导出到C盘下 文件名：单价表.xls"),
               QStringLiteral("单价表导出失败，请检查。"));
}

void TForm1::Button11Click()
{
    exportGrid(DBGrid3, QStringLiteral("月工资汇总表.xls"),
               QStringLiteral("月工资汇总表成功导出到C盘下 文件名：月工资汇总表.xls"),
               QStringLiteral("月工资汇总表导出失败，请检查。"));
}

}  // namespace qu
