// Export of a grid's dataset to a spreadsheet file, apart from the grid
// widget: the caller names the columns the grid shows, in its order.
#pragma once

#include <QSaveFile>
#include <QString>
#include <vector>

#include "export/export_error.h"

namespace qu {

class TADOQuery;

struct ExportColumn {
    QString title;      // text of the title cell
    QString fieldName;  // field of the dataset the column shows
};

// Writes every record of `ds` (whatever the grid has selected) to `path` as
// a bare BIFF worksheet: BOF, CODEPAGE 936, a default FONT, the XF
// records the cells' format indexes name (0 to 23), a title row (row 0)
// with one text cell per column, then one row per record from the first
// to the last, then EOF. Cells: a column whose field the dataset lacks, or a
// null, gives a BLANK cell; an Integer field an RK cell (NUMBER beyond
// RK's 30 bits); a Decimal or Float field a NUMBER cell; a Text field a
// LABEL cell with the field's text.
//
// The file is written beside `path` under a temporary name and takes the
// place of `path` (replacing an existing file without asking) only when
// everything was written, so a failed export leaves any old file as it
// was. The dataset's current row is the same afterwards in every case.
// Throws ExportError on any failure: a closed dataset, a file that
// cannot be created or replaced, a write error.
void exportDatasetToXls(TADOQuery* ds, const std::vector<ExportColumn>& columns, const QString& path);

// Where an export file named `fileName` goes: the root of drive C on
// Windows; elsewhere the user's home directory stands for it.
QString exportTargetPath(const QString& fileName);

// Puts the written `file` in the place of `path` only when all of it
// reached the disk; otherwise throws ExportError saying why (a full disk
// by name) and leaves an earlier file there as it was.
void commitWhole(QSaveFile& file, const QString& path);

// The message after `title` (单价表, 月工资汇总表) went to `title`.xls. On
// Windows "<title>成功导出到C盘下 文件名：<title>.xls"; elsewhere the same
// sentence names the real folder: "<title>成功导出到 /home/li 下 文件名：<title>.xls".
QString exportDoneMessage(const QString& title);
// The message after a failed export: "<title>导出失败，请检查。".
QString exportFailedMessage(const QString& title);

}  // namespace qu
