// Opening the piece-record dataset (select * from 信息表) on a large file:
// wall time, memory and bytes per row, beside the floor of the plain SQLite
// C API stepping over every column of the same statement. The money columns
// hold plain numbers (integers and reals), each read on its own.
#include <sqlite3.h>

#include <QCoreApplication>
#include <cstdio>

#include "bench/benchsupport.h"
#include "data/dataset.h"

using namespace qu;

static double floorRun(const std::string& path, int64_t* rows)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* st = nullptr;
    const auto t0 = bench::now();
    sqlite3_prepare_v2(db, "select * from 信息表", -1, &st, nullptr);
    const int n = sqlite3_column_count(st);
    int64_t count = 0;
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
        ++count;
    }
    const double s = bench::seconds(t0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    *rows = count;
    if (sink == 42) std::puts("");
    return s;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int64_t records = bench::rowsFromArgs(argc, argv, 1000000);
    const std::string path = bench::largeDatabase(records);

    int64_t rows = 0;
    double floorBest = 1e9, oursBest = 1e9;
    size_t snapBytes = 0;
    int64_t rssDelta = 0;
    // Best of five rounds, the floor and ours in turn (the machine is shared).
    for (int round = 0; round < 5; ++round) {
        floorBest = std::min(floorBest, floorRun(path, &rows));
        TADOConnection c;
        c.open(QString::fromStdString(path));
        TADOQuery q("ADOQuery2_xinxi", &c);
        q.SQL().append("select * from 信息表");
        const int64_t before = bench::residentBytes();
        const auto t0 = bench::now();
        q.Open();
        oursBest = std::min(oursBest, bench::seconds(t0));
        rssDelta = bench::residentBytes() - before;
        snapBytes = q.snapshot()->memoryBytes();
    }
    std::printf("rows                          %lld\n", (long long)rows);
    std::printf("floor: C API step all columns %.3f s\n", floorBest);
    std::printf("ADOQuery2_xinxi open          %.3f s\n", oursBest);
    std::printf("time ratio (goal <= 1.5)      %.2f\n", oursBest / floorBest);
    std::printf("snapshot bytes                %zu\n", snapBytes);
    std::printf("bytes per row (goal <= 64)    %.1f\n", double(snapBytes) / double(rows));
    std::printf("resident growth per row       %.1f\n", double(rssDelta) / double(rows));
    std::printf("peak resident                 %.1f MiB\n", bench::peakResidentBytes() / 1048576.0);
    return 0;
}
