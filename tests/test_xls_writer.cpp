// The spreadsheet file byte by byte: the records of the writer, and whole
// exports of datasets read from a real database file.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

#include "data/dataset.h"
#include "data/schema.h"
#include "data/value.h"
#include "export/grid_export.h"
#include "tests/testsupport.h"
#include "export/xls_writer.h"

using qu::XlsWriter;

namespace {

// Bytes from hex digits; blanks between them are only for reading.
QByteArray hex(const char* digits)
{
    // fromHex() skips characters that are not hex digits, so the literals may be grouped into
    // words without changing the bytes they stand for.
    return QByteArray::fromHex(QByteArray(digits));
}

// QCOMPARE prints these strings when they differ, so a failure shows both records as two-digit
// groups that can be read side by side.
QString spaced(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// A macro and not a function, so that a failed QCOMPARE returns from the test itself and reports
// the line of the test.
#define COMPARE_BYTES(actual, expected) QCOMPARE(spaced(actual), spaced(expected))

// Every word of a record is low byte first: id 0x0809, length 8, then four data words. The first
// data word is the version, zero here, and the second, 0x0010, marks a worksheet.
const char* const kBof = "0908 0800 0000 1000 0000 0000";
// Id 0x0042, length 2, and the data word a8 03, which is 0x03A8 = 936, the GBK code page in which
// the label texts are encoded.
const char* const kCodepage936 = "4200 0200 a803";
const char* const kEof = "0a00 0000";
// 10 pt Arial, and one XF (font 0, General, locked) per format index 0 to 23.
const char* const kFont = "3100 0a00 c800 0000 05 417269616c";
const char* const kXf = "4300 0400 00 00 40 00";

// What every export starts with: BOF, CODEPAGE 936, the font and the 24 XF records.
QByteArray sheetStart()
{
    // The 24 formats must all be there because BLANK cells name index 23, the last one. With fewer
    // records that index would point at no XF.
    return hex(kBof) + hex(kCodepage936) + hex(kFont) + hex(kXf).repeated(24);
}

// An unreadable file gives a marker text with its path instead of an error, so the byte comparison
// that follows fails. The marker shows up as hex there.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read ") + path.toUtf8() + ">";
    return f.readAll();
}

// True only when the file opened and took all the bytes. WriteOnly truncates, so older content
// under that name is gone; the file is closed when `f` goes out of scope.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A wage database file with the three tables.
using Db = qu::test::TempDb;

// A dataset opened on a database file, as the data module holds one.
struct Dataset {
    // Opens the connection and sets the SQL but leaves the query closed. The caller runs Open()
    // itself, so a test can first set a kind hint, or keep the dataset closed on purpose.
    explicit Dataset(const Db& db, const QString& sql, const QString& name = "ADOQuery1_danjia")
        : query(name, &conn)
    {
        conn.open(db.path());
        query.SQL() << sql;
    }
    // Must stay declared before `query`: the query is built with a pointer to the connection, and
    // members are destroyed in reverse order, so the connection outlives it.
    qu::TADOConnection conn;
    qu::TADOQuery query;
};

// Three rows for three kinds of price cell: 2.5 is exact with one decimal place, 0.125 needs
// three, and NULL must become a BLANK cell.
const char* const kPriceInserts =
    "INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('T恤', '缝纫', 2.5);"
    "INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('T恤', '锁边', 0.125);"
    "INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('夹克', '熨烫', NULL);";
// Without ORDER BY the database may return rows in any order, and the byte comparisons depend on
// the row numbers.
const char* const kPriceSelect = "SELECT * FROM 单价表 ORDER BY _id";

// Each pair is the title written in row 0, then the dataset field that fills the column. They are
// the same here; cellRules() uses the title "x" over varying fields.
std::vector<qu::ExportColumn> priceColumns()
{
    return {{"型号", "型号"}, {"工序", "工序"}, {"单价", "单价"}};
}

// The files in a folder, to see that nothing is left behind.
QStringList filesIn(const QString& dir)
{
    // Hidden files are listed too, so a temporary file whose name starts with a dot would also be
    // noticed.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// Tests in two layers: first single records from XlsWriter compared with hex literals, then
// complete files from exportDatasetToXls(). Each export test builds its own database and temporary
// folder, so no test depends on what another left behind.
class TestXlsWriter : public QObject {
    Q_OBJECT

private slots:
    // --- the records ---
    void records_data();
    void records();
    void labelCutsAtCharacterBoundary_data();
    void labelCutsAtCharacterBoundary();
    void longLabelFitsItsRecord_data();
    void longLabelFitsItsRecord();
    void cellOutsideSheetFails_data();
    void cellOutsideSheetFails();
    void deviceRefusingBytesFails();

    // --- whole exports of a dataset ---
    void emptyDatasetGivesTitlesOnly();
    void cellRules_data();
    void cellRules();
    void rowsAndColumnsInGridOrder();
    void lookupResultLacksFields();
    void existingFileIsReplaced();
    void closedDatasetFails();
    void unwritableTargetFails_data();
    void unwritableTargetFails();
    void failureWhileWritingKeepsOldFile();
    void targetPath();
    void messages();
};

// One row per writer call: `op` picks the method in records(), and `row`, `col` and `value` are
// its arguments, left at zero or empty where the method takes none. A cell record is id, length,
// row, column and format index as 16-bit words, then the content.
void TestXlsWriter::records_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("bof") << "bof" << 0 << 0 << QVariant() << hex(kBof);
    QTest::newRow("codepage") << "codepage" << 0 << 0 << QVariant(936) << hex(kCodepage936);
    QTest::newRow("eof") << "eof" << 0 << 0 << QVariant() << hex(kEof);
    QTest::newRow("font") << "font" << 0 << 0 << QVariant() << hex(kFont);
    // Format indexes 0 (cells) to 23 (BLANK cells) name XF records by position.
    QTest::newRow("formats") << "formats" << 0 << 0 << QVariant() << hex(kXf).repeated(XlsWriter::kBlankFormat + 1);
    QTest::newRow("blank has format 23")
        << "blank" << 3 << 2 << QVariant() << hex("0102 0600 0300 0200 1700");
    // The column 0x0102 appears as 02 01, which shows the byte order, and the row 0xFFFF is the
    // highest number that a 16-bit word holds.
    QTest::newRow("row and column words")
        << "blank" << 0xFFFF << 0x0102 << QVariant() << hex("0102 0600 ffff 0201 1700");
    // An RK integer is the value shifted left by two bits with bit 1 set: 180 * 4 + 2 = 722 =
    // 0x2D2, stored as d2 02 00 00.
    QTest::newRow("rk 180") << "rk" << 1 << 0 << QVariant(qint64(180))
                            << hex("7e02 0a00 0100 0000 0000 d2020000");
    QTest::newRow("rk 0") << "rk" << 1 << 1 << QVariant(qint64(0)) << hex("7e02 0a00 0100 0100 0000 02000000");
    // The sign survives the shift: -1 * 4 with bit 1 set is -2, stored as fe ff ff ff.
    QTest::newRow("rk -1") << "rk" << 2 << 0 << QVariant(qint64(-1)) << hex("7e02 0a00 0200 0000 0000 feffffff");
    // 2^29 - 1 shifted by two bits, with bit 1 set, gives 0x7FFFFFFE, the last value before the
    // sign bit would be overwritten.
    QTest::newRow("rk largest") << "rk" << 1 << 0 << QVariant(qint64(XlsWriter::kRkMax))
                                << hex("7e02 0a00 0100 0000 0000 feffff7f");
    // -2^29 shifted by two bits is 0x80000000, and bit 1 makes it 0x80000002.
    QTest::newRow("rk smallest") << "rk" << 1 << 0 << QVariant(qint64(XlsWriter::kRkMin))
                                 << hex("7e02 0a00 0100 0000 0000 02000080");
    // 2^29 and -2^29-1 do not fit in RK's 30 bits.
    QTest::newRow("rk beyond goes as number")
        << "rk" << 1 << 0 << QVariant(qint64(XlsWriter::kRkMax) + 1)
        << hex("0302 0e00 0100 0000 0000 00000000 0000c041");
    // One below the smallest RK value, -536870913, is still exact as a double. The 80 in the low
    // half is its last unit, which a less precise number format would lose.
    QTest::newRow("rk below goes as number")
        << "rk" << 1 << 0 << QVariant(qint64(XlsWriter::kRkMin) - 1)
        << hex("0302 0e00 0100 0000 0000 00008000 0000c0c1");
    // NUMBER holds an IEEE 754 double, low byte first: 2.5 is 0x4004000000000000, so its two
    // significant bytes come last.
    QTest::newRow("number 2.5") << "number" << 2 << 1 << QVariant(2.5)
                                << hex("0302 0e00 0200 0100 0000 00000000 00000440");
    QTest::newRow("number 0.1") << "number" << 1 << 2 << QVariant(0.1)
                                << hex("0302 0e00 0100 0200 0000 9a999999 9999b93f");
    QTest::newRow("number -12.3456") << "number" << 1 << 2 << QVariant(-12.3456)
                                     << hex("0302 0e00 0100 0200 0000 c5feb27b f2b028c0");
    // Three characters of two GBK bytes each give a text length of 6. The record length is 14,
    // because the row, column, format and text length words take 8 bytes more.
    QTest::newRow("label 单价表") << "label" << 0 << 0 << QVariant(QString::fromUtf8("单价表"))
                               << hex("0402 0e00 0000 0000 0000 0600 b5a5 bcdb b1ed");
    QTest::newRow("label ascii") << "label" << 4 << 3 << QVariant(QStringLiteral("T-01"))
                                 << hex("0402 0c00 0400 0300 0000 0400 542d3031");
    // An empty text is still a LABEL record with text length 0, not a BLANK one.
    QTest::newRow("label empty") << "label" << 0 << 1 << QVariant(QString())
                                 << hex("0402 0800 0000 0100 0000 0000");
    // An emoji is one '?', not two, and not a cut GBK character.
    QTest::newRow("label emoji") << "label" << 1 << 0 << QVariant(QString::fromUtf8("a😀b"))
                                 << hex("0402 0b00 0100 0000 0000 0300 613f62");
    // Characters of different width in one text: two bytes for each Chinese character, one for the
    // replaced emoji, and one, 80, for the euro sign. Together they make the text length 6.
    QTest::newRow("label mixed") << "label" << 1 << 0 << QVariant(QString::fromUtf8("缝纫😀€"))
                                 << hex("0402 0e00 0100 0000 0000 0600 b7ec c8d2 3f 80");
}

// Runs the chosen operation twice, since XlsWriter can be built on a std::string or on a QIODevice
// and both must receive identical bytes.
void TestXlsWriter::records()
{
    QFETCH(QString, op);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, expected);

