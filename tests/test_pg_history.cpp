// The change history on the server: every add, change and delete with its
// history row in the same statement, who (the role) and where (the
// client's address); an older server database brought to the format on
// its first writable open, a newer one refused; the copy to a file and
// back keeps it; a change announced to the other copies when it commits.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "data/db_copy.h"
#include "data/pg_store.h"
#include "data/schema.h"
#include "data/store.h"
#include "tests/pgtestsupport.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::PgTempDb;
using qu::test::TempDb;

namespace {

std::unique_ptr<Store> openForWriting(const std::string& conninfo)
{
    auto store = openPgStore(conninfo);
    store->startWriting();
    return store;
}

const std::vector<std::string> kRecord = {"日期", "姓名", "合格数量", "备注"};

std::vector<Value> record(const char* remark)
{
    return {Value::text("2017-12-18"), Value::text("王五"), Value::integer(10), Value::text(remark)};
}

}  // namespace

class TestPgHistory : public QObject {
    Q_OBJECT
private slots:
    void writesAreRecorded();
    void importsAreRecorded();
    void importedAsAddedOneByOne();
    void olderDatabaseGetsTheHistory();
    void newerDatabaseIsRefused();
    void copyKeepsTheHistory();
    void otherCopiesHearOfAChange();
};

void TestPgHistory::writesAreRecorded()
{
    PgTempDb db;
    auto store = openForWriting(db.conninfo());
    // Over the Unix socket the server knows no client address.
    test::checkRecordedWrites(*store, [&](const std::string& sql) { return db.rows(sql); },
                              db.scalar("select current_user"), QStringLiteral("本机"));
}

void TestPgHistory::olderDatabaseGetsTheHistory()
{
    PgTempDb db;
    db.exec("drop table 修改记录; drop table 数据库格式; insert into 员工表 (姓名) values ('赵六')");
    {
        // Tools that only read or copy leave it as it is.
        auto reader = openPgStore(db.conninfo());
        reader->insertRow("员工表", {"姓名"}, {Value::text("孙八")});
        QCOMPARE(db.scalar("select to_regclass('修改记录') is null"), QString("t"));
    }
    for (int open = 0; open < 2; ++open) {
        auto store = openForWriting(db.conninfo());
        QCOMPARE(db.scalar("select 版本 from 数据库格式"), QString::number(schema::kFormatVersion));
        QCOMPARE(db.scalar("select count(*) from pg_indexes where tablename = '修改记录'"), QString("3"));
        if (open == 0) store->insertRow("员工表", {"姓名"}, {Value::text("钱七")});
    }
    QCOMPARE(db.rows("select 表, 操作, 姓名 from 修改记录"), QStringList{"员工表|添加|钱七"});
    QCOMPARE(db.scalar("select string_agg(姓名, ',' order by _id) from 员工表"), QString("赵六,孙八,钱七"));
}

void TestPgHistory::newerDatabaseIsRefused()
{
    PgTempDb db;
    db.exec("update 数据库格式 set 版本 = " + std::to_string(schema::kFormatVersion + 1));
    try {
        openPgStore(db.conninfo());
        QFAIL("a newer database was opened");
    } catch (const DatabaseError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("更新版本"), e.what());
    }
}

// Server to file and back to a new server database: the history rows
// under their numbers, the records under their keys; the server goes on
// numbering after them.
void TestPgHistory::copyKeepsTheHistory()
{
    PgTempDb from;
    {
        auto store = openForWriting(from.conninfo());
        const int64_t a = store->insertRow("信息表", kRecord, record("a"));
        const int64_t b = store->insertRow("信息表", kRecord, record("b"));
        store->deleteRow("信息表", a, kRecord, record("a"));
        store->updateRow("信息表", b, kRecord, record("c"), kRecord, record("b"));
    }
    const std::string history = "select _id, 时间, 操作员, 电脑, 表, 记录号, 操作, 姓名, 修改前, 修改后 from 修改记录 order by _id";
    TempDb file;  // the three tables only: the copy adds the history
    {
        auto source = openPgStore(from.conninfo());
        auto target = openSqliteStore(file.path().toStdString());
        copyWageTables(*source, *target);
    }
    QCOMPARE(file.rows(history), from.rows(history));
    PgTempDb to;
    {
        auto source = openSqliteStore(file.path().toStdString());
        auto target = openPgStore(to.conninfo());
        copyWageTables(*source, *target);
    }
    QCOMPARE(to.rows(history), from.rows(history));
    QCOMPARE(to.rows("select _id, 备注 from 信息表"), from.rows("select _id, 备注 from 信息表"));
    auto store = openForWriting(to.conninfo());
    const int64_t next = store->insertRow("信息表", kRecord, record("d"));
    QVERIFY(next > from.scalar("select max(_id) from 信息表").toLongLong());
    QVERIFY(to.scalar("select max(_id) from 修改记录").toLongLong() > from.scalar("select max(_id) from 修改记录").toLongLong());
}

void TestPgHistory::otherCopiesHearOfAChange()
{
    PgTempDb db;
    auto a = openForWriting(db.conninfo());
    auto b = openForWriting(db.conninfo());
    QVERIFY(!b->othersChanged());
    a->insertRow("信息表", kRecord, record("a"));
    QElapsedTimer clock;
    clock.start();
    bool heard = false;
    while (!heard && clock.elapsed() < 2000) {
        QTest::qWait(20);
        heard = b->othersChanged();
    }
    QVERIFY(heard);
    QVERIFY(!b->othersChanged());
    // Its own change is no news to a copy; a refused one is none at all.
    QTest::qWait(100);
    QVERIFY(!a->othersChanged());
    QVERIFY_THROWS_EXCEPTION(ConflictError, b->deleteRow("信息表", 999, kRecord, record("a")));
    QTest::qWait(100);
    QVERIFY(!a->othersChanged());
}

void TestPgHistory::importsAreRecorded()
{
    PgTempDb db;
    auto store = openForWriting(db.conninfo());
    test::checkRecordedBulkWrite(*store, [&](const std::string& sql) { return db.rows(sql); });
}

// An import's records (COPY, their history rows made in one statement)
// get the history rows of the same records added one by one.
void TestPgHistory::importedAsAddedOneByOne()
{
    PgTempDb db;
    auto store = openForWriting(db.conninfo());
    test::checkBulkHistoryAsSingle(*store, [&](const std::string& sql) { return db.rows(sql); });
}

QTEST_GUILESS_MAIN(TestPgHistory)
#include "test_pg_history.moc"
