// The dataset layer and the data module on a real database file: reads,
// conversions, navigation, writing back, refusals and shared use.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <memory>

#include "data/dataset.h"
#include "data/decimal.h"
#include "data/unit2.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::TempDb;

namespace {

// Each call makes a separate connection to the same file, which lets the conflict tests hold two
// of them. Callers declare the TempDb first, so the connection is destroyed before the database it
// has open.
std::unique_ptr<TADOConnection> openConnection(const TempDb& db)
{
    auto c = std::make_unique<TADOConnection>();
    c->open(db.path());
    return c;
}

// Returns a query that is not yet open, so the caller can still set parameters or kind hints
// before Open. It holds the plain pointer to the connection; the tests declare the connection
// first, so that it outlives the query.
std::unique_ptr<TADOQuery> query(TADOConnection* c, const QString& sql)
{
    auto q = std::make_unique<TADOQuery>("q", c);
    q->SQL().clear();
    q->SQL().append(sql);
    return q;
}

}  // namespace

// Qt Test runs each private slot as a test, and one with a namesake ending in _data runs once for
// each row that namesake adds. Tests that write to a database make a fresh one, so none relies on
// rows another left behind or on the order of the slots.
class TestDataset : public QObject {
    Q_OBJECT
private slots:
    void decimalArithmetic_data();
    void decimalArithmetic();
    void decimalParse_data();
    void decimalParse();

    void writeAndReadBack_data();
    void writeAndReadBack();
    void textCutToColumnWidth();

    void openEmptyAndWalk();
    void failedOpenLeavesClosed();
    void fieldRulesAndNulls();
    void appendEditCancelDelete();
    void editOnEmptyAddsRow();
    void deleteMovesToFollowingOrLast();
    void editRowFindsTheLoadedRecord_data();
    void editRowFindsTheLoadedRecord();
    void writesOnClosedDatasetFail();
    void distinctRowsRefuseWrites();
    void writeActsOnExactStoredRow();
    void conflictingChangeFails();
    void conflictingDeleteFails();
    void parametersAreBoundNotSpliced();
    void storedRealsRoundExactly_data();
    void storedRealsRoundExactly();
    void exactSumAddsAsTheGridsDo_data();
    void exactSumAddsAsTheGridsDo();
    void declaredTypeDecidesNothing_data();
    void declaredTypeDecidesNothing();
    void changeByAnotherProgramIsRefused_data();
    void changeByAnotherProgramIsRefused();

    void dataModuleOpensAndChecks();
    void dataModuleRefuses_data();
    void dataModuleRefuses();

    void twoProcessesAppendAtOnce();
};

void TestDataset::decimalArithmetic_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("fixed3");  // product in "0.000", or "" when not representable
    QTest::newRow("12 x 1.5") << "12" << "1.5" << "18.000";
    QTest::newRow("3 x 0.125") << "3" << "0.125" << "0.375";
    // 1 x 2.0005 is 2.0005, exactly half a thousandth above 2.000, and the half goes away from
    // zero to 2.001. The negative row below mirrors it to -2.001, which rounding towards plus
    // infinity would miss.
    QTest::newRow("half away up") << "1" << "2.0005" << "2.001";
    QTest::newRow("negative") << "-5" << "1.5" << "-7.500";
    QTest::newRow("negative half away") << "-1" << "2.0005" << "-2.001";
    // -0.0001 rounds to nothing at three decimals, and the text must then carry no minus sign.
    QTest::newRow("tiny negative is zero") << "-1" << "0.0001" << "0.000";
    QTest::newRow("0.1 x 3 exact") << "3" << "0.1" << "0.300";
    QTest::newRow("exponent") << "2e3" << "1.5" << "3000.000";
    // The product has twenty significant digits, more than a double keeps and more than a 64-bit
    // integer holds, so a shortcut through either type would show in the last places.
    QTest::newRow("large") << "999999999999" << "99999.999" << "99999998999900000.001";
    // The factors have 34 and 11 digits and their product is near 10^45. Both still have to parse,
    // so the empty result stands for a refusal while multiplying or formatting.
    QTest::newRow("too large") << "9999999999999999999999999999999999" << "99999999999" << "";
}

void TestDataset::decimalArithmetic()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, fixed3);
    const auto x = Decimal::parse(a.toStdString());
    const auto y = Decimal::parse(b.toStdString());
    // Checked apart from the product: a factor that failed to parse must not pass for a product
    // that cannot be represented.
    QVERIFY(x && y);
    const auto p = x->times(*y);
    std::optional<std::string> text;
    if (p) text = p->toFixed(3);
    // A missing product becomes a null QString, which compares equal to the "" in the table.
    QCOMPARE(text ? QString::fromStdString(*text) : QString(), fixed3);
}

