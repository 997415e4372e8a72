// The store on a PostgreSQL server: every statement the pages run gives the
// same result as on the SQLite file; single-row writes with the optimistic
// check, locks held by another client, a lost connection, the rules for the
// connection string. Runs against the tests' own server (pg_server fixture).
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "data/dataset.h"
#include "data/dialect.h"
#include "data/lock_wait.h"
#include "data/pg_store.h"
#include "data/schema.h"
#include "tests/pgtestsupport.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::describe;
using qu::test::OtherClientLock;
using qu::test::PgTempDb;
using qu::test::TempDb;

namespace {

Value T(const char* s) { return Value::text(s); }
Value N() { return Value::null(); }
Value I(int64_t v) { return Value::integer(v); }
// Money from its plain text, exactly.
Value M(const char* s)
{
    // Neither the parse nor the conversion is checked, so s must be a readable number with no more
    // decimals than kDecimalScale holds. With a scale of 4, "2.125" becomes 21250 units and never
    // passes through a binary fraction.
    int64_t u = 0;
    Decimal::parse(s)->toUnits(schema::kDecimalScale, &u);
    return Value::decimal(u, schema::kDecimalScale);
}

// The value rows given to insertRow pair with these lists by position, so a change of the order
// here must be made in each row below as well. The key _id is not listed: insertRow hands it back.
const std::vector<std::string> kPriceCols = {"型号", "工序", "单价"};
const std::vector<std::string> kRecordCols = {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"};
const std::vector<std::string> kEmployeeCols = {"姓名", "工号", "身份证号", "电话号码", "住址", "备注"};

// The same rows on both engines, odd ones among them: dates that are no
// dates, null names and models, texts with the LIKE wildcards % and _ and a
// backslash, names that differ only in the case of ASCII letters.
void seed(Store& s)
{
    // Ten rows with seven different models: A型, B%款, c_d, Ab, ab, the empty text and null. The
    // expected counts in sameResultsOnBothEngines_data rest on these rows, so a row added here
    // changes them.
    const std::vector<std::vector<Value>> prices = {
        {T("A型"), T("裁剪"), M("1.5")},   {T("A型"), T("缝纫"), M("2")},     {T("B%款"), T("整烫"), M("0.3")},
        {T("A型"), T("裁剪"), M("1.75")},  {N(), T("包装"), N()},             {T("c_d"), T("检验"), M("0.0001")},
        {T(""), T(""), M("0")},            {T("Ab"), T("x\\y"), M("-2.5")},   {T("B%款"), T("包装"), M("9.999")},
        {T("ab"), T("缝纫"), M("1000000")},
    };
    for (const auto& r : prices) s.insertRow("单价表", kPriceCols, r);
    // The name is a Value because one record has a null name. For date and amount a null pointer
    // stands for the null, which the loop turns into N() before M or T sees it.
    struct Rec {
        const char* date;
        Value name;
        const char* amount;
        const char* remark;
    };
    // 24 records, of which 15 have a date that begins with 2017-01 and 20 one that begins with
    // 2017. "2017-1-20" counts only for the year, and " 2017-01-20" with its leading blank for
    // neither, since the comparison is by text and not by calendar.
    const std::vector<Rec> records = {
        {"2017-01-20", T("张三"), "180", ""},         {"2017-01-05", T("李四"), "25.5", "100%完成"},
        {"2017-02-01", T("张三"), "0.0005", "a_b"},   {"2017/1/20", T("王五"), "10", "a\\b"},
        {"abc", T("王五"), "1", ""},                  {"", T("王五"), "2", ""},
        {"2017-13-01", T("张三"), "3", ""},           {"2017-01-32", T("张三"), "4", ""},
        {"2017-01-20 08:30", T("李四"), "5", ""},     {"2017-01-20T08:30:00", T("李四"), "6", ""},
        {"2017-02-30", T("李四"), "7", ""},           {"2017-1-20", T("李四"), "8", ""},
        {" 2017-01-20", T("李四"), "9", ""},          {"2017-01-10", N(), "11", ""},
        {"2017-01-11", T("王%五"), "12", ""},         {"2017-01-12", T("a_b"), "13", ""},
        {"2017-01-13", T("A_B"), "14", ""},           {"2017-01-14", T("axb"), "15", ""},
        {"2017-01-15", T("张三"), nullptr, ""},       {"2017-01-16", T("张三"), "-3.5", ""},
        {"2016-12-31", T("张三"), "99999999.9999", ""}, {"2017-01-17", T("a\\c"), "1", ""},
        {"2017-01-20 abc", T("李四"), "1", ""},       {"2017-01-20 08:30+08:00", T("李四"), "1", ""},
    };
    // Both stores are filled in this one order, so rows listed in key order can be compared one by
    // one between the engines.
    for (const Rec& r : records) {
        const Value date = r.date ? T(r.date) : N();
        s.insertRow("信息表", kRecordCols,
                    {date, r.name, T("A型"), T("裁剪"), I(12), M("1.5"), r.amount ? M(r.amount) : N(), T(r.remark)});
    }
    // The 25th record, with no date at all. It belongs to the list of all records but to none of
    // the statements that ask for a date.
    s.insertRow("信息表", kRecordCols, {N(), T("张三"), N(), N(), N(), N(), M("1"), N()});
    const std::vector<std::vector<Value>> employees = {
        {T("张三"), T("001"), T(""), T("138"), T(""), T("")},
        {T("李四"), N(), N(), N(), N(), N()},
        {T("王%五"), T("_"), T(""), T(""), T("%"), T("")},
    };
    // The second employee has nothing but a name, the third has a wildcard character as number and
    // as address; both must come back unchanged from either engine.
    for (const auto& r : employees) s.insertRow("员工表", kEmployeeCols, r);
}

// lockMs is the whole time a statement of the store waits for another client's lock. The tests of
// that wait pass a short one so that they need not sit through five seconds.
std::unique_ptr<Store> openPg(const PgTempDb& db, int lockMs = 5000) { return openPgStore(db.conninfo(), lockMs); }

// A plain libpq connection that plays the other client, without any of the store's settings. The
// caller ends it with PQfinish. The encoding is set because the statements name tables and columns
// in Chinese, as UTF-8.
PGconn* rawConnection(const std::string& conninfo)
{
    PGconn* c = PQconnectdb(conninfo.c_str());
    PQsetClientEncoding(c, "UTF8");
    return c;
}

// Accepts statements with and without rows. When the text holds several statements, PQexec returns
// the result of the last one only, so that is the one judged here. The result is freed on both
// outcomes.
bool rawExec(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
}

// What the lock-wait hook heard while this lives.
struct HookLog {
    // The hook is told true when a wait starts and false when it is over, so after a finished wait
    // both counters are equal. A test that reads begins == 1 and ends == 1 has seen exactly one
    // complete wait.
    int begins = 0, ends = 0;
    LockWaitHook previous;
    HookLog()
    {
        // The lambda keeps a pointer to this object, so a HookLog must stay where it was made and
        // must not be copied.
        previous = setLockWaitHook([this](bool waiting) { ++(waiting ? begins : ends); });
    }
    // Puts the former hook back; otherwise the next lock wait would count into an object that is
    // gone. Where two logs overlap, the later one has to end first.
    ~HookLog() { setLockWaitHook(previous); }
};

// The key of the first row of a query on the store.
int64_t firstKey(Store& s, const std::string& sql)
{
    auto snap = s.query(sql, {});
    return snap->rowCount() ? snap->key(0) : -1;
}

}  // namespace

// Only sameResultsOnBothEngines uses the seeded pair of stores, and it only reads them. Tests that
// write make a PgTempDb of their own, so they can run singly or in another order without changing
// the counts expected of the shared rows. A slot whose name ends in _data supplies the rows for
// the slot of the same name without it.
class TestPgStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void placeholders_data();
    void placeholders();
    void sameResultsOnBothEngines_data();
    void sameResultsOnBothEngines();
    void moneyIsExactOnTheServer();
    void writesWithTheOptimisticCheck();
    void eachWriteIsCommittedWhenItReturns();
    void lockHeldByAnotherClientIsWaitedForThenTold();
    void lockWaitIsToldAndTheStatementSentOnce_data();
    void lockWaitIsToldAndTheStatementSentOnce();
    void lockWaitGivesUpAfterTheWholeWait();
    void readOnlyDatabaseOrRole_data();
    void readOnlyDatabaseOrRole();
    void lostSessionIsMadeAgain();
    void writesThatDoNotChangeOneRowFail();
    void connectionStringRules_data();
    void connectionStringRules();
    void loginFailuresNameTheProblem();
    void tableWithoutKeyIsRefused();
    void twoProcessesAtOnce();

private:
    // Declared before the stores, so that the stores close first.
    std::unique_ptr<TempDb> sqlite_;
    std::unique_ptr<PgTempDb> pg_;
    std::unique_ptr<Store> sqliteStore_, pgStore_;
};

