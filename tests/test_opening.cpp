// Opening the database file: every check reads only, so a refused file is
// left byte for byte as it was (and nothing is created beside it); an
// accepted file is switched to a write-ahead log with full sync, read back
// from the program's own connection, and a setting that does not take ends
// the start; a file that cannot be written opens for viewing only.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "data/dataset.h"
#include "data/schema.h"
#include "data/unit2.h"

using namespace qu;

namespace {

// A database file made by a plain connection in the default rollback
// journal mode, closed again, so that the folder holds only the file.
void makeFile(const QString& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    const QString message = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// The three tables as the database tool makes them.
std::string wageTables()
{
    std::string sql;
    for (const schema::TableDef& t : schema::tables()) sql += schema::createStatement(t) + ";";
    return sql;
}

// The three tables with their columns only: no types, no key column.
const char* const kByHand =
    "CREATE TABLE 单价表 (型号, 工序, 单价);"
    "CREATE TABLE 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注);"
    "CREATE TABLE 员工表 (姓名, 工号, 身份证号, 电话号码, 住址, 备注);";

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString refusal(const QString& path)
{
    try {
        TDataModule2 m(nullptr, path);
    } catch (const DatabaseError& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

QString scalar(Store& store, const char* sql)
{
    const auto snap = store.query(sql, {});
    return snap->rowCount() ? QString::fromStdString(snap->text(0, 0)) : QString();
}

// Runs `check` as an ordinary user: the root CI user may write any file,
// so there it runs in a child process that gave up root first. Returns
// its result (0 for success).
int asOrdinaryUser(const std::function<int()>& check)
{
    if (geteuid() != 0) return check();
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

}  // namespace

class TestOpening : public QObject {
    Q_OBJECT
private slots:
    void refusedFileStaysAsItWas_data();
    void refusedFileStaysAsItWas();
    void acceptedFileWritesDurably_data();
    void acceptedFileWritesDurably();
    void journalThatDoesNotTakeEndsTheStart();
    void readOnlyFileOpensForViewing_data();
    void readOnlyFileOpensForViewing();
};

void TestOpening::refusedFileStaysAsItWas_data()
{
    QTest::addColumn<QByteArray>("text");  // the file's bytes, when not made by SQL
    QTest::addColumn<QString>("sql");      // else the statements that make it
    QTest::addColumn<QString>("mentions");
    QTest::newRow("0 bytes") << QByteArray("") << QString() << "单价表";
    QTest::newRow("a text file") << QByteArray("piece-work wages, 2017\n").repeated(300) << QString()
                                 << "不是数据库";
    QTest::newRow("another program's database")
        << QByteArray() << "CREATE TABLE orders (id INTEGER PRIMARY KEY, total REAL); INSERT INTO orders VALUES (1, 2.5);"
        << "单价表";
    QTest::newRow("a table missing")
        << QByteArray() << QString::fromStdString(wageTables() + "DROP TABLE 员工表;") << "员工表";
    QTest::newRow("a column missing")
        << QByteArray() << QString::fromStdString(wageTables() + "ALTER TABLE 信息表 DROP COLUMN 金额;") << "金额";
    QTest::newRow("a table without rowid")
        << QByteArray()
        << QString::fromUtf8("CREATE TABLE 单价表 (型号, 工序, 单价);"
                             "CREATE TABLE 信息表 (日期 TEXT PRIMARY KEY, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) "
                             "WITHOUT ROWID;"
                             "CREATE TABLE 员工表 (姓名, 工号, 身份证号, 电话号码, 住址, 备注);")
        << "信息表”没有行号";
    // Triggers and views could fake a save or change other rows.
    QTest::newRow("a trigger that drops saves")
        << QByteArray()
        << QString::fromStdString(wageTables() + "CREATE TRIGGER 静默 BEFORE INSERT ON 信息表 BEGIN SELECT RAISE(IGNORE); END;")
        << "表“信息表”带有触发器“静默”";
    QTest::newRow("a trigger that changes other rows")
        << QByteArray()
        << QString::fromStdString(wageTables() + "CREATE TRIGGER 加人 AFTER UPDATE ON 员工表 BEGIN "
                                                 "INSERT INTO 员工表 (姓名) VALUES ('外人'); END;")
        << "表“员工表”带有触发器“加人”";
    QTest::newRow("a view in a table's place")
        << QByteArray()
        << QString::fromUtf8("CREATE TABLE 单价表 (型号, 工序, 单价);"
                             "CREATE TABLE 真信息 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注);"
                             "CREATE VIEW 信息表 AS SELECT * FROM 真信息;"
                             "CREATE TABLE 员工表 (姓名, 工号, 身份证号, 电话号码, 住址, 备注);")
        << "“信息表”是一个视图";
    QTest::newRow("from a newer program")
        << QByteArray() << QString::fromStdString(wageTables() + "PRAGMA user_version = " + std::to_string(schema::kFormatVersion + 1) + ";") << "更新版本";
}

void TestOpening::refusedFileStaysAsItWas()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, sql);
    QFETCH(QString, mentions);
    QTemporaryDir dir;
    const QString path = dir.filePath("db.mdb");
    if (sql.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    } else {
        makeFile(path, sql.toStdString());
    }
    const QByteArray before = contents(path);
    const QStringList entries = folderEntries(dir.path());
    QCOMPARE(entries, QStringList{"db.mdb"});

    const QString message = refusal(path);
    QVERIFY2(message.contains(mentions), qPrintable(message));
    QCOMPARE(DataModule2, nullptr);
    QCOMPARE(contents(path), before);
    QCOMPARE(folderEntries(dir.path()), entries);
}

void TestOpening::acceptedFileWritesDurably_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("the tool's tables") << QString::fromStdString(wageTables() + "PRAGMA user_version = 1;");
    QTest::newRow("made by hand, version 0") << QString::fromUtf8(kByHand);
}

void TestOpening::acceptedFileWritesDurably()
{
    QFETCH(QString, sql);
    QTemporaryDir dir;
    const QString path = dir.filePath("db.mdb");
    makeFile(path, sql.toStdString());
    TDataModule2 m(nullptr, path);
    Store& store = m.ADOConnection1->store();
    QVERIFY(!store.readOnly());
    // Read back on the program's own connection, where they apply.
    QCOMPARE(scalar(store, "PRAGMA journal_mode"), QStringLiteral("wal"));
    QCOMPARE(scalar(store, "PRAGMA synchronous"), QStringLiteral("2"));  // FULL
    // And a row can be added, changed and deleted.
    TADOQuery* prices = m.ADOQuery1_danjia;
    prices->Append();
    prices->FieldByName("型号").SetAsString("A");
    prices->FieldByName("单价").SetAsString("2.5");
    prices->Post();
    prices->Edit();
    prices->FieldByName("单价").SetAsString("3");
    prices->Post();
    QCOMPARE(scalar(store, "SELECT quote(单价) FROM 单价表"), QStringLiteral("3"));
    prices->Delete();
    QCOMPARE(scalar(store, "SELECT count(*) FROM 单价表"), QStringLiteral("0"));
}

// Another program holds the file in the middle of a read, so the journal
// cannot be switched to the write-ahead log: the start fails rather than
// going on without the durable writes it promises, and the file is as it was.
void TestOpening::journalThatDoesNotTakeEndsTheStart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("db.mdb");
    makeFile(path, wageTables() + "INSERT INTO 员工表 (姓名) VALUES ('王芳');");
    const QByteArray before = contents(path);
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN; SELECT count(*) FROM 员工表;", nullptr, nullptr, nullptr), SQLITE_OK);

