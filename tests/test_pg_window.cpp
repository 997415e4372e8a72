// The real window started against the tests' PostgreSQL server through
// db/server.conf: adding, loading, saving and deleting a record, the monthly
// query with its drill-down, both exports, a connection lost while it runs,
// another clerk's lock waited for (wait cursor, status-bar note) or given up
// on, a role that may only read, and the start-up failures a server brings.
// Faults of the LAN come from a proxy between the program and the server
// (a reply dropped, a server that stops answering, a statement cut), and a
// server restarted at once, as after a crash. Stored rows are checked on a
// second connection to the server.
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

#include "app/startup.h"
#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "data/schema.h"
#include "data/unit2.h"
#include "tests/pgtestsupport.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::FaultyProxy;
using qu::test::LockWaitWatch;
using qu::test::OtherClientLock;
using qu::test::PgTempDb;
using qu::test::gridRows;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

const char* const kAllColumns = "select 日期,姓名,型号,工序,合格数量,单价,金额,备注 from 信息表 order by _id";

void seed(PgTempDb& db)
{
    db.exec("insert into 员工表 (姓名) values ('王芳'), ('李强')");
    db.exec("insert into 单价表 (型号, 工序, 单价) values ('A100', '锁边', 1.5), ('A100', '钉扣', 0.5), "
            "('B200', '熨烫', 1.25)");
    db.exec("insert into 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) values "
            "('2017-12-01', '王芳', 'A100', '锁边', 10, 1.5, 15, ''), "
            "('2017-12-02', '李强', 'B200', '熨烫', 4, 1.25, 5, '返工'), "
            "('2017-12-03', '王芳', 'A100', '钉扣', 20, 0.5, 12.345, '加急'), "
            "('2017-11-30', '李强', 'A100', '锁边', 1, 1.5, 1.5, '')");
}

// A working folder whose db/server.conf names the test database; its
// db/db.mdb (empty) must stay unused.
void pointAtServer(TempDb& folder, const std::string& conninfo)
{
    QFile conf(folder.dir() + "/db/server.conf");
    QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write("# the shared wage database on the workshop's server\n\n");
    conf.write(QByteArray::fromStdString(conninfo) + "\n");
}

// The seeded test database and a working folder pointing at it.
struct OnServer {
    PgTempDb db;
    TempDb folder;
    OnServer()
    {
        seed(db);
        pointAtServer(folder, db.conninfo());
    }
};

void clickCell(DBGrid* grid, int row, int column = 1)
{
    QTableView* view = grid->view();
    const QRect cell = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

void putRecord(TForm1* f, const QDate& date, const QString& name, const QString& model, const QString& process,
               const QString& quantity, const QString& price, const QString& amount, const QString& remark)
{
    f->DateTimePicker1->setDate(date);
    f->RzComboBox2->setEditText(name);
    f->RzComboBox3->setEditText(model);
    f->RzComboBox4->setEditText(process);
    f->RzNumericEdit2->setText(quantity);
    f->RzNumericEdit3->setText(price);
    f->RzNumericEdit4->setText(amount);
    f->Edit3->setText(remark);
}

// On the employee page: loads the first employee for a change (button 13)
// or makes it the current row for a delete (15), fills the fields and
// clicks add (12), save changes (13) or delete (15).
void employeeWrite(RunningProgram& app, int button)
{
    TForm1* f = app.form();
    QTableView* view = f->DBGrid5->view();
    const QPoint first = view->visualRect(view->model()->index(0, 0)).center();
    if (button == 13) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(f->Edit2->text(), QString("王芳"));
    } else if (button == 15) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);  // the row deleted
    }
    f->Edit2->setText("赵六");
    f->Edit6->setText("139");
    app.boxes().clear();
    app.boxes().answers = {true};
    QPushButton* b = button == 12 ? f->Button12 : button == 13 ? f->Button13 : f->Button15;
    QVERIFY(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
}

// The other clerk's lock that each employee write meets: a table lock for
// an add (new rows take no row lock), the rows' locks for a change or a delete.
const char* lockFor(int button)
{
    return button == 12 ? "lock table 员工表 in share mode" : "select * from 员工表 for update";
}

// The server's silence after which the program gives up on a statement, in
// these tests (15 s in use).
constexpr int kTestServerTimeoutMs = 1500;

// The seeded test database, reached over TCP through a proxy that can
// fault, with the short server timeout while it lives.
struct ThroughProxy {
    ThroughProxy() { qputenv("QUENLOW_SERVER_TIMEOUT_MS", QByteArray::number(kTestServerTimeoutMs)); }
    ~ThroughProxy() { qunsetenv("QUENLOW_SERVER_TIMEOUT_MS"); }
    PgTempDb db;
    std::unique_ptr<FaultyProxy> proxy = std::make_unique<FaultyProxy>();
    TempDb folder;
    bool ready = [this] {
        seed(db);
        pointAtServer(folder, db.tcpConninfo(proxy->port()));
        return true;
    }();
};

