// Exports opened by a real spreadsheet program: LibreOffice converts them to
// UTF-8 CSV in a UTF-8 locale, which is what a user on such a system sees.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include "data/dataset.h"
#include "data/schema.h"
#include "data/value.h"
#include "export/grid_export.h"

namespace {

using Table = QList<QStringList>;

// A wage database file with the three tables.
class Db {
public:
    // Creates the file and runs the create statement of every table in qu::schema::tables(), so
    // each test starts with empty tables. A failure ends the run through qFatal, since no test
    // could go on without them.
    Db()
    {
        path_ = dir_.filePath("db.mdb");
        if (sqlite3_open(path_.toUtf8().constData(), &db_) != SQLITE_OK)
            qFatal("cannot create the test database");
        for (const auto& t : qu::schema::tables())
            exec(qu::schema::createStatement(t).c_str());
    }
    // The body runs before the members are destroyed, so the connection is closed by the time dir_
    // removes the folder with the file in it.
    ~Db() { sqlite3_close(db_); }
    void exec(const char* sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            // The message is copied into msg before sqlite3_free releases err. err may be null,
            // hence the empty fallback.
            const QByteArray msg = QByteArray("statement failed: ") + sql + ": " + (err ? err : "");
            sqlite3_free(err);
            qFatal("%s", msg.constData());
        }
    }
    const QString& path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
    sqlite3* db_ = nullptr;
};

// Comma-separated values with '"' quoting, as LibreOffice writes them.
Table parseCsv(const QString& text)
{
    Table rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // True once the current row has begun. It keeps a last row that has no line end, while a text
    // that ends in a line end gains no empty row.
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one: "打磨 ""细""" gives 打磨 "细". The lookahead
            // skips the second quote, so it does not close the field.
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == '"') {
            quoted = true;
            any = true;
        } else if (ch == ',') {
            row << field;
            field.clear();
            any = true;
        } else if (ch == '\n' || ch == '\r') {
            // A CR LF pair counts as one line end; without the skip the LF would add a row with
            // one empty field.
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            row << field;
            rows << row;
            row.clear();
            field.clear();
            any = false;
        } else {
            field += ch;
            any = true;
        }
    }
    if (any) {
        row << field;
        rows << row;
    }
    return rows;
}

// Flattens a table to one line per row, so a single QCOMPARE covers the row count, the order and
// each cell, and a failure prints text.
QString dump(const Table& t)
{
    QStringList lines;
    for (const QStringList& r : t)
        lines << r.join(" | ");
    return lines.join('\n');
}

}  // namespace

// Each test fills a Db, opens a dataset on the same file through the program's connection, exports
// it to .xls, has convert() read that back, and compares the result with the cells a user should
// see.
class TestXlsLibreOffice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void priceTable();
    void monthlySummary();
    void wholeNumbers();

private:
    // The sheet of `xls` as LibreOffice reads it.
    Table convert(const QString& xls);

    QString soffice_;
    QTemporaryDir home_;  // LibreOffice's profile goes here, not into the user's
    QTemporaryDir out_;
};

void TestXlsLibreOffice::initTestCase()
{
    soffice_ = QStandardPaths::findExecutable("soffice");
    if (soffice_.isEmpty() && QFile::exists("/usr/bin/soffice"))
        soffice_ = "/usr/bin/soffice";
    // A skip in initTestCase skips the tests that follow too, so a machine without LibreOffice
    // reports a skip and no failure.
    if (soffice_.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: install libreoffice-calc-nogui to run this test");
    QVERIFY(home_.isValid());
    QVERIFY(out_.isValid());
}

// Runs soffice once on the file and parses the CSV it writes. Each failure warns and returns an
// empty table, which then fails the caller's comparison, because the expected tables have at least
// a heading row.
Table TestXlsLibreOffice::convert(const QString& xls)
{
    const QString csvDir = out_.filePath("csv");
    QDir().mkpath(csvDir);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_.path());
    env.insert("LC_ALL", "C.UTF-8");
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The filter options have to agree with parseCsv (commas, double quotes) and with the fromUtf8
    // that decodes the file below.
    p.start(soffice_, {"--headless", "--norestore", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                       "--outdir", csvDir, xls});
    if (!p.waitForStarted(30000)) {
        qWarning("soffice did not start: %s", qPrintable(p.errorString()));
        return {};
    }
    // The first start builds a profile and is slow.
    if (!p.waitForFinished(240000)) {
        // kill() only asks for the end; the wait lets the process be gone before p is destroyed.
        p.kill();
        p.waitForFinished();
        qWarning("soffice did not finish");
        return {};
    }
    const QString output = QString::fromLocal8Bit(p.readAll());
    // The CSV takes the export's base name: 单价表.xls becomes 单价表.csv. The tests share out_, so each
    // needs an export name of its own, or a failed conversion could read an earlier test's result.
    const QString csv = csvDir + "/" + QFileInfo(xls).completeBaseName() + ".csv";
    QFile f(csv);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("no CSV from soffice (exit %d): %s", p.exitCode(), qPrintable(output));
        return {};
    }
    return parseCsv(QString::fromUtf8(f.readAll()));
}

