// The store on a PostgreSQL server, on libpq's C API.
//
// Every statement runs on its own (autocommit), so each write is one
// transaction that the server has committed, with synchronous_commit on,
// when it returns, and a statement that failed left nothing behind: it can
// be sent again. That is how a lock another clerk holds is waited for: the
// session waits only briefly for a lock (kFirstLockWaitMs); a statement
// that gave up tells the lock-wait hook (wait cursor, status-bar note) and
// is sent once more with the rest of the store's wait as its lock timeout.
//
// A statement never waits for the server without bound: a server that stays
// silent for the store's server timeout is given up on, and TCP keepalives
// and a user timeout notice a dead server or network. A connection the
// server or the network ended (SQLSTATE class 08, 57P0x, or libpq's own
// error) is made again by the next statement; a read is then sent once
// more. A write whose answer was lost is checked on the new connection
// after the session that sent it has ended: a new row's key is drawn from
// its sequence before the insert and looked up, a change or a delete is
// read back; a write that did not take is sent once more. So the clerk is
// told whether it took, and it never takes twice.
//
// Values go to the server as text parameters and come back as text;
// numbers are converted here exactly, never through binary floating point
// unless the column itself is floating point. A read's rows come one at a
// time as the server sends them (libpq's single-row mode) and go into the
// snapshot at once, so that the whole result is never held as libpq's texts
// beside the rows made of them: no cursor, no transaction, the same single
// statement for the server's locks, time limits and cancels.
#include "data/pg_store.h"

#include <libpq-fe.h>

#include <poll.h>

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include "data/history.h"
#include "data/lock_wait.h"
#include "data/schema.h"
#include "data/wage_settlement.h"

namespace qu {

namespace {

// Type OIDs of the server's built-in types (pg_type).
constexpr Oid kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kFloat4Oid = 700, kFloat8Oid = 701,
              kVarcharOid = 1043, kBpcharOid = 1042, kNumericOid = 1700;

// How long a statement waits for a lock before the window is told that it
// waits (and the statement is sent again to wait for the rest).
constexpr int kFirstLockWaitMs = 100;

// How long the server may stay silent during a statement (beyond the lock
// wait it may spend) before the store gives up on it; the connection's TCP
// keepalives and user timeout follow from it. QUENLOW_SERVER_TIMEOUT_MS
// sets another (at least 1000).
constexpr int kServerTimeoutMs = 15000;
// Silence after which the window is told that the program waits for the
// server (at most half the timeout).
constexpr int kServerWaitNoteMs = 1000;

int serverTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUENLOW_SERVER_TIMEOUT_MS", &ok);
    return ok && ms >= 1000 ? ms : kServerTimeoutMs;
}

// SQLSTATEs: lock_not_available (lock_timeout ran out), query_canceled,
// read_only_sql_transaction (a read-only database or standby server),
// insufficient_privilege.
constexpr const char* kLockNotAvailable = "55P03";
constexpr const char* kQueryCanceled = "57014";
constexpr const char* kReadOnlyTransaction = "25006";
constexpr const char* kInsufficientPrivilege = "42501";

// The channel on which every copy announces the history row of its change
// (the payload is its sequence number); the notification goes out when
// the change commits.
constexpr const char* kChangeChannel = "quenlow_changes";

bool hasState(const PGresult* res, const char* state)
{
    const char* s = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return s && std::strcmp(s, state) == 0;
}

// A failure that means the session is gone: the connection is reported bad,
// or the error is of class 08 (connection exception) or 57P0x (the server
// or an administrator ended the session, the server is shutting down or
// starting up; libpq may report such a connection as fine), or libpq's own
// fatal error, which carries no SQLSTATE.
bool sessionGone(const PGconn* conn, const PGresult* res)
{
    if (PQstatus(conn) != CONNECTION_OK || !res) return true;
    const char* s = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    if (!s) return PQresultStatus(res) == PGRES_FATAL_ERROR;
    return std::strncmp(s, "08", 2) == 0 || std::strncmp(s, "57P0", 4) == 0;
}

std::string trimmed(std::string t)
{
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    return t;
}

// A statement whose answer never came: the session ended under it, or the
// server fell silent. Whether a write took is not known yet; a read can be
// sent again.
class Unanswered : public ConnectionLostError {
public:
    Unanswered(const std::string& what, int backendPid, bool silent)
        : ConnectionLostError(what), backendPid(backendPid), silent(silent)
    {
    }
    int backendPid;  // the server process of the session that sent it
    bool silent;     // the server did not answer (rather than ending the session)
};

std::string quoteIdent(const std::string& name)
{
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// Whole-number text as the server writes it ("-12").
bool parseInt(std::string_view t, int64_t* out)
{
    auto res = std::from_chars(t.data(), t.data() + t.size(), *out);
    return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

// A numeric's text ("12.3400", "-0.5") as units of 10^-scale, exactly;
// false when it has more non-zero decimals than `scale`, does not fit, or
// is no plain number (NaN, Infinity).
bool parseUnits(std::string_view t, int scale, int64_t* out)
{
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    __int128 v = 0;
    bool digits = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = v * 10 + (t[i] - '0');
        digits = true;
        if (v > (__int128(1) << 80)) return false;
    }
    int places = 0;
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            digits = true;
            if (places < scale) {
                v = v * 10 + (t[i] - '0');
                ++places;
            } else if (t[i] != '0') {
                return false;
            }
        }
    }
    if (!digits || i != t.size()) return false;
    for (; places < scale; ++places) v *= 10;
    if (negative) v = -v;
    if (v > INT64_MAX || v < INT64_MIN + 1) return false;
    *out = int64_t(v);
    return true;
}

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// CREATE TABLE of a table on the server, with its identity key column.
std::string serverCreateStatement(const schema::TableDef& t, bool ifNotExists);
std::string historyCreateStatement();

// A value as the server reads it from text: numbers in plain form, exact;
// floating point in the shortest form that reads back as the same double.
std::string serverText(const Value& v)
{
    if (v.type != Value::Type::Float) return v.toText();
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, v.f);
    return std::string(buf, res.ptr);
}

// Parameter texts as libpq takes them: a pointer per value, null for NULL.
class Params {
public:
    void add(const Value& v)
    {
        texts_.push_back(v.isNull() ? std::string() : serverText(v));
        nulls_.push_back(v.isNull());
    }
    const char* const* pointers()
    {
        ptrs_.clear();
        for (size_t i = 0; i < texts_.size(); ++i) ptrs_.push_back(nulls_[i] ? nullptr : texts_[i].c_str());
        return ptrs_.data();
    }
    int count() const { return int(texts_.size()); }

private:
    std::vector<std::string> texts_;
    std::vector<bool> nulls_;
    std::vector<const char*> ptrs_;
};

// Names of a table and its columns by attribute number, for the origin of
// result columns.
struct TableInfo {
    std::string name;
    std::map<int, std::string> columns;
};

// Takes a statement's rows one at a time as they arrive.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The statement is sent (again): rows taken before are forgotten.
    virtual void begin() = 0;
    // One row (a result of one tuple); false takes no more rows of this
    // statement (the rest is read and dropped).
    virtual bool take(const PGresult* row) = 0;
};

// "服务器 host:port/database" of an open connection, as libpq resolved
// them (defaults and the service file included).
std::string serverLocation(PGconn* conn)
{
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    return "服务器 " + text(PQhost(conn)) + ":" + text(PQport(conn)) + "/" + text(PQdb(conn));
}

class PgStore : public Store {
public:
    PgStore(PGconn* conn, std::string where, int lockTimeoutMs)
        : conn_(conn), where_(std::move(where)), lockTimeoutMs_(lockTimeoutMs), location_(serverLocation(conn)),
          backendPid_(PQbackendPID(conn))
    {
    }
    ~PgStore() override { PQfinish(conn_); }

    void setUpSession();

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
    void appendRows(const std::vector<TableRows>& tables, const std::vector<TableChanges>& changes,
                    const WriteProgress& progress) override;
    void writeTogether(const std::vector<WriteStatement>& statements) override;
    void setMonthClosed(const std::string& yearMonth, bool close, const std::string& when,
                        const std::string& who) override;
    const Dialect& dialect() const override { return postgresDialect(); }
    bool readOnly() const override { return readOnly_; }
    std::string location() const override { return location_; }
    std::unique_ptr<Snapshot> readRow(const std::string& table, int64_t key) override;
    void startWriting() override;
    bool othersChanged() override;
    std::unique_ptr<Store> openAnother() const override { return openPgStore(conninfo_); }
    void setConninfo(std::string conninfo) { conninfo_ = std::move(conninfo); }

