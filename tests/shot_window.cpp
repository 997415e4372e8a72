// Puts the real window into a given state and takes a picture of the whole
// screen, for scripts/screenshot.sh (not a test: run under a virtual X
// server with a window manager, in a folder holding db/db.mdb).
//
//   shot_window VIEW OUT.png
//
// VIEW: "entry" (the window as it opens), "statistics" (the statistics page
// after a query of the current month and a double-click on its first row),
// "find" (the entry grid's find dialog after a search for the name in the
// grid's sixth row), "import" (the import dialog after a check of a small
// CSV file of piece records, one of them refused), "calendar" (the entry
// page's calendar open), "employee" (the employee page with its first row
// loaded), "lockwait" (the box after an add on the employee page gave up
// waiting for another connection's lock), "delete" (the employee grid's
// Ctrl+Delete question), "status" (the window as it opens, a box at start,
// such as the read-only note, answered), "settlement" (the settlement page of
// the current month, with a few wage adjustments added first).
#include <sqlite3.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFile>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/startup.h"
#include "app/unit1.h"
#include "controls/db_grid.h"
#include "data/store.h"
#include "data/unit2.h"
#include "pages/maintenance/import_dialog.h"

using namespace qu;

namespace {

QPoint cellCentre(QTableView* view, int row, int column)
{
    return view->visualRect(view->model()->index(row, column)).center();
}

bool showStatistics(TForm1* f)
{
    f->PageControl1->setCurrentWidget(f->TabSheet2);
    const QDate today = QDate::currentDate();
    f->ComboBox1->setCurrentText(QString::number(today.year()));
    f->ComboBox2->setEditText(QStringLiteral("%1").arg(today.month(), 2, 10, QLatin1Char('0')));
    QTest::mouseClick(f->Button9, Qt::LeftButton);
    QTableView* summary = f->DBGrid3->view();
    if (summary->model()->rowCount() == 0)
        return false;
    QTest::mouseDClick(summary->viewport(), Qt::LeftButton, {}, cellCentre(summary, 0, 0));
    return true;
}

bool showSettlement(TForm1* f)
{
    // Adjustments of this month for the first two employees: an allowance,
    // an advance, a deduction.
    TADOQuery* employees = DataModule2->ADOQuery4_yuangong;
    if (employees->RecordCount() < 2)
        return false;
    QStringList names;
    employees->First();
    for (int i = 0; i < 2; ++i, employees->Next())
        names << employees->FieldByName(QStringLiteral("姓名")).AsString();
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-01"));
    const std::pair<int, const char*> adjustments[] = {{0, "补贴"}, {0, "借支"}, {1, "扣款"}};
    const char* amounts[] = {"120", "500", "35.5"};
    int k = 0;
    for (const auto& [who, kind] : adjustments)
        DataModule2->ADOConnection1->store().insertRow(
            "工资调整", {"日期", "姓名", "类别", "金额", "备注"},
            {Value::text(day.toStdString()), Value::text(names[who].toStdString()), Value::text(kind),
             Value::text(amounts[k++]), Value::text(kind == std::string("扣款") ? "住宿" : "")});
    f->PageControl1->setCurrentWidget(f->TabSheet11);
    QTest::mouseClick(f->Button31, Qt::LeftButton);
    return f->DBGrid11->view()->model()->rowCount() > 1;
}

bool showFind(TForm1* f)
{
    f->PageControl1->setCurrentWidget(f->TabSheet1);
    QTableView* grid = f->DBGrid2->view();
    if (grid->model()->rowCount() < 6)
        return false;
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    QDialog* find = f->DBGrid2->findDialog();
    if (!find)
        return false;
    QTest::qWait(300);
    // The name of the sixth row: the search moves to its first match.
    int nameColumn = 0;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("姓名"))
            nameColumn = c;
    auto* text = find->findChild<QLineEdit*>();
    if (!text)
        return false;
    text->setText(grid->model()->index(5, nameColumn).data().toString());
    for (QPushButton* b : find->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("查找下一个"))
            QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// Pictures the screen from inside the dialog, which runs its own loop.
bool showImport(TForm1* f, const QString& out)
{
    f->PageControl1->setCurrentWidget(f->TabSheet3);
    TADOQuery* prices = DataModule2->ADOQuery1_danjia;
    if (prices->RecordCount() == 0)
        return false;
    prices->First();
    const QString model = prices->FieldByName(QStringLiteral("型号")).AsString(), step = prices->FieldByName(QStringLiteral("工序")).AsString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("旧计件记录.csv"));
    QFile csv(path);
    if (!csv.open(QIODevice::WriteOnly))
        return false;
    csv.write(QStringLiteral("日期,姓名,型号,工序,件数,备注\n2024/3/1,张三,%1,%2,12,加急\n2024-03-02,李四,%1,%2,7,\n"
                             "2024-03-02,王五,%1,没有的工序,3,\n2024年3月3日,赵六,%1,%2,20,返工\n")
                  .arg(model, step)
                  .toUtf8());
    csv.close();
    bool saved = false;
    QTimer::singleShot(0, f, [&] {
        ImportDialog* d = f->importDialog();
        if (!d)
            return;
        d->tableBox->setCurrentIndex(2);
        d->openFile(path);
        QTest::mouseClick(d->checkButton, Qt::LeftButton);
        QTest::qWait(800);
        saved = d->screen()->grabWindow(0).save(out, "PNG");
        d->accept();
    });
    QTest::mouseClick(f->ImportButton, Qt::LeftButton);
    return saved;
}

