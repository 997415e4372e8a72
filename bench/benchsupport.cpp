/*
 * Gives the benchmarks their database files, command-line counts, timing figures and process
 * readings from /proc. A large database is built once for each record count and reused by later
 * runs; a benchmark that writes works on a copy, which is replaced each time. The write-ahead log
 * is folded in before a database is handed out or copied, because the copy takes the main file
 * alone.
 */
#include "bench/benchsupport.h"

#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "app/startup.h"
#include "data/schema.h"
#include "data/store.h"
#include "tools/demo_data.h"

namespace qu::bench {

namespace {

int64_t statusField(const char* name)
{
    // A line reads like "VmRSS:   2048 kB": atoll skips the blanks, stops at the unit and gives
    // 2048, returned as 2097152 bytes. A missing file or field gives 0.
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(name, 0) == 0) return std::atoll(line.c_str() + std::string(name).size()) * 1024;
    }
    return 0;
}

}  // namespace

std::string largeDatabase(int64_t records)
{
    // Named by the file format (money as plain numbers; user_version 4,
    // with the day and month totals), so that a file an older program
    // built or upgraded is not taken, and an older program is not given
    // one it refuses.
    const QString dir = QDir::tempPath() + QString("/quenlow-bench-v%1-%2").arg(schema::kFormatVersion).arg(records);
    const QString path = dir + "/db/db.mdb";
    if (QFile::exists(path)) {
        checkpointLog(path.toStdString());
        return path.toStdString();
    }
    std::fprintf(stderr, "building a database of %lld piece records in %s ...\n", (long long)records,
                 qPrintable(dir));
    QDir().mkpath(dir + "/db");
    // Built under another name and renamed as the last step, so a build that was interrupted is
    // not found under the final name and taken as complete.
    const QString building = path + ".building";
    QFile::remove(building);
    sqlite3* db = nullptr;
    if (sqlite3_open(building.toUtf8().constData(), &db) != SQLITE_OK) throw std::runtime_error("cannot create");
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    demo::createSchema(db);
    const demo::PieceSource src = demo::largeSource(7);
    demo::fillEmployees(db, demo::makeEmployees(200, 7));
    demo::fillPrices(db, src.prices);
    demo::fillPieceRecords(db, records, 7, src);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Opened once for writing as the program opens it, so that every run
    // starts from a file in use: the days the filling marked totalled.
    openSqliteStore(building.toStdString())->startWriting();
    // Must come before the rename, which moves only the main file: SQLite looks for the log under
    // the database's own name, so records still in it would be left behind.
    checkpointLog(building.toStdString());
    QFile::rename(building, path);
    return path.toStdString();
}

void checkpointLog(const std::string& path)
{
    // QFileInfo gives size 0 for a missing file too, so with no log the database is not opened at
    // all.
    if (QFileInfo(QString::fromStdString(path + "-wal")).size() == 0) return;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "the log beside %s stays: %s\n", path.c_str(), sqlite3_errmsg(db));
    }
    // Also reached when the open failed, since SQLite usually hands back a handle even then;
    // closing null does nothing.
    sqlite3_close(db);
}

std::string copyOfLargeDatabase(int64_t records, const std::string& tag)
{
    const QString src = QString::fromStdString(largeDatabase(records));
    const QString dir = QDir::tempPath() + QString("/quenlow-bench-%1-%2").arg(records).arg(QString::fromStdString(tag));
    // QFile::copy refuses to overwrite, and a log left from an earlier run must not sit beside the
    // new copy.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir + "/db");
    const QString path = dir + "/db/db.mdb";
    if (!QFile::copy(src, path)) throw std::runtime_error("cannot copy the benchmark database");
    return path.toStdString();
}

int64_t rowsFromArgs(int argc, char** argv, int64_t fallback)
{
    return argc > 1 ? std::atoll(argv[1]) : fallback;
}

std::unique_ptr<QApplication> windowApplication(int& argc, char** argv)
{
    // Qt reads this variable while QApplication is constructed, so it has to be set first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    initApplication();
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

int countFromArgs(int argc, char** argv, int least, int fallback)
{
    // With least 3, "2" and "abc" (atoi gives 0) both become 3; the fallback is returned as it is.
    return argc > 1 ? std::max(least, std::atoi(argv[1])) : fallback;
}

std::vector<int64_t> sizesFromArgs(int argc, char** argv, std::vector<int64_t> fallback)
{
    std::vector<int64_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
    return sizes.empty() ? fallback : sizes;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(now() - since).count();
}

// Sorts its own copy, so the caller's list keeps its order. An even count takes the upper middle
// value: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

std::string loadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

int64_t residentBytes() { return statusField("VmRSS:"); }
int64_t peakResidentBytes() { return statusField("VmHWM:"); }

}  // namespace qu::bench
