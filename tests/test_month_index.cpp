// The month's records as a range of 日期 an index serves: the bounds of
// "begins with" checked against the plain rule, the index made by
// quenlow-db init and added by the program to a file that lacks it, and the
// summary statement's plan using it.
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <random>
#include <string>
#include <sys/mount.h>
#include <vector>

#include "app/unit1.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/day_totals.h"
#include "data/dialect.h"
#include "data/schema.h"
#include "data/store.h"
#include "data/unit2.h"
#include "tests/testsupport.h"
#include "tests/tool_runner.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

// The rows of a statement on its own connection to `path`, cells joined by '|'.
QStringList rowsOf(const QString& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("cannot open")};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        rows << QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            rows << cells.join('|');
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

const char* const kIndexes =
    "select name from sqlite_master where type = 'index' and tbl_name = '信息表' order by name";
const QStringList kAllIndexes{QStringLiteral("信息表_姓名_日期"), QStringLiteral("信息表_日期"),
                              QStringLiteral("信息表_日期_姓名_金额")};
// The summary seeks the month's range in the index that holds every column
// it reads.
const QString kSummaryPlan = QStringLiteral("USING COVERING INDEX 信息表_日期_姓名_金额 (日期>? AND 日期<?)");

// The plan of the month summary, its two bounds bound as literals.
QString summaryPlan(const QString& path)
{
    // The amount's sum is the store's own function, unknown to a plain
    // connection; the plan does not depend on it.
    std::string sql = test::withPlainSums(sqliteDialect().monthSummary);
    for (const char* bound : {"'2017-01'", "'2017-02'"})
        sql.replace(sql.find('?'), 1, bound);
    return rowsOf(path, "explain query plan " + sql).join('\n');
}

// The plan of one summary row's detail: its bounds, year-month and name.
QString detailPlan(const QString& path)
{
    std::string sql = sqliteDialect().monthDetail;
    for (const char* value : {"'2017-01'", "'2017-02'", "'2017-01'", "'王芳'"})
        sql.replace(sql.find('?'), 1, value);
    return rowsOf(path, "explain query plan " + sql).join('\n');
}

