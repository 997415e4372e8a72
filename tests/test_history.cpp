// The change history of a database file: every add, change and delete of
// the three wage tables with its history row, both or neither; older files
// brought to the format on their first writable open; the backup and the
// copy carry it; the file's change counter tells another copy's commits.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "data/backup.h"
#include "data/db_copy.h"
#include "data/history.h"
#include "data/schema.h"
#include "data/store.h"
#include "data/unit2.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::TempDb;

namespace {

// The file as the program opens it: checked, then brought to its format.
std::unique_ptr<Store> openForWriting(const QString& path)
{
    auto store = openSqliteStore(path.toStdString());
    store->startWriting();
    return store;
}

const std::vector<std::string> kRecord = {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"};

std::vector<Value> record(const char* remark)
{
    return {Value::text("2017-12-18"), Value::text("王五"), Value::text("A型"), Value::text("裁剪"),
            Value::integer(10), Value::decimal(15000, 4), Value::decimal(150000, 4), Value::text(remark)};
}

}  // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void writesAreRecorded();
    void importsAreRecorded();
    void importedAsAddedOneByOne_data();
    void importedAsAddedOneByOne();
    void noChangeWithoutItsHistoryRow();
    void olderFilesGetTheHistory_data();
    void olderFilesGetTheHistory();
    void backupAndCopyCarryTheHistory();
    void changeCounterTellsOtherCopies();
    void jsonOfOddValues();
};

void TestHistory::writesAreRecorded()
{
    TempDb db;
    auto store = openForWriting(db.path());
    test::checkRecordedWrites(*store, [&](const std::string& sql) { return db.rows(sql); },
                              QString::fromStdString(history::localUser()), QSysInfo::machineHostName());
}

// When the history row cannot be written, the change is not made either:
// one transaction holds both.
void TestHistory::noChangeWithoutItsHistoryRow()
{
    TempDb db;
    auto store = openForWriting(db.path());
    const int64_t k = store->insertRow("信息表", kRecord, record("a"));
    db.exec("ALTER TABLE 修改记录 RENAME TO 别的");
    QVERIFY_THROWS_EXCEPTION(DatabaseError, store->insertRow("信息表", kRecord, record("b")));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, store->updateRow("信息表", k, kRecord, record("c"), kRecord, record("a")));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, store->deleteRow("信息表", k, kRecord, record("a")));
    QCOMPARE(db.rows("select _id, 备注 from 信息表"), QStringList{QString("%1|a").arg(k)});
    QCOMPARE(db.scalar("select count(*) from 别的"), QString("1"));
    // Nothing is left open: the next write goes through.
    db.exec("ALTER TABLE 别的 RENAME TO 修改记录");
    store->updateRow("信息表", k, kRecord, record("d"), kRecord, record("a"));
    QCOMPARE(db.scalar("select count(*) from 修改记录"), QString("2"));
}

void TestHistory::olderFilesGetTheHistory_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("made by another tool (0)") << 0;
    QTest::newRow("the first format (1)") << 1;
}

// Opened by the program: the history table and its indexes are added,
// the format number raised; the data stays as it was and is recorded from
// then on. A second open changes nothing more. (A file opened for viewing
// only stays as it was: test_opening.)
void TestHistory::olderFilesGetTheHistory()
{
    QFETCH(int, version);
    TempDb db;
    db.exec("PRAGMA user_version = " + std::to_string(version));
    db.exec("INSERT INTO 员工表 (姓名) VALUES ('赵六')");
    QCOMPARE(db.scalar("select count(*) from sqlite_master where name = '修改记录'"), QString("0"));
    for (int open = 0; open < 2; ++open) {
        TDataModule2 module(nullptr, db.path());
        QCOMPARE(db.scalar("pragma user_version"), QString::number(schema::kFormatVersion));
        QCOMPARE(db.scalar("select count(*) from sqlite_master where tbl_name = '修改记录'"), QString("3"));
        QCOMPARE(db.scalar("select group_concat(姓名) from 员工表"), open ? QString("赵六,钱七") : QString("赵六"));
        if (open == 0) {
            TADOQuery* q = module.ADOQuery4_yuangong;
            q->Append();
            q->FieldByName("姓名").SetAsString("钱七");
            q->Post();
        }
    }
    QCOMPARE(db.rows("select 表, 操作, 姓名 from 修改记录"), QStringList{"员工表|添加|钱七"});
}

