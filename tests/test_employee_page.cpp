// The employee page as the user drives it: add, save changes, cancel, delete
// and load on the employee grid, and what an added employee means for the
// entry page's name list. Stored rows are checked through a second
// connection.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/input_method.h"
#include "controls/numeric_edit.h"
#include "data/dataset.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::items;
using namespace qu::test;

namespace {

// Lists the columns in the order EmployeePage::edits() walks the fields, so a stored row and the
// page's fields compare as the same kind of joined text. Ordering by rowid puts an added employee
// last.
const char* const kStored = "SELECT 姓名, 工号, 身份证号, 电话号码, 住址, 备注 FROM 员工表 ORDER BY rowid";

// Call this before the RunningProgram is built, so that the program starts up with the rows in
// place. The tests mostly load or delete the middle row, 李强: with a neighbour on each side, a
// write or delete that hits the wrong row shows up.
void seedEmployees(TempDb& db)
{
    db.exec("INSERT INTO 员工表 (姓名, 工号, 身份证号, 电话号码, 住址, 备注) VALUES "
            "('王芳', '001', '110101199001011234', '13800000001', '北京', ''), "
            "('李强', '002', '', '13800000002', '', '夜班'), "
            "('赵敏', '003', '', '13800000003', '上海', '')");
}

// These must change together with seedEmployees(). They serve both as expected rows of kStored and
// as expected text of EmployeePage::fields(), which is why each has all five bars even where a
// field is empty.
const QString kWang = QStringLiteral("王芳|001|110101199001011234|13800000001|北京|");
const QString kLi = QStringLiteral("李强|002||13800000002||夜班");
const QString kZhao = QStringLiteral("赵敏|003||13800000003|上海|");

// True also when a child of w has the focus, which a compound control such as the grid needs
// because its inner table view can take the focus. isAncestorOf() does not count the widget
// itself, hence the separate comparison; no focus at all gives false.
bool hasFocus(QWidget* w)
{
    QWidget* f = QApplication::focusWidget();
    return f && (f == w || w->isAncestorOf(f));
}


// Drives the employee page of a running program.
struct EmployeePage {
    // Neither the program nor the form is owned here, so the page object must not outlive the
    // RunningProgram. The form pointer is taken once in the constructor, and the tests build the
    // page only after started() has been checked.
    RunningProgram& p;
    TForm1* f;

    explicit EmployeePage(RunningProgram& program) : p(program), f(program.form()) {}

    // The order is a contract: fill(), fields(), kStored and the seeded row texts all rely on 姓名,
    // 工号, 身份证号, 电话号码, 住址, 备注 in this sequence.
    QList<QLineEdit*> edits() const { return {f->Edit2, f->Edit4, f->Edit5, f->Edit6, f->Edit7, f->Edit8}; }
    TADOQuery* employees() const { return DataModule2->ADOQuery4_yuangong; }
    QTableView* view() const { return f->DBGrid5->view(); }
    int gridRows() const { return view()->model()->rowCount(); }

    // Every test here calls this before it touches the page. It must end with the focus in the
    // name field, because the tab order walk starts from there; the direct setFocus() covers the
    // case where focusOn() left the focus elsewhere.
    void open()
    {
        p.focusOn(f->Edit2);
        if (!hasFocus(f->Edit2))
            f->Edit2->setFocus(Qt::TabFocusReason);
    }
    // Replaces the text through key events, as a user would, rather than with setText(). Ctrl+A
    // selects the old text so that the first typed character overwrites it; an empty text types
    // nothing, so Backspace has to remove the selection.
    void type(QLineEdit* e, const QString& text)
    {
        e->setFocus(Qt::TabFocusReason);
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            typeText(e, text);
    }
    // The six fields from texts joined by '|'.
    void fill(const QString& joined)
    {
        // split() keeps empty parts, so "周杰|||139||" gives six texts with the telephone at index
        // 3. value() yields an empty text for a missing part, so a short string clears the
        // remaining fields instead of failing.
        const QStringList texts = joined.split(QLatin1Char('|'));
        for (int i = 0; i < 6; ++i)
            type(edits()[i], texts.value(i));
    }
    // The reverse of fill(), with blanks left as they are in the fields. Six empty fields give
    // "|||||", five bars, which the tests use to mean a cleared page.
    QString fields() const
    {
        QStringList texts;
        for (QLineEdit* e : edits())
            texts << e->text();
        return texts.join(QLatin1Char('|'));
    }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // A single click only moves the current row; loading a row into the fields takes
    // doubleClickRow(). Events go to the viewport because visualRect() is in viewport coordinates.
    void clickRow(int row)
    {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                          view()->visualRect(view()->model()->index(row, 0)).center());
    }
    void doubleClickRow(int row)
    {
        // An empty table has no cell to aim at, so a negative row double-clicks the middle of the
        // viewport instead.
        const QPoint at = row < 0 ? view()->viewport()->rect().center()
                                  : view()->visualRect(view()->model()->index(row, 0)).center();
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, at);
    }
    // The page's mode is read from its two buttons: Button12 (添加) is enabled while adding,
    // Button13 (保存修改) while changing. adding() is not simply the negation of changing(): with both
    // buttons enabled or both disabled, each returns false, so a half-switched page fails either
    // check.
    bool changing() const { return !f->Button12->isEnabled() && f->Button13->isEnabled(); }
    bool adding() const { return f->Button12->isEnabled() && !f->Button13->isEnabled(); }
};

}  // namespace