void TestDataset::decimalParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");  // "" when no number
    QTest::newRow("plain") << "2.500" << "2.5";
    QTest::newRow("whole") << "180.000" << "180";
    QTest::newRow("sign") << "+7" << "7";
    QTest::newRow("leading point") << ".5" << "0.5";
    QTest::newRow("exponent") << "1.5E-2" << "0.015";
    // The sign of a negative zero is dropped, as are its decimals, so zero has one plain text.
    QTest::newRow("zero") << "-0.000" << "0";
    QTest::newRow("parentheses") << "(1.500)" << "";
    QTest::newRow("grouping") << "1,000" << "";
    QTest::newRow("blank") << " 1" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("letters") << "abc" << "";
    QTest::newRow("two points") << "1.2.3" << "";
}

// Parsing must take the whole text or nothing: "1,000" gives no number rather than 1, and " 1" is
// not trimmed first.
void TestDataset::decimalParse()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    const auto d = Decimal::parse(text.toStdString());
    QCOMPARE(d ? QString::fromStdString(d->toPlain()) : QString(), plain);
}

void TestDataset::writeAndReadBack_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored");   // as the second connection sees it
    QTest::addColumn<QString>("readBack"); // the field's text after reopening
    QTest::newRow("price 2.500") << "单价" << "2.500" << true << "2.5" << "2.5";
    QTest::newRow("amount 180.000") << "金额" << "180.000" << true << "180" << "180";
    QTest::newRow("amount four places") << "金额" << "2.0005" << true << "2.0005" << "2.0005";
    // The fifth decimal is an exact half of the last place kept, so 0.00005 goes up to 0.0001
    // instead of vanishing.
    QTest::newRow("amount five places rounds") << "金额" << "0.00005" << true << "0.0001" << "0.0001";
    // An empty text in a number column is stored as null, while the empty remark further down is
    // stored as an empty text. The "NULL" here is what coalesce puts in place of a null.
    QTest::newRow("empty price is null") << "单价" << "" << true << "NULL" << "";
    // No plain number of the file holds such a fraction exactly.
    QTest::newRow("fraction of 10^11 refused") << "金额" << "100000000000.5" << false << "" << "";
    // The refusal above concerns the fraction, not the size: this whole number is a thousand times
    // larger and is taken.
    QTest::newRow("whole 10^14 taken") << "金额" << "100000000000000" << true << "100000000000000"
                                       << "100000000000000";
    QTest::newRow("negative in parentheses") << "单价" << "(1.500)" << false << "" << "";
    QTest::newRow("price not a number") << "单价" << "1.5元" << false << "" << "";
    QTest::newRow("quantity 120") << "合格数量" << "120" << true << "120" << "120";
    QTest::newRow("quantity -5") << "合格数量" << "-5" << true << "-5" << "-5";
    QTest::newRow("quantity empty") << "合格数量" << "" << true << "NULL" << "";
    // A whole-number column refuses a fraction outright; it neither rounds nor cuts 12.5 to 12.
    QTest::newRow("quantity with fraction") << "合格数量" << "12.5" << false << "" << "";
    // Twenty digits do not fit a 64-bit integer, and the text must be refused rather than wrapped
    // or clamped.
    QTest::newRow("quantity too large") << "合格数量" << "99999999999999999999" << false << "" << "";
    QTest::newRow("empty remark") << "备注" << "" << true << "" << "";
    QTest::newRow("remark kept as typed") << "备注" << " 返工 " << true << " 返工 " << " 返工 ";
}

// Follows one text through assignment and Post, then compares three views of it: the file as
// TempDb reads it, the query that posted it, and a second query opened afterwards.
void TestDataset::writeAndReadBack()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    QFETCH(QString, readBack);
    TempDb db;
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 信息表");
    q->Open();
    q->Append();
    q->FieldByName("日期").SetAsString("2017-12-18");
    // A bad text may be refused by the assignment or by Post; the test accepts either, as long as
    // nothing is stored.
    bool failed = false;
    try {
        q->FieldByName(column).SetAsString(text);
        q->Post();
    } catch (const DatabaseError&) {
        failed = true;
        // The appended row is still pending after the refusal. Cancel drops it, which is why
        // RecordCount is expected to be 0 again below.
        q->Cancel();
    }
    QCOMPARE(!failed, accepted);
    const QString count = db.scalar("select count(*) from 信息表");
    if (!accepted) {
        QCOMPARE(count, QString("0"));
        QCOMPARE(q->RecordCount(), 0);
        return;
    }
    QCOMPARE(count, QString("1"));
    QCOMPARE(db.scalar("select coalesce(" + column.toStdString() + ",'NULL') from 信息表"), stored);
    // Checked before any reopening: after Post the query must already show the stored form, "2.5"
    // for a typed "2.500", not the text as typed.
    QCOMPARE(q->FieldByName(column).AsString(), readBack);
    auto again = query(c.get(), "select * from 信息表");
    again->Open();
    QCOMPARE(again->FieldByName(column).AsString(), readBack);
}

