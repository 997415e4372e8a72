// The unit-price page as the user drives it: add, save changes, cancel,
// delete and load on the price grid, the focus on entering the maintenance
// page, the page keeping the whole table whatever the entry page looked
// up, and the page on a dataset that holds another result.
// Stored rows are checked through a second connection (prices as plain
// numbers: 2.5 is the real 2.5, 4 the integer 4).
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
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
using namespace qu::test;

namespace {

const char* const kStored = "SELECT 型号, 工序, 单价 FROM 单价表 ORDER BY rowid";

void seedPrices(TempDb& db)
{
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 2.5), ('B200', '钉扣', 0.5), "
            "('C300', '熨烫', 1.25)");
}

bool hasFocus(QWidget* w)
{
    QWidget* f = QApplication::focusWidget();
    return f && (f == w || w->isAncestorOf(f));
}

// Drives the price page of a running program.
struct PricePage {
    RunningProgram& p;
    TForm1* f;

    explicit PricePage(RunningProgram& program) : p(program), f(program.form()) {}

    TADOQuery* prices() const { return DataModule2->ADOQuery1_danjia; }
    QTableView* view() const { return f->DBGrid1->view(); }
    int gridRows() const { return view()->model()->rowCount(); }
    QString cell(int row, int column) const { return view()->model()->index(row, column).data().toString(); }

    // Puts the focus into `w` as Tab would. Coming from outside the
    // maintenance page, its enter handler takes the focus to the model field
    // first.
    void focus(QWidget* w)
    {
        p.focusOn(w);
        if (!hasFocus(w))
            w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
    // Replaces the field's text as the user does: select all, then type.
    void type(QWidget* w, const QString& text)
    {
        focus(w);
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(target, Qt::Key_Backspace);
        else
            typeText(target, text);
    }
    void leave() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void clickRow(int row)
    {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                          view()->visualRect(view()->model()->index(row, 0)).center());
    }
    void doubleClickRow(int row)
    {
        const QPoint at = row < 0 ? view()->viewport()->rect().center()
                                  : view()->visualRect(view()->model()->index(row, 0)).center();
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, at);
    }
    QStringList fields() const
    {
        return {f->Edit1->text(), f->RzComboBox1->currentText(), f->RzNumericEdit1->text()};
    }
    bool changing() const { return !f->Button1->isEnabled() && f->Button2->isEnabled(); }
    bool adding() const { return f->Button1->isEnabled() && !f->Button2->isEnabled(); }

    void requery(const QString& sql, const QStringList& params = {})
    {
        TADOQuery* ds = prices();
        ds->Close();
        ds->SQL().clear();
        ds->SQL() << sql;
        ds->setParameters(params);
        try {
            ds->Open();
        } catch (...) {
        }
    }
    // The page's dataset holding the distinct models, as no page of the
    // window leaves it.
    void fillModelList()
    {
        requery(QStringLiteral("select distinct 型号 from 单价表"));
        prices()->First();
        while (!prices()->Eof())
            prices()->Next();
    }
};

}  // namespace

class PricePageTest : public QObject {
    Q_OBJECT

private slots:
    void layoutAsDesigned();
    void enterWalksTheFieldsInTabOrder();
    void exportButtonWritesThePriceTable();

    void addStoresTrimmedRow_data();
    void addStoresTrimmedRow();
    void secondPriceOfPairRefused_data();
    void secondPriceOfPairRefused();
    void addRefusesEmptyModelOrProcess_data();
    void addRefusesEmptyModelOrProcess();
    void addNegativePriceIsRefusedByTheColumn();

    void saveChangesStoresTextsAsTheyStand_data();
    void saveChangesStoresTextsAsTheyStand();
    void cancelClearsWithoutMovingFocus();

    void loadReadsValues_data();
    void loadReadsValues();

    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deletingTheLoadedRowReturnsToAdding_data();
    void deletingTheLoadedRowReturnsToAdding();

    void entryLookupsLeaveWholeTable();
    void sharedDatasetHoldsAnotherResult_data();
    void sharedDatasetHoldsAnotherResult();

    void enteringMaintenancePage_data();
    void enteringMaintenancePage();
};

