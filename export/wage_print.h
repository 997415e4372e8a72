// Printed wage list and wage slips of a month, painted onto any paged
// device: the printer of a print preview, or a PDF file. A4 portrait.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

#include "data/wage_month.h"

class QPagedPaintDevice;

namespace qu {

// A4 portrait with 15 mm margins.
void setUpA4(QPagedPaintDevice* device);

// The wage list to sign: per year-month a title "yyyy-MM 计件工资表", then
// 序号, 姓名, 总金额 and an empty 签字 column per worker, the table header
// on every page, a 合计 row with the exact total; each year-month starts on
// a new page. Every page ends with the printing date and "第 n 页 共 m 页".
// Returns the number of pages painted.
int paintWageLists(QPagedPaintDevice* device, const std::vector<WageList>& lists, const QDate& printed);

// One slip per worker: name, year-month, every record (日期, 型号, 工序,
// 合格数量, 单价, 金额) and the totals; as many slips to a page as fit, with
// dashed cut lines between them. A slip that fits on a page is never split;
// a longer one continues on the next page with its header repeated.
int paintWageSlips(QPagedPaintDevice* device, const std::vector<WageSlip>& slips, const QDate& printed);

using PagePainter = std::function<void(QPagedPaintDevice*)>;

// Paints into the PDF file `path`: written under a temporary name beside it
// and put in place only when complete, so a failure leaves any old file as
// it was. Throws DatabaseError naming the problem.
void writePdf(const QString& path, const PagePainter& paint);

}  // namespace qu
