// The entry page's cascade driven by keys and clicks: the model list, the
// process list of a model, the price lookup of a pair (on the entry page's
// own price dataset: the price page keeps showing the whole table) and the
// amount, quantity times price in exact decimals.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/decimal.h"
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

// Two rows for C1/车缝 (the first gives the price), a model with a quote
// and a row without a model.
void seedPrices(TempDb& db)
{
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES "
            "('A100', '锁边', 1.5), ('A100', '钉扣', 0.5), ('B200', '熨烫', 1.25), "
            "('A''1', '车缝', 0.8), ('C1', '车缝', 1.2), ('C1', '车缝', 3.4), "
            "('A100', '锁边', 1.5), (NULL, '杂项', 0.1)");
}



// Keys as typed; '\b' is Backspace.
void typeKeys(QWidget* w, const QString& keys)
{
    for (QChar c : keys) {
        if (c == u'\b')
            QTest::keyClick(w, Qt::Key_Backspace);
        else
            typeText(w, QString(c));
    }
}

QStringList fieldNames(TADOQuery* q)
{
    QStringList names;
    for (int i = 0; i < q->FieldCount(); ++i)
        names << q->Fields(i).fieldName();
    return names;
}

// The rows seedPrices adds.
const int kPriceRows = 8;

int priceGridRows(TForm1* f)
{
    return f->DBGrid1->view()->model()->rowCount();
}

}  // namespace

class TestPieceworkCascade : public QObject {
    Q_OBJECT

private slots:
    void modelBoxEnterListsModels_data();
    void modelBoxEnterListsModels();
    void processBoxEnterListsStepsAndLooksUpShownPair_data();
    void processBoxEnterListsStepsAndLooksUpShownPair();
    void typingModelEmptiesProcessAndPrice();
    void priceLookup_data();
    void priceLookup();
    void amount_data();
    void amount();
    void acceptingFirstEntriesStoresTheirPrice();
    void sameStepPriceRecomputesLoadedAmount();
};

void TestPieceworkCascade::modelBoxEnterListsModels_data()
{
    QTest::addColumn<bool>("seeded");
    QTest::addColumn<QStringList>("models");
    QTest::newRow("distinct models, store order") << true << QStringList{"A100", "B200", "A'1", "C1", ""};
    QTest::newRow("empty price table") << false << QStringList{};
}

// Entering the model box lists the distinct models. A model the box holds
// stays, and nothing is looked up: process and price stay, and the entry
// page's price dataset holds just the models (the price page's grid still
// the whole table). An empty box
// shows the first model, and the price of the pair now shown is looked up:
// no row for it empties price and amount.
void TestPieceworkCascade::modelBoxEnterListsModels()
{
    QFETCH(bool, seeded);
    QFETCH(QStringList, models);

    TempDb db;
    if (seeded)
        seedPrices(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    f->RzComboBox3->setEditText(QStringLiteral("旧型号"));
    f->RzComboBox4->setEditText(QStringLiteral("旧工序"));
    f->RzNumericEdit3->setText(QStringLiteral("3"));
    f->RzNumericEdit4->setText(QStringLiteral("9.000"));

    app.focusOn(f->RzComboBox3);

    QCOMPARE(items(f->RzComboBox3), models);
    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("旧型号"));
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("旧工序"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("3"));
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("9.000"));
    TADOQuery* prices = DataModule2->ADOQuery5_danjia;
    QCOMPARE(fieldNames(prices), QStringList{"型号"});
    QCOMPARE(prices->RecordCount(), int(models.size()));
    QCOMPARE(priceGridRows(f), seeded ? kPriceRows : 0);

    app.focusOn(f->Edit3);
    f->RzComboBox3->setEditText(QString());
    app.focusOn(f->RzComboBox3);
    QCOMPARE(f->RzComboBox3->currentText(), models.value(0));
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("旧工序"));
    if (seeded) {
        QCOMPARE(f->RzNumericEdit3->text(), QString());
        QCOMPARE(f->RzNumericEdit4->text(), QString());
        QVERIFY(fieldNames(prices).contains(QStringLiteral("单价")));
        QCOMPARE(prices->RecordCount(), 0);
    } else {
        QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("3"));
    }
}