void PricePageTest::layoutAsDesigned()
{
    auto&& [db, p, f] = ProgramOn();
    QVERIFY(p.started());
    PricePage page(p);
    page.focus(f->Edit1);

    QCOMPARE(f->GroupBox1->title(), QStringLiteral("单价维护"));
    QCOMPARE(f->GroupBox1->height(), 197);
    QCOMPARE(f->GroupBox1->geometry().bottom(), f->TabSheet4->rect().bottom());
    QVERIFY(f->DBGrid1->geometry().bottom() < f->GroupBox1->geometry().top());

    struct Placed {
        QWidget* w;
        QString caption;
        QRect at;
    };
    const Placed placed[] = {
        {f->Label1, QStringLiteral("型号：    "), {10, 48, 64, 20}},
        {f->Edit1, {}, {65, 44, 121, 28}},
        {f->Label2, QStringLiteral("工序：    "), {226, 48, 64, 20}},
        {f->RzComboBox1, {}, {282, 44, 145, 28}},
        {f->Label3, QStringLiteral("单价：    "), {458, 48, 64, 20}},
        {f->RzNumericEdit1, {}, {513, 44, 113, 28}},
        {f->Button1, QStringLiteral("添加"), {635, 43, 100, 31}},
        {f->Button2, QStringLiteral("保存修改  "), {389, 91, 100, 31}},
        {f->Button3, QStringLiteral("取消"), {511, 91, 100, 31}},
        {f->Button4, QStringLiteral("删除选中"), {637, 91, 100, 31}},
        {f->Button10, QStringLiteral("导出单价表"), {752, 91, 147, 31}},
    };
    for (const Placed& c : placed) {
        QCOMPARE(c.w->parentWidget(), f->GroupBox1);
        QCOMPARE(c.w->geometry(), c.at);
        QVERIFY2(c.w->isVisible(), qPrintable(c.w->objectName()));
        if (auto* l = qobject_cast<QLabel*>(c.w))
            QCOMPARE(l->text(), c.caption);
        if (auto* b = qobject_cast<QPushButton*>(c.w))
            QCOMPARE(b->text(), c.caption);
    }
    QCOMPARE(f->RzComboBox1->count(), 0);
    QVERIFY(f->RzComboBox1->isEditable());
    QCOMPARE(f->RzNumericEdit1->text(), QStringLiteral("0.000"));
    QVERIFY(!f->RzNumericEdit1->integersOnly());

    QCOMPARE(f->DBGrid1->columnCount(), 3);
    const QStringList fields = {QStringLiteral("型号"), QStringLiteral("工序"), QStringLiteral("单价")};
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(f->DBGrid1->columnFieldName(c), fields[c]);
        QCOMPARE(f->DBGrid1->columnWidth(c), 200);
    }
    for (QWidget* w : {static_cast<QWidget*>(f->DBGrid1), static_cast<QWidget*>(f->Edit1),
                       static_cast<QWidget*>(f->RzComboBox1), static_cast<QWidget*>(f->RzNumericEdit1)})
        QCOMPARE(imeName(w), QString::fromUtf8(kImeName));
}

// Enter (as Tab) walks model, process, price and on to the add button; Tab
// goes on through the enabled buttons, skipping the disabled save changes.
void PricePageTest::enterWalksTheFieldsInTabOrder()
{
    auto&& [db, p, f] = ProgramOn();
    QVERIFY(p.started());
    PricePage page(p);
    page.focus(f->Edit1);
    for (QWidget* next : {static_cast<QWidget*>(f->RzComboBox1), static_cast<QWidget*>(f->RzNumericEdit1),
                          static_cast<QWidget*>(f->Button1)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY2(hasFocus(next), qPrintable(next->objectName()));
    }
    for (QWidget* next : {f->Button3, f->Button4, f->Button10}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(hasFocus(next), qPrintable(next->objectName()));
    }
    QVERIFY(p.boxes().shown.empty());
}

// The export button is shown and runs the price table export.
void PricePageTest::exportButtonWritesThePriceTable()
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    TempDb db;
    seedPrices(db);
    {
        RunningProgram p(db);
        QVERIFY(p.started());
        PricePage page(p);
        page.focus(p.form()->Edit1);
        QVERIFY(p.form()->Button10->isVisible());
        page.click(p.form()->Button10);
        // Off Windows the message names the folder the file went to.
        QCOMPARE(p.boxes().texts(),
                 QStringList{QStringLiteral("单价表成功导出到 ") + home.path() + QStringLiteral(" 下 文件名：单价表.xls")});
    }
    qputenv("HOME", oldHome);
    QVERIFY(QFile::exists(home.path() + QStringLiteral("/单价表.xls")));
}

