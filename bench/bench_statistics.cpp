// The statistics page's statements on a large file: the monthly summary
// (one month, and a whole year's pattern) and the drill-down (one
// employee's month, and every record as before any query), each opened
// through TADOQuery beside the same statement run by the plain SQLite C API
// stepping over every column, in the same run. Then the exactness: every
// summary total and the detail grid's sum footers over all records against
// a recomputation in 128-bit integers.
#include <sqlite3.h>

#include <QApplication>
#include <QString>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "controls/db_grid.h"
#include "data/dataset.h"
#include "data/decimal.h"
#include "data/dialect.h"
#include "data/schema.h"
#include "data/stored_number.h"
#include "tests/testsupport.h"

using namespace qu;

namespace {

// The page's statements; the summary adds 金额 exactly with the store's own
// sums. Its floor is the same statement with SQLite's plain binary sum().
const std::string kSummary = sqliteDialect().monthSummary;
const std::string kDetail = sqliteDialect().monthDetail;
const std::string kDated = sqliteDialect().datedRecords;

// The two bounds of the dates that begin with `prefix`, and more parameters.
std::vector<std::string> beginning(const std::string& prefix, std::vector<std::string> more = {})
{
    const auto [lower, upper] = beginsWithRange(prefix);
    more.insert(more.begin(), {lower, upper});
    return more;
}

const std::string kPlainSummary = test::withPlainSums(kSummary);

struct Run {
    double seconds = 1e9;
    int64_t rows = 0;
};

// The floor: prepare, bind, step, read every column as its type gives it.
Run floorRun(const std::string& path, const char* sql, const std::vector<std::string>& params)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    Run run;
    const auto t0 = bench::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    for (size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(st, int(i + 1), params[i].data(), int(params[i].size()), SQLITE_TRANSIENT);
    const int n = sqlite3_column_count(st);
    uint64_t sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: sink += uint64_t(sqlite3_column_int64(st, i)); break;
            case SQLITE_FLOAT: sink += uint64_t(sqlite3_column_double(st, i)); break;
            case SQLITE_TEXT: sink += uint64_t(sqlite3_column_bytes(st, i)) + uint8_t(*sqlite3_column_text(st, i)); break;
            default: break;
            }
        }
        ++run.rows;
    }
    sqlite3_finalize(st);
    run.seconds = bench::seconds(t0);
    sqlite3_close(db);
    if (sink == 42) std::puts("");
    return run;
}

// The same statement opened by a dataset, as the page opens it.
Run datasetRun(TADOConnection* connection, const char* name, const char* sql, const QStringList& params)
{
    TADOQuery q(QString::fromLatin1(name), connection);
    q.SQL().append(QString::fromUtf8(sql));
    q.setParameters(params);
    q.setKindHint(QStringLiteral("总金额"), FieldKind::Decimal, schema::kDecimalScale);
    Run run;
    const auto t0 = bench::now();
    q.Open();
    run.seconds = bench::seconds(t0);
    run.rows = q.RecordCount();
    return run;
}

void compare(const char* what, const std::string& path, TADOConnection* connection, const char* name,
             const std::string& floorSql, const std::string& sql, const std::vector<std::string>& params)
{
    QStringList qparams;
    for (const std::string& p : params) qparams << QString::fromStdString(p);
    Run floorBest, oursBest;
    for (int round = 0; round < 5; ++round) {
        const Run f = floorRun(path, floorSql.c_str(), params);
        if (f.seconds < floorBest.seconds) floorBest = f;
        const Run o = datasetRun(connection, name, sql.c_str(), qparams);
        if (o.seconds < oursBest.seconds) oursBest = o;
    }
    std::printf("%-34s rows %8lld  C API %.3f s  %s %.3f s  ratio %.2f (goal <= 1.5)%s\n", what,
                (long long)floorBest.rows, floorBest.seconds, name, oursBest.seconds,
                oursBest.seconds / floorBest.seconds, floorBest.rows == oursBest.rows ? "" : "  ROW COUNTS DIFFER");
}

struct Exact {
    __int128 amount = 0;
    __int128 quantity = 0;
    double binary = 0;  // the same amounts summed in binary floating point
};

// Sums per year-month and name of the records whose date begins with `part`
// (all records with a date and a name for an empty `part`), in 128-bit
// integers of ten-thousandths, read straight from the file; beside them the
// same amounts added in binary floating point, as SQLite's sum() does.
std::map<std::string, Exact> recompute(const std::string& path, const std::string& part, Exact* all)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select 日期, 姓名, 合格数量, 金额 from 信息表", -1, &st, nullptr);
    std::map<std::string, Exact> groups;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_type(st, 0) == SQLITE_NULL || sqlite3_column_type(st, 1) == SQLITE_NULL) continue;
        const std::string date = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        if (date.compare(0, part.size(), part) != 0) continue;
        const std::string key = date.substr(0, 7) + "|" + reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        Exact& g = groups[key];
        if (sqlite3_column_type(st, 2) == SQLITE_INTEGER) {
            g.quantity += sqlite3_column_int64(st, 2);
            all->quantity += sqlite3_column_int64(st, 2);
        }
        // 金额 as the file holds it: an integer, or a real read to four decimals.
        int64_t units = 0;
        bool number = false;
        if (sqlite3_column_type(st, 3) == SQLITE_INTEGER)
            number = integerToUnits(sqlite3_column_int64(st, 3), schema::kDecimalScale, &units);
        else if (sqlite3_column_type(st, 3) == SQLITE_FLOAT)
            number = realToUnits(sqlite3_column_double(st, 3), schema::kDecimalScale, &units);
        if (number) {
            g.amount += units;
            g.binary += sqlite3_column_double(st, 3);
            all->amount += units;
            all->binary += sqlite3_column_double(st, 3);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return groups;
}

