// Ctrl+Delete in the entry page's grid, as the clerk deletes a record: the
// real main window (offscreen) on a large database, a row in the middle of
// the piece records current, Ctrl+Delete on the grid (its question answered
// OK), the record deleted from the file and from the dataset, both grids of
// the piece records and the sums updated, then the window's pending events
// (the repaint). The current row stays at the same place, so the deletes go
// one after the other. Beside it, in the same run and on the same file, a
// plain SQLite C API delete by key with the same durability: WAL,
// synchronous=FULL, one autocommit delete.
//
// Usage: bench_grid_delete [deletes] [rows...]   (default 200, 1000000 3000000)
#include <sqlite3.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/unit1.h"
#include "bench/benchsupport.h"
#include "controls/db_grid.h"
#include "controls/prompter.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"

using namespace qu;

namespace {

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

class PlainDelete {
public:
    explicit PlainDelete(const std::string& path)
    {
        check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), db_, "open");
        sqlite3_busy_timeout(db_, 5000);
        check(sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db_, "wal");
        check(sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), db_, "synchronous");
        check(sqlite3_prepare_v2(db_, "DELETE FROM 信息表 WHERE _id = ?", -1, &delete_, nullptr), db_, "prepare");
    }
    ~PlainDelete()
    {
        sqlite3_finalize(delete_);
        sqlite3_close(db_);
    }
    void run(int64_t key)
    {
        sqlite3_bind_int64(delete_, 1, key);
        const int rc = sqlite3_step(delete_);
        sqlite3_reset(delete_);
        check(rc, db_, "delete");
        if (sqlite3_changes(db_) != 1) throw std::runtime_error("the plain delete found no row");
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
};

struct Figures {
    std::vector<double> page, data, plain;
    int64_t rowsAfter = 0;
};

Figures runAt(int64_t records, int deletes)
{
    const std::string path = bench::copyOfLargeDatabase(records, "grid-delete");
    ScriptedPrompter boxes;
    Prompter* previous = setPrompter(&boxes);
    if (startUp(QString::fromStdString(path)) != 0)
        throw std::runtime_error("the program did not start: " + boxes.last().toStdString());
    QCoreApplication::processEvents();
    TForm1* f = Form1;
    TADOQuery* q = DataModule2->ADOQuery2_xinxi;
    DBGrid* grid = f->DBGrid2;
    PlainDelete plain(path);

    Figures fig;
    const int row = q->RecordCount() / 2;
    q->setRecNo(row);
    QCoreApplication::processEvents();
    for (int i = 0; i < deletes; ++i) {
        boxes.clear();
        const int before = q->RecordCount();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::ControlModifier);
        auto t = bench::now();
        QCoreApplication::sendEvent(grid->view(), &press);
        QCoreApplication::sendEvent(grid->view(), &release);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        fig.data.push_back(bench::seconds(t));
        QCoreApplication::processEvents();
        fig.page.push_back(bench::seconds(t));
        if (q->RecordCount() != before - 1 || q->RecNo() != row)
            throw std::runtime_error("the delete did not go through: " + boxes.last().toStdString());

        t = bench::now();
        plain.run(1 + i);  // the first records, far from the grid's
        fig.plain.push_back(bench::seconds(t));
    }
    fig.rowsAfter = q->RecordCount();
    shutDown();
    setPrompter(previous);
    return fig;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::windowApplication(argc, argv);
    const int deletes = bench::countFromArgs(argc, argv, 4, 200);
    const std::vector<int64_t> sizes = bench::sizesFromArgs(argc, argv, {1000000, 3000000});
    try {
        for (int64_t n : sizes) {
            const Figures fig = runAt(n, deletes);
            const double page = bench::median(fig.page), data = bench::median(fig.data),
                         plain = bench::median(fig.plain);
            std::printf("%lld records, %d deletes in the middle (%lld left)\n", (long long)n, deletes,
                        (long long)fig.rowsAfter);
            std::printf("  Ctrl+Delete with the repaint, median %8.3f ms (mean %.3f)\n", page * 1e3,
                        bench::mean(fig.page) * 1e3);
            std::printf("    of which the delete and the grids   %8.3f ms\n", data * 1e3);
            std::printf("  plain delete by key, median          %8.3f ms (mean %.3f)\n", plain * 1e3,
                        bench::mean(fig.plain) * 1e3);
            std::printf("  ratio (goal <= 3)                    %8.2f\n", plain > 0 ? page / plain : 0.0);
            std::printf("  ratio without the repaint            %8.2f\n", plain > 0 ? data / plain : 0.0);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