    void checkWriteRights();
    void checkFormat();

private:
    // What a statement does, for the meaning of its failures.
    enum class Does { Read, Write };
    void ensureConnected();
    bool setLockTimeout(int ms);
    void command(const std::string& sql, const char* what);
    Result exchange(const char* sql, Params* params, int lockWaitMs, const char* what, RowSink* rows = nullptr);
    Result run(const std::string& sql, Params& params, const char* what, bool translate, Does does = Does::Read,
               RowSink* rows = nullptr);
    Result runOnce(const char* sql, Params& params, const char* what, Does does, RowSink* rows);
    Result write(const std::string& sql, Params& params, const char* what, const std::function<bool()>& took);
    bool tookEffect(const Unanswered& lost, const std::function<bool()>& took);
    bool newKey(const std::string& table, int64_t* key);
    int64_t count(const std::string& sql, Params& params);
    [[noreturn]] void fail(const PGresult* res, const char* what, Does does = Does::Read);
    const TableInfo* tableInfo(Oid table);
    void learnWageTables();
    std::string checkClause(const std::vector<std::string>& cols, int firstParam) const;
    // Whether writes to `table` check the closed months (the database has
    // them, format 3, and the table is dated by month).
    bool guardsMonths(const std::string& table) const { return version_ >= 3 && datedByMonth(table); }

    PGconn* conn_;
    std::string where_;
    int lockTimeoutMs_;
    LockWait lockWait_;
    // The session's lock timeout: the short first wait, unless a retry
    // raised it and could not set it back.
    bool lockTimeoutRaised_ = false;
    bool readOnly_ = false;
    std::string location_;
    int version_ = 0;
    bool history_ = false;    // the database keeps the change history
    bool listening_ = false;  // LISTEN on kChangeChannel (again after a reconnect)
    // The session ended or was given up on: the next statement connects again.
    bool broken_ = false;
    int backendPid_;
    const int serverTimeoutMs_ = serverTimeoutMs();
    std::string conninfo_;    // for a second connection (it holds no password)
    std::unordered_map<Oid, TableInfo> tables_;
    bool wageTablesLearnt_ = false;
};

int firstLockWaitMs(int lockTimeoutMs) { return std::min(lockTimeoutMs, kFirstLockWaitMs); }

void PgStore::setUpSession()
{
    // Wait briefly for a lock another client holds, then give up (run()
    // tells the window and waits for the rest); commit only once the server
    // has the write on disk, whatever the server's default; string literals
    // without backslash escapes, as the placeholder numbering and the
    // statements assume.
    std::string sql = "SET lock_timeout = " + std::to_string(firstLockWaitMs(lockTimeoutMs_)) +
                      "; SET synchronous_commit = on; SET standard_conforming_strings = on";
    if (listening_) sql += std::string("; LISTEN ") + kChangeChannel;
    Result r = exchange(sql.c_str(), nullptr, 0, "设置数据库会话失败");
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(r.get(), "设置数据库会话失败");
    lockTimeoutRaised_ = false;
}

bool PgStore::setLockTimeout(int ms)
{
    const std::string sql = "SET lock_timeout = " + std::to_string(ms);
    Result r = exchange(sql.c_str(), nullptr, 0, "设置数据库会话失败");
    return PQresultStatus(r.get()) == PGRES_COMMAND_OK;
}

Result PgStore::exchange(const char* sql, Params* params, int lockWaitMs, const char* what, RowSink* rows)
{
    // Sends the statement (without parameters it may be several, separated
    // by ';') and collects its answer: the first failed result, else the
    // last. With `rows` (one statement with parameters), its rows go there
    // one by one as they arrive, and the answer is the result that ends
    // them. A session that ended under it, or a server silent for longer
    // than the timeout plus the lock wait the statement may spend, throws
    // Unanswered; after a second of silence the window hears that the
    // program waits for the server.
    const int sent = params ? PQsendQueryParams(conn_, sql, params->count(), nullptr, params->pointers(), nullptr,
                                                nullptr, 0)
                            : PQsendQuery(conn_, sql);
    bool taking = rows != nullptr;
    if (sent && rows) {
        // Without single-row mode (it cannot fail right after the send) the
        // rows would come whole in the last result, which takes them too.
        PQsetSingleRowMode(conn_);
        rows->begin();
    }
    auto lost = [&](const PGresult* res) {
        broken_ = true;
        std::string reason = res ? PQresultErrorMessage(res) : "";
        if (reason.empty()) reason = PQerrorMessage(conn_);
        throw Unanswered(std::string(what) + "：与" + where_ + "的连接已断开（" + trimmed(reason) + "）", backendPid_,
                         false);
    };
    if (!sent) lost(nullptr);
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const milliseconds silence(serverTimeoutMs_ + lockWaitMs);
    const milliseconds noteAfter(std::min(kServerWaitNoteMs, serverTimeoutMs_ / 2) + lockWaitMs);
    Clock::time_point heard = Clock::now();
    bool told = false;
    Result kept;
    bool keptFailed = false;
    for (;;) {
        const bool read = PQconsumeInput(conn_) == 1;
        while (!PQisBusy(conn_)) {
            PGresult* r = PQgetResult(conn_);
            if (!r) {
                if (keptFailed && sessionGone(conn_, kept.get())) lost(kept.get());
                if (!kept) lost(nullptr);
                return kept;
            }
            const ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_SINGLE_TUPLE) {
                const Result row(r);
                try {
                    taking = taking && rows->take(row.get());
                } catch (...) {
                    // The rest of the answer is still coming: the next
                    // statement starts a new session.
                    broken_ = true;
                    throw;
                }
                continue;
            }
            if (keptFailed) {
                PQclear(r);
            } else {
                kept.reset(r);
                keptFailed = st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK;
            }
        }
        if (!read) lost(nullptr);
        const Clock::time_point now = Clock::now();
        if (now - heard >= silence) {
            // Given up on: the session is dropped, and with it whatever the
            // server would still send.
            broken_ = true;
            throw Unanswered(std::string(what) + "：服务器没有响应（" + where_ + " 在 " +
                                 std::to_string((silence.count() + 999) / 1000) + " 秒内没有回答）",
                             backendPid_, true);
        }
        if (!told && now - heard >= noteAfter) {
            lockWait_.begin(WaitFor::Server);
            told = true;
        }
        const auto left = std::chrono::duration_cast<milliseconds>((told ? heard + silence : heard + noteAfter) - now);
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        if (poll(&fd, 1, int(std::max<int64_t>(1, left.count()))) > 0) heard = Clock::now();
    }
}

void PgStore::checkWriteRights()
{
    // Opened for viewing only: a read-only database or server (a standby,
    // default_transaction_read_only), or a role that may neither add nor
    // change nor delete rows in any table of the wage database.
    Params p;
    std::string in;
    for (const schema::TableDef& t : schema::tables()) {
        p.add(Value::text(t.name));
        in += (in.empty() ? "to_regclass(quote_ident($" : ", to_regclass(quote_ident($") + std::to_string(p.count()) + "))";
    }
    Result r = run("SELECT current_setting('transaction_read_only') = 'on' OR "
                   "NOT coalesce(bool_or(has_table_privilege(oid, 'INSERT, UPDATE, DELETE')), true) "
                   "FROM pg_class WHERE oid IN (" + in + ")",
                   p, "读取写入权限失败", false);
    readOnly_ = PQntuples(r.get()) == 1 && std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
}

void PgStore::ensureConnected()
{
    if (!broken_ && PQstatus(conn_) == CONNECTION_OK) return;
    const LockWaitScope wait(lockWait_);  // a wait for the server ends with the reconnection
    // The session was lost (server restarted, network down) or given up
    // on: this statement connects again.
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        throw ConnectionLostError("无法重新连接" + where_ + "：" + trimmed(PQerrorMessage(conn_)));
    broken_ = false;
    backendPid_ = PQbackendPID(conn_);
    setUpSession();
}