// On the entry page: adds a record of 李强 (6.000 in 2017-12), changes the
// first record's quantity from 10 to 30 (王芳, 15 to 45.000), or deletes the
// second record (李强, 5); each with its success message when it is stored.
QString entryWrite(RunningProgram& app, const QString& op)
{
    TForm1* f = app.form();
    app.activate();
    app.boxes().answers = {true};
    if (op == "add") {
        app.focusOn(f->DateTimePicker1);
        putRecord(f, QDate(2017, 12, 18), "李强", "A100", "钉扣", "12", "0.5", "6.000", "");
        QTest::mouseClick(f->Button5, Qt::LeftButton);
        return "保存成功！";
    }
    if (op == "change") {
        clickCell(f->DBGrid2, 0);
        f->RzNumericEdit2->setText("30");
        f->RzNumericEdit4->setText("45.000");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        return "信息修改成功！";
    }
    clickCell(f->DBGrid2, 1);
    QTest::mouseClick(f->Button8, Qt::LeftButton);
    return "删除信息数据成功!";
}

// Start-up as the program does it; its exit code and what the boxes said.
int startWith(TempDb& folder, ScriptedPrompter& boxes)
{
    Prompter* previous = setPrompter(&boxes);
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.dir());
    const int code = startUp(TDataModule2::defaultPath());
    if (code == 0) shutDown();
    QDir::setCurrent(before);
    setPrompter(previous);
    return code;
}

}  // namespace

class TestPgWindow : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    QByteArray oldHome_;

private slots:
    void initTestCase()
    {
        QVERIFY2(qu::test::pgServer().available, "no test server (run through ctest)");
        oldHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());  // where the exports go
    }
    void cleanupTestCase() { qputenv("HOME", oldHome_); }

    void startsOnTheServerWithThePasswordFile();
    void addLoadSaveDeleteOnTheEntryPage();
    void secondPriceOfPairRefused();
    void queryDrillDownAndExports();
    void everyRowDrillsIntoItsRecords();
    void backupMakesAnSqliteFileOfTheServer();
    void lostConnectionIsMadeAgain();
    void writeWhoseAnswerIsLost_data();
    void writeWhoseAnswerIsLost();
    void serverRestartedAtOnce();
    void silentServerIsGivenUpOn();
    void unreachableServerIsToldOnEveryAction();
    void writeMeetsAnotherClientsLock_data();
    void writeMeetsAnotherClientsLock();
    void roleThatMayOnlyReadIsToldAsSuch();
    void startFailuresNameTheProblem_data();
    void startFailuresNameTheProblem();
};