void TestPgStore::initTestCase()
{
    // A failure in initTestCase makes Qt Test run none of the other tests, so a missing server is
    // told once here and not by every test in turn.
    QVERIFY2(qu::test::pgServer().available, "no test server (run through ctest)");
    sqlite_ = std::make_unique<TempDb>();
    pg_ = std::make_unique<PgTempDb>();
    sqliteStore_ = openSqliteStore(sqlite_->path().toStdString());
    pgStore_ = openPg(*pg_);
    // The rows go in through insertRow and not as SQL text, so both engines get the very same
    // values and each store does its own conversion.
    seed(*sqliteStore_);
    seed(*pgStore_);
}

// Each row gives a statement, the text expected once its question marks are numbered, and how many
// were numbered. A question mark counts only where the server would read it as part of the
// statement, not inside a string, a quoted name or a comment.
void TestPgStore::placeholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("numbered");
    QTest::addColumn<int>("count");
    QTest::newRow("plain") << "select * from t where a = ? and b = ?" << "select * from t where a = $1 and b = $2" << 2;
    QTest::newRow("none") << "select 1" << "select 1" << 0;
    QTest::newRow("in a string") << "select '?', ? from t" << "select '?', $1 from t" << 1;
    // The doubled quote is a quote inside the string and does not end it. A scan that stopped
    // there would take the first question mark for a placeholder and number the second one $2.
    QTest::newRow("doubled quote") << "select 'it''s ?', ?" << "select 'it''s ?', $1" << 1;
    QTest::newRow("quoted name") << "select \"a?\"\"b\" from t where x=?" << "select \"a?\"\"b\" from t where x=$1" << 1;
    // In an E'' string a backslash escapes the quote, so the string ends only at the third quote
    // and the question mark before it is text.
    QTest::newRow("backslash string") << "select E'\\'?', ?" << "select E'\\'?', $1" << 1;
    // The opposite case: in a plain string the backslash is an ordinary character, so the quote
    // after it closes the string and the next question mark is a placeholder. Treating both kinds
    // of string alike would break one of these two rows.
    QTest::newRow("plain string keeps backslash") << "select 'a\\', ?" << "select 'a\\', $1" << 1;
    QTest::newRow("line comment") << "select ? -- what?\n, ?" << "select $1 -- what?\n, $2" << 2;
    // PostgreSQL nests block comments, so the first closing mark ends only the inner one. The
    // second question mark is still comment, the third becomes $1.
    QTest::newRow("nested block comment") << "select /* a /* ? */ ? */ ?" << "select /* a /* ? */ ? */ $1" << 1;
    // The tag counts: a string opened by $x$ is closed only by $x$. Both forms, with and without a
    // tag, hide their question mark.
    QTest::newRow("dollar quoted") << "select $$?$$, $x$ ? $x$, ?" << "select $$?$$, $x$ ? $x$, $1" << 1;
    // A dollar sign may be part of a name. Taken for the start of a dollar quote, the one after 金额
    // would hide the placeholder at the end.
    QTest::newRow("chinese names") << "select 金额$ from 信息表 where 姓名=?" << "select 金额$ from 信息表 where 姓名=$1" << 1;
    // The scan has to stop at the end of the text even inside an open string, and leaves the text
    // as it was.
    QTest::newRow("unterminated string") << "select '?" << "select '?" << 0;
}

void TestPgStore::placeholders()
{
    QFETCH(QString, sql);
    std::string out;
    // This call comes first because it also fills out, which the next line compares.
    QTEST(numberPlaceholders(sql.toStdString(), &out), "count");
    QTEST(QString::fromStdString(out), "numbered");
}