[[noreturn]] void PgStore::fail(const PGresult* res, const char* what, Does does)
{
    std::string reason = res ? PQresultErrorMessage(res) : "";
    if (reason.empty()) reason = PQerrorMessage(conn_);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    if (hasState(res, kQueryCanceled))
        throw StatementCancelledError(std::string(what) + "：服务器取消了这条语句（超过了服务器的语句时限，或被管理员取消），" +
                             (does == Does::Write ? "改动未保存" : "没有读到数据"));
    if (hasState(res, kLockNotAvailable))
        throw LockTimeoutError(std::string(what) + "：另一台电脑正在使用这些数据，等待 " +
                               std::to_string((lockTimeoutMs_ + 999) / 1000) + " 秒后仍未轮到，请稍后再试");
    // A write the server refuses as such: the database is read-only, or
    // this role may not change the table. (A read refused for its rights is
    // no read-only database: it stays a plain failure.)
    if (hasState(res, kReadOnlyTransaction) || (does == Does::Write && hasState(res, kInsufficientPrivilege)))
        throw ReadOnlyError(std::string(what) + "：" + where_ + "只读（" + reason + "）");
    if (sessionGone(conn_, res))
        throw ConnectionLostError(std::string(what) + "：与" + where_ + "的连接已断开（" + reason + "）");
    throw DatabaseError(std::string(what) + "：" + reason);
}

Result PgStore::run(const std::string& sql, Params& params, const char* what, bool translate, Does does,
                   RowSink* rows)
{
    std::string numbered;
    if (translate) {
        const int n = numberPlaceholders(sql, &numbered);
        if (n != params.count())
            throw DatabaseError("语句的参数个数不符：需要 " + std::to_string(n) + " 个，给出 " +
                                std::to_string(params.count()) + " 个");
    }
    const char* text = translate ? numbered.c_str() : sql.c_str();
    for (int attempt = 0;; ++attempt) {
        try {
            return runOnce(text, params, what, does, rows);
        } catch (const Unanswered& e) {
            // A read changes nothing: it is sent once more on a new
            // connection when the session ended under it (a server that
            // did not answer is not waited for twice), its rows read from
            // the start again. A write's outcome is found out by write().
            if (does == Does::Write || e.silent || attempt > 0) throw;
        }
    }
}

Result PgStore::runOnce(const char* text, Params& params, const char* what, Does does, RowSink* rows)
{
    const LockWaitScope wait(lockWait_);  // a wait for another client's lock, or for the server, ends with the statement
    ensureConnected();
    if (lockTimeoutRaised_) {
        // An earlier retry could not set the short first wait back.
        if (!setLockTimeout(firstLockWaitMs(lockTimeoutMs_))) fail(nullptr, "设置数据库会话失败");
        lockTimeoutRaised_ = false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    int lockWaitMs = firstLockWaitMs(lockTimeoutMs_);
    for (;;) {
        Result r = exchange(text, &params, lockWaitMs, what, rows);
        const ExecStatusType st = PQresultStatus(r.get());
        const bool done = st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
        if (!done && hasState(r.get(), kLockNotAvailable)) {
            // The statement gave up waiting for a lock and was rolled back
            // whole (it ran in a transaction of its own): nothing of it was
            // written, so sending it again cannot do it twice.
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            const int rest = int(lockTimeoutMs_ - waited);
            if (rest > 0) {
                lockWait_.begin();
                lockTimeoutRaised_ = true;
                if (!setLockTimeout(rest)) fail(nullptr, what, does);
                lockWaitMs = rest;
                continue;
            }
        }
        // Back to the short first wait. Failing to set it must not turn a
        // write that was committed into a reported failure: the next
        // statement tries again.
        if (lockTimeoutRaised_) {
            try {
                if (setLockTimeout(firstLockWaitMs(lockTimeoutMs_))) lockTimeoutRaised_ = false;
            } catch (const ConnectionLostError&) {
                // The next statement connects again and sets up the session.
            }
        }
        if (!done) fail(r.get(), what, does);
        return r;
    }
}

Result PgStore::write(const std::string& sql, Params& params, const char* what, const std::function<bool()>& took)
{
    for (int attempt = 0;; ++attempt) {
        try {
            return run(sql, params, what, false, Does::Write);
        } catch (const Unanswered& lost) {
            if (tookEffect(lost, took)) return nullptr;  // stored, though its answer was lost
            // It did not take, and the session that sent it has ended:
            // sending it again cannot make it take twice. A second loss is
            // told as such (nothing stored).
            if (attempt > 0) throw;
        }
    }
}

bool PgStore::tookEffect(const Unanswered& lost, const std::function<bool()>& took)
{
    // On a new connection: end the session that sent the write (waiting up
    // to the server timeout for it to go), so that it cannot take later,
    // then ask whether it took.
    try {
        ensureConnected();
        Params p;
        p.add(Value::integer(lost.backendPid));
        p.add(Value::integer(serverTimeoutMs_));
        Result r = run("SELECT CASE WHEN $1::int = pg_backend_pid() THEN true ELSE "
                       "pg_terminate_backend($1::int, $2::bigint) OR "
                       "NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE pid = $1::int) END",
                       p, "结束断开的会话失败", false);
        if (PQntuples(r.get()) == 1 && std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0 && took) return took();
    } catch (const DatabaseError&) {
        // Not found out: told as such below.
    }
    throw ConnectionLostError(std::string(lost.what()) +
                              "；无法确认这次改动是否已保存到服务器，请在连接恢复后查看记录，再决定是否重做");
}

int64_t PgStore::count(const std::string& sql, Params& params)
{
    Result r = run(sql, params, "确认写入结果失败", false);
    int64_t n = -1;
    if (PQntuples(r.get()) != 1 || !parseInt(PQgetvalue(r.get(), 0, 0), &n))
        throw DatabaseError("确认写入结果失败：服务器的回答无法识别");
    return n;
}

bool PgStore::newKey(const std::string& table, int64_t* key)
{
    // From the sequence behind the table's key column. None (another
    // program's table), or a role that may add rows but not draw from it:
    // the server gives the key as the row is added, and a lost answer
    // cannot be checked.
    Params p;
    p.add(Value::text(quoteIdent(table)));
    p.add(Value::text(schema::kKeyColumn));
    try {
        Result r = run("SELECT nextval(pg_get_serial_sequence($1, $2))", p, "读取新记录的编号失败", false);
        return PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0) && parseInt(PQgetvalue(r.get(), 0, 0), key);
    } catch (const ReadOnlyError&) {
        throw;
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const LockTimeoutError&) {
        throw;
    } catch (const StatementCancelledError&) {
        throw;
    } catch (const DatabaseError&) {
        return false;
    }
}

const TableInfo* PgStore::tableInfo(Oid table)
{
    auto it = tables_.find(table);
    if (it != tables_.end()) return &it->second;
    Params p;
    p.add(Value::integer(int64_t(table)));
    Result r = run("SELECT c.relname, a.attnum, a.attname FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid "
                   "WHERE c.oid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped",
                   p, "读取表结构失败", false);
    TableInfo info;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        info.name = PQgetvalue(r.get(), i, 0);
        info.columns[std::atoi(PQgetvalue(r.get(), i, 1))] = PQgetvalue(r.get(), i, 2);
    }
    return &(tables_[table] = std::move(info));
}

void PgStore::learnWageTables()
{
    // The origins of a result's columns are looked up while its rows
    // arrive, when no other statement can be sent: the tables the program
    // reads are known before its first read.
    Params p;
    std::string in;
    std::vector<const schema::TableDef*> defs;
    for (const schema::TableDef& t : schema::tables()) defs.push_back(&t);
    defs.push_back(&schema::historyTable());
    for (const schema::TableDef* t : defs) {
        p.add(Value::text(quoteIdent(t->name)));
        in += (in.empty() ? "to_regclass($" : ", to_regclass($") + std::to_string(p.count()) + ")";
    }
    Result r = run("SELECT c.oid, c.relname, a.attnum, a.attname FROM pg_class c JOIN pg_attribute a ON a.attrelid = "
                   "c.oid WHERE c.oid IN (" + in + ") AND a.attnum > 0 AND NOT a.attisdropped",
                   p, "读取表结构失败", false);
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        TableInfo& info = tables_[Oid(std::strtoul(PQgetvalue(r.get(), i, 0), nullptr, 10))];
        info.name = PQgetvalue(r.get(), i, 1);
        info.columns[std::atoi(PQgetvalue(r.get(), i, 2))] = PQgetvalue(r.get(), i, 3);
    }
    wageTablesLearnt_ = true;
}

