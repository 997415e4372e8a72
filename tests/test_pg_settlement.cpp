// The month's settlement on the server: exact 实发 and its rounding (a
// setting kept on the server), a closed month refused for every write of
// its rows through the datasets until reopened, the closing recorded, an
// older server database given the tables of the settlement on opening; the
// adjustments and the closings in the change history; a closing by another
// client at the same moment as a write keeps the write out (or waits for it).
#include <QtTest>
#include <atomic>
#include <chrono>
#include <libpq-fe.h>
#include <thread>

#include "data/dataset.h"
#include "data/pg_store.h"
#include "data/schema.h"
#include "data/snapshot.h"
#include "data/wage_settlement.h"
#include "tests/pgtestsupport.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::PgTempDb;

namespace {

QStringList rowsOf(const Settlement& s)
{
    QStringList out;
    std::vector<SettlementRow> all = s.rows;
    all.push_back(s.total);
    for (const SettlementRow& r : all) {
        QStringList cells = {QString::fromStdString(r.name)};
        for (const Decimal* d : {&r.piece, &r.allowance, &r.bonus, &r.advance, &r.deduction, &r.net, &r.rounding, &r.paid})
            cells << QString::fromStdString(d->toPlain());
        out << cells.join('|');
    }
    return out;
}

}  // namespace

class TestPgSettlement : public QObject {
    Q_OBJECT
private slots:
    void settlementAndClosedMonth();
    void olderDatabaseGetsTheNewTables();
    void historyAndClosingAtTheSameMoment();
};

void TestPgSettlement::settlementAndClosedMonth()
{
    PgTempDb db;
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
            "('2025-03-01', '张三', 'A', 'B', 100, 0.125, 12.5, ''), ('2025-03-02', '张三', 'A', 'B', 7, 0.125, 0.875, ''), "
            "('2025-04-01', '张三', 'A', 'B', 8, 0.125, 1, '')");
    db.exec("INSERT INTO 工资调整 (日期, 姓名, 类别, 金额, 备注) VALUES "
            "('2025-03-10', '张三', '补贴', 50, ''), ('2025-03-11', '张三', '借支', 20.5, ''), "
            "('2025-03-12', '王五', '奖金', 0.05, ''), ('2025-03-12', '王五', '扣款', 0.1, '')");
    auto store = openPgStore(db.conninfo());
    QCOMPARE(rowsOf(monthSettlement(*store, "2025-03")),
             QStringList({"张三|13.375|50|0|20.5|0|42.875|0.005|42.88", "王五|0|0|0.05|0|0.1|-0.05|0|-0.05",
                          "合计|13.375|50|0.05|20.5|0.1|42.825|0.005|42.83"}));
    setPayRounding(*store, PayRounding::Jiao);
    QCOMPARE(db.scalar("select 值 from 设置 where 名称 = '实发取整'"), QString("角"));
    QCOMPARE(rowsOf(monthSettlement(*store, "2025-03")),
             QStringList({"张三|13.375|50|0|20.5|0|42.875|0.025|42.9", "王五|0|0|0.05|0|0.1|-0.05|-0.05|-0.1",
                          "合计|13.375|50|0.05|20.5|0.1|42.825|-0.025|42.8"}));

    closeMonth(*store, "2025-03", "会计@pc1");
    QCOMPARE(db.rows("select 年月, 结账人 from 结账月份"), QStringList{"2025-03|会计@pc1"});
    QCOMPARE(db.rows("select 年月, 操作, 操作人 from 结账记录 order by _id"), QStringList{"2025-03|结账|会计@pc1"});
    QVERIFY(monthClosing(*store, "2025-03").closed);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, closeMonth(*store, "2025-03", "会计@pc1"));

    TADOConnection conn;
    conn.adoptStore(std::move(store));
    TADOQuery pieces("pieces", &conn);
    pieces.SQL().append(QString::fromStdString(conn.store().dialect().allRows("信息表")));
    pieces.Open();
    const QStringList before = db.rows("select * from 信息表 order by _id");
    // Add, change (also one moved into the month) and delete: refused.
    pieces.Append();
    pieces.FieldByName("日期").SetAsString("2025-03-20");
    pieces.FieldByName("姓名").SetAsString("李四");
    QVERIFY_THROWS_EXCEPTION(ClosedMonthError, pieces.Post());
    pieces.Cancel();
    pieces.First();
    pieces.Edit();
    pieces.FieldByName("备注").SetAsString("改");
    QVERIFY_THROWS_EXCEPTION(ClosedMonthError, pieces.Post());
    pieces.Cancel();
    pieces.setRecNo(2);  // April
    pieces.Edit();
    pieces.FieldByName("日期").SetAsString("2025-03-31");
    QVERIFY_THROWS_EXCEPTION(ClosedMonthError, pieces.Post());
    pieces.Cancel();
    pieces.First();
    QVERIFY_THROWS_EXCEPTION(ClosedMonthError, pieces.Delete());
    QCOMPARE(db.rows("select * from 信息表 order by _id"), before);
    // April stays open.
    pieces.setRecNo(2);
    pieces.Edit();
    pieces.FieldByName("备注").SetAsString("四月");
    pieces.Post();
    QCOMPARE(db.scalar("select 备注 from 信息表 where 日期 = '2025-04-01'"), QString("四月"));

    reopenMonth(conn.store(), "2025-03", "会计@pc2");
    QCOMPARE(db.rows("select 年月, 操作, 操作人 from 结账记录 order by _id"),
             QStringList({"2025-03|结账|会计@pc1", "2025-03|取消结账|会计@pc2"}));
    pieces.First();
    pieces.Delete();
    QCOMPARE(db.scalar("select count(*) from 信息表 where 日期 like '2025-03%'"), QString("1"));
}