void PricePageTest::addStoresTrimmedRow_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("process");
    QTest::addColumn<bool>("clearFirst");  // the cancel button empties the fields first
    // typed: the user types it and leaves; "<enter>": the field is entered
    // and left without typing; "<none>": never entered; "=x": the text x
    // put there (a paste) without entering the field.
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("priceTextAtAdd");
    QTest::addColumn<QString>("stored");

    QTest::newRow("typed price, blanks trimmed")
        << "  A100 " << QStringLiteral(" 锁边  ") << false << "2.5" << "2.500" << QStringLiteral("A100|锁边|2.5");
    QTest::newRow("chinese model, pasted price with blanks")
        << QStringLiteral("  短袖Ｔ恤 ") << QStringLiteral("上领") << false << "= 1.25 " << " 1.25 "
        << QStringLiteral("短袖Ｔ恤|上领|1.25");
    QTest::newRow("full-width blank is kept")
        << QStringLiteral("\u3000D400") << QStringLiteral("裁剪") << false << "3" << "3.000"
        << QStringLiteral("\u3000D400|裁剪|3");
    QTest::newRow("price entered and left after a clear")
        << "A100" << QStringLiteral("锁边") << true << "<enter>" << "0.000" << QStringLiteral("A100|锁边|0");
    QTest::newRow("price never entered after a clear")
        << "A100" << QStringLiteral("锁边") << true << "<none>" << "" << QStringLiteral("A100|锁边|NULL");
    QTest::newRow("price as the window opened")
        << "A100" << QStringLiteral("锁边") << false << "<none>" << "0.000" << QStringLiteral("A100|锁边|0");
}

void PricePageTest::addStoresTrimmedRow()
{
    QFETCH(QString, model);
    QFETCH(QString, process);
    QFETCH(bool, clearFirst);
    QFETCH(QString, price);
    QFETCH(QString, priceTextAtAdd);
    QFETCH(QString, stored);

    auto&& [db, p, f] = ProgramOn([](TempDb& file) {
        file.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('Z900', '锁边', 2)");
    });
    QVERIFY(p.started());
    PricePage page(p);
    page.focus(f->Edit1);
    if (clearFirst) {
        page.click(f->Button3);
        QCOMPARE(f->RzNumericEdit1->text(), QString());
    }
    page.type(f->Edit1, model);
    page.type(f->RzComboBox1, process);
    if (price == QLatin1String("<enter>")) {
        page.focus(f->RzNumericEdit1);
        page.leave();
    } else if (price.startsWith(QLatin1Char('='))) {
        f->RzNumericEdit1->setText(price.mid(1));
    } else if (price != QLatin1String("<none>")) {
        page.type(f->RzNumericEdit1, price);
        page.leave();
    }
    QCOMPARE(f->RzNumericEdit1->text(), priceTextAtAdd);

    page.click(f->Button1);
    QCOMPARE(p.boxes().texts(), QStringList{QStringLiteral("保存成功！")});
    QCOMPARE(db.rows(kStored), (QStringList{QStringLiteral("Z900|锁边|2"), stored}));
    QCOMPARE(page.fields(), (QStringList{QString(), QString(), QString()}));
    QVERIFY(hasFocus(f->Edit1));
    QVERIFY(page.adding());
    QCOMPARE(page.gridRows(), 2);
    QCOMPARE(f->DBGrid1->currentRow(), 1);
}

void PricePageTest::secondPriceOfPairRefused_data()
{
    QTest::addColumn<int>("load");  // the row loaded for 保存修改, -1: 添加
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("refusal");  // empty: stored
    QTest::addColumn<QStringList>("stored");

    const QStringList seeded = {QStringLiteral("A100|锁边|2.5"), QStringLiteral("B200|钉扣|0.5"),
                                QStringLiteral("B200|熨烫|NULL"), QStringLiteral("C300|包装|1.2"),
                                QStringLiteral("C300|包装|1.3")};
    const QString a100 = QStringLiteral("对不起，型号“A100”、工序“锁边”已有单价 2.5！");
    QTest::newRow("add, the same pair") << -1 << "A100" << QStringLiteral("锁边") << a100 << seeded;
    QTest::newRow("add, the same pair with blanks around") << -1 << " A100 " << QStringLiteral("锁边 ") << a100
                                                          << seeded;
    QTest::newRow("add, a pair whose price is empty")
        << -1 << "B200" << QStringLiteral("熨烫") << QStringLiteral("对不起，型号“B200”、工序“熨烫”已有单价（空）！")
        << seeded;
    QTest::newRow("add, a pair held twice: the first price named")
        << -1 << "C300" << QStringLiteral("包装") << QStringLiteral("对不起，型号“C300”、工序“包装”已有单价 1.2！")
        << seeded;
    QTest::newRow("add, a new pair") << -1 << "A100" << QStringLiteral("钉扣") << ""
                                     << seeded + QStringList{QStringLiteral("A100|钉扣|9")};
    QTest::newRow("save, changed to another row's pair") << 1 << "A100" << QStringLiteral("锁边") << a100 << seeded;
    QStringList kept = seeded;
    kept[1] = QStringLiteral("B200|钉扣|9");
    QTest::newRow("save, its own pair kept") << 1 << "B200" << QStringLiteral("钉扣") << "" << kept;
    QStringList twice = seeded;
    twice[4] = QStringLiteral("C300|包装|9");
    QTest::newRow("save, a pair the file holds twice, kept")
        << 4 << "C300" << QStringLiteral("包装") << "" << twice;
    QStringList renamed = seeded;
    renamed[1] = QStringLiteral("D400|钉扣|9");
    QTest::newRow("save, a new pair") << 1 << "D400" << QStringLiteral("钉扣") << "" << renamed;
}