// A read's rows into a snapshot as they arrive. The snapshot's columns come
// from the first row (or from the result that ends a read of no rows), the
// origins of table columns from the tables known so far: a column of a
// table not known yet leaves the snapshot unmade (`missing`), to be read
// again once the table is looked up.
class SnapshotRows : public RowSink {
public:
    SnapshotRows(const std::unordered_map<Oid, TableInfo>& tables, const KindHints& hints)
        : tables_(tables), hints_(hints)
    {
    }
    void begin() override
    {
        snap_.reset();
        missing_.clear();
        dropped_ = false;
    }
    bool take(const PGresult* row) override
    {
        if (!snap_ && !describe(row)) {
            dropped_ = true;
            return false;
        }
        append(row);
        return true;
    }
    // The result that ended the read: its rows too (all of them, had the
    // rows not come one at a time).
    void end(const PGresult* res)
    {
        if (!snap_ && !describe(res)) return;
        append(res);
    }
    const std::vector<Oid>& missing() const { return missing_; }
    bool dropped() const { return dropped_; }  // rows came, but no snapshot could take them
    std::unique_ptr<Snapshot> snapshot() { return std::move(snap_); }

private:
    bool describe(const PGresult* res);
    void append(const PGresult* res);

    const std::unordered_map<Oid, TableInfo>& tables_;
    const KindHints& hints_;
    std::unique_ptr<Snapshot> snap_;
    std::vector<Oid> missing_;
    bool dropped_ = false;
    std::vector<int> sourceIndex_;
    int keyIndex_ = -1;
    std::vector<FieldKind> kinds_;
    std::vector<int> scales_;
};

bool SnapshotRows::describe(const PGresult* res)
{
    // Result columns: the key column of a table, if the result carries
    // exactly one, gives each row its stored row's identity and is no field.
    const int n = PQnfields(res);
    for (int i = 0; i < n; ++i) {
        const Oid table = PQftable(res, i);
        if (table != InvalidOid && !tables_.count(table) &&
            std::find(missing_.begin(), missing_.end(), table) == missing_.end())
            missing_.push_back(table);
    }
    if (!missing_.empty()) return false;
    std::vector<ColumnInfo> cols;
    sourceIndex_.clear();
    int keyIndex = -1, keyCount = 0;
    std::string keyTable;
    for (int i = 0; i < n; ++i) {
        ColumnInfo c;
        c.name = PQfname(res, i);
        const Oid table = PQftable(res, i);
        if (table != InvalidOid) {
            const TableInfo& info = tables_.at(table);
            auto col = info.columns.find(PQftablecol(res, i));
            if (col != info.columns.end()) {
                if (col->second == schema::kKeyColumn) {
                    ++keyCount;
                    keyIndex = i;
                    keyTable = info.name;
                    continue;
                }
                c.originTable = info.name;
                c.originColumn = col->second;
            }
        }
        const Oid type = PQftype(res, i);
        const int mod = PQfmod(res, i);
        auto hint = hints_.find(c.name);
        if (type == kInt2Oid || type == kInt4Oid || type == kInt8Oid) {
            c.kind = FieldKind::Integer;
        } else if (type == kNumericOid) {
            c.kind = FieldKind::Decimal;
            // NUMERIC(p,s) carries its scale; a computed one (a SUM) takes
            // the hint's, else that of the money columns.
            c.scale = mod >= 4 ? ((mod - 4) & 0xffff)
                               : (hint != hints_.end() && hint->second.kind == FieldKind::Decimal
                                      ? hint->second.scale
                                      : schema::kDecimalScale);
        } else if (type == kFloat4Oid || type == kFloat8Oid) {
            c.kind = FieldKind::Float;
        } else {
            c.kind = FieldKind::Text;
            if ((type == kVarcharOid || type == kBpcharOid) && mod >= 4) c.width = mod - 4;
        }
        if (table == InvalidOid && hint != hints_.end() && type != kNumericOid && type != kInt2Oid &&
            type != kInt4Oid && type != kInt8Oid && type != kBoolOid) {
            c.kind = hint->second.kind;
            c.scale = hint->second.scale;
        }
        cols.push_back(std::move(c));
        sourceIndex_.push_back(i);
    }
    keyIndex_ = keyCount == 1 ? keyIndex : -1;
    snap_ = std::make_unique<Snapshot>(std::move(cols));
    if (keyIndex_ >= 0) snap_->setKeyTable(keyTable);
    kinds_.clear();
    scales_.clear();
    for (const ColumnInfo& c : snap_->columns()) {
        kinds_.push_back(c.kind);
        scales_.push_back(c.scale);
    }
    return true;
}

void SnapshotRows::append(const PGresult* res)
{
    Snapshot& snap = *snap_;
    const int rows = PQntuples(res);
    const int fields = snap.columnCount();
    for (int r = 0; r < rows; ++r) {
        int64_t key = 0;
        if (keyIndex_ >= 0)
            parseInt(std::string_view(PQgetvalue(res, r, keyIndex_), size_t(PQgetlength(res, r, keyIndex_))), &key);
        const size_t row = snap.appendRow(key);
        for (int f = 0; f < fields; ++f) {
            const int i = sourceIndex_[f];
            if (PQgetisnull(res, r, i)) continue;
            const std::string_view t(PQgetvalue(res, r, i), size_t(PQgetlength(res, r, i)));
            switch (kinds_[f]) {
            case FieldKind::Text: snap.setRaw(row, f, t); break;
            case FieldKind::Integer:
            case FieldKind::Decimal: {
                int64_t v;
                if (kinds_[f] == FieldKind::Integer ? parseInt(t, &v) : parseUnits(t, scales_[f], &v)) {
                    snap.setRaw(row, f, v);
                } else {
                    // A value the kind cannot hold exactly (NaN, more
                    // decimals than the column's): the column keeps texts.
                    snap.demoteToText(f);
                    kinds_[f] = FieldKind::Text;
                    snap.setRaw(row, f, t);
                }
                break;
            }
            case FieldKind::Float: {
                double d = 0;
                std::from_chars(t.data(), t.data() + t.size(), d);
                snap.setRaw(row, f, d);
                break;
            }
            }
        }
    }
}

std::unique_ptr<Snapshot> PgStore::query(const std::string& sql, const std::vector<Value>& params,
                                         const KindHints& hints)
{
    if (!wageTablesLearnt_) learnWageTables();
    Params p;
    for (const Value& v : params) p.add(v);
    SnapshotRows rows(tables_, hints);
    for (int attempt = 0;; ++attempt) {
        Result r = run(sql, p, "语句无法执行", true, Does::Read, &rows);
        rows.end(r.get());
        if (rows.missing().empty()) return rows.snapshot();
        // A column of a table not known before (another program's table, or
        // one made since): the table is looked up, and the read is made
        // again if it had rows (they were dropped). A table made anew
        // between the two reads would have another number again.
        if (attempt > 0) throw DatabaseError("语句无法执行：读取期间表的结构改变了，请再试一次");
        const std::vector<Oid> missing = rows.missing();
        for (Oid table : missing) tableInfo(table);
        if (!rows.dropped()) {
            rows.begin();
            rows.end(r.get());
            return rows.snapshot();
        }
    }
}

std::string PgStore::checkClause(const std::vector<std::string>& cols, int firstParam) const
{
    std::string w = " WHERE " + quoteIdent(schema::kKeyColumn) + " = $" + std::to_string(firstParam);
    for (size_t i = 0; i < cols.size(); ++i)
        w += " AND " + quoteIdent(cols[i]) + " IS NOT DISTINCT FROM $" + std::to_string(firstParam + 1 + int(i));
    return w;
}

