// The content of a month's printed wage list and wage slips, read from the
// monthly summary the statistics page shows and from the piece records of
// the same month. Amounts stay exact decimals from the database to the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/decimal.h"

namespace qu {

class Snapshot;
class Store;

// The year-months ("yyyy-MM") of the summary (年月, 姓名, 总金额), in the
// order in which they first appear; rows without one (dates in another
// form) belong to no month. Throws DatabaseError when 年月 is missing.
std::vector<std::string> summaryMonths(const Snapshot& summary);

// A worker's records of one model and step at one price, added up: a
// price changed during the month gives the pair a line per price.
struct SlipGroup {
    std::string model, process;  // 型号, 工序
    std::string price;           // 单价 in plain form, as stored
    int64_t records = 0;         // how many records
    Decimal quantity;            // 合格数量, summed
    Decimal amount;              // 金额, summed
};

struct WageSlip {
    std::string yearMonth;  // 年月
    std::string name;       // 姓名
    // By model, then step (as their texts compare), then the prices in the
    // order the records bring them (by date).
    std::vector<SlipGroup> groups;
    int64_t recordCount = 0;
    Decimal quantityTotal;
    Decimal amountTotal;
};

// A slip for every row of the summary, in its order, holding the records
// of that row's year-month and name among those whose 日期 begins with
// `queriedYearMonth` (the text the summary was queried with): the very
// records the summary row totals. Throws DatabaseError.
std::vector<WageSlip> wageSlips(Store& store, const Snapshot& summary, const std::string& queriedYearMonth);

// A numeric cell as an exact decimal; null counts 0. A number another
// program stored as text or as floating point is taken in its plain form.
// Throws DatabaseError for a cell that holds no number.
Decimal decimalCell(const Snapshot& s, size_t row, int col);

// The slips of every worker with piece records dated in `yearMonth`
// ("yyyy-MM"), by name. Throws DatabaseError.
std::vector<WageSlip> monthWageSlips(Store& store, const std::string& yearMonth);

// An amount for print: the exact value with at least three decimals (the
// amount pattern "0.000"), more when the value has them; never rounded.
std::string moneyText(const Decimal& value);

}  // namespace qu
