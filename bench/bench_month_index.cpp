// The summary of one month on a large file, as the statistics page runs it
// (each day's totals in the order of the index on 日期, 姓名, 金额, then
// grouped by year-month), beside the plain grouping of every row by its
// year-month that it replaced, both in the same run: opened through the
// summary dataset as the page opens it, and the statement alone on the
// program's connection (its exact sums included). Also each on a copy with
// the index on 日期 alone and on one without an index, and the old
// contains-match (LIKE '%ym%'), once each; and as the floor, the month's
// amounts counted from the index. And the summary from the day and month
// totals a file keeps (data/day_totals.h): on a copy whose totals are all
// fresh (the month's rows of 月汇总), and on one where another program's
// add left one day of the month marked (its days from 日汇总, that day from
// the records), beside the same floor and the statement without them; the
// one-time fill of the totals; an add through the store with its day and
// month recomputed before the commit, beside the same add on the file
// without them.
// Run: build/bench/bench_month_index [records] (3,000,000 by default; the
// file is made once and kept in the temporary folder).
#include <sqlite3.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "data/dataset.h"
#include "data/day_totals.h"
#include "data/dialect.h"
#include "data/schema.h"
#include "data/snapshot.h"
#include "data/store.h"
#include "data/value.h"
#include "tests/testsupport.h"

using namespace qu;

