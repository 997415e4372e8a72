// Whole routes through the entry page as a clerk takes them, by keys and
// clicks on the real window, each checked in the file through a second
// connection: the price stored is the one of the model and process shown,
// a completed model is the list's own, the quantity box takes what was
// typed, and Enter moves on once per field.
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>
#include <string>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "data/decimal.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::enter;
using qu::test::keyTarget;
using qu::test::type;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

void seed(TempDb& db)
{
    db.exec("INSERT INTO 员工表 (姓名) VALUES ('王芳'), ('李强')");
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES "
            "('A100', '锁边', 1.5), ('A100', '钉扣', 0.5), ('B200', '熨烫', 1.2345)");
}

// The program on a seeded file (plus `more` statements), the focus in the
// name box (entering the page first puts it on the date).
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
        if (!f)
            return;
        app->focusOn(f->DateTimePicker1);
        app->focusOn(f->RzComboBox2);
    }
    QStringList boxes() { return app->boxes().texts(); }
};

const char* kStored = "select 姓名,型号,工序,合格数量,单价,金额 from 信息表 order by rowid";

}  // namespace

class TestPieceworkRoutes : public QObject {
    Q_OBJECT

private slots:
    void stalePriceIsLookedUpAgain();
    void modelWithoutPriceIsRefused();
    void typedModelCompletesToEntry();
    void loadKeepsStoredPriceUntilChanged();
    void quantityTypedAfterClick_data();
    void quantityTypedAfterClick();
    void fiftyRecordsOneEnterPerField();
};

// B200 / 熨烫 at 1.2345, then back into the model box with Shift+Enter
// (which keeps B200) and another model typed there ("A" completes to A100):
// the process empties, entering it shows A100's first step 锁边, and the
// record holds A100 / 锁边 at its own price 1.5.
void TestPieceworkRoutes::stalePriceIsLookedUpAgain()
{
    EntryPage page;
    QVERIFY(page.f);
    TForm1* f = page.f;
    type(QStringLiteral("王"));
    enter();
    QCOMPARE(QApplication::focusWidget(), f->RzComboBox3);
    type(QStringLiteral("B"));
    enter();
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("熨烫"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("1.2345"));
    enter();
    type(QStringLiteral("5"));
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("6.173"));
    enter(Qt::ShiftModifier);
    enter(Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f->RzComboBox3);
    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("B200"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("1.2345"));
    type(QStringLiteral("A"));
    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("A100"));
    QCOMPARE(f->RzComboBox4->currentText(), QString());
    QCOMPARE(f->RzNumericEdit3->text(), QString());  // A100 without a process has no price
    enter();
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("锁边"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("1.5"));
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("7.500"));

    QTest::mouseClick(f->Button5, Qt::LeftButton);

    QCOMPARE(page.boxes(), QStringList{QStringLiteral("保存成功！")});
    QCOMPARE(page.db.rows(kStored), QStringList{QStringLiteral("王芳|A100|锁边|5|1.5|7.5")});
}

// A model the price table does not know: the process list stays empty,
// price and amount are emptied, and 添加 refuses with the empty-field
// message instead of storing a price of 0 or of another pair.
void TestPieceworkRoutes::modelWithoutPriceIsRefused()
{
    EntryPage page;
    QVERIFY(page.f);
    TForm1* f = page.f;
    type(QStringLiteral("王"));
    enter();
    type(QStringLiteral("Z9"));
    enter();
    QCOMPARE(f->RzComboBox4->currentText(), QString());
    enter();
    type(QStringLiteral("3"));
    QCOMPARE(f->RzNumericEdit3->text(), QString());
    QCOMPARE(f->RzNumericEdit4->text(), QString());

    QTest::mouseClick(f->Button5, Qt::LeftButton);

    QCOMPARE(page.boxes(), QStringList{QStringLiteral("对不起，信息录入有空值！请检查。")});
    QCOMPARE(page.db.scalar("select count(*) from 信息表"), QStringLiteral("0"));
}

// "a" completes to the list's "A100" (not "a100"), so the process list and
// the price are found and the record holds A100.
void TestPieceworkRoutes::typedModelCompletesToEntry()
{
    EntryPage page;
    QVERIFY(page.f);
    TForm1* f = page.f;
    type(QStringLiteral("李"));
    enter();
    type(QStringLiteral("a"));
    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("A100"));
    QCOMPARE(f->RzComboBox3->lineEdit()->selectedText(), QStringLiteral("100"));
    enter();
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("锁边"));
    type(QStringLiteral("钉"));
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("钉扣"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("0.5"));
    enter();
    type(QStringLiteral("4"));
    enter();
    enter();
    QCOMPARE(QApplication::focusWidget(), f->Button5);
    enter();

    QCOMPARE(page.boxes(), QStringList{QStringLiteral("保存成功！")});
    QCOMPARE(page.db.rows(kStored), QStringList{QStringLiteral("李强|A100|钉扣|4|0.5|2")});
}

