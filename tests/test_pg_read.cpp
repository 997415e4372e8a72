// Reading many rows from the server: they come one at a time and go into the
// snapshot as they arrive. The snapshot holds every stored row and value
// exactly as a second connection reads them; a read that fails halfway (the
// server's error, its cancel, a connection cut or gone silent in the middle
// of the rows) gives a failure and never a part of the rows, the next read
// gives them all, and nothing stays open on the server.
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <thread>

#include "data/dataset.h"
#include "data/dialect.h"
#include "data/pg_store.h"
#include "tests/pgtestsupport.h"

using namespace qu;
using qu::test::FaultyProxy;
using qu::test::OtherClientLock;
using qu::test::PgTempDb;

namespace {

constexpr int kRows = 60000;

// Piece records with every kind of cell: nulls in every column, tabs,
// newlines and backslashes in texts, negative and large exact amounts.
void fill(PgTempDb& db)
{
    db.exec("insert into 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) select "
            "case when i % 97 = 0 then null else '2024-' || lpad((i % 12 + 1)::text, 2, '0') || '-' || "
            "  lpad((i % 28 + 1)::text, 2, '0') end, "
            "case when i % 13 = 0 then null when i % 5 = 0 then '张' || (i % 50) || E'\\t甲' else '李四' || (i % 300) end, "
            "'A' || (i % 7) || E'\\\\型', '工序' || (i % 11) || E'\\n换行', "
            "case when i % 17 = 0 then null else i % 1000 - 100 end, "
            "case when i % 19 = 0 then null else ((i % 100000) - 50000) / 10000.0 end, "
            "case when i % 23 = 0 then null when i % 1001 = 0 then 99999999999.9999 * sign(i % 2 - 0.5) "
            "  else (i::numeric * 7919 % 100000000) / 10000 - 3000 end, "
            "case when i % 3 = 0 then '' else '备注' || i end "
            "from generate_series(1, " + std::to_string(kRows) + ") as i");
}

// Every row of 信息表 as one text: key and cells joined by '|' ("∅" for
// null, money as its 10^-4 units), the rows by '\n' in key order.
const char* const kServerRows =
    "select md5(string_agg(_id || '|' || coalesce(日期, '∅') || '|' || coalesce(姓名, '∅') || '|' || "
    "coalesce(型号, '∅') || '|' || coalesce(工序, '∅') || '|' || coalesce(合格数量::text, '∅') || '|' || "
    "coalesce((单价 * 10000)::bigint::text, '∅') || '|' || coalesce((金额 * 10000)::bigint::text, '∅') || '|' || "
    "coalesce(备注, '∅'), E'\\n' order by _id)) from 信息表";

QString digest(const Snapshot& s)
{
    const char* cols[] = {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"};
    QByteArray all;
    for (size_t r = 0; r < s.rowCount(); ++r) {
        if (r) all += '\n';
        all += QByteArray::number(qlonglong(s.key(r)));
        for (const char* name : cols) {
            const int c = s.columnIndex(name);
            all += '|';
            int64_t units = 0;
            int scale = 0;
            if (c < 0 || s.isNull(r, c))
                all += "∅";
            else if (s.columns()[c].kind == FieldKind::Text)
                all += QByteArray::fromStdString(s.text(r, c));
            else if (s.units(r, c, &units, &scale))
                all += QByteArray::number(qlonglong(units));
            else
                all += "?";
        }
    }
    return QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex());
}

// Checks that a read of every piece record gives the stored rows: their
// count, keys, every value, the exact money total.
void checkAllRows(PgTempDb& db, Store& store)
{
    auto snap = store.query(postgresDialect().allRows("信息表"), {});
    QCOMPARE(QString::number(snap->rowCount()), db.scalar("select count(*) from 信息表"));
    QCOMPARE(QString::fromStdString(snap->keyTable()), QStringLiteral("信息表"));
    QCOMPARE(digest(*snap), db.scalar(kServerRows));
    const int amount = snap->columnIndex("金额");
    QCOMPARE(snap->columns()[amount].kind, FieldKind::Decimal);
    __int128 total = 0;
    for (size_t r = 0; r < snap->rowCount(); ++r) {
        int64_t units = 0;
        int scale = 0;
        if (snap->units(r, amount, &units, &scale)) total += units;
    }
    QCOMPARE(QString::number(qlonglong(total)), db.scalar("select (sum(金额) * 10000)::bigint from 信息表"));
}

// The program's sessions on the database, by their state (e.g. "idle|1"),
// once the server has ended those whose connection is gone (up to 10 s).
QStringList sessions(PgTempDb& db, int expected = 1)
{
    const std::string sql = "select state, count(*) from pg_stat_activity where datname = current_database() "
                            "and application_name = 'quenlow' group by state order by state";
    QElapsedTimer t;
    t.start();
    QStringList now = db.rows(sql);
    while (now != QStringList{"idle|" + QString::number(expected)} && t.elapsed() < 10000) {
        QThread::msleep(50);
        now = db.rows(sql);
    }
    return now;
}

// Nothing of a read left on the server: no cursor, no transaction, the
// session idle.
void checkNothingOpen(PgTempDb& db, Store& store)
{
    // (The asking statement's own portal is the one without a name.)
    QCOMPARE(QString::fromStdString(store.query("select count(*) from pg_cursors where name <> ''", {})->text(0, 0)),
             QStringLiteral("0"));
    QCOMPARE(QString::fromStdString(store.query("select count(*) from pg_cursors", {})->text(0, 0)),
             QStringLiteral("1"));
    QCOMPARE(sessions(db), QStringList{"idle|1"});
}

}  // namespace

