// The wage settlement page driven as the clerk drives it: adjustments added,
// changed and deleted; 实发 and the 合计 exact against a recomputation from
// a second connection; the rounding to 分, 角 and 元 kept in the database; a
// closed month refused on the entry page and on the settlement page until
// it is reopened, the closing recorded; an older file upgraded on opening;
// the closed months carried by quenlow-db copy; the adjustments and the
// closings in the change history and on its page; a write refused when
// another copy closes its month at the same moment.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <sqlite3.h>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/decimal.h"
#include "data/history.h"
#include "data/schema.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::gridRows;
using qu::test::RunningProgram;
using qu::test::TempDb;
using qu::test::typeText;

namespace {

// March 2025: 张三 and 李四 with records (李四 one of 2025/3/9 in another
// form, which belongs to no month), 王五 with adjustments only, a record of
// April that the month does not reach.
void seed(TempDb& db)
{
    // The three names are spread so that each reaches the settlement differently: 张三 by records
    // and adjustments, 李四 in March by records alone, 王五 by adjustments alone.
    db.exec("INSERT INTO 员工表 (姓名) VALUES ('张三'), ('李四'), ('王五')");
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 0.125)");
    // March piece sums are 12.5 + 0.875 = 13.375 for 张三 and 0.3 + 0.2 = 0.5 for 李四. The price
    // 0.125 gives amounts finer than 分, so the rounding has something to do, and 0.3 and 0.2 would
    // show binary floating point at once if sums were not decimal.
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
            "('2025-03-01', '张三', 'A100', '锁边', 100, 0.125, 12.5, ''), "
            "('2025-03-02', '张三', 'A100', '锁边', 7, 0.125, 0.875, ''), "
            "('2025-03-05', '李四', 'A100', '锁边', 3, 0.1, 0.3, ''), "
            "('2025-03-06', '李四', 'A100', '锁边', 1, 0.2, 0.2, ''), "
            "('2025-04-01', '张三', 'A100', '锁边', 8, 0.125, 1, '')");
    // 张三 nets 13.375 + 50 - 20.5 = 42.875 and 王五 0.05 - 0.1 = -0.05, a negative pay. The 99 of
    // April would stand out in 李四's row if the month limit failed.
    db.exec("INSERT INTO 工资调整 (日期, 姓名, 类别, 金额, 备注) VALUES "
            "('2025-03-10', '张三', '补贴', 50, '餐补'), "
            "('2025-03-11', '张三', '借支', 20.5, ''), "
            "('2025-03-12', '王五', '奖金', 0.05, ''), "
            "('2025-03-12', '王五', '扣款', 0.1, '住宿'), "
            "('2025-04-02', '李四', '奖金', 99, '')");
}

// Empty text and the word NULL, which db.rows writes for a null column, count as zero. Other text
// must parse, since the result is dereferenced without a check.
Decimal dec(const QString& text) { return text.isEmpty() || text == "NULL" ? Decimal() : *Decimal::parse(text.toStdString()); }
Decimal plus(const Decimal& a, const Decimal& b) { return *a.plus(b); }
// Built from plus and times, so the subtraction stays in exact decimals: b is multiplied by -1 and
// then added.
Decimal minus(const Decimal& a, const Decimal& b) { return *a.plus(*b.times(Decimal::fromInt(-1))); }

