// Values at the edges of what the data layer holds: decimals near their
// 38-digit limit, rounding far to the right, texts whose first character is
// U+FEFF. Each row is a fault once found by the fuzz targets in fuzz/.
#include <QCoreApplication>
#include <QtTest>

#include "data/dataset.h"
#include "data/decimal.h"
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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestExactValues t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_exact_values.moc"
