// The piece records read behind the shown window: the window takes the
// clerk's work while 信息表 is still being read (a reader slowed down to
// small slices with pauses between them), and every action then leaves the
// same file and the same grid as on a window that had read everything; the
// status bar tells how far the read is; killing the program in the middle
// of the read loses nothing.
#include <QApplication>
#include <QCursor>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <sqlite3.h>
#include <csignal>
#include <functional>
#include <map>

#include "app/startup.h"
#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/follower.h"
#include "data/store.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::gridRows;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

constexpr int kRecords = 3000;
// The one record that holds this remark lies near the end, read last.
const QString kLateRemark = QStringLiteral("ZZ-末尾");

// kRecords piece records: five workers over December 2017, the last 40 of
// them 赵六's alone (so his month's records are all read last).
void seed(TempDb& db)
{
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRecords) +
            ") INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) "
            "SELECT printf('2017-12-%02d', 1 + i % 28), "
            "CASE WHEN i > " + std::to_string(kRecords - 40) + " THEN '赵六' ELSE "
            "substr('王芳李强张三孙七', 1 + 2 * (i % 4), 2) END, 'A100', '锁边', i % 50 + 1, 1.5, "
            "(i % 50 + 1) * 1.5, CASE WHEN i = " + std::to_string(kRecords - 5) + " THEN '" +
            kLateRemark.toStdString() + "' ELSE 'r' || i END FROM n");
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 1.5)");
    db.exec("INSERT INTO 员工表 (姓名) VALUES ('王芳'), ('李强'), ('张三'), ('孙七'), ('赵六')");
}

// The reader slowed down for one program start: slices of 100 rows, 40 ms
// apart (about 1.2 s for the whole table); nothing set reads at full speed.
struct Pace {
    explicit Pace(bool slow)
    {
        if (!slow) return;
        qputenv("QUENLOW_READ_SLICE_ROWS", "100");
        qputenv("QUENLOW_READ_PAUSE_MS", "40");
    }
    ~Pace()
    {
        qunsetenv("QUENLOW_READ_SLICE_ROWS");
        qunsetenv("QUENLOW_READ_PAUSE_MS");
    }
};

QStringList storedRecords(TempDb& db)
{
    return db.rows("SELECT _id, 日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注 FROM 信息表 ORDER BY _id");
}

QStringList storedHistory(TempDb& db)
{
    return db.rows("SELECT 表, 记录号, 操作, 姓名, 修改前, 修改后 FROM 修改记录 ORDER BY _id");
}

TADOQuery* records() { return DataModule2->ADOQuery2_xinxi; }

// Another copy's change of one cell of record `key`, through a store of its
// own (with its history row, as the other copy writes it).
void changeThrough(Store& other, int64_t key, const std::string& column, const Value& value)
{
    const std::unique_ptr<Snapshot> row = other.readRow("信息表", key);
    QVERIFY(row->rowCount() == 1);
    std::vector<std::string> cols;
    std::vector<Value> was, now;
    for (int c = 0; c < row->columnCount(); ++c) {
        const ColumnInfo& info = row->columns()[size_t(c)];
        if (info.originColumn.empty()) continue;
        cols.push_back(info.originColumn);
        was.push_back(row->stored(0, c));
        now.push_back(info.originColumn == column ? value : row->stored(0, c));
    }
    other.updateRow("信息表", key, cols, now, cols, was);
}

// Another copy's delete of record `key`, checked against the row as it is
// stored (with its history row).
void deleteThrough(Store& other, int64_t key)
{
    const std::unique_ptr<Snapshot> gone = other.readRow("信息表", key);
    QVERIFY(gone->rowCount() == 1);
    std::vector<std::string> cols;
    std::vector<Value> was;
    for (int c = 0; c < gone->columnCount(); ++c) {
        if (gone->columns()[size_t(c)].originColumn.empty()) continue;
        cols.push_back(gone->columns()[size_t(c)].originColumn);
        was.push_back(gone->stored(0, c));
    }
    other.deleteRow("信息表", key, cols, was);
}

void doubleClickRowOf(DBGrid* grid, int row)
{
    QTableView* view = grid->view();
    const QModelIndex index = view->model()->index(row, 1);
    view->scrollTo(index);
    qu::test::doubleClick(view->viewport(), view->visualRect(index).center());
}

// What one action leaves to compare.
struct Outcome {
    QStringList grid;
    int current = -1;
    QStringList file, history;
    bool waited = false;       // the wait cursor was shown
    bool readingAfter = false; // the read still went on after the action
};

}  // namespace

