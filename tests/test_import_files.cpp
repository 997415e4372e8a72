// Importing files that other programs wrote: workbooks made at test time by
// openpyxl, LibreOffice and Gnumeric, CSV files in GBK and in UTF-8 with a
// byte-order mark, the program's own exports, and Access files read against
// mdb-export. The rows in the database afterwards (read through a second
// connection) are the rows the writer was given, exactly.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "data/dataset.h"
#include "data/importer.h"
#include "data/schema.h"
#include "data/sheet_reader.h"
#include "data/store.h"
#include "data/wage_settlement.h"
#include "export/grid_export.h"
#include "tests/testsupport.h"
#include "tests/tool_runner.h"

namespace {

using Db = qu::test::TempDb;

// The rows every writer is given: prices with the other program's title
// 工价, records with 件数 for 合格数量, dates as date cells and as texts,
// empty price and amount cells (looked up, computed), a blank remark.
const char kWriter[] = R"PY(
import csv, datetime, sys
kind, out = sys.argv[1], sys.argv[2]
prices = [["型号", "工序", "工价"],
          ["T恤-01", "锁边", 0.125],
          ["T恤-01", "缝纫", 1.2345],
          ['夹克 "冬"', "熨烫, 二道", 12],
          ["箱包A", "包装", 0.5]]
records = [["日期", "姓名", "型号", "工序", "件数", "单价", "金额", "备注"],
           [datetime.date(2024, 1, 5), "张三", "T恤-01", "锁边", 3, 0.125, 0.375, "加急"],
           ["2024-01-06", "李四", "T恤-01", "缝纫", 7, None, None, None],
           [datetime.date(2023, 12, 31), "王五", '夹克 "冬"', "熨烫, 二道", 2, 12, 24, None],
           ["2024/2/29", "赵六", "箱包A", "包装", 10, 0.5, None, "返工，第二次"]]
if kind == "xlsx":
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "单价表"
    for r in prices: ws.append(r)
    ws = wb.create_sheet("信息表")
    for r in records: ws.append(r)
    for row in ws.iter_rows(min_row=2, max_col=1):
        for c in row:
            if isinstance(c.value, datetime.date): c.number_format = "yyyy-mm-dd"
    wb.save(out)
else:
    enc = {"gbk": "gbk", "bom": "utf-8-sig"}[kind]
    with open(out, "w", newline="", encoding=enc) as f:
        w = csv.writer(f)
        for r in records:
            w.writerow(["" if v is None else (v.isoformat() if isinstance(v, datetime.date) else v) for v in r])
)PY";

const QStringList kPrices = {"T恤-01|锁边|0.125", "T恤-01|缝纫|1.2345", "夹克 \"冬\"|熨烫, 二道|12", "箱包A|包装|0.5"};
const QStringList kRecords = {
    "2024-01-05|张三|T恤-01|锁边|3|0.125|0.375|加急",
    "2024-01-06|李四|T恤-01|缝纫|7|1.2345|8.642|NULL",  // 7 x 1.2345 = 8.6415, shown to three places
    "2023-12-31|王五|夹克 \"冬\"|熨烫, 二道|2|12|24|NULL",
    "2024-02-29|赵六|箱包A|包装|10|0.5|5|返工，第二次",
};
const char kPriceRows[] = "SELECT 型号, 工序, 单价 FROM 单价表 ORDER BY _id";
const char kRecordRows[] = "SELECT 日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注 FROM 信息表 ORDER BY _id";

// The bytes of a database file, read by another process: closing a file of
// our own on it would drop this process's locks on the database, which the
// second connection relies on.
QByteArray fileBytes(const QString& path)
{
    QProcess p;
    p.start("cat", {path});
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Imports `path` into `table` of `db` through the data layer, as the dialog
// does; returns the counts or fails the test.
qu::ImportCounts importInto(Db& db, const QString& path, const std::string& table, bool accept = false,
                            const std::string& sheet = {})
{
    auto store = qu::openSqliteStore(db.path().toStdString());
    store->startWriting();
    qu::Importer imp(*store, path.toStdString(), table);
    if (!sheet.empty()) {
        const auto& names = imp.sheets();
        const auto it = std::find(names.begin(), names.end(), sheet);
        if (it == names.end()) return {};
        imp.chooseSheet(int(it - names.begin()));
    }
    imp.check();
    return imp.write(accept);
}

}  // namespace

class TestImportFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void workbooks_data();
    void workbooks();
    void csvEncodings_data();
    void csvEncodings();
    void ownExports();
    void jetTables_data();
    void jetTables();
    void refusals();
    void cancelledWriteLeavesFileAlone();
    void fullDiskWritesNothing();
    void existingRows();
    void wrongKindOfFile_data();
    void wrongKindOfFile();
    void columnMatching();
    void dates_data();
    void dates();
    void commandLine();

private:
    // Runs a program with its own HOME; false (with a warning) when it fails.
    bool run(const QString& program, const QStringList& args, int timeoutMs = 240000);
    QString makeWorkbook();  // the openpyxl workbook, made once
    void seedPrices(Db& db);
    QString manyRecords(int n);  // a CSV file of `n` good records

    QTemporaryDir home_, out_;
    QString python_, soffice_, ssconvert_, mdbExport_;
    QString workbook_;
};

void TestImportFiles::initTestCase()
{
    QVERIFY(home_.isValid() && out_.isValid());
    python_ = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : QStandardPaths::findExecutable("python3");
    soffice_ = QStandardPaths::findExecutable("soffice");
    ssconvert_ = QStandardPaths::findExecutable("ssconvert");
    mdbExport_ = QStandardPaths::findExecutable("mdb-export");
    QFile script(out_.filePath("writer.py"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(kWriter);
}

bool TestImportFiles::run(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_.path());
    env.insert("LC_ALL", "C.UTF-8");
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(30000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        qWarning("%s did not run", qPrintable(program));
        return false;
    }
    const QString output = QString::fromUtf8(p.readAll());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed (%d): %s", qPrintable(program), p.exitCode(), qPrintable(output));
        return false;
    }
    return true;
}

QString TestImportFiles::makeWorkbook()
{
    if (workbook_.isEmpty() && run(python_, {out_.filePath("writer.py"), "xlsx", out_.filePath("openpyxl.xlsx")}))
        workbook_ = out_.filePath("openpyxl.xlsx");
    return workbook_;
}

void TestImportFiles::seedPrices(Db& db)
{
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('T恤-01', '锁边', 0.125), ('T恤-01', '缝纫', 1.2345),"
            " ('夹克 \"冬\"', '熨烫, 二道', 12), ('箱包A', '包装', 0.5)");
}

// Writers of the workbook: openpyxl itself, then LibreOffice and Gnumeric
// saving it again in their own .xlsx and .xls.
enum class Writer { Openpyxl, LibreXlsx, LibreXls, GnumericXlsx, GnumericXls };
Q_DECLARE_METATYPE(Writer)

void TestImportFiles::workbooks_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::newRow("openpyxl .xlsx") << Writer::Openpyxl;
    QTest::newRow("LibreOffice .xlsx") << Writer::LibreXlsx;
    QTest::newRow("LibreOffice .xls") << Writer::LibreXls;
    QTest::newRow("Gnumeric .xlsx") << Writer::GnumericXlsx;
    QTest::newRow("Gnumeric .xls") << Writer::GnumericXls;
}

