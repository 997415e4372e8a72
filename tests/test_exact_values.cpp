// Values at the edges of what the data layer holds: decimals near their
// 38-digit limit, rounding far to the right, texts whose first character is
// U+FEFF. Each row is a fault once found by the fuzz targets in fuzz/.
#include <QApplication>
#include <QtTest>

#include "controls/numeric_edit.h"
#include "data/dataset.h"
#include "data/decimal.h"
#include "data/snapshot.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::TempDb;

class TestExactValues : public QObject {
    Q_OBJECT
private slots:
    void parseKeepsWhatItsTextSays_data();
    void parseKeepsWhatItsTextSays();
    void productsNearTheLimit_data();
    void productsNearTheLimit();
    void roundingFarRight();
    void leadingFeffReadsBack();
    void integerMoneyAtTheEdge_data();
    void integerMoneyAtTheEdge();
    void negativeBelowHalfAThousandth_data();
    void negativeBelowHalfAThousandth();
};

void TestExactValues::parseKeepsWhatItsTextSays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");  // "" when refused
    const QString nines38(38, u'9');
    QTest::newRow("1e38 is beyond the limit") << "1e38" << "";
    QTest::newRow("38 nines fit") << nines38 << nines38;
    QTest::newRow("38 nines rounded up do not") << nines38 + ".5" << "";
    QTest::newRow("38 digits and a half round up") << "12345678901234567890123456789012345678.5"
                                                  << "12345678901234567890123456789012345679";
    QTest::newRow("39 digits with a fraction round") << "1234567890123456789012345678901234567.89"
                                                    << "1234567890123456789012345678901234567.9";
    QTest::newRow("99.9...95 carries to 100") << "99." + QString(36, u'9') + "5" << "100";
    QTest::newRow("many digits, tiny exponent") << "12345746789012345679901234567890123456789.3e-6501" << "0";
    QTest::newRow("many digits, exponent brings them in") << "1" + QString(40, u'0') + "e-40" << "1";
    QTest::newRow("37 decimals round to 36") << "0." + QString(36, u'0') + "5" << "0." + QString(35, u'0') + "1";
}

void TestExactValues::parseKeepsWhatItsTextSays()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    const auto d = Decimal::parse(text.toStdString());
    QCOMPARE(d ? QString::fromStdString(d->toPlain()) : QString(), plain);
    if (!d) return;
    // Whatever parse takes, its own plain text gives back.
    const auto back = Decimal::parse(d->toPlain());
    QVERIFY(back);
    QCOMPARE(QString::fromStdString(back->toPlain()), plain);
}

void TestExactValues::productsNearTheLimit_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("plain");  // "" when it cannot be held
    QTest::newRow("1 written with 36 decimals") << "1382" << "0." + QString(36, u'9') + "95" << "1382";
    QTest::newRow("two to the 127th") << "-18446744073709551616" << "9223372036854775808" << "";
    QTest::newRow("just below 10^38") << QString(19, u'9') << QString(19, u'9')
                                     << QString(18, u'9') + "8" + QString(18, u'0') + "1";
}

void TestExactValues::productsNearTheLimit()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, plain);
    const auto x = Decimal::parse(a.toStdString());
    const auto y = Decimal::parse(b.toStdString());
    QVERIFY(x && y);
    const auto p = x->times(*y);
    QCOMPARE(p ? QString::fromStdString(p->toPlain()) : QString(), plain);
    if (p) QVERIFY(Decimal::parse(p->toPlain()));
}

// Dropping more than 36 decimals at once, where twice the remainder is
// beyond 128 bits (the sanitizer build stops on the overflow).
void TestExactValues::roundingFarRight()
{
    // 9 * 10^37 * 10^-74: 38 decimals dropped from a 38-digit mantissa.
    const auto far = Decimal::parse("9" + std::string(37, '0') + "e-74");
    QVERIFY(far);
    QCOMPARE(QString::fromStdString(far->toPlain()), QString("0." + QString(35, u'0') + "1"));
    const auto big = Decimal::parse("9" + std::string(37, '0') + "e-36");  // 9.0e1 with 36 decimals
    QVERIFY(big);
    const auto p = big->times(*Decimal::parse("0." + std::string(35, '0') + "9"));  // 72 decimals to drop
    QVERIFY(p);
    QCOMPARE(QString::fromStdString(p->toPlain()), QString("0." + QString(33, u'0') + "81"));
    QCOMPARE(QString::fromStdString(*Decimal::parse("0.6")->toFixed(0)), QString("1"));
    QCOMPARE(QString::fromStdString(*big->toFixed(0)), QString("90"));
}