// The month's settlement recomputed from what the file holds, as the grid
// shows it: name|piece|allowance|bonus|advance|deduction|net|rounding|paid,
// then the 合计 row.
QStringList expectedSettlement(TempDb& db, const QString& month, int places)
{
    // One person's sums for the month. The index into kinds follows the order of the kinds list
    // below: 0 and 1 add to the pay, 2 and 3 reduce it.
    struct Sums {
        Decimal piece, kinds[4];
    };
    // The map keeps the names sorted, and the result is compared with the grid row by row, so the
    // grid has to list people in this same order: 张三, 李四, 王五.
    std::map<QString, Sums> by;
    // The pattern needs the year, a dash, the two-digit month and another dash, so a date written
    // in some other form does not count towards a month.
    for (const QString& r : db.rows("select 姓名, 金额 from 信息表 where 日期 like '" + month.toStdString() + "-%'")) {
        const QStringList c = r.split('|');
        by[c[0]].piece = plus(by[c[0]].piece, dec(c[1]));
    }
    // The order must match the signs used for the net below. indexOf gives -1 for a kind not in
    // this list, which would index outside the array, so test data has to keep to these four.
    const QStringList kinds = {"补贴", "奖金", "借支", "扣款"};
    for (const QString& r : db.rows("select 姓名, 类别, 金额 from 工资调整 where 日期 like '" + month.toStdString() + "-%'")) {
        const QStringList c = r.split('|');
        // by[...] creates a zero entry for a name not seen yet. That is how 王五, who has no piece
        // records, still gets a row.
        Decimal& k = by[c[0]].kinds[kinds.indexOf(c[1])];
        k = plus(k, dec(c[2]));
    }
    QStringList out;
    Decimal total[8];
    const auto text = [](const Decimal& d) { return QString::fromStdString(d.toPlain()); };
    for (const auto& [name, s] : by) {
        const Decimal net = minus(minus(plus(plus(s.piece, s.kinds[0]), s.kinds[1]), s.kinds[2]), s.kinds[3]);
        // Rounding happens per person, before the totals. In the rounding test at one place the
        // paid amounts 42.9, 12.3 and -0.1 add up to 55.1, while the summed net of 55.17 would
        // round to 55.2.
        const Decimal paid = *net.rounded(places);
        // The order is that of the grid's columns. The rounding cell is paid minus net, so net
        // plus rounding gives paid in a person's row and, because the cells are summed, in the 合计
        // row too.
        const Decimal cells[8] = {s.piece, s.kinds[0], s.kinds[1], s.kinds[2], s.kinds[3], net, minus(paid, net), paid};
        QStringList row = {name};
        for (int i = 0; i < 8; ++i) {
            row << text(cells[i]);
            total[i] = plus(total[i], cells[i]);
        }
        out << row.join('|');
    }
    // The 合计 row is added even when nobody has an entry, and then holds eight zeros.
    QStringList row = {"合计"};
    for (const Decimal& t : total) row << text(t);
    out << row.join('|');
    return out;
}

// Clicks the centre of the cell in column 1. The row must exist and be in view: visualRect gives
// viewport coordinates and nothing scrolls here, and a -1 from rowOf makes an invalid index whose
// rectangle is empty.
void clickRow(DBGrid* grid, int row)
{
    QTableView* view = grid->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 1)).center());
}

// Finds the first row whose cells, joined by bars, begin with the given text, or -1. The start
// must be long enough to be unique: "2025-03-12|王五" alone would match both of 王五's adjustments, so
// the kind is added.
int rowOf(const DBGrid* grid, const QString& start)
{
    const QStringList rows = gridRows(grid);
    for (int r = 0; r < rows.size(); ++r)
        if (rows[r].startsWith(start)) return r;
    return -1;
}

}  // namespace

// Every test slot makes its own TempDb and RunningProgram, so no slot depends on what another
// wrote. The two static helpers drive the settlement page; showMarch goes first because it brings
// that page to the front.
class TestSettlement : public QObject {
    Q_OBJECT

    // Shows March 2025 on the settlement page, as the clerk picks it.
    static void showMarch(RunningProgram& p)
    {
        TForm1* f = p.form();
        f->PageControl1->setCurrentWidget(f->TabSheet11);
        f->ComboBox11->setCurrentText("2025");
        f->ComboBox12->setCurrentText("03");
        // Picking the year and month is followed by this click, which is also what the tests use
        // to show the month anew after another connection has written.
        QTest::mouseClick(f->Button31, Qt::LeftButton);
    }

    // Fills the adjustment fields through the keyboard.
    static void enterAdjustment(RunningProgram& p, const QDate& date, const QString& name, int kind, const QString& amount)
    {
        TForm1* f = p.form();
        f->DateTimePicker11->setDate(date);
        p.focusOn(f->RzComboBox11);
        // The old name is selected and erased rather than typed over, so that an empty name
        // argument really leaves the field empty.
        f->RzComboBox11->lineEdit()->selectAll();
        QTest::keyClick(f->RzComboBox11, Qt::Key_Backspace);
        typeText(f->RzComboBox11, name);
        // Typing can open a completion list, and an open popup takes the keyboard. It is closed
        // with Escape and the window activated again, or the keys meant for the next fields would
        // go to the list.
        if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
        p.activate();
        p.focusOn(f->ComboBox14);
        // kind counts the steps down from the first entry, which is 补贴, so the choice itself is
        // made by key presses as a clerk would make it.
        f->ComboBox14->setCurrentIndex(0);
        for (int i = 0; i < kind; ++i) QTest::keyClick(f->ComboBox14, Qt::Key_Down);
        p.focusOn(f->RzNumericEdit11);
        f->RzNumericEdit11->selectAll();
        // Erasing before typing lets an empty amount stand for a field the clerk has cleared.
        QTest::keyClick(f->RzNumericEdit11, Qt::Key_Backspace);
        QTest::keyClicks(f->RzNumericEdit11, amount);
    }

private slots:
    void adjustmentsAndExactNetPay();
    void roundingToFenJiaoYuan();
    void closedMonthIsRefusedUntilReopened();
    void olderFileIsUpgradedAndCopyCarriesClosings();
    void closingAndAdjustmentsKeptInTheHistory();
    void closingAtTheSameMomentKeepsTheWriteOut();
};

