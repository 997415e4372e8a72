// 保存修改 on the three entry pages writes into the record that was loaded,
// wherever the dataset's current row has moved since: the arrow keys in the
// grid, the grid's search (Ctrl+F), a new statement of the dataset (the
// statistics page's drill-down), the entry page's price lookup (which
// leaves the price grid whole). Another copy's delete of the loaded record
// since is refused with the page's failure message and nothing is written. Driven by keys and clicks on the
// real window; the file is checked through a second connection.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <functional>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "data/unit2.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;
using qu::test::typeText;

namespace {

enum class Move { None, ArrowKeys, Search, Click, NewStatement, DeletedElsewhere };

// The piece and price grids search (Ctrl+F) and their datasets get new
// statements from other pages; the employee grid does neither, and a
// single click there only selects.
void addMoves(bool searchingGrid)
{
    QTest::addColumn<int>("move");
    QTest::newRow("loaded row still current") << int(Move::None);
    QTest::newRow("arrow keys in the grid") << int(Move::ArrowKeys);
    if (searchingGrid) {
        QTest::newRow("found by Ctrl+F") << int(Move::Search);
        QTest::newRow("dataset requeried") << int(Move::NewStatement);
    } else {
        QTest::newRow("another row clicked") << int(Move::Click);
    }
    QTest::newRow("deleted by another copy") << int(Move::DeletedElsewhere);
}

void clickCell(DBGrid* grid, int row, bool twice)
{
    QTableView* view = grid->view();
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    if (twice)
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Moves the grid's current row from the loaded one to `target` by Down
// keys, or to the first row holding `text` by the find dialog.
void moveInGrid(DBGrid* grid, Move move, int target, const QString& text)
{
    QTableView* view = grid->view();
    view->setFocus(Qt::TabFocusReason);
    if (move == Move::ArrowKeys) {
        while (grid->currentRow() < target)
            QTest::keyClick(view, Qt::Key_Down);
    } else {
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QDialog* dialog = grid->findDialog();
        QVERIFY(dialog && dialog->isVisible());
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("FindText"));
        field->clear();
        typeText(field, text);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("FindNext")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("FindClose")), Qt::LeftButton);
    }
    QCOMPARE(grid->currentRow(), target);
}

void retype(QLineEdit* field, const QString& text)
{
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    typeText(field, text);
}

QString cellText(DBGrid* grid, int row, int column)
{
    return grid->view()->model()->index(row, column).data().toString();
}

}  // namespace

class TestSaveLoadedRecord : public QObject {
    Q_OBJECT

private slots:
    void piecePage_data() { addMoves(true); }
    void piecePage();
    void pricePage_data() { addMoves(true); }
    void pricePage();
    void employeePage_data() { addMoves(false); }
    void employeePage();
};

// 王芳's December record is loaded, the remark changed; 李强's record is
// what the grid moved to (a drill-down on 李强 in between reads his records
// into the detail's own dataset and leaves the entry page's as they are).
void TestSaveLoadedRecord::piecePage()
{
    QFETCH(int, move);
    TempDb db;
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
            "('2017-12-01', '王芳', 'A100', '锁边', 10, 1.5, 15, ''), "
            "('2017-12-02', '李强', 'B200', '熨烫', 3, 1.2345, 3.704, '夜班'), "
            "('2017-12-03', '赵敏', 'A100', '钉扣', 2, 0.5, 1, '')");
    const QStringList before = db.rows("select * from 信息表 order by rowid");
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    clickCell(f->DBGrid2, 0, false);
    QVERIFY(f->Button6->isEnabled());

    switch (Move(move)) {
    case Move::ArrowKeys:
    case Move::Search:
        moveInGrid(f->DBGrid2, Move(move), 1, QStringLiteral("李强"));
        break;
    case Move::NewStatement: {
        app.focusOn(f->ComboBox2);
        f->ComboBox2->setEditText(QStringLiteral("12"));
        QTest::mouseClick(f->Button9, Qt::LeftButton);
        int row = 0;
        while (row < f->DBGrid3->view()->model()->rowCount() && cellText(f->DBGrid3, row, 1) != QStringLiteral("李强"))
            ++row;
        clickCell(f->DBGrid3, row, true);
        // The detail has its own records: the entry page's stay all there.
        QCOMPARE(f->DBGrid4->view()->model()->rowCount(), 1);
        QCOMPARE(f->DBGrid2->view()->model()->rowCount(), 3);
        app.focusOn(f->DateTimePicker1);
        break;
    }
    case Move::DeletedElsewhere:
        db.exec("DELETE FROM 信息表 WHERE 姓名 = '王芳'");
        break;
    case Move::None:
    case Move::Click:  // a move of the employee grid only
        break;
    }
    retype(f->Edit3, QStringLiteral("改过"));
    QTest::mouseClick(f->Button6, Qt::LeftButton);

    QStringList expected = before;
    if (Move(move) == Move::DeletedElsewhere) {
        QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("信息修改失败！")});
        // The second line says why: another copy changed or deleted it.
        QVERIFY2(app.boxes().shown.back().detail.contains(QStringLiteral("另一个副本")),
                 qPrintable(app.boxes().shown.back().detail));
        expected.removeFirst();
        QVERIFY(f->Button6->isEnabled());
    } else {
        QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("信息修改成功！")});
        expected[0].chop(QStringLiteral("|").size());
        expected[0] += QStringLiteral("|改过");
        // The grid shows the changed record.
        QCOMPARE(cellText(f->DBGrid2, 0, 7), QStringLiteral("改过"));
        QCOMPARE(cellText(f->DBGrid2, 1, 7), QStringLiteral("夜班"));
    }
    QCOMPARE(db.rows("select * from 信息表 order by rowid"), expected);
}

