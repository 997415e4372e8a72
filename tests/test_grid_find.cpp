// The grid's search (findNext, the find dialog's "find next") on a small
// result with mixed case, accents, Chinese, numbers of every kind and blank
// cells: every match sequence equals that of the plain rule, which compares
// each shown cell's text, case-insensitively as Qt folds case, from the row
// after the current one to the last, and stops there.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <memory>

#include "controls/db_grid.h"
#include "data/dataset.h"
#include "data/utf8.h"
#include "tests/testsupport.h"

using namespace qu;

namespace {

// 日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注.
const char* const kRows[] = {
    "('2017-01-01', 'Alice', 'M1', 'S1', 10, 2.5, 12.5, '')",
    "('2017-01-02', 'bob', 'm1', 's1', 20, 1.5, 30, 'BOB''s note')",
    "('2017-01-03', 'Carol', 'M2', 'S2', 30, NULL, 0.25, NULL)",
    "('2017-01-04', 'BOBBY', 'A100', '锁边', 40, 0.0125, NULL, 'Ärger')",
    "('2017-01-05', 'Dave', NULL, '', NULL, 7, -7, 'ärger')",
    "('', '张三', 'A100', '锁边', -5, 10, 1234567.8901, 'Straße')",
    "(NULL, '李四', 'B-200', '熨烫', 0, 0, 0, 'STRASSE')",
    "('2017/1/20', char(8490) || 'elvin', 'M1', 'S1', 12, 12, 144, 'x  y')",
    "('2018-12-31', ' ', 'M1', 'S1', 100, 0.0001, 0.01, ' ')",
    "('2017-01-05', 'alice', 'M1', 's1', 5, 99.9999, 499.9995, '1e5')",
    "('2017-01-05', 'Bob', 'M1', 'S1', 1, 1, 1, 'bob')",
    "('2017-01-06', 'Émile', 'é', 'É', 7, 3, 21, 'end')",
    // A text that begins with U+FEFF keeps it: it is a character of the cell.
    "('2017-02-07', 'Fay', 'M1', 'S1', 1, 1, 1, char(65279) || 'bom')",
};

const char* const kNeedles[] = {
    "a", "A", "bob", "BOB", "Bobby", "ärger", "ÄRGER", "straße", "STRASSE", "ss", "张", "张三", "锁边", "2017",
    "01-0", "/", "1", "12", "12.5", "0.25", "1234", ".", "-", "-7", "5", "50", "0", "0.0", "e", "E", "e5",
    "k", "K", "\u212A", "elvin", "é", "É", "m1", "S1", " ", "  ", "x  y", "'", "不存在", "2.5", "0.5", "inf",
    "\uFEFFbom", "\uFEFF",
    // Numbers with a point, matched against the stored units: the shown text
    // drops trailing zeros (12.5 is stored as 12.5000 and shows "12.5").
    "12.50", "12.5000", ".0001", "-7.", "-7.0", "0.01", "0.010", "1234567.89", "67.8901", "-.5", "9.9999",
};

// The plain rule, as the grid's model shows the cells.
int referenceNext(const DBGrid& grid, const QString& needle, int column, int current)
{
    const QAbstractItemModel* m = grid.view()->model();
    const QHeaderView* h = grid.view()->horizontalHeader();
    for (int row = current + 1; row < m->rowCount(); ++row) {
        for (int visual = 0; visual < h->count(); ++visual) {
            const int logical = h->logicalIndex(visual);
            if (column >= 0 && logical != column) continue;
            if (m->index(row, logical).data().toString().contains(needle, Qt::CaseInsensitive)) return row;
        }
    }
    return -1;
}

struct Fixture {
    explicit Fixture(const char* sql)
    {
        QString values;
        for (const char* r : kRows) values += QString::fromUtf8(values.isEmpty() ? "" : ", ") + QString::fromUtf8(r);
        db.exec(("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES " + values).toStdString());
        conn.open(db.path());
        query = std::make_unique<TADOQuery>(QStringLiteral("ADOQuery2_xinxi"), &conn);
        source = std::make_unique<TDataSource>(QStringLiteral("DataSource2_xinxi"), query.get());
        query->SQL().append(QString::fromUtf8(sql));
        query->Open();
        grid = std::make_unique<DBGrid>();
        grid->resize(900, 300);
        grid->setDataSource(source.get());
    }
    // The rows "find next" visits from the first row on, until it finds no more.
    QList<int> walk(const QString& needle, int column)
    {
        query->First();
        QList<int> rows;
        while (grid->findNext(needle, column)) {
            rows << query->RecNo();
            if (rows.size() > 100) break;
        }
        return rows;
    }
    QList<int> referenceWalk(const QString& needle, int column)
    {
        QList<int> rows;
        for (int row = referenceNext(*grid, needle, column, 0); row >= 0;
             row = referenceNext(*grid, needle, column, row))
            rows << row;
        return rows;
    }