class TestPgRead : public QObject {
    Q_OBJECT
private slots:
    void rowsAreTheStoredRows();
    void failureHalfwayGivesNoRows();
    void connectionLostHalfway();
};

// Reads with and without parameters, of no rows, of a table made after the
// store opened (its key column known by its origin), a read that waits for
// another client's lock: each gives exactly the stored rows.
void TestPgRead::rowsAreTheStoredRows()
{
    PgTempDb db;
    fill(db);
    auto store = openPgStore(db.conninfo());
    checkAllRows(db, *store);

    auto some = store->query("select _id, 姓名, 金额 from 信息表 where 姓名 like ? and 金额 > ? order by _id",
                             {Value::text("张%"), Value::integer(0)});
    QCOMPARE(QString::number(some->rowCount()),
             db.scalar("select count(*) from 信息表 where 姓名 like '张%' and 金额 > 0"));
    QCOMPARE(QString::number(some->key(some->rowCount() - 1)),
             db.scalar("select max(_id) from 信息表 where 姓名 like '张%' and 金额 > 0"));

    auto none = store->query("select * from 信息表 where 姓名 = ?", {Value::text("无此人")});
    QCOMPARE(none->rowCount(), size_t(0));
    QCOMPARE(QString::fromStdString(none->keyTable()), QStringLiteral("信息表"));
    QCOMPARE(none->columns()[none->columnIndex("金额")].kind, FieldKind::Decimal);
    QCOMPARE(none->columns()[none->columnIndex("姓名")].originColumn, std::string("姓名"));

    // Another program's tables, made while the store is open: one with
    // rows, one without.
    db.exec("create table 外表 (_id bigint primary key, 名称 text, 数 numeric(10,2))");
    db.exec("insert into 外表 select i, '名' || i, i / 100.0 from generate_series(1, 3000) as i");
    db.exec("create table 空表 (_id bigint primary key, 名称 text)");
    auto other = store->query("select * from 外表 order by _id", {});
    QCOMPARE(other->rowCount(), size_t(3000));
    QCOMPARE(QString::fromStdString(other->keyTable()), QStringLiteral("外表"));
    QCOMPARE(other->columnCount(), 2);
    QCOMPARE(other->key(2999), int64_t(3000));
    QCOMPARE(QString::fromStdString(other->text(2999, other->columnIndex("数"))), QStringLiteral("30"));
    auto empty = store->query("select * from 空表", {});
    QCOMPARE(empty->rowCount(), size_t(0));
    QCOMPARE(QString::fromStdString(empty->keyTable()), QStringLiteral("空表"));
    QCOMPARE(empty->columnCount(), 1);

    {
        // Another clerk holds the table: the read waits, then takes every row.
        OtherClientLock lock(db.conninfo(), "lock table 信息表 in access exclusive mode");
        lock.releaseAfter(400, "update 信息表 set 金额 = 金额 + 1 where _id % 1000 = 0");
        checkAllRows(db, *store);
    }
    checkNothingOpen(db, *store);
}