// A model and process that another row already has are refused on add and
// on save: the message names that row's price and says to change it, the
// second line why; nothing is written, the fields and the mode stay, the
// focus goes to the model field. A file that holds a pair twice keeps
// working: a row of it can still be changed.
void PricePageTest::secondPriceOfPairRefused()
{
    QFETCH(int, load);
    QFETCH(QString, model);
    QFETCH(QString, process);
    QFETCH(QString, refusal);
    QFETCH(QStringList, stored);

    auto&& [db, p, f] = ProgramOn([](TempDb& file) {
        file.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 2.5), ('B200', '钉扣', 0.5), "
                  "('B200', '熨烫', NULL), ('C300', '包装', 1.2), ('C300', '包装', 1.3)");
    });
    QVERIFY(p.started());
    PricePage page(p);
    page.focus(f->Edit1);
    if (load >= 0) {
        page.doubleClickRow(load);
        QVERIFY(page.changing());
    }
    page.type(f->Edit1, model);
    page.type(f->RzComboBox1, process);
    page.type(f->RzNumericEdit1, QStringLiteral("9"));
    page.leave();
    const QStringList fields = page.fields();
    page.click(load >= 0 ? f->Button2 : f->Button1);

    QCOMPARE(db.rows(kStored), stored);
    if (refusal.isEmpty()) {
        QCOMPARE(p.boxes().texts(),
                 QStringList{load >= 0 ? QStringLiteral("单价信息修改成功！") : QStringLiteral("保存成功！")});
        QVERIFY(page.adding());
        return;
    }
    QCOMPARE(p.boxes().texts(), QStringList{refusal});
    QCOMPARE(p.boxes().shown.back().detail, QStringLiteral("每个型号和工序只有一个单价，请在表中修改已有的那一行。"));
    QCOMPARE(page.fields(), fields);
    QCOMPARE(page.changing(), load >= 0);
    QVERIFY(hasFocus(f->Edit1));
    QCOMPARE(page.prices()->State(), DataSetState::Browse);
}

void PricePageTest::addRefusesEmptyModelOrProcess_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("process");
    QTest::newRow("model of blanks") << "   " << QStringLiteral("锁边");
    QTest::newRow("process empty") << "A100" << "";
    QTest::newRow("process of blanks") << "A100" << "  ";
    QTest::newRow("both empty") << "" << "";
}

void PricePageTest::addRefusesEmptyModelOrProcess()
{
    QFETCH(QString, model);
    QFETCH(QString, process);
    auto&& [db, p, f] = ProgramOn();
    QVERIFY(p.started());
    PricePage page(p);
    page.type(f->Edit1, model);
    page.type(f->RzComboBox1, process);
    page.type(f->RzNumericEdit1, QStringLiteral("2.5"));
    page.click(f->Button1);
    QCOMPARE(p.boxes().texts(), QStringList{QStringLiteral("对不起，有空值！请检查。")});
    QVERIFY(hasFocus(f->Edit1));
    QCOMPARE(page.fields(), (QStringList{model, process, QStringLiteral("2.500")}));
    QVERIFY(db.rows(kStored).isEmpty());
    QCOMPARE(page.gridRows(), 0);
    QVERIFY(page.adding());
}

