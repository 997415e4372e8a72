/*
 * Drives two running copies of the program on one database and checks what each makes of the
 * other's writes. CopyA and runOtherCopy are the two ends of a line protocol over pipes: the child
 * says "ready" once it has started, then answers one line for each command line. The checks run
 * copy B inside the test process, let another writer change records, and run the event loop until
 * B's dataset has caught up. They then compare dataset, grid, entry fields and stored rows,
 * telling records apart by key because row numbers shift.
 */
#include "tests/follow_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>
#include <iostream>

#include "app/startup.h"
#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/follower.h"
#include "data/unit2.h"
#include "tests/testsupport.h"

namespace qu::test {

namespace {

// B's place: the current record, the scroll positions, the fields being
// typed in, the mode.
struct Place {
    // The key and not the row number: a delete further up moves the record from row 152 to 151,
    // and it must still count as the same place.
    qint64 key;
    int scroll;
    QString typed;
    bool changing;
    bool operator==(const Place& o) const
    {
        return key == o.key && scroll == o.scroll && typed == o.typed && changing == o.changing;
    }
};

// Changing mode is read off the buttons: Button6 saves a change and Button5 saves a new record, so
// only the first being enabled means a stored record is being edited.
Place placeOf(TForm1* f)
{
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    return {q->snapshot()->key(size_t(q->RecNo())), f->DBGrid2->view()->verticalScrollBar()->value(), f->Edit3->text(),
            f->Button6->isEnabled() && !f->Button5->isEnabled()};
}

// QCOMPARE finds this overload through the argument's namespace and frees the text with delete[],
// hence qstrdup. Without it a failed comparison could not print the two places.
char* toString(const Place& p)
{
    return qstrdup(QString("key %1, scroll %2, typed %3, changing %4")
                       .arg(p.key).arg(p.scroll).arg(p.typed).arg(p.changing).toUtf8().constData());
}


}  // namespace


// Copy A: the program started on the folder's db/db.mdb; reads commands
// from its standard input and answers each on its standard output:
//   add REMARK        -> the new record's key
//   change KEY REMARK -> ok / conflict
//   delete KEY        -> ok / conflict
int runOtherCopy(const QString& dir)
{
    // Installed before the start-up, so that messages shown while starting already go to this
    // prompter.
    ScriptedPrompter boxes;
    setPrompter(&boxes);
    initApplication();
    QDir::setCurrent(dir);
    if (startUp(TDataModule2::defaultPath()) != 0) return 1;
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    std::string line;
    // endl flushes. The parent blocks until it has a whole line, so an answer left in the buffer
    // would stall both processes.
    std::cout << "ready" << std::endl;
    while (std::getline(std::cin, line)) {
        // Split at single spaces, so a remark has to be one word: "change 12 甲改的" gives the
        // command, f[1] = "12" and f[2] = "甲改的".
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
                // The caller names records by key, and the row is looked up anew for each command
                // since earlier adds and deletes move rows.
                for (int r = 0; r < q->RecordCount(); ++r)
                    if (q->snapshot()->key(size_t(r)) == f[1].toLongLong()) row = r;
                q->setRecNo(row);
                if (f[0] == "change") {
                    q->Edit();
                    q->FieldByName("备注").SetAsString(f[2]);
                    // A second field changes along with the remark; checkFollowing looks for this
                    // 111 in the grid row.
                    q->FieldByName("合格数量").SetAsString("111");
                    q->Post();
                } else {
                    q->Delete();
                }
            }
        } catch (const ConflictError&) {
            // Gives up the pending edit, so that the next command does not start in the middle of
            // this one.
            q->Cancel();
            answer = "conflict";
        } catch (const std::exception& e) {
            q->Cancel();
            answer = QString("failed ") + e.what();
        }
        std::cout << answer.toStdString() << std::endl;
    }
    // Reached when the parent closes the input pipe, which makes getline fail.
    shutDown();
    return 0;
}

CopyA::CopyA(const QString& dir)
{
    // Only the error output is passed on to the test's log; standard output stays a clean channel
    // for the answers.
    p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p_.start(QCoreApplication::applicationFilePath(), {"--copy-a", dir});
    // True only after the child's start-up has succeeded, because a failed one exits without
    // printing "ready".
    started_ = p_.waitForStarted() && readLine() == "ready";
}

