// Start-up on a large database, two moments of it: the main window shown
// and taking keys (the first pass of the event loop after start-up: the
// window shown, laid out and painted), and the entry grid fully read (the
// piece records read behind the window, the last slice in the grid).
// Beside them, measured in the same run: the same start on an empty
// database (the shown window's goal: within 1.5x of it at every size), and
// the floor of the full read, the plain SQLite C API stepping over every
// column of all three tables (goal: at most 1.3x), and the start that reads
// every record in one statement before it shows the window, as it did
// before the read behind (what reading behind costs). The piece records
// are read by reader threads beside the window's: their number is printed,
// and beside it a floor of the same read side by side (as many threads, each
// on a connection of its own, over key ranges as the program reads them).
// And the peak resident memory of the start-up, per piece record.
//
// Each start-up runs in a fresh process (this program started again with
// --child), so that its peak memory is its own.
//
// Each size is measured over several rounds, the floor, a start-up, an
// empty start and a start reading at once in turn; the medians and the best of each are printed (on a
// shared machine the best ones vary least).
//
// Usage: bench_startup [rows...]   (default 100000 1000000 3000000)
#include <sqlite3.h>

#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "bench/benchsupport.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"

using namespace qu;

namespace {

constexpr int kRounds = 5;

sqlite3* openReading(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    return db;
}

// Steps through the rows of `st`, every column of each read as its type
// gives it; returns the rows and adds what it read to `sink`; the key of
// the last row (its first column) in `lastKey`.
int64_t stepAll(sqlite3_stmt* st, uint64_t* sink, int64_t* lastKey = nullptr)
{
    const int n = sqlite3_column_count(st);
    int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        if (lastKey) *lastKey = sqlite3_column_int64(st, 0);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: *sink += uint64_t(sqlite3_column_int64(st, i)); break;
            case SQLITE_FLOAT: *sink += uint64_t(sqlite3_column_double(st, i)); break;
            case SQLITE_TEXT:
                *sink += uint64_t(sqlite3_column_bytes(st, i)) + uint8_t(*sqlite3_column_text(st, i));
                break;
            default: break;
            }
        }
    }
    return rows;
}

void readWhole(sqlite3* db, const char* sql, uint64_t* sink)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    stepAll(st, sink);
    sqlite3_finalize(st);
}

// The floor: every column of every row of the three tables, each value read
// as its type gives it, on one thread.
double floorRun(const std::string& path)
{
    const auto t0 = bench::now();
    sqlite3* db = openReading(path);
    uint64_t sink = 0;
    for (const char* sql : {"select * from 信息表", "select * from 单价表", "select * from 员工表"})
        readWhole(db, sql, &sink);
    sqlite3_close(db);
    if (sink == 42) std::puts("");
    return bench::seconds(t0);
}

// The same read side by side as the program reads: the first 2048 piece
// records, then `threads` threads, each on a connection of its own, the
// rest in key ranges of about 16384 rows (sized by the first rows' keys)
// taken in turn, while the first thread reads the other two tables.
double parallelFloorRun(const std::string& path, int threads)
{
    const auto t0 = bench::now();
    sqlite3* db = openReading(path);
    uint64_t sink = 0;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select rowid, * from 信息表 order by rowid limit 2048", -1, &st, nullptr);
    int64_t after = 0;
    const int64_t first = stepAll(st, &sink, &after);
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "select max(rowid) from 信息表", -1, &st, nullptr);
    sqlite3_step(st);
    const int64_t last = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    const int64_t width = std::max<int64_t>(1, 16384 * after / std::max<int64_t>(first, 1));
    std::atomic<int64_t> next{0};
    std::vector<uint64_t> sinks(size_t(threads), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            sqlite3* own = openReading(path);
            sqlite3_stmt* range = nullptr;
            sqlite3_prepare_v2(own, "select rowid, * from 信息表 where rowid > ? and rowid <= ? order by rowid", -1,
                               &range, nullptr);
            for (int64_t k; (k = after + width * next.fetch_add(1)) < last;) {
                sqlite3_reset(range);
                sqlite3_bind_int64(range, 1, k);
                sqlite3_bind_int64(range, 2, std::min(last, k + width));
                stepAll(range, &sinks[size_t(t)]);
            }
            sqlite3_finalize(range);
            sqlite3_close(own);
        });
    }
    for (const char* sql : {"select * from 单价表", "select * from 员工表"}) readWhole(db, sql, &sink);
    for (std::thread& w : workers) w.join();
    sqlite3_close(db);
    for (uint64_t v : sinks) sink += v;
    if (sink == 42) std::puts("");
    return bench::seconds(t0);
}

