// The record the entry fields show is the record that is stored: walking a
// filled or loaded record with Enter and Shift+Enter, clicking into a box or
// on its drop-down arrow changes nothing in it; 保存修改 refuses empty
// required fields as 添加 does; a load that cannot read a row never leaves
// one row's texts in the fields while 保存修改 would write another. Driven by
// keys and clicks on the real window, the file read back through a second
// connection.
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <memory>
#include <string>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::enter;
using qu::test::keyTarget;
using qu::test::type;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

// The first model's steps are not those of the second, and 衬衫-B30 has no
// 熨烫: a box replaced by a list's first entry changes the price.
void seed(TempDb& db)
{
    db.exec("INSERT INTO 员工表 (姓名) VALUES ('张新林'), ('李丽')");
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES "
            "('T恤-A01', '裁剪', 0.18), ('T恤-A01', '缝制', 0.3), ('衬衫-B30', '裁剪', 0.145), "
            "('衬衫-B30', '缝制', 1.22), ('B200', '熨烫', 1.2)");
}

const char* const kStored = "select 日期,姓名,型号,工序,合格数量,单价,金额 from 信息表 order by rowid";

struct EntryPage {
    TempDb db;
    std::unique_ptr<RunningProgram> app;
    TForm1* f = nullptr;

    explicit EntryPage(const std::string& more = {})
    {
        seed(db);
        if (!more.empty())
            db.exec(more);
        app = std::make_unique<RunningProgram>(db);
        f = app->form();
        if (f)
            app->focusOn(f->DateTimePicker1);
    }
    // Model, process, quantity, price, amount as the boxes show them.
    QStringList record() const
    {
        return {f->RzComboBox3->currentText(), f->RzComboBox4->currentText(), f->RzNumericEdit2->text(),
                f->RzNumericEdit3->text(), f->RzNumericEdit4->text()};
    }
    // 张新林 / 衬衫-B30 / 缝制 / 100 by keys, the focus left in the quantity box.
    void typeRecord()
    {
        app->focusOn(f->RzComboBox2);
        type(QStringLiteral("张"));
        enter();
        type(QStringLiteral("衬"));
        enter();
        type(QStringLiteral("缝"));
        enter();
        type(QStringLiteral("100"));
    }
    void clickGridRow(int row)
    {
        QTableView* view = f->DBGrid2->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 1)).center());
    }
};

const QStringList kTyped = {QStringLiteral("衬衫-B30"), QStringLiteral("缝制"), "100", "1.22", "122.000"};

// A click on a combo box's drop-down arrow, where the style draws it.
void clickArrow(ComboBox* box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, arrow.center());
}

}  // namespace

class TestRecordKept : public QObject {
    Q_OBJECT

private slots:
    void shiftEnterWalkKeepsTypedRecord();
    void dropDownArrowKeepsStep();
    void loadedRecordWalkedOrClickedStaysAsLoaded_data();
    void loadedRecordWalkedOrClickedStaysAsLoaded();
    void emptyBoxStillShowsFirstEntry();
    void saveChangesRefusesEmptyField();
    void unreadableRowLeavesLoadedRecord();
};

// Back to the name with Shift+Enter, another name typed, then Enter through
// the model and process boxes: model, process, price and amount stay, and
// 添加 stores them under the new name.
void TestRecordKept::shiftEnterWalkKeepsTypedRecord()
{
    EntryPage page;
    QVERIFY(page.f);
    TForm1* f = page.f;
    page.typeRecord();
    QCOMPARE(page.record(), kTyped);
    enter(Qt::ShiftModifier);
    enter(Qt::ShiftModifier);
    enter(Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f->RzComboBox2);
    QCOMPARE(page.record(), kTyped);
    type(QStringLiteral("李"));
    QCOMPARE(f->RzComboBox2->currentText(), QStringLiteral("李丽"));
    enter();
    QCOMPARE(QApplication::focusWidget(), f->RzComboBox3);
    QCOMPARE(page.record(), kTyped);
    enter();
    QCOMPARE(QApplication::focusWidget(), f->RzComboBox4);
    QCOMPARE(page.record(), kTyped);
    // The list still offers the steps of the model shown.
    QCOMPARE(qu::test::items(f->RzComboBox4), (QStringList{QStringLiteral("裁剪"), QStringLiteral("缝制")}));
    enter();
    enter();
    enter();
    QCOMPARE(QApplication::focusWidget(), f->Button5);
    enter();

    QCOMPARE(page.app->boxes().texts(), QStringList{QStringLiteral("保存成功！")});
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(page.db.rows(kStored), QStringList{today + QStringLiteral("|李丽|衬衫-B30|缝制|100|1.22|122")});
}