void TestDataset::textCutToColumnWidth()
{
    TempDb db;
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 员工表");
    q->Open();
    q->Append();
    // 300 characters plus an emoji make 301, and the column keeps 255. SQLite's length counts
    // characters, not UTF-16 units.
    QString longName(300, QChar(0x738B));  // 王 x 300
    longName += QString::fromUtf8("😀");
    q->FieldByName("姓名").SetAsString(longName);
    q->Post();
    QCOMPARE(db.scalar("select length(姓名) from 员工表"), QString("255"));
    // Cut at a character, never inside a surrogate pair.
    q->Edit();
    // These are 256 characters but 258 UTF-16 units, since each emoji takes two. Cutting at 255
    // units would split the first emoji; cutting at 255 characters keeps 254 of 王 and one whole
    // emoji.
    q->FieldByName("姓名").SetAsString(QString(254, QChar(0x738B)) + QString::fromUtf8("😀😀"));
    q->Post();
    QCOMPARE(db.scalar("select length(姓名) from 员工表"), QString("255"));
    QVERIFY(db.scalar("select 姓名 from 员工表").endsWith(QString::fromUtf8("王😀")));
}

void TestDataset::openEmptyAndWalk()
{
    TempDb db;
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 员工表");
    q->Open();
    QVERIFY(q->Active());
    // An empty result is open and at its end at once: there is no current row, RecNo is -1, and a
    // field reads as an empty text instead of throwing.
    QVERIFY(q->Eof());
    QCOMPARE(q->RecNo(), -1);
    QCOMPARE(q->FieldByName("姓名").AsString(), QString());
    q->Close();
    db.exec("insert into 员工表(姓名) values ('甲'),('乙'),('丙')");
    q->Open();
    QVERIFY(!q->Eof());
    QCOMPARE(q->RecNo(), 0);
    QStringList seen;
    while (!q->Eof()) {
        seen << q->FieldByName("姓名").AsString();
        // Next on the last row sets Eof without moving RecNo, so the loop ends with RecNo at 2
        // rather than 3. First clears Eof again.
        q->Next();
    }
    QCOMPARE(seen, QStringList({"甲", "乙", "丙"}));
    QCOMPARE(q->RecNo(), 2);  // the last row stays current
    q->First();
    QCOMPARE(q->RecNo(), 0);
    QVERIFY(!q->Eof());
    // Rows written by another connection show only after a new open.
    db.exec("insert into 员工表(姓名) values ('丁')");
    QCOMPARE(q->RecordCount(), 3);
    q->Close();
    QVERIFY(!q->Active());
    QCOMPARE(q->RecordCount(), 0);
    q->Open();
    QCOMPARE(q->RecordCount(), 4);
}

void TestDataset::failedOpenLeavesClosed()
{
    TempDb db;
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 不存在的表");
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->Open());
    QVERIFY(!q->Active());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->FieldByName("姓名"));
    // The same query object is used again after the failure. This table exists, so the second
    // refusal can come only from the ? that has no value.
    q->SQL().clear();
    q->SQL().append("select * from 员工表 where 姓名 = ?");
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->Open());  // parameter missing
    QVERIFY(!q->Active());
}

void TestDataset::fieldRulesAndNulls()
{
    TempDb db;
    db.exec("insert into 员工表(姓名, 工号) values (NULL, 'A1')");
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 员工表");
    q->Open();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->FieldByName("年龄"));
    QCOMPARE(q->FieldByName("姓名").AsString(), QString());
    // The two readers differ on null: AsString turns it into an empty text, ValueText throws. Code
    // that must tell a null from an empty text cannot rely on AsString.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->FieldByName("姓名").ValueText());
    QCOMPARE(q->FieldByName("工号").ValueText(), QString("A1"));
    // Assigning outside adding or changing fails.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->FieldByName("工号").SetAsString("B"));
    // The key is no field.
    QCOMPARE(q->FieldCount(), 6);
    QCOMPARE(q->fieldIndex("_id"), -1);
}

