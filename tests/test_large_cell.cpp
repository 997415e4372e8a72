// A cell far larger than anything the clerk types (another program's 备注
// of megabytes): read only up to a cap and shown with a mark that it was
// cut, never written back cut (a change of another field leaves it as
// stored, a change of the field writes what was typed), and a copy of the
// whole database keeps it whole.
#include <sqlite3.h>

#include <QDateEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/backup.h"
#include "data/db_copy.h"
#include "data/snapshot.h"
#include "data/store.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

constexpr int kChars = 400000;  // 1.2 MB of UTF-8

// Row 1: 备注 a long text; row 2: 备注 a long blob. A copy of each in 原样
// to compare with.
void seed(TempDb& db)
{
    db.exec("insert into 信息表(日期,姓名,型号,工序,合格数量,单价,金额,备注) values "
            "('2017-12-01','王芳','A100','锁边',10,1.5,15,?)",
            {QString(kChars, QChar(0x5907))});
    db.exec("insert into 信息表(日期,姓名,型号,工序,合格数量,单价,金额,备注) values "
            "('2017-12-02','李强','A100','锁边',4,1.5,6,cast(replace(hex(zeroblob(750000)),'00','ab') as blob))");
    db.exec("create table 原样 as select _id, 备注 from 信息表");
}

// Whether row `id`'s 备注 is still byte for byte what was seeded.
bool asSeeded(TempDb& db, int id)
{
    return db.scalar("select count(*) from 信息表 join 原样 using (_id) where _id = " + std::to_string(id) +
                     " and 信息表.备注 = 原样.备注 and typeof(信息表.备注) = typeof(原样.备注)") == "1";
}

}  // namespace

class TestLargeCell : public QObject {
    Q_OBJECT

private slots:
    void shownCutAndKeptWhole_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("a long text") << 0;
        QTest::newRow("a long blob") << 1;
    }
    void shownCutAndKeptWhole()
    {
        QFETCH(int, row);
        TempDb db;
        seed(db);
        RunningProgram app(db);
        QVERIFY(app.started());
        TForm1* f = app.form();
        // Read up to the cap: the piece dataset holds far less than the cells.
        const Snapshot* snap = DataModule2->ADOQuery2_xinxi->snapshot();
        QVERIFY2(snap->memoryBytes() < 2 * Snapshot::kCellBytesCap + 65536, qPrintable(QString::number(snap->memoryBytes())));
        const QString shown = f->DBGrid2->view()->model()->index(row, 7).data().toString();
        QVERIFY2(shown.endsWith(QString::fromUtf8(Snapshot::kCutMark)), qPrintable(shown.right(20)));
        QVERIFY(shown.size() <= int(Snapshot::kCellBytesCap + 64));

        // Another field changed: the cell stays as stored.
        app.focusOn(f->DateTimePicker1);
        qu::test::clickGridRow(f->DBGrid2, row);
        QVERIFY(f->Edit3->text().endsWith(QString::fromUtf8(Snapshot::kCutMark)));
        app.focusOn(f->RzNumericEdit2);
        f->RzNumericEdit2->selectAll();
        QTest::keyClicks(f->RzNumericEdit2, "30");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QCOMPARE(app.boxes().texts(), QStringList{"信息修改成功！"});
        QCOMPARE(db.scalar("select 合格数量 from 信息表 where _id = " + std::to_string(row + 1)), QString("30"));
        QVERIFY(asSeeded(db, row + 1));

        // The field itself changed: what was typed is stored.
        app.boxes().clear();
        qu::test::clickGridRow(f->DBGrid2, row);
        app.focusOn(f->Edit3);
        f->Edit3->selectAll();
        qu::test::typeText(f->Edit3, "短");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QCOMPARE(app.boxes().texts(), QStringList{"信息修改成功！"});
        QCOMPARE(db.scalar("select 备注 from 信息表 where _id = " + std::to_string(row + 1)), QString("短"));
        QVERIFY(asSeeded(db, 2 - row));

        // And the other record deletes.
        app.boxes().clear();
        f->DBGrid2->view()->setFocus(Qt::TabFocusReason);
        f->DBGrid2->view()->setCurrentIndex(f->DBGrid2->view()->model()->index(1 - row, 1));
        app.boxes().answers = {true};
        QTest::mouseClick(f->Button8, Qt::LeftButton);
        QCOMPARE(app.boxes().texts(), QStringList({"您确定要删除该信息数据记录？", "删除信息数据成功!"}));
        QCOMPARE(db.scalar("select count(*) from 信息表"), QString("1"));
    }

    // Copying the wage tables into another database reads every cell whole.
    void copyKeepsCellsWhole()
    {
        TempDb from;
        seed(from);
        QTemporaryDir dir;
        const QString target = dir.filePath("copy.mdb");
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open(target.toUtf8().constData(), &raw), SQLITE_OK);
        createWageSchema(raw);
        sqlite3_close(raw);
        {
            const auto source = openSqliteStore(from.path().toStdString());
            const auto copy = openSqliteStore(target.toStdString());
            copyWageTables(*source, *copy);
        }
        from.exec("attach '" + target.toStdString() + "' as copy");
        QCOMPARE(from.scalar("select count(*) from 信息表 a join copy.信息表 b on a.日期 = b.日期 "
                             "and cast(a.备注 as blob) = cast(b.备注 as blob)"),
                 QString("2"));
    }
};

QTEST_MAIN(TestLargeCell)
#include "test_large_cell.moc"