// A click on the step box's drop-down arrow opens its list and leaves its
// step and price; Escape closes the list, and the record is stored as typed.
// The model box's arrow alike.
void TestRecordKept::dropDownArrowKeepsStep()
{
    EntryPage page;
    QVERIFY(page.f);
    TForm1* f = page.f;
    page.typeRecord();
    for (ComboBox* box : {f->RzComboBox4, f->RzComboBox3}) {
        clickArrow(box);
        QTRY_VERIFY(box->view()->isVisible());
        QCOMPARE(page.record(), kTyped);
        QTest::keyClick(box->view(), Qt::Key_Escape);
        QTRY_VERIFY(!box->view()->isVisible());
        page.app->activate();
        QCOMPARE(page.record(), kTyped);
    }
    QTest::mouseClick(f->Button5, Qt::LeftButton);

    QCOMPARE(page.app->boxes().texts(), QStringList{QStringLiteral("保存成功！")});
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(page.db.rows(kStored), QStringList{today + QStringLiteral("|张新林|衬衫-B30|缝制|100|1.22|122")});
}

void TestRecordKept::loadedRecordWalkedOrClickedStaysAsLoaded_data()
{
    QTest::addColumn<int>("walk");  // a key that walks from the grid to 保存修改, else a click into the model box
    QTest::newRow("Enter through every field to 保存修改") << int(Qt::Key_Return);
    QTest::newRow("Tab through every field to 保存修改") << int(Qt::Key_Tab);
    QTest::newRow("a click into the model box, then 保存修改") << 0;
}

// B200 / 熨烫 at its stored 1.2 (the first model has no 熨烫): the load, a
// walk through the fields by Enter or Tab or a click into the model box, and
// 保存修改 (by Enter on it, or a click) store the record as it was, with
// "信息修改成功！".
void TestRecordKept::loadedRecordWalkedOrClickedStaysAsLoaded()
{
    QFETCH(int, walk);
    EntryPage page("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额) VALUES "
                   "('2017-01-05', '张新林', 'B200', '熨烫', 10, 1.2, 12)");
    QVERIFY(page.f);
    TForm1* f = page.f;
    const QStringList before = page.db.rows(kStored);
    page.clickGridRow(0);
    const QStringList loaded = {"B200", QStringLiteral("熨烫"), "10", "1.2", "12"};
    QCOMPARE(page.record(), loaded);
    if (walk) {
        // The grid and the date picker take Tab themselves (next cell, next
        // part of the date): a Tab walk starts at the name box.
        if (walk == Qt::Key_Tab)
            page.app->focusOn(f->RzComboBox2);
        int keys = 0;
        while (QApplication::focusWidget() != f->Button6 && keys < 12) {
            QTest::keyClick(keyTarget(), Qt::Key(walk));
            ++keys;
            QCOMPARE(page.record(), loaded);
        }
        QCOMPARE(QApplication::focusWidget(), f->Button6);
        enter();
    } else {
        QTest::mouseClick(f->RzComboBox3->lineEdit(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), f->RzComboBox3);
        QCOMPARE(page.record(), loaded);
        QTest::mouseClick(f->Button6, Qt::LeftButton);
    }

    QCOMPARE(page.app->boxes().texts(), QStringList{QStringLiteral("信息修改成功！")});
    QCOMPARE(page.db.rows(kStored), before);
}

// A box left empty still shows its list's first entry on entering, and the
// price of that pair follows.
void TestRecordKept::emptyBoxStillShowsFirstEntry()
{
    EntryPage page;
    QVERIFY(page.f);
    TForm1* f = page.f;
    page.app->focusOn(f->RzComboBox3);
    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("T恤-A01"));
    enter();
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("裁剪"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("0.18"));
    // Only blanks count as empty.
    QTest::keyClick(f->RzComboBox4, Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("  "));
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("  "));
    enter(Qt::ShiftModifier);
    enter();
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("裁剪"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("0.18"));
}