void TestDataset::appendEditCancelDelete()
{
    TempDb db;
    db.exec("insert into 单价表(型号,工序,单价) values ('A','裁剪',1.5)");
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 单价表");
    q->Open();
    // The spy is attached after Open, so it counts signals from the Post and none from loading.
    QSignalSpy inserted(q.get(), &TADOQuery::rowInserted);
    q->Append();
    q->FieldByName("型号").SetAsString("B");
    q->FieldByName("工序").SetAsString("缝制");
    q->FieldByName("单价").SetAsString("2.500");
    q->Post();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(q->RecordCount(), 2);
    QCOMPARE(q->RecNo(), 1);  // the new row joins at the end and is current
    QCOMPARE(q->FieldByName("单价").AsString(), QString("2.5"));
    QCOMPARE(db.rows("select 型号,工序,单价 from 单价表 order by _id"), QStringList({"A|裁剪|1.5", "B|缝制|2.5"}));

    // A cancelled change leaves stored and shown values as they were.
    q->Edit();
    q->FieldByName("单价").SetAsString("9");
    QCOMPARE(q->FieldByName("单价").AsString(), QString("9"));
    q->Cancel();
    QCOMPARE(q->FieldByName("单价").AsString(), QString("2.5"));
    q->Cancel();  // nothing pending: nothing happens
    QCOMPARE(db.scalar("select 单价 from 单价表 where 型号='B'"), QString("2.5"));

    // A posted change, with the values when editing began.
    QSignalSpy changed(q.get(), &TADOQuery::rowChanged);
    q->Edit();
    q->FieldByName("单价").SetAsString("3");
    q->Post();
    QCOMPARE(changed.count(), 1);
    // The second argument of rowChanged carries the old values in the order of the selected
    // columns: 型号, 工序, 单价. Index 2 is therefore the price, still 2.5 although 3 has just been
    // posted.
    const auto before = changed.at(0).at(1).value<std::vector<Value>>();
    QCOMPARE(QString::fromStdString(before.at(2).toText()), QString("2.5"));
    QCOMPARE(db.scalar("select 单价 from 单价表 where 型号='B'"), QString("3"));

    // A failed post stays pending; cancel drops it.
    q->Append();
    q->FieldByName("型号").SetAsString("C");
    // The assignment itself throws, and the dataset stays in the appending state it was in. Cancel
    // then removes the unfinished row, and both counts stay at 2.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->FieldByName("单价").SetAsString("(1.500)"));
    q->Cancel();
    QCOMPARE(db.scalar("select count(*) from 单价表"), QString("2"));
    QCOMPARE(q->RecordCount(), 2);
}

void TestDataset::editOnEmptyAddsRow()
{
    TempDb db;
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 员工表");
    q->Open();
    // With no row to change, Edit begins a new one: the state is Insert, and Post adds a row
    // instead of updating one. Callers need no separate path for an empty table.
    q->Edit();
    QCOMPARE(q->State(), DataSetState::Insert);
    q->FieldByName("姓名").SetAsString("张三");
    q->Post();
    QCOMPARE(db.scalar("select 姓名 from 员工表"), QString("张三"));
    QCOMPARE(q->RecordCount(), 1);
}

void TestDataset::deleteMovesToFollowingOrLast()
{
    TempDb db;
    db.exec("insert into 员工表(姓名) values ('甲'),('乙'),('丙')");
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 员工表");
    q->Open();
    // Starts on 乙, the middle of three. Deleting it leaves 丙 at the same index; deleting 丙 leaves
    // nothing after it, so 甲 becomes current; deleting 甲 empties the result and RecNo becomes -1.
    q->setRecNo(1);
    q->Delete();
    QCOMPARE(q->FieldByName("姓名").AsString(), QString("丙"));  // the following row
    q->Delete();
    QCOMPARE(q->FieldByName("姓名").AsString(), QString("甲"));  // else the new last row
    q->Delete();
    QCOMPARE(q->RecNo(), -1);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->Delete());  // no rows
    QCOMPARE(db.scalar("select count(*) from 员工表"), QString("0"));
}

// A record noted from the grid (CurrentRowImage) and edited later
// (EditRow) is found among the rows read, after rows were added before and
// after it and others deleted, in table order and in any other order.
void TestDataset::editRowFindsTheLoadedRecord_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("table order") << QString("_id");
    QTest::newRow("newest first") << QString("_id desc");
    QTest::newRow("by name") << QString("姓名, _id");
}

void TestDataset::editRowFindsTheLoadedRecord()
{
    QFETCH(QString, order);
    TempDb db;
    // 7 and 300 share no factor, so i * 7 % 300 takes each value from 0 to 299 once. The names are
    // thus distinct, which lets a name prove which row was found, and their order differs from the
    // key order.
    db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 300) "
            "insert into 员工表(姓名) select 'p' || (i * 7 % 300) from n");
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 员工表 order by " + order);
    q->Open();
    for (int round = 0; round < 6; ++round) {
        q->Append();
        q->FieldByName("姓名").SetAsString(QString("new%1").arg(round));
        q->Post();
        // Each round adds one row and removes one, so the count returns to 300. The removed
        // positions are 0, 37, 74, 111, 148 and 185, which spreads the gaps over the first part of
        // the rows.
        q->setRecNo(round * 37 % q->RecordCount());
        q->Delete();
    }
    // The targets are both ends, their neighbours and the middle, where a search by position is
    // most easily off by one.
    for (int target : {0, 1, 150, q->RecordCount() - 2, q->RecordCount() - 1}) {
        q->setRecNo(target);
        const RowImage image = q->CurrentRowImage();
        const QString name = q->FieldByName("姓名").AsString();
        // EditRow is tried with the cursor on the target, on the first row and on the last,
        // because the row found must depend on the image and not on where the cursor stands.
        for (int from : {target, 0, q->RecordCount() - 1}) {
            q->setRecNo(from);
            q->EditRow(image);
            QCOMPARE(q->State(), DataSetState::Edit);
            QCOMPARE(q->RecNo(), target);
            QCOMPARE(q->FieldByName("姓名").AsString(), name);
            q->Cancel();
        }
    }
    // A row deleted from the result is edited as the stored row it was.
    q->setRecNo(10);
    const RowImage gone = q->CurrentRowImage();
    const QString goneName = q->FieldByName("姓名").AsString();
    q->Delete();
    q->setRecNo(0);
    // The image is of a row that is no longer in the result or the table, and the cursor is on
    // another row. EditRow must show the values of the image, not those of row 0; nothing is
    // posted here.
    q->EditRow(gone);
    QCOMPARE(q->State(), DataSetState::Edit);
    QCOMPARE(q->FieldByName("姓名").AsString(), goneName);
    q->Cancel();
}

