// Two copies of the program on one database file: copy A (a second
// process, started from this test program) adds, changes and deletes piece
// records while copy B, the window under test, is idle with a record
// loaded, a field being typed in and its grid scrolled. B's grid follows
// within 2 s without losing its place; a save that meets A's change is
// refused with the reason and B's grid shows what A saved; F5 reads again.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <string>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/follower.h"
#include "data/unit2.h"
#include "tests/follow_support.h"
#include "tests/testsupport.h"

using namespace qu;
using namespace qu::test;

namespace {

void seed(TempDb& db, int rows)
{
    seedRecords([&](const std::string& sql) { db.exec(sql); }, rows);
}

}  // namespace


class TestFollow : public QObject {
    Q_OBJECT
private slots:
    void gridsFollowTheOtherCopy();
    void refusedSaveShowsTheOtherCopysValues();
    void f5ReadsAgain();
    void savesDuringTheBackgroundReadStay();
};

void TestFollow::gridsFollowTheOtherCopy()
{
    TempDb db;
    seed(db, 300);
    checkFollowing(db, [&](const std::string& sql) { return db.rows(sql); });
}



// With the following switched off, B's grid is as B read it; B's change of
// a record A changed, and B's delete of one A deleted, are refused saying
// so, and B's grid then shows A's values, or no longer the record.
void TestFollow::refusedSaveShowsTheOtherCopysValues()
{
    TempDb db;
    seed(db, 20);
    { QFile off(db.dir() + "/db/follow.off"); QVERIFY(off.open(QIODevice::WriteOnly)); }
    RunningProgram b(db);
    QVERIFY(b.started());
    QVERIFY(!DataModule2->Follower);
    TForm1* f = b.form();
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    CopyA a(db.dir());
    QVERIFY(a.started());
    const qint64 third = q->snapshot()->key(2), sixth = q->snapshot()->key(5);
    QCOMPARE(a.send(QString("change %1 甲改的").arg(third)), QString("ok"));
    QCOMPARE(a.send(QString("delete %1").arg(sixth)), QString("ok"));
    QTest::qWait(600);
    QCOMPARE(remarkOfKey(q, third), QString("r3"));  // not followed

    QTableView* view = f->DBGrid2->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 1)).center());
    b.boxes().clear();
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    QCOMPARE(b.boxes().last(), QString("信息修改失败！"));
    QVERIFY2(b.boxes().shown.back().detail.contains("另一个副本已修改了这条记录"), qPrintable(b.boxes().shown.back().detail));
    QCOMPARE(remarkOfKey(q, third), QString("甲改的"));
    QVERIFY(test::gridRows(f->DBGrid2).value(2).contains("甲改的"));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(5, 1)).center());
    b.boxes().clear();
    b.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button8, Qt::LeftButton);
    QCOMPARE(b.boxes().last(), QString("删除信息数据失败!"));
    QVERIFY2(b.boxes().shown.back().detail.contains("另一个副本已删除了这条记录"), qPrintable(b.boxes().shown.back().detail));
    QCOMPARE(remarkOfKey(q, sixth), QString("<gone>"));
    QCOMPARE(q->RecordCount(), 19);
}

void TestFollow::f5ReadsAgain()
{
    TempDb db;
    seed(db, 20);
    { QFile off(db.dir() + "/db/follow.off"); QVERIFY(off.open(QIODevice::WriteOnly)); }
    RunningProgram b(db);
    TForm1* f = b.form();
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    q->setRecNo(7);
    const qint64 key = q->snapshot()->key(7);
    db.exec("INSERT INTO 信息表 (日期, 姓名, 备注) VALUES ('2024-03-02', '丙', '别的程序加的')");
    db.exec("DELETE FROM 信息表 WHERE 备注 = 'r1'");
    QCOMPARE(q->RecordCount(), 20);
    b.focusOn(f->DBGrid2);
    QTest::keyClick(f->DBGrid2->view(), Qt::Key_F5);
    // Read again behind the window: in once the read ended.
    QVERIFY(QTest::qWaitFor([&] { return !q->Rereading(); }, 5000));
    QCOMPARE(f->StatusBar1->currentMessage(), QStringLiteral("已刷新"));
    QCOMPARE(q->RecordCount(), 20);
    QCOMPARE(remarkOfKey(q, key), QString("r8"));
    QCOMPARE(q->snapshot()->key(size_t(q->RecNo())), key);
    QVERIFY(test::gridRows(f->DBGrid2).last().contains("别的程序加的"));
}