void TestPieceworkCascade::processBoxEnterListsStepsAndLooksUpShownPair_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("price");
    QTest::addColumn<int>("matching");
    QTest::newRow("model") << "A100" << QStringList{"锁边", "钉扣"} << "1.5" << 2;
    QTest::newRow("model with blanks around, trimmed") << " A100\t" << QStringList{"锁边", "钉扣"} << "1.5" << 2;
    QTest::newRow("model with a quote") << "A'1" << QStringList{"车缝"} << "0.8" << 1;
    QTest::newRow("two rows, one step") << "C1" << QStringList{"车缝"} << "1.2" << 2;
    // The box stays empty: nothing is looked up, the price stays.
    QTest::newRow("model without prices") << "Z9" << QStringList{} << "7" << 0;
}

// Entering the empty process box lists the steps of the model in the model
// box and shows the first one; the price of the pair now shown is looked up
// and the amount follows (the quantity box still shows 0). Entering again
// with that step shown, or with another step typed there, looks nothing up
// and keeps the step.
void TestPieceworkCascade::processBoxEnterListsStepsAndLooksUpShownPair()
{
    QFETCH(QString, model);
    QFETCH(QStringList, steps);
    QFETCH(QString, price);
    QFETCH(int, matching);

    TempDb db;
    seedPrices(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    f->RzComboBox3->setEditText(model);
    f->RzNumericEdit3->setText(QStringLiteral("7"));

    app.focusOn(f->RzComboBox4);

    QCOMPARE(items(f->RzComboBox4), steps);
    QCOMPARE(f->RzComboBox4->currentText(), steps.value(0));
    QCOMPARE(f->RzComboBox3->currentText(), model);
    QCOMPARE(f->RzNumericEdit3->text(), price);
    TADOQuery* prices = DataModule2->ADOQuery5_danjia;
    if (!steps.isEmpty()) {
        QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("0.000"));
        QCOMPARE(fieldNames(prices), (QStringList{"型号", "工序", "单价"}));
        QCOMPARE(prices->RecordCount(), matching);
    }

    app.focusOn(f->Edit3);
    f->RzNumericEdit3->setText(QStringLiteral("7"));
    app.focusOn(f->RzComboBox4);
    QCOMPARE(f->RzComboBox4->currentText(), steps.value(0));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("7"));
    QCOMPARE(fieldNames(prices), QStringList{"工序"});
    QCOMPARE(prices->RecordCount(), int(steps.size()));

    app.focusOn(f->Edit3);
    f->RzComboBox4->setEditText(QStringLiteral("旧工序"));
    app.focusOn(f->RzComboBox4);
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("旧工序"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("7"));
    QCOMPARE(items(f->RzComboBox4), steps);
}

// Each key typed into the model box empties the process text (its list
// stays) and looks the price up with an empty process: no row, so the price
// and amount boxes empty.
void TestPieceworkCascade::typingModelEmptiesProcessAndPrice()
{
    TempDb db;
    seedPrices(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    app.focusOn(f->RzComboBox3);
    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("A100"));
    app.focusOn(f->RzComboBox4);
    pick(f->RzComboBox4, 0);
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("1.5"));
    app.focusOn(f->RzNumericEdit2);
    QTest::keyClicks(f->RzNumericEdit2, "10");
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("15.000"));

    app.focusOn(f->RzComboBox3);
    typeText(f->RzComboBox3, QStringLiteral("B"));

    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("B200"));
    QCOMPARE(f->RzComboBox4->currentText(), QString());
    QCOMPARE(items(f->RzComboBox4), (QStringList{"锁边", "钉扣"}));
    QCOMPARE(f->RzNumericEdit3->text(), QString());
    QCOMPARE(f->RzNumericEdit4->text(), QString());
    TADOQuery* prices = DataModule2->ADOQuery5_danjia;
    QVERIFY(fieldNames(prices).contains(QStringLiteral("单价")));
    QCOMPARE(prices->RecordCount(), 0);
    QCOMPARE(priceGridRows(f), kPriceRows);
}