// The file's backup is the whole file; the server's backup and the
// database tool's copy go through copyWageTables: both keep every history
// row under its number and every record under its key, which the history
// names.
void TestHistory::backupAndCopyCarryTheHistory()
{
    TempDb db;
    {
        auto store = openForWriting(db.path());
        const int64_t a = store->insertRow("信息表", kRecord, record("a"));
        const int64_t b = store->insertRow("信息表", kRecord, record("b"));
        store->deleteRow("信息表", a, kRecord, record("a"));
        store->updateRow("信息表", b, kRecord, record("c"), kRecord, record("b"));
    }
    const std::string all = "select * from 修改记录 order by _id";
    const QStringList history = db.rows(all);
    QCOMPARE(history.size(), 4);
    QTemporaryDir out;
    const QString backup = out.filePath("backup.mdb");
    backupDatabase(db.path(), backup);
    auto source = openSqliteStore(db.path().toStdString());
    const QString copy = out.filePath("copy.mdb");
    backupStoreToFile(*source, copy);
    for (const QString& file : {backup, copy}) {
        sqlite3* c = nullptr;
        QCOMPARE(sqlite3_open_v2(file.toUtf8().constData(), &c, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        QStringList got;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c, (all + "").c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                cells << (sqlite3_column_type(st, i) == SQLITE_NULL
                              ? QString("NULL")
                              : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
            got << cells.join('|');
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(c, "select _id, 备注 from 信息表", -1, &st, nullptr);
        QStringList records;
        while (sqlite3_step(st) == SQLITE_ROW)
            records << QString("%1|%2").arg(sqlite3_column_int64(st, 0)).arg(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
        sqlite3_close(c);
        QCOMPARE(got, history);
        QCOMPARE(records, db.rows("select _id, 备注 from 信息表"));
    }
    // The copy goes on numbering after the copied rows.
    auto copied = openForWriting(copy);
    const int64_t next = copied->insertRow("信息表", kRecord, record("d"));
    QVERIFY(next > db.scalar("select max(_id) from 信息表").toLongLong());
}

// Another connection's commit moves the counter once; this store's own
// writes do not.
void TestHistory::changeCounterTellsOtherCopies()
{
    TempDb db;
    auto store = openForWriting(db.path());
    store->othersChanged();
    QVERIFY(!store->othersChanged());
    store->insertRow("信息表", kRecord, record("own"));
    QVERIFY(!store->othersChanged());
    db.exec("INSERT INTO 员工表 (姓名) VALUES ('别人')");
    QVERIFY(store->othersChanged());
    QVERIFY(!store->othersChanged());
}

void TestHistory::jsonOfOddValues()
{
    const std::string json = history::rowJson(
        {"a", "b", "c", "d", "e"},
        {Value::text("引号\" 反斜杠\\ 换行\n"), Value::null(), Value::decimal(-12345, 4), Value::real(0.1),
         Value::text(std::string("\xff\xfe", 2))});
    QCOMPARE(QString::fromStdString(json),
             QString("{\"a\":\"引号\\\" 反斜杠\\\\ 换行\\u000a\",\"b\":null,\"c\":-1.2345,\"d\":0.1,\"e\":\"\\u00ff\\u00fe\"}"));
    QCOMPARE(test::historyFields(QString::fromStdString(json)),
             QString("a=引号\" 反斜杠\\ 换行\n,b=∅,c=-1.2345,d=0.1,e=\u00ff\u00fe"));
}

void TestHistory::importsAreRecorded()
{
    TempDb db;
    auto store = openForWriting(db.path());
    test::checkRecordedBulkWrite(*store, [&](const std::string& sql) { return db.rows(sql); });
}

void TestHistory::importedAsAddedOneByOne_data()
{
    QTest::addColumn<QString>("change");  // made to the file before it is opened
    QTest::addColumn<QStringList>("columns");
    const QStringList all = {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"};
    QTest::newRow("the program's own file") << QString() << all;
    QTest::newRow("some columns") << QString() << QStringList{"日期", "姓名", "合格数量", "单价"};
    QTest::newRow("a column with a default")
        << "ALTER TABLE 信息表 ADD COLUMN 来源 VARCHAR(255) DEFAULT '旧系统'" << all;
    QTest::newRow("columns another tool typed otherwise")
        << "DROP TABLE 信息表; CREATE TABLE 信息表 (_id INTEGER PRIMARY KEY, 日期 TEXT, 姓名, 型号 CHAR(20), 工序 BLOB, "
           "合格数量 TEXT, 单价 REAL, 金额 NUMERIC, 备注 INT)"
        << all;
}

// An import's records are written in bulk, their history rows made from
// what was written; where the file's columns could make of a value
// something else, the row is read back. Either way the history rows equal
// those of the records added one by one.
void TestHistory::importedAsAddedOneByOne()
{
    QFETCH(QString, change);
    QFETCH(QStringList, columns);
    TempDb db;
    if (!change.isEmpty()) db.exec(change.toStdString());
    auto store = openForWriting(db.path());
    std::vector<std::string> names;
    for (const QString& c : columns) names.push_back(c.toStdString());
    test::checkBulkHistoryAsSingle(*store, [&](const std::string& sql) { return db.rows(sql); }, names);
}

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
