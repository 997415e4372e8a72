// The window maximised on screens of the sizes clerks use: both export
// buttons lie wholly inside their group boxes, which lie wholly inside the
// window, the buttons' captions fit, and nothing covers the summary box's title.
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/unit1.h"
#include "controls/db_grid.h"
#include "tests/testsupport.h"

using namespace qu;
using namespace qu::test;

namespace {

// `w`'s rectangle in the coordinates of `ancestor`.
QRect rectIn(const QWidget* w, const QWidget* ancestor)
{
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

QString text(const QRect& r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT

private slots:
    void exportButtonsFit_data();
    void exportButtonsFit();
    void numbersAndTitlesWhole_data();
    void numbersAndTitlesWhole();
};

void TestWindowLayout::exportButtonsFit_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("page");  // 0 statistics, 1 prices
    // The test's two screens (main below).
    for (const QSize& s : {QSize(1366, 768), QSize(1024, 768)}) {
        const QByteArray name = QByteArray::number(s.width()) + "x" + QByteArray::number(s.height());
        QTest::newRow(name + ", 导出月工资汇总表") << s << 0;
        QTest::newRow(name + ", 导出单价表") << s << 1;
    }
}

void TestWindowLayout::exportButtonsFit()
{
    QFETCH(QSize, screen);
    QFETCH(int, page);

    TempDb db;
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    QScreen* target = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().size() == screen)
            target = s;
    QVERIFY(target);
    f->showNormal();
    f->move(target->geometry().topLeft());
    f->showMaximized();
    QTRY_COMPARE(f->frameGeometry(), target->availableGeometry());
    if (page == 0) {
        f->PageControl1->setCurrentWidget(f->TabSheet2);
    } else {
        f->PageControl1->setCurrentWidget(f->TabSheet3);
        f->PageControl2->setCurrentWidget(f->TabSheet4);
    }
    QApplication::processEvents();
    QCOMPARE(f->screen(), target);

    QPushButton* button = page == 0 ? f->Button11 : f->Button10;
    QGroupBox* box = page == 0 ? f->GroupBox3 : f->GroupBox1;
    QVERIFY(button->isVisible());
    QCOMPARE(button->parentWidget(), box);

    // The button inside its box's frame, below the box's title.
    const QRect inBox = box->contentsRect();
    QVERIFY2(inBox.contains(button->geometry()),
             qPrintable(text(button->geometry()) + " outside " + text(inBox)));
    // The box wholly on the window, above the status bar.
    const QRect visible(QPoint(0, 0), QSize(f->width(), f->statusBar()->mapTo(f, QPoint(0, 0)).y()));
    QVERIFY2(visible.contains(rectIn(box, f)), qPrintable(text(rectIn(box, f)) + " outside " + text(visible)));
    // Nothing in the box that holds the button covers that box's title.
    QWidget* outer = box->parentWidget();
    if (auto* titled = qobject_cast<QGroupBox*>(outer)) {
        // The title's glyphs hang from the box's top edge: their lowest pixel.
        const QFontMetrics fm(titled->font());
        const int titleBottom = fm.ascent() + fm.tightBoundingRect(titled->title()).bottom() + 1;
        QVERIFY2(box->y() >= titleBottom, qPrintable(QString("%1 starts at %2, the title of %3 ends at %4")
                                                         .arg(box->objectName()).arg(box->y())
                                                         .arg(titled->objectName()).arg(titleBottom)));
    }
    // The caption whole: the button is at least as large as it asks to be.
    const QSize wanted = button->sizeHint();
    QVERIFY2(wanted.width() <= button->width() && wanted.height() <= button->height(),
             qPrintable(QString("caption needs %1x%2, button is %3x%4")
                            .arg(wanted.width()).arg(wanted.height()).arg(button->width()).arg(button->height())));
}

namespace {

// The running program maximised on the test's screen of that size.
bool maximiseOn(TForm1* f, const QSize& size)
{
    QScreen* target = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().size() == size)
            target = s;
    if (!target)
        return false;
    f->showNormal();
    f->move(target->geometry().topLeft());
    f->showMaximized();
    if (!QTest::qWaitFor([&] { return f->frameGeometry() == target->availableGeometry(); }))
        return false;
    QApplication::processEvents();
    return f->screen() == target;
}