void TestExactValues::leadingFeffReadsBack()
{
    TempDb db;
    TADOConnection c;
    c.open(db.path());
    TADOQuery q("q", &c);
    q.SQL().append("select * from 员工表");
    q.Open();
    const QString name = QChar(0xFEFF) + QStringLiteral("王五");
    q.Append();
    q.FieldByName("姓名").SetAsString(name);
    q.FieldByName("备注").SetAsString(QString(QChar(0xFEFF)));
    q.Post();
    QCOMPARE(db.scalar("select hex(姓名) from 员工表"), QString("EFBBBFE78E8BE4BA94"));
    TADOQuery again("again", &c);
    again.SQL().append("select * from 员工表");
    again.Open();
    QCOMPARE(again.FieldByName("姓名").AsString(), name);
    QCOMPARE(again.FieldByName("姓名").ValueText(), name);
    QCOMPARE(again.FieldByName("备注").AsString(), QString(QChar(0xFEFF)));
}

void TestExactValues::integerMoneyAtTheEdge_data()
{
    // Money is held in ten-thousandths in 64 bits: an integer another
    // program stored reads as that number while its ten-thousandths fit,
    // and as an unreadable cell (its text shown, left out of the sums)
    // beyond.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("readable");
    QTest::newRow("largest that fits") << "922337203685477" << true;
    QTest::newRow("one more") << "922337203685478" << false;
    QTest::newRow("largest negative that fits") << "-922337203685477" << true;
    QTest::newRow("one less") << "-922337203685478" << false;
    QTest::newRow("int64 max") << "9223372036854775807" << false;
}

void TestExactValues::integerMoneyAtTheEdge()
{
    QFETCH(QString, stored);
    QFETCH(bool, readable);
    TempDb db;
    db.exec("INSERT INTO 信息表 (姓名, 日期, 型号, 工序, 合格数量, 单价, 金额) VALUES ('王五', '2026-12-01', 'A', 'B', 1, " +
            stored.toStdString() + ", " + stored.toStdString() + ")");
    QCOMPARE(db.scalar("select typeof(单价) || typeof(金额) from 信息表"), QString("integerinteger"));
    TADOConnection c;
    c.open(db.path());
    TADOQuery q("q", &c);
    q.SQL().append("select 单价, 金额, exact_sum(金额) as s from 信息表");
    q.Open();
    for (const char* field : {"单价", "金额"}) {
        QCOMPARE(q.FieldByName(field).AsString(), stored);
        const Snapshot* snap = q.snapshot();
        QVERIFY(snap);
        int64_t units = 0;
        int scale = 0;
        QCOMPARE(snap->units(0, q.FieldByName(field).index(), &units, &scale), readable);
    }
    // The month's exact sum takes the amount only where it is readable.
    QCOMPARE(q.FieldByName("s").AsString(), readable ? stored : QString());
}

void TestExactValues::negativeBelowHalfAThousandth_data()
{
    // An amount shows three decimals, rounded half away from zero; a
    // negative amount that rounds to zero shows no sign.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fixed3");
    QTest::addColumn<QString>("amountBox");
    QTest::newRow("-0.0004") << "-0.0004" << "0.000" << "0.000";
    QTest::newRow("-0.0004999") << "-0.0004999" << "0.000" << "0.000";
    QTest::newRow("-0.0005") << "-0.0005" << "-0.001" << "(0.001)";
    QTest::newRow("-1.0004") << "-1.0004" << "-1.000" << "(1.000)";
    QTest::newRow("0.0004") << "0.0004" << "0.000" << "0.000";
}

void TestExactValues::negativeBelowHalfAThousandth()
{
    QFETCH(QString, value);
    QFETCH(QString, fixed3);
    QFETCH(QString, amountBox);
    const auto d = Decimal::parse(value.toStdString());
    QVERIFY(d);
    QCOMPARE(QString::fromStdString(d->toFixed(3).value_or("?")), fixed3);
    const NumericEdit box(false, QStringLiteral("0.000;(0.000)"));
    QCOMPARE(box.formatted(*d), amountBox);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestExactValues t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_exact_values.moc"
