// Two copies of the program on one database file: copy A (a second
// process, started from this test program) adds, changes and deletes piece
// records while copy B, the window under test, is idle with a record
// loaded, a field being typed in and its grid scrolled. B's grid follows
// within 2 s without losing its place; a save that meets A's change is
// refused with the reason and B's grid shows what A saved; F5 reads again.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <string>

#include "app/unit1.h"
#include "controls/db_grid.h"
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

void TestFollow::savesDuringTheBackgroundReadStay()
{
    TempDb db;
    // Another program's write: no history rows.
    const auto exec = [&](const std::string& sql) { db.exec(sql); };
    checkSavesDuringBackgroundRead(db, exec, exec, [&](const std::string& sql) { return db.rows(sql); });
}

int main(int argc, char** argv) { return qu::test::followTestMain<TestFollow>(argc, argv); }

#include "test_follow.moc"