class TestReadBehind : public QObject {
    Q_OBJECT

    // Runs `action` on a fresh program over a fresh seeded file, slowed or
    // at full speed, and gives what it left once the read ended.
    Outcome run(bool slow, const std::function<void(RunningProgram&, TempDb&)>& action)
    {
        Outcome out;
        TempDb db;
        seed(db);
        if (!runOn(db, slow, action, &out)) return out;
        out.file = storedRecords(db);
        out.history = storedHistory(db);
        // A start on the file as it is now shows it the same.
        RunningProgram again(db);
        if (!again.started() || !QTest::qWaitFor([] { return !records()->Reading(); }, 10000)) {
            QTest::qFail("the second start failed", __FILE__, __LINE__);
            return out;
        }
        if (gridRows(again.form()->DBGrid2) != out.grid)
            QTest::qFail("the grid differs from a fresh read of the file", __FILE__, __LINE__);
        return out;
    }

    bool runOn(TempDb& db, bool slow, const std::function<void(RunningProgram&, TempDb&)>& action, Outcome* out)
    {
        const Pace pace(slow);
        RunningProgram program(db);
        if (!program.started()) {
            QTest::qFail("the program did not start", __FILE__, __LINE__);
            return false;
        }
        TForm1* form = program.form();
        if (!slow && !QTest::qWaitFor([] { return !records()->Reading(); }, 10000)) {
            QTest::qFail("the read did not end", __FILE__, __LINE__);
            return false;
        }
        if (slow) {
            // The window is up and taking keys before the records are read.
            if (!records()->Reading() || records()->RecordCount() >= kRecords) {
                QTest::qFail("the records were read before the window showed", __FILE__, __LINE__);
                return false;
            }
            QTest::qWait(120);
            const QString note = form->StatusBar1->currentMessage();
            if (!QRegularExpression(QStringLiteral("^正在读取计件记录… \\d{1,2}%$")).match(note).hasMatch()) {
                QTest::qFail(qPrintable("status note: " + note), __FILE__, __LINE__);
                return false;
            }
        }
        const QMetaObject::Connection watch = connect(records(), &TADOQuery::readWaiting, this, [out](bool waiting) {
            if (waiting && QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
                out->waited = true;
        });
        action(program, db);
        disconnect(watch);
        if (QTest::currentTestFailed()) return false;
        out->readingAfter = records()->Reading();
        if (!QTest::qWaitFor([] { return !records()->Reading(); }, 20000)) {
            QTest::qFail("the read did not end", __FILE__, __LINE__);
            return false;
        }
        QTest::qWait(600);  // another copy's changes taken by the follower
        if (form->StatusBar1->currentMessage().startsWith(QStringLiteral("正在读取"))) {
            QTest::qFail("the read's note stayed", __FILE__, __LINE__);
            return false;
        }
        out->grid = gridRows(form->DBGrid2);
        out->current = records()->RecNo();
        return true;
    }

private slots:
    void actionsDuringTheRead_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("waits");  // needs every record: reads the rest first
        for (const char* a : {"add", "change", "delete", "find", "drill-down"})
            QTest::newRow(a) << QString::fromLatin1(a) << (QByteArray(a) != "change" && QByteArray(a) != "delete");
        QTest::newRow("another copy") << QStringLiteral("another copy") << false;
    }

