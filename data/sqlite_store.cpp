// The store on an SQLite database file.
#include <sqlite3.h>

#include <QFileInfo>
#include <QString>
#include <cstring>
#include <unordered_map>

#include "data/schema.h"
#include "data/store.h"

namespace qu {

namespace {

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

// "DECIMAL(19,4)" -> 19 and 4; "VARCHAR(255)" -> 255.
void typeArgs(const std::string& t, int* first, int* second)
{
    *first = 0;
    *second = 0;
    const size_t open = t.find('(');
    if (open == std::string::npos) return;
    *first = std::atoi(t.c_str() + open + 1);
    const size_t comma = t.find(',', open);
    if (comma != std::string::npos) *second = std::atoi(t.c_str() + comma + 1);
}

// Column kind from the declared type, by SQLite's affinity rules with
// DECIMAL/NUMERIC/MONEY read as exact decimals.
void kindOfDeclared(const std::string& declared, ColumnInfo* c)
{
    const std::string t = upper(declared);
    int a, b;
    typeArgs(t, &a, &b);
    if (t.find("INT") != std::string::npos) {
        c->kind = FieldKind::Integer;
    } else if (t.find("CHAR") != std::string::npos || t.find("TEXT") != std::string::npos ||
               t.find("CLOB") != std::string::npos) {
        c->kind = FieldKind::Text;
        c->width = a;
    } else if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
               t.find("DOUB") != std::string::npos) {
        c->kind = FieldKind::Float;
    } else if (t.find("DEC") != std::string::npos || t.find("NUMERIC") != std::string::npos ||
               t.find("MONEY") != std::string::npos || t.find("CURRENCY") != std::string::npos) {
        c->kind = FieldKind::Decimal;
        c->scale = b;
    } else {
        c->kind = FieldKind::Text;
    }
}

class SqliteStore : public Store {
public:
    SqliteStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteStore() override
    {
        for (auto& kv : cache_) sqlite3_finalize(kv.second);
        sqlite3_close(db_);
    }

    std::unique_ptr<Snapshot> query(const std::string& sql, const std::vector<Value>& params,
                                    const KindHints& hints) override;
    int64_t insertRow(const std::string& table, const std::vector<std::string>& columns,
                      const std::vector<Value>& values) override;
    void updateRow(const std::string& table, int64_t key, const std::vector<std::string>& columns,
                   const std::vector<Value>& values, const std::vector<std::string>& checkColumns,
                   const std::vector<Value>& expected) override;
    void deleteRow(const std::string& table, int64_t key, const std::vector<std::string>& checkColumns,
                   const std::vector<Value>& expected) override;
    std::vector<TableColumn> tableColumns(const std::string& table) override;
    void appendRows(const std::vector<TableRows>& tables) override;
    const Dialect& dialect() const override { return sqliteDialect(); }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw DatabaseError(what + "：" + sqlite3_errmsg(db_));
    }
    sqlite3_stmt* prepare(const std::string& sql, bool cache);
    void bind(sqlite3_stmt* st, int index, const Value& v);
    void runWrite(sqlite3_stmt* st, const char* what);
    std::string checkClause(const std::vector<std::string>& cols, const std::vector<Value>& expected) const;

    sqlite3* db_;
    std::string path_;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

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
    int rc = SQLITE_OK;
    switch (v.type) {
    case Value::Type::Null: rc = sqlite3_bind_null(st, index); break;
    case Value::Type::Integer:
    case Value::Type::Decimal: rc = sqlite3_bind_int64(st, index, v.i); break;
    case Value::Type::Float: rc = sqlite3_bind_double(st, index, v.f); break;
    case Value::Type::Text:
        rc = sqlite3_bind_text(st, index, v.s.data(), int(v.s.size()), SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) fail("参数无法绑定");
}

// How the result columns of a prepared statement become the snapshot's
// fields: the key column, if the result carries exactly one, gives each row
// its stored row's identity and is not a field.
struct ResultLayout {
    std::vector<ColumnInfo> columns;
    std::vector<int> source;       // result column of each field
    std::vector<bool> expression;  // computed, without declared type or hint: kind from the first value
    int keyIndex = -1;
    std::string keyTable;
};

ResultLayout describeColumns(sqlite3_stmt* st, const KindHints& hints)
{
    ResultLayout layout;
    int keyCount = 0;
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        const char* origin = sqlite3_column_origin_name(st, i);
        const char* table = sqlite3_column_table_name(st, i);
        if (origin && table && std::strcmp(origin, schema::kKeyColumn) == 0) {
            ++keyCount;
            layout.keyIndex = i;
            layout.keyTable = table;
            continue;
        }
        ColumnInfo c;
        c.name = sqlite3_column_name(st, i);
        if (origin) c.originColumn = origin;
        if (table) c.originTable = table;
        const char* decl = sqlite3_column_decltype(st, i);
        const auto hint = hints.find(c.name);
        if (decl) {
            kindOfDeclared(decl, &c);
        } else if (hint != hints.end()) {
            c.kind = hint->second.kind;
            c.scale = hint->second.scale;
        }
        layout.expression.push_back(!decl && hint == hints.end());
        layout.columns.push_back(std::move(c));
        layout.source.push_back(i);
    }
    if (keyCount != 1) {
        layout.keyIndex = -1;
        layout.keyTable.clear();
    }
    return layout;
}

