// The piece-work entry page driven as the clerk drives it: adding a record,
// the refusal of empty fields, loading a record from the grid, saving
// changes, cancelling and deleting, and what happens to changing mode when
// the loaded record is deleted. Stored rows are checked on a second
// connection.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;
using qu::test::closeTypingList;
using qu::test::items;
using qu::test::pick;
using qu::test::reactivate;
using qu::test::typeText;

namespace {

const char* const kAllColumns = "select 日期,姓名,型号,工序,合格数量,单价,金额,备注 from 信息表 order by _id";

void seedEmployees(TempDb& db)
{
    db.exec("INSERT INTO 员工表 (姓名) VALUES ('王芳'), ('李强'), ('赵敏')");
}

void seedPrices(TempDb& db)
{
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES "
            "('A100', '锁边', 1.5), ('A100', '钉扣', 0.5), ('B200', '熨烫', 1.25)");
}

// Three records; the second's date is in another form than yyyy-MM-dd, the
// third's 金额 is not its quantity times its price.
void seedPieces(TempDb& db)
{
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
            "('2017-12-01', '王芳', 'A100', '锁边', 10, 1.5, 15, ''), "
            "('2017/12/2', '李强', 'B200', '熨烫', 4, 1.25, 5, '返工'), "
            "('2017-12-03', '赵敏', 'A100', '钉扣', 20, 0.5, 12.345, '加急')");
}

QWidget* focused()
{
    return QApplication::focusWidget();
}

// The box or its line edit has the focus.
bool hasFocusIn(QWidget* w)
{
    QWidget* f = focused();
    return f && (f == w || w->isAncestorOf(f));
}


// A click on a data cell of the piece grid, as the mouse gives it.
void clickRow(TForm1* f, int row, int column = 1)
{
    QTableView* view = f->DBGrid2->view();
    const QRect cell = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}


// A date other than today, chosen with the arrow keys on the picker's
// first section.
QDate stepPickerDate(TForm1* f)
{
    QDateEdit* picker = f->DateTimePicker1;
    const QDate before = picker->date();
    QTest::keyClick(picker, Qt::Key_Up);
    if (picker->date() == before)  // the section was at its end
        QTest::keyClick(picker, Qt::Key_Down);
    return picker->date();
}

struct Fields {
    QDate date;
    QString name, model, process, quantity, price, amount, remark;
};

Fields fieldsOf(TForm1* f)
{
    return {f->DateTimePicker1->date(), f->RzComboBox2->currentText(), f->RzComboBox3->currentText(),
            f->RzComboBox4->currentText(), f->RzNumericEdit2->text(),     f->RzNumericEdit3->text(),
            f->RzNumericEdit4->text(),     f->Edit3->text()};
}

// Puts texts into the entry fields as the program does (no lookups).
void putFields(TForm1* f, const Fields& v)
{
    f->DateTimePicker1->setDate(v.date);
    f->RzComboBox2->setEditText(v.name);
    f->RzComboBox3->setEditText(v.model);
    f->RzComboBox4->setEditText(v.process);
    f->RzNumericEdit2->setText(v.quantity);
    f->RzNumericEdit3->setText(v.price);
    f->RzNumericEdit4->setText(v.amount);
    f->Edit3->setText(v.remark);
}

#define COMPARE_FIELDS(actual, expected)                    \
    do {                                                    \
        const Fields a_ = (actual), e_ = (expected);        \
        QCOMPARE(a_.date, e_.date);                         \
        QCOMPARE(a_.name, e_.name);                         \
        QCOMPARE(a_.model, e_.model);                       \
        QCOMPARE(a_.process, e_.process);                   \
        QCOMPARE(a_.quantity, e_.quantity);                 \
        QCOMPARE(a_.price, e_.price);                       \
        QCOMPARE(a_.amount, e_.amount);                     \
        QCOMPARE(a_.remark, e_.remark);                     \
    } while (0)

// The fields right after a reset: today, everything else empty.
Fields emptied()
{
    return {QDate::currentDate(), {}, {}, {}, {}, {}, {}, {}};
}

