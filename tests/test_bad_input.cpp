// Awkward input pasted into the fields of the piece-work, price and employee
// pages and added through the window: each add either shows the page's message or
// stores the text as the page stores it (trimmed of blanks and control
// characters at the ends, cut to 255 characters, never inside a character;
// a price or a quantity as the number its box reads, a date only when it
// is one, a cut text named in the status bar), nothing crashes, and the row that was there before stays
// as it was.
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/decimal.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

// What a text column keeps of a text: the first 255 characters.
QString cut255(const QString& text)
{
    int chars = 0, i = 0;
    while (i < text.size() && chars < 255) {
        i += text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        ++chars;
    }
    return text.left(i);
}

// Pastes `text` over a field's contents, as the clerk would with Ctrl+A, Ctrl+V.
void paste(RunningProgram& app, QWidget* field, const QString& text)
{
    app.activate();
    app.focusOn(field);
    QWidget* target = qobject_cast<QComboBox*>(field) ? static_cast<QComboBox*>(field)->lineEdit() : field;
    QApplication::clipboard()->setText(text);
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
}

QString fieldText(QWidget* w)
{
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    return static_cast<QLineEdit*>(w)->text();
}

// The price of model A, step 甲, and one record of 张三 that no add may
// change.
void seedPieceWork(TempDb& db)
{
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A', '甲', 1.5)");
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额) "
            "VALUES ('2017-01-02', '张三', 'A', '甲', 1, 1.5, 1.5)");
}

// The name 王五; entering the model and step boxes then shows the lists'
// first entries, A and 甲, and the price that belongs to them.
void enterNameModelStep(RunningProgram& app)
{
    TForm1* f = app.form();
    f->RzComboBox2->setEditText("王五");
    app.activate();
    app.focusOn(f->RzComboBox3);
    app.focusOn(f->RzComboBox4);
    QCOMPARE(f->RzNumericEdit3->text(), QString("1.5"));
}

}  // namespace

class TestBadInput : public QObject {
    Q_OBJECT
private slots:
    void pasted_data();
    void employeeFields();
    void employeeFields_data() { pasted_data(); }
    void priceFields();
    void priceFields_data() { pasted_data(); }
    void pieceFields();
    void pieceFields_data() { pasted_data(); }
    void quantityBox();
    void quantityBox_data() { pasted_data(); }
    void dateField();
    void dateField_data();
};

void TestBadInput::pasted_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("10,000 characters") << QString(10000, QChar(0x738B));
    QTest::newRow("10,000 with a pair at the cut") << QString(254, u'a') + QString::fromUtf8("😀") + QString(9000, u'b');
    QTest::newRow("control characters") << QString::fromUtf8("\x01王\t五\x7f\x1f");
    QTest::newRow("quotes and SQL") << QStringLiteral("'); DROP TABLE 员工表; --\" or 1=1");
    QTest::newRow("percent and underscore") << QStringLiteral("%_%");
    QTest::newRow("outside the basic plane") << QString::fromUtf8("𠀀𠀁😀");
    QTest::newRow("full-width blanks") << QStringLiteral("\u3000王\u3000");
    QTest::newRow("only blanks") << QStringLiteral("  \t ");
    QTest::newRow("exponent") << QStringLiteral("1e5");
    QTest::newRow("huge number") << QString(30, u'9');
    QTest::newRow("negative") << QStringLiteral("-5");
    QTest::newRow("letters in a number") << QStringLiteral("1.5元");
    QTest::newRow("full-width digits") << QStringLiteral("１２");
    QTest::newRow("a negative in parentheses") << QStringLiteral("(7)");
}

void TestBadInput::employeeFields()
{
    QFETCH(QString, text);
    const char* columns[] = {"姓名", "工号", "身份证号", "电话号码", "住址", "备注"};
    for (int i = 0; i < 6; ++i) {
        TempDb db;
        db.exec("INSERT INTO 员工表 (姓名, 电话号码) VALUES ('张三', '1')");
        RunningProgram app(db);
        QVERIFY(app.started());
        TForm1* f = app.form();
        QWidget* fields[] = {f->Edit2, f->Edit4, f->Edit5, f->Edit6, f->Edit7, f->Edit8};
        f->Edit2->setText("王五");
        f->Edit6->setText("2");
        paste(app, fields[i], text);
        QCOMPARE(fieldText(fields[i]), text.left(32767));  // a line edit holds 32767 units
        app.boxes().clear();
        QTest::mouseClick(f->Button12, Qt::LeftButton);
        const QString stored = cut255(Trim(text));
        const bool required = i == 0 || i == 3;
        if (required && stored.isEmpty()) {
            QCOMPARE(app.boxes().last(), QString("对不起，姓名和电话为必填项！请检查。"));
            QCOMPARE(db.scalar("select count(*) from 员工表"), QString("1"));
        } else {
            QCOMPARE(app.boxes().last(), QString("员工信息保存成功！"));
            QCOMPARE(db.scalar("select count(*) from 员工表"), QString("2"));
            QCOMPARE(db.scalar(std::string("select ") + columns[i] + " from 员工表 where _id = 2"), stored);
        }
        // A text cut to the column's 255 characters is said in the status bar.
        const bool cut = !stored.isEmpty() && Trim(text).toUcs4().size() > 255;
        QCOMPARE(f->StatusBar1->currentMessage().contains(QString("“%1”").arg(QString::fromUtf8(columns[i]))), cut);
        QCOMPARE(db.rows("select * from 员工表 where _id = 1"), QStringList{"1|张三|NULL|NULL|1|NULL|NULL"});
    }
}