void TestImportFiles::workbooks()
{
    QFETCH(Writer, writer);
    if (!QFileInfo::exists(python_) || !QFileInfo::exists("/usr/lib/python3/dist-packages/openpyxl"))
        QSKIP("python3-openpyxl is not installed: run scripts/install-deps.sh --test");
    const bool libre = writer == Writer::LibreXlsx || writer == Writer::LibreXls;
    const bool gnumeric = writer == Writer::GnumericXlsx || writer == Writer::GnumericXls;
    if (libre && soffice_.isEmpty()) QSKIP("LibreOffice (soffice) is not installed: run scripts/install-deps.sh --test");
    if (gnumeric && ssconvert_.isEmpty()) QSKIP("Gnumeric (ssconvert) is not installed: run scripts/install-deps.sh --test");
    const QString source = makeWorkbook();
    QVERIFY(!source.isEmpty());
    QString file = source;
    const QString ext = (writer == Writer::LibreXls || writer == Writer::GnumericXls) ? "xls" : "xlsx";
    if (libre) {
        const QString dir = out_.filePath("libre-" + ext);
        QDir().mkpath(dir);
        QVERIFY(run(soffice_, {"--headless", "--norestore", "--convert-to", ext, "--outdir", dir, source}));
        file = dir + "/openpyxl." + ext;
    } else if (gnumeric) {
        file = out_.filePath("gnumeric." + ext);
        QVERIFY(run(ssconvert_, {"-T", ext == "xls" ? "Gnumeric_Excel:excel_biff8" : "Gnumeric_Excel:xlsx2", source, file}));
    }
    QVERIFY2(QFileInfo::exists(file), qPrintable(file));

    Db db;
    const qu::ImportCounts prices = importInto(db, file, "单价表", false, "单价表");
    QCOMPARE(prices.add, 4);
    QCOMPARE(db.rows(kPriceRows), kPrices);
    const qu::ImportCounts records = importInto(db, file, "信息表", false, "信息表");
    QCOMPARE(records.add, 4);
    QCOMPARE(db.rows(kRecordRows), kRecords);
}

void TestImportFiles::csvEncodings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("GBK, as a Chinese Excel saves it") << "gbk";
    QTest::newRow("UTF-8 with a byte-order mark") << "bom";
    QTest::newRow("UTF-8 from LibreOffice") << "libre";
}

void TestImportFiles::csvEncodings()
{
    QFETCH(QString, kind);
    QString file = out_.filePath(kind + ".csv");
    if (kind == "libre") {
        if (soffice_.isEmpty()) QSKIP("LibreOffice (soffice) is not installed: run scripts/install-deps.sh --test");
        const QString source = makeWorkbook();
        QVERIFY(!source.isEmpty());
        // LibreOffice writes the first sheet; a copy holding only the records.
        const QString dir = out_.filePath("libre-csv");
        QDir().mkpath(dir);
        QVERIFY(run(python_, {"-c", "import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1]); wb.remove(wb['单价表']); "
                                    "wb.save(sys.argv[2])", source, dir + "/records.xlsx"}));
        QVERIFY(run(soffice_, {"--headless", "--norestore", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                               "--outdir", dir, dir + "/records.xlsx"}));
        file = dir + "/records.csv";
    } else {
        QVERIFY(run(python_, {out_.filePath("writer.py"), kind, file}));
    }
    const QByteArray bytes = fileBytes(file);
    if (kind == "gbk") QVERIFY(bytes.contains(QByteArray("\xd5\xc5\xc8\xfd")));  // 张三 in GBK
    if (kind == "bom") QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    Db db;
    seedPrices(db);
    QCOMPARE(importInto(db, file, "信息表").add, 4);
    QCOMPARE(db.rows(kRecordRows), kRecords);
}