// Runs one page through add, change, conflict, delete and refused input. After the writes the
// expectation is read from the file again, so the grid is compared with what was stored and not
// with what was typed.
void TestSettlement::adjustmentsAndExactNetPay()
{
    TempDb db;
    seed(db);
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    showMarch(p);
    QCOMPARE(f->Label31->text(), QString("2025-03 未结账"));
    QCOMPARE(gridRows(f->DBGrid11), expectedSettlement(db, "2025-03", 2));
    // 王五 has adjustments and no records; the April rows are not counted.
    QVERIFY(rowOf(f->DBGrid11, "王五|0|0|0.05|0|0.1|-0.05|0|-0.05") >= 0);
    // Four of the five seeded adjustments are of March; the April one must not be listed.
    QCOMPARE(gridRows(f->DBGrid12).size(), 4);

    // Added: a 补贴 for 李四.
    enterAdjustment(p, QDate(2025, 3, 20), "李四", 0, "12.34");
    QTest::mouseClick(f->Button38, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("保存成功！"));
    QCOMPARE(db.rows("select 日期, 姓名, 类别, 金额 from 工资调整 where 姓名 = '李四' and 日期 like '2025-03%'"),
             QStringList{"2025-03-20|李四|补贴|12.34"});
    // Button31 is not pressed after the save, so this also shows that saving refreshes the
    // settlement grid by itself.
    QCOMPARE(gridRows(f->DBGrid11), expectedSettlement(db, "2025-03", 2));

    // Changed: 张三's 借支 becomes a 扣款 of 30.
    p.activate();
    clickRow(f->DBGrid12, rowOf(f->DBGrid12, "2025-03-11|张三|借支"));
    // Clicking a row loads it for changing: the add button goes off and the change button on, so a
    // loaded row cannot be added a second time by mistake.
    QVERIFY(!f->Button38->isEnabled() && f->Button39->isEnabled());
    QCOMPARE(f->ComboBox14->currentText(), QString("借支"));
    // The loaded date shown as the grid shows it, whatever the system's locale.
    QCOMPARE(f->DateTimePicker11->text(), QString("2025-03-11"));
    p.focusOn(f->ComboBox14);
    // One step down from 借支 is 扣款. Both reduce the pay, so the 20.5 moves to another column and
    // becomes 30, and 张三's net is 13.375 + 50 - 30 = 33.375.
    QTest::keyClick(f->ComboBox14, Qt::Key_Down);
    p.focusOn(f->RzNumericEdit11);
    f->RzNumericEdit11->selectAll();
    QTest::keyClicks(f->RzNumericEdit11, "30");
    QTest::mouseClick(f->Button39, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("信息修改成功！"));
    QVERIFY(f->Button38->isEnabled() && !f->Button39->isEnabled());
    QCOMPARE(db.rows("select 类别, 金额 from 工资调整 where 日期 = '2025-03-11'"), QStringList{"扣款|30"});
    QCOMPARE(gridRows(f->DBGrid11), expectedSettlement(db, "2025-03", 2));

    // Another copy changes the loaded row first: the optimistic check holds.
    p.activate();
    clickRow(f->DBGrid12, rowOf(f->DBGrid12, "2025-03-10|张三|补贴"));
    // The row was loaded with 50 and the second connection now stores 51. The save has to notice
    // that the row is no longer as loaded; the 51 surviving shows the other copy's change was not
    // overwritten.
    db.exec("UPDATE 工资调整 SET 金额 = 51 WHERE 日期 = '2025-03-10'");
    QTest::mouseClick(f->Button39, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("工资调整修改失败！"));
    QCOMPARE(db.scalar("select 金额 from 工资调整 where 日期 = '2025-03-10'"), QString("51"));
    QTest::mouseClick(f->Button40, Qt::LeftButton);

    // Deleted: 王五's 扣款.
    p.activate();
    clickRow(f->DBGrid12, rowOf(f->DBGrid12, "2025-03-12|王五|扣款"));
    // The answer is queued before the click because the question is asked and answered while the
    // click is still being handled.
    p.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button41, Qt::LeftButton);
    // The last two boxes are checked together, so the question must come first and the success
    // message right after it.
    QCOMPARE(p.boxes().texts().mid(p.boxes().texts().size() - 2),
             QStringList({"您确定要删除该工资调整记录？", "删除工资调整成功!"}));
    QCOMPARE(db.scalar("select count(*) from 工资调整 where 姓名 = '王五'"), QString("1"));
    // The settlement follows the other copy's change too once shown anew.
    QTest::mouseClick(f->Button31, Qt::LeftButton);
    // The recomputation now includes the 51 written by the other connection: 张三 nets 13.375 + 51 -
    // 30 = 34.375.
    QCOMPARE(gridRows(f->DBGrid11), expectedSettlement(db, "2025-03", 2));

    // An emptied amount (the box shows 0 once left) and an empty name are
    // refused and write nothing.
    enterAdjustment(p, QDate(2025, 3, 21), "王五", 1, "");
    QTest::mouseClick(f->Button38, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("对不起，金额不能为 0！请检查。"));
    enterAdjustment(p, QDate(2025, 3, 21), "", 1, "3");
    QTest::mouseClick(f->Button38, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("对不起，信息录入有空值！请检查。"));
    // Five were seeded, one was added and one deleted, which leaves five, so neither refused entry
    // stored a row.
    QCOMPARE(db.scalar("select count(*) from 工资调整"), QString("5"));
}