void TestPgSettlement::olderDatabaseGetsTheNewTables()
{
    PgTempDb db;
    for (const schema::TableDef& t : schema::tables())
        if (t.since > 1) db.exec(std::string("DROP TABLE \"") + t.name + "\"");
    // Format 2: the change history is there, the settlement's tables not.
    db.exec("CREATE TABLE IF NOT EXISTS 数据库格式 (版本 INTEGER NOT NULL); DELETE FROM 数据库格式; "
            "INSERT INTO 数据库格式 VALUES (2)");
    db.exec("INSERT INTO 信息表 (日期, 姓名, 金额) VALUES ('2025-03-01', '张三', 1.5)");
    auto store = openPgStore(db.conninfo());
    // Read as it is: no adjustments, no closed months.
    QCOMPARE(rowsOf(monthSettlement(*store, "2025-03")),
             QStringList({"张三|1.5|0|0|0|0|1.5|0|1.5", "合计|1.5|0|0|0|0|1.5|0|1.5"}));
    store->startWriting();
    for (const schema::TableDef& t : schema::tables()) QVERIFY2(!store->tableColumns(t.name).empty(), t.name);
    QVERIFY(!store->tableColumns("修改记录").empty());
    QCOMPARE(db.scalar("select 版本 from 数据库格式"), QString::number(schema::kFormatVersion));
    closeMonth(*store, "2025-03", "甲");
    QVERIFY(monthClosing(*store, "2025-03").closed);
}

namespace {

// Another client's transaction on a connection of its own, held open for
// `holdMs` after its statements ran, then committed.
class HeldTransaction {
public:
    HeldTransaction(const std::string& conninfo, const std::string& statements, int holdMs)
    {
        thread_ = std::thread([=] {
            PGconn* c = PQconnectdb(conninfo.c_str());
            PGresult* r = PQexec(c, ("BEGIN; " + statements).c_str());
            ok_ = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            held_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            r = PQexec(c, "COMMIT");
            ok_ = ok_ && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            PQfinish(c);
        });
        while (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~HeldTransaction() { committed(); }
    bool committed()
    {
        if (thread_.joinable()) thread_.join();
        return ok_;
    }

private:
    std::atomic<bool> held_{false}, ok_{false};
    std::thread thread_;
};

}  // namespace

void TestPgSettlement::historyAndClosingAtTheSameMoment()
{
    PgTempDb db;
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
            "('2025-03-01', '张三', 'A', 'B', 100, 0.125, 12.5, '')");
    TADOConnection conn;
    conn.adoptStore(openPgStore(db.conninfo()));
    conn.store().startWriting();
    TADOQuery adjustments("adjustments", &conn);
    adjustments.SQL().append(QString::fromStdString(conn.store().dialect().allRows("工资调整")));
    adjustments.Open();
    const auto addAdjustment = [&](const char* date) {
        adjustments.Append();
        adjustments.FieldByName("日期").SetAsString(date);
        adjustments.FieldByName("姓名").SetAsString("李四");
        adjustments.FieldByName("类别").SetAsString("补贴");
        adjustments.FieldByName("金额").SetAsString("12.34");
        adjustments.Post();
    };

