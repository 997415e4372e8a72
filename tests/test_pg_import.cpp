// Importing into a database on the tests' PostgreSQL server: prices with an
// existing pair updated, records with refusals (nothing written until
// accepted), a cancel halfway through the copy leaving the tables as they
// were, and quenlow-db import --server. Checked through a second connection.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "data/importer.h"
#include "data/pg_store.h"
#include "data/wage_settlement.h"
#include "tests/pgtestsupport.h"
#include "tests/tool_runner.h"

using qu::test::PgTempDb;

namespace {

// The file is closed when f goes out of scope, so the bytes are on disk before an importer opens
// the path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// Each test makes its own database; only the folder for the CSV files is shared, and their names
// differ.
class TestPgImport : public QObject {
    Q_OBJECT

private slots:
    // A skip in initTestCase() skips all the tests of the class, so a machine without the server
    // reports no failures.
    void initTestCase()
    {
        if (!qu::test::pgServer().available) QSKIP("no test PostgreSQL server");
        QVERIFY(dir_.isValid());
    }

    void pricesAndRecords()
    {
        PgTempDb db;
        db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('T恤-01', '锁边', 0.1)");
        const QString prices = dir_.filePath("prices.csv");
        // The price column stands in the middle and is headed 工价, so columns must be found by
        // their headings, not by position.
        writeFile(prices, "型号,工价,工序\nT恤-01,0.125,锁边\n夹克,1.2345,熨烫\n");
        auto store = qu::openPgStore(db.conninfo());
        qu::Importer p(*store, prices.toStdString(), "单价表");
        p.setUpdateExisting(true);
        p.check();
        QCOMPARE(p.counts().update, 1);
        QCOMPARE(p.counts().add, 1);
        p.write(false);
        QCOMPARE(db.rows("SELECT 型号, 工序, 单价 FROM 单价表 ORDER BY _id"),
                 QStringList({"T恤-01|锁边|0.1250", "夹克|熨烫|1.2345"}));

        const QString records = dir_.filePath("records.csv");
        writeFile(records, "日期,姓名,型号,工序,件数\n2024/1/5,张三,T恤-01,锁边,3\n2024-01-06,李四,夹克,钉扣,1\n"
                           "45297,王五,夹克,熨烫,7\n2023-12-30,王五,夹克,熨烫,1\n");
        db.exec("INSERT INTO 结账月份 (年月, 结账时间, 结账人) VALUES ('2023-12', '2024-01-02 08:00:00', '会计')");
        qu::Importer r(*store, records.toStdString(), "信息表");
        r.check();
        QCOMPARE(r.counts().refused, 2);
        QCOMPARE(r.refusals().back().number, 5);
        QCOMPARE(QString::fromStdString(r.refusals().back().reason), QString("2023-12 已结账，不能导入该月的记录"));
        QVERIFY_THROWS_EXCEPTION(qu::DatabaseError, r.write(false));
        QCOMPARE(db.scalar("SELECT count(*) FROM 信息表"), QString("0"));
        // January closed by another client between the check and the write.
        qu::closeMonth(*qu::openPgStore(db.conninfo()), "2024-01", "会计");
        // Accepting the refusals does not get past a closed month: the write looks at the months
        // again and does not rely on the earlier check.
        QVERIFY_THROWS_EXCEPTION(qu::ClosedMonthError, r.write(true));
        QCOMPARE(db.scalar("SELECT count(*) FROM 信息表"), QString("0"));
        qu::reopenMonth(*store, "2024-01", "会计");
        // The file has no prices; they come from the price table. 7 × 1.2345 = 8.6415 is rounded
        // to three decimals and reads 8.6420.
        QCOMPARE(r.write(true).add, 2);
        QCOMPARE(db.rows("SELECT 日期, 姓名, 合格数量, 单价, 金额 FROM 信息表 ORDER BY _id"),
                 QStringList({"2024-01-05|张三|3|0.1250|0.3750", "2024-01-06|王五|7|1.2345|8.6420"}));
    }

    void cancelledCopyLeavesTheTables()
    {
        PgTempDb db;
        db.exec("INSERT INTO 员工表 (姓名, 电话号码) VALUES ('老员工', '1')");
        QByteArray csv = "姓名,电话\n老员工,2\n";
        // Enough rows for progress to be reported during the copy.
        for (int i = 0; i < 20000; ++i) csv += "工人" + QByteArray::number(i) + ",138\n";
        const QString file = dir_.filePath("staff.csv");
        writeFile(file, csv);
        auto store = qu::openPgStore(db.conninfo());
        qu::Importer imp(*store, file.toStdString(), "员工表");
        imp.setUpdateExisting(true);
        imp.check();
        QCOMPARE(imp.counts().update, 1);
        // The callback receives the fraction done, and returning false stops the import, here from
        // one half on. Neither the new phone number nor any added worker may remain.
        QVERIFY_THROWS_EXCEPTION(qu::CancelledError, imp.write(false, [](double done) { return done < 0.5; }));
        QCOMPARE(db.rows("SELECT 姓名, 电话号码 FROM 员工表"), QStringList({"老员工|1"}));
        // The connection goes on working after the stopped copy.
        QCOMPARE(store->query("SELECT count(*) FROM 员工表", {})->text(0, 0), std::string("1"));
    }

    void commandLine()
    {
        PgTempDb db;
        const QString file = dir_.filePath("cli.csv");
        // The third line lacks its 工序. Without --skip-bad that one row keeps the good one out too;
        // with it the good row goes in and the exit code is 0.
        writeFile(file, "型号,工序,单价\nA,裁剪,0.5\nA,,1\n");
        qu::test::RunResult r = qu::test::runTool({"import", "单价表", file, "--server", QString::fromStdString(db.conninfo())},
                                                  QDir::tempPath());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("第 3 行被拒绝 (row refused): “工序”为空"), qPrintable(r.err));
        QCOMPARE(db.scalar("SELECT count(*) FROM 单价表"), QString("0"));
        r = qu::test::runTool({"import", "单价表", file, "--server", QString::fromStdString(db.conninfo()), "--skip-bad"},
                              QDir::tempPath());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(db.rows("SELECT 型号, 工序, 单价 FROM 单价表"), QStringList({"A|裁剪|0.5000"}));
    }

private:
    // Removed with all the CSV files when the test object is destroyed.
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestPgImport)
#include "test_pg_import.moc"