void TestImportFiles::ownExports()
{
    // The price table exported by the program and imported into another
    // database; the monthly summary read back cell by cell.
    Db from;
    from.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('T恤-01', '缝纫', 2.5), ('T恤-01', '锁边', 0.125),"
              " ('箱包 A', '裁剪, 二道', 12.3456), ('书桌', '打磨 \"细\"', 10000), ('杯', '包装', 0)");
    from.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额) VALUES"
              " ('2017-01-20', '张三', 'T恤-01', '缝纫', 180, 2.5, 450), ('2017-01-21', '李四', '箱包 A', '裁剪, 二道', 3, 12.3456, 37.0368)");
    qu::TADOConnection conn;
    conn.open(from.path());
    qu::TADOQuery prices("ADOQuery1_danjia", &conn);
    prices.SQL() << "SELECT * FROM 单价表 ORDER BY _id";
    prices.Open();
    const QString priceXls = out_.filePath("单价表.xls");
    qu::exportDatasetToXls(&prices, {{"型号", "型号"}, {"工序", "工序"}, {"单价", "单价"}}, priceXls);
    Db to;
    QCOMPARE(importInto(to, priceXls, "单价表").add, 5);
    QCOMPARE(to.rows(kPriceRows), from.rows(kPriceRows));

    qu::TADOQuery summary("ADOQuery3_tongji", &conn);
    summary.SQL() << "SELECT strftime('%Y-%m', 日期) AS 年月, 姓名, SUM(金额) AS 总金额 FROM 信息表"
                  << "GROUP BY 1, 2 ORDER BY 2 DESC";
    summary.setKindHint("总金额", qu::FieldKind::Decimal, qu::schema::kDecimalScale);
    summary.Open();
    const QString summaryXls = out_.filePath("月工资汇总表.xls");
    qu::exportDatasetToXls(&summary, {{"年月", "年月"}, {"姓名", "姓名"}, {"总金额", "总金额"}}, summaryXls);
    auto reader = qu::openSheetFile(summaryXls.toStdString());
    reader->openSheet(0);
    QStringList got;
    qu::SheetRow row;
    while (reader->nextRow(&row)) {
        QStringList cells;
        for (const qu::SheetCell& c : row) cells << QString::fromStdString(c.text);
        got << cells.join('|');
    }
    QCOMPARE(got, QStringList({"年月|姓名|总金额", "2017-01|李四|37.0368", "2017-01|张三|450"}));
    // Not a table of the database: the import names the columns it misses.
    auto store = qu::openSqliteStore(to.path().toStdString());
    qu::Importer imp(*store, summaryXls.toStdString(), "信息表");
    QVERIFY(QString::fromStdString(imp.matchProblem()).contains("“日期”"));
    QVERIFY_THROWS_EXCEPTION(qu::DatabaseError, imp.check());
}

void TestImportFiles::jetTables_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    for (const char* t : {"Order Details", "Orders", "Products", "Shippers", "Customers", "Suppliers", "Umsätze"})
        QTest::newRow(qPrintable(QString("Jet 3 ") + t)) << "nwind-jet3.mdb" << QString(t);
    QTest::newRow("Jet 4 DateTest") << "datetest-jet4.mdb" << "DateTest";
}

void TestImportFiles::jetTables()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    const QString dir = QDir(QStringLiteral(QUENLOW_JET_FIXTURES)).absolutePath();
    if (!QFileInfo::exists(dir + "/" + file))
        QSKIP(qPrintable("the Jet sample files are not there (" + dir + "): nothing to read"));
    if (mdbExport_.isEmpty()) QSKIP("mdb-export (mdbtools) is not installed: run scripts/install-deps.sh --test");
    const QString path = dir + "/" + file;
    QProcess p;
    p.start(mdbExport_, {"-T", "%Y-%m-%d %H:%M:%S", "-D", "%Y-%m-%d", path, table});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    const QString csv = out_.filePath("mdb-export.csv");
    writeFile(csv, p.readAllStandardOutput());

    auto reader = qu::openSheetFile(path.toStdString());
    const std::vector<std::string> names = reader->sheets();
    const auto it = std::find(names.begin(), names.end(), table.toStdString());
    QVERIFY(it != names.end());
    reader->openSheet(int(it - names.begin()));
    auto expected = qu::openCsvFile(csv.toStdString());
    expected->openSheet(0);
    qu::SheetRow got, want;
    int64_t rows = 0;
    while (expected->nextRow(&want)) {
        QVERIFY2(reader->nextRow(&got), qPrintable(QString("row %1 missing").arg(rows + 1)));
        ++rows;
        QCOMPARE(got.size(), want.size());
        for (size_t c = 0; c < want.size(); ++c)
            QVERIFY2(got[c].text == want[c].text,
                     qPrintable(QString("row %1 column %2: got %3, mdb-export %4")
                                    .arg(rows).arg(c).arg(QString::fromStdString(got[c].text), QString::fromStdString(want[c].text))));
    }
    QVERIFY(!reader->nextRow(&got));
    QVERIFY(rows > 1);
}