    // The same bytes into a buffer and into a device.
    std::string buffer;
    QBuffer device;
    QVERIFY(device.open(QIODevice::WriteOnly));
    // Taking the writer as a parameter keeps a single list of operations for both targets. A new
    // `op` name in records_data() needs a branch here, or the row ends in QFAIL.
    auto write = [&](XlsWriter& w) {
        if (op == "bof")
            w.bof();
        else if (op == "codepage")
            w.codepage(uint16_t(value.toInt()));
        else if (op == "eof")
            w.eof();
        else if (op == "font")
            w.defaultFont();
        else if (op == "formats")
            w.cellFormats();
        else if (op == "blank")
            w.blank(row, col);
        else if (op == "rk")
            w.rk(row, col, value.toLongLong());
        else if (op == "number")
            w.number(row, col, value.toDouble());
        else if (op == "label")
            w.label(row, col, value.toString());
        else
            QFAIL("unknown op");
    };
    XlsWriter toBuffer(&buffer);
    write(toBuffer);
    XlsWriter toDevice(&device);
    write(toDevice);
    COMPARE_BYTES(QByteArray::fromStdString(buffer), expected);
    COMPARE_BYTES(device.data(), expected);
}

// The limit counts encoded bytes, not characters. "a单价" takes 1 + 2 + 2 = 5 bytes, so a limit of 4
// leaves 3 bytes: the second Chinese character would need two and only one is free.
void TestXlsWriter::labelCutsAtCharacterBoundary_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("fits exactly") << QString::fromUtf8("a单价") << 5 << hex("61 b5a5 bcdb");
    QTest::newRow("half a character left out") << QString::fromUtf8("a单价") << 4 << hex("61 b5a5");
    QTest::newRow("first character too long") << QString::fromUtf8("单") << 1 << QByteArray();
    // The emoji counts as the single byte of its '?', so 2 + 1 = 3 bytes fit exactly and the last
    // character is dropped.
    QTest::newRow("replacement is one byte") << QString::fromUtf8("单😀价") << 3 << hex("b5a5 3f");
}

