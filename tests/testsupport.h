// Shared test fixtures: a temporary wage database on disk, and a second,
// independent connection to check what was really stored.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace qu::test {

// A temporary folder holding db/db.mdb with the three tables (empty).
class TempDb {
public:
    TempDb();
    ~TempDb();
    QString dir() const { return tmp_.path(); }
    QString path() const { return tmp_.path() + "/db/db.mdb"; }
    // Runs statements on a separate connection (setup and checks).
    void exec(const std::string& sql);
    // All rows of a query, each row's cells joined by '|' (null as "NULL").
    QStringList rows(const std::string& sql);
    QString scalar(const std::string& sql);

private:
    QTemporaryDir tmp_;
    sqlite3* db_ = nullptr;
};

}  // namespace qu::test
