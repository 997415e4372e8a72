// Opening the piece-record dataset ADOQuery2_xinxi from a PostgreSQL server
// with a large 信息表: wall time and bytes per row, beside the floor of
// libpq itself running the same statement and reading every value as text.
//
//   bench_pg_open_xinxi [rows] [CONNINFO]
//
// Without CONNINFO a throwaway server is started in a temporary folder
// (tests/pg_server.sh) and stopped at the end. The database named by
// CONNINFO must be empty or hold exactly the benchmark's rows.
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>

#include "bench/benchsupport.h"
#include "data/dataset.h"
#include "data/db_copy.h"
#include "data/pg_store.h"

using namespace qu;

namespace {

double floorRun(const std::string& conninfo, const std::string& sql, int64_t* rows)
{
    PGconn* c = PQconnectdb(conninfo.c_str());
    PQsetClientEncoding(c, "UTF8");
    const auto t0 = bench::now();
    PGresult* r = PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    const int n = PQntuples(r), fields = PQnfields(r);
    uint64_t sink = 0;
    for (int i = 0; i < n; ++i)
        for (int f = 0; f < fields; ++f)
            if (!PQgetisnull(r, i, f)) sink += uint64_t(PQgetlength(r, i, f)) + uint8_t(*PQgetvalue(r, i, f));
    const double s = bench::seconds(t0);
    PQclear(r);
    PQfinish(c);
    *rows = n;
    if (sink == 42) std::puts("");
    return s;
}

std::string scalar(const std::string& conninfo, const std::string& sql)
{
    PGconn* c = PQconnectdb(conninfo.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    PQfinish(c);
    return v;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int64_t records = bench::rowsFromArgs(argc, argv, 1000000);
    std::string conninfo = argc > 2 ? argv[2] : "";
    QTemporaryDir tmp;
    const QString state = tmp.filePath("server.env");
    const QString script = QString::fromUtf8(QUENLOW_SOURCE_DIR "/tests/pg_server.sh");
    if (conninfo.empty()) {
        if (QProcess::execute("bash", {script, "start", state}) != 0) {
            std::fprintf(stderr, "cannot start a PostgreSQL server (%s)\n", qPrintable(script));
            return 1;
        }
        std::ifstream in(state.toStdString());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("PGTEST_CONNINFO=", 0) == 0) conninfo = line.substr(17, line.size() - 18);
    }

    int rc = 0;
    try {
        // The server gets the same rows as the file benchmarks, by the copy.
        const std::string have = scalar(conninfo, "select count(*) from 信息表");
        if (have.empty()) {
            const auto t0 = bench::now();
            auto file = openSqliteStore(bench::largeDatabase(records));
            createPgSchema(conninfo);
            auto server = openPgStore(conninfo);
            copyWageTables(*file, *server);
            std::printf("filled the server with %lld records in %.1f s\n", static_cast<long long>(records),
                        bench::seconds(t0));
        } else if (std::stoll(have) != records) {
            throw DatabaseError("the database holds " + have + " records, not " + std::to_string(records));
        }

        const std::string sql = postgresDialect().allRows("信息表");
        int64_t rows = 0;
        double floorBest = 1e9, oursBest = 1e9;
        size_t snapBytes = 0;
        for (int round = 0; round < 3; ++round) {
            floorBest = std::min(floorBest, floorRun(conninfo, sql, &rows));
            TADOConnection c;
            c.adoptStore(openPgStore(conninfo));
            TADOQuery q("ADOQuery2_xinxi", &c);
            q.SQL().append(QString::fromStdString(sql));
            const auto t0 = bench::now();
            q.Open();
            oursBest = std::min(oursBest, bench::seconds(t0));
            snapBytes = q.snapshot()->memoryBytes();
            if (q.RecordCount() != rows) throw DatabaseError("row counts differ");
        }
        std::printf("rows                         %lld\n", static_cast<long long>(rows));
        std::printf("libpq floor (text values)    %.3f s\n", floorBest);
        std::printf("ADOQuery2_xinxi open         %.3f s\n", oursBest);
        std::printf("ratio to the floor          %.2fx (goal <= 1.5x)\n", oursBest / floorBest);
        std::printf("snapshot bytes per row       %.1f (goal <= 64)\n", double(snapBytes) / double(rows));
        std::printf("peak resident memory         %.0f MB\n", double(bench::peakResidentBytes()) / 1e6);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pg_open_xinxi: %s\n", e.what());
        rc = 1;
    }
    if (argc <= 2) QProcess::execute("bash", {script, "stop", state});
    return rc;
}
