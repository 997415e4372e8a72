// The month's records as a range of 日期 an index serves: the bounds of
// "begins with" checked against the plain rule, the index made by
// quenlow-db init and added by the program to a file that lacks it, and the
// summary statement's plan using it.
#include <sqlite3.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "app/unit1.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/dialect.h"
#include "data/schema.h"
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

const char* const kIndexes = "select name from sqlite_master where type = 'index' and tbl_name = '信息表'";
const QStringList kAllIndexes{QStringLiteral("信息表_日期"), QStringLiteral("信息表_姓名_日期"),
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

}  // namespace

class TestMonthIndex : public QObject {
    Q_OBJECT

private slots:
    void beginsWithRangeIsThePlainRule();
    void initCreatesTheIndex();
    void programAddsTheIndexOnceAndQuietly();
    void summaryTotalsTheSameThroughTheIndex();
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
// stored value's own text and type.
QStringList summaryRows(const QString& path, const std::string& sql, const std::string& prefix, bool stored)
{
    TADOConnection connection;
    connection.open(path);
    TADOQuery q(QStringLiteral("ADOQuery3_tongji"), &connection);
    q.SQL().append(QString::fromStdString(sql));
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

QTEST_MAIN(TestMonthIndex)
#include "test_month_index.moc"