void TestPieceworkCascade::priceLookup_data()
{
    QTest::addColumn<QString>("model");  // typed
    QTest::addColumn<int>("step");       // picked from the process list
    QTest::addColumn<QString>("price");
    QTest::addColumn<int>("matching");
    QTest::addColumn<QString>("amount");  // for the quantity 10

    QTest::newRow("A100 锁边, stored twice alike") << "A100" << 0 << "1.5" << 2 << "15.000";
    QTest::newRow("A100 钉扣") << "A100" << 1 << "0.5" << 1 << "5.000";
    QTest::newRow("model with a quote") << "A'1" << 0 << "0.8" << 1 << "8.000";
    QTest::newRow("two prices for the pair, the first wins") << "C1" << 0 << "1.2" << 2 << "12.000";
}

// Picking a process looks up the pair's price: the first matching row's
// 单价 as stored, which recomputes the amount; the entry page's price
// dataset then holds the matching rows, the first one current, and the
// price page's grid still the whole table.
void TestPieceworkCascade::priceLookup()
{
    QFETCH(QString, model);
    QFETCH(int, step);
    QFETCH(QString, price);
    QFETCH(int, matching);
    QFETCH(QString, amount);

    TempDb db;
    seedPrices(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    app.focusOn(f->RzNumericEdit2);
    QTest::keyClicks(f->RzNumericEdit2, "10");
    app.focusOn(f->RzComboBox3);
    typeText(f->RzComboBox3, model);
    QCOMPARE(f->RzComboBox3->currentText(), model);
    app.focusOn(f->RzComboBox4);

    pick(f->RzComboBox4, step);

    QCOMPARE(f->RzNumericEdit3->text(), price);
    QCOMPARE(f->RzNumericEdit4->text(), amount);
    TADOQuery* prices = DataModule2->ADOQuery5_danjia;
    QCOMPARE(fieldNames(prices), (QStringList{"型号", "工序", "单价"}));
    QCOMPARE(prices->RecordCount(), matching);
    QCOMPARE(prices->RecNo(), 0);
    QCOMPARE(priceGridRows(f), kPriceRows);
    QCOMPARE(f->DBGrid1->currentRow(), 0);
}

void TestPieceworkCascade::amount_data()
{
    QTest::addColumn<qlonglong>("priceUnits");  // 1/10000, stored as the plain number
    QTest::addColumn<QString>("price");         // as the price box shows it
    QTest::addColumn<QString>("keys");          // typed into the quantity box
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("quantityLeft");  // the quantity box once left
    QTest::addColumn<QString>("amountLeft");

    const QString nines35(35, u'9');
    const QString bigAmount = QStringLiteral("149999999999999999999999999999999998.500");
    QTest::newRow("12 x 1.5") << 15000LL << "1.5" << "12" << "18.000" << "12" << "18.000";
    QTest::newRow("3 x 0.125") << 1250LL << "0.125" << "3" << "0.375" << "3" << "0.375";
    QTest::newRow("1 x 2.0005, half away from zero") << 20005LL << "2.0005" << "1" << "2.001" << "1" << "2.001";
    // 1.0005 has no exact binary form; the nearest double is below it.
    QTest::newRow("1 x 1.0005, exact half") << 10005LL << "1.0005" << "1" << "1.001" << "1" << "1.001";
    QTest::newRow("-5 x 1.5, (5) on leaving is no number")
        << 15000LL << "1.5" << "-5" << "-7.500" << "(5)" << "-7.500";
    QTest::newRow("+7 x 1.5") << 15000LL << "1.5" << "+7" << "10.500" << "7" << "10.500";
    QTest::newRow("emptied quantity keeps the amount, 0 on leaving")
        << 15000LL << "1.5" << "12\b\b" << "1.500" << "0" << "0.000";
    QTest::newRow("product too large keeps the amount")
        << 15000LL << "1.5" << nines35 + "9" << bigAmount << nines35 + "9" << bigAmount;
    QTest::newRow("quantity beyond 38 digits keeps the amount")
        << 15000LL << "1.5" << nines35 + "9999" << bigAmount << nines35 + "9999" << bigAmount;
}

// The amount follows every change of the quantity: exact decimal product,
// three decimals rounded half away from zero, a leading '-'. A quantity
// that is no number, or a product that cannot be held, leaves the amount.
void TestPieceworkCascade::amount()
{
    QFETCH(qlonglong, priceUnits);
    QFETCH(QString, price);
    QFETCH(QString, keys);
    QFETCH(QString, amount);
    QFETCH(QString, quantityLeft);
    QFETCH(QString, amountLeft);

    TempDb db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('P', '工', " + unitsToPlain(int64_t(priceUnits), 4) + ")");
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    app.focusOn(f->RzComboBox3);
    app.focusOn(f->RzComboBox4);
    pick(f->RzComboBox4, 0);
    QCOMPARE(f->RzNumericEdit3->text(), price);
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("0.000"));
    app.focusOn(f->RzNumericEdit2);

    typeKeys(f->RzNumericEdit2, keys);
    QCOMPARE(f->RzNumericEdit4->text(), amount);

    QTest::keyClick(f->RzNumericEdit2, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f->Edit3);
    QCOMPARE(f->RzNumericEdit2->text(), quantityLeft);
    QCOMPARE(f->RzNumericEdit4->text(), amountLeft);
    QVERIFY(app.boxes().shown.empty());
}

