// Start-up on a database with one very large cell (a 备注 of 50 MB that
// another program wrote): the program from its first step until the main
// window is shown and idle, and the peak resident memory of that start-up,
// beside two floors measured in the same run: the same start-up with that
// cell a few bytes long, and the plain SQLite C API stepping over the rows
// (which has the whole cell in memory once).
//
// Each start-up runs in a fresh process (this program started again with
// --child), so that its peak memory is its own.
//
// Usage: bench_large_cell [megabytes]   (default 50)
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "bench/benchsupport.h"
#include "controls/prompter.h"
#include "data/backup.h"
#include "tests/scripted_prompter.h"

using namespace qu;

namespace {

// DIR/db/db.mdb with the wage tables, a few prices and records, and one
// record whose 备注 holds `bytes` bytes of text.
std::string makeDatabase(const QString& dir, int64_t bytes)
{
    QDir(dir).mkpath("db");
    const std::string path = (dir + "/db/db.mdb").toStdString();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    createWageSchema(db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL;"
                 "INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 1.5);"
                 "INSERT INTO 员工表 (姓名) VALUES ('王芳');"
                 "INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
                 "('2017-12-01', '王芳', 'A100', '锁边', 10, 1.5, 15, ''), "
                 "('2017-12-02', '王芳', 'A100', '锁边', 4, 1.5, 6, '返工');",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
                       "('2017-12-03', '王芳', 'A100', '锁边', 2, 1.5, 3, ?)",
                       -1, &st, nullptr);
    const std::string text(size_t(bytes), 'x');
    sqlite3_bind_text(st, 1, text.data(), int(text.size()), SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return path;
}

// In the child: the floor, or the program's start-up; prints "seconds
// peak-bytes".
int child(const std::string& what, const std::string& path)
{
    const auto t0 = bench::now();
    if (what == "--floor") {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select * from 信息表", -1, &st, nullptr);
        uint64_t sink = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(st); ++i) sink += uint64_t(sqlite3_column_bytes(st, i));
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (sink == 42) std::puts("");
    } else {
        ScriptedPrompter boxes;
        setPrompter(&boxes);
        if (startUp(QString::fromStdString(path)) != 0) {
            std::fprintf(stderr, "the program did not start: %s\n", qPrintable(boxes.last()));
            return 1;
        }
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
    }
    std::printf("%.6f %lld\n", bench::seconds(t0), (long long)bench::peakResidentBytes());
    std::fflush(stdout);
    std::_Exit(0);
}

bool run(const char* what, const std::string& path, double* seconds, double* megabytes)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {what, QString::fromStdString(path)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", what, p.readAllStandardError().constData());
        return false;
    }
    const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).simplified().split(' ');
    if (f.size() != 2) return false;
    *seconds = f[0].toDouble();
    *megabytes = f[1].toDouble() / 1e6;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initApplication();
    if (argc > 2 && std::string(argv[1]).rfind("--", 0) == 0) return child(argv[1], argv[2]);

    const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 50;
    QTemporaryDir small, large;
    const std::string smallDb = makeDatabase(small.path(), 10);
    const std::string largeDb = makeDatabase(large.path(), megabytes * 1000 * 1000);
    double s[3], mb[3];
    if (!run("--start", smallDb, &s[0], &mb[0]) || !run("--floor", largeDb, &s[1], &mb[1]) ||
        !run("--start", largeDb, &s[2], &mb[2]))
        return 1;
    std::printf("one cell of %lld MB in 备注\n", (long long)megabytes);
    std::printf("  floor, start-up with a small cell:   %7.3f s  peak %8.1f MB\n", s[0], mb[0]);
    std::printf("  floor, SQLite stepping over the rows: %7.3f s  peak %8.1f MB\n", s[1], mb[1]);
    std::printf("  start-up with the large cell:        %7.3f s  peak %8.1f MB  (%+.1f MB over the small start-up)\n",
                s[2], mb[2], mb[2] - mb[0]);
    return 0;
}