    void actionsDuringTheRead()
    {
        QFETCH(QString, action);
        QFETCH(bool, waits);
        const auto act = [action](RunningProgram& program, TempDb& db) {
            TForm1* f = program.form();
            if (action == "add") {
                f->DateTimePicker1->setDate(QDate(2017, 12, 18));
                f->RzComboBox2->setEditText(QStringLiteral("李强"));
                f->RzComboBox3->setEditText(QStringLiteral("A100"));
                f->RzComboBox4->setEditText(QStringLiteral("锁边"));
                f->RzNumericEdit2->setText(QStringLiteral("10"));
                f->RzNumericEdit3->setText(QStringLiteral("1.5"));
                f->RzNumericEdit4->setText(QStringLiteral("15"));
                f->Edit3->setText(QStringLiteral("新加"));
                QTest::mouseClick(f->Button5, Qt::LeftButton);
                QCOMPARE(program.boxes().last(), QStringLiteral("保存成功！"));
            } else if (action == "change") {
                qu::test::clickGridRow(f->DBGrid2, 5);
                f->RzNumericEdit2->setText(QStringLiteral("77"));
                f->Edit3->setText(QStringLiteral("改过"));
                QTest::mouseClick(f->Button6, Qt::LeftButton);
                QCOMPARE(program.boxes().last(), QStringLiteral("信息修改成功！"));
            } else if (action == "delete") {
                qu::test::clickGridRow(f->DBGrid2, 7);
                QTest::mouseClick(f->Button8, Qt::LeftButton);
                QCOMPARE(program.boxes().last(), QStringLiteral("删除信息数据成功!"));
            } else if (action == "find") {
                QVERIFY(f->DBGrid2->findNext(kLateRemark, -1));
                QCOMPARE(records()->FieldByName(QStringLiteral("备注")).AsString(), kLateRemark);
            } else if (action == "drill-down") {
                f->PageControl1->setCurrentWidget(f->TabSheet2);
                f->ComboBox1->setCurrentText(QStringLiteral("2017"));
                f->ComboBox2->setCurrentText(QStringLiteral("12"));
                QTest::mouseClick(f->Button9, Qt::LeftButton);
                const QStringList summary = gridRows(f->DBGrid3);
                const int row = int(summary.indexOf(QRegularExpression(QStringLiteral("^2017-12\\|赵六\\|.*"))));
                QVERIFY2(row >= 0, qPrintable(summary.join('\n')));
                doubleClickRowOf(f->DBGrid3, row);
                // The detail's sums are the stored sums.
                for (const auto& [column, field] : {std::pair{4, "合格数量"}, std::pair{6, "金额"}}) {
                    const QString stored = db.scalar(std::string("SELECT sum(") + field +
                                                     ") FROM 信息表 WHERE 姓名 = '赵六' AND 日期 LIKE '2017-12%'");
                    QCOMPARE(f->DBGrid4->footerText(column).toDouble(), stored.toDouble());
                }
                TADOQuery* detail = DataModule2->ADOQuery7_xiangdan;
                QCOMPARE(detail->RecordCount(), 40);
                detail->setRecNo(3);
                const int64_t key = detail->snapshot()->key(3);
                doubleClickRowOf(f->DBGrid4, 3);
                QCOMPARE(f->PageControl1->currentWidget(), f->TabSheet1);
                QCOMPARE(records()->snapshot()->key(size_t(records()->RecNo())), key);
                QCOMPARE(f->Edit3->text(), db.scalar("SELECT 备注 FROM 信息表 WHERE _id = " + std::to_string(key)));
            } else if (action == "another copy") {
                auto other = openSqliteStore(db.path().toStdString());
                other->startWriting();
                changeThrough(*other, 3, "备注", Value::text("他改前"));
                changeThrough(*other, kRecords - 2, "备注", Value::text("他改后"));
                deleteThrough(*other, kRecords - 3);
                other->insertRow("信息表", {"日期", "姓名", "备注"},
                                 {Value::text("2017-12-30"), Value::text("孙七"), Value::text("他加")});
                QTest::qWait(400);  // the follower looks meanwhile
            }
        };
        const Outcome full = run(false, act);
        if (QTest::currentTestFailed()) return;
        const Outcome behind = run(true, act);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(behind.waited, waits);
        QCOMPARE(behind.readingAfter, !waits);
        QVERIFY(!full.waited);
        QCOMPARE(behind.grid.size(), full.grid.size());
        QCOMPARE(behind.grid, full.grid);
        QCOMPARE(behind.current, full.current);
        QCOMPARE(behind.file, full.file);
        QCOMPARE(behind.history, full.history);
    }

