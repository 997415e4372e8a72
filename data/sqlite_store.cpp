// The store on an SQLite database file.
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>

#include "data/day_totals.h"
#include "data/history.h"
#include "data/lock_wait.h"
#include "data/schema.h"
#include "data/store.h"
#include "data/stored_number.h"
#include "data/wage_settlement.h"

namespace qu {

namespace {

// Name of the exact money total registered on every connection (the month
// summary of sqliteDialect() adds 金额 with it).
constexpr const char* kExactSum = "exact_sum";
constexpr const char* kExactPart = "exact_part";
constexpr const char* kExactSumParts = "exact_sum_parts";
constexpr const char* kExactJoinParts = "exact_join_parts";

std::string quoteIdent(const std::string& name)
{
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

bool sameName(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

int typeWidth(const std::string& t)
{
    const size_t open = t.find('(');
    return open == std::string::npos ? 0 : std::atoi(t.c_str() + open + 1);
}

// Column kind from the declared type, by SQLite's affinity rules with
// DECIMAL/NUMERIC/MONEY read as exact decimals. The type's own scale decides
// nothing: every decimal column is read to four decimals.
void kindOfDeclared(const std::string& declared, ColumnInfo* c)
{
    const std::string t = upper(declared);
    if (t.find("INT") != std::string::npos) {
        c->kind = FieldKind::Integer;
    } else if (t.find("CHAR") != std::string::npos || t.find("TEXT") != std::string::npos ||
               t.find("CLOB") != std::string::npos) {
        c->kind = FieldKind::Text;
        c->width = typeWidth(t);
    } else if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
               t.find("DOUB") != std::string::npos) {
        c->kind = FieldKind::Float;
    } else if (t.find("DEC") != std::string::npos || t.find("NUMERIC") != std::string::npos ||
               t.find("MONEY") != std::string::npos || t.find("CURRENCY") != std::string::npos) {
        c->kind = FieldKind::Decimal;
        c->scale = schema::kDecimalScale;
    } else {
        c->kind = FieldKind::Text;
    }
}

// The wage tables' own columns have their kind whatever another tool
// declared (or did not declare) for them.
void kindOfKnownColumn(const std::string& table, const std::string& column, ColumnInfo* c)
{
    const schema::ColumnDef* def = schema::findColumn(table, column);
    if (!def) return;
    ColumnInfo known;
    kindOfDeclared(def->type, &known);
    c->kind = known.kind;
    c->scale = known.scale;
    if (c->kind != FieldKind::Text) c->width = 0;
}

// The engine's affinity of a declared type, by SQLite's own rules: what
// it makes of a value before storing it.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

Affinity affinityOf(const std::string& declared)
{
    const std::string t = upper(declared);
    if (t.find("INT") != std::string::npos) return Affinity::Integer;
    if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
        t.find("TEXT") != std::string::npos)
        return Affinity::Text;
    if (t.empty() || t.find("BLOB") != std::string::npos) return Affinity::Blob;
    if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
        t.find("DOUB") != std::string::npos)
        return Affinity::Real;
    return Affinity::Numeric;
}

// The value a column of `kind` and `affinity` gives back, read as a
// stored row is read, for `v` written as bind() writes it. False where that
// is not plain (a form the column's type would change, a number out of the
// read's range): then only reading the row back tells.
bool readBack(FieldKind kind, Affinity affinity, const Value& v, Value* out)
{
    if (v.isNull()) {
        *out = Value::null();
        return true;
    }
    switch (kind) {
    case FieldKind::Text:
        if (v.type != Value::Type::Text || v.blob || v.cut || affinity != Affinity::Text ||
            v.s.size() > Snapshot::kCellBytesCap)
            return false;
        *out = v;
        return true;
    case FieldKind::Integer:
        if (v.type != Value::Type::Integer || (affinity != Affinity::Integer && affinity != Affinity::Numeric))
            return false;
        *out = v;
        return true;
    case FieldKind::Decimal: {
        if (affinity != Affinity::Integer && affinity != Affinity::Numeric) return false;
        int64_t units = 0;
        StoredNumber n;
        if (v.type == Value::Type::Integer) {
            n.integer = v.i;
        } else if (v.type != Value::Type::Decimal || !storedForm(v.i, v.scale, &n)) {
            return false;
        }
        if (n.whole ? !integerToUnits(n.integer, schema::kDecimalScale, &units)
                    : !ownRealToUnits(n.real, schema::kDecimalScale, &units))
            return false;
        *out = Value::decimal(units, schema::kDecimalScale);
        return true;
    }
    case FieldKind::Float: return false;
    }
    return false;
}

// How a table's rows are named: by the rowid, under the name of its
// INTEGER PRIMARY KEY alias when the table has one.
struct RowIdentity {
    bool exists = false;
    bool withoutRowid = false;
    std::string alias;    // the alias column, "" when none
    std::string keyName;  // what names the rowid in a statement, "" when nothing does
};

// ---- the exact total ----

// exact_sum(x): the total of the readable numbers of x to four decimals,
// added as whole ten-thousandths (never in binary floating point), so it
// equals the sum the grids show over the same rows. Nulls and cells that
// are no number are skipped; no value at all gives null, as sum() does.
// SQLite hands out the aggregate's memory aligned for 8 bytes only, so the
// 128-bit total is kept in two 64-bit halves and read and written through
// memcpy rather than as an __int128 member (which needs 16).
struct ExactSum {
    unsigned char units[sizeof(__int128)];
    bool any;

    __int128 total() const
    {
        __int128 v;
        std::memcpy(&v, units, sizeof v);
        return v;
    }
    void add(__int128 more)
    {
        const __int128 v = total() + more;
        std::memcpy(units, &v, sizeof v);
    }
};

void exactSumStep(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* acc = static_cast<ExactSum*>(sqlite3_aggregate_context(ctx, sizeof(ExactSum)));
    if (!acc) return sqlite3_result_error_nomem(ctx);
    int64_t units = 0;
    bool readable = false;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
        readable = integerToUnits(sqlite3_value_int64(argv[0]), schema::kDecimalScale, &units);
        break;
    case SQLITE_FLOAT: readable = realToUnits(sqlite3_value_double(argv[0]), schema::kDecimalScale, &units); break;
    case SQLITE_TEXT: {
        const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        readable = p && textToUnits(std::string_view(p, size_t(sqlite3_value_bytes(argv[0]))),
                                    schema::kDecimalScale, &units);
        break;
    }
    default: break;
    }
    if (!readable) return;
    acc->add(units);
    acc->any = true;
}