// A negative price shows in parentheses once the field is left; the numeric
// column takes no such text, so the add fails and nothing is stored.
void PricePageTest::addNegativePriceIsRefusedByTheColumn()
{
    auto&& [db, p, f] = ProgramOn();
    QVERIFY(p.started());
    PricePage page(p);
    page.type(f->Edit1, QStringLiteral("A100"));
    page.type(f->RzComboBox1, QStringLiteral("锁边"));
    page.type(f->RzNumericEdit1, QStringLiteral("-1.5"));
    page.leave();
    QCOMPARE(f->RzNumericEdit1->text(), QStringLiteral("(1.500)"));
    page.click(f->Button1);
    QCOMPARE(p.boxes().texts(), QStringList{QStringLiteral("保存失败！请检查单价维护信息。")});
    QVERIFY(db.rows(kStored).isEmpty());
    QCOMPARE(page.gridRows(), 0);
    QCOMPARE(page.prices()->State(), DataSetState::Browse);
    QCOMPARE(page.fields(), (QStringList{QStringLiteral("A100"), QStringLiteral("锁边"), QStringLiteral("(1.500)")}));
    QVERIFY(page.adding());

    // Corrected, the same fields are stored.
    page.type(f->RzNumericEdit1, QStringLiteral("1.5"));
    page.click(f->Button1);
    QCOMPARE(p.boxes().last(), QStringLiteral("保存成功！"));
    QCOMPARE(db.rows(kStored), QStringList{QStringLiteral("A100|锁边|1.5")});
}

void PricePageTest::saveChangesStoresTextsAsTheyStand_data()
{
    QTest::addColumn<int>("selectAfterLoad");  // -1: the loaded row stays current
    QTest::addColumn<bool>("emptyLookup");     // a price lookup without rows after the load
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("price");  // typed into the price field, which is then left
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("stored");

    const QString a = QStringLiteral("A100|锁边|2.5"), b = QStringLiteral("B200|钉扣|0.5");
    QTest::newRow("blanks kept") << -1 << false << " A101  " << QStringLiteral(" 锁 边 ") << "3.25"
                                 << QStringLiteral("单价信息修改成功！")
                                 << QStringList{QStringLiteral(" A101  | 锁 边 |3.25"), b};
    QTest::newRow("empty model and process not refused")
        << -1 << false << "" << "" << "1" << QStringLiteral("单价信息修改成功！") << QStringList{"||1", b};
    QTest::newRow("another row selected after the load: still into the loaded one")
        << 1 << false << "A100" << QStringLiteral("锁边") << "4" << QStringLiteral("单价信息修改成功！")
        << QStringList{QStringLiteral("A100|锁边|4"), b};
    QTest::newRow("a lookup without rows since the load: the loaded row by its key")
        << -1 << true << "E500" << QStringLiteral("包装") << "0.5" << QStringLiteral("单价信息修改成功！")
        << QStringList{QStringLiteral("E500|包装|0.5"), b};
    QTest::newRow("negative price refused") << -1 << false << "A100" << QStringLiteral("锁边") << "-2"
                                            << QStringLiteral("单价信息修改失败！") << QStringList{a, b};
}

void PricePageTest::saveChangesStoresTextsAsTheyStand()
{
    QFETCH(int, selectAfterLoad);
    QFETCH(bool, emptyLookup);
    QFETCH(QString, model);
    QFETCH(QString, process);
    QFETCH(QString, price);
    QFETCH(QString, message);
    QFETCH(QStringList, stored);

    auto&& [db, p, f] = ProgramOn([](TempDb& file) {
        file.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 2.5), ('B200', '钉扣', 0.5)");
    });
    QVERIFY(p.started());
    PricePage page(p);
    page.focus(f->Edit1);
    page.doubleClickRow(0);
    QVERIFY(page.changing());
    if (selectAfterLoad >= 0)
        page.clickRow(selectAfterLoad);
    if (emptyLookup) {
        page.requery(QStringLiteral("select * from 单价表 where 型号=? and 工序=?"),
                     {QStringLiteral("E500"), QStringLiteral("包装")});
        QCOMPARE(page.gridRows(), 0);
    }
    page.type(f->Edit1, model);
    page.type(f->RzComboBox1, process);
    page.type(f->RzNumericEdit1, price);
    page.leave();
    const QStringList before = page.fields();
    page.click(f->Button2);

    QCOMPARE(p.boxes().texts(), QStringList{message});
    QCOMPARE(db.rows(kStored), stored);
    if (message == QStringLiteral("单价信息修改成功！")) {
        QCOMPARE(page.fields(), (QStringList{QString(), QString(), QString()}));
        QVERIFY(hasFocus(f->Edit1));
        QVERIFY(page.adding());
    } else {
        QCOMPARE(page.fields(), before);
        QVERIFY(page.changing());
        QCOMPARE(page.prices()->State(), DataSetState::Browse);
    }
}

