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

// PRAGMA user_version of the files the database tool makes (on a server,
// the number in the table kFormatTable). The program takes 0 (a file
// another tool made) up to this; a higher one comes from a newer program.
// 1: the three wage tables; 2: the change history 修改记录 beside them;
// 3: the month's settlement (工资调整, 结账月份, 结账记录, 设置); 4: a
// file's month totals 月汇总, which a program of format 3 would leave
// stale (a server keeps none: its number only follows). An older
// database gets what it lacks on its first writable open, step by step.
constexpr int kFormatVersion = 4;

// The one-row table that holds a server database's format number (版本).
constexpr const char* kFormatTable = "数据库格式";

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
    // The format version that brought the table: a database of an older
    // format lacks it until it is opened for writing (or copied).
    int since = 1;
};

// Every table of the wage database, those of format 1 (单价表, 信息表, 员工表)
// first.
const std::vector<TableDef>& tables();

// The change history (see data/history.h): its key is the sequence number.
const TableDef& historyTable();

// The month's wage adjustments (日期, 姓名, 类别, 金额, 备注); 类别 is one of
// adjustmentKinds().
constexpr const char* kAdjustments = "工资调整";
// The closed months: one row per closed 年月 with 结账时间 and 结账人.
constexpr const char* kClosedMonths = "结账月份";
// Every closing and reopening: 时间, 年月, 操作 ("结账" or "取消结账"), 操作人.
constexpr const char* kClosingLog = "结账记录";
// Settings kept in the database: 名称 and 值 (实发取整: 分, 角 or 元).
constexpr const char* kSettings = "设置";

// 补贴 and 奖金 are added to the piece wage, 借支 and 扣款 taken off it.
const std::vector<const char*>& adjustmentKinds();

// The column `column` of the wage table `table`, null when there is none.
const ColumnDef* findColumn(const std::string& table, const std::string& column);

// CREATE TABLE statement of one table, key column first.
std::string createStatement(const TableDef& table);

// The indexes that serve the history page's filters (a worker's changes,
// a month's changes), on a file or (`server`) on the server.
std::vector<std::string> historyIndexes(bool server);

}  // namespace qu::schema
