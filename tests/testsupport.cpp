/*
 * Builds a throwaway SQLite database, starts the program on it, drives its widgets with synthetic
 * input and checks what reached the tables. A test seeds a TempDb, hands it to RunningProgram
 * (ProgramOn does both in that order), sends keys and clicks, then reads the result back through
 * TempDb's own connection. The fixtures change process-wide state, namely the working directory,
 * the prompter and the lock-wait hook, and put it back in their destructors, so nested ones must
 * end in reverse order. The history checks take a Store and a `rows` function instead, and compare
 * the change history with expected rows or with a second way of writing the same records.
 */
#include "tests/testsupport.h"

#include <sqlite3.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include "app/startup.h"
#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "data/history.h"
#include "data/schema.h"
#include "data/store.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"

namespace qu::test {

TempDb::TempDb(const QString& parent)
    : tmp_((parent.isEmpty() ? QDir::tempPath() : parent) + "/" + QCoreApplication::applicationName() + "-XXXXXX")
{
    // sqlite3_open creates a missing file but not a missing folder, so db/ has to exist before
    // path() is opened.
    QDir(tmp_.path()).mkpath("db");
    const std::string p = path().toStdString();
    if (sqlite3_open(p.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot create test database");
    // The program under test writes to the same file. This connection waits up to five seconds for
    // a lock before it gives up with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
    // WAL lets this connection read while another one writes. The mode is stored in the file, so
    // connections opened later use it too.
    exec("PRAGMA journal_mode=WAL");
    for (const auto& t : schema::tables()) exec(schema::createStatement(t));
}

// Runs before tmp_ is destroyed, so the file is closed before its folder is removed. Statements a
// test prepared through handle() must be finalized by then, because sqlite3_close refuses to close
// while one is open.
TempDb::~TempDb() { sqlite3_close(db_); }

FullDisk::FullDisk(int kilobytes)
{
    const QByteArray dir = QFile::encodeName(dir_.path());
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    mounted_ = ::mount("tmpfs", dir.constData(), "tmpfs", 0, options.constData()) == 0;
    if (!mounted_) why_ = QStringLiteral("cannot mount a tmpfs here (%1): run as root").arg(qt_error_string(errno));
}

FullDisk::~FullDisk()
{
    // MNT_DETACH takes the mount out of the tree even if a file on it is still open. It has to
    // happen before dir_ is destroyed, since a folder that is a mount point cannot be removed.
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void FullDisk::fill(qint64 leftBytes)
{
    QFile filler(path() + "/.filler");
    // Append lets a second fill() go on where the first one stopped. Unbuffered makes each write
    // reach the file system before statvfs measures the free space again.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
    // Big blocks first, then ever smaller ones up to the last byte.
    for (qint64 block = 1 << 20; block > 0; block /= 2) {
        // The block size halves from 1 MiB down to one byte. With 2.5 MiB free and leftBytes 0,
        // two blocks of 1 MiB and one of 512 KiB go in, and the smaller sizes then find no room.
        const QByteArray bytes(int(block), 'f');
        while (true) {
            struct statvfs fs;
            if (::statvfs(QFile::encodeName(path()).constData(), &fs) != 0) return;
            const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
            // Leaves only the inner loop: this size no longer fits above leftBytes, but a smaller
            // one may. A short write below is treated the same way.
            if (free - block < leftBytes) break;
            if (filler.write(bytes) != block) break;
        }
    }
}

void FullDisk::empty() { QFile::remove(path() + "/.filler"); }

void TempDb::exec(const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message belongs to SQLite and must be freed with sqlite3_free, so it is copied
        // first; the throw then leaks nothing.
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error(msg + " in: " + sql);
    }
}

void TempDb::exec(const std::string& sql, const std::vector<std::optional<QString>>& params)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i]) {
            const QByteArray utf8 = params[i]->toUtf8();
            // Parameters count from 1, hence the + 1. SQLITE_TRANSIENT makes SQLite take its own
            // copy, which is needed because utf8 is gone at the end of this pass, before the
            // statement runs.
            sqlite3_bind_text(st, int(i) + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, int(i) + 1);
        }
    }
    // One step completes a plain insert, update or delete. A statement that returns rows is
    // accepted too, but its rows are dropped; rows() is the way to read them.
    const int rc = sqlite3_step(st);
    // Finalized before the result is checked, so that a throw does not leave an open statement
    // that would block closing the connection. The error text stays readable from db_ afterwards.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
}