// The server's error after many rows were sent, its cancel (the statement's
// time limit, or an administrator's cancel) in the middle of the rows: a
// failure, no snapshot; the next read gives every row and nothing stays open.
void TestPgRead::failureHalfwayGivesNoRows()
{
    PgTempDb db;
    fill(db);
    auto store = openPgStore(db.conninfo());
    const std::string late = std::to_string(kRows - 100);
    try {
        store->query("select *, 1 / (_id - " + late + ") as x from 信息表 order by _id", {});
        QFAIL("a read that failed after its rows began gave rows");
    } catch (const DatabaseError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("division by zero"), e.what());
    }
    checkAllRows(db, *store);
    checkNothingOpen(db, *store);

    store->query("set statement_timeout = 300", {});
    try {
        store->query("select *, pg_sleep(case when _id = " + late + " then 5 else 0 end) from 信息表 order by _id", {});
        QFAIL("a cancelled read gave rows");
    } catch (const StatementCancelledError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("没有读到数据"), e.what());
    }
    store->query("set statement_timeout = 0", {});
    checkAllRows(db, *store);
    checkNothingOpen(db, *store);

    // An administrator cancels the read on another connection while it waits
    // among its rows.
    std::thread admin([conninfo = db.conninfo()] {
        PGconn* c = PQconnectdb(conninfo.c_str());
        for (int i = 0; i < 400; ++i) {
            PGresult* r = PQexec(c, "select pg_cancel_backend(pid) from pg_stat_activity where datname = "
                                    "current_database() and application_name = 'quenlow' and wait_event = 'PgSleep'");
            const bool done = PQntuples(r) == 1;
            PQclear(r);
            if (done) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        PQfinish(c);
    });
    try {
        store->query("select *, pg_sleep(case when _id = " + late + " then 10 else 0 end) from 信息表 order by _id", {});
        QFAIL("a cancelled read gave rows");
    } catch (const StatementCancelledError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("没有读到数据"), e.what());
    }
    admin.join();
    checkAllRows(db, *store);
    checkNothingOpen(db, *store);
}

// Through a proxy that cuts the connection, or stops passing the server's
// answer, after the first of the rows: a cut read is read again on a new
// connection and gives every row; a server gone silent is a failure that
// says so, the dataset stays closed, and the next read gives every row. The
// session given up on is ended.
void TestPgRead::connectionLostHalfway()
{
    qputenv("QUENLOW_SERVER_TIMEOUT_MS", "1500");
    PgTempDb db;
    fill(db);
    FaultyProxy proxy;
    TADOConnection conn;
    conn.adoptStore(openPgStore(db.tcpConninfo(proxy.port())));
    Store& store = conn.store();
    checkAllRows(db, store);

    proxy.arm(FaultyProxy::Fault::CutReplyMidway, "from 信息表 order by");
    checkAllRows(db, store);
    QVERIFY(proxy.struck());
    checkNothingOpen(db, store);

    proxy.arm(FaultyProxy::Fault::SwallowReplyMidway, "from 信息表 order by");
    TADOQuery q("ADOQuery2_xinxi", &conn);
    q.SQL().append(QString::fromStdString(postgresDialect().allRows("信息表")));
    try {
        q.Open();
        QFAIL("a read whose answer stopped halfway gave rows");
    } catch (const ConnectionLostError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("服务器没有响应"), e.what());
    }
    QVERIFY(proxy.struck());
    QVERIFY(!q.Active());
    QCOMPARE(q.RecordCount(), 0);
    q.Open();
    QCOMPARE(QString::number(q.RecordCount()), db.scalar("select count(*) from 信息表"));
    checkAllRows(db, store);
    checkNothingOpen(db, store);
    qunsetenv("QUENLOW_SERVER_TIMEOUT_MS");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestPgRead t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_pg_read.moc"