void PricePageTest::cancelClearsWithoutMovingFocus()
{
    auto&& [db, p, f] = ProgramOn(seedPrices);
    QVERIFY(p.started());
    PricePage page(p);
    page.focus(f->Edit1);
    page.doubleClickRow(1);
    QVERIFY(page.changing());
    page.click(f->Button3);
    QCOMPARE(page.fields(), (QStringList{QString(), QString(), QString()}));
    QVERIFY(page.adding());
    QVERIFY(hasFocus(f->Button3));
    QCOMPARE(f->DBGrid1->currentRow(), 1);
    QCOMPARE(page.prices()->State(), DataSetState::Browse);
    QVERIFY(p.boxes().shown.empty());
    // The cleared price stays empty until the field is next entered.
    QCOMPARE(f->RzNumericEdit1->text(), QString());
    page.focus(f->RzNumericEdit1);
    QCOMPARE(f->RzNumericEdit1->text(), QStringLiteral("0.000"));
}

void PricePageTest::loadReadsValues_data()
{
    QTest::addColumn<int>("row");  // -1: a double-click on an empty grid
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("changing");

    const QStringList old = {QStringLiteral("旧型号"), QStringLiteral("旧工序"), QStringLiteral("9.000")};
    QTest::newRow("full row, price in plain form")
        << 0 << QStringList{"A100", QStringLiteral("锁边"), "2.5"} << true;
    // A null loads as an empty field, and the row is the one loaded.
    QTest::newRow("null price, empty price field")
        << 1 << QStringList{"B200", QStringLiteral("钉扣"), ""} << true;
    QTest::newRow("null process, empty process field")
        << 2 << QStringList{"C300", "", "1"} << true;
    QTest::newRow("null model, empty model field") << 3 << QStringList{"", QStringLiteral("熨烫"), "1"} << true;
    QTest::newRow("empty grid changes nothing") << -1 << old << false;
}

void PricePageTest::loadReadsValues()
{
    QFETCH(int, row);
    QFETCH(QStringList, fields);
    QFETCH(bool, changing);

    TempDb db;
    if (row >= 0)
        db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 2.5), ('B200', '钉扣', NULL), "
                "('C300', NULL, 1), (NULL, '熨烫', 1)");
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    PricePage page(p);
    page.type(f->Edit1, QStringLiteral("旧型号"));
    page.type(f->RzComboBox1, QStringLiteral("旧工序"));
    page.type(f->RzNumericEdit1, QStringLiteral("9"));
    page.leave();
    page.doubleClickRow(row);
    QCOMPARE(page.fields(), fields);
    QCOMPARE(page.changing(), changing);
    QCOMPARE(page.adding(), !changing);
    QVERIFY(p.boxes().shown.empty());
    if (row == 0) {
        // The price shows the display format once the field was entered and left.
        page.focus(f->RzNumericEdit1);
        page.leave();
        QCOMPARE(f->RzNumericEdit1->text(), QStringLiteral("2.500"));
    }
}

void PricePageTest::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("stored");

    const QString a = QStringLiteral("A100|锁边|2.5"), b = QStringLiteral("B200|钉扣|0.5"),
                  c = QStringLiteral("C300|熨烫|1.25");
    QTest::newRow("yes deletes the current row")
        << false << true << QStringLiteral("删除单价信息数据成功!") << QStringList{a, c};
    QTest::newRow("no keeps it") << false << false << QString() << QStringList{a, b, c};
    QTest::newRow("empty grid") << true << true << QStringLiteral("删除单价信息数据失败!") << QStringList{};
}

void PricePageTest::deleteAsksFirst()
{
    QFETCH(bool, empty);
    QFETCH(bool, answer);
    QFETCH(QString, message);
    QFETCH(QStringList, stored);

    TempDb db;
    if (!empty)
        seedPrices(db);
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    PricePage page(p);
    page.focus(f->Edit1);
    if (!empty) {
        // A loaded row, then another row selected: the delete takes the
        // selected row and leaves the fields and the mode alone.
        page.doubleClickRow(0);
        page.clickRow(1);
    }
    const QStringList fields = page.fields();
    const bool changing = page.changing();
    p.boxes().answers = {answer};
    page.click(f->Button4);

    QCOMPARE(p.boxes().shown.front().kind, ScriptedPrompter::Shown::Confirm);
    QStringList expected = {QStringLiteral("您确定要删除该单价信息数据记录？")};
    if (!message.isEmpty())
        expected << message;
    QCOMPARE(p.boxes().texts(), expected);
    QCOMPARE(db.rows(kStored), stored);
    QCOMPARE(page.gridRows(), int(stored.size()));
    QCOMPARE(page.fields(), fields);
    QCOMPARE(page.changing(), changing);
    if (!empty && answer)
        QCOMPARE(page.cell(f->DBGrid1->currentRow(), 0), QStringLiteral("C300"));
}