void TestPgStore::sameResultsOnBothEngines_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<int>("expectedRows");  // guards against two equally empty results
    QTest::newRow("all prices") << "all 单价表" << QStringList{} << 10;
    QTest::newRow("all records") << "all 信息表" << QStringList{} << 25;
    QTest::newRow("all employees") << "all 员工表" << QStringList{} << 3;
    // Seven, because null and the empty text each count as a model, and Ab and ab stay two.
    QTest::newRow("model list") << "models" << QStringList{} << 7;
    // A型 has three prices but only two processes: 裁剪 is priced twice and listed once. The lookup
    // further down does give both of its rows.
    QTest::newRow("process list") << "processes" << QStringList{"A型"} << 2;
    QTest::newRow("process list, % is no wildcard") << "processes" << QStringList{"B%款"} << 2;
    // With _ as a wildcard this would find the two processes of B%款; the expected 0 shows that the
    // model is compared as plain text.
    QTest::newRow("process list, _ is no wildcard") << "processes" << QStringList{"B_款"} << 0;
    QTest::newRow("process list, case matters") << "processes" << QStringList{"AB"} << 0;
    // Finds the row whose model is the empty text and not the one whose model is null.
    QTest::newRow("process list, empty model") << "processes" << QStringList{""} << 1;
    QTest::newRow("price lookup, two rows in order") << "lookup" << QStringList{"A型", "裁剪"} << 2;
    QTest::newRow("price lookup, backslash") << "lookup" << QStringList{"Ab", "x\\y"} << 1;
    QTest::newRow("price lookup, none") << "lookup" << QStringList{"A型", "包装"} << 0;
    // The month's statements take the dates that begin with a text, as the
    // two bounds of beginsWithRange.
    QTest::newRow("summary of a month") << "summary" << QStringList{"2017-01"} << 10;
    // The ten groups of January and three more: 张三 in February, 王五 with an unreadable date, and 李四
    // with 2017-02-30. Had that last date counted as unreadable, it would fall into the group 李四
    // already has without a year-month, and the count would be 12.
    QTest::newRow("summary of a year") << "summary" << QStringList{"2017"} << 13;
    // This text occurs inside every date of January 2017 but begins none of them, which tells a
    // comparison of beginnings from a search within the text.
    QTest::newRow("summary, a text inside the date is no match") << "summary" << QStringList{"017-01"} << 0;
    QTest::newRow("summary, backslash in the text") << "summary" << QStringList{"\\"} << 0;
    QTest::newRow("summary, no rows") << "summary" << QStringList{"1999-01"} << 0;
    // The detail of one summary row: the query's text, the row's year-month
    // and name (NULL for null).
    QTest::newRow("detail of one name") << "detail" << QStringList{"2017-01", "2017-01", "张三"} << 3;
    // The row found is 2017-01-32: it begins with the month asked for, yet is no date, so its
    // year-month is null. The null parameter has to match that null, which a plain = in SQL would
    // not do.
    QTest::newRow("detail, the dates without a year-month") << "detail" << QStringList{"2017-01", "NULL", "张三"} << 1;
    // Of 李四's dates in this range only "2017-01-20 abc" has no year-month. The one with a zone
    // offset is readable and belongs to January.
    QTest::newRow("detail, an unreadable date and time") << "detail" << QStringList{"2017-01", "NULL", "李四"} << 1;
    QTest::newRow("detail, the null name") << "detail" << QStringList{"2017-01", "2017-01", "NULL"} << 1;
    QTest::newRow("detail, a name contained in others") << "detail" << QStringList{"2017", "2017-01", "王"} << 0;
    // A_B and axb are in the same month. Either would be found as well if case were ignored or _
    // were a wildcard.
    QTest::newRow("detail, _ is plain, case matters") << "detail" << QStringList{"2017-01", "2017-01", "a_b"} << 1;
    QTest::newRow("detail, % is plain") << "detail" << QStringList{"2017", "2017-01", "王%五"} << 1;
    QTest::newRow("detail, backslash is plain") << "detail" << QStringList{"2017", "2017-01", "a\\c"} << 1;
    // All 25 records but the one without a name and the one without a date. An empty text or "abc"
    // in the date column still counts as a date here.
    QTest::newRow("records with a date and a name") << "dated" << QStringList{} << 23;
    QTest::newRow("records of a month") << "records" << QStringList{"2017-01"} << 15;
    QTest::newRow("records of a year") << "records" << QStringList{"2017"} << 20;
}

void TestPgStore::sameResultsOnBothEngines()
{
    QFETCH(QString, which);
    QFETCH(QStringList, params);
    QFETCH(int, expectedRows);
    KindHints hints;
    // The hint fixes the kind and scale of 总金额 for both engines, so that the two descriptions can
    // be equal cell by cell.
    if (which == "summary") hints["总金额"] = {FieldKind::Decimal, schema::kDecimalScale};
    std::vector<Value> values;
    for (const QString& p : params) {
        // values.empty() holds only for the first parameter, so that one alone becomes a range.
        // The detail's three parameters thus give four values: for "2017-01", "NULL", "张三" they
        // are the lower and upper bound of 2017-01, a null and the name.
        if (values.empty() && (which == "summary" || which == "detail" || which == "records")) {
            const auto [lower, upper] = beginsWithRange(p.toStdString());
            values = {Value::text(lower), Value::text(upper)};
        } else {
            values.push_back(which == "detail" && p == "NULL" ? Value::null() : Value::text(p.toStdString()));
        }
    }
    // Runs one statement in the engine's own dialect with the shared values. The second half of
    // the pair is the table the rows can be written back to, asked for only when the snapshot has
    // keys.
    auto run = [&](Store& store, const Dialect& d) {
        std::string sql;
        if (which.startsWith("all ")) sql = d.allRows(which.mid(4).toStdString());
        else if (which == "models") sql = d.modelList;
        else if (which == "processes") sql = d.processList;
        else if (which == "lookup") sql = d.priceLookup;
        else if (which == "summary") sql = d.monthSummary;
        else if (which == "records") sql = d.monthRecords;
        else if (which == "dated") sql = d.datedRecords;
        else sql = d.monthDetail;
        auto snap = store.query(sql, values, hints);
        return std::make_pair(describe(*snap), snap->keyed() ? QString::fromStdString(snap->keyTable()) : QString());
    };
    const auto lite = run(*sqliteStore_, sqliteDialect());
    const auto pg = run(*pgStore_, postgresDialect());
    // Both results are printed whole before the comparison, because a failing QCOMPARE on lists
    // points out only their first difference.
    if (lite.first != pg.first) {
        qWarning().noquote() << "SQLite:\n" << lite.first.join('\n') << "\nPostgreSQL:\n" << pg.first.join('\n');
    }
    QCOMPARE(pg.first, lite.first);
    QCOMPARE(pg.second, lite.second);  // the same rows can be written back
    // describe puts one line before the rows, hence the minus one.
    QCOMPARE(lite.first.size() - 1, expectedRows);
}

