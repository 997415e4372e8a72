/*
 * Turns the arguments of the two commands into calls of backupDatabase and restoreDatabase, and
 * the outcome into a message and an exit code. Each command checks the argument count and then for
 * empty names, does its work in a try block that hands exceptions to failure(), and reports the
 * absolute paths on stdout only after success.
 */
#include "tools/backup_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <exception>

#include "data/backup.h"

namespace qu::tool {

namespace {

QString argument(const char* arg) { return QString::fromLocal8Bit(arg); }

QString databaseIn(const QString& dir) { return QDir(dir).filePath(QStringLiteral("db/db.mdb")); }

std::string shown(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdString();
}

int usageError(const char* problem, const char* usage)
{
    // `usage` is printed as it stands, so it has to bring its own final newline.
    std::fprintf(stderr, "quenlow-db: %s\n%s", problem, usage);
    return 2;
}

int failure(const std::exception& e)
{
    std::fprintf(stderr, "quenlow-db: %s\n", e.what());
    return 1;
}

}  // namespace

int backupCommand(int argc, char** args, const char* usage)
{
    if (argc < 1) return usageError("缺少备份文件名 (missing backup file name)", usage);
    if (argc > 2) return usageError("参数太多 (too many arguments)", usage);
    const QString dir = argc == 2 ? argument(args[0]) : QStringLiteral(".");
    // FILE is the last argument here: alone it is args[0], after DIR it is args[1].
    const QString file = argument(args[argc - 1]);
    if (dir.isEmpty() || file.isEmpty()) return usageError("名称为空 (empty name)", usage);
    try {
        backupDatabase(databaseIn(dir), file);
    } catch (const std::exception& e) {
        return failure(e);
    }
    std::printf("已备份 (backed up): %s -> %s\n", shown(databaseIn(dir)).c_str(), shown(file).c_str());
    return 0;
}

int restoreCommand(int argc, char** args, const char* usage)
{
    if (argc < 1) return usageError("缺少备份文件名 (missing backup file name)", usage);
    if (argc > 2) return usageError("参数太多 (too many arguments)", usage);
    const QString file = argument(args[0]);
    const QString dir = argc == 2 ? argument(args[1]) : QStringLiteral(".");
    // QDir takes an empty path as the current folder, so an empty DIR is refused instead of
    // silently meaning ".".
    if (dir.isEmpty() || file.isEmpty()) return usageError("名称为空 (empty name)", usage);
    QString kept;
    try {
        kept = restoreDatabase(file, databaseIn(dir));
    } catch (const std::exception& e) {
        return failure(e);
    }
    std::printf("已恢复 (restored): %s -> %s\n", shown(file).c_str(), shown(databaseIn(dir)).c_str());
    // An empty `kept` means there is no old file to report.
    if (!kept.isEmpty()) std::printf("原文件保留为 (old file kept as): %s\n", shown(kept).c_str());
    return 0;
}

}  // namespace qu::tool
