// The database tool quenlow-db, run as a separate process in temporary
// folders; what it made is read back through a connection of our own.

#include <sqlite3.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "data/schema.h"
#include "tests/tool_runner.h"

namespace {

using qu::test::RunResult;
using qu::test::runTool;

// A file that cannot be opened gives the same empty array as an empty file, so callers that
// compare contents first check that the file exists or compare with known bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates a file already there. QFile does not create folders, so the parent folder must exist
// beforehand.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Hidden and system entries are listed too, so a stray dot file or leftover shows up. Sorting by
// name lets two listings be compared directly; a missing folder gives an empty list.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A second connection to the file the tool made; never creates a file.
class Db {
public:
    explicit Db(const QString& path)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error rather than a fresh empty
        // database, which would hide that the tool made nothing. Writing stays possible because
        // refusesExistingFile inserts a row through this class.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            error_ = QString::fromUtf8(sqlite3_errmsg(db_));
    }
    // SQLite refuses to close a connection that still has open statements; rows() finalizes its
    // own before returning, so nothing is pending here.
    ~Db() { sqlite3_close(db_); }
    // A copy would share the handle and close it a second time.
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // A later query that succeeds does not clear error_, so one check after several queries still
    // reports an earlier failure to open or prepare.
    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    // Every row of a statement, each column as text ("" for null).
    QList<QStringList> rows(const QString& sql)
    {
        QList<QStringList> out;
        sqlite3_stmt* st = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        // When preparing fails, SQLite leaves st null, so this early return has nothing to
        // finalize.
        if (sqlite3_prepare_v2(db_, utf8.constData(), -1, &st, nullptr) != SQLITE_OK) {
            error_ = QString::fromUtf8(sqlite3_errmsg(db_)) + QStringLiteral(" in: ") + sql;
            return out;
        }
        // A statement without result rows, such as an INSERT, is still carried out by the first
        // step; the loop body is then never entered.
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // The pointer belongs to SQLite and holds only until the next step or finalize, so
                // the text is copied into a QString at once.
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row << (t ? QString::fromUtf8(t) : QString());
            }
            out << row;
        }
        sqlite3_finalize(st);
        return out;
    }
    // First column of the first row. The marker "<no row>" keeps an empty result apart from a null
    // or empty value, which both come back as empty text.
    QString value(const QString& sql)
    {
        const auto r = rows(sql);
        return r.isEmpty() || r.front().isEmpty() ? QStringLiteral("<no row>") : r.front().front();
    }
    qint64 number(const QString& sql) { return value(sql).toLongLong(); }

private:
    sqlite3* db_ = nullptr;
    QString error_;
};

// The tables and columns the program relies on, in their order, with kinds.
struct ExpectedColumn {
    // UTF-8 text from a string literal, so the pointer stays valid for the whole run; it is
    // decoded with fromUtf8 before comparing.
    const char* name;
    char kind;  // 't' text, 'i' whole number, 'd' exact decimal
};

// Built once and shared by verifySchema and the row counts in initCreatesEmptyDatabase. Column
// order matters, since columns are matched by position; table order does not, since names are
// sorted before comparing.
const QList<QPair<QString, QList<ExpectedColumn>>>& expectedTables()
{
    static const QList<QPair<QString, QList<ExpectedColumn>>> t = {
        {QStringLiteral("单价表"), {{"型号", 't'}, {"工序", 't'}, {"单价", 'd'}}},
        {QStringLiteral("信息表"),
         {{"日期", 't'}, {"姓名", 't'}, {"型号", 't'}, {"工序", 't'},
          {"合格数量", 'i'}, {"单价", 'd'}, {"金额", 'd'}, {"备注", 't'}}},
        {QStringLiteral("员工表"),
         {{"姓名", 't'}, {"工号", 't'}, {"身份证号", 't'}, {"电话号码", 't'}, {"住址", 't'}, {"备注", 't'}}},
        {QStringLiteral("工资调整"), {{"日期", 't'}, {"姓名", 't'}, {"类别", 't'}, {"金额", 'd'}, {"备注", 't'}}},
        {QStringLiteral("结账月份"), {{"年月", 't'}, {"结账时间", 't'}, {"结账人", 't'}}},
        {QStringLiteral("结账记录"), {{"时间", 't'}, {"年月", 't'}, {"操作", 't'}, {"操作人", 't'}}},
        {QStringLiteral("设置"), {{"名称", 't'}, {"值", 't'}}},
    };
    return t;
}

