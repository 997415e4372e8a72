// Two copies of the program on one database file: copy A (a second
// process, started from this test program) adds, changes and deletes piece
// records while copy B, the window under test, is idle with a record
// loaded, a field being typed in and its grid scrolled. B's grid follows
// within 2 s without losing its place; a save that meets A's change is
// refused with the reason and B's grid shows what A saved; F5 reads again.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/startup.h"
#include "app/unit1.h"
#include "controls/db_grid.h"
#include "data/follower.h"
#include "data/unit2.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

// Copy A: the program started on the folder's db/db.mdb; reads commands
// from its standard input and answers each on its standard output:
//   add REMARK        -> the new record's key
//   change KEY REMARK -> ok / conflict
//   delete KEY        -> ok / conflict
int copyA(const QString& dir)
{
    ScriptedPrompter boxes;
    setPrompter(&boxes);
    initApplication();
    QDir::setCurrent(dir);
    if (startUp(TDataModule2::defaultPath()) != 0) return 1;
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    std::string line;
    std::cout << "ready" << std::endl;
    while (std::getline(std::cin, line)) {
        const QStringList f = QString::fromStdString(line).split(' ');
        QString answer = "ok";
        try {
            if (f[0] == "add") {
                q->Append();
                q->FieldByName("日期").SetAsString("2024-03-01");
                q->FieldByName("姓名").SetAsString("甲");
                q->FieldByName("合格数量").SetAsString("1");
                q->FieldByName("备注").SetAsString(f[1]);
                q->Post();
                answer = QString::number(q->snapshot()->key(size_t(q->RecNo())));
            } else {
                int row = -1;
                for (int r = 0; r < q->RecordCount(); ++r)
                    if (q->snapshot()->key(size_t(r)) == f[1].toLongLong()) row = r;
                q->setRecNo(row);
                if (f[0] == "change") {
                    q->Edit();
                    q->FieldByName("备注").SetAsString(f[2]);
                    q->FieldByName("合格数量").SetAsString("111");
                    q->Post();
                } else {
                    q->Delete();
                }
            }
        } catch (const ConflictError&) {
            q->Cancel();
            answer = "conflict";
        } catch (const std::exception& e) {
            q->Cancel();
            answer = QString("failed ") + e.what();
        }
        std::cout << answer.toStdString() << std::endl;
    }
    shutDown();
    return 0;
}

class CopyA {
public:
    explicit CopyA(const QString& dir)
    {
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(QCoreApplication::applicationFilePath(), {"--copy-a", dir});
        started_ = p_.waitForStarted() && readLine() == "ready";
    }
    ~CopyA()
    {
        p_.closeWriteChannel();
        if (!p_.waitForFinished(10000)) p_.kill();
    }
    bool started() const { return started_; }
    QString send(const QString& command)
    {
        p_.write((command + "\n").toUtf8());
        p_.waitForBytesWritten();
        return readLine();
    }

private:
    QString readLine()
    {
        while (!p_.canReadLine())
            if (!p_.waitForReadyRead(20000)) return "timeout";
        return QString::fromUtf8(p_.readLine()).trimmed();
    }
    QProcess p_;
    bool started_ = false;
};

QString remarkOfKey(const TADOQuery* q, qint64 key)
{
    for (int r = 0; r < q->RecordCount(); ++r)
        if (q->snapshot()->key(size_t(r)) == key) return q->snapshot()->text(size_t(r), q->fieldIndex("备注")).c_str();
    return "<gone>";
}

// B's place: the current record, the scroll positions, the fields being
// typed in, the mode.
struct Place {
    qint64 key;
    int scroll;
    QString typed;
    bool changing;
    bool operator==(const Place& o) const
    {
        return key == o.key && scroll == o.scroll && typed == o.typed && changing == o.changing;
    }
};

Place placeOf(TForm1* f)
{
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    return {q->snapshot()->key(size_t(q->RecNo())), f->DBGrid2->view()->verticalScrollBar()->value(), f->Edit3->text(),
            f->Button6->isEnabled() && !f->Button5->isEnabled()};
}

char* toString(const Place& p)
{
    return qstrdup(QString("key %1, scroll %2, typed %3, changing %4")
                       .arg(p.key).arg(p.scroll).arg(p.typed).arg(p.changing).toUtf8().constData());
}