// A copy of a test database (its log folded in first), seen through a
// read-only mount of its folder: even root cannot write it there. Copied
// by a child (cp), since closing a descriptor of the file in this process
// would drop the locks of its other connections.
class ReadOnlyCopy {
public:
    explicit ReadOnlyCopy(TempDb& db)
    {
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        QDir(source_.path()).mkpath(QStringLiteral("db"));
        QDir(view_.path()).mkpath(QStringLiteral("db"));
        copied_ = QProcess::execute(QStringLiteral("cp"), {db.path(), source_.path() + "/db/db.mdb"}) == 0;
        const QByteArray from = QFile::encodeName(source_.path() + "/db"), to = QFile::encodeName(view_.path() + "/db");
        mounted_ = copied_ && ::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) == 0;
        readOnly_ = mounted_ && ::mount(nullptr, to.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyCopy()
    {
        if (mounted_) ::umount2(QFile::encodeName(view_.path() + "/db").constData(), MNT_DETACH);
    }
    bool ready() const { return readOnly_; }
    QString path() const { return view_.path() + "/db/db.mdb"; }
    // The copy's own file, written nowhere else.
    QString writablePath() const { return source_.path() + "/db/db.mdb"; }

private:
    QTemporaryDir source_, view_;
    bool copied_ = false, mounted_ = false, readOnly_ = false;
};

// Whether the program's open would take the file's wage tables (their
// triggers included).
bool checkWageTablesAccepts(Store& store)
{
    try {
        checkWageTables(store, QStringLiteral("db.mdb"));
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}

}  // namespace

class TestMonthIndex : public QObject {
    Q_OBJECT

private slots:
    void beginsWithRangeIsThePlainRule();
    void initCreatesTheIndex();
    void programAddsTheIndexOnceAndQuietly();
    void summaryTotalsTheSameThroughTheIndex();
    void dayTotalsFollowEveryWriter_data();
    void dayTotalsFollowEveryWriter();
    void filesThatDoNotKeepDayTotals();
    void initAndCopyMakeTheDayTotals();
    void monthTotalsServeTheMonthsWithoutMarks();
};

// Every text of a set of tricky ones lies between the bounds exactly when it
// begins with the prefix, texts compared by their bytes as SQLite does.
void TestMonthIndex::beginsWithRangeIsThePlainRule()
{
    const std::vector<std::string> texts = {
        "", "2017", "2017-0", "2017-01", "2017-01-05", "2017-01x", "2017-010", "2017-02", "2017-02-01",
        "2017-1", "2017-10-01", "2017-11", "2017/01/05", " 2017-01-05", "2016-12-31", "2017-01\xf4\x8f\xbf\xbf",
        "2017-01\x7f", "年2017", "2017-0１", "王", "王芳", "王芳芳", "王%芳", "王_芳", "王x芳", "玌",
        "a\xdf\xbf", "a\xe0\xa0\x80", "\xed\x9f\xbf" "z", "\xee\x80\x80", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf" "a"};
    const std::vector<std::string> prefixes = {"2017-01", "2017-1", "2017-0", "2017", "王芳", "王%芳", "a\xdf\xbf",
                                               "\xed\x9f\xbf", "\xf4\x8f\xbf\xbf", "2017-01\xf4\x8f\xbf\xbf"};
    for (const std::string& prefix : prefixes) {
        const auto [lower, upper] = beginsWithRange(prefix);
        QCOMPARE(lower, prefix);
        for (const std::string& t : texts) {
            const bool inRange = lower <= t && t < upper;
            const bool begins = t.compare(0, prefix.size(), prefix) == 0;
            if (inRange != begins)
                QFAIL(qPrintable(QStringLiteral("%1 in range of %2: %3")
                                     .arg(QString::fromStdString(t), QString::fromStdString(prefix))
                                     .arg(inRange)));
        }
    }
    // Nothing begins with the empty prefix in this use: empty bounds.
    QCOMPARE(beginsWithRange("").first, std::string());
    QCOMPARE(beginsWithRange("").second, std::string());
}

// quenlow-db init makes the indexes on 日期, on 姓名 and 日期, and on 日期,
// 姓名 and 金额; the summary reads the last alone, without the table.
void TestMonthIndex::initCreatesTheIndex()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const qu::test::RunResult r = qu::test::runTool({QStringLiteral("init"), tmp.path()}, tmp.path());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString path = tmp.filePath(QStringLiteral("db/db.mdb"));
    QCOMPARE(rowsOf(path, kIndexes), kAllIndexes);
    QVERIFY2(summaryPlan(path).contains(kSummaryPlan), qPrintable(summaryPlan(path)));
}

// A file made without the indexes (on 日期 for the month's summary, on 姓名
// and 日期 for one row's detail) gets them when the program opens it,
// without a word; the next start finds them there and adds nothing.
void TestMonthIndex::programAddsTheIndexOnceAndQuietly()
{
    TempDb db;
    QCOMPARE(db.rows(kIndexes), QStringList{});
    QVERIFY(!summaryPlan(db.path()).contains(QStringLiteral("USING INDEX")));
    for (int start = 0; start < 2; ++start) {
        RunningProgram app(db);
        QVERIFY(app.started());
        QVERIFY(app.boxes().shown.empty());
        QCOMPARE(db.rows(kIndexes), kAllIndexes);
    }
    QVERIFY2(summaryPlan(db.path()).contains(kSummaryPlan), qPrintable(summaryPlan(db.path())));
    // The detail seeks the name's month and sorts nothing.
    const QString plan = detailPlan(db.path());
    QVERIFY2(plan.contains(QStringLiteral("USING INDEX 信息表_姓名_日期 (姓名=? AND 日期>? AND 日期<?)")) &&
                 !plan.contains(QStringLiteral("TEMP B-TREE")),
             qPrintable(plan));
}

namespace {

// The rows of a summary statement of the month beginning with `prefix`,
// through the program's connection: 年月|姓名|总金额 as the dataset reads
// them, the amount as a decimal of four places or, with `stored`, as the
// stored value's own text and type. Without a statement, the one the
// store gives for the file.
QStringList summaryRows(const QString& path, const std::string& sql, const std::string& prefix, bool stored)
{
    TADOConnection connection;
    connection.open(path);
    TADOQuery q(QStringLiteral("ADOQuery3_tongji"), &connection);
    q.SQL().append(QString::fromStdString(sql.empty() ? connection.store().dialect().monthSummary : sql));
    const auto [lower, upper] = beginsWithRange(prefix);
    q.setParameters(QStringList{QString::fromStdString(lower), QString::fromStdString(upper)});
    if (!stored) q.setKindHint(QStringLiteral("总金额"), FieldKind::Decimal, schema::kDecimalScale);
    q.Open();
    QStringList rows;
    for (q.First(); !q.Eof(); q.Next()) {
        const TField& total = q.FieldByName(QStringLiteral("总金额"));
        QString amount = total.IsNull() ? QStringLiteral("∅") : total.AsString();
        if (stored && !total.IsNull()) amount += u'/' + QString::number(int(total.AsValue().type));
        rows << q.FieldByName(QStringLiteral("年月")).AsString() + u'|' +
                    (q.FieldByName(QStringLiteral("姓名")).IsNull() ? QStringLiteral("∅")
                                                                   : q.FieldByName(QStringLiteral("姓名")).AsString()) +
                    u'|' + amount;
    }
    return rows;
}

}  // namespace

// The summary gives exactly the rows and the totals of the plain grouping,
// with the covering index and without it: amounts stored as integers,
// reals and texts (some unreadable), null names and amounts, names that
// differ only by trailing blanks, dates that give no year-month (their own
// group, null 年月) or another month than their text (a time zone), a
// time of hour 24, totals beyond 64 bits, summed exactly in
// ten-thousandths; and a few thousand random rows of such values.
void TestMonthIndex::summaryTotalsTheSameThroughTheIndex()
{
    TempDb db;
    db.exec("insert into 信息表 (日期, 姓名, 金额) values "
            "('2017-01-05', '王芳', 0.1), ('2017-01-06', '王芳', 0.2), ('2017-01-31', '王芳', 2), "
            "('2017-01-05', '李四', 12.3456), ('2017-01-05', '李四', '7.5'), ('2017-01-07', '李四', 'abc'), "
            "('2017-01-05', NULL, 1), ('2017-01-09', NULL, NULL), ('2017-01-5', '王芳', 100), "
            "('2017-01', '王芳', 1000), ('2017-01-08 10:00', '李四', 0.0001), ('2017-02-01', '王芳', 5), "
            "('2016-12-31', '王芳', 7)");
    const QStringList expected{QStringLiteral("2017-01|∅|1"), QStringLiteral("2017-01|李四|19.8457"),
                               QStringLiteral("2017-01|王芳|2.3"), QStringLiteral("|王芳|1100")};
    const std::string& summary = sqliteDialect().monthSummary;
    auto check = [&](const char* what, const QStringList& first) {
        for (bool covering : {true, false}) {
            db.exec(covering ? sqliteDialect().summaryIndex : "drop index if exists 信息表_日期_姓名_金额");
            const QString plan = summaryPlan(db.path());
            if (plan.contains(QStringLiteral("COVERING INDEX")) != covering)
                QTest::qFail(qPrintable(plan), __FILE__, __LINE__);
            for (bool stored : {false, true}) {
                const QStringList plain = summaryRows(db.path(), test::rowByRowMonthSummary(), "2017-01", stored);
                if (!first.isEmpty() && !stored && plain != first)
                    QTest::qFail(qPrintable(QStringLiteral("%1: %2").arg(what, plain.join(u' '))), __FILE__, __LINE__);
                const QStringList got = summaryRows(db.path(), summary, "2017-01", stored);
                if (got != plain)
                    QTest::qFail(qPrintable(QStringLiteral("%1, covering %2:\n%3\nplain grouping:\n%4")
                                                .arg(what)
                                                .arg(covering)
                                                .arg(got.join(u'\n'), plain.join(u'\n'))),
                                 __FILE__, __LINE__);
            }
        }
    };
    check("the small set", expected);
    if (QTest::currentTestFailed()) return;

    // Another month by its time zone, hour 24 (kept in its month); a total of 1.8e19
    // ten-thousandths in one day, beyond 64 bits, in ('王芳 ') and out of
    // ('赵六') the partial sums.
    db.exec("insert into 信息表 (日期, 姓名, 金额) values "
            "('2017-01-01 01:00+05:00', '王芳', 3), ('2017-01-31 23:00-05:00', '王芳', 4), "
            "('2017-01-31 24:00', '李四', 5), ('2017-01-10', '王芳 ', 900000000000000), "
            "('2017-01-10', '王芳 ', 900000000000000), ('2017-01-10', '王芳 ', -0.0001), "
            "('2017-01-11', '赵六', 900000000000000), ('2017-01-12', '赵六', 900000000000000), "
            "('2017-01-13', '赵六', '-1.5'), ('2017-01-14', ' 王芳', ''), ('2017-01-15', '', 0.3), "
            "('2017-01-15T08:30:00Z', '李四', 1e-5), ('2017-01-16', '李四', X'00')");
    check("the awkward rows", {});
    const QStringList big = summaryRows(db.path(), summary, "2017-01", false);
    QVERIFY2(big.contains(QStringLiteral("2017-01|王芳 |1799999999999999.9999")) &&
                 big.contains(QStringLiteral("2017-01|赵六|1799999999999998.5")) &&
                 big.contains(QStringLiteral("2016-12|王芳|3")),
             qPrintable(big.join(u' ')));
    if (QTest::currentTestFailed()) return;

    // Random rows over such dates, names and amounts.
    const char* dates[] = {"'2017-01-0' || (1 + abs(random()) % 9)", "'2017-01-1' || (abs(random()) % 10)",
                           "'2017-01-3' || (abs(random()) % 3)", "'2017-01-' || (abs(random()) % 40)",
                           "'2017-01-01 0' || (abs(random()) % 10) || ':00+0' || (abs(random()) % 10) || ':00'",
                           "'2017-01'", "'2017-01-31 2' || (abs(random()) % 6) || ':00'"};
    const char* names[] = {"'王芳'", "'王芳 '", "NULL", "'李四'", "''", "'张' || (abs(random()) % 3)"};
    const char* amounts[] = {"abs(random()) % 1000", "(abs(random()) % 1000000) / 10000.0", "NULL",
                             "'' || ((abs(random()) % 2000000) - 1000000) / 100.0", "'x'", "0.1"};
    for (const char* d : dates)
        for (const char* n : names)
            for (const char* a : amounts)
                db.exec(std::string("insert into 信息表 (日期, 姓名, 金额) select ") + d + ", " + n + ", " + a +
                        " from (select 1 union all select 2 union all select 3 union all select 4 "
                        "union all select 5 union all select 6 union all select 7 union all select 8)");
    check("random rows", {});
}

namespace {

// Where the day totals are checked: months, a year, the beginning of some
// days, and a range that holds nothing.
const std::vector<std::string> kPrefixes = {"2017-01", "2017-02", "2017-03", "2017",
                                            "2017-01-1", "2018", "2017-0１"};

// The summary the store gives for the file against the plain grouping of
// every row, for each prefix, the amounts as shown and as stored: empty
// when they agree, else what differs.
QString summaryMismatch(const QString& path)
{
    for (const std::string& prefix : kPrefixes)
        for (bool stored : {false, true}) {
            const QStringList plain = summaryRows(path, test::rowByRowMonthSummary(), prefix, stored);
            const QStringList got = summaryRows(path, {}, prefix, stored);
            if (got != plain)
                return QStringLiteral("%1 (stored %2):\n%3\nplain grouping:\n%4")
                    .arg(QString::fromStdString(prefix))
                    .arg(stored)
                    .arg(got.join(u'\n'), plain.join(u'\n'));
        }
    return {};
}

// The rows of a statement through a store (which knows the exact sums),
// cells joined by '|'.
QStringList storeRows(Store& store, const std::string& sql)
{
    const auto snap = store.query(sql, {});
    QStringList rows;
    for (size_t r = 0; r < snap->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < snap->columnCount(); ++c)
            cells << (snap->isNull(r, c) ? QStringLiteral("∅") : QString::fromStdString(snap->text(r, c)));
        rows << cells.join(u'|');
    }
    return rows;
}

// The day totals as the file keeps them, and as every row of 信息表 gives
// them; then the month totals (by the first seven bytes of a text 日期)
// likewise.
const char* const kKeptDays = "select 日期, 年月, 姓名, hex(部分) from 日汇总 order by 1, 3, 2, 4";
const char* const kRecomputedDays = "select 日期, strftime('%Y-%m', 日期), 姓名, hex(exact_part(金额)) from 信息表 "
                                    "where 日期 is not null group by 日期, 姓名 order by 1, 3, 2, 4";
const char* const kKeptMonths = "select 前缀, 年月, 姓名, hex(部分) from 月汇总 order by 1, 3, 2, 4";
const char* const kRecomputedMonths =
    "select cast(substr(cast(日期 as blob), 1, 7) as text) as p, strftime('%Y-%m', 日期) as ym, 姓名, "
    "hex(exact_part(金额)) from 信息表 where typeof(日期) = 'text' group by p, ym, 姓名 order by 1, 3, 2, 4";

QStringList kept(Store& store) { return storeRows(store, kKeptDays) << "--" << storeRows(store, kKeptMonths); }
QStringList recomputed(Store& store)
{
    return storeRows(store, kRecomputedDays) << "--" << storeRows(store, kRecomputedMonths);
}
const char* const kMarks = "select count(*) from 汇总待算";

// Piece records over three months: awkward dates (a time zone that moves
// the day into another month, no year-month, a time, a blob, a character
// of three bytes across the seventh), names (null, blanks)
// and amounts (texts, unreadable, null).
void seedRecords(TempDb& db)
{
    const char* dates[] = {"'2017-01-0' || (1 + abs(random()) % 9)", "'2017-01-1' || (abs(random()) % 10)",
                           "'2017-02-' || (10 + abs(random()) % 19)", "'2017-03-0' || (1 + abs(random()) % 9)",
                           "'2017-02-01 00:30+01:00'", "'2017-01'", "'2017-01-31 23:00'", "NULL",
                           "cast('2017-01-06' as blob)", "'2017-0１-05'"};
    const char* names[] = {"'王芳'", "'王芳 '", "NULL", "'李四'", "'张' || (abs(random()) % 3)"};
    const char* amounts[] = {"abs(random()) % 1000", "(abs(random()) % 1000000) / 10000.0", "NULL", "'7.5'", "'x'"};
    for (const char* d : dates)
        for (const char* n : names)
            for (const char* a : amounts)
                db.exec(std::string("insert into 信息表 (日期, 姓名, 金额) select ") + d + ", " + n + ", " + a +
                        " from (select 1 union all select 2 union all select 3)");
}

const char* const kDates[] = {"2017-01-05", "2017-01-17", "2017-02-03", "2017-02-28 10:00", "2017-03-01 01:00+05:00",
                              "2017-01-1", "2017-01", "2017-03-09"};
const char* const kNames[] = {"王芳", "李四", "张1", "新人", ""};

// Random adds, changes of amount and name, moves between days and months,
// and deletes, through the program's store.
void writeThroughTheStore(Store& store, TempDb& db, std::mt19937& rng, int count)
{
    for (int i = 0; i < count; ++i) {
        const QStringList keys = db.rows("select _id from 信息表");
        const int64_t key = keys[int(rng() % keys.size())].toLongLong();
        const Value date = Value::text(kDates[rng() % std::size(kDates)]);
        const Value name = rng() % 6 ? Value::text(kNames[rng() % std::size(kNames)]) : Value::null();
        const Value amount = rng() % 5 ? Value::decimal(int64_t(rng() % 2000000) - 500000, 4) : Value::text("x");
        switch (rng() % 5) {
        case 0: store.insertRow("信息表", {"日期", "姓名", "金额"}, {date, name, amount}); break;
        case 1: store.updateRow("信息表", key, {"金额"}, {amount}, {}, {}); break;
        case 2: store.updateRow("信息表", key, {"姓名"}, {name}, {}, {}); break;
        case 3: store.updateRow("信息表", key, {"日期", "金额"}, {date, amount}, {}, {}); break;
        default: store.deleteRow("信息表", key, {}, {}); break;
        }
    }
}

// Random records added in one bulk write, as an import adds them: whole
// amounts (written as known, their days marked at the end) and some with
// decimals (each read back and marked as a single add is).
void importThroughTheStore(Store& store, std::mt19937& rng, int count)
{
    std::string sql;
    for (int i = 0; i < count; ++i) {
        const std::string amount = rng() % 4 ? std::to_string(rng() % 500) : "12.5";
        const std::string name = rng() % 6 ? std::string("'") + kNames[rng() % std::size(kNames)] + "'" : "NULL";
        sql += std::string(i ? " union all " : "") + "select '" + kDates[rng() % std::size(kDates)] + "' as 日期, " +
               name + " as 姓名, " + amount + " as 金额";
    }
    const auto rows = store.query(sql, {});
    TableRows adds;
    adds.table = "信息表";
    adds.columns = {"日期", "姓名", "金额"};
    adds.rows = rows.get();
    adds.fields = {0, 1, 2};
    store.appendRows({adds});
}

// The same kinds of writes by the sqlite3 shell, a second process without
// the program's functions, and the forms only another program uses: INSERT
// OR REPLACE of a stored key, UPDATE OR REPLACE of the key onto another
// row, an upsert, INSERT OR ROLLBACK into a day marked already. Each
// statement must change its one row; "" when all did.
QString writeThroughTheShell(const QString& path, TempDb& db, std::mt19937& rng, int count)
{
    QStringList keys = db.rows("select _id from 信息表");
    std::string script = ".bail on\n";
    for (int i = 0; i < count; ++i) {
        const auto pickKey = [&] { return keys.takeAt(int(rng() % keys.size())).toStdString(); };
        const std::string date = std::string("'") + kDates[rng() % std::size(kDates)] + "'";
        const std::string name = rng() % 6 ? std::string("'") + kNames[rng() % std::size(kNames)] + "'" : "NULL";
        const char* amounts[] = {"12.5", "'7.25'", "NULL", "'x'", "-0.0001", "900000000000000"};
        const std::string amount = amounts[rng() % std::size(amounts)];
        switch (rng() % 9) {
        case 0:
            script += "insert into 信息表 (日期, 姓名, 金额, 备注) values (" + date + ", " + name + ", " + amount + ", '壳');\n";
            break;
        case 1: script += "update 信息表 set 金额 = " + amount + " where _id = " + pickKey() + ";\n"; break;
        case 2: script += "update 信息表 set 姓名 = " + name + " where _id = " + pickKey() + ";\n"; break;
        case 3: script += "update 信息表 set 日期 = " + date + " where _id = " + pickKey() + ";\n"; break;
        case 4: script += "delete from 信息表 where _id = " + pickKey() + ";\n"; break;
        case 5: {
            const std::string key = pickKey();
            script += "insert or replace into 信息表 (_id, 日期, 姓名, 金额) values (" + key + ", " + date + ", " + name +
                      ", " + amount + ");\n";
            keys << QString::fromStdString(key);
            break;
        }
        case 6: {
            const std::string from = pickKey(), onto = pickKey();
            script += "update or replace 信息表 set _id = " + onto + " where _id = " + from + ";\n";
            keys << QString::fromStdString(onto);
            break;
        }
        case 7: {
            const std::string key = pickKey();
            script += "insert into 信息表 (_id, 日期, 金额) values (" + key + ", " + date + ", " + amount +
                      ") on conflict(_id) do update set 日期 = excluded.日期, 金额 = excluded.金额;\n";
            keys << QString::fromStdString(key);
            break;
        }
        default:
            script += "insert or rollback into 信息表 (日期, 姓名, 金额) values (" + date + ", " + name + ", " + amount + ");\n";
            break;
        }
        script += "select changes();\n";
    }
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {path});
    if (!shell.waitForStarted(10000)) return QStringLiteral("the sqlite3 shell did not start");
    shell.write(script.c_str());
    shell.closeWriteChannel();
    if (!shell.waitForFinished(30000)) return QStringLiteral("the sqlite3 shell did not finish");
    const QString out = QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    QStringList ones;
    for (int i = 0; i < count; ++i) ones << QStringLiteral("1");
    if (shell.exitCode() != 0 || !err.isEmpty() || out != ones.join(u'\n'))
        return QStringLiteral("exit %1, %2\n%3\n%4").arg(shell.exitCode()).arg(err, out, QString::fromStdString(script));
    return {};
}

}  // namespace