bool addingMode(TForm1* f)
{
    return f->Button5->isEnabled() && !f->Button6->isEnabled();
}

bool changingMode(TForm1* f)
{
    return !f->Button5->isEnabled() && f->Button6->isEnabled();
}

}  // namespace

class TestPiecework : public QObject {
    Q_OBJECT

private slots:
    void tabOrderSkipsPriceAndAmount();
    void addEndToEnd();
    void addChecksFields_data();
    void addChecksFields();
    void loadFromGridClick_data();
    void loadFromGridClick();
    void saveChangesWritesCurrentRow_data();
    void saveChangesWritesCurrentRow();
    void saveChangesOnEmptyDatasetWritesLoadedRecord();
    void saveChangesFailureKeepsEverything();
    void cancelEmptiesFieldsOnly_data();
    void cancelEmptiesFieldsOnly();
    void deleteSelected_data();
    void deleteSelected();
    void deletingLoadedRecordEndsChangingMode_data();
    void deletingLoadedRecordEndsChangingMode();
    void preparedBoxesOnFirstUse();
};

// From the page tabs the focus enters the page at the date; Tab and Enter
// then walk the entry group in its order, past the disabled price and
// amount boxes and the disabled save-changes button.
void TestPiecework::tabOrderSkipsPriceAndAmount()
{
    TempDb db;
    seedPrices(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    f->PageControl1->tabBar()->setFocus(Qt::MouseFocusReason);
    QCOMPARE(focused(), f->PageControl1->tabBar());

    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), f->DateTimePicker1);

    const QList<QWidget*> walk = {f->RzComboBox2, f->RzComboBox3, f->RzComboBox4, f->RzNumericEdit2,
                                  f->Edit3,       f->Button5,     f->Button7,     f->Button8};
    for (int i = 0; i < walk.size(); ++i) {
        // Enter for the first half, Tab for the second: they move alike.
        QTest::keyClick(focused(), i < 4 ? Qt::Key_Return : Qt::Key_Tab);
        QCOMPARE(focused(), walk[i]);
    }
    QTest::keyClick(focused(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), f->Button7);
}

// A record as the clerk enters it: a date, a name completed from the list,
// model and process picked, the price looked up, the quantity typed, a
// remark; Enter walks the fields and presses 添加.
void TestPiecework::addEndToEnd()
{
    TempDb db;
    seedEmployees(db);
    seedPrices(db);
    seedPieces(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();

    app.focusOn(f->DateTimePicker1);
    const QDate date = stepPickerDate(f);
    QVERIFY(date != QDate::currentDate());

    QTest::keyClick(focused(), Qt::Key_Return);
    QCOMPARE(focused(), f->RzComboBox2);
    typeText(f->RzComboBox2, QStringLiteral("李"));
    QCOMPARE(f->RzComboBox2->currentText(), QStringLiteral("李强"));
    closeTypingList(f->RzComboBox2);

    QTest::keyClick(focused(), Qt::Key_Return);
    QCOMPARE(focused(), f->RzComboBox3);
    QCOMPARE(items(f->RzComboBox3), (QStringList{"A100", "B200"}));
    pick(f->RzComboBox3, 0);
    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("A100"));

    QTest::keyClick(focused(), Qt::Key_Return);
    QCOMPARE(focused(), f->RzComboBox4);
    QCOMPARE(items(f->RzComboBox4), (QStringList{"锁边", "钉扣"}));
    pick(f->RzComboBox4, 1);
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("0.5"));

    QTest::keyClick(focused(), Qt::Key_Return);
    QCOMPARE(focused(), f->RzNumericEdit2);
    QTest::keyClicks(focused(), "12");
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("6.000"));

    QTest::keyClick(focused(), Qt::Key_Return);
    QCOMPARE(focused(), f->Edit3);
    typeText(f->Edit3, QStringLiteral("急件"));
    QTest::keyClick(focused(), Qt::Key_Return);
    QCOMPARE(focused(), f->Button5);
    QTest::keyClick(focused(), Qt::Key_Return);

    QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("保存成功！")});
    const QStringList stored = db.rows(kAllColumns);
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.last(), date.toString("yyyy-MM-dd") + QStringLiteral("|李强|A100|钉扣|12|0.5|6|急件"));

    // Ready for the next record: today, all else empty, lists kept, the
    // focus in the name box, still adding; the new record is current.
    COMPARE_FIELDS(fieldsOf(f), emptied());
    QCOMPARE(f->RzComboBox2->count(), 3);
    QCOMPARE(f->RzComboBox3->count(), 2);
    QCOMPARE(f->RzComboBox4->count(), 2);
    QVERIFY(hasFocusIn(f->RzComboBox2));
    QVERIFY(addingMode(f));
    QCOMPARE(f->DBGrid2->view()->model()->rowCount(), 4);
    QCOMPARE(f->DBGrid2->currentRow(), 3);
    QCOMPARE(DataModule2->ADOQuery2_xinxi->FieldByName("备注").AsString(), QStringLiteral("急件"));
}