    // An adjustment added, changed, deleted; the month closed and reopened:
    // each in the change history, with the server's time and role.
    addAdjustment("2025-03-20");
    adjustments.Edit();
    adjustments.FieldByName("金额").SetAsString("30");
    adjustments.Post();
    adjustments.Delete();
    closeMonth(conn.store(), "2025-03", "会计@pc1");
    const QString closedAt = db.scalar("select 结账时间 from 结账月份");
    reopenMonth(conn.store(), "2025-03", "会计@pc1");
    const QString adjustment = "备注=∅,姓名=李四,日期=2025-03-20,类别=补贴,";
    const QString closed = "年月=2025-03,结账人=会计@pc1,结账时间=" + closedAt;
    const QStringList expected = {"工资调整|添加|李四||" + adjustment + "金额=12.34",
                                  "工资调整|修改|李四|" + adjustment + "金额=12.34|" + adjustment + "金额=30",
                                  "工资调整|删除|李四|" + adjustment + "金额=30|", "结账月份|结账|NULL||" + closed,
                                  "结账月份|取消结账|NULL|" + closed + "|"};
    const QStringList rows = db.rows("select 表, 操作, 姓名, 修改前, 修改后, 操作员, 时间 from 修改记录 order by _id");
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList c = rows[i].split('|');
        QCOMPARE(QStringList(c.mid(0, 3) << test::historyFields(c[3]) << test::historyFields(c[4])).join('|'), expected[i]);
        QCOMPARE(c[5], QString("quenlow_test"));
        QVERIFY2(QDateTime::fromString(c[6], "yyyy-MM-dd HH:mm:ss").isValid(), qPrintable(c[6]));
    }

    // Another copy closes March and holds its transaction open: this
    // copy's add and delete of March wait for it, then find the month
    // closed inside their own statement and change nothing.
    const std::string closing = "LOCK TABLE 信息表, 工资调整 IN SHARE MODE; LOCK TABLE 结账月份 IN SHARE ROW EXCLUSIVE MODE; "
                                "INSERT INTO 结账月份 (年月, 结账时间, 结账人) VALUES ('2025-03', '2025-04-01 08:00:00', '会计@pc2')";
    TADOQuery pieces("pieces", &conn);
    pieces.SQL().append(QString::fromStdString(conn.store().dialect().allRows("信息表")));
    pieces.Open();
    using Clock = std::chrono::steady_clock;
    const auto waitedMs = [](Clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
    };
    for (int write = 0; write < 2; ++write) {
        HeldTransaction other(db.conninfo(), closing, 800);
        const Clock::time_point start = Clock::now();
        try {
            if (write == 0) addAdjustment("2025-03-25");
            else pieces.Delete();
            QFAIL("a write into the month closed meanwhile went through");
        } catch (const ClosedMonthError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith("2025-03 已结账"), e.what());
        }
        adjustments.Cancel();
        QVERIFY2(waitedMs(start) >= 600, "the write did not wait for the closing");
        QVERIFY(other.committed());
        QCOMPARE(db.scalar("select count(*) from 工资调整"), QString("0"));
        QCOMPARE(db.scalar("select count(*) from 信息表"), QString("1"));
        db.exec("DELETE FROM 结账月份");
    }

    // A write of March under way on another connection: this copy's
    // closing waits for it, so that no write of the month ends after the
    // month was closed.
    {
        HeldTransaction other(db.conninfo(),
                              "INSERT INTO 工资调整 (日期, 姓名, 类别, 金额) VALUES ('2025-03-26', '王五', '奖金', 1)", 800);
        const Clock::time_point start = Clock::now();
        closeMonth(conn.store(), "2025-03", "会计@pc1");
        QVERIFY2(waitedMs(start) >= 600, "the closing did not wait for the write under way");
        QVERIFY(other.committed());
    }
    QCOMPARE(db.scalar("select count(*) from 工资调整 where 日期 = '2025-03-26'"), QString("1"));
    QCOMPARE(db.scalar("select count(*) from 结账月份"), QString("1"));
}

QTEST_MAIN(TestPgSettlement)
#include "test_pg_settlement.moc"