// Checks tables, columns, kinds and journal mode of the file; QTest
// failures are reported inside, so callers check QTest::currentTestFailed().
void verifySchema(const QString& path)
{
    Db db(path);
    QVERIFY2(db.ok(), qPrintable(db.error()));

    QStringList names;
    for (const auto& t : expectedTables()) names << t.first;
    names << QStringLiteral("修改记录");  // the change history, checked by its own tests
    // the day and month totals, in test_month_index
    names << QStringLiteral("日汇总") << QStringLiteral("汇总待算") << QStringLiteral("月汇总");
    // Both lists go through the same Qt sort, so the comparison does not depend on how SQLite
    // orders Chinese names.
    names.sort();
    QStringList found;
    // The NOT LIKE pattern leaves out SQLite's internal tables, such as sqlite_sequence, which the
    // program does not declare itself.
    for (const QStringList& r :
         db.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                "ORDER BY name")))
        found << r.front();
    found.sort();
    QCOMPARE(found, names);

    // Captures the number of decimals: DECIMAL(12,4) gives "4". The type is upper-cased before
    // matching, and a blank after the comma would not match.
    static const QRegularExpression decimalType(QStringLiteral("^DECIMAL\\(\\d+,(\\d+)\\)$"));
    for (const auto& [table, columns] : expectedTables()) {
        // cid, name, type, notnull, dflt_value, pk
        const auto info = db.rows(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
        QVERIFY2(db.ok(), qPrintable(db.error()));
        // One more than the expected columns, for the key. QCOMPARE leaves the function on a
        // mismatch, also when the table is missing and info is empty, so the indexing below stays
        // in range.
        QCOMPARE(info.size(), columns.size() + 1);
        // The hidden key comes first; the program's columns follow in order.
        QCOMPARE(info[0][1], QString::fromUtf8(qu::schema::kKeyColumn));
        QCOMPARE(info[0][2].toUpper(), QStringLiteral("INTEGER"));
        // The last field of table_info is the column's place in the primary key, so "1" marks the
        // key; the other columns must show "0".
        QCOMPARE(info[0][5], QStringLiteral("1"));
        for (int i = 0; i < columns.size(); ++i) {
            const QStringList& c = info[i + 1];
            // Label for failure messages: table, column and declared type.
            const QString where = table + QLatin1Char('.') + c[1] + QStringLiteral(" ") + c[2];
            QVERIFY2(c[1] == QString::fromUtf8(columns[i].name), qPrintable(where));
            QVERIFY2(c[3] == QStringLiteral("0"), qPrintable(where + QStringLiteral(" must accept empty values")));
            QVERIFY2(c[5] == QStringLiteral("0"), qPrintable(where));
            const QString type = c[2].toUpper();
            switch (columns[i].kind) {
            case 't':  // SQLite's text affinity
                // SQLite picks a column's affinity from parts of its declared type, so VARCHAR(50)
                // and TEXT both keep what is stored as text. That protects leading zeros in
                // numbers such as 工号.
                QVERIFY2(type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT")),
                         qPrintable(where));
                break;
            case 'i':
                QVERIFY2(type == QLatin1String("INTEGER"), qPrintable(where));
                break;
            // A DECIMAL type has numeric affinity in SQLite: a whole value is stored as an integer
            // and others as reals, the storage that demoPrices and demoRecordsAreConsistent
            // expect.
            case 'd': {
                const auto m = decimalType.match(type);
                QVERIFY2(m.hasMatch(), qPrintable(where));
                // The declared scale must equal the schema constant, and the constant itself must
                // leave room for the three decimals used by prices and amounts.
                QVERIFY2(m.captured(1).toInt() == qu::schema::kDecimalScale && qu::schema::kDecimalScale >= 3,
                         qPrintable(where));
                break;
            }
            }
        }
    }
    // WAL mode is recorded in the file, so a new connection sees what the tool set. Most other
    // journal modes last only as long as the connection that chose them.
    QCOMPARE(db.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")), QString::number(qu::schema::kFormatVersion));
    QCOMPARE(db.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// Same form as strftime('%Y-%m') in SQL, so the two can be compared as text.
QString monthText(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM")); }

// Oldest first, to match the ORDER BY in demoRecordsCoverThreeMonths. For 2024-01-15 it gives
// 2023-11, 2023-12 and 2024-01.
QStringList threeMonthsEndingWith(const QDate& today)
{
    const QDate first(today.year(), today.month(), 1);
    return {monthText(first.addMonths(-2)), monthText(first.addMonths(-1)), monthText(first)};
}

}  // namespace

// QtTest calls initTestCase first, then the other slots in the order declared here, running a test
// once for each row of its _data partner. The demo tests share the single database made in
// initTestCase and must not change it.
class TestDbTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void initCreatesEmptyDatabase_data();
    void initCreatesEmptyDatabase();
    void refusesExistingFile_data();
    void refusesExistingFile();
    void failsWhenFolderCannotBeMade_data();
    void failsWhenFolderCannotBeMade();
    void usage_data();
    void usage();

    void demoHasSchema();
    void demoEmployees();
    void demoPrices();
    void demoRecordsCoverThreeMonths();
    void demoRecordsAreConsistent();

private:
    // Deletes the folder when the test object is destroyed, so the demo database outlives every
    // test that reads it.
    QTemporaryDir demoDir_;
    QString demoPath_;
    // Expected months for the day before and the day after the tool ran; the two differ only when
    // the run crosses into a new month.
    QStringList demoMonths_, demoMonthsLate_;
    QString demoToday_, demoTodayLate_;
};

// A failure here makes QtTest skip the remaining tests, so they can count on demoPath_ naming a
// database that the tool reported as made.
void TestDbTool::initTestCase()
{
    QVERIFY2(QFileInfo::exists(QStringLiteral(QUENLOW_DB_TOOL)), QUENLOW_DB_TOOL);
    QVERIFY(demoDir_.isValid());
    // One demo database serves the demo tests. The tool dates it by the
    // current day; a run across midnight may see either day.
    const QDate before = QDate::currentDate();
    const RunResult r = runTool({QStringLiteral("demo"), demoDir_.path()}, demoDir_.path());
    const QDate after = QDate::currentDate();
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    demoPath_ = demoDir_.filePath(QStringLiteral("db/db.mdb"));
    demoMonths_ = threeMonthsEndingWith(before);
    demoMonthsLate_ = threeMonthsEndingWith(after);
    demoToday_ = before.toString(Qt::ISODate);
    demoTodayLate_ = after.toString(Qt::ISODate);
}

void TestDbTool::initCreatesEmptyDatabase_data()
{
    QTest::addColumn<QString>("folder");         // below the temporary folder
    QTest::addColumn<bool>("folderArgument");   // given on the command line, else the working directory
    QTest::addColumn<bool>("makeDbFolder");     // db folder there beforehand

    QTest::newRow("folder and db folder missing") << "new/workshop" << true << false;
    QTest::newRow("db folder exists") << "workshop" << true << true;
    QTest::newRow("Chinese folder name") << "车间 一" << true << false;
    QTest::newRow("working directory") << "cwd" << false << false;
}

void TestDbTool::initCreatesEmptyDatabase()
{
    QFETCH(QString, folder);
    QFETCH(bool, folderArgument);
    QFETCH(bool, makeDbFolder);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(folder);
    // The process starts in this folder, so it has to exist. When the folder is passed as an
    // argument it is left missing, and the tool must create it, both levels of it for
    // "new/workshop".
    if (!folderArgument) QVERIFY(QDir().mkpath(dir));
    if (makeDbFolder) QVERIFY(QDir().mkpath(dir + QStringLiteral("/db")));

    const QStringList args =
        folderArgument ? QStringList{QStringLiteral("init"), dir} : QStringList{QStringLiteral("init")};
    const RunResult r = runTool(args, folderArgument ? tmp.path() : dir);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    // Only the finished file, no temporary or journal files beside it.
    QCOMPARE(entries(dir + QStringLiteral("/db")), QStringList{QStringLiteral("db.mdb")});
    const QString path = dir + QStringLiteral("/db/db.mdb");
    // Runs after the folder listing, because an open connection to a WAL database can put -wal and
    // -shm files beside it.
    verifySchema(path);
    // A failed check in verifySchema returns only from that helper, so this test has to stop
    // itself.
    if (QTest::currentTestFailed()) return;

    Db db(path);
    for (const auto& t : expectedTables())
        QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t.first)), 0);
}

