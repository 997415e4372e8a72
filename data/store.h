// The one narrow interface between the datasets and the database engine:
// run a statement with bound values into a snapshot, and insert, change or
// delete one row by its key with an optimistic check. The file store (SQLite) and
// the server store (PostgreSQL) stand behind it without the pages noticing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/dialect.h"
#include "data/history.h"
#include "data/snapshot.h"
#include "data/value.h"

namespace qu {

// Kinds of computed result columns (a SUM has no declared type), by name.
struct ColumnKindHint {
    FieldKind kind = FieldKind::Text;
    int scale = 0;
};
using KindHints = std::map<std::string, ColumnKindHint>;

struct TableColumn {
    std::string name;
    std::string declaredType;
};

// Rows for one table of a bulk add: the snapshot's fields in `fields` go,
// in that order, to the table's `columns`; with `keys`, each row's key
// goes to the table's key column, so that the copy names its rows as the
// source did (the change history refers to them by it).
struct TableRows {
    std::string table;
    std::vector<std::string> columns;
    const Snapshot* rows = nullptr;
    std::vector<int> fields;
    bool keys = false;
};

// Stored rows of one table a bulk write changes: the row of each key gets
// `values` in `columns`, while its `checkColumns` still hold `expected`.
struct RowChange {
    int64_t key = 0;
    std::vector<Value> values;
    std::vector<Value> expected;
};
struct TableChanges {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::string> checkColumns;
    std::vector<RowChange> rows;
};

// Told now and then during a bulk write how many rows it has written;
// false stops it, and nothing of it stays written.
using WriteProgress = std::function<bool(int64_t written)>;

// A long operation stopped at the user's wish; nothing of it was written.
class CancelledError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A statement that changes rows, with its '?' values.
struct WriteStatement {
    std::string sql;
    std::vector<Value> params;
};

class Store {
public:
    virtual ~Store() = default;

    // Runs one statement; '?' placeholders take `params` in order.
    virtual std::unique_ptr<Snapshot> query(const std::string& sql, const std::vector<Value>& params,
                                            const KindHints& hints = {}) = 0;

    // Runs one statement as query does, its rows appended to `into`: the
    // result of the same statement (or of one with the same columns) read
    // before. The slices of a table read one after another grow one
    // snapshot. Stores that can decode into it directly do; the others
    // copy a result of their own.
    virtual void queryInto(const std::string& sql, const std::vector<Value>& params, Snapshot& into)
    {
        into.appendRowsOf(*query(sql, params));
    }

    // The writes to the three wage tables (insertRow, updateRow, deleteRow)
    // each add their row to the change history 修改记录 in the same
    // transaction, when the database has it: both are stored or neither.

    // Adds a row; returns its key.
    virtual int64_t insertRow(const std::string& table, const std::vector<std::string>& columns,
                              const std::vector<Value>& values) = 0;

    // Changes the row with `key` to `values` in `columns`, but only while
    // its `checkColumns` still hold `expected` (the values read). Throws
    // ConflictError when the row was changed or deleted since.
    virtual void updateRow(const std::string& table, int64_t key, const std::vector<std::string>& columns,
                           const std::vector<Value>& values, const std::vector<std::string>& checkColumns,
                           const std::vector<Value>& expected) = 0;

    // Deletes the row with `key` under the same check.
    virtual void deleteRow(const std::string& table, int64_t key, const std::vector<std::string>& checkColumns,
                           const std::vector<Value>& expected) = 0;

    // Columns of a table in their order; empty when the table is missing.
    virtual std::vector<TableColumn> tableColumns(const std::string& table) = 0;

    // Changes the rows of `changes`, then adds every row of every table,
    // in one transaction: all of it, or on failure none (copying a whole
    // database, an import). A stored row changed or deleted since it was
    // read fails it with ConflictError; a `progress` that says stop, with
    // CancelledError. Rows added under their keys (a copy) get no history
    // rows, since the copy carries the history; the others (an import) and
    // the changes do, in the same transaction.
    virtual void appendRows(const std::vector<TableRows>& tables, const std::vector<TableChanges>& changes = {},
                            const WriteProgress& progress = {}) = 0;

