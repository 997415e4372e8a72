// The statements the pages run, each in the SQL of one engine. The pages
// take them from the store they work on (Store::dialect()), so that only
// the data layer knows an engine's SQL, and both engines give the same rows
// in the same order with the same null rules.
#pragma once

#include <string>

namespace qu {

struct Dialect {
    // Every row of a table, in the order the rows were added.
    std::string (*allRows)(const std::string& table);
    // The distinct 型号 of 单价表, in the order they first occur.
    std::string modelList;
    // The distinct 工序 of 单价表 whose 型号 equals ?, in the same order.
    std::string processList;
    // The rows of 单价表 whose 型号 equals ? and 工序 equals ?, in order.
    std::string priceLookup;
    // Per year-month of 日期 (as 年月, "yyyy-MM", null when 日期 is no date
    // of the form yyyy-MM-dd) and 姓名 the total of 金额 (总金额), over the
    // rows whose 日期 is LIKE ?, newest year-month first, then by name.
    std::string monthSummary;
    // The rows of 信息表 whose 日期 is LIKE ? and 姓名 is LIKE ?, in order.
    std::string monthDetail;
    // 年月 (as in monthSummary), 姓名, 日期, 型号, 工序, 合格数量, 单价 and 金额
    // of the rows of 信息表 whose 日期 is LIKE ?, by 日期 (nulls first), then
    // in the order added: the records behind each row of monthSummary.
    std::string monthRecords;
};

const Dialect& sqliteDialect();
const Dialect& postgresDialect();

}  // namespace qu
