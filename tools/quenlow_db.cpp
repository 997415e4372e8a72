// quenlow-db: creates the wage database that the program opens, empty (init)
// or with demo data (demo), as the file db/db.mdb or on a PostgreSQL server,
// and copies a database between a file and a server. The program itself
// never creates a database.
//
//   quenlow-db init [DIR]                DIR/db/db.mdb with the three tables
//   quenlow-db demo [DIR]                the same, filled with demo data
//   quenlow-db init --server CONNINFO    the three tables in an empty server database
//   quenlow-db demo --server CONNINFO    the same, filled with demo data
//   quenlow-db copy FROM TO              all rows from one database into an empty one
//   quenlow-db backup [DIR] FILE, quenlow-db restore FILE [DIR]
//   quenlow-db import TABLE FILE [DIR | --server CONNINFO] [--skip-bad] [--update] [--sheet NAME]
//
// Exit codes: 0 done, 1 failure (the file exists or cannot be made, the
// server refuses, the target is not empty, the check after a copy fails,
// an import with refused rows and no --skip-bad), 2 wrong usage.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "data/db_copy.h"
#include "data/importer.h"
#include "data/pg_store.h"
#include "data/schema.h"
#include "tools/backup_commands.h"
#include "tools/demo_data.h"

namespace {

// Printed to stdout by the help command and appended to stderr by usageError. It is also handed to
// backupCommand and restoreCommand, so a change to the wording shows in every one of those places.
const char kUsage[] =
    "用法 / usage:\n"
    "  quenlow-db init [DIR]   在 DIR/db/db.mdb 建立空的工资数据库（DIR 默认为当前文件夹）\n"
    "                          create an empty wage database DIR/db/db.mdb (DIR defaults to .)\n"
    "  quenlow-db demo [DIR]   同上，并填入演示数据（员工、型号单价、近三个月的计件记录）\n"
    "                          the same, filled with demo data (employees, prices, three months of records)\n"
    "  quenlow-db init --server CONNINFO\n"
    "  quenlow-db demo --server CONNINFO\n"
    "                          在数据库服务器上已有的空数据库中建表（并填入演示数据）\n"
    "                          create (and fill) the three tables in an existing, empty server database\n"
    "  quenlow-db backup [DIR] FILE   把 DIR/db/db.mdb 备份到 FILE（程序运行时也可以）\n"
    "                          a consistent copy of DIR/db/db.mdb in FILE, also while the program runs\n"
    "  quenlow-db restore FILE [DIR]  用备份 FILE 恢复 DIR/db/db.mdb，原文件改名保留在旁边\n"
    "                          put backup FILE in place of DIR/db/db.mdb, keeping the old file beside it\n"
    "  quenlow-db copy FROM TO 把全部记录从一个数据库复制到另一个空数据库，并核对行数和金额合计\n"
    "                          copy every row into an empty database, then check row counts and money totals\n"
    "  quenlow-db import 单价表|员工表|信息表 FILE [DIR|--server CONNINFO] [--skip-bad] [--update] [--sheet 表名]\n"
    "                          从 .xlsx、.xls、.csv 或 Access .mdb 文件导入；有被拒绝的行时什么也不写，\n"
    "                          除非给出 --skip-bad（只导入合格的行）；--update 用文件中的值修改已有的单价或员工\n"
    "                          import from .xlsx, .xls, .csv or an Access .mdb; with refused rows nothing is written\n"
    "                          unless --skip-bad (then only the good rows); --update changes existing prices or employees\n"
    "FROM、TO 为数据库文件（db.mdb，或含 db/db.mdb 的文件夹）或服务器连接字符串\n"
    "FROM and TO are a database file (db.mdb, or a folder holding db/db.mdb) or a server connection string\n"
    "（如 \"host=服务器 dbname=quenlow user=会计\" 或 postgresql://会计@服务器/quenlow）。\n"
    "密码写在密码文件 ~/.pgpass（或 PGPASSFILE 指定的文件）中，不写在连接字符串里。\n"
    "Passwords go in the password file ~/.pgpass (or PGPASSFILE), never in the connection string.\n"
    "init、demo 和 copy 不会覆盖已有的数据库文件。 init, demo and copy never overwrite an existing database file.\n";

// Prints the problem followed by the whole usage text and returns exit code 2, so a caller can
// leave with "return usageError(...)". Meant for command lines that cannot be understood; work
// that was understood but did not succeed goes through failure() and exits with 1.
int usageError(const char* problem)
{
    std::fprintf(stderr, "quenlow-db: %s\n%s", problem, kUsage);
    return 2;
}

int failure(const std::string& message)
{
    std::fprintf(stderr, "quenlow-db: %s\n", message.c_str());
    return 1;
}

// A libpq connection string (keyword=value or a URI) names a server;
// anything else is a database file.
bool isServer(const std::string& arg)
{
    // rfind with start position 0 is a starts-with test. "host=db dbname=quenlow" counts as a
    // server through its equals signs, while "data/db.mdb" matches none of the three tests and is
    // a file.
    return arg.rfind("postgresql://", 0) == 0 || arg.rfind("postgres://", 0) == 0 || arg.find('=') != std::string::npos;
}

// A file argument: a folder stands for its db/db.mdb.
QString filePath(const std::string& arg)
{
    // Arguments arrive in the platform's local 8-bit encoding, so they are decoded that way before
    // Qt handles the path.
    const QString p = QString::fromLocal8Bit(arg.c_str());
    // Only a folder that already exists is extended: with an existing folder "work" the result is
    // work/db/db.mdb. A path that does not exist yet is not a folder and is kept as the file name
    // itself.
    return QFileInfo(p).isDir() ? QDir(p).filePath(QStringLiteral("db/db.mdb")) : p;
}

// For messages only; files are opened by the path as given. Making it absolute tells the user
// which folder a relative argument or the default "." led to, and it works for paths that do not
// exist.
QString shownPath(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

// Opens a server database as a copy target: its three tables are made
// when it has none of them.
std::unique_ptr<qu::Store> openServerTarget(const std::string& conninfo)
{
    {
        // The probe only looks for tables, a table counting as present when it has at least one
        // column. It is dropped before the schema is created, and the caller gets a store opened
        // afterwards.
        auto probe = qu::openPgStore(conninfo);
        bool any = false;
        // Once one table is found the short circuit skips the remaining lookups. A single existing
        // table is therefore enough to leave the server's schema untouched.
        for (const qu::schema::TableDef& t : qu::schema::tables()) any = any || !probe->tableColumns(t.name).empty();
        if (!any) {
            probe.reset();
            qu::createPgSchema(conninfo);
        }
    }
    return qu::openPgStore(conninfo);
}

void removeFileSet(const QString& path)
{
    // SQLite may keep a write-ahead log, a shared-memory file or a rollback journal beside a
    // database, so those names go too. QFile::remove just returns false for a name that does not
    // exist, and that result is ignored.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + QString::fromLatin1(suffix));
}

void printSummary(const qu::demo::DemoSummary& summary)
{
    std::printf("员工 %d 人，型号 %d 个（工序单价 %d 条），计件记录 %lld 条（%s 至 %s）\n", summary.employees,
                summary.models, summary.priceRows, static_cast<long long>(summary.records), summary.firstDate.c_str(),
                summary.lastDate.c_str());
}

void printTotals(const qu::WageTotals& totals)
{
    std::printf("已核对 (checked): %s\n", qu::describeTotals(totals).c_str());
}

int copyCommand(const std::string& from, const std::string& to)
{
    // Declared outside the try block so that the handler can close the target before its files are
    // deleted.
    std::unique_ptr<qu::Store> source, target;
    QString createdFile;  // a target file this command made, removed on failure
    try {
        // The source is opened before the target is touched, so an exception here leaves neither a
        // new file nor new server tables.
        source = isServer(from) ? qu::openPgStore(from) : qu::openSqliteStore(filePath(from).toStdString());
        if (isServer(to)) {
            target = openServerTarget(to);
        } else {
            const QString path = filePath(to);
            if (!QFileInfo::exists(path)) {
                std::string error;
                // Makes the tables without demo data. Returning here needs no cleanup, because
                // createdFile is still empty and createDatabaseFile leaves nothing behind when it
                // fails.
                if (!qu::demo::createDatabaseFile(path.toStdString(), false, &error)) return failure(error);
                // Set only after this command has made the file itself. A target that existed
                // beforehand is never recorded, so a failed copy cannot delete it.
                createdFile = path;
            }
            target = qu::openSqliteStore(path.toStdString());
        }
        const qu::WageTotals totals = qu::copyWageTables(*source, *target);
        std::printf("已复制 (copied): %s -> %s\n",
                    isServer(from) ? qu::describeConnection(from).c_str() : shownPath(filePath(from)).toStdString().c_str(),
                    isServer(to) ? qu::describeConnection(to).c_str() : shownPath(filePath(to)).toStdString().c_str());
        printTotals(totals);
        return 0;
    } catch (const std::exception& e) {
        // Closes the database before removing its files; an open connection could hold them or
        // still write to them.
        target.reset();
        if (!createdFile.isEmpty()) removeFileSet(createdFile);
        return failure(e.what());
    }
}

// With init only the tables are created. With demo the order matters: build the data in a
// temporary file, make sure the server has none of the tables, create them, then copy.
int serverCommand(bool demo, const std::string& conninfo)
{
    try {
        if (!demo) {
            qu::createPgSchema(conninfo);
            std::printf("已建表 (tables created): %s\n", qu::describeConnection(conninfo).c_str());
            return 0;
        }
        // The demo data is made as a file first, then copied with the same
        // check as any copy.
        QTemporaryDir tmp;
        // The temporary folder is deleted when tmp goes out of scope. The source store is declared
        // later and so destroyed earlier, which closes the file before its folder is removed.
        const QString path = tmp.filePath(QStringLiteral("db.mdb"));
        std::string error;
        qu::demo::DemoSummary summary;
        if (!qu::demo::createDatabaseFile(path.toStdString(), true, &error, nullptr, &summary)) return failure(error);
        auto source = qu::openSqliteStore(path.toStdString());
        {
            // Stricter than openServerTarget: one existing table is enough to refuse, even an
            // empty one. The check comes before createPgSchema so that a refusal changes nothing
            // on the server, and the block ends the probe first.
            auto probe = qu::openPgStore(conninfo);
            for (const qu::schema::TableDef& t : qu::schema::tables())
                if (!probe->tableColumns(t.name).empty())
                    return failure(qu::describeConnection(conninfo) + " 中已有表“" + t.name + "”，不会覆盖");
        }
        qu::createPgSchema(conninfo);
        auto target = qu::openPgStore(conninfo);
        const qu::WageTotals totals = qu::copyWageTables(*source, *target);
        std::printf("已建表并填入演示数据 (tables created and filled): %s\n", qu::describeConnection(conninfo).c_str());
        printSummary(summary);
        printTotals(totals);
        return 0;
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

// Receives the arguments after the word "import". Options may stand anywhere among the plain
// arguments, which are collected in order as table, file and optional folder.
int importCommand(int argc, char** argv)
{
    std::vector<std::string> plain;
    bool skipBad = false, update = false;
    std::string server, sheet;
    bool hasServer = false, hasSheet = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--skip-bad") skipBad = true;
        else if (a == "--update") update = true;
        else if (a == "--server" || a == "--sheet") {
            // The next argument is taken as the value whatever it looks like, and ++i keeps the
            // loop from reading it again. A trailing "--sheet" without a value ends with exit code
            // 2.
            if (i + 1 >= argc) return usageError((a + " 需要一个参数 (takes one argument)").c_str());
            (a == "--server" ? server : sheet) = argv[++i];
            (a == "--server" ? hasServer : hasSheet) = true;
        } else if (a.rfind("--", 0) == 0) return usageError(("未知选项 (unknown option) " + a).c_str());
        else plain.push_back(a);
    }
    // A folder and --server both name the destination, so they exclude each other: "单价表 p.xlsx
    // work" is accepted, but not with --server added.
    if (plain.size() < 2 || plain.size() > 3 || (hasServer && plain.size() == 3))
        return usageError("import 需要表名和文件名 (import takes TABLE FILE [DIR])");
    const std::string& table = plain[0];
    const std::vector<std::string>& tables = qu::importTables();
    if (std::find(tables.begin(), tables.end(), table) == tables.end())
        return usageError("表名应为 单价表、员工表 或 信息表 (TABLE is 单价表, 员工表 or 信息表)");
    try {
        std::unique_ptr<qu::Store> store;
        if (hasServer) {
            store = qu::openPgStore(server);
        } else {
            const QString path = QDir(QString::fromLocal8Bit(plain.size() == 3 ? plain[2].c_str() : "."))
                                     .filePath(QStringLiteral("db/db.mdb"));
            // Tested before opening so that a wrong folder gives a message pointing to init.
            if (!QFileInfo::exists(path))
                return failure("找不到数据库 " + shownPath(path).toStdString() + "（先用 quenlow-db init 建立）");
            store = qu::openSqliteStore(path.toStdString());
        }
        store->startWriting();
        qu::Importer importer(*store, plain[1], table);
        if (hasSheet) {
            const auto& names = importer.sheets();
            const auto it = std::find(names.begin(), names.end(), sheet);
            if (it == names.end()) return failure("文件中没有工作表或数据表“" + sheet + "”");
            // The importer takes a sheet by its position in sheets(), so the iterator is turned
            // into an index.
            importer.chooseSheet(int(it - names.begin()));
        }
        importer.setUpdateExisting(update);
        // The sheet and the update choice have to be set before this call, since the counts and
        // refusals read below are its results.
        importer.check();
        const qu::ImportCounts& c = importer.counts();
        for (const qu::CheckedRow& r : importer.refusals())
            std::fprintf(stderr, "第 %lld 行被拒绝 (row refused): %s\n", static_cast<long long>(r.number), r.reason.c_str());
        std::printf("检查 (checked): 新增 %lld，更新 %lld，已有相同 %lld，已有跳过 %lld，拒绝 %lld\n",
                    static_cast<long long>(c.add), static_cast<long long>(c.update), static_cast<long long>(c.same),
                    static_cast<long long>(c.skip), static_cast<long long>(c.refused));
        // Refused rows are listed on stderr in either case; this decides whether they stop the
        // import. With 98 good rows and 2 refused, the command exits with 1 before write() unless
        // --skip-bad is given, and then goes on with the good rows.
        if (c.refused > 0 && !skipBad)
            return failure("有 " + std::to_string(c.refused) +
                           " 行被拒绝，没有写入任何内容；改正文件，或用 --skip-bad 只导入合格的行\n"
                           "rows were refused and nothing was written; fix the file or pass --skip-bad");
        const qu::ImportCounts done = importer.write(skipBad);
        std::printf("已导入到%s (imported): 新增 %lld 行，更新 %lld 行\n", table.c_str(),
                    static_cast<long long>(done.add), static_cast<long long>(done.update));
        return 0;
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

}  // namespace

// Picks the command by its first word and returns the exit code of its handler. The handlers for
// backup, restore and import get the arguments after that word; init and demo on a file are
// carried out here at the end.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);  // for the temporary folders and file names
    if (argc < 2) return usageError("缺少命令 (missing command)");
    const std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "backup") return qu::tool::backupCommand(argc - 2, argv + 2, kUsage);
    if (command == "restore") return qu::tool::restoreCommand(argc - 2, argv + 2, kUsage);
    if (command == "import") return importCommand(argc - 2, argv + 2);
    if (command == "copy") {
        if (argc != 4) return usageError("copy 需要 FROM 和 TO 两个参数 (copy takes FROM and TO)");
        return copyCommand(argv[2], argv[3]);
    }
    if (command != "init" && command != "demo") return usageError("未知命令 (unknown command)");
    // Recognised only directly after init or demo, and exactly one connection string must follow,
    // which makes argc 4.
    if (argc >= 3 && std::string(argv[2]) == "--server") {
        if (argc != 4) return usageError("--server 需要一个连接字符串 (--server takes one connection string)");
        return serverCommand(command == "demo", argv[3]);
    }
    if (argc > 3) return usageError("参数太多 (too many arguments)");

    QString dir = QStringLiteral(".");
    if (argc == 3) {
        dir = QString::fromLocal8Bit(argv[2]);
        // Qt treats an empty path as the current folder, so an empty argument, such as an unset
        // shell variable in quotes, would otherwise create the database there unnoticed.
        if (dir.isEmpty()) return usageError("文件夹名为空 (empty folder name)");
    }
    const QString path = QDir(dir).filePath(QStringLiteral("db/db.mdb"));

    std::string error;
    qu::demo::DemoSummary summary;
    if (!qu::demo::createDatabaseFile(path.toStdString(), command == "demo", &error, nullptr, &summary))
        return failure(error);
    std::printf("已建立数据库 (database created): %s\n", shownPath(path).toStdString().c_str());
    // For init the summary keeps its zero defaults, so it is printed for demo only.
    if (command == "demo") printSummary(summary);
    return 0;
}