void TestPiecework::addChecksFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored");  // the new row, "" when none

    const QString refused = QStringLiteral("对不起，信息录入有空值！请检查。");
    const QString failed = QStringLiteral("信息保存失败！请检查信息录入。");
    const QString saved = QStringLiteral("保存成功！");
    QTest::newRow("name empty") << "RzComboBox2" << "" << refused << "";
    QTest::newRow("name blanks") << "RzComboBox2" << "  " << refused << "";
    QTest::newRow("model blanks") << "RzComboBox3" << " \t " << refused << "";
    QTest::newRow("process empty") << "RzComboBox4" << "" << refused << "";
    QTest::newRow("quantity empty") << "RzNumericEdit2" << "" << refused << "";
    QTest::newRow("price empty") << "RzNumericEdit3" << "" << refused << "";
    QTest::newRow("amount blanks") << "RzNumericEdit4" << "  " << refused << "";
    QTest::newRow("remark empty") << "Edit3" << "" << saved << "2017-12-18|王芳|A100|锁边|10|1.5|15|";
    QTest::newRow("name not in list, trimmed")
        << "RzComboBox2" << " 周 杰\t" << saved << "2017-12-18|周 杰|A100|锁边|10|1.5|15|备注";
    QTest::newRow("full-width blank is no blank")
        << "RzComboBox3" << QStringLiteral("\u3000") << saved
        << QStringLiteral("2017-12-18|王芳|\u3000|锁边|10|1.5|15|备注");
    QTest::newRow("quantity in parentheses") << "RzNumericEdit2" << "(10)" << failed << "";
}

// 添加 refuses empty and blank-only required fields before writing; a text
// the store does not take fails the save; the remark may be empty.
void TestPiecework::addChecksFields()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, stored);

    TempDb db;
    seedEmployees(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    putFields(f, {QDate(2017, 12, 18), "王芳", "A100", "锁边", "10", "1.5", "15.000", "备注"});
    QWidget* target = f->findChild<QWidget*>(field);
    QVERIFY(target);
    if (auto* box = qobject_cast<QComboBox*>(target))
        box->setEditText(text);
    else
        static_cast<QLineEdit*>(target)->setText(text);
    const Fields before = fieldsOf(f);

    QTest::mouseClick(f->Button5, Qt::LeftButton);

    QCOMPARE(app.boxes().texts(), QStringList{message});
    QVERIFY(addingMode(f));
    if (!stored.isEmpty()) {
        QCOMPARE(db.rows(kAllColumns), QStringList{stored});
        COMPARE_FIELDS(fieldsOf(f), emptied());
        return;
    }
    QVERIFY(db.rows(kAllColumns).isEmpty());
    COMPARE_FIELDS(fieldsOf(f), before);
    QCOMPARE(DataModule2->ADOQuery2_xinxi->State(), DataSetState::Browse);
    QCOMPARE(DataModule2->ADOQuery2_xinxi->RecordCount(), 0);
    // Refused: the focus goes to the name box. Failed: it stays put.
    if (message == QStringLiteral("对不起，信息录入有空值！请检查。"))
        QVERIFY(hasFocusIn(f->RzComboBox2));
    else
        QCOMPARE(focused(), f->Button5);
}

