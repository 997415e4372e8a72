// Exports opened by real spreadsheet programs (one written through the
// running window): LibreOffice and Gnumeric
// convert them to UTF-8 CSV in a UTF-8 locale, which is what a user of
// either program sees; every cell is compared.
#include <QDir>
#include <QFile>
#include <QDateEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>


#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "data/value.h"
#include "export/grid_export.h"
#include "tests/testsupport.h"

namespace {

using Table = QList<QStringList>;

// A wage database file with the three tables.
using Db = qu::test::TempDb;

// Comma-separated values with '"' quoting, as LibreOffice writes them.
Table parseCsv(const QString& text)
{
    Table rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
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

// The first row that differs, empty when the tables are the same.
QString difference(const Table& got, const Table& expected)
{
    for (int r = 0; r < qMax(got.size(), expected.size()); ++r) {
        const QString g = r < got.size() ? got[r].join(" | ") : "<no row>";
        const QString e = r < expected.size() ? expected[r].join(" | ") : "<no row>";
        if (g != e)
            return QString("row %1:\n   got      %2\n   expected %3").arg(r).arg(g, e);
    }
    return {};
}

}  // namespace

// The programs that read the exports back.
enum class Reader { LibreOffice, Gnumeric };

class TestXlsReaders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void priceTable_data() { readers(); }
    void priceTable();
    void priceExportAfterEntryLookups_data() { readers(); }
    void priceExportAfterEntryLookups();
    void monthlySummary_data() { readers(); }
    void monthlySummary();
    void wholeNumbers_data() { readers(); }
    void wholeNumbers();

private:
    static void readers();
    // The sheet of `xls` as the reader of the current test row reads it.
    Table convert(const QString& xls);
    Table convertWithLibreOffice(const QString& xls);
    Table convertWithGnumeric(const QString& xls);
    // What the reader of the current test row shows for `expected`.
    static Table asShown(const Table& expected);
    QProcessEnvironment environment() const;

    QString soffice_;
    QString ssconvert_;
    QTemporaryDir home_;  // the programs' profiles go here, not into the user's
    QTemporaryDir out_;
};

void TestXlsReaders::initTestCase()
{
    soffice_ = QStandardPaths::findExecutable("soffice");
    if (soffice_.isEmpty() && QFile::exists("/usr/bin/soffice"))
        soffice_ = "/usr/bin/soffice";
    ssconvert_ = QStandardPaths::findExecutable("ssconvert");
    QVERIFY(home_.isValid());
    QVERIFY(out_.isValid());
}

void TestXlsReaders::init()
{
    QFETCH(Reader, reader);
    if (reader == Reader::LibreOffice && soffice_.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: run scripts/install-deps.sh --test");
    if (reader == Reader::Gnumeric && ssconvert_.isEmpty())
        QSKIP("Gnumeric (ssconvert) is not installed: run scripts/install-deps.sh --test");
}

void TestXlsReaders::readers()
{
    QTest::addColumn<Reader>("reader");
    QTest::newRow("LibreOffice") << Reader::LibreOffice;
    QTest::newRow("Gnumeric") << Reader::Gnumeric;
}

QProcessEnvironment TestXlsReaders::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_.path());
    env.insert("LC_ALL", "C.UTF-8");
    env.remove("DISPLAY");
    return env;
}

Table TestXlsReaders::convert(const QString& xls)
{
    QFETCH(Reader, reader);
    return reader == Reader::LibreOffice ? convertWithLibreOffice(xls) : convertWithGnumeric(xls);
}