void TestImportFiles::refusals()
{
    Db db;
    seedPrices(db);
    const QString file = out_.filePath("bad.csv");
    writeFile(file, "日期,姓名,型号,工序,数量,金额\n"
                    "2024-03-01,张三,T恤-01,锁边,4,0.5\n"
                    "2024-02-30,张三,T恤-01,锁边,1,\n"        // no such day
                    "2024-03-02,,T恤-01,锁边,1,\n"            // no name
                    "2024-03-02,李四,T恤-01,钉扣,1,\n"        // step unknown to 单价表
                    "2024-03-02,李四,T恤-01,锁边,2.5,\n"      // not a whole quantity
                    "2024-03-03,李四,T恤-01,锁边,2,0.3\n"     // amount differs from 2 x 0.125
                    "2024-03-03,王五,T恤-01,缝纫,3,3.7035\n"   // the exact product is taken too
                    "2024-02-29,王五,T恤-01,缝纫,1,\n");        // February is closed
    auto store = qu::openSqliteStore(db.path().toStdString());
    store->startWriting();  // brings the file to the program's format first
    db.exec("INSERT INTO 结账月份 (年月, 结账时间, 结账人) VALUES ('2024-02', '2024-03-01 08:00:00', '会计')");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray before = fileBytes(db.path());
    qu::Importer imp(*store, file.toStdString(), "信息表");
    imp.check();
    QCOMPARE(imp.counts().add, 2);
    QCOMPARE(imp.counts().refused, 6);
    QStringList reasons;
    for (const qu::CheckedRow& r : imp.refusals()) reasons << QString("%1 %2").arg(r.number).arg(QString::fromStdString(r.reason));
    QCOMPARE(reasons, QStringList({"3 “日期”不是有效的日期：2024-02-30", "4 “姓名”为空",
                                   "5 单价表中没有型号“T恤-01”的工序“钉扣”", "6 “合格数量”不是整数：2.5",
                                   "7 “金额”0.3 与合格数量×单价 0.25 不符", "9 2024-02 已结账，不能导入该月的记录"}));
    // Nothing is written until the refusals are accepted.
    QVERIFY_THROWS_EXCEPTION(qu::DatabaseError, imp.write(false));
    QCOMPARE(fileBytes(db.path()), before);
    QCOMPARE(db.scalar("SELECT count(*) FROM 信息表"), QString("0"));
    // The list of refusals opens in a spreadsheet: UTF-8 with a mark.
    const std::string list = imp.refusalsCsv();
    QVERIFY(QString::fromStdString(list).startsWith(QString::fromUtf8("\xEF\xBB\xBF行号,原因,日期,姓名")));
    QVERIFY(QString::fromStdString(list).contains("5,单价表中没有型号“T恤-01”的工序“钉扣”,2024-03-02,李四,T恤-01,钉扣,1,"));
    // Another copy closes March between the check and the write: the write
    // finds it inside its own transaction and stores nothing.
    qu::closeMonth(*qu::openSqliteStore(db.path().toStdString()), "2024-03", "会计");
    try {
        imp.write(true);
        QFAIL("an import into a month closed since its check went through");
    } catch (const qu::ClosedMonthError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith("2024-03 已结账"), e.what());
    }
    QCOMPARE(db.scalar("SELECT count(*) FROM 信息表"), QString("0"));
    qu::reopenMonth(*store, "2024-03", "会计");
    QCOMPARE(imp.write(true).add, 2);
    QCOMPARE(db.rows(kRecordRows), QStringList({"2024-03-01|张三|T恤-01|锁边|4|0.125|0.5|NULL",
                                                "2024-03-03|王五|T恤-01|缝纫|3|1.2345|3.7035|NULL"}));
}