void TestPgWindow::startsOnTheServerWithThePasswordFile()
{
    const auto& server = qu::test::pgServer();
    PgTempDb db;
    seed(db);
    QTemporaryDir secrets;
    const QString passfile = secrets.filePath("pgpass");
    {
        QFile f(passfile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString("*:*:*:" + server.passwordUser + ":" + server.password + "\n"));
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    qputenv("PGPASSFILE", passfile.toLocal8Bit());
    TempDb folder;
    pointAtServer(folder, "host=" + server.socketDir + " port=" + server.port + " dbname=" + db.name() +
                              " user=" + server.passwordUser);
    {
        RunningProgram app(folder);
        qunsetenv("PGPASSFILE");
        QVERIFY2(app.started(), qPrintable(app.boxes().last()));
        QCOMPARE(&DataModule2->dialect(), &postgresDialect());
        TForm1* f = app.form();
        QCOMPARE(f->DBGrid2->view()->model()->rowCount(), 4);
        QCOMPARE(f->DBGrid1->view()->model()->rowCount(), 3);
        QCOMPARE(DataModule2->ADOQuery2_xinxi->FieldByName("金额").AsString(), QString("15"));
        DataModule2->ADOQuery2_xinxi->setRecNo(2);
        QCOMPARE(DataModule2->ADOQuery2_xinxi->FieldByName("金额").AsString(), QString("12.345"));
        // The name list of the entry page comes from the server's 员工表.
        QCOMPARE(qu::test::items(f->RzComboBox2), (QStringList{"王芳", "李强"}));
        // The status bar says where the data is (whole in its tip).
        QVERIFY(f->StatusBar1->location()->text().startsWith("服务器 "));
        QCOMPARE(f->StatusBar1->location()->toolTip(),
                 QString::fromStdString("服务器 " + server.socketDir + ":" + server.port + "/" + db.name()));
    }
    QCOMPARE(folder.scalar("select count(*) from 信息表"), QString("0"));  // the file was not used
}

void TestPgWindow::addLoadSaveDeleteOnTheEntryPage()
{
    OnServer on;
    PgTempDb& db = on.db;
    RunningProgram app(on.folder);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->DateTimePicker1);

    // Add.
    putRecord(f, QDate(2017, 12, 18), "李强", "A100", "钉扣", "12", "0.5", "6.000", "急件");
    QTest::mouseClick(f->Button5, Qt::LeftButton);
    QCOMPARE(app.boxes().last(), QString("保存成功！"));
    QCOMPARE(db.rows(kAllColumns).last(), QString("2017-12-18|李强|A100|钉扣|12|0.5000|6.0000|急件"));
    QCOMPARE(f->DBGrid2->view()->model()->rowCount(), 5);

    // Load the first record from the grid, change its quantity, save.
    clickCell(f->DBGrid2, 0);
    QCOMPARE(f->RzComboBox2->currentText(), QString("王芳"));
    QCOMPARE(f->RzNumericEdit2->text(), QString("10"));
    app.focusOn(f->RzNumericEdit2);
    QTest::keyClick(f->RzNumericEdit2, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(f->RzNumericEdit2, "30");
    QCOMPARE(f->RzNumericEdit4->text(), QString("45.000"));
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    QCOMPARE(app.boxes().last(), QString("信息修改成功！"));
    QCOMPARE(db.rows(kAllColumns).first(), QString("2017-12-01|王芳|A100|锁边|30|1.5000|45.0000|"));
    // The change reached the one row that was read: the look-alike stays.
    QCOMPARE(db.scalar("select count(*) from 信息表 where 合格数量 = 30"), QString("1"));

    // A record another PC changed since it was read: the save is refused,
    // nothing overwritten.
    clickCell(f->DBGrid2, 1);
    db.exec("update 信息表 set 备注 = '另一台电脑' where 日期 = '2017-12-02'");
    app.focusOn(f->Edit3);
    f->Edit3->setText("我的");
    QTest::mouseClick(f->Button6, Qt::LeftButton);
    QCOMPARE(app.boxes().last(), QString("信息修改失败！"));
    QVERIFY2(app.boxes().shown.back().detail.contains("另一个副本"), qPrintable(app.boxes().shown.back().detail));
    QCOMPARE(db.scalar("select 备注 from 信息表 where 日期 = '2017-12-02'"), QString("另一台电脑"));
    QTest::mouseClick(f->Button7, Qt::LeftButton);  // cancel

    // Delete the record added above.
    clickCell(f->DBGrid2, 4);
    app.boxes().answers = {true};
    QTest::mouseClick(f->Button8, Qt::LeftButton);
    QCOMPARE(app.boxes().last(), QString("删除信息数据成功!"));
    QCOMPARE(db.scalar("select count(*) from 信息表"), QString("4"));
    QCOMPARE(db.scalar("select count(*) from 信息表 where 备注 = '急件'"), QString("0"));
}

// On the price page a model and process that another row has are refused
// on add and on save, with that row's price named; a new pair is stored.
void TestPgWindow::secondPriceOfPairRefused()
{
    OnServer on;
    PgTempDb& db = on.db;
    RunningProgram app(on.folder);
    QVERIFY(app.started());
    TForm1* f = app.form();
    const char* prices = "select 型号, 工序, 单价 from 单价表 order by _id";
    const QStringList seeded = db.rows(prices);
    app.focusOn(f->Edit1);
    const QString refusal = QStringLiteral("对不起，型号“A100”、工序“锁边”已有单价 1.5！");

    f->Edit1->setText(" A100");
    f->RzComboBox1->setEditText(QStringLiteral("锁边"));
    f->RzNumericEdit1->setText("2");
    QTest::mouseClick(f->Button1, Qt::LeftButton);
    QCOMPARE(app.boxes().texts(), QStringList{refusal});
    QCOMPARE(db.rows(prices), seeded);

    clickCell(f->DBGrid1, 2, 0);
    QTest::mouseDClick(f->DBGrid1->view()->viewport(), Qt::LeftButton, {},
                       f->DBGrid1->view()->visualRect(f->DBGrid1->view()->model()->index(2, 0)).center());
    QCOMPARE(f->Edit1->text(), QString("B200"));
    f->Edit1->setText("A100");
    f->RzComboBox1->setEditText(QStringLiteral("锁边"));
    app.boxes().clear();
    QTest::mouseClick(f->Button2, Qt::LeftButton);
    QCOMPARE(app.boxes().texts(), QStringList{refusal});
    QCOMPARE(db.rows(prices), seeded);
    QVERIFY(f->Button2->isEnabled());

    f->RzComboBox1->setEditText(QStringLiteral("熨烫"));
    app.boxes().clear();
    QTest::mouseClick(f->Button2, Qt::LeftButton);
    QCOMPARE(app.boxes().texts(), QStringList{QStringLiteral("单价信息修改成功！")});
    QStringList changed = seeded;
    changed[2] = QStringLiteral("A100|熨烫|1.2500");
    QCOMPARE(db.rows(prices), changed);
}

void TestPgWindow::queryDrillDownAndExports()
{
    OnServer on;
    PgTempDb& db = on.db;
    RunningProgram app(on.folder);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->ComboBox1);
    f->ComboBox1->setEditText("2017");
    f->ComboBox2->setEditText("12");
    QTest::mouseClick(f->Button9, Qt::LeftButton);
    QCOMPARE(gridRows(f->DBGrid3), (QStringList{"2017-12|李强|5", "2017-12|王芳|27.345"}));

    // Drill-down on 王芳: her December records in the detail grid, with the sums.
    app.focusOn(f->DBGrid3);
    const QModelIndex wang = f->DBGrid3->view()->model()->index(1, 0);
    QTest::mouseDClick(f->DBGrid3->view()->viewport(), Qt::LeftButton, {},
                       f->DBGrid3->view()->visualRect(wang).center());
    QCOMPARE(DataModule2->ADOQuery7_xiangdan->RecordCount(), 2);
    QCOMPARE(f->DBGrid4->view()->model()->rowCount(), 2);
    QCOMPARE(DataModule2->ADOQuery2_xinxi->RecordCount(), 4);
    QStringList footer;
    for (int c = 0; c < f->DBGrid4->columnCount(); ++c) footer << f->DBGrid4->footerText(c);
    QVERIFY2(footer.contains("27.345") && footer.contains("30"), qPrintable(footer.join('|')));

    // Both exports.
    QTest::mouseClick(f->Button11, Qt::LeftButton);
    QVERIFY2(app.boxes().last().startsWith("月工资汇总表成功导出"), qPrintable(app.boxes().last()));
    QVERIFY(QFileInfo(home_.path() + "/月工资汇总表.xls").size() > 0);
    app.focusOn(f->Edit1);
    QTest::mouseClick(f->Button10, Qt::LeftButton);
    QVERIFY2(app.boxes().last().startsWith("单价表成功导出"), qPrintable(app.boxes().last()));
    const QByteArray xls = [&] {
        QFile x(home_.path() + "/单价表.xls");
        x.open(QIODevice::ReadOnly);
        return x.readAll();
    }();
    QVERIFY(xls.size() > 0);
}