void setTextCell(Snapshot* snap, size_t row, int f, sqlite3_stmt* st, int i)
{
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    const int len = sqlite3_column_bytes(st, i);
    snap->setRaw(row, f, std::string_view(p ? p : "", size_t(len)));
}

// Stores one non-null cell in a numeric field; false when the stored value
// does not fit the field's kind.
bool setNumberCell(Snapshot* snap, size_t row, int f, sqlite3_stmt* st, int i, int type)
{
    const ColumnInfo& c = snap->columns()[size_t(f)];
    switch (c.kind) {
    case FieldKind::Text: return false;
    case FieldKind::Integer:
        if (type != SQLITE_INTEGER) return false;
        snap->setRaw(row, f, int64_t(sqlite3_column_int64(st, i)));
        return true;
    case FieldKind::Decimal: {
        if (type == SQLITE_INTEGER) {
            snap->setRaw(row, f, int64_t(sqlite3_column_int64(st, i)));
            return true;
        }
        // A number another program stored as text or binary floating
        // point: taken as the value it reads as.
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        const std::string t = type == SQLITE_FLOAT ? formatGeneral(sqlite3_column_double(st, i)) : (p ? p : "");
        const auto d = Decimal::parse(t);
        int64_t units;
        if (!d || !d->toUnits(c.scale, &units)) return false;
        snap->setRaw(row, f, units);
        return true;
    }
    case FieldKind::Float: snap->setRaw(row, f, double(sqlite3_column_double(st, i))); return true;
    }
    return false;
}

// Steps through the rows into the snapshot, cell by cell.
void decodeRows(sqlite3_stmt* st, const ResultLayout& layout, Snapshot* snap)
{
    const int fields = snap->columnCount();
    std::vector<bool> decided(size_t(fields), false);
    std::vector<FieldKind> kinds;
    for (const ColumnInfo& c : snap->columns()) kinds.push_back(c.kind);

    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) return;
        if (rc != SQLITE_ROW) throw DatabaseError(std::string("读取数据失败：") + sqlite3_errmsg(sqlite3_db_handle(st)));
        const size_t row = snap->appendRow(layout.keyIndex >= 0 ? sqlite3_column_int64(st, layout.keyIndex) : 0);
        for (int f = 0; f < fields; ++f) {
            const int i = layout.source[size_t(f)];
            if (kinds[size_t(f)] == FieldKind::Text && !layout.expression[size_t(f)]) {
                // Text columns: a null reads as a null pointer, which saves
                // asking for the type first (this loop is the hot path).
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                if (p) snap->setRaw(row, f, std::string_view(p, size_t(sqlite3_column_bytes(st, i))));
                continue;
            }
            const int type = sqlite3_column_type(st, i);
            if (type == SQLITE_NULL) continue;
            if (layout.expression[size_t(f)] && !decided[size_t(f)]) {
                // A computed column without a declared type takes the kind of
                // its first value.
                decided[size_t(f)] = true;
                if (type == SQLITE_INTEGER) snap->setKind(f, FieldKind::Integer, 0);
                else if (type == SQLITE_FLOAT) snap->setKind(f, FieldKind::Float, 0);
                kinds[size_t(f)] = snap->columns()[size_t(f)].kind;
            }
            if (kinds[size_t(f)] != FieldKind::Text && setNumberCell(snap, row, f, st, i, type)) continue;
            if (kinds[size_t(f)] != FieldKind::Text) {
                // A value the column's kind cannot hold: the column keeps
                // every cell's text from here on.
                snap->demoteToText(f);
                kinds[size_t(f)] = FieldKind::Text;
            }
            setTextCell(snap, row, f, st, i);
        }
    }
}

std::unique_ptr<Snapshot> SqliteStore::query(const std::string& sql, const std::vector<Value>& params,
                                             const KindHints& hints)
{
    sqlite3_stmt* st = prepare(sql, false);
    struct Finalizer {
        sqlite3_stmt* st;
        ~Finalizer() { sqlite3_finalize(st); }
    } finalizer{st};

    if (sqlite3_bind_parameter_count(st) != int(params.size()))
        throw DatabaseError("语句的参数个数不符：需要 " + std::to_string(sqlite3_bind_parameter_count(st)) +
                            " 个，给出 " + std::to_string(params.size()) + " 个");
    for (size_t i = 0; i < params.size(); ++i) bind(st, int(i + 1), params[i]);

    ResultLayout layout = describeColumns(st, hints);
    auto snap = std::make_unique<Snapshot>(std::move(layout.columns));
    if (layout.keyIndex >= 0) snap->setKeyTable(layout.keyTable);
    decodeRows(st, layout, snap.get());
    return snap;
}