void TestXlsWriter::labelCutsAtCharacterBoundary()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(QByteArray, expected);
    std::string buffer;
    XlsWriter w(&buffer);
    COMPARE_BYTES(w.encodeLabelText(text, maxBytes), expected);
}

// The record length is a 16-bit word, so 65535 - 8 = 65527 bytes remain for text. That is odd:
// pure two-byte text stops at 32763 * 2 = 65526, while a leading "a" lets it fill the record
// completely.
void TestXlsWriter::longLabelFitsItsRecord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("textBytes");
    const QString han = QString::fromUtf8("价");
    // 65527 bytes is all a record holds after its 8 bytes of cell fields.
    QTest::newRow("chinese, cut before the odd byte") << han.repeated(40000) << 65526;
    QTest::newRow("odd start fills the record") << ("a" + han.repeated(40000)) << 65527;
    QTest::newRow("ascii") << QString(70000, 'x') << 65527;
    // 1 + 32763 * 2 = 65527 bytes, so this text is stored whole; the rows above are cut.
    QTest::newRow("just fits") << ("a" + han.repeated(32763)) << 65527;
}

void TestXlsWriter::longLabelFitsItsRecord()
{
    QFETCH(QString, text);
    QFETCH(int, textBytes);
    std::string buffer;
    XlsWriter w(&buffer);
    w.label(1, 0, text);
    // A record directly behind the label shows that the label ends where its length word says.
    w.eof();
    const QByteArray b = QByteArray::fromStdString(buffer);
    // Record header of 4 bytes, cell fields of 8, the text, and the 4 bytes of EOF.
    QCOMPARE(int(b.size()), 4 + 8 + textBytes + 4);
    // Reads a little-endian word. The uchar casts matter where char is signed: the length 65534 is
    // stored as fe ff, and both bytes would otherwise turn negative.
    auto word = [&](int at) { return int(uchar(b[at])) | int(uchar(b[at + 1])) << 8; };
    QCOMPARE(word(0), 0x0204);
    QCOMPARE(word(2), 8 + textBytes);
    // Offset 10 is the text length: 4 bytes of header, then the row, column and format words.
    QCOMPARE(word(10), textBytes);
    // The text decodes back to a whole-character prefix of the original.
    const QString back = QStringDecoder("GBK").decode(b.mid(12, textBytes));
    // A character cut in half would decode to a replacement character, and the result would no
    // longer be a prefix. The sizes checked above rule out a result that is merely too short.
    QVERIFY(text.startsWith(back));
    COMPARE_BYTES(b.right(4), hex(kEof));
}

