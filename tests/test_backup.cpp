// Backup and restore of the wage database: a backup taken while another
// process keeps saving holds every save that returned before it began and
// passes the sqlite3 tool's integrity check; a restore puts a backup in
// place and keeps the old file; refusals say why and change nothing.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "data/backup.h"
#include "data/store.h"
#include "data/unit2.h"
#include "data/value.h"

using namespace qu;

namespace {

// The writer process: saves piece records numbered 1, 2, ... in 合格数量
// and prints each number once its save has returned.
int runWriter(const char* path)
{
    auto store = openSqliteStore(path);
    // The bound is just a ceiling: backupWhileAnotherProcessWrites kills this process when its
    // backups are done, and fails if the loop has ended by then.
    for (int64_t i = 1; i <= 1000000; ++i) {
        // The numbers start at 1 and leave no gap, so in any consistent state the row count equals
        // the highest 合格数量. The test relies on that equality.
        store->insertRow("信息表", {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额"},
                         {Value::text("2017-01-05"), Value::text("写入者"), Value::text("A"), Value::text("B"),
                          Value::integer(i), Value::decimal(10000, 4), Value::decimal(10000 * i, 4)});
        std::printf("%lld\n", static_cast<long long>(i));
        // Output to a pipe is buffered in blocks. Without the flush the parent would learn of
        // saves late and in bursts, and its lower bound for the backup would be too weak.
        std::fflush(stdout);
    }
    return 0;
}

// Reads the file with the separate sqlite3 program, so the checks do not depend on the code under
// test. Errors are appended to the output, so a failed query shows its message in the comparison.
QString sqlite3Cli(const QString& file, const QString& sql)
{
    QProcess p;
    p.start("sqlite3", {file, sql});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError()).trimmed();
}

struct ToolRun {
    int code;
    QString out, err;
};

// Runs the command-line tool to its end. The tests expect exit code 0 for success, 1 for a refusal
// and 2 for wrong arguments.
ToolRun tool(const QStringList& args)
{
    QProcess p;
    p.start(QUENLOW_DB_TOOL, args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// A fresh wage database DIR/db/db.mdb made by the tool, with `n` records.
QString makeDatabase(const QString& dir, int n)
{
    // An empty path tells the caller that the tool could not create the database.
    if (tool({"init", dir}).code != 0) return QString();
    const QString path = dir + "/db/db.mdb";
    auto store = openSqliteStore(path.toStdString());
    // Quantities start at 0 here, not at 1. The day stays a single digit to fit the text before
    // it: i = 8 gives 2017-01-09 and i = 9 goes back to 2017-01-01.
    for (int i = 0; i < n; ++i)
        store->insertRow("信息表", {"日期", "姓名", "合格数量"},
                         {Value::text("2017-01-0" + std::to_string(1 + i % 9)), Value::text("原有"), Value::integer(i)});
    return path;
}

// A failed query yields text that toInt turns into 0, so it cannot pass where a test expects a
// positive count.
int count(const QString& path) { return sqlite3Cli(path, "select count(*) from 信息表").toInt(); }

// Runs f and hands back the refusal's message. When nothing is thrown the result is empty, so a
// check that it contains a reason fails as it should; exceptions of other types pass through.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DatabaseError& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

}  // namespace

class TestBackup : public QObject {
    Q_OBJECT

private slots:
    // Single-digit month, day, hour, minute and second show that each part is padded to two
    // digits, which keeps the names in time order when sorted.
    void defaultName()
    {
        QCOMPARE(defaultBackupName(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))),
                 QStringLiteral("工资数据备份-20260304-050607.mdb"));
    }

    // The writer is this same executable started with --writer. Each number it prints is a lower
    // bound: the copy may hold later saves too, but none up to that number may be absent.
    void backupWhileAnotherProcessWrites()
    {
        QTemporaryDir dir;
        // The database starts without records because makeDatabase numbers its own from 0, which
        // would upset the comparison of count and maximum below.
        const QString db = makeDatabase(dir.path(), 0);
        QVERIFY(!db.isEmpty());
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {"--writer", db});
        QVERIFY(writer.waitForStarted());
        int lastSaved = 0;
        // Waits up to 100 ms, then takes the complete lines that have arrived, so a number
        // received by halves is never read. The last line wins.
        auto readSaved = [&] {
            writer.waitForReadyRead(100);
            while (writer.canReadLine()) lastSaved = writer.readLine().trimmed().toInt();
        };
        QElapsedTimer t;
        t.start();
        while (lastSaved < 200 && t.elapsed() < 60000) readSaved();
        QVERIFY2(lastSaved >= 200, "the writer saves");

