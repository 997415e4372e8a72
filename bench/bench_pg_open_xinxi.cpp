// The piece records on a PostgreSQL server with a large 信息表:
// - opening ADOQuery2_xinxi: wall time and bytes per row, beside the floors
//   of libpq itself running the same statement and reading every value as
//   text (the whole result at once, and row by row);
// - the program's start-up to the window with every piece record read, in a
//   process of its own, on the server and on the SQLite file holding the
//   same rows: the time and the peak resident memory (VmHWM) of each, the
//   server's beside the file's; and the same for ADOQuery2_xinxi alone
//   opened whole (as a read that needs every row at once takes them).
//
//   bench_pg_open_xinxi [rows] [CONNINFO]
//
// Without CONNINFO a throwaway server is started in a temporary folder
// (tests/pg_server.sh) and stopped at the end. The database named by
// CONNINFO must be empty or hold exactly the benchmark's rows.
#include <libpq-fe.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "app/startup.h"
#include "bench/benchsupport.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/db_copy.h"
#include "data/pg_store.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"

using namespace qu;

namespace {

constexpr int kRounds = 5;

uint64_t sink = 0;

void readValues(const PGresult* r)
{
    const int n = PQntuples(r), fields = PQnfields(r);
    for (int i = 0; i < n; ++i)
        for (int f = 0; f < fields; ++f)
            if (!PQgetisnull(r, i, f)) sink += uint64_t(PQgetlength(r, i, f)) + uint8_t(*PQgetvalue(r, i, f));
}

// libpq reading every value of the statement's rows as text: the whole
// result at once, or (`oneByOne`) in single-row mode.
double floorRun(const std::string& conninfo, const std::string& sql, bool oneByOne, int64_t* rows)
{
    PGconn* c = PQconnectdb(conninfo.c_str());
    PQsetClientEncoding(c, "UTF8");
    const auto t0 = bench::now();
    *rows = 0;
    if (oneByOne) {
        PQsendQueryParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQsetSingleRowMode(c);
        while (PGresult* r = PQgetResult(c)) {
            *rows += PQntuples(r);
            readValues(r);
            PQclear(r);
        }
    } else {
        PGresult* r = PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        *rows = PQntuples(r);
        readValues(r);
        PQclear(r);
    }
    const double s = bench::seconds(t0);
    PQfinish(c);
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

// In the child: the program's start-up on db/db.mdb at `path` (or the
// server its server.conf names), until the window is shown, the event loop
// idle and ADOQuery2_xinxi holds all `records`; prints "seconds peak-bytes".
int child(const std::string& path, int64_t records)
{
    ScriptedPrompter boxes;
    setPrompter(&boxes);
    const auto t0 = bench::now();
    if (startUp(QString::fromStdString(path)) != 0) {
        std::fprintf(stderr, "the program did not start: %s\n", qPrintable(boxes.last()));
        return 1;
    }
    double seconds = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (DataModule2->ADOQuery2_xinxi->RecordCount() < records) return;
        seconds = bench::seconds(t0);
        QCoreApplication::quit();
    });
    poll.start(0);
    QTimer::singleShot(600000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    if (seconds < 0) {
        std::fprintf(stderr, "the piece records were not all read\n");
        return 1;
    }
    std::printf("%.6f %lld\n", seconds, static_cast<long long>(bench::peakResidentBytes()));
    std::fflush(stdout);
    std::_Exit(0);  // the figures are out; no need to tear the window down
}

// In the child: ADOQuery2_xinxi alone opened whole on the file at `path`
// (or the server its server.conf names); prints "seconds peak-bytes".
int openChild(const std::string& path, int64_t records)
{
    const QString conf = QFileInfo(QString::fromStdString(path)).dir().filePath("server.conf");
    const auto t0 = bench::now();
    TADOConnection c;
    if (QFileInfo::exists(conf))
        c.adoptStore(openPgStore(readServerConf(conf.toStdString())));
    else
        c.open(QString::fromStdString(path));
    TADOQuery q("ADOQuery2_xinxi", &c);
    q.SQL().append(QString::fromStdString(c.store().dialect().allRows("信息表")));
    q.Open();
    if (q.RecordCount() != records) {
        std::fprintf(stderr, "the piece records were not all read\n");
        return 1;
    }
    std::printf("%.6f %lld\n", bench::seconds(t0), static_cast<long long>(bench::peakResidentBytes()));
    std::fflush(stdout);
    std::_Exit(0);
}

struct StartUp {
    double seconds = 0;
    double peakMiB = 0;
};

// A child (`mode` "--child" or "--open") on `path`.
StartUp startInChild(const char* mode, const std::string& path, int64_t records)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {mode, QString::fromStdString(path), QString::number(records)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        throw DatabaseError("the start-up failed: " + p.readAllStandardError().toStdString());
    const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).simplified().split(' ');
    if (f.size() != 2) throw DatabaseError("the start-up printed no figures");
    return {f[0].toDouble(), f[1].toDouble() / 1048576.0};
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void printRow(const char* what, const std::vector<double>& v, const char* unit)
{
    std::printf("  %-36s %8.3f %8.3f %s  (", what, bench::median(v), best(v), unit);
    for (size_t i = 0; i < v.size(); ++i) std::printf("%s%.3f", i ? " " : "", v[i]);
    std::printf(")\n");
}

double loadAverage()
{
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::windowApplication(argc, argv);
    if (argc > 3 && std::string(argv[1]) == "--child") return child(argv[2], std::atoll(argv[3]));
    if (argc > 3 && std::string(argv[1]) == "--open") return openChild(argv[2], std::atoll(argv[3]));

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
        const std::string file = bench::largeDatabase(records);
        const std::string have = scalar(conninfo, "select count(*) from 信息表");
        if (have.empty()) {
            const auto t0 = bench::now();
            auto from = openSqliteStore(file);
            createPgSchema(conninfo);
            auto server = openPgStore(conninfo);
            copyWageTables(*from, *server);
            std::printf("filled the server with %lld records in %.1f s\n", static_cast<long long>(records),
                        bench::seconds(t0));
        } else if (std::stoll(have) != records) {
            throw DatabaseError("the database holds " + have + " records, not " + std::to_string(records));
        }
        std::printf("%lld piece records, %d rounds; load average %.1f at the start\n",
                    static_cast<long long>(records), kRounds, loadAverage());

        const std::string sql = postgresDialect().allRows("信息表");
        int64_t rows = 0;
        std::vector<double> whole, oneByOne, ours;
        size_t snapBytes = 0;
        for (int round = 0; round < kRounds; ++round) {
            whole.push_back(floorRun(conninfo, sql, false, &rows));
            oneByOne.push_back(floorRun(conninfo, sql, true, &rows));
            TADOConnection c;
            c.adoptStore(openPgStore(conninfo));
            TADOQuery q("ADOQuery2_xinxi", &c);
            q.SQL().append(QString::fromStdString(sql));
            const auto t0 = bench::now();
            q.Open();
            ours.push_back(bench::seconds(t0));
            snapBytes = q.snapshot()->memoryBytes();
            if (q.RecordCount() != rows) throw DatabaseError("row counts differ");
        }
        const double floorBest = std::min(best(whole), best(oneByOne));
        std::printf("reading the piece records from the server      median     best   (every round)\n");
        printRow("ADOQuery2_xinxi open", ours, "s");
        printRow("floor: libpq, the whole result", whole, "s");
        printRow("floor: libpq, row by row", oneByOne, "s");
        std::printf("  ratio of the bests to the better floor %.2fx (goal <= 1.5x)\n", best(ours) / floorBest);
        std::printf("  snapshot bytes per row                 %.1f (goal <= 64)\n", double(snapBytes) / double(rows));

        // The program's folder on the server: db/server.conf naming it
        // beside a db.mdb that is not there.
        const QString serverDir = tmp.filePath("on-server/db");
        QDir().mkpath(serverDir);
        QFile conf(serverDir + "/server.conf");
        if (!conf.open(QIODevice::WriteOnly) || conf.write(QByteArray::fromStdString(conninfo + "\n")) < 0)
            throw DatabaseError("cannot write server.conf");
        conf.close();
        const std::string onServer = (serverDir + "/db.mdb").toStdString();
        for (const char* mode : {"--child", "--open"}) {
            std::vector<double> fileSeconds, fileMiB, serverSeconds, serverMiB;
            for (int round = 0; round < kRounds; ++round) {
                const StartUp f = startInChild(mode, file, records);
                const StartUp s = startInChild(mode, onServer, records);
                fileSeconds.push_back(f.seconds);
                fileMiB.push_back(f.peakMiB);
                serverSeconds.push_back(s.seconds);
                serverMiB.push_back(s.peakMiB);
            }
            std::printf(std::string(mode) == "--child" ? "start-up to the window with every piece record read\n"
                                                         : "ADOQuery2_xinxi alone opened whole, in a process of its own\n");
            printRow("on the server: time", serverSeconds, "s");
            printRow("on the SQLite file: time", fileSeconds, "s");
            printRow("on the server: peak resident", serverMiB, "MiB");
            printRow("on the SQLite file: peak resident", fileMiB, "MiB");
            std::printf("  peak on the server / on the file       %.2fx (goal <= 1.5x)\n",
                        bench::median(serverMiB) / bench::median(fileMiB));
        }
        std::printf("load average %.1f at the end\n", loadAverage());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pg_open_xinxi: %s\n", e.what());
        rc = 1;
    }
    if (argc <= 2) QProcess::execute("bash", {script, "stop", state});
    if (sink == 42) std::puts("");
    return rc;
}