// Each test builds its own TempDb and RunningProgram, so no test depends on rows or modes left by
// another. The database is declared first and therefore outlives the program, since locals are
// destroyed in reverse order.
class EmployeePageTest : public QObject {
    Q_OBJECT

private slots:
    void layoutAsDesigned();

    void add_data();
    void add();
    void addedEmployeeOfferedAtOnce();

    void saveChangesTrims_data();
    void saveChangesTrims();
    void loadOnEmptyTableThenSaveAddsRow();
    void loadGivesEmptyTextsForNulls();
    void cancelPutsFocusIntoName();

    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deletingTheLoadedRowReturnsToAdding_data();
    void deletingTheLoadedRowReturnsToAdding();
};

void EmployeePageTest::layoutAsDesigned()
{
    TempDb db;
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    EmployeePage page(p);
    page.open();

    QCOMPARE(f->GroupBox6->title(), QStringLiteral("员工信息维护"));
    QCOMPARE(f->GroupBox6->height(), 193);
    // geometry() is relative to the parent, so this compares the two bottoms within the sheet: the
    // group box must sit flush with the lower edge, with the grid ending above it.
    QCOMPARE(f->GroupBox6->geometry().bottom(), f->TabSheet5->rect().bottom());
    QVERIFY(f->DBGrid5->geometry().bottom() < f->GroupBox6->geometry().top());

    struct Placed {
        QWidget* w;
        QString caption;
        QRect at;
    };
    // Positions are relative to GroupBox6, and the captions are compared exactly, trailing blanks
    // included. The room is tight: Edit5 starts at 697 and is 177 wide, so it ends at 874, just 6
    // pixels before the buttons at 880.
    const Placed placed[] = {
        {f->Label11, QStringLiteral("姓名： "), {18, 48, 52, 20}},
        {f->Edit2, {}, {106, 44, 167, 28}},
        {f->Label13, QStringLiteral("工号： "), {287, 48, 52, 20}},
        {f->Edit4, {}, {359, 44, 167, 28}},
        {f->Label14, QStringLiteral("身份证号： "), {577, 48, 97, 20}},
        {f->Edit5, {}, {697, 44, 177, 28}},  // wider: 18 digits (test_window_layout)
        {f->Label15, QStringLiteral("电话号码： "), {18, 94, 97, 20}},
        {f->Edit6, {}, {106, 90, 167, 28}},
        {f->Label16, QStringLiteral("住址： "), {291, 94, 52, 20}},
        {f->Edit7, {}, {363, 90, 502, 28}},
        {f->Label17, QStringLiteral("备注： "), {21, 141, 52, 20}},
        {f->Edit8, {}, {106, 137, 759, 28}},
        {f->Button12, QStringLiteral("添加"), {880, 40, 100, 31}},
        {f->Button13, QStringLiteral("保存修改 "), {880, 74, 100, 31}},
        {f->Button14, QStringLiteral("取消"), {880, 109, 100, 31}},
        {f->Button15, QStringLiteral("删除选中"), {880, 144, 100, 31}},
    };
    for (const Placed& c : placed) {
        // The parent is checked first because the same rectangle under another parent would be a
        // different place on the page.
        QCOMPARE(c.w->parentWidget(), f->GroupBox6);
        QCOMPARE(c.w->geometry(), c.at);
        QVERIFY(imeName(c.w).isEmpty());
        // Only labels and buttons have their caption compared; the edits carry an empty one in the
        // table as a filler.
        if (auto* l = qobject_cast<QLabel*>(c.w))
            QCOMPARE(l->text(), c.caption);
        if (auto* b = qobject_cast<QPushButton*>(c.w))
            QCOMPARE(b->text(), c.caption);
    }

    // The plain grid: no column moving, no find dialog, no input method.
    QVERIFY(!f->DBGrid5->ehOptions());
    QVERIFY(imeName(f->DBGrid5).isEmpty());
    const QStringList fields = {QStringLiteral("姓名"), QStringLiteral("工号"), QStringLiteral("身份证号"),
                                QStringLiteral("电话号码"), QStringLiteral("住址"), QStringLiteral("备注")};
    // 身份证号 and 电话号码 wider than the default, for their digits
    // (test_window_layout).
    const int widths[] = {160, 100, 0, 0, 400, 500};
    QCOMPARE(f->DBGrid5->columnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        QCOMPARE(f->DBGrid5->columnFieldName(c), fields[c]);
        if (widths[c])
            QCOMPARE(f->DBGrid5->columnWidth(c), widths[c]);
        else
            QVERIFY(f->DBGrid5->columnWidth(c) > DBGrid::kDefaultColumnWidth);
    }

    // Tab order: the group's fields and enabled buttons, then the grid.
    const QList<QWidget*> order = {f->Edit4,    f->Edit5,    f->Edit6,    f->Edit7,   f->Edit8,
                                   f->Button12, f->Button14, f->Button15, f->DBGrid5};
    // The walk starts from Edit2, where open() left the focus, so Edit2 itself is not in the list.
    // Button13 is absent because it is disabled in adding mode and Tab skips disabled widgets.
    // Each key goes to whatever has the focus now, so the steps depend on one another.
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(hasFocus(next), qPrintable(next->objectName()));
    }
}