void TestXlsLibreOffice::priceTable()
{
    Db db;
    // Prices are stored as whole ten-thousandths: 25000 is 2.5 and 1250 is 0.125. NULL must come
    // out as an empty cell, while 0 stays "0".
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES"
            " ('T恤-01', '缝纫', 25000),"
            " ('T恤-01', '锁边', 1250),"
            " ('夹克', '熨烫', NULL),"
            " ('箱包 A', '裁剪, 二道', 123456),"
            " ('杯😀', '包装', 0),"
            " ('书桌', '打磨 \"细\"', 100000000)");
    qu::TADOConnection conn;
    conn.open(db.path());
    qu::TADOQuery ds("ADOQuery1_danjia", &conn);
    ds.SQL() << "SELECT * FROM 单价表 ORDER BY _id";
    ds.Open();

    const QString xls = out_.filePath("单价表.xls");
    qu::exportDatasetToXls(&ds, {{"型号", "型号"}, {"工序", "工序"}, {"单价", "单价"}}, xls);
    const Table got = convert(xls);

    // The emoji, two UTF-16 units, is expected as a single "?". The comma and the quotes inside
    // cells must survive both the export and the CSV quoting.
    const Table expected = {
        {"型号", "工序", "单价"},
        {"T恤-01", "缝纫", "2.5"},
        {"T恤-01", "锁边", "0.125"},
        {"夹克", "熨烫", ""},
        {"箱包 A", "裁剪, 二道", "12.3456"},
        {"杯?", "包装", "0"},
        {"书桌", "打磨 \"细\"", "10000"},
    };
    QCOMPARE(dump(got), dump(expected));
}

void TestXlsLibreOffice::monthlySummary()
{
    Db db;
    // 张三 has two rows in January, 4500000 + 87500 = 4587500, which must show as 458.75; his
    // February row has to stay a group of its own.
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额) VALUES"
            " ('2017-01-20', '张三', 'T恤-01', '缝纫', 180, 25000, 4500000),"
            " ('2017-01-21', '张三', 'T恤-01', '锁边', 70, 1250, 87500),"
            " ('2017-01-21', '李四', '夹克', '熨烫', 3, 123456, 370368),"
            " ('2017-02-03', '张三', 'T恤-01', '缝纫', 10, 25000, 250000),"
            " ('2017-02-04', '王五', '书桌', '打磨', 1, 100000000, 100000000)");
    qu::TADOConnection conn;
    conn.open(db.path());
    qu::TADOQuery ds("ADOQuery3_tongji", &conn);
    ds.SQL() << "SELECT strftime('%Y-%m', 日期) AS 年月, 姓名, SUM(金额) AS 总金额 FROM 信息表"
             << "WHERE 日期 LIKE ? GROUP BY strftime('%Y-%m', 日期), 姓名"
             << "ORDER BY strftime('%Y-%m', 日期) DESC, 姓名";
    ds.setParameters(QStringList{"%2017%"});
    // A SUM column has no declared type in SQLite, so the dataset is told that these integers are
    // scaled decimals.
    ds.setKindHint("总金额", qu::FieldKind::Decimal, qu::schema::kDecimalScale);
    ds.Open();

    const QString xls = out_.filePath("月工资汇总表.xls");
    qu::exportDatasetToXls(&ds, {{"年月", "年月"}, {"姓名", "姓名"}, {"总金额", "总金额"}}, xls);
    const Table got = convert(xls);

    // 姓名 in code point order: 张 (U+5F20) < 李 (U+674E) < 王 (U+738B).
    const Table expected = {
        {"年月", "姓名", "总金额"},
        {"2017-02", "张三", "25"},
        {"2017-02", "王五", "10000"},
        {"2017-01", "张三", "458.75"},
        {"2017-01", "李四", "37.0368"},
    };
    QCOMPARE(dump(got), dump(expected));
}

void TestXlsLibreOffice::wholeNumbers()
{
    // Quantities are integer cells: RK, and NUMBER beyond RK's 30 bits.
    Db db;
    // 536870911 is 2^29 - 1, the largest signed 30-bit value, and 1000000000 lies beyond it, so
    // both cell forms are used. The amount 1 checks the smallest step, 0.0001, and -75000 a
    // negative fraction, -7.5.
    db.exec("INSERT INTO 信息表 (日期, 姓名, 合格数量, 金额) VALUES"
            " ('2017-01-20', '张三', 180, 4500000),"
            " ('2017-01-21', '张三', -3, -75000),"
            " ('2017-01-22', '李四', 536870911, NULL),"
            " ('2017-01-23', '李四', 1000000000, 1),"
            " ('2017-01-24', '王五', NULL, 0)");
    qu::TADOConnection conn;
    conn.open(db.path());
    qu::TADOQuery ds("ADOQuery2_xinxi", &conn);
    ds.SQL() << "SELECT * FROM 信息表 ORDER BY _id";
    ds.Open();

    const QString xls = out_.filePath("明细.xls");
    qu::exportDatasetToXls(&ds, {{"日期", "日期"}, {"姓名", "姓名"}, {"合格数量", "合格数量"}, {"金额", "金额"}}, xls);
    const Table got = convert(xls);

    const Table expected = {
        {"日期", "姓名", "合格数量", "金额"},
        {"2017-01-20", "张三", "180", "450"},
        {"2017-01-21", "张三", "-3", "-7.5"},
        {"2017-01-22", "李四", "536870911", ""},
        {"2017-01-23", "李四", "1000000000", "0.0001"},
        {"2017-01-24", "王五", "", "0"},
    };
    QCOMPARE(dump(got), dump(expected));
}

// The export and the conversion need no widgets, so a core application without a display is
// enough.
QTEST_GUILESS_MAIN(TestXlsLibreOffice)
#include "test_xls_libreoffice.moc"