// 65536 is the first number that needs more than 16 bits. Written without a check it would wrap to
// 0 and land on the first row or column.
void TestXlsWriter::cellOutsideSheetFails_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::newRow("row 65536") << 65536 << 0;
    QTest::newRow("column 65536") << 0 << 65536;
    QTest::newRow("negative row") << -1 << 0;
    QTest::newRow("negative column") << 0 << -1;
}

// Each kind of cell must make the check itself, and before its first byte goes out. All four calls
// share one buffer, so a single stray byte from any of them fails the size check.
void TestXlsWriter::cellOutsideSheetFails()
{
    QFETCH(int, row);
    QFETCH(int, col);
    std::string buffer;
    XlsWriter w(&buffer);
    QVERIFY_THROWS_EXCEPTION(qu::ExportError, w.blank(row, col));
    QVERIFY_THROWS_EXCEPTION(qu::ExportError, w.label(row, col, "x"));
    QVERIFY_THROWS_EXCEPTION(qu::ExportError, w.number(row, col, 1.0));
    QVERIFY_THROWS_EXCEPTION(qu::ExportError, w.rk(row, col, 1));
    // Nothing of a refused cell reaches the file.
    QCOMPARE(buffer.size(), size_t(0));
}

// A buffer opened for reading only refuses the write, and the writer must turn that into an
// ExportError instead of losing the record silently.
void TestXlsWriter::deviceRefusingBytesFails()
{
    QByteArray data;
    QBuffer device(&data);
    QVERIFY(device.open(QIODevice::ReadOnly));
    XlsWriter w(&device);
    // Has to be announced before the call that causes it. QtTest also fails the test if the
    // announced warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY_THROWS_EXCEPTION(qu::ExportError, w.bof());
}

// A query that is open but has no rows is no error: the file gets its start, the titles in row 0
// and EOF.
void TestXlsWriter::emptyDatasetGivesTitlesOnly()
{
    Db db;
    Dataset ds(db, kPriceSelect);
    ds.query.Open();
    QTemporaryDir out;
    const QString file = out.filePath("单价表.xls");
    qu::exportDatasetToXls(&ds.query, priceColumns(), file);
    COMPARE_BYTES(readFile(file), sheetStart() +
                                  hex("0402 0c00 0000 0000 0000 0400 d0cdbac5"  // 型号
                                      "0402 0c00 0000 0100 0000 0400 b9a4d0f2"  // 工序
                                      "0402 0c00 0000 0200 0000 0400 b5a5bcdb"  // 单价
                                      "0a00 0000"));                    // EOF
    // The target is the only file in the folder, so a successful export leaves no temporary file
    // beside it.
    QCOMPARE(filesIn(out.path()), QStringList{"单价表.xls"});
}

