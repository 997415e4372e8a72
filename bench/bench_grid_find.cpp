// The grid's "find next" (Ctrl+F) on the piece records, at 1M and 3M rows:
// the grid showing every record in the entry page's columns, the search
// from the first row over every column, for a text that first occurs near
// the end (the last day's date), a text that occurs nowhere, and a number
// that occurs nowhere (compared with the stored numbers, goal 0.2 of the
// in-place scan). Beside each, in the
// same run: the floor, a scan of the same columns' stored texts in place
// (bytes compared where they lie, numbers formatted as the grid shows them),
// and the cell-by-cell way the grid searched before (a QString made of
// every cell, compared case-insensitively).
//
// Usage: bench_grid_find [rows...]   (default 1000000 3000000)
#include <QApplication>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/benchsupport.h"
#include "controls/db_grid.h"
#include "data/dataset.h"
#include "data/snapshot_search.h"

using namespace qu;

namespace {

constexpr const char* kColumns[] = {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"};

// The floor: rows from `from` to the first one holding `needle` in one of
// `fields`, each stored text compared where it lies; a number column, where
// the needle could occur in a number at all, by its raw digits (std::to_chars
// of the stored units, no decimal point: a little less work than its text).
int64_t inPlaceScan(const Snapshot& s, const std::vector<int>& fields, const std::string& needle, size_t from)
{
    std::vector<int> texts, numbers;
    for (int f : fields) {
        const FieldKind k = s.columns()[size_t(f)].kind;
        if (k == FieldKind::Text) texts.push_back(f);
        else if (SnapshotSearch::couldBeInNumber(needle, k)) numbers.push_back(f);
    }
    char buf[64];
    for (size_t row = from; row < s.rowCount(); ++row) {
        for (int f : texts)
            if (s.textView(row, f).find(needle) != std::string_view::npos) return int64_t(row);
        for (int f : numbers) {
            int64_t units = 0;
            int scale = 0;
            char* end = buf;
            if (s.units(row, f, &units, &scale)) end = std::to_chars(buf, buf + sizeof buf, units).ptr;
            else if (!s.isNull(row, f)) end = std::to_chars(buf, buf + sizeof buf, s.real(row, f)).ptr;
            if (std::string_view(buf, size_t(end - buf)).find(needle) != std::string_view::npos) return int64_t(row);
        }
    }
    return -1;
}

// The grid's search before: a QString of every cell, compared case-insensitively.
int64_t cellByCell(const Snapshot& s, const std::vector<int>& fields, const QString& needle, size_t from)
{
    for (size_t row = from; row < s.rowCount(); ++row)
        for (int f : fields)
            if (QString::fromStdString(s.text(row, f)).contains(needle, Qt::CaseInsensitive)) return int64_t(row);
    return -1;
}

void runAt(int64_t records)
{
    const std::string path = bench::largeDatabase(records);
    TADOConnection conn;
    conn.open(QString::fromStdString(path));
    TADOQuery query(QStringLiteral("ADOQuery2_xinxi"), &conn);
    TDataSource source(QStringLiteral("DataSource2_xinxi"), &query);
    query.SQL().append(QStringLiteral("select * from 信息表"));
    auto t = bench::now();
    query.Open();
    const double open = bench::seconds(t);
    DBGrid grid;
    for (const char* c : kColumns) grid.addColumn(QString::fromUtf8(c), 100);
    grid.setDataSource(&source);
    grid.resize(900, 500);
    grid.show();
    QCoreApplication::processEvents();

    const Snapshot& snap = *query.snapshot();
    std::vector<int> fields;
    for (const char* c : kColumns) fields.push_back(snap.columnIndex(c));
    const std::string lastDay = snap.text(snap.rowCount() - 1, fields[0]);

    struct Case {
        const char* what;
        std::string needle;
        double goal;  // at most this times the in-place scan
    };
    const Case cases[] = {
        {"a text near the end (the last day)", lastDay, 2},
        {"a text that occurs nowhere", "不存在的内容", 2},
        // Matched against the stored units, not written as texts.
        {"a number that occurs nowhere", "98765.4321", 0.2},
    };
    std::printf("%lld records (opening them: %.0f ms)\n", (long long)snap.rowCount(), open * 1e3);
    for (const Case& c : cases) {
        const QString needle = QString::fromStdString(c.needle);
        std::vector<double> ours, floor;
        int64_t found = -1, floorFound = -1;
        for (int round = 0; round < 5; ++round) {
            query.First();
            QCoreApplication::processEvents();
            t = bench::now();
            const bool hit = grid.findNext(needle);
            ours.push_back(bench::seconds(t));
            found = hit ? query.RecNo() : -1;
            t = bench::now();
            floorFound = inPlaceScan(snap, fields, c.needle, 1);
            floor.push_back(bench::seconds(t));
        }
        t = bench::now();
        const int64_t beforeFound = cellByCell(snap, fields, needle, 1);
        const double before = bench::seconds(t);
        const double o = bench::median(ours), fl = bench::median(floor);
        std::printf("  %s: \"%s\", found at row %lld (floor %lld, before %lld)\n", c.what, c.needle.c_str(),
                    (long long)found, (long long)floorFound, (long long)beforeFound);
        std::printf("    find next, median             %8.2f ms\n", o * 1e3);
        std::printf("    floor: in-place scan, median  %8.2f ms\n", fl * 1e3);
        std::printf("    ratio (goal <= %-4g)          %8.2f\n", c.goal, fl > 0 ? o / fl : 0.0);
        std::printf("    cell by cell as before        %8.2f ms (ratio to the floor %.1f)\n", before * 1e3,
                    fl > 0 ? before / fl : 0.0);
        std::printf("    find next / opening the table %8.3f\n", open > 0 ? o / open : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int64_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {1000000, 3000000};
    for (int64_t n : sizes) runAt(n);
    return 0;
}