    const QString message = refusal(path);
    QVERIFY2(message.contains("WAL"), qPrintable(message));
    QCOMPARE(DataModule2, nullptr);

    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(contents(path), before);
}

void TestOpening::readOnlyFileOpensForViewing_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("rollback journal") << "DELETE";
    QTest::newRow("write-ahead log, as the tool makes it") << "WAL";
}

void TestOpening::readOnlyFileOpensForViewing()
{
    QFETCH(QString, journal);
    QTemporaryDir dir;
    const QString folder = dir.filePath("db?#%");  // characters with a meaning in a URI
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/db.mdb";
    // Piece records enough to be read behind, by reader threads of their
    // own connections, which open the file as the window's does.
    makeFile(path, "PRAGMA journal_mode=" + journal.toStdString() + ";" + wageTables() +
                       "INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A', '裁剪', 1.5);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                       "INSERT INTO 信息表 (日期, 姓名, 备注) SELECT '2017-12-01', 'w' || (i % 9), 'r' || i FROM n;");
    const QByteArray before = contents(path);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));

    const int result = asOrdinaryUser([&] {
        try {
            TDataModule2 m(nullptr, path);
            if (!m.ADOConnection1->store().readOnly()) return 1;
            TADOQuery* prices = m.ADOQuery1_danjia;
            if (prices->RecordCount() != 1 || prices->FieldByName("单价").AsString() != "1.5") return 2;
            TADOQuery* records = m.ADOQuery2_xinxi;
            if (!QTest::qWaitFor([&] { return !records->Reading(); }, 10000) || records->RecordCount() != 5000 ||
                records->ReadThreads() == 0 || records->snapshot()->text(4999, records->fieldIndex("备注")) != "r5000")
                return 5;
            prices->Append();
            prices->FieldByName("型号").SetAsString("B");
            try {
                prices->Post();
                return 3;  // a write went through
            } catch (const DatabaseError&) {
                prices->Cancel();
            }
        } catch (const std::exception&) {
            return 4;
        }
        return 0;
    });
    QCOMPARE(result, 0);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(contents(path), before);
    QCOMPARE(folderEntries(folder), QStringList{"db.mdb"});
}

QTEST_GUILESS_MAIN(TestOpening)
#include "test_opening.moc"