void exactSumFinal(sqlite3_context* ctx)
{
    auto* acc = static_cast<ExactSum*>(sqlite3_aggregate_context(ctx, 0));
    if (!acc || !acc->any) return sqlite3_result_null(ctx);
    // A plain number as the columns hold them, which reads back as the
    // same decimal; beyond that the plain decimal text, exact at any size.
    StoredNumber n;
    const __int128 total = acc->total();
    if (total >= INT64_MIN && total <= INT64_MAX && storedForm(int64_t(total), schema::kDecimalScale, &n))
        return n.whole ? sqlite3_result_int64(ctx, n.integer) : sqlite3_result_double(ctx, n.real);
    const std::string text = unitsToPlain(total, schema::kDecimalScale);
    sqlite3_result_text(ctx, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
}

// exact_part(x) totals x as exact_sum does, for a part of a group's rows;
// exact_join_parts(p) adds parts into a larger part (a month's of its
// days'); exact_sum_parts(p) adds parts into the group's total, the value
// exact_sum gives over all the rows. A part is the 128-bit total as a
// blob (null when it saw no readable value), so that nothing is rounded or
// lost between the two, whatever the size. The month summary adds each
// day's amounts in the order of an index and only those few parts per
// year-month, rather than sorting every row by its year-month.
void exactPartFinal(sqlite3_context* ctx)
{
    auto* acc = static_cast<ExactSum*>(sqlite3_aggregate_context(ctx, 0));
    if (!acc || !acc->any) return sqlite3_result_null(ctx);
    sqlite3_result_blob(ctx, acc->units, int(sizeof acc->units), SQLITE_TRANSIENT);
}

void exactSumPartsStep(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* acc = static_cast<ExactSum*>(sqlite3_aggregate_context(ctx, sizeof(ExactSum)));
    if (!acc) return sqlite3_result_error_nomem(ctx);
    if (sqlite3_value_type(argv[0]) != SQLITE_BLOB || sqlite3_value_bytes(argv[0]) != int(sizeof acc->units))
        return;  // a part that saw no readable value
    __int128 part;
    std::memcpy(&part, sqlite3_value_blob(argv[0]), sizeof part);
    acc->add(part);
    acc->any = true;
}

// ---- the store ----

class SqliteStore : public Store {
public:
    SqliteStore(sqlite3* db, std::string path, bool readOnly, int busyTimeoutMs)
        : db_(db), path_(std::move(path)), readOnly_(readOnly), user_(history::localUser()),
          computer_(history::localComputer())
    {
        lockWait_.install(db_, busyTimeoutMs);
    }
    ~SqliteStore() override
    {
        for (auto& kv : cache_) sqlite3_finalize(kv.second);
        sqlite3_close(db_);
    }

    std::unique_ptr<Snapshot> query(const std::string& sql, const std::vector<Value>& params,
                                    const KindHints& hints) override;
    void queryInto(const std::string& sql, const std::vector<Value>& params, Snapshot& into) override;
    int64_t insertRow(const std::string& table, const std::vector<std::string>& columns,
                      const std::vector<Value>& values) override;
    void updateRow(const std::string& table, int64_t key, const std::vector<std::string>& columns,
                   const std::vector<Value>& values, const std::vector<std::string>& checkColumns,
                   const std::vector<Value>& expected) override;
    void deleteRow(const std::string& table, int64_t key, const std::vector<std::string>& checkColumns,
                   const std::vector<Value>& expected) override;
    std::vector<TableColumn> tableColumns(const std::string& table) override;
    void appendRows(const std::vector<TableRows>& tables, const std::vector<TableChanges>& changes,
                    const WriteProgress& progress) override;
    void writeTogether(const std::vector<WriteStatement>& statements) override;
    void setMonthClosed(const std::string& yearMonth, bool close, const std::string& when,
                        const std::string& who) override;
    const Dialect& dialect() const override { return dayTotals_ ? sqliteDayTotalsDialect() : sqliteDialect(); }
    std::string rowIdentityProblem(const std::string& table) override;
    std::string writeTrustProblem(const std::string& table) override;
    void startWriting() override;
    bool readOnly() const override { return readOnly_; }
    std::string databaseFile() const override { return path_; }
    LockWait& lockWait() { return lockWait_; }
    std::string location() const override
    {
        const QString folder = QFileInfo(QString::fromStdString(path_)).absolutePath();
        return "本机文件 " + QDir::toNativeSeparators(folder).toStdString();
    }
    uint64_t changeStamp() override;
    void setVersion(int version) { version_ = version; }
    // The day totals (data/day_totals.h). Whether the file keeps them, all
    // of their tables and triggers as made, read again whenever its schema
    // changed: at the open and at the start of each write transaction (the
    // write lock held, so it holds until the commit).
    void noteDayTotals();
    std::unique_ptr<Snapshot> readRow(const std::string& table, int64_t key) override;
    bool othersChanged() override;
    std::unique_ptr<Store> openAnother() const override { return openSqliteStore(path_); }
    bool concurrentReads() override;

private:
    // A stored row's table columns and values as the file holds them.
    struct StoredRow {
        bool found = false;
        std::vector<std::string> columns;
        std::vector<Value> values;
    };
    StoredRow storedRow(const std::string& table, int64_t key);
    int64_t insertPlain(const std::string& table, const std::vector<std::string>& columns,
                        const std::vector<Value>& values);
    sqlite3_stmt* insertStatement(const std::string& table, const std::vector<std::string>& columns);
    int64_t insertWith(sqlite3_stmt* st, const std::vector<Value>& values);
    // The rows of an import with their history rows, each history row
    // made from what was written (see AddedForm) rather than read back.
    struct AddedForm;
    AddedForm addedForm(const std::string& table, const std::vector<std::string>& columns);
    void appendRecorded(const TableRows& t, const std::function<void()>& step);
    void runSql(const std::string& sql, const char* what);
    // Runs `change` in a transaction of its own when it `needs` one (the
    // history row it makes, the closed-month check) and no bulk write's
    // transaction is open; else runs it alone.
    template <typename Change>
    auto inTransaction(bool needs, const char* what, Change change);
    // Whether a single write to `table` keeps a history row, and whether it
    // checks the closed months (both inside its transaction).
    bool keepsHistoryOf(const std::string& table) { return history::recorded(table) && keepsHistory(); }
    bool guardsMonths(const std::string& table) { return datedByMonth(table) && sqlite3_get_autocommit(db_); }
    void addHistory(const history::Entry& entry);
    void addHistory(const history::Entry& entry, const std::string& time, sqlite3_stmt* st);
    bool keepsHistory() { return identity(schema::historyTable().name).exists; }
    void upgrade();

    bool dayTotalsComplete();
    // Marks the day of the row `key` of `table` when it is 信息表 and the
    // file keeps day totals: the program's connection runs no trigger.
    void markDayOf(const std::string& table, int64_t key);
    // Before a commit: the marked days recomputed, the marks cleared.
    void settleDayTotals();
    bool anyDayMarked();
    // Adds the day totals to a writable file that can keep them and lacks
    // them, filled at once; quietly does nothing where it cannot.
    void keepDayTotals();
    // Begins a write transaction (BEGIN IMMEDIATE) or commits it, with the
    // day totals looked at after the one and settled before the other.
    void beginWrite(const char* what);
    void commitWrite(const char* what);

    [[noreturn]] void fail(const std::string& what) const
    {
        const std::string disk = sqliteDiskReason(sqlite3_errcode(db_));
        if (!disk.empty()) throw StorageError(what + "：" + disk);
        throw DatabaseError(what + "：" + sqlite3_errmsg(db_));
    }
    sqlite3_stmt* prepare(const std::string& sql, bool cache);
    sqlite3_stmt* tryPrepare(const std::string& sql);
    void bind(sqlite3_stmt* st, int index, const Value& v);
    void runWrite(sqlite3_stmt* st, const char* what);
    void checkOneRow(const char* what) const;
    std::string checkClause(const std::string& table, const std::vector<std::string>& cols,
                            const std::vector<Value>& expected);
    const RowIdentity& identity(const std::string& table);
    std::string pragmaText(const char* sql);

    struct Layout;
    Layout describeColumns(sqlite3_stmt* st, const KindHints& hints, bool keyFirst);
    sqlite3_stmt* withRowid(const std::string& sql, const Layout& plain);
    sqlite3_stmt* prepareRead(const std::string& sql, const std::vector<Value>& params, const KindHints& hints,
                              Layout* layout);

    sqlite3* db_;
    std::string path_;
    bool readOnly_;
    LockWait lockWait_;
    int version_ = 0;
    std::string user_, computer_;
    int64_t dataVersion_ = -1;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
    std::unordered_map<std::string, RowIdentity> identities_;
    // Raised by every write of this connection and whenever the engine's
    // count of other connections' commits moved (changeStamp).
    uint64_t changes_ = 0;
    int64_t seenDataVersion_ = -1;
    bool dayTotals_ = false;
    int64_t dayTotalsSchema_ = -1;  // the schema_version dayTotals_ was read at
};

sqlite3_stmt* SqliteStore::tryPrepare(const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

sqlite3_stmt* SqliteStore::prepare(const std::string& sql, bool cache)
{
    if (cache) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) {
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), cache ? SQLITE_PREPARE_PERSISTENT : 0, &st,
                           nullptr) != SQLITE_OK || !st) {
        if (st) sqlite3_finalize(st);
        fail("语句无法执行");
    }
    if (cache) cache_[sql] = st;
    return st;
}