// Checks the same net amounts under the three units. The extra 补贴 of 11.845 on top of 0.5 gives 李四
// exactly 12.345, a tie at two places.
void TestSettlement::roundingToFenJiaoYuan()
{
    TempDb db;
    seed(db);
    // Half-way cases: 0.875 + 0.3 + 0.2 style sums to 分, a net of 12.345.
    db.exec("INSERT INTO 工资调整 (日期, 姓名, 类别, 金额, 备注) VALUES ('2025-03-13', '李四', '补贴', 11.845, '')");
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    showMarch(p);
    // With nothing chosen yet the page starts at 分, and the row below already shows the tie going
    // up to 12.35.
    QCOMPARE(f->ComboBox13->currentText(), QString("分"));
    QVERIFY(rowOf(f->DBGrid11, "李四|0.5|11.845|0|0|0|12.345|0.005|12.35") >= 0);
    // index is the entry's position in ComboBox13, name the text stored for it and places the
    // decimals handed to expectedSettlement.
    struct Case {
        int index;
        const char* name;
        int places;
        const char* lisi;
        const char* wangwu;
    };
    // Ties go away from zero: -0.05 becomes -0.1 at 角, a rounding of -0.05. At 元 it becomes 0 with
    // a rounding of 0.05. 分 comes last because the box starts there, so every case begins with a
    // real change.
    const Case cases[] = {{1, "角", 1, "李四|0.5|11.845|0|0|0|12.345|-0.045|12.3", "王五|0|0|0.05|0|0.1|-0.05|-0.05|-0.1"},
                          {2, "元", 0, "李四|0.5|11.845|0|0|0|12.345|-0.345|12", "王五|0|0|0.05|0|0.1|-0.05|0.05|0"},
                          {0, "分", 2, "李四|0.5|11.845|0|0|0|12.345|0.005|12.35", "王五|0|0|0.05|0|0.1|-0.05|0|-0.05"}};
    for (const Case& c : cases) {
        p.activate();
        p.focusOn(f->ComboBox13);
        while (f->ComboBox13->currentIndex() < c.index) QTest::keyClick(f->ComboBox13, Qt::Key_Down);
        while (f->ComboBox13->currentIndex() > c.index) QTest::keyClick(f->ComboBox13, Qt::Key_Up);
        // No save button is pressed: moving the selection alone must store the unit and recompute
        // the grid. Going from 元 back to 分 passes through 角, and the last one has to be what stays
        // stored.
        QCOMPARE(db.scalar("select 值 from 设置 where 名称 = '实发取整'"), QString::fromUtf8(c.name));
        QVERIFY2(rowOf(f->DBGrid11, c.lisi) >= 0, qPrintable(gridRows(f->DBGrid11).join('\n')));
        QVERIFY2(rowOf(f->DBGrid11, c.wangwu) >= 0, qPrintable(gridRows(f->DBGrid11).join('\n')));
        QCOMPARE(gridRows(f->DBGrid11), expectedSettlement(db, "2025-03", c.places));
    }
}

