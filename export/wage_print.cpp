/*
 * Paints three kinds of wage paper, the monthly list, the short pay strips and the detail slips,
 * and can run such a painter into a PDF file. Each paint function opens a Sheet on the device,
 * works out how the rows fall on pages, draws tables through drawRow and closes the page with a
 * footer. The page count is settled before anything is drawn, because the footer of page one
 * already names it. The planners measure against Sheet::bodyHeight(), so they and the drawing
 * loops must use the same height constants. The device needs its page layout before a paint
 * function starts, since Sheet reads the page size once. The painter's pen is shared state that
 * carries over from one drawing step to the next.
 */
#include "export/wage_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>

#include "data/utf8.h"
#include "export/grid_export.h"
#include "data/value.h"

namespace qu {

namespace {

// Everything is laid out in points (1/72 inch) inside the page's margins.
constexpr double kFooterHeight = 22;

QString q(const std::string& utf8) { return fromUtf8(utf8); }

// Fonts whose characters a PDF reader copies and finds as the same
// characters: the PDF writer names each glyph by the first character the
// font maps to it, and Noto Sans CJK shares the glyphs of 工, 金, 页 and
// others with the radicals blocks (⼯, ⾦, ⻚), so its text would be read
// back as radicals. WenQuanYi Micro Hei keeps them apart.
QFont printFont(int points, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun"), QStringLiteral("DejaVu Sans")});
    // Sheet scales its painter from points to device dots, so the size is given in the painter's
    // own unit: 10 at 600 dpi becomes 10 × 600 / 72, about 83 dots. A size set with setPointSize
    // would be converted by the device's resolution and then scaled a second time.
    font.setPixelSize(points);  // in the painter's point units
    font.setBold(bold);
    return font;
}

// A painter in point units on one device, with the page size in points.
class Sheet {
public:
    // Starts painting at once and holds the painter until the Sheet is destroyed, which ends the
    // document. The device must therefore outlive the Sheet. device_ is declared before painter_,
    // so the two are initialised in that order.
    explicit Sheet(QPagedPaintDevice* device) : device_(device), painter_(device)
    {
        if (!painter_.isActive()) throw ExportError("无法开始打印。");
        // One painter unit becomes 1/72 inch whatever the resolution: at 600 dpi the factor is
        // about 8.33. The layout constants hold for a printer, a preview and a PDF alike.
        painter_.scale(device->logicalDpiX() / 72.0, device->logicalDpiY() / 72.0);
        const QRectF paint = device->pageLayout().paintRect(QPageLayout::Point);
        width_ = paint.width();
        height_ = paint.height();
    }
    QPainter& p() { return painter_; }
    double width() const { return width_; }
    double height() const { return height_; }
    // Height the planners may fill; rows that go beyond it would run into the footer.
    double bodyHeight() const { return height_ - kFooterHeight; }

    // The first page is open as soon as the painter is active, so the callers skip this call for
    // page 0; calling it there would put a blank sheet in front. The scaling set in the
    // constructor stays in force over the break.
    void newPage()
    {
        if (!device_->newPage()) throw ExportError("无法开始新的一页。");
    }