namespace {

// The history rows of changes: an INSERT of one row for each row of
// `afterOf` (the record's key and values; `beforeOf`, when not empty, the
// values before), to be followed by the FROM clause that names them. The
// server fills in its time, the role and the client's address. `table`
// is the number of the parameter holding the table's name.
std::string historyInsert(const char* action, const std::string& afterOf, const std::string& beforeOf, int table)
{
    const schema::TableDef& h = schema::historyTable();
    std::string cols;
    for (const schema::ColumnDef& c : h.columns) cols += (cols.empty() ? "" : ", ") + quoteIdent(c.name);
    const auto json = [](const std::string& of) {
        return of.empty() ? std::string("NULL") : "(to_jsonb(" + of + ") - '_id')::text";
    };
    const std::string nameOf = afterOf.empty() ? beforeOf : afterOf;
    return "INSERT INTO " + quoteIdent(h.name) + " (" + cols +
           ") SELECT to_char(now(), 'YYYY-MM-DD HH24:MI:SS'), current_user, "
           "coalesce(host(inet_client_addr()), '本机'), $" + std::to_string(table) + ", " + nameOf + "._id, '" +
           action + "', to_jsonb(" + nameOf + ")->>'姓名', " + json(beforeOf) + ", " + json(afterOf);
}

// The history row of a change as part of the change's own statement: the
// data-modifying CTE `changed` (RETURNING *) gives the record's key and
// values, `before` (when not empty) the values before. The statement
// returns a row with the record's key for each change made, each announced
// to the other copies; none when nothing was changed.
std::string loggedChange(const char* action, const std::string& afterOf, const std::string& beforeOf, int table)
{
    return ", logged AS (" + historyInsert(action, afterOf, beforeOf, table) + " FROM changed" +
           (beforeOf == "old" ? ", old" : "") + " ORDER BY changed._id RETURNING _id, " + quoteIdent("记录号") +
           ") SELECT " + quoteIdent("记录号") + ", pg_notify('" + kChangeChannel + "', logged._id::text) FROM logged";
}

}  // namespace

namespace {

// The condition that `date` (an SQL text expression) lies in no closed
// month, as monthOfDate reads a 日期. Part of the write's own statement:
// the statement takes its table's lock before it reads, and a closing
// locks the dated tables first, so either the write is done before the
// closing begins or it sees the month closed.
std::string inOpenMonth(const std::string& date)
{
    return "NOT EXISTS (SELECT 1 FROM " + quoteIdent(schema::kClosedMonths) + " WHERE " + quoteIdent("年月") +
           " = left(" + date + ", 7) AND substr(" + date + ", 8, 1) = '-')";
}

// The index of 日期 among `columns`, -1 when it is not there.
int dateColumn(const std::vector<std::string>& columns)
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == "日期") return int(i);
    return -1;
}

}  // namespace

// An UPDATE statement (its key in parameter `keyParam`) with its history
// row; the table's name in parameter `tableParam`.
std::string recordedUpdate(const std::string& table, const std::string& update, int keyParam, int tableParam)
{
    return "WITH old AS (SELECT * FROM " + quoteIdent(table) + " WHERE _id = $" + std::to_string(keyParam) +
           "), changed AS (" + update + " RETURNING *)" + loggedChange(history::kChange, "changed", "old", tableParam);
}

std::unique_ptr<Snapshot> PgStore::readRow(const std::string& table, int64_t key)
{
    return query("select * from " + quoteIdent(table) + " where " + quoteIdent(schema::kKeyColumn) + " = ?",
                 {Value::integer(key)}, {});
}

bool PgStore::othersChanged()
{
    if (!listening_ || PQstatus(conn_) != CONNECTION_OK) return false;
    PQconsumeInput(conn_);
    bool any = false;
    while (PGnotify* n = PQnotifies(conn_)) {
        // This copy's own changes come back to it too.
        any = any || n->be_pid != PQbackendPID(conn_);
        PQfreemem(n);
    }
    return any;
}

void PgStore::checkFormat()
{
    history_ = !tableColumns(schema::historyTable().name).empty();
    version_ = 0;
    if (tableColumns(schema::kFormatTable).empty()) return;
    Params p;
    Result r = run("SELECT coalesce(max(" + quoteIdent("版本") + "), 0) FROM " + quoteIdent(schema::kFormatTable), p,
                   "读取数据库格式失败", false);
    int64_t v = 0;
    if (PQntuples(r.get()) == 1) parseInt(PQgetvalue(r.get(), 0, 0), &v);
    version_ = int(v);
    if (version_ > schema::kFormatVersion)
        throw DatabaseError(where_ + " 来自更新版本的程序（格式版本 " + std::to_string(version_) + "，本程序支持到 " +
                            std::to_string(schema::kFormatVersion) + "），请使用更新版本的程序打开");
}

void PgStore::startWriting()
{
    if (readOnly_) return;
    if (version_ < schema::kFormatVersion || !history_) {
        // Each step adds only what is missing, in one transaction; the lock
        // makes a second copy that opens at the same moment wait for the
        // first and then find the work done.
        std::string sql = "BEGIN; SELECT pg_advisory_xact_lock(hashtext('quenlow format'));";
        sql += " CREATE TABLE IF NOT EXISTS " + quoteIdent(schema::kFormatTable) + " (" + quoteIdent("版本") +
               " INTEGER NOT NULL);";
        sql += " " + historyCreateStatement() + ";";
        for (const std::string& index : schema::historyIndexes(true)) sql += " " + index + ";";
        // 3: the month's settlement: adjustments, closed months, settings.
        for (const schema::TableDef& t : schema::tables())
            if (t.since == 3) sql += " " + serverCreateStatement(t, true) + ";";
        sql += " DELETE FROM " + quoteIdent(schema::kFormatTable) + "; INSERT INTO " +
               quoteIdent(schema::kFormatTable) + " VALUES (" + std::to_string(schema::kFormatVersion) + "); COMMIT";
        ensureConnected();
        Result r(PQexec(conn_, sql.c_str()));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            std::string reason = PQresultErrorMessage(r.get());
            PQclear(PQexec(conn_, "ROLLBACK"));
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
            throw DatabaseError("无法把" + where_ + "升级到本程序的格式（添加修改记录表和工资结算的表）：" + reason +
                                "。请用数据库的所有者身份运行一次本程序，或让管理员执行 quenlow-db init --server");
        }
        version_ = schema::kFormatVersion;
        history_ = true;
    }
    // Hear the other copies' changes from now on.
    Params p;
    run(std::string("LISTEN ") + kChangeChannel, p, "设置数据库会话失败", false);
    listening_ = true;
}

// Exactly one row changed by an update or a delete by key; none means the
// optimistic check found the row changed or deleted since it was read.
void checkOneChanged(const PGresult* res, const char* what, const char* conflict)
{
    const std::string n = PQcmdTuples(const_cast<PGresult*>(res));
    if (n == "1") return;
    if (n == "0") throw ConflictError(conflict);
    throw DatabaseError(std::string(what) + "：服务器改动了 " + n + " 行，而不是一行（表的行标识列“" + schema::kKeyColumn +
                        "”有重复的值）");
}

int64_t PgStore::insertRow(const std::string& table, const std::vector<std::string>& columns,
                           const std::vector<Value>& values)
{
    // The key is drawn before the insert, so that a row whose answer was
    // lost can be looked up by it.
    int64_t key = 0;
    const bool keyed = newKey(table, &key);
    std::vector<std::string> cols = columns;
    Params p;
    if (keyed) {
        cols.insert(cols.begin(), schema::kKeyColumn);
        p.add(Value::integer(key));
    }
    for (const Value& v : values) p.add(v);
    const int date = guardsMonths(table) ? dateColumn(columns) : -1;
    std::string sql = "INSERT INTO " + quoteIdent(table);
    if (cols.empty()) {
        sql += " DEFAULT VALUES";
    } else {
        std::string marks;
        sql += " (";
        for (size_t i = 0; i < cols.size(); ++i) {
            sql += (i ? "," : "") + quoteIdent(cols[i]);
            marks += (i ? ",$" : "$") + std::to_string(i + 1);
        }
        if (date >= 0 && size_t(date) < values.size()) {
            // Nothing is added to a closed month.
            p.add(values[size_t(date)]);
            sql += ") OVERRIDING SYSTEM VALUE SELECT " + marks + " WHERE " + inOpenMonth("$" + std::to_string(p.count()) + "::text");
        } else {
            sql += ") OVERRIDING SYSTEM VALUE VALUES (" + marks + ")";
        }
    }
    if (history_ && history::recorded(table)) {
        p.add(Value::text(table));
        sql = "WITH changed AS (" + sql + " RETURNING *)" + loggedChange(history::kAdd, "changed", "", p.count());
    } else {
        sql += " RETURNING " + quoteIdent(schema::kKeyColumn);
    }
    const char* what = "保存记录失败";
    Result r = write(sql, p, what, [&]() -> std::function<bool()> {
        if (!keyed) return {};
        return [&] {
            Params k;
            k.add(Value::integer(key));
            return count("SELECT count(*) FROM " + quoteIdent(table) + " WHERE " + quoteIdent(schema::kKeyColumn) +
                             " = $1",
                         k) > 0;
        };
    }());
    if (!r) return key;
    // An insert a rule or trigger on the server turned into nothing adds no
    // row: that is no success.
    int64_t stored = 0;
    if (std::strcmp(PQcmdTuples(r.get()), "0") == 0 && date >= 0) requireOpenMonth(*this, table, 0, columns, values);
    if (std::strcmp(PQcmdTuples(r.get()), "1") != 0 || PQntuples(r.get()) != 1 ||
        !parseInt(PQgetvalue(r.get(), 0, 0), &stored))
        throw DatabaseError(std::string(what) + "：服务器没有添加这条记录（表上的触发器或规则拦下了它）");
    return stored;
}

