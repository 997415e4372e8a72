// The database tool against the tests' PostgreSQL server: tables made in an
// empty server database, demo data, and copies between a file and a server
// in both directions, checked cell by cell through our own connections.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "data/db_copy.h"
#include "data/pg_store.h"
#include "data/schema.h"
#include "tests/pgtestsupport.h"
#include "tests/testsupport.h"
#include "tests/tool_runner.h"

using namespace qu;
using qu::test::describeTables;
using qu::test::PgTempDb;
using qu::test::RunResult;
using qu::test::TempDb;

namespace {

RunResult runTool(const QStringList& args) { return qu::test::runTool(args, QDir::tempPath()); }

#define RUN_OK(result)                                                                                     \
    do {                                                                                                   \
        const RunResult& r_ = (result);                                                                    \
        QVERIFY2(r_.exitCode == 0, qPrintable(QString("exit %1: %2%3").arg(r_.exitCode).arg(r_.out, r_.err))); \
    } while (0)

QString q(const std::string& s) { return QString::fromStdString(s); }

// A file with awkward rows: nulls, texts with tabs, newlines, backslashes
// and quotes, money with four decimals, negative and large amounts.
void seedAwkward(TempDb& db)
{
    auto s = openSqliteStore(db.path().toStdString());
    auto m = [](const char* t) {
        int64_t u = 0;
        Decimal::parse(t)->toUnits(schema::kDecimalScale, &u);
        return Value::decimal(u, schema::kDecimalScale);
    };
    s->insertRow("单价表", {"型号", "工序", "单价"}, {Value::text("A\t型"), Value::text("裁\n剪"), m("1.5")});
    s->insertRow("单价表", {"型号", "工序", "单价"}, {Value::null(), Value::text("x\\N"), Value::null()});
    s->insertRow("单价表", {"型号", "工序", "单价"}, {Value::text("'\"%_"), Value::text(""), m("0.0001")});
    for (int i = 0; i < 50; ++i)
        s->insertRow("信息表", {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"},
                     {Value::text("2017-01-" + std::to_string(10 + i % 20)), Value::text(i % 7 ? "张三" : "李\\四"),
                      Value::text("A型"), Value::text("裁剪"), Value::integer(i), m("1.5"),
                      i == 3 ? Value::null() : m(i % 2 ? "-3.5" : "99999999.9999"), Value::text(i % 5 ? "" : "a\r\nb")});
    s->insertRow("员工表", {"姓名", "工号", "身份证号", "电话号码", "住址", "备注"},
                 {Value::text("张三"), Value::null(), Value::text(""), Value::text("138"), Value::text("\\"),
                  Value::text("\t")});
}

}  // namespace

class TestPgTool : public QObject {
    Q_OBJECT
private slots:
    void initMakesTheTablesInAnEmptyDatabase();
    void demoOnTheServerEqualsTheDemoFile();
    void copyFileToServerAndBack();
    void copyRefusesATargetWithRows();
    void failedCopyLeavesNothing();
    void passwordInTheConnectionStringIsRefused();
};

void TestPgTool::initMakesTheTablesInAnEmptyDatabase()
{
    PgTempDb db(false);
    RUN_OK(runTool({"init", "--server", q(db.conninfo())}));
    QCOMPARE(db.rows("select c.relname, string_agg(a.attname || ' ' || format_type(a.atttypid, a.atttypmod), ', ' "
                     "order by a.attnum) from pg_class c join pg_attribute a on a.attrelid = c.oid "
                     "where c.relkind = 'r' and c.relnamespace = 'public'::regnamespace and a.attnum > 0 "
                     "and c.relname not in ('修改记录', '数据库格式') group by c.relname order by c.relname"),
             (QStringList{"信息表|_id bigint, 日期 character varying(255), 姓名 character varying(255), "
                          "型号 character varying(255), 工序 character varying(255), 合格数量 integer, "
                          "单价 numeric(19,4), 金额 numeric(19,4), 备注 character varying(255)",
                          "单价表|_id bigint, 型号 character varying(255), 工序 character varying(255), "
                          "单价 numeric(19,4)",
                          "员工表|_id bigint, 姓名 character varying(255), 工号 character varying(255), "
                          "身份证号 character varying(255), 电话号码 character varying(255), "
                          "住址 character varying(255), 备注 character varying(255)",
                          "工资调整|_id bigint, 日期 character varying(255), 姓名 character varying(255), "
                          "类别 character varying(255), 金额 numeric(19,4), 备注 character varying(255)",
                          "结账月份|_id bigint, 年月 character varying(255), 结账时间 character varying(255), "
                          "结账人 character varying(255)",
                          "结账记录|_id bigint, 时间 character varying(255), 年月 character varying(255), "
                          "操作 character varying(255), 操作人 character varying(255)",
                          "设置|_id bigint, 名称 character varying(255), 值 character varying(255)"}));
    // The change history beside them, and the format number.
    QCOMPARE(db.rows("select string_agg(attname || ' ' || format_type(atttypid, atttypmod), ', ' order by attnum) "
                     "from pg_attribute where attrelid = '修改记录'::regclass and attnum > 0"),
             QStringList{"_id bigint, 时间 text, 操作员 text, 电脑 text, 表 text, 记录号 bigint, 操作 text, 姓名 text, "
                         "修改前 text, 修改后 text"});
    QCOMPARE(db.scalar("select 版本 from 数据库格式"), QString::number(schema::kFormatVersion));
    // The program opens it as it opens a file: keys given by the server.
    auto s = openPgStore(db.conninfo());
    QVERIFY(s->insertRow("员工表", {"姓名"}, {Value::text("甲")}) > 0);
    // A second init does not touch the tables there.
    const RunResult again = runTool({"init", "--server", q(db.conninfo())});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains("已有表"), qPrintable(again.err));
    QCOMPARE(db.scalar("select count(*) from 员工表"), QString("1"));
}