void TestPiecework::loadFromGridClick_data()
{
    QTest::addColumn<int>("first");  // row clicked before, -1 for none
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("loads");

    QTest::newRow("stored amount differs from the product") << -1 << 2 << true;
    QTest::newRow("another row in changing mode") << 0 << 2 << true;
    QTest::newRow("date not yyyy-MM-dd, adding mode") << -1 << 1 << false;
    QTest::newRow("date not yyyy-MM-dd, changing mode") << 0 << 1 << false;
    QTest::newRow("date with a time") << -1 << 3 << false;
    QTest::newRow("null values, padded name") << -1 << 4 << true;
}

// A click on a row loads its record as stored, without a price lookup, and
// switches to changing mode; a date that does not read as yyyy-MM-dd loads
// nothing and leaves the mode.
void TestPiecework::loadFromGridClick()
{
    QFETCH(int, first);
    QFETCH(int, row);
    QFETCH(bool, loads);

    TempDb db;
    seedPrices(db);
    seedPieces(db);
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
            "('2017-12-04 08:00', '王芳', 'A100', '锁边', 1, 1.5, 1.5, ''), "
            "('2017-12-05', ' 周杰 ', NULL, 'X', NULL, NULL, NULL, NULL)");
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    const Fields expected[] = {
        {QDate(2017, 12, 1), "王芳", "A100", "锁边", "10", "1.5", "15", ""},
        {},
        {QDate(2017, 12, 3), "赵敏", "A100", "钉扣", "20", "0.5", "12.345", "加急"},
        {},
        {QDate(2017, 12, 5), " 周杰 ", "", "X", "", "", "", ""},
    };

    Fields before = fieldsOf(f);
    if (first >= 0) {
        clickRow(f, first);
        COMPARE_FIELDS(fieldsOf(f), expected[first]);
        before = expected[first];
    }
    const bool wasChanging = changingMode(f);
    clickRow(f, row);

    QCOMPARE(f->DBGrid2->currentRow(), row);
    if (loads) {
        COMPARE_FIELDS(fieldsOf(f), expected[row]);
        QVERIFY(changingMode(f));
    } else {
        COMPARE_FIELDS(fieldsOf(f), before);
        QCOMPARE(changingMode(f), wasChanging);
    }
    // No lookup ran: the price dataset still holds every price row.
    QCOMPARE(DataModule2->ADOQuery1_danjia->RecordCount(), 3);
    QVERIFY(app.boxes().shown.empty());
}

void TestPiecework::saveChangesWritesCurrentRow_data()
{
    QTest::addColumn<bool>("moveDown");  // move the grid's cursor after the load
    QTest::addColumn<int>("target");
    QTest::newRow("the loaded record") << false << 0;
    QTest::newRow("moved by keyboard: still the loaded record") << true << 0;
}

// 保存修改 writes the fields, the new date and a retyped quantity included,
// into the loaded record, wherever the grid's cursor went since, then
// empties the fields: adding mode.
void TestPiecework::saveChangesWritesCurrentRow()
{
    QFETCH(bool, moveDown);
    QFETCH(int, target);

    TempDb db;
    seedPrices(db);
    seedPieces(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    const QStringList original = db.rows(kAllColumns);

    clickRow(f, 0);
    QVERIFY(changingMode(f));
    if (moveDown) {
        f->DBGrid2->view()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f->DBGrid2->view(), Qt::Key_Down);
        QCOMPARE(f->DBGrid2->currentRow(), 1);
    }
    app.focusOn(f->DateTimePicker1);
    const QDate date = stepPickerDate(f);
    QVERIFY(date != QDate(2017, 12, 1));
    app.focusOn(f->RzNumericEdit2);
    QTest::keyClicks(f->RzNumericEdit2, "30");
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("45.000"));
    QTest::mouseClick(f->Button6, Qt::LeftButton);

    QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("信息修改成功！")});
    QStringList expected = original;
    expected[target] = date.toString("yyyy-MM-dd") + QStringLiteral("|王芳|A100|锁边|30|1.5|45|");
    QCOMPARE(db.rows(kAllColumns), expected);
    COMPARE_FIELDS(fieldsOf(f), emptied());
    QVERIFY(hasFocusIn(f->RzComboBox2));
    QVERIFY(addingMode(f));
}

