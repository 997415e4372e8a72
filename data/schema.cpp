/*
 * Holds the database layout as constant data and builds SQL text from it. The definitions are
 * function-local statics, made on the first call and kept until the program ends, so references
 * and pointers handed out stay valid. Nothing here touches a database: running the statements is
 * left to the caller.
 */
#include "data/schema.h"

namespace qu::schema {

const std::vector<TableDef>& tables()
{
    // A trailing 3 sets `since`; entries without it keep the default 1. The order of columns here
    // is also the order createStatement writes them in.
    static const std::vector<TableDef> defs = {
        {"单价表", {{"型号", "VARCHAR(255)"}, {"工序", "VARCHAR(255)"}, {"单价", "DECIMAL(19,4)"}}},
        {"信息表",
         {{"日期", "VARCHAR(255)"},
          {"姓名", "VARCHAR(255)"},
          {"型号", "VARCHAR(255)"},
          {"工序", "VARCHAR(255)"},
          {"合格数量", "INTEGER"},
          {"单价", "DECIMAL(19,4)"},
          {"金额", "DECIMAL(19,4)"},
          {"备注", "VARCHAR(255)"}}},
        {"员工表",
         {{"姓名", "VARCHAR(255)"},
          {"工号", "VARCHAR(255)"},
          {"身份证号", "VARCHAR(255)"},
          {"电话号码", "VARCHAR(255)"},
          {"住址", "VARCHAR(255)"},
          {"备注", "VARCHAR(255)"}}},
        {kAdjustments,
         {{"日期", "VARCHAR(255)"},
          {"姓名", "VARCHAR(255)"},
          {"类别", "VARCHAR(255)"},
          {"金额", "DECIMAL(19,4)"},
          {"备注", "VARCHAR(255)"}},
         3},
        {kClosedMonths, {{"年月", "VARCHAR(255)"}, {"结账时间", "VARCHAR(255)"}, {"结账人", "VARCHAR(255)"}}, 3},
        {kClosingLog,
         {{"时间", "VARCHAR(255)"}, {"年月", "VARCHAR(255)"}, {"操作", "VARCHAR(255)"}, {"操作人", "VARCHAR(255)"}},
         3},
        {kSettings, {{"名称", "VARCHAR(255)"}, {"值", "VARCHAR(255)"}}, 3},
    };
    return defs;
}

const TableDef& historyTable()
{
    // Kept apart from tables(), so findColumn gives null for its columns.
    static const TableDef def = {"修改记录",
                                 {{"时间", "TEXT"},
                                  {"操作员", "TEXT"},
                                  {"电脑", "TEXT"},
                                  {"表", "TEXT"},
                                  {"记录号", "BIGINT"},
                                  {"操作", "TEXT"},
                                  {"姓名", "TEXT"},
                                  {"修改前", "TEXT"},
                                  {"修改后", "TEXT"}}};
    return def;
}

const std::vector<const char*>& adjustmentKinds()
{
    static const std::vector<const char*> kinds = {"补贴", "奖金", "借支", "扣款"};
    return kinds;
}

const ColumnDef* findColumn(const std::string& table, const std::string& column)
{
    for (const TableDef& t : tables()) {
        if (table != t.name) continue;
        // Names compare byte for byte, case included; the pointer leads into the static list and
        // is not the caller's to free.
        for (const ColumnDef& c : t.columns)
            if (column == c.name) return &c;
    }
    return nullptr;
}

std::string createStatement(const TableDef& table)
{
    // Names go in unescaped, so they must hold no double quote. 设置 starts as CREATE TABLE "设置"
    // ("_id" INTEGER PRIMARY KEY, "名称" VARCHAR(255).
    std::string sql = "CREATE TABLE \"";
    sql += table.name;
    sql += "\" (\"";
    sql += kKeyColumn;
    sql += "\" INTEGER PRIMARY KEY";
    for (const ColumnDef& c : table.columns) {
        sql += ", \"";
        sql += c.name;
        sql += "\" ";
        sql += c.type;
    }
    sql += ")";
    return sql;
}

// With _id second in the index, one worker's entries lie in sequence order and need no sort.
std::vector<std::string> historyIndexes(bool server)
{
    // The month is a range of 时间, compared bytewise ("C") on the server too.
    return {"create index if not exists \"修改记录_姓名\" on \"修改记录\" (姓名, _id)",
            server ? "create index if not exists \"修改记录_时间\" on \"修改记录\" (时间 collate \"C\")"
                   : "create index if not exists \"修改记录_时间\" on \"修改记录\" (时间)"};
}

}  // namespace qu::schema
