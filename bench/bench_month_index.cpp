// The summary of one month on a large file with the index on 日期 (as
// quenlow-db init makes it and the program adds it), against the same
// statement on a copy of the file without the index, in the same run; and,
// as the figure the index replaced, the old contains-match (LIKE '%ym%')
// on that copy. Each opened once through the summary dataset, as the page
// opens it. Run: build/bench/bench_month_index [records] (3,000,000 by
// default; the file is made once and kept in the temporary folder).
#include <sqlite3.h>

#include <QString>
#include <QStringList>
#include <cstdio>
#include <string>

#include "bench/benchsupport.h"
#include "data/dataset.h"
#include "data/dialect.h"
#include "data/schema.h"

using namespace qu;

namespace {

struct Run {
    double seconds = 0;
    int rows = 0;
};

Run summary(const std::string& path, const std::string& sql, const QStringList& params)
{
    TADOConnection connection;
    connection.open(QString::fromStdString(path));
    TADOQuery q(QStringLiteral("ADOQuery3_tongji"), &connection);
    q.SQL().append(QString::fromStdString(sql));
    q.setParameters(params);
    q.setKindHint(QStringLiteral("总金额"), FieldKind::Decimal, schema::kDecimalScale);
    const auto t0 = bench::now();
    q.Open();
    Run run;
    run.seconds = bench::seconds(t0);
    run.rows = q.RecordCount();
    return run;
}

std::string scalar(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const int64_t records = bench::rowsFromArgs(argc, argv, 3000000);
    // A copy with the index on 日期 alone (the program adds the others to
    // the shared file when it opens it).
    const std::string indexed = bench::copyOfLargeDatabase(records, "date-index");
    scalar(indexed, sqliteDialect().dateIndex.c_str());
    scalar(indexed, "drop index if exists 信息表_日期_姓名_金额");
    const std::string plain = bench::copyOfLargeDatabase(records, "without-date-index");
    scalar(plain, "drop index if exists 信息表_日期");
    scalar(plain, "drop index if exists 信息表_日期_姓名_金额");
    // The program's file: the summary reads the index that holds 日期, 姓名
    // and 金额, and none of the table's rows.
    const std::string covered = bench::copyOfLargeDatabase(records, "summary-index");
    scalar(covered, sqliteDialect().summaryIndex.c_str());
    const std::string yearMonth = scalar(indexed, "select substr(日期,1,7) from 信息表 where rowid = "
                                                  "(select max(rowid) / 2 from 信息表)");
    const auto [lower, upper] = beginsWithRange(yearMonth);
    const QStringList range{QString::fromStdString(lower), QString::fromStdString(upper)};
    std::printf("records %lld, the summary of %s, each opened once\n", (long long)records, yearMonth.c_str());

    // The file's pages read once before either timing, so both start warm.
    scalar(indexed, "select count(*) from 信息表");
    scalar(plain, "select count(*) from 信息表");
    scalar(covered, "select count(*) from 信息表");
    const Run cover = summary(covered, sqliteDialect().monthSummary, range);
    const Run with = summary(indexed, sqliteDialect().monthSummary, range);
    const Run without = summary(plain, sqliteDialect().monthSummary, range);
    std::string contains = sqliteDialect().monthSummary;
    contains.replace(contains.find("日期 >= ? and 日期 < ?"), std::string("日期 >= ? and 日期 < ?").size(),
                     "日期 like ?");
    const Run like = summary(plain, contains, {QString::fromStdString("%" + yearMonth + "%")});

    std::printf("with the index on 日期, 姓名, 金额 (goal <= 0.010 s)  %.3f s  rows %d\n", cover.seconds, cover.rows);
    std::printf("with the index on 日期      %.3f s  rows %d\n", with.seconds, with.rows);
    std::printf("without the index (floor)   %.3f s  rows %d\n", without.seconds, without.rows);
    std::printf("old LIKE '%%ym%%', no index   %.3f s  rows %d\n", like.seconds, like.rows);
    std::printf("ratio with / without the index: %.2f%s\n", with.seconds / without.seconds,
                with.rows == without.rows && with.rows == like.rows && cover.rows == with.rows ? ""
                                                                                 : "  ROW COUNTS DIFFER");
    std::printf("ratio with the index on 日期, 姓名, 金额 / on 日期 alone: %.2f\n", cover.seconds / with.seconds);
    std::printf("ratio with the index / old LIKE: %.2f\n", with.seconds / like.seconds);
    return 0;
}