// The delete button and the grid's own Ctrl+Delete remove a row without
// touching the page's mode, except when the removed row is the one loaded for
// changing: then the page goes back to adding mode, so that save changes
// cannot write the loaded texts over the row that became current.
void PricePageTest::deletingTheLoadedRowReturnsToAdding_data()
{
    QTest::addColumn<int>("loadRow");  // -1: nothing loaded (adding mode)
    QTest::addColumn<int>("deleteRow");
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<bool>("changingAfter");

    QTest::newRow("button, loaded row") << 0 << 0 << false << false;
    QTest::newRow("ctrl+delete, loaded row") << 0 << 0 << true << false;
    QTest::newRow("ctrl+delete, another row") << 0 << 2 << true << true;
    QTest::newRow("ctrl+delete in adding mode") << -1 << 1 << true << false;
}

void PricePageTest::deletingTheLoadedRowReturnsToAdding()
{
    QFETCH(int, loadRow);
    QFETCH(int, deleteRow);
    QFETCH(bool, byKeyboard);
    QFETCH(bool, changingAfter);

    auto&& [db, p, f] = ProgramOn(seedPrices);
    QVERIFY(p.started());
    PricePage page(p);
    page.focus(f->Edit1);
    if (loadRow >= 0)
        page.doubleClickRow(loadRow);
    const QStringList fields = page.fields();
    page.clickRow(deleteRow);
    const QStringList before = db.rows(kStored);
    if (byKeyboard) {
        QTest::keyClick(page.view(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(p.boxes().shown.size(), size_t(1));
        QCOMPARE(p.boxes().shown.front().kind, ScriptedPrompter::Shown::OkCancel);
    } else {
        page.click(f->Button4);
        QCOMPARE(p.boxes().last(), QStringLiteral("删除单价信息数据成功!"));
    }
    QCOMPARE(db.rows(kStored).size(), before.size() - 1);
    QCOMPARE(page.fields(), fields);
    QCOMPARE(page.changing(), changingAfter);
    QCOMPARE(page.adding(), !changingAfter);

    if (loadRow == deleteRow) {
        // Save changes is out of reach; a click on it stores nothing.
        const QStringList left = db.rows(kStored);
        page.click(f->Button2);
        QCOMPARE(db.rows(kStored), left);
        // Adding the loaded texts again works as ever.
        page.click(f->Button1);
        QCOMPARE(p.boxes().last(), QStringLiteral("保存成功！"));
        QCOMPARE(db.rows(kStored).size(), before.size());
    }
}

// Should the page's dataset hold another result than the price table (a
// distinct list, a failed statement), the page stores nothing through it
// and a load changes nothing.
// After the entry page's model list, process list and price lookup the
// page still shows every price row in table order, and add, load, save and
// delete work as on a freshly started program.
void PricePageTest::entryLookupsLeaveWholeTable()
{
    auto&& [db, p, f] = ProgramOn(seedPrices);
    QVERIFY(p.started());
    PricePage page(p);
    p.focusOn(f->DateTimePicker1);
    p.focusOn(f->RzComboBox3);
    typeText(f->RzComboBox3, QStringLiteral("B"));
    p.focusOn(f->RzComboBox4);
    pick(f->RzComboBox4, 0);
    QCOMPARE(f->RzNumericEdit3->text(), QStringLiteral("0.5"));
    const QStringList whole = {QStringLiteral("A100|锁边|2.5"), QStringLiteral("B200|钉扣|0.5"),
                               QStringLiteral("C300|熨烫|1.25")};
    QCOMPARE(gridRows(f->DBGrid1), whole);

    page.type(f->Edit1, QStringLiteral("D400"));
    page.type(f->RzComboBox1, QStringLiteral("包装"));
    page.type(f->RzNumericEdit1, QStringLiteral("3"));
    page.click(f->Button1);
    page.doubleClickRow(2);
    QCOMPARE(page.fields(), (QStringList{"C300", QStringLiteral("熨烫"), "1.25"}));
    page.type(f->RzNumericEdit1, QStringLiteral("1.5"));
    page.click(f->Button2);
    page.clickRow(0);
    p.boxes().answers = {true};
    page.click(f->Button4);

    QCOMPARE(p.boxes().texts(), (QStringList{QStringLiteral("保存成功！"), QStringLiteral("单价信息修改成功！"),
                                             QStringLiteral("您确定要删除该单价信息数据记录？"),
                                             QStringLiteral("删除单价信息数据成功!")}));
    const QStringList after = {QStringLiteral("B200|钉扣|0.5"), QStringLiteral("C300|熨烫|1.5"),
                               QStringLiteral("D400|包装|3")};
    QCOMPARE(db.rows(kStored), after);
    QCOMPARE(gridRows(f->DBGrid1), after);
}

void PricePageTest::sharedDatasetHoldsAnotherResult_data()
{
    QTest::addColumn<QString>("holds");
    QTest::addColumn<int>("gridRows");
    QTest::addColumn<QString>("loadedModel");  // the model field after a double-click on row 0

    QTest::newRow("model list") << "models" << 2 << QStringLiteral("旧型号");
    QTest::newRow("process list") << "processes" << 2 << QStringLiteral("旧型号");
    QTest::newRow("failed lookup, closed") << "closed" << 0 << QStringLiteral("旧型号");
}

void PricePageTest::sharedDatasetHoldsAnotherResult()
{
    QFETCH(QString, holds);
    QFETCH(int, gridRows);
    QFETCH(QString, loadedModel);

    TempDb db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 2.5), ('A100', '钉扣', 0.5), "
            "('B200', '钉扣', 0.6)");
    const QStringList all = db.rows(kStored);
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    PricePage page(p);
    page.focus(f->Edit1);
    page.doubleClickRow(0);  // changing mode, for save changes below
    QVERIFY(page.changing());

    if (holds == QLatin1String("models")) {
        page.fillModelList();
        QCOMPARE(page.cell(0, 0), QStringLiteral("A100"));
        QCOMPARE(page.cell(1, 0), QStringLiteral("B200"));
        QCOMPARE(page.cell(0, 1), QString());
        QCOMPARE(page.cell(0, 2), QString());
    } else if (holds == QLatin1String("processes")) {
        page.requery(QStringLiteral("select distinct 工序 from 单价表 where 型号=?"), {QStringLiteral("A100")});
        QCOMPARE(page.cell(0, 0), QString());
        QCOMPARE(page.cell(0, 1), QStringLiteral("锁边"));
    } else {
        page.requery(QStringLiteral("select * from 没有的表"));
        QVERIFY(!page.prices()->Active());
    }
    QCOMPARE(page.gridRows(), gridRows);

    // Save changes fails and stays in changing mode.
    page.click(f->Button2);
    QCOMPARE(p.boxes().texts(), QStringList{QStringLiteral("单价信息修改失败！")});
    QVERIFY(page.changing());

    // Add fails.
    page.click(f->Button3);
    page.type(f->Edit1, QStringLiteral("旧型号"));
    page.type(f->RzComboBox1, QStringLiteral("旧工序"));
    page.type(f->RzNumericEdit1, QStringLiteral("9"));
    page.click(f->Button1);
    QCOMPARE(p.boxes().last(), QStringLiteral("保存失败！请检查单价维护信息。"));

    // Delete removes nothing stored.
    p.boxes().answers = {true};
    page.click(f->Button4);
    QCOMPARE(p.boxes().last(), QStringLiteral("删除单价信息数据失败!"));
    QCOMPARE(page.gridRows(), gridRows);

    // A double-click on a result without the page's three columns loads
    // nothing; the mode stays.
    page.doubleClickRow(gridRows > 0 ? 0 : -1);
    QCOMPARE(page.fields(), (QStringList{loadedModel, QStringLiteral("旧工序"), QStringLiteral("9.000")}));
    QVERIFY(page.adding());

    QCOMPARE(db.rows(kStored), all);
    if (page.prices()->Active())
        QCOMPARE(page.prices()->State(), DataSetState::Browse);
}

void PricePageTest::enteringMaintenancePage_data()
{
    QTest::addColumn<bool>("employeePage");
    QTest::newRow("price page showing") << false;
    QTest::newRow("employee page showing") << true;
}

// Tabbing from the row of page tabs into the maintenance page: the focus goes
// to the model field while the price page shows, else it stays where Tab put
// it, without any message.
void PricePageTest::enteringMaintenancePage()
{
    QFETCH(bool, employeePage);
    auto&& [db, p, f] = ProgramOn();
    QVERIFY(p.started());
    f->PageControl2->setCurrentWidget(employeePage ? f->TabSheet5 : f->TabSheet4);
    f->PageControl1->setCurrentWidget(f->TabSheet3);
    f->PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (employeePage) {
        QCOMPARE(QApplication::focusWidget(), f->PageControl2->tabBar());
    } else {
        QVERIFY(hasFocus(f->Edit1));
    }
    QVERIFY(p.boxes().shown.empty());
}

QTEST_MAIN(PricePageTest)
#include "test_price_page.moc"