// In the child: start the program; print "shown full peak-bytes
// base-bytes threads", the two moments in seconds from the first step and
// the reader threads beside the window's.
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
    // first paint) has been handled: the window takes keys from then on.
    double shown = -1, full = -1;
    const auto finish = [&] {
        if (shown < 0 || full < 0) return;
        std::printf("%.6f %.6f %lld %lld %d\n", shown, full, (long long)bench::peakResidentBytes(), (long long)base,
                    DataModule2->ADOQuery2_xinxi->ReadThreads());
        std::fflush(stdout);
        std::_Exit(0);  // the figures are out; no need to tear the window down
    };
    TADOQuery* records = DataModule2->ADOQuery2_xinxi;
    const auto read = [&] {
        // The grid has taken the last slice when this runs.
        QTimer::singleShot(0, [&] {
            full = bench::seconds(t0);
            finish();
        });
    };
    if (records->Reading())
        QObject::connect(records, &TADOQuery::readProgress, [&](int percent) {
            if (percent == 100) read();
        });
    QTimer::singleShot(0, [&] {
        shown = bench::seconds(t0);
        if (!records->Reading() && full < 0) read();
    });
    QCoreApplication::exec();
    return 1;
}

struct Start {
    double shown = 0, full = 0;
    int64_t peak = 0, base = 0;
    int threads = 0;
};

// `atOnce`: the records read in one statement before the window shows, as
// a single slice without reader threads (the start-up as it was before the
// read behind).
bool startOnce(const std::string& path, Start* out, bool atOnce = false)
{
    QProcess p;
    if (atOnce) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUENLOW_READ_SLICE_ROWS", "2000000000");
        env.insert("QUENLOW_READ_THREADS", "0");
        p.setProcessEnvironment(env);
    }
    p.start(QCoreApplication::applicationFilePath(), {"--child", QString::fromStdString(path)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "the start-up failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).simplified().split(' ');
    if (f.size() != 5) return false;
    *out = {f[0].toDouble(), f[1].toDouble(), f[2].toLongLong(), f[3].toLongLong(), f[4].toInt()};
    return true;
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void line(const char* what, const std::vector<double>& v)
{
    std::printf("  %-38s %8.3f s %8.3f s\n", what, bench::median(v), best(v));
}

void ratio(const char* what, const std::vector<double>& a, const std::vector<double>& b)
{
    const double m = bench::median(b), x = best(b);
    std::printf("  %-38s %8.2f   %8.2f\n", what, m > 0 ? bench::median(a) / m : 0.0, x > 0 ? best(a) / x : 0.0);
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
    if (sizes.empty()) sizes = {100000, 1000000, 3000000};
    // The usual prices and employees, no piece record.
    const std::string empty = bench::largeDatabase(0);
    for (int64_t records : sizes) {
        const std::string path = bench::largeDatabase(records);
        std::vector<double> floors, parallelFloors, shown, full, emptyShown, atOnce;
        Start s, e, o;
        for (int round = 0; round < kRounds; ++round) {
            floors.push_back(floorRun(path));
            if (!startOnce(path, &s) || !startOnce(empty, &e) || !startOnce(path, &o, true)) return 1;
            parallelFloors.push_back(parallelFloorRun(path, std::max(1, s.threads)));
            shown.push_back(s.shown);
            full.push_back(s.full);
            emptyShown.push_back(e.shown);
            atOnce.push_back(o.full);
        }
        std::printf("%lld records, %d rounds                             median     best\n", (long long)records,
                    kRounds);
        line("window shown, taking keys", shown);
        line("the same on an empty database", emptyShown);
        ratio("ratio (goal <= 1.5)", shown, emptyShown);
        line("grid fully read", full);
        line("floor: C API, all three tables", floors);
        ratio("ratio (goal <= 1.3)", full, floors);
        std::printf("  reader threads beside the window's     %8d\n", s.threads);
        line("floor: C API, as many threads, ranges", parallelFloors);
        ratio("grid fully read / that", full, parallelFloors);
        line("all read before showing (one slice)", atOnce);
        ratio("grid fully read / that", full, atOnce);
        std::printf("  every round, shown / empty / full / floor:");
        for (size_t r = 0; r < shown.size(); ++r)
            std::printf(" %.3f/%.3f/%.3f/%.3f", shown[r], emptyShown[r], full[r], floors[r]);
        std::printf("\n");
        std::printf("  peak resident                          %8.1f MiB (%.1f before start-up)\n",
                    s.peak / 1048576.0, s.base / 1048576.0);
        std::printf("  peak growth per record (goal <= 60)    %8.1f bytes\n",
                    double(s.peak - s.base) / double(records));
        std::printf("  peak per record, whole process         %8.1f bytes\n", double(s.peak) / double(records));
    }
    return 0;
}
