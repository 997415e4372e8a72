#include "data/dialect.h"

#include <cstdint>

#include "data/day_totals.h"

namespace qu {

const Dialect& sqliteDialect()
{
    // Without an ORDER BY SQLite returns a table's rows, and distinct
    // values, in the order they were added.
    static const Dialect d{
        [](const std::string& table) { return "select * from " + table; },
        "select distinct 型号 from 单价表",
        "select distinct 工序 from 单价表 where 型号 = ?",
        "select * from 单价表 where 型号 = ? and 工序 = ?",
        // exact_part and exact_sum_parts add the readable amounts in whole
        // ten-thousandths (the store registers them on its connection): the
        // total the grids show. The inner query totals each day and name in
        // the order of the index on (日期, 姓名, 金额), sorting nothing; only
        // those few totals are then grouped by year-month (of the day: the
        // same for all its rows), rather than every row of the month.
        "select strftime('%Y-%m',日期) as 年月, 姓名, exact_sum_parts(部分) as 总金额 from "
        "(select 日期, 姓名, exact_part(金额) as 部分 from 信息表 where 日期 >= ? and 日期 < ? group by 日期, 姓名) "
        "group by strftime('%Y-%m',日期), 姓名 order by strftime('%Y-%m',日期) desc, 姓名",
        "select * from 信息表 where 日期 >= ? and 日期 < ? and strftime('%Y-%m',日期) is ? and 姓名 is ? "
        "order by 日期, rowid",
        "select strftime('%Y-%m',日期) as 年月, 姓名, 日期, 型号, 工序, 合格数量, 单价, 金额 from 信息表 "
        "where 日期 >= ? and 日期 < ? order by 日期, rowid",
        "select * from 信息表 where 日期 is not null and 姓名 is not null",
        "create index if not exists 信息表_日期 on 信息表 (日期)",
        "create index if not exists 信息表_姓名_日期 on 信息表 (姓名, 日期)",
        "create index if not exists 信息表_日期_姓名_金额 on 信息表 (日期, 姓名, 金额)",
        "select * from 工资调整 where 日期 >= ? and 日期 < ?",
        "select _id, 时间, 操作员, 电脑, 表, 操作, 姓名, 修改前, 修改后 from 修改记录 "
        "where (? = '' or 姓名 = ?) and 时间 >= ? and 时间 < ? and _id < ? order by _id desc limit ?",
        // The rowid orders a table's rows as they were added.
        [](const std::string& table) { return "select * from " + table + " where rowid > ? order by rowid limit ?"; },
        // Each of min and max alone is a step to an end of the rowid's tree;
        // both in one select would scan the table.
        [](const std::string& table) {
            return "select (select min(rowid) from " + table + "), (select max(rowid) from " + table + ")";
        },
        [](const std::string& table) {
            return "select * from " + table + " where rowid > ? and rowid <= ? order by rowid limit ?";
        },
    };
    return d;
}

const Dialect& sqliteDayTotalsDialect()
{
    // The same rows as sqliteDialect()'s summary: the day totals of the
    // marked days (as its inner query gives them, per day and name) from
    // 信息表, those of the other days from 日汇总, which holds each day's
    // year-month too; only these are then grouped by year-month. A month
    // of seven characters without a marked day is read from 月汇总, a row
    // per name and year-month (data/day_totals.h). With a
    // trigger gone, the marks may be incomplete: then every day from
    // 信息表, as sqliteDialect() does. The first part gives the result
    // its columns' origin (信息表.姓名), as there.
    static const Dialect d = [] {
        Dialect out = sqliteDialect();
        // The marked days are an IN list, so that their rows come in the
        // index's order and are grouped without a sort.
        // Each part joins a row that is there only while the triggers
        // are (or only when one is gone) before its tables, so that the
        // check runs once and the part reads nothing when it does not hold.
        const std::string inPlace = "(select 1 where " + dayTotals::triggersInPlace() + ") g cross join ";
        const std::string notInPlace = "(select 1 where not " + dayTotals::triggersInPlace() + ") g cross join ";
        // A month none of whose days is marked: its rows of 月汇总 alone.
        const std::string monthsKept =
            "(select 1 where " + dayTotals::triggersInPlace() + " and " + dayTotals::monthsKeptFor() + ") g cross join ";
        const std::string daysKept = "(select 1 where " + dayTotals::triggersInPlace() + " and not " +
                                     dayTotals::monthsKeptFor() + ") g cross join ";
        out.monthSummary =
            "select 年月, 姓名, exact_sum_parts(部分) as 总金额 from ("
            "select strftime('%Y-%m',i.日期) as 年月, i.姓名 as 姓名, exact_part(i.金额) as 部分 from " + inPlace +
            "信息表 i where i.日期 in (select 日期 from 汇总待算 where 日期 >= ?1 and 日期 < ?2) "
            "group by i.日期, i.姓名 "
            "union all select m.年月, m.姓名, m.部分 from " + monthsKept + "月汇总 m where m.前缀 = ?1 "
            "union all select c.年月, c.姓名, c.部分 from " + daysKept + "日汇总 c "
            "where c.日期 >= ?1 and c.日期 < ?2 and c.日期 not in (select 日期 from 汇总待算) "
            "union all select strftime('%Y-%m',i.日期), i.姓名, exact_part(i.金额) from " + notInPlace +
            "信息表 i where i.日期 >= ?1 and i.日期 < ?2 group by i.日期, i.姓名) "
            "group by 年月, 姓名 order by 年月 desc, 姓名";
        return out;
    }();
    return d;
}

const Dialect& postgresDialect()
{
    // The server keeps no order of its own (a changed row moves to the end
    // of the table), so every statement orders by the key, which grows with
    // each added row. SQLite's LIKE ignores the case of ASCII letters and
    // has no escape character: ILIKE with ESCAPE ''. SQLite compares texts
    // bytewise and puts nulls first: COLLATE "C", NULLS FIRST/LAST (the
    // index on 日期 is made with "C" as well, so that it serves the range).
    // The year-month is that of a yyyy-MM-dd text, optionally followed by a
    // time, with month 01-12 and day 01-31, as SQLite's strftime reads it.
    static const std::string yearMonth =
        "case when 日期 ~ '^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])"
        "(\\s*|[ T]\\s*[0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]*)?)?\\s*([+-][0-9]{2}:[0-9]{2}|Z)?\\s*)$' "
        "then substr(日期, 1, 7) end";
    static const Dialect d{
        [](const std::string& table) { return "select * from " + table + " order by _id"; },
        "select 型号 from 单价表 group by 型号 order by min(_id)",
        "select 工序 from 单价表 where 型号 = ? group by 工序 order by min(_id)",
        "select * from 单价表 where 型号 = ? and 工序 = ? order by _id",
        "select " + yearMonth + " as 年月, 姓名, sum(金额) as 总金额 from 信息表 "
        "where 日期 collate \"C\" >= ? and 日期 collate \"C\" < ? group by 1, 2 "
        "order by 年月 desc nulls last, 姓名 collate \"C\" nulls first",
        // IS NOT DISTINCT FROM uses no index on 姓名; the range of 日期 does.
        "select * from 信息表 where 日期 collate \"C\" >= ? and 日期 collate \"C\" < ? and " + yearMonth +
            " is not distinct from ? and 姓名 is not distinct from ? order by 日期 collate \"C\", _id",
        "select " + yearMonth + " as 年月, 姓名, 日期, 型号, 工序, 合格数量, 单价, 金额 from 信息表 "
        "where 日期 collate \"C\" >= ? and 日期 collate \"C\" < ? order by 日期 collate \"C\" nulls first, _id",
        "select * from 信息表 where 日期 is not null and 姓名 is not null order by _id",
        "create index if not exists \"信息表_日期\" on 信息表 (日期 collate \"C\")",
        "",
        "",
        "select * from 工资调整 where 日期 collate \"C\" >= ? and 日期 collate \"C\" < ? order by _id",
        "select _id, 时间, 操作员, 电脑, 表, 操作, 姓名, 修改前, 修改后 from 修改记录 "
        "where (?::text = '' or 姓名 = ?) and 时间 collate \"C\" >= ? and 时间 collate \"C\" < ? and _id < ? "
        "order by _id desc limit ?",
        [](const std::string& table) { return "select * from " + table + " where _id > ? order by _id limit ?"; },
        [](const std::string& table) {
            return "select (select min(_id) from " + table + "), (select max(_id) from " + table + ")";
        },
        [](const std::string& table) {
            return "select * from " + table + " where _id > ? and _id <= ? order by _id limit ?";
        },
    };
    return d;
}

std::pair<std::string, std::string> beginsWithRange(const std::string& prefix)
{
    if (prefix.empty())
        return {};
    // The last character: its lead byte and the continuation bytes after it.
    size_t start = prefix.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(prefix[start]) & 0xC0) == 0x80)
        --start;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(prefix[i]); };
    const size_t length = prefix.size() - start;
    uint32_t c = length == 1 ? byte(start)
               : length == 2 ? ((byte(start) & 0x1Fu) << 6) | (byte(start + 1) & 0x3Fu)
               : length == 3 ? ((byte(start) & 0x0Fu) << 12) | ((byte(start + 1) & 0x3Fu) << 6) | (byte(start + 2) & 0x3Fu)
                             : ((byte(start) & 0x07u) << 18) | ((byte(start + 1) & 0x3Fu) << 12) |
                                   ((byte(start + 2) & 0x3Fu) << 6) | (byte(start + 3) & 0x3Fu);
    std::string upper = prefix.substr(0, start);
    if (c >= 0x10FFFF) {
        // Nothing sorts after the last character: the texts that begin with
        // the rest and go on with it are those below the rest's own bound.
        if (upper.empty())
            return {prefix, std::string("\xF4\x90", 2)};
        return {prefix, beginsWithRange(upper).second};
    }
    ++c;
    if (c == 0xD800)
        c = 0xE000;  // no character among the surrogates
    if (c < 0x80) {
        upper += char(c);
    } else if (c < 0x800) {
        upper += char(0xC0 | (c >> 6));
        upper += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        upper += char(0xE0 | (c >> 12));
        upper += char(0x80 | ((c >> 6) & 0x3F));
        upper += char(0x80 | (c & 0x3F));
    } else {
        upper += char(0xF0 | (c >> 18));
        upper += char(0x80 | ((c >> 12) & 0x3F));
        upper += char(0x80 | ((c >> 6) & 0x3F));
        upper += char(0x80 | (c & 0x3F));
    }
    return {prefix, upper};
}

}  // namespace qu
