// Monthly wage statistics page (sheet): the monthly summary with the
// year-month choice above, the month's detail of one employee below.
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <vector>

#include "controls/db_grid.h"
#include "controls/fonts.h"
#include "controls/input_method.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/dialect.h"
#include "data/schema.h"
#include "data/unit2.h"
#include "pages/grid_export.h"
#include "pages/statistics/statistics_part.h"

namespace qu {

namespace {

// The two bounds of the 日期 texts that begin with `prefix`, as parameters.
QStringList beginningWith(const QString& prefix)
{
    const auto [lower, upper] = beginsWithRange(prefix.toUtf8().toStdString());
    return {QString::fromStdString(lower), QString::fromStdString(upper)};
}

// The month as the clerk means it: one digit 1 to 9 is that month ("1" is
// January, not a text that October to December contain); any other text
// is used as typed.
QString monthText(const QString& month)
{
    if (month.size() == 1 && month[0] >= u'1' && month[0] <= u'9')
        return QStringLiteral("0") + month;
    return month;
}

// The year-month and the name of a row of the summary, as stored; false
// when the summary has no such row (or no such fields: before any query).
bool summaryRowName(const TADOQuery* summary, int row, Value* yearMonth, Value* name)
{
    const Snapshot* rows = summary->snapshot();
    const int ym = summary->fieldIndex(QStringLiteral("年月"));
    const int nm = summary->fieldIndex(QStringLiteral("姓名"));
    if (!rows || row < 0 || size_t(row) >= rows->rowCount() || ym < 0 || nm < 0)
        return false;
    *yearMonth = rows->stored(size_t(row), ym);
    *name = rows->stored(size_t(row), nm);
    return true;
}

}  // namespace

void StatisticsPart::buildStatisticsPage(QWidget* sheet)
{
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    GroupBox4 = new QGroupBox(QStringLiteral("按月汇总表   双击某一员工行查看对应月详单"), sheet);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setFixedHeight(177);
    layout->addWidget(GroupBox4);
    auto* summaryLayout = new QHBoxLayout(GroupBox4);
    // A thin bottom margin leaves GroupBox3 tall enough for the export
    // button below the query button (its bottom edge at 147); the top margin
    // stays, clear of the box's title.
    {
        const QMargins m = summaryLayout->contentsMargins();
        summaryLayout->setContentsMargins(m.left(), m.top(), m.right(), 2);
    }

    GroupBox3 = new QGroupBox(QStringLiteral("请选择年月 后查询"), GroupBox4);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setFixedWidth(273);
    // Tab order inside the box: month, year, query (creation order).
    ComboBox2 = new QComboBox(GroupBox3);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(true);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    // A typed text stays as typed: no inline completion ("1" is no "10").
    ComboBox2->setCompleter(nullptr);
    for (int month = 1; month <= 12; ++month)
        ComboBox2->addItem(QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')));
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEditText(QString());
    ComboBox2->setGeometry(140, 36, 100, 28);
    setImeName(ComboBox2);
    ComboBox1 = new QComboBox(GroupBox3);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setCompleter(nullptr);
    for (int year = 2017; year <= 2100; ++year)
        ComboBox1->addItem(QString::number(year));
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setGeometry(16, 36, 100, 28);
    setImeName(ComboBox1);
    Button9 = new QPushButton(QStringLiteral("查询"), GroupBox3);
    Button9->setObjectName(QStringLiteral("Button9"));
    Button9->setFont(sansSerifFont(13));
    Button9->setGeometry(165, 76, 75, 28);
    Button11 = new QPushButton(QStringLiteral("导出月工资汇总表"), GroupBox3);
    Button11->setObjectName(QStringLiteral("Button11"));
    Button11->setGeometry(18, 116, 236, 31);
    DBGrid3 = new DBGrid(GroupBox4);
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    DBGrid3->setToolTip(QStringLiteral("双击本表可以查看工资详单"));
    DBGrid3->setSumListActive(true);
    setImeName(DBGrid3);
    summaryLayout->addWidget(DBGrid3, 1);
    // The print buttons stand between the summary and the year-month box,
    // level with the query and the export button.
    auto* printColumn = new QWidget(GroupBox4);
    printColumn->setObjectName(QStringLiteral("printColumn"));
    printColumn->setFixedWidth(104);
    Button16 = new QPushButton(QStringLiteral("打印工资表"), printColumn);
    Button16->setObjectName(QStringLiteral("Button16"));
    Button16->setGeometry(2, 76, 100, 28);
    Button17 = new QPushButton(QStringLiteral("打印工资条"), printColumn);
    Button17->setObjectName(QStringLiteral("Button17"));
    Button17->setGeometry(2, 116, 100, 31);
    Label30 = new QLabel(printColumn);
    Label30->setObjectName(QStringLiteral("Label30"));
    Label30->setGeometry(2, 22, 100, 50);
    Label30->setWordWrap(true);
    Label30->setAlignment(Qt::AlignCenter);
    Label30->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    summaryLayout->addWidget(printColumn);
    summaryLayout->addWidget(GroupBox3);

    GroupBox5 = new QGroupBox(QStringLiteral("月详单"), sheet);
    GroupBox5->setObjectName(QStringLiteral("GroupBox5"));
    layout->addWidget(GroupBox5, 1);
    auto* detailLayout = new QVBoxLayout(GroupBox5);
    DBGrid4 = new DBGrid(GroupBox5);
    DBGrid4->setObjectName(QStringLiteral("DBGrid4"));
    for (const char* field : {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"})
        DBGrid4->addColumn(QString::fromUtf8(field), 100);
    setImeName(DBGrid4);
    detailLayout->addWidget(DBGrid4);

    wire(Button9, &QPushButton::clicked, &StatisticsPart::Button9Click);
    wire(Button11, &QPushButton::clicked, &StatisticsPart::Button11Click);
    wire(Button16, &QPushButton::clicked, &StatisticsPart::Button16Click);
    wire(Button17, &QPushButton::clicked, &StatisticsPart::Button17Click);
    wire(DBGrid3, &DBGrid::doubleClicked, &StatisticsPart::DBGrid3DblClick);
}

// The query: the summary of the year-month the two lists name.
void StatisticsPart::Button9Click()
{
    const QString year = Trim(ComboBox1->currentText());
    if (year.isEmpty()) {
        prompter().info(QStringLiteral("请注意年月日期！"));
        return;
    }
    const QString month = Trim(ComboBox2->currentText());
    if (month.isEmpty()) {
        prompter().info(QStringLiteral("请注意年月日期！"));
        return;
    }
    // The summary takes the records whose 日期 begins with the year-month.
    const QString yearMonth = year + QStringLiteral("-") + monthText(month);
    queriedYearMonth_.clear();
    if (!runSummary(yearMonth))
        return;
    queriedYearMonth_ = yearMonth;
    showMonthClosing();
    // The grid makes its columns afresh from every result.
    for (int column = 0; column < 3; ++column)
        DBGrid3->setColumnWidth(column, 100);
}

bool StatisticsPart::runSummary(const QString& yearMonth)
{
    try {
        TADOQuery* summary = data().ADOQuery3_tongji;
        const uint64_t stamp = changeStamp();
        summary->setKindHint(QStringLiteral("总金额"), FieldKind::Decimal, schema::kDecimalScale);
        summary->Requery(QString::fromStdString(summary->dialect().monthSummary), beginningWith(yearMonth));
        summaryStamp_ = stamp;
        return true;
    } catch (const std::exception&) {
        // A failed query leaves the summary closed, and says why.
        readFailed(QStringLiteral("查询失败！"));
        return false;
    }
}

// The drill-down: the records of the current summary row, exactly those
// that make its 总金额 (its year-month and name as stored, null and blanks
// included), in the detail grid under a total row.
void StatisticsPart::DBGrid3DblClick()
{
    drilled_ = DrilledRow{};
    drilled_.done = true;
    // Before any query, and on an empty summary, there is no row: the
    // detail shows every record with a date and a name.
    try {
        const TADOQuery* summary = data().ADOQuery3_tongji;
        drilled_.onRow = summaryRowName(summary, summary->RecNo(), &drilled_.yearMonth, &drilled_.name);
        drilled_.queried = queriedYearMonth_;
    } catch (const std::exception&) {
    }
    // A summary read before records changed is read again first, so that
    // the row's total is that of the records the detail lists.
    refreshIfChanged(false);
    runDetail();
}

void StatisticsPart::runDetail()
{
    try {
        TADOQuery* detail = data().ADOQuery7_xiangdan;
        const uint64_t stamp = changeStamp();
        if (!drilled_.onRow) {
            detail->Requery(QString::fromStdString(detail->dialect().datedRecords));
        } else {
            const auto [lower, upper] = beginsWithRange(drilled_.queried.toUtf8().toStdString());
            detail->RequeryWith(QString::fromStdString(detail->dialect().monthDetail),
                                {Value::text(lower), Value::text(upper), drilled_.yearMonth, drilled_.name});
        }
        detailStamp_ = stamp;
    } catch (const std::exception&) {
        // A failed detail statement leaves the records closed, and says why.
        readFailed(QStringLiteral("月详单查询失败！"));
    }
    if (!watchingDetail_) {
        // A record deleted in the detail grid (Ctrl+Delete) leaves the
        // summary's total behind: it is read again once the delete is done.
        watchingDetail_ = true;
        QObject::connect(
            data().ADOQuery7_xiangdan, &TADOQuery::rowRemoved, owner(),
            [this] { guarded([this] { refreshIfChanged(true); }); }, Qt::QueuedConnection);
    }

    // The footer is set up whatever the statement gave; its failures are
    // not caught here.
    TDataSource* source = data().DataSource7_xiangdan;
    if (DBGrid4->dataSource() != source)
        DBGrid4->setDataSource(source);
    DBGrid4->setFooterRowCount(1);
    DBGrid4->setFooter(1, DBGrid::FooterKind::Text, QStringLiteral("合计："));
    DBGrid4->setFooter(4, DBGrid::FooterKind::Sum);
    DBGrid4->setFooter(6, DBGrid::FooterKind::Sum);
    DBGrid4->setSumListActive(true);
}

void StatisticsPart::TabSheet2Show() { refreshIfChanged(true); }

uint64_t StatisticsPart::changeStamp() { return data().ADOConnection1->store().changeStamp(); }

void StatisticsPart::refreshIfChanged(bool detailToo)
{
    const bool summaryShown = !queriedYearMonth_.isEmpty();
    const bool detailShown = detailToo && drilled_.done;
    if (!summaryShown && !detailShown)
        return;
    uint64_t stamp = 0;
    try {
        stamp = changeStamp();
    } catch (const std::exception&) {
        return;  // no database open
    }
    if (summaryShown && stamp != summaryStamp_)
        rerunSummary();
    if (detailShown && stamp != detailStamp_)
        rerunDetail();
}

void StatisticsPart::rerunSummary()
{
    TADOQuery* summary = data().ADOQuery3_tongji;
    // The clerk's place: the current row by its year-month and name, the
    // row at the top, the columns' widths.
    Value yearMonth, name;
    const bool onRow = summaryRowName(summary, summary->RecNo(), &yearMonth, &name);
    const int top = DBGrid3->topRow();
    std::vector<int> widths;
    for (int column = 0; column < DBGrid3->columnCount(); ++column)
        widths.push_back(DBGrid3->columnWidth(column));

    if (!runSummary(queriedYearMonth_))
        return;
    for (int column = 0; column < int(widths.size()); ++column)
        DBGrid3->setColumnWidth(column, widths[size_t(column)]);
    Value rowYearMonth, rowName;
    for (int r = 0; onRow && summaryRowName(summary, r, &rowYearMonth, &rowName); ++r) {
        if (rowYearMonth == yearMonth && rowName == name) {
            summary->setRecNo(r);
            break;
        }
    }
    DBGrid3->setTopRow(top);
}

void StatisticsPart::rerunDetail()
{
    TADOQuery* detail = data().ADOQuery7_xiangdan;
    // The current record by its key, and the row at the top.
    const Snapshot* before = detail->snapshot();
    const bool keyed = before && before->keyed() && detail->RecNo() >= 0;
    const int64_t key = keyed ? before->key(size_t(detail->RecNo())) : 0;
    const int top = DBGrid4->topRow();

    runDetail();
    const Snapshot* rows = detail->snapshot();
    for (size_t r = 0; keyed && rows && rows->keyed() && r < rows->rowCount(); ++r) {
        if (rows->key(r) == key) {
            detail->setRecNo(int(r));
            break;
        }
    }
    DBGrid4->setTopRow(top);
}

// Exports the monthly summary grid to 月工资汇总表.xls and tells the outcome.
void StatisticsPart::Button11Click()
{
    const ExportReport report = exportGridToXls(DBGrid3, QStringLiteral("月工资汇总表"));
    prompter().infoWithDetail(report.message, report.detail);
}

}  // namespace qu