// On the server as on the file: every summary row drills into exactly the
// records of its total (a name with a trailing blank, the NULL name, dates
// without a year-month), a double-click on the partly shown row opens that
// row, and another client's insert is in both totals when the page is shown
// again.
void TestPgWindow::everyRowDrillsIntoItsRecords()
{
    OnServer on;
    on.db.exec("insert into 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) values "
               "('2017-12-3x', '李强', 'A100', '锁边', 4, 1.5, 6, ''), "
               "('2017-12-04', '李强 ', 'A100', '锁边', 2, 2.5, 5, ''), "
               "('2017-12-05', null, 'A100', '锁边', 2, 2, 4, ''), "
               "('2017-12-5', null, 'A100', '锁边', 1, 1.5, 1.5, '')");
    RunningProgram app(on.folder);
    QVERIFY(app.started());
    TForm1* f = app.form();
    app.focusOn(f->ComboBox1);
    f->ComboBox1->setEditText("2017");
    f->ComboBox2->setEditText("12");
    QTest::mouseClick(f->Button9, Qt::LeftButton);
    QCOMPARE(gridRows(f->DBGrid3), (QStringList{"2017-12||4", "2017-12|李强|5", "2017-12|李强 |5", "2017-12|王芳|27.345",
                                                "||1.5", "|李强|6"}));
    app.focusOn(f->DBGrid3);
    QTableView* view = f->DBGrid3->view();
    const int height = view->viewport()->height();
    auto drill = [&](int row) {
        const QRect rect = view->visualRect(view->model()->index(row, 1));
        if (rect.top() >= height) view->scrollTo(view->model()->index(row, 1));
        const QRect shown = view->visualRect(view->model()->index(row, 1));
        qu::test::doubleClick(view->viewport(), QPoint(shown.center().x(), std::min(shown.center().y(), height - 2)));
        QCOMPARE(DataModule2->ADOQuery3_tongji->RecNo(), row);
    };
    for (int row = 0; row < 6; ++row) {
        drill(row);
        QCOMPARE(f->DBGrid4->footerText(6), view->model()->index(row, 2).data().toString());
    }
    drill(1);
    QCOMPARE(DataModule2->ADOQuery7_xiangdan->RecordCount(), 1);
    on.db.exec("insert into 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) values "
               "('2017-12-09', '李强', 'A100', '锁边', 2, 1.5, 3, '')");
    f->PageControl1->setCurrentWidget(f->TabSheet1);
    f->PageControl1->setCurrentWidget(f->TabSheet2);
    QCOMPARE(view->model()->index(1, 2).data().toString(), QString("8"));
    QCOMPARE(f->DBGrid4->footerText(6), QString("8"));
    QVERIFY(app.boxes().shown.empty());
}

