// The three tables of the wage database, as the database tool creates them
// and as the data module checks them when it opens the file.
#pragma once

#include <string>
#include <vector>

namespace qu::schema {

// Decimal columns (unit price, amount) are stored exactly, as whole numbers
// of ten-thousandths: 2.5 is stored as 25000. Their declared type
// DECIMAL(19,4) tells the data layer the scale.
constexpr int kDecimalScale = 4;

// Hidden key column that gives every stored row its identity. Result sets
// that carry it can be written back row by row; the grids never show it.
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

// CREATE TABLE statement of one table, key column first.
std::string createStatement(const TableDef& table);

}  // namespace qu::schema