        // -1 means not yet noted; the first round replaces it with the number of saves reported
        // before any backup.
        int firstBefore = -1;
        for (int k = 0; k < 4; ++k) {
            readSaved();
            if (firstBefore < 0) firstBefore = lastSaved;
            const int before = lastSaved;  // every save up to here had returned
            const QString copy = dir.filePath(QString("copy%1.mdb").arg(k));
            backupDatabase(db, copy);
            QCOMPARE(sqlite3Cli(copy, "PRAGMA integrity_check"), QStringLiteral("ok"));
            // In this journal mode the copy needs no log file beside it, so the one file can be
            // moved or stored alone.
            QCOMPARE(sqlite3Cli(copy, "PRAGMA journal_mode"), QStringLiteral("delete"));
            QVERIFY(!QFile::exists(copy + "-wal"));
            // Rows above the bound are left out because saves may land while the backup starts.
            // With before = 250, a copy holding 1..260 still gives 250 here, while a lost row
            // gives 249.
            const int held = sqlite3Cli(copy, "select count(*) from 信息表 where 合格数量 <= " + QString::number(before)).toInt();
            QCOMPARE(held, before);
            // No gap: the copy holds 1..max, one state of the database.
            const QStringList range = sqlite3Cli(copy, "select count(*), max(合格数量) from 信息表").split('|');
            // The sqlite3 tool separates columns with '|'. A copy of 1..260 gives 260 twice; with
            // 137 absent it would give 259 and 260.
            QCOMPARE(range.value(0), range.value(1));
            QTest::qWait(50);
        }
        readSaved();
        qInfo("saves returned before the first backup: %d; by the end: %d", firstBefore, lastSaved);
        // Had the writer stopped early, the copies would have been taken from an idle database and
        // proved nothing about concurrent saves.
        QVERIFY2(writer.state() == QProcess::Running, "the writer kept writing");
        QVERIFY2(lastSaved > firstBefore, "saves went on during the backups");
        // The process must be gone before the folder is listed and then removed with
        // QTemporaryDir.
        writer.kill();
        writer.waitForFinished();
        // Only the copies and the database are in the folder: no temporary files.
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(names, QStringList({"copy0.mdb", "copy1.mdb", "copy2.mdb", "copy3.mdb"}));
    }

    void restoreRoundTrip()
    {
        QTemporaryDir dir;
        const QString db = makeDatabase(dir.filePath("shop"), 3);
        const QString file = dir.filePath("backup.mdb");
        ToolRun r = tool({"backup", dir.filePath("shop"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.contains("backup.mdb"));
        // Later saves, then the backup is put back.
        {
            // The enclosing block closes this connection before the restore, which refuses a
            // database that another program has open.
            auto store = openSqliteStore(db.toStdString());
            store->insertRow("信息表", {"日期", "姓名"}, {Value::text("2017-02-01"), Value::text("之后")});
        }
        QCOMPARE(count(db), 4);
        r = tool({"restore", file, dir.filePath("shop")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(count(db), 3);
        // The dot after mdb in the pattern leaves out db.mdb itself and a db.mdb-wal, so just the
        // file put aside is counted.
        const QStringList kept = QDir(dir.filePath("shop/db")).entryList({"db.mdb.*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(r.out.contains(kept[0]));
        QCOMPARE(count(dir.filePath("shop/db/") + kept[0]), 4);
        // The program's data module opens the restored file.
        TDataModule2 module(nullptr, db);
        QCOMPARE(module.ADOQuery2_xinxi->RecordCount(), 3);
        // The backup file itself is unchanged and still usable.
        QCOMPARE(count(file), 3);
    }

    void restoreIntoEmptyFolderAndOverDamagedFile()
    {
        QTemporaryDir dir;
        makeDatabase(dir.filePath("a"), 2);
        const QString file = dir.filePath("b.mdb");
        backupDatabase(dir.filePath("a/db/db.mdb"), file);
        // No database yet: the folder is made.
        QVERIFY(restoreDatabase(file, dir.filePath("new/db/db.mdb")).isEmpty());
        QCOMPARE(count(dir.filePath("new/db/db.mdb")), 2);
        // A damaged file with a stale log beside it is put aside with its log.
        QDir().mkpath(dir.filePath("bad/db"));
        for (const char* name : {"bad/db/db.mdb", "bad/db/db.mdb-wal"}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(5000, 'x'));
        }
        // restoreDatabase returns the path of the file it put aside, or an empty string when there
        // was none, as in the new folder above.
        const QString kept = restoreDatabase(file, dir.filePath("bad/db/db.mdb"));
        QVERIFY(QFile::exists(kept));
        QVERIFY(QFile::exists(kept + "-wal"));
        // SQLite finds a log by the database's name, so one left here would be read as belonging
        // to the restored file.
        QVERIFY(!QFile::exists(dir.filePath("bad/db/db.mdb-wal")));
        QCOMPARE(count(dir.filePath("bad/db/db.mdb")), 2);
    }

    // A database in a shared folder stays readable for the others: a backup
    // takes the database's mode, a restore the old database's (or, into an
    // empty folder, the backup's), whatever the umask.
    void backupAndRestoreKeepTheMode()
    {
        QTemporaryDir dir;
        const QString db = makeDatabase(dir.filePath("shop"), 2);
        const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        const QFile::Permissions group = shared | QFile::WriteGroup;
        QVERIFY(QFile::setPermissions(db, shared));
        const QString file = dir.filePath("b.mdb");
        ToolRun r = tool({"backup", dir.filePath("shop"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // On top of owner, group and others, Qt reports the current user's own rights in the bits
        // 0x0f00. The mask drops them, since they depend on who runs the test.
        QCOMPARE(QFile::permissions(file) & 0xf0ff, shared);
        // The database now differs from the backup in its mode, so the next check can tell which
        // of the two the restore followed.
        QVERIFY(QFile::setPermissions(db, group));
        r = tool({"restore", file, dir.filePath("shop")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(QFile::permissions(db) & 0xf0ff, group);
        r = tool({"restore", file, dir.filePath("new")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(QFile::permissions(dir.filePath("new/db/db.mdb")) & 0xf0ff, shared);
    }

    // Each refusal names its reason and leaves the files as they were.
    void refusals_data()
    {
        QTest::addColumn<QString>("backup");   // what the backup file holds
        QTest::addColumn<bool>("targetOpen");  // another program has the database open
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing" << false << "找不到";
        QTest::newRow("text file") << "text" << false << "不是数据库文件";
        QTest::newRow("other database") << "other" << false << "缺少表";
        // The one row with a sound backup: here the open target alone must cause the refusal.
        QTest::newRow("in use") << "good" << true << "正被其他程序使用";
        QTest::newRow("a trigger") << "trigger" << false << "带有触发器“静默”";
        QTest::newRow("a view") << "view" << false << "“信息表”是一个视图";
    }
    void refusals()
    {
        QFETCH(QString, backup);
        QFETCH(bool, targetOpen);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString db = makeDatabase(dir.filePath("shop"), 5);
        const QString file = dir.filePath("backup.mdb");
        // The "missing" row matches no branch, so its backup file is never created.
        if (backup == "text") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("名字,金额\n张三,1\n");
        } else if (backup == "other") {
            sqlite3Cli(file, "create table t(x); insert into t values(1);");
        } else if (backup == "good") {
            backupDatabase(db, file);
        } else if (backup == "trigger") {
            backupDatabase(db, file);
            // RAISE(IGNORE) silently skips the insert, so a program using such a database would
            // lose new records without an error.
            sqlite3Cli(file, "CREATE TRIGGER 静默 BEFORE INSERT ON 信息表 BEGIN SELECT RAISE(IGNORE); END;");
        } else if (backup == "view") {
            backupDatabase(db, file);
            // The view answers the same select as the table did, so being able to read 信息表 does
            // not prove that it is a table.
            sqlite3Cli(file, "ALTER TABLE 信息表 RENAME TO 真信息; CREATE VIEW 信息表 AS SELECT * FROM 真信息;");
        }
        // Declared outside the if so that the connection stays open while the tool runs.
        std::unique_ptr<Store> other;
        if (targetOpen) other = openSqliteStore(db.toStdString());
        const ToolRun r = tool({"restore", file, dir.filePath("shop")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QCOMPARE(count(db), 5);
        // The filter keeps names with something after "mdb.", as a file put aside has. db.mdb does
        // not match, nor does a log that the open connection may keep beside it.
        QCOMPARE(QDir(dir.filePath("shop/db")).entryList({"*.mdb*", ".*"}, QDir::Files | QDir::Hidden).filter("mdb.").size(), 0);
    }

    void backupRefusals()
    {
        QTemporaryDir dir;
        const QString db = makeDatabase(dir.path(), 1);
        // Unlike a restore, a backup does not create the folder it is to write into.
        QVERIFY(errorOf([&] { backupDatabase(db, dir.filePath("no/such/folder/x.mdb")); }).contains("不存在"));
        QVERIFY(errorOf([&] { backupDatabase(db, db); }).contains("本身"));
        QVERIFY(errorOf([&] { backupDatabase(dir.filePath("none.mdb"), dir.filePath("x.mdb")); }).contains("找不到"));
        QFile text(dir.filePath("text.mdb"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(4096, 'a'));
        // Closing writes the buffered bytes to disk before backupDatabase reads the file.
        text.close();
        QVERIFY(errorOf([&] { backupDatabase(text.fileName(), dir.filePath("x.mdb")); }).contains("不是数据库文件"));
        // Covers both attempts above that named x.mdb as their destination.
        QVERIFY(!QFile::exists(dir.filePath("x.mdb")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"text.mdb"}));
        const ToolRun usage = tool({"backup"});
        QCOMPARE(usage.code, 2);
        QCOMPARE(tool({"restore", "a", "b", "c"}).code, 2);
    }
};

int main(int argc, char** argv)
{
    // The writer branch comes before QTest::qExec, which would otherwise take --writer for one of
    // its own options.
    if (argc == 3 && std::string(argv[1]) == "--writer") return runWriter(argv[2]);
    QCoreApplication app(argc, argv);
    TestBackup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_backup.moc"