void SqliteStore::bind(sqlite3_stmt* st, int index, const Value& v)
{
    if (v.cut) throw DatabaseError("单元格的内容过长，只读入了前一部分，不能这样写回");
    int rc = SQLITE_OK;
    switch (v.type) {
    case Value::Type::Null: rc = sqlite3_bind_null(st, index); break;
    case Value::Type::Integer: rc = sqlite3_bind_int64(st, index, v.i); break;
    case Value::Type::Decimal: {
        // A plain number, as any tool writes it: whole as an integer,
        // otherwise the nearest double, which reads back as the same decimal.
        StoredNumber n;
        if (!storedForm(v.i, v.scale, &n))
            throw DatabaseError("数值 " + unitsToPlain(v.i, v.scale) + " 超出了能精确保存的范围");
        rc = n.whole ? sqlite3_bind_int64(st, index, n.integer) : sqlite3_bind_double(st, index, n.real);
        break;
    }
    case Value::Type::Float: rc = sqlite3_bind_double(st, index, v.f); break;
    case Value::Type::Text:
        rc = v.blob ? sqlite3_bind_blob(st, index, v.s.data(), int(v.s.size()), SQLITE_TRANSIENT)
                    : sqlite3_bind_text(st, index, v.s.data(), int(v.s.size()), SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) fail("参数无法绑定");
}

const RowIdentity& SqliteStore::identity(const std::string& table)
{
    auto it = identities_.find(table);
    if (it != identities_.end()) return it->second;
    const LockWaitScope wait(lockWait_);  // reading or preparing may wait for a lock too
    RowIdentity id;
    std::vector<std::string> names;
    std::vector<std::string> keys;  // primary-key columns
    std::string keyType;
    sqlite3_stmt* st = tryPrepare("SELECT name, type, pk FROM pragma_table_info(?)");
    if (st) {
        sqlite3_bind_text(st, 1, table.c_str(), int(table.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char* n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            names.push_back(n ? n : "");
            if (sqlite3_column_int(st, 2) > 0) {
                keys.push_back(names.back());
                keyType = t ? t : "";
            }
        }
        sqlite3_finalize(st);
    }
    id.exists = !names.empty();
    st = tryPrepare("SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?");
    if (st) {
        sqlite3_bind_text(st, 1, table.c_str(), int(table.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) id.withoutRowid = sqlite3_column_int(st, 0) != 0;
        sqlite3_finalize(st);
    }
    if (!id.withoutRowid) {
        if (keys.size() == 1 && upper(keyType) == "INTEGER") id.alias = keys.front();
        if (!id.alias.empty()) {
            id.keyName = id.alias;
        } else {
            // The rowid under the first of its names that no column takes.
            for (const char* name : {"rowid", "_rowid_", "oid"}) {
                bool taken = false;
                for (const std::string& n : names) taken = taken || sameName(n, name);
                if (!taken) {
                    id.keyName = name;
                    break;
                }
            }
        }
    }
    return identities_.emplace(table, id).first->second;
}

std::string SqliteStore::rowIdentityProblem(const std::string& table)
{
    const RowIdentity& id = identity(table);
    if (!id.exists) return {};
    if (id.withoutRowid) return "表“" + table + "”没有行号（WITHOUT ROWID），其中的记录无法逐行修改或删除";
    if (id.keyName.empty()) return "表“" + table + "”的列占用了行号的名称（rowid、_rowid_、oid），其中的记录无法逐行修改或删除";
    return {};
}

std::string SqliteStore::writeTrustProblem(const std::string& table)
{
    // A view in the table's place takes its writes through triggers; a
    // trigger on the table could drop a save (RAISE(IGNORE)) or change
    // other rows while the save is told as done. Neither is opened.
    // The triggers that mark the days of the day totals, exactly as made,
    // change no save (data/day_totals.h).
    sqlite3_stmt* st = tryPrepare("SELECT type, name, sql FROM sqlite_master WHERE type IN ('view', 'trigger') AND "
                                  "((type = 'view' AND name = ?1 COLLATE NOCASE) OR tbl_name = ?1 COLLATE NOCASE) "
                                  "ORDER BY type DESC, name");
    if (!st) fail("读取表结构失败");
    sqlite3_bind_text(st, 1, table.c_str(), int(table.size()), SQLITE_TRANSIENT);
    std::string problem;
    while (problem.empty() && sqlite3_step(st) == SQLITE_ROW) {
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const char* sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        if (type == "trigger" && table == "信息表" && dayTotals::ownTrigger(name ? name : "", sql ? sql : "")) continue;
        problem = type == "view" ? "“" + table + "”是一个视图，不是数据表，本程序不打开这样的文件"
                                 : "表“" + table + "”带有触发器“" + std::string(name ? name : "") +
                                       "”，它能改变或取消保存，本程序不打开这样的文件";
    }
    sqlite3_finalize(st);
    return problem;
}

// How the result columns of a prepared statement become the snapshot's
// fields. Each row's stored row is named by the rowid: by the column the
// store put first (keyFirst), or by the table's INTEGER PRIMARY KEY alias
// when the result carries it once. Key columns are not fields.
struct SqliteStore::Layout {
    std::vector<ColumnInfo> columns;
    std::vector<int> source;       // result column of each field
    std::vector<bool> expression;  // computed, without a hint: kind from the first value
    int keyIndex = -1;
    std::string keyTable;
};

SqliteStore::Layout SqliteStore::describeColumns(sqlite3_stmt* st, const KindHints& hints, bool keyFirst)
{
    Layout layout;
    int keyCount = 0;
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        const char* origin = sqlite3_column_origin_name(st, i);
        const char* table = sqlite3_column_table_name(st, i);
        if ((keyFirst && i == 0) || (origin && table && !identity(table).alias.empty() &&
                                     sameName(origin, identity(table).alias))) {
            ++keyCount;
            layout.keyIndex = i;
            layout.keyTable = table ? table : "";
            continue;
        }
        ColumnInfo c;
        c.name = sqlite3_column_name(st, i);
        if (origin) c.originColumn = origin;
        if (table) c.originTable = table;
        const char* decl = sqlite3_column_decltype(st, i);
        const auto hint = hints.find(c.name);
        if (decl) kindOfDeclared(decl, &c);
        if (origin && table) {
            kindOfKnownColumn(table, origin, &c);
        } else if (hint != hints.end()) {
            c.kind = hint->second.kind;
            c.scale = hint->second.scale;
        }
        layout.expression.push_back(!origin && !decl && hint == hints.end());
        layout.columns.push_back(std::move(c));
        layout.source.push_back(i);
    }
    if (keyCount != 1 || layout.keyTable.empty()) {
        layout.keyIndex = -1;
        layout.keyTable.clear();
    }
    return layout;
}

// A statement that reads all columns of one table ("select * from T ...")
// reads the rowid too, so that its rows can be written back: prepared
// again with the rowid in front. Nothing when the statement is of another
// kind or already names its rows.
sqlite3_stmt* SqliteStore::withRowid(const std::string& sql, const Layout& plain)
{
    if (plain.keyIndex >= 0 || plain.columns.empty()) return nullptr;
    size_t i = sql.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || !sameName(sql.substr(i, 6), "select")) return nullptr;
    const size_t afterSelect = i + 6;
    i = sql.find_first_not_of(" \t\r\n", afterSelect);
    if (i == afterSelect || i == std::string::npos || sql[i] != '*') return nullptr;
    const std::string table = plain.columns.front().originTable;
    for (const ColumnInfo& c : plain.columns)
        if (c.originTable.empty() || c.originTable != table) return nullptr;
    const RowIdentity& id = identity(table);
    if (id.keyName.empty()) return nullptr;
    sqlite3_stmt* st = tryPrepare("select " + quoteIdent(id.keyName) + "," + sql.substr(afterSelect));
    if (!st) return nullptr;
    const char* keyTable = sqlite3_column_table_name(st, 0);
    if (!keyTable || table != keyTable || sqlite3_column_count(st) != int(plain.columns.size()) + 1) {
        // Through a subquery or a view the rowid is not the table's.
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

// One non-null cell of a numeric field as the snapshot's raw cell: an
// integer exactly, a real rounded half away from zero, a text that is a
// plain number as that number; anything else leaves the cell unreadable
// (null). A value not in the program's own form is kept as stored as well:
// given in `stored`, with true returned.
bool numberCell(FieldKind kind, int scale, sqlite3_stmt* st, int i, int type, int64_t* raw, Value* stored)
{
    int64_t units = 0;
    *raw = Snapshot::rawNull(kind);
    switch (type) {
    case SQLITE_INTEGER: {
        const int64_t v = sqlite3_column_int64(st, i);
        if (kind == FieldKind::Float) {
            *raw = Snapshot::rawReal(double(v));
            return false;
        }
        if (integerToUnits(v, kind == FieldKind::Decimal ? scale : 0, &units)) {
            *raw = units;
            return false;
        }
        *stored = Value::integer(v);
        return true;
    }
    case SQLITE_FLOAT: {
        const double v = sqlite3_column_double(st, i);
        if (kind == FieldKind::Float) {
            *raw = Snapshot::rawReal(v);
            return false;
        }
        if (kind == FieldKind::Decimal && ownRealToUnits(v, scale, &units)) {
            *raw = units;
            return false;
        }
        const int places = kind == FieldKind::Decimal ? scale : 0;
        StoredNumber own;
        const bool readable = realToUnits(v, places, &units) &&
                              (kind == FieldKind::Decimal || double(units) == v);
        if (readable) {
            *raw = units;
            if (storedForm(units, places, &own) && !own.whole && own.real == v) return false;
        }
        *stored = Value::real(v);
        return true;
    }
    case SQLITE_TEXT: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        const std::string text(p ? p : "", size_t(sqlite3_column_bytes(st, i)));
        if (kind == FieldKind::Decimal ? textToUnits(text, scale, &units)
                                       : kind == FieldKind::Integer && textToInteger(text, &units))
            *raw = units;
        *stored = Value::text(text);
        return true;
    }
    default: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        *stored = Value::blobOf(std::string(p ? p : "", size_t(sqlite3_column_bytes(st, i))));
        return true;
    }
    }
}

// One non-null cell of a Text field: its bytes as the text in `text`
// (valid until the next step). A cell that is no text in the file (a blob,
// a number another program stored) is also given as stored, with true
// returned, so that a change or a delete compares with it exactly and an
// unchanged cell is written back as it was.
bool textCell(sqlite3_stmt* st, int i, int type, std::string_view* text, Value* stored)
{
    if (type == SQLITE_BLOB) {
        const char* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        *text = std::string_view(p ? p : "", size_t(sqlite3_column_bytes(st, i)));
        if (text->size() > Snapshot::kCellBytesCap) return false;  // cut, so never written back
        *stored = Value::blobOf(std::string(*text));
        return true;
    }
    if (type == SQLITE_INTEGER) *stored = Value::integer(sqlite3_column_int64(st, i));
    else if (type == SQLITE_FLOAT) *stored = Value::real(sqlite3_column_double(st, i));
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    *text = std::string_view(p ? p : "", size_t(sqlite3_column_bytes(st, i)));
    return type != SQLITE_TEXT;
}

// Steps through the rows into the snapshot, a whole row at a time.
void decodeRows(sqlite3_stmt* st, int keyIndex, const std::vector<int>& source, const std::vector<bool>& expression,
                Snapshot* snap)
{
    struct Field {
        int source;  // result column
        FieldKind kind;
        int scale;
        bool plainText;   // a Text column of the table's own
        bool undecided;   // computed, without a hint: kind from the first value
    };
    std::vector<Field> fields;
    for (int f = 0; f < snap->columnCount(); ++f) {
        const ColumnInfo& c = snap->columns()[size_t(f)];
        const bool computed = expression[size_t(f)];
        fields.push_back({source[size_t(f)], c.kind, c.scale, c.kind == FieldKind::Text && !computed, computed});
    }
    std::vector<int64_t> cells(fields.size());
    std::vector<std::string_view> texts(fields.size());  // Text cells: valid until the next step
    std::vector<std::pair<int, Value>> stored;  // cells kept as the file holds them
    Value spare;

    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) return;
        if (rc != SQLITE_ROW) throw DatabaseError(std::string("读取数据失败：") + sqlite3_errmsg(sqlite3_db_handle(st)));
        for (size_t f = 0; f < fields.size(); ++f) {
            Field& field = fields[f];
            const int i = field.source;
            int64_t& cell = cells[f];
            texts[f] = std::string_view();
            const int type = sqlite3_column_type(st, i);
            if (field.plainText) {
                if (type != SQLITE_NULL && textCell(st, i, type, &texts[f], &spare)) {
                    stored.emplace_back(int(f), std::move(spare));
                    spare = Value();
                }
                continue;
            }
            if (field.undecided && type != SQLITE_NULL) {
                field.undecided = false;
                if (type == SQLITE_INTEGER) snap->setKind(int(f), FieldKind::Integer, 0);
                else if (type == SQLITE_FLOAT) snap->setKind(int(f), FieldKind::Float, 0);
                field.kind = snap->columns()[f].kind;
            }
            if (type == SQLITE_NULL) {
                cell = Snapshot::rawNull(field.kind);
            } else if (field.kind == FieldKind::Text) {
                if (textCell(st, i, type, &texts[f], &spare)) {
                    stored.emplace_back(int(f), std::move(spare));
                    spare = Value();
                }
            } else {
                if (numberCell(field.kind, field.scale, st, i, type, &cell, &spare)) {
                    stored.emplace_back(int(f), std::move(spare));
                    spare = Value();
                }
            }
        }
        const size_t row =
            snap->appendRawRow(keyIndex >= 0 ? sqlite3_column_int64(st, keyIndex) : 0, cells.data(), texts.data());
        for (auto& [f, v] : stored) snap->setStored(row, f, v);
        stored.clear();
    }
}