namespace {

constexpr int kRounds = 11;

struct Run {
    double seconds = 0;
    int rows = 0;
};

// Through the summary dataset, as the page opens it.
Run opened(const std::string& path, const std::string& sql, const QStringList& params)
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

// The statement alone on the program's connection to the file.
Run statement(Store& store, const std::string& sql, const QStringList& params)
{
    std::vector<Value> values;
    for (const QString& p : params) values.push_back(Value::text(p.toStdString()));
    const auto t0 = bench::now();
    const auto rows = store.query(sql, values);
    Run run;
    run.seconds = bench::seconds(t0);
    run.rows = int(rows->rowCount());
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

// The copy without day totals (a shared file a program opened has them).
void dropDayTotals(const std::string& path)
{
    for (const dayTotals::Object& o : dayTotals::objects())
        if (std::string(o.type) != "index")
            scalar(path, ("drop " + std::string(o.type) + " if exists " + o.name).c_str());
}

struct Figures {
    std::vector<double> seconds;
    int rows = -1;
    bool sameRows = true;
    void add(const Run& r)
    {
        seconds.push_back(r.seconds);
        sameRows = sameRows && (rows < 0 || rows == r.rows);
        rows = r.rows;
    }
    double best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double worst() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

void print(const char* what, const Figures& f, const char* goal = "")
{
    std::printf("  %-44s %7.1f %7.1f %7.1f ms  rows %d%s  %s\n", what, bench::median(f.seconds) * 1e3,
                f.best() * 1e3, f.worst() * 1e3, f.rows, f.sameRows ? "" : " (DIFFER)", goal);
}

}  // namespace

int main(int argc, char** argv)
{
    const int64_t records = bench::rowsFromArgs(argc, argv, 3000000);
    const std::string& rowByRow = test::rowByRowMonthSummary();
    const std::string& summary = sqliteDialect().monthSummary;
    // The program's file: the indexes the program adds (on 日期, on 姓名 and
    // 日期, on 日期, 姓名 and 金额).
    const std::string covered = bench::copyOfLargeDatabase(records, "summary-index");
    dropDayTotals(covered);
    for (const std::string* index : {&sqliteDialect().dateIndex, &sqliteDialect().nameIndex,
                                     &sqliteDialect().summaryIndex})
        scalar(covered, index->c_str());
    // A copy with the index on 日期 alone, and one without an index.
    const std::string indexed = bench::copyOfLargeDatabase(records, "date-index");
    dropDayTotals(indexed);
    scalar(indexed, sqliteDialect().dateIndex.c_str());
    scalar(indexed, "drop index if exists 信息表_日期_姓名_金额");
    const std::string plain = bench::copyOfLargeDatabase(records, "without-date-index");
    dropDayTotals(plain);
    scalar(plain, "drop index if exists 信息表_日期");
    scalar(plain, "drop index if exists 信息表_日期_姓名_金额");
    // Copies that keep the day totals, filled when the program first opens
    // them for writing; in the second another program's add marks a day.
    std::vector<std::string> kept;
    double fillSeconds = 0;
    for (const char* tag : {"day-totals", "day-totals-marked"}) {
        kept.push_back(bench::copyOfLargeDatabase(records, tag));
        dropDayTotals(kept.back());
        for (const std::string* index : {&sqliteDialect().dateIndex, &sqliteDialect().nameIndex})
            scalar(kept.back(), index->c_str());
        const auto t0 = bench::now();
        openSqliteStore(kept.back())->startWriting();
        fillSeconds = bench::seconds(t0);
    }
    const std::string yearMonth = scalar(covered, "select substr(日期,1,7) from 信息表 where rowid = "
                                                  "(select max(rowid) / 2 from 信息表)");
    const std::string inMonth = scalar(covered, ("select count(*) from 信息表 where 日期 >= '" + yearMonth +
                                                 "' and 日期 < '" + beginsWithRange(yearMonth).second + "'")
                                                    .c_str());
    const auto [lower, upper] = beginsWithRange(yearMonth);
    const QStringList range{QString::fromStdString(lower), QString::fromStdString(upper)};
    scalar(kept[1], ("insert into 信息表 (日期, 姓名, 金额) values ('" + yearMonth + "-15', '新人', 1.5)").c_str());
    const std::string marks = scalar(kept[0], "select count(*) from 汇总待算") + " and " +
                              scalar(kept[1], "select count(*) from 汇总待算");
    const std::string& keptSummary = sqliteDayTotalsDialect().monthSummary;
    std::printf("%lld records, the summary of %s (%s records), %d rounds; load average before: %s\n",
                (long long)records, yearMonth.c_str(), inMonth.c_str(), kRounds, bench::loadAverage().c_str());

    // The file's pages read once before any timing, so all start warm.
    for (const std::string* path : std::initializer_list<const std::string*>{&covered, &indexed, &plain, &kept[0], &kept[1]})
        scalar(*path, "select count(*) from 信息表");
    // The floor of any statement over the month: its amounts counted from
    // the index, nothing grouped or added.
    const std::string floor = "select count(金额) from 信息表 where 日期 >= ? and 日期 < ?";
    Figures open, openOld, alone, aloneOld, scan, keptOpen, keptAlone, markedOpen, markedAlone, keptAdd, plainAdd;
    bool keptUsed = true;
    {
        const auto store = openSqliteStore(covered);
        const auto fresh = openSqliteStore(kept[0]), marked = openSqliteStore(kept[1]);
        keptUsed = fresh->dialect().monthSummary == keptSummary && marked->dialect().monthSummary == keptSummary &&
                   store->dialect().monthSummary == summary;
        for (int round = 0; round < kRounds; ++round) {
            open.add(opened(covered, summary, range));
            openOld.add(opened(covered, rowByRow, range));
            alone.add(statement(*store, summary, range));
            aloneOld.add(statement(*store, rowByRow, range));
            scan.add(statement(*store, floor, range));
            keptOpen.add(opened(kept[0], keptSummary, range));
            keptAlone.add(statement(*fresh, keptSummary, range));
            markedOpen.add(opened(kept[1], keptSummary, range));
            markedAlone.add(statement(*marked, keptSummary, range));
        }
        // An add of a record of the month, its day's totals recomputed
        // before the commit, and the same add where no totals are kept.
        const std::vector<Value> record = {Value::text(yearMonth + "-16"), Value::text("新人"),
                                           Value::decimal(25000, 4)};
        for (int round = 0; round < kRounds; ++round) {
            for (auto [on, into] : {std::pair{fresh.get(), &keptAdd}, std::pair{store.get(), &plainAdd}}) {
                const auto t0 = bench::now();
                on->insertRow("信息表", {"日期", "姓名", "金额"}, record);
                into->add({bench::seconds(t0), 1});
            }
        }
    }
    const std::string load = bench::loadAverage();
    const Run dateOnly = opened(indexed, summary, range), dateOnlyOld = opened(indexed, rowByRow, range);
    const Run none = opened(plain, summary, range), noneOld = opened(plain, rowByRow, range);
    std::string contains = rowByRow;
    contains.replace(contains.find("日期 >= ? and 日期 < ?"), std::string("日期 >= ? and 日期 < ?").size(),
                     "日期 like ?");
    const Run like = opened(plain, contains, {QString::fromStdString("%" + yearMonth + "%")});

    std::printf("the program's file (index on 日期, 姓名, 金额)          median    best   worst\n");
    print("summary, opened as the page does", open, "(goal <= 10 ms)");
    print("  its statement alone (the SQL's own time)", alone);
    print("row-by-row grouping it replaced, opened", openOld);
    print("  its statement alone", aloneOld);
    print("floor: the month's amounts counted from the index", scan);
    std::printf("the same with the day and month totals kept (filled once in %.2f s; days marked: %s)\n", fillSeconds,
                marks.c_str());
    print("summary from the month totals, opened", keptOpen, "(goal <= 10 ms)");
    print("  its statement alone", keptAlone);
    print("one day marked (another program's add), opened", markedOpen, "(goal <= 10 ms)");
    print("  its statement alone", markedAlone);
    std::printf("  ratio kept totals / floor, opened (medians): %.2f fresh, %.2f one day marked; "
                "/ the summary without them: %.2f, %.2f\n",
                bench::median(keptOpen.seconds) / bench::median(scan.seconds),
                bench::median(markedOpen.seconds) / bench::median(scan.seconds),
                bench::median(keptOpen.seconds) / bench::median(open.seconds),
                bench::median(markedOpen.seconds) / bench::median(open.seconds));
    print("an add through the store, its day recomputed", keptAdd);
    print("  the same add, no day totals kept", plainAdd);
    std::printf("  ratio summary / row-by-row, opened (medians): %.2f; summary / floor: %.1f\n",
                bench::median(open.seconds) / bench::median(openOld.seconds),
                bench::median(open.seconds) / bench::median(scan.seconds));
    std::printf("once each, opened: index on 日期 alone %.1f ms (row by row %.1f ms); no index %.1f ms (%.1f ms); "
                "old LIKE '%%ym%%', no index %.1f ms\n",
                dateOnly.seconds * 1e3, dateOnlyOld.seconds * 1e3, none.seconds * 1e3, noneOld.seconds * 1e3,
                like.seconds * 1e3);
    const bool same = open.rows == openOld.rows && open.rows == dateOnly.rows && open.rows == none.rows &&
                      open.rows == like.rows && open.rows == alone.rows && open.rows == keptOpen.rows &&
                      open.rows + 1 >= markedOpen.rows && keptUsed;
    std::printf("%sload average after the rounds: %s\n", same ? "" : "ROW COUNTS DIFFER; ", load.c_str());
    return same ? 0 : 1;
}
