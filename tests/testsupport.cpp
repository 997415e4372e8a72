#include "tests/testsupport.h"

#include <sqlite3.h>

#include <QDir>
#include <stdexcept>

#include "data/schema.h"

namespace qu::test {

TempDb::TempDb()
{
    QDir(tmp_.path()).mkpath("db");
    const std::string p = path().toStdString();
    if (sqlite3_open(p.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot create test database");
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    for (const auto& t : schema::tables()) exec(schema::createStatement(t));
}

TempDb::~TempDb() { sqlite3_close(db_); }

void TempDb::exec(const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error(msg + " in: " + sql);
    }
}

QStringList TempDb::rows(const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            if (sqlite3_column_type(st, i) == SQLITE_NULL) cells << "NULL";
            else cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        }
        out << cells.join('|');
    }
    sqlite3_finalize(st);
    return out;
}

QString TempDb::scalar(const std::string& sql)
{
    const QStringList r = rows(sql);
    return r.isEmpty() ? QString() : r.first();
}

}  // namespace qu::test
