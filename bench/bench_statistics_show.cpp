// Showing the statistics page again after one change: the real main window
// (offscreen) on a file of 3M piece records whose queried month holds 100k,
// the month queried and one worker's row drilled into, then one record of
// that worker changed (by this copy on the entry page, or by another
// connection) and the statistics page shown again, which reads the summary
// and the detail again. Beside it, in the same run and on the same file, the
// month's query itself (查询, the summary), and the query with the
// drill-down. Each round's times include the window's pending events; the
// page shown again with nothing changed gives the cost of the switch and
// the repaint alone, which the query has no part of.
//
// Usage: bench_statistics_show [rounds] [records] [month records]
//        (default 15, 3000000, 100000)
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/unit1.h"
#include "bench/benchsupport.h"
#include "controls/db_grid.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"

using namespace qu;

namespace {

const char* const kMonth = "2023-06";
const char* const kNextMonth = "2023-07";

class Connection {
public:
    explicit Connection(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the benchmark database");
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Connection() { sqlite3_close(db_); }
    void exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string what = error ? error : "error";
            sqlite3_free(error);
            throw std::runtime_error(what + " in: " + sql);
        }
    }
    int64_t number(const std::string& sql)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
        const int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }

private:
    sqlite3* db_ = nullptr;
};

// The month made to hold exactly `wanted` records: records of the month
// after (days 1 to 28, so that every date stays a date) moved into it, or
// out of it into that month. The file keeps its number of records.
void makeMonth(Connection& db, int64_t wanted)
{
    const std::string month = std::string("日期 >= '") + kMonth + "' AND 日期 < '" + kNextMonth + "'";
    const int64_t have = db.number("SELECT count(*) FROM 信息表 WHERE " + month);
    const std::string from = have < wanted ? kNextMonth : kMonth;
    const std::string to = have < wanted ? kMonth : kNextMonth;
    const int64_t move = have < wanted ? wanted - have : have - wanted;
    db.exec("UPDATE 信息表 SET 日期 = '" + to + "' || substr(日期, 8) WHERE rowid IN (SELECT rowid FROM 信息表 "
            "WHERE 日期 >= '" + from + "-01' AND 日期 < '" + from + "-29' LIMIT " + std::to_string(move) + ")");
    if (db.number("SELECT count(*) FROM 信息表 WHERE " + month) != wanted)
        throw std::runtime_error("the month could not be given its records");
}

int summaryRowOf(TADOQuery* summary, const QString& name)
{
    for (int r = 0; r < summary->RecordCount(); ++r) {
        summary->setRecNo(r);
        if (summary->FieldByName(QStringLiteral("姓名")).AsString() == name) return r;
    }
    return -1;
}

