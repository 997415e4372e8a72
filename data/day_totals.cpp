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
        // The month totals; a name's days in 日期 order, from which one
        // name's month is added up again.
        {"table", kMonths, "CREATE TABLE 月汇总 (前缀 TEXT NOT NULL, 年月, 姓名, 部分)"},
        {"index", "月汇总_前缀", "CREATE INDEX 月汇总_前缀 ON 月汇总 (前缀, 姓名, 年月, 部分)"},
        {"index", "日汇总_姓名", "CREATE INDEX 日汇总_姓名 ON 日汇总 (姓名, 日期, 年月, 部分)"},
    };
    return list;
}

bool ownTrigger(const std::string& name, const std::string& sql)
{
    for (const Object& o : objects())
        if (std::string(o.type) == "trigger" && name == o.name && sql == o.sql) return true;
    return false;
}

const std::vector<std::string>& ownMarkTables()
{
    static const std::vector<std::string> list = {
        "CREATE TEMP TABLE IF NOT EXISTS 汇总自标 (日期 PRIMARY KEY)",
        "CREATE TEMP TABLE IF NOT EXISTS 汇总自标名 (日期, 姓名)",
        "CREATE TEMP TABLE IF NOT EXISTS 汇总新日 (日期, 年月, 姓名, 部分)",
        "CREATE TEMP TABLE IF NOT EXISTS 汇总改日 (日期, 姓名)",
    };
    return list;
}

const char* const kNoteOwnDay =
    "INSERT INTO temp.汇总自标 (日期) SELECT 日期 FROM 信息表 WHERE rowid = ?1 AND 日期 IS NOT NULL AND "
    "NOT EXISTS (SELECT 1 FROM 汇总待算 m WHERE m.日期 = 信息表.日期)";

const char* const kMarkRow =
    "INSERT INTO 汇总待算 (日期) SELECT 日期 FROM 信息表 WHERE rowid = ?1 AND 日期 IS NOT NULL AND "
    "NOT EXISTS (SELECT 1 FROM 汇总待算 m WHERE m.日期 = 信息表.日期)";

const char* const kNoteOwnName =
    "INSERT INTO temp.汇总自标名 (日期, 姓名) SELECT 日期, 姓名 FROM 信息表 WHERE rowid = ?1 AND 日期 IS NOT NULL";

const char* const kWholeDay = "DELETE FROM temp.汇总自标 WHERE 日期 = ?1";

const char* const kMarkDay =
    "INSERT INTO 汇总待算 (日期) SELECT ?1 WHERE NOT EXISTS (SELECT 1 FROM 汇总待算 WHERE 日期 = ?1)";

const char* const kAnyMarked = "SELECT EXISTS (SELECT 1 FROM 汇总待算)";

namespace {

// One row per day and name of the rows of 信息表 i that `rows` gives,
// into `table`: the day's year-month, and its amounts added by the store's
// exact_part.
std::string totalsOf(const std::string& table, const std::string& rows)
{
    return "INSERT INTO " + table + " (日期, 年月, 姓名, 部分) SELECT i.日期, strftime('%Y-%m', i.日期), i.姓名, "
           "exact_part(i.金额) FROM " + rows + " GROUP BY i.日期, i.姓名";
}

// The month totals of the days `days` of 日汇总 c gives (texts only: a
// blob is in no range of texts), by the month's 前缀, year-month and name.
std::string monthTotalsOf(const std::string& days, const std::string& where)
{
    return "INSERT INTO 月汇总 (前缀, 年月, 姓名, 部分) SELECT " + prefixOf("c.日期") +
           ", c.年月, c.姓名, exact_join_parts(c.部分) FROM " + days + " WHERE typeof(c.日期) = 'text'" + where +
           " GROUP BY 1, 2, 3";
}

}  // namespace

std::string prefixOf(const std::string& value)
{
    return "CAST(substr(CAST(" + value + " AS BLOB), 1, 7) AS TEXT)";
}

