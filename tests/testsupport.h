// Shared test fixtures: a temporary wage database on disk, and a second,
// independent connection to check what was really stored.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/lock_wait.h"
#include "tests/scripted_prompter.h"

struct sqlite3;
class QProcess;

namespace qu::test {

// A temporary folder holding db/db.mdb with the three tables (empty), in
// WAL mode, and a connection of its own to it. The one database fixture of
// the tests.
class TempDb {
public:
    // In the system's temporary folder, or below `parent` (a FullDisk).
    explicit TempDb(const QString& parent = QString());
    ~TempDb();
    QString dir() const { return tmp_.path(); }
    QString path() const { return tmp_.path() + "/db/db.mdb"; }
    // Runs statements on a separate connection (setup and checks).
    void exec(const std::string& sql);
    // Runs one statement with its ? parameters bound: a text each, or null
    // for nullopt.
    void exec(const std::string& sql, const std::vector<std::optional<QString>>& params);
    // The separate connection, for statements of a test's own.
    sqlite3* handle() const { return db_; }
    // All rows of a query, each row's cells joined by '|' (null as "NULL").
    QStringList rows(const std::string& sql);
    QString scalar(const std::string& sql);

private:
    QTemporaryDir tmp_;
    sqlite3* db_ = nullptr;
};

// Sends `signal` to the child process `p` only while it runs with a pid of
// its own, and says whether it was sent. An exited child's processId() is
// 0, and kill(0, ...) would signal the whole process group: ctest and the
// test command with it.
bool signalChild(QProcess& p, int signal);

// A small disk of its own: a tmpfs of `kilobytes` mounted at a new folder
// (the tests run as root in CI), unmounted when it goes. Where mounting is
// not allowed, mounted() is false and why() says so (for QSKIP).
class FullDisk {
public:
    explicit FullDisk(int kilobytes = 4096);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool mounted() const { return mounted_; }
    const QString& why() const { return why_; }
    QString path() const { return dir_.path(); }
    // Fills the disk with a file of its own until only `leftBytes` are free
    // (as near as the file system counts); empty() removes that file.
    void fill(qint64 leftBytes = 0);
    void empty();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString why_;
};

}  // namespace qu::test

class QWidget;

class QComboBox;

namespace qu {
class ComboBox;
class DBGrid;
class TForm1;
}  // namespace qu

namespace qu::test {

// The real program started on a TempDb: Form1 and DataModule2 as start-up
// makes them, message boxes answered by a ScriptedPrompter, the working
// directory set to the database's folder while it lives. Create one per test
// function (after seeding the TempDb), so every test starts fresh.
class RunningProgram {
public:
    explicit RunningProgram(TempDb& db);
    ~RunningProgram();
    bool started() const { return form_ != nullptr; }
    TForm1* form() const { return form_; }
    ScriptedPrompter& boxes() { return *boxes_; }