void EmployeePageTest::add_data()
{
    QTest::addColumn<QString>("typed");   // the six fields, joined by '|'
    QTest::addColumn<QString>("stored");  // the new row; empty: refused

    // Only the outer blanks go: "139 0000" and "南京 路" keep the blank inside.
    QTest::newRow("all six, trimmed")
        << QStringLiteral("  周杰 | 007 | 3201 | 139 0000 | 南京 路 |  新人 ")
        << QStringLiteral("周杰|007|3201|139 0000|南京 路|新人");
    QTest::newRow("name and telephone only")
        << QStringLiteral("周杰|||13900000000||") << QStringLiteral("周杰|||13900000000||");
    QTest::newRow("same name again") << QStringLiteral("王芳|||13900000000||")
                                     << QStringLiteral("王芳|||13900000000||");
    // U+3000 must survive the trimming. QString::trimmed() would strip it, since Qt counts it as a
    // space, and the name would then be refused as empty.
    QTest::newRow("full-width blank counts as a name")
        << QStringLiteral("\u3000|||139||") << QStringLiteral("\u3000|||139||");
    QTest::newRow("telephone empty") << QStringLiteral("周杰|007|||南京|") << QString();
    QTest::newRow("name empty") << QStringLiteral("|007||13900000000||") << QString();
    QTest::newRow("name of blanks") << QStringLiteral("   |007||13900000000||") << QString();
    QTest::newRow("telephone of blanks") << QStringLiteral("周杰|||   ||") << QString();
}

void EmployeePageTest::add()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    TempDb db;
    seedEmployees(db);
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    EmployeePage page(p);
    page.open();
    page.fill(typed);
    page.click(f->Button12);

    // Holds for both outcomes: a refused and a stored employee alike leave the page ready for the
    // next name.
    QVERIFY(hasFocus(f->Edit2));
    QVERIFY(page.adding());
    if (stored.isEmpty()) {
        QCOMPARE(p.boxes().texts(), QStringList{QStringLiteral("对不起，姓名和电话为必填项！请检查。")});
        QCOMPARE(db.rows(kStored), (QStringList{kWang, kLi, kZhao}));
        // A refusal must not cost the user any typing, so the fields are compared with the
        // untrimmed input.
        QCOMPARE(page.fields(), typed);
        QCOMPARE(page.gridRows(), 3);
    } else {
        QCOMPARE(p.boxes().texts(), QStringList{QStringLiteral("员工信息保存成功！")});
        QCOMPARE(db.rows(kStored), (QStringList{kWang, kLi, kZhao, stored}));
        QCOMPARE(page.fields(), QStringLiteral("|||||"));
        QCOMPARE(page.gridRows(), 4);
        // Rows count from 0, so after three seeded employees the new one is row 3, and the grid
        // must have made it current.
        QCOMPARE(f->DBGrid5->currentRow(), 3);
    }
}

