// The window maximised on screens of the sizes clerks use: both export
// buttons lie wholly inside their group boxes, which lie wholly inside the
// window, the buttons' captions fit, and nothing covers the summary box's title.
#include <QApplication>
#include <QGroupBox>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/unit1.h"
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