void TestMonthIndex::dayTotalsFollowEveryWriter_data()
{
    QTest::addColumn<QString>("writers");
    QTest::newRow("the program's store") << "store";
    QTest::newRow("the program's import") << "import";
    QTest::newRow("the sqlite3 shell") << "shell";
    QTest::newRow("the shell, then the program") << "shell store";
    QTest::newRow("the shell, then a copy opening the file") << "shell open";
}

// The day totals are made and filled when the program opens a file without
// them; after random writes by the program (which marks and settles its
// own days in its commits) or by the sqlite3 shell (whose writes the
// triggers mark, leaving the totals of those days stale until the
// program's next write), the summary gives exactly the plain grouping's
// rows; after the program's next write (or another copy's writable open)
// no day is marked and the totals equal a full recomputation.
void TestMonthIndex::dayTotalsFollowEveryWriter()
{
    QFETCH(QString, writers);
    TempDb db;
    seedRecords(db);
    QVERIFY(db.rows("select name from sqlite_master where name = '日汇总'").isEmpty());
    auto store = openSqliteStore(db.path().toStdString());
    store->startWriting();
    QCOMPARE(store->dialect().monthSummary, sqliteDayTotalsDialect().monthSummary);
    QVERIFY(checkWageTablesAccepts(*store));
    const QStringList fresh = kept(*store);
    QVERIFY(fresh.size() > 50);
    QCOMPARE(fresh, recomputed(*store));
    QCOMPARE(db.scalar(kMarks), QStringLiteral("0"));
    QString mismatch = summaryMismatch(db.path());
    QVERIFY2(mismatch.isEmpty(), qPrintable("fresh: " + mismatch));

    std::mt19937 rng(29);
    for (const QString& writer : writers.split(u' ')) {
        for (int round = 0; round < 3; ++round) {
            if (writer == "open") {
                // Another copy's writable open totals the marked days at
                // once, so that no clerk's first save pays for them.
                auto other = openSqliteStore(db.path().toStdString());
                other->startWriting();
                QCOMPARE(db.scalar(kMarks), QStringLiteral("0"));
                QCOMPARE(kept(*other), recomputed(*other));
            } else if (writer != "shell") {
                if (writer == "store")
                    writeThroughTheStore(*store, db, rng, 20);
                else
                    importThroughTheStore(*store, rng, 40);
                QCOMPARE(db.scalar(kMarks), QStringLiteral("0"));
                QCOMPARE(kept(*store), recomputed(*store));
            } else {
                const QString failed = writeThroughTheShell(db.path(), db, rng, 20);
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
                // Some days marked, their totals stale.
                QVERIFY(db.scalar(kMarks).toInt() > 0);
                QVERIFY(kept(*store) != recomputed(*store));
            }
            mismatch = summaryMismatch(db.path());
            QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("%1, round %2: ").arg(writer).arg(round) + mismatch));
        }
    }
    // The program's next write of any table settles what others marked.
    store->insertRow("员工表", {"姓名"}, {Value::text("新来的")});
    QCOMPARE(db.scalar(kMarks), QStringLiteral("0"));
    QCOMPARE(kept(*store), recomputed(*store));
    mismatch = summaryMismatch(db.path());
    QVERIFY2(mismatch.isEmpty(), qPrintable("settled: " + mismatch));
}

