// The monthly statistics page driven as the clerk drives it: the year and
// month typed into their lists, the query button clicked, rows of the
// summary double-clicked; the summary totals, the detail rows and the
// detail's total row checked against what is stored.
#include <QAbstractItemModel>
#include <QApplication>
#include <QMap>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <algorithm>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/dataset.h"
#include "data/decimal.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::gridRows;
using qu::test::ProgramOn;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

const QString kCheckDate = QStringLiteral("请注意年月日期！");

// A number of ten-thousandths as the plain number stored for it; "NULL" stays.
std::string plainNumber(const std::string& units)
{
    return units == "NULL" ? units : unitsToPlain(int64_t(std::stoll(units)), 4);
}

// One piece record; decimals given in ten-thousandths, "NULL" allowed.
std::string record(const std::string& date, const std::string& name, const std::string& quantity,
                   const std::string& priceUnits, const std::string& amountUnits)
{
    return "INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES (" + date + ", " + name +
           ", 'A100', '锁边', " + quantity + ", " + plainNumber(priceUnits) + ", " + plainNumber(amountUnits) + ", '')";
}

// The workshop's records around December 2017:
//   2017-12  王芳 10000 records of 0.1 (qty 1 each): 1000 exactly, where
//            binary floating point would give 1000.00000000016;
//            李强 180 + 0.875 + 0.003 = 180.878 (qty 130);
//            张三 25 and a record without amount (qty 15);
//            a record without a name, 4.
//   2017-11  李强 50;  2017-10 张三 16;  2017-01 王芳 1;  2018-12 李强 9;
//   a date in another form (2017/12/6), and a record without a date.
void seedWorkshop(TempDb& db)
{
    db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
            "INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) "
            "SELECT printf('2017-12-%02d', 1 + i % 28), '王芳', 'B200', '钉扣', 1, 0.1, 0.1, '' FROM n");
    db.exec(record("'2017-12-03'", "'李强'", "120", "15000", "1800000"));
    db.exec(record("'2017-12-15'", "'李强'", "7", "1250", "8750"));
    db.exec(record("'2017-12-31'", "'李强'", "3", "10", "30"));
    db.exec(record("'2017-12-20'", "'张三'", "10", "25000", "250000"));
    db.exec(record("'2017-12-21'", "'张三'", "5", "NULL", "NULL"));
    db.exec(record("'2017-12-05'", "NULL", "4", "10000", "40000"));
    db.exec(record("'2017-11-30'", "'李强'", "50", "10000", "500000"));
    db.exec(record("'2017-10-08'", "'张三'", "8", "20000", "160000"));
    db.exec(record("'2017-01-09'", "'王芳'", "1", "10000", "10000"));
    db.exec(record("'2018-12-01'", "'李强'", "9", "10000", "90000"));
    db.exec(record("'2017/12/6'", "'李强'", "2", "10000", "20000"));
    db.exec(record("NULL", "'李强'", "100", "10000", "1000000"));
}

// Replaces the list's text as typed: everything selected and deleted, the
// text typed, and an inline completion the list offered deleted again, so
// that the list holds exactly what was typed.
void typeInto(RunningProgram& program, QComboBox* box, const QString& text)
{
    program.focusOn(box);
    box->lineEdit()->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    qu::test::typeText(box, text);
    if (box->lineEdit()->hasSelectedText())
        QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->currentText(), text);
}

void query(RunningProgram& program, const QString& year, const QString& month)
{
    TForm1* form = program.form();
    typeInto(program, form->ComboBox1, year);
    typeInto(program, form->ComboBox2, month);
    QTest::mouseClick(form->Button9, Qt::LeftButton);
}

// A double-click on row `row` of the summary grid, or on its empty area
// below the rows with -1.
void doubleClickSummary(RunningProgram& program, int row)
{
    TForm1* form = program.form();
    program.focusOn(form->DBGrid3);
    QTableView* view = form->DBGrid3->view();
    QPoint at = view->viewport()->rect().bottomLeft() + QPoint(view->viewport()->width() / 2, -3);
    if (row >= 0) {
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        at = view->visualRect(index).center();
    }
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// 工人01 to 工人NN, each with as many December 2017 records of amount 1 as
// their number.
void seedWorkers(TempDb& db, int count)
{
    db.exec("BEGIN");
    for (int w = 1; w <= count; ++w)
        for (int r = 0; r < w; ++r)
            db.exec(record("'2017-12-1" + std::to_string(r % 10) + "'", QStringLiteral("'工人%1'").arg(w, 2, 10, QLatin1Char('0')).toStdString(),
                           "1", "10000", "10000"));
    db.exec("COMMIT");
}

// The names of the detail's records, without repeats.
QStringList detailNames()
{
    QStringList names;
    TADOQuery* ds = DataModule2->ADOQuery7_xiangdan;
    const int column = ds->fieldIndex(QStringLiteral("姓名"));
    for (int r = 0; ds->Active() && r < ds->RecordCount(); ++r) {
        const QString name = QString::fromStdString(ds->snapshot()->text(size_t(r), column));
        if (!names.contains(name)) names << name;
    }
    return names;
}

int summaryRowOf(const DBGrid* grid, const QString& name)
{
    const QAbstractItemModel* model = grid->view()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 1).data().toString() == name) return r;
    return -1;
}

// Keys of the rows the detail dataset holds, sorted.
QStringList detailKeys()
{
    QStringList keys;
    const TADOQuery* ds = DataModule2->ADOQuery7_xiangdan;
    if (!ds->Active()) return keys;
    for (int r = 0; r < ds->RecordCount(); ++r) keys << QString::number(ds->snapshot()->key(size_t(r)));
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
    return keys;
}

