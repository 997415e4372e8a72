// Importing piece records from a CSV file, on both engines: the whole
// import (reading the file, checking every row, writing in one
// transaction) beside a plain bulk insert of the same rows, already in
// memory, through the engine's C API in the same run (SQLite: one prepared
// INSERT in one transaction, with the store's journal settings; PostgreSQL:
// COPY through libpq). Goal: the import takes at most twice the floor.
// Since every imported record gets its row in the change history, the
// same plain bulk write is also timed with a history row for each record
// (its JSON made in the loop; on the server a second COPY): what the
// engine itself needs for records and history, the part of the import's
// time no import code can save.
//
//   bench_import [rows] [CONNINFO]
//
// Without CONNINFO the server side runs on a throwaway server started in a
// temporary folder (tests/pg_server.sh) and stopped at the end; "-" skips
// it. A CONNINFO's database must hold no wage tables.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include "bench/benchsupport.h"
#include "data/decimal.h"
#include "data/importer.h"
#include "data/pg_store.h"
#include "data/schema.h"
#include "data/store.h"

using namespace qu;

namespace {

struct Row {
    std::string date, name, model, step;
    int64_t qty;
    int64_t price, amount;  // ten-thousandths
};

constexpr int kModels = 60, kSteps = 8, kNames = 300;

int64_t priceUnits(int m, int s) { return 1000 + (m * 37 + s * 1111) % 40000; }  // 0.1 to 4.1 with four places
std::string modelName(int m) { return "型号-" + std::to_string(m); }
std::string stepName(int s) { return "工序" + std::to_string(s); }

std::vector<Row> makeRows(int64_t n)
{
    std::vector<Row> rows;
    rows.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        Row r;
        char d[16];
        std::snprintf(d, sizeof d, "20%02d-%02d-%02d", int(20 + i % 5), int(1 + i / 7 % 12), int(1 + i % 28));
        r.date = d;
        r.name = "工人" + std::to_string(i * 7 % kNames);
        const int m = int(i * 13 % kModels), s = int(i % kSteps);
        r.model = modelName(m);
        r.step = stepName(s);
        r.qty = 1 + i % 97;
        r.price = priceUnits(m, s);
        r.amount = r.qty * r.price;
        rows.push_back(std::move(r));
    }
    return rows;
}

void writeCsv(const std::vector<Row>& rows, const QString& path)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << "日期,姓名,型号,工序,合格数量,单价,金额,备注\n";
    for (const Row& r : rows)
        out << r.date << ',' << r.name << ',' << r.model << ',' << r.step << ',' << r.qty << ','
            << unitsToPlain(r.price, 4) << ',' << unitsToPlain(r.amount, 4) << ",\n";
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A new database file with the three tables and the price list.
std::string newDatabase(const QString& dir)
{
    QDir().mkpath(dir + "/db");
    const std::string path = (dir + "/db/db.mdb").toStdString();
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    for (const schema::TableDef& t : schema::tables())
        check(sqlite3_exec(db, schema::createStatement(t).c_str(), nullptr, nullptr, nullptr), db, "create");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int m = 0; m < kModels; ++m)
        for (int s = 0; s < kSteps; ++s) {
            const std::string sql = "INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('" + modelName(m) + "', '" + stepName(s) +
                                    "', " + unitsToPlain(priceUnits(m, s), 4) + ")";
            check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "price");
        }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// The history row's values of a record, as JSON.
std::string historyJson(const Row& r)
{
    return "{\"日期\":\"" + r.date + "\",\"姓名\":\"" + r.name + "\",\"型号\":\"" + r.model + "\",\"工序\":\"" + r.step +
           "\",\"合格数量\":" + std::to_string(r.qty) + ",\"单价\":" + unitsToPlain(r.price, 4) +
           ",\"金额\":" + unitsToPlain(r.amount, 4) + ",\"备注\":null}";
}

const char kHistoryColumns[] = "(时间, 操作员, 电脑, 表, 记录号, 操作, 姓名, 修改前, 修改后)";