void PgStore::updateRow(const std::string& table, int64_t key, const std::vector<std::string>& columns,
                        const std::vector<Value>& values, const std::vector<std::string>& checkColumns,
                        const std::vector<Value>& expected)
{
    if (columns.empty()) return;
    std::string sql = "UPDATE " + quoteIdent(table) + " SET ";
    for (size_t i = 0; i < columns.size(); ++i)
        sql += (i ? "," : "") + quoteIdent(columns[i]) + " = $" + std::to_string(i + 1);
    const size_t checks = std::min(checkColumns.size(), expected.size());
    sql += checkClause(std::vector<std::string>(checkColumns.begin(), checkColumns.begin() + long(checks)),
                       int(values.size()) + 1);
    Params p;
    for (const Value& v : values) p.add(v);
    p.add(Value::integer(key));
    for (size_t i = 0; i < checks; ++i) p.add(expected[i]);
    const bool guarded = guardsMonths(table);
    if (guarded) {
        // Neither out of a closed month nor into one.
        sql += " AND " + inOpenMonth(quoteIdent(table) + "." + quoteIdent("日期"));
        const int date = dateColumn(columns);
        if (date >= 0 && size_t(date) < values.size()) {
            p.add(values[size_t(date)]);
            sql += " AND " + inOpenMonth("$" + std::to_string(p.count()) + "::text");
        }
    }
    if (history_ && history::recorded(table)) {
        p.add(Value::text(table));
        sql = recordedUpdate(table, sql, int(values.size()) + 1, p.count());
    }
    const char* what = "修改记录失败";
    // Read back: the row holds the new values.
    Result r = write(sql, p, what, [&] {
        Params k;
        k.add(Value::integer(key));
        for (const Value& v : values) k.add(v);
        return count("SELECT count(*) FROM " + quoteIdent(table) + checkClause(columns, 1), k) == 1;
    });
    if (r && guarded && std::strcmp(PQcmdTuples(r.get()), "0") == 0) requireOpenMonth(*this, table, key, columns, values);
    if (r) checkOneChanged(r.get(), what, "该记录已被其他用户修改或删除，修改未保存");
}

void PgStore::deleteRow(const std::string& table, int64_t key, const std::vector<std::string>& checkColumns,
                        const std::vector<Value>& expected)
{
    const size_t checks = std::min(checkColumns.size(), expected.size());
    std::string sql =
        "DELETE FROM " + quoteIdent(table) +
        checkClause(std::vector<std::string>(checkColumns.begin(), checkColumns.begin() + long(checks)), 1);
    Params p;
    p.add(Value::integer(key));
    for (size_t i = 0; i < checks; ++i) p.add(expected[i]);
    const bool guarded = guardsMonths(table);
    if (guarded) sql += " AND " + inOpenMonth(quoteIdent(table) + "." + quoteIdent("日期"));
    if (history_ && history::recorded(table)) {
        p.add(Value::text(table));
        sql = "WITH changed AS (" + sql + " RETURNING *)" + loggedChange(history::kDelete, "", "changed", p.count());
    }
    const char* what = "删除记录失败";
    // Read back: the row is gone.
    Result r = write(sql, p, what, [&] {
        Params k;
        k.add(Value::integer(key));
        return count("SELECT count(*) FROM " + quoteIdent(table) + checkClause({}, 1), k) == 0;
    });
    if (r && guarded && std::strcmp(PQcmdTuples(r.get()), "0") == 0) requireOpenMonth(*this, table, key, {}, {});
    if (r) checkOneChanged(r.get(), what, "该记录已被其他用户修改或删除，未能删除");
}

std::vector<TableColumn> PgStore::tableColumns(const std::string& table)
{
    Params p;
    p.add(Value::text(table));
    Result r = run("SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
                   "WHERE attrelid = to_regclass(quote_ident($1)) AND attnum > 0 AND NOT attisdropped "
                   "ORDER BY attnum",
                   p, "读取表结构失败", false);
    std::vector<TableColumn> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) out.push_back({PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1)});
    return out;
}

void PgStore::command(const std::string& sql, const char* what)
{
    const LockWaitScope wait(lockWait_);  // a wait for the server ends with the statement
    Result r = exchange(sql.c_str(), nullptr, lockTimeoutMs_, what);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(r.get(), what);
}

