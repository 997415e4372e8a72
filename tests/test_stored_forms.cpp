// Cells another program stored in forms of its own, through the real
// window: a blob in a text column and a name that is no valid UTF-8 can be
// changed and deleted, and a change of another field writes them back byte
// for byte; a file whose own rules drop a save is told as a failed save.
#include <QApplication>
#include <QDateEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

// Each record as the file holds it: the stored type and bytes of 姓名 and
// 备注, and the quantity.
const char* const kStored =
    "select typeof(姓名)||':'||hex(姓名), typeof(备注)||':'||hex(备注), 合格数量 from 信息表 order by rowid";

}  // namespace

class TestStoredForms : public QObject {
    Q_OBJECT

private slots:
    // Row 0: 备注 the bytes of "加急" as a blob; row 1: 姓名 "王" and a
    // byte that is no UTF-8; row 2: 备注 a number. Changing only the
    // quantity of each keeps the other cells as stored; then each deletes.
    void foreignCellsChangeAndDelete_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("a blob in a text column") << 0;
        QTest::newRow("a name that is no valid UTF-8") << 1;
        QTest::newRow("a number in a text column") << 2;
    }
    void foreignCellsChangeAndDelete()
    {
        QFETCH(int, row);
        TempDb db;
        db.exec("insert into 单价表(型号,工序,单价) values ('A100','锁边',1.5)");
        // As another tool makes it: columns without types keep what is stored.
        db.exec("drop table 信息表");
        db.exec("create table 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注)");
        db.exec("insert into 信息表(日期,姓名,型号,工序,合格数量,单价,金额,备注) values "
                "('2017-12-01','王芳','A100','锁边',10,1.5,15,X'E58AA0E680A5'),"
                "('2017-12-02',CAST(X'E78E8BFF' AS TEXT),'A100','锁边',4,1.5,6,'返工'),"
                "('2017-12-03','李强','A100','锁边',2,1.5,3,CAST(7 AS INTEGER))");
        QStringList stored = db.rows(kStored);
        QCOMPARE(stored[0], QString("text:E78E8BE88AB3|blob:E58AA0E680A5|10"));
        QCOMPARE(stored[1], QString("text:E78E8BFF|text:E8BF94E5B7A5|4"));
        QCOMPARE(stored[2], QString("text:E69D8EE5BCBA|integer:37|2"));
        RunningProgram app(db);
        QVERIFY(app.started());
        TForm1* f = app.form();
        app.focusOn(f->DateTimePicker1);

        qu::test::clickGridRow(f->DBGrid2, row);
        if (row == 0) QCOMPARE(f->Edit3->text(), QString("加急"));
        if (row == 2) QCOMPARE(f->Edit3->text(), QString("7"));
        app.focusOn(f->RzNumericEdit2);
        f->RzNumericEdit2->selectAll();
        QTest::keyClicks(f->RzNumericEdit2, "30");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QCOMPARE(app.boxes().texts(), QStringList{"信息修改成功！"});
        QStringList expected = stored;
        expected[row] = stored[row].section('|', 0, 1) + "|30";
        QCOMPARE(db.rows(kStored), expected);
        QCOMPARE(db.scalar("select count(*) from 信息表 where 金额 = 45"), QString("1"));

        // Changed again, then deleted: the check still matches the row.
        app.boxes().clear();
        qu::test::clickGridRow(f->DBGrid2, row);
        app.focusOn(f->RzNumericEdit2);
        f->RzNumericEdit2->selectAll();
        QTest::keyClicks(f->RzNumericEdit2, "5");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QCOMPARE(app.boxes().texts(), QStringList{"信息修改成功！"});
        expected[row] = stored[row].section('|', 0, 1) + "|5";
        QCOMPARE(db.rows(kStored), expected);

        app.boxes().clear();
        f->DBGrid2->view()->setFocus(Qt::TabFocusReason);
        f->DBGrid2->view()->setCurrentIndex(f->DBGrid2->view()->model()->index(row, 1));
        QCOMPARE(f->DBGrid2->currentRow(), row);
        app.boxes().answers = {true};
        QTest::mouseClick(f->Button8, Qt::LeftButton);
        QCOMPARE(app.boxes().texts(), QStringList({"您确定要删除该信息数据记录？", "删除信息数据成功!"}));
        expected.removeAt(row);
        QCOMPARE(db.rows(kStored), expected);
    }

    // A changed cell is written as the clerk typed it: the blob's remark
    // becomes a text.
    void changedForeignCellIsWrittenAsTyped()
    {
        TempDb db;
        db.exec("insert into 信息表(日期,姓名,型号,工序,合格数量,单价,金额,备注) values "
                "('2017-12-01','王芳','A100','锁边',10,1.5,15,X'E58AA0E680A5')");
        RunningProgram app(db);
        QVERIFY(app.started());
        TForm1* f = app.form();
        app.focusOn(f->DateTimePicker1);
        qu::test::clickGridRow(f->DBGrid2, 0);
        app.focusOn(f->Edit3);
        f->Edit3->selectAll();
        qu::test::typeText(f->Edit3, "不急");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QCOMPARE(app.boxes().texts(), QStringList{"信息修改成功！"});
        QCOMPARE(db.rows("select typeof(备注), 备注 from 信息表"), QStringList{"text|不急"});
    }

    // A column whose own rule drops a second row of the same name (UNIQUE
    // ON CONFLICT IGNORE): the insert changes no row, and 添加 says so
    // instead of "保存成功！".
    void insertThatStoresNothingFails()
    {
        TempDb db;
        db.exec("drop table 信息表");
        db.exec("create table 信息表 (日期, 姓名 unique on conflict ignore, 型号, 工序, 合格数量, 单价, 金额, 备注)");
        db.exec("insert into 信息表 values ('2017-12-01','王芳','A100','锁边',10,1.5,15,'')");
        RunningProgram app(db);
        QVERIFY(app.started());
        TForm1* f = app.form();
        app.focusOn(f->DateTimePicker1);
        f->DateTimePicker1->setDate(QDate(2017, 12, 18));
        f->RzComboBox2->setEditText("王芳");
        f->RzComboBox3->setEditText("A100");
        f->RzComboBox4->setEditText("锁边");
        f->RzNumericEdit2->setText("2");
        f->RzNumericEdit3->setText("1.5");
        f->RzNumericEdit4->setText("3.000");
        QTest::mouseClick(f->Button5, Qt::LeftButton);
        QCOMPARE(app.boxes().texts(), QStringList{"信息保存失败！请检查信息录入。"});
        QCOMPARE(db.scalar("select count(*) from 信息表"), QString("1"));
        QCOMPARE(f->DBGrid2->view()->model()->rowCount(), 1);
    }
};

QTEST_MAIN(TestStoredForms)
#include "test_stored_forms.moc"