// A statement prepared to be read (with the rowid when it reads all columns
// of one table), its values bound, and the columns it gives.
sqlite3_stmt* SqliteStore::prepareRead(const std::string& sql, const std::vector<Value>& params,
                                       const KindHints& hints, Layout* layout)
{
    sqlite3_stmt* st = prepare(sql, false);
    struct Finalizer {
        sqlite3_stmt* st;
        ~Finalizer() { sqlite3_finalize(st); }
    } finalizer{st};

    *layout = describeColumns(st, hints, false);
    if (sqlite3_stmt* keyed = withRowid(sql, *layout)) {
        sqlite3_finalize(st);
        st = finalizer.st = keyed;
        *layout = describeColumns(st, hints, true);
    }

    if (sqlite3_bind_parameter_count(st) != int(params.size()))
        throw DatabaseError("语句的参数个数不符：需要 " + std::to_string(sqlite3_bind_parameter_count(st)) +
                            " 个，给出 " + std::to_string(params.size()) + " 个");
    for (size_t i = 0; i < params.size(); ++i) bind(st, int(i + 1), params[i]);
    finalizer.st = nullptr;
    return st;
}

std::unique_ptr<Snapshot> SqliteStore::query(const std::string& sql, const std::vector<Value>& params,
                                             const KindHints& hints)
{
    const LockWaitScope wait(lockWait_);  // reading or preparing may wait for a lock too
    Layout layout;
    sqlite3_stmt* st = prepareRead(sql, params, hints, &layout);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(st, sqlite3_finalize);
    auto snap = std::make_unique<Snapshot>(std::move(layout.columns));
    if (layout.keyIndex >= 0) snap->setKeyTable(layout.keyTable);
    decodeRows(st, layout.keyIndex, layout.source, layout.expression, snap.get());
    return snap;
}