// A100 / 锁边 is loaded and given the price 2; B200 is what the grid moved
// to. The entry page's price lookup of B200 with no process runs on its own
// dataset: the price grid keeps both rows.
void TestSaveLoadedRecord::pricePage()
{
    QFETCH(int, move);
    TempDb db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 1.5), ('B200', '钉扣', 0.5)");
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->Edit1);
    clickCell(f->DBGrid1, 0, true);
    QVERIFY(f->Button2->isEnabled());

    switch (Move(move)) {
    case Move::ArrowKeys:
    case Move::Search:
        moveInGrid(f->DBGrid1, Move(move), 1, QStringLiteral("B200"));
        break;
    case Move::NewStatement:
        app.focusOn(f->DateTimePicker1);
        app.focusOn(f->RzComboBox3);
        typeText(f->RzComboBox3, QStringLiteral("B"));
        QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("B200"));
        QCOMPARE(f->DBGrid1->view()->model()->rowCount(), 2);
        app.focusOn(f->Edit1);
        break;
    case Move::DeletedElsewhere:
        db.exec("DELETE FROM 单价表 WHERE 型号 = 'A100'");
        break;
    case Move::None:
    case Move::Click:  // a move of the employee grid only
        break;
    }
    app.focusOn(f->RzNumericEdit1);
    QTest::keyClicks(f->RzNumericEdit1, "2");
    QTest::mouseClick(f->Button2, Qt::LeftButton);

    const char* stored = "select 型号, 工序, 单价 from 单价表 order by rowid";
    if (Move(move) == Move::DeletedElsewhere) {
        QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("单价信息修改失败！")});
        QCOMPARE(db.rows(stored), QStringList{QStringLiteral("B200|钉扣|0.5")});
        return;
    }
    QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("单价信息修改成功！")});
    QCOMPARE(db.rows(stored), (QStringList{QStringLiteral("A100|锁边|2"), QStringLiteral("B200|钉扣|0.5")}));
    QCOMPARE(cellText(f->DBGrid1, 0, 2), QStringLiteral("2"));
    QCOMPARE(cellText(f->DBGrid1, 1, 2), QStringLiteral("0.5"));
}

// 李强 is loaded and given another telephone; 赵敏 is what the grid moved to.
void TestSaveLoadedRecord::employeePage()
{
    QFETCH(int, move);
    TempDb db;
    db.exec("INSERT INTO 员工表 (姓名, 工号, 电话号码) VALUES "
            "('王芳', '001', '13800000001'), ('李强', '002', '13800000002'), ('赵敏', '003', '13800000003')");
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->Edit2);
    clickCell(f->DBGrid5, 1, true);
    QVERIFY(f->Button13->isEnabled());

    if (Move(move) == Move::ArrowKeys)
        moveInGrid(f->DBGrid5, Move(move), 2, QString());
    else if (Move(move) == Move::Click)
        clickCell(f->DBGrid5, 2, false);
    else if (Move(move) == Move::DeletedElsewhere)
        db.exec("DELETE FROM 员工表 WHERE 姓名 = '李强'");
    retype(f->Edit6, QStringLiteral("13911112222"));
    QTest::mouseClick(f->Button13, Qt::LeftButton);

    const char* stored = "select 姓名, 工号, 电话号码 from 员工表 order by rowid";
    QStringList expected{QStringLiteral("王芳|001|13800000001"), QStringLiteral("李强|002|13911112222"),
                         QStringLiteral("赵敏|003|13800000003")};
    if (Move(move) == Move::DeletedElsewhere) {
        QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("员工信息修改失败！")});
        expected.removeAt(1);
    } else {
        QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("员工信息修改成功！")});
        QCOMPARE(cellText(f->DBGrid5, 1, 3), QStringLiteral("13911112222"));
        QCOMPARE(cellText(f->DBGrid5, 2, 3), QStringLiteral("13800000003"));
    }
    QCOMPARE(db.rows(stored), expected);
}

QTEST_MAIN(TestSaveLoadedRecord)
#include "test_save_loaded_record.moc"