Table TestXlsReaders::convertWithLibreOffice(const QString& xls)
{
    const QString csvDir = out_.filePath("csv");
    QDir().mkpath(csvDir);
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(soffice_, {"--headless", "--norestore", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                       "--outdir", csvDir, xls});
    if (!p.waitForStarted(30000)) {
        qWarning("soffice did not start: %s", qPrintable(p.errorString()));
        return {};
    }
    // The first start builds a profile and is slow.
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
        qWarning("soffice did not finish");
        return {};
    }
    const QString output = QString::fromLocal8Bit(p.readAll());
    const QString csv = csvDir + "/" + QFileInfo(xls).completeBaseName() + ".csv";
    QFile f(csv);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("no CSV from soffice (exit %d): %s", p.exitCode(), qPrintable(output));
        return {};
    }
    return parseCsv(QString::fromUtf8(f.readAll()));
}

Table TestXlsReaders::convertWithGnumeric(const QString& xls)
{
    const QString csv = out_.filePath(QFileInfo(xls).completeBaseName() + ".gnumeric.csv");
    QFile::remove(csv);
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    // What a user sees: numbers as their cells show them, not every binary digit.
    p.start(ssconvert_, {"--export-type=Gnumeric_stf:stf_assistant", "-O", "separator=, format=preserve charset=UTF-8",
                         xls, csv});
    if (!p.waitForStarted(30000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        qWarning("ssconvert did not run: %s", qPrintable(p.errorString()));
        return {};
    }
    // A file without the records Gnumeric needs gives complaints per cell
    // ("excel_get_xf", "File is most likely corrupted") and loses the cells.
    const QString output = QString::fromLocal8Bit(p.readAll());
    if (p.exitCode() != 0 || output.contains("excel_get_xf") || output.contains("corrupt") ||
        output.contains("Invalid font")) {
        qWarning("ssconvert complained (exit %d): %s", p.exitCode(), qPrintable(output));
        return {};
    }
    QFile f(csv);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseCsv(QString::fromUtf8(f.readAll()));
}

Table TestXlsReaders::asShown(const Table& expected)
{
    QFETCH(Reader, reader);
    if (reader == Reader::LibreOffice)
        return expected;
    // Gnumeric takes the code page of an 8-bit text from the cell's font,
    // and in a worksheet whose BOF names no BIFF version the font record has
    // no character set: Gnumeric reads the GBK bytes as Windows-1252 (its
    // own -E option does not change that). It shows the exact GBK bytes of
    // each text as Latin letters, which still tells whether every byte of
    // every text reached the right cell.
    Table shown = expected;
    for (QStringList& row : shown)
        for (QString& cell : row) {
            QStringEncoder gbk("GBK");
            QStringDecoder latin("windows-1252");
            cell = latin.decode(gbk.encode(cell));
            // Gnumeric shows a negative number with a real minus sign.
            static const QRegularExpression negative("^-[0-9]");
            if (negative.match(cell).hasMatch())
                cell.replace(0, 1, QChar(0x2212));
        }
    return shown;
}

void TestXlsReaders::priceTable()
{
    Db db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES"
            " ('T恤-01', '缝纫', 2.5),"
            " ('T恤-01', '锁边', 0.125),"
            " ('夹克', '熨烫', NULL),"
            " ('箱包 A', '裁剪, 二道', 12.3456),"
            " ('杯😀', '包装', 0),"
            " ('书桌', '打磨 \"细\"', 10000)");
    qu::TADOConnection conn;
    conn.open(db.path());
    qu::TADOQuery ds("ADOQuery1_danjia", &conn);
    ds.SQL() << "SELECT * FROM 单价表 ORDER BY _id";
    ds.Open();

    const QString xls = out_.filePath("单价表.xls");
    qu::exportDatasetToXls(&ds, {{"型号", "型号"}, {"工序", "工序"}, {"单价", "单价"}}, xls);
    const Table got = convert(xls);

    const Table expected = {
        {"型号", "工序", "单价"},
        {"T恤-01", "缝纫", "2.5"},
        {"T恤-01", "锁边", "0.125"},
        {"夹克", "熨烫", ""},
        {"箱包 A", "裁剪, 二道", "12.3456"},
        {"杯?", "包装", "0"},
        {"书桌", "打磨 \"细\"", "10000"},
    };
    const QString diff = difference(got, asShown(expected));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// 导出单价表 on the running window after the entry page's model list,
// process list and price lookup: every row of the price table, in table
// order, is in the file the reader opens.
void TestXlsReaders::priceExportAfterEntryLookups()
{
    Db db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES"
            " ('T恤-A01', '裁剪', 0.18), ('衬衫-B30', '缝制', 1.22), ('T恤-A01', '缝制', NULL),"
            " ('衬衫-B30', '裁剪', 0.145)");
    const QByteArray oldHome = qgetenv("HOME");
    QTemporaryDir exportHome;
    qputenv("HOME", exportHome.path().toUtf8());
    {
        qu::test::RunningProgram app(db);
        QVERIFY(app.started());
        qu::TForm1* f = app.form();
        app.focusOn(f->DateTimePicker1);
        app.focusOn(f->RzComboBox3);
        qu::test::typeText(f->RzComboBox3, QStringLiteral("衬"));
        app.focusOn(f->RzComboBox4);
        qu::test::pick(f->RzComboBox4, 0);
        QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("1.22"));
        QTabBar* pages = f->PageControl1->tabBar();
        QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(f->PageControl1->indexOf(f->TabSheet3)).center());
        QVERIFY(f->DBGrid1->isVisible());
        QCOMPARE(qu::test::gridRows(f->DBGrid1).size(), 4);
        QTest::mouseClick(f->Button10, Qt::LeftButton);
        QVERIFY(app.boxes().last().startsWith(QStringLiteral("单价表成功导出到")));
    }
    qputenv("HOME", oldHome);
    const Table got = convert(exportHome.filePath("单价表.xls"));

    const Table expected = {
        {"型号", "工序", "单价"},
        {"T恤-A01", "裁剪", "0.18"},
        {"衬衫-B30", "缝制", "1.22"},
        {"T恤-A01", "缝制", ""},
        {"衬衫-B30", "裁剪", "0.145"},
    };
    const QString diff = difference(got, asShown(expected));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestXlsReaders::monthlySummary()
{
    Db db;
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额) VALUES"
            " ('2017-01-20', '张三', 'T恤-01', '缝纫', 180, 2.5, 450),"
            " ('2017-01-21', '张三', 'T恤-01', '锁边', 70, 0.125, 8.75),"
            " ('2017-01-21', '李四', '夹克', '熨烫', 3, 12.3456, 37.0368),"
            " ('2017-02-03', '张三', 'T恤-01', '缝纫', 10, 2.5, 25),"
            " ('2017-02-04', '王五', '书桌', '打磨', 1, 10000, 10000)");
    qu::TADOConnection conn;
    conn.open(db.path());
    qu::TADOQuery ds("ADOQuery3_tongji", &conn);
    ds.SQL() << "SELECT strftime('%Y-%m', 日期) AS 年月, 姓名, SUM(金额) AS 总金额 FROM 信息表"
             << "WHERE 日期 LIKE ? GROUP BY strftime('%Y-%m', 日期), 姓名"
             << "ORDER BY strftime('%Y-%m', 日期) DESC, 姓名";
    ds.setParameters(QStringList{"%2017%"});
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
    const QString diff = difference(got, asShown(expected));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestXlsReaders::wholeNumbers()
{
    // Quantities are integer cells: RK, and NUMBER beyond RK's 30 bits.
    Db db;
    db.exec("INSERT INTO 信息表 (日期, 姓名, 合格数量, 金额) VALUES"
            " ('2017-01-20', '张三', 180, 450),"
            " ('2017-01-21', '张三', -3, -7.5),"
            " ('2017-01-22', '李四', 536870911, NULL),"
            " ('2017-01-23', '李四', 1000000000, 0.0001),"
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
    const QString diff = difference(got, asShown(expected));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

QTEST_MAIN(TestXlsReaders)
#include "test_xls_readers.moc"