void TestDataset::writesOnClosedDatasetFail()
{
    TempDb db;
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 员工表");
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->Append());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->Edit());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->Delete());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->Post());
    // Cancel is the exception on a closed dataset: it does nothing, and a throw here would fail
    // the test.
    q->Cancel();
}

void TestDataset::distinctRowsRefuseWrites()
{
    TempDb db;
    db.exec("insert into 单价表(型号,工序,单价) values ('A','裁剪',1),('A','缝制',2)");
    db.exec("insert into 信息表(日期,姓名,金额) values ('2017-12-01','甲',1)");
    auto c = openConnection(db);
    auto q = query(c.get(), "select distinct 型号 from 单价表");
    q->Open();
    QCOMPARE(q->RecordCount(), 1);
    // The one row shown stands for two stored rows, so there is no single row to delete. Edit is
    // still allowed; the refusal comes when Post tries to write.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->Delete());
    q->Edit();
    q->FieldByName("型号").SetAsString("Z");
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->Post());
    q->Cancel();
    q->Append();
    // A query has just the fields it selects, so a column of the table that was left out cannot be
    // filled in, even for a new row.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q->FieldByName("工序"));
    q->Cancel();
    auto s = query(c.get(), "select strftime('%Y-%m',日期) as 年月, 姓名, sum(金额) as 总金额 from 信息表 "
                            "group by strftime('%Y-%m',日期), 姓名");
    // 总金额 is an alias for a sum and no column of the table, so the query is told to read it as a
    // decimal with four places. The hint is given before Open.
    s->setKindHint("总金额", FieldKind::Decimal, 4);
    s->Open();
    QCOMPARE(s->FieldByName("总金额").AsString(), QString("1"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, s->Delete());
    QCOMPARE(db.rows("select 型号 from 单价表"), QStringList({"A", "A"}));
    QCOMPARE(db.scalar("select count(*) from 信息表"), QString("1"));
}

void TestDataset::writeActsOnExactStoredRow()
{
    TempDb db;
    // Two look-alike rows: a change or delete must reach only the one read.
    db.exec("insert into 单价表(型号,工序,单价) values ('A','裁剪',1),('A','裁剪',1)");
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 单价表");
    q->Open();
    // The two rows differ in nothing but their key. A write that searched by the visible values
    // would reach both and give "5", "5" instead of "1", "5".
    q->setRecNo(1);
    q->Edit();
    q->FieldByName("单价").SetAsString("5");
    q->Post();
    QCOMPARE(db.rows("select 单价 from 单价表 order by _id"), QStringList({"1", "5"}));
    q->setRecNo(0);
    q->Delete();
    QCOMPARE(db.rows("select 单价 from 单价表 order by _id"), QStringList({"5"}));
}

void TestDataset::conflictingChangeFails()
{
    TempDb db;
    db.exec("insert into 员工表(姓名,电话号码) values ('张三','111')");
    auto c1 = openConnection(db);
    auto c2 = openConnection(db);
    auto a = query(c1.get(), "select * from 员工表");
    auto b = query(c2.get(), "select * from 员工表");
    a->Open();
    b->Open();
    a->Edit();
    a->FieldByName("电话号码").SetAsString("222");
    a->Post();
    // Edit does not look for the other change; the conflict shows at Post. There the phone number
    // b read, 111, no longer matches the stored 222.
    b->Edit();
    b->FieldByName("电话号码").SetAsString("333");
    QVERIFY_THROWS_EXCEPTION(ConflictError, b->Post());
    QCOMPARE(b->State(), DataSetState::Edit);  // the row stays pending
    b->Cancel();
    QCOMPARE(db.scalar("select 电话号码 from 员工表"), QString("222"));
}