void TestDbTool::refusesExistingFile_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("existing");  // what db/db.mdb is beforehand

    QTest::newRow("init over empty file") << "init" << "empty";
    QTest::newRow("init over text file") << "init" << "text";
    QTest::newRow("init over database") << "init" << "database";
    QTest::newRow("demo over database") << "demo" << "database";
    QTest::newRow("demo over folder") << "demo" << "folder";
}

void TestDbTool::refusesExistingFile()
{
    QFETCH(QString, command);
    QFETCH(QString, existing);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dbDir = tmp.filePath(QStringLiteral("db"));
    const QString path = dbDir + QStringLiteral("/db.mdb");
    QVERIFY(QDir().mkpath(dbDir));
    // SQLite accepts a zero-length file as an empty database, so this row shows that the tool
    // refuses by existence and not by content.
    if (existing == QLatin1String("empty")) {
        QVERIFY(writeFile(path, {}));
    } else if (existing == QLatin1String("text")) {
        QVERIFY(writeFile(path, "工资记录\r\nnot a database\r\n"));
    } else if (existing == QLatin1String("database")) {
        QCOMPARE(runTool({QStringLiteral("init"), tmp.path()}, tmp.path()).exitCode, 0);
        // This connection closes at the end of the block, before the bytes are read below. Closing
        // the last connection moves the WAL contents into db.mdb and removes the side files, so
        // the saved bytes include the inserted row.
        Db db(path);
        QVERIFY(db.ok());
        db.rows(QStringLiteral("INSERT INTO 员工表 (姓名, 电话号码) VALUES ('王芳', '13800000000')"));
        QVERIFY2(db.ok(), qPrintable(db.error()));
    } else {
        // The remaining case, "folder": a directory that itself bears the name db.mdb.
        QVERIFY(QDir().mkpath(path));
    }
    const QByteArray before = QFileInfo(path).isFile() ? readAll(path) : QByteArray();
    const QStringList filesBefore = entries(dbDir);

    const RunResult r = runTool({command, tmp.path()}, tmp.path());
    // Exit code 1 means the command was understood but could not be carried out; wrong arguments
    // give 2, as usage checks.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("已存在")) && r.err.contains(QStringLiteral("db.mdb")), qPrintable(r.err));

    // Listing and bytes are compared before a connection is opened again, since opening could
    // itself add side files.
    QCOMPARE(entries(dbDir), filesBefore);
    if (QFileInfo(path).isFile()) QCOMPARE(readAll(path), before);
    if (existing == QLatin1String("database")) {
        Db db(path);
        // group_concat joins all names, so an added or replaced employee shows up as well as a
        // lost one.
        QCOMPARE(db.value(QStringLiteral("SELECT group_concat(姓名) FROM 员工表")), QStringLiteral("王芳"));
        QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 信息表")), 0);
    }
}

