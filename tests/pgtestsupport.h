// Test fixtures on the tests' own PostgreSQL server (started by the
// pg_server fixture of CTest, see pg_server.sh): a fresh database per
// fixture, and a second, independent connection to check what was stored.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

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
    std::string dir;     // the server's folder (its data in dir/data)
    std::string binDir;  // the server's programs
    bool available = false;
};
const PgServer& pgServer();

// A server of the test's own (pg_server.sh with a state file of its own),
// for faults that would disturb other tests on the shared one: stopped and
// removed at the end.
class OwnPgServer {
public:
    OwnPgServer();
    ~OwnPgServer();
    OwnPgServer(const OwnPgServer&) = delete;
    OwnPgServer& operator=(const OwnPgServer&) = delete;
    const PgServer& server() const { return server_; }
    // pg_ctl restart -m immediate: every session ends at once, as in a
    // crash; returns once the server takes connections again.
    bool restartImmediately();

private:
    std::string state_;
    PgServer server_;
};

// A new, empty database on the test server (with the three tables unless
// `withSchema` is false), dropped again at the end.
class PgTempDb {
public:
    explicit PgTempDb(bool withSchema = true, const PgServer& server = pgServer());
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
    // Connects the checking connection again (after a server restart).
    void reconnect();

    // Connection string of a role of its own that may read the three
    // tables but not write them (made on first use, dropped at the end).
    std::string readOnlyConninfo();
    // Connection string of the password role over TCP to 127.0.0.1:`port`
    // (the server's own port, or a proxy's), the password in a password
    // file that PGPASSFILE names while this database lives.
    std::string tcpConninfo(int port);

private:
    const PgServer& server_;
    std::string name_;
    std::string passfile_;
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

// A TCP proxy on 127.0.0.1 in front of the test server's TCP port, on a
// thread of its own, for the faults of a LAN between the program and the
// server. It forwards everything until the program sends a statement whose
// text contains the armed trigger; then it does the armed fault to that one
// connection (later connections are forwarded plainly). It stops when
// destroyed, and by itself after two minutes.
class FaultyProxy {
public:
    enum class Fault {
        DropReply,         // the statement reaches the server; its reply is dropped and the connection cut
        SwallowReply,      // the statement reaches the server; nothing comes back, the connection stays open
        SwallowStatement,  // the statement never reaches the server; nothing comes back
        CutStatement,      // half the statement reaches the server, then the connection is cut
        // The first kMidwayBytes of the reply (the first of many rows) reach
        // the program, then the connection is cut / nothing more comes.
        CutReplyMidway,
        SwallowReplyMidway,
    };
    static constexpr size_t kMidwayBytes = 256 * 1024;
    explicit FaultyProxy(const PgServer& server = pgServer());
    ~FaultyProxy();
    FaultyProxy(const FaultyProxy&) = delete;
    FaultyProxy& operator=(const FaultyProxy&) = delete;

    int port() const { return port_; }
    void arm(Fault fault, const std::string& trigger);
    // Whether the armed fault has happened.
    bool struck() const { return struck_; }

private:
    void serve();

    int listener_ = -1;
    int port_ = 0;
    int serverPort_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> struck_{false};
    std::atomic<bool> armed_{false};
    Fault fault_ = Fault::DropReply;
    std::string trigger_;
    std::thread thread_;
};

}  // namespace qu::test
