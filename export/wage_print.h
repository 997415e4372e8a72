// Printed wage list and wage slips of a month, painted onto any paged
// device: the printer of a print preview, or a PDF file. A4 portrait.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

#include "data/wage_month.h"
#include "data/wage_settlement.h"
#include "export/export_error.h"

class QPagedPaintDevice;

namespace qu {

// A4 portrait with 15 mm margins.
void setUpA4(QPagedPaintDevice* device);

// The wage list to sign: per month a title "yyyy-MM 工资表" (marked
// "（已结账）" when closed), then per worker 序号, 姓名, 计件工资, 补贴, 奖金,
// 借支, 扣款, 实发 and an empty 签字 column, the table header on every page,
// a 合计 row with the exact totals and below it how 实发 was rounded (应发,
// 舍入 and 实发 totals); each month starts on a new page, and a month whose
// rows fit on one page is printed on one page. Every page ends with the
// printing date and "第 n 页 共 m 页". Returns the number of pages painted.
int paintWageLists(QPagedPaintDevice* device, const std::vector<Settlement>& lists, const QDate& printed);

// Pay strips to cut apart: per worker a caption (month, rounding), the
// header line and the worker's line (姓名, 计件工资, 补贴, 奖金, 借支, 扣款,
// 实发); as many whole strips to a page as fit, dashed cut lines between
// them. Returns the number of pages painted.
int paintPayStrips(QPagedPaintDevice* device, const std::vector<Settlement>& months, const QDate& printed);

// The detail slip: one per worker, name, year-month, the records grouped by
// model and step (型号, 工序, 记录数, 合格数量, 单价, 金额: a line per price
// of the pair) and the totals; as many slips to a page as fit, with
// dashed cut lines between them. A slip that fits on a page is never split;
// a longer one continues on the next page with its header repeated.
int paintWageSlips(QPagedPaintDevice* device, const std::vector<WageSlip>& slips, const QDate& printed);

using PagePainter = std::function<void(QPagedPaintDevice*)>;

// Paints into the PDF file `path`: written under a temporary name beside it
// and put in place only when complete, so a failure leaves any old file as
// it was. Throws ExportError naming the problem (and lets through what
// `paint` throws).
void writePdf(const QString& path, const PagePainter& paint);

}  // namespace qu
