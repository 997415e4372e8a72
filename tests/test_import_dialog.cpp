// The import dialog in the running window, driven by mouse and keys: 导入…
// on the maintenance page, a file picked, a column match changed, the check
// with its preview and counts, refusals declined and then accepted, the
// refusal list saved, a cancel halfway through a long write, and a file that
// is not what its name says. The database is checked through a second
// connection.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/unit1.h"
#include "data/unit2.h"
#include "pages/maintenance/import_dialog.h"
#include "tests/testsupport.h"

using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Read by another process: closing a file of our own on the database would
// drop the second connection's locks.
QByteArray fileBytes(const QString& path)
{
    QProcess p;
    p.start("cat", {path});
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

// Clicks 导入… and runs `drive` on the open dialog, then closes it with its
// 关闭 button.
void withDialog(RunningProgram& prog, const std::function<void(qu::ImportDialog*)>& drive)
{
    qu::TForm1* form = prog.form();
    form->PageControl1->setCurrentWidget(form->TabSheet3);
    bool ran = false;
    QTimer::singleShot(0, form, [&] {
        qu::ImportDialog* d = form->importDialog();
        QVERIFY(d);
        QVERIFY(QTest::qWaitForWindowExposed(d));
        ran = true;
        drive(d);
        QTest::mouseClick(d->closeButton, Qt::LeftButton);
    });
    QTest::mouseClick(form->ImportButton, Qt::LeftButton);
    QVERIFY(ran);
    QVERIFY(!form->importDialog());
}

QStringList column(const QTableWidget* t, int col)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, col) ? t->item(r, col)->text() : QString());
    return out;
}

}  // namespace

class TestImportDialog : public QObject {
    Q_OBJECT

private slots:
    void importWithRefusals();
    void cancelHalfway();
    void refusalsNotSaved_data();
    void refusalsNotSaved();
    void wrongFileAndKeys();
};

