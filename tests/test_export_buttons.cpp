// The two export buttons on the running window: messages, where the files
// go, the whole price table also after the entry page's lookups, failures with their reason as
// the box's second line, the current row.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <QStringDecoder>
#include <QTabWidget>
#include <QtTest>
#include <optional>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

// The success message of `title`, naming the folder the file went to (the
// test's home folder) off Windows.
QString done(const QString& title, const QString& home)
{
#ifdef Q_OS_WIN
    Q_UNUSED(home);
    return title + "成功导出到C盘下 文件名：" + title + ".xls";
#else
    return title + "成功导出到 " + home + " 下 文件名：" + title + ".xls";
#endif
}

// The cells of a bare BIFF worksheet: row, column, kind and shown value.
struct Cell {
    // Both count from zero, so row 0 holds the column captions and the first record is row 1.
    int row, col;
    QString kind;  // LABEL, NUMBER, RK, BLANK
    QString value;
};

// Walks the file record by record: a four-byte header with type and body length, then the body.
// Types not handled below are stepped over by their length. *endsWithEof becomes true only if the
// last record is 0x000A and ends exactly at the file's last byte, so a cut-off file or leftover
// bytes give false. A file that can't be opened returns no cells and leaves the flag untouched,
// which is why callers start it at false.
std::vector<Cell> readCells(const QString& path, bool* endsWithEof)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    // Little-endian: the bytes 04 02 give 0x0204. The casts to quint8 keep bytes from 0x80 up from
    // being sign-extended where char is signed.
    auto u16 = [&](int at) { return int(quint8(b[at]) | (quint8(b[at + 1]) << 8)); };
    std::vector<Cell> cells;
    int at = 0;
    int lastType = -1;
    while (at + 4 <= b.size()) {
        const int type = u16(at), len = u16(at + 2);
        const int body = at + 4;
        if (type == 0x0204) {
            // The text length counts GBK bytes, not characters: 型号 has n = 4. The text itself
            // starts after it, at offset 8.
            const int n = u16(body + 6);
            QStringDecoder gbk("GBK");
            cells.push_back({u16(body), u16(body + 2), "LABEL", gbk(b.mid(body + 8, n))});
        } else if (type == 0x0203) {
            double d;
            // Copied rather than cast, since the number can start at an address not aligned for a
            // double.
            memcpy(&d, b.constData() + body + 6, 8);
            cells.push_back({u16(body), u16(body + 2), "NUMBER", QString::number(d)});
        } else if (type == 0x027E) {
            qint32 v;
            memcpy(&v, b.constData() + body + 6, 4);
            // The two low bits of an RK value are flags, so the shift drops them and the rest is
            // read as an integer: 22 (binary 10110) gives 5.
            cells.push_back({u16(body), u16(body + 2), "RK", QString::number(v >> 2)});
        } else if (type == 0x0201) {
            cells.push_back({u16(body), u16(body + 2), "BLANK", ""});
        }
        lastType = type;
        at = body + len;
    }
    *endsWithEof = lastType == 0x000A && at == b.size();
    return cells;
}

// Turns each cell into one line such as "1,2 NUMBER 0.35", so that a whole sheet compares as a
// list and a mismatch can be read. The trimming takes off the space a BLANK cell's empty value
// would leave.
QStringList describe(const std::vector<Cell>& cells)
{
    QStringList out;
    for (const Cell& c : cells) out << QString("%1,%2 %3 %4").arg(c.row).arg(c.col).arg(c.kind, c.value).trimmed();
    return out;
}

}  // namespace

class TestExportButtons : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    QByteArray oldHome_;