QString drilledTotal(TForm1* f)
{
    TADOQuery* summary = DataModule2->ADOQuery3_tongji;
    const int keep = summary->RecNo();
    const int row = summaryRowOf(summary, DataModule2->ADOQuery7_xiangdan->FieldByName(QStringLiteral("姓名")).AsString());
    const QString total = row < 0 ? QString() : summary->FieldByName(QStringLiteral("总金额")).AsString();
    summary->setRecNo(keep);
    QCoreApplication::processEvents();
    return total == f->DBGrid4->footerText(6) ? total : QStringLiteral("MISMATCH ") + total;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::windowApplication(argc, argv);
    const int rounds = bench::countFromArgs(argc, argv, 3, 15);
    const int64_t records = argc > 2 ? std::atoll(argv[2]) : 3000000;
    const int64_t monthRecords = argc > 3 ? std::atoll(argv[3]) : 100000;
    try {
        const std::string path = bench::copyOfLargeDatabase(records, "statistics-show");
        Connection other(path);
        makeMonth(other, monthRecords);

        ScriptedPrompter boxes;
        Prompter* previous = setPrompter(&boxes);
        auto t = bench::now();
        if (startUp(QString::fromStdString(path)) != 0)
            throw std::runtime_error("the program did not start: " + boxes.last().toStdString());
        QCoreApplication::processEvents();
        std::printf("%lld records, %lld of them in %s; first start (adds the detail's index) %.1f s\n",
                    (long long)records, (long long)monthRecords, kMonth, bench::seconds(t));
        TForm1* f = Form1;
        TADOQuery* summary = DataModule2->ADOQuery3_tongji;
        TADOQuery* detail = DataModule2->ADOQuery7_xiangdan;
        TADOQuery* pieces = DataModule2->ADOQuery2_xinxi;
        f->PageControl1->setCurrentWidget(f->TabSheet2);
        f->ComboBox1->setEditText(QString::fromLatin1(kMonth).left(4));
        f->ComboBox2->setEditText(QString::fromLatin1(kMonth).mid(5));
        QCoreApplication::processEvents();

        // The worker: the summary's middle row.
        f->Button9->click();
        const int workerRow = summary->RecordCount() / 2;
        summary->setRecNo(workerRow);
        const QString worker = summary->FieldByName(QStringLiteral("姓名")).AsString();
        f->DBGrid3DblClick();
        if (detail->RecordCount() == 0) throw std::runtime_error("the drill-down found no records");
        // The records changed: the worker's first of the month by this copy
        // (on the entry page's dataset), the second by the other connection.
        if (detail->RecordCount() < 2) throw std::runtime_error("the worker has too few records");
        const int64_t key = detail->snapshot()->key(0);
        const int64_t otherKey = detail->snapshot()->key(1);
        int pieceRow = -1;
        for (int r = 0; r < pieces->RecordCount() && pieceRow < 0; ++r)
            if (pieces->snapshot()->key(size_t(r)) == key) pieceRow = r;
        std::printf("summary %d rows; %s's detail %d records\n", summary->RecordCount(), qPrintable(worker),
                    detail->RecordCount());

        std::vector<double> query, queryAndDrill, ownChange, otherChange, unchanged;
        for (int round = 0; round < rounds; ++round) {
            // The month's query itself, then with the drill-down.
            t = bench::now();
            f->Button9->click();
            QCoreApplication::processEvents();
            query.push_back(bench::seconds(t));
            t = bench::now();
            f->Button9->click();
            summary->setRecNo(summaryRowOf(summary, worker));
            f->DBGrid3DblClick();
            QCoreApplication::processEvents();
            queryAndDrill.push_back(bench::seconds(t));

            // One change by this copy on the entry page, then the page shown.
            f->PageControl1->setCurrentWidget(f->TabSheet1);
            QCoreApplication::processEvents();
            pieces->setRecNo(pieceRow);
            pieces->Edit();
            pieces->FieldByName(QStringLiteral("合格数量")).SetAsString(QString::number(100 + round));
            pieces->Post();
            t = bench::now();
            f->PageControl1->setCurrentWidget(f->TabSheet2);
            QCoreApplication::processEvents();
            ownChange.push_back(bench::seconds(t));

            // One change by another connection, then the page shown.
            f->PageControl1->setCurrentWidget(f->TabSheet1);
            QCoreApplication::processEvents();
            other.exec("UPDATE 信息表 SET 备注 = 'round " + std::to_string(round) + "' WHERE _id = " + std::to_string(otherKey));
            t = bench::now();
            f->PageControl1->setCurrentWidget(f->TabSheet2);
            QCoreApplication::processEvents();
            otherChange.push_back(bench::seconds(t));

            // Shown again with nothing changed.
            f->PageControl1->setCurrentWidget(f->TabSheet1);
            QCoreApplication::processEvents();
            t = bench::now();
            f->PageControl1->setCurrentWidget(f->TabSheet2);
            QCoreApplication::processEvents();
            unchanged.push_back(bench::seconds(t));
        }
        const QString total = drilledTotal(f);
        detail->setRecNo(1);
        const QString remark = detail->FieldByName(QStringLiteral("备注")).AsString();

        const double q = bench::median(query), qd = bench::median(queryAndDrill), own = bench::median(ownChange),
                     oth = bench::median(otherChange), none = bench::median(unchanged);
        std::printf("%d rounds, medians\n", rounds);
        std::printf("  the month's query (查询)                      %8.1f ms\n", q * 1e3);
        std::printf("  the query and the drill-down                 %8.1f ms\n", qd * 1e3);
        std::printf("  shown again after a change of this copy      %8.1f ms  ratio to the query %.2f (goal <= 1)\n",
                    own * 1e3, q > 0 ? own / q : 0.0);
        std::printf("  shown again after another connection's change %6.1f ms  ratio to the query %.2f (goal <= 1)\n",
                    oth * 1e3, q > 0 ? oth / q : 0.0);
        std::printf("  shown again, nothing changed                 %8.1f ms  (the page's switch and repaint)\n",
                    none * 1e3);
        std::printf("  the reading again alone (after a change less nothing changed): this copy's %.2f, "
                    "another's %.2f of the query (goal <= 1)\n",
                    q > 0 ? (own - none) / q : 0.0, q > 0 ? (oth - none) / q : 0.0);
        std::printf("  the worker's 总金额 equal to the detail's total: %s; the other's remark read: %s\n",
                    qPrintable(total), remark == QStringLiteral("round %1").arg(rounds - 1) ? "yes" : "NO");
        shutDown();
        setPrompter(previous);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
