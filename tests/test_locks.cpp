// Another copy holding the database file locked, seen through the window:
// a write waits with the wait cursor and a note in the status bar, goes on
// when the lock comes free, and when it gives up the page's message is the
// box's main text and its second line says that another copy uses the
// database. Nothing is half-written.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>
#include <atomic>
#include <sqlite3.h>
#include <thread>

#include "app/unit1.h"
#include "controls/db_grid.h"
#include "controls/prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::LockWaitWatch;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

// Another copy's write transaction on the file, on a thread of its own,
// held for `millis`.
class OtherCopyLock {
public:
    OtherCopyLock(const QString& path, int millis)
    {
        if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK) throw std::runtime_error("open");
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("lock");
        thread_ = std::thread([this, millis] {
            std::this_thread::sleep_for(std::chrono::milliseconds(millis));
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
            released_ = true;
        });
    }
    ~OtherCopyLock()
    {
        thread_.join();
        sqlite3_close(db_);
    }
    bool released() const { return released_; }

private:
    sqlite3* db_ = nullptr;
    std::thread thread_;
    std::atomic<bool> released_{false};
};

// Adds an employee while another copy holds the file for 700 ms: the add
// waits, announced once with the wait cursor and the note, and is stored.
void addWaitingForALock(TempDb& db, RunningProgram& app)
{
    TForm1* f = app.form();
    const LockWaitWatch seen(f);
    f->Edit2->setText("王五");
    f->Edit6->setText("13800000000");
    app.boxes().clear();
    {
        OtherCopyLock lock(db.path(), 700);
        f->Button12->click();
        QVERIFY(lock.released());
    }
    QCOMPARE(app.boxes().texts(), QStringList{"员工信息保存成功！"});
    seen.checkOneWaitShown();
    QCOMPARE(db.scalar("select count(*) from 员工表 where 姓名='王五'"), QString("1"));
}

}  // namespace

class TestLocks : public QObject {
    Q_OBJECT
private slots:
    void writeWaitsForTheLock();
    void writeGivesUpAndSaysWhy_data();
    void writeGivesUpAndSaysWhy();
    void startUnderALockEndsItsWait();
};

void TestLocks::writeWaitsForTheLock()
{
    TempDb db;
    RunningProgram app(db);
    QVERIFY(app.started());
    addWaitingForALock(db, app);
}

void TestLocks::writeGivesUpAndSaysWhy_data()
{
    QTest::addColumn<int>("button");  // 12 add, 13 save changes, 15 delete
    QTest::addColumn<QString>("message");
    QTest::newRow("add") << 12 << "员工信息保存失败！请检查。";
    QTest::newRow("save changes") << 13 << "员工信息修改失败！";
    QTest::newRow("delete") << 15 << "删除员工信息数据失败!";
}

// The lock is held longer than a write waits (5 s): the write fails, says
// why in its second line, and the file holds what it held.
void TestLocks::writeGivesUpAndSaysWhy()
{
    QFETCH(int, button);
    QFETCH(QString, message);
    TempDb db;
    db.exec("INSERT INTO 员工表 (姓名, 电话号码) VALUES ('张三', '1')");
    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    const LockWaitWatch seen(f);
    if (button == 13) {
        QTableView* view = f->DBGrid5->view();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        QCOMPARE(f->Edit2->text(), QString("张三"));
    }
    f->Edit2->setText("李四");
    f->Edit6->setText("2");
    app.boxes().clear();
    {
        OtherCopyLock lock(db.path(), 6500);
        QPushButton* b = button == 12 ? f->Button12 : button == 13 ? f->Button13 : f->Button15;
        QVERIFY(b->isEnabled());
        b->click();
        QVERIFY(!lock.released());
        QCOMPARE(app.boxes().shown.size(), size_t(button == 15 ? 2 : 1));  // delete asks first
        const auto& box = app.boxes().shown.back();
        QCOMPARE(box.text, message);
        QCOMPARE(box.detail, QString("数据库正被另一个副本使用，请稍后再试。"));
    }
    seen.checkOneWaitShown();
    QCOMPARE(db.rows("select 姓名, 电话号码 from 员工表"), QStringList{"张三|1"});
}

// Another program holds the file locked (an exclusive lock in the rollback
// journal's mode, which readers wait for too) while the program starts:
// the reads of the start wait, and once it stands neither the wait cursor
// nor the note is left behind; the next write's wait is announced again.
void TestLocks::startUnderALockEndsItsWait()
{
    TempDb db;
    db.exec("PRAGMA journal_mode=DELETE");
    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open(db.path().toUtf8().constData(), &holder), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    });
    RunningProgram app(db);
    release.join();
    sqlite3_close(holder);
    QVERIFY(app.started());
    TForm1* f = app.form();
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(f->StatusBar1->currentMessage(), QString());

    addWaitingForALock(db, app);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestLocks t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_locks.moc"