// The entry page's name list follows the employee table: entering the entry
// page after an employee was added and another renamed here, and one more
// added by another copy, offers them at once, in the table's order,
// duplicates kept, a null name left out without a word; the name typed
// completes to the new employee and is stored with the record.
void EmployeePageTest::addedEmployeeOfferedAtOnce()
{
    TempDb db;
    seedEmployees(db);
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 1.5)");
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    EmployeePage page(p);
    page.open();
    page.fill(QStringLiteral("周杰|||13900000000||"));
    page.click(f->Button12);
    // Row 1 is 李强; loading it and saving under 李刚 is the rename that the name list must pick up
    // below.
    page.doubleClickRow(1);
    page.type(f->Edit2, QStringLiteral("李刚"));
    page.click(f->Button13);
    QCOMPARE(p.boxes().texts(), (QStringList{QStringLiteral("员工信息保存成功！"), QStringLiteral("员工信息修改成功！")}));
    // Written through the second connection, behind the program's back. The table now has 3
    // seeded, 1 added and 3 foreign rows, 7 in all; without the null name the list below has 6
    // entries.
    db.exec("INSERT INTO 员工表 (姓名, 电话号码) VALUES (NULL, '1'), ('王芳', '2'), ('钱七', '3')");
    p.boxes().clear();
    // A name that is in no row, set before the page change, so that a refill of the list which
    // also touched the edit text would be noticed.
    f->RzComboBox2->setEditText(QStringLiteral("张三"));

    QTabBar* tabs = f->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QVERIFY(f->TabSheet1->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(items(f->RzComboBox2), (QStringList{QStringLiteral("王芳"), QStringLiteral("李刚"), QStringLiteral("赵敏"),
                                                 QStringLiteral("周杰"), QStringLiteral("王芳"), QStringLiteral("钱七")}));
    QVERIFY(p.boxes().shown.empty());
    QCOMPARE(f->RzComboBox2->currentText(), QStringLiteral("张三"));  // the box keeps its text

    p.focusOn(f->RzComboBox2);
    // Typing just the first character has to complete to the employee added above, which shows
    // that the completion uses the refilled list too.
    typeText(f->RzComboBox2, QStringLiteral("周"));
    QCOMPARE(f->RzComboBox2->currentText(), QStringLiteral("周杰"));
    closeTypingList(f->RzComboBox2);
    f->RzComboBox3->setEditText(QStringLiteral("A100"));
    f->RzComboBox4->setEditText(QStringLiteral("锁边"));
    f->RzNumericEdit2->setText(QStringLiteral("2"));
    f->RzNumericEdit3->setText(QStringLiteral("1.5"));
    QTest::mouseClick(f->Button5, Qt::LeftButton);
    QCOMPARE(p.boxes().texts(), QStringList{QStringLiteral("保存成功！")});
    // The amount follows from the two numbers entered: 2 times 1.5 is 3.
    QCOMPARE(db.scalar("SELECT 姓名 || '|' || 金额 FROM 信息表"), QStringLiteral("周杰|3"));
}

void EmployeePageTest::saveChangesTrims_data()
{
    QTest::addColumn<int>("selectAfterLoad");  // -1: the loaded row stays current
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("stored");

    // The third field is a single blank and ends up empty, while the blank inside "李 强" stays.
    QTest::newRow("trimmed into the loaded row")
        << -1 << QStringLiteral(" 李 强 | 012 |  | 13811111111 | 广州 | 白班 ")
        << QStringList{kWang, QStringLiteral("李 强|012||13811111111|广州|白班"), kZhao};
    // Unlike adding, saving changes makes no demand on name and telephone: only 工号 keeps a value
    // here, and the row is still written.
    QTest::newRow("empty name and telephone not refused")
        << -1 << QStringLiteral("|002|||  |") << QStringList{kWang, QStringLiteral("|002||||"), kZhao};
    QTest::newRow("another row selected after the load: still into the loaded one")
        << 0 << QStringLiteral("李强|002||13800000009||夜班")
        << QStringList{kWang, QStringLiteral("李强|002||13800000009||夜班"), kZhao};
}