// Follows amounts from insertRow to the server's own arithmetic and back. The checks ask the
// server for text, so no conversion on this side can hide a rounding.
void TestPgStore::moneyIsExactOnTheServer()
{
    PgTempDb db;
    auto s = openPg(db);
    s->insertRow("单价表", kPriceCols, {T("m"), T("p"), M("2.125")});
    s->insertRow("单价表", kPriceCols, {T("m"), T("p"), M("0.1")});
    s->insertRow("单价表", kPriceCols, {T("m"), T("p"), M("0.2")});
    QCOMPARE(db.scalar("select format_type(atttypid, atttypmod) from pg_attribute "
                       "where attrelid = '信息表'::regclass and attname = '金额'"),
             QString("numeric(19,4)"));
    // The column has four decimals, so the server shows 2.125 as 2.1250; read through the snapshot
    // below it is 2.125 again, without the trailing zero.
    QCOMPARE(db.rows("select 单价::text from 单价表 order by _id"), (QStringList{"2.1250", "0.1000", "0.2000"}));
    // 2.125 + 0.1 + 0.2 is exactly 2.425 in numeric. Binary fractions would already miss it at 0.1
    // + 0.2.
    QCOMPARE(db.scalar("select sum(单价) = 2.425 from 单价表"), QString("t"));
    auto snap = s->query("select 单价 from 单价表 order by _id", {});
    QCOMPARE(snap->columns()[0].kind, FieldKind::Decimal);
    QCOMPARE(QString::fromStdString(snap->text(0, 0)), QString("2.125"));
    // A value with more decimals than the snapshot's scale is kept as its text.
    auto odd = s->query("select 1.00005::numeric as x, 'NaN'::numeric as y", {});
    // Five decimals cannot be held as whole units of a scale of 4, and NaN has no units at all.
    // Both must come through unrounded and without a failure.
    QCOMPARE(QString::fromStdString(odd->text(0, 0)), QString("1.00005"));
    QCOMPARE(QString::fromStdString(odd->text(0, 1)), QString("NaN"));
}

// updateRow takes the key, the columns to set with their new values, then the columns to check
// with the values last read; deleteRow takes the key and the check alone. The write goes through
// only if the row with that key still holds the checked values, otherwise it is a ConflictError.
void TestPgStore::writesWithTheOptimisticCheck()
{
    PgTempDb db;
    auto s = openPg(db);
    // Both rows hold the same values on purpose, so that nothing but the key tells them apart.
    const int64_t k1 = s->insertRow("员工表", kEmployeeCols, {T("甲"), T("1"), N(), N(), N(), N()});
    const int64_t k2 = s->insertRow("员工表", kEmployeeCols, {T("甲"), T("1"), N(), N(), N(), N()});
    QVERIFY(k1 > 0 && k2 > k1);
    const std::vector<std::string> names = {"姓名", "工号", "备注"};
    // Two look-alike rows: the change reaches only the one with the key.
    s->updateRow("员工表", k2, names, {T("乙"), T("2"), T("x")}, names, {T("甲"), T("1"), N()});
    QCOMPARE(db.rows("select _id, 姓名, 工号, 备注 from 员工表 order by _id"),
             (QStringList{QString("%1|甲|1|NULL").arg(k1), QString("%1|乙|2|x").arg(k2)}));
    // Another clerk changed the row since it was read: refused, nothing overwritten.
    QVERIFY_THROWS_EXCEPTION(ConflictError, s->updateRow("员工表", k2, names, {T("丙"), T("3"), N()}, names,
                                                         {T("甲"), T("1"), N()}));
    QVERIFY_THROWS_EXCEPTION(ConflictError, s->deleteRow("员工表", k2, names, {T("甲"), T("1"), N()}));
    QCOMPARE(db.scalar("select 姓名 from 员工表 where _id = " + std::to_string(k2)), QString("乙"));
    // With the values the row holds now, the delete that was refused two steps before goes
    // through.
    s->deleteRow("员工表", k2, names, {T("乙"), T("2"), T("x")});
    QCOMPARE(db.scalar("select count(*) from 员工表"), QString("1"));
    // A row deleted by another clerk can be neither changed nor deleted.
    QVERIFY_THROWS_EXCEPTION(ConflictError, s->updateRow("员工表", k2, names, {T("丙"), T("3"), N()}, names,
                                                         {T("乙"), T("2"), T("x")}));
    QVERIFY_THROWS_EXCEPTION(ConflictError, s->deleteRow("员工表", k2, names, {T("乙"), T("2"), T("x")}));
    // Money and numbers compare exactly, nulls as equal.
    const int64_t k3 = s->insertRow("信息表", kRecordCols,
                                    {T("2017-12-18"), T("甲"), N(), N(), I(120), M("1.5"), M("180"), T("")});
    const std::vector<std::string> money = {"合格数量", "单价", "金额", "型号"};
    // The checked price is off by one ten-thousandth, the smallest step of the column, and that is
    // enough to refuse. The same call with 1.5 then succeeds, although it also checks 型号, where
    // null has to match null.
    QVERIFY_THROWS_EXCEPTION(ConflictError, s->updateRow("信息表", k3, {"金额"}, {M("1")}, money,
                                                         {I(120), M("1.5001"), M("180"), N()}));
    s->updateRow("信息表", k3, {"金额"}, {M("181.125")}, money, {I(120), M("1.5"), M("180"), N()});
    QCOMPARE(db.scalar("select 金额::text from 信息表"), QString("181.1250"));
    // Through a dataset: a change made by another connection is refused.
    TADOConnection c;
    c.adoptStore(openPg(db));
    TADOQuery q("q", &c);
    q.SQL() << QString::fromStdString(postgresDialect().allRows("信息表"));
    q.Open();
    QCOMPARE(q.RecordCount(), 1);
    // Has to come after Open: the dataset still holds the former remark and checks against it in
    // Post. Changed before the Open, the row would be read with the new remark and the Post would
    // go through.
    db.exec("update 信息表 set 备注 = '别人改的'");
    q.Edit();
    q.FieldByName("备注").SetAsString("我改的");
    QVERIFY_THROWS_EXCEPTION(ConflictError, q.Post());
    // The refused Post leaves the dataset in its edit; Cancel gives up the typed text before the
    // server's value is looked at.
    q.Cancel();
    QCOMPARE(db.scalar("select 备注 from 信息表"), QString("别人改的"));
    // A statement with the wrong number of values is refused before it runs.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, s->query("select * from 信息表 where 姓名 = ?", {}));
}