void TestImportDialog::importWithRefusals()
{
    TempDb db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('T恤-01', '锁边', 0.125), ('夹克', '熨烫', 1.2345)");
    QTemporaryDir dir;
    const QString file = dir.filePath("旧记录.csv");
    QStringEncoder gbk("GBK");
    writeFile(file, gbk.encode(QString("日期,员工姓名,型号,工序,件数,说明,金额\r\n"
                                      "2024/3/1,张三,T恤-01,锁边,8,加急,1\r\n"
                                      "2024-03-02,李四,夹克,熨烫,3,,\r\n"
                                      "2024-03-02,王五,夹克,钉扣,3,,\r\n")));
    RunningProgram prog(db);
    QVERIFY(prog.started());
    prog.boxes().fileAnswers = {file, dir.filePath("拒绝.csv")};
    withDialog(prog, [&](qu::ImportDialog* d) {
        // 导入到 信息表 by the keyboard (单价表, 员工表, 信息表).
        d->tableBox->setFocus();
        QTest::keyClick(d->tableBox, Qt::Key_Down);
        QTest::keyClick(d->tableBox, Qt::Key_Down);
        QCOMPARE(d->tableBox->currentText(), QString("信息表"));
        QTest::mouseClick(d->browseButton, Qt::LeftButton);
        QCOMPARE(d->fileEdit->text(), file);
        // 备注 is not matched by its title 说明... it is: change it to none and back by keys.
        auto* remark = d->matchTable->findChild<QComboBox*>("match_备注");
        QVERIFY(remark);
        QCOMPARE(remark->currentText(), QString("说明"));
        remark->setFocus();
        QTest::keyClick(remark, Qt::Key_Home);
        QCOMPARE(remark->currentText(), QString("（不导入）"));
        QTest::keyClick(remark, Qt::Key_End);
        QCOMPARE(remark->currentText(), QString("金额"));
        auto* amount = d->matchTable->findChild<QComboBox*>("match_金额");
        amount->setFocus();
        QTest::keyClick(amount, Qt::Key_Home);  // 金额 no longer from the file: computed
        remark->setFocus();
        QTest::keyClick(remark, Qt::Key_Up);
        QCOMPARE(remark->currentText(), QString("说明"));

        QTest::mouseClick(d->checkButton, Qt::LeftButton);
        QCOMPARE(column(d->previewTable, 0), QStringList({"2", "3", "4"}));
        QCOMPARE(column(d->previewTable, 1), QStringList({"新增", "新增", "拒绝"}));
        QCOMPARE(d->previewTable->item(2, 2)->text(), QString("单价表中没有型号“夹克”的工序“钉扣”"));
        QVERIFY2(d->countsLabel->text().contains("可以导入 2 行（新增 2，更新 0）") && d->countsLabel->text().contains("拒绝 1 行"),
                 qPrintable(d->countsLabel->text()));

        // Declined: nothing written.
        prog.boxes().answers = {false};
        QTest::mouseClick(d->importButton, Qt::LeftButton);
        QCOMPARE(prog.boxes().last(), QString("有 1 行被拒绝。只导入其余合格的 2 行吗？"));
        QCOMPARE(db.scalar("SELECT count(*) FROM 信息表"), QString("0"));

        QTest::mouseClick(d->saveRefusalsButton, Qt::LeftButton);
        QCOMPARE(prog.boxes().last(), "拒绝清单已保存到：" + dir.filePath("拒绝.csv"));
        QFile saved(dir.filePath("拒绝.csv"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(saved.readAll()).contains("4,单价表中没有型号“夹克”的工序“钉扣”,2024-03-02,王五,夹克,钉扣,3,,"));

        prog.boxes().answers = {true};
        QTest::mouseClick(d->importButton, Qt::LeftButton);
        QCOMPARE(prog.boxes().last(), QString("导入成功：信息表新增 2 行，更新 0 行。"));
        QCOMPARE(d->progressBar->value(), 1000);
    });
    QCOMPARE(db.rows("SELECT 日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注 FROM 信息表 ORDER BY _id"),
             QStringList({"2024-03-01|张三|T恤-01|锁边|8|0.125|1|加急", "2024-03-02|李四|夹克|熨烫|3|1.2345|3.704|NULL"}));
    // The piece grid reads its rows again.
    QCOMPARE(qu::DataModule2->ADOQuery2_xinxi->RecordCount(), 2);
    QCOMPARE(qu::test::gridRows(prog.form()->DBGrid2).size(), 2);
}

void TestImportDialog::refusalsNotSaved_data()
{
    QTest::addColumn<bool>("readOnly");  // else full
    QTest::addColumn<QString>("why");
    QTest::newRow("full disk") << false << "磁盘空间已满";
    QTest::newRow("read-only disk") << true << "没有权限，或磁盘只读";
}

// The refusal list saved where it cannot be written: the box says so with
// the reason on its second line, no file (not even a part) is left there,
// and the dialog keeps its rows, so the list can be saved elsewhere.
void TestImportDialog::refusalsNotSaved()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, why);
    qu::test::FullDisk disk(1024);
    if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
    TempDb db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('T恤-01', '锁边', 0.125)");
    QTemporaryDir dir;
    const QString file = dir.filePath("记录.csv");
    writeFile(file, QString("日期,姓名,型号,工序,件数\n2024-03-01,张三,T恤-01,锁边,8\n2024-03-02,李四,夹克,钉扣,3\n").toUtf8());
    if (readOnly)
        QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", disk.path()}), 0);
    else
        disk.fill(0);
    const QStringList onDisk = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
    RunningProgram prog(db);
    QVERIFY(prog.started());
    prog.boxes().fileAnswers = {file, disk.path() + "/拒绝.csv", dir.filePath("拒绝.csv")};
    withDialog(prog, [&](qu::ImportDialog* d) {
        d->tableBox->setFocus();
        QTest::keyClick(d->tableBox, Qt::Key_End);
        QCOMPARE(d->tableBox->currentText(), QString("信息表"));
        QTest::mouseClick(d->browseButton, Qt::LeftButton);
        QTest::mouseClick(d->checkButton, Qt::LeftButton);
        QCOMPARE(column(d->previewTable, 1), QStringList({"新增", "拒绝"}));
        const QString counts = d->countsLabel->text();

        QTest::mouseClick(d->saveRefusalsButton, Qt::LeftButton);
        QCOMPARE(prog.boxes().last(), QString("拒绝清单保存失败。"));
        const QString detail = prog.boxes().shown.back().detail;
        QVERIFY2(detail.contains(why) && detail.contains(disk.path()), qPrintable(detail));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), onDisk);
        // Nothing lost: the same rows, and the list saved elsewhere.
        QCOMPARE(column(d->previewTable, 1), QStringList({"新增", "拒绝"}));
        QCOMPARE(d->countsLabel->text(), counts);
        QVERIFY(d->saveRefusalsButton->isEnabled());
        QTest::mouseClick(d->saveRefusalsButton, Qt::LeftButton);
        QCOMPARE(prog.boxes().last(), "拒绝清单已保存到：" + dir.filePath("拒绝.csv"));
    });
    QFile saved(dir.filePath("拒绝.csv"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(saved.readAll()).contains("3,单价表中没有型号“夹克”的工序“钉扣”,2024-03-02,李四,夹克,钉扣,3"));
    QCOMPARE(db.scalar("SELECT count(*) FROM 信息表"), QString("0"));
}