    // The stored row of `table` with `key`, read as "all columns of the
    // table" reads it (keyed): no row when it is gone.
    virtual std::unique_ptr<Snapshot> readRow(const std::string& table, int64_t key) = 0;

    // Whether another connection (another copy, another program) changed
    // the database since the last call: on a file the engine's change
    // counter, on a server a change another copy announced (LISTEN/NOTIFY,
    // read from what the connection already received: no round trip).
    // Cheap enough to be asked several times a second.
    virtual bool othersChanged() { return false; }
    // A second connection to the same database, for reading off the
    // window's thread.
    virtual std::unique_ptr<Store> openAnother() const = 0;
    // Whether connections of openAnother may read alongside this one, also
    // while others write, without holding up any writer (a file in
    // write-ahead-log mode, or one nothing writes): a large table is then
    // read in parts side by side.
    virtual bool concurrentReads() { return false; }

    // Closes (`close`) or reopens the wage month `yearMonth` ("yyyy-MM"):
    // its row of 结账月份 added (结账时间 `when`, 结账人 `who`) or removed,
    // the step kept in 结账记录 and in the change history, in one
    // transaction that first waits for the writes to the month-dated tables
    // under way and keeps new ones out until it ends; those writes check the
    // closed months inside their own transaction (requireOpenMonth), so no
    // write gets into a month closed at the same moment. Throws
    // DatabaseError when the month is closed / open already.
    virtual void setMonthClosed(const std::string& yearMonth, bool close, const std::string& when,
                                const std::string& who) = 0;

    // Runs statements that change rows (the dialect's, with '?' values), all
    // in one transaction: every one of them, or on failure none.
    virtual void writeTogether(const std::vector<WriteStatement>& statements) = 0;

    // The statements the pages run, in this store's SQL.
    virtual const Dialect& dialect() const = 0;

    // Why the rows of `table` cannot be named one by one for a change or a
    // delete; empty when they can.
    virtual std::string rowIdentityProblem(const std::string& /*table*/) { return {}; }

    // Why a write to `table` might not do just what it says (a trigger on
    // the table, or a view in its place); empty when it does what it says.
    virtual std::string writeTrustProblem(const std::string& /*table*/) { return {}; }

    // Called once the database passed every check: makes the settings that
    // write to it (nothing is written before, so a refused file stays as it
    // was) and verifies that they took, and brings an older database to
    // this program's format (the change history added, the format number
    // raised). Throws DatabaseError otherwise.
    virtual void startWriting() {}

    // Opened for viewing only (the file or its folder cannot be written):
    // nothing was or will be changed, and every write fails.
    virtual bool readOnly() const { return false; }

    // The database file this store works on, as given when it was opened;
    // empty for a server database.
    virtual std::string databaseFile() const { return {}; }

    // Where the data is, as the clerk is told: "本机文件 " and the file's
    // folder, or "服务器 " and host:port/database.
    virtual std::string location() const = 0;

    // A number that is new whenever stored rows may have changed since it
    // was last read: by this store's own writes, or by another connection
    // (another copy, another program) as far as the engine tells. A store
    // whose engine tells nothing gives a new number at every call.
    virtual uint64_t changeStamp() { return ++unknownChanges_; }

private:
    uint64_t unknownChanges_ = 0;
};

// Opens an existing SQLite database file for shared use (never creates
// it): waits up to `busyTimeoutMs` for another copy's lock. Reads only, so
// far: it checks that the file is an SQLite database of a format version
// this program knows (PRAGMA user_version 0 to schema::kFormatVersion), and opens it read-only
// when the file or its folder cannot be written. startWriting then switches
// to a write-ahead log with full sync, so every write is durable when it
// returns, and adds what an older file lacks (the change history).
// Throws DatabaseError naming the problem.
std::unique_ptr<Store> openSqliteStore(const std::string& path, int busyTimeoutMs = 5000);

// The clerk's words for an SQLite result code that comes from the disk (a
// full disk, a failed read or write); empty for every other code.
std::string sqliteDiskReason(int resultCode);

}  // namespace qu