QStringList TempDb::rows(const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // The type is asked before the text, because sqlite3_column_text may convert the
            // value. A stored text "NULL" looks the same as a null in the result, and a '|' inside
            // a cell is not escaped, which matters to callers that split the row again.
            if (sqlite3_column_type(st, i) == SQLITE_NULL) cells << "NULL";
            else cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        }
        out << cells.join('|');
    }
    sqlite3_finalize(st);
    return out;
}

// Gives the whole first row, so a query with several columns comes back joined by '|'. No row at
// all gives a null QString, while a null cell gives "NULL".
QString TempDb::scalar(const std::string& sql)
{
    const QStringList r = rows(sql);
    return r.isEmpty() ? QString() : r.first();
}

QWidget* keyTarget()
{
    // An open popup takes the keyboard before the focused widget does. Without a popup the result
    // is null when no widget of the application has the focus.
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

void type(const QString& text)
{
    // The target is looked up again for each character, because the first one may open a list that
    // must receive the next.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, keyTarget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void enter(Qt::KeyboardModifiers mods) { QTest::keyClick(keyTarget(), Qt::Key_Return, mods); }

bool signalChild(QProcess& p, int signal)
{
    if (p.state() != QProcess::Running) return false;
    const qint64 pid = p.processId();
    if (pid <= 0) return false;
    return ::kill(pid_t(pid), signal) == 0;
}

}  // namespace qu::test

namespace qu::test {

// The comma expression runs `fill` before `program` is constructed from db, so start-up already
// sees the seeded rows. This relies on db being declared before program; it also means the program
// shuts down before the database is deleted. `form` is null when start-up failed.
ProgramOn::ProgramOn(const std::function<void(TempDb&)>& fill)
    : program((fill ? fill(db) : void(), db)), form(program.form())
{
}

RunningProgram::RunningProgram(TempDb& db) : boxes_(std::make_unique<ScriptedPrompter>())
{
    // Installed before start-up, so that a message box raised during start-up is answered by the
    // script instead of waiting for a user.
    previous_ = setPrompter(boxes_.get());
    initApplication();
    // A test may close the last window; without this Qt would then ask the event loop to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    startDir_ = QDir::currentPath();
    QDir::setCurrent(db.dir());
    // The path is asked for after the change of directory. Zero means started; with another result
    // form_ stays null and started() is false.
    if (startUp(TDataModule2::defaultPath()) == 0) {
        form_ = Form1;
        activate();
    }
}

RunningProgram::~RunningProgram()
{
    // The program shuts down while its prompter and working directory are still in place. The
    // previous prompter is restored before boxes_ is destroyed, so no pointer to the dead one
    // stays installed.
    shutDown();
    QDir::setCurrent(startDir_);
    setPrompter(previous_);
}

bool RunningProgram::activate()
{
    if (!form_) return false;
    form_->activateWindow();
    QApplication::setActiveWindow(form_);
    return QTest::qWaitForWindowActive(form_);
}

// Needs a started program. A widget on a page that is not shown cannot take the focus, so its page
// is brought up first. TabSheet3 has pages of its own: a widget outside TabSheet4 there turns to
// TabSheet5. For a widget on none of the pages, only the focus changes.
void RunningProgram::focusOn(QWidget* widget)
{
    if (form_->TabSheet1->isAncestorOf(widget)) {
        form_->PageControl1->setCurrentWidget(form_->TabSheet1);
    } else if (form_->TabSheet2->isAncestorOf(widget)) {
        form_->PageControl1->setCurrentWidget(form_->TabSheet2);
    } else if (form_->TabSheet11->isAncestorOf(widget)) {
        form_->PageControl1->setCurrentWidget(form_->TabSheet11);
    } else if (form_->TabSheet3->isAncestorOf(widget)) {
        form_->PageControl1->setCurrentWidget(form_->TabSheet3);
        form_->PageControl2->setCurrentWidget(form_->TabSheet4->isAncestorOf(widget) ? form_->TabSheet4
                                                                                     : form_->TabSheet5);
    }
    // The reason matters to some controls: a QLineEdit, for one, selects its whole text when the
    // focus comes by Tab.
    widget->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
}

void typeText(QWidget* widget, const QString& text)
{
    // Printable ASCII goes out with real key codes, so handlers that look at the key see it; 张
    // goes as Key_unknown with only its text. Unlike type(), the keys stay with `widget` even when
    // a popup opens on the way.
    for (const QChar c : text) {
        if (c.unicode() < 128 && c.isPrint())
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace qu::test

namespace qu::test {

void clickGridRow(DBGrid* grid, int row, int column)
{
    QTableView* view = grid->view();
    // visualRect is in viewport coordinates, which is why the click goes to the viewport and not
    // to the view. The cell has to be scrolled into sight for its centre to be hit.
    const QRect cell = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

QStringList gridRows(const DBGrid* grid)
{
    const QAbstractItemModel* model = grid->view()->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
        rows << cells.join('|');
    }
    return rows;
}

void doubleClick(QWidget* widget, QPoint at)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    // Lets whatever the first click queued run before the second press, as it would between two
    // real clicks.
    QCoreApplication::processEvents();
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

void reactivate(ComboBox* box)
{
    // Lets the closing of the list finish before the window is made active. The QTest macros here
    // and in the helpers below return only from the helper when they fail: the test is marked
    // failed, but its caller goes on.
    QCoreApplication::processEvents();
    QWidget* window = box->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QTRY_VERIFY(window->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
}

void pick(ComboBox* box, int row)
{
    box->showPopup();
    QAbstractItemView* list = box->view();
    // The click position is taken from the list's layout, so the list has to be showing first.
    QTRY_VERIFY(list->isVisible());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    QTRY_VERIFY(!list->isVisible());
    reactivate(box);
}

void closeTypingList(ComboBox* box)
{
    QWidget* list = QApplication::activePopupWidget();
    QVERIFY(list);
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    reactivate(box);
}

LockWaitWatch::LockWaitWatch(TForm1* form) : form_(form)
{
    // The hook that was set before comes back and is kept in windowHook_, which the lambda reads
    // when it is called, not when it is made. The lambda holds `this`, so the watch must stay at
    // its address while it is installed.
    windowHook_ = setLockWaitHook([this](bool waiting) {
        // The window's own hook runs first, so the cursor and the note it sets are already there
        // to be sampled below.
        windowHook_(waiting);
        if (waiting) {
            ++waits_;
            waitCursor_ = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            status_ = form_->StatusBar1->currentMessage();
        } else {
            ++ends_;
        }
    });
}

LockWaitWatch::~LockWaitWatch() { setLockWaitHook(windowHook_); }

void LockWaitWatch::checkOneWaitShown(const QString& note) const
{
    // The cursor and note are overwritten by each wait, so they describe the one wait only because
    // the counts are checked first. The last two checks look at the present state and therefore
    // belong after the write has finished.
    QCOMPARE(waits_, 1);
    QCOMPARE(ends_, 1);
    QVERIFY(waitCursor_);
    QCOMPARE(status_, note);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(form_->StatusBar1->currentMessage(), QString());
}

}  // namespace qu::test

namespace qu::test {

QString historyFields(const QString& json)
{
    // TempDb::rows writes a null cell as "NULL"; an added record has no "before" and a deleted one
    // no "after".
    if (json == QLatin1String("NULL")) return {};
    std::vector<std::pair<std::string, std::string>> cells;
    std::vector<bool> nulls;
    // Returned as text instead of failing here, so the caller's comparison fails and shows the
    // JSON it could not read.
    if (!history::parseRow(json.toStdString(), &cells, &nulls)) return QStringLiteral("unreadable: ") + json;
    QStringList out;
    for (size_t i = 0; i < cells.size(); ++i)
        out << QString::fromStdString(cells[i].first) + '=' + (nulls[i] ? QStringLiteral("∅") : QString::fromStdString(cells[i].second));
    out.sort();
    return out.join(',');
}

void checkRecordedWrites(Store& store, const std::function<QStringList(const std::string&)>& rows, const QString& who,
                         const QString& computer)
{
    const auto T = [](const char* s) { return Value::text(s); };
    // Turns a text such as "112.5" into a decimal Value at the schema's scale. The text must be a
    // valid number, as the parse result is used directly.
    const auto M = [](const char* s) {
        int64_t u = 0;
        Decimal::parse(s)->toUnits(schema::kDecimalScale, &u);
        return Value::decimal(u, schema::kDecimalScale);
    };
    const std::vector<std::string> record = {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"};
    const std::vector<Value> entered = {T("2017-12-18"), T("张三"), T("A型"), T("裁剪"), Value::integer(75), M("1.5"),
                                        M("112.5"), Value::null()};
    // The amounts keep to quantity times price: 75 × 1.5 = 112.5 becomes 111 × 1.5 = 166.5. The
    // quotes in the note check that the history's JSON escapes them.
    std::vector<Value> changed = entered;
    changed[4] = Value::integer(111);
    changed[6] = M("166.5");
    changed[7] = T("返工 \"加急\"");

    const int64_t k = store.insertRow("信息表", record, entered);
    // The last two arguments are the columns and values as they were read; the write goes through
    // only while the record still holds them. That is why the two calls after it, which still pass
    // `entered`, are refused, and the delete with `changed` succeeds.
    store.updateRow("信息表", k, record, changed, record, entered);
    // Refused: the record is no longer as read. Nothing is recorded.
    QVERIFY_THROWS_EXCEPTION(ConflictError, store.updateRow("信息表", k, record, entered, record, entered));
    QVERIFY_THROWS_EXCEPTION(ConflictError, store.deleteRow("信息表", k, record, entered));
    store.deleteRow("信息表", k, record, changed);
    const int64_t price = store.insertRow("单价表", {"型号", "工序", "单价"}, {T("A型"), T("裁剪"), M("2.125")});
    const int64_t worker = store.insertRow("员工表", {"姓名", "工号"}, {T("李四"), T("007")});

    const QStringList got = rows("select 表, 记录号, 操作, 姓名, 修改前, 修改后, 操作员, 电脑, 时间 from 修改记录 order by _id");
    const QString first = QStringLiteral("单价=1.5,合格数量=75,型号=A型,备注=∅,姓名=张三,工序=裁剪,日期=2017-12-18,金额=112.5");
    const QString second =
        QStringLiteral("单价=1.5,合格数量=111,型号=A型,备注=返工 \"加急\",姓名=张三,工序=裁剪,日期=2017-12-18,金额=166.5");
    // Five rows for five successful writes. The price record has no 姓名, so its name is NULL; the
    // worker record lists its unset columns as ∅.
    const QStringList expected = {
        QStringLiteral("信息表|%1|添加|张三||%2").arg(k).arg(first),
        QStringLiteral("信息表|%1|修改|张三|%2|%3").arg(k).arg(first, second),
        QStringLiteral("信息表|%1|删除|张三|%2|").arg(k).arg(second),
        QStringLiteral("单价表|%1|添加|NULL||单价=2.125,型号=A型,工序=裁剪").arg(price),
        QStringLiteral("员工表|%1|添加|李四||住址=∅,备注=∅,姓名=李四,工号=007,电话号码=∅,身份证号=∅").arg(worker),
    };
    QCOMPARE(got.size(), expected.size());
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    for (int i = 0; i < got.size(); ++i) {
        // Empty parts are kept, so a row splits into nine cells even when one is empty. This holds
        // because no test value contains '|'.
        const QStringList c = got[i].split('|');
        QCOMPARE(c.size(), 9);
        // Fields sorted by their names: compare sorted on both sides.
        const auto sorted = [](QString fields) {
            QStringList parts = fields.split(',', Qt::SkipEmptyParts);
            parts.sort();
            return parts.join(',');
        };
        const QStringList e = expected[i].split('|');
        QCOMPARE(c.mid(0, 4).join('|'), e.mid(0, 4).join('|'));
        QCOMPARE(historyFields(c[4]), sorted(e[4]));
        QCOMPARE(historyFields(c[5]), sorted(e[5]));
        QCOMPARE(c[6], who);
        QCOMPARE(c[7], computer);
        // 19 is the length of a time such as "2024-01-05 08:30:00": ten for the date, a space and
        // eight for the time.
        QVERIFY2(c[8].startsWith(today) && c[8].size() == 19, qPrintable(c[8]));
    }
}

}  // namespace qu::test

namespace qu::test {

void checkRecordedBulkWrite(Store& store, const std::function<QStringList(const std::string&)>& rows)
{
    const int64_t k = store.insertRow("信息表", {"日期", "姓名"}, {Value::text("2024-01-01"), Value::text("甲")});
    const auto added = store.query("select '2024-01-02' as 日期, '乙' as 姓名 union all select '2024-01-03', '丙'", {});
    TableRows rowsToAdd;
    rowsToAdd.table = "信息表";
    rowsToAdd.columns = {"日期", "姓名"};
    // Points to the query's result, so `added` has to live until appendRows returns. `fields`
    // pairs each entry of `columns` with a column of that result.
    rowsToAdd.rows = added.get();
    rowsToAdd.fields = {0, 1};
    TableChanges change;
    change.table = "信息表";
    change.columns = {"备注"};
    change.checkColumns = {"备注"};
    // The new note comes first, then the value expected to be there: null, as the insert above
    // left 备注 unset.
    change.rows.push_back(RowChange{k, {Value::text("导入")}, {Value::null()}});
    store.appendRows({rowsToAdd}, {change});
    const QStringList got =
        rows("select h.操作, h.姓名, h.记录号 = r._id from 修改记录 h left join 信息表 r on r._id = h.记录号 order by h._id");
    const QString t = got.value(1).section('|', 2);  // the engine's true: 1 or t
    // The changed record is expected ahead of the added ones, although it is the second argument
    // of appendRows.
    QCOMPARE(got, (QStringList{"添加|甲|" + t, "修改|甲|" + t, "添加|乙|" + t, "添加|丙|" + t}));
    QCOMPARE(rows("select 修改后 from 修改记录 where 操作 = '修改'").size(), 1);
    QCOMPARE(historyFields(rows("select 修改后 from 修改记录 where 操作 = '修改'").value(0)).contains("备注=导入"), true);
}


void checkBulkHistoryAsSingle(Store& store, const std::function<QStringList(const std::string&)>& rows,
                              const std::vector<std::string>& columns)
{
    const auto t = [](const char* s) { return Value::text(s); };
    // Units are ten-thousandths: 12345 stands for 1.2345. The records below cover quotes, a
    // backslash, control characters, a negative and a zero quantity, an empty text beside nulls,
    // and a record of nulls only.
    const auto money = [](int64_t units) { return Value::decimal(units, 4); };
    // 日期 姓名 型号 工序 合格数量 单价 金额 备注
    const std::vector<std::vector<Value>> all = {
        {t("2024-01-05"), t("王五"), t("A型"), t("裁剪"), Value::integer(120), money(1250), money(1500000), Value::null()},
        {t("2024-01-06"), t("引号\" 反斜杠\\ 换行\n 制表\t"), t("B"), t("缝纫"), Value::integer(-3), money(12345),
         money(-37035), t("备注")},
        {t("2024-02-29"), t("Ann O'Neil"), t("型号 C"), t("熨烫"), Value::integer(0), money(999999999999), money(0),
         t("")},
        {t("2024-03-01"), t("赵六"), t("D"), t("包装"), Value::integer(7), money(1800000), money(12600000), t("整数")},
        {Value::null(), Value::null(), Value::null(), Value::null(), Value::null(), Value::null(), Value::null(),
         Value::null()},
    };
    std::vector<ColumnInfo> infos;
    std::vector<int> pick;  // the place of each of `columns` in a record above
    for (const std::string& c : columns) {
        const std::vector<std::string> order = {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"};
        // For columns 姓名 and 金额 this gives 1 and 6. A name outside the eight would give 8, past
        // the end of a record, so callers may pass only these.
        pick.push_back(int(std::find(order.begin(), order.end(), c) - order.begin()));
        ColumnInfo info;
        info.name = c;
        if (c == "合格数量") info.kind = FieldKind::Integer;
        if (c == "单价" || c == "金额") {
            info.kind = FieldKind::Decimal;
            info.scale = 4;
        }
        infos.push_back(info);
    }
    Snapshot added(infos);
    std::vector<std::vector<Value>> records;
    for (const std::vector<Value>& r : all) {
        std::vector<Value> record;
        const size_t row = added.appendRow(0);
        for (size_t c = 0; c < pick.size(); ++c) {
            record.push_back(r[size_t(pick[c])]);
            // The same Value goes into both forms, so a difference in the history can come only
            // from the way of writing.
            added.set(row, int(c), record.back());
        }
        records.push_back(record);
    }
    // Single writes first, then the bulk write: the halves compared below depend on this order.
    for (const std::vector<Value>& r : records) store.insertRow("信息表", columns, r);
    TableRows bulk;
    bulk.table = "信息表";
    bulk.columns = columns;
    bulk.rows = &added;
    for (size_t c = 0; c < columns.size(); ++c) bulk.fields.push_back(int(c));
    store.appendRows({bulk});

    const QStringList history = rows("select 表, 操作, 姓名, 操作员, 电脑, 修改前, 修改后 from 修改记录 order by _id");
    const int n = int(records.size());
    // With five records there must be ten history rows, the first five from single writes and the
    // last five from the bulk one. The counts are absolute, so both the history and 信息表 must be
    // empty on entry. Time and key are left out of the query, since they differ between the
    // halves.
    QCOMPARE(history.size(), 2 * n);
    QCOMPARE(history.mid(n), history.mid(0, n));
    // Each history row names its record; the records are alike.
    QCOMPARE(rows("select count(*) from 修改记录 h join 信息表 r on r._id = h.记录号"), QStringList{QString::number(2 * n)});
    const QStringList stored = rows("select 日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注 from 信息表 order by _id");
    QCOMPARE(stored.size(), 2 * n);
    QCOMPARE(stored.mid(n), stored.mid(0, n));
    // Only the form of the time is checked, because the two ways of writing may fall in different
    // seconds.
    const QRegularExpression timeForm("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    for (const QString& time : rows("select 时间 from 修改记录")) QVERIFY2(timeForm.match(time).hasMatch(), qPrintable(time));
}

}  // namespace qu::test

namespace qu::test {

std::string withPlainSums(std::string sql)
{
    // The opening bracket is part of each name, so "exact_sum(" does not match inside
    // "exact_sum_parts(". For example, exact_sum(金额) becomes sum(金额).
    for (const std::string exact : {"exact_sum_parts(", "exact_part(", "exact_sum("}) {
        for (size_t at = sql.find(exact); at != std::string::npos; at = sql.find(exact, at))
            sql.replace(at, exact.size(), "sum(");
    }
    return sql;
}

const std::string& rowByRowMonthSummary()
{
    // The two parameters are the first day included and the first day left out: 2024-01-01 and
    // 2024-02-01 cover January. The string is static, so the returned reference stays valid.
    static const std::string sql =
        "select strftime('%Y-%m',日期) as 年月, 姓名, exact_sum(金额) as 总金额 from 信息表 "
        "where 日期 >= ? and 日期 < ? group by strftime('%Y-%m',日期), 姓名 "
        "order by strftime('%Y-%m',日期) desc, 姓名";
    return sql;
}

}  // namespace qu::test