// A read-only file without day totals is read as it is, with the plain
// summary; one with them (and days another program marked) gives the
// exact summary and stays as it was. Triggers dropped by someone: the
// summary takes every day from 信息表 meanwhile, and the next writable
// open makes them again and fills the totals anew, as it does for the
// tables' first form. A 信息表 whose dates would not compare exactly (a
// numeric type) gets none, and a trigger of another's under the same name
// is refused as any trigger.
void TestMonthIndex::filesThatDoNotKeepDayTotals()
{
    for (bool kept : {false, true}) {
        TempDb db;
        seedRecords(db);
        QString marks;
        if (kept) {
            openSqliteStore(db.path().toStdString())->startWriting();
            std::mt19937 rng(7);
            const QString failed = writeThroughTheShell(db.path(), db, rng, 15);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            marks = db.scalar(kMarks);
            QVERIFY(marks.toInt() > 0);
        }
        const ReadOnlyCopy copy(db);
        if (!copy.ready()) QSKIP("cannot mount a read-only view here: run as root");
        auto store = openSqliteStore(copy.path().toStdString());
        QVERIFY(store->readOnly());
        store->startWriting();
        QCOMPARE(store->dialect().monthSummary,
                 (kept ? sqliteDayTotalsDialect() : sqliteDialect()).monthSummary);
        const QString mismatch = summaryMismatch(copy.path());
        QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("read-only, kept %1: ").arg(kept) + mismatch));
        if (kept)
            QCOMPARE(storeRows(*store, kMarks), QStringList{marks});
        else
            QVERIFY(store->tableColumns(dayTotals::kPending).empty());
    }
    {
        TempDb db;
        seedRecords(db);
        auto store = openSqliteStore(db.path().toStdString());
        store->startWriting();
        db.exec("drop trigger 日汇总_删");
        db.exec("delete from 信息表 where 日期 like '2017-01-1%' or 日期 like '2017-02-2%'");
        QCOMPARE(db.scalar(kMarks), QStringLiteral("0"));
        QString mismatch = summaryMismatch(db.path());
        QVERIFY2(mismatch.isEmpty(), qPrintable("a trigger dropped: " + mismatch));
        store.reset();
        store = openSqliteStore(db.path().toStdString());
        store->startWriting();
        QCOMPARE(db.scalar("select count(*) from sqlite_master where type = 'trigger' and name like '日汇总_%'"),
                 QStringLiteral("5"));
        QCOMPARE(store->dialect().monthSummary, sqliteDayTotalsDialect().monthSummary);
        QCOMPARE(kept(*store), recomputed(*store));
        mismatch = summaryMismatch(db.path());
        QVERIFY2(mismatch.isEmpty(), qPrintable("made again: " + mismatch));

        db.exec("drop trigger 日汇总_加");
        db.exec("create trigger 日汇总_加 after insert on 信息表 begin select 1; end");
        QVERIFY(!checkWageTablesAccepts(*store));
    }
    {
        // The tables' first form (日期 without a type) is made anew.
        TempDb db;
        seedRecords(db);
        for (const dayTotals::Object& o : dayTotals::objects())
            db.exec(o.earlier ? o.earlier : o.sql);
        auto store = openSqliteStore(db.path().toStdString());
        QCOMPARE(store->dialect().monthSummary, sqliteDialect().monthSummary);
        QVERIFY(checkWageTablesAccepts(*store));
        store->startWriting();
        QCOMPARE(store->dialect().monthSummary, sqliteDayTotalsDialect().monthSummary);
        QCOMPARE(db.scalar("select sql from sqlite_master where name = '汇总待算'"),
                 QString::fromStdString(dayTotals::objects()[2].sql));
        QVERIFY(kept(*store).size() > 50);
        QCOMPARE(kept(*store), recomputed(*store));
    }
    {
        TempDb db;
        db.exec("drop table 信息表");
        db.exec("create table 信息表 (_id integer primary key, 日期 date, 姓名 varchar(255), 型号 varchar(255), "
                "工序 varchar(255), 合格数量 integer, 单价 decimal(19,4), 金额 decimal(19,4), 备注 varchar(255))");
        seedRecords(db);
        auto store = openSqliteStore(db.path().toStdString());
        store->startWriting();
        QCOMPARE(store->dialect().monthSummary, sqliteDialect().monthSummary);
        QVERIFY(db.rows("select name from sqlite_master where name = '日汇总'").isEmpty());
    }
}