private slots:
    void initTestCase()
    {
        oldHome_ = qgetenv("HOME");
        // Off Windows the export goes to the home folder, so this keeps the tests' files out of
        // the real one.
        qputenv("HOME", home_.path().toUtf8());
    }
    void cleanupTestCase() { qputenv("HOME", oldHome_); }
    // Runs after each test function and each data row, so that no test finds a file an earlier one
    // exported; the summary test checks that none exists before its query.
    void cleanup()
    {
        QFile::remove(home_.path() + "/单价表.xls");
        QFile::remove(home_.path() + "/月工资汇总表.xls");
    }

    void priceExportWritesEveryRowInGridOrder()
    {
        TempDb db;
        db.exec("insert into 单价表(型号,工序,单价) values ('T恤-A01','裁剪',0.35),('T恤-A01','缝制',NULL),('XB-2033','包装',1.2)");
        RunningProgram app(db);
        QVERIFY(app.started());
        TForm1* f = app.form();
        // An older file is replaced without a question.
        QFile old(home_.path() + "/单价表.xls");
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Filler that must vanish entirely: any of it left behind the new content would make
        // readCells report no proper end.
        old.write(QByteArray(5000, 'x'));
        old.close();
        // Moves off the first record, so that the check of RecNo() after the export shows the
        // place was kept and not just reset to 0.
        DataModule2->ADOQuery1_danjia->setRecNo(1);
        app.focusOn(f->Edit1);
        QVERIFY(f->Button10->isVisible());
        QTest::mouseClick(f->Button10, Qt::LeftButton);
        QCOMPARE(app.boxes().last(), done("单价表", home_.path()));
        QCOMPARE(app.boxes().shown.back().detail, QString());
        QCOMPARE(DataModule2->ADOQuery1_danjia->RecNo(), 1);
        bool eof = false;
        const auto cells = readCells(home_.path() + "/单价表.xls", &eof);
        QVERIFY(eof);
        QCOMPARE(describe(cells), QStringList({"0,0 LABEL 型号", "0,1 LABEL 工序", "0,2 LABEL 单价",
                                               "1,0 LABEL T恤-A01", "1,1 LABEL 裁剪", "1,2 NUMBER 0.35",
                                               "2,0 LABEL T恤-A01", "2,1 LABEL 缝制", "2,2 BLANK",
                                               "3,0 LABEL XB-2033", "3,1 LABEL 包装", "3,2 NUMBER 1.2"}));
    }

    void priceExportAfterLookupsWritesWholeTable()
    {
        TempDb db;
        db.exec("insert into 单价表(型号,工序,单价) values ('A','裁剪',0.35),('B','缝制',0.1),('A','包装',0.1)");
        RunningProgram app(db);
        QVERIFY(app.started());
        // The entry page's model list, process list and price lookup run on
        // a dataset of their own: the price grid and its export keep the
        // whole table.
        app.focusOn(app.form()->RzComboBox3);
        app.focusOn(app.form()->RzComboBox4);
        // Model A costs 0.35 for 裁剪 and 0.1 for 包装, so 0.1 in the price box shows that the lookup
        // really ran before the export.
        qu::test::pick(app.form()->RzComboBox4, 1);
        QCOMPARE(app.form()->RzNumericEdit3->text(), QStringLiteral("0.1"));
        QCOMPARE(DataModule2->ADOQuery1_danjia->FieldCount(), 3);
        app.focusOn(app.form()->Edit1);
        QTest::mouseClick(app.form()->Button10, Qt::LeftButton);
        QCOMPARE(app.boxes().last(), done("单价表", home_.path()));
        QCOMPARE(app.boxes().shown.back().detail, QString());
        bool eof = false;
        const auto cells = readCells(home_.path() + "/单价表.xls", &eof);
        QVERIFY(eof);
        QCOMPARE(describe(cells), QStringList({"0,0 LABEL 型号", "0,1 LABEL 工序", "0,2 LABEL 单价",
                                               "1,0 LABEL A", "1,1 LABEL 裁剪", "1,2 NUMBER 0.35",
                                               "2,0 LABEL B", "2,1 LABEL 缝制", "2,2 NUMBER 0.1",
                                               "3,0 LABEL A", "3,1 LABEL 包装", "3,2 NUMBER 0.1"}));
    }

    void summaryExportBeforeAndAfterQuery()
    {
        TempDb db;
        // December 2017 gives 王芳 15 + 0.1 = 15.1 and 李强 0.375. The November row must stay out:
        // with it 李强 would have 1.375.
        db.exec("insert into 信息表(日期,姓名,合格数量,单价,金额) values "
                "('2017-12-01','王芳',10,1.5,15),('2017-12-02','王芳',1,0.1,0.1),"
                "('2017-12-02','李强',3,0.125,0.375),('2017-11-30','李强',1,1,1)");
        RunningProgram app(db);
        QVERIFY(app.started());
        TForm1* f = app.form();
        app.focusOn(f->ComboBox1);
        QVERIFY(f->Button11->isVisible());
        // No query has run yet, so the summary's dataset is closed: the export must fail with that
        // reason and create no file.
        QTest::mouseClick(f->Button11, Qt::LeftButton);
        QCOMPARE(app.boxes().last(), QString("月工资汇总表导出失败，请检查。"));
        QCOMPARE(app.boxes().shown.back().detail, QString("数据集未打开，无法导出"));
        QVERIFY(!QFile::exists(home_.path() + "/月工资汇总表.xls"));

        f->ComboBox2->setEditText("12");
        QTest::mouseClick(f->Button9, Qt::LeftButton);
        QCOMPARE(DataModule2->ADOQuery3_tongji->RecordCount(), 2);
        QTest::mouseClick(f->Button11, Qt::LeftButton);
        QCOMPARE(app.boxes().last(), done("月工资汇总表", home_.path()));
        bool eof = false;
        const auto cells = readCells(home_.path() + "/月工资汇总表.xls", &eof);
        QVERIFY(eof);
        const QStringList got = describe(cells);
        QCOMPARE(got.mid(0, 3), QStringList({"0,0 LABEL 年月", "0,1 LABEL 姓名", "0,2 LABEL 总金额"}));
        // Three captions and two records of three cells each, so entries 3 and 6 are the first
        // cells of the two records.
        QCOMPARE(got.size(), 9);
        QCOMPARE(got[3], QString("1,0 LABEL 2017-12"));
        QCOMPARE(got[6], QString("2,0 LABEL 2017-12"));
        // The order of the two workers isn't part of the check, so each total may stand in either
        // row.
        QVERIFY(got.contains("1,2 NUMBER 15.1") || got.contains("2,2 NUMBER 15.1"));
        QVERIFY(got.contains("1,2 NUMBER 0.375") || got.contains("2,2 NUMBER 0.375"));
    }

    // A failed export keeps the message and tells why on a second line, in
    // Chinese where Qt gives the reason (its translation is loaded at start).
    void unwritableTargetFails_data()
    {
        QTest::addColumn<QString>("home");  // below the test's home folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "/no/such/folder" << "此文件或目录不存在";
        QTest::newRow("a folder in the way") << "/in-the-way" << "文件名指向一个目录";
    }
    void unwritableTargetFails()
    {
        QFETCH(QString, home);
        QFETCH(QString, reason);
        const QString folder = home_.path() + home;
        // A folder bearing the export's own file name can't be opened for writing. In the other
        // row nothing is created, so the parent folder is missing.
        if (home == "/in-the-way")
            QVERIFY(QDir().mkpath(folder + "/单价表.xls"));
        TempDb db;
        db.exec("insert into 单价表(型号,工序,单价) values ('A','裁剪',0.35)");
        RunningProgram app(db);
        QVERIFY(app.started());
        // Set only once the program has started, so just the export meets the bad folder. It is
        // put back before the checks because a failing QCOMPARE returns at once and would leave it
        // set for later tests.
        qputenv("HOME", folder.toUtf8());
        app.focusOn(app.form()->Edit1);
        QTest::mouseClick(app.form()->Button10, Qt::LeftButton);
        qputenv("HOME", home_.path().toUtf8());
        QCOMPARE(app.boxes().last(), QString("单价表导出失败，请检查。"));
        QCOMPARE(app.boxes().shown.back().detail,
                 "无法创建文件 " + QDir::toNativeSeparators(folder + "/单价表.xls") + "：" + reason);
        // A failed export leaves the current record at the first row, as it was after the start.
        QCOMPARE(DataModule2->ADOQuery1_danjia->RecNo(), 0);
    }
};

QTEST_MAIN(TestExportButtons)
#include "test_export_buttons.moc"