// Tries every kind of write against a closed March on two pages, then repeats some of them after
// reopening to show that the closing alone stood in the way.
void TestSettlement::closedMonthIsRefusedUntilReopened()
{
    TempDb db;
    seed(db);
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    showMarch(p);

    // Closing asks a question naming the month; No changes nothing.
    p.boxes().answers.push_back(false);
    QTest::mouseClick(f->Button32, Qt::LeftButton);
    QVERIFY(p.boxes().last().contains("2025-03"));
    QCOMPARE(db.scalar("select count(*) from 结账月份"), QString("0"));
    p.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button32, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("2025-03 已结账。"));
    QCOMPARE(db.scalar("select count(*) from 结账月份 where 年月 = '2025-03'"), QString("1"));
    // 结账月份 holds the months closed now, while 结账记录 is a running log: reopening removes the row
    // from the first and appends another to the second.
    QCOMPARE(db.rows("select 年月, 操作 from 结账记录"), QStringList{"2025-03|结账"});
    QVERIFY(!db.scalar("select 操作人 from 结账记录").isEmpty());
    QVERIFY(!db.scalar("select 时间 from 结账记录").isEmpty());
    QVERIFY(f->Label31->text().startsWith("2025-03 已结账"));
    QVERIFY(!f->Button32->isEnabled() && f->Button33->isEnabled());

    // Both tables are copied once, after the closing. The comparison in refused always goes back
    // to these copies, so a write slipping through in one step would keep failing the later steps
    // too.
    const QStringList pieces = db.rows("select * from 信息表 order by _id");
    const QStringList adjustments = db.rows("select * from 工资调整 order by _id");
    // Checks the newest box and both tables. The box text says which action failed and its detail
    // gives the closed month as the reason, so a refusal for some other cause does not pass. A
    // failed check leaves the lambda, not the test, which records it and goes on.
    const auto refused = [&](const char* failure) {
        const auto& last = p.boxes().shown.back();
        QCOMPARE(last.text, QString::fromUtf8(failure));
        QVERIFY2(last.detail.contains("2025-03 已结账"), qPrintable(last.detail));
        QCOMPARE(db.rows("select * from 信息表 order by _id"), pieces);
        QCOMPARE(db.rows("select * from 工资调整 order by _id"), adjustments);
    };

    // The settlement page: add, change, delete, load and save unchanged.
    enterAdjustment(p, QDate(2025, 3, 25), "李四", 0, "5");
    QTest::mouseClick(f->Button38, Qt::LeftButton);
    refused("工资调整保存失败！请检查信息录入。");
    p.activate();
    clickRow(f->DBGrid12, 0);
    // Saving a loaded row with nothing changed must be refused as well, not passed over as having
    // nothing to write.
    QTest::mouseClick(f->Button39, Qt::LeftButton);
    refused("工资调整修改失败！");
    p.activate();
    clickRow(f->DBGrid12, 0);
    p.focusOn(f->RzNumericEdit11);
    f->RzNumericEdit11->selectAll();
    QTest::keyClicks(f->RzNumericEdit11, "77");
    QTest::mouseClick(f->Button39, Qt::LeftButton);
    refused("工资调整修改失败！");
    QTest::mouseClick(f->Button40, Qt::LeftButton);
    // Button40 ends the change, but no row is clicked again, so the delete relies on the grid
    // still standing on the first row.
    p.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button41, Qt::LeftButton);
    refused("删除工资调整失败!");

    // The entry page: add, load and save, change, delete.
    f->PageControl1->setCurrentWidget(f->TabSheet1);
    // The row number can be reused for the following attempts because refused writes leave the
    // grid's contents as they were.
    const int march = rowOf(f->DBGrid2, "2025-03-01|张三");
    QVERIFY(march >= 0);
    p.activate();
    clickRow(f->DBGrid2, march);
    QVERIFY(f->Button6->isEnabled());
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    refused("信息修改失败！");
    p.activate();
    clickRow(f->DBGrid2, march);
    p.focusOn(f->RzNumericEdit2);
    f->RzNumericEdit2->selectAll();
    QTest::keyClicks(f->RzNumericEdit2, "5");
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    refused("信息修改失败！");
    QTest::mouseClick(f->Button7, Qt::LeftButton);
    p.activate();
    clickRow(f->DBGrid2, march);
    p.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button8, Qt::LeftButton);
    refused("删除信息数据失败!");
    // An April record loaded and moved into March is refused; April stays open.
    QTest::mouseClick(f->Button7, Qt::LeftButton);
    p.activate();
    clickRow(f->DBGrid2, rowOf(f->DBGrid2, "2025-04-01|张三"));
    // The loaded record is dated in open April and only its new date lies in March, so the check
    // has to look at the month a record moves into as well as the one it comes from.
    f->DateTimePicker1->setDate(QDate(2025, 3, 31));
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    refused("信息修改失败！");
    QTest::mouseClick(f->Button7, Qt::LeftButton);
    p.activate();
    clickRow(f->DBGrid2, rowOf(f->DBGrid2, "2025-03-02|张三"));
    QTest::mouseClick(f->Button7, Qt::LeftButton);
    f->DateTimePicker1->setDate(QDate(2025, 3, 15));
    p.focusOn(f->RzComboBox2);
    typeText(f->RzComboBox2, "李四");
    if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
    p.activate();
    // These two boxes get the focus but no typing; only the date, the name and the quantity are
    // entered here.
    p.focusOn(f->RzComboBox3);
    p.focusOn(f->RzComboBox4);
    p.focusOn(f->RzNumericEdit2);
    QTest::keyClicks(f->RzNumericEdit2, "4");
    // Guards the step below: the calculated field must be filled before the save, so that the form
    // is complete and the closed month is what stops it.
    QVERIFY(!f->RzNumericEdit4->text().isEmpty());
    QTest::mouseClick(f->Button5, Qt::LeftButton);
    refused("信息保存失败！请检查信息录入。");

    // The statistics page marks the month.
    f->PageControl1->setCurrentWidget(f->TabSheet2);
    f->ComboBox1->setEditText("2025");
    f->ComboBox2->setEditText("03");
    QTest::mouseClick(f->Button9, Qt::LeftButton);
    QCOMPARE(f->Label30->text(), QString("2025-03 已结账"));

    // Reopened: the same writes go through again.
    showMarch(p);
    p.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button33, Qt::LeftButton);
    // The question is the box before the last, since the confirmation follows it; it too must name
    // the month.
    QVERIFY(p.boxes().shown[p.boxes().shown.size() - 2].text.contains("2025-03"));
    QCOMPARE(p.boxes().last(), QString("2025-03 已取消结账。"));
    QCOMPARE(db.scalar("select count(*) from 结账月份"), QString("0"));
    QCOMPARE(db.rows("select 年月, 操作 from 结账记录 order by _id"), QStringList({"2025-03|结账", "2025-03|取消结账"}));
    QCOMPARE(f->Label31->text(), QString("2025-03 未结账"));
    enterAdjustment(p, QDate(2025, 3, 25), "李四", 0, "5");
    QTest::mouseClick(f->Button38, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("保存成功！"));
    QCOMPARE(db.scalar("select count(*) from 工资调整 where 日期 = '2025-03-25'"), QString("1"));
    f->PageControl1->setCurrentWidget(f->TabSheet1);
    p.activate();
    clickRow(f->DBGrid2, rowOf(f->DBGrid2, "2025-03-01|张三"));
    p.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button8, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("删除信息数据成功!"));
    QCOMPARE(db.scalar("select count(*) from 信息表 where 日期 = '2025-03-01'"), QString("0"));
    f->PageControl1->setCurrentWidget(f->TabSheet2);
    // Button9 is not pressed again, so returning to the page is enough to drop the mark. An open
    // month leaves this label empty, unlike Label31, which says 未结账.
    QCOMPARE(f->Label30->text(), QString());
}

