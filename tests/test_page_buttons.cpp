// The print buttons of the statistics page and the backup button of the
// maintenance page on the running window: refusals before a query and on an
// empty month, the print preview of the queried month's wage list and
// slips, saving them as PDF from the preview (read back with pdftotext),
// and a backup of the open database (checked with the sqlite3 tool).
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/unit1.h"
#include "controls/db_grid.h"
#include "controls/prompter.h"
#include "data/store.h"
#include "data/value.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

// Four records: three in January 2017 for two workers, and one in February for 赵六, who therefore
// must not turn up in anything printed for January. Prices and amounts are whole numbers with four
// implied decimals: 15000 is 1.5, and 120 pieces make 180, stored as 1800000. The second record
// adds 7 × 0.125 = 0.875, which brings 李强 to the 180.875 expected in the PDF.
void seed(TempDb& db)
{
    auto store = openSqliteStore(db.path().toStdString());
    struct R {
        const char *date, *name;
        int quantity;
        int64_t price, amount;
    };
    for (const R& r : {R{"2017-01-03", "李强", 120, 15000, 1800000}, R{"2017-01-15", "李强", 7, 1250, 8750},
                       R{"2017-01-20", "张三", 10, 25000, 250000}, R{"2017-02-01", "赵六", 5, 10000, 50000}})
        store->insertRow("信息表", {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额"},
                         {Value::text(r.date), Value::text(r.name), Value::text("A100"), Value::text("锁边"),
                          Value::integer(r.quantity), Value::decimal(r.price, 4), Value::decimal(r.amount, 4)});
}

// The "-" sends the text to standard output. Column padding and line breaks all collapse to single
// spaces, so a whole table row can be looked up as one plain substring. If the tool cannot run,
// the result is empty and the caller's search for an expected row fails.
QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// Types into the edit fields of the two combo boxes, so the month need not be in their lists, then
// clicks the query button the way a user would.
void query(TForm1* form, const QString& year, const QString& month)
{
    form->ComboBox1->setEditText(year);
    form->ComboBox2->setEditText(month);
    QTest::mouseClick(form->Button9, Qt::LeftButton);
}

// Reads the file in a separate process, so the answer does not depend on the program's own
// database code. A failed run gives an empty string, which matches none of the expected answers.
QString sqlite3Cli(const QString& file, const QString& sql)
{
    QProcess p;
    p.start("sqlite3", {file, sql});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Null while no preview exists, so the tests use it both to reach the dialog and to prove that
// none was opened or that a closed one is gone.
QPrintPreviewDialog* preview(TForm1* form) { return form->findChild<QPrintPreviewDialog*>("wagePrintPreview"); }

}  // namespace

class TestPageButtons : public QObject {
    Q_OBJECT

    QTemporaryDir out_;
    // Folder for screenshots; with the variable unset it is empty and shot() does nothing, so the
    // pictures never decide a test result.
    QString shots_ = qEnvironmentVariable("QUENLOW_SCREENSHOTS");

    void shot(QWidget* w, const QString& name)
    {
        if (shots_.isEmpty()) return;
        QDir().mkpath(shots_);
        w->grab().save(QDir(shots_).filePath(name + ".png"));
    }

private slots:
    void buttonsBesideTheQuery()
    {
        TempDb db;
        RunningProgram program(db);
        QVERIFY(program.started());
        TForm1* form = program.form();
        program.focusOn(form->Button9);
        QCOMPARE(form->Button16->text(), QString("打印工资表"));
        QCOMPARE(form->Button17->text(), QString("打印工资条"));
        // Between the summary grid and the year-month box, inside the summary
        // group, clear of both.
        auto inBox = [form](QWidget* w) { return QRect(w->mapTo(form->GroupBox4, QPoint(0, 0)), w->size()); };
        // The rectangles are mapped into the coordinates of GroupBox4 first, because widgets with
        // different parents cannot be compared by their own geometry().
        for (QPushButton* b : {form->Button16, form->Button17}) {
            QVERIFY(b->isVisible());
            QVERIFY(form->GroupBox4->rect().contains(inBox(b)));
            QVERIFY(!inBox(b).intersects(inBox(form->DBGrid3)));
            QVERIFY(!inBox(b).intersects(inBox(form->GroupBox3)));
            QVERIFY(inBox(b).left() >= inBox(form->DBGrid3).right());
            // Measured with the button's own font, leaving more than 8 pixels of its width over
            // beside the text.
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) < b->width() - 8, "the caption fits");
        }
        // Fixed sizes and positions of the neighbouring controls: making room for the print
        // buttons must not move or shrink them.
        QCOMPARE(form->GroupBox3->width(), 273);
        QVERIFY(!form->Button16->geometry().intersects(form->Button17->geometry()));
        QCOMPARE(form->Button9->geometry(), QRect(165, 76, 75, 28));
        QCOMPARE(form->Button11->geometry(), QRect(18, 116, 236, 31));
        shot(form, "statistics-page");
    }

    void refusedWithoutRows()
    {
        TempDb db;
        seed(db);
        RunningProgram program(db);
        TForm1* form = program.form();
        program.focusOn(form->Button9);
        // Clicked before any query has run, which has its own message, different from that for a
        // queried month without records.
        QTest::mouseClick(form->Button16, Qt::LeftButton);
        QCOMPARE(program.boxes().last(), QString("请先选择年月并查询，再打印。"));
        QVERIFY(!preview(form));
        // May 2017 has no seeded record, so this query runs but finds nothing to print.
        query(form, "2017", "05");
        QTest::mouseClick(form->Button17, Qt::LeftButton);
        QCOMPARE(program.boxes().last(), QString("所查询的年月没有计件记录，没有可打印的内容。"));
        QVERIFY(!preview(form));
    }

    // The first column is the object name by which the test finds the button, the second the rows
    // as they read after pdfText() has collapsed the spacing. Wages keep three decimals while the
    // net pay is rounded to two: 180.875 becomes 180.88, and the total 205.875 becomes 205.88.
    // Only the wage list has a signature column and a total row.
    void previewAndPdf_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("wage list") << "Button16"
                                   << QStringList{"2017-01 工资表", "序号 姓名 计件工资 补贴 奖金 借支 扣款 实发 签字",
                                                  "李强 180.875 0.000 0.000 0.000 0.000 180.88",
                                                  "张三 25.000 0.000 0.000 0.000 0.000 25.00",
                                                  "合计 2 人 205.875 0.000 0.000 0.000 0.000 205.88"};
        QTest::newRow("pay strips") << "Button17"
                                    << QStringList{"2017-01 工资条", "姓名 计件工资 补贴 奖金 借支 扣款 实发",
                                                   "李强 180.875 0.000 0.000 0.000 0.000 180.88",
                                                   "张三 25.000 0.000 0.000 0.000 0.000 25.00"};
    }
    // One preview dialog stays open through all the steps: a cancelled save, a good one, one into
    // a missing folder and a failed print. Each step therefore also shows that the one before left
    // the dialog working.
    void previewAndPdf()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, expected);
        TempDb db;
        seed(db);
        RunningProgram program(db);
        TForm1* form = program.form();
        program.focusOn(form->Button9);
        query(form, "2017", "01");
        QTest::mouseClick(form->findChild<QPushButton*>(button), Qt::LeftButton);
        QPrintPreviewDialog* dialog = preview(form);
        QVERIFY(dialog);
        // The dialog appears and lays out its pages through the event loop, so visibility and page
        // count are waited for, not read once.
        QTRY_VERIFY(dialog->isVisible());
        auto* pages = dialog->findChild<QPrintPreviewWidget*>();
        QVERIFY(pages);
        QTRY_COMPARE(pages->pageCount(), 1);
        shot(dialog, button == "Button16" ? "preview-wage-list" : "preview-wage-slips");

        auto* savePdf = dialog->findChild<QAction*>("savePdf");
        QVERIFY(savePdf);
        // Cancelled: nothing written, nothing said.
        program.boxes().clear();
        // An empty file name is the scripted answer for a cancelled file choice.
        program.boxes().fileAnswers = {QString()};
        savePdf->trigger();
        // The one entry is the file question itself, so no message followed the cancel. Its text
        // is the suggested name, which has to carry the queried month.
        QCOMPARE(program.boxes().shown.size(), size_t(1));
        QCOMPARE(program.boxes().shown[0].kind, ScriptedPrompter::Shown::SaveFile);
        QVERIFY(program.boxes().shown[0].text.endsWith(".pdf"));
        QVERIFY(program.boxes().shown[0].text.contains("2017-01"));

        const QString file = out_.filePath(button + ".pdf");
        program.boxes().fileAnswers = {file};
        savePdf->trigger();
        QCOMPARE(program.boxes().last(), "已保存为PDF文件：" + QDir::toNativeSeparators(file));
        const QString text = pdfText(file);
        // On a mismatch the missing row is printed together with the whole extracted text.
        for (const QString& e : expected) QVERIFY2(text.contains(e), qPrintable(e + "\n" + text));
        // Checked after the expected rows were found, so an empty extraction cannot pass here.
        QVERIFY(!text.contains("赵六"));

        // A folder that is not there: the reason, and no file.
        program.boxes().fileAnswers = {out_.filePath("none/x.pdf")};
        savePdf->trigger();
        QVERIFY2(program.boxes().last().startsWith("保存PDF文件失败："), qPrintable(program.boxes().last()));
        QVERIFY(!QFile::exists(out_.filePath("none/x.pdf")));

        // A printer that cannot start (its file in a folder that is not
        // there), as the print dialog's choice: told with the reason, and
        // the preview stays open and usable.
        program.boxes().clear();
        QPrinter broken(QPrinter::HighResolution);
        broken.setOutputFormat(QPrinter::PdfFormat);
        broken.setOutputFileName(out_.filePath("none/printed.pdf"));
        // Emitting the dialog's signal by hand runs the program's print handler on this printer
        // without a system print dialog.
        emit dialog->paintRequested(&broken);
        QCOMPARE(program.boxes().shown.size(), size_t(1));
        QCOMPARE(program.boxes().shown[0].text, QString("打印失败。"));
        QCOMPARE(program.boxes().shown[0].detail, QString("无法开始打印。"));
        QVERIFY(!QFile::exists(out_.filePath("none/printed.pdf")));
        QVERIFY(dialog->isVisible());
        QCOMPARE(pages->pageCount(), 1);

        // Closing must also destroy the dialog, not just hide it, since the lookup by name would
        // still find a hidden one. The wait gives a deferred deletion time to run.
        dialog->close();
        QTRY_VERIFY(!preview(form));
    }

    // In the corner of the maintenance page control, beside both pages (with
    // 导入… left of it).
    void backupButtonPlace()
    {
        TempDb db;
        RunningProgram program(db);
        TForm1* form = program.form();
        QCOMPARE(form->Button18->text(), QString("备份数据库"));
        QWidget* corner = form->PageControl2->cornerWidget(Qt::TopRightCorner);
        QVERIFY(corner && corner->isAncestorOf(form->Button18) && corner->isAncestorOf(form->ImportButton));
        // Both inner pages are visited because the corner widget belongs to the page control, not
        // to one page, and has to stay visible on each. isVisible() is true only if all parents
        // are shown, hence the outer page is selected too.
        for (QWidget* page : {form->TabSheet4, form->TabSheet5}) {
            form->PageControl1->setCurrentWidget(form->TabSheet3);
            form->PageControl2->setCurrentWidget(page);
            QVERIFY(form->Button18->isVisible());
            QVERIFY(form->ImportButton->isVisible());
            // Tab bar and buttons have different parents, so all three rectangles are brought into
            // the form's coordinates before they are compared.
            const QRect tabs(form->PageControl2->tabBar()->mapTo(form, QPoint(0, 0)), form->PageControl2->tabBar()->size());
            const QRect button(form->Button18->mapTo(form, QPoint(0, 0)), form->Button18->size());
            const QRect import(form->ImportButton->mapTo(form, QPoint(0, 0)), form->ImportButton->size());
            QVERIFY(!tabs.intersects(button));
            QVERIFY(!tabs.intersects(import) && !import.intersects(button));
            QVERIFY2(form->Button18->fontMetrics().horizontalAdvance(form->Button18->text()) < form->Button18->width() - 8,
                     "the caption fits");
            shot(form, page == form->TabSheet4 ? "maintenance-price-page" : "maintenance-employee-page");
        }
        QCOMPARE(form->Button18->focusPolicy(), Qt::ClickFocus);  // not in the pages' Enter order
    }

    void backupFromThePage()
    {
        TempDb db;
        seed(db);
        RunningProgram program(db);
        TForm1* form = program.form();
        form->PageControl1->setCurrentWidget(form->TabSheet3);
        // Cancelled: nothing.
        program.boxes().fileAnswers = {QString()};
        QTest::mouseClick(form->Button18, Qt::LeftButton);
        QCOMPARE(program.boxes().shown.size(), size_t(1));
        const QString suggested = program.boxes().shown[0].text;
        QCOMPARE(QFileInfo(suggested).absolutePath(), QDir::homePath());
        // Anchored at both ends, with eight digits and then six, as in 工资数据备份-20170131-120000.mdb.
        // Only the number of digits is checked, not that they form a real date and time.
        QVERIFY2(QRegularExpression(R"(^工资数据备份-\d{8}-\d{6}\.mdb$)").match(QFileInfo(suggested).fileName()).hasMatch(),
                 qPrintable(suggested));

        const QString file = out_.filePath("备份.mdb");
        program.boxes().clear();
        program.boxes().fileAnswers = {file};
        // The program still has the database open while the copy is made.
        QTest::mouseClick(form->Button18, Qt::LeftButton);
        QCOMPARE(program.boxes().last(), "数据库已备份到：" + QDir::toNativeSeparators(file));
        // SQLite answers with the single word ok when it finds no damage; the count of 4 then
        // shows that all the seeded records came along.
        QCOMPARE(sqlite3Cli(file, "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(sqlite3Cli(file, "select count(*) from 信息表"), QString("4"));

        // The boxes are not cleared here, so last() has to pick the newest message, which must
        // name the missing folder as the reason.
        program.boxes().fileAnswers = {out_.filePath("none/x.mdb")};
        QTest::mouseClick(form->Button18, Qt::LeftButton);
        QVERIFY2(program.boxes().last().startsWith("备份失败：文件夹") && program.boxes().last().contains("不存在"),
                 qPrintable(program.boxes().last()));
    }
};

// Creates a full QApplication, which the widgets need.
QTEST_MAIN(TestPageButtons)
#include "test_page_buttons.moc"
