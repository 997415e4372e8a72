// The content of a month's printed wage list and wage slips, read from the
// monthly summary the statistics page shows and from the piece records of
// the same month. Amounts stay exact decimals from the database to the page.
#pragma once

#include <string>
#include <vector>

#include "data/decimal.h"

namespace qu {

class Snapshot;
class Store;

struct WageListRow {
    std::string name;   // 姓名
    Decimal total;      // 总金额, as the summary gives it
};

// The rows of one year-month, in the summary's order, and their exact sum.
struct WageList {
    std::string yearMonth;  // 年月 ("yyyy-MM"); empty for dates in another form
    std::vector<WageListRow> rows;
    Decimal total;
};

// One list per year-month of the summary (年月, 姓名, 总金额), in the order
// in which the year-months first appear; a row without a total counts 0.
// Throws DatabaseError when a column is missing or a total is no number.
std::vector<WageList> wageListsFromSummary(const Snapshot& summary);

struct SlipRecord {
    std::string date, model, process;  // 日期, 型号, 工序
    std::string quantity;              // 合格数量 in plain form
    std::string price;                 // 单价 in plain form, as stored
    Decimal amount;                    // 金额
};

struct WageSlip {
    std::string yearMonth;  // 年月
    std::string name;       // 姓名
    std::vector<SlipRecord> records;  // by date, then in the order entered
    Decimal quantityTotal;
    Decimal amountTotal;
};

// A slip for every row of the summary, in its order, holding the records
// of that row's year-month and name among those whose 日期 begins with
// `queriedYearMonth` (the text the summary was queried with): the very
// records the summary row totals. Throws DatabaseError.
std::vector<WageSlip> wageSlips(Store& store, const Snapshot& summary, const std::string& queriedYearMonth);

// An amount for print: the exact value with at least three decimals (the
// amount pattern "0.000"), more when the value has them; never rounded.
std::string moneyText(const Decimal& value);

}  // namespace qu