void TestPgWindow::backupMakesAnSqliteFileOfTheServer()
{
    OnServer on;
    RunningProgram app(on.folder);
    QVERIFY(app.started());
    TForm1* f = app.form();
    const QString target = home_.path() + "/server-backup.mdb";
    app.boxes().fileAnswers.push_back(target);
    QTest::mouseClick(f->Button18, Qt::LeftButton);
    QVERIFY2(app.boxes().last().startsWith("数据库已备份到"), qPrintable(app.boxes().last()));

    // The copy is a wage database file the program opens, with every row
    // and the exact money of the server.
    sqlite3* copy = nullptr;
    QCOMPARE(sqlite3_open_v2(target.toUtf8().constData(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto scalar = [copy](const char* sql) {
        sqlite3_stmt* st = nullptr;
        QString out = "(error)";
        if (sqlite3_prepare_v2(copy, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    };
    QCOMPARE(scalar("select count(*) from 信息表"), QString("4"));
    QCOMPARE(scalar("select group_concat(金额, '|') from (select 金额 from 信息表 order by rowid)"),
             QString("15|5|12.345|1.5"));
    QCOMPARE(scalar("select group_concat(单价, '|') from (select 单价 from 单价表 order by rowid)"),
             QString("1.5|0.5|1.25"));
    QCOMPARE(scalar("select group_concat(姓名, '|') from (select 姓名 from 员工表 order by rowid)"),
             QString("王芳|李强"));
    QCOMPARE(scalar("pragma integrity_check"), QString("ok"));
    QCOMPARE(scalar("pragma user_version"), QString::number(schema::kFormatVersion));
    sqlite3_close(copy);

    // A folder that does not exist: the page says why, nothing is made.
    app.boxes().fileAnswers.push_back(home_.path() + "/missing/backup.mdb");
    QTest::mouseClick(f->Button18, Qt::LeftButton);
    QVERIFY2(app.boxes().last().startsWith("备份失败"), qPrintable(app.boxes().last()));
    QVERIFY(!QFileInfo::exists(home_.path() + "/missing"));
}

// The server ended the program's session (as a restart or an
// administrator does): the next save connects again and is stored, once.
void TestPgWindow::lostConnectionIsMadeAgain()
{
    OnServer on;
    PgTempDb& db = on.db;
    RunningProgram app(on.folder);
    QVERIFY(app.started());
    TForm1* f = app.form();
    for (const QString op : {"add", "change", "delete"}) {
        db.exec("select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'quenlow' "
                "and datname = current_database()");
        const QString success = entryWrite(app, op);
        QCOMPARE(app.boxes().last(), success);
    }
    QCOMPARE(db.rows("select 姓名, 合格数量 from 信息表 order by _id"),
             (QStringList{"王芳|30", "王芳|20", "李强|1", "李强|12"}));
    QCOMPARE(f->DBGrid2->view()->model()->rowCount(), 4);
}

void TestPgWindow::writeWhoseAnswerIsLost_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("trigger");  // the statement the fault strikes
    QTest::addColumn<QString>("count");    // records afterwards
    QTest::addColumn<QString>("wang");     // 2017-12 totals afterwards
    QTest::addColumn<QString>("li");
    const struct {
        const char* name;
        FaultyProxy::Fault fault;
    } faults[] = {
        {"reply dropped", FaultyProxy::Fault::DropReply},
        {"server stops answering after the statement", FaultyProxy::Fault::SwallowReply},
        {"server stops answering before the statement", FaultyProxy::Fault::SwallowStatement},
        {"cut mid-statement", FaultyProxy::Fault::CutStatement},
    };
    for (const auto& fault : faults) {
        const int f = int(fault.fault);
        QTest::addRow("add, %s", fault.name) << "add" << f << "INSERT INTO \"信息表\"" << "5" << "27.3450" << "11.0000";
        QTest::addRow("change, %s", fault.name) << "change" << f << "UPDATE \"信息表\"" << "4" << "57.3450" << "5.0000";
        QTest::addRow("delete, %s", fault.name) << "delete" << f << "DELETE FROM \"信息表\"" << "3" << "27.3450" << "0";
    }
}

// A write whose answer is lost on the way (the proxy drops the reply, stops
// answering, or cuts the statement) is told as what it is: stored once,
// with its success message and in the grid; never told as failed, never
// stored twice. A server that stops answering is waited for with the wait
// cursor and the status-bar note, within the server timeout.
void TestPgWindow::writeWhoseAnswerIsLost()
{
    QFETCH(QString, op);
    QFETCH(int, fault);
    QFETCH(QString, trigger);
    QFETCH(QString, count);
    QFETCH(QString, wang);
    QFETCH(QString, li);
    ThroughProxy on;
    RunningProgram app(on.folder);
    QVERIFY2(app.started(), qPrintable(app.boxes().last()));
    TForm1* f = app.form();
    const LockWaitWatch seen(f);
    on.proxy->arm(FaultyProxy::Fault(fault), trigger.toStdString());
    QElapsedTimer t;
    t.start();
    const QString success = entryWrite(app, op);
    QVERIFY(on.proxy->struck());
    QVERIFY2(app.boxes().last() == success,
             qPrintable(app.boxes().last() + " / " + app.boxes().shown.back().detail));
    const bool silent = FaultyProxy::Fault(fault) == FaultyProxy::Fault::SwallowReply ||
                        FaultyProxy::Fault(fault) == FaultyProxy::Fault::SwallowStatement;
    if (silent) {
        QVERIFY2(t.elapsed() >= kTestServerTimeoutMs && t.elapsed() < 3 * kTestServerTimeoutMs + 2000,
                 qPrintable(QString::number(t.elapsed())));
        seen.checkOneWaitShown("正在等待数据库服务器响应……");
    } else if (seen.waits() != 0) {
        // A dropped or cut reply is answered by a new connection at once; a
        // loaded machine may still take past the note's half of the server
        // timeout, and only then may the note show, once, and go away.
        QVERIFY2(t.elapsed() >= kTestServerTimeoutMs / 2, qPrintable(QString::number(t.elapsed())));
        seen.checkOneWaitShown("正在等待数据库服务器响应……");
    }
    QCOMPARE(on.db.scalar("select count(*) from 信息表"), count);
    const auto total = [&](const char* name) {
        return on.db.scalar(std::string("select coalesce(sum(金额), 0) from 信息表 where 日期 like '2017-12%' and 姓名 = '") +
                            name + "'");
    };
    QCOMPARE(total("王芳"), wang);
    QCOMPARE(total("李强"), li);
    QCOMPARE(f->DBGrid2->view()->model()->rowCount(), count.toInt());
}

// pg_ctl restart -m immediate under the running program, three times: the
// first action after each restart goes through (a query, a save, a change).
void TestPgWindow::serverRestartedAtOnce()
{
    qu::test::OwnPgServer own;
    PgTempDb db(true, own.server());
    seed(db);
    TempDb folder;
    pointAtServer(folder, db.conninfo());
    RunningProgram app(folder);
    QVERIFY2(app.started(), qPrintable(app.boxes().last()));
    TForm1* f = app.form();

    QVERIFY(own.restartImmediately());
    app.focusOn(f->ComboBox1);
    f->ComboBox1->setEditText("2017");
    f->ComboBox2->setEditText("12");
    QTest::mouseClick(f->Button9, Qt::LeftButton);
    QVERIFY2(app.boxes().shown.empty(), qPrintable(app.boxes().last()));
    QCOMPARE(gridRows(f->DBGrid3), (QStringList{"2017-12|李强|5", "2017-12|王芳|27.345"}));

    QVERIFY(own.restartImmediately());
    QString success = entryWrite(app, "add");
    QCOMPARE(app.boxes().last(), success);
    QVERIFY(own.restartImmediately());
    success = entryWrite(app, "change");
    QCOMPARE(app.boxes().last(), success);
    db.reconnect();
    QCOMPARE(db.rows("select 姓名, 合格数量 from 信息表 order by _id"),
             (QStringList{"王芳|30", "李强|4", "王芳|20", "李强|1", "李强|12"}));
}

// A server that stops answering a query: given up on after the server
// timeout, with the wait shown meanwhile, and told as a failed query with
// "服务器没有响应"; the next query connects again.
void TestPgWindow::silentServerIsGivenUpOn()
{
    ThroughProxy on;
    RunningProgram app(on.folder);
    QVERIFY2(app.started(), qPrintable(app.boxes().last()));
    TForm1* f = app.form();
    const LockWaitWatch seen(f);
    on.proxy->arm(FaultyProxy::Fault::SwallowReply, "sum(金额)");
    app.focusOn(f->ComboBox1);
    f->ComboBox1->setEditText("2017");
    f->ComboBox2->setEditText("12");
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(f->Button9, Qt::LeftButton);
    QVERIFY2(t.elapsed() >= kTestServerTimeoutMs && t.elapsed() < kTestServerTimeoutMs + 2000,
             qPrintable(QString::number(t.elapsed())));
    QCOMPARE(app.boxes().last(), QString("查询失败！"));
    QVERIFY2(app.boxes().shown.back().detail.contains("服务器没有响应"), qPrintable(app.boxes().shown.back().detail));
    seen.checkOneWaitShown("正在等待数据库服务器响应……");
    QCOMPARE(f->DBGrid3->view()->model()->rowCount(), 0);
    app.activate();
    QTest::mouseClick(f->Button9, Qt::LeftButton);
    QCOMPARE(gridRows(f->DBGrid3), (QStringList{"2017-12|李强|5", "2017-12|王芳|27.345"}));
}

// With the server out of reach, the query, the drill-down, the price
// lookups and a save each fail with the page's message and the reason,
// never as an empty result or an empty field passed over in silence.
void TestPgWindow::unreachableServerIsToldOnEveryAction()
{
    ThroughProxy on;
    RunningProgram app(on.folder);
    QVERIFY2(app.started(), qPrintable(app.boxes().last()));
    TForm1* f = app.form();
    app.focusOn(f->ComboBox1);
    f->ComboBox1->setEditText("2017");
    f->ComboBox2->setEditText("12");
    QTest::mouseClick(f->Button9, Qt::LeftButton);
    QCOMPARE(f->DBGrid3->view()->model()->rowCount(), 2);
    on.proxy.reset();  // the connection cut, and nobody listening any more
    const auto told = [&](const QString& message) {
        QCOMPARE(app.boxes().last(), message);
        QVERIFY2(app.boxes().shown.back().detail.contains("无法重新连接"), qPrintable(app.boxes().shown.back().detail));
        app.boxes().clear();
        app.activate();
    };
    QTest::mouseClick(f->Button9, Qt::LeftButton);
    told("查询失败！");
    app.focusOn(f->DateTimePicker1);
    putRecord(f, QDate(2017, 12, 18), "李强", "A100", "钉扣", "12", "0.5", "6.000", "");
    QTest::mouseClick(f->Button5, Qt::LeftButton);
    told("信息保存失败！请检查信息录入。");
    app.focusOn(f->RzComboBox3);
    told("型号列表读取失败！");
    putRecord(f, QDate(2017, 12, 18), "李强", "A100", "钉扣", "12", "0.5", "6.000", "");
    app.focusOn(f->RzComboBox4);
    told("工序列表读取失败！");
    app.focusOn(f->RzComboBox4);
    qu::test::typeText(f->RzComboBox4, "x");
    told("单价查询失败！");
    QCOMPARE(f->RzNumericEdit3->text(), QString());  // no price of another pair left standing
    // The drill-down last: its failure leaves the records closed, as any
    // failed statement leaves its dataset.
    QTest::mouseDClick(f->DBGrid3->view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    told("月详单查询失败！");
    QCOMPARE(on.db.scalar("select count(*) from 信息表"), QString("4"));
}

void TestPgWindow::writeMeetsAnotherClientsLock_data()
{
    QTest::addColumn<int>("button");     // 12 add, 13 save changes, 15 delete
    QTest::addColumn<bool>("inTime");    // the lock comes free after 0.7 s, or is held beyond the wait
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("stored");
    const QString inUse = "数据库正被另一个副本使用，请稍后再试。";
    const QStringList before{"王芳|NULL", "李强|NULL"};
    QTest::newRow("add, lock freed") << 12 << true << "员工信息保存成功！" << ""
                                     << QStringList{"王芳|NULL", "李强|NULL", "赵六|139"};
    QTest::newRow("save changes, lock freed") << 13 << true << "员工信息修改成功！" << ""
                                              << QStringList{"赵六|139", "李强|NULL"};
    QTest::newRow("delete, lock freed") << 15 << true << "删除员工信息数据成功!" << "" << QStringList{"李强|NULL"};
    QTest::newRow("add, lock held") << 12 << false << "员工信息保存失败！请检查。" << inUse << before;
    QTest::newRow("save changes, lock held") << 13 << false << "员工信息修改失败！" << inUse << before;
    QTest::newRow("delete, lock held") << 15 << false << "删除员工信息数据失败!" << inUse << before;
}

// Another clerk holds the lock the write needs: the write waits with the
// wait cursor and the status-bar note. A lock freed within the wait lets it
// go through once; one held beyond it (5 s, as on the file) gives the
// page's message with the in-use second line, and nothing is stored.
void TestPgWindow::writeMeetsAnotherClientsLock()
{
    QFETCH(int, button);
    QFETCH(bool, inTime);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(QStringList, stored);
    OnServer on;
    RunningProgram app(on.folder);
    QVERIFY(app.started());
    TForm1* f = app.form();
    const LockWaitWatch seen(f);
    {
        OtherClientLock other(on.db.conninfo(), lockFor(button));
        if (inTime) other.releaseAfter(700);
        QElapsedTimer t;
        t.start();
        employeeWrite(app, button);
        QVERIFY2(t.elapsed() >= (inTime ? 600 : 4900), qPrintable(QString::number(t.elapsed())));
        QCOMPARE(other.released(inTime ? 2000 : 0), inTime);
    }
    const auto& box = app.boxes().shown.back();
    QCOMPARE(box.text, message);
    QCOMPARE(box.detail, detail);
    seen.checkOneWaitShown();
    QCOMPARE(on.db.rows("select 姓名, 电话号码 from 员工表 order by _id"), stored);
}

// A role without the right to write: announced once at start, and a save
// says why it failed; nothing is stored.
void TestPgWindow::roleThatMayOnlyReadIsToldAsSuch()
{
    OnServer on;
    pointAtServer(on.folder, on.db.readOnlyConninfo());
    RunningProgram app(on.folder);
    QVERIFY(app.started());
    QCOMPARE(app.boxes().texts(), QStringList{"数据库文件只读，只能查看，不能保存。"});
    QVERIFY2(app.form()->StatusBar1->location()->toolTip().endsWith("/" + QString::fromStdString(on.db.name()) + "  只读"),
             qPrintable(app.form()->StatusBar1->location()->toolTip()));
    app.activate();
    employeeWrite(app, 12);
    const auto& box = app.boxes().shown.back();
    QCOMPARE(box.text, QString("员工信息保存失败！请检查。"));
    QCOMPARE(box.detail, QString("数据库文件只读，只能查看，不能保存。"));
    QCOMPARE(on.db.rows("select 姓名, 电话号码 from 员工表 order by _id"), (QStringList{"王芳|NULL", "李强|NULL"}));
}

void TestPgWindow::startFailuresNameTheProblem_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("mentions");
    QTest::newRow("password in server.conf") << "password" << QStringList{"server.conf", "密码文件", ".pgpass"};
    QTest::newRow("server unreachable") << "unreachable" << QStringList{"/nonexistent-socket-dir:5999", "werk"};
    QTest::newRow("wrong password") << "wrong password" << QStringList{"password authentication failed", "密码文件"};
    QTest::newRow("missing table") << "drop 员工表" << QStringList{"数据库服务器", "缺少表“员工表”"};
    QTest::newRow("missing column") << "drop 金额" << QStringList{"信息表", "缺少列“金额”"};
    QTest::newRow("two connection strings") << "two lines" << QStringList{"server.conf", "2 行"};
}

void TestPgWindow::startFailuresNameTheProblem()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, mentions);
    const auto& server = qu::test::pgServer();
    PgTempDb db;
    TempDb folder;
    QTemporaryDir secrets;
    const QString passfile = secrets.filePath("pgpass");
    std::string conninfo = db.conninfo();
    if (setup == "password") {
        conninfo += " password=s3cr3t-pw";
    } else if (setup == "unreachable") {
        conninfo = "host=/nonexistent-socket-dir port=5999 dbname=werk";
    } else if (setup == "wrong password") {
        QFile f(passfile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString("*:*:*:" + server.passwordUser + ":s3cr3t-wrong\n"));
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        conninfo = "host=" + server.socketDir + " port=" + server.port + " dbname=" + db.name() + " user=" +
                   server.passwordUser + " passfile=" + passfile.toStdString();
    } else if (setup == "drop 员工表") {
        db.exec("drop table 员工表");
    } else if (setup == "drop 金额") {
        db.exec("alter table 信息表 drop column 金额");
    } else if (setup == "two lines") {
        conninfo += "\n" + db.conninfo();
    }
    pointAtServer(folder, conninfo);
    ScriptedPrompter boxes;
    QCOMPARE(startWith(folder, boxes), 1);
    QCOMPARE(Form1, nullptr);
    QCOMPARE(int(boxes.shown.size()), 1);
    QCOMPARE(boxes.shown[0].kind, ScriptedPrompter::Shown::Fatal);
    for (const QString& m : mentions) QVERIFY2(boxes.shown[0].text.contains(m), qPrintable(boxes.shown[0].text));
    QVERIFY2(!boxes.shown[0].text.contains("s3cr3t"), qPrintable(boxes.shown[0].text));
}

QTEST_MAIN(TestPgWindow)
#include "test_pg_window.moc"