// A loaded record whose model is retyped to one without a price has an
// empty price and amount: 保存修改 refuses with 添加's message, writes
// nothing, keeps the fields and changing mode, and puts the focus into the
// name box.
void TestRecordKept::saveChangesRefusesEmptyField()
{
    EntryPage page("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额) VALUES "
                   "('2017-01-05', '张新林', 'B200', '熨烫', 10, 1.2, 12)");
    QVERIFY(page.f);
    TForm1* f = page.f;
    const QStringList before = page.db.rows(kStored);
    page.clickGridRow(0);
    page.app->focusOn(f->RzComboBox3);
    QTest::keyClick(f->RzComboBox3, Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("Z9"));
    const QStringList shown = {"Z9", "", "10", "", ""};
    QCOMPARE(page.record(), shown);

    QTest::mouseClick(f->Button6, Qt::LeftButton);

    QCOMPARE(page.app->boxes().texts(), QStringList{QStringLiteral("对不起，信息录入有空值！请检查。")});
    QCOMPARE(page.db.rows(kStored), before);
    QCOMPARE(page.record(), shown);
    QVERIFY(f->Button6->isEnabled());
    QVERIFY(!f->Button5->isEnabled());
    QCOMPARE(QApplication::focusWidget(), f->RzComboBox2);
}

// On the entry page a row whose date cannot be read loads nothing: the
// fields and 保存修改 stay with the row loaded before. On the price page a
// row with a null price (as the page's own add makes from an empty price)
// loads whole, with an empty price, and is then the row 保存修改 writes.
void TestRecordKept::unreadableRowLeavesLoadedRecord()
{
    EntryPage page("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额) VALUES "
                   "('2017-01-05', '张新林', 'B200', '熨烫', 10, 1.2, 12), "
                   "('2017/1/6', '李丽', 'T恤-A01', '裁剪', 5, 0.18, 0.9); "
                   "INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('M3', 'P3', NULL)");
    QVERIFY(page.f);
    TForm1* f = page.f;
    page.clickGridRow(0);
    page.clickGridRow(1);
    QCOMPARE(f->RzComboBox2->currentText(), QStringLiteral("张新林"));
    QCOMPARE(page.record(), (QStringList{"B200", QStringLiteral("熨烫"), "10", "1.2", "12"}));
    page.app->focusOn(f->RzNumericEdit2);
    type(QStringLiteral("2"));
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("2.400"));
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    QCOMPARE(page.app->boxes().texts(), QStringList{QStringLiteral("信息修改成功！")});
    QCOMPARE(page.db.rows("select 姓名,型号,工序,合格数量,单价,金额 from 信息表 order by rowid"),
             (QStringList{QStringLiteral("张新林|B200|熨烫|2|1.2|2.4"), QStringLiteral("李丽|T恤-A01|裁剪|5|0.18|0.9")}));

    // The price page: load 衬衫-B30 / 缝制, then the null-price row.
    page.app->boxes().shown.clear();
    page.app->focusOn(f->DBGrid1);
    QTableView* view = f->DBGrid1->view();
    auto doubleClick = [view](int row) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
    };
    doubleClick(3);
    QCOMPARE(f->Edit1->text(), QStringLiteral("衬衫-B30"));
    doubleClick(5);
    QCOMPARE(f->Edit1->text(), QStringLiteral("M3"));
    QCOMPARE(f->RzComboBox1->currentText(), QStringLiteral("P3"));
    QCOMPARE(f->RzNumericEdit1->text(), QString());
    QVERIFY(f->Button2->isEnabled());
    page.app->focusOn(f->RzNumericEdit1);
    QTest::keyClick(f->RzNumericEdit1, Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("3"));
    QTest::mouseClick(f->Button2, Qt::LeftButton);

    QCOMPARE(page.app->boxes().texts(), QStringList{QStringLiteral("单价信息修改成功！")});
    QCOMPARE(page.db.rows("select 型号,工序,单价 from 单价表 where 型号 in ('衬衫-B30', 'M3') order by rowid"),
             (QStringList{QStringLiteral("衬衫-B30|裁剪|0.145"), QStringLiteral("衬衫-B30|缝制|1.22"),
                          QStringLiteral("M3|P3|3")}));
}

QTEST_MAIN(TestRecordKept)
#include "test_record_kept.moc"