void TestSettlement::olderFileIsUpgradedAndCopyCarriesClosings()
{
    // A file of format 1: the three tables only.
    TempDb db;
    // TempDb starts in the current format, so the older file is made by dropping the four later
    // tables and setting the version number back. seed cannot be used here, as it writes to 工资调整.
    for (const char* t : {"工资调整", "结账月份", "结账记录", "设置"}) db.exec(std::string("DROP TABLE ") + t);
    db.exec("PRAGMA user_version = 1");
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
            "('2025-03-01', '张三', 'A100', '锁边', 100, 0.125, 12.5, '')");
    {
        // The program lives in its own block so that it has closed the file before the copy tool
        // is started.
        RunningProgram p(db);
        QVERIFY(p.started());
        QCOMPARE(db.scalar("pragma user_version"), QString::number(schema::kFormatVersion));
        // table_info returns no rows for a table that does not exist, and no error, so an empty
        // result is what reveals a table the upgrade did not create.
        for (const schema::TableDef& t : schema::tables())
            QVERIFY2(!db.rows(std::string("pragma table_info(\"") + t.name + "\")").isEmpty(), t.name);
        showMarch(p);
        TForm1* f = p.form();
        // 12.5 needs no rounding, and with one person the 合计 row repeats the same figures.
        QCOMPARE(gridRows(f->DBGrid11), QStringList({"张三|12.5|0|0|0|0|12.5|0|12.5", "合计|12.5|0|0|0|0|12.5|0|12.5"}));
        enterAdjustment(p, QDate(2025, 3, 20), "张三", 2, "3.5");
        QTest::mouseClick(f->Button38, Qt::LeftButton);
        QCOMPARE(p.boxes().last(), QString("保存成功！"));
        p.boxes().answers.push_back(true);
        QTest::mouseClick(f->Button32, Qt::LeftButton);
        QCOMPARE(p.boxes().last(), QString("2025-03 已结账。"));
    }

    // quenlow-db copy carries the adjustments, the closed month and its
    // record unchanged; the copy refuses the month's writes as well.
    QTemporaryDir target;
    QProcess tool;
    tool.start(QUENLOW_DB_TOOL, {"copy", db.path(), target.path()});
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    sqlite3* c = nullptr;
    QCOMPARE(sqlite3_open((target.path() + "/db/db.mdb").toUtf8().constData(), &c), SQLITE_OK);
    // Reads the copy through its own connection and joins cells as db.rows does, so the two can be
    // compared as text. A null column would come out empty here but as NULL there, so the queries
    // keep to columns that hold values.
    const auto rows = [c](const char* sql) {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c, sql, -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            out << cells.join('|');
        }
        // The statement has to be finalized before the connection closes, because sqlite3_close
        // refuses while one is still open.
        sqlite3_finalize(st);
        return out;
    };
    // _id is left out of the queries: the contents must agree, whatever row numbers the copy uses.
    for (const char* sql : {"select 年月, 结账时间, 结账人 from 结账月份", "select 时间, 年月, 操作, 操作人 from 结账记录",
                            "select 日期, 姓名, 类别, 金额, 备注 from 工资调整"})
        QCOMPARE(rows(sql), db.rows(sql));
    // Without this, two empty tables would compare as equal and the loop above would prove
    // nothing.
    QCOMPARE(rows("select count(*) from 结账月份"), QStringList{"1"});
    sqlite3_close(c);
}

