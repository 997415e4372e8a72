// Start-up on a large database: the program from its first step until the
// main window is shown and the event loop is idle (every dataset the window
// opens at start read), beside the floor measured in the same run: the plain
// SQLite C API stepping over every column of all three tables. And the peak
// resident memory of the start-up, per piece record.
//
// Each start-up runs in a fresh process (this program started again with
// --child), so that its peak memory is its own.
//
// Each size is measured over several rounds, the floor and a start-up in
// turn; the medians and the best of each are printed (on a shared machine
// the best ones vary least).
//
// Usage: bench_startup [rows...]   (default 1000000 3000000)
#include <sqlite3.h>

#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench/benchsupport.h"
#include "controls/prompter.h"
#include "tests/scripted_prompter.h"

using namespace qu;

namespace {

constexpr int kRounds = 5;

// The floor: every column of every row of the three tables, each value read
// as its type gives it.
double floorRun(const std::string& path)
{
    const auto t0 = bench::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    uint64_t sink = 0;
    for (const char* sql : {"select * from 信息表", "select * from 单价表", "select * from 员工表"}) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER: sink += uint64_t(sqlite3_column_int64(st, i)); break;
                case SQLITE_FLOAT: sink += uint64_t(sqlite3_column_double(st, i)); break;
                case SQLITE_TEXT:
                    sink += uint64_t(sqlite3_column_bytes(st, i)) + uint8_t(*sqlite3_column_text(st, i));
                    break;
                default: break;
                }
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    if (sink == 42) std::puts("");
    return bench::seconds(t0);
}

// In the child: start the program, show the window, wait for the idle
// event loop; print "seconds peak-bytes base-bytes".
int child(const std::string& path)
{
    ScriptedPrompter boxes;
    setPrompter(&boxes);
    const int64_t base = bench::residentBytes();
    const auto t0 = bench::now();
    if (startUp(QString::fromStdString(path)) != 0) {
        std::fprintf(stderr, "the program did not start: %s\n", qPrintable(boxes.last()));
        return 1;
    }
    // A zero timer fires once every pending event (showing, layout, the
    // first paint) has been handled.
    double seconds = 0;
    QTimer::singleShot(0, [&] {
        seconds = bench::seconds(t0);
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    std::printf("%.6f %lld %lld\n", seconds, (long long)bench::peakResidentBytes(), (long long)base);
    std::fflush(stdout);
    std::_Exit(0);  // the figures are out; no need to tear the window down
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initApplication();
    if (argc > 2 && std::string(argv[1]) == "--child") return child(argv[2]);

    std::vector<int64_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {1000000, 3000000};
    for (int64_t records : sizes) {
        const std::string path = bench::largeDatabase(records);
        std::vector<double> floors, starts;
        int64_t peak = 0, base = 0;
        for (int round = 0; round < kRounds; ++round) {
            floors.push_back(floorRun(path));
            QProcess p;
            p.start(QCoreApplication::applicationFilePath(), {"--child", QString::fromStdString(path)});
            if (!p.waitForFinished(600000) || p.exitCode() != 0) {
                std::fprintf(stderr, "the start-up failed: %s\n", p.readAllStandardError().constData());
                return 1;
            }
            const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).simplified().split(' ');
            if (f.size() != 3) return 1;
            starts.push_back(f[0].toDouble());
            peak = f[1].toLongLong();
            base = f[2].toLongLong();
        }
        const double fl = bench::median(floors), st = bench::median(starts);
        const double flBest = *std::min_element(floors.begin(), floors.end());
        const double stBest = *std::min_element(starts.begin(), starts.end());
        std::printf("%lld records, %d rounds                  median     best\n", (long long)records, kRounds);
        std::printf("  start-up to the idle window   %8.3f s %8.3f s\n", st, stBest);
        std::printf("  floor: C API, all three tables%8.3f s %8.3f s\n", fl, flBest);
        std::printf("  ratio (goal <= 1.3)           %8.2f   %8.2f\n", fl > 0 ? st / fl : 0.0,
                    flBest > 0 ? stBest / flBest : 0.0);
        std::printf("  every round, start-up / floor:");
        for (size_t r = 0; r < starts.size(); ++r) std::printf(" %.3f/%.3f", starts[r], floors[r]);
        std::printf("\n");
        std::printf("  peak resident                 %8.1f MiB (%.1f before start-up)\n", peak / 1048576.0,
                    base / 1048576.0);
        std::printf("  peak growth per record (goal <= 60) %6.1f bytes\n", double(peak - base) / double(records));
        std::printf("  peak per record, whole process %7.1f bytes\n", double(peak) / double(records));
    }
    return 0;
}
