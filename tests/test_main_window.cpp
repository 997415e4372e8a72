// The main window as the program starts it: start-up on a database file and
// without one, the state FormShow leaves, the frame's texts, Enter as Tab,
// the page-enter hooks, the status-bar link and closing.
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <optional>
#include <vector>

#include "app/startup.h"
#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/input_method.h"
#include "data/unit2.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::items;

namespace {

using Names = std::vector<std::optional<QString>>;

// Fills the wage database: the employees with the given names (nullopt: a
// null name) and a few piece records.
void fill(qu::test::TempDb& db, const Names& names)
{
    // Each name gets the next 工号 as text, so {张三, nullopt, 李四} become 1, 2 and 3. The rows go in
    // one by one in list order, which is the order the tests expect the name box to show.
    int number = 1;
    for (const std::optional<QString>& name : names)
        db.exec("INSERT INTO 员工表 (姓名, 工号) VALUES (?, ?)", {name, QString::number(number++)});
    // Two records on two days for two workers; each 金额 is quantity times price, 10 × 2.5 = 25 and
    // 20 × 0.5 = 10.
    db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
            "('2017-12-01', '王芳', 'A100', '锁边', 10, 2.5, 25, ''), "
            "('2017-12-02', '李强', 'A100', '钉扣', 20, 0.5, 10, '')");
}

// Notes every show of a main window.
class ShowWatcher : public QObject {
public:
    // Counts show events, not windows, so a window shown, hidden and shown again counts twice.
    int shows = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter is installed on the application and so sees the events of every object; the
        // cast keeps the main windows and drops the rest.
        if (event->type() == QEvent::Show && qobject_cast<TForm1*>(watched))
            ++shows;
        // False passes the event on, so watching does not change how the start-up runs.
        return false;
    }
};

// Takes the addresses QDesktopServices is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // In the order of the requests, duplicates kept, so a test can count the clicks that got
    // through.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by its name given as a string, so it has to stay a slot of
    // a Q_OBJECT class and keep this name and its single QUrl argument.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

// Every test drives the real start-up and shutdown. The recording prompter serves the whole run,
// while the database, the folder and the working directory belong to one test and are put back in
// cleanup(). A test reaches the window through start(), or calls startUp() itself when the start
// is meant to fail.
class MainWindowTest : public QObject {
    Q_OBJECT

    ScriptedPrompter boxes_;
    // The prompter in force before the tests; cleanupTestCase() puts it back, because boxes_ goes
    // away with this object.
    Prompter* previous_ = nullptr;
    // The working directory at the beginning, to which cleanup() returns before a temporary folder
    // is deleted.
    QString startDir_;
    // Optional, so that each test builds a fresh database and cleanup() decides when it is
    // destroyed, after the program has let go of it.
    std::optional<qu::test::TempDb> db_;
    std::optional<QTemporaryDir> dir_;  // a folder without a usable database

    // Starts the program on a fresh database with these employees, from a
    // working directory that holds db/db.mdb (the program's relative path).
    TForm1* start(const Names& names)
    {
        // The order matters: the rows must be in the file before startUp(), because showing the
        // window already fills the name box from them, and the working directory must be set
        // because the default path is relative.
        db_.emplace();
        fill(*db_, names);
        QDir::setCurrent(db_->dir());
        // Zero means started. On failure the null result makes the caller's QVERIFY(form) stop the
        // test before it touches a window.
        if (startUp(TDataModule2::defaultPath()) != 0)
            return nullptr;
        // The form belongs to the program: the pointer is good until shutDown(), which clears
        // Form1.
        return Form1;
    }

    // Makes the window active, as a window manager would after a show.
    static bool activate(TForm1* form)
    {
        // Qt reports a focus widget only while one of its windows is active, so tests that look at
        // the focus call this first and check the result.
        form->activateWindow();
        QApplication::setActiveWindow(form);
        return QTest::qWaitForWindowActive(form);
    }