// A stored double is rounded half away from zero to four decimals from its
// exact binary value, never through another rounding on the way.
void TestDataset::storedRealsRoundExactly_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("read");
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.3";
    // 1/32 is 0.03125 with no binary error, so it is a true half at the fifth decimal and goes up
    // to 0.0313. Rounding halves to even would give 0.0312.
    QTest::newRow("1/32 is an exact half: away from zero") << 0.03125 << "0.0313";
    QTest::newRow("-1/32") << -0.03125 << "-0.0313";
    // The nearest doubles of these lie just above and just below the half.
    QTest::newRow("1.00005 is 1.0000500000000001055...") << 1.00005 << "1.0001";
    // Printed to 15 digits this double is 2.00005, which would round up to 2.0001. Its exact value
    // lies below the half, so the right result is 2.
    QTest::newRow("2.00005 is 2.0000499999999998834...") << 2.00005 << "2";
    QTest::newRow("largest exact: 99999999999.9999") << 99999999999.9999 << "99999999999.9999";
    QTest::newRow("tiny") << 1e-300 << "0";
    QTest::newRow("whole") << 4.0 << "4";
}

void TestDataset::storedRealsRoundExactly()
{
    QFETCH(double, stored);
    QFETCH(QString, read);
    TempDb db;
    db.exec("insert into 单价表(型号,单价) values ('A'," + formatGeneral(stored) + ")");
    // formatGeneral has 15 digits; the exact double goes in through printf's %!.17g.
    db.exec("update 单价表 set 单价 = " + QString::number(stored, 'g', 17).toStdString());
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 单价表");
    q->Open();
    QCOMPARE(q->FieldByName("单价").AsString(), read);
}

// exact_sum, which the month summary uses, adds the amounts as read, in
// whole ten-thousandths: unreadable cells and nulls are left out.
void TestDataset::exactSumAddsAsTheGridsDo_data()
{
    QTest::addColumn<QString>("amounts");  // SQL literals
    QTest::addColumn<QString>("total");
    QTest::newRow("25 and 15.5, an empty text") << "25, 15.5, ''" << "40.5";
    // Adding 0.1 ten times as doubles gives 0.9999999999999999. In ten-thousandths it is ten times
    // 1000, which is 10000, or exactly 1.
    QTest::newRow("ten times 0.1") << "0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1" << "1";
    // The text '2.5' counts as a number, 'abc' and NULL are skipped, and the last value is read as
    // 0.3 before it is added: 2.5 + 0.3 is 2.8.
    QTest::newRow("texts and nulls") << "'2.5', 'abc', NULL, 0.30000000000000004" << "2.8";
    QTest::newRow("beyond what a double holds exactly") << "99999999999.9999, 0.0002" << "100000000000.0001";
    // With no amount to add, the total is empty, not 0.
    QTest::newRow("only nulls") << "NULL, NULL" << "";
}

void TestDataset::exactSumAddsAsTheGridsDo()
{
    QFETCH(QString, amounts);
    QFETCH(QString, total);
    TempDb db;
    // The list is cut at a comma followed by a space, so a literal in the table must not contain
    // that pair.
    for (const QString& a : amounts.split(", "))
        db.exec("insert into 信息表(日期,姓名,金额) values ('2017-12-01','甲'," + a.toStdString() + ")");
    auto c = openConnection(db);
    auto q = query(c.get(), "select exact_sum(金额) as 总金额 from 信息表");
    q->setKindHint("总金额", FieldKind::Decimal, 4);
    q->Open();
    QCOMPARE(q->FieldByName("总金额").AsString(), total);
}

// Whatever another tool declared for 单价, it is read and written to four
// decimals as a plain number (NUMERIC once rounded 2.125 to 2).
void TestDataset::declaredTypeDecidesNothing_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("stored");  // quote() of the stored value
    QTest::newRow("NUMERIC") << "NUMERIC" << "2.125";
    QTest::newRow("DECIMAL(10,2)") << "DECIMAL(10,2)" << "2.125";
    QTest::newRow("REAL") << "REAL" << "2.125";
    // A TEXT column makes SQLite turn the number into text as it is stored, hence the quotes that
    // quote() shows. It must still read back as 2.125.
    QTest::newRow("TEXT") << "TEXT" << "'2.125'";
    QTest::newRow("no type") << "" << "2.125";
}

void TestDataset::declaredTypeDecidesNothing()
{
    QFETCH(QString, declared);
    QFETCH(QString, stored);
    TempDb db;
    // The table is made anew, without a declared type for the other columns and without the _id
    // column, so the append below also has to work on a table of this shape.
    db.exec("drop table 单价表; create table 单价表 (型号, 工序, 单价 " + declared.toStdString() + ")");
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 单价表");
    q->Open();
    // The kind must be Decimal for each declared type in the table, including none at all.
    QCOMPARE(q->FieldByName("单价").kind(), FieldKind::Decimal);
    q->Append();
    q->FieldByName("单价").SetAsString("2.125");
    q->Post();
    QCOMPARE(db.scalar("select quote(单价) from 单价表"), stored);
    auto again = query(c.get(), "select * from 单价表");
    again->Open();
    QCOMPARE(again->FieldByName("单价").AsString(), QString("2.125"));
}