void TestPgStore::eachWriteIsCommittedWhenItReturns()
{
    PgTempDb db;
    auto s = openPg(db);
    QCOMPARE(QString::fromStdString(s->query("show synchronous_commit", {})->text(0, 0)), QString("on"));
    // Even when the server's default is not to wait for the disk.
    db.exec("alter database " + db.name() + " set synchronous_commit = off");
    // A setting of the database reaches only sessions begun after it, so a second store is opened.
    // It must find "on" although the default is now "off", which means that the store sets it for
    // itself.
    auto s2 = openPg(db);
    QCOMPARE(QString::fromStdString(s2->query("show synchronous_commit", {})->text(0, 0)), QString("on"));
    const int64_t k = s2->insertRow("单价表", kPriceCols, {T("m"), T("p"), M("1")});
    // Seen at once by another connection: no transaction is left open.
    QCOMPARE(db.scalar("select count(*) from 单价表"), QString("1"));
    // (Other tests on the same server hold transactions open on purpose:
    // only this database's sessions count.)
    QCOMPARE(QString::fromStdString(s2->query("select current_setting('transaction_isolation') || "
                                              "(select count(*) from pg_stat_activity where state like 'idle in%' "
                                              "and datname = current_database())::text",
                                              {})
                                        ->text(0, 0)),
             QString("read committed0"));
    // The checked value 1 is the one just inserted; the new price is read back at once over the
    // other connection, which sees committed data only.
    s2->updateRow("单价表", k, {"单价"}, {M("2")}, {"单价"}, {M("1")});
    QCOMPARE(db.scalar("select 单价::text from 单价表"), QString("2.0000"));
}

void TestPgStore::lockHeldByAnotherClientIsWaitedForThenTold()
{
    PgTempDb db;
    // 400 ms is long enough to measure and short enough to run into twice, once for the update and
    // once for the delete below.
    auto s = openPg(db, 400);
    const int64_t k = s->insertRow("单价表", kPriceCols, {T("m"), T("p"), M("1")});
    PGconn* other = rawConnection(db.conninfo());
    QVERIFY(rawExec(other, "begin"));
    // The update takes the row's lock and, inside the open transaction, keeps it until the commit
    // further down.
    QVERIFY(rawExec(other, "update 单价表 set 单价 = 3"));
    QElapsedTimer t;
    t.start();
    try {
        s->updateRow("单价表", k, {"单价"}, {M("2")}, {"单价"}, {M("1")});
        QFAIL("the write did not wait for the lock");
    } catch (const LockTimeoutError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("另一台电脑"), e.what());
    }
    // The bound lies a little under the 400 ms to leave room for the timers' grain. A write that
    // failed at once, or after a short first try, would not reach it.
    QVERIFY2(t.elapsed() >= 350, qPrintable(QString::number(t.elapsed())));
    QVERIFY_THROWS_EXCEPTION(LockTimeoutError, s->deleteRow("单价表", k, {"单价"}, {M("1")}));
    // Once the other client has committed, the row it changed is refused.
    QVERIFY(rawExec(other, "commit"));
    // The commit has made the price 3, so a write that still expects 1 is a conflict and no longer
    // a lock. The next line names 3 as the value read and goes through.
    QVERIFY_THROWS_EXCEPTION(ConflictError, s->updateRow("单价表", k, {"单价"}, {M("2")}, {"单价"}, {M("1")}));
    s->updateRow("单价表", k, {"单价"}, {M("2")}, {"单价"}, {M("3")});
    QCOMPARE(db.scalar("select 单价::text from 单价表"), QString("2.0000"));
    // A lock released within the wait: the write goes through.
    QVERIFY(PQsendQuery(other, "begin; lock table 单价表 in exclusive mode; select pg_sleep(0.2); commit") == 1);
    // PQsendQuery returns without waiting for the server. This pause lets the other session take
    // its lock first; if the update came earlier, it would meet no lock and the elapsed time would
    // be too short.
    QTest::qWait(50);
    t.restart();
    s->updateRow("单价表", k, {"单价"}, {M("4")}, {"单价"}, {M("2")});
    // Of the 200 ms the lock is held about 150 remain after the pause. The whole lies inside the
    // store's 400 ms, so the write waits and succeeds.
    QVERIFY2(t.elapsed() >= 100, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(db.scalar("select 单价::text from 单价表"), QString("4.0000"));
    while (PGresult* r = PQgetResult(other)) PQclear(r);
    PQfinish(other);
}

void TestPgStore::lockWaitIsToldAndTheStatementSentOnce_data()
{
    // The other client's lock, what it does before it commits, the store's
    // statement, and then the table's 单价 values.
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("otherChange");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("conflict");  // "conflict": the retried write meets the other's change
    QTest::addColumn<QString>("prices");
    // The row starts at 1 and the other client changes nothing, so after the wait the check still
    // holds and the price becomes 2.
    QTest::newRow("change under a row lock") << "select * from 单价表 for update" << "" << "update" << ""
                                             << "2.0000";
    QTest::newRow("delete under a row lock") << "select * from 单价表 for update" << "" << "delete" << "" << "";
    // A lock in share mode lets others read but not write, so the insert waits. Its row must
    // appear once: sent twice with effect, it would show 5.0000 twice.
    QTest::newRow("add under a table lock") << "lock table 单价表 in share mode" << "" << "insert" << ""
                                            << "1.0000,5.0000";
    // Access exclusive is the one table lock that holds up a plain select, so the read needs it to
    // have anything to wait for.
    QTest::newRow("read under an exclusive table lock") << "lock table 单价表 in access exclusive mode" << ""
                                                        << "select" << "" << "1.0000";
    // The other client commits 3 while the update waits. The update expects 1, so once it gets the
    // lock it must be refused and the 3 stay.
    QTest::newRow("the row changed while waiting")
        << "select * from 单价表 for update" << "update 单价表 set 单价 = 3" << "update" << "conflict" << "3.0000";
    QTest::newRow("the row deleted while waiting")
        << "select * from 单价表 for update" << "delete from 单价表" << "delete" << "conflict" << "";
}

// A write (or read) that meets another client's lock tells the hook once,
// waits, and goes on when the lock comes free: the statement, sent again
// after the short first wait, runs once, with its optimistic check.
void TestPgStore::lockWaitIsToldAndTheStatementSentOnce()
{
    QFETCH(QString, lock);
    QFETCH(QString, otherChange);
    QFETCH(QString, statement);
    QFETCH(QString, conflict);
    QFETCH(QString, prices);
    PgTempDb db;
    auto s = openPg(db);
    const int64_t k = s->insertRow("单价表", kPriceCols, {T("m"), T("p"), M("1")});
    HookLog hook;
    {
        OtherClientLock other(db.conninfo(), lock.toStdString());
        // The release is arranged before the statement starts, since the statement then blocks
        // this thread until the lock is free.
        other.releaseAfter(400, otherChange.toStdString());
        QElapsedTimer t;
        t.start();
        try {
            if (statement == "update") s->updateRow("单价表", k, {"单价"}, {M("2")}, {"单价"}, {M("1")});
            if (statement == "delete") s->deleteRow("单价表", k, {"单价"}, {M("1")});
            if (statement == "insert") s->insertRow("单价表", kPriceCols, {T("n"), T("p"), M("5")});
            if (statement == "select") QCOMPARE(s->query("select 单价 from 单价表", {})->rowCount(), size_t(1));
            // Reached only when the statement went through; the handler below is the other
            // outcome. Between them each data row accepts just the ending it names.
            QVERIFY2(conflict.isEmpty(), "the write went over the other client's change");
        } catch (const ConflictError&) {
            QVERIFY2(!conflict.isEmpty(), "refused as a conflict");
        }
        QVERIFY2(t.elapsed() >= 300, qPrintable(QString::number(t.elapsed())));
        QVERIFY(other.released(2000));
    }
    // Checked after the wait is over: one begin and one end, however often the statement was sent.
    QCOMPARE(hook.begins, 1);
    QCOMPARE(hook.ends, 1);
    QCOMPARE(db.rows("select 单价::text from 单价表 order by _id").join(','), prices);
    // Back to the short first wait; a statement that meets no lock is not told.
    QCOMPARE(QString::fromStdString(s->query("show lock_timeout", {})->text(0, 0)), QString("100ms"));
    // No one holds a lock now, so the insert must pass without a word to the hook and both
    // counters stay at 1.
    s->insertRow("单价表", kPriceCols, {T("q"), T("p"), M("7")});
    QCOMPARE(hook.begins, 1);
    QCOMPARE(hook.ends, 1);
}