void PgStore::appendRows(const std::vector<TableRows>& tables, const std::vector<TableChanges>& changes,
                         const WriteProgress& progress)
{
    // Changes one by one, then COPY in the text format, every table in one
    // transaction.
    ensureConnected();
    command("BEGIN", "无法开始写入");
    int64_t written = 0;
    bool copying = false;
    auto step = [&] {
        if (progress && ++written % 4096 == 0 && !progress(written)) throw CancelledError("已取消，没有写入任何内容");
    };
    try {
        // A bulk write waits the store's whole lock timeout at once: sending
        // a statement again would mean redoing the transaction.
        command("SET LOCAL lock_timeout = " + std::to_string(lockTimeoutMs_), "无法开始写入");
        // The dated tables' write lock first (a closing waits for it, or
        // this waits for the closing), then the closed months read afresh.
        for (const std::string& dated : {std::string("信息表"), std::string(schema::kAdjustments)})
            if (guardsMonths(dated))
                command("LOCK TABLE " + quoteIdent(dated) + " IN ROW EXCLUSIVE MODE", "无法开始写入");
        if (version_ >= 3) {
            Result months(PQexec(conn_, ("SELECT " + quoteIdent("年月") + " FROM " + quoteIdent(schema::kClosedMonths)).c_str()));
            if (PQresultStatus(months.get()) != PGRES_TUPLES_OK) fail(months.get(), "无法开始写入");
            std::set<std::string> closed;
            for (int r = 0; r < PQntuples(months.get()); ++r) closed.insert(PQgetvalue(months.get(), r, 0));
            requireOpenMonths(closed, tables);
        }
        for (const TableChanges& t : changes) {
            std::string sql = "UPDATE " + quoteIdent(t.table) + " SET ";
            for (size_t i = 0; i < t.columns.size(); ++i)
                sql += (i ? "," : "") + quoteIdent(t.columns[i]) + " = $" + std::to_string(i + 1);
            sql += checkClause(t.checkColumns, int(t.columns.size()) + 1);
            const bool recorded = history_ && history::recorded(t.table);
            if (recorded)
                sql = recordedUpdate(t.table, sql, int(t.columns.size()) + 1,
                                     int(t.columns.size() + t.checkColumns.size()) + 2);
            for (const RowChange& c : t.rows) {
                Params p;
                for (const Value& v : c.values) p.add(v);
                p.add(Value::integer(c.key));
                for (const Value& v : c.expected) p.add(v);
                if (recorded) p.add(Value::text(t.table));
                Result r(PQexecParams(conn_, sql.c_str(), p.count(), nullptr, p.pointers(), nullptr, nullptr, 0));
                const ExecStatusType status = PQresultStatus(r.get());
                if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r.get(), "修改记录失败", Does::Write);
                if (std::strcmp(PQcmdTuples(r.get()), "1") != 0)
                    throw ConflictError("该记录已被其他用户修改或删除，没有写入任何内容");
                step();
            }
        }
        for (const TableRows& t : tables) {
            // Rows added without their keys (an import) get their history
            // rows after the copy: those above the largest key before it,
            // with the table locked against other writers meanwhile.
            const bool recorded = history_ && history::recorded(t.table) && !t.keys;
            std::string largestBefore;
            if (recorded) {
                command("LOCK TABLE " + quoteIdent(t.table) + " IN SHARE ROW EXCLUSIVE MODE", "无法开始写入");
                Result m(PQexec(conn_, ("SELECT coalesce(max(_id), 0) FROM " + quoteIdent(t.table)).c_str()));
                if (PQresultStatus(m.get()) != PGRES_TUPLES_OK) fail(m.get(), "复制记录失败");
                largestBefore = PQgetvalue(m.get(), 0, 0);
            }
            std::string sql = "COPY " + quoteIdent(t.table) + " (";
            if (t.keys) sql += quoteIdent(schema::kKeyColumn) + (t.columns.empty() ? "" : ",");
            for (size_t i = 0; i < t.columns.size(); ++i) sql += (i ? "," : "") + quoteIdent(t.columns[i]);
            sql += ") FROM STDIN";
            Result start(PQexec(conn_, sql.c_str()));
            if (PQresultStatus(start.get()) != PGRES_COPY_IN) fail(start.get(), "复制记录失败", Does::Write);
            copying = true;
            std::string buf;
            auto flush = [&](bool force) {
                if (buf.empty() || (!force && buf.size() < (1 << 20))) return;
                if (PQputCopyData(conn_, buf.data(), int(buf.size())) != 1) fail(nullptr, "复制记录失败");
                buf.clear();
            };
            for (size_t r = 0; r < t.rows->rowCount(); ++r) {
                if (t.keys) buf += std::to_string(t.rows->key(r)) + (t.fields.empty() ? "" : "\t");
                for (size_t i = 0; i < t.fields.size(); ++i) {
                    if (i) buf += '\t';
                    const Value v = t.rows->value(r, t.fields[i]);
                    if (v.isNull()) {
                        buf += "\\N";
                        continue;
                    }
                    for (char c : serverText(v)) {
                        switch (c) {
                        case '\\': buf += "\\\\"; break;
                        case '\t': buf += "\\t"; break;
                        case '\n': buf += "\\n"; break;
                        case '\r': buf += "\\r"; break;
                        default: buf += c;
                        }
                    }
                }
                buf += '\n';
                flush(false);
                step();
            }
            flush(true);
            copying = false;
            if (PQputCopyEnd(conn_, nullptr) != 1) fail(nullptr, "复制记录失败");
            Result end(PQgetResult(conn_));
            if (PQresultStatus(end.get()) != PGRES_COMMAND_OK) fail(end.get(), "复制记录失败", Does::Write);
            while (PGresult* more = PQgetResult(conn_)) PQclear(more);
            if (t.keys) {
                // The keys came with the rows: the next one the server gives
                // follows the largest.
                const std::string table = quoteIdent(t.table);
                const std::string setval = "SELECT setval(pg_get_serial_sequence('" + table +
                                           "', '_id'), coalesce(max(_id), 0) + 1, false) FROM " + table;
                Result next(PQexec(conn_, setval.c_str()));
                if (PQresultStatus(next.get()) != PGRES_TUPLES_OK) fail(next.get(), "复制记录失败");
            }
            if (recorded) {
                // One plain INSERT … SELECT over the copied rows, in key
                // order, announced once.
                Params p;
                p.add(Value::text(t.table));
                const std::string added = historyInsert(history::kAdd, "changed", "", 1) + " FROM " +
                                          quoteIdent(t.table) + " AS changed WHERE changed._id > " + largestBefore +
                                          " ORDER BY changed._id";
                Result h(PQexecParams(conn_, added.c_str(), p.count(), nullptr, p.pointers(), nullptr, nullptr, 0));
                if (PQresultStatus(h.get()) != PGRES_COMMAND_OK) fail(h.get(), "复制记录失败", Does::Write);
                if (PQcmdTuples(h.get()) != std::to_string(t.rows->rowCount()))
                    throw DatabaseError(std::string("复制记录失败：修改记录写入了 ") + PQcmdTuples(h.get()) + " 行，而不是 " +
                                        std::to_string(t.rows->rowCount()) + " 行");
                command(std::string("NOTIFY ") + kChangeChannel, "复制记录失败");
            }
        }
        if (progress && !progress(written)) throw CancelledError("已取消，没有写入任何内容");
        command("COMMIT", "写入未能提交");
    } catch (...) {
        if (copying && !broken_ && PQstatus(conn_) == CONNECTION_OK) {
            // A copy stopped halfway is ended with an error, which rolls it back.
            PQputCopyEnd(conn_, "cancelled");
            while (PGresult* more = PQgetResult(conn_)) PQclear(more);
        }
        if (!broken_ && PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
        throw;
    }
}

std::string serverCreateStatement(const schema::TableDef& t, bool ifNotExists)
{
    std::string sql = std::string("CREATE TABLE ") + (ifNotExists ? "IF NOT EXISTS " : "") + quoteIdent(t.name) +
                      " (" + quoteIdent(schema::kKeyColumn) + " BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    for (const schema::ColumnDef& c : t.columns) {
        std::string type = c.type;
        // Money columns are exact NUMERIC on the server too.
        if (type.rfind("DECIMAL", 0) == 0) type = "NUMERIC(19," + std::to_string(schema::kDecimalScale) + ")";
        sql += ", " + quoteIdent(c.name) + " " + type;
    }
    return sql + ")";
}

std::string historyCreateStatement() { return serverCreateStatement(schema::historyTable(), true); }

struct OptionsDeleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

std::unique_ptr<PQconninfoOption, OptionsDeleter> parseConnection(const std::string& conninfo)
{
    char* err = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsDeleter> opts(PQconninfoParse(conninfo.c_str(), &err));
    // libpq's own message may quote part of the string, which may hold a
    // secret: it is not shown.
    if (err) PQfreemem(err);
    return opts;
}

PGconn* connect(const std::string& conninfo)
{
    checkConnectionString(conninfo);
    // The text may be keyword=value or a URI; libpq expands it as the
    // dbname, and what it names overrides the settings before it. The
    // client encoding is always UTF-8, as the data layer's texts. A server
    // that does not answer a connection within half the server timeout, or
    // whose host or network went away (keepalives unanswered, data sent but
    // never acknowledged), is given up on.
    const int timeout = serverTimeoutMs();
    const std::string connectTimeout = std::to_string(std::max(2, timeout / 2000));
    const std::string idle = std::to_string(std::max(1, timeout / 3000));
    const std::string interval = std::to_string(std::max(1, timeout / 6000));
    const std::string userTimeout = std::to_string(timeout);
    const char* keywords[] = {"application_name", "connect_timeout", "keepalives", "keepalives_idle",
                              "keepalives_interval", "keepalives_count", "tcp_user_timeout", "dbname",
                              "client_encoding", nullptr};
    const char* values[] = {"quenlow", connectTimeout.c_str(), "1", idle.c_str(), interval.c_str(), "3",
                            userTimeout.c_str(), conninfo.c_str(), "UTF8", nullptr};
    return PQconnectdbParams(keywords, values, 1);
}

}  // namespace

void checkConnectionString(const std::string& conninfo)
{
    auto opts = parseConnection(conninfo);
    if (!opts)
        throw DatabaseError("数据库服务器的连接字符串无法识别：请写成“host=服务器 dbname=数据库 user=用户”"
                            "或“postgresql://用户@服务器/数据库”的形式");
    for (PQconninfoOption* o = opts.get(); o->keyword; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
            throw DatabaseError("数据库服务器的连接字符串中不能写密码：请把密码写进密码文件 "
                                "（~/.pgpass，或由 PGPASSFILE 指定），或使用服务文件（pg_service.conf）");
    }
}

std::string readServerConf(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        throw DatabaseError("无法读取服务器设置文件 " + path + "：" + f.errorString().toStdString());
    std::vector<std::string> lines;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith('#')) lines.push_back(line.toStdString());
    }
    if (lines.size() != 1)
        throw DatabaseError("服务器设置文件 " + path + " 应当只有一行连接字符串，如“host=服务器 dbname=quenlow user=用户”" +
                            (lines.empty() ? "，但文件中没有" : "，但文件中有 " + std::to_string(lines.size()) + " 行"));
    try {
        checkConnectionString(lines.front());
    } catch (const DatabaseError& e) {
        throw DatabaseError("服务器设置文件 " + path + "：" + e.what());
    }
    return lines.front();
}

std::string describeConnection(const std::string& conninfo)
{
    auto opts = parseConnection(conninfo);
    std::map<std::string, std::string> v;
    if (opts)
        for (PQconninfoOption* o = opts.get(); o->keyword; ++o)
            if (o->val) v[o->keyword] = o->val;
    std::string out = "数据库服务器";
    if (!v["service"].empty()) out += "（服务 " + v["service"] + "）";
    if (!v["host"].empty() || !v["hostaddr"].empty())
        out += " " + (v["host"].empty() ? v["hostaddr"] : v["host"]) + (v["port"].empty() ? "" : ":" + v["port"]);
    if (!v["dbname"].empty()) out += " 上的数据库 " + v["dbname"];
    if (!v["user"].empty()) out += "（用户 " + v["user"] + "）";
    return out;
}