    // `flags` carries the horizontal alignment; vertical centring on a single line is added here.
    // The text keeps 3 points clear of the cell's left and right edges, and those 6 points are
    // what the shrinking loop allows for.
    void text(const QRectF& r, const QString& s, int flags, const QFont& font)
    {
        // An amount (right-aligned) too wide for its cell is drawn smaller,
        // never cut: every digit stays. Long names are cut with "…".
        QFont f = font;
        if (flags & Qt::AlignRight) {
            // Goes down one unit at a time and stops at 5. In the 计件工资 column of the wage list,
            // 0.14 of about 510 points or 71 wide, an amount starts to shrink once it is wider
            // than about 65.
            while (f.pixelSize() > 5 && QFontMetricsF(f, device_).horizontalAdvance(s) > r.width() - 6)
                f.setPixelSize(f.pixelSize() - 1);
        }
        painter_.setFont(f);
        const QFontMetricsF fm(f, device_);
        const QString shown = fm.horizontalAdvance(s) > r.width() - 4 ? fm.elidedText(s, Qt::ElideRight, r.width() - 4)
                                                                      : s;
        painter_.drawText(r.adjusted(3, 0, -3, 0), flags | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

    // Both texts share one rectangle at the foot of the page, the date at its left end and the
    // page number at its right. The pen is not set here, so the text takes the colour of whatever
    // was drawn last.
    void footer(const QDate& printed, int page, int pages)
    {
        const QFont font = printFont(9);
        const QRectF r(0, height_ - kFooterHeight + 6, width_, kFooterHeight - 6);
        text(r, QStringLiteral("打印日期：") + printed.toString(QStringLiteral("yyyy-MM-dd")), Qt::AlignLeft, font);
        text(r, QStringLiteral("第 %1 页 共 %2 页").arg(page).arg(pages), Qt::AlignRight, font);
    }

private:
    QPagedPaintDevice* device_;
    QPainter painter_;
    double width_ = 0, height_ = 0;
};

// One table column. The order of a column vector must match the order in which the cells are
// built, because drawRow pairs them by index alone.
struct Column {
    QString title;
    // The shares of a table add up to 1, which makes it exactly as wide as the page; a new or
    // wider column has to take its share from the others.
    double width;   // share of the table width
    int align;
};

QStringList titlesOf(const std::vector<Column>& columns)
{
    QStringList titles;
    for (const auto& c : columns) titles << c.title;
    return titles;
}

// Draws one table row: cells with borders, texts aligned per column.
void drawRow(Sheet& pp, double top, double height, const std::vector<Column>& columns,
             const QStringList& cells, const QFont& font, bool shaded = false)
{
    double left = 0;
    QPainter& p = pp.p();
    for (size_t c = 0; c < columns.size(); ++c) {
        const double w = columns[c].width * pp.width();
        const QRectF cell(left, top, w, height);
        // The shading goes first, since filling after drawRect would cover the inner half of the
        // border.
        if (shaded) p.fillRect(cell, QColor(235, 235, 235));
        p.setPen(QPen(Qt::black, 0.6));
        p.drawRect(cell);
        // A row with fewer cells than columns still gets its empty boxes; surplus cells are not
        // drawn.
        if (int(c) < cells.size()) pp.text(cell, cells[int(c)], columns[c].align, font);
        left += w;
    }
}

// ---- Wage list -------------------------------------------------------------

constexpr double kListTitleHeight = 40;
constexpr double kListRowHeight = 20;
constexpr double kListNoteHeight = 22;  // how 实发 is rounded, below the 合计

const std::vector<Column>& listColumns()
{
    static const std::vector<Column> columns = {
        {QStringLiteral("序号"), 0.06, Qt::AlignHCenter}, {QStringLiteral("姓名"), 0.12, Qt::AlignLeft},
        {QStringLiteral("计件工资"), 0.14, Qt::AlignRight}, {QStringLiteral("补贴"), 0.10, Qt::AlignRight},
        {QStringLiteral("奖金"), 0.10, Qt::AlignRight},     {QStringLiteral("借支"), 0.10, Qt::AlignRight},
        {QStringLiteral("扣款"), 0.10, Qt::AlignRight},     {QStringLiteral("实发"), 0.13, Qt::AlignRight},
        {QStringLiteral("签字"), 0.15, Qt::AlignLeft},
    };
    return columns;
}

// One printed page of one wage list, with rows counted from 0 and `end` exclusive. first == end is
// valid: such a page carries the header and the 合计 row alone.
struct ListPage {
    size_t list;
    size_t first, end;  // rows of the list on this page
    bool totalRow;      // the 合计 row and the rounding note close this page
};

// Splits each list into pages, starting a new page per list. On A4 the body is about 735 points,
// which leaves 675 for rows: 33 on a full page, or 31 where the 合计 row and the note must fit too.
// So 31 workers take one page, 40 take 33 and 7, and 32 fill one page and leave the total to a
// second. A list without rows still gets a page with its total; no lists give no pages.
std::vector<ListPage> planListPages(const std::vector<Settlement>& lists, double bodyHeight)
{
    // Below the title and the header row; at least one row to a page.
    const double rows = bodyHeight - kListTitleHeight - kListRowHeight;
    const size_t perPage = std::max<size_t>(1, size_t(rows / kListRowHeight));
    // The last page of a list also holds the 合计 row and the note.
    const size_t lastPage =
        size_t(std::max(0.0, (rows - kListRowHeight - kListNoteHeight) / kListRowHeight));
    std::vector<ListPage> pages;
    for (size_t l = 0; l < lists.size(); ++l) {
        const size_t n = lists[l].rows.size();
        size_t first = 0;
        while (true) {
            if (n - first <= lastPage) {
                pages.push_back({l, first, n, true});
                break;
            }
            // At least one row is left and perPage is at least 1, so `first` moves on in each
            // round and the loop ends.
            const size_t end = std::min(n, first + perPage);
            pages.push_back({l, first, end, false});
            first = end;
        }
    }
    return pages;
}

// Shows the paid amount with as many decimals as its rounding rule has; if toFixed yields no
// value, the plain form is printed instead.
QString paidText(const Decimal& paid, PayRounding rounding)
{
    return q(paid.toFixed(roundingPlaces(rounding)).value_or(paid.toPlain()));
}

// The seven cells in the order of stripColumns(). The wage list puts a number in front and an
// empty signature cell behind to fill its nine columns, so a change of order here touches both
// papers.
QStringList settlementCells(const SettlementRow& r, PayRounding rounding)
{
    return {q(r.name),           q(moneyText(r.piece)),   q(moneyText(r.allowance)), q(moneyText(r.bonus)),
            q(moneyText(r.advance)), q(moneyText(r.deduction)), paidText(r.paid, rounding)};
}

// "实发按四舍五入取整到分：应发合计 …，舍入合计 …，实发合计 …".
QString roundingNote(const Settlement& s)
{
    // All four values go into one arg() call, which replaces the markers in a single pass, so a %
    // inside a value is not taken for a marker.
    return QStringLiteral("实发按四舍五入取整到%1：应发合计 %2，舍入合计 %3，实发合计 %4")
        .arg(QString::fromUtf8(roundingName(s.rounding)), q(moneyText(s.total.net)), q(moneyText(s.total.rounding)),
             paidText(s.total.paid, s.rounding));
}

QString monthTitle(const Settlement& s, const QString& what)
{
    QString title = q(s.yearMonth) + what;
    if (s.closing.closed) title += QStringLiteral("（已结账）");
    return title;
}

}  // namespace

// Has to run before a Sheet is made on the device: the page size is read once, in the constructor,
// and the page planning rests on it.
void setUpA4(QPagedPaintDevice* device)
{
    device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                      QPageLayout::Millimeter));
}

int paintWageLists(QPagedPaintDevice* device, const std::vector<Settlement>& lists, const QDate& printed)
{
    Sheet pp(device);
    const auto pages = planListPages(lists, pp.bodyHeight());
    const auto& columns = listColumns();
    const QStringList titles = titlesOf(columns);
    const QFont cellFont = printFont(10);
    const QFont boldFont = printFont(10, true);

    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) pp.newPage();
        const ListPage& page = pages[i];
        const Settlement& list = lists[page.list];
        QString title = monthTitle(list, QStringLiteral(" 工资表"));
        if (page.first > 0) title += QStringLiteral("（续）");
        pp.text(QRectF(0, 0, pp.width(), kListTitleHeight - 10), title, Qt::AlignHCenter, printFont(18, true));

