/*
 * Gives tests PostgreSQL databases of their own and ways to disturb the program's connection to
 * them. A state file describes the server; PgTempDb creates a database on it, hands out connection
 * strings for several kinds of login and drops the database at the end. OtherClientLock plays a
 * second client that holds a lock and lets it go later, while FaultyProxy forwards TCP traffic on
 * its own thread and breaks one connection at a chosen statement. Set-up errors are thrown as
 * std::runtime_error, whereas destructors clean up without throwing.
 */
#include "tests/pgtestsupport.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "data/pg_store.h"
#include "data/schema.h"

namespace qu::test {

namespace {

// One statement on `conn`; throws with the server's message.
PGresult* execOrThrow(PGconn* conn, const std::string& sql)
{
    PGresult* r = PQexec(conn, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    // A statement without rows ends in COMMAND_OK and a query in TUPLES_OK. In both cases the
    // caller owns the result and has to PQclear it.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        std::string msg = sql + ": " + PQerrorMessage(conn);
        PQclear(r);
        throw std::runtime_error(msg);
    }
    return r;
}

PGconn* connectOrThrow(const std::string& conninfo)
{
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        // libpq returns a connection object even when connecting failed. Its message is copied
        // first, because PQfinish frees it together with the object.
        std::string msg = std::string("test server: ") + PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error(msg);
    }
    // rows() decodes values as UTF-8, so the server has to send them that way whatever its default
    // is.
    PQsetClientEncoding(c, "UTF8");
    return c;
}

std::string unquote(QString v)
{
    v = v.trimmed();
    // Takes off one surrounding pair of double quotes. The length test keeps a lone quote
    // character from counting as both ends.
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
    return v.toStdString();
}

}  // namespace

// Turns a snapshot into comparable text: a heading with name:kind/width for each column, then one
// line per row. Nulls become ∅, which keeps them distinct from empty texts.
QStringList describe(const Snapshot& s)
{
    QStringList out;
    QStringList head;
    for (const ColumnInfo& c : s.columns())
        head << QString::fromStdString(c.name) + ":" + QString::number(int(c.kind)) + "/" + QString::number(c.width);
    out << head.join(' ');
    for (size_t r = 0; r < s.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < s.columnCount(); ++c)
            cells << (s.isNull(r, c) ? QStringLiteral("∅") : QString::fromStdString(s.text(r, c)));
        out << cells.join(" | ");
    }
    return out;
}

// Each store supplies its own query text through its dialect, so stores of different kinds can be
// compared list against list.
QStringList describeTables(Store& store)
{
    QStringList out;
    for (const schema::TableDef& t : schema::tables()) {
        out << QString::fromUtf8(t.name);
        out << describe(*store.query(store.dialect().allRows(t.name), {}));
    }
    return out;
}

namespace {
PgServer readState(const QString& path)
{
    PgServer s;
    QFile f(path);
    // Without a readable file the result stays as constructed, and PgTempDb reports the lack of a
    // server when a test asks for a database.
    if (f.fileName().isEmpty() || !f.open(QIODevice::ReadOnly)) return s;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
        // Split at the first equals sign only, since a value may hold more of them:
        // PGTEST_CONNINFO="host=/tmp port=5433" keeps its whole right side.
        const int eq = line.indexOf('=');
        if (eq < 0) continue;
        const QString key = line.left(eq);
        const std::string value = unquote(line.mid(eq + 1));
        if (key == "PGTEST_SOCKET") s.socketDir = value;
        else if (key == "PGTEST_PORT") s.port = value;
        else if (key == "PGTEST_CONNINFO") s.superConninfo = value;
        else if (key == "PGTEST_PASSWORD_USER") s.passwordUser = value;
        else if (key == "PGTEST_PASSWORD") s.password = value;
        else if (key == "PGTEST_DIR") s.dir = value;
        else if (key == "PGTEST_BINDIR") s.binDir = value;
    }
    s.available = !s.superConninfo.empty();
    return s;
}