void TestDbTool::failsWhenFolderCannotBeMade_data()
{
    QTest::addColumn<QString>("blocker");  // a plain file where a folder is needed

    QTest::newRow("folder is a file") << "";
    QTest::newRow("db is a file") << "db";
}

void TestDbTool::failsWhenFolderCannotBeMade()
{
    QFETCH(QString, blocker);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("workshop"));
    // An empty blocker puts the plain file at "workshop" itself; "db" puts it at "workshop/db",
    // with workshop a real folder.
    const QString file = blocker.isEmpty() ? dir : dir + QLatin1Char('/') + blocker;
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(writeFile(file, "x"));
    const QStringList before = entries(tmp.path());

    const RunResult r = runTool({QStringLiteral("demo"), dir}, tmp.path());
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!r.err.trimmed().isEmpty());
    QCOMPARE(readAll(file), QByteArray("x"));
    QCOMPARE(entries(tmp.path()), before);
    // The listing above does not look inside workshop, so leftovers beside the blocking file need
    // their own check.
    if (!blocker.isEmpty()) QCOMPARE(entries(dir), QStringList{blocker});
}

void TestDbTool::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("no command") << QStringList{} << 2;
    QTest::newRow("unknown command") << QStringList{"create"} << 2;
    QTest::newRow("option instead of command") << QStringList{"--force"} << 2;
    QTest::newRow("init with two folders") << QStringList{"init", "a", "b"} << 2;
    QTest::newRow("demo with two folders") << QStringList{"demo", "a", "b"} << 2;
    // An empty name must be refused, not taken as the working directory the way a missing argument
    // is.
    QTest::newRow("empty folder name") << QStringList{"init", ""} << 2;
    QTest::newRow("help") << QStringList{"--help"} << 0;
}