void TestPgTool::demoOnTheServerEqualsTheDemoFile()
{
    PgTempDb db(false);
    QTemporaryDir dir;
    const RunResult r = runTool({"demo", "--server", q(db.conninfo())});
    RUN_OK(r);
    RUN_OK(runTool({"demo", dir.path()}));
    auto file = openSqliteStore(dir.filePath("db/db.mdb").toStdString());
    auto server = openPgStore(db.conninfo());
    QVERIFY(db.scalar("select count(*) from 信息表").toInt() > 1000);
    QCOMPARE(describeTables(*server), describeTables(*file));
    QVERIFY2(r.out.contains(q(describeTotals(wageTotals(*file)))), qPrintable(r.out));
}

void TestPgTool::copyFileToServerAndBack()
{
    TempDb file;
    seedAwkward(file);
    PgTempDb db(false);  // no tables: the copy makes them
    const RunResult up = runTool({"copy", file.path(), q(db.conninfo())});
    RUN_OK(up);
    auto source = openSqliteStore(file.path().toStdString());
    const WageTotals totals = wageTotals(*source);
    QVERIFY2(up.out.contains(q(describeTotals(totals))), qPrintable(up.out));
    QVERIFY(up.out.contains("信息表 50 行"));
    {
        auto server = openPgStore(db.conninfo());
        QCOMPARE(describeTables(*server), describeTables(*source));
    }
    QCOMPARE(db.scalar("select sum(金额)::text from 信息表"), QString("2499999915.9975"));
    // And back into a new file, given as a folder: its db/db.mdb is made.
    QTemporaryDir back;
    RUN_OK(runTool({"copy", q(db.conninfo()), back.path()}));
    auto copy = openSqliteStore(back.filePath("db/db.mdb").toStdString());
    QCOMPARE(describeTables(*copy), describeTables(*source));
    // Rows added on the server after the copy get keys after the copied ones.
    auto server = openPgStore(db.conninfo());
    const int64_t key = server->insertRow("单价表", {"型号"}, {Value::text("新")});
    QCOMPARE(q(server->query(server->dialect().allRows("单价表"), {})->text(3, 0)), QString("新"));
    QVERIFY(key > 3);
}