        double y = kListTitleHeight;
        drawRow(pp, y, kListRowHeight, columns, titles, boldFont, true);
        y += kListRowHeight;
        for (size_t r = page.first; r < page.end; ++r) {
            // + binds before <<, so the empty string is appended last and becomes the 签字 cell. The
            // number is the row's place in the whole list: the second page of a 40-row list starts
            // at 34.
            drawRow(pp, y, kListRowHeight, columns,
                    QStringList{QString::number(r + 1)} + settlementCells(list.rows[r], list.rounding) << QString(),
                    cellFont);
            y += kListRowHeight;
        }
        if (page.totalRow) {
            // A copy, so that the head count can stand in the 姓名 column without touching the
            // caller's list.
            SettlementRow total = list.total;
            total.name = QStringLiteral("%1 人").arg(list.rows.size()).toStdString();
            drawRow(pp, y, kListRowHeight, columns,
                    QStringList{QStringLiteral("合计")} + settlementCells(total, list.rounding) << QString(), boldFont, true);
            y += kListRowHeight;
            pp.text(QRectF(0, y + 4, pp.width(), kListNoteHeight - 4), roundingNote(list), Qt::AlignLeft, printFont(9));
        }
        pp.footer(printed, int(i) + 1, int(pages.size()));
    }
    return int(pages.size());
}

// ---- Pay strips ------------------------------------------------------------