// With no record in the dataset (a reopen that selected none), 保存修改
// still writes the fields into the loaded record, by its key.
void TestPiecework::saveChangesOnEmptyDatasetWritesLoadedRecord()
{
    TempDb db;
    seedPieces(db);
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
            "('2017-12-05', '周杰', 'A100', 'X', 2, 1.5, 3, NULL)");
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    clickRow(f, 3);
    QVERIFY(changingMode(f));

    TADOQuery* pieces = DataModule2->ADOQuery2_xinxi;
    pieces->Close();
    pieces->SQL().clear();
    pieces->SQL().append("select * from 信息表 where 日期 like '%2016-01%'");
    pieces->Open();
    QCOMPARE(f->DBGrid2->view()->model()->rowCount(), 0);

    app.focusOn(f->Edit3);
    typeText(f->Edit3, QStringLiteral("改"));
    QTest::mouseClick(f->Button6, Qt::LeftButton);

    QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("信息修改成功！")});
    const QStringList stored = db.rows(kAllColumns);
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.last(), QStringLiteral("2017-12-05|周杰|A100|X|2|1.5|3|改"));
    QCOMPARE(pieces->RecordCount(), 0);
    QVERIFY(addingMode(f));
}

// A save the store refuses (a quantity in the boxes' negative form) keeps
// the stored record, the fields, the focus and changing mode.
void TestPiecework::saveChangesFailureKeepsEverything()
{
    TempDb db;
    seedPieces(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    const QStringList original = db.rows(kAllColumns);
    clickRow(f, 0);
    app.focusOn(f->RzNumericEdit2);
    QTest::keyClicks(f->RzNumericEdit2, "-3");
    QTest::keyClick(f->RzNumericEdit2, Qt::Key_Tab);
    QCOMPARE(f->RzNumericEdit2->text(), QStringLiteral("(3)"));
    const Fields before = fieldsOf(f);

    QTest::mouseClick(f->Button6, Qt::LeftButton);

    QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("信息修改失败！")});
    QCOMPARE(db.rows(kAllColumns), original);
    COMPARE_FIELDS(fieldsOf(f), before);
    QCOMPARE(focused(), f->Button6);
    QVERIFY(changingMode(f));
    QCOMPARE(DataModule2->ADOQuery2_xinxi->State(), DataSetState::Browse);
    QCOMPARE(DataModule2->ADOQuery2_xinxi->FieldByName("合格数量").AsString(), QStringLiteral("10"));
}

void TestPiecework::cancelEmptiesFieldsOnly_data()
{
    QTest::addColumn<bool>("load");
    QTest::newRow("adding mode") << false;
    QTest::newRow("changing mode") << true;
}

