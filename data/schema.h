// The three tables of the wage database, as the database tool creates them
// and as the data module checks them when it opens the file.
#pragma once

#include <string>
#include <vector>

namespace qu::schema {

// Decimal columns (unit price, amount) hold plain numbers, as any SQLite
// tool writes them: 2 as the integer 2, 2.5 as the real 2.5. The program
// reads them to four decimals, whatever scale a declared type names, and
// keeps them exact inside.
constexpr int kDecimalScale = 4;

// PRAGMA user_version of the files the database tool makes. The program
// takes 0 (a file another tool made) and this; a higher one comes from a
// newer program.
constexpr int kFormatVersion = 1;

// Key column of the tables the database tool makes: an alias of SQLite's
// rowid, which names every stored row. Tables without it work as well (the
// rowid names their rows); the grids never show it.
constexpr const char* kKeyColumn = "_id";

struct ColumnDef {
    const char* name;
    const char* type;  // declared SQL type
};

struct TableDef {
    const char* name;
    std::vector<ColumnDef> columns;  // in display order, without the key
};

const std::vector<TableDef>& tables();

// The column `column` of the wage table `table`, null when there is none.
const ColumnDef* findColumn(const std::string& table, const std::string& column);

// CREATE TABLE statement of one table, key column first.
std::string createStatement(const TableDef& table);

}  // namespace qu::schema
