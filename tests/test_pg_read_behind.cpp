// The rows of a table read behind in slices, on both engines: once the
// read has ended, the dataset holds exactly what one whole read gives (the
// same rows in the same order, the same kinds, the cells as stored: nulls,
// a text cut at the cell cap, numbers another program stored in a form of
// its own, keys with gaps), and the slices went by one after the other; a
// slice that fails is tried again.
#include <QCoreApplication>
#include <QTest>

#include "data/dataset.h"
#include "data/pg_store.h"
#include "data/store.h"
#include "tests/pgtestsupport.h"
#include "tests/testsupport.h"

using namespace qu;

namespace {

constexpr int kRows = 61;  // 9 slices of 7, the last one short

// Reads `table` behind, 7 rows a slice or range, and checks it against a
// whole read. A file is read in key ranges by reader threads (`ranges`),
// the server in slices.
void checkReadBehind(std::unique_ptr<Store> store, const std::string& table, bool ranges)
{
    const std::unique_ptr<Snapshot> whole = store->query(store->dialect().allRows(table), {});
    TADOConnection c;
    c.adoptStore(std::move(store));
    TADOQuery q("q", &c);
    int slices = 0;
    QObject::connect(&q, &TADOQuery::rowsAppended, [&](int first, int count) {
        ++slices;
        QCOMPARE(first + count, q.RecordCount());
    });
    q.OpenBehind(table, 7);
    QVERIFY(q.Reading());
    QCOMPARE(q.RecordCount(), 7);
    QVERIFY(q.readsWholeTable());
    QVERIFY(QTest::qWaitFor([&] { return !q.Reading(); }, 10000));
    QCOMPARE(q.ReadThreads() > 0, ranges);
    // Ranges that hold no row add none; their count depends on the keys.
    if (ranges) QVERIFY(slices >= 2);
    else QCOMPARE(slices, (kRows - 1) / 7);
    QCOMPARE(q.ReadPercent(), 100);
    QCOMPARE(qu::test::describe(*q.snapshot()), qu::test::describe(*whole));
    QCOMPARE(int(whole->rowCount()), kRows);
    for (size_t r = 0; r < whole->rowCount(); ++r) {
        QCOMPARE(q.snapshot()->key(r), whole->key(r));
        for (int col = 0; col < whole->columnCount(); ++col)
            QCOMPARE(q.snapshot()->stored(r, col), whole->stored(r, col));
    }
}

std::string seedSql(const std::string& series)
{
    // Row 20 holds the longest text the server's column takes, row 33 nulls.
    return "insert into 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) select "
           "'2017-12-' || lpad((1 + i % 28)::text, 2, '0'), case when i = 33 then null else 'w' || (i % 5) end, "
           "'A', '锁边', case when i = 33 then null else i end, 1.5, i * 1.5, "
           "case when i = 20 then repeat('长', 255) else 'r' || i end from " + series;
}

}  // namespace

class TestPgReadBehind : public QObject {
    Q_OBJECT
private slots:
    void fileReadBehindIsTheWholeRead()
    {
        qu::test::TempDb db;
        db.exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 61) "
                "INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) SELECT "
                "printf('2017-12-%02d', 1 + i % 28), CASE WHEN i = 33 THEN NULL ELSE 'w' || (i % 5) END, 'A', '锁边', "
                "CASE WHEN i = 33 THEN NULL WHEN i = 40 THEN 'abc' ELSE i END, 1.5, "
                "CASE WHEN i = 41 THEN 0.1 + 0.2 ELSE i * 1.5 END, "
                "CASE WHEN i = 20 THEN replace(printf('%.9000c', '*'), '*', '长') ELSE 'r' || i END FROM s");
        // Keys with gaps: the slices go by keys, not by counts.
        db.exec("DELETE FROM 信息表 WHERE _id IN (2, 3, 50)");
        db.exec("INSERT INTO 信息表 (_id, 姓名) VALUES (100, 'x'), (101, 'y'), (5000, 'z')");
        checkReadBehind(openSqliteStore(db.path().toStdString()), "信息表", true);
    }

    // A range that fails (here the table is gone for a while: another
    // program renamed it) leaves the rows read so far, is told, and is tried
    // again until it reads; an action that needs every row fails meanwhile
    // with the reason. The rows end as one whole read gives them. (More rows
    // than the reader threads read ahead of the ranges taken.)
    void failedSliceTriedAgain()
    {
        qu::test::TempDb db;
        db.exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 400) "
                "INSERT INTO 信息表 (日期, 姓名, 备注) SELECT '2017-12-01', 'w' || i, 'r' || i FROM s");
        auto store = openSqliteStore(db.path().toStdString());
        const std::unique_ptr<Snapshot> whole = store->query(store->dialect().allRows("信息表"), {});
        TADOConnection c;
        c.adoptStore(std::move(store));
        TADOQuery q("q", &c);
        QStringList failures;
        QObject::connect(&q, &TADOQuery::readFailed, [&](const QString& why) { failures << why; });
        q.OpenBehind("信息表", 7, 40);
        db.exec("ALTER TABLE 信息表 RENAME TO 信息表_换");
        QVERIFY(QTest::qWaitFor([&] { return failures.size() >= 2; }, 10000));
        QVERIFY(q.Reading());
        QVERIFY(q.ReadThreads() > 0);
        const int held = q.RecordCount();
        QVERIFY(held >= 7 && held < 400);
        QVERIFY(failures.front().contains("信息表"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.ReadRest());
        QCOMPARE(q.RecordCount(), held);
        db.exec("ALTER TABLE 信息表_换 RENAME TO 信息表");
        QVERIFY(QTest::qWaitFor([&] { return !q.Reading(); }, 10000));
        QCOMPARE(qu::test::describe(*q.snapshot()), qu::test::describe(*whole));
    }

    void serverReadBehindIsTheWholeRead()
    {
        QVERIFY2(qu::test::pgServer().available, "no test server (run through ctest)");
        qu::test::PgTempDb db;
        db.exec(seedSql("generate_series(1, 61) as s(i)"));
        db.exec("delete from 信息表 where _id in (2, 3, 50)");
        db.exec("insert into 信息表 (_id, 姓名) values (100, 'x'), (101, 'y'), (5000, 'z')");
        checkReadBehind(openPgStore(db.conninfo()), "信息表", false);
    }
};

QTEST_GUILESS_MAIN(TestPgReadBehind)
#include "test_pg_read_behind.moc"