// With `history`, each record's history row too, in the program's file
// format (the history table and its indexes).
double sqliteFloor(const std::string& path, const std::vector<Row>& rows, bool history)
{
    if (history) openSqliteStore(path)->startWriting();
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    // As the store writes in bulk: its page cache, and no trigger run (the
    // store marks the days of the day totals itself, once per day).
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536", nullptr, nullptr,
                 nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    const auto t0 = bench::now();
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES (?,?,?,?,?,?,?,?)",
                             -1, &st, nullptr),
          db, "prepare");
    sqlite3_stmt* logged = nullptr;
    if (history)
        check(sqlite3_prepare_v2(db, (std::string("INSERT INTO 修改记录 ") + kHistoryColumns + " VALUES (?,?,?,?,?,?,?,?,?)").c_str(),
                                 -1, &logged, nullptr),
              db, "prepare");
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    std::string json;
    for (const Row& r : rows) {
        sqlite3_bind_text(st, 1, r.date.data(), int(r.date.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, r.name.data(), int(r.name.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, r.model.data(), int(r.model.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 4, r.step.data(), int(r.step.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 5, r.qty);
        sqlite3_bind_double(st, 6, double(r.price) / 1e4);
        sqlite3_bind_double(st, 7, double(r.amount) / 1e4);
        sqlite3_bind_null(st, 8);
        check(sqlite3_step(st), db, "insert");
        sqlite3_reset(st);
        if (!history) continue;
        json = historyJson(r);
        sqlite3_bind_text(logged, 1, "2026-01-01 08:00:00", -1, SQLITE_STATIC);
        sqlite3_bind_text(logged, 2, "clerk", -1, SQLITE_STATIC);
        sqlite3_bind_text(logged, 3, "pc-1", -1, SQLITE_STATIC);
        sqlite3_bind_text(logged, 4, "信息表", -1, SQLITE_STATIC);
        sqlite3_bind_int64(logged, 5, sqlite3_last_insert_rowid(db));
        sqlite3_bind_text(logged, 6, "添加", -1, SQLITE_STATIC);
        sqlite3_bind_text(logged, 7, r.name.data(), int(r.name.size()), SQLITE_STATIC);
        sqlite3_bind_null(logged, 8);
        sqlite3_bind_text(logged, 9, json.data(), int(json.size()), SQLITE_STATIC);
        check(sqlite3_step(logged), db, "history");
        sqlite3_reset(logged);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    const double s = bench::seconds(t0);
    sqlite3_finalize(st);
    sqlite3_finalize(logged);
    sqlite3_close(db);
    return s;
}

// Memory the import held after its check: the checked rows waiting for the
// write, and what the reader keeps.
int64_t heldByImport = 0;

// The whole import; `checking` gets the part before the write.
double importRun(Store& store, const QString& csv, int64_t expect, double* checking)
{
    const int64_t before = bench::residentBytes();
    const auto t0 = bench::now();
    Importer imp(store, csv.toStdString(), "信息表");
    imp.check();
    *checking = bench::seconds(t0);
    heldByImport = std::max(heldByImport, bench::residentBytes() - before);
    if (imp.counts().add != expect || imp.counts().refused != 0)
        throw DatabaseError("the import took " + std::to_string(imp.counts().add) + " rows and refused " +
                            std::to_string(imp.counts().refused));
    imp.write(false);
    return bench::seconds(t0);
}

PGconn* pgConnect(const std::string& conninfo)
{
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw DatabaseError(PQerrorMessage(c));
    PQsetClientEncoding(c, "UTF8");
    return c;
}

void pgExec(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    if (!ok) throw DatabaseError(sql + ": " + PQerrorMessage(c));
}

// One COPY of `line(i)` for every row.
void pgCopy(PGconn* c, const std::string& sql, size_t n, const std::function<std::string(size_t)>& line)
{
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COPY_IN) throw DatabaseError(PQerrorMessage(c));
    PQclear(r);
    std::string buf;
    for (size_t i = 0; i < n; ++i) {
        buf += line(i);
        if (buf.size() > (1 << 20)) {
            PQputCopyData(c, buf.data(), int(buf.size()));
            buf.clear();
        }
    }
    PQputCopyData(c, buf.data(), int(buf.size()));
    PQputCopyEnd(c, nullptr);
    r = PQgetResult(c);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) throw DatabaseError(PQerrorMessage(c));
    PQclear(r);
    while ((r = PQgetResult(c))) PQclear(r);
}

// Both tables empty: every round starts alike.
void pgEmpty(PGconn* c) { pgExec(c, "TRUNCATE 信息表, 修改记录"); }

// With `history`, a second COPY of each record's history row (the
// records' keys follow the largest before, as nothing else writes).
double pgFloor(const std::string& conninfo, const std::vector<Row>& rows, bool history)
{
    PGconn* c = pgConnect(conninfo);
    pgEmpty(c);
    const auto t0 = bench::now();
    pgExec(c, "BEGIN");
    pgCopy(c, "COPY 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) FROM STDIN", rows.size(), [&](size_t i) {
        const Row& row = rows[i];
        return row.date + '\t' + row.name + '\t' + row.model + '\t' + row.step + '\t' + std::to_string(row.qty) + '\t' +
               unitsToPlain(row.price, 4) + '\t' + unitsToPlain(row.amount, 4) + "\t\\N\n";
    });
    if (history) {
        PGresult* m = PQexec(c, "SELECT coalesce(max(_id), 0) FROM 信息表");
        const int64_t last = std::atoll(PQgetvalue(m, 0, 0)), first = last - int64_t(rows.size()) + 1;
        PQclear(m);
        pgCopy(c, std::string("COPY 修改记录 ") + kHistoryColumns + " FROM STDIN", rows.size(), [&](size_t i) {
            return "2026-01-01 08:00:00\tclerk\tpc-1\t信息表\t" + std::to_string(first + int64_t(i)) + "\t添加\t" +
                   rows[i].name + "\t\\N\t" + historyJson(rows[i]) + "\n";
        });
    }
    pgExec(c, "COMMIT");
    const double s = bench::seconds(t0);
    pgEmpty(c);
    PQfinish(c);
    return s;
}

void report(const char* engine, double floor, double withHistory, double ours, double checking, int64_t n)
{
    std::printf("%-10s plain bulk insert %.3f s, import %.3f s (reading and checking %.3f s, %.0f rows/s), "
                "ratio %.2fx (goal <= 2x)\n",
                engine, floor, ours, checking, double(n) / ours, ours / floor);
    std::printf("%-10s plain bulk insert with a history row each %.3f s (%.2fx the plain one); the import's write "
                "%.3f s is %.2fx that\n",
                engine, withHistory, withHistory / floor, ours - checking, (ours - checking) / withHistory);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int64_t n = bench::rowsFromArgs(argc, argv, 1000000);
    std::string conninfo = argc > 2 ? argv[2] : "";
    QTemporaryDir tmp;
    const std::vector<Row> rows = makeRows(n);
    const QString csv = tmp.filePath("records.csv");
    writeCsv(rows, csv);
    std::printf("rows %lld, CSV %.1f MB\n", static_cast<long long>(n), double(QFile(csv).size()) / 1e6);
    int rc = 0;
    try {
        // SQLite, two rounds each on fresh files, the best of each.
        double floorBest = 1e9, historyBest = 1e9, oursBest = 1e9, checking = 0;
        for (int round = 0; round < 2; ++round) {
            floorBest = std::min(floorBest, sqliteFloor(newDatabase(tmp.filePath("floor%1").arg(round)), rows, false));
            historyBest =
                std::min(historyBest, sqliteFloor(newDatabase(tmp.filePath("history%1").arg(round)), rows, true));
            auto store = openSqliteStore(newDatabase(tmp.filePath("ours%1").arg(round)));
            store->startWriting();
            double c = 0;
            const double t = importRun(*store, csv, n, &c);
            if (t < oursBest) oursBest = t, checking = c;
        }
        report("SQLite", floorBest, historyBest, oursBest, checking, n);
        std::printf("memory the import held before writing %.0f MB (%.0f bytes a row); peak of the whole run, the "
                    "floor's rows in memory included, %.0f MB\n",
                    double(heldByImport) / 1e6, double(heldByImport) / double(n), double(bench::peakResidentBytes()) / 1e6);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import (SQLite): %s\n", e.what());
        rc = 1;
    }
    if (conninfo == "-") return rc;
    const QString state = tmp.filePath("server.env");
    const QString script = QString::fromUtf8(QUENLOW_SOURCE_DIR "/tests/pg_server.sh");
    const bool own = conninfo.empty();
    if (own) {
        if (QProcess::execute("bash", {script, "start", state}) != 0) {
            std::fprintf(stderr, "cannot start a PostgreSQL server (%s)\n", qPrintable(script));
            return 1;
        }
        std::ifstream in(state.toStdString());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("PGTEST_CONNINFO=", 0) == 0) conninfo = line.substr(17, line.size() - 18);
    }
    try {
        createPgSchema(conninfo);
        {
            PGconn* c = pgConnect(conninfo);
            pgExec(c, "BEGIN");
            for (int m = 0; m < kModels; ++m)
                for (int s = 0; s < kSteps; ++s)
                    pgExec(c, "INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('" + modelName(m) + "', '" + stepName(s) + "', " +
                                  unitsToPlain(priceUnits(m, s), 4) + ")");
            pgExec(c, "COMMIT");
            PQfinish(c);
        }
        double floorBest = 1e9, historyBest = 1e9, oursBest = 1e9, checking = 0;
        for (int round = 0; round < 2; ++round) {
            floorBest = std::min(floorBest, pgFloor(conninfo, rows, false));
            historyBest = std::min(historyBest, pgFloor(conninfo, rows, true));
            auto store = openPgStore(conninfo);
            double c = 0;
            const double t = importRun(*store, csv, n, &c);
            if (t < oursBest) oursBest = t, checking = c;
            PGconn* conn = pgConnect(conninfo);
            pgEmpty(conn);
            PQfinish(conn);
        }
        report("PostgreSQL", floorBest, historyBest, oursBest, checking, n);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import (PostgreSQL): %s\n", e.what());
        rc = 1;
    }
    if (own) QProcess::execute("bash", {script, "stop", state});
    return rc;
}
