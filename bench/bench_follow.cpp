// Following another copy: the real main window (offscreen) on a large
// database, idle, while a second connection (another copy's store, with
// its history row) changes one piece record at a time; each change is
// taken into the piece grid by the window's follower (one look: the
// history rows since the last seen, the record read again by its key, the
// grid and its sums told) and the window's pending events (the repaint).
// Beside it, in the same run and on the same file, the floor: reading that
// one row through the SQLite C API (a prepared select by key). Then the
// idle cost: the process's CPU time over a stretch with nothing changing,
// per minute, against the same window with following switched off.
//
// Usage: bench_follow [changes] [rows...]   (default 100, 1000000 3000000)
#include <sqlite3.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/unit1.h"
#include "bench/benchsupport.h"
#include "controls/db_grid.h"
#include "controls/prompter.h"
#include "data/follower.h"
#include "data/store.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"

using namespace qu;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The floor: one row by its key through the C API.
class PlainRead {
public:
    explicit PlainRead(const std::string& path)
    {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
        if (sqlite3_prepare_v2(db_, "SELECT * FROM 信息表 WHERE _id = ?", -1, &st_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~PlainRead()
    {
        sqlite3_finalize(st_);
        sqlite3_close(db_);
    }
    void run(int64_t key)
    {
        sqlite3_bind_int64(st_, 1, key);
        if (sqlite3_step(st_) != SQLITE_ROW) throw std::runtime_error("the plain read found no row");
        for (int i = 0; i < sqlite3_column_count(st_); ++i) (void)sqlite3_column_text(st_, i);
        sqlite3_reset(st_);
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

struct Figures {
    std::vector<double> follow, plain;
};

void start(const std::string& path, ScriptedPrompter& boxes)
{
    if (startUp(QString::fromStdString(path)) != 0)
        throw std::runtime_error("the program did not start: " + boxes.last().toStdString());
    QCoreApplication::processEvents();
}

Figures runAt(int64_t records, int changes)
{
    const std::string path = bench::copyOfLargeDatabase(records, "follow");
    ScriptedPrompter boxes;
    Prompter* previous = setPrompter(&boxes);
    start(path, boxes);
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    ChangeFollower* follower = DataModule2->Follower;
    follower->setEnabled(false);  // looked at by hand below
    q->setRecNo(q->RecordCount() / 2);
    auto other = openSqliteStore(path);
    other->startWriting();
    PlainRead plain(path);
    const std::vector<std::string> cols = {"备注"};
    Figures fig;
    for (int i = 0; i < changes; ++i) {
        const int row = int((int64_t(i) * 7919) % q->RecordCount());
        const int64_t key = q->snapshot()->key(size_t(row));
        const Value was = q->snapshot()->stored(size_t(row), q->fieldIndex("备注"));
        other->updateRow("信息表", key, cols, {Value::text("改" + std::to_string(i))}, cols, {was});
        auto t = bench::now();
        follower->poll();
        QCoreApplication::processEvents();
        fig.follow.push_back(bench::seconds(t));
        if (q->snapshot()->text(size_t(row), q->fieldIndex("备注")) != "改" + std::to_string(i))
            throw std::runtime_error("the change was not followed");
        t = bench::now();
        plain.run(key);
        fig.plain.push_back(bench::seconds(t));
    }
    other.reset();
    shutDown();
    setPrompter(previous);
    return fig;
}

// CPU seconds per minute of an idle window, following on or off.
double idleCost(const std::string& path, bool follow, int seconds)
{
    const QString off = QFileInfo(QString::fromStdString(path)).dir().filePath("follow.off");
    if (follow) QFile::remove(off);
    else QFile(off).open(QIODevice::WriteOnly);
    ScriptedPrompter boxes;
    Prompter* previous = setPrompter(&boxes);
    start(path, boxes);
    const double before = cpuSeconds();
    QEventLoop idle;
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double used = cpuSeconds() - before;
    shutDown();
    setPrompter(previous);
    QFile::remove(off);
    return used * 60.0 / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::windowApplication(argc, argv);
    const int changes = bench::countFromArgs(argc, argv, 4, 100);
    const std::vector<int64_t> sizes = bench::sizesFromArgs(argc, argv, {1000000, 3000000});
    try {
        for (int64_t n : sizes) {
            const Figures fig = runAt(n, changes);
            const double follow = bench::median(fig.follow), plain = bench::median(fig.plain);
            std::printf("%lld records, %d changes of another copy\n", (long long)n, changes);
            std::printf("  taken into the grid with the repaint, median %8.3f ms (mean %.3f)\n", follow * 1e3,
                        bench::mean(fig.follow) * 1e3);
            std::printf("  floor: the row read by key (C API), median   %8.3f ms (mean %.3f)\n", plain * 1e3,
                        bench::mean(fig.plain) * 1e3);
            std::printf("  ratio %.1f\n", plain > 0 ? follow / plain : 0.0);
        }
        const std::string path = bench::copyOfLargeDatabase(sizes.front(), "follow");
        const int stretch = 20;
        const double on = idleCost(path, true, stretch), off = idleCost(path, false, stretch);
        std::printf("idle, %lld records, nothing changing (%d s each): following on %.3f s CPU per minute, "
                    "off %.3f s per minute\n",
                    (long long)sizes.front(), stretch, on, off);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_follow: %s\n", e.what());
        return 1;
    }
    return 0;
}
