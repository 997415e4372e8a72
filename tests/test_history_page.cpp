// The history page "修改记录" under 维护管理 on a history of a million rows:
// it opens at once on the newest page, pages back and forth, filters by
// worker and month, marks the changed fields, and exports what it shows.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "app/unit1.h"
#include "controls/db_grid.h"
#include "data/dataset.h"
#include "data/store.h"
#include "data/unit2.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

class TestHistoryPage : public QObject {
    Q_OBJECT
private slots:
    void millionRows();
};

void TestHistoryPage::millionRows()
{
    TempDb db;
    openSqliteStore(db.path().toStdString())->startWriting();  // the history table
    // Row i: a change of record i by 工人(i % 100) in month (i % 12) + 1.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
            "INSERT INTO 修改记录 (时间, 操作员, 电脑, 表, 记录号, 操作, 姓名, 修改前, 修改后) "
            "SELECT printf('2024-%02d-%02d 08:00:00', i % 12 + 1, i % 28 + 1), '会计', 'pc', '信息表', i, '修改', "
            "'工人' || (i % 100), '{\"姓名\":\"工人' || (i % 100) || '\",\"合格数量\":' || i || '}', "
            "'{\"姓名\":\"工人' || (i % 100) || '\",\"合格数量\":' || (i + 1) || '}' FROM n");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    RunningProgram b(db);
    QVERIFY(b.started());
    TForm1* f = b.form();
    f->PageControl1->setCurrentWidget(f->TabSheet3);
    QElapsedTimer clock;
    clock.start();
    f->PageControl2->setCurrentWidget(f->TabSheet6);
    qInfo("the newest page of 1M history rows shown after %lld ms", clock.elapsed());
    QStringList rows = test::gridRows(f->DBGrid6);
    QCOMPARE(rows.size(), HistoryPart::kPageRows);
    // Newest first; the changed field marked on both sides.
    QCOMPARE(rows.first(), QString("2024-05-09 08:00:00|会计|pc|信息表|修改|工人0|姓名：工人0，【合格数量：1000000】|"
                                   "姓名：工人0，【合格数量：1000001】"));
    QCOMPARE(f->Label20->text(), QString("第 1 页，500 条（最新的在前）"));
    QVERIFY(!f->Button20->isEnabled());
    f->DBGrid6->view()->scrollToBottom();

    QTest::mouseClick(f->Button21, Qt::LeftButton);
    rows = test::gridRows(f->DBGrid6);
    QVERIFY2(rows.first().contains("【合格数量：999500】"), qPrintable(rows.first()));
    QCOMPARE(f->Label20->text(), QString("第 2 页，500 条（最新的在前）"));
    QTest::mouseClick(f->Button20, Qt::LeftButton);
    QVERIFY(test::gridRows(f->DBGrid6).first().contains("【合格数量：1000000】"));

    // 工人2 in March 2024: i = 2 (mod 300), 3334 rows, seven pages.
    f->Edit9->setText("工人2");
    f->Edit10->setText("2024-3");
    QTest::mouseClick(f->Button19, Qt::LeftButton);
    int total = 0;
    for (int page = 1;; ++page) {
        rows = test::gridRows(f->DBGrid6);
        for (const QString& r : rows)
            QVERIFY2(r.startsWith("2024-03-") && r.section('|', 5, 5) == "工人2", qPrintable(r));
        total += rows.size();
        if (!f->Button21->isEnabled()) break;
        QTest::mouseClick(f->Button21, Qt::LeftButton);
    }
    QCOMPARE(total, 3334);
    QCOMPARE(f->Label20->text(), QString("第 7 页，334 条（最新的在前）"));

    f->Edit10->setText("2024-13");
    b.boxes().clear();
    QTest::mouseClick(f->Button19, Qt::LeftButton);
    QCOMPARE(b.boxes().last(), QString("月份请写成“年-月”，如 2024-03。"));

    f->Edit10->setText("2024-03");
    QTest::mouseClick(f->Button19, Qt::LeftButton);
    b.boxes().clear();
    QTest::mouseClick(f->Button22, Qt::LeftButton);
    QVERIFY2(b.boxes().last().contains("修改记录"), qPrintable(b.boxes().last()));
    QVERIFY(QFileInfo(home.filePath("修改记录.xls")).size() > 500 * 50);
}

QTEST_MAIN(TestHistoryPage)
#include "test_history_page.moc"