void TestImportFiles::cancelledWriteLeavesFileAlone()
{
    Db db;
    seedPrices(db);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const QString file = manyRecords(20000);
    auto store = qu::openSqliteStore(db.path().toStdString());
    store->startWriting();  // brings the file to the program's format first
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray before = fileBytes(db.path());
    qu::Importer imp(*store, file.toStdString(), "信息表");
    imp.check();
    QCOMPARE(imp.counts().add, 20000);
    double seen = 0;
    QVERIFY_THROWS_EXCEPTION(qu::CancelledError, imp.write(false, [&](double done) {
                                 seen = done;
                                 return done < 0.5;
                             }));
    QVERIFY(seen >= 0.5 && seen < 1);
    store.reset();
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    QCOMPARE(fileBytes(db.path()), before);
    QCOMPARE(db.scalar("SELECT count(*) FROM 信息表"), QString("0"));
    // Stopping the check stops before anything is written, too.
    auto again = qu::openSqliteStore(db.path().toStdString());
    qu::Importer second(*again, file.toStdString(), "信息表");
    QVERIFY_THROWS_EXCEPTION(qu::CancelledError, second.check([](double) { return false; }));
    QVERIFY(!second.checked());
}

QString TestImportFiles::manyRecords(int n)
{
    QString csv = "日期,姓名,型号,工序,数量\n";
    for (int i = 0; i < n; ++i) csv += QString("2024-03-%1,工人%2,T恤-01,锁边,%3\n").arg(i % 28 + 1).arg(i % 50).arg(i % 9 + 1);
    const QString file = out_.filePath(QString("many%1.csv").arg(n));
    writeFile(file, csv.toUtf8());
    return file;
}

// A disk that fills up during the write: neither records nor history rows
// stay, and the failure says why.
void TestImportFiles::fullDiskWritesNothing()
{
    qu::test::FullDisk disk(2048);
    if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
    Db db(disk.path());
    seedPrices(db);
    auto store = qu::openSqliteStore(db.path().toStdString());
    store->startWriting();
    store->insertRow("信息表", {"日期", "姓名"}, {qu::Value::text("2024-03-01"), qu::Value::text("先前")});
    qu::Importer imp(*store, manyRecords(20000).toStdString(), "信息表");
    imp.check();
    QCOMPARE(imp.counts().add, 20000);
    try {
        imp.write(false);
        QFAIL("the import was written on a full disk");
    } catch (const qu::StorageError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("磁盘空间已满"), e.what());
    }
    QCOMPARE(db.rows("SELECT 姓名 FROM 信息表"), QStringList{"先前"});
    QCOMPARE(db.rows("SELECT 姓名 FROM 修改记录"), QStringList{"先前"});
}