// Accepting the first model and process without picking or typing (a
// click into the model box, then Enter, Enter) looks up the price of the
// pair they show: the record is stored with that price, not with the price
// box's start value 0.
void TestPieceworkCascade::acceptingFirstEntriesStoresTheirPrice()
{
    TempDb db;
    seedPrices(db);
    db.exec("INSERT INTO 员工表 (姓名) VALUES ('王芳')");
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);
    app.focusOn(f->RzComboBox2);
    typeText(f->RzComboBox2, QStringLiteral("王芳"));
    closeTypingList(f->RzComboBox2);
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("0.000"));
    QTest::mouseClick(f->RzComboBox3->lineEdit(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), f->RzComboBox3);
    QCOMPARE(f->RzComboBox3->currentText(), QStringLiteral("A100"));
    QTest::keyClick(f->RzComboBox3, Qt::Key_Return);
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("锁边"));
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("1.5"));
    QTest::keyClick(f->RzComboBox4, Qt::Key_Return);
    QTest::keyClicks(f->RzNumericEdit2, "10");
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("15.000"));

    QTest::mouseClick(f->Button5, Qt::LeftButton);

    QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("保存成功！")});
    QCOMPARE(db.rows("select 姓名,型号,工序,合格数量,单价,金额 from 信息表"),
             QStringList{QStringLiteral("王芳|A100|锁边|10|1.5|15")});
}

// A loaded record whose stored amount is not its quantity times its price
// (another program wrote it): picking a process of the same price keeps the
// price text as it was, and the amount is still computed anew, so that
// 保存修改 stores the product, not the loaded amount.
void TestPieceworkCascade::sameStepPriceRecomputesLoadedAmount()
{
    TempDb db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('B200', '熨烫', 1.2), ('B200', '整烫', 1.2)");
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) "
            "VALUES ('2026-12-01', '张三', 'B200', '熨烫', 10, 1.2, 99, '')");
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    QTableView* grid = f->DBGrid2->view();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("99"));  // as stored
    QVERIFY(f->Button6->isEnabled());
    const QString price = f->RzNumericEdit3->text();

    app.focusOn(f->RzComboBox4);
    QCOMPARE(items(f->RzComboBox4), (QStringList{"熨烫", "整烫"}));
    pick(f->RzComboBox4, 1);
    QCOMPARE(f->RzComboBox4->currentText(), QStringLiteral("整烫"));
    QCOMPARE(f->RzNumericEdit3->text(), price);
    QCOMPARE(f->RzNumericEdit4->text(), QStringLiteral("12.000"));

    QTest::mouseClick(f->Button6, Qt::LeftButton);
    QCOMPARE(app.boxes().texts().value(0), QStringLiteral("信息修改成功！"));
    QCOMPARE(db.rows("select 工序, 合格数量, 单价, 金额 from 信息表"), QStringList{"整烫|10|1.2|12"});
}

QTEST_MAIN(TestPieceworkCascade)
#include "test_piecework_cascade.moc"