    // Puts the focus on `widget`, showing its pages; the focus may pass
    // through a page's enter handler on the way in.
    static void focusOn(TForm1* form, QWidget* widget)
    {
        // A widget on a hidden page cannot take the focus, so its page is brought to the front
        // first. Widgets outside these three pages are focused as they stand and must already be
        // visible.
        if (form->TabSheet1->isAncestorOf(widget))
            form->PageControl1->setCurrentWidget(form->TabSheet1);
        else if (form->TabSheet2->isAncestorOf(widget))
            form->PageControl1->setCurrentWidget(form->TabSheet2);
        else if (form->TabSheet3->isAncestorOf(widget)) {
            form->PageControl1->setCurrentWidget(form->TabSheet3);
            // The maintenance page has a second row of tabs, so both levels are switched; whatever
            // is not on TabSheet4 is looked for on TabSheet5.
            form->PageControl2->setCurrentWidget(form->TabSheet4->isAncestorOf(widget) ? form->TabSheet4
                                                                                       : form->TabSheet5);
        }
        widget->setFocus(Qt::TabFocusReason);
        // A page's enter handler runs when the focus comes from outside and may send it elsewhere.
        // The second call starts from inside the page, where no enter handler runs, and so lands
        // on the widget.
        widget->setFocus(Qt::TabFocusReason);
    }

private slots:
    void initTestCase()
    {
        // Set before anything of the program runs, so that a message is recorded in boxes_ instead
        // of waiting for somebody to click it away.
        previous_ = setPrompter(&boxes_);
        initApplication();
        // Tests close windows while others are still to run; without this, closing the last one
        // would ask the application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        startDir_ = QDir::currentPath();
    }

    void cleanupTestCase() { setPrompter(previous_); }

    // Runs after each test, also after one that a failed check ended early, so no test has to tidy
    // up itself. It also follows starts that failed and a test that has already called shutDown(),
    // so shutDown() must bear being called with nothing running.
    void cleanup()
    {
        // The program goes first, as it holds the database open; then the working directory leaves
        // the temporary folder, and only then are database and folder deleted. Some systems refuse
        // to delete a file in use or the current directory.
        shutDown();
        QDir::setCurrent(startDir_);
        db_.reset();
        dir_.reset();
        boxes_.clear();
    }

    void startShowsEntryPageReady()
    {
        // A repeated name and one with blanks around and inside it would show up any fill that
        // removes duplicates or trims.
        const Names names = {QStringLiteral("王芳"), QStringLiteral("李强"), QStringLiteral("王芳"),
                             QStringLiteral(""),     QStringLiteral(" 周 杰 "), QStringLiteral("赵敏")};
        TForm1* form = start(names);
        QVERIFY(form);
        QVERIFY(form->isVisible());
        QVERIFY(form->isMaximized());
        QVERIFY(boxes_.shown.empty());
        QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
        QCOMPARE(form->PageControl2->currentWidget(), form->TabSheet4);
        QCOMPARE(form->DateTimePicker1->date(), QDate::currentDate());
        QVERIFY(!form->Button2->isEnabled());
        QVERIFY(!form->Button6->isEnabled());
        QVERIFY(!form->Button13->isEnabled());
        QVERIFY(form->Button5->isEnabled());
        // Every name in table order: duplicates, the empty one and the blanks
        // kept; the box's own text stays empty.
        QCOMPARE(items(form->RzComboBox2),
                 (QStringList{QStringLiteral("王芳"), QStringLiteral("李强"), QStringLiteral("王芳"), QString(),
                              QStringLiteral(" 周 杰 "), QStringLiteral("赵敏")}));
        QCOMPARE(form->RzComboBox2->currentText(), QString());
        // The fill walks the dataset to its end and leaves it there, which is why the second fill
        // below has to be given a position first.
        QVERIFY(DataModule2->ADOQuery4_yuangong->Eof());

        // The focus starts on the row of page tabs.
        QVERIFY(activate(form));
        // Waits, because the focus may arrive only with the events that follow the activation.
        QTRY_COMPARE(QApplication::focusWidget(), form->PageControl1->tabBar());

        // Action3 runs the fill from wherever the dataset stands; it does not
        // go to the first record itself.
        DataModule2->ADOQuery4_yuangong->First();
        DataModule2->ADOQuery4_yuangong->Next();
        DataModule2->ADOQuery4_yuangong->Next();
        form->Action3->trigger();
        // Two Next() calls from the first record stand on the third, so records three to six are
        // appended behind the six already there: 10 entries. A fill that went to the first record
        // itself would give 12, one that cleared the box 4.
        QCOMPARE(form->RzComboBox2->count(), 6 + 4);
        // The third name is spelled like the first, so this text alone does not tell where the
        // fill began; the count above does.
        QCOMPARE(form->RzComboBox2->itemText(6), QStringLiteral("王芳"));
    }