// Each row stores one or more records, selects them and exports the single column `field`. `cell`
// is the record expected below the title, and it depends on the kind of the field as well as on
// the value.
void TestXlsWriter::cellRules_data()
{
    QTest::addColumn<QString>("inserts");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("decimalHint");  // result column read as decimal of scale 4
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("cell");       // the record of row 1, column 0

    const QString piece = "INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES ";
    QTest::newRow("text") << piece + "('2017-01-20', '张三', 'T恤', '缝纫', 180, 2.5, 450, NULL)"
                          << "SELECT * FROM 信息表" << "" << "姓名"
                          << hex("0402 0c00 0100 0000 0000 0400 d5c5c8fd");
    // '' and NULL stay different in the file: this one is a LABEL of length 0, and the "null text"
    // row below gives a BLANK.
    QTest::newRow("empty text is a text cell")
        << piece + "('2017-01-20', '张三', 'T恤', '缝纫', 180, 2.5, 450, '')"
        << "SELECT * FROM 信息表" << "" << "备注" << hex("0402 0800 0100 0000 0000 0000");
    QTest::newRow("emoji text") << piece + "('2017-01-20', 'T😀', 'T恤', '缝纫', 1, 1, 1, NULL)"
                                << "SELECT * FROM 信息表" << "" << "姓名"
                                << hex("0402 0a00 0100 0000 0000 0200 543f");
    QTest::newRow("null text") << piece + "('2017-01-20', '张三', 'T恤', '缝纫', 180, 2.5, 450, NULL)"
                               << "SELECT * FROM 信息表" << "" << "备注" << hex("0102 0600 0100 0000 1700");
    QTest::newRow("integer") << piece + "('2017-01-20', '张三', 'T恤', '缝纫', 180, 2.5, 450, NULL)"
                             << "SELECT * FROM 信息表" << "" << "合格数量"
                             << hex("7e02 0a00 0100 0000 0000 d2020000");
    QTest::newRow("negative integer") << piece + "('2017-01-20', '张三', 'T恤', '缝纫', -3, 2.5, -7.5, NULL)"
                                      << "SELECT * FROM 信息表" << "" << "合格数量"
                                      << hex("7e02 0a00 0100 0000 0000 f6ffffff");
    // 1000000000 is above the RK limit of 536870911, so an integer field falls back to a NUMBER
    // record.
    QTest::newRow("integer beyond rk")
        << piece + "('2017-01-20', '张三', 'T恤', '缝纫', 1000000000, 0.0001, 10, NULL)"
        << "SELECT * FROM 信息表" << "" << "合格数量"
        << hex("0302 0e00 0100 0000 0000 00000000 65cdcd41");
    QTest::newRow("null integer") << piece + "('2017-01-20', '张三', 'T恤', '缝纫', NULL, 2.5, NULL, NULL)"
                                  << "SELECT * FROM 信息表" << "" << "合格数量"
                                  << hex("0102 0600 0100 0000 1700");
    QTest::newRow("decimal") << piece + "('2017-01-20', '张三', 'T恤', '缝纫', 180, 2.5, 450, NULL)"
                             << "SELECT * FROM 信息表" << "" << "单价"
                             << hex("0302 0e00 0100 0000 0000 00000000 00000440");
    QTest::newRow("decimal four places") << "INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('T恤', '缝纫', 1.2345)"
                                         << "SELECT * FROM 单价表" << "" << "单价"
                                         << hex("0302 0e00 0100 0000 0000 8d976e12 83c0f33f");
    QTest::newRow("null decimal") << "INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('T恤', '缝纫', NULL)"
                                  << "SELECT * FROM 单价表" << "" << "单价" << hex("0102 0600 0100 0000 1700");
    // 450 + 87.5 = 537.5 over two rows of the same name, so the result still has one row. The hint
    // names the computed column, so that it is read as a decimal.
    QTest::newRow("summed decimal")
        << piece + "('2017-01-20', '张三', 'T恤', '缝纫', 180, 2.5, 450, NULL),"
                   "('2017-01-21', '张三', 'T恤', '锁边', 70, 1.25, 87.5, NULL)"
        << "SELECT 姓名, SUM(金额) AS 总金额 FROM 信息表 GROUP BY 姓名" << "总金额" << "总金额"
        << hex("0302 0e00 0100 0000 0000 00000000 00cc8040");
    // 180 * 0.5 is 90, a whole number, but a floating point field still gives a NUMBER record and
    // not an RK.
    QTest::newRow("floating point") << piece + "('2017-01-20', '张三', 'T恤', '缝纫', 180, 2.5, 450, NULL)"
                                    << "SELECT 合格数量 * 0.5 AS 半数 FROM 信息表" << "" << "半数"
                                    << hex("0302 0e00 0100 0000 0000 00000000 00805640");
    // Another program stored a text in the quantity column: the grid shows the text.
    QTest::newRow("text in an integer column")
        << piece + "('2017-01-20', '张三', 'T恤', '缝纫', 'abc', 25000, NULL, NULL)"
        << "SELECT * FROM 信息表" << "" << "合格数量" << hex("0402 0b00 0100 0000 0000 0300 616263");
    // A column whose field is not in the result is exported like a NULL, as a BLANK cell, and does
    // not stop the export.
    QTest::newRow("field missing") << piece + "('2017-01-20', '张三', 'T恤', '缝纫', 180, 2.5, 450, NULL)"
                                   << "SELECT 姓名 FROM 信息表" << "" << "单价" << hex("0102 0600 0100 0000 1700");
}

