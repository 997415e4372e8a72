#include "data/dialect.h"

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
        // exact_sum adds the readable amounts in whole ten-thousandths (the
        // store registers it on its connection): the total the grids show.
        "select strftime('%Y-%m',日期) as 年月, 姓名, exact_sum(金额) as 总金额 from 信息表 "
        "where 日期 like ? group by strftime('%Y-%m',日期), 姓名 order by strftime('%Y-%m',日期) desc, 姓名",
        "select * from 信息表 where 日期 like ? and 姓名 like ?",
        "select strftime('%Y-%m',日期) as 年月, 姓名, 日期, 型号, 工序, 合格数量, 单价, 金额 from 信息表 "
        "where 日期 like ? order by 日期, rowid",
    };
    return d;
}

const Dialect& postgresDialect()
{
    // The server keeps no order of its own (a changed row moves to the end
    // of the table), so every statement orders by the key, which grows with
    // each added row. SQLite's LIKE ignores the case of ASCII letters and
    // has no escape character: ILIKE with ESCAPE ''. SQLite compares texts
    // bytewise and puts nulls first: COLLATE "C", NULLS FIRST/LAST.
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
        "where 日期 ilike ? escape '' group by 1, 2 order by 年月 desc nulls last, 姓名 collate \"C\" nulls first",
        "select * from 信息表 where 日期 ilike ? escape '' and 姓名 ilike ? escape '' order by _id",
        "select " + yearMonth + " as 年月, 姓名, 日期, 型号, 工序, 合格数量, 单价, 金额 from 信息表 "
        "where 日期 ilike ? escape '' order by 日期 collate \"C\" nulls first, _id",
    };
    return d;
}

}  // namespace qu