void SqliteStore::queryInto(const std::string& sql, const std::vector<Value>& params, Snapshot& into)
{
    const LockWaitScope wait(lockWait_);
    Layout layout;
    sqlite3_stmt* st = prepareRead(sql, params, {}, &layout);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(st, sqlite3_finalize);
    // Decoded straight into `into` when the columns are its own, of the
    // same kinds (no column there turned into texts, none computed).
    bool same = layout.columns.size() == into.columns().size() && (layout.keyIndex >= 0) == into.keyed() &&
                layout.keyTable == into.keyTable();
    for (size_t i = 0; same && i < layout.columns.size(); ++i) {
        const ColumnInfo& a = layout.columns[i];
        const ColumnInfo& b = into.columns()[i];
        same = a.name == b.name && a.kind == b.kind && a.scale == b.scale && !layout.expression[i];
    }
    if (!same) {
        auto snap = std::make_unique<Snapshot>(std::move(layout.columns));
        if (layout.keyIndex >= 0) snap->setKeyTable(layout.keyTable);
        decodeRows(st, layout.keyIndex, layout.source, layout.expression, snap.get());
        into.appendRowsOf(*snap);
        return;
    }
    decodeRows(st, layout.keyIndex, layout.source, layout.expression, &into);
}

std::string SqliteStore::checkClause(const std::string& table, const std::vector<std::string>& cols,
                                     const std::vector<Value>& expected)
{
    const RowIdentity& id = identity(table);
    if (id.keyName.empty()) throw DatabaseError(rowIdentityProblem(table));
    std::string w = " WHERE " + quoteIdent(id.keyName) + "=?";
    for (size_t i = 0; i < cols.size() && i < expected.size(); ++i) w += " AND " + quoteIdent(cols[i]) + " IS ?";
    return w;
}

void SqliteStore::runWrite(sqlite3_stmt* st, const char* what)
{
    int rc;
    {
        const LockWaitScope wait(lockWait_);  // a wait for another copy's lock ends with the statement
        rc = sqlite3_step(st);
    }
    sqlite3_reset(st);
    if (rc == SQLITE_DONE) {
        ++changes_;
        return;
    }
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw LockTimeoutError(std::string(what) + "：数据库正被另一个副本使用，等待超时");
    if (primary == SQLITE_READONLY) throw ReadOnlyError(std::string(what) + "：数据库文件只读");
    const std::string disk = sqliteDiskReason(rc);
    if (!disk.empty()) throw StorageError(disk);
    fail(what);
}

// A write of one row must have changed exactly one: anything else (a row
// the file's own rules dropped, more rows than named) is no success.
void SqliteStore::checkOneRow(const char* what) const
{
    const int changed = sqlite3_changes(db_);
    if (changed != 1)
        throw DatabaseError(std::string(what) + "：数据库改变了 " + std::to_string(changed) + " 行，而不是 1 行");
}

void SqliteStore::runSql(const std::string& sql, const char* what)
{
    runWrite(prepare(sql, true), what);
}

template <typename Change>
auto SqliteStore::inTransaction(bool needs, const char* what, Change change)
{
    // Inside a bulk write's transaction, that one holds it all. BEGIN
    // IMMEDIATE takes the file's write lock first: what the change reads
    // then (the closed months) no other copy can change before it commits.
    if (!needs || !sqlite3_get_autocommit(db_)) return change();
    beginWrite(what);
    try {
        auto result = change();
        commitWrite(what);
        return result;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteStore::addHistory(const history::Entry& e)
{
    std::vector<std::string> columns;
    for (const schema::ColumnDef& c : schema::historyTable().columns) columns.push_back(c.name);
    addHistory(e, history::localTime(), insertStatement(schema::historyTable().name, columns));
}

void SqliteStore::addHistory(const history::Entry& e, const std::string& time, sqlite3_stmt* st)
{
    const auto textOrNull = [](const std::string& t) { return t.empty() ? Value::null() : Value::text(t); };
    insertWith(st, {Value::text(time), Value::text(user_), Value::text(computer_), Value::text(e.table),
                    Value::integer(e.key), Value::text(e.action), textOrNull(e.name), textOrNull(e.before),
                    textOrNull(e.after)});
}

SqliteStore::StoredRow SqliteStore::storedRow(const std::string& table, int64_t key)
{
    StoredRow out;
    const auto snap = readRow(table, key);
    if (snap->rowCount() != 1) return out;
    out.found = true;
    for (int c = 0; c < snap->columnCount(); ++c) {
        const ColumnInfo& info = snap->columns()[size_t(c)];
        if (info.originTable != table || info.originColumn.empty()) continue;
        out.columns.push_back(info.originColumn);
        out.values.push_back(snap->stored(0, c));
    }
    return out;
}

std::unique_ptr<Snapshot> SqliteStore::readRow(const std::string& table, int64_t key)
{
    const RowIdentity& id = identity(table);
    if (id.keyName.empty()) throw DatabaseError(rowIdentityProblem(table));
    return query("select * from " + quoteIdent(table) + " where " + quoteIdent(id.keyName) + " = ?",
                 {Value::integer(key)}, {});
}

bool SqliteStore::othersChanged()
{
    // The counter moves with every commit of another connection, never
    // with this one's own.
    sqlite3_stmt* st = prepare("PRAGMA data_version", true);
    int64_t now = dataVersion_;
    if (sqlite3_step(st) == SQLITE_ROW) now = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    const bool changed = dataVersion_ >= 0 && now != dataVersion_;
    dataVersion_ = now;
    return changed;
}

int64_t SqliteStore::insertRow(const std::string& table, const std::vector<std::string>& columns,
                               const std::vector<Value>& values)
{
    const bool history = keepsHistoryOf(table), guard = guardsMonths(table);
    return inTransaction(history || guard, "保存记录失败", [&] {
        if (guard) requireOpenMonth(*this, table, 0, columns, values);
        const int64_t key = insertPlain(table, columns, values);
        markDayOf(table, key);
        if (!history) return key;
        const StoredRow after = storedRow(table, key);
        addHistory({table, key, history::kAdd, history::workerName(after.columns, after.values, {}), std::string(),
                    history::rowJson(after.columns, after.values)});
        return key;
    });
}

int64_t SqliteStore::insertPlain(const std::string& table, const std::vector<std::string>& columns,
                                 const std::vector<Value>& values)
{
    return insertWith(insertStatement(table, columns), values);
}

sqlite3_stmt* SqliteStore::insertStatement(const std::string& table, const std::vector<std::string>& columns)
{
    std::string sql = "INSERT INTO " + quoteIdent(table) + " (";
    std::string marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) {
            sql += ",";
            marks += ",";
        }
        sql += quoteIdent(columns[i]);
        marks += "?";
    }
    sql += ") VALUES (" + marks + ")";
    if (columns.empty()) sql = "INSERT INTO " + quoteIdent(table) + " DEFAULT VALUES";
    return prepare(sql, true);
}

int64_t SqliteStore::insertWith(sqlite3_stmt* st, const std::vector<Value>& values)
{
    for (size_t i = 0; i < values.size(); ++i) bind(st, int(i + 1), values[i]);
    runWrite(st, "保存记录失败");
    checkOneRow("保存记录失败");
    return sqlite3_last_insert_rowid(db_);
}

void SqliteStore::updateRow(const std::string& table, int64_t key, const std::vector<std::string>& columns,
                            const std::vector<Value>& values, const std::vector<std::string>& checkColumns,
                            const std::vector<Value>& expected)
{
    if (columns.empty()) return;
    std::string sql = "UPDATE " + quoteIdent(table) + " SET ";
    for (size_t i = 0; i < columns.size(); ++i) sql += (i ? "," : "") + quoteIdent(columns[i]) + "=?";
    sql += checkClause(table, checkColumns, expected);
    const bool history = keepsHistoryOf(table), guard = guardsMonths(table);
    inTransaction(history || guard, "修改记录失败", [&] {
        if (guard) requireOpenMonth(*this, table, key, columns, values);
        const StoredRow before = history ? storedRow(table, key) : StoredRow();
        markDayOf(table, key);
        sqlite3_stmt* st = prepare(sql, true);
        int p = 1;
        for (const Value& v : values) bind(st, p++, v);
        bind(st, p++, Value::integer(key));
        for (const Value& v : expected) bind(st, p++, v);
        runWrite(st, "修改记录失败");
        if (sqlite3_changes(db_) > 1) checkOneRow("修改记录失败");
        if (sqlite3_changes(db_) != 1)
            throw ConflictError("该记录已被其他用户修改或删除，修改未保存");
        markDayOf(table, key);
        if (history) {
            const StoredRow after = storedRow(table, key);
            addHistory({table, key, history::kChange, history::workerName(after.columns, after.values, before.values),
                        history::rowJson(before.columns, before.values), history::rowJson(after.columns, after.values)});
        }
        return 0;
    });
}