// quenlow-db init makes the day totals with the database; a copy into a
// new file ends with totals equal to a full recomputation and no day
// marked.
void TestMonthIndex::initAndCopyMakeTheDayTotals()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const qu::test::RunResult init = qu::test::runTool({QStringLiteral("init"), tmp.path()}, tmp.path());
    QVERIFY2(init.exitCode == 0, qPrintable(init.err));
    {
        auto store = openSqliteStore(tmp.filePath(QStringLiteral("db/db.mdb")).toStdString());
        QCOMPARE(store->dialect().monthSummary, sqliteDayTotalsDialect().monthSummary);
    }
    TempDb db;
    seedRecords(db);
    const QString target = tmp.filePath(QStringLiteral("copy.mdb"));
    const qu::test::RunResult copy = qu::test::runTool({QStringLiteral("copy"), db.path(), target}, tmp.path());
    QVERIFY2(copy.exitCode == 0, qPrintable(copy.err + copy.out));
    auto store = openSqliteStore(target.toStdString());
    QCOMPARE(store->dialect().monthSummary, sqliteDayTotalsDialect().monthSummary);
    QCOMPARE(storeRows(*store, kMarks), QStringList{QStringLiteral("0")});
    const QStringList totals = kept(*store);
    QVERIFY(totals.size() > 50);
    QCOMPARE(totals, recomputed(*store));
    const QString mismatch = summaryMismatch(target);
    QVERIFY2(mismatch.isEmpty(), qPrintable("copied: " + mismatch));
}