const std::vector<std::string>& settleStatements()
{
    // The marked days' totals are computed aside, and only the day rows
    // that differ are deleted and added (every row rewritten would dirty a
    // page of each index for every name of the day). A day marked by this
    // write alone is computed for the names its rows had and have; any
    // other marked day whole. The months and names of the rows that differ
    // are then added up again from their days.
    static const std::vector<std::string> list = [] {
        const std::string wholeDays =
            "日期 IN (SELECT 日期 FROM 汇总待算 WHERE 日期 NOT IN (SELECT 日期 FROM temp.汇总自标))";
        const std::string ownPairs =
            "(SELECT DISTINCT 日期, 姓名 FROM temp.汇总自标名 WHERE 日期 IN (SELECT 日期 FROM temp.汇总自标)) p";
        // The kept rows of what is recomputed.
        const std::string before = "SELECT 日期, 年月, 姓名, 部分 FROM 日汇总 WHERE " + wholeDays +
                                   " UNION ALL SELECT c.日期, c.年月, c.姓名, c.部分 FROM " + ownPairs +
                                   " CROSS JOIN 日汇总 c ON c.日期 = p.日期 AND c.姓名 IS p.姓名";
        const std::string changedMonths =
            "(SELECT DISTINCT " + prefixOf("日期") + " AS 前缀, 姓名 FROM temp.汇总改日 WHERE typeof(日期) = 'text') t";
        return std::vector<std::string>{
            // The whole days as an IN list rather than a join: each day's
            // rows then come in the index's (日期, 姓名) order and are
            // grouped without a sort.
            totalsOf("temp.汇总新日", "信息表 i WHERE i." + wholeDays),
            totalsOf("temp.汇总新日",
                     ownPairs + " CROSS JOIN 信息表 i ON i.日期 = p.日期 AND i.姓名 IS p.姓名"),
            "INSERT INTO temp.汇总改日 SELECT 日期, 姓名 FROM (" + before +
                " EXCEPT SELECT * FROM temp.汇总新日) UNION SELECT 日期, 姓名 FROM (SELECT * FROM temp.汇总新日 "
                "EXCEPT " + before + ")",
            "DELETE FROM 日汇总 WHERE rowid IN (SELECT c.rowid FROM temp.汇总改日 d CROSS JOIN 日汇总 c "
            "ON c.日期 = d.日期 AND c.姓名 IS d.姓名)",
            "INSERT INTO 日汇总 (日期, 年月, 姓名, 部分) SELECT n.日期, n.年月, n.姓名, n.部分 FROM temp.汇总改日 d "
            "CROSS JOIN temp.汇总新日 n ON n.日期 = d.日期 AND n.姓名 IS d.姓名",
            "DELETE FROM 月汇总 WHERE rowid IN (SELECT m.rowid FROM " + changedMonths +
                " CROSS JOIN 月汇总 m ON m.前缀 = t.前缀 AND m.姓名 IS t.姓名)",
            monthTotalsOf(changedMonths + " CROSS JOIN 日汇总 c ON c.姓名 IS t.姓名 AND c.日期 >= t.前缀",
                          " AND " + prefixOf("c.日期") + " = t.前缀"),
            "DELETE FROM temp.汇总新日",
            "DELETE FROM temp.汇总改日",
            "DELETE FROM temp.汇总自标",
            "DELETE FROM temp.汇总自标名",
            "DELETE FROM 汇总待算",
        };
    }();
    return list;
}

const std::vector<std::string>& fillStatements()
{
    static const std::vector<std::string> list = {
        "DELETE FROM 日汇总",
        "DELETE FROM 汇总待算",
        "DELETE FROM 月汇总",
        totalsOf(kTotals, "信息表 i WHERE i.日期 IS NOT NULL"),
        monthTotalsOf("日汇总 c", ""),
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

const std::string& monthsKeptFor()
{
    // Seven characters of one byte each, the last below DEL, and ?2 that
    // character raised by one: the texts from ?1 up to ?2 are exactly
    // those whose first seven bytes are ?1.
    static const std::string condition =
        "(length(?1) = 7 AND length(CAST(?1 AS BLOB)) = 7 AND unicode(substr(?1, 7)) < 127 AND "
        "?2 = substr(?1, 1, 6) || char(unicode(substr(?1, 7)) + 1) AND "
        "NOT EXISTS (SELECT 1 FROM 汇总待算 WHERE 日期 >= ?1 AND 日期 < ?2))";
    return condition;
}

}  // namespace qu::dayTotals