void TestPgTool::copyRefusesATargetWithRows()
{
    TempDb file;
    seedAwkward(file);
    PgTempDb db;
    db.exec("insert into 员工表 (姓名) values ('已有')");
    const RunResult r = runTool({"copy", file.path(), q(db.conninfo())});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("员工表") && r.err.contains("不是空的"), qPrintable(r.err));
    QCOMPARE(db.scalar("select count(*) from 信息表"), QString("0"));
    // Into an existing file with rows: refused the same way.
    TempDb other;
    seedAwkward(other);
    const RunResult r2 = runTool({"copy", q(db.conninfo()), other.path()});
    QCOMPARE(r2.exitCode, 1);
    QVERIFY2(r2.err.contains("不是空的"), qPrintable(r2.err));
    QCOMPARE(other.scalar("select count(*) from 信息表"), QString("50"));
    // A target whose only row closes a month: refused like any other row, so
    // a copy never writes into a closed month, and the month stays closed.
    PgTempDb closed;
    closed.exec("insert into 结账月份 (年月, 结账时间, 结账人) values ('2017-01', '2017-02-01 08:00:00', '会计@pc2')");
    const RunResult r3 = runTool({"copy", file.path(), q(closed.conninfo())});
    QCOMPARE(r3.exitCode, 1);
    QVERIFY2(r3.err.contains("结账月份") && r3.err.contains("不是空的"), qPrintable(r3.err));
    QCOMPARE(closed.scalar("select count(*) from 信息表"), QString("0"));
    QCOMPARE(closed.scalar("select 年月 || ' ' || 结账人 from 结账月份"), QString("2017-01 会计@pc2"));
    // Wrong usage.
    QCOMPARE(runTool({"copy", file.path()}).exitCode, 2);
}

void TestPgTool::failedCopyLeavesNothing()
{
    // A money cell another program filled with a text: the server's NUMERIC
    // column refuses it, and nothing of the copy stays.
    TempDb file;
    seedAwkward(file);
    file.exec("update 信息表 set 金额 = 'abc' where 合格数量 = 40");
    PgTempDb db;
    const RunResult r = runTool({"copy", file.path(), q(db.conninfo())});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("abc"), qPrintable(r.err));
    QCOMPARE(db.scalar("select (select count(*) from 单价表) + (select count(*) from 信息表) + "
                       "(select count(*) from 员工表)"),
             QString("0"));
    // A source the tool cannot read: the target file it would have made is not left behind.
    PgTempDb empty(false);
    QTemporaryDir out;
    const RunResult r2 = runTool({"copy", q(empty.conninfo()), out.filePath("new.mdb")});
    QCOMPARE(r2.exitCode, 1);
    QVERIFY2(r2.err.contains("单价表"), qPrintable(r2.err));
    QCOMPARE(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

void TestPgTool::passwordInTheConnectionStringIsRefused()
{
    PgTempDb db(false);
    const std::string withPassword = db.conninfo() + " password=s3cr3t-pw";
    for (const QStringList& args : {QStringList{"init", "--server", q(withPassword)},
                                    QStringList{"copy", q(withPassword), QDir::tempPath() + "/never.mdb"}}) {
        const RunResult r = runTool(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(".pgpass"), qPrintable(r.err));
        QVERIFY2(!r.err.contains("s3cr3t") && !r.out.contains("s3cr3t"), qPrintable(r.err));
    }
    QVERIFY(!QFile::exists(QDir::tempPath() + "/never.mdb"));
    QCOMPARE(db.scalar("select count(*) from pg_class where relname = '信息表'"), QString("0"));
}

QTEST_GUILESS_MAIN(TestPgTool)
#include "test_pg_tool.moc"
