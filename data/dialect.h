// The statements the pages run, each in the SQL of one engine. The pages
// take them from the store they work on (Store::dialect()), so that only
// the data layer knows an engine's SQL, and both engines give the same rows
// in the same order with the same null rules.
#pragma once

#include <string>
#include <utility>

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
    // rows whose 日期 begins with a text: 日期 >= ? and 日期 < ?, the two
    // bounds of beginsWithRange (a range an index on 日期 serves), newest
    // year-month first, then by name.
    std::string monthSummary;
    // The records behind one row of monthSummary: the rows of 信息表 whose
    // 日期 begins with a text (the two bounds, as above), whose year-month
    // (as monthSummary gives it) is ? and whose 姓名 is ?, each compared
    // as stored, null equal to null; by 日期, then in the order added.
    std::string monthDetail;
    // 年月 (as in monthSummary), 姓名, 日期, 型号, 工序, 合格数量, 单价 and 金额
    // of the rows of 信息表 whose 日期 begins with a text (the two bounds, as
    // above), by 日期 (nulls first), then in the order added: the records
    // behind each row of monthSummary.
    std::string monthRecords;
    // The rows of 信息表 with a 日期 and a 姓名 (neither null), in order.
    std::string datedRecords;
    // Adds the index on 信息表.日期 that serves the month's range, when the
    // database lacks it.
    std::string dateIndex;
    // Adds the index on 信息表 (姓名, 日期) that serves monthDetail, when the
    // database lacks it; empty where the statement cannot use one.
    std::string nameIndex;
    // Adds the index on 信息表 (日期, 姓名, 金额) that monthSummary reads
    // alone, without the table's rows, when the database lacks it; empty
    // where the engine would still read the rows.
    std::string summaryIndex;
    // The rows of 工资调整 whose 日期 begins with a text (the two bounds, as
    // above), in the order added.
    std::string monthAdjustments;
    // One page of the change history 修改记录, newest first: the rows whose
    // 姓名 equals ? (any when it is '': both ? take the same text), whose
    // 时间 lies in [?, ?) and whose _id is below ?; at most ? rows.
    std::string historyPage;
    // The rows of a table whose key is above ?, in the order added (which
    // is the keys' order), at most ? of them: the whole table read a
    // slice at a time, each slice a statement of its own, with the same
    // columns as allRows.
    std::string (*rowsAfterKey)(const std::string& table);
    // The smallest and the largest key of a table's rows (both null for
    // none).
    std::string (*keySpan)(const std::string& table);
    // The rows of a table whose key is above ? and at most ?, in the order
    // added, at most ? of them: a part of the table read on a connection
    // of its own while others read the parts around it, with the same
    // columns as allRows.
    std::string (*rowsInKeyRange)(const std::string& table);
};

// The bounds of the texts that begin with `prefix` (UTF-8): a text t begins
// with it exactly when first <= t < second, texts compared by their bytes
// (code points). The upper bound is the prefix with its last character
// raised by one; an empty prefix gives two empty bounds, which hold nothing.
std::pair<std::string, std::string> beginsWithRange(const std::string& prefix);

const Dialect& sqliteDialect();
// The same on a file that keeps its day totals (data/day_totals.h): the
// month summary reads the unmarked days from them.
const Dialect& sqliteDayTotalsDialect();
const Dialect& postgresDialect();

}  // namespace qu