// Held longer than the store waits: the write fails after the whole wait
// (not the short first one), the hook hears the wait begin and end, and
// nothing is written; the session is not left in a transaction.
void TestPgStore::lockWaitGivesUpAfterTheWholeWait()
{
    PgTempDb db;
    auto s = openPg(db, 1500);
    const int64_t k = s->insertRow("单价表", kPriceCols, {T("m"), T("p"), M("1")});
    HookLog hook;
    {
        OtherClientLock rowLock(db.conninfo(), "select * from 单价表 for update");
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(LockTimeoutError, s->updateRow("单价表", k, {"单价"}, {M("2")}, {"单价"}, {M("1")}));
        // The lower bound is far above the 100 ms of the first wait, so giving up there would be
        // seen. The upper bound lies below the default of 5000 ms, so the 1500 given to the store
        // must be in use.
        QVERIFY2(t.elapsed() >= 1400 && t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(hook.begins, 1);
        QCOMPARE(hook.ends, 1);
    }
    {
        OtherClientLock tableLock(db.conninfo(), "lock table 单价表 in share mode");
        QVERIFY_THROWS_EXCEPTION(LockTimeoutError, s->insertRow("单价表", kPriceCols, {T("n"), T("p"), M("5")}));
        // The same log goes on counting, hence 2: one wait for the row lock and one for the table
        // lock, each told as ended even though it failed.
        QCOMPARE(hook.begins, 2);
        QCOMPARE(hook.ends, 2);
    }
    QCOMPARE(db.rows("select 型号, 单价::text from 单价表 order by _id"), QStringList{"m|1.0000"});
    // All states of the program's sessions are joined into one text. Exactly "idle" therefore
    // means one session and no transaction; a second session or an open transaction would make the
    // text longer.
    QCOMPARE(db.scalar("select string_agg(state, ',') from pg_stat_activity where application_name = 'quenlow' "
                       "and datname = current_database()"),
             QString("idle"));  // no transaction left open
    QCOMPARE(QString::fromStdString(s->query("show lock_timeout", {})->text(0, 0)), QString("100ms"));
    // The same store writes again after two waits that ran out, with the row still at the price it
    // first had.
    s->updateRow("单价表", k, {"单价"}, {M("2")}, {"单价"}, {M("1")});
    QCOMPARE(db.scalar("select 单价::text from 单价表"), QString("2.0000"));
}

void TestPgStore::readOnlyDatabaseOrRole_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("role that may only read") << "role";
    QTest::newRow("read-only database") << "database";
}

// Opened for viewing only, and every write refused as read-only with
// nothing written; the superuser's store on the same database writes.
void TestPgStore::readOnlyDatabaseOrRole()
{
    QFETCH(QString, how);
    PgTempDb db;
    // This store lives only for the one statement and is closed before the rights or the default
    // change, so the row is written while writing is still allowed.
    const int64_t k = openPg(db)->insertRow("员工表", kEmployeeCols, {T("张三"), T("1"), N(), T("2"), N(), N()});
    std::string conninfo = db.conninfo();
    if (how == "role") conninfo = db.readOnlyConninfo();
    else db.exec("alter database " + db.name() + " set default_transaction_read_only = on");
    // Opened after the change on purpose, because the read-only default applies to new sessions.
    // In the case of the role, it is the login in conninfo that decides.
    auto s = openPgStore(conninfo);
    QVERIFY(s->readOnly());
    QCOMPARE(s->query("select 姓名 from 员工表", {})->text(0, 0), std::string("张三"));
    QVERIFY_THROWS_EXCEPTION(ReadOnlyError, s->insertRow("员工表", kEmployeeCols, {T("李四"), N(), N(), N(), N(), N()}));
    QVERIFY_THROWS_EXCEPTION(ReadOnlyError, s->updateRow("员工表", k, {"姓名"}, {T("王五")}, {"姓名"}, {T("张三")}));
    QVERIFY_THROWS_EXCEPTION(ReadOnlyError, s->deleteRow("员工表", k, {"姓名"}, {T("张三")}));
    QCOMPARE(db.rows("select _id, 姓名 from 员工表"), QStringList{QString::number(k) + "|张三"});
    // A read refused for its rights is no read-only database.
    if (how == "role") {
        // Takes from the role the right to read one table. The server refuses that read, and the
        // store must tell it as a plain DatabaseError; told as read-only, it would hide that a
        // right is missing.
        db.exec("revoke select on 单价表 from " + db.name() + "_ro");
        try {
            s->query("select * from 单价表", {});
            QFAIL("a read without the right succeeded");
        } catch (const ReadOnlyError&) {
            QFAIL("a refused read told as a read-only database");
        } catch (const DatabaseError&) {
        }
    } else {
        // Without the reset the check at the end would open a read-only database in this case too.
        db.exec("alter database " + db.name() + " reset default_transaction_read_only");
    }
    QVERIFY(!openPg(db)->readOnly());
}