namespace {

constexpr double kStripCaptionHeight = 14;
constexpr double kStripRowHeight = 18;
// Caption, header line and worker's line: 14 + 2 × 18 = 50 points.
constexpr double kStripHeight = kStripCaptionHeight + 2 * kStripRowHeight;
constexpr double kStripGap = 16;  // between two strips, the cut line in its middle

const std::vector<Column>& stripColumns()
{
    static const std::vector<Column> columns = {
        {QStringLiteral("姓名"), 0.16, Qt::AlignLeft},    {QStringLiteral("计件工资"), 0.15, Qt::AlignRight},
        {QStringLiteral("补贴"), 0.12, Qt::AlignRight},   {QStringLiteral("奖金"), 0.12, Qt::AlignRight},
        {QStringLiteral("借支"), 0.12, Qt::AlignRight},   {QStringLiteral("扣款"), 0.12, Qt::AlignRight},
        {QStringLiteral("实发"), 0.21, Qt::AlignRight},
    };
    return columns;
}

// Leaves a grey dashed pen in the painter. Text drawn next would come out grey, which is why the
// callers set black again before the caption or title.
void drawCutLine(Sheet& pp, double y)
{
    QPainter& p = pp.p();
    QPen pen(Qt::gray, 0.8, Qt::DashLine);
    p.setPen(pen);
    p.drawLine(QPointF(0, y), QPointF(pp.width(), y));
}

}  // namespace

int paintPayStrips(QPagedPaintDevice* device, const std::vector<Settlement>& months, const QDate& printed)
{
    Sheet pp(device);
    // Whole strips to a page: the first at the top, each further one a gap
    // (with the cut line) below the one before.
    const size_t perPage = std::max<size_t>(1, size_t((pp.bodyHeight() - kStripHeight) / (kStripHeight + kStripGap)) + 1);
    // Points into `months`, which must stay unchanged while the strips are in use.
    struct Strip {
        const Settlement* month;
        const SettlementRow* row;
    };
    std::vector<Strip> strips;
    for (const Settlement& m : months)
        for (const SettlementRow& r : m.rows) strips.push_back({&m, &r});
    // Rounds up, so 23 strips at 11 to a page need 3 pages. Without any strips one page remains,
    // with just its footer. The months run on without a page break between them.
    const size_t pages = std::max<size_t>(1, (strips.size() + perPage - 1) / perPage);
    const auto& columns = stripColumns();
    const QStringList titles = titlesOf(columns);
    const QFont cellFont = printFont(10);
    const QFont boldFont = printFont(10, true);
    const QFont captionFont = printFont(8);
    for (size_t page = 0; page < pages; ++page) {
        if (page > 0) pp.newPage();
        const size_t first = page * perPage;
        for (size_t k = first; k < std::min(strips.size(), first + perPage); ++k) {
            const Strip& s = strips[k];
            // The place on the page follows from the index alone: the second strip starts at 66,
            // and its cut line lies at 58, midway between the end of the first at 50 and its own
            // top.
            double y = double(k - first) * (kStripHeight + kStripGap);
            if (k > first) drawCutLine(pp, y - kStripGap / 2);
            pp.p().setPen(Qt::black);
            pp.text(QRectF(0, y, pp.width(), kStripCaptionHeight),
                    monthTitle(*s.month, QStringLiteral(" 工资条")) +
                        QStringLiteral("　实发按四舍五入取整到%1").arg(QString::fromUtf8(roundingName(s.month->rounding))),
                    Qt::AlignLeft, captionFont);
            y += kStripCaptionHeight;
            drawRow(pp, y, kStripRowHeight, columns, titles, boldFont, true);
            drawRow(pp, y + kStripRowHeight, kStripRowHeight, columns, settlementCells(*s.row, s.month->rounding),
                    cellFont);
        }
        pp.footer(printed, int(page) + 1, int(pages));
    }
    return int(pages);
}

// ---- Detail slips ------------------------------------------------------------

