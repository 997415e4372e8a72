// Puts the real window into a given state and takes a picture of the whole
// screen, for scripts/screenshot.sh (not a test: run under a virtual X
// server with a window manager, in a folder holding db/db.mdb).
//
//   shot_window VIEW OUT.png
//
// VIEW: "entry" (the window as it opens), "statistics" (the statistics page
// after a query of the current month and a double-click on its first row),
// "find" (the entry grid's find dialog after a search for the name in the
// grid's sixth row).
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cstdio>

#include "app/startup.h"
#include "app/unit1.h"
#include "controls/db_grid.h"
#include "data/unit2.h"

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

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: shot_window entry|statistics|find OUT.png\n");
        return 2;
    }
    const QString view = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    initApplication();
    if (startUp(TDataModule2::defaultPath()) != 0)
        return 1;
    TForm1* f = Form1;
    // The window manager maximises the window and draws its frame.
    if (!QTest::qWaitForWindowExposed(f))
        std::fprintf(stderr, "the window was not exposed\n");
    QTest::qWait(1500);
    bool ok = true;
    if (view == QStringLiteral("statistics"))
        ok = showStatistics(f);
    else if (view == QStringLiteral("find"))
        ok = showFind(f);
    else if (view != QStringLiteral("entry"))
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