// The session ended by the server (an administrator, a restart): the
// next read or write connects again and goes through, once.
void TestPgStore::lostSessionIsMadeAgain()
{
    PgTempDb db;
    auto s = openPg(db);
    s->insertRow("单价表", kPriceCols, {T("m"), T("p"), M("1")});
    // Ends the sessions that carry the program's name in this database. The connection that runs
    // it has to go by another name, or it would end itself.
    auto killOurs = [&] {
        db.exec("select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'quenlow' "
                "and datname = current_database()");
    };
    killOurs();
    // The store learns of the lost session only when it sends this. The count of 2 afterwards
    // shows that the row was neither lost nor added twice by the second try.
    s->insertRow("单价表", kPriceCols, {T("n"), T("p"), M("2")});
    QCOMPARE(db.scalar("select count(*) from 单价表"), QString("2"));
    killOurs();
    QCOMPARE(s->query("select * from 单价表", {})->rowCount(), size_t(2));
    killOurs();
    const int64_t k = s->query("select _id from 单价表 where 型号 = 'n'", {})->key(0);
    killOurs();
    // The retried update still carries its check: the price must be 2 for the 3 to be written. The
    // delete after it then expects 3, so it would fail if this update had been lost.
    s->updateRow("单价表", k, {"单价"}, {M("3")}, {"单价"}, {M("2")});
    killOurs();
    s->deleteRow("单价表", k, {"单价"}, {M("3")});
    QCOMPARE(db.rows("select 型号, 单价::text from 单价表 order by _id"), QStringList{"m|1.0000"});
    // The session's settings again: the short first wait for a lock.
    QCOMPARE(QString::fromStdString(s->query("show lock_timeout", {})->text(0, 0)), QString("100ms"));
}

// Writes the server turns into nothing, or that change more than the one
// row, are failures; a statement the server cancels is told as cancelled,
// not as a lock; a role that may add rows but not draw keys still adds.
void TestPgStore::writesThatDoNotChangeOneRowFail()
{
    PgTempDb db;
    auto s = openPg(db);
    // A before-row trigger that returns null makes PostgreSQL skip the row without an error. The
    // statement succeeds and changes nothing, so the store can notice it only from what comes
    // back.
    db.exec("create function skip_row() returns trigger language plpgsql as $$ begin return null; end $$");
    db.exec("create trigger skip before insert or update or delete on 员工表 for each row execute function skip_row()");
    try {
        s->insertRow("员工表", kEmployeeCols, {T("张三"), N(), N(), N(), N(), N()});
        QFAIL("an insert that added nothing succeeded");
    } catch (const ConflictError&) {
        QFAIL("told as a conflict");
    } catch (const DatabaseError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("没有添加"), e.what());
    }
    db.exec("drop trigger skip on 员工表");
    const int64_t k = s->insertRow("员工表", kEmployeeCols, {T("张三"), N(), N(), N(), N(), N()});
    // The primary key has to go first, or the server would refuse the second row with the same
    // _id. After that one key stands for two rows.
    db.exec("alter table 员工表 drop constraint 员工表_pkey");
    db.exec("insert into 员工表 (_id, 姓名) values (" + std::to_string(k) + ", '影子')");
    // With no columns to check, the key alone decides and meets both rows, which must be a failure
    // and not a double delete.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, s->deleteRow("员工表", k, {}, {}));

    QCOMPARE(s->query("set statement_timeout = 50", {})->rowCount(), size_t(0));
    try {
        // The sleep of one second runs well past the limit of 50 ms, so the server itself cancels
        // the statement. No lock is involved, and the message has to say so.
        s->query("select pg_sleep(1)", {});
        QFAIL("a cancelled statement succeeded");
    } catch (const LockTimeoutError&) {
        QFAIL("a cancelled statement told as a lock");
    } catch (const StatementCancelledError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("取消"), e.what());
    }
    // The limit belongs to the session and would go on cutting the store's later statements.
    QCOMPARE(s->query("set statement_timeout = 0", {})->rowCount(), size_t(0));

    db.exec("revoke all on all sequences in schema public from " + qu::test::pgServer().passwordUser);
    auto clerk = openPgStore(db.tcpConninfo(std::stoi(qu::test::pgServer().port)));
    // The key handed back must be the stored one, although the rights on the sequences have been
    // withdrawn.
    const int64_t added = clerk->insertRow("单价表", kPriceCols, {T("x"), T("y"), M("1")});
    QCOMPARE(db.scalar("select _id from 单价表 where 型号 = 'x'"), QString::number(added));
}

void TestPgStore::connectionStringRules_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("mentions");
    // A password can stand in the string in four ways: as a keyword, quoted with a blank inside,
    // before the @ of a URI, or as a URI parameter. Each must be refused with a pointer to the
    // password file.
    QTest::newRow("password keyword") << "host=h dbname=d user=u password=s3cr3t-word" << "密码文件";
    QTest::newRow("quoted password") << "host=h password='s3cr3t word' dbname=d" << "密码文件";
    QTest::newRow("password in a URI") << "postgresql://u:s3cr3t-word@h/d" << "密码文件";
    QTest::newRow("password parameter of a URI") << "postgresql://u@h/d?password=s3cr3t-word" << "密码文件";
    // This row has a quote that is never closed, the next one an unknown keyword. The word to be
    // kept out of the message stands in the unreadable part, just where an error that quotes its
    // input would repeat it.
    QTest::newRow("unreadable") << "host=h dbname='s3cr3t-word" << "无法识别";
    QTest::newRow("unknown keyword") << "host=h colour=s3cr3t-word" << "无法识别";
}

void TestPgStore::connectionStringRules()
{
    QFETCH(QString, conninfo);
    QFETCH(QString, mentions);
    try {
        // Every row must be refused for its text, and the message checked below speaks of the
        // string itself and not of a server that could not be reached.
        openPgStore(conninfo.toStdString());
        QFAIL("accepted");
    } catch (const DatabaseError& e) {
        const QString msg = QString::fromUtf8(e.what());
        QVERIFY2(msg.contains(mentions), qPrintable(msg));
        QVERIFY2(!msg.contains("s3cr3t"), qPrintable(msg));  // never shown
    }
    // The description of a connection is shown to people as well, so it is held to the same rule,
    // also for strings that cannot be parsed.
    QVERIFY(!QString::fromStdString(describeConnection(conninfo.toStdString())).contains("s3cr3t"));
}