namespace {

constexpr double kSlipTitleHeight = 22;
constexpr double kSlipRowHeight = 16;
constexpr double kSlipGap = 18;  // between two slips, the cut line in its middle

const std::vector<Column>& slipColumns()
{
    static const std::vector<Column> columns = {
        {QStringLiteral("型号"), 0.24, Qt::AlignLeft},     {QStringLiteral("工序"), 0.24, Qt::AlignLeft},
        {QStringLiteral("记录数"), 0.1, Qt::AlignRight},   {QStringLiteral("合格数量"), 0.14, Qt::AlignRight},
        {QStringLiteral("单价"), 0.12, Qt::AlignRight},    {QStringLiteral("金额"), 0.16, Qt::AlignRight},
    };
    return columns;
}

// One piece of a slip on one page: title, header, groups [first, end) and,
// on its last piece, the totals row.
struct SlipPiece {
    size_t slip;
    size_t first, end;
    bool totals;
    double top;
};

// Height of a piece with its title, header line, `groups` lines and, if asked for, the totals
// line: 3 groups with totals take 22 + 16 × 5 = 102 points.
double pieceHeight(size_t groups, bool totals)
{
    return kSlipTitleHeight + kSlipRowHeight * double(groups + 1 + (totals ? 1 : 0));
}

// Places the slips in their given order, each below the one before if it fits whole, else on a new
// page. `y` is the bottom of the last piece placed. On A4 a slip of up to 42 groups fits on one
// page; one of 100 is split into 43, 43 and 14, the last piece with the totals ending at 278, so
// the next slip may start at 296. The result has at least one page, even without slips.
std::vector<std::vector<SlipPiece>> planSlipPages(const std::vector<WageSlip>& slips, double bodyHeight)
{
    std::vector<std::vector<SlipPiece>> pages(1);
    double y = 0;
    // Lines that fit below a slip's title and header on an empty page.
    const size_t perPage =
        std::max<size_t>(1, size_t((bodyHeight - kSlipTitleHeight - kSlipRowHeight) / kSlipRowHeight));
    for (size_t s = 0; s < slips.size(); ++s) {
        const size_t n = slips[s].groups.size();
        const double whole = pieceHeight(n, true);
        double top = pages.back().empty() ? 0 : y + kSlipGap;
        if (top + whole <= bodyHeight) {
            pages.back().push_back({s, 0, n, true, top});
            y = top + whole;
            continue;
        }
        // Does not fit here: a new page, split over pages only when even a
        // whole page is too short for it.
        if (!pages.back().empty()) pages.emplace_back();
        size_t first = 0;
        while (true) {
            const size_t rest = n - first;
            // Measured with the totals line, so a rest of exactly 43 groups fills a page without
            // it, and the next page holds title, header and totals alone.
            if (pieceHeight(rest, true) <= bodyHeight) {
                pages.back().push_back({s, first, n, true, 0});
                y = pieceHeight(rest, true);
                break;
            }
            const size_t end = first + std::min(rest, perPage);
            pages.back().push_back({s, first, end, false, 0});
            pages.emplace_back();
            first = end;
        }
    }
    return pages;
}

}  // namespace

int paintWageSlips(QPagedPaintDevice* device, const std::vector<WageSlip>& slips, const QDate& printed)
{
    Sheet pp(device);
    const auto pages = planSlipPages(slips, pp.bodyHeight());
    const auto& columns = slipColumns();
    const QStringList titles = titlesOf(columns);
    const QFont cellFont = printFont(9);
    const QFont boldFont = printFont(9, true);
    const QFont titleFont = printFont(12, true);

    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) pp.newPage();
        for (const SlipPiece& piece : pages[i]) {
            const WageSlip& slip = slips[piece.slip];
            if (piece.top > 0) drawCutLine(pp, piece.top - kSlipGap / 2);
            // Walks down by the same title and row heights that pieceHeight() adds up; a line
            // added here must be counted there as well.
            double y = piece.top;
            QString title = QStringLiteral("工资条　%1　姓名：%2").arg(q(slip.yearMonth), q(slip.name));
            if (piece.first > 0) title += QStringLiteral("（续）");
            pp.p().setPen(Qt::black);
            pp.text(QRectF(0, y, pp.width(), kSlipTitleHeight), title, Qt::AlignLeft, titleFont);
            y += kSlipTitleHeight;
            drawRow(pp, y, kSlipRowHeight, columns, titles, boldFont, true);
            y += kSlipRowHeight;
            for (size_t r = piece.first; r < piece.end; ++r) {
                const SlipGroup& g = slip.groups[r];
                drawRow(pp, y, kSlipRowHeight, columns,
                        {q(g.model), q(g.process), QString::number(g.records), q(g.quantity.toPlain()), q(g.price),
                         q(moneyText(g.amount))},
                        cellFont);
                y += kSlipRowHeight;
            }
            if (piece.totals) {
                drawRow(pp, y, kSlipRowHeight, columns,
                        {QStringLiteral("合计"), QString(), QString::number(slip.recordCount),
                         q(slip.quantityTotal.toPlain()), QString(), q(moneyText(slip.amountTotal))},
                        boldFont, true);
            }
        }
        pp.footer(printed, int(i) + 1, int(pages.size()));
    }
    return int(pages.size());
}

// `paint` gets a writer already set to A4. If it throws, commitWhole is not reached and the
// QSaveFile discards its temporary file on destruction.
void writePdf(const QString& path, const PagePainter& paint)
{
    const QFileInfo target(path);
    QSaveFile file(target.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly))
        throw ExportError(("无法写入文件 " + QDir::toNativeSeparators(path) + "：" + file.errorString()).toStdString());
    {
        QPdfWriter writer(&file);
        writer.setResolution(600);
        writer.setCreator(QStringLiteral("Quenlow"));
        setUpA4(&writer);
        paint(&writer);
    }
    commitWhole(file, path);
}

}  // namespace qu