void TestBadInput::priceFields()
{
    QFETCH(QString, text);
    for (int i = 0; i < 3; ++i) {
        TempDb db;
        db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A', '甲', 25000)");
        RunningProgram app(db);
        QVERIFY(app.started());
        TForm1* f = app.form();
        QWidget* fields[] = {f->Edit1, f->RzComboBox1, f->RzNumericEdit1};
        f->Edit1->setText("P");
        f->RzComboBox1->setEditText("工");
        f->RzNumericEdit1->setText("1.500");
        paste(app, fields[i], text);
        // Leaving the price box rewrites its text in the box's format.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString priceText = Trim(f->RzNumericEdit1->text());
        app.boxes().clear();
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        if (i < 2) {
            const QString stored = cut255(Trim(text));
            if (stored.isEmpty()) {
                QCOMPARE(app.boxes().last(), QString("对不起，有空值！请检查。"));
                QCOMPARE(db.scalar("select count(*) from 单价表"), QString("1"));
            } else {
                QCOMPARE(app.boxes().last(), QString("保存成功！"));
                QCOMPARE(db.scalar(std::string("select ") + (i == 0 ? "型号" : "工序") + " from 单价表 where _id = 2"),
                         stored);
            }
            const bool cut = !stored.isEmpty() && Trim(text).toUcs4().size() > 255;
            QCOMPARE(f->StatusBar1->currentMessage().contains(i == 0 ? "“型号”" : "“工序”"), cut);
        } else {
            const auto number = Decimal::parse(priceText.toStdString());
            int64_t units = 0;
            if (priceText.isEmpty() || (number && number->toUnits(4, &units))) {
                QCOMPARE(app.boxes().last(), QString("保存成功！"));
                const QString stored = db.scalar("select coalesce(单价, 'NULL') from 单价表 where _id = 2");
                if (priceText.isEmpty()) {
                    QCOMPARE(stored, QString("NULL"));
                } else {
                    const auto read = Decimal::parse(stored.toStdString());
                    QVERIFY2(read && read->rounded(4) == number->rounded(4), qPrintable(stored + " for " + priceText));
                }
            } else {
                QCOMPARE(app.boxes().last(), QString("保存失败！请检查单价维护信息。"));
                QCOMPARE(db.scalar("select count(*) from 单价表"), QString("1"));
            }
        }
        QCOMPARE(db.rows("select * from 单价表 where _id = 1"), QStringList{"1|A|甲|25000"});
    }
}

// The piece-work page's text fields: the name and the remark are stored as
// typed (trimmed, cut); a model or process step that the price table does
// not know leaves no price, so the record is refused.
void TestBadInput::pieceFields()
{
    QFETCH(QString, text);
    const char* columns[] = {"姓名", "型号", "工序", "备注"};
    for (int i = 0; i < 4; ++i) {
        TempDb db;
        seedPieceWork(db);
        RunningProgram app(db);
        QVERIFY(app.started());
        TForm1* f = app.form();
        QWidget* fields[] = {f->RzComboBox2, f->RzComboBox3, f->RzComboBox4, f->Edit3};
        enterNameModelStep(app);
        app.focusOn(f->RzNumericEdit2);
        QTest::keyClicks(f->RzNumericEdit2, "2");  // typed: the amount follows
        paste(app, fields[i], text);
        app.boxes().clear();
        QTest::mouseClick(f->Button5, Qt::LeftButton);
        const QString stored = cut255(Trim(text));
        if (i == 1 || i == 2 || stored.isEmpty()) {
            // A model or step the price table does not know, or an empty
            // required field: refused, nothing stored.
            if (i == 3 && stored.isEmpty()) {
                QCOMPARE(app.boxes().last(), QString("保存成功！"));
                QCOMPARE(db.scalar("select coalesce(备注, 'NULL') from 信息表 where _id = 2"), QString(""));
            } else {
                QCOMPARE(app.boxes().last(), QString("对不起，信息录入有空值！请检查。"));
                QCOMPARE(db.scalar("select count(*) from 信息表"), QString("1"));
            }
        } else {
            QCOMPARE(app.boxes().last(), QString("保存成功！"));
            QCOMPARE(db.scalar(std::string("select ") + columns[i] + " from 信息表 where _id = 2"), stored);
            QCOMPARE(db.scalar("select 金额 from 信息表 where _id = 2"), QString("3"));
            const bool cut = Trim(text).toUcs4().size() > 255;
            QCOMPARE(f->StatusBar1->currentMessage().contains(QString("“%1”").arg(QString::fromUtf8(columns[i]))), cut);
        }
        QCOMPARE(db.rows("select 日期, 姓名, 型号, 工序, 合格数量, 单价, 金额 from 信息表 where _id = 1"),
                 QStringList{"2017-01-02|张三|A|甲|1|1.5|1.5"});
    }
}