// The detail grid's first footer row, cell by cell.
QStringList footerRow(const DBGrid* grid)
{
    QStringList cells;
    for (int c = 0; c < grid->columnCount(); ++c) cells << grid->footerText(c);
    return cells;
}

QStringList footerWith(const QString& quantity, const QString& amount)
{
    return {QString(), QStringLiteral("合计："), QString(), QString(), quantity, QString(), amount, QString()};
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

}  // namespace

class TestStatistics : public QObject {
    Q_OBJECT

private slots:
    // The page as it opens: texts, lists, the summary closed, the detail
    // (a dataset of its own) closed and without a footer.
    void pageAtStart()
    {
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());

        QCOMPARE(form->PageControl1->tabText(form->PageControl1->indexOf(form->TabSheet2)),
                 QStringLiteral("月结工资统计 "));
        QCOMPARE(form->GroupBox4->title(), QStringLiteral("按月汇总表   双击某一员工行查看对应月详单"));
        QCOMPARE(form->GroupBox3->title(), QStringLiteral("请选择年月 后查询"));
        QCOMPARE(form->GroupBox5->title(), QStringLiteral("月详单"));

        QVERIFY(form->ComboBox1->isEditable());
        QCOMPARE(form->ComboBox1->count(), 84);
        QCOMPARE(form->ComboBox1->itemText(0), QStringLiteral("2017"));
        QCOMPARE(form->ComboBox1->itemText(83), QStringLiteral("2100"));
        QCOMPARE(form->ComboBox1->currentIndex(), 0);
        QCOMPARE(form->ComboBox1->currentText(), QStringLiteral("2017"));
        QVERIFY(form->ComboBox2->isEditable());
        QStringList months;
        for (int i = 0; i < form->ComboBox2->count(); ++i) months << form->ComboBox2->itemText(i);
        QCOMPARE(months, (QStringList{"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"}));
        QCOMPARE(form->ComboBox2->currentIndex(), -1);
        QCOMPARE(form->ComboBox2->currentText(), QString());

        // Tab order inside the box: month, year, query.
        QVERIFY(program.activate());
        program.focusOn(form->ComboBox2);
        auto focusIn = [](QWidget* control) {
            QWidget* focused = QApplication::focusWidget();
            return focused && (focused == control || control->isAncestorOf(focused));
        };
        QVERIFY(focusIn(form->ComboBox2));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(focusIn(form->ComboBox1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(focusIn(form->Button9));

        QCOMPARE(form->Button9->text(), QStringLiteral("查询"));
        QCOMPARE(form->Button9->font().pixelSize(), 13);
        QCOMPARE(form->ComboBox1->font().pixelSize(), 16);
        QCOMPARE(form->Button11->text(), QStringLiteral("导出月工资汇总表"));
        QVERIFY(!form->Button11->isHidden());
        QCOMPARE(form->Button11->size(), QSize(236, 31));
        QVERIFY(form->Button11->geometry().top() >= form->Button9->geometry().bottom());

        QCOMPARE(form->DBGrid3->toolTip(), QStringLiteral("双击本表可以查看工资详单"));
        QVERIFY(form->DBGrid3->sumListActive());
        QCOMPARE(form->DBGrid3->footerRowCount(), 0);
        QVERIFY(!DataModule2->ADOQuery3_tongji->Active());
        QCOMPARE(form->DBGrid3->view()->model()->rowCount(), 0);

        QStringList titles;
        for (int c = 0; c < form->DBGrid4->columnCount(); ++c) {
            titles << form->DBGrid4->columnTitle(c);
            QCOMPARE(form->DBGrid4->columnWidth(c), 100);
            QCOMPARE(form->DBGrid4->view()->horizontalHeader()->sectionSize(c), 100);
        }
        QCOMPARE(titles, (QStringList{"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"}));
        QCOMPARE(form->DBGrid4->footerRowCount(), 0);
        QVERIFY(!form->DBGrid4->sumListActive());
        QCOMPARE(form->DBGrid4->view()->model()->rowCount(), 0);
        QVERIFY(!DataModule2->ADOQuery7_xiangdan->Active());
        QCOMPARE(form->DBGrid4->dataSource(), DataModule2->DataSource7_xiangdan);
        QCOMPARE(form->DBGrid2->view()->model()->rowCount(), 10000 + 12);
        QVERIFY(program.boxes().shown.empty());
    }

    // An empty year or month (blanks count as empty) refuses the query
    // with one message, and the summary keeps what it showed.
    void queryRefused_data()
    {
        QTest::addColumn<bool>("queriedBefore");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("month");
        QTest::newRow("right after start, month empty") << false << QString() << QString();
        QTest::newRow("month empty") << true << QStringLiteral("2017") << QString();
        QTest::newRow("month blank") << true << QStringLiteral("2017") << QStringLiteral("   ");
        QTest::newRow("year blank") << true << QStringLiteral("  ") << QStringLiteral("12");
        QTest::newRow("year empty") << true << QString() << QStringLiteral("12");
        QTest::newRow("both blank") << false << QStringLiteral(" ") << QStringLiteral(" ");
    }

    void queryRefused()
    {
        QFETCH(bool, queriedBefore);
        QFETCH(QString, year);
        QFETCH(QString, month);
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());
        TADOQuery* summary = DataModule2->ADOQuery3_tongji;

        QStringList before;
        if (queriedBefore) {
            query(program, QStringLiteral("2017"), QStringLiteral("11"));
            before = gridRows(form->DBGrid3);
            QCOMPARE(before, QStringList{QStringLiteral("2017-11|李强|50")});
            QVERIFY(program.boxes().shown.empty());
        }
        if (queriedBefore || !year.isNull()) {
            query(program, year, month);
        } else {
            // The lists as the page opens them: "2017" and no month.
            form->PageControl1->setCurrentWidget(form->TabSheet2);
            QTest::mouseClick(form->Button9, Qt::LeftButton);
        }
        QCOMPARE(program.boxes().texts(), QStringList{kCheckDate});
        QCOMPARE(program.boxes().shown.back().kind, ScriptedPrompter::Shown::Info);
        QCOMPARE(summary->Active(), queriedBefore);
        QCOMPARE(gridRows(form->DBGrid3), before);
    }