    void startWithoutDatabase_data()
    {
        // `setup` picks what lies in the working directory before the start, `named` is a text the
        // message must contain so that the user learns what is wrong.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("named");
        QTest::newRow("no db folder") << "none" << "db.mdb";
        QTest::newRow("folder without file") << "folder" << "db.mdb";
        QTest::newRow("a text file") << "text" << "";
        QTest::newRow("employee table missing") << "no-employees" << "员工表";
        // Another program in the middle of a read: the journal cannot switch
        // to the write-ahead log, and the program does not start without it.
        QTest::newRow("write-ahead log refused") << "held" << "WAL";
    }

    void startWithoutDatabase()
    {
        QFETCH(QString, setup);
        QFETCH(QString, named);
        // A member and not a local: the folder is still the working directory when the test
        // returns, and must last until cleanup() has left it.
        dir_.emplace();
        QString root = dir_->path();
        if (setup == QLatin1String("folder"))
            QDir(root).mkpath(QStringLiteral("db"));
        if (setup == QLatin1String("text")) {
            QDir(root).mkpath(QStringLiteral("db"));
            // The file is closed at the end of this block, which writes it out before startUp()
            // reads it.
            QFile file(root + QStringLiteral("/db/db.mdb"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 23 bytes repeated 50 times give 1150 bytes without SQLite's header. A file of no
            // length would not do, since SQLite takes that for an empty database.
            file.write(QByteArray("姓名,工号\n王芳,1\n").repeated(50));
        }
        if (setup == QLatin1String("no-employees")) {
            db_.emplace();
            fill(*db_, {QStringLiteral("王芳")});
            // What is left is a sound database that still has 信息表, so the start fails on the
            // missing table and not on opening the file.
            db_->exec("DROP TABLE 员工表");
            root = db_->dir();
        }
        // Stays null in the other cases; closing a null connection does nothing, so the close
        // below needs no condition.
        sqlite3* holder = nullptr;
        if (setup == QLatin1String("held")) {
            // A file in the rollback journal, read by another program.
            db_.emplace();
            fill(*db_, {QStringLiteral("王芳")});
            db_->exec("PRAGMA journal_mode=DELETE");
            QCOMPARE(db_->scalar("PRAGMA journal_mode"), QStringLiteral("delete"));
            root = db_->dir();
            QCOMPARE(sqlite3_open(db_->path().toUtf8().constData(), &holder), SQLITE_OK);
            // BEGIN alone takes no lock. The SELECT takes a shared one, which the open transaction
            // keeps after the rows are read, and the change to the write-ahead log needs the file
            // exclusively.
            QCOMPARE(sqlite3_exec(holder, "BEGIN; SELECT count(*) FROM 员工表;", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        QDir::setCurrent(root);

        // Installed before the start, so a window that appears for a moment and is destroyed again
        // is counted as well.
        ShowWatcher watcher;
        qApp->installEventFilter(&watcher);
        const int code = startUp(TDataModule2::defaultPath());
        qApp->removeEventFilter(&watcher);
        // Closing rolls the reader's transaction back and frees the file. It comes before the
        // checks, because a failed check returns at once and would leave the connection open.
        sqlite3_close_v2(holder);

        QCOMPARE(code, 1);
        // A failed start leaves neither the form nor the data module behind, so the caller has
        // nothing to shut down.
        QVERIFY(!Form1);
        QVERIFY(!DataModule2);
        QCOMPARE(watcher.shows, 0);
        // Form1 being null does not prove that no form was made, so the top-level windows are
        // searched too.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TForm1*>(w));
        QCOMPARE(int(boxes_.shown.size()), 1);
        QCOMPARE(boxes_.shown[0].kind, ScriptedPrompter::Shown::Fatal);
        QVERIFY(!boxes_.shown[0].text.trimmed().isEmpty());
        QVERIFY2(boxes_.shown[0].text.contains(named), qPrintable(boxes_.shown[0].text));
        // Only this case puts it to the test: the folder is there to take a new file, while
        // without a db folder none could be created.
        if (setup == QLatin1String("folder"))  // opening never creates the file
            QVERIFY(!QFile::exists(root + QStringLiteral("/db/db.mdb")));
    }

    void nameFillStopsAtNullName()
    {
        TForm1* form = start({QStringLiteral("张三"), std::nullopt, QStringLiteral("李四")});
        QVERIFY(form);
        // The standard error box, once, and the window all the same.
        QCOMPARE(int(boxes_.shown.size()), 1);
        QCOMPARE(boxes_.shown[0].kind, ScriptedPrompter::Shown::Error);
        QVERIFY(!boxes_.shown[0].text.trimmed().isEmpty());
        QVERIFY(form->isVisible());
        QVERIFY(form->isMaximized());
        // 张三 is added, the next record's null name raises the error and ends the fill, and 李四 is
        // never reached. Record numbers count from 0, so RecNo() 1 below is the second record, the
        // null one.
        QCOMPARE(items(form->RzComboBox2), QStringList{QStringLiteral("张三")});
        QCOMPARE(form->RzComboBox2->currentText(), QString());
        // The null record stays current; FormShow's other steps were done.
        QCOMPARE(DataModule2->ADOQuery4_yuangong->RecNo(), 1);
        QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
        QCOMPARE(form->DateTimePicker1->date(), QDate::currentDate());
        QVERIFY(!form->Button6->isEnabled());
    }

    void frameTexts()
    {
        TForm1* form = start({QStringLiteral("王芳")});
        QVERIFY(form);
        QCOMPARE(form->windowTitle(),
                 QStringLiteral("Quenlow  V2.0 update20171218   广泛用于适合服装加工、家具制作、箱包生产、日用品加工等行业"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Quenlow"));
        // The settlement page follows the statistics page.
        const QStringList tabs1 = {QStringLiteral("计件录入 "), QStringLiteral("月结工资统计 "),
                                   QStringLiteral("工资结算"), QStringLiteral("维护管理 ")};
        // The pages stand in another order than their numbers, with TabSheet11 before TabSheet3.
        // Text and page are compared at the same index, so a swapped pair fails. The blanks at the
        // end of three of the titles belong to the texts.
        const QList<QWidget*> sheets1 = {form->TabSheet1, form->TabSheet2, form->TabSheet11, form->TabSheet3};
        QCOMPARE(form->PageControl1->count(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(form->PageControl1->tabText(i), tabs1[i]);
            QCOMPARE(form->PageControl1->widget(i), sheets1[i]);
        }
        QCOMPARE(form->PageControl2->count(), 3);
        QCOMPARE(form->PageControl2->tabText(0), QStringLiteral("单价维护"));
        QCOMPARE(form->PageControl2->tabText(1), QStringLiteral("员工信息维护"));
        QCOMPARE(form->PageControl2->tabText(2), QStringLiteral("修改记录"));
        QCOMPARE(form->PageControl2->widget(0), form->TabSheet4);
        QCOMPARE(form->PageControl2->widget(1), form->TabSheet5);
        QCOMPARE(form->PageControl2->widget(2), form->TabSheet6);
        QVERIFY(form->TabSheet3->isAncestorOf(form->PageControl2));
        QCOMPARE(form->PageControl1->tabBar()->tabRect(0).height(), 40);

        QCOMPARE(form->StatusBar1->height(), 19);
        QCOMPARE(form->StatusBar1Panel->width(), 500);
        // Tests the horizontal flag alone; the vertical alignment is left free.
        QVERIFY(form->StatusBar1Panel->alignment() & Qt::AlignHCenter);
        const QString ad = form->StatusBar1Panel->text();
        QVERIFY(ad.contains(QStringLiteral("Quenlow")));
        QVERIFY(ad.contains(QStringLiteral("欢迎")));
        QVERIFY(ad.contains(QUrl(QString::fromLatin1(kMakerWebAddress)).host()));
        QVERIFY(ad.contains(QString::fromUtf8(kMakerImContact)));
        // Measured in the panel's own font against its width of 500 pixels, so a longer text or a
        // larger font fails here before it is cut off on the screen.
        QVERIFY2(form->StatusBar1Panel->fontMetrics().horizontalAdvance(ad) <= 500, "the advertisement fits its panel");

        // The form's font is 11 pixels and the pages and their fields use 16, while the status
        // panel keeps 11. The first family may be missing on a system, so the list must also hold
        // one with Chinese characters.
        QCOMPARE(form->font().pixelSize(), 11);
        QCOMPARE(form->font().families().value(0), QStringLiteral("MS Sans Serif"));
        QVERIFY(form->font().families().contains(QStringLiteral("Noto Sans CJK SC")));
        QCOMPARE(form->PageControl1->font().pixelSize(), 16);
        QCOMPARE(form->Edit3->font().pixelSize(), 16);
        QCOMPARE(form->StatusBar1Panel->font().pixelSize(), 11);
        QVERIFY(!form->styleSheet().isEmpty());

        // Children are found in the order they were created, so the actions must be created as
        // Action1, Action2, Action3 for the index to match the name.
        const QList<QAction*> actions = form->ActionList1->findChildren<QAction*>();
        QCOMPARE(actions.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("Action%1").arg(i + 1);
            QCOMPARE(actions[i]->objectName(), name);
            QCOMPARE(actions[i]->text(), name);
            QVERIFY(actions[i]->shortcuts().isEmpty());
            // With no shortcut and no menu or button attached, no key or click sets an action off;
            // code does it with trigger().
            QVERIFY(actions[i]->associatedObjects().isEmpty());
        }
        // The object names must equal the member names: the tests below look controls up by them,
        // and a missing name would give a null pointer there.
        for (const char* name : {"PageControl1", "PageControl2", "TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4",
                                 "TabSheet5", "StatusBar1", "DateTimePicker1", "RzComboBox2", "Button2", "Button6",
                                 "Button13", "DBGrid3"})
            QVERIFY2(form->findChild<QWidget*>(QString::fromLatin1(name)), name);
    }

    void enterMovesLikeTab_data()
    {
        // `from` and `to` are object names, `shift` turns the direction round. The rows cover the
        // entry page and both maintenance pages tested here, including disabled boxes, which the
        // focus skips.
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("to");
        QTest::newRow("name to number") << "Edit2" << false << "Edit4";
        QTest::newRow("number back to name") << "Edit4" << true << "Edit2";
        QTest::newRow("remark to add button") << "Edit8" << false << "Button12";
        QTest::newRow("entry remark to add") << "Edit3" << false << "Button5";
        QTest::newRow("quantity over the disabled boxes") << "RzNumericEdit2" << false << "Edit3";
        QTest::newRow("remark back over the disabled boxes") << "Edit3" << true << "RzNumericEdit2";
        QTest::newRow("date picker left, not its next part") << "DateTimePicker1" << false << "RzComboBox2";
        QTest::newRow("name box to model box") << "RzComboBox2" << false << "RzComboBox3";
        QTest::newRow("price model to process") << "Edit1" << false << "RzComboBox1";
    }

    void enterMovesLikeTab()
    {
        QFETCH(QString, from);
        QFETCH(bool, shift);
        QFETCH(QString, to);
        TForm1* form = start({QStringLiteral("王芳"), QStringLiteral("李强")});
        QVERIFY(form);
        QVERIFY(activate(form));
        auto* source = form->findChild<QWidget*>(from);
        auto* target = form->findChild<QWidget*>(to);
        QVERIFY(source && target);
        focusOn(form, source);
        QTRY_COMPARE(QApplication::focusWidget(), source);

        // A plain line edit first holds some text, which Enter leaves alone.
        auto* edit = qobject_cast<QLineEdit*>(source);
        // Letters are typed into the Edit boxes only; RzNumericEdit2 also comes through here and
        // is left as it is.
        if (edit && !edit->isReadOnly() && from.startsWith(QLatin1String("Edit"))) {
            QTest::keyClicks(source, QStringLiteral("ab"));
            QCOMPARE(edit->text(), QStringLiteral("ab"));
        }
        const QString before = edit ? edit->text() : QString();

        QTest::keyClick(source, Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
        // Compared at once without waiting: the focus has to move while the key is being handled.
        QCOMPARE(QApplication::focusWidget(), target);
        if (edit)
            QCOMPARE(edit->text(), before);

        // The keypad's Enter does the same from the target back or on.
        focusOn(form, source);
        QTRY_COMPARE(QApplication::focusWidget(), source);
        // The keypad's key has its own code and brings the keypad modifier along, so a handler
        // that knows only Return, or insists on no modifier, fails here.
        QTest::keyClick(source, Qt::Key_Enter, Qt::KeypadModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier));
        QCOMPARE(QApplication::focusWidget(), target);
    }

    void enterPressesFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("shift");
        QTest::newRow("entry cancel") << "Button7" << false;
        QTest::newRow("employee cancel") << "Button14" << false;
        QTest::newRow("price cancel, Shift held") << "Button3" << true;
    }

    void enterPressesFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(bool, shift);
        TForm1* form = start({QStringLiteral("王芳")});
        QVERIFY(form);
        QVERIFY(activate(form));
        auto* b = form->findChild<QPushButton*>(button);
        QVERIFY(b);
        focusOn(form, b);
        QTRY_COMPARE(QApplication::focusWidget(), b);
        QSignalSpy clicked(b, &QPushButton::clicked);
        QTest::keyClick(b, Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
        // Exactly one click: none would mean that Enter only moved the focus, two that both the
        // window and the button acted on the key.
        QCOMPARE(clicked.count(), 1);
    }

    void enterInGridLeavesTheGrid()
    {
        TForm1* form = start({QStringLiteral("王芳")});
        QVERIFY(form);
        QVERIFY(activate(form));
        QTableView* view = form->DBGrid2->view();
        focusOn(form, view);
        QTRY_COMPARE(QApplication::focusWidget(), view);
        // Kept to show that Enter leaves the grid without moving to another record on the way.
        const int row = form->DBGrid2->currentRow();
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), form->DateTimePicker1);
        QCOMPARE(form->DBGrid2->currentRow(), row);

        // Shift+Enter from the first field of the group goes back into the grid.
        QTest::keyClick(form->DateTimePicker1, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), view);
    }

    void enterWalksThroughPageTabs()
    {
        TForm1* form = start({QStringLiteral("王芳")});
        QVERIFY(form);
        QVERIFY(activate(form));
        QTabBar* tabs = form->PageControl1->tabBar();
        QTRY_COMPARE(QApplication::focusWidget(), tabs);
        // The row of tabs is a stop of its own: Enter goes on from it into
        // the page as Tab does, Shift+Enter goes back as Shift+Tab does.
        QTest::keyClick(tabs, Qt::Key_Tab);
        // The stop is not named here: wherever Tab leads is what Enter must reach, so the test
        // holds when fields are rearranged.
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next && form->TabSheet1->isAncestorOf(next));
        tabs->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tabs, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), next);

        tabs->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tabs, Qt::Key_Tab, Qt::ShiftModifier);
        QWidget* previous = QApplication::focusWidget();
        QVERIFY(previous && form->TabSheet1->isAncestorOf(previous));
        tabs->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tabs, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), previous);

        // Hidden pages are skipped: the entry page's last field wraps round
        // to the tabs.
        focusOn(form, form->Edit3);
        QTRY_COMPARE(QApplication::focusWidget(), form->Edit3);
        // Button5 follows the remark in the Tab order and Button6 is already disabled at the
        // start. With these three off as well, Edit3 is the last stop on the page.
        form->Button5->setEnabled(false);
        form->Button7->setEnabled(false);
        form->Button8->setEnabled(false);
        QTest::keyClick(form->Edit3, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), tabs);
    }

    void openListEnterTakesEntryAndMovesOn()
    {
        TForm1* form = start({QStringLiteral("王芳"), QStringLiteral("李强")});
        QVERIFY(form);
        QVERIFY(activate(form));
        ComboBox* box = form->RzComboBox2;
        focusOn(form, box);
        QTRY_COMPARE(QApplication::focusWidget(), box);

        // Typing opens the list; one Return there takes the entry and
        // moves on, as Tab would; Shift+Return in the list goes back.
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QStringLiteral("李"), Qt::NoModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QWidget* popup = QApplication::activePopupWidget();
        // The key goes to the list inside the popup if that has the focus, otherwise to the popup
        // itself, as a real key press would.
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(box->currentText(), QStringLiteral("李强"));
        QCOMPARE(QApplication::focusWidget(), form->RzComboBox3);

        // A highlighted entry other than the completion is the one taken.
        focusOn(form, box);
        QTRY_COMPARE(QApplication::focusWidget(), box);
        // Removes the 李强 left by the first round, so that the next character starts a new search.
        box->setEditText(QString());
        // A Chinese character has no key of its own, so the event carries the text with an unknown
        // key code.
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QStringLiteral("王"), Qt::NoModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        popup = QApplication::activePopupWidget();
        QWidget* list = popup->focusWidget() ? popup->focusWidget() : popup;
        // (The first Down may only highlight the completion itself.)
        QTest::keyClick(list, Qt::Key_Down);
        // The second Down reaches 李强, which does not begin with the typed 王. Finding it in the box
        // afterwards shows that the highlighted entry won over the completion 王芳.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return, Qt::ShiftModifier);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(box->currentText(), QStringLiteral("李强"));
        QCOMPARE(QApplication::focusWidget(), form->DateTimePicker1);
    }

    void ctrlEnterIsNoTab()
    {
        TForm1* form = start({QStringLiteral("王芳")});
        QVERIFY(form);
        QVERIFY(activate(form));
        focusOn(form, form->Edit2);
        QTRY_COMPARE(QApplication::focusWidget(), form->Edit2);
        // Only plain and Shift-held Enter stand for Tab; with Ctrl the focus stays put.
        QTest::keyClick(form->Edit2, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), form->Edit2);
    }

    void pageEnteredOnlyFromOutside()
    {
        TForm1* form = start({QStringLiteral("王芳"), QStringLiteral("李强")});
        QVERIFY(form);
        QVERIFY(activate(form));
        QTRY_COMPARE(QApplication::focusWidget(), form->PageControl1->tabBar());
        // Attached while the focus is on the tabs, outside every page, so all counts start from
        // zero.
        QSignalSpy entered(form, &TForm1::pageEntered);
        // Counts the signals whose first argument is this page. The comparison is made before the
        // addition and adds 1 or 0.
        auto enteredCount = [&entered](QWidget* sheet) {
            int n = 0;
            for (const QList<QVariant>& args : entered)
                n += args.value(0).value<QWidget*>() == sheet;
            return n;
        };

        form->Edit3->setFocus(Qt::TabFocusReason);
        QCOMPARE(enteredCount(form->TabSheet1), 1);
        form->RzComboBox2->setFocus(Qt::TabFocusReason);
        form->DBGrid2->view()->setFocus(Qt::TabFocusReason);
        QCOMPARE(enteredCount(form->TabSheet1), 1);

        // Another window in between is no leaving of the page.
        QWidget other;
        auto* otherEdit = new QLineEdit(&other);
        other.show();
        other.activateWindow();
        QApplication::setActiveWindow(&other);
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // The other window takes the focus for itself, so the form really loses it and has to get
        // it back.
        otherEdit->setFocus();
        other.close();
        QVERIFY(activate(form));
        // Nobody sets the focus here: activating the window brings it back to the grid, and that
        // return must not count as an entry.
        QTRY_COMPARE(QApplication::focusWidget(), form->DBGrid2->view());
        QCOMPARE(enteredCount(form->TabSheet1), 1);

        // Out to the tabs and back in.
        form->PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
        form->Edit3->setFocus(Qt::TabFocusReason);
        QCOMPARE(enteredCount(form->TabSheet1), 2);
        QCOMPARE(enteredCount(form->TabSheet3), 0);

        // The maintenance page, entered through its inner row of tabs.
        form->PageControl1->setCurrentWidget(form->TabSheet3);
        form->PageControl2->tabBar()->setFocus(Qt::TabFocusReason);
        // The inner row of tabs lies on TabSheet3, so reaching it already enters that page;
        // changing the inner page and going on to Edit2 stays inside it.
        QCOMPARE(enteredCount(form->TabSheet3), 1);
        form->PageControl2->setCurrentWidget(form->TabSheet5);
        form->Edit2->setFocus(Qt::TabFocusReason);
        QCOMPARE(enteredCount(form->TabSheet3), 1);
        QCOMPARE(enteredCount(form->TabSheet1), 2);
    }

    void inputMethodNames()
    {
        TForm1* form = start({QStringLiteral("王芳")});
        QVERIFY(form);
        // Picks the controls by name and number, such as Edit3 or DBGrid2. Pages, labels and the
        // unnamed widgets that controls create inside themselves do not match.
        static const QRegularExpression designed(
            QStringLiteral("^(Edit|RzComboBox|ComboBox|RzNumericEdit|DateTimePicker|DBGrid)\\d+$"));
        auto controlsOf = [](QWidget* sheet) {
            QList<QWidget*> found;
            for (QWidget* w : sheet->findChildren<QWidget*>())
                if (designed.match(w->objectName()).hasMatch())
                    found << w;
            return found;
        };
        const QString sogou = QStringLiteral("中文 (简体) - 搜狗拼音输入法");
        int named = 0;
        for (QWidget* sheet : {form->TabSheet1, form->TabSheet2, form->TabSheet4}) {
            for (QWidget* w : controlsOf(sheet)) {
                QVERIFY2(imeName(w) == sogou, qPrintable(w->objectName()));
                ++named;
            }
        }
        // Without this the loops would pass with nothing checked if the controls lost their names
        // or the pattern stopped matching.
        QVERIFY(named >= 5);  // at least the picker, the name box and the three page grids
        // Here every widget on the page is checked, not just the named controls, so a name set on
        // an inner part is noticed too.
        for (QWidget* w : form->TabSheet5->findChildren<QWidget*>())
            QVERIFY2(imeName(w).isEmpty(), qPrintable(w->objectName()));
    }

    void statusBarClickOpensMakerSite()
    {
        TForm1* form = start({QStringLiteral("王芳")});
        QVERIFY(form);
        UrlCatcher catcher;
        const QString scheme = QUrl(QString::fromLatin1(kMakerWebAddress)).scheme();
        // Takes over the address's scheme for the time of the clicks, so that no browser is
        // started.
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        QTest::mouseClick(form->StatusBar1Panel, Qt::LeftButton);
        // Five pixels from the right edge at half height, to click the bar itself beside its
        // panel. Each left click opens the address once; the right click that follows must add
        // nothing, which makes 2.
        QTest::mouseClick(form->StatusBar1, Qt::LeftButton, {},
                          QPoint(form->StatusBar1->width() - 5, form->StatusBar1->height() / 2));
        QTest::mouseClick(form->StatusBar1, Qt::RightButton);
        // Given back before the checks, which may return early while the catcher is a local
        // object.
        QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(catcher.opened.size(), 2);
        QCOMPARE(catcher.opened[0], QUrl(QString::fromLatin1(kMakerWebAddress)));
        QCOMPARE(catcher.opened[1], QUrl(QString::fromLatin1(kMakerWebAddress)));
        QVERIFY(boxes_.shown.empty());
    }

    void closingIsNeverRefused()
    {
        TForm1* form = start({QStringLiteral("王芳")});
        QVERIFY(form);
        // A page in changing mode with unsaved texts closes all the same.
        form->Button5->setEnabled(false);
        // Button5 off and Button6 on is the reverse of the state at the start, set by hand so that
        // no record has to be picked first.
        form->Button6->setEnabled(true);
        form->Edit3->setText(QStringLiteral("未保存"));
        QVERIFY(form->DBGrid3->sumListActive());
        QVERIFY(form->close());
        // Closing only hides the form, which is why it can still be asked here; shutDown() below
        // ends it together with the data module.
        QVERIFY(!form->isVisible());
        QVERIFY(!form->DBGrid3->sumListActive());
        QVERIFY(boxes_.shown.empty());
        shutDown();
        QVERIFY(!Form1);
        QVERIFY(!DataModule2);
    }
};

// Builds the application object the widgets need and runs the private slots one after another. The
// include below it is required because classes with Q_OBJECT are defined in this source and not in
// a header.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