CopyA::~CopyA()
{
    // End of input is the child's signal to shut down in order; it is killed only if that takes
    // longer than ten seconds.
    p_.closeWriteChannel();
    if (!p_.waitForFinished(10000)) p_.kill();
}

// Blocks without running this process's event loop, so copy B handles no timers or queued events
// until the test waits with qWaitFor.
QString CopyA::send(const QString& command)
{
    p_.write((command + "\n").toUtf8());
    p_.waitForBytesWritten();
    return readLine();
}

QString CopyA::readLine()
{
    // An answer may arrive in pieces, so this waits for a complete line. "timeout" is also
    // returned when the child has ended, since waitForReadyRead then fails too.
    while (!p_.canReadLine())
        if (!p_.waitForReadyRead(20000)) return "timeout";
    return QString::fromUtf8(p_.readLine()).trimmed();
}


QString remarkOfKey(const TADOQuery* q, qint64 key)
{
    for (int r = 0; r < q->RecordCount(); ++r)
        if (q->snapshot()->key(size_t(r)) == key) return q->snapshot()->text(size_t(r), q->fieldIndex("备注")).c_str();
    return "<gone>";
}

// All statements must go through one connection, as they form a single transaction. Remarks count
// from 1 and grid rows from 0, so row 4 holds r5.
void seedRecords(const std::function<void(const std::string&)>& exec, int rows)
{
    exec("BEGIN");
    for (int i = 1; i <= rows; ++i)
        exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES ('2024-03-01', '乙', 'A型', "
                "'裁剪', 2, 1.5, 3, 'r" + std::to_string(i) + "')");
    exec("COMMIT");
}

