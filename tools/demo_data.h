// Demo and benchmark data for the wage database: the three tables, and
// generators of employees, unit prices and piece records that look like a
// real workshop's. Used by the database tool (`quenlow-db init|demo`) and by
// the benchmarks that need large piece-record tables.
//
// All generators are deterministic for a given seed. Prices and amounts are
// computed in whole numbers of 1/10^kDecimalScale units, never in floating
// point, and written as the plain numbers any SQLite tool writes (0.35 as
// the real 0.35, 12 as the integer 12).
//
// Every function that writes throws std::runtime_error with SQLite's message
// when a statement fails. The fill functions run in one transaction of their
// own when the connection has none open; inside a caller's transaction they
// just add to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace qu::demo {

struct Employee {
    std::string name;      // 姓名
    std::string number;    // 工号
    std::string idCard;    // 身份证号
    std::string phone;     // 电话号码
    std::string address;   // 住址
    std::string remark;    // 备注
};

struct PriceRow {
    std::string model;     // 型号
    std::string step;      // 工序
    int64_t priceUnits;    // 单价 in 1/10000 units (0.350 is 3500)
};

// Where piece records take their names, models, steps and dates from.
struct PieceSource {
    std::vector<std::string> names;
    std::vector<PriceRow> prices;
    std::string firstDate;  // "yyyy-MM-dd", inclusive
    std::string lastDate;   // "yyyy-MM-dd", inclusive
    // Counts lastDate as a working day even on a Sunday (so that a range
    // ending on the first of a month, a Sunday, still reaches that month).
    bool lastDateIsWorkday = false;
};

// `count` employees with distinct Chinese names (common surnames recur),
// employee numbers, id-card-like numbers, mobile numbers and addresses.
std::vector<Employee> makeEmployees(int count, unsigned seed);

// `modelCount` product models (garments, furniture, luggage, daily goods)
// with 3 to 7 process steps each, in workshop order, and their unit prices
// with three decimals. Models are listed together, one row per step.
std::vector<PriceRow> makePrices(int modelCount, unsigned seed);

// The names of `employees`, for a PieceSource.
std::vector<std::string> namesOf(const std::vector<Employee>& employees);

// A source for large tables: 200 employees, 40 models, dates from
// 2022-01-01 to 2024-12-31.
PieceSource largeSource(unsigned seed);

// 金额 of a record: quantity times unit price rounded half away from zero
// to three decimals, in 1/10000 units.
int64_t amountUnits(int64_t quantity, int64_t priceUnits);

// Creates the three tables (单价表, 信息表, 员工表) on an empty database and
// marks it with the format version (PRAGMA user_version).
void createSchema(sqlite3* db);

void fillEmployees(sqlite3* db, const std::vector<Employee>& employees);
void fillPrices(sqlite3* db, const std::vector<PriceRow>& prices);

// Exactly `count` piece records in date order, spread evenly over the
// working days (Monday to Saturday) of the source's date range: random
// names and model/step pairs of the source, quantities 20 to 300, 单价
// copied from the price row, 金额 = quantity × 单价, a remark on about one
// record in thirty. Fast enough for millions of rows (one prepared
// statement, one transaction).
void fillPieceRecords(sqlite3* db, int64_t count, unsigned seed, const PieceSource& source);

// The same over largeSource(seed).
void fillPieceRecords(sqlite3* db, int64_t count, unsigned seed);

// A workshop's daily routine: on every working day of the range every
// employee (but for the odd absence) books 2 to 4 records on the models in
// production that week, each in one of the model's steps. Returns the
// number of records written.
int64_t fillWorkdayRecords(sqlite3* db, const PieceSource& source, unsigned seed);

struct DemoSummary {
    int employees = 0;
    int models = 0;
    int priceRows = 0;
    int64_t records = 0;
    std::string firstDate, lastDate;
};

// The demo database's content on a database with the schema: 30 employees,
// 40 models with their prices and the piece records of the three months
// ending with `today` ("yyyy-MM-dd"), all in one transaction.
DemoSummary fillDemo(sqlite3* db, const std::string& today, unsigned seed);

// Creates the database file `path` with the three tables, in WAL journal
// mode, and with demo data (as of the current date) when `demo` is set.
// Never overwrites: an existing path is refused. The file is built under a
// temporary name beside it and moved into place only when complete, so a
// failure leaves nothing behind. The folder is created when missing.
// On failure returns false and sets `*error` to a message for the user;
// `*exists` (when given) tells whether the reason was an existing file.
bool createDatabaseFile(const std::string& path, bool demo, std::string* error, bool* exists = nullptr,
                        DemoSummary* summary = nullptr);

}  // namespace qu::demo
