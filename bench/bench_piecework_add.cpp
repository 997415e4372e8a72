// One piece record added through the entry page, as the clerk's 添加 does
// it: the real main window (offscreen) on a large database, the fields
// filled, Button5Click (append, fields set, post to the file, the grid and
// the shared dataset updated, the fields reset), then the window's pending
// events (the grid repainting). Beside it, in the same run and on the same
// file, a plain SQLite C API insert of the same row with the same
// durability: WAL, synchronous=FULL, one autocommit insert.
//
// Usage: bench_piecework_add [adds] [records]   (default 200, 1000000)
// The adds run at `records` and at 10,000 stored records, so that a step
// growing with the number of rows would show as a difference; and once
// more with the two grids of ADOQuery2_xinxi unbound, which separates the
// page's and the data layer's share from the grids' (row insertion, moving
// the highlight, painting).
//
// The data path is Button5Click with the grids' deferred model updates (the
// window moving to the new current row, run from queued calls); the rest of
// the events after it are the repaint.
#include <sqlite3.h>

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTableView>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/unit1.h"
#include "bench/benchsupport.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"

using namespace qu;

namespace {

struct Figures {
    std::vector<double> page;   // Button5Click and the events after it, s
    std::vector<double> click;  // of which Button5Click alone, s
    std::vector<double> data;   // Button5Click and the grids' queued model updates, s
    std::vector<double> fill;   // filling the fields, s
    std::vector<double> plain;  // plain insert, s
    std::vector<double> wheel;  // one notch of the wheel over the piece grid and its repaint, s
    int64_t recordsAfter = 0;
};

double mean(const std::vector<double>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, v.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += v[i];
    return to > from ? sum / double(to - from) : 0;
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The row the page writes, as a plain insert writes it: the same texts, the
// decimals as the store keeps them (units of 1/10000).
class PlainInsert {
public:
    explicit PlainInsert(const std::string& path)
    {
        check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), db_, "open");
        sqlite3_busy_timeout(db_, 5000);
        check(sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db_, "wal");
        check(sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), db_, "synchronous");
        check(sqlite3_prepare_v2(db_,
                                 "INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                 -1, &insert_, nullptr),
              db_, "prepare");
    }
    ~PlainInsert()
    {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    void run(const std::string& date)
    {
        sqlite3_bind_text(insert_, 1, date.c_str(), int(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 2, "王芳", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 3, "A100", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 4, "锁边", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert_, 5, 12);
        sqlite3_bind_int64(insert_, 6, 15000);
        sqlite3_bind_int64(insert_, 7, 180000);
        sqlite3_bind_text(insert_, 8, "", -1, SQLITE_STATIC);
        const int rc = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        check(rc, db_, "insert");
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

// With `grids` off, the two grids that show ADOQuery2_xinxi (the piece grid
// and the statistics page's detail grid) are unbound first: what is left is
// the page's own work and the data layer's.
Figures runAt(int64_t records, int adds, bool grids)
{
    const std::string path = bench::copyOfLargeDatabase(records, "piecework-add");
    ScriptedPrompter boxes;
    Prompter* previous = setPrompter(&boxes);
    const auto t0 = bench::now();
    if (startUp(QString::fromStdString(path)) != 0)
        throw std::runtime_error("the program did not start: " + boxes.last().toStdString());
    QCoreApplication::processEvents();
    std::printf("  start-up on %lld records: %.2f s\n", (long long)records, bench::seconds(t0));
    TForm1* f = Form1;
    if (!grids) {
        f->DBGrid2->setDataSource(nullptr);
        f->DBGrid4->setDataSource(nullptr);
    }
    PlainInsert plain(path);

    Figures fig;
    const QDate day(2024, 6, 15);
    const std::string dayText = day.toString("yyyy-MM-dd").toStdString();
    for (int i = 0; i < adds; ++i) {
        boxes.clear();
        auto t = bench::now();
        f->DateTimePicker1->setDate(day);
        f->RzComboBox2->setEditText(QStringLiteral("王芳"));
        f->RzComboBox3->setEditText(QStringLiteral("A100"));
        f->RzComboBox4->setEditText(QStringLiteral("锁边"));
        f->RzNumericEdit2->setText(QStringLiteral("12"));
        f->RzNumericEdit3->setText(QStringLiteral("1.5"));  // computes the amount 18.000
        fig.fill.push_back(bench::seconds(t));

        t = bench::now();
        f->Button5Click();
        fig.click.push_back(bench::seconds(t));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        fig.data.push_back(bench::seconds(t));
        QCoreApplication::processEvents();
        fig.page.push_back(bench::seconds(t));
        if (boxes.last() != QStringLiteral("保存成功！"))
            throw std::runtime_error("the add failed: " + boxes.last().toStdString());

        t = bench::now();
        plain.run(dayText);
        fig.plain.push_back(bench::seconds(t));
    }
    if (grids) {
        // Scrolling: notches of the wheel up the piece grid, then down again,
        // each with the repaint that follows.
        QWidget* viewport = f->DBGrid2->view()->viewport();
        const QPoint at = viewport->rect().center();
        for (int i = 0; i < 2 * adds; ++i) {
            const int delta = i < adds ? 120 : -120;
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            const auto t = bench::now();
            QCoreApplication::sendEvent(viewport, &wheel);
            QCoreApplication::processEvents();
            fig.wheel.push_back(bench::seconds(t));
        }
    }
    fig.recordsAfter = DataModule2->ADOQuery2_xinxi->RecordCount();
    shutDown();
    setPrompter(previous);
    return fig;
}

void report(const char* title, const Figures& fig)
{
    const double page = bench::median(fig.page), click = bench::median(fig.click), data = bench::median(fig.data),
                 plain = bench::median(fig.plain);
    const size_t n = fig.page.size();
    std::printf("%s (dataset holds %lld rows at the end)\n", title, (long long)fig.recordsAfter);
    std::printf("  per add through the page, median      %8.3f ms (mean %.3f)\n", page * 1e3, mean(fig.page) * 1e3);
    std::printf("    first / last quarter of the adds, mean %6.3f / %.3f ms\n", mean(fig.page, 0, n / 4) * 1e3,
                mean(fig.page, n - n / 4) * 1e3);
    std::printf("    of which the data path               %8.3f ms (Button5Click %.3f, grids' queued updates %.3f)\n",
                data * 1e3, click * 1e3, (data - click) * 1e3);
    std::printf("    of which the repaint and other events %7.3f ms\n", (page - data) * 1e3);
    std::printf("  filling the fields before it, median   %8.3f ms\n", bench::median(fig.fill) * 1e3);
    std::printf("  plain C API insert, median             %8.3f ms (mean %.3f)\n", plain * 1e3, mean(fig.plain) * 1e3);
    std::printf("  ratio page / plain (goal <= 3)         %8.2f\n", plain > 0 ? page / plain : 0.0);
    std::printf("  ratio data path / plain                %8.2f\n", plain > 0 ? data / plain : 0.0);
    std::printf("  ratio Button5Click / plain             %8.2f\n", plain > 0 ? click / plain : 0.0);
    if (!fig.wheel.empty())
        std::printf("  one wheel notch over the grid, median  %8.3f ms (mean %.3f)\n", bench::median(fig.wheel) * 1e3,
                    mean(fig.wheel) * 1e3);
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::windowApplication(argc, argv);
    const int adds = bench::countFromArgs(argc, argv, 4, 200);
    const int64_t records = argc > 2 ? std::max<int64_t>(20000, std::atoll(argv[2])) : 1000000;

    try {
        std::printf("%d adds at each size\n", adds);
        const Figures large = runAt(records, adds, true);
        const Figures small = runAt(10000, adds, true);
        const Figures bare = runAt(records, adds, false);
        const Figures bareSmall = runAt(10000, adds, false);
        const std::string big = QLocale::c().toString(qlonglong(records)).toStdString() + " records";
        report(big.c_str(), large);
        report("10,000 records", small);
        report((big + ", grids unbound").c_str(), bare);
        report("10,000 records, grids unbound", bareSmall);
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("growth, %s / 10k records (none: about 1)\n", big.c_str());
        std::printf("  per add, whole path                   %6.2f\n", ratio(bench::median(large.page), bench::median(small.page)));
        std::printf("  data path                             %6.2f\n", ratio(bench::median(large.data), bench::median(small.data)));
        std::printf("  Button5Click                          %6.2f\n", ratio(bench::median(large.click), bench::median(small.click)));
        std::printf("  Button5Click, grids unbound           %6.2f\n", ratio(bench::median(bare.click), bench::median(bareSmall.click)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