// The optimistic check compares with the stored value itself: a change by
// another program that reads the same to four decimals is still a change.
void TestDataset::changeByAnotherProgramIsRefused_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("changedTo");
    QTest::newRow("real to its four-decimal form") << "0.1 + 0.2" << "0.3";
    QTest::newRow("more decimals") << "0.123456" << "0.12345";
    // Both read as 2.5 but one is stored as text and the other as a number, so the check has to
    // compare the type as well as the content.
    QTest::newRow("text to number") << "'2.5'" << "2.5";
    QTest::newRow("text") << "'abc'" << "'abd'";
}

void TestDataset::changeByAnotherProgramIsRefused()
{
    QFETCH(QString, stored);
    QFETCH(QString, changedTo);
    TempDb db;
    // A column without a type keeps texts as texts.
    db.exec("drop table 单价表; create table 单价表 (型号, 工序, 单价)");
    db.exec("insert into 单价表 values ('A', 'X', " + stored.toStdString() + ")");
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 单价表");
    q->Open();
    auto other = query(c.get(), "select * from 单价表");  // read at the same time
    other->Open();
    db.exec("update 单价表 set 单价 = " + changedTo.toStdString());
    q->Edit();
    // The edit touches 工序 while the other program changed 单价. The refusal shows that the check
    // covers columns the edit did not assign.
    q->FieldByName("工序").SetAsString("Y");
    QVERIFY_THROWS_EXCEPTION(ConflictError, q->Post());
    q->Cancel();
    // The refusal read the row again (q now shows what was stored); a
    // delete from what was read before is refused as well.
    QVERIFY_THROWS_EXCEPTION(ConflictError, other->Delete());
    // The expected value is quoted by the database too, so both sides are written alike. 工序 must
    // still be X and 单价 the other program's value.
    QCOMPARE(db.scalar("select 工序 || ' ' || quote(单价) from 单价表"),
             "X " + db.scalar("select quote(" + changedTo.toStdString() + ")"));
}

void TestDataset::conflictingDeleteFails()
{
    TempDb db;
    db.exec("insert into 员工表(姓名,电话号码) values ('张三','111')");
    auto c1 = openConnection(db);
    auto b = query(c1.get(), "select * from 员工表");
    b->Open();
    db.exec("update 员工表 set 电话号码='999'");
    // The row still exists but has changed since it was read, so the delete is refused and the row
    // stays in the result.
    QVERIFY_THROWS_EXCEPTION(ConflictError, b->Delete());
    QCOMPARE(b->RecordCount(), 1);
    db.exec("delete from 员工表");
    b->Edit();
    b->FieldByName("姓名").SetAsString("李四");
    // The row is now gone from the table. Post must report a conflict, neither passing silently
    // over an update that reached no row nor adding the row again.
    QVERIFY_THROWS_EXCEPTION(ConflictError, b->Post());
    QCOMPARE(db.scalar("select count(*) from 员工表"), QString("0"));
}

void TestDataset::parametersAreBoundNotSpliced()
{
    TempDb db;
    db.exec("insert into 单价表(型号,工序,单价) values ('A''01','裁剪',1),('B','缝制',2)");
    auto c = openConnection(db);
    auto q = query(c.get(), "select * from 单价表 where 型号 = ? and 工序 = ?");
    // The doubled quote in the insert above is SQL's way of writing one, so the stored text is
    // A'01. The parameter is given as that plain text, without doubling.
    q->setParameters(QStringList{"A'01", "裁剪"});
    q->Open();
    QCOMPARE(q->RecordCount(), 1);
    q->Close();
    // Placed between quotes in the statement, this text would make the first condition an "or
    // '1'='1'" and the 裁剪 row would be found. As a bound value it is one odd 型号 that no row has,
    // so the count is 0.
    q->setParameters(QStringList{"x' or '1'='1", "裁剪"});
    q->Open();
    QCOMPARE(q->RecordCount(), 0);
}

void TestDataset::dataModuleOpensAndChecks()
{
    TempDb db;
    db.exec("insert into 员工表(姓名) values ('甲'),('乙')");
    db.exec("insert into 信息表(日期,姓名) values ('2017-12-01','甲')");
    TDataModule2 m(nullptr, db.path());
    // The constructor makes itself known through the global DataModule2 and opens three of the
    // four queries. ADOQuery3_tongji stays closed until something else opens it.
    QCOMPARE(DataModule2, &m);
    QVERIFY(m.ADOQuery1_danjia->Active());
    QVERIFY(m.ADOQuery2_xinxi->Active());
    QVERIFY(!m.ADOQuery3_tongji->Active());
    QVERIFY(m.ADOQuery4_yuangong->Active());
    QCOMPARE(m.ADOQuery4_yuangong->RecNo(), 0);
    QCOMPARE(m.ADOQuery2_xinxi->RecordCount(), 1);
    QCOMPARE(m.DataSource2_xinxi->DataSet(), m.ADOQuery2_xinxi);
}