void TestImportFiles::existingRows()
{
    // A price pair or an employee already stored: the same values are left
    // alone; other values are skipped or, when asked, changed; the same pair
    // twice in the file is refused.
    Db db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('T恤-01', '锁边', 0.125), ('T恤-01', '缝纫', 1)");
    db.exec("INSERT INTO 员工表 (姓名, 工号, 电话号码, 住址) VALUES ('张三', 'A01', '13800000000', '一村')");
    const QString prices = out_.filePath("prices.csv");
    writeFile(prices, "型号,工序,单价\nT恤-01,锁边,0.125\nT恤-01,缝纫,1.5\n裤,锁边,0.3\n裤,锁边,0.4\n");
    const QString people = out_.filePath("people.csv");
    writeFile(people, "姓名,手机,地址,工号\n张三,13900000000,,A01\n李四,13700000000,二村,\n");
    for (bool update : {false, true}) {
        auto store = qu::openSqliteStore(db.path().toStdString());
        store->startWriting();
        qu::Importer imp(*store, prices.toStdString(), "单价表");
        imp.setUpdateExisting(update);
        imp.check();
        QStringList verdicts;
        for (const qu::CheckedRow& r : imp.preview()) verdicts << QString::fromUtf8(qu::verdictText(r.verdict));
        QCOMPARE(verdicts, QStringList({"已有相同", update ? "更新" : "已有，跳过", "新增", "拒绝"}));
        QCOMPARE(QString::fromStdString(imp.preview()[3].reason), QString("与第 4 行的型号、工序相同"));
        if (!update) continue;
        imp.write(true);
        QCOMPARE(db.rows(kPriceRows), QStringList({"T恤-01|锁边|0.125", "T恤-01|缝纫|1.5", "裤|锁边|0.3"}));
        qu::Importer staff(*store, people.toStdString(), "员工表");
        staff.setUpdateExisting(true);
        staff.check();
        QCOMPARE(staff.counts().update, 1);
        QCOMPARE(staff.counts().add, 1);
        staff.write(false);
        // An empty cell keeps what is stored (张三's address).
        QCOMPARE(db.rows("SELECT 姓名, 工号, 电话号码, 住址 FROM 员工表 ORDER BY _id"),
                 QStringList({"张三|A01|13900000000|一村", "李四|NULL|13700000000|二村"}));
    }
}

void TestImportFiles::wrongKindOfFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("a CSV text named .xlsx") << "prices.xlsx" << QByteArray("型号,工序,单价\nA,B,1\n")
                                             << "扩展名表明它是Excel 工作簿 (.xlsx)，但它的内容是CSV 文本 (.csv)";
    QTest::newRow("a zip named .csv") << "prices.csv" << QByteArray("PK\x03\x04\x14\0\0\0", 8)
                                       << "扩展名表明它是CSV 文本 (.csv)，但它的内容是Excel 工作簿 (.xlsx)";
    QTest::newRow("a zip that is no workbook") << "other.xlsx" << QByteArray()
                                                << "是 zip 压缩包，但不是 Excel 工作簿";
    QTest::newRow("a picture named .xls") << "prices.xls" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                           << "不是可导入的文件";
    QTest::newRow("an empty file") << "empty.csv" << QByteArray("") << "是空的";
    QTest::newRow("a damaged Access file") << "old.mdb"
                                            << QByteArray("\0\x01\0\0Standard Jet DB\0\0\0\0\0", 24)
                                            << "无法读取 Access 数据库";
}

void TestImportFiles::wrongKindOfFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString file = out_.filePath(name);
    if (name == "other.xlsx") {
        // A real zip holding something else.
        QVERIFY(run(python_, {"-c", "import zipfile,sys; zipfile.ZipFile(sys.argv[1],'w').writestr('a.txt','x')", file}));
    } else {
        writeFile(file, bytes);
    }
    Db db;
    auto store = qu::openSqliteStore(db.path().toStdString());
    try {
        qu::Importer imp(*store, file.toStdString(), "单价表");
        QFAIL("the file was taken");
    } catch (const qu::DatabaseError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
    }
}

