#include "tests/testsupport.h"

#include <sqlite3.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QProcess>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>
#include <csignal>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include "app/startup.h"
#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "data/schema.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"

namespace qu::test {

TempDb::TempDb(const QString& parent)
    : tmp_((parent.isEmpty() ? QDir::tempPath() : parent) + "/" + QCoreApplication::applicationName() + "-XXXXXX")
{
    QDir(tmp_.path()).mkpath("db");
    const std::string p = path().toStdString();
    if (sqlite3_open(p.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot create test database");
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    for (const auto& t : schema::tables()) exec(schema::createStatement(t));
}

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
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void FullDisk::fill(qint64 leftBytes)
{
    QFile filler(path() + "/.filler");
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
    // Big blocks first, then ever smaller ones up to the last byte.
    for (qint64 block = 1 << 20; block > 0; block /= 2) {
        const QByteArray bytes(int(block), 'f');
        while (true) {
            struct statvfs fs;
            if (::statvfs(QFile::encodeName(path()).constData(), &fs) != 0) return;
            const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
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
            sqlite3_bind_text(st, int(i) + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, int(i) + 1);
        }
    }
    const int rc = sqlite3_step(st);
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
            if (sqlite3_column_type(st, i) == SQLITE_NULL) cells << "NULL";
            else cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        }
        out << cells.join('|');
    }
    sqlite3_finalize(st);
    return out;
}

QString TempDb::scalar(const std::string& sql)
{
    const QStringList r = rows(sql);
    return r.isEmpty() ? QString() : r.first();
}

bool signalChild(QProcess& p, int signal)
{
    if (p.state() != QProcess::Running) return false;
    const qint64 pid = p.processId();
    if (pid <= 0) return false;
    return ::kill(pid_t(pid), signal) == 0;
}

}  // namespace qu::test

namespace qu::test {

RunningProgram::RunningProgram(TempDb& db) : boxes_(std::make_unique<ScriptedPrompter>())
{
    previous_ = setPrompter(boxes_.get());
    initApplication();
    QApplication::setQuitOnLastWindowClosed(false);
    startDir_ = QDir::currentPath();
    QDir::setCurrent(db.dir());
    if (startUp(TDataModule2::defaultPath()) == 0) {
        form_ = Form1;
        activate();
    }
}

RunningProgram::~RunningProgram()
{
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

void RunningProgram::focusOn(QWidget* widget)
{
    if (form_->TabSheet1->isAncestorOf(widget)) {
        form_->PageControl1->setCurrentWidget(form_->TabSheet1);
    } else if (form_->TabSheet2->isAncestorOf(widget)) {
        form_->PageControl1->setCurrentWidget(form_->TabSheet2);
    } else if (form_->TabSheet3->isAncestorOf(widget)) {
        form_->PageControl1->setCurrentWidget(form_->TabSheet3);
        form_->PageControl2->setCurrentWidget(form_->TabSheet4->isAncestorOf(widget) ? form_->TabSheet4
                                                                                     : form_->TabSheet5);
    }
    widget->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128 && c.isPrint())
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace qu::test

namespace qu::test {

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
    windowHook_ = setLockWaitHook([this](bool waiting) {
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

void LockWaitWatch::checkOneWaitShown() const
{
    QCOMPARE(waits_, 1);
    QCOMPARE(ends_, 1);
    QVERIFY(waitCursor_);
    QCOMPARE(status_, QString("数据库正被另一个副本使用，正在等待……"));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(form_->StatusBar1->currentMessage(), QString());
}

}  // namespace qu::test
