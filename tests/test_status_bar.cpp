// The status bar tells where the data is, and its notes (a cut text, a lock
// wait) show beside the maker's advertisement instead of hiding it. The
// server and read-only cases are in test_pg_window and
// test_read_only_window.
#include <QLabel>
#include <QtTest>

#include "app/status_bar.h"
#include "app/unit1.h"
#include "tests/testsupport.h"

using namespace qu;
using namespace qu::test;

class TestStatusBar : public QObject {
    Q_OBJECT
private slots:
    void fileLocation();
    void longLocationShortenedInTheMiddle();
    void notesLeaveThePanelsShown();
};

void TestStatusBar::fileLocation()
{
    TempDb db;
    RunningProgram p(db);
    QVERIFY(p.started());
    StatusBar* bar = p.form()->StatusBar1;
    // Whole in its tip; in the field unless too long for it.
    QCOMPARE(bar->location()->toolTip(), "本机文件 " + db.dir() + "/db");
    QVERIFY(bar->location()->text().startsWith("本机文件 /"));
    QVERIFY(bar->location()->text().endsWith("/db"));
    QVERIFY(bar->location()->isVisible());
    // After the advertisement, at the bar's right end.
    const QRect ad(p.form()->StatusBar1Panel->mapTo(bar, QPoint(0, 0)), p.form()->StatusBar1Panel->size());
    const QRect location(bar->location()->mapTo(bar, QPoint(0, 0)), bar->location()->size());
    QVERIFY(ad.left() <= 3);
    QVERIFY(location.left() > ad.right());
    QVERIFY(location.right() >= bar->width() - 12);
    QCOMPARE(dataLocationText("服务器 db1:5432/gongzi", true), QString("服务器 db1:5432/gongzi  只读"));
}

void TestStatusBar::longLocationShortenedInTheMiddle()
{
    StatusBar bar(new QLabel, nullptr);  // the bar takes the panel
    const QString where = "本机文件 /home/" + QString(80, 'x') + "/工资/db";
    bar.setDataLocation(where, true);
    const QString shown = bar.location()->text();
    QVERIFY(shown.startsWith("本机文件 /home/"));
    QVERIFY(shown.endsWith("/db  只读"));
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(bar.location()->fontMetrics().horizontalAdvance(shown) <= 280);
    QCOMPARE(bar.location()->toolTip(), where + "  只读");
}

void TestStatusBar::notesLeaveThePanelsShown()
{
    TempDb db;
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    StatusBar* bar = f->StatusBar1;
    QVERIFY(f->StatusBar1Panel->isVisible());
    const QString note = QStringLiteral("数据库正被另一个副本使用，正在等待……");
    bar->showMessage(note, 20000);
    QApplication::processEvents();
    QVERIFY(f->StatusBar1Panel->isVisible());
    QVERIFY(bar->location()->isVisible());
    QCOMPARE(bar->currentMessage(), note);
    QCOMPARE(bar->note()->text(), note);
    QVERIFY(bar->note()->isVisible());
    // Between the advertisement and the location (its width on the screens
    // clerks use: test_window_layout).
    QVERIFY(bar->note()->x() > f->StatusBar1Panel->x() + f->StatusBar1Panel->width());
    QVERIFY(bar->note()->x() + bar->note()->width() < bar->location()->x());
    bar->clearMessage();
    QCOMPARE(bar->note()->text(), QString());
    QVERIFY(f->StatusBar1Panel->isVisible());
    // A timed note goes by itself.
    bar->showMessage(note, 50);
    QTRY_COMPARE(bar->note()->text(), QString());
}

QTEST_MAIN(TestStatusBar)
#include "test_status_bar.moc"