    // Killed (SIGKILL) while the records are still read and while it saves
    // changes to the records read: the file holds every record and every
    // change whose save had returned, passes the integrity check, and the
    // next start reads it whole.
    void killedDuringTheRead()
    {
        TempDb db;
        seed(db);
        const QStringList before = storedRecords(db);
        const QString logPath = db.dir() + "/saves.log";
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUENLOW_READ_SLICE_ROWS", "50");
        env.insert("QUENLOW_READ_PAUSE_MS", "40");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {"--clerk", db.dir(), logPath});
        QVERIFY(p.waitForStarted());
        // Killed once it has saved a few changes, the read still going.
        QVERIFY(QTest::qWaitFor([&] {
            QFile log(logPath);
            return log.open(QIODevice::ReadOnly) && log.readAll().count('\n') >= 5;
        }, 20000));
        QVERIFY(qu::test::signalChild(p, SIGKILL));
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(db.scalar("pragma integrity_check"), QString("ok"));

        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
        std::map<QString, QString> saved;  // key -> the remark saved last
        int logged = 0;
        for (const QString& line : lines) {
            const QStringList f = line.split(' ');
            if (f.size() != 3 || f[2] != "reading") continue;  // cut by the kill
            saved[f[0]] = f[1];
            ++logged;
        }
        QVERIFY(saved.size() >= 5);
        // The save in flight at the kill may have landed too.
        const QString inFlight = QStringLiteral("K%1").arg(logged);
        for (const auto& [key, remark] : saved) {
            const QString now = db.scalar("SELECT 备注 FROM 信息表 WHERE _id = " + key.toStdString());
            QVERIFY2(now == remark || now == inFlight, qPrintable(key + ": " + now));
        }
        // Nothing else changed: as many records, each as before but for the
        // remark of the saved ones (and perhaps the one in flight).
        const QStringList after = storedRecords(db);
        QCOMPARE(after.size(), before.size());
        int changed = 0;
        for (int i = 0; i < after.size(); ++i) {
            if (after[i] == before[i]) continue;
            ++changed;
            QCOMPARE(after[i].section('|', 0, 7), before[i].section('|', 0, 7));
        }
        QVERIFY(changed == int(saved.size()) || changed == int(saved.size()) + 1);