// Runs pg_server.sh, or a program of the server as its user; true when it
// succeeded.
bool runQuietly(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // False covers a program that did not start, ran longer than two minutes, crashed or returned
    // a nonzero code.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}  // namespace

const PgServer& pgServer()
{
    // Read once, on the first call; changing the environment variable after that has no effect.
    static const PgServer server = readState(QString::fromLocal8Bit(qgetenv("QUENLOW_PG_STATE")));
    return server;
}

OwnPgServer::OwnPgServer()
{
    const QString script = QString::fromLocal8Bit(qgetenv("QUENLOW_PG_SCRIPT"));
    if (script.isEmpty()) throw std::runtime_error("QUENLOW_PG_SCRIPT is not set (run the test through ctest)");
    // The process id keeps test programs that run side by side from using the same state file.
    state_ = QDir::tempPath().toStdString() + "/quenlow-own-pg-" + std::to_string(QCoreApplication::applicationPid()) +
             ".env";
    if (!runQuietly(script, {"start", QString::fromStdString(state_)}))
        throw std::runtime_error("could not start a server of the test's own");
    server_ = readState(QString::fromStdString(state_));
}

OwnPgServer::~OwnPgServer()
{
    // The script is given the same state file it was started with, which tells it the server to
    // stop.
    runQuietly(QString::fromLocal8Bit(qgetenv("QUENLOW_PG_SCRIPT")), {"stop", QString::fromStdString(state_)});
}

bool OwnPgServer::restartImmediately()
{
    const QString pgCtl = QString::fromStdString(server_.binDir + "/pg_ctl");
    // Immediate mode stops the server without a clean shutdown: open connections break and it
    // recovers from its log when it starts. The -w makes pg_ctl wait until it is up again.
    const QStringList args{"-D", QString::fromStdString(server_.dir + "/data"), "-m", "immediate", "-w", "restart"};
    // PostgreSQL refuses to run as root, so a test run by root switches to the postgres user.
    if (geteuid() == 0) return runQuietly("runuser", QStringList{"-u", "postgres", "--", pgCtl} + args);
    return runQuietly(pgCtl, args);
}

PgTempDb::PgTempDb(bool withSchema, const PgServer& server) : server_(server)
{
    const PgServer& s = server_;
    if (!s.available)
        throw std::runtime_error("no test server: run the test through ctest (pg_server fixture), "
                                 "or set QUENLOW_PG_STATE");
    static std::atomic<int> counter{0};
    // Process id and counter make the name unique among running tests. An application called
    // Pg-Test with process id 4711 gets t_pg_test_4711_1 for its first database.
    name_ = "t_" + QCoreApplication::applicationName().toStdString() + "_" +
            std::to_string(QCoreApplication::applicationPid()) + "_" + std::to_string(++counter);
    // Unquoted in the statements below, so in the lower case the server folds names to.
    for (char& c : name_)
        c = std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c))) : '_';
    PGconn* super = connectOrThrow(s.superConninfo);
    try {
        PQclear(execOrThrow(super, "SET client_min_messages = warning"));
        // Clears a leftover of the same name, which a reused process id can produce; FORCE ends
        // sessions still connected to it.
        PQclear(execOrThrow(super, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"));
        // template0 accepts any encoding, while template1 would insist on its own.
        PQclear(execOrThrow(super, "CREATE DATABASE " + name_ + " TEMPLATE template0 ENCODING 'UTF8'"));
        PQclear(execOrThrow(super, "GRANT ALL ON DATABASE " + name_ + " TO " + s.passwordUser));
    } catch (...) {
        PQfinish(super);
        throw;
    }
    PQfinish(super);
    conn_ = connectOrThrow(conninfo());
    // Schemas belong to a database, so this grant has to run on the new database's connection and
    // not on the administrative one above.
    PQclear(execOrThrow(conn_, "GRANT ALL ON SCHEMA public TO " + s.passwordUser));
    if (withSchema) {
        createPgSchema(conninfo());
        // ALL TABLES means the tables existing at this moment, so the grants must follow the
        // creation of the schema.
        PQclear(execOrThrow(conn_, "GRANT ALL ON ALL TABLES IN SCHEMA public TO " + s.passwordUser));
        PQclear(execOrThrow(conn_, "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + s.passwordUser));
    }
}

PgTempDb::~PgTempDb()
{
    if (conn_) PQfinish(conn_);
    if (!passfile_.empty()) {
        // The variable goes with the file, so that later connections are not pointed at a password
        // file that no longer exists.
        qunsetenv("PGPASSFILE");
        QFile::remove(QString::fromStdString(passfile_));
    }
    if (name_.empty()) return;
    // Uses plain libpq calls and not the throwing helpers, as an exception leaving a destructor
    // would end the program.
    PGconn* super = PQconnectdb(server_.superConninfo.c_str());
    if (PQstatus(super) == CONNECTION_OK) {
        PQclear(PQexec(super, ("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str()));
        // Roles belong to the whole server: the database's own goes after it.
        if (readOnlyRole_) PQclear(PQexec(super, ("DROP ROLE IF EXISTS " + name_ + "_ro").c_str()));
    }
    PQfinish(super);
}

std::string PgTempDb::readOnlyConninfo()
{
    const std::string role = name_ + "_ro";
    if (!readOnlyRole_) {
        PQclear(execOrThrow(conn_, "CREATE ROLE " + role + " LOGIN"));
        // Set as soon as the role exists, so that the destructor drops it even when one of the
        // grants fails.
        readOnlyRole_ = true;
        PQclear(execOrThrow(conn_, "GRANT CONNECT ON DATABASE " + name_ + " TO " + role));
        PQclear(execOrThrow(conn_, "GRANT USAGE ON SCHEMA public TO " + role));
        // Covers the tables present at the first call; one created later stays unreadable for this
        // role.
        PQclear(execOrThrow(conn_, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role));
    }
    const PgServer& s = server_;
    return "host=" + s.socketDir + " port=" + s.port + " user=" + role + " dbname=" + name_;
}

std::string PgTempDb::tcpConninfo(int port)
{
    const PgServer& s = server_;
    if (passfile_.empty()) {
        QTemporaryFile f(QDir::tempPath() + "/quenlow-pgpass-XXXXXX");
        // The file must outlive this object, because libpq opens it on connecting. The destructor
        // removes it.
        f.setAutoRemove(false);
        if (!f.open()) throw std::runtime_error("cannot write a password file");
        // libpq ignores a password file that group or others can read.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // The stars stand for port and database, so one entry serves the server's own port as well
        // as a proxy's.
        f.write(QByteArray::fromStdString("127.0.0.1:*:*:" + s.passwordUser + ":" + s.password + "\n"));
        passfile_ = f.fileName().toStdString();
        qputenv("PGPASSFILE", f.fileName().toLocal8Bit());
    }
    // Without encryption the statements cross the connection as plain text, which FaultyProxy
    // needs to find its trigger.
    return "host=127.0.0.1 port=" + std::to_string(port) + " sslmode=disable user=" + s.passwordUser +
           " dbname=" + name_;
}

OtherClientLock::OtherClientLock(const std::string& conninfo, const std::string& lockSql)
{
    conn_ = connectOrThrow(conninfo);
    try {
        PQclear(execOrThrow(conn_, "BEGIN"));
        PQclear(execOrThrow(conn_, lockSql));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed here.
        PQfinish(conn_);
        throw;
    }
}

OtherClientLock::~OtherClientLock()
{
    // Reading the results to the end waits for the queued COMMIT; an unreleased lock is rolled
    // back instead.
    if (releasing_) {
        while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    } else {
        PQclear(PQexec(conn_, "ROLLBACK"));
    }
    PQfinish(conn_);
}

void OtherClientLock::releaseAfter(int millis, const std::string& change)
{
    // The wait happens on the server, leaving the test thread free to block on the lock. 250 ms
    // gives "SELECT pg_sleep(0.250000); COMMIT". A change runs in the locking transaction, so it
    // becomes visible as the lock goes.
    const std::string sql =
        "SELECT pg_sleep(" + std::to_string(millis / 1000.0) + "); " + (change.empty() ? "" : change + "; ") + "COMMIT";
    if (PQsendQuery(conn_, sql.c_str()) != 1) throw std::runtime_error(PQerrorMessage(conn_));
    releasing_ = true;
}

bool OtherClientLock::released(int waitMillis)
{
    if (!releasing_) return false;
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Every result of the release read, without blocking: then it has run.
        PQconsumeInput(conn_);
        // While PQisBusy is false, PQgetResult does not block. Its null result marks the end of
        // the whole statement string, COMMIT included.
        while (!PQisBusy(conn_)) {
            PGresult* r = PQgetResult(conn_);
            if (!r) return true;
            PQclear(r);
        }
        // With a wait of 0 this is a single look; otherwise poll sleeps until data arrives or the
        // time is used up.
        const qint64 left = waitMillis - t.elapsed();
        if (left <= 0) return false;
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        poll(&fd, 1, int(left));
    }
}

std::string PgTempDb::conninfo() const
{
    const PgServer& s = server_;
    return "host=" + s.socketDir + " port=" + s.port + " user=quenlow_test dbname=" + name_;
}

void PgTempDb::exec(const std::string& sql)
{
    try {
        PQclear(execOrThrow(conn_, sql));
    } catch (const std::exception& e) {
        // Records the server's message as a test failure; the rethrow then leaves the test
        // function, which qFail alone does not do.
        QTest::qFail(e.what(), __FILE__, __LINE__);
        throw;
    }
}

QStringList PgTempDb::rows(const std::string& sql)
{
    PGresult* r = execOrThrow(conn_, sql);
    QStringList out;
    for (int i = 0; i < PQntuples(r); ++i) {
        QStringList cells;
        for (int j = 0; j < PQnfields(r); ++j)
            cells << (PQgetisnull(r, i, j) ? QStringLiteral("NULL") : QString::fromUtf8(PQgetvalue(r, i, j)));
        out << cells.join('|');
    }
    PQclear(r);
    return out;
}

// Connects again with the same parameters, as needed once a server restart has broken the
// connection. Session state is lost.
void PgTempDb::reconnect() { PQreset(conn_); }

QString PgTempDb::scalar(const std::string& sql)
{
    const QStringList r = rows(sql);
    // rows() joins the columns with a bar, so the first section is the first column. No row gives
    // a null string, a stored null the text NULL.
    return r.isEmpty() ? QString() : r.first().section('|', 0, 0);
}

FaultyProxy::FaultyProxy(const PgServer& server) : serverPort_(std::stoi(server.port))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system choose a free one; getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("the proxy cannot listen on 127.0.0.1");
    port_ = ntohs(a.sin_port);
    // Started last, when the listener and port are in place.
    thread_ = std::thread([this] { serve(); });
}

FaultyProxy::~FaultyProxy()
{
    stop_ = true;
    // The thread still polls the listener, so it is joined before the socket is closed.
    thread_.join();
    ::close(listener_);
}

void FaultyProxy::arm(Fault fault, const std::string& trigger)
{
    fault_ = fault;
    trigger_ = trigger;
    struck_ = false;
    // Set last, because serve() looks at the fault and the trigger only when it finds this set.
    armed_ = true;
}

void FaultyProxy::serve()
{
    // One forwarded connection: the program's side and the server's. A
    // connection the fault struck keeps only what the fault leaves of it.
    struct Link {
        int client = -1;
        int server = -1;
        // Swallowed bytes are read and thrown away, so the connection stays open but falls silent.
        bool swallowFromClient = false;
        bool swallowFromServer = false;
        bool cutOnReply = false;
        // A reply struck midway: the bytes it may still pass, then cut or swallowed.
        bool midway = false;
        bool cutMidway = false;
        size_t replyLeft = 0;
    };
    std::vector<Link> links;
    auto closeLink = [](Link& l) {
        if (l.client >= 0) ::close(l.client);
        if (l.server >= 0) ::close(l.server);
        l.client = l.server = -1;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::vector<char> buf(1 << 16);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Link& l : links) {
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        // The short timeout lets the loop notice stop_ within about 50 ms even without traffic.
        if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            Link l;
            l.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            l.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(serverPort_));
            if (l.client >= 0 && l.server >= 0 && ::connect(l.server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                links.push_back(l);
            else
                closeLink(l);
        }
        // The links polled (one accepted just now waits for the next round).
        const size_t polled = (fds.size() - 1) / 2;
        // Entry 0 is the listener and each link takes two more, so five entries mean two links.
        // The server side of link 1 is entry 4.
        for (size_t i = 0; i < polled; ++i) {
            Link& l = links[i];
            for (int side = 0; side < 2; ++side) {
                const short ev = fds[1 + 2 * i + size_t(side)].revents;
                // The first side may have closed the link in this very round, leaving its polled
                // events out of date.
                if (l.client < 0 || !(ev & (POLLIN | POLLHUP | POLLERR))) continue;
                const bool fromClient = side == 0;
                const ssize_t n = ::read(fromClient ? l.client : l.server, buf.data(), buf.size());
                if (n <= 0) {
                    closeLink(l);
                    continue;
                }
                std::string chunk(buf.data(), size_t(n));
                if (fromClient && armed_ && chunk.find(trigger_) != std::string::npos) {
                    // One strike per arm(): a repeat of the same statement, such as a retry,
                    // passes untouched.
                    armed_ = false;
                    struck_ = true;
                    switch (fault_) {
                    // The statement still reaches the server; the connection is closed when the
                    // reply comes, so the client cannot tell whether it ran.
                    case Fault::DropReply: l.cutOnReply = true; break;
                    case Fault::SwallowReply: l.swallowFromServer = true; break;
                    case Fault::SwallowStatement: l.swallowFromClient = l.swallowFromServer = true; break;
                    case Fault::CutReplyMidway:
                    case Fault::SwallowReplyMidway:
                        l.midway = true;
                        l.cutMidway = fault_ == Fault::CutReplyMidway;
                        l.replyLeft = kMidwayBytes;
                        break;
                    case Fault::CutStatement:
                        // The server receives half of the bytes and then the end of the
                        // connection, so the statement stays incomplete.
                        chunk.resize(chunk.size() / 2);
                        ::write(l.server, chunk.data(), chunk.size());
                        closeLink(l);
                        continue;
                    }
                }
                // Tested after the fault is chosen, so that the chunk holding the trigger is
                // itself held back by SwallowStatement.
                if (fromClient ? l.swallowFromClient : l.swallowFromServer) continue;
                if (!fromClient && l.cutOnReply) {
                    closeLink(l);
                    continue;
                }
                bool endsMidway = false;
                // If 20 bytes may still pass, a chunk of 12 goes through and leaves 8; the next
                // one of 30 is cut to 8 and ends the reply.
                if (!fromClient && l.midway && chunk.size() >= l.replyLeft) {
                    chunk.resize(l.replyLeft);
                    endsMidway = true;
                } else if (!fromClient && l.midway) {
                    l.replyLeft -= chunk.size();
                }
                const int to = fromClient ? l.server : l.client;
                for (size_t done = 0; done < chunk.size();) {
                    const ssize_t w = ::write(to, chunk.data() + done, chunk.size() - done);
                    if (w <= 0) break;
                    done += size_t(w);
                }
                // Done after the write, so that the permitted part has been sent before the link
                // is cut or goes silent.
                if (endsMidway) {
                    l.midway = false;
                    if (l.cutMidway)
                        closeLink(l);
                    else
                        l.swallowFromServer = true;
                }
            }
        }
        // Closed links are removed only after the round, because the poll entries are matched to
        // links by position.
        std::vector<Link> open;
        for (const Link& l : links)
            if (l.client >= 0) open.push_back(l);
        links.swap(open);
    }
    for (Link& l : links) closeLink(l);
}

}  // namespace qu::test