    // Makes the window active, as a window manager would after a show or
    // after a modal box closed.
    bool activate();
    // Shows the pages holding `widget` and gives it the focus as Tab would.
    void focusOn(QWidget* widget);

private:
    std::unique_ptr<ScriptedPrompter> boxes_;
    Prompter* previous_ = nullptr;
    QString startDir_;
    TForm1* form_ = nullptr;
};

// A TempDb, filled by `fill` when one is given, and the program started on
// it, for the usual start of a window test:
//     auto&& [db, program, form] = ProgramOn(fill);
//     QVERIFY(program.started());
class ProgramOn {
public:
    explicit ProgramOn(const std::function<void(TempDb&)>& fill = {});
    TempDb db;
    RunningProgram program;
    TForm1* form;
};

// Types text into the focused widget as the keyboard would, also text that
// QTest::keyClicks cannot send (Chinese): one key event per character.
void typeText(QWidget* widget, const QString& text);

// Where the keyboard's keys go, as the window system sends them: the open
// list of a box, else the focused widget.
QWidget* keyTarget();
// Types `text` there, one key event a character (Chinese included).
void type(const QString& text);
// Return (Enter) there, with `mods` (Shift+Enter goes back).
void enter(Qt::KeyboardModifiers mods = Qt::NoModifier);

// The entries of a combo box's list.
QStringList items(const QComboBox* box);

// A grid's rows as the clerk sees them, each row's cells joined by '|'.
QStringList gridRows(const DBGrid* grid);

// A double-click at `at` as a window system delivers it: press and release,
// the event loop running, then press, double-click and release.
void doubleClick(QWidget* widget, QPoint at);

// A click on the data cell at `row`, `column` of a grid, as the mouse gives it.
void clickGridRow(DBGrid* grid, int row, int column = 1);

// After a list closed: the window active again, as a window manager would
// leave it, the focus still in the box.
void reactivate(ComboBox* box);

// Opens the box's list and clicks entry `row`.
void pick(ComboBox* box, int row);

// Closes the list that typing opened (AutoDropDown) with Escape.
void closeTypingList(ComboBox* box);

// What the window showed while a write waited for another copy's lock,
// seen around the window's own lock-wait hook (put back when the watch
// ends).
class LockWaitWatch {
public:
    explicit LockWaitWatch(TForm1* form);
    ~LockWaitWatch();
    LockWaitWatch(const LockWaitWatch&) = delete;
    LockWaitWatch& operator=(const LockWaitWatch&) = delete;

    // One wait, told as such: the wait cursor and the status-bar note while
    // it lasted (the lock's, or `note`), both gone after it.
    void checkOneWaitShown(const QString& note = QStringLiteral("数据库正被另一个副本使用，正在等待……")) const;
    int waits() const { return waits_; }

private:
    TForm1* form_;
    LockWaitHook windowHook_;
    int waits_ = 0, ends_ = 0;
    bool waitCursor_ = false;
    QString status_;
};

}  // namespace qu::test

namespace qu {
class Store;
}

namespace qu::test {

// A change history's JSON object as comparable text: "column=value" sorted
// by column, joined by ',', null as "∅" ("" for no object at all).
QString historyFields(const QString& json);

// Adds, changes and deletes records of the three tables through `store`
// (whose database keeps the change history) and checks every history row
// that `rows` (a second connection: cells joined by '|', null as "NULL")
// finds: table, key, action, worker, before and after, who and where; a
// refused change or delete leaves none.
void checkRecordedWrites(Store& store, const std::function<QStringList(const std::string&)>& rows, const QString& who,
                         const QString& computer);

}  // namespace qu::test

namespace qu::test {

// A bulk write of new and changed records (an import) through `store`
// records each of them, as single writes do: checked through `rows`.
void checkRecordedBulkWrite(Store& store, const std::function<QStringList(const std::string&)>& rows);

// The records of an import (a bulk add) get the very history rows that
// adding the same records one at a time gives (a history row each, with
// the same values, who and where; its 记录号 names the record), for odd
// values too: checked through `rows`. `columns` are those of 信息表 the
// records fill.
void checkBulkHistoryAsSingle(Store& store, const std::function<QStringList(const std::string&)>& rows,
                              const std::vector<std::string>& columns = {"日期", "姓名", "型号", "工序", "合格数量",
                                                                         "单价", "金额", "备注"});

}  // namespace qu::test

namespace qu::test {

// `sql` with the store's exact totals (exact_sum, exact_part,
// exact_sum_parts, functions of the program's own connection) replaced by
// SQLite's plain sum(): the statement a plain connection can prepare, for
// its plan or as a floor of its time.
std::string withPlainSums(std::string sql);

// The plain form of the month summary: every row of the month grouped by
// its own year-month and name, the amounts added once (the statement the
// program ran before). The summary it runs now gives the same rows, totals
// and order in fewer steps: the reference of its test and benchmark.
const std::string& rowByRowMonthSummary();

}  // namespace qu::test
