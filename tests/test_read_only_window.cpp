// A database the clerk may only read, seen through the window: the start
// says so once, every write the pages offer fails with the page's message
// and a second line that says why, and the file keeps what it held.
//
// Root may write any file whatever its mode, so when the tests run as root
// (as in CI) they run in a child process that gave up root first.
#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

const QString kReadOnly = QStringLiteral("数据库文件只读，只能查看，不能保存。");

void makeReadOnly(const TempDb& db, bool folder)
{
    const QString target = folder ? db.dir() + "/db" : db.path();
    QVERIFY(QFile::setPermissions(target, folder ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner));
}

void makeWritable(const TempDb& db)
{
    QFile::setPermissions(db.dir() + "/db", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::WriteOwner);
}

QStringList everything(TempDb& db)
{
    return db.rows("select * from 单价表") + db.rows("select * from 信息表") + db.rows("select * from 员工表");
}

// Loads the grid's first row into the page's fields, as a click (the
// piece records) or a double click (the employees) does.
void loadFirstRow(DBGrid* grid, bool twice)
{
    QTableView* view = grid->view();
    const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
    if (twice)
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

class TestReadOnlyWindow : public QObject {
    Q_OBJECT
private slots:
    void everyWriteSaysWhy_data();
    void everyWriteSaysWhy();
};

void TestReadOnlyWindow::everyWriteSaysWhy_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("a read-only file") << false;
    QTest::newRow("a read-only folder") << true;
}

void TestReadOnlyWindow::everyWriteSaysWhy()
{
    QFETCH(bool, folder);
    TempDb db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A', '甲', 1.5)");
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额) "
            "VALUES ('2017-01-02', '张三', 'A', '甲', 2, 1.5, 3)");
    db.exec("INSERT INTO 员工表 (姓名, 电话号码) VALUES ('张三', '1')");
    const QStringList before = everything(db);
    makeReadOnly(db, folder);

    RunningProgram app(db);
    QVERIFY(app.started());
    TForm1* f = app.form();
    // Said once, at the start, and all along in the status bar.
    QCOMPARE(app.boxes().texts(), QStringList{kReadOnly});
    QCOMPARE(f->StatusBar1->location()->toolTip(), "本机文件 " + db.dir() + "/db  只读");
    QVERIFY(f->StatusBar1->location()->text().endsWith("/db  只读"));
    // The pages show what the file holds.
    QCOMPARE(f->DBGrid2->view()->model()->rowCount(), 1);
    QCOMPARE(f->DBGrid5->view()->model()->rowCount(), 1);

    struct Write {
        const char* what;
        std::function<void()> enter;  // fills the fields and presses the button
        QString message;
    };
    const Write writes[] = {
        {"price add",
         [&] {
             f->Edit1->setText("B");
             f->RzComboBox1->setEditText("乙");
             f->RzNumericEdit1->setText("2.000");
             f->Button1->click();
         },
         "保存失败！请检查单价维护信息。"},
        {"price delete", [&] { f->Button4->click(); }, "删除单价信息数据失败!"},
        {"piece add",
         [&] {
             f->RzComboBox2->setEditText("王五");
             app.activate();
             app.focusOn(f->RzComboBox3);
             app.focusOn(f->RzComboBox4);
             app.focusOn(f->RzNumericEdit2);
             QTest::keyClicks(f->RzNumericEdit2, "4");
             QCOMPARE(f->RzNumericEdit4->text(), QString("6.000"));
             f->Button5->click();
         },
         "信息保存失败！请检查信息录入。"},
        {"piece change",
         [&] {
             app.activate();
             app.focusOn(f->DateTimePicker1);
             loadFirstRow(f->DBGrid2, false);
             QCOMPARE(f->RzComboBox2->currentText(), QString("张三"));
             f->Edit3->setText("改");
             f->Button6->click();
         },
         "信息修改失败！"},
        {"piece delete", [&] { f->Button8->click(); }, "删除信息数据失败!"},
        {"employee add",
         [&] {
             f->Edit2->setText("李四");
             f->Edit6->setText("2");
             f->Button12->click();
         },
         "员工信息保存失败！请检查。"},
        {"employee change",
         [&] {
             app.activate();
             loadFirstRow(f->DBGrid5, true);
             QCOMPARE(f->Edit2->text(), QString("张三"));
             f->Edit6->setText("3");
             f->Button13->click();
         },
         "员工信息修改失败！"},
        {"employee delete", [&] { f->Button15->click(); }, "删除员工信息数据失败!"},
    };
    for (const Write& w : writes) {
        app.boxes().clear();
        w.enter();
        QVERIFY2(!app.boxes().shown.empty(), w.what);
        const auto& box = app.boxes().shown.back();
        QVERIFY2(box.text == w.message, qPrintable(QString("%1: %2").arg(w.what, box.text)));
        QVERIFY2(box.detail == kReadOnly, qPrintable(QString("%1: %2").arg(w.what, box.detail)));
        QVERIFY2(everything(db) == before, w.what);
    }

    // The grid's own Ctrl+Delete says so too, and the row stays.
    app.boxes().clear();
    app.activate();
    f->DBGrid5->view()->setFocus();
    QTest::keyClick(f->DBGrid5->view(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(app.boxes().shown.size(), size_t(2));  // the question, then why it failed
    QVERIFY2(app.boxes().last().contains("只读"), qPrintable(app.boxes().last()));
    QCOMPARE(f->DBGrid5->view()->model()->rowCount(), 1);
    QCOMPARE(everything(db), before);
    makeWritable(db);  // so that the temporary folder can go
}

int main(int argc, char** argv)
{
    if (geteuid() == 0) {
        const pid_t child = fork();
        if (child < 0) return 98;
        if (child > 0) {
            int status = 0;
            waitpid(child, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
        }
        // nobody, before anything of Qt exists.
        if (setgid(65534) != 0 || setuid(65534) != 0) return 90;
        // Giving up root makes the process undumpable, which keeps the leak
        // checker of a checked build from inspecting its own threads.
        prctl(PR_SET_DUMPABLE, 1);
    }
    QApplication app(argc, argv);
    TestReadOnlyWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_read_only_window.moc"
