#include "tests/pgtestsupport.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "data/pg_store.h"
#include "data/schema.h"

namespace qu::test {

namespace {

// One statement on `conn`; throws with the server's message.
PGresult* execOrThrow(PGconn* conn, const std::string& sql)
{
    PGresult* r = PQexec(conn, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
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
        std::string msg = std::string("test server: ") + PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error(msg);
    }
    PQsetClientEncoding(c, "UTF8");
    return c;
}

std::string unquote(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
    return v.toStdString();
}

}  // namespace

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

QStringList describeTables(Store& store)
{
    QStringList out;
    for (const schema::TableDef& t : schema::tables()) {
        out << QString::fromUtf8(t.name);
        out << describe(*store.query(store.dialect().allRows(t.name), {}));
    }
    return out;
}

const PgServer& pgServer()
{
    static const PgServer server = [] {
        PgServer s;
        QFile f(QString::fromLocal8Bit(qgetenv("QUENLOW_PG_STATE")));
        if (f.fileName().isEmpty() || !f.open(QIODevice::ReadOnly)) return s;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
            const int eq = line.indexOf('=');
            if (eq < 0) continue;
            const QString key = line.left(eq);
            const std::string value = unquote(line.mid(eq + 1));
            if (key == "PGTEST_SOCKET") s.socketDir = value;
            else if (key == "PGTEST_PORT") s.port = value;
            else if (key == "PGTEST_CONNINFO") s.superConninfo = value;
            else if (key == "PGTEST_PASSWORD_USER") s.passwordUser = value;
            else if (key == "PGTEST_PASSWORD") s.password = value;
        }
        s.available = !s.superConninfo.empty();
        return s;
    }();
    return server;
}

PgTempDb::PgTempDb(bool withSchema)
{
    const PgServer& s = pgServer();
    if (!s.available)
        throw std::runtime_error("no test server: run the test through ctest (pg_server fixture), "
                                 "or set QUENLOW_PG_STATE");
    static std::atomic<int> counter{0};
    name_ = "t_" + QCoreApplication::applicationName().toStdString() + "_" +
            std::to_string(QCoreApplication::applicationPid()) + "_" + std::to_string(++counter);
    // Unquoted in the statements below, so in the lower case the server folds names to.
    for (char& c : name_)
        c = std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c))) : '_';
    PGconn* super = connectOrThrow(s.superConninfo);
    try {
        PQclear(execOrThrow(super, "SET client_min_messages = warning"));
        PQclear(execOrThrow(super, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"));
        PQclear(execOrThrow(super, "CREATE DATABASE " + name_ + " TEMPLATE template0 ENCODING 'UTF8'"));
        PQclear(execOrThrow(super, "GRANT ALL ON DATABASE " + name_ + " TO " + s.passwordUser));
    } catch (...) {
        PQfinish(super);
        throw;
    }
    PQfinish(super);
    conn_ = connectOrThrow(conninfo());
    PQclear(execOrThrow(conn_, "GRANT ALL ON SCHEMA public TO " + s.passwordUser));
    if (withSchema) {
        createPgSchema(conninfo());
        PQclear(execOrThrow(conn_, "GRANT ALL ON ALL TABLES IN SCHEMA public TO " + s.passwordUser));
    }
}

PgTempDb::~PgTempDb()
{
    if (conn_) PQfinish(conn_);
    if (name_.empty()) return;
    PGconn* super = PQconnectdb(pgServer().superConninfo.c_str());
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
        readOnlyRole_ = true;
        PQclear(execOrThrow(conn_, "GRANT CONNECT ON DATABASE " + name_ + " TO " + role));
        PQclear(execOrThrow(conn_, "GRANT USAGE ON SCHEMA public TO " + role));
        PQclear(execOrThrow(conn_, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role));
    }
    const PgServer& s = pgServer();
    return "host=" + s.socketDir + " port=" + s.port + " user=" + role + " dbname=" + name_;
}

OtherClientLock::OtherClientLock(const std::string& conninfo, const std::string& lockSql)
{
    conn_ = connectOrThrow(conninfo);
    try {
        PQclear(execOrThrow(conn_, "BEGIN"));
        PQclear(execOrThrow(conn_, lockSql));
    } catch (...) {
        PQfinish(conn_);
        throw;
    }
}

OtherClientLock::~OtherClientLock()
{
    if (releasing_) {
        while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    } else {
        PQclear(PQexec(conn_, "ROLLBACK"));
    }
    PQfinish(conn_);
}

void OtherClientLock::releaseAfter(int millis, const std::string& change)
{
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
        while (!PQisBusy(conn_)) {
            PGresult* r = PQgetResult(conn_);
            if (!r) return true;
            PQclear(r);
        }
        const qint64 left = waitMillis - t.elapsed();
        if (left <= 0) return false;
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        poll(&fd, 1, int(left));
    }
}

std::string PgTempDb::conninfo() const
{
    const PgServer& s = pgServer();
    return "host=" + s.socketDir + " port=" + s.port + " user=quenlow_test dbname=" + name_;
}

void PgTempDb::exec(const std::string& sql)
{
    try {
        PQclear(execOrThrow(conn_, sql));
    } catch (const std::exception& e) {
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

QString PgTempDb::scalar(const std::string& sql)
{
    const QStringList r = rows(sql);
    return r.isEmpty() ? QString() : r.first().section('|', 0, 0);
}

}  // namespace qu::test