void EmployeePageTest::saveChangesTrims()
{
    QFETCH(int, selectAfterLoad);
    QFETCH(QString, typed);
    QFETCH(QStringList, stored);

    TempDb db;
    seedEmployees(db);
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    EmployeePage page(p);
    page.open();
    page.doubleClickRow(1);
    QCOMPARE(page.fields(), kLi);
    QVERIFY(page.changing());
    // The click comes between load and typing, so the current grid row and the loaded row differ
    // when the save runs.
    if (selectAfterLoad >= 0)
        page.clickRow(selectAfterLoad);
    page.fill(typed);
    page.click(f->Button13);

    QCOMPARE(p.boxes().texts(), QStringList{QStringLiteral("员工信息修改成功！")});
    QCOMPARE(db.rows(kStored), stored);
    QCOMPARE(page.fields(), QStringLiteral("|||||"));
    QVERIFY(hasFocus(f->Edit2));
    QVERIFY(page.adding());
}

// On an empty table the load empties the fields and goes to changing mode;
// save changes then stores a new row.
void EmployeePageTest::loadOnEmptyTableThenSaveAddsRow()
{
    TempDb db;
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    EmployeePage page(p);
    page.open();
    // The fields are filled first because clearing them would otherwise leave no visible trace;
    // the same trick is used in the null and delete tests.
    page.fill(QStringLiteral("甲|1|2|3|4|5"));
    page.doubleClickRow(-1);
    QCOMPARE(page.fields(), QStringLiteral("|||||"));
    QVERIFY(page.changing());
    QVERIFY(p.boxes().shown.empty());

    page.fill(QStringLiteral(" 孙丽 |||13700000000||"));
    page.click(f->Button13);
    // The box speaks of a change even though the save has added a row, because the page was in
    // changing mode.
    QCOMPARE(p.boxes().texts(), QStringList{QStringLiteral("员工信息修改成功！")});
    QCOMPARE(db.rows(kStored), QStringList{QStringLiteral("孙丽|||13700000000||")});
    QCOMPARE(page.gridRows(), 1);
    QVERIFY(page.adding());
}

void EmployeePageTest::loadGivesEmptyTextsForNulls()
{
    TempDb db;
    db.exec("INSERT INTO 员工表 (姓名, 工号, 身份证号, 电话号码, 住址, 备注) VALUES "
            "('王芳', NULL, NULL, '13800000001', NULL, NULL), (NULL, '002', '3201', NULL, '南京', '夜班')");
    RunningProgram p(db);
    QVERIFY(p.started());
    // The start-up name list fill stops at the null name with the standard
    // error box; the page itself shows nothing.
    QCOMPARE(p.boxes().shown.size(), size_t(1));
    QCOMPARE(p.boxes().shown.front().kind, ScriptedPrompter::Shown::Error);
    p.boxes().clear();
    EmployeePage page(p);
    page.open();
    page.fill(QStringLiteral("甲|1|2|3|4|5"));
    page.doubleClickRow(0);
    QCOMPARE(page.fields(), QStringLiteral("王芳|||13800000001||"));
    QVERIFY(page.changing());
    // Loads a second row while the first is still loaded. The null name and telephone must replace
    // the earlier row's values with empty texts, not leave them standing.
    page.doubleClickRow(1);
    QCOMPARE(page.fields(), QStringLiteral("|002|3201||南京|夜班"));
    QVERIFY(page.changing());
    QVERIFY(p.boxes().shown.empty());
}

void EmployeePageTest::cancelPutsFocusIntoName()
{
    TempDb db;
    seedEmployees(db);
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    EmployeePage page(p);
    page.open();
    page.doubleClickRow(0);
    QVERIFY(page.changing());
    page.click(f->Button14);
    QCOMPARE(page.fields(), QStringLiteral("|||||"));
    QVERIFY(hasFocus(f->Edit2));
    QVERIFY(page.adding());
    // Cancelling clears the fields but keeps the grid where it was, and the dataset must be back
    // in Browse with no edit left open.
    QCOMPARE(f->DBGrid5->currentRow(), 0);
    QCOMPARE(page.employees()->State(), DataSetState::Browse);
    QCOMPARE(db.rows(kStored), (QStringList{kWang, kLi, kZhao}));
    QVERIFY(p.boxes().shown.empty());
}

void EmployeePageTest::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("stored");

    // Right after start the current row is the last one: the name list
    // fill walked the employee dataset to its end.
    QTest::newRow("yes right after start deletes the last employee")
        << false << true << QStringLiteral("删除员工信息数据成功!") << QStringList{kWang, kLi};
    // An empty message means that the question is the only box shown.
    QTest::newRow("no keeps it") << false << false << QString() << QStringList{kWang, kLi, kZhao};
    // The question is asked even with nothing to delete; only after a yes does the failure message
    // appear.
    QTest::newRow("empty table") << true << true << QStringLiteral("删除员工信息数据失败!") << QStringList{};
}