void TestXlsWriter::cellRules()
{
    QFETCH(QString, inserts);
    QFETCH(QString, select);
    QFETCH(QString, decimalHint);
    QFETCH(QString, field);
    QFETCH(QByteArray, cell);

    Db db;
    db.exec(inserts.toUtf8().constData());
    Dataset ds(db, select);
    // The hint is set before Open(), so it is in place when the result is read.
    if (!decimalHint.isEmpty())
        ds.query.setKindHint(decimalHint, qu::FieldKind::Decimal, qu::schema::kDecimalScale);
    ds.query.Open();
    QTemporaryDir out;
    const QString file = out.filePath("x.xls");
    qu::exportDatasetToXls(&ds.query, {{"x", field}}, file);

    // The title row: a LABEL in row 0, column 0 with the one-byte text "x" (78).
    QByteArray expected = sheetStart() + hex("0402 0900 0000 0000 0000 0100 78");
    // The summed case has one row per name; every other fixture one row.
    expected += cell + hex(kEof);
    COMPARE_BYTES(readFile(file), expected);
}

void TestXlsWriter::rowsAndColumnsInGridOrder()
{
    Db db;
    db.exec(kPriceInserts);
    Dataset ds(db, kPriceSelect);
    ds.query.Open();
    // Moves the current row before the spy below is attached, so this move is not counted among
    // the signals.
    ds.query.setRecNo(1);
    QSignalSpy moves(&ds.query, &qu::TADOQuery::currentChanged);

    // The grid's columns in another order than the dataset's.
    QTemporaryDir out;
    const QString file = out.filePath("单价表.xls");
    // The list alone decides the columns of the sheet: the price comes first although the table
    // has it last, and 工序 is left out because it is not listed.
    qu::exportDatasetToXls(&ds.query, {{"单价", "单价"}, {"型号", "型号"}}, file);

    COMPARE_BYTES(readFile(file), sheetStart() +
                                      hex("0402 0c00 0000 0000 0000 0400 b5a5bcdb"   // 单价
                                          "0402 0c00 0000 0100 0000 0400 d0cdbac5"   // 型号
                                          "0302 0e00 0100 0000 0000 00000000 00000440"  // 2.5
                                          "0402 0b00 0100 0100 0000 0300 54d0f4"     // T恤
                                          "0302 0e00 0200 0000 0000 00000000 0000c03f"  // 0.125
                                          "0402 0b00 0200 0100 0000 0300 54d0f4"     // T恤
                                          "0102 0600 0300 0000 1700"                 // null
                                          "0402 0c00 0300 0100 0000 0400 bcd0bfcb"   // 夹克
                                          "0a00 0000"));
    // The grid's current row is where it was, and it never moved.
    QCOMPARE(ds.query.RecNo(), 1);
    QCOMPARE(moves.count(), 0);
}