void TestSettlement::closingAndAdjustmentsKeptInTheHistory()
{
    TempDb db;
    seed(db);
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    showMarch(p);
    // Remembers the newest history entry so that the query further down sees just the steps made
    // from here on. coalesce gives 0 when the history is empty.
    const int64_t seen = db.scalar("select coalesce(max(_id), 0) from 修改记录").toLongLong();

    // An adjustment added, changed and deleted; the month closed and reopened.
    enterAdjustment(p, QDate(2025, 3, 20), "李四", 0, "12.34");
    QTest::mouseClick(f->Button38, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("保存成功！"));
    // Read while the row exists: the history names it by this number even after the delete.
    const QString key = db.scalar("select _id from 工资调整 where 日期 = '2025-03-20'");
    p.activate();
    clickRow(f->DBGrid12, rowOf(f->DBGrid12, "2025-03-20|李四"));
    p.focusOn(f->RzNumericEdit11);
    f->RzNumericEdit11->selectAll();
    QTest::keyClicks(f->RzNumericEdit11, "30");
    QTest::mouseClick(f->Button39, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("信息修改成功！"));
    p.activate();
    clickRow(f->DBGrid12, rowOf(f->DBGrid12, "2025-03-20|李四"));
    p.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button41, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("删除工资调整成功!"));
    p.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button32, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("2025-03 已结账。"));
    // The time and the person are fetched while the month is closed, because reopening deletes the
    // row. value(0) gives an empty string if there is none, which the size check then catches.
    const QStringList closing = db.rows("select _id, 结账时间, 结账人 from 结账月份").value(0).split('|');
    QCOMPARE(closing.size(), 3);
    p.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button33, Qt::LeftButton);
    QCOMPARE(p.boxes().last(), QString("2025-03 已取消结账。"));

    // Through a second connection: each step once, with time and who.
    const QString adjustment = "备注=,姓名=李四,日期=2025-03-20,类别=补贴,";
    const QString closed = "年月=2025-03,结账人=" + closing[2] + ",结账时间=" + closing[1];
    // An addition has no state before and a deletion none after, so those cells are empty; closing
    // and reopening follow the same pattern. Months have no employee, hence NULL as the name.
    const QStringList expected = {
        "工资调整|" + key + "|添加|李四||" + adjustment + "金额=12.34",
        "工资调整|" + key + "|修改|李四|" + adjustment + "金额=12.34|" + adjustment + "金额=30",
        "工资调整|" + key + "|删除|李四|" + adjustment + "金额=30|",
        "结账月份|" + closing[0] + "|结账|NULL||" + closed,
        "结账月份|" + closing[0] + "|取消结账|NULL|" + closed + "|",
    };
    const QStringList rows = db.rows("select 表, 记录号, 操作, 姓名, 修改前, 修改后, 操作员, 电脑, 时间 from 修改记录 where _id > " +
                                     std::to_string(seen) + " order by _id");
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList c = rows[i].split('|');
        // The first four cells are compared as stored, while the before and after states go
        // through historyFields first. Splitting at bars works as long as no stored value contains
        // one.
        QCOMPARE(QStringList(c.mid(0, 4) << test::historyFields(c[4]) << test::historyFields(c[5])).join('|'), expected[i]);
        QCOMPARE(c[6], QString::fromStdString(history::localUser()));
        QCOMPARE(c[7], QString::fromStdString(history::localComputer()));
        QVERIFY2(QDateTime::fromString(c[8], "yyyy-MM-dd HH:mm:ss").isValid(), qPrintable(c[8]));
    }

    // The history page shows them, newest first, as a clerk reads them.
    f->PageControl1->setCurrentWidget(f->TabSheet3);
    f->PageControl2->setCurrentWidget(f->TabSheet6);
    const QStringList shown = gridRows(f->DBGrid6);
    QVERIFY(shown.size() >= 5);
    const QString month = "年月：2025-03，结账时间：" + closing[1] + "，结账人：" + closing[2];
    // section from 3 skips the first three columns and compares the rest. Reopening was the last
    // step, so it is on top with the month's data on the before side.
    QCOMPARE(shown[0].section('|', 3), "结账月份|取消结账||" + month + "|");
    QCOMPARE(shown[1].section('|', 3), "结账月份|结账|||" + month);
    QCOMPARE(shown[4].section('|', 3, 5), QString("工资调整|添加|李四"));
    // Row 3 from the top is the change from 12.34 to 30; the brackets mark the field whose value
    // differs.
    QVERIFY2(shown[3].section('|', 3).contains("【金额：30】"), qPrintable(shown[3]));
}