void EmployeePageTest::deleteAsksFirst()
{
    QFETCH(bool, empty);
    QFETCH(bool, answer);
    QFETCH(QString, message);
    QFETCH(QStringList, stored);

    TempDb db;
    if (!empty)
        seedEmployees(db);
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    EmployeePage page(p);
    page.open();
    page.fill(QStringLiteral("甲|1|2|3|4|5"));
    // The answer has to be queued before the click, because the question is put and answered while
    // the click is being handled.
    p.boxes().answers = {answer};
    page.click(f->Button15);

    QCOMPARE(p.boxes().shown.front().kind, ScriptedPrompter::Shown::Confirm);
    QStringList expected = {QStringLiteral("您确定要删除该员工信息数据记录？")};
    if (!message.isEmpty())
        expected << message;
    QCOMPARE(p.boxes().texts(), expected);
    QCOMPARE(db.rows(kStored), stored);
    QCOMPARE(page.gridRows(), int(stored.size()));
    // Deleting in adding mode must not touch what the user has typed so far.
    QCOMPARE(page.fields(), QStringLiteral("甲|1|2|3|4|5"));
    QVERIFY(page.adding());
}

// The delete button and the grid's own Ctrl+Delete leave the page's mode
// alone, except when the removed row is the one loaded for changing: then the
// page returns to adding mode, so that save changes cannot write the loaded
// texts over the row that became current.
void EmployeePageTest::deletingTheLoadedRowReturnsToAdding_data()
{
    QTest::addColumn<int>("loadRow");  // -1: nothing loaded (adding mode)
    QTest::addColumn<int>("deleteRow");
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<bool>("changingAfter");

    QTest::newRow("button, loaded row") << 1 << 1 << false << false;
    QTest::newRow("ctrl+delete, loaded row") << 1 << 1 << true << false;
    // Deleting row 0 moves the loaded row from index 1 up to 0, while deleting row 2 in the next
    // case leaves it at 1. In both the page must stay in changing mode.
    QTest::newRow("button, another row") << 1 << 0 << false << true;
    QTest::newRow("ctrl+delete, another row") << 1 << 2 << true << true;
    QTest::newRow("ctrl+delete in adding mode") << -1 << 0 << true << false;
}

// No answers are queued, so both routes rest on ScriptedPrompter agreeing by default; the check
// for 2 remaining rows would fail otherwise.
void EmployeePageTest::deletingTheLoadedRowReturnsToAdding()
{
    QFETCH(int, loadRow);
    QFETCH(int, deleteRow);
    QFETCH(bool, byKeyboard);
    QFETCH(bool, changingAfter);

    TempDb db;
    seedEmployees(db);
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    EmployeePage page(p);
    page.open();
    if (loadRow >= 0)
        page.doubleClickRow(loadRow);
    // Taken after the load and before the delete, so it is 李强's row or, with nothing loaded, six
    // empty texts. Either way the delete must leave it unchanged.
    const QString fields = page.fields();
    page.clickRow(deleteRow);
    if (byKeyboard) {
        QTest::keyClick(page.view(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(p.boxes().shown.size(), size_t(1));
        // The grid asks with its own OkCancel box and reports nothing afterwards, hence exactly
        // one box; the button's route ends with a success message instead.
        QCOMPARE(p.boxes().shown.front().kind, ScriptedPrompter::Shown::OkCancel);
    } else {
        page.click(f->Button15);
        QCOMPARE(p.boxes().last(), QStringLiteral("删除员工信息数据成功!"));
    }
    QCOMPARE(db.rows(kStored).size(), 2);
    QCOMPARE(page.fields(), fields);
    QCOMPARE(page.changing(), changingAfter);
    QCOMPARE(page.adding(), !changingAfter);

    const QStringList left = db.rows(kStored);
    if (changingAfter) {
        // The loaded row is still there; save changes goes on writing the
        // current row, as ever.
        page.click(f->Button13);
        QCOMPARE(p.boxes().last(), QStringLiteral("员工信息修改成功！"));
    } else if (loadRow == deleteRow) {
        // A click on the disabled save changes stores nothing.
        page.click(f->Button13);
        QCOMPARE(db.rows(kStored), left);
    }
}

QTEST_MAIN(EmployeePageTest)
#include "test_employee_page.moc"
