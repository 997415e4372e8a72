// Copying the wage database from one store to another (an SQLite file to a
// server, a server to a file, a file to a backup file), and the check that
// nothing was lost on the way: row counts and exact money totals.
#pragma once

#include <string>
#include <vector>

#include "data/store.h"

namespace qu {

struct TableTotals {
    std::string table;
    int64_t rows = 0;
    // Per money column (单价, 金额) its exact total in plain form.
    std::vector<std::pair<std::string, std::string>> money;
    // Cells of a money column that hold no number (text another program
    // wrote): not added up, counted.
    int64_t unreadable = 0;

    friend bool operator==(const TableTotals& a, const TableTotals& b)
    {
        return a.table == b.table && a.rows == b.rows && a.money == b.money && a.unreadable == b.unreadable;
    }
};
using WageTotals = std::vector<TableTotals>;

// Row counts and money totals of every table of the wage database, read as
// the program reads them (a table an older format lacks counts as empty). Throws DatabaseError when a table or column is missing.
WageTotals wageTotals(Store& store);

// Copies every row of the three tables from `from` into `to`, in their
// order and under their keys, with the change history 修改记录 when the
// source has one, all in one transaction: the target's tables must be there
// and empty (a target without the history gets it). Afterwards reads both sides again and compares their counts
// and totals. Throws DatabaseError naming the problem (a table missing or
// not empty, a value the target refuses, totals that differ); on failure
// the target holds nothing of the copy. Returns the totals.
WageTotals copyWageTables(Store& from, Store& to);

// "单价表 12 行（单价合计 34.5）..." for the database tool's report.
std::string describeTotals(const WageTotals& totals);

}  // namespace qu
