// Unit prices and amounts that another program wrote into the file, bound
// the way Python's sqlite3 binds them (int, float, str, None), in a file the
// database tool made and in one made by hand with untyped columns and no key
// column. Each cell is read on its own: the grid's text, the price lookup
// and the amount, a change and a delete of its record, the summary's total
// against the detail's total, and an add afterwards. A second connection
// checks what is stored.
#include <sqlite3.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <variant>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/unit2.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

// A value as a Python program hands it to sqlite3.
struct Foreign {
    enum Kind { Int, Float, Str, None } kind;
    long long i = 0;
    double f = 0;
    const char* s = "";
};
Q_DECLARE_METATYPE(Foreign)

namespace {

void bindForeign(sqlite3_stmt* st, int index, const Foreign& v)
{
    switch (v.kind) {
    case Foreign::Int: sqlite3_bind_int64(st, index, v.i); break;
    case Foreign::Float: sqlite3_bind_double(st, index, v.f); break;
    case Foreign::Str: sqlite3_bind_text(st, index, v.s, -1, SQLITE_TRANSIENT); break;
    case Foreign::None: sqlite3_bind_null(st, index); break;
    }
}

// Writes through a connection of its own, as another program would.
void writeForeign(const QString& path, const char* sql, const std::vector<Foreign>& values)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
    for (size_t i = 0; i < values.size(); ++i) bindForeign(st, int(i + 1), values[i]);
    QCOMPARE(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The three tables as another tool might make them: the columns only, no
// declared types, no key column.
void makeByHand(TempDb& db)
{
    db.exec("DROP TABLE 单价表; DROP TABLE 信息表; DROP TABLE 员工表;"
            "CREATE TABLE 单价表 (型号, 工序, 单价);"
            "CREATE TABLE 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注);"
            "CREATE TABLE 员工表 (姓名, 工号, 身份证号, 电话号码, 住址, 备注);");
}

QString cellText(const DBGrid* grid, int row, int column)
{
    return grid->view()->model()->index(row, column).data().toString();
}

void clickRow(DBGrid* grid, int row)
{
    QTableView* view = grid->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 1)).center());
}

int rowOfRemark(const DBGrid* grid, const QString& remark)
{
    for (int r = 0; r < grid->view()->model()->rowCount(); ++r)
        if (cellText(grid, r, 7) == remark) return r;
    return -1;
}

const char* const kPieceInsert =
    "INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// The foreign record's money as stored, storage class and exact value.
const std::string kStoredMoney = "SELECT quote(单价) || ' ' || quote(金额) FROM 信息表 WHERE 备注 = ";

}  // namespace

class TestForeignCells : public QObject {
    Q_OBJECT
private slots:
    void readOnItsOwn_data();
    void readOnItsOwn();
};

void TestForeignCells::readOnItsOwn_data()
{
    QTest::addColumn<bool>("byHand");
    QTest::addColumn<Foreign>("cell");
    QTest::addColumn<QString>("shown");   // in the grids, in the price box
    QTest::addColumn<QString>("amount");  // ten pieces at the looked-up price; none without one
    QTest::addColumn<QString>("total");   // the month: the cell plus 1.5

    const struct {
        const char* name;
        Foreign cell;
        const char* shown;
        const char* amount;
        const char* total;
    } cells[] = {
        {"INTEGER 2", {Foreign::Int, 2}, "2", "20.000", "3.5"},
        {"REAL 1.5", {Foreign::Float, 0, 1.5}, "1.5", "15.000", "3"},
        {"REAL 0.30000000000000004", {Foreign::Float, 0, 0.1 + 0.2}, "0.3", "3.000", "1.8"},
        {"REAL 0.123456", {Foreign::Float, 0, 0.123456}, "0.1235", "1.235", "1.6235"},
        {"TEXT '2.5'", {Foreign::Str, 0, 0, "2.5"}, "2.5", "25.000", "4"},
        {"TEXT ''", {Foreign::Str, 0, 0, ""}, "", "", "1.5"},
        {"TEXT 'abc'", {Foreign::Str, 0, 0, "abc"}, "abc", "", "1.5"},
        {"NULL", {Foreign::None}, "", "", "1.5"},
    };
    for (bool byHand : {false, true})
        for (const auto& c : cells)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QString::fromUtf8(c.name),
                                                                 byHand ? "file made by hand" : "file of the tool")))
                << byHand << c.cell << QString::fromUtf8(c.shown) << QString::fromUtf8(c.amount)
                << QString::fromUtf8(c.total);
}

