// The change history kept in the database beside the data: one row of
// 修改记录 for every add, change and delete the program makes on the three
// wage tables, written by the store in the same transaction as the change.
// The values before and after are JSON objects, column name to value, so
// that any SQLite or PostgreSQL tool can read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/value.h"

namespace qu {
class Store;
}

namespace qu::history {

// What a history row's 操作 holds.
constexpr const char* kAdd = "添加";
constexpr const char* kChange = "修改";
constexpr const char* kDelete = "删除";
// A wage month closed and reopened (table 结账月份, the month's row).
constexpr const char* kClose = "结账";
constexpr const char* kReopen = "取消结账";

// Whether the store records the changes of `table` (单价表, 信息表, 员工表).
bool recorded(const std::string& table);

// {"日期":"2017-12-18","合格数量":120,"单价":1.5,"备注":null}: texts as JSON
// strings (bytes that are no UTF-8 as \u00XX), numbers exact in plain form.
std::string rowJson(const std::vector<std::string>& columns, const std::vector<Value>& values);

// The row's 姓名 (the worker the change concerns): from `after`, else from
// `before`; empty when the table has none.
std::string workerName(const std::vector<std::string>& columns, const std::vector<Value>& after,
                       const std::vector<Value>& before);

// One history row as the store writes it; the store adds the sequence
// number and, on a server, the time and who from the server's own view.
struct Entry {
    std::string table;
    int64_t key = 0;
    const char* action = kAdd;
    std::string name;    // the worker, see workerName
    std::string before;  // JSON, empty for an add
    std::string after;   // JSON, empty for a delete
};

// Who works on a file: the login name and the computer's name.
std::string localUser();
std::string localComputer();
// The local time as "yyyy-MM-dd HH:mm:ss".
std::string localTime();

// localTime() for many rows written one after another: the text is made
// again only when the second changes.
class LocalClock {
public:
    const std::string& now();

private:
    int64_t second_ = INT64_MIN;
    std::string text_;
};

// A change noted in the history: the table and key of the record.
struct ChangeNote {
    int64_t seq = 0;
    std::string table;
    int64_t key = 0;
};

// The history rows after `seq`, oldest first, at most `limit`; the
// sequence number of the newest row (0 for none). Nothing when the
// database keeps no history.
std::vector<ChangeNote> changesSince(Store& store, int64_t seq, int limit);
int64_t newestChange(Store& store);

// A history row's values for a clerk: "型号：A型，合格数量：111" in the
// row's order, null as "（空）"; with `other` (the values on the other side
// of a change) the fields whose value differs there are marked as
// "【合格数量：111】".
std::string readable(const std::string& json, const std::string& other = {});

// Parses rowJson's output back into column -> text ("" for null, numbers in
// their plain form); false when `json` is no such object.
bool parseRow(const std::string& json, std::vector<std::pair<std::string, std::string>>* out,
              std::vector<bool>* nulls = nullptr);

}  // namespace qu::history