// Every 总金额 of the summary of `yearMonth` against the recomputation.
void checkSummary(const std::string& path, TADOConnection* connection, const std::string& yearMonth)
{
    Exact total;
    const std::map<std::string, Exact> groups = recompute(path, yearMonth, &total);
    TADOQuery q(QStringLiteral("ADOQuery3_tongji"), connection);
    q.SQL().append(QString::fromStdString(kSummary));
    const std::vector<std::string> bounds = beginning(yearMonth);
    q.setParameters(QStringList{QString::fromStdString(bounds[0]), QString::fromStdString(bounds[1])});
    q.setKindHint(QStringLiteral("总金额"), FieldKind::Decimal, schema::kDecimalScale);
    q.Open();
    int equal = 0, binaryOff = 0;
    for (int r = 0; r < q.RecordCount(); ++r) {
        q.setRecNo(r);
        const std::string key = q.FieldByName(QStringLiteral("年月")).AsString().toStdString() + "|" +
                                q.FieldByName(QStringLiteral("姓名")).AsString().toStdString();
        const std::string shown = q.FieldByName(QStringLiteral("总金额")).AsString().toStdString();
        const auto g = groups.find(key);
        if (g == groups.end()) continue;
        const std::string exact = unitsToPlain(g->second.amount, schema::kDecimalScale);
        if (shown == exact) ++equal;
        if (formatGeneral(g->second.binary) != exact) ++binaryOff;
    }
    std::printf("summary %-8s 总金额 equal to the 128-bit recomputation: %d of %d groups (%zu recomputed) %s; "
                "binary floating point would be off in %d\n",
                yearMonth.c_str(), equal, q.RecordCount(), groups.size(),
                equal == q.RecordCount() && size_t(equal) == groups.size() ? "OK" : "MISMATCH", binaryOff);
}

// The detail grid as the first drill-down before any query leaves it:
// every record, footer sums under 合格数量 and 金额.
void checkFooters(const std::string& path, TADOConnection* connection)
{
    Exact all;
    recompute(path, "", &all);
    TADOQuery q(QStringLiteral("ADOQuery2_xinxi"), connection);
    q.SQL().append(QString::fromStdString(kDated));
    TDataSource source(QStringLiteral("DataSource2_xinxi"), &q);
    DBGrid grid;
    for (const char* field : {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"})
        grid.addColumn(QString::fromUtf8(field), 100);
    grid.setDataSource(&source);
    grid.setFooterRowCount(1);
    grid.setFooter(1, DBGrid::FooterKind::Text, QStringLiteral("合计："));
    grid.setFooter(4, DBGrid::FooterKind::Sum);
    grid.setFooter(6, DBGrid::FooterKind::Sum);
    grid.setSumListActive(true);
    auto t0 = bench::now();
    q.Open();
    const double openWithSums = bench::seconds(t0);
    const std::string quantity = grid.footerText(4).toStdString();
    const std::string amount = grid.footerText(6).toStdString();
    const std::string exactQuantity = unitsToPlain(all.quantity, 0);
    const std::string exactAmount = unitsToPlain(all.amount, schema::kDecimalScale);
    std::printf("detail footers over %d records (open with the sum pass %.3f s)\n", q.RecordCount(), openWithSums);
    std::printf("  合格数量 %s, recomputed %s: %s\n", quantity.c_str(), exactQuantity.c_str(),
                quantity == exactQuantity ? "OK" : "MISMATCH");
    std::printf("  金额     %s, recomputed %s: %s (binary floating point: %s)\n", amount.c_str(), exactAmount.c_str(),
                amount == exactAmount ? "OK" : "MISMATCH", formatGeneral(all.binary).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    // The footer check builds a grid; no display is needed for it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int64_t records = bench::rowsFromArgs(argc, argv, 1000000);
    const std::string path = bench::largeDatabase(records);
    TADOConnection connection;
    connection.open(QString::fromStdString(path));

    // A year-month and an employee present in the data.
    std::string yearMonth = "2023-06", name;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select substr(日期,1,7), 姓名 from 信息表 where rowid = (select max(rowid) / 2 from 信息表)",
                           -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) {
            yearMonth = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    const std::string year = yearMonth.substr(0, 4);
    std::printf("records %lld; year-month %s, employee %s\n", (long long)records, yearMonth.c_str(), name.c_str());

    std::printf("summary floor: the same statement with plain sum() through the C API\n");
    compare(("summary " + yearMonth).c_str(), path, &connection, "ADOQuery3_tongji", kPlainSummary, kSummary,
            beginning(yearMonth));
    compare(("summary whole year " + year + "-").c_str(), path, &connection, "ADOQuery3_tongji", kPlainSummary,
            kSummary, beginning(year + "-"));
    compare("drill-down one employee's month", path, &connection, "ADOQuery2_xinxi", kDetail, kDetail,
            beginning(yearMonth, {yearMonth, name}));
    compare("drill-down every record", path, &connection, "ADOQuery2_xinxi", kDated, kDated, {});

    checkSummary(path, &connection, yearMonth);
    checkSummary(path, &connection, year + "-");
    checkFooters(path, &connection);
    std::printf("peak resident %.1f MiB\n", bench::peakResidentBytes() / 1048576.0);
    return 0;
}