// Whether `edit` shows its whole text: moving the cursor from the start to
// the end scrolls nothing (the edit scrolls when it paints).
bool showsWhole(QLineEdit* edit)
{
    edit->setCursorPosition(0);
    edit->repaint();
    const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    edit->setCursorPosition(edit->text().size());
    edit->repaint();
    const int end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    edit->setCursorPosition(0);
    return end - start >= edit->fontMetrics().horizontalAdvance(edit->text()) - 1;
}

}  // namespace

void TestWindowLayout::numbersAndTitlesWhole_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1024x768") << QSize(1024, 768);
}

// An 18-digit identity-card number and an 11-digit telephone number whole
// in the employee grid and the identity-card field; every title of every
// grid whole; the status bar's lock-wait note whole beside the
// advertisement and a long data folder.
void TestWindowLayout::numbersAndTitlesWhole()
{
    QFETCH(QSize, screen);
    const QString id = QStringLiteral("43042119900101123X"), phone = QStringLiteral("15131234567");
    TempDb db;
    db.exec("INSERT INTO 员工表 (姓名, 工号, 身份证号, 电话号码) VALUES ('王芳', '7', '" + id.toStdString() + "', '" +
            phone.toStdString() + "')");
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    QVERIFY(maximiseOn(f, screen));
    f->PageControl1->setCurrentWidget(f->TabSheet3);
    f->PageControl2->setCurrentWidget(f->TabSheet5);
    QApplication::processEvents();

    // The cells, as the grid lays them out (text margins of the delegate).
    QTableView* view = f->DBGrid5->view();
    QCOMPARE(gridRows(f->DBGrid5).value(0), "王芳|7|" + id + "|" + phone + "||");
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    const QFontMetrics cells(view->font());
    for (int c : {2, 3}) {
        const QString text = view->model()->index(0, c).data().toString();
        const int room = view->visualRect(view->model()->index(0, c)).width() - margins;
        QVERIFY2(cells.horizontalAdvance(text) <= room,
                 qPrintable(QString("%1 needs %2, has %3").arg(text).arg(cells.horizontalAdvance(text)).arg(room)));
    }
    // The field, where it was designed, a little wider.
    f->Edit5->setText(id);
    QCOMPARE(f->Edit5->pos(), QPoint(697, 44));
    QVERIFY2(showsWhole(f->Edit5), qPrintable(QString::number(f->Edit5->width())));
    QVERIFY(f->Edit5->geometry().right() < f->Button12->x());

    // Every grid's titles whole: the header's padding and border inside.
    for (DBGrid* grid : {f->DBGrid1, f->DBGrid2, f->DBGrid3, f->DBGrid4, f->DBGrid5}) {
        QHeaderView* h = grid->view()->horizontalHeader();
        for (int c = 0; c < h->count(); ++c) {
            const QString title = h->model()->headerData(c, Qt::Horizontal).toString();
            const int need = h->fontMetrics().horizontalAdvance(title) + 9;
            QVERIFY2(need <= h->sectionSize(c), qPrintable(QString("%1 %2: %3 needs %4, has %5")
                                                             .arg(grid->objectName()).arg(c).arg(title).arg(need)
                                                             .arg(h->sectionSize(c))));
        }
    }

    // The status bar: a note whole between the panel and a long location.
    StatusBar* bar = f->StatusBar1;
    bar->setDataLocation("本机文件 /home/" + QString(60, 'x') + "/db", true);
    const QString note = QStringLiteral("数据库正被另一个副本使用，正在等待……");
    bar->showMessage(note);
    QApplication::processEvents();
    QVERIFY(f->StatusBar1Panel->isVisible());
    QVERIFY2(bar->note()->width() >= bar->note()->fontMetrics().horizontalAdvance(note),
             qPrintable(QString("%1 < %2").arg(bar->note()->width()).arg(bar->note()->fontMetrics().horizontalAdvance(note))));
    QVERIFY(bar->location()->geometry().right() <= bar->width());
    bar->clearMessage();
}

// The offscreen platform with two screens, 1366x768 and 1024x768, so that
// the window is really maximised on each.
int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [
        {"name": "wide", "x": 0, "y": 0, "width": 1366, "height": 768,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "narrow", "x": 1366, "y": 0, "width": 1024, "height": 768,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestWindowLayout test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_window_layout.moc"