void SqliteStore::deleteRow(const std::string& table, int64_t key, const std::vector<std::string>& checkColumns,
                            const std::vector<Value>& expected)
{
    const std::string sql = "DELETE FROM " + quoteIdent(table) + checkClause(table, checkColumns, expected);
    const bool history = keepsHistoryOf(table), guard = guardsMonths(table);
    inTransaction(history || guard, "删除记录失败", [&] {
        if (guard) requireOpenMonth(*this, table, key, {}, {});
        const StoredRow before = history ? storedRow(table, key) : StoredRow();
        markDayOf(table, key);
        sqlite3_stmt* st = prepare(sql, true);
        int p = 1;
        bind(st, p++, Value::integer(key));
        for (const Value& v : expected) bind(st, p++, v);
        runWrite(st, "删除记录失败");
        if (sqlite3_changes(db_) > 1) checkOneRow("删除记录失败");
        if (sqlite3_changes(db_) != 1)
            throw ConflictError("该记录已被其他用户修改或删除，未能删除");
        if (history)
            addHistory({table, key, history::kDelete, history::workerName(before.columns, {}, before.values),
                        history::rowJson(before.columns, before.values), std::string()});
        return 0;
    });
}

std::vector<TableColumn> SqliteStore::tableColumns(const std::string& table)
{
    const LockWaitScope wait(lockWait_);  // reading or preparing may wait for a lock too
    std::vector<TableColumn> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT name, type FROM pragma_table_info(?)", -1, &st, nullptr) != SQLITE_OK)
        fail("读取表结构失败");
    sqlite3_bind_text(st, 1, table.c_str(), int(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        out.push_back({n ? n : "", t ? t : ""});
    }
    sqlite3_finalize(st);
    return out;
}

void SqliteStore::appendRows(const std::vector<TableRows>& tables, const std::vector<TableChanges>& changes,
                             const WriteProgress& progress)
{
    const LockWaitScope wait(lockWait_);  // reading or preparing may wait for a lock too
    // A bulk write adds rows at every place of the indexes on 信息表 (日期
    // first): with the default page cache (2 MB) their pages would be
    // written out and read back again and again within the transaction.
    // 64 MB while it runs, the default again after.
    sqlite3_exec(db_, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    struct DefaultCache {
        sqlite3* db;
        ~DefaultCache() { sqlite3_exec(db, "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr); }
    } defaultCache{db_};
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) fail("无法开始写入");
    try {
        noteDayTotals();
        // The file's write lock is held: no month closes before the commit.
        requireOpenMonths(closedMonths(*this), tables);
        int64_t written = 0;
        auto step = [&] {
            if (progress && ++written % 4096 == 0 && !progress(written)) throw CancelledError("已取消，没有写入任何内容");
        };
        for (const TableChanges& t : changes) {
            for (const RowChange& c : t.rows) {
                updateRow(t.table, c.key, t.columns, c.values, t.checkColumns, c.expected);
                step();
            }
        }
        std::vector<Value> values;
        for (const TableRows& t : tables) {
            if (!t.keys && history::recorded(t.table) && keepsHistory()) {
                appendRecorded(t, step);
                continue;
            }
            std::vector<std::string> columns = t.columns;
            if (t.keys) {
                const RowIdentity& id = identity(t.table);
                if (id.keyName.empty()) throw DatabaseError(rowIdentityProblem(t.table));
                columns.insert(columns.begin(), id.keyName);
            }
            for (size_t r = 0; r < t.rows->rowCount(); ++r) {
                values.clear();
                if (t.keys) values.push_back(Value::integer(t.rows->key(r)));
                for (int f : t.fields) values.push_back(t.rows->value(r, f));
                if (t.keys)
                    markDayOf(t.table, insertPlain(t.table, columns, values));  // a copy: its history comes with it
                else
                    insertRow(t.table, t.columns, values);
                step();
            }
        }
        if (progress && !progress(written)) throw CancelledError("已取消，没有写入任何内容");
        settleDayTotals();
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("写入未能提交");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// What the rows an import adds to a table read back as, worked out once
// from the table's columns: for each column of the stored row (as
// storedRow names them) the written column whose value it holds, or -1
// for null. Not `known` where a column could hold something else (a
// default, a generated column): then each row is read back.
struct SqliteStore::AddedForm {
    bool known = false;
    std::vector<std::string> columns;
    std::vector<int> written;
    std::vector<FieldKind> kinds;
    std::vector<Affinity> affinities;
};

SqliteStore::AddedForm SqliteStore::addedForm(const std::string& table, const std::vector<std::string>& columns)
{
    AddedForm form;
    const RowIdentity& id = identity(table);
    sqlite3_stmt* st = tryPrepare("SELECT name, type, dflt_value IS NOT NULL, hidden FROM pragma_table_xinfo(?)");
    if (!st || id.keyName.empty()) {
        sqlite3_finalize(st);
        return form;
    }
    sqlite3_bind_text(st, 1, table.c_str(), int(table.size()), SQLITE_TRANSIENT);
    bool known = true;
    std::vector<bool> used(columns.size());
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const std::string name = n ? n : "", type = t ? t : "";
        const bool hasDefault = sqlite3_column_int(st, 2) != 0, hidden = sqlite3_column_int(st, 3) != 0;
        int from = -1;
        for (size_t c = 0; c < columns.size(); ++c)
            if (sameName(columns[c], name)) {
                from = int(c);
                used[c] = true;
            }
        if (sameName(name, id.alias)) {
            known = known && from < 0;  // the key is the engine's to give
            continue;
        }
        known = known && !hidden && (from >= 0 || !hasDefault);
        ColumnInfo c;
        kindOfDeclared(type, &c);
        kindOfKnownColumn(table, name, &c);
        form.columns.push_back(name);
        form.written.push_back(from);
        form.kinds.push_back(c.kind);
        form.affinities.push_back(affinityOf(type));
    }
    sqlite3_finalize(st);
    for (bool u : used) known = known && u;
    form.known = known && !form.columns.empty();
    return form;
}

void SqliteStore::appendRecorded(const TableRows& t, const std::function<void()>& step)
{
    const AddedForm form = addedForm(t.table, t.columns);
    std::vector<std::string> historyColumns;
    for (const schema::ColumnDef& c : schema::historyTable().columns) historyColumns.push_back(c.name);
    // Prepared once; the fallback below binds them afresh when it uses them.
    sqlite3_stmt* insert = insertStatement(t.table, t.columns);
    sqlite3_stmt* logged = insertStatement(schema::historyTable().name, historyColumns);
    history::LocalClock clock;
    std::vector<Value> values, after(form.columns.size());
    // The days of the rows written as known, each marked once at the end:
    // their 日期 as stored (a text, as readBack gives it for a text column).
    int dateColumn = -1;
    for (size_t c = 0; dayTotals_ && t.table == "信息表" && c < form.columns.size(); ++c)
        if (form.columns[c] == "日期") dateColumn = int(c);
    std::set<std::string> days;
    for (size_t r = 0; r < t.rows->rowCount(); ++r) {
        values.clear();
        for (int f : t.fields) values.push_back(t.rows->value(r, f));
        bool known = form.known;
        for (size_t c = 0; c < form.columns.size() && known; ++c) {
            const int from = form.written[c];
            after[c] = Value::null();
            known = from < 0 || readBack(form.kinds[c], form.affinities[c], values[size_t(from)], &after[c]);
        }
        if (!known) {
            insertRow(t.table, t.columns, values);  // read back, as a single add is
        } else {
            const int64_t key = insertWith(insert, values);
            if (dateColumn < 0)
                markDayOf(t.table, key);
            else if (!after[size_t(dateColumn)].isNull())
                days.insert(after[size_t(dateColumn)].s);
            addHistory({t.table, key, history::kAdd, history::workerName(form.columns, after, {}), std::string(),
                        history::rowJson(form.columns, after)},
                       clock.now(), logged);
        }
        step();
    }
    for (const std::string& day : days) {
        for (const char* sql : {dayTotals::kMarkDay, dayTotals::kWholeDay}) {
            sqlite3_stmt* st = prepare(sql, true);
            bind(st, 1, Value::text(day));
            runWrite(st, "保存记录失败");
        }
    }
}

// PRAGMA data_version tells this connection whether another one (of this
// process or another) committed since it was last read; this connection's
// own writes it does not count, they are counted in runWrite.
uint64_t SqliteStore::changeStamp()
{
    int64_t version = -1;
    try {
        sqlite3_stmt* st = prepare("PRAGMA data_version", true);
        if (sqlite3_step(st) == SQLITE_ROW) version = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
    } catch (const DatabaseError&) {
    }
    // Unknown counts as changed.
    if (version < 0 || version != seenDataVersion_) {
        seenDataVersion_ = version;
        ++changes_;
    }
    return changes_;
}

void SqliteStore::writeTogether(const std::vector<WriteStatement>& statements)
{
    {
        const LockWaitScope wait(lockWait_);
        const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if ((rc & 0xff) == SQLITE_BUSY) throw LockTimeoutError("无法开始写入：数据库正被另一个副本使用，等待超时");
        if ((rc & 0xff) == SQLITE_READONLY) throw ReadOnlyError("无法开始写入：数据库文件只读");
        if (rc != SQLITE_OK) fail("无法开始写入");
    }
    try {
        noteDayTotals();
        for (const WriteStatement& w : statements) {
            sqlite3_stmt* st = prepare(w.sql, true);
            for (size_t i = 0; i < w.params.size(); ++i) bind(st, int(i + 1), w.params[i]);
            runWrite(st, "保存失败");
        }
        settleDayTotals();
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("写入未能提交");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteStore::setMonthClosed(const std::string& yearMonth, bool close, const std::string& when,
                                 const std::string& who)
{
    const char* what = close ? "结账失败" : "取消结账失败";
    const char* action = close ? history::kClose : history::kReopen;
    const std::vector<std::string> columns = {"年月", "结账时间", "结账人"};
    beginWrite(what);
    try {
        const auto found = query("select * from 结账月份 where 年月 = ?", {Value::text(yearMonth)}, {});
        if (close == (found->rowCount() > 0)) throw DatabaseError(yearMonth + (close ? " 已经结账。" : " 没有结账。"));
        history::Entry entry{schema::kClosedMonths, 0, action, std::string(), std::string(), std::string()};
        if (close) {
            const std::vector<Value> values = {Value::text(yearMonth), Value::text(when), Value::text(who)};
            entry.key = insertPlain(schema::kClosedMonths, columns, values);
            entry.after = history::rowJson(columns, values);
        } else {
            entry.key = found->key(0);
            const StoredRow before = storedRow(schema::kClosedMonths, entry.key);
            entry.before = history::rowJson(before.columns, before.values);
            sqlite3_stmt* st = prepare("delete from 结账月份 where 年月 = ?", true);
            bind(st, 1, Value::text(yearMonth));
            runWrite(st, what);
        }
        insertPlain(schema::kClosingLog, {"时间", "年月", "操作", "操作人"},
                    {Value::text(when), Value::text(yearMonth), Value::text(action), Value::text(who)});
        if (keepsHistory()) addHistory(entry);
        commitWrite(what);
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

bool SqliteStore::concurrentReads()
{
    // Readers of a file in write-ahead-log mode hold up no writer; a file
    // opened as unchanging has none.
    if (sqlite3_uri_boolean(sqlite3_db_filename(db_, "main"), "immutable", 0)) return true;
    try {
        return sameName(pragmaText("PRAGMA journal_mode"), "wal");
    } catch (const DatabaseError&) {
        return false;
    }
}

std::string SqliteStore::pragmaText(const char* sql)
{
    const LockWaitScope wait(lockWait_);  // reading or preparing may wait for a lock too
    sqlite3_stmt* st = tryPrepare(sql);
    if (!st) fail(std::string("无法设置数据库（") + sql + "）");
    std::string out;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        out = p ? p : "";
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(std::string("无法设置数据库（") + sql + "）");
    return upper(out);
}

void SqliteStore::startWriting()
{
    if (readOnly_) return;
    // Write-ahead log with full sync: each write is on disk when it returns,
    // and readers and writers of several copies of the program do not block
    // each other. Both need every copy on the same machine. A setting that
    // did not take (another program holding the file, a file system without
    // shared memory) ends the start: the promise of durable writes would not
    // hold.
    const std::string journal = pragmaText("PRAGMA journal_mode=WAL");
    if (journal != "WAL")
        throw DatabaseError("无法把数据库文件 " + path_ + " 设为预写日志模式（WAL），当前为 " + journal +
                            "：也许另一个程序正占用该文件");
    pragmaText("PRAGMA synchronous=FULL");
    const std::string sync = pragmaText("PRAGMA synchronous");
    if (sync != "2")
        throw DatabaseError("无法为数据库文件 " + path_ + " 设置完全同步写入（synchronous=FULL），当前为 " + sync);
    upgrade();
    keepDayTotals();
}

void SqliteStore::upgrade()
{
    if (version_ >= schema::kFormatVersion && keepsHistory()) return;
    // Each step adds only what is missing, all in one transaction: another
    // copy opening the same older file at the same moment waits, then finds
    // the work done.
    const char* what = "无法把数据库文件升级到本程序的格式";
    runSql("BEGIN IMMEDIATE", what);
    try {
        // 2: the change history.
        const std::string create = schema::createStatement(schema::historyTable());
        runSql("CREATE TABLE IF NOT EXISTS" + create.substr(std::strlen("CREATE TABLE")), what);
        for (const std::string& index : schema::historyIndexes(false)) runSql(index, what);
        // 3: the month's settlement: adjustments, closed months, settings.
        for (const schema::TableDef& t : schema::tables()) {
            if (t.since != 3) continue;
            const std::string table = schema::createStatement(t);
            runSql("CREATE TABLE IF NOT EXISTS" + table.substr(std::strlen("CREATE TABLE")), what);
        }
        runSql("PRAGMA user_version = " + std::to_string(schema::kFormatVersion), what);
        runSql("COMMIT", what);
    } catch (const DatabaseError& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw DatabaseError(std::string(what) + "（添加修改记录表和工资结算的表）：" + e.what());
    }
    identities_.erase(schema::historyTable().name);
    version_ = schema::kFormatVersion;
}

void SqliteStore::beginWrite(const char* what)
{
    runSql("BEGIN IMMEDIATE", what);
    noteDayTotals();
}

void SqliteStore::commitWrite(const char* what)
{
    settleDayTotals();
    runSql("COMMIT", what);
}

void SqliteStore::noteDayTotals()
{
    const LockWaitScope wait(lockWait_);
    sqlite3_stmt* st = prepare("PRAGMA schema_version", true);
    const int64_t version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_reset(st);
    if (version >= 0 && version == dayTotalsSchema_) return;
    dayTotals_ = dayTotalsComplete();
    dayTotalsSchema_ = version;
}

bool SqliteStore::dayTotalsComplete()
{
    sqlite3_stmt* st = prepare("SELECT sql FROM sqlite_master WHERE type = ?1 AND name = ?2", true);
    bool complete = true;
    for (const dayTotals::Object& o : dayTotals::objects()) {
        bind(st, 1, Value::text(o.type));
        bind(st, 2, Value::text(o.name));
        const char* sql = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                                                         : nullptr;
        complete = complete && sql && o.sql == sql;
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    return complete;
}

void SqliteStore::markDayOf(const std::string& table, int64_t key)
{
    if (!dayTotals_ || table != "信息表") return;
    // The notes of this write's own days and names hold only within a
    // transaction, which settles them before its commit; a write outside
    // one leaves its day to be recomputed whole.
    const bool own = !sqlite3_get_autocommit(db_);
    for (const char* sql : {dayTotals::kNoteOwnDay, dayTotals::kMarkRow, dayTotals::kNoteOwnName}) {
        if (!own && sql != dayTotals::kMarkRow) continue;
        sqlite3_stmt* st = prepare(sql, true);
        bind(st, 1, Value::integer(key));
        runWrite(st, "保存记录失败");
    }
}

bool SqliteStore::anyDayMarked()
{
    sqlite3_stmt* st = prepare(dayTotals::kAnyMarked, true);
    const bool any = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) != 0;
    sqlite3_reset(st);
    return any;
}

void SqliteStore::settleDayTotals()
{
    if (!dayTotals_ || !anyDayMarked()) return;
    for (const std::string& sql : dayTotals::settleStatements()) runSql(sql, "写入未能提交");
}

void SqliteStore::keepDayTotals()
{
    if (readOnly_) return;
    try {
        noteDayTotals();
        if (dayTotals_) {
            // Days another program marked (a file filled by a script or
            // the shell) are totalled now, at the open, rather than by the
            // clerk's first save.
            // (A write of nothing: its commit settles them.)
            if (anyDayMarked()) inTransaction(true, "无法计算日汇总", [] { return true; });
            return;
        }
        // Days compare with the marks and the totals exactly when 信息表
        // keeps its dates as texts, the triggers name its rows by the
        // rowid, and its dates and names sort bytewise (the index's
        // collations are the columns' own).
        bool fits = true;
        for (const TableColumn& c : tableColumns("信息表")) {
            if (sameName(c.name, "rowid")) fits = false;
            if (c.name == "日期") fits = fits && affinityOf(c.declaredType) == Affinity::Text;
        }
        if (!fits) return;
        const char* what = "无法建立日汇总";
        runSql("BEGIN IMMEDIATE", what);
        try {
            runSql(sqliteDialect().summaryIndex, what);
            sqlite3_stmt* st = tryPrepare("SELECT name, coll FROM pragma_index_xinfo('信息表_日期_姓名_金额') "
                                          "WHERE key = 1 ORDER BY seqno");
            std::string columns;
            while (st && sqlite3_step(st) == SQLITE_ROW) {
                const char* n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                const char* c = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                columns += std::string(n ? n : "") + " " + (c ? c : "") + ",";
            }
            sqlite3_finalize(st);
            if (columns.rfind("日期 BINARY,姓名 BINARY,金额 ", 0) != 0) throw DatabaseError(what);
            // A table or an index of another's under one of these names
            // stays as it is, and the file without day totals; triggers
            // (which an open refuses unless they are these) are made anew.
            for (const dayTotals::Object& o : dayTotals::objects()) {
                sqlite3_stmt* found = prepare("SELECT type, sql FROM sqlite_master WHERE name = ?1", true);
                bind(found, 1, Value::text(o.name));
                std::string type, sql;
                if (sqlite3_step(found) == SQLITE_ROW) {
                    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(found, 0));
                    const char* q = reinterpret_cast<const char*>(sqlite3_column_text(found, 1));
                    type = t ? t : "";
                    sql = q ? q : "";
                }
                sqlite3_reset(found);
                if (type == "trigger" && std::string(o.type) == "trigger") {
                    runSql("DROP TRIGGER " + quoteIdent(o.name), what);
                } else if (type == "table" && o.earlier && sql == o.earlier) {
                    runSql("DROP TABLE " + quoteIdent(o.name), what);
                } else if (!type.empty()) {
                    if (type != o.type || sql != o.sql) throw DatabaseError(what);
                    continue;
                }
                runSql(o.sql, what);
            }
            for (const std::string& sql : dayTotals::fillStatements()) runSql(sql, what);
            runSql("COMMIT", what);
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const DatabaseError&) {
    }
    dayTotalsSchema_ = -1;
    noteDayTotals();
}

// The file as an SQLite URI that opens it as unchanging.
std::string immutableUri(const std::string& path)
{
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[(unsigned char)c >> 4];
            uri += hex[(unsigned char)c & 15];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

bool folderWritable(const QFileInfo& file)
{
    const QFileInfo folder(file.absolutePath());
    return folder.isWritable();
}

}  // namespace

std::string sqliteDiskReason(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_FULL: return "磁盘空间已满，没有写入。请腾出磁盘空间后再试。";
    case SQLITE_IOERR: return "读写磁盘时出错（I/O 错误），请检查磁盘后再试。";
    default: return {};
    }
}

std::unique_ptr<Store> openSqliteStore(const std::string& path, int busyTimeoutMs)
{
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) throw DatabaseError("找不到数据库文件 " + path);
    if (!info.isFile()) throw DatabaseError("数据库文件 " + path + " 不是一个文件");

    // A file or folder that cannot be written is opened for viewing only:
    // the journal beside the file could not be made, and nothing may change.
    const bool readOnly = !info.isWritable() || !folderWritable(info);
    // In a folder that cannot be written, no copy can be writing the file
    // and the write-ahead log's index beside it cannot be made, which a
    // file in WAL mode needs even to be read: such a file, without a log
    // beside it, is opened as unchanging.
    const bool unchanging = readOnly && !folderWritable(info) && !QFileInfo::exists(info.filePath() + "-wal");
    sqlite3* db = nullptr;
    // Never create: the file must be there. One connection serves one thread.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX |
                      (unchanging ? SQLITE_OPEN_URI : 0);
    const int rc = sqlite3_open_v2(unchanging ? immutableUri(path).c_str() : path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = "无法打开数据库文件 " + path + "：" + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DatabaseError(msg);
    }
    auto store = std::make_unique<SqliteStore>(db, path, readOnly, busyTimeoutMs);
    const LockWaitScope wait(store->lockWait());  // the reads below may wait for another copy's lock
    // A file may come from anywhere: no statement may corrupt it on
    // purpose (writable schema, direct page edits), the schema's own
    // expressions call no function with side effects, and no trigger runs
    // (those on the wage tables are refused; others have no part in a save).
    int defensive = 0, trusted = 1, triggers = 1;
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted) != SQLITE_OK ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &triggers) != SQLITE_OK || !defensive || trusted ||
        triggers)
        throw DatabaseError("无法为数据库文件 " + path + " 设置安全选项");
    sqlite3_extended_result_codes(db, 1);
    sqlite3_create_function_v2(db, kExactSum, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                               exactSumStep, exactSumFinal, nullptr);
    sqlite3_create_function_v2(db, kExactPart, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                               exactSumStep, exactPartFinal, nullptr);
    sqlite3_create_function_v2(db, kExactSumParts, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                               exactSumPartsStep, exactSumFinal, nullptr);
    sqlite3_create_function_v2(db, kExactJoinParts, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                               exactSumPartsStep, exactPartFinal, nullptr);

    // SQLite opens any file and fails only at the first statement: read the
    // schema now, so that a file of another kind is named as such. Only
    // reads here: a refused file stays as it was.
    sqlite3_stmt* st = nullptr;
    int check = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    int version = 0;
    if (check == SQLITE_OK) {
        check = sqlite3_step(st);
        if (check == SQLITE_ROW) {
            version = sqlite3_column_int(st, 0);
            check = SQLITE_OK;
        }
    }
    sqlite3_finalize(st);
    if (check == SQLITE_OK) check = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (check != SQLITE_OK) {
        const int primary = check & 0xff;
        throw DatabaseError(primary == SQLITE_NOTADB ? "文件 " + path + " 不是数据库文件"
                                                     : "无法读取数据库文件 " + path + "：" + sqlite3_errmsg(db));
    }
    store->setVersion(version);
    store->noteDayTotals();
    // This connection's notes of its own writes' days and names (an empty
    // temp table each: the file is not touched).
    for (const std::string& sql : dayTotals::ownMarkTables())
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (version > schema::kFormatVersion)
        throw DatabaseError("数据库文件 " + path + " 来自更新版本的程序（格式版本 " + std::to_string(version) +
                            "，本程序支持到 " + std::to_string(schema::kFormatVersion) + "），请使用更新版本的程序打开");
    return store;
}

}  // namespace qu