bool showCalendar(TForm1* f)
{
    f->PageControl1->setCurrentWidget(f->TabSheet1);
    QDateEdit* picker = f->DateTimePicker1;
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 8, picker->height() / 2));
    return QTest::qWaitFor([picker] { return picker->calendarWidget()->isVisible(); });
}

bool showEmployee(TForm1* f)
{
    f->PageControl1->setCurrentWidget(f->TabSheet3);
    f->PageControl2->setCurrentWidget(f->TabSheet5);
    QTableView* grid = f->DBGrid5->view();
    if (grid->model()->rowCount() == 0)
        return false;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 0, 0));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 0, 0));
    return !f->Edit5->text().isEmpty();
}

// Pictures the screen once the box that `act` opens shows, then closes it.
bool shootBox(const std::function<void()>& act, const QString& out)
{
    bool saved = false;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer.stop();
        QTest::qWait(800);
        saved = box->screen()->grabWindow(0).save(out, "PNG");
        box->reject();
    });
    timer.start();
    act();
    return saved;
}

// Another connection holds the write lock while the employee page adds.
bool shootLockWait(TForm1* f, const QString& out)
{
    f->PageControl1->setCurrentWidget(f->TabSheet3);
    f->PageControl2->setCurrentWidget(f->TabSheet5);
    sqlite3* other = nullptr;
    if (sqlite3_open_v2(TDataModule2::defaultPath().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(other);
        return false;
    }
    f->Edit2->setText(QStringLiteral("赵敏"));
    f->Edit6->setText(QStringLiteral("13800138000"));
    const bool saved = shootBox([f] { f->Button12->click(); }, out);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    return saved;
}

bool shootDelete(TForm1* f, const QString& out)
{
    if (!showEmployee(f))
        return false;
    QTableView* grid = f->DBGrid5->view();
    grid->setFocus();
    return shootBox([grid] { QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier); }, out);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: shot_window entry|statistics|find|import|calendar|employee|lockwait|delete|status|settlement OUT.png\n");
        return 2;
    }
    const QString view = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    initApplication();
    // A box at start (the read-only note) is answered, as a clerk would.
    QTimer answerStartBox;
    if (view == QStringLiteral("status")) {
        QObject::connect(&answerStartBox, &QTimer::timeout, &answerStartBox, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
        });
        answerStartBox.start(1000);
    }
    if (startUp(TDataModule2::defaultPath()) != 0)
        return 1;
    TForm1* f = Form1;
    // The window manager maximises the window and draws its frame.
    if (!QTest::qWaitForWindowExposed(f))
        std::fprintf(stderr, "the window was not exposed\n");
    QTest::qWait(1500);
    bool ok = true;
    // A dialog or box pictures the screen itself.
    if (view == QStringLiteral("import") || view == QStringLiteral("lockwait") || view == QStringLiteral("delete")) {
        ok = view == QStringLiteral("import") ? showImport(f, out)
             : view == QStringLiteral("lockwait") ? shootLockWait(f, out)
                                                  : shootDelete(f, out);
        shutDown();
        return ok ? 0 : 1;
    }
    if (view == QStringLiteral("statistics"))
        ok = showStatistics(f);
    else if (view == QStringLiteral("find"))
        ok = showFind(f);
    else if (view == QStringLiteral("calendar"))
        ok = showCalendar(f);
    else if (view == QStringLiteral("employee"))
        ok = showEmployee(f);
    else if (view == QStringLiteral("settlement"))
        ok = showSettlement(f);
    else if (view != QStringLiteral("entry") && view != QStringLiteral("status"))
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "cannot show %s\n", argv[1]);
        shutDown();
        return 1;
    }
    QTest::qWait(800);
    const bool saved = f->screen()->grabWindow(0).save(out, "PNG");
    shutDown();
    return saved ? 0 : 1;
}