// 取消 empties the fields and returns to adding mode; the dataset and the
// stored rows stay as they are.
void TestPiecework::cancelEmptiesFieldsOnly()
{
    QFETCH(bool, load);

    TempDb db;
    seedPieces(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    const QStringList original = db.rows(kAllColumns);
    if (load)
        clickRow(f, 2);
    app.focusOn(f->Edit3);
    typeText(f->Edit3, QStringLiteral("改了"));
    const int current = f->DBGrid2->currentRow();

    QTest::mouseClick(f->Button7, Qt::LeftButton);

    QVERIFY(app.boxes().shown.empty());
    COMPARE_FIELDS(fieldsOf(f), emptied());
    QVERIFY(hasFocusIn(f->RzComboBox2));
    QVERIFY(addingMode(f));
    QCOMPARE(db.rows(kAllColumns), original);
    QCOMPARE(DataModule2->ADOQuery2_xinxi->State(), DataSetState::Browse);
    QCOMPARE(f->DBGrid2->currentRow(), current);
}

void TestPiecework::deleteSelected_data()
{
    QTest::addColumn<bool>("seeded");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("message");  // after the question, "" for none
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("currentAfter");

    QTest::newRow("yes") << true << true << QStringLiteral("删除信息数据成功!") << 2 << 1;
    QTest::newRow("no") << true << false << QString() << 3 << 1;
    QTest::newRow("empty grid, yes") << false << true << QStringLiteral("删除信息数据失败!") << 0 << -1;
    QTest::newRow("empty grid, no") << false << false << QString() << 0 << -1;
}

// 删除选中 asks first; Yes deletes the grid's current record (the one the
// keyboard moved to) and the cursor moves to its neighbour. The fields and
// the mode stay.
void TestPiecework::deleteSelected()
{
    QFETCH(bool, seeded);
    QFETCH(bool, yes);
    QFETCH(QString, message);
    QFETCH(int, remaining);
    QFETCH(int, currentAfter);

    TempDb db;
    if (seeded)
        seedPieces(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    QStringList expected = db.rows(kAllColumns);
    if (seeded) {
        f->DBGrid2->view()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f->DBGrid2->view(), Qt::Key_Down);
        QCOMPARE(f->DBGrid2->currentRow(), 1);
        if (yes)
            expected.removeAt(1);
    }
    app.focusOn(f->Edit3);
    typeText(f->Edit3, QStringLiteral("留着"));
    const Fields before = fieldsOf(f);
    app.boxes().answers = {yes};

    QTest::mouseClick(f->Button8, Qt::LeftButton);

    QCOMPARE(app.boxes().shown.front().kind, ScriptedPrompter::Shown::Confirm);
    QStringList shown{QStringLiteral("您确定要删除该信息数据记录？")};
    if (!message.isEmpty())
        shown << message;
    QCOMPARE(app.boxes().texts(), shown);
    QCOMPARE(db.rows(kAllColumns), expected);
    QCOMPARE(int(db.rows(kAllColumns).size()), remaining);
    QCOMPARE(f->DBGrid2->view()->model()->rowCount(), remaining);
    QCOMPARE(f->DBGrid2->currentRow(), currentAfter);
    COMPARE_FIELDS(fieldsOf(f), before);
    QVERIFY(addingMode(f));
}

void TestPiecework::deletingLoadedRecordEndsChangingMode_data()
{
    QTest::addColumn<bool>("gridKey");      // Ctrl+Delete in the grid, else 删除选中
    QTest::addColumn<bool>("loadedOne");    // the loaded record is the one deleted
    QTest::newRow("loaded record, delete button") << false << true;
    QTest::newRow("loaded record, Ctrl+Delete") << true << true;
    QTest::newRow("another record, delete button") << false << false;
    QTest::newRow("another record, Ctrl+Delete") << true << false;
}

// Once the loaded record is deleted, 保存修改 must not overwrite the record
// that becomes current: the page returns to adding mode and the fields keep
// their texts. Deleting another record leaves changing mode.
void TestPiecework::deletingLoadedRecordEndsChangingMode()
{
    QFETCH(bool, gridKey);
    QFETCH(bool, loadedOne);

    TempDb db;
    seedPieces(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    const QStringList original = db.rows(kAllColumns);
    clickRow(f, 0);
    QVERIFY(changingMode(f));
    const Fields loaded = fieldsOf(f);

    QTableView* view = f->DBGrid2->view();
    view->setFocus(Qt::TabFocusReason);
    if (!loadedOne) {
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(f->DBGrid2->currentRow(), 1);
    }
    if (gridKey)
        QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
    else
        QTest::mouseClick(f->Button8, Qt::LeftButton);

    QStringList expected = original;
    expected.removeAt(loadedOne ? 0 : 1);
    QCOMPARE(db.rows(kAllColumns), expected);
    COMPARE_FIELDS(fieldsOf(f), loaded);
    if (loadedOne) {
        QVERIFY(addingMode(f));
        return;
    }
    QVERIFY(changingMode(f));
    // The loaded record is still there; a later delete of it ends changing
    // mode too.
    view->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(f->DBGrid2->currentRow(), 0);
    QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(addingMode(f));
}

// Once shown with its records read, the window has its boxes prepared while
// it is idle: the first add and the first delete then show those boxes
// (none is made for them) with the caption, text, buttons and focus of a
// box made for the message, and the file holds what the answers did.
void TestPiecework::preparedBoxesOnFirstUse()
{
    TempDb db;
    seedEmployees(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    QTRY_COMPARE(app.boxes().preparedFor, f);
    MessageBoxPrompter real;
    real.prepare(f);
    const auto boxes = [f] { return f->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly); };
    QTRY_COMPARE(boxes().size(), 2);
    QTRY_VERIFY(boxes()[1]->testAttribute(Qt::WA_WState_Created));
    const QList<QMessageBox*> prepared = boxes();
    for (QMessageBox* box : prepared) QVERIFY(!box->isVisible());

    struct Seen {
        QMessageBox* box;
        QString caption, text;
        QList<QMessageBox::StandardButton> buttons;
        QMessageBox::StandardButton focused;
    };
    QList<Seen> seen;
    std::deque<QMessageBox::StandardButton> answers{QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Ok};
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, &timer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || answers.empty()) return;
        QList<QMessageBox::StandardButton> buttons;
        for (QAbstractButton* b : box->buttons()) buttons << box->standardButton(b);
        std::sort(buttons.begin(), buttons.end());
        auto* focus = qobject_cast<QAbstractButton*>(box->focusWidget());
        seen.append({box, box->windowTitle(), box->text(), buttons,
                     focus ? box->standardButton(focus) : QMessageBox::NoButton});
        box->button(answers.front())->click();
        answers.pop_front();
    });
    timer.start();
    Prompter* previous = setPrompter(&real);
    app.focusOn(f->DateTimePicker1);
    putFields(f, {QDate(2017, 12, 18), "王芳", "A100", "锁边", "10", "1.5", "15.000", "备注"});
    QTest::mouseClick(f->Button5, Qt::LeftButton);
    const QStringList added = db.rows(kAllColumns);
    QVERIFY(app.activate());
    QTest::mouseClick(f->Button8, Qt::LeftButton);
    setPrompter(previous);
    timer.stop();

    QCOMPARE(added, QStringList{"2017-12-18|王芳|A100|锁边|10|1.5|15|备注"});
    QVERIFY(db.rows(kAllColumns).isEmpty());
    QCOMPARE(seen.size(), 3);
    QCOMPARE(boxes(), prepared);
    QVERIFY(prepared.contains(seen[0].box) && prepared.contains(seen[1].box) && seen[1].box != seen[0].box);
    QCOMPARE(seen[2].box, seen[0].box);
    const QList<QMessageBox::StandardButton> ok{QMessageBox::Ok}, yesNo{QMessageBox::Yes, QMessageBox::No};
    QCOMPARE(seen[0].caption, applicationTitle());
    QCOMPARE(seen[0].text, QStringLiteral("保存成功！"));
    QCOMPARE(seen[0].buttons, ok);
    QCOMPARE(seen[0].focused, QMessageBox::Ok);
    QCOMPARE(seen[1].caption, QStringLiteral("系统提示"));
    QCOMPARE(seen[1].text, QStringLiteral("您确定要删除该信息数据记录？"));
    QCOMPARE(seen[1].buttons, yesNo);
    QCOMPARE(seen[1].box->icon(), QMessageBox::Critical);
    QCOMPARE(seen[1].focused, QMessageBox::No);
    QCOMPARE(seen[2].text, QStringLiteral("删除信息数据成功!"));
    QCOMPARE(seen[2].focused, QMessageBox::Ok);
}

QTEST_MAIN(TestPiecework)
#include "test_piecework.moc"
