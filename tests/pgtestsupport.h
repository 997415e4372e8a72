// Test fixtures on the tests' own PostgreSQL server (started by the
// pg_server fixture of CTest, see pg_server.sh): a fresh database per
// fixture, and a second, independent connection to check what was stored.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

struct pg_conn;

namespace qu {
class Snapshot;
class Store;
}  // namespace qu

namespace qu::test {

// A result as comparable lines: the column names with their kinds and
// widths, then every row's cells ("∅" for null).
QStringList describe(const Snapshot& s);
// Every table of the wage database on `store`, described in its order.
QStringList describeTables(Store& store);

// The test server, read from the state file named by QUENLOW_PG_STATE.
struct PgServer {
    std::string socketDir;
    std::string port;
    std::string superConninfo;  // superuser, no password
    std::string passwordUser;   // a role that logs in with a password only
    std::string password;
    bool available = false;
};
const PgServer& pgServer();

// A new, empty database on the test server (with the three tables unless
// `withSchema` is false), dropped again at the end.
class PgTempDb {
public:
    explicit PgTempDb(bool withSchema = true);
    ~PgTempDb();
    PgTempDb(const PgTempDb&) = delete;
    PgTempDb& operator=(const PgTempDb&) = delete;

    const std::string& name() const { return name_; }
    // Connection string of the database for the superuser (no password).
    std::string conninfo() const;
    // Statements and checks on a separate connection; fail the test on error.
    void exec(const std::string& sql);
    // All rows of a query, cells joined by '|' (null as "NULL").
    QStringList rows(const std::string& sql);
    QString scalar(const std::string& sql);

    // Connection string of a role of its own that may read the three
    // tables but not write them (made on first use, dropped at the end).
    std::string readOnlyConninfo();

private:
    std::string name_;
    bool readOnlyRole_ = false;
    pg_conn* conn_ = nullptr;
};

// Another clerk's transaction on a connection of its own, holding the lock
// that `lockSql` takes (e.g. "lock table 员工表 in share mode" or
// "select * from 员工表 for update") until released or destroyed.
class OtherClientLock {
public:
    OtherClientLock(const std::string& conninfo, const std::string& lockSql);
    ~OtherClientLock();
    OtherClientLock(const OtherClientLock&) = delete;
    OtherClientLock& operator=(const OtherClientLock&) = delete;

    // Ends the transaction `millis` from now, on the server (the test's
    // thread stays free to wait in the program), after running `change`
    // (if any) under the lock.
    void releaseAfter(int millis, const std::string& change = {});
    // Whether the transaction has ended (a release sent has run), waiting up
    // to `waitMillis` for the server's answer: the program's statement that
    // waited for the lock may return before that answer reaches this client.
    bool released(int waitMillis = 0);

private:
    pg_conn* conn_ = nullptr;
    bool releasing_ = false;
};

}  // namespace qu::test