    test::TempDb db;
    TADOConnection conn;
    std::unique_ptr<TADOQuery> query;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<DBGrid> grid;
};

}  // namespace

class TestGridFind : public QObject {
    Q_OBJECT

private slots:
    void sameMatchesAsThePlainRule_data();
    void sameMatchesAsThePlainRule();
    void knownMatches_data();
    void knownMatches();
    void staysOnLastMatch();
    void chineseDialogFindsWithEnter();
};

void TestGridFind::sameMatchesAsThePlainRule_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("stored columns") << QStringLiteral("select * from 信息表");
    // An expression column without a declared type holds binary floating
    // point numbers; a money column another program filled with a text is
    // read as texts.
    QTest::newRow("computed column") << QStringLiteral("select *, 合格数量 * 0.5 as 半数, 金额 / 3.0 as 比 from 信息表");
    QTest::newRow("money as text")
        << QStringLiteral("select 日期, 姓名, case when 合格数量 = 0 then 'n/a' else 单价 end as 单价 from 信息表");
}

void TestGridFind::sameMatchesAsThePlainRule()
{
    QFETCH(QString, sql);
    Fixture f(sql.toUtf8().constData());
    // Columns dragged into another order search the same rows.
    f.grid->view()->horizontalHeader()->moveSection(0, 2);
    const int columns = f.grid->columnCount();
    QVERIFY(columns >= 3);
    for (const char* n : kNeedles) {
        const QString needle = qu::fromUtf8(n);  // keeps a leading U+FEFF
        for (int column = -1; column < columns; ++column) {
            QCOMPARE(f.walk(needle, column), f.referenceWalk(needle, column));
        }
    }
    QVERIFY(!f.grid->findNext(QString()));
}

// A few sequences written out, so that the plain rule itself stays pinned.
void TestGridFind::knownMatches_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("case does not matter") << "BOB" << -1 << QList<int>{1, 3, 10};
    QTest::newRow("only the name column") << "bob" << 1 << QList<int>{1, 3, 10};
    QTest::newRow("accents fold") << "ÄRGER" << -1 << QList<int>{3, 4};
    QTest::newRow("no full folding of ß") << "ss" << -1 << QList<int>{6};
    QTest::newRow("Kelvin sign is k") << "k" << -1 << QList<int>{7};
    QTest::newRow("integers") << "-5" << 4 << QList<int>{5};
    QTest::newRow("decimals as shown") << "12.5" << -1 << QList<int>{};
    QTest::newRow("decimal places") << "0.0125" << 5 << QList<int>{3};
    QTest::newRow("blank texts") << " " << 1 << QList<int>{8};
    QTest::newRow("dates") << "01-0" << 0 << QList<int>{1, 2, 3, 4, 9, 10, 11};
    QTest::newRow("Chinese") << "锁边" << -1 << QList<int>{3, 5};
    QTest::newRow("nowhere") << "不存在" << -1 << QList<int>{};
    QTest::newRow("a leading U+FEFF") << (QChar(0xFEFF) + QStringLiteral("bom")) << 7 << QList<int>{12};
}