// A loaded record shows its own stored price while the clerk walks through
// the model and process boxes without changing them; picking another
// process shows that pair's price, and the save stores it.
void TestPieceworkRoutes::loadKeepsStoredPriceUntilChanged()
{
    EntryPage page("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额) VALUES "
                   "('2017-01-05', '王芳', 'A100', '锁边', 10, 1.2, 12)");
    QVERIFY(page.f);
    TForm1* f = page.f;
    QTableView* view = f->DBGrid2->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 1)).center());
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("1.2"));
    page.app->focusOn(f->RzComboBox3);
    enter();
    enter();
    QCOMPARE(QApplication::focusWidget(), f->RzNumericEdit2);
    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("A100"));
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("锁边"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("1.2"));
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("12"));

    enter(Qt::ShiftModifier);
    type(QStringLiteral("钉"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("0.5"));
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("5.000"));
    QTest::mouseClick(f->Button6, Qt::LeftButton);

    QCOMPARE(page.db.rows(kStored), QStringList{QStringLiteral("王芳|A100|钉扣|10|0.5|5")});
}

void TestPieceworkRoutes::quantityTypedAfterClick_data()
{
    QTest::addColumn<double>("clickAt");  // share of the box's width
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byInputMethod");
    QTest::newRow("12, click at the left") << 0.03 << "12" << false;
    QTest::newRow("12, click in the middle") << 0.5 << "12" << false;
    QTest::newRow("12, click at the right") << 0.97 << "12" << false;
    QTest::newRow("full-width 12 by key") << 0.03 << "１２" << false;
    QTest::newRow("full-width 12 by input method") << 0.5 << "１２" << true;
}

// The quantity box still shows its start value 0 when the clerk clicks
// into it: what is typed replaces the 0 wherever the click put the cursor,
// and full-width digits count as digits. The record holds quantity 12.
void TestPieceworkRoutes::quantityTypedAfterClick()
{
    QFETCH(double, clickAt);
    QFETCH(QString, typed);
    QFETCH(bool, byInputMethod);
    EntryPage page;
    QVERIFY(page.f);
    TForm1* f = page.f;
    type(QStringLiteral("王"));
    enter();
    enter();
    enter();
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("1.5"));
    QCOMPARE(f->RzNumericEdit2->text(), QStringLiteral("0"));
    NumericEdit* quantity = f->RzNumericEdit2;
    QTest::mouseClick(quantity, Qt::LeftButton, {}, QPoint(int(quantity->width() * clickAt), quantity->height() / 2));
    QCOMPARE(QApplication::focusWidget(), quantity);
    if (byInputMethod) {
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QApplication::sendEvent(quantity, &commit);
    } else {
        type(typed);
    }
    QCOMPARE(quantity->text(), QStringLiteral("12"));
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("18.000"));

    QTest::mouseClick(f->Button5, Qt::LeftButton);

    QCOMPARE(page.boxes(), QStringList{QStringLiteral("保存成功！")});
    QCOMPARE(page.db.rows(kStored), QStringList{QStringLiteral("王芳|A100|锁边|12|1.5|18")});
}

// Fifty records by keyboard alone, the name picked from the list that
// typing opens: one Enter per field (name, model, process, quantity,
// remark, then the focused 添加), none more.
void TestPieceworkRoutes::fiftyRecordsOneEnterPerField()
{
    EntryPage page;
    QVERIFY(page.f);
    TForm1* f = page.f;
    int enters = 0;
    QStringList expected;
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(QApplication::focusWidget(), f->RzComboBox2);
        const bool first = i % 2 == 0;
        type(first ? QStringLiteral("王") : QStringLiteral("李"));
        QVERIFY(QApplication::activePopupWidget());
        enter(), ++enters;
        QCOMPARE(QApplication::focusWidget(), f->RzComboBox3);
        type(first ? QStringLiteral("a") : QStringLiteral("b"));
        enter(), ++enters;
        enter(), ++enters;
        QCOMPARE(QApplication::focusWidget(), f->RzNumericEdit2);
        type(QString::number(i + 1));
        enter(), ++enters;
        type(QStringLiteral("第%1条").arg(i + 1));
        enter(), ++enters;
        QCOMPARE(QApplication::focusWidget(), f->Button5);
        enter(), ++enters;
        const qint64 units = first ? 15000 : 12345;
        // The amount is kept to three decimals (counted here in 1/10000),
        // both stored as plain numbers.
        const qint64 amount = ((i + 1) * units + 5) / 10 * 10;
        expected << QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(first ? "王芳" : "李强", first ? "A100" : "B200", first ? "锁边" : "熨烫")
                        .arg(i + 1)
                        .arg(QString::fromStdString(qu::unitsToPlain(int64_t(units), 4)))
                        .arg(QString::fromStdString(qu::unitsToPlain(int64_t(amount), 4)));
    }
    QCOMPARE(enters, 50 * 6);
    QCOMPARE(page.boxes(), QStringList(50, QStringLiteral("保存成功！")));
    QCOMPARE(page.db.rows(kStored), expected);
    QCOMPARE(page.db.scalar("select count(*) from 信息表 where 日期 = '" +
                       QDate::currentDate().toString("yyyy-MM-dd").toStdString() + "'"),
             QStringLiteral("50"));
}

QTEST_MAIN(TestPieceworkRoutes)
#include "test_piecework_routes.moc"