std::string SqliteStore::checkClause(const std::vector<std::string>& cols, const std::vector<Value>& expected) const
{
    std::string w = " WHERE " + quoteIdent(schema::kKeyColumn) + "=?";
    for (size_t i = 0; i < cols.size() && i < expected.size(); ++i) w += " AND " + quoteIdent(cols[i]) + " IS ?";
    return w;
}

void SqliteStore::runWrite(sqlite3_stmt* st, const char* what)
{
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) fail(what);
}

int64_t SqliteStore::insertRow(const std::string& table, const std::vector<std::string>& columns,
                               const std::vector<Value>& values)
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
    sql += columns.empty() ? ") DEFAULT VALUES" : ") VALUES (" + marks + ")";
    if (columns.empty()) sql = "INSERT INTO " + quoteIdent(table) + " DEFAULT VALUES";
    sqlite3_stmt* st = prepare(sql, true);
    for (size_t i = 0; i < values.size(); ++i) bind(st, int(i + 1), values[i]);
    runWrite(st, "保存记录失败");
    return sqlite3_last_insert_rowid(db_);
}

void SqliteStore::updateRow(const std::string& table, int64_t key, const std::vector<std::string>& columns,
                            const std::vector<Value>& values, const std::vector<std::string>& checkColumns,
                            const std::vector<Value>& expected)
{
    if (columns.empty()) return;
    std::string sql = "UPDATE " + quoteIdent(table) + " SET ";
    for (size_t i = 0; i < columns.size(); ++i) sql += (i ? "," : "") + quoteIdent(columns[i]) + "=?";
    sql += checkClause(checkColumns, expected);
    sqlite3_stmt* st = prepare(sql, true);
    int p = 1;
    for (const Value& v : values) bind(st, p++, v);
    bind(st, p++, Value::integer(key));
    for (const Value& v : expected) bind(st, p++, v);
    runWrite(st, "修改记录失败");
    if (sqlite3_changes(db_) != 1)
        throw ConflictError("该记录已被其他用户修改或删除，修改未保存");
}

void SqliteStore::deleteRow(const std::string& table, int64_t key, const std::vector<std::string>& checkColumns,
                            const std::vector<Value>& expected)
{
    const std::string sql = "DELETE FROM " + quoteIdent(table) + checkClause(checkColumns, expected);
    sqlite3_stmt* st = prepare(sql, true);
    int p = 1;
    bind(st, p++, Value::integer(key));
    for (const Value& v : expected) bind(st, p++, v);
    runWrite(st, "删除记录失败");
    if (sqlite3_changes(db_) != 1)
        throw ConflictError("该记录已被其他用户修改或删除，未能删除");
}

std::vector<TableColumn> SqliteStore::tableColumns(const std::string& table)
{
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

void SqliteStore::appendRows(const std::vector<TableRows>& tables)
{
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) fail("无法开始写入");
    try {
        std::vector<Value> values;
        for (const TableRows& t : tables) {
            for (size_t r = 0; r < t.rows->rowCount(); ++r) {
                values.clear();
                for (int f : t.fields) values.push_back(t.rows->value(r, f));
                insertRow(t.table, t.columns, values);
            }
        }
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("写入未能提交");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path, int busyTimeoutMs)
{
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) throw DatabaseError("找不到数据库文件 " + path);
    if (!info.isFile()) throw DatabaseError("数据库文件 " + path + " 不是一个文件");

    sqlite3* db = nullptr;
    // Never create: the file must be there. One connection serves one thread.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = "无法打开数据库文件 " + path + "：" + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DatabaseError(msg);
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);

    // SQLite opens any file and fails only at the first statement: read the
    // schema now, so that a file of another kind is named as such.
    auto exec = [&](const char* sql) -> int { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    int check = exec("SELECT count(*) FROM sqlite_master");
    if (check != SQLITE_OK) {
        const int primary = check & 0xff;
        std::string msg = primary == SQLITE_NOTADB
                              ? "文件 " + path + " 不是数据库文件"
                              : "无法读取数据库文件 " + path + "：" + sqlite3_errmsg(db);
        sqlite3_close(db);
        throw DatabaseError(msg);
    }
    // Write-ahead log with full sync: each write is on disk when it returns,
    // and readers and writers of several copies of the program do not block
    // each other. Both need every copy on the same machine.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    return std::make_unique<SqliteStore>(db, path);
}

}  // namespace qu