void TestDbTool::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const RunResult r = runTool(args, tmp.path());
    QCOMPARE(r.exitCode, exitCode);
    // Help that was asked for goes to standard output; the same text after a mistake goes to
    // standard error.
    const QString text = exitCode == 0 ? r.out : r.err;
    QVERIFY2(text.contains(QStringLiteral("quenlow-db init [DIR]")) && text.contains(QStringLiteral("quenlow-db demo [DIR]")),
             qPrintable(text));
    // The tool runs inside tmp, so folders made from the relative names "a" or "b" would appear
    // here.
    QCOMPARE(entries(tmp.path()), QStringList{});
}

void TestDbTool::demoHasSchema()
{
    // Listed before this test opens the database, and earlier demo connections are closed by then,
    // so no WAL side files should be present.
    QCOMPARE(entries(demoDir_.filePath(QStringLiteral("db"))), QStringList{QStringLiteral("db.mdb")});
    verifySchema(demoPath_);
}

void TestDbTool::demoEmployees()
{
    Db db(demoPath_);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    const qint64 n = db.number(QStringLiteral("SELECT count(*) FROM 员工表"));
    QVERIFY2(n >= 25 && n <= 40, qPrintable(QString::number(n)));
    // Distinct names (the monthly totals group by name), some sharing a surname.
    QCOMPARE(db.number(QStringLiteral("SELECT count(DISTINCT 姓名) FROM 员工表")), n);
    // Fewer first characters than names means at least two employees share one.
    QVERIFY(db.number(QStringLiteral("SELECT count(DISTINCT substr(姓名, 1, 1)) FROM 员工表")) < n);
    // length() counts characters, not bytes. unicode() looks at the first character only, which
    // must lie between U+4E00 and U+9FFF, the main block of Chinese characters.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 员工表 WHERE length(姓名) NOT BETWEEN 2 AND 4 "
                                      "OR unicode(姓名) NOT BETWEEN 19968 AND 40959")),
             0);
    // Empty numbers are filtered out first, so reaching n proves both that everyone has a number
    // and that none repeats.
    QCOMPARE(db.number(QStringLiteral("SELECT count(DISTINCT 工号) FROM 员工表 WHERE 工号 <> ''")), n);
    // GLOB has to match the whole text, so the pattern fixes the length as well as the digits.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 员工表 WHERE 电话号码 NOT GLOB "
                                      "'1[3-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'")),
             0);
    // Id-card numbers, where given: 17 digits and a digit or X.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 员工表 WHERE 身份证号 <> '' AND (length(身份证号) <> 18 "
                                      "OR substr(身份证号, 1, 17) GLOB '*[^0-9]*' OR substr(身份证号, 18) GLOB '[^0-9X]')")),
             0);
    // Integer division with a strict comparison: of 25 employees, at least 13 need a number.
    QVERIFY(db.number(QStringLiteral("SELECT count(*) FROM 员工表 WHERE 身份证号 <> ''")) > n / 2);
    QVERIFY(db.number(QStringLiteral("SELECT count(*) FROM 员工表 WHERE 住址 <> ''")) > n / 2);
    // Empty texts are stored as empty texts, as the program writes them.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 员工表 WHERE 姓名 IS NULL OR 工号 IS NULL OR 身份证号 IS NULL "
                                      "OR 电话号码 IS NULL OR 住址 IS NULL OR 备注 IS NULL")),
             0);
}

