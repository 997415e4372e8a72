// Export of what a grid shows (for the pages): its dataset's records in the
// grid's visible columns and order, as exportDatasetToXls writes them.
#pragma once

#include <QString>

namespace qu {

class DBGrid;

// What an export tells the user: the message, and after a failure its
// reason, the box's second line.
struct ExportReport {
    bool ok = false;
    QString message;
    QString detail;
};

// Writes every record of the grid's dataset, in the grid's visible columns
// and order, to exportTargetPath(title + ".xls") as exportDatasetToXls does,
// and says how it went: exportDoneMessage(title), or on any failure (a grid
// without data source included) exportFailedMessage(title) with the
// failure's description as detail, in Chinese where Qt or the system gives
// one ("无法创建文件 /home/li/单价表.xls：此文件或目录不存在").
ExportReport exportGridToXls(const DBGrid* grid, const QString& title);

}  // namespace qu
