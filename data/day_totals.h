// The day totals a file keeps beside 信息表, so that the month summary
// reads one row per day and name instead of every record of the month.
//
// 日汇总 holds, for every 日期 and 姓名 of 信息表, the year-month of the day
// (as strftime('%Y-%m') gives it) and the exact total of 金额 as a part of
// exact_part (the 128-bit total, nothing rounded). 汇总待算 holds the days
// whose totals may be stale. Triggers on 信息表, in plain SQL that any
// program writing the file runs (the sqlite3 shell, a script), mark the
// day of every row added, deleted, moved or changed in 日期, 姓名 or 金额,
// and of a row an INSERT OR REPLACE or an UPDATE of the key replaces. The
// program runs no trigger on its own connection: it marks the days of its
// own writes itself, and before each of its commits recomputes the marked
// days (for a day only its write marked, just the names that write's rows
// had and have) and clears the marks, in the same transaction. The summary
// takes the unmarked days from 日汇总 and the marked ones from 信息表, in one
// statement, so it is exact whatever another program left.
//
// 月汇总 adds up 日汇总 once more: for each 前缀 (the first seven bytes of
// 日期), year-month and name, the total of those days. The program keeps it
// in the same commits as 日汇总, recomputing only the months and names
// whose day totals changed. The summary of a seven-character month none
// of whose days is marked reads its rows alone, a row per name.
#pragma once

#include <string>
#include <vector>

namespace qu::dayTotals {

constexpr const char* kTotals = "日汇总";
constexpr const char* kPending = "汇总待算";
constexpr const char* kMonths = "月汇总";

struct Object {
    const char* type;  // as sqlite_master names it
    const char* name;
    std::string sql;   // exactly as sqlite_master keeps it
    // An earlier form of the program's own (a table made anew), or null.
    const char* earlier = nullptr;
};

// The tables, their index and the triggers, in the order they are made.
const std::vector<Object>& objects();

// Whether a trigger on 信息表 is one of objects(), as made.
bool ownTrigger(const std::string& name, const std::string& sql);

// The program's connection's own notes of the day and name of each row
// its write changes (temp tables, made once when the store opens), so that
// a day only it marked is recomputed for those names alone; a day marked
// before its write began (another program's), or by the day, is
// recomputed whole.
const std::vector<std::string>& ownMarkTables();
// Marks the day of the row of 信息表 whose rowid is ?1 (nothing for a
// missing row, a null 日期 or a day marked already).
extern const char* const kMarkRow;
// Within a write's transaction, just before kMarkRow: notes the row's day
// as this write's own when nobody had marked it.
extern const char* const kNoteOwnDay;
// Within a write's transaction: notes the row's day and name.
extern const char* const kNoteOwnName;
// Marks the day ?1 (a text, as 信息表 stores it) unless it is marked.
extern const char* const kMarkDay;
// A day marked by the day is recomputed whole.
extern const char* const kWholeDay;
// Whether any day is marked.
extern const char* const kAnyMarked;
// The marked days recomputed from 信息表, then the marks cleared (on a
// connection that made ownMarkTables).
const std::vector<std::string>& settleStatements();
// Every day recomputed from 信息表, no marks left.
const std::vector<std::string>& fillStatements();

// A condition true while every trigger of objects() is on the file: when
// one was dropped, the writes since may have left no mark.
const std::string& triggersInPlace();

// A condition on the bounds ?1 and ?2 of a summary: true when they hold
// exactly the dates that begin with ?1, seven single-byte characters (as
// beginsWithRange gives them for "2023-07"), and no day among them is
// marked. Then 月汇总's rows of 前缀 ?1 are that month's exact totals.
const std::string& monthsKeptFor();

// The first seven bytes of the text `value`, as 月汇总 names its month.
std::string prefixOf(const std::string& value);

}  // namespace qu::dayTotals
