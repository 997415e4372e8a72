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

private:
    std::string name_;
    pg_conn* conn_ = nullptr;
};

}  // namespace qu::test