// A file of the day totals' first format (without month totals) is read
// from its days, and gets the month totals, filled, and the format number
// that keeps a program without them from writing it, at its first
// writable open. Then the summary of a seven-character month reads its
// rows of 月汇总 (a row of it changed by hand shows), while a month with a
// day another program marked, and any other range, are added up from the
// days.
void TestMonthIndex::monthTotalsServeTheMonthsWithoutMarks()
{
    TempDb db;
    seedRecords(db);
    openSqliteStore(db.path().toStdString())->startWriting();
    db.exec("drop table 月汇总");
    db.exec("drop index 日汇总_姓名");
    db.exec("pragma user_version = 3");
    {
        auto store = openSqliteStore(db.path().toStdString());
        QCOMPARE(store->dialect().monthSummary, sqliteDialect().monthSummary);
        const QString mismatch = summaryMismatch(db.path());
        QVERIFY2(mismatch.isEmpty(), qPrintable("format 3: " + mismatch));
    }
    auto store = openSqliteStore(db.path().toStdString());
    store->startWriting();
    QCOMPARE(db.scalar("pragma user_version"), QString::number(schema::kFormatVersion));
    QCOMPARE(store->dialect().monthSummary, sqliteDayTotalsDialect().monthSummary);
    QCOMPARE(kept(*store), recomputed(*store));
    QString mismatch = summaryMismatch(db.path());
    QVERIFY2(mismatch.isEmpty(), qPrintable("upgraded: " + mismatch));

    const QStringList plain = summaryRows(db.path(), test::rowByRowMonthSummary(), "2017-02", false);
    db.exec("update 月汇总 set 部分 = null where 前缀 = '2017-02'");
    const QStringList read = summaryRows(db.path(), {}, "2017-02", false);
    QCOMPARE(read.size(), plain.size());
    QVERIFY2(read != plain, qPrintable(read.join(u'\n')));
    for (const std::string& other : {"2017-02-1", "2017-0", "2017-01"})
        QCOMPARE(summaryRows(db.path(), {}, other, false),
                 summaryRows(db.path(), test::rowByRowMonthSummary(), other, false));
    db.exec("update 信息表 set 备注 = '改' where _id = (select min(_id) from 信息表 where 日期 like '2017-02-1%')");
    QCOMPARE(db.scalar(kMarks), QStringLiteral("0"));  // a change of no amount, name or day
    db.exec("update 信息表 set 金额 = 金额 where _id = (select min(_id) from 信息表 where 日期 like '2017-02-1%')");
    QCOMPARE(db.scalar(kMarks), QStringLiteral("1"));
    QCOMPARE(summaryRows(db.path(), {}, "2017-02", false), plain);
}

QTEST_MAIN(TestMonthIndex)
#include "test_month_index.moc"