void TestImportFiles::columnMatching()
{
    // Titles match by the program's names and the usual other words,
    // blanks, case and a unit in parentheses aside; the user changes a
    // match; the exact name wins over another word.
    const QString file = out_.filePath("titles.csv");
    writeFile(file, "Remark, 数量 ,合格数量,工价（元）,款号,工序名称,员工姓名,生产日期：\n"
                    "x,1,2,0.125,T恤-01,锁边,张三,2024-05-01\n");
    Db db;
    seedPrices(db);
    auto store = qu::openSqliteStore(db.path().toStdString());
    store->startWriting();
    qu::Importer imp(*store, file.toStdString(), "信息表");
    // 日期 姓名 型号 工序 合格数量 单价 金额 备注
    QCOMPARE(imp.matches(), std::vector<int>({7, 6, 4, 5, 2, 3, -1, -1}));
    imp.setMatch(7, 0);  // 备注 from the column "Remark"
    imp.setMatch(4, 1);  // 合格数量 from 数量 after all
    imp.check();
    QCOMPARE(imp.counts().add, 1);
    imp.write(false);
    QCOMPARE(db.rows(kRecordRows), QStringList({"2024-05-01|张三|T恤-01|锁边|1|0.125|0.125|x"}));
    imp.setMatch(0, -1);
    QCOMPARE(QString::fromStdString(imp.matchProblem()), QString("文件中找不到“日期”列，请为它选择文件中的列"));
    imp.setMatch(0, 2);
    imp.setMatch(4, 2);
    QCOMPARE(QString::fromStdString(imp.matchProblem()), QString("“日期”和“合格数量”选了同一列"));
}

void TestImportFiles::dates_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("date");
    const int text = int(qu::SheetCell::Kind::Text), number = int(qu::SheetCell::Kind::Number),
              jet = int(qu::SheetCell::Kind::Date);
    QTest::newRow("ISO") << text << "2024-01-05" << "2024-01-05";
    QTest::newRow("slashes, no zeros") << text << "2024/1/5" << "2024-01-05";
    QTest::newRow("Chinese") << text << "2024年1月5日" << "2024-01-05";
    QTest::newRow("with a time") << text << "2024-01-05 13:30:00" << "2024-01-05";
    QTest::newRow("leap day") << text << "2024-02-29" << "2024-02-29";
    QTest::newRow("no leap day") << text << "2023-02-29" << "";
    QTest::newRow("two-digit year") << text << "24-1-5" << "";
    QTest::newRow("words") << text << "明天" << "";
    QTest::newRow("serial") << number << "45296" << "2024-01-05";
    QTest::newRow("serial with a time") << number << "45296.75" << "2024-01-05";
    QTest::newRow("serial before March 1900") << number << "59" << "1900-02-28";
    QTest::newRow("the day that never was") << number << "60" << "";
    QTest::newRow("serial as text") << text << "45296" << "2024-01-05";
    QTest::newRow("Jet date") << jet << "2021-12-02 00:00:00" << "2021-12-02";
}

void TestImportFiles::dates()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, date);
    const qu::SheetCell cell = qu::SheetCell::of(qu::SheetCell::Kind(kind), text.toStdString());
    QCOMPARE(QString::fromStdString(qu::importDate(cell)), date);
}

void TestImportFiles::commandLine()
{
    Db db;
    seedPrices(db);
    const QString file = out_.filePath("cli.csv");
    writeFile(file, "日期,姓名,型号,工序,数量\n2024-03-01,张三,T恤-01,锁边,4\n2024-03-02,李四,裤,锁边,1\n");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray before = fileBytes(db.path());
    qu::test::RunResult r = qu::test::runTool({"import", "信息表", file, db.dir()}, db.dir());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("第 3 行被拒绝 (row refused): 单价表中没有型号“裤”的工序“锁边”"), qPrintable(r.err));
    QVERIFY2(r.err.contains("没有写入任何内容"), qPrintable(r.err));
    QCOMPARE(db.scalar("SELECT count(*) FROM 信息表"), QString("0"));
    QCOMPARE(fileBytes(db.path()), before);
    r = qu::test::runTool({"import", "信息表", file, "--skip-bad"}, db.dir());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("新增 1 行"), qPrintable(r.out));
    QCOMPARE(db.rows(kRecordRows), QStringList({"2024-03-01|张三|T恤-01|锁边|4|0.125|0.5|NULL"}));
    r = qu::test::runTool({"import", "工资表", file}, db.dir());
    QCOMPARE(r.exitCode, 2);
    r = qu::test::runTool({"import", "单价表", out_.filePath("missing.csv"), db.dir()}, db.dir());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("无法打开文件"), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestImportFiles)
#include "test_import_files.moc"