// The quantity box reads a pasted text by its own rule (the digits, point
// and exponent it holds; nothing readable is 0) and shows the number in its
// format when left; the amount follows. A negative quantity, shown in
// parentheses, and one too large for the column are refused with the page's
// message; any other is stored as shown with its amount.
void TestBadInput::quantityBox()
{
    QFETCH(QString, text);
    TempDb db;
    seedPieceWork(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    enterNameModelStep(app);
    paste(app, f->RzNumericEdit2, text);
    const Decimal number = NumericEdit::readNumber(f->RzNumericEdit2->text());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QString shown = f->RzNumericEdit2->text();
    const std::optional<Decimal> shownNumber = Decimal::parse(shown.toStdString());
    if (shownNumber) QVERIFY(*shownNumber == number.rounded(0).value());  // a whole number as its box shows it
    // The amount follows a quantity that reads as a plain number; one shown
    // in parentheses leaves the amount as it was.
    const auto amount = Decimal::parse(f->RzNumericEdit4->text().toStdString());
    QVERIFY(amount);
    if (shownNumber) {
        const std::optional<Decimal> product = shownNumber->times(Decimal::parse("1.5").value());
        QVERIFY2(product && *amount == product->rounded(3).value(), qPrintable(f->RzNumericEdit4->text()));
    }
    app.boxes().clear();
    QTest::mouseClick(f->Button5, Qt::LeftButton);
    int64_t pieces = 0;
    if (shownNumber && shownNumber->toUnits(0, &pieces)) {
        QCOMPARE(app.boxes().last(), QString("保存成功！"));
        QCOMPARE(db.scalar("select 合格数量 from 信息表 where _id = 2"), QString::number(pieces));
        const auto stored = Decimal::parse(db.scalar("select 金额 from 信息表 where _id = 2").toStdString());
        QVERIFY(stored && *stored == *amount);
    } else {
        QCOMPARE(app.boxes().last(), QString("信息保存失败！请检查信息录入。"));
        QCOMPARE(db.scalar("select count(*) from 信息表"), QString("1"));
    }
    QCOMPARE(db.rows("select 日期, 姓名, 型号, 工序, 合格数量, 单价, 金额 from 信息表 where _id = 1"),
             QStringList{"2017-01-02|张三|A|甲|1|1.5|1.5"});
}

void TestBadInput::dateField_data()
{
    pasted_data();
    QTest::newRow("a date as the picker shows it") << QString();  // written in the test
}

// The date picker takes only what makes a date: a pasted text that does not
// leaves the date as it was, and the record is stored with the date shown.
void TestBadInput::dateField()
{
    QFETCH(QString, text);
    const QDate before(2017, 3, 4), pastedDate(2018, 4, 5);
    TempDb db;
    seedPieceWork(db);
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    f->DateTimePicker1->setDate(before);
    const bool aDate = text.isEmpty();
    if (aDate) text = pastedDate.toString(f->DateTimePicker1->displayFormat());
    enterNameModelStep(app);
    app.focusOn(f->RzNumericEdit2);
    QTest::keyClicks(f->RzNumericEdit2, "2");
    paste(app, f->DateTimePicker1, text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QDate shown = f->DateTimePicker1->date();
    QCOMPARE(shown, aDate ? pastedDate : before);
    app.boxes().clear();
    QTest::mouseClick(f->Button5, Qt::LeftButton);
    QCOMPARE(app.boxes().last(), QString("保存成功！"));
    QCOMPARE(db.rows("select 日期, 姓名, 合格数量, 金额 from 信息表 where _id = 2"),
             QStringList{shown.toString("yyyy-MM-dd") + "|王五|2|3"});
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestBadInput t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_bad_input.moc"