void TestImportDialog::cancelHalfway()
{
    TempDb db;
    db.exec("INSERT INTO 员工表 (姓名, 电话号码) VALUES ('老员工', '1')");
    QTemporaryDir dir;
    const QString file = dir.filePath("员工.csv");
    QByteArray csv = "\xEF\xBB\xBF姓名,电话\n";
    for (int i = 0; i < 30000; ++i) csv += QString("工人%1,138%2\n").arg(i).arg(i, 8, 10, QChar('0')).toUtf8();
    writeFile(file, csv);
    RunningProgram prog(db);
    QVERIFY(prog.started());
    // What the program wrote when it opened the file (its index) goes into
    // the file first.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray before = fileBytes(db.path());
    prog.boxes().fileAnswers = {file};
    withDialog(prog, [&](qu::ImportDialog* d) {
        d->tableBox->setFocus();
        QTest::keyClick(d->tableBox, Qt::Key_Down);
        QCOMPARE(d->tableBox->currentText(), QString("员工表"));
        QTest::mouseClick(d->browseButton, Qt::LeftButton);
        QTest::mouseClick(d->checkButton, Qt::LeftButton);
        QVERIFY2(d->countsLabel->text().contains("新增 30000"), qPrintable(d->countsLabel->text()));
        // The cancel button, pressed while the rows are being written.
        bool pressed = false;
        QTimer::singleShot(0, d, [&] {
            QVERIFY(d->cancelButton->isEnabled());
            QVERIFY(!d->importButton->isEnabled());
            QTest::mouseClick(d->cancelButton, Qt::LeftButton);
            pressed = true;
        });
        QTest::mouseClick(d->importButton, Qt::LeftButton);
        QVERIFY(pressed);
        QCOMPARE(prog.boxes().last(), QString("已取消导入，数据库没有改变。"));
        QVERIFY(d->importButton->isEnabled());
    });
    QCOMPARE(db.scalar("SELECT count(*) FROM 员工表"), QString("1"));
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    QCOMPARE(fileBytes(db.path()), before);
}

void TestImportDialog::wrongFileAndKeys()
{
    TempDb db;
    QTemporaryDir dir;
    const QString file = dir.filePath("单价.xlsx");
    writeFile(file, "型号,工序,单价\nA,B,1\n");
    RunningProgram prog(db);
    QVERIFY(prog.started());
    prog.boxes().fileAnswers = {file, QString()};
    withDialog(prog, [&](qu::ImportDialog* d) {
        QVERIFY(!d->importButton->isEnabled());
        QTest::mouseClick(d->browseButton, Qt::LeftButton);
        const qu::ScriptedPrompter::Shown& box = prog.boxes().shown.back();
        QCOMPARE(box.text, QString("无法导入这个文件。"));
        QVERIFY2(box.detail.contains("扩展名表明它是Excel 工作簿 (.xlsx)，但它的内容是CSV 文本 (.csv)"), qPrintable(box.detail));
        QVERIFY(d->fileEdit->text().isEmpty());
        QVERIFY(!d->importButton->isEnabled());
        // A cancelled file question changes nothing.
        QTest::mouseClick(d->browseButton, Qt::LeftButton);
        QCOMPARE(prog.boxes().shown.back().kind, qu::ScriptedPrompter::Shown::OpenFile);
        QVERIFY(!d->checkButton->isEnabled());
        // Escape closes the dialog when nothing runs.
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(!d->isVisible());
    });
    QCOMPARE(db.scalar("SELECT count(*) FROM 单价表"), QString("0"));
}

QTEST_MAIN(TestImportDialog)
#include "test_import_dialog.moc"