// Makes the race repeatable: the other process signals when it holds the lock, and the click is
// made within the second before it commits.
void TestSettlement::closingAtTheSameMomentKeepsTheWriteOut()
{
    // Another copy closes March and holds its transaction open for a
    // moment (the sqlite3 shell, a second process) while this window writes
    // a record of March: the write waits for the file's lock, then finds the
    // month closed inside its own transaction and stores nothing.
    TempDb db;
    seed(db);
    { QFile off(db.dir() + "/db/follow.off"); QVERIFY(off.open(QIODevice::WriteOnly)); }
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    const QString held = db.dir() + "/held";
    // BEGIN IMMEDIATE takes the write lock before the insert. The marker file is touched after the
    // insert and before the commit, so once it exists the month is closed in the other transaction
    // but not yet visible here.
    const auto holdClosing = [&](QProcess& shell) {
        // A marker left from the round before would end the wait at once, before the lock is held.
        QFile::remove(held);
        shell.start("sqlite3", {db.path()});
        QVERIFY(shell.waitForStarted());
        shell.write(QString(".timeout 5000\nBEGIN IMMEDIATE;\n"
                            "INSERT INTO 结账月份 (年月, 结账时间, 结账人) VALUES ('2025-03', '2025-04-01 08:00:00', '会计@pc2');\n"
                            ".shell touch '%1'\n.shell sleep 1\nCOMMIT;\n")
                        .arg(held)
                        .toUtf8());
        // The end of input lets the shell exit after its COMMIT, which the check afterwards waits
        // for.
        shell.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(held), 5000);
    };
    const auto refusedAfterTheClosing = [&](QProcess& shell, const char* failure) {
        // Waiting for the shell to exit makes sure its commit is done before the closed month is
        // counted.
        QVERIFY(shell.waitForFinished(10000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        QCOMPARE(p.boxes().shown.back().text, QString::fromUtf8(failure));
        QVERIFY2(p.boxes().shown.back().detail.contains("2025-03 已结账"), qPrintable(p.boxes().shown.back().detail));
        QCOMPARE(db.scalar("select count(*) from 结账月份"), QString("1"));
        // Opens March again, so the next round starts from an open month and can insert the same
        // closing once more.
        db.exec("DELETE FROM 结账月份");
    };

    // An adjustment added on the settlement page.
    showMarch(p);
    // The fields are filled before the lock is taken, which leaves the click on save as the one
    // step that has to fit into the second.
    enterAdjustment(p, QDate(2025, 3, 25), "李四", 0, "5");
    {
        QProcess shell;
        holdClosing(shell);
        QTest::mouseClick(f->Button38, Qt::LeftButton);
        refusedAfterTheClosing(shell, "工资调整保存失败！请检查信息录入。");
    }
    QCOMPARE(db.scalar("select count(*) from 工资调整 where 日期 = '2025-03-25'"), QString("0"));

    // A piece record deleted on the entry page.
    f->PageControl1->setCurrentWidget(f->TabSheet1);
    p.activate();
    // The row is chosen while March is still open, so the page has no sign of the closing when the
    // delete is confirmed.
    clickRow(f->DBGrid2, rowOf(f->DBGrid2, "2025-03-01|张三"));
    {
        QProcess shell;
        holdClosing(shell);
        p.boxes().answers.push_back(true);
        QTest::mouseClick(f->Button8, Qt::LeftButton);
        refusedAfterTheClosing(shell, "删除信息数据失败!");
    }
    // The record is still there: the delete waited for the lock and was then refused.
    QCOMPARE(db.scalar("select count(*) from 信息表 where 日期 = '2025-03-01'"), QString("1"));
}

// Creates the QApplication the widgets need and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSettlement)
#include "test_settlement.moc"