// Most checks count the offending rows and expect 0. For the three decimals, a price times 1000
// must be whole apart from floating-point noise: 0.35 gives 350 and passes, while 0.3505 gives
// 350.5, is off by 0.5 and is counted.
void TestDbTool::demoPrices()
{
    Db db(demoPath_);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QCOMPARE(db.number(QStringLiteral("SELECT count(DISTINCT 型号) FROM 单价表")), 40);
    // Several steps per model, each model/step pair once.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM (SELECT 型号 FROM 单价表 GROUP BY 型号 HAVING count(*) < 3)")),
             0);
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM 单价表 GROUP BY 型号, 工序 HAVING count(*) > 1)")),
             0);
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 单价表 WHERE 型号 = '' OR 工序 = '' OR 型号 IS NULL OR 工序 IS NULL")),
             0);
    // Prices are plain numbers (an integer when whole, else a real) with
    // three decimals, as any SQLite tool reads them.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 单价表 WHERE typeof(单价) NOT IN ('integer', 'real') "
                                      "OR 单价 <= 0 OR abs(单价 * 1000 - round(单价 * 1000)) > 1e-6 "
                                      "OR (typeof(单价) = 'real' AND 单价 = round(单价))")),
             0);
    // An exact comparison: it finds a price only if the stored real is the very double that the
    // literal 0.35 gives.
    QVERIFY(db.number(QStringLiteral("SELECT count(*) FROM 单价表 WHERE 单价 = 0.35")) > 0);
    QVERIFY(db.number(QStringLiteral("SELECT count(DISTINCT 工序) FROM 单价表")) >= 6);
}

// The date check uses IS NOT because strftime gives null for text it cannot read, such as
// '2024-2-3'. With <> the result would be null too, and the bad row would go uncounted.
void TestDbTool::demoRecordsCoverThreeMonths()
{
    Db db(demoPath_);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    // Every date in the form yyyy-MM-dd, which the monthly statistics need.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 信息表 WHERE typeof(日期) <> 'text' "
                                      "OR strftime('%Y-%m-%d', 日期) IS NOT 日期")),
             0);
    QStringList months;
    for (const QStringList& r :
         db.rows(QStringLiteral("SELECT DISTINCT strftime('%Y-%m', 日期) FROM 信息表 ORDER BY 1")))
        months << r.front();
    QVERIFY2(months == demoMonths_ || months == demoMonthsLate_, qPrintable(months.join(QLatin1Char(' '))));
    const QString last = db.value(QStringLiteral("SELECT max(日期) FROM 信息表"));
    // Dates as yyyy-MM-dd sort as text in calendar order, so a plain string comparison is enough.
    // The later day is the bound because the tool may have run after midnight.
    QVERIFY2(last <= demoTodayLate_, qPrintable(last));

    // Every employee works, several records a day.
    const qint64 employees = db.number(QStringLiteral("SELECT count(*) FROM 员工表"));
    QCOMPARE(db.number(QStringLiteral("SELECT count(DISTINCT 姓名) FROM 信息表")), employees);
    const qint64 records = db.number(QStringLiteral("SELECT count(*) FROM 信息表"));
    // Counts pairs of person and date, so two people working on one day make 2. With 25 employees
    // the check below asks for at least 1000 pairs.
    const qint64 workDays = db.number(QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT 姓名, 日期 FROM 信息表)"));
    // This is an average over all pairs; a single day with one record is still allowed.
    QVERIFY2(records >= 2 * workDays, qPrintable(QStringLiteral("%1 records on %2 days").arg(records).arg(workDays)));
    // About three months of working days for everyone.
    QVERIFY(workDays >= employees * 40);
    // In '%%1%' only the middle %1 is replaced, which leaves the outer percent signs as LIKE
    // wildcards: '%2024-05%'.
    for (const QString& month : months)
        QVERIFY(db.number(QStringLiteral("SELECT count(DISTINCT 姓名) FROM 信息表 WHERE 日期 LIKE '%%1%'").arg(month)) >=
                employees / 2);
}

