#include "data/day_totals.h"

#include <iterator>

namespace qu::dayTotals {

namespace {

// The day of a row `row` of 信息表 (new, old or a lookup) marked unless it
// is null or marked already. NOT EXISTS rather than INSERT OR IGNORE: the
// conflict rule of the statement that fires a trigger overrides the
// trigger's own, so an INSERT OR ROLLBACK into 信息表 would fail on a day
// marked twice.
std::string markValue(const std::string& value)
{
    return "INSERT INTO 汇总待算 (日期) SELECT " + value + " WHERE " + value +
           " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM 汇总待算 WHERE 日期 = " + value + ");";
}

// The day of the stored row with the rowid `rowid`: the row an INSERT OR
// REPLACE or an UPDATE of the key is about to replace (removed without a
// delete trigger unless recursive triggers are on).
std::string markStoredRow(const std::string& rowid)
{
    return "INSERT INTO 汇总待算 (日期) SELECT 日期 FROM 信息表 WHERE rowid = " + rowid +
           " AND 日期 IS NOT NULL AND NOT EXISTS (SELECT 1 FROM 汇总待算 m WHERE m.日期 = 信息表.日期);";
}

const char* const kTriggerNames[] = {"日汇总_加", "日汇总_删", "日汇总_改", "日汇总_替", "日汇总_移"};

}  // namespace

const std::vector<Object>& objects()
{
    // 日期 of the text affinity of 信息表's own 日期 (the only kind a file
    // keeps day totals for), so that a day compares with its rows exactly
    // and every comparison of days can seek an index; the other columns
    // keep each value as 信息表 stores it. The tables' first form declared
    // 日期 without a type, which made each comparison with a row's 日期 a
    // scan of the marks: a file holding it gets them made anew.
    static const std::vector<Object> list = {
        {"table", kTotals, "CREATE TABLE 日汇总 (日期 TEXT NOT NULL, 年月, 姓名, 部分)",
         "CREATE TABLE 日汇总 (日期 NOT NULL, 年月, 姓名, 部分)"},
        {"index", "日汇总_日期", "CREATE INDEX 日汇总_日期 ON 日汇总 (日期, 姓名, 年月, 部分)"},
        {"table", kPending, "CREATE TABLE 汇总待算 (日期 TEXT NOT NULL PRIMARY KEY)",
         "CREATE TABLE 汇总待算 (日期 NOT NULL PRIMARY KEY)"},
        {"trigger", kTriggerNames[0],
         std::string("CREATE TRIGGER 日汇总_加 AFTER INSERT ON 信息表 BEGIN ") + markValue("new.日期") + " END"},
        {"trigger", kTriggerNames[1],
         std::string("CREATE TRIGGER 日汇总_删 AFTER DELETE ON 信息表 BEGIN ") + markValue("old.日期") + " END"},
        {"trigger", kTriggerNames[2],
         std::string("CREATE TRIGGER 日汇总_改 AFTER UPDATE OF 日期, 姓名, 金额 ON 信息表 BEGIN ") +
             markValue("old.日期") + " " + markValue("new.日期") + " END"},
        {"trigger", kTriggerNames[3],
         std::string("CREATE TRIGGER 日汇总_替 BEFORE INSERT ON 信息表 BEGIN ") + markStoredRow("new.rowid") + " END"},
        {"trigger", kTriggerNames[4],
         std::string("CREATE TRIGGER 日汇总_移 BEFORE UPDATE ON 信息表 WHEN new.rowid IS NOT old.rowid BEGIN ") +
             markStoredRow("new.rowid") + " END"},
    };
    return list;
}

bool ownTrigger(const std::string& name, const std::string& sql)
{
    for (const Object& o : objects())
        if (std::string(o.type) == "trigger" && name == o.name && sql == o.sql) return true;
    return false;
}

const char* const kMarkRow =
    "INSERT INTO 汇总待算 (日期) SELECT 日期 FROM 信息表 WHERE rowid = ?1 AND 日期 IS NOT NULL AND "
    "NOT EXISTS (SELECT 1 FROM 汇总待算 m WHERE m.日期 = 信息表.日期)";

const char* const kMarkDay =
    "INSERT INTO 汇总待算 (日期) SELECT ?1 WHERE NOT EXISTS (SELECT 1 FROM 汇总待算 WHERE 日期 = ?1)";

const char* const kAnyMarked = "SELECT EXISTS (SELECT 1 FROM 汇总待算)";

namespace {

// One row per day and name of the rows of 信息表 i that `rows` gives: the
// day's year-month, and its amounts added by the store's exact_part.
std::string totalsOf(const std::string& rows)
{
    return "INSERT INTO 日汇总 (日期, 年月, 姓名, 部分) SELECT i.日期, strftime('%Y-%m', i.日期), i.姓名, "
           "exact_part(i.金额) FROM " + rows + " GROUP BY i.日期, i.姓名";
}

}  // namespace

const std::vector<std::string>& settleStatements()
{
    static const std::vector<std::string> list = {
        "DELETE FROM 日汇总 WHERE 日期 IN (SELECT 日期 FROM 汇总待算)",
        // The marked days as an IN list rather than a join: each day's
        // rows then come in the index's (日期, 姓名) order and are grouped
        // without a sort (a save's recomputed day costs half as much).
        totalsOf("信息表 i WHERE i.日期 IN (SELECT 日期 FROM 汇总待算)"),
        "DELETE FROM 汇总待算",
    };
    return list;
}

const std::vector<std::string>& fillStatements()
{
    static const std::vector<std::string> list = {
        "DELETE FROM 日汇总",
        "DELETE FROM 汇总待算",
        totalsOf("信息表 i WHERE i.日期 IS NOT NULL"),
    };
    return list;
}

const std::string& triggersInPlace()
{
    static const std::string condition = [] {
        std::string names;
        for (const char* n : kTriggerNames) names += std::string(names.empty() ? "'" : ", '") + n + "'";
        return "(SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '信息表' AND name IN (" +
               names + ")) = " + std::to_string(std::size(kTriggerNames));
    }();
    return condition;
}

}  // namespace qu::dayTotals
