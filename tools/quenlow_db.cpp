// quenlow-db: creates the wage database db/db.mdb that the program opens,
// empty (init) or with demo data (demo). The program itself never creates
// the file.
//
//   quenlow-db init [DIR]    DIR/db/db.mdb with the three tables
//   quenlow-db demo [DIR]    the same, filled with demo data
//   quenlow-db backup [DIR] FILE, quenlow-db restore FILE [DIR]
//
// Exit codes: 0 done, 1 failure (the file exists or cannot be made),
// 2 wrong usage.

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <string>

#include "tools/backup_commands.h"
#include "tools/demo_data.h"

namespace {

const char kUsage[] =
    "用法 / usage:\n"
    "  quenlow-db init [DIR]   在 DIR/db/db.mdb 建立空的工资数据库（DIR 默认为当前文件夹）\n"
    "                          create an empty wage database DIR/db/db.mdb (DIR defaults to .)\n"
    "  quenlow-db demo [DIR]   同上，并填入演示数据（员工、型号单价、近三个月的计件记录）\n"
    "                          the same, filled with demo data (employees, prices, three months of records)\n"
    "  quenlow-db backup [DIR] FILE   把 DIR/db/db.mdb 备份到 FILE（程序运行时也可以）\n"
    "                          a consistent copy of DIR/db/db.mdb in FILE, also while the program runs\n"
    "  quenlow-db restore FILE [DIR]  用备份 FILE 恢复 DIR/db/db.mdb，原文件改名保留在旁边\n"
    "                          put backup FILE in place of DIR/db/db.mdb, keeping the old file beside it\n"
    "init 和 demo 不会覆盖已有的数据库文件。 init and demo never overwrite an existing database file.\n";

int usageError(const char* problem)
{
    std::fprintf(stderr, "quenlow-db: %s\n%s", problem, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usageError("缺少命令 (missing command)");
    const std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "backup") return qu::tool::backupCommand(argc - 2, argv + 2, kUsage);
    if (command == "restore") return qu::tool::restoreCommand(argc - 2, argv + 2, kUsage);
    if (command != "init" && command != "demo") return usageError("未知命令 (unknown command)");
    if (argc > 3) return usageError("参数太多 (too many arguments)");

    QString dir = QStringLiteral(".");
    if (argc == 3) {
        dir = QString::fromLocal8Bit(argv[2]);
        if (dir.isEmpty()) return usageError("文件夹名为空 (empty folder name)");
    }
    const QString path = QDir(dir).filePath(QStringLiteral("db/db.mdb"));

    std::string error;
    qu::demo::DemoSummary summary;
    if (!qu::demo::createDatabaseFile(path.toStdString(), command == "demo", &error, nullptr, &summary)) {
        std::fprintf(stderr, "quenlow-db: %s\n", error.c_str());
        return 1;
    }
    const std::string shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdString();
    std::printf("已建立数据库 (database created): %s\n", shown.c_str());
    if (command == "demo")
        std::printf("员工 %d 人，型号 %d 个（工序单价 %d 条），计件记录 %lld 条（%s 至 %s）\n", summary.employees,
                    summary.models, summary.priceRows, static_cast<long long>(summary.records),
                    summary.firstDate.c_str(), summary.lastDate.c_str());
    return 0;
}