// Another program changes the file without history rows: the follower
// reads the records again in the background (held back by the test
// pacing). Meanwhile the clerk changes a record, deletes one and adds one
// in the window: once the rows read behind are in, the grid is the file as
// read afresh (the other program's change and each of the clerk's saves,
// the added record once), and the file holds the clerk's saves; an F5
// pressed meanwhile ends the same.
void TestFollow::savesDuringTheBackgroundReadStay()
{
    TempDb db;
    seed(db, 30);
    qputenv("QUENLOW_READ_PAUSE_MS", "1500");
    RunningProgram b(db);
    qunsetenv("QUENLOW_READ_PAUSE_MS");
    QVERIFY(b.started());
    TForm1* f = b.form();
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    ChangeFollower* follower = DataModule2->Follower;
    QVERIFY(follower);
    QVERIFY(QTest::qWaitFor([&] { return !q->Reading(); }, 10000));
    QCOMPARE(q->RecordCount(), 30);
    const qint64 changed = q->snapshot()->key(4), deleted = q->snapshot()->key(7);

    db.exec("UPDATE 信息表 SET 备注 = '别的程序改的' WHERE 备注 = 'r2'");
    QVERIFY(QTest::qWaitFor([&] { return follower->reading(); }, 2000));

    clickGridRow(f->DBGrid2, 4);
    QCOMPARE(f->Edit3->text(), QString("r5"));
    b.focusOn(f->Edit3);
    QTest::keyClick(f->Edit3, Qt::Key_A, Qt::ControlModifier);
    typeText(f->Edit3, "窗口改的");
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    QCOMPARE(b.boxes().last(), QString("信息修改成功！"));

    clickGridRow(f->DBGrid2, 7);
    b.boxes().answers.push_back(true);
    QTest::mouseClick(f->Button8, Qt::LeftButton);
    QCOMPARE(b.boxes().last(), QString("删除信息数据成功!"));

    QTest::mouseClick(f->Button7, Qt::LeftButton);  // 取消: the fields empty for a new record
    QVERIFY(f->Button5->isEnabled());
    f->RzComboBox2->setEditText(QStringLiteral("乙"));
    f->RzComboBox3->setEditText(QStringLiteral("A型"));
    f->RzComboBox4->setEditText(QStringLiteral("裁剪"));
    f->RzNumericEdit2->setText(QStringLiteral("2"));
    f->RzNumericEdit3->setText(QStringLiteral("1.5"));
    f->RzNumericEdit4->setText(QStringLiteral("3"));
    b.focusOn(f->Edit3);
    typeText(f->Edit3, "窗口加的");
    QTest::mouseClick(f->Button5, Qt::LeftButton);
    QCOMPARE(b.boxes().last(), QString("保存成功！"));
    QVERIFY2(follower->reading(), "the saves were not made while the follower read");
    // F5 meanwhile: its read is begun later and taken later, and the
    // follower's rows do not undo it (nor it the follower's).
    b.focusOn(f->DBGrid2);
    QTest::keyClick(f->DBGrid2->view(), Qt::Key_F5);
    QVERIFY(q->Rereading());

    QVERIFY(QTest::qWaitFor([&] { return !follower->reading() && !q->Rereading(); }, 10000));
    QTest::qWait(300);
    const QStringList file = db.rows("SELECT _id, 备注 FROM 信息表 ORDER BY _id");
    QStringList shown;
    for (size_t r = 0; r < q->snapshot()->rowCount(); ++r)
        shown << QString("%1|%2").arg(q->snapshot()->key(r)).arg(remarkOfKey(q, q->snapshot()->key(r)));
    QCOMPARE(shown, file);
    const QStringList grid = gridRows(f->DBGrid2);
    QCOMPARE(grid.size(), file.size());
    for (int r = 0; r < file.size(); ++r) QVERIFY2(grid[r].contains(file[r].section('|', 1)), qPrintable(grid[r]));
    QCOMPARE(db.rows("SELECT 备注 FROM 信息表 WHERE _id = " + std::to_string(changed)), QStringList{"窗口改的"});
    QCOMPARE(db.scalar("SELECT count(*) FROM 信息表 WHERE _id = " + std::to_string(deleted)), QString("0"));
    QCOMPARE(db.scalar("SELECT count(*) FROM 信息表 WHERE 备注 = '窗口加的'"), QString("1"));
    QCOMPARE(db.scalar("SELECT count(*) FROM 信息表 WHERE 备注 = '别的程序改的'"), QString("1"));
}

int main(int argc, char** argv) { return qu::test::followTestMain<TestFollow>(argc, argv); }

#include "test_follow.moc"