void TestForeignCells::readOnItsOwn()
{
    QFETCH(bool, byHand);
    QFETCH(Foreign, cell);
    QFETCH(QString, shown);
    QFETCH(QString, amount);
    QFETCH(QString, total);

    TempDb db;
    if (byHand) makeByHand(db);
    writeForeign(db.path(), "INSERT INTO 单价表 (型号, 工序, 单价) VALUES (?, ?, ?)",
                 {{Foreign::Str, 0, 0, "P1"}, {Foreign::Str, 0, 0, "S1"}, cell});
    const Foreign ten{Foreign::Int, 10};
    writeForeign(db.path(), kPieceInsert,
                 {{Foreign::Str, 0, 0, "2017-12-01"}, {Foreign::Str, 0, 0, "王芳"}, {Foreign::Str, 0, 0, "P1"},
                  {Foreign::Str, 0, 0, "S1"}, ten, cell, cell, {Foreign::Str, 0, 0, "外来"}});
    writeForeign(db.path(), kPieceInsert,
                 {{Foreign::Str, 0, 0, "2017-12-02"}, {Foreign::Str, 0, 0, "王芳"}, {Foreign::Str, 0, 0, "P1"},
                  {Foreign::Str, 0, 0, "S1"}, {Foreign::Int, 1}, {Foreign::Float, 0, 1.5},
                  {Foreign::Float, 0, 1.5}, {Foreign::Str, 0, 0, "本地"}});
    const QString storedBefore = db.scalar(kStoredMoney + "'外来'");

    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();

    // The grids show the cell, the other cells of its column keep their kind.
    const int foreignRow = rowOfRemark(f->DBGrid2, QStringLiteral("外来"));
    const int localRow = rowOfRemark(f->DBGrid2, QStringLiteral("本地"));
    QVERIFY(foreignRow >= 0 && localRow >= 0);
    QCOMPARE(cellText(f->DBGrid2, foreignRow, 5), shown);
    QCOMPARE(cellText(f->DBGrid2, foreignRow, 6), shown);
    QCOMPARE(cellText(f->DBGrid2, localRow, 6), QStringLiteral("1.5"));
    QCOMPARE(cellText(f->DBGrid1, 0, 2), shown);
    QCOMPARE(DataModule2->ADOQuery2_xinxi->FieldByName(QStringLiteral("金额")).kind(), FieldKind::Decimal);

    // The summary's total and the detail's footer: the cell as read, plus 1.5.
    app.focusOn(f->ComboBox2);
    f->ComboBox1->setEditText(QStringLiteral("2017"));
    f->ComboBox2->setEditText(QStringLiteral("12"));
    QTest::mouseClick(f->Button9, Qt::LeftButton);
    QCOMPARE(f->DBGrid3->view()->model()->rowCount(), 1);
    QCOMPARE(cellText(f->DBGrid3, 0, 2), total);
    QTableView* summary = f->DBGrid3->view();
    QTest::mouseDClick(summary->viewport(), Qt::LeftButton, {}, summary->visualRect(summary->model()->index(0, 0)).center());
    QCOMPARE(f->DBGrid4->footerText(6), total);
    QCOMPARE(f->DBGrid4->footerText(4), QStringLiteral("11"));

    // The price lookup takes the cell as read; ten pieces at it.
    app.focusOn(f->DateTimePicker1);
    app.focusOn(f->RzComboBox3);
    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("P1"));
    app.focusOn(f->RzComboBox4);
    qu::test::pick(f->RzComboBox4, 0);
    QCOMPARE(f->RzNumericEdit3->text(), shown);
    app.focusOn(f->RzNumericEdit2);
    QTest::keyClicks(f->RzNumericEdit2, "10");
    QCOMPARE(f->RzNumericEdit4->text(), amount);

    // A change of the record's remark is saved; its money stays as stored.
    // Changed again, the check still holds against what is stored. A cell
    // that reads as empty leaves the price empty, which 保存修改 refuses as
    // 添加 does, storing nothing.
    QString remark = QStringLiteral("外来");
    for (const QString& next : {QStringLiteral("改过"), QStringLiteral("又改")}) {
        clickRow(f->DBGrid2, rowOfRemark(f->DBGrid2, remark));
        QCOMPARE(f->RzNumericEdit3->text(), shown);
        app.focusOn(f->Edit3);
        f->Edit3->setText(next);
        app.boxes().clear();
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        if (shown.isEmpty()) {
            QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("对不起，信息录入有空值！请检查。")});
            QCOMPARE(db.scalar(kStoredMoney + "'" + remark.toStdString() + "'"), storedBefore);
            break;
        }
        QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("信息修改成功！")});
        QCOMPARE(db.scalar(kStoredMoney + "'" + next.toStdString() + "'"), storedBefore);
        remark = next;
    }

    // The record can be deleted.
    clickRow(f->DBGrid2, rowOfRemark(f->DBGrid2, remark));
    app.boxes().clear();
    app.boxes().answers = {true};
    QTest::mouseClick(f->Button8, Qt::LeftButton);
    QCOMPARE(app.boxes().texts(),
             (QStringList{QStringLiteral("您确定要删除该信息数据记录？"), QStringLiteral("删除信息数据成功!")}));
    QCOMPARE(db.scalar("SELECT count(*) FROM 信息表 WHERE 备注 = '" + remark.toStdString() + "'"), QStringLiteral("0"));

    // An add afterwards stores plain numbers, whatever the column held.
    f->RzComboBox2->setEditText(QStringLiteral("王芳"));
    f->RzComboBox3->setEditText(QStringLiteral("P1"));
    f->RzComboBox4->setEditText(QStringLiteral("S1"));
    f->RzNumericEdit2->setText(QStringLiteral("3"));
    f->RzNumericEdit3->setText(QStringLiteral("1.25"));
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("3.750"));
    f->Edit3->setText(QStringLiteral("新增"));
    app.boxes().clear();
    QTest::mouseClick(f->Button5, Qt::LeftButton);
    QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("保存成功！")});
    QCOMPARE(db.scalar("SELECT typeof(合格数量) || ' ' || quote(单价) || ' ' || quote(金额) FROM 信息表 "
                       "WHERE 备注 = '新增'"),
             QStringLiteral("integer 1.25 3.75"));
    QCOMPARE(cellText(f->DBGrid2, rowOfRemark(f->DBGrid2, QStringLiteral("新增")), 6), QStringLiteral("3.75"));
    // Shown again, the statistics page reads its month again: the deleted
    // record is gone from the total and the footer, the new one (on the
    // deleted record's date, still in the fields) is in both.
    f->PageControl1->setCurrentWidget(f->TabSheet2);
    QCOMPARE(cellText(f->DBGrid3, 0, 2), QStringLiteral("5.25"));
    QCOMPARE(f->DBGrid4->footerText(6), QStringLiteral("5.25"));
}

QTEST_MAIN(TestForeignCells)
#include "test_foreign_cells.moc"