// The amount check works in integers to avoid comparing reals. For 33 pieces at 0.125, p is 33 *
// 1250 = 41250, (41250 + 5) / 10 * 10 is again 41250, and 金额 4.125 gives the same. A price with
// three decimals makes p a multiple of ten, so rounding changes nothing there.
void TestDbTool::demoRecordsAreConsistent()
{
    Db db(demoPath_);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    // The checks that count offending rows would all pass on an empty table, so records must exist
    // first.
    QVERIFY(db.number(QStringLiteral("SELECT count(*) FROM 信息表")) > 0);
    // Plain numbers: quantities integers, money an integer when whole, else a real.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 信息表 WHERE typeof(合格数量) <> 'integer' "
                                      "OR typeof(单价) NOT IN ('integer', 'real') OR typeof(金额) NOT IN ('integer', 'real') "
                                      "OR (typeof(金额) = 'real' AND 金额 = round(金额))")),
             0);
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 信息表 WHERE 合格数量 NOT BETWEEN 20 AND 300")), 0);
    // 金额 = 合格数量 × 单价 rounded half away from zero to three decimals,
    // counted in whole ten-thousandths.
    QCOMPARE(db.number(QStringLiteral(
                 "SELECT count(*) FROM (SELECT 合格数量 * CAST(round(单价 * 10000) AS INTEGER) AS p, "
                 "CAST(round(金额 * 10000) AS INTEGER) AS a FROM 信息表) WHERE a <> CASE WHEN p >= 0 "
                 "THEN (p + 5) / 10 * 10 ELSE -((-p + 5) / 10 * 10) END")),
             0);
    // 单价 copied from the price table for the model and step.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 信息表 i WHERE NOT EXISTS (SELECT 1 FROM 单价表 d "
                                      "WHERE d.型号 = i.型号 AND d.工序 = i.工序 AND d.单价 = i.单价)")),
             0);
    // NOT IN is never true when the inner list contains a null, so this check leans on
    // demoEmployees, which verifies that no employee name is null.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 信息表 WHERE 姓名 NOT IN (SELECT 姓名 FROM 员工表)")), 0);
    // Remarks mostly empty, stored as empty text, not null.
    QCOMPARE(db.number(QStringLiteral("SELECT count(*) FROM 信息表 WHERE 备注 IS NULL")), 0);
    const qint64 remarks = db.number(QStringLiteral("SELECT count(*) FROM 信息表 WHERE 备注 <> ''"));
    QVERIFY(remarks > 0);
    // Fewer than one record in ten may carry a remark: with 1000 records, at most 99.
    QVERIFY(remarks * 10 < db.number(QStringLiteral("SELECT count(*) FROM 信息表")));
}

// Supplies main() with a QCoreApplication, so the tests need no display. The moc include after it
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDbTool)
#include "test_db_tool.moc"