void TestXlsWriter::lookupResultLacksFields()
{
    // After a model lookup the price dataset holds only the distinct models.
    Db db;
    db.exec(kPriceInserts);
    // The result has the field 型号 only, while the export below still asks for all three price
    // columns. The other two keep their titles and get BLANK cells in every row.
    Dataset ds(db, "SELECT DISTINCT 型号 FROM 单价表 ORDER BY 型号 DESC");
    ds.query.Open();
    QTemporaryDir out;
    const QString file = out.filePath("单价表.xls");
    qu::exportDatasetToXls(&ds.query, priceColumns(), file);

    COMPARE_BYTES(readFile(file), sheetStart() +
                                      hex("0402 0c00 0000 0000 0000 0400 d0cdbac5"
                                          "0402 0c00 0000 0100 0000 0400 b9a4d0f2"
                                          "0402 0c00 0000 0200 0000 0400 b5a5bcdb"
                                          // 'T' sorts before the Chinese model
                                          "0402 0c00 0100 0000 0000 0400 bcd0bfcb"
                                          "0102 0600 0100 0100 1700"
                                          "0102 0600 0100 0200 1700"
                                          "0402 0b00 0200 0000 0000 0300 54d0f4"
                                          "0102 0600 0200 0100 1700"
                                          "0102 0600 0200 0200 1700"
                                          "0a00 0000"));
}

void TestXlsWriter::existingFileIsReplaced()
{
    Db db;
    Dataset ds(db, kPriceSelect);
    ds.query.Open();
    QTemporaryDir out;
    const QString file = out.filePath("单价表.xls");
    // An older, longer file of that name, including a leftover EOF.
    QVERIFY(writeFile(file, QByteArray(5000, 'x') + hex(kEof)));

    // The new file is only 244 bytes: 224 for the start, 16 for the title and 4 for EOF. Writing
    // over the old one without truncating would leave most of its 5004 bytes behind.
    qu::exportDatasetToXls(&ds.query, {{"型号", "型号"}}, file);
    COMPARE_BYTES(readFile(file), sheetStart() +
                                      hex("0402 0c00 0000 0000 0000 0400 d0cdbac5") + hex(kEof));
    QCOMPARE(filesIn(out.path()), QStringList{"单价表.xls"});
}

// Neither a dataset that was not opened nor a null pointer can be exported. Both throw
// ExportError, and the file already at the target keeps its bytes.
void TestXlsWriter::closedDatasetFails()
{
    // The summary dataset before any query.
    Db db;
    Dataset ds(db, "SELECT 姓名 FROM 信息表", "ADOQuery3_tongji");
    QTemporaryDir out;
    const QString file = out.filePath("月工资汇总表.xls");
    const QByteArray old = hex(kBof) + hex(kEof);
    QVERIFY(writeFile(file, old));

    QVERIFY_THROWS_EXCEPTION(qu::ExportError,
                             qu::exportDatasetToXls(&ds.query, {{"姓名", "姓名"}}, file));
    QVERIFY_THROWS_EXCEPTION(qu::ExportError, qu::exportDatasetToXls(nullptr, {{"姓名", "姓名"}}, file));
    COMPARE_BYTES(readFile(file), old);
    QCOMPARE(filesIn(out.path()), QStringList{"月工资汇总表.xls"});
    // The export does not open the dataset on its own to get at rows.
    QVERIFY(!ds.query.Active());
}

void TestXlsWriter::unwritableTargetFails_data()
{
    QTest::addColumn<QString>("folder");  // below the temporary folder
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("missing folder") << "no/such/folder" << false;
    QTest::newRow("folder is a file") << "plain.txt" << false;
    // Permissions do not stop the superuser.
    if (geteuid() != 0)
        QTest::newRow("read-only folder") << "locked" << true;
}