    // One row per employee of the month with the exact total; records of
    // other months, without a date or in another date form do not count.
    void monthSummary()
    {
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());

        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        QVERIFY(program.boxes().shown.empty());
        QVERIFY(DataModule2->ADOQuery3_tongji->Active());
        QCOMPARE(sorted(gridRows(form->DBGrid3)),
                 sorted({QStringLiteral("2017-12|王芳|1000"), QStringLiteral("2017-12|李强|180.878"),
                         QStringLiteral("2017-12|张三|25"), QStringLiteral("2017-12||4")}));
        QStringList columns;
        for (int c = 0; c < form->DBGrid3->columnCount(); ++c) {
            columns << form->DBGrid3->columnTitle(c);
            QCOMPARE(form->DBGrid3->view()->horizontalHeader()->sectionSize(c), 100);
        }
        QCOMPARE(columns, (QStringList{"年月", "姓名", "总金额"}));
        // The first row is current.
        QCOMPARE(DataModule2->ADOQuery3_tongji->RecNo(), 0);
        QCOMPARE(form->DBGrid3->currentRow(), 0);
        // The summary grid's sum list has no footers: nothing shows.
        QCOMPARE(form->DBGrid3->footerRowCount(), 0);
    }

    // The month as the clerk means it: typed keys stay as typed (no inline
    // completion of "1" to "10"), a month of one digit is that month (2017
    // with 1 is January, not October to December), other texts are used as
    // typed, and the summary takes the dates that begin with the year-month.
    void monthTypedAsTheClerkMeansIt_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("1 is January") << " 2017 " << "1" << QStringList{QStringLiteral("2017-01|王芳|1")};
        QTest::newRow("01 is January") << "2017" << "01" << QStringList{QStringLiteral("2017-01|王芳|1")};
        QTest::newRow("10 is October") << "2017" << "10" << QStringList{QStringLiteral("2017-10|张三|16")};
        QTest::newRow("13 finds nothing") << "2017" << "13" << QStringList{};
        QTest::newRow("0 as typed: 2017-0 begins January to September")
            << "2017" << "0" << QStringList{QStringLiteral("2017-01|王芳|1")};
        QTest::newRow("12 of another year") << "2018" << "12" << QStringList{QStringLiteral("2018-12|李强|9")};
    }

    void monthTypedAsTheClerkMeansIt()
    {
        QFETCH(QString, year);
        QFETCH(QString, month);
        QFETCH(QStringList, rows);
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());

        for (QComboBox* box : {form->ComboBox1, form->ComboBox2}) {
            program.focusOn(box);
            box->lineEdit()->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            qu::test::typeText(box, box == form->ComboBox1 ? year : month);
            QVERIFY(!box->lineEdit()->hasSelectedText());
            QCOMPARE(box->currentText(), box == form->ComboBox1 ? year : month);
        }
        QTest::mouseClick(form->Button9, Qt::LeftButton);
        QVERIFY(program.boxes().shown.empty());
        QCOMPARE(gridRows(form->DBGrid3), rows);
    }

    // A month without records: no rows, but the three columns at 100 px,
    // also when the query before had made them afresh.
    void emptyMonthKeepsColumns()
    {
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());

        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        form->DBGrid3->view()->horizontalHeader()->resizeSection(1, 250);
        query(program, QStringLiteral("2019"), QStringLiteral("05"));
        QVERIFY(program.boxes().shown.empty());
        QVERIFY(DataModule2->ADOQuery3_tongji->Active());
        QCOMPARE(form->DBGrid3->view()->model()->rowCount(), 0);
        QCOMPARE(form->DBGrid3->columnCount(), 3);
        QStringList columns;
        for (int c = 0; c < 3; ++c) {
            columns << form->DBGrid3->columnTitle(c);
            QCOMPARE(form->DBGrid3->columnWidth(c), 100);
            QCOMPARE(form->DBGrid3->view()->horizontalHeader()->sectionSize(c), 100);
        }
        QCOMPARE(columns, (QStringList{"年月", "姓名", "总金额"}));
    }

    // Without a summary row both values are empty, so the detail shows
    // every record with a date and a name, whatever its date's form, and
    // the footer totals all of them.
    void drillDownWithoutSummaryRow_data()
    {
        QTest::addColumn<bool>("emptySummary");
        QTest::newRow("before any query") << false;
        QTest::newRow("on an empty summary") << true;
    }

    void drillDownWithoutSummaryRow()
    {
        QFETCH(bool, emptySummary);
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());
        if (emptySummary) {
            query(program, QStringLiteral("2030"), QStringLiteral("01"));
            QVERIFY(DataModule2->ADOQuery3_tongji->Active());
        }

        doubleClickSummary(program, -1);
        QVERIFY(program.boxes().shown.empty());
        QCOMPARE(detailKeys(), db.rows("SELECT _id FROM 信息表 WHERE 日期 IS NOT NULL AND 姓名 IS NOT NULL "
                                       "ORDER BY _id"));
        QCOMPARE(form->DBGrid4->footerRowCount(), 1);
        QVERIFY(form->DBGrid4->sumListActive());
        // 10000 + 130 + 15 + 50 + 8 + 1 + 9 + 2; 1000 + 180.878 + 25 + 50 + 16 + 1 + 9 + 2.
        QCOMPARE(footerRow(form->DBGrid4), footerWith(QStringLiteral("10215"), QStringLiteral("1283.878")));
        // The entry page's grid still lists every record.
        QCOMPARE(form->DBGrid2->view()->model()->rowCount(), 10000 + 12);
    }

    // A double-click on a summary row: that employee's records of that
    // month, and the footer's amount equal to the row's total.
    void drillDownOnRow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("amount");
        QTest::newRow("10000 records of 0.1") << QStringLiteral("王芳") << QStringLiteral("10000") << QStringLiteral("1000");
        QTest::newRow("three decimals") << QStringLiteral("李强") << QStringLiteral("130") << QStringLiteral("180.878");
        QTest::newRow("an amount missing") << QStringLiteral("张三") << QStringLiteral("15") << QStringLiteral("25");
    }

    void drillDownOnRow()
    {
        QFETCH(QString, name);
        QFETCH(QString, quantity);
        QFETCH(QString, amount);
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());

        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        const int row = summaryRowOf(form->DBGrid3, name);
        QVERIFY(row >= 0);
        doubleClickSummary(program, row);
        QVERIFY(program.boxes().shown.empty());
        QCOMPARE(DataModule2->ADOQuery3_tongji->RecNo(), row);
        const std::string where = "WHERE substr(日期, 1, 7) = '2017-12' AND 姓名 = '" + name.toStdString() + "'";
        QCOMPARE(detailKeys(), db.rows("SELECT _id FROM 信息表 " + where + " ORDER BY _id"));
        QCOMPARE(footerRow(form->DBGrid4), footerWith(quantity, amount));
        // The summary's total is the detail's amount total.
        QCOMPARE(form->DBGrid3->view()->model()->index(row, 2).data().toString(), form->DBGrid4->footerText(6));
        QCOMPARE(form->DBGrid2->view()->model()->rowCount(), 10000 + 12);
    }

    // A name contained in another's, and names holding % and _: the
    // drill-down lists exactly that name's records of the month, so its
    // footer equals the summary row's total.
    void containedName()
    {
        TempDb db;
        db.exec(record("'2017-12-01'", "'王芳'", "10", "10000", "100000"));
        db.exec(record("'2017-12-02'", "'王芳芳'", "20", "5000", "100000"));
        db.exec(record("'2017-12-03'", "'王芳芳'", "1", "1234", "1234"));
        db.exec(record("'2017-11-03'", "'王芳芳'", "7", "10000", "70000"));
        db.exec(record("'2017-12-04'", "'王%芳'", "2", "10000", "20000"));
        db.exec(record("'2017-12-05'", "'王_芳'", "3", "10000", "30000"));
        db.exec(record("'2017-12-06'", "'王x芳'", "4", "10000", "40000"));
        RunningProgram program(db);
        QVERIFY(program.started());
        TForm1* form = program.form();

        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        QCOMPARE(sorted(gridRows(form->DBGrid3)),
                 sorted({QStringLiteral("2017-12|王芳|10"), QStringLiteral("2017-12|王芳芳|10.1234"),
                         QStringLiteral("2017-12|王%芳|2"), QStringLiteral("2017-12|王_芳|3"),
                         QStringLiteral("2017-12|王x芳|4")}));
        // % and _ in a name are plain characters.
        for (const char* name : {"王%芳", "王_芳"}) {
            const int row = summaryRowOf(form->DBGrid3, QString::fromUtf8(name));
            doubleClickSummary(program, row);
            QCOMPARE(detailKeys(), db.rows(std::string("SELECT _id FROM 信息表 WHERE 姓名 = '") + name + "'"));
            QCOMPARE(form->DBGrid4->footerText(6), form->DBGrid3->view()->model()->index(row, 2).data().toString());
        }
        doubleClickSummary(program, summaryRowOf(form->DBGrid3, QStringLiteral("王芳")));
        QCOMPARE(detailKeys(),
                 db.rows("SELECT _id FROM 信息表 WHERE 日期 LIKE '2017-12%' AND 姓名 = '王芳' ORDER BY _id"));
        QCOMPARE(footerRow(form->DBGrid4), footerWith(QStringLiteral("10"), QStringLiteral("10")));
        QCOMPARE(form->DBGrid4->footerText(6),
                 form->DBGrid3->view()->model()->index(summaryRowOf(form->DBGrid3, QStringLiteral("王芳")), 2).data().toString());
        doubleClickSummary(program, summaryRowOf(form->DBGrid3, QStringLiteral("王芳芳")));
        QCOMPARE(detailKeys(),
                 db.rows("SELECT _id FROM 信息表 WHERE 日期 LIKE '2017-12%' AND 姓名 = '王芳芳' ORDER BY _id"));
        QCOMPARE(footerRow(form->DBGrid4), footerWith(QStringLiteral("21"), QStringLiteral("10.1234")));
    }

    // Drill-downs in a row keep exactly one footer row with the same three
    // cells, the sums always those of the rows shown; a drill-down matching
    // nothing shows no rows and sums of zero.
    void repeatedDrillDowns()
    {
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());

        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        doubleClickSummary(program, summaryRowOf(form->DBGrid3, QStringLiteral("王芳")));
        doubleClickSummary(program, summaryRowOf(form->DBGrid3, QStringLiteral("李强")));
        doubleClickSummary(program, summaryRowOf(form->DBGrid3, QStringLiteral("李强")));
        QCOMPARE(form->DBGrid4->footerRowCount(), 1);
        QCOMPARE(footerRow(form->DBGrid4), footerWith(QStringLiteral("130"), QStringLiteral("180.878")));
        QCOMPARE(form->DBGrid4->view()->model()->rowCount(), 3);

        // The records are gone from the file since the query: the
        // double-click reads the summary again first, which no longer has
        // the row, and the detail shows nothing.
        db.exec("DELETE FROM 信息表 WHERE 姓名 = '张三'");
        doubleClickSummary(program, summaryRowOf(form->DBGrid3, QStringLiteral("张三")));
        QVERIFY(program.boxes().shown.empty());
        QCOMPARE(summaryRowOf(form->DBGrid3, QStringLiteral("张三")), -1);
        QVERIFY(DataModule2->ADOQuery7_xiangdan->Active());
        QCOMPARE(form->DBGrid4->view()->model()->rowCount(), 0);
        QCOMPARE(form->DBGrid2->view()->model()->rowCount(), 10000 + 12);
        QCOMPARE(form->DBGrid4->footerRowCount(), 1);
        QCOMPARE(footerRow(form->DBGrid4), footerWith(QStringLiteral("0"), QStringLiteral("0")));
    }

    // Statements the store cannot run (the table is gone) are told, each
    // with the page's message and the store's reason, never shown as an
    // empty result: the summary and the detail are left closed, their grids
    // empty, and the footer is set up all the same with sums of zero.
    void failuresAreTold()
    {
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());

        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        QVERIFY(DataModule2->ADOQuery3_tongji->Active());
        QVERIFY(program.boxes().shown.empty());
        db.exec("DROP TABLE 信息表");
        query(program, QStringLiteral("2017"), QStringLiteral("11"));
        QCOMPARE(program.boxes().shown.size(), size_t(1));
        QCOMPARE(program.boxes().shown.back().text, QStringLiteral("查询失败！"));
        QVERIFY2(program.boxes().shown.back().detail.contains(QStringLiteral("信息表")),
                 qPrintable(program.boxes().shown.back().detail));
        QVERIFY(!DataModule2->ADOQuery3_tongji->Active());
        QCOMPARE(form->DBGrid3->view()->model()->rowCount(), 0);

        program.activate();
        doubleClickSummary(program, -1);
        QCOMPARE(program.boxes().shown.size(), size_t(2));
        QCOMPARE(program.boxes().shown.back().text, QStringLiteral("月详单查询失败！"));
        QVERIFY2(program.boxes().shown.back().detail.contains(QStringLiteral("信息表")),
                 qPrintable(program.boxes().shown.back().detail));
        QVERIFY(!DataModule2->ADOQuery7_xiangdan->Active());
        QCOMPARE(form->DBGrid4->view()->model()->rowCount(), 0);
        // The entry page keeps the records it read.
        QVERIFY(DataModule2->ADOQuery2_xinxi->Active());
        QCOMPARE(form->DBGrid2->view()->model()->rowCount(), 10000 + 12);
        QCOMPARE(form->DBGrid4->footerRowCount(), 1);
        QVERIFY(form->DBGrid4->sumListActive());
        QCOMPARE(footerRow(form->DBGrid4), footerWith(QStringLiteral("0"), QStringLiteral("0")));
    }

    // Records added, changed or deleted on the entry page (whose grid
    // lists every record, whatever was drilled into) are in the summary and
    // in the detail once the statistics page is shown again: the drilled
    // row's 总金额 equals the detail's total, and the rows the clerk had
    // current are current again.
    void entryPageChangesShownAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("otherTotal");  // 张三's 总金额
        QTest::newRow("added for another worker") << "add 张三 2017-12-09" << "130" << "180.878" << 3 << "27";
        QTest::newRow("added in another month") << "add 李强 2018-03-01" << "130" << "180.878" << 3 << "25";
        QTest::newRow("added for the worker") << "add 李强 2017-12-09" << "134" << "182.878" << 4 << "25";
        QTest::newRow("changed") << "change" << "110" << "100.878" << 3 << "25";
        QTest::newRow("amount cleared: refused") << "clear" << "130" << "180.878" << 3 << "25";
        QTest::newRow("deleted") << "delete" << "10" << "0.878" << 2 << "25";
    }

    void entryPageChangesShownAgain()
    {
        QFETCH(QString, change);
        QFETCH(QString, quantity);
        QFETCH(QString, amount);
        QFETCH(int, rows);
        QFETCH(QString, otherTotal);
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());

        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        doubleClickSummary(program, summaryRowOf(form->DBGrid3, QStringLiteral("李强")));
        QCOMPARE(footerRow(form->DBGrid4), footerWith(QStringLiteral("130"), QStringLiteral("180.878")));

        // On the entry page: the grid lists every record.
        program.focusOn(form->DBGrid2);
        QTableView* pieceView = form->DBGrid2->view();
        QCOMPARE(pieceView->model()->rowCount(), 10000 + 12);
        auto clickRecordWithAmount = [&](const QString& text) {
            TADOQuery* pieces = DataModule2->ADOQuery2_xinxi;
            for (int r = 0; r < pieces->RecordCount(); ++r) {
                if (QString::fromStdString(pieces->snapshot()->text(size_t(r), pieces->fieldIndex(QStringLiteral("金额")))) !=
                    text)
                    continue;
                const QModelIndex index = pieceView->model()->index(r, 1);
                pieceView->scrollTo(index);
                QTest::mouseClick(pieceView->viewport(), Qt::LeftButton, {}, pieceView->visualRect(index).center());
                return pieces->RecNo() == r;
            }
            return false;
        };
        const std::string stored = "SELECT 合格数量 || '|' || ifnull(金额, 'NULL') FROM 信息表 WHERE ";
        if (change.startsWith(QLatin1String("add"))) {
            const QStringList parts = change.split(' ');
            // The fields as the entry page's lookups leave them.
            form->DateTimePicker1->setDate(QDate::fromString(parts[2], Qt::ISODate));
            form->RzComboBox2->setEditText(parts[1]);
            form->RzComboBox3->setEditText(QStringLiteral("C300"));
            form->RzComboBox4->setEditText(QStringLiteral("包装"));
            form->RzNumericEdit2->setText(QStringLiteral("4"));
            form->RzNumericEdit3->setText(QStringLiteral("0.5"));
            QCOMPARE(form->RzNumericEdit4->text(), QStringLiteral("2.000"));
            QTest::mouseClick(form->Button5, Qt::LeftButton);
            QCOMPARE(program.boxes().last(), QStringLiteral("保存成功！"));
            QCOMPARE(db.scalar(stored + "型号 = 'C300'"), QStringLiteral("4|2"));
        } else if (change == QLatin1String("change") || change == QLatin1String("clear")) {
            QVERIFY(clickRecordWithAmount(QStringLiteral("180")));
            QVERIFY(form->Button6->isEnabled());
            if (change == QLatin1String("change")) {
                form->RzNumericEdit2->setText(QStringLiteral("100"));
                form->RzNumericEdit4->setText(QStringLiteral("100.000"));
            } else {
                form->RzNumericEdit4->setText(QString());
            }
            QTest::mouseClick(form->Button6, Qt::LeftButton);
            // An emptied amount is refused as 添加 refuses it; nothing changes.
            QCOMPARE(program.boxes().last(), change == QLatin1String("change")
                                                 ? QStringLiteral("信息修改成功！")
                                                 : QStringLiteral("对不起，信息录入有空值！请检查。"));
            QCOMPARE(db.scalar(stored + "日期 = '2017-12-03' AND 姓名 = '李强'"),
                     change == QLatin1String("change") ? QStringLiteral("100|100") : QStringLiteral("120|180"));
        } else {
            QVERIFY(clickRecordWithAmount(QStringLiteral("180")));
            QTest::mouseClick(form->Button8, Qt::LeftButton);
            QCOMPARE(program.boxes().last(), QStringLiteral("删除信息数据成功!"));
            QCOMPARE(db.scalar("SELECT count(*) FROM 信息表 WHERE 日期 = '2017-12-03' AND 姓名 = '李强'"),
                     QStringLiteral("0"));
        }
        // Until the page is shown again the detail is as it was read.
        QCOMPARE(form->DBGrid4->footerText(6), QStringLiteral("180.878"));

        form->PageControl1->setCurrentWidget(form->TabSheet2);
        QCOMPARE(form->DBGrid4->view()->model()->rowCount(), rows);
        QCOMPARE(footerRow(form->DBGrid4), footerWith(quantity, amount));
        const int row = summaryRowOf(form->DBGrid3, QStringLiteral("李强"));
        QCOMPARE(DataModule2->ADOQuery3_tongji->RecNo(), row);
        QCOMPARE(form->DBGrid3->view()->model()->index(row, 2).data().toString(), amount);
        QCOMPARE(form->DBGrid3->view()->model()->index(summaryRowOf(form->DBGrid3, QStringLiteral("张三")), 2)
                     .data().toString(),
                 otherTotal);
        // Exactly his records of the month.
        QCOMPARE(detailKeys(), db.rows("SELECT _id FROM 信息表 WHERE 姓名 = '李强' AND 日期 LIKE '2017-12%' ORDER BY _id"));
    }

    // A double-click on any row in view of a summary longer than its grid,
    // the partly shown last row included, opens that row's worker: the
    // first click scrolls nothing under the pointer. At the top and further
    // down.
    void doubleClickOpensTheRowUnderThePointer()
    {
        TempDb db;
        seedWorkers(db, 30);
        RunningProgram program(db);
        QVERIFY(program.started());
        TForm1* form = program.form();
        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        QTableView* view = form->DBGrid3->view();
        QCOMPARE(view->model()->rowCount(), 30);
        program.focusOn(form->DBGrid3);
        const int h = view->verticalHeader()->defaultSectionSize();
        const int height = view->viewport()->height();
        const int shown = (height + h - 1) / h;
        QVERIFY2(shown >= 3 && shown < 30, qPrintable(QString::number(shown)));
        for (const int top : {0, 12}) {
            form->DBGrid3->setTopRow(top);
            QCoreApplication::processEvents();
            QCOMPARE(form->DBGrid3->topRow(), top);
            for (int i = 0; i < shown; ++i) {
                const int row = top + i;
                const QRect rect = view->visualRect(view->model()->index(row, 1));
                QVERIFY(rect.top() < height);
                // The visible part of the row.
                const QPoint at(rect.center().x(), std::min(rect.center().y(), height - 2));
                qu::test::doubleClick(view->viewport(), at);
                const QString name = QStringLiteral("工人%1").arg(row + 1, 2, 10, QLatin1Char('0'));
                QCOMPARE(form->DBGrid3->topRow(), top);
                QCOMPARE(DataModule2->ADOQuery3_tongji->RecNo(), row);
                QCOMPARE(view->model()->index(row, 1).data().toString(), name);
                QCOMPARE(detailNames(), QStringList{name});
                QCOMPARE(form->DBGrid4->footerText(6), QString::number(row + 1));
                QCOMPARE(view->model()->index(row, 2).data().toString(), QString::number(row + 1));
            }
        }
        QVERIFY(program.boxes().shown.empty());
    }

    // Another connection's insert, change and delete are read when the page
    // is shown again; the current summary row (found again by year-month
    // and name, though it moved down a row) and the current detail record
    // stay current. Shown again without a change, nothing is read again.
    void otherConnectionsChangesShownAgain()
    {
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());
        TADOQuery* summary = DataModule2->ADOQuery3_tongji;
        TADOQuery* detail = DataModule2->ADOQuery7_xiangdan;

        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        doubleClickSummary(program, summaryRowOf(form->DBGrid3, QStringLiteral("李强")));
        QCOMPARE(footerRow(form->DBGrid4), footerWith(QStringLiteral("130"), QStringLiteral("180.878")));
        // The clerk moves on to 王芳 in the summary and to 李强's second record.
        summary->setRecNo(summaryRowOf(form->DBGrid3, QStringLiteral("王芳")));
        detail->setRecNo(1);
        const int64_t detailKey = detail->snapshot()->key(1);

        // Shown again without a change: nothing is read again.
        const Snapshot* summaryRows = summary->snapshot();
        const Snapshot* detailRows = detail->snapshot();
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        QCOMPARE(summary->snapshot(), summaryRows);
        QCOMPARE(detail->snapshot(), detailRows);

        form->PageControl1->setCurrentWidget(form->TabSheet1);
        db.exec(record("'2017-12-09'", "'李强'", "6", "10000", "60000"));
        db.exec("UPDATE 信息表 SET 金额 = 30 WHERE 姓名 = '张三' AND 金额 = 25");
        db.exec("DELETE FROM 信息表 WHERE 姓名 = '李强' AND 金额 = 0.003");
        // A worker whose name sorts first: every row moves down by one.
        db.exec(record("'2017-12-01'", "'丁一'", "1", "10000", "10000"));
        form->PageControl1->setCurrentWidget(form->TabSheet2);

        QCOMPARE(sorted(gridRows(form->DBGrid3)),
                 sorted({QStringLiteral("2017-12|王芳|1000"), QStringLiteral("2017-12|李强|186.875"),
                         QStringLiteral("2017-12|张三|30"), QStringLiteral("2017-12||4"),
                         QStringLiteral("2017-12|丁一|1")}));
        QCOMPARE(footerRow(form->DBGrid4), footerWith(QStringLiteral("133"), QStringLiteral("186.875")));
        QCOMPARE(form->DBGrid4->footerText(6),
                 form->DBGrid3->view()->model()->index(summaryRowOf(form->DBGrid3, QStringLiteral("李强")), 2).data().toString());
        QCOMPARE(summary->RecNo(), summaryRowOf(form->DBGrid3, QStringLiteral("王芳")));
        QCOMPARE(detail->snapshot()->key(size_t(detail->RecNo())), detailKey);
        QVERIFY(program.boxes().shown.empty());
    }

    // Every summary row drills into exactly the records of its total: a
    // name with a trailing blank apart from the same name without it, the
    // empty and the NULL name, and the records whose 日期 gives no
    // year-month ("2017-12-3x", "2017-12-5") but falls in the month. The
    // footer equals 总金额 on every row.
    void everyRowDrillsIntoItsRecords()
    {
        TempDb db;
        const char* const records[][4] = {
            // 日期, 姓名, 金额 in ten-thousandths, the group (备注)
            {"'2017-12-01'", "'李强'", "70000", "a"},
            {"'2017-12-02'", "'李强 '", "50000", "b"},
            {"'2017-12-3x'", "'李强'", "60000", "c"},
            {"'2017-12-5'", "'李强'", "15000", "c"},
            {"'2017-12-05'", "NULL", "40000", "d"},
            {"'2017-12-06'", "''", "20000", "e"},
            {"'2017-12-7'", "NULL", "15000", "f"},
            {"'2017-12-31'", "'李强'", "1", "a"},
            {"'2017-11-30'", "'李强'", "10000", "-"},
            {"'2017/12/03'", "'李强'", "10000", "-"},
        };
        for (const auto& r : records)
            db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES (" +
                    std::string(r[0]) + ", " + r[1] + ", 'A100', '锁边', 1, 1, " + plainNumber(r[2]) + ", '" + r[3] + "')");
        RunningProgram program(db);
        QVERIFY(program.started());
        TForm1* form = program.form();
        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        const QStringList rows = gridRows(form->DBGrid3);
        QCOMPARE(sorted(rows), sorted({QStringLiteral("2017-12|李强|7.0001"), QStringLiteral("2017-12|李强 |5"),
                                        QStringLiteral("|李强|7.5"), QStringLiteral("2017-12||4"),
                                        QStringLiteral("2017-12||2"), QStringLiteral("||1.5")}));
        const QMap<QString, QString> groups{{QStringLiteral("2017-12|李强|7.0001"), "a"},
                                            {QStringLiteral("2017-12|李强 |5"), "b"},
                                            {QStringLiteral("|李强|7.5"), "c"},
                                            {QStringLiteral("2017-12||4"), "d"},
                                            {QStringLiteral("2017-12||2"), "e"},
                                            {QStringLiteral("||1.5"), "f"}};
        for (int row = 0; row < rows.size(); ++row) {
            doubleClickSummary(program, row);
            const std::string group = groups.value(rows[row]).toStdString();
            QCOMPARE(detailKeys(), db.rows("SELECT _id FROM 信息表 WHERE 备注 = '" + group + "' ORDER BY _id"));
            QCOMPARE(form->DBGrid4->footerText(6), rows[row].section('|', 2));
        }
        QVERIFY(program.boxes().shown.empty());
    }

    // A double-click or Enter on a row of the detail shows the entry page
    // with that record current and loaded, in changing mode; 保存修改 then
    // writes that record and nothing else. A record another copy added
    // since the entry page read its records is found all the same; one
    // deleted meanwhile is told as such.
    void detailRowOpensOnTheEntryPage()
    {
        TempDb db;
        seedWorkshop(db);
        // Following off (db/follow.off), as on a slow network: the other
        // copy's add and delete below stay unseen until the double-click,
        // whenever the follower would look (test_follow tests following).
        QFile off(db.dir() + "/db/follow.off");
        QVERIFY(off.open(QIODevice::WriteOnly));
        off.close();
        RunningProgram program(db);
        QVERIFY(program.started());
        TForm1* form = program.form();
        TADOQuery* detail = DataModule2->ADOQuery7_xiangdan;
        TADOQuery* pieces = DataModule2->ADOQuery2_xinxi;
        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        doubleClickSummary(program, summaryRowOf(form->DBGrid3, QStringLiteral("李强")));
        QCOMPARE(detail->RecordCount(), 3);

        auto openDetailRow = [&](int row, bool byEnter) {
            program.focusOn(form->DBGrid4);
            QTableView* view = form->DBGrid4->view();
            const QPoint at = view->visualRect(view->model()->index(row, 2)).center();
            if (byEnter) {
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::keyClick(view, Qt::Key_Return);
            } else {
                qu::test::doubleClick(view->viewport(), at);
            }
        };
        auto checkLoaded = [&](int64_t key, const QString& quantity) {
            QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
            QCOMPARE(pieces->snapshot()->key(size_t(pieces->RecNo())), key);
            QCOMPARE(form->DBGrid2->currentRow(), pieces->RecNo());
            QCOMPARE(form->RzComboBox2->currentText(), QStringLiteral("李强"));
            QCOMPARE(form->RzNumericEdit2->text(), quantity);
            QVERIFY(form->Button6->isEnabled());
            QVERIFY(!form->Button5->isEnabled());
        };

        for (const bool byEnter : {false, true}) {
            const int row = byEnter ? 2 : 1;
            form->PageControl1->setCurrentWidget(form->TabSheet2);
            openDetailRow(row, byEnter);
            const int64_t key = detail->snapshot()->key(size_t(row));
            const QString quantity = QString::fromStdString(detail->snapshot()->text(size_t(row), detail->fieldIndex(QStringLiteral("合格数量"))));
            checkLoaded(key, quantity);
            const QStringList before = db.rows("SELECT * FROM 信息表 WHERE _id <> " + std::to_string(key) + " ORDER BY _id");
            const QString remark = byEnter ? QStringLiteral("回车") : QStringLiteral("双击");
            program.focusOn(form->Edit3);
            form->Edit3->setText(remark);
            QTest::mouseClick(form->Button6, Qt::LeftButton);
            QCOMPARE(program.boxes().last(), QStringLiteral("信息修改成功！"));
            QCOMPARE(db.scalar("SELECT 备注 FROM 信息表 WHERE _id = " + std::to_string(key)), remark);
            QCOMPARE(db.rows("SELECT * FROM 信息表 WHERE _id <> " + std::to_string(key) + " ORDER BY _id"), before);
        }

        // Added by another copy after the entry page read its records: it
        // reads them again and finds it; deleted again before the
        // double-click, it is told as gone.
        for (const bool deleted : {true, false}) {
            db.exec(record("'2017-12-09'", "'李强'", "6", "10000", "60000"));
            const QString added = db.scalar("SELECT max(_id) FROM 信息表");
            form->PageControl1->setCurrentWidget(form->TabSheet2);
            int addedRow = 0;
            while (addedRow < detail->RecordCount() && QString::number(detail->snapshot()->key(size_t(addedRow))) != added)
                ++addedRow;
            QVERIFY(addedRow < detail->RecordCount());
            if (deleted) db.exec("DELETE FROM 信息表 WHERE _id = " + added.toStdString());
            program.boxes().clear();
            openDetailRow(addedRow, false);
            if (deleted) {
                QCOMPARE(program.boxes().texts(), QStringList{QStringLiteral("这条记录已不在数据库中。")});
                QVERIFY(!form->Button6->isEnabled());
            } else {
                QVERIFY(program.boxes().shown.empty());
                checkLoaded(added.toLongLong(), QStringLiteral("6"));
            }
        }
    }

    // Ctrl+Delete in the detail grid deletes the record there, and the
    // summary follows at once: its total stays that of the detail.
    void deleteInTheDetailUpdatesTheSummary()
    {
        auto&& [db, program, form] = ProgramOn(seedWorkshop);
        QVERIFY(program.started());
        query(program, QStringLiteral("2017"), QStringLiteral("12"));
        doubleClickSummary(program, summaryRowOf(form->DBGrid3, QStringLiteral("李强")));
        program.focusOn(form->DBGrid4);
        DataModule2->ADOQuery7_xiangdan->setRecNo(0);
        program.boxes().answers = {true};
        QTest::keyClick(form->DBGrid4->view(), Qt::Key_Delete, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(program.boxes().texts(), QStringList{QStringLiteral("删除这条记录？")});
        QCOMPARE(form->DBGrid4->view()->model()->rowCount(), 2);
        const QString total =
            form->DBGrid3->view()->model()->index(summaryRowOf(form->DBGrid3, QStringLiteral("李强")), 2).data().toString();
        QCOMPARE(total, form->DBGrid4->footerText(6));
        QCOMPARE(total, QStringLiteral("0.878"));
        QCOMPARE(DataModule2->ADOQuery3_tongji->RecNo(), summaryRowOf(form->DBGrid3, QStringLiteral("李强")));
    }

    // The export button is on the page and runs the summary export: with
    // no summary yet, the export's failure message.
    void exportButtonWired()
    {
        TempDb db;
        RunningProgram program(db);
        QVERIFY(program.started());
        TForm1* form = program.form();
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", db.dir().toUtf8());
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        QVERIFY(form->Button11->isVisible());
        QTest::mouseClick(form->Button11, Qt::LeftButton);
        qputenv("HOME", home);
        QCOMPARE(program.boxes().texts(), QStringList{QStringLiteral("月工资汇总表导出失败，请检查。")});
        QCOMPARE(program.boxes().shown.back().detail, QStringLiteral("数据集未打开，无法导出"));
    }
};

QTEST_MAIN(TestStatistics)
#include "test_statistics.moc"