// The steps build on one another: 300 records become 301 with the add and 300 again with the
// delete, and the history is compared as a whole at the end.
void checkFollowing(TempDb& folder, const std::function<QStringList(const std::string&)>& rows)
{
    RunningProgram b(folder);
    QVERIFY(b.started());
    TForm1* f = b.form();
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    QVERIFY(DataModule2->Follower);
    // B: scrolled into the middle, record 150 loaded, the remark being typed.
    QTableView* view = f->DBGrid2->view();
    view->scrollTo(view->model()->index(150, 1), QAbstractItemView::PositionAtTop);
    // The cell has a usable rectangle only while it is in view, so the scrolling comes first.
    const QRect cell = view->visualRect(view->model()->index(152, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(q->RecNo(), 152);
    QCOMPARE(f->Edit3->text(), QString("r153"));
    b.focusOn(f->Edit3);
    test::typeText(f->Edit3, "正在输入");
    const Place before = placeOf(f);
    QVERIFY(before.changing);
    // With the view at the top, a grid that jumped back to its start would pass the later
    // comparisons unnoticed.
    QVERIFY(before.scroll > 0);

    CopyA a(folder.dir());
    QVERIFY(a.started());
    QElapsedTimer clock;
    const QString added = a.send("add 甲加的");
    // Started after A's answer, so the time measured is B's delay and not A's saving.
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
    // Emptied so that the message examined next can only come from this save.
    b.boxes().clear();
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    QCOMPARE(b.boxes().last(), QString("信息修改失败！"));
    QVERIFY2(b.boxes().shown.back().detail.contains("另一个副本已修改了这条记录"),
             qPrintable(b.boxes().shown.back().detail));
    QCOMPARE(rows("select 备注 from 信息表 where _id = " + std::to_string(loaded)), QStringList{"甲抢先"});
    QCOMPARE(remarkOfKey(q, loaded), QString("甲抢先"));

    // Every change A made is in the history, B's refused save is not.
    QCOMPARE(rows("select 操作, 记录号 from 修改记录 order by _id"),
             (QStringList{"添加|" + added, QString("修改|%1").arg(tenth), QString("删除|%1").arg(fifth),
                          QString("修改|%1").arg(loaded)}));
}


void checkSavesDuringBackgroundRead(TempDb& folder, const std::function<void(const std::string&)>& exec,
                                    const std::function<void(const std::string&)>& changeWithoutHistory,
                                    const std::function<QStringList(const std::string&)>& rows)
{
    seedRecords(exec, 30);
    // Set only around the start of B, so that copies started later in the same test process are
    // not slowed down.
    qputenv("QUENLOW_READ_PAUSE_MS", "1500");
    RunningProgram b(folder);
    qunsetenv("QUENLOW_READ_PAUSE_MS");
    QVERIFY(b.started());
    TForm1* f = b.form();
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    ChangeFollower* follower = DataModule2->Follower;
    QVERIFY(follower);
    // The first load has to be over, or the rows and keys taken below would not exist yet.
    QVERIFY(QTest::qWaitFor([&] { return !q->Reading(); }, 10000));
    QCOMPARE(q->RecordCount(), 30);
    const qint64 changed = q->snapshot()->key(4), deleted = q->snapshot()->key(7);

    changeWithoutHistory("UPDATE 信息表 SET 备注 = '别的程序改的' WHERE 备注 = 'r2'");
    // The clerk's saves must fall inside this read, so nothing is clicked before it is under way.
    QVERIFY(QTest::qWaitFor([&] { return follower->reading(); }, 2000));

    clickGridRow(f->DBGrid2, 4);
    QCOMPARE(f->Edit3->text(), QString("r5"));
    b.focusOn(f->Edit3);
    // Selects the old remark, so that the typing replaces r5 instead of adding to it.
    QTest::keyClick(f->Edit3, Qt::Key_A, Qt::ControlModifier);
    typeText(f->Edit3, "窗口改的");
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    QCOMPARE(b.boxes().last(), QString("信息修改成功！"));

    clickGridRow(f->DBGrid2, 7);
    // Queued before the click, because the question is asked while the click is being handled.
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
    // F5 reads in the background only where the store can read concurrently; elsewhere no reread
    // is pending by now.
    QCOMPARE(q->Rereading(), DataModule2->ADOConnection1->store().concurrentReads());

    // The grid against the database read afresh.
    const auto checkShown = [&](const char* when) {
        const QStringList file = rows("SELECT _id, 备注 FROM 信息表 ORDER BY _id");
        QStringList shown;
        for (size_t r = 0; r < q->snapshot()->rowCount(); ++r)
            shown << QString("%1|%2").arg(q->snapshot()->key(r)).arg(remarkOfKey(q, q->snapshot()->key(r)));
        // A failed check leaves only this lambda, which is why the callers test
        // currentTestFailed() afterwards.
        QVERIFY2(shown == file, qPrintable(QString("%1:\n%2\nstored:\n%3").arg(when, shown.join(' '), file.join(' '))));
        const QStringList grid = gridRows(f->DBGrid2);
        QCOMPARE(grid.size(), file.size());
        // Everything after the first bar is the remark: "5|窗口改的" gives "窗口改的".
        for (int r = 0; r < file.size(); ++r) QVERIFY2(grid[r].contains(file[r].section('|', 1)), qPrintable(grid[r]));
    };
    // The follower's rows first (F5's read is begun later).
    QVERIFY(QTest::qWaitFor([&] { return !follower->reading(); }, 10000));
    checkShown("the follower's rows in");
    if (QTest::currentTestFailed()) return;
    QVERIFY(QTest::qWaitFor([&] { return !q->Rereading(); }, 10000));
    // Keeps the event loop running a little longer, so that a late update that spoils the rows
    // would still be caught.
    QTest::qWait(300);
    checkShown("F5's rows in");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(rows("SELECT 备注 FROM 信息表 WHERE _id = " + std::to_string(changed)), QStringList{"窗口改的"});
    QCOMPARE(rows("SELECT count(*) FROM 信息表 WHERE _id = " + std::to_string(deleted)), QStringList{"0"});
    QCOMPARE(rows("SELECT count(*) FROM 信息表 WHERE 备注 = '窗口加的'"), QStringList{"1"});
    QCOMPARE(rows("SELECT count(*) FROM 信息表 WHERE 备注 = '别的程序改的'"), QStringList{"1"});
}

}  // namespace qu::test