// The target cannot be created in any of these folders. The export must throw, leave the current
// row alone and leave existing files as they were.
void TestXlsWriter::unwritableTargetFails()
{
    QFETCH(QString, folder);
    QFETCH(bool, readOnly);

    Db db;
    db.exec(kPriceInserts);
    Dataset ds(db, kPriceSelect);
    ds.query.Open();
    ds.query.setRecNo(2);

    QTemporaryDir out;
    const QString dir = out.filePath(folder);
    const QByteArray old = "the old file";
    if (folder == "plain.txt") {
        // Here the "folder" is an ordinary file, so the target path leads through something that
        // cannot contain files.
        QVERIFY(writeFile(dir, old));
    } else if (readOnly) {
        QVERIFY(QDir().mkpath(dir));
        // The old file has to be written before the permissions change, because afterwards nothing
        // can be created in the folder.
        QVERIFY(writeFile(dir + "/单价表.xls", old));
        // Execute permission stays, since without it the old file inside could not be opened for
        // the comparison below.
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString file = dir + "/单价表.xls";

    QVERIFY_THROWS_EXCEPTION(qu::ExportError, qu::exportDatasetToXls(&ds.query, priceColumns(), file));
    QCOMPARE(ds.query.RecNo(), 2);
    if (readOnly) {
        COMPARE_BYTES(readFile(file), old);
        QCOMPARE(filesIn(dir), QStringList{"单价表.xls"});
        // Write permission is given back so that QTemporaryDir can delete the folder's content
        // when it goes out of scope.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (folder == "plain.txt")
        COMPARE_BYTES(readFile(dir), old);
}

void TestXlsWriter::failureWhileWritingKeepsOldFile()
{
    // More columns than a sheet's 16-bit column numbers reach: the export
    // fails in the middle of the title row, after bytes have been written.
    Db db;
    db.exec(kPriceInserts);
    Dataset ds(db, kPriceSelect);
    ds.query.Open();
    ds.query.setRecNo(1);
    // With kMaxColumn + 2 entries the last column index is kMaxColumn + 1, the first one refused.
    // The parentheses select the constructor that takes a count and a value, where braces could be
    // read as a list of elements.
    std::vector<qu::ExportColumn> columns(size_t(XlsWriter::kMaxColumn) + 2, qu::ExportColumn{"型号", "型号"});

    QTemporaryDir out;
    const QString file = out.filePath("单价表.xls");
    const QByteArray old = hex(kBof) + hex(kCodepage936) + hex(kEof);
    QVERIFY(writeFile(file, old));

    QVERIFY_THROWS_EXCEPTION(qu::ExportError, qu::exportDatasetToXls(&ds.query, columns, file));
    // The titles written before the failure must not reach the target: it still holds the old
    // bytes, and no partial file lies next to it.
    COMPARE_BYTES(readFile(file), old);
    QCOMPARE(filesIn(out.path()), QStringList{"单价表.xls"});
    QCOMPARE(ds.query.RecNo(), 1);
}

// The folder depends on the platform: the root of drive C on Windows, the user's home folder
// elsewhere.
void TestXlsWriter::targetPath()
{
#ifdef Q_OS_WIN
    QCOMPARE(qu::exportTargetPath("单价表.xls"), QString::fromUtf8("c:\\单价表.xls"));
#else
    QCOMPARE(qu::exportTargetPath("单价表.xls"), QDir::homePath() + QString::fromUtf8("/单价表.xls"));
    QCOMPARE(qu::exportTargetPath("月工资汇总表.xls"), QDir::homePath() + QString::fromUtf8("/月工资汇总表.xls"));
#endif
}

void TestXlsWriter::messages()
{
#ifdef Q_OS_WIN
    QCOMPARE(qu::exportDoneMessage("单价表"), QString::fromUtf8("单价表成功导出到C盘下 文件名：单价表.xls"));
    QCOMPARE(qu::exportDoneMessage("月工资汇总表"),
             QString::fromUtf8("月工资汇总表成功导出到C盘下 文件名：月工资汇总表.xls"));
#else
    // The folder the file really went to, in the same sentence.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    // On Unix QDir::homePath() follows HOME, so a temporary folder there makes the expected path
    // known.
    qputenv("HOME", home.path().toUtf8());
    const QString price = qu::exportDoneMessage("单价表");
    const QString summary = qu::exportDoneMessage("月工资汇总表");
    // Restored before the comparisons, because a failed QCOMPARE returns at once and would leave
    // the changed HOME to whatever runs next.
    qputenv("HOME", oldHome);
    QCOMPARE(price, QString::fromUtf8("单价表成功导出到 ") + home.path() + QString::fromUtf8(" 下 文件名：单价表.xls"));
    QCOMPARE(summary,
             QString::fromUtf8("月工资汇总表成功导出到 ") + home.path() + QString::fromUtf8(" 下 文件名：月工资汇总表.xls"));
#endif
    // The failure message names no folder, so it is the same on all platforms and is checked
    // outside the #ifdef.
    QCOMPARE(qu::exportFailedMessage("单价表"), QString::fromUtf8("单价表导出失败，请检查。"));
    QCOMPARE(qu::exportFailedMessage("月工资汇总表"), QString::fromUtf8("月工资汇总表导出失败，请检查。"));
}

// Runs on a QCoreApplication, since these tests open no window, and so needs no display.
QTEST_GUILESS_MAIN(TestXlsWriter)
#include "test_xls_writer.moc"