std::unique_ptr<Store> openPgStore(const std::string& conninfo, int lockTimeoutMs)
{
    const std::string where = describeConnection(conninfo);
    PGconn* conn = connect(conninfo);
    if (!conn) throw DatabaseError("无法连接" + where + "：内存不足");
    // The server's notices (a session to end that had ended already) are
    // no failures and go nowhere.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string reason = PQerrorMessage(conn);
        PQfinish(conn);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
        std::string msg = "无法连接" + where + "：" + reason;
        if (reason.find("password") != std::string::npos)
            msg += "（密码请写在密码文件 ~/.pgpass 或 PGPASSFILE 指定的文件中）";
        throw DatabaseError(msg);
    }
    auto store = std::make_unique<PgStore>(conn, where, lockTimeoutMs);
    store->setUpSession();
    store->setConninfo(conninfo);
    store->checkFormat();
    // Rows are found again by their key column: a table of the wage
    // database without one cannot be written to, so it is refused now.
    for (const schema::TableDef& t : schema::tables()) {
        const std::vector<TableColumn> cols = store->tableColumns(t.name);
        if (cols.empty()) continue;  // named by the schema check
        bool key = false;
        for (const TableColumn& c : cols) key = key || c.name == schema::kKeyColumn;
        if (!key)
            throw DatabaseError(where + " 的表“" + t.name + "”缺少行标识列“" + schema::kKeyColumn +
                                "”，无法修改其中的记录（请用 quenlow-db 建表）");
    }
    store->checkWriteRights();
    return store;
}

void PgStore::writeTogether(const std::vector<WriteStatement>& statements)
{
    ensureConnected();
    command("BEGIN", "无法开始写入");
    try {
        for (const WriteStatement& w : statements) {
            Params p;
            for (const Value& v : w.params) p.add(v);
            run(w.sql, p, "保存失败", true, Does::Write);
        }
        command("COMMIT", "写入未能提交");
    } catch (...) {
        Result(PQexec(conn_, "ROLLBACK"));
        throw;
    }
}

void PgStore::setMonthClosed(const std::string& yearMonth, bool close, const std::string& when,
                             const std::string& who)
{
    const char* what = close ? "结账失败" : "取消结账失败";
    const char* action = close ? history::kClose : history::kReopen;
    const std::string months = quoteIdent(schema::kClosedMonths);
    ensureConnected();
    command("BEGIN", what);
    try {
        // The writes to the dated tables under way end first, new ones wait
        // for this one (they read the closed months after their lock); one
        // closing of a month at a time.
        command("SET LOCAL lock_timeout = " + std::to_string(lockTimeoutMs_) + "; LOCK TABLE " + quoteIdent("信息表") +
                    ", " + quoteIdent(schema::kAdjustments) + " IN SHARE MODE; LOCK TABLE " + months +
                    " IN SHARE ROW EXCLUSIVE MODE",
                what);
        Params find;
        find.add(Value::text(yearMonth));
        Result found = run("SELECT count(*) FROM " + months + " WHERE " + quoteIdent("年月") + " = $1", find, what,
                           false, Does::Write);
        const bool closed = PQntuples(found.get()) == 1 && std::strcmp(PQgetvalue(found.get(), 0, 0), "0") != 0;
        if (close == closed) throw DatabaseError(yearMonth + (close ? " 已经结账。" : " 没有结账。"));
        Params p;
        p.add(Value::text(yearMonth));
        std::string sql;
        if (close) {
            p.add(Value::text(when));
            p.add(Value::text(who));
            sql = "INSERT INTO " + months + " (" + quoteIdent("年月") + ", " + quoteIdent("结账时间") + ", " +
                  quoteIdent("结账人") + ") VALUES ($1, $2, $3)";
        } else {
            sql = "DELETE FROM " + months + " WHERE " + quoteIdent("年月") + " = $1";
        }
        if (history_) {
            p.add(Value::text(schema::kClosedMonths));
            sql = "WITH changed AS (" + sql + " RETURNING *)" +
                  loggedChange(action, close ? "changed" : "", close ? "" : "changed", p.count());
        }
        run(sql, p, what, false, Does::Write);
        Params log;
        for (const std::string& v : {when, yearMonth, std::string(action), who}) log.add(Value::text(v));
        run("INSERT INTO " + quoteIdent(schema::kClosingLog) + " (" + quoteIdent("时间") + ", " + quoteIdent("年月") +
                ", " + quoteIdent("操作") + ", " + quoteIdent("操作人") + ") VALUES ($1, $2, $3, $4)",
            log, what, false, Does::Write);
        command("COMMIT", what);
    } catch (...) {
        if (!broken_ && PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
        throw;
    }
}

void createPgSchema(const std::string& conninfo)
{
    auto store = openPgStore(conninfo);
    std::string sql = "BEGIN;";
    for (const schema::TableDef& t : schema::tables()) {
        if (!store->tableColumns(t.name).empty())
            throw DatabaseError(describeConnection(conninfo) + " 中已有表“" + t.name + "”，不会覆盖");
        sql += " " + serverCreateStatement(t, false) + ";";
    }
    // The index that serves the month's range of 日期; the change history
    // and the format number.
    sql += " " + postgresDialect().dateIndex + "; " + historyCreateStatement() + ";";
    for (const std::string& index : schema::historyIndexes(true)) sql += " " + index + ";";
    sql += " CREATE TABLE " + quoteIdent(schema::kFormatTable) + " (" + quoteIdent("版本") + " INTEGER NOT NULL); INSERT INTO " +
           quoteIdent(schema::kFormatTable) + " VALUES (" + std::to_string(schema::kFormatVersion) + "); COMMIT";
    PGconn* conn = connect(conninfo);
    Result r(PQexec(conn, sql.c_str()));
    std::string reason = PQresultStatus(r.get()) == PGRES_COMMAND_OK ? "" : PQerrorMessage(conn);
    PQfinish(conn);
    if (!reason.empty()) throw DatabaseError("建表失败：" + reason);
}

namespace {
// A byte of a name: ASCII letters, digits, '_', and every byte of a UTF-8
// sequence (Chinese names).
bool identChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}
}  // namespace

int numberPlaceholders(const std::string& sql, std::string* out)
{
    out->clear();
    out->reserve(sql.size() + 8);
    int n = 0;
    const size_t len = sql.size();
    size_t i = 0;
    auto copyUntil = [&](size_t end) {
        out->append(sql, i, end - i);
        i = end;
    };
    while (i < len) {
        const char c = sql[i];
        if (c == '?') {
            *out += "$" + std::to_string(++n);
            ++i;
        } else if (c == '\'' || c == '"') {
            // '...' and "..." with doubled quotes inside; E'...' also
            // takes backslash escapes.
            const bool backslash = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e');
            size_t j = i + 1;
            while (j < len) {
                if (backslash && sql[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (sql[j] == c) {
                    if (j + 1 < len && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            copyUntil(std::min(len, j + 1));
        } else if (c == '-' && i + 1 < len && sql[i + 1] == '-') {
            const size_t end = sql.find('\n', i);
            copyUntil(end == std::string::npos ? len : end);
        } else if (c == '/' && i + 1 < len && sql[i + 1] == '*') {
            size_t j = i + 2;
            int depth = 1;  // block comments nest on the server
            while (j < len && depth > 0) {
                if (sql.compare(j, 2, "/*") == 0) {
                    ++depth;
                    j += 2;
                } else if (sql.compare(j, 2, "*/") == 0) {
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            copyUntil(j);
        } else if (c == '$' && (i == 0 || !identChar(sql[i - 1]))) {
            // Dollar quoting: $tag$ ... $tag$.
            size_t j = i + 1;
            while (j < len && identChar(sql[j])) ++j;
            if (j < len && sql[j] == '$' && !(j > i + 1 && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
                const std::string tag = sql.substr(i, j - i + 1);
                const size_t end = sql.find(tag, j + 1);
                copyUntil(end == std::string::npos ? len : end + tag.size());
            } else {
                copyUntil(j);
            }
        } else {
            out->push_back(c);
            ++i;
        }
    }
    return n;
}

}  // namespace qu