        RunningProgram again(db);
        QVERIFY(again.started());
        QVERIFY(QTest::qWaitFor([] { return !records()->Reading(); }, 10000));
        QCOMPARE(records()->RecordCount(), kRecords);
        QCOMPARE(gridRows(again.form()->DBGrid2).size(), kRecords);
    }

    // Another copy changes and deletes records whose ranges a reader thread
    // has read but the window has not taken yet (it takes a range every
    // 150 ms; the readers are up to eight ranges ahead), and the follower
    // hears of it before the window takes them: the grid ends as a fresh
    // read of the file shows it, and the file holds what the other copy
    // wrote.
    void othersChangeRangesReadAhead()
    {
        TempDb db;
        seed(db);
        qputenv("QUENLOW_READ_SLICE_ROWS", "100");
        qputenv("QUENLOW_READ_PAUSE_MS", "150");
        auto program = std::make_unique<RunningProgram>(db);
        qunsetenv("QUENLOW_READ_SLICE_ROWS");
        qunsetenv("QUENLOW_READ_PAUSE_MS");
        QVERIFY(program->started());
        QVERIFY(records()->Reading());
        QVERIFY(records()->ReadThreads() > 0);
        QTest::qWait(100);  // the readers read ahead meanwhile
        const auto lastTaken = [] { return records()->snapshot()->key(records()->RecordCount() - 1); };
        const int64_t taken = lastTaken();
        // Four to six ranges ahead of the window's: read by the readers, and
        // taken by the window only half a second from now.
        const int64_t changed = taken + 350, deleted = taken + 450, counted = taken + 550;
        auto other = openSqliteStore(db.path().toStdString());
        other->startWriting();
        changeThrough(*other, changed, "备注", Value::text("他改"));
        changeThrough(*other, counted, "合格数量", Value::integer(999));
        deleteThrough(*other, deleted);
        bool followed = false;
        int64_t takenWhenFollowed = 0;
        const QMetaObject::Connection watch =
            connect(DataModule2->Follower, &ChangeFollower::followed, this, [&] {
                if (!followed) takenWhenFollowed = lastTaken();
                followed = true;
            });
        QVERIFY(QTest::qWaitFor([&] { return followed; }, 5000));
        disconnect(watch);
        QVERIFY2(takenWhenFollowed < changed, "the window took the changed records before the follower looked");
        QVERIFY(QTest::qWaitFor([] { return !records()->Reading(); }, 20000));
        const QStringList grid = gridRows(program->form()->DBGrid2);
        QCOMPARE(grid.size(), kRecords - 1);
        const auto key = [](int64_t k) { return std::to_string(k); };
        QCOMPARE(db.scalar("SELECT 备注 FROM 信息表 WHERE _id = " + key(changed)), QStringLiteral("他改"));
        QCOMPARE(db.scalar("SELECT 合格数量 FROM 信息表 WHERE _id = " + key(counted)), QStringLiteral("999"));
        QCOMPARE(db.scalar("SELECT count(*) FROM 信息表 WHERE _id = " + key(deleted)), QStringLiteral("0"));
        QCOMPARE(db.scalar("SELECT count(*) FROM 信息表"), QString::number(kRecords - 1));
        program.reset();
        RunningProgram again(db);
        QVERIFY(again.started());
        QVERIFY(QTest::qWaitFor([] { return !records()->Reading(); }, 20000));
        QCOMPARE(gridRows(again.form()->DBGrid2), grid);
    }

    // F5 reads the records again behind the window: the grid keeps its rows
    // until the new ones are in, a change saved meanwhile is in them too
    // (the new rows are held back 300 ms after they were read), the current
    // row stays on its record; and after an import the records are read
    // behind as at the start.
    void refreshAndImportReadBehind()
    {
        TempDb db;
        seed(db);
        {
            // The file's changes come in by F5 alone here.
            QFile off(db.dir() + "/db/follow.off");
            QVERIFY(off.open(QIODevice::WriteOnly));
        }
        qputenv("QUENLOW_READ_SLICE_ROWS", "1000");
        qputenv("QUENLOW_READ_PAUSE_MS", "300");
        RunningProgram program(db);
        qunsetenv("QUENLOW_READ_SLICE_ROWS");
        qunsetenv("QUENLOW_READ_PAUSE_MS");
        QVERIFY(program.started());
        TForm1* f = program.form();
        QVERIFY(QTest::qWaitFor([] { return !records()->Reading(); }, 20000));
        records()->setRecNo(2500);
        const int64_t current = records()->snapshot()->key(2500);
        db.exec("DELETE FROM 信息表 WHERE _id = 10");  // another program, before F5
        program.focusOn(f->DBGrid2);
        QTest::keyClick(f->DBGrid2->view(), Qt::Key_F5);
        QVERIFY(records()->Rereading());
        QCOMPARE(f->StatusBar1->currentMessage(), QStringLiteral("正在刷新计件记录…"));
        QTest::qWait(100);  // read; held back
        QCOMPARE(records()->RecordCount(), kRecords);
        qu::test::clickGridRow(f->DBGrid2, 5);
        f->RzNumericEdit2->setText(QStringLiteral("77"));
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QCOMPARE(program.boxes().last(), QStringLiteral("信息修改成功！"));
        const int64_t changed = records()->snapshot()->key(5);
        records()->setRecNo(2500);
        QVERIFY(records()->Rereading());
        QVERIFY(QTest::qWaitFor([] { return !records()->Rereading(); }, 5000));
        QCOMPARE(f->StatusBar1->currentMessage(), QStringLiteral("已刷新"));
        QCOMPARE(records()->RecordCount(), kRecords - 1);
        QCOMPARE(records()->snapshot()->key(size_t(records()->RecNo())), current);
        const int row = int(records()->snapshot()->rowOfKey(changed));
        QCOMPARE(records()->snapshot()->text(size_t(row), records()->fieldIndex(QStringLiteral("合格数量"))),
                 std::string("77"));
        QCOMPARE(db.scalar("SELECT 合格数量 FROM 信息表 WHERE _id = " + std::to_string(changed)), QStringLiteral("77"));
        const QStringList grid = gridRows(f->DBGrid2);

        // The data module's re-read after an import: behind the window.
        db.exec("DELETE FROM 信息表 WHERE _id = 11");
        DataModule2->OpenPieceRecords();
        QVERIFY(records()->Reading());
        QVERIFY(QTest::qWaitFor([] { return !records()->Reading(); }, 20000));
        QCOMPARE(records()->RecordCount(), kRecords - 2);
        QStringList less = grid;
        less.removeAt(9);  // _id 11, after 10 went
        QCOMPARE(gridRows(f->DBGrid2), less);
    }

    // The reader threads hold up no writer: the program starts and reads
    // every record while another copy holds the write lock the whole time;
    // and while the readers read, another connection's write goes through
    // without waiting, and so does a checkpoint that must wait for every
    // reader to let go of the log (no read is held open between ranges).
    void readersHoldUpNoWriter()
    {
        TempDb db;
        seed(db);
        {
            // Brought to this program's format first (a write).
            const RunningProgram upgrade(db);
            QVERIFY(upgrade.started());
        }
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(db.path().toUtf8().constData(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, 0);
        const auto run = [other](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr); };
        QCOMPARE(run("BEGIN IMMEDIATE; INSERT INTO 员工表 (姓名) VALUES ('锁着')"), SQLITE_OK);
        {
            const Pace pace(true);
            RunningProgram program(db);
            QVERIFY2(program.started(), qPrintable(program.boxes().last()));
            QVERIFY(records()->Reading());
            QVERIFY(records()->ReadThreads() > 0);
            QVERIFY(QTest::qWaitFor([] { return !records()->Reading(); }, 20000));
            QCOMPARE(records()->RecordCount(), kRecords);
        }
        QCOMPARE(run("COMMIT"), SQLITE_OK);

        const Pace pace(true);
        RunningProgram program(db);
        QVERIFY(program.started());
        QVERIFY(records()->ReadThreads() > 0);
        QCOMPARE(run("INSERT INTO 员工表 (姓名) VALUES ('写入')"), SQLITE_OK);
        bool checkpointed = false;
        for (int attempt = 0; attempt < 50 && !checkpointed && records()->Reading(); ++attempt) {
            sqlite3_stmt* st = nullptr;
            QCOMPARE(sqlite3_prepare_v2(other, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &st, nullptr), SQLITE_OK);
            checkpointed = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0;
            sqlite3_finalize(st);
            QTest::qWait(15);
        }
        QVERIFY(checkpointed);
        QVERIFY(records()->Reading());
        sqlite3_close(other);
    }

    // The grid above its window threshold grows while the rows arrive: the
    // scroll range follows, the rows in view stay; a sum footer on such a
    // grid is marked until the read ends, then is the stored sum.
    void gridGrowsAndSumWaits()
    {
        TempDb db;
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                "INSERT INTO 信息表 (日期, 姓名, 合格数量, 金额) SELECT '2017-12-01', 'w' || (i % 7), i % 9, i * 0.25 FROM n");
        qputenv("QUENLOW_READ_SLICE_ROWS", "5000");
        qputenv("QUENLOW_READ_PAUSE_MS", "60");
        RunningProgram program(db);
        QVERIFY(program.started());
        qunsetenv("QUENLOW_READ_SLICE_ROWS");
        qunsetenv("QUENLOW_READ_PAUSE_MS");
        TForm1* f = program.form();
        DBGrid* grid = f->DBGrid2;
        grid->setFooterRowCount(1);
        grid->setFooter(6, DBGrid::FooterKind::Sum);
        grid->setSumListActive(true);
        QVERIFY(records()->Reading());
        QVERIFY(grid->footerText(6).endsWith(QStringLiteral("（读取中）")));
        QVERIFY(QTest::qWaitFor([&] { return records()->RecordCount() > 20000; }, 10000));
        QVERIFY(grid->windowed());
        QCoreApplication::processEvents();  // the grid settled into its window
        grid->setTopRow(100);
        const QStringList shown = gridRows(grid).mid(100, 20);
        QVERIFY(QTest::qWaitFor([] { return !records()->Reading(); }, 20000));
        QCOMPARE(records()->RecordCount(), 30000);
        QCOMPARE(grid->topRow(), 100);
        QCOMPARE(gridRows(grid).mid(100, 20), shown);
        grid->setTopRow(29990);
        QCOMPARE(grid->view()->model()->index(grid->view()->model()->rowCount() - 1, 6).data().toString(),
                 QStringLiteral("7500"));
        // 0.25 * (1 + ... + 30000)
        QCOMPARE(grid->footerText(6), QStringLiteral("112503750"));
    }
};

namespace {

// The clerk of killedDuringTheRead, in a process of its own: starts the
// program in `dir`, and while the records are read changes the remark of
// one read record after another, logging "key remark reading" after each
// save returned.
int clerk(const QString& dir, const QString& logPath)
{
    int argc = 1;
    char name[] = "clerk";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ScriptedPrompter boxes;
    setPrompter(&boxes);
    initApplication();
    QDir::setCurrent(dir);
    if (startUp(TDataModule2::defaultPath()) != 0) return 1;
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return 1;
    int n = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        TADOQuery* ds = DataModule2->ADOQuery2_xinxi;
        if (!ds->Reading()) return;
        ds->setRecNo(n * 7 % 40);
        const int64_t key = ds->snapshot()->key(size_t(ds->RecNo()));
        const QString remark = QStringLiteral("K%1").arg(n++);
        ds->Edit();
        ds->FieldByName(QStringLiteral("备注")).SetAsString(remark);
        ds->Post();
        log.write(QStringLiteral("%1 %2 reading\n").arg(key).arg(remark).toUtf8());
    });
    timer.start(30);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--clerk")
        return clerk(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QApplication app(argc, argv);
    TestReadBehind t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_read_behind.moc"
