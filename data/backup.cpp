#include "data/backup.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <cstdio>
#include <string>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif
#include <vector>

#include "data/db_copy.h"
#include "data/day_totals.h"
#include "data/dialect.h"
#include "data/schema.h"
#include "data/store.h"
#include "data/unit2.h"
#include "data/value.h"

namespace qu {

namespace {

constexpr int kBusyTimeoutMs = 10000;

[[noreturn]] void fail(const QString& text) { throw DatabaseError(text.toUtf8().toStdString()); }

QString native(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

// SQLite's reason, a full disk or a failed read or write in plain words.
QString sqliteMessage(sqlite3* db, int rc)
{
    const std::string disk = sqliteDiskReason(db ? sqlite3_errcode(db) : rc);
    if (!disk.empty()) return QString::fromStdString(disk);
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// One SQLite connection, closed when it goes.
class Connection {
public:
    Connection(const QString& path, int flags)
    {
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = sqliteMessage(db_, rc);
            sqlite3_close(db_);
            db_ = nullptr;
            fail(QStringLiteral("无法打开数据库文件 %1：%2").arg(native(path), msg));
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* get() const { return db_; }

    // The first column of the first row of `sql` as text; fails naming
    // `what` when the statement cannot run.
    QString scalar(const char* sql, const QString& what)
    {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
        QString out;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE) {
                rc = SQLITE_OK;
            }
        }
        const QString msg = sqliteMessage(db_, rc);
        const bool notDb = (sqlite3_errcode(db_) & 0xff) == SQLITE_NOTADB;
        sqlite3_finalize(st);
        if (rc != SQLITE_OK) fail(notDb ? what + QStringLiteral("：不是数据库文件") : what + QStringLiteral("：") + msg);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// A new empty file beside `target` for the copy; removed again unless kept.
class TempBeside {
public:
    explicit TempBeside(const QString& target)
    {
        const QFileInfo info(target);
        QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
        file.setAutoRemove(false);
        if (!file.open())
            fail(QStringLiteral("无法在 %1 中建立文件：%2").arg(native(info.absolutePath()), file.errorString()));
        path_ = file.fileName();
    }
    ~TempBeside()
    {
        if (keep_) return;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path_ + QLatin1String(suffix));
    }
    const QString& path() const { return path_; }
    void keep() { keep_ = true; }

private:
    QString path_;
    bool keep_ = false;
};

// Copies database `source` into the empty file `dest` in one backup step:
// the whole copy is read under one read transaction, so it is one
// consistent state even while other connections write.
void copyDatabase(const QString& source, const QString& dest)
{
    if (!QFileInfo(source).isFile()) fail(QStringLiteral("找不到数据库文件 %1").arg(native(source)));
    Connection from(source, SQLITE_OPEN_READONLY);
    from.scalar("SELECT count(*) FROM sqlite_master", QStringLiteral("无法读取 %1").arg(native(source)));
    Connection to(dest, SQLITE_OPEN_READWRITE);
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!backup) fail(QStringLiteral("无法复制数据库：%1").arg(sqliteMessage(to.get(), 0)));
    int rc;
    int waited = 0;
    while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (waited >= kBusyTimeoutMs) break;
        QThread::msleep(20);
        waited += 20;
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        const bool notDb = (sqlite3_errcode(from.get()) & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_NOTADB;
        fail(notDb ? QStringLiteral("%1 不是数据库文件").arg(native(source))
                   : QStringLiteral("复制数据库 %1 失败：%2").arg(native(source), sqliteMessage(nullptr, rc)));
    }
}

// The copy must be the wage database and intact; then it gets the journal
// mode it is to keep ("delete": one file; "wal": as the program uses it).
void checkCopy(const QString& copy, const QString& shownName, const char* journalMode)
{
    {
        const auto store = openSqliteStore(copy.toStdString());
        checkWageTables(*store, shownName);
    }
    Connection db(copy, SQLITE_OPEN_READWRITE);
    const QString integrity = db.scalar("PRAGMA integrity_check", QStringLiteral("检查 %1 失败").arg(shownName));
    if (integrity != QLatin1String("ok"))
        fail(QStringLiteral("数据库文件 %1 已损坏：%2").arg(shownName, integrity));
    const QString sql = QStringLiteral("PRAGMA journal_mode=%1").arg(QLatin1String(journalMode));
    const QString mode = db.scalar(sql.toUtf8().constData(), QStringLiteral("设置 %1 失败").arg(shownName));
    if (mode != QLatin1String(journalMode)) fail(QStringLiteral("无法设置 %1 的日志方式").arg(shownName));
}

// Gives the file `to` the access mode of `from` (a database in a shared
// folder stays readable for the others after a backup or a restore), or
// without `from` the mode of a new file. A temporary file starts with
// the owner's access only.
void takeMode(const QString& from, const QString& to)
{
#ifndef Q_OS_WIN
    mode_t mode;
    struct stat st;
    if (!from.isEmpty() && ::stat(QFile::encodeName(from).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::chmod(QFile::encodeName(to).constData(), mode) != 0)
        fail(QStringLiteral("无法设置文件 %1 的访问权限").arg(native(to)));
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
}

// Renames `from` to `to`, replacing `to` when it exists.
void replaceFile(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    QFile::remove(to);
    const bool ok = QFile::rename(from, to);
#else
    const bool ok = std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
    if (!ok) fail(QStringLiteral("无法把文件放到 %1").arg(native(to)));
}

}  // namespace

QString defaultBackupName(const QDateTime& when)
{
    return QStringLiteral("工资数据备份-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".mdb");
}

void backupDatabase(const QString& source, const QString& target)
{
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
        fail(QStringLiteral("备份文件不能是数据库文件本身"));
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        fail(QStringLiteral("文件夹 %1 不存在").arg(native(QFileInfo(target).absolutePath())));
    TempBeside temp(target);
    copyDatabase(source, temp.path());
    checkCopy(temp.path(), native(source), "delete");
    takeMode(source, temp.path());
    replaceFile(temp.path(), target);
    temp.keep();
}

void createWageSchema(sqlite3* db)
{
    std::vector<std::string> statements;
    for (const schema::TableDef& t : schema::tables()) statements.push_back(schema::createStatement(t));
    statements.push_back(schema::createStatement(schema::historyTable()));
    for (const std::string& index : schema::historyIndexes(false)) statements.push_back(index);
    statements.push_back("PRAGMA user_version = " + std::to_string(schema::kFormatVersion));
    // The indexes that serve the month's range of 日期, one row's detail
    // and the month's summary.
    for (const std::string* index :
         {&sqliteDialect().dateIndex, &sqliteDialect().nameIndex, &sqliteDialect().summaryIndex})
        statements.push_back(*index);
    // The day totals the month summary reads, empty as the table is, and
    // the triggers that mark the days other programs change.
    for (const dayTotals::Object& o : dayTotals::objects()) statements.push_back(o.sql);
    for (const std::string& sql : statements) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString msg = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
            sqlite3_free(error);
            fail(QStringLiteral("无法建立数据表：") + msg);
        }
    }
}

void backupStoreToFile(Store& from, const QString& target)
{
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        fail(QStringLiteral("文件夹 %1 不存在").arg(native(QFileInfo(target).absolutePath())));
    TempBeside temp(target);
    {
        Connection db(temp.path(), SQLITE_OPEN_READWRITE);
        createWageSchema(db.get());
    }
    {
        const auto file = openSqliteStore(temp.path().toStdString());
        copyWageTables(from, *file);
    }
    checkCopy(temp.path(), native(target), "delete");
    takeMode(QString(), temp.path());
    replaceFile(temp.path(), target);
    temp.keep();
}

void backupOpenDatabase(Store& store, const QString& target)
{
    const std::string file = store.databaseFile();
    if (!file.empty())
        backupDatabase(QString::fromStdString(file), target);
    else
        backupStoreToFile(store, target);
}

QString restoreDatabase(const QString& backup, const QString& target)
{
    const QFileInfo targetInfo(target);
    if (targetInfo.absoluteFilePath() == QFileInfo(backup).absoluteFilePath())
        fail(QStringLiteral("备份文件就是数据库文件本身"));
    if (!QDir().mkpath(targetInfo.absolutePath()))
        fail(QStringLiteral("无法建立文件夹 %1").arg(native(targetInfo.absolutePath())));
    TempBeside temp(target);
    copyDatabase(backup, temp.path());
    checkCopy(temp.path(), native(backup), "wal");
    // The restored file is used as the database was: its mode, or the
    // backup's where there was none.
    takeMode(targetInfo.exists() ? target : backup, temp.path());

    if (!targetInfo.exists()) {
        replaceFile(temp.path(), target);
        temp.keep();
        return QString();
    }
    // The old file must be in no one's use: leaving write-ahead-log mode
    // needs the only connection, and folds the log into the file, so that
    // no log of the old file is left beside the new one. The exclusive lock
    // keeps other programs out until the files are swapped. An old file
    // that is no intact database (what a restore is often for) is simply
    // put aside.
    Connection old(target, SQLITE_OPEN_READWRITE);
    sqlite3_busy_timeout(old.get(), 2000);
    bool inUse = false;
    try {
        old.scalar("PRAGMA wal_checkpoint(TRUNCATE)", QString());
        inUse = old.scalar("PRAGMA journal_mode=DELETE", QString()) != QLatin1String("delete");
        if (!inUse) old.scalar("BEGIN EXCLUSIVE", QString());
    } catch (const DatabaseError&) {
        const int code = sqlite3_errcode(old.get()) & 0xff;
        inUse = code != SQLITE_NOTADB && code != SQLITE_CORRUPT;
    }
    if (inUse) fail(QStringLiteral("数据库文件 %1 正被其他程序使用，请先关闭所有计件工资程序").arg(native(target)));
    const QString keptBase = targetInfo.absoluteFilePath() + QStringLiteral(".恢复前-") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = keptBase;
    for (int n = 2; QFileInfo::exists(kept); ++n) kept = keptBase + QStringLiteral("~%1").arg(n);
    if (!QFile::rename(target, kept)) fail(QStringLiteral("无法改名 %1").arg(native(target)));
    // A log left beside a damaged file goes with it, never to the new file.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (QFileInfo::exists(target + QLatin1String(suffix)))
            QFile::rename(target + QLatin1String(suffix), kept + QLatin1String(suffix));
    }
    try {
        replaceFile(temp.path(), target);
    } catch (...) {
        QFile::rename(kept, target);
        throw;
    }
    temp.keep();
    return kept;
}

}  // namespace qu