void seed(TempDb& db, int rows)
{
    db.exec("BEGIN");
    for (int i = 1; i <= rows; ++i)
        db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES ('2024-03-01', '乙', 'A型', "
                "'裁剪', 2, 1.5, 3, 'r" + std::to_string(i) + "')");
    db.exec("COMMIT");
}

}  // namespace

class TestFollow : public QObject {
    Q_OBJECT
private slots:
    void gridsFollowTheOtherCopy();
    void refusedSaveShowsTheOtherCopysValues();
    void f5ReadsAgain();
};

void TestFollow::gridsFollowTheOtherCopy()
{
    TempDb db;
    seed(db, 300);
    RunningProgram b(db);
    QVERIFY(b.started());
    TForm1* f = b.form();
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    QVERIFY(DataModule2->Follower);
    // B: scrolled into the middle, record 150 loaded, the remark being typed.
    QTableView* view = f->DBGrid2->view();
    view->scrollTo(view->model()->index(150, 1), QAbstractItemView::PositionAtTop);
    const QRect cell = view->visualRect(view->model()->index(152, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(q->RecNo(), 152);
    QCOMPARE(f->Edit3->text(), QString("r153"));
    b.focusOn(f->Edit3);
    test::typeText(f->Edit3, "正在输入");
    const Place before = placeOf(f);
    QVERIFY(before.changing);
    QVERIFY(before.scroll > 0);

    CopyA a(db.dir());
    QVERIFY(a.started());
    QElapsedTimer clock;
    const QString added = a.send("add 甲加的");
    clock.start();
    QVERIFY(QTest::qWaitFor([&] { return q->RecordCount() == 301; }, 2000));
    qInfo("an add showed after %lld ms", clock.elapsed());
    QCOMPARE(remarkOfKey(q, added.toLongLong()), QString("甲加的"));
    QCOMPARE(placeOf(f), before);

    const qint64 tenth = q->snapshot()->key(9);
    QCOMPARE(a.send(QString("change %1 甲改的").arg(tenth)), QString("ok"));
    clock.restart();
    QVERIFY(QTest::qWaitFor([&] { return remarkOfKey(q, tenth) == "甲改的"; }, 2000));
    qInfo("a change showed after %lld ms", clock.elapsed());
    QCOMPARE(placeOf(f), before);
    QVERIFY(test::gridRows(f->DBGrid2).value(9).contains("111"));

    const qint64 fifth = q->snapshot()->key(4);
    QCOMPARE(a.send(QString("delete %1").arg(fifth)), QString("ok"));
    clock.restart();
    QVERIFY(QTest::qWaitFor([&] { return q->RecordCount() == 300; }, 2000));
    qInfo("a delete showed after %lld ms", clock.elapsed());
    QCOMPARE(remarkOfKey(q, fifth), QString("<gone>"));
    QCOMPARE(placeOf(f), before);
    QCOMPARE(q->RecNo(), 151);  // the same record, one row up

    // A changes the record B has loaded: B's grid shows it, B's fields keep
    // what B typed; B's save is refused with the reason.
    const qint64 loaded = before.key;
    QCOMPARE(a.send(QString("change %1 甲抢先").arg(loaded)), QString("ok"));
    QVERIFY(QTest::qWaitFor([&] { return remarkOfKey(q, loaded) == "甲抢先"; }, 2000));
    QCOMPARE(placeOf(f), before);
    b.boxes().clear();
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    QCOMPARE(b.boxes().last(), QString("信息修改失败！"));
    QVERIFY2(b.boxes().shown.back().detail.contains("另一个副本已修改了这条记录"),
             qPrintable(b.boxes().shown.back().detail));
    QCOMPARE(db.scalar("select 备注 from 信息表 where _id = " + std::to_string(loaded)), QString("甲抢先"));
    QCOMPARE(remarkOfKey(q, loaded), QString("甲抢先"));

    // Every change A made is in the history, B's refused save is not.
    QCOMPARE(db.rows("select 操作, 记录号 from 修改记录 order by _id"),
             (QStringList{"添加|" + added, QString("修改|%1").arg(tenth), QString("删除|%1").arg(fifth),
                          QString("修改|%1").arg(loaded)}));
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
    QCOMPARE(q->RecordCount(), 20);
    QCOMPARE(remarkOfKey(q, key), QString("r8"));
    QCOMPARE(q->snapshot()->key(size_t(q->RecNo())), key);
    QVERIFY(test::gridRows(f->DBGrid2).last().contains("别的程序加的"));
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--copy-a") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return copyA(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    TestFollow t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_follow.moc"