void TestDataset::dataModuleRefuses_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("missing file") << "missing" << "db/db.mdb";
    QTest::newRow("text file") << "text" << "不是数据库";
    // SQLite takes a file of no bytes as a valid database without tables, so this case gets past
    // opening and is refused by the table check, which names 单价表.
    QTest::newRow("empty file") << "empty" << "单价表";
    QTest::newRow("missing table") << "drop 员工表" << "员工表";
    QTest::newRow("missing column") << "drop column 金额" << "金额";
}

void TestDataset::dataModuleRefuses()
{
    QFETCH(QString, setup);
    QFETCH(QString, mentions);
    QTemporaryDir dir;
    QString path = dir.path() + "/db/db.mdb";
    // Declared outside the branch so that the damaged database still exists when the data module
    // opens it below.
    std::unique_ptr<TempDb> db;
    if (setup == "missing") {
        // The folder is made and just the file is left out. Otherwise the missing folder alone
        // would keep a file from being created, and the check at the end would prove nothing.
        QDir(dir.path()).mkpath("db");
    } else if (setup == "text" || setup == "empty") {
        QDir(dir.path()).mkpath("db");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The repeats make the text longer than SQLite's 100-byte header, so it is refused for its
        // content and not for being short.
        if (setup == "text") f.write(QByteArray("this is a plain text file, no database at all\n").repeated(20));
    } else {
        db = std::make_unique<TempDb>();
        path = db->path();
        if (setup == "drop 员工表") db->exec("drop table 员工表");
        else db->exec("alter table 信息表 drop column 金额");
    }
    const QByteArray before = QFile::exists(path) ? [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }() : QByteArray();
    QString message;
    try {
        TDataModule2 m(nullptr, path);
        QFAIL("the data module opened a file it should refuse");
    } catch (const DatabaseError& e) {
        message = QString::fromUtf8(e.what());
    }
    QVERIFY2(message.contains(mentions), qPrintable(message));
    // A constructor that throws must not leave the global pointing at an object that was never
    // finished.
    QCOMPARE(DataModule2, nullptr);
    if (setup == "missing") QVERIFY(!QFile::exists(path));  // never created
    if (setup == "text") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

// Starts this same program twice as a writer and checks that no row is lost when both post to one
// file. Both are started before the first wait, so that they run side by side.
void TestDataset::twoProcessesAppendAtOnce()
{
    TempDb db;
    const int perProcess = 300;
    QProcess a, b;
    const QString self = QCoreApplication::applicationFilePath();
    a.start(self, {"--append-worker", db.path(), QString::number(perProcess), "A"});
    b.start(self, {"--append-worker", db.path(), QString::number(perProcess), "B"});
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    QCOMPARE(db.scalar("select count(*) from 信息表 where 姓名='A'"), QString::number(perProcess));
    QCOMPARE(db.scalar("select count(*) from 信息表 where 姓名='B'"), QString::number(perProcess));
    // The remarks run from A0 to A299 and from B0 to B299, so 600 distinct ones mean that no row
    // was overwritten or stored in place of another.
    QCOMPARE(db.scalar("select count(distinct 备注) from 信息表"), QString::number(2 * perProcess));
    QCOMPARE(db.scalar("pragma integrity_check"), QString("ok"));
}

// A second copy of the program appending rows, one post at a time.
static int appendWorker(const QString& path, int count, const QString& name)
{
    try {
        TADOConnection c;
        c.open(path);
        TADOQuery q("q", &c);
        q.SQL().append("select * from 信息表");
        q.Open();
        for (int i = 0; i < count; ++i) {
            q.Append();
            q.FieldByName("日期").SetAsString("2017-12-18");
            q.FieldByName("姓名").SetAsString(name);
            q.FieldByName("合格数量").SetAsString("1");
            q.FieldByName("备注").SetAsString(name + QString::number(i));
            // One Post for each row gives the two writers 300 chances each to meet, which a single
            // large write would not.
            q.Post();
        }
        return 0;
    } catch (const std::exception& e) {
        fprintf(stderr, "worker failed: %s\n", e.what());
        return 1;
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Checked before Qt Test sees the arguments, which it would try to read as its own options.
    // The five are the program, the flag, the path, the count and the name, in the order
    // twoProcessesAppendAtOnce passes them.
    if (argc == 5 && QByteArray(argv[1]) == "--append-worker")
        return appendWorker(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    TestDataset t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_dataset.moc"