void TestGridFind::knownMatches()
{
    QFETCH(QString, needle);
    QFETCH(int, column);
    QFETCH(QList<int>, rows);
    Fixture f("select * from 信息表");
    QCOMPARE(f.walk(needle, column), rows);
}

void TestGridFind::staysOnLastMatch()
{
    Fixture f("select * from 信息表");
    f.query->setRecNo(10);
    QVERIFY(!f.grid->findNext(QStringLiteral("bob")));
    QCOMPARE(f.query->RecNo(), 10);
    QCOMPARE(f.grid->currentRow(), 10);
    f.query->setRecNo(2);
    QVERIFY(f.grid->findNext(QStringLiteral("bob")));
    QCOMPARE(f.query->RecNo(), 3);
    QCOMPARE(f.grid->currentRow(), 3);
}

// The find dialog (Ctrl+F) speaks Chinese; Enter in its text field finds the
// next match; after the last match it stays there and says so.
void TestGridFind::chineseDialogFindsWithEnter()
{
    Fixture f("select * from 信息表");
    f.grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.grid.get()));
    QTest::keyClick(f.grid->view(), Qt::Key_F, Qt::ControlModifier);
    QDialog* dlg = f.grid->findDialog();
    QVERIFY(dlg && dlg->isVisible());
    QCOMPARE(dlg->windowTitle(), QStringLiteral("查找"));
    QStringList labels;
    for (const QLabel* l : dlg->findChildren<QLabel*>()) labels << l->text();
    QVERIFY2(labels.contains(QStringLiteral("查找内容：")), qPrintable(labels.join('|')));
    auto* text = dlg->findChild<QLineEdit*>(QStringLiteral("FindText"));
    auto* column = dlg->findChild<QComboBox*>(QStringLiteral("FindColumn"));
    auto* next = dlg->findChild<QPushButton*>(QStringLiteral("FindNext"));
    auto* close = dlg->findChild<QPushButton*>(QStringLiteral("FindClose"));
    auto* status = dlg->findChild<QLabel*>(QStringLiteral("FindStatus"));
    QVERIFY(text && column && next && close && status);
    QCOMPARE(next->text(), QStringLiteral("查找下一个"));
    QCOMPARE(close->text(), QStringLiteral("关闭"));
    QCOMPARE(column->itemText(0), QStringLiteral("所有列"));
    QCOMPARE(column->count(), 1 + f.grid->columnCount());
    QCOMPARE(column->itemText(2), QStringLiteral("姓名"));

    dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg));
    QTest::keyClicks(text, QStringLiteral("BOB"));
    for (int expected : {1, 3, 10}) {
        QTest::keyClick(text, Qt::Key_Return);
        QCOMPARE(f.query->RecNo(), expected);
        QCOMPARE(f.grid->currentRow(), expected);
        QCOMPARE(status->text(), QString());
    }
    QTest::keyClick(text, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f.query->RecNo(), 10);  // no further match: it stays
    QCOMPARE(status->text(), QStringLiteral("找不到要查找的内容。"));
    QVERIFY(dlg->isVisible());

    // One column only: 锁边 is a step (工序), not a name.
    f.query->First();
    text->setText(QStringLiteral("锁边"));
    column->setCurrentIndex(2);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(f.query->RecNo(), 0);
    QCOMPARE(status->text(), QStringLiteral("找不到要查找的内容。"));
    column->setCurrentIndex(column->findText(QStringLiteral("工序")));
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(f.query->RecNo(), 3);
    QCOMPARE(status->text(), QString());

    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!dlg->isVisible());
}

QTEST_MAIN(TestGridFind)
#include "test_grid_find.moc"