void TestPgStore::loginFailuresNameTheProblem()
{
    const auto& server = qu::test::pgServer();
    PgTempDb db;
    QTemporaryDir tmp;
    const QString passfile = tmp.filePath("pgpass");
    auto writePassfile = [&](const std::string& password) {
        QFile f(passfile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One line of a libpq password file: host, port, database, user and password, with * for
        // any of the first three.
        f.write(QByteArray::fromStdString("*:*:*:" + server.passwordUser + ":" + password + "\n"));
        f.close();
        // On Unix, libpq ignores a password file that the group or others may read, so the rights
        // are narrowed to the owner. Without this the first login would fail for want of a
        // password.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    };
    const std::string conninfo = "host=" + server.socketDir + " port=" + server.port + " dbname=" + db.name() +
                                 " user=" + server.passwordUser + " passfile=" + passfile.toStdString();
    // The right password goes first: the login that follows proves that the file is found and
    // read, so the later refusal can come only from the changed password.
    writePassfile(server.password);
    {
        auto s = openPgStore(conninfo);
        QCOMPARE(s->query("select * from 单价表", {})->rowCount(), size_t(0));
    }
    writePassfile("wrong-s3cr3t");
    try {
        openPgStore(conninfo);
        QFAIL("a wrong password was accepted");
    } catch (const DatabaseError& e) {
        const QString msg = QString::fromUtf8(e.what());
        // The message has to keep the server's own reason and add the password file and the
        // database, but must not repeat the password tried.
        QVERIFY2(msg.contains("password authentication failed"), qPrintable(msg));
        QVERIFY2(msg.contains("密码文件"), qPrintable(msg));
        QVERIFY2(msg.contains(QString::fromStdString(db.name())), qPrintable(msg));
        QVERIFY2(!msg.contains("s3cr3t"), qPrintable(msg));
    }
    try {
        // libpq takes a host that begins with a slash as the directory of a Unix socket. Nothing
        // listens there, so the failure comes without a wait for the network, and the message must
        // name place, port and database.
        openPgStore("host=/nonexistent-socket-dir port=5999 dbname=werk");
        QFAIL("an unreachable server was accepted");
    } catch (const DatabaseError& e) {
        const QString msg = QString::fromUtf8(e.what());
        QVERIFY2(msg.contains("/nonexistent-socket-dir:5999") && msg.contains("werk"), qPrintable(msg));
    }
    try {
        // Here the server answers and only the database is missing, so the message must name that
        // database.
        openPgStore("host=" + server.socketDir + " port=" + server.port + " user=quenlow_test dbname=no_such_db");
        QFAIL("a missing database was accepted");
    } catch (const DatabaseError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("no_such_db"), e.what());
    }
}

void TestPgStore::tableWithoutKeyIsRefused()
{
    // The argument false leaves the program's tables out, so the next line can create 单价表 itself,
    // without _id.
    PgTempDb db(false);
    db.exec("create table 单价表 (型号 text, 工序 text, 单价 numeric(19,4))");
    try {
        // The refusal comes on opening, before any row is shown, since rows without a key could
        // not be told apart when written back.
        openPg(db);
        QFAIL("a table without its key column was accepted");
    } catch (const DatabaseError& e) {
        const QString msg = QString::fromUtf8(e.what());
        QVERIFY2(msg.contains("单价表") && msg.contains("_id"), qPrintable(msg));
    }
}

// A second copy of the program on another PC: appends rows one post at a
// time and raises a shared counter row by one each time, re-reading it when
// the other copy got there first.
static int clerkWorker(const QString& conninfo, int count, const QString& name)
{
    // Runs in a process of its own, outside Qt Test, so it reports through its exit code and its
    // output. An exception that is not caught inside ends in the handler at the bottom and gives
    // exit code 1.
    try {
        TADOConnection c;
        c.adoptStore(openPgStore(conninfo.toStdString()));
        TADOQuery q("q", &c);
        q.SQL().append(QString::fromStdString(postgresDialect().allRows("信息表")));
        q.Open();
        TADOQuery counter("counter", &c);
        counter.SQL().append("select * from 员工表 where 姓名 = '计数'");
        int conflicts = 0;
        for (int i = 0; i < count; ++i) {
            q.Append();
            q.FieldByName("日期").SetAsString("2017-12-18");
            q.FieldByName("姓名").SetAsString(name);
            q.FieldByName("合格数量").SetAsString("1");
            // A small amount whose sum is easy to check: 400 posts of 0.001 make 0.4 exactly.
            q.FieldByName("金额").SetAsString("0.001");
            q.FieldByName("备注").SetAsString(name + QString::number(i));
            q.Post();
            for (;;) {
                // Closing and opening reads the counter afresh on every turn. With the old value
                // kept, each further Post would be checked against it and refused again, and the
                // loop would not end.
                counter.Close();
                counter.Open();
                counter.Edit();
                counter.FieldByName("工号").SetAsString(QString::number(counter.FieldByName("工号").AsString().toInt() + 1));
                try {
                    counter.Post();
                    break;
                } catch (const ConflictError&) {
                    // Leaves the edit before the next turn closes the dataset. The raise is worked
                    // out anew from the value the other copy wrote.
                    counter.Cancel();
                    ++conflicts;
                }
            }
        }
        // The parent turns the whole output into a number, so nothing else may be printed here.
        std::printf("%d\n", conflicts);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "worker failed: %s\n", e.what());
        return 1;
    }
}

void TestPgStore::twoProcessesAtOnce()
{
    PgTempDb db;
    db.exec("insert into 员工表 (姓名, 工号) values ('计数', '0')");
    const int perProcess = 200;
    QProcess a, b;
    // Starts this same program again; main sees the --clerk-worker argument and runs clerkWorker
    // in place of the tests. Both are started before either is waited for, so that their writes
    // overlap.
    const QString self = QCoreApplication::applicationFilePath();
    const QString conninfo = QString::fromStdString(db.conninfo());
    a.start(self, {"--clerk-worker", conninfo, QString::number(perProcess), "A"});
    b.start(self, {"--clerk-worker", conninfo, QString::number(perProcess), "B"});
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
    QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
    // Nothing lost: every record of both, and every raise of the counter,
    // although the two copies wrote over each other's reads.
    QCOMPARE(db.scalar("select count(*) from 信息表 where 姓名='A'"), QString::number(perProcess));
    QCOMPARE(db.scalar("select count(*) from 信息表 where 姓名='B'"), QString::number(perProcess));
    // The remarks run from A0 to A199 and from B0 to B199, so 400 different ones mean that no post
    // was lost or overwritten.
    QCOMPARE(db.scalar("select count(distinct 备注) from 信息表"), QString::number(2 * perProcess));
    QCOMPARE(db.scalar("select sum(金额)::text from 信息表"), QString("0.4000"));
    // Each copy raises the counter 200 times, from 0 to 400 in all. If both had read the same
    // number and both had written it back raised by one, the result would be lower.
    QCOMPARE(db.scalar("select 工号 from 员工表 where 姓名 = '计数'"), QString::number(2 * perProcess));
    const int conflicts = a.readAllStandardOutput().trimmed().toInt() + b.readAllStandardOutput().trimmed().toInt();
    // The number of conflicts depends on how the two happen to meet, so it is printed and not
    // checked.
    qInfo("changes refused as made by the other copy: %d", conflicts);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Looked at before Qt Test gets the arguments, since it would not know this one. The five are
    // the program, the flag, the connection string, the count and the name, as twoProcessesAtOnce
    // passes them.
    if (argc == 5 && QByteArray(argv[1]) == "--clerk-worker")
        return clerkWorker(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    TestPgStore t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_pg_store.moc"
