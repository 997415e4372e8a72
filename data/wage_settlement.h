// The month's settlement: per worker the piece wage of the month, the wage
// adjustments by kind (补贴 and 奖金 added, 借支 and 扣款 taken off), the net
// pay and how it is rounded to what the workshop pays out; the closed months
// that nothing changes; the rounding setting kept in the database.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/decimal.h"
#include "data/value.h"

namespace qu {

class Snapshot;
class Store;

// What 实发 is rounded to, half away from zero.
enum class PayRounding { Fen, Jiao, Yuan };  // 分, 角, 元

const char* roundingName(PayRounding r);  // "分", "角", "元"
int roundingPlaces(PayRounding r);        // 2, 1, 0
// The rounding a name gives; false for any other text.
bool roundingFromName(const std::string& name, PayRounding* out);

// The setting 实发取整 of the database; 分 when it holds none (or a table
// of an older format lacks it). Throws DatabaseError for an unknown value.
PayRounding payRounding(Store& store);
void setPayRounding(Store& store, PayRounding rounding);

// The year-month ("yyyy-MM") of a stored 日期: its first seven characters
// when it begins with yyyy-MM- (the form the program writes); empty for
// any other value, which belongs to no wage month.
std::string monthOfDate(const Value& date);

struct MonthClosing {
    bool closed = false;
    std::string when, who;  // 结账时间, 结账人
};
// Whether `yearMonth` is closed; a database of an older format has no
// closed months.
MonthClosing monthClosing(Store& store, const std::string& yearMonth);
// Every closed month ("yyyy-MM").
std::set<std::string> closedMonths(Store& store);

// Whether the rows of `table` are dated in a wage month (信息表, 工资调整):
// a closed month refuses their adds, changes and deletes.
bool datedByMonth(const std::string& table);

// Throws ClosedMonthError naming the month when `table` is dated by month
// and the stored row `key` (0 for none, an add) or the 日期 among `columns`
// of `values` lies in a closed month. The stores call it inside the write's
// own transaction, after the lock that keeps a closing out.
void requireOpenMonth(Store& store, const std::string& table, int64_t key, const std::vector<std::string>& columns,
                      const std::vector<Value>& values);

struct TableRows;
// The same for the rows a bulk write (an import) adds without keys to the
// dated tables, against the `closed` months (read inside its transaction).
// The rows added under their keys (a copy of a whole database) bring their
// closed months with them and are not checked.
void requireOpenMonths(const std::set<std::string>& closed, const std::vector<TableRows>& tables);

// The message of a refusal for the closed `yearMonth`.
std::string closedMonthMessage(const std::string& yearMonth);

// Closes / reopens the month (Store::setMonthClosed), now and by `who`: in
// 结账记录 and in the change history. Throws DatabaseError when it is
// already closed / open.
void closeMonth(Store& store, const std::string& yearMonth, const std::string& who);
void reopenMonth(Store& store, const std::string& yearMonth, const std::string& who);

// Who works at this computer: the login name and the machine's name.
std::string currentOperator();

struct SettlementRow {
    std::string name;                                 // 姓名
    Decimal piece, allowance, bonus, advance, deduction;  // 计件工资, 补贴, 奖金, 借支, 扣款
    Decimal net;       // 应发 = 计件工资 + 补贴 + 奖金 − 借支 − 扣款, exact
    Decimal rounding;  // 舍入 = 实发 − 应发
    Decimal paid;      // 实发: 应发 rounded as the workshop pays
};

struct Settlement {
    std::string yearMonth;
    PayRounding rounding = PayRounding::Fen;
    // Every worker with piece records or adjustments dated in the month
    // (日期 beginning with "yyyy-MM-"), by name.
    std::vector<SettlementRow> rows;
    SettlementRow total;  // 合计: each column's exact sum (实发 the sum of the rows' 实发)
    MonthClosing closing;
};

// Reads the month's settlement. Throws DatabaseError.
Settlement monthSettlement(Store& store, const std::string& yearMonth);

// The settlement as rows for a grid and its export: 姓名, 计件工资, 补贴,
// 奖金, 借支, 扣款, 应发, 舍入, 实发, one row per worker and the 合计 row last.
std::unique_ptr<Snapshot> settlementSnapshot(const Settlement& settlement);

// The two bounds of the 日期 texts of `yearMonth` (those beginning with
// "yyyy-MM-"), as beginsWithRange gives them.
std::pair<std::string, std::string> monthDateRange(const std::string& yearMonth);

}  // namespace qu
