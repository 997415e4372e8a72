// Qt's own texts in Chinese whatever the system locale: the real message
// boxes of the running program (the price page's delete question and the
// grid's Ctrl+Delete question) show 是/否 and 确定/取消, while the program's
// own texts stay exactly as they are. The boxes are the real QMessageBox,
// answered from a timer.
#include <QAbstractButton>
#include <QAction>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/startup.h"
#include "app/unit1.h"
#include "controls/db_grid.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using namespace qu::test;

namespace {

const char* const kStored = "SELECT 型号, 工序, 单价 FROM 单价表 ORDER BY rowid";

QString buttonName(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Yes: return "Yes";
    case QMessageBox::No: return "No";
    case QMessageBox::Ok: return "Ok";
    case QMessageBox::Cancel: return "Cancel";
    default: return QString::number(int(b), 16);
    }
}

// What a message box showed, and the button that answered it.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QStringList buttons;  // "Yes=是(Y)": each standard button with its caption, '&' removed, sorted
};

// Watches for the next modal message box, notes what it shows and clicks
// `answer` (a standard button).
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer)
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            timer_.stop();
            seen.seen = true;
            seen.title = box->windowTitle();
            seen.text = box->text();
            for (QAbstractButton* b : box->buttons())
                seen.buttons << buttonName(box->standardButton(b)) + '=' + b->text().remove('&');
            seen.buttons.sort();
            if (QAbstractButton* b = box->button(answer))
                b->click();
            else
                box->done(-1);
        });
        timer_.start();
    }
    SeenBox seen;

private:
    QTimer timer_;
};

}  // namespace

class TestChineseUi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void deleteQuestions_data();
    void deleteQuestions();
    void lineEditMenu();
    void dateAndCalendar();
    void boxesFitTheirText_data();
    void boxesFitTheirText();
};

void TestChineseUi::initTestCase()
{
    // The C locale of the test run: start-up loads the translation all the
    // same (package qt6-translations-l10n).
    QVERIFY(QLocale::system().language() != QLocale::Chinese);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    initApplication();
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QVERIFY(installQtTranslations());  // once is enough
}

void TestChineseUi::deleteQuestions_data()
{
    QTest::addColumn<bool>("byKeyboard");  // Ctrl+Delete in the grid, else the delete button
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("stored");

    const QString a = QStringLiteral("A100|锁边|25000"), b = QStringLiteral("B200|钉扣|5000");
    const QStringList yesNo{QStringLiteral("No=否(N)"), QStringLiteral("Yes=是(Y)")};
    const QStringList okCancel{QStringLiteral("Cancel=取消"), QStringLiteral("Ok=确定")};
    QTest::newRow("delete button, no") << false << int(QMessageBox::No) << QStringLiteral("系统提示")
                                       << QStringLiteral("您确定要删除该单价信息数据记录？") << yesNo
                                       << QStringList{a, b};
    QTest::newRow("delete button, yes") << false << int(QMessageBox::Yes) << QStringLiteral("系统提示")
                                        << QStringLiteral("您确定要删除该单价信息数据记录？") << yesNo
                                        << QStringList{b};
    QTest::newRow("ctrl+delete, cancel") << true << int(QMessageBox::Cancel) << QStringLiteral("确认")
                                         << QStringLiteral("删除这条记录？") << okCancel << QStringList{a, b};
    QTest::newRow("ctrl+delete, ok") << true << int(QMessageBox::Ok) << QStringLiteral("确认")
                                     << QStringLiteral("删除这条记录？") << okCancel << QStringList{b};
}

void TestChineseUi::deleteQuestions()
{
    QFETCH(bool, byKeyboard);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, stored);

    TempDb db;
    db.exec("INSERT INTO 单价表 (型号, 工序, 单价) VALUES ('A100', '锁边', 25000), ('B200', '钉扣', 5000)");
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    p.focusOn(f->DBGrid1);
    QTableView* view = f->DBGrid1->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());

    // The real boxes for this question; the success message after a yes goes
    // to the scripted stand-in again.
    MessageBoxPrompter real;
    struct OnlyQuestions : Prompter {
        Prompter* real;
        Prompter* scripted;
        void info(const QString& t) override { scripted->info(t); }
        bool confirm(const QString& q) override { return real->confirm(q); }
        bool okCancel(const QString& q) override { return real->okCancel(q); }
        void error(const QString& d) override { scripted->error(d); }
        void fatal(const QString& d) override { scripted->fatal(d); }
    } questions;
    questions.real = &real;
    questions.scripted = &p.boxes();
    Prompter* previous = setPrompter(&questions);

    BoxAnswerer answerer{QMessageBox::StandardButton(answer)};
    if (byKeyboard)
        QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
    else
        QTest::mouseClick(f->Button4, Qt::LeftButton);
    setPrompter(previous);

    QVERIFY(answerer.seen.seen);
    QCOMPARE(answerer.seen.title, title);
    QCOMPARE(answerer.seen.text, text);
    QCOMPARE(answerer.seen.buttons, buttons);
    QCOMPARE(db.rows(kStored), stored);
}

void TestChineseUi::lineEditMenu()
{
    QLineEdit edit(QStringLiteral("A100"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().section('(', 0, 0).remove('&');
    QVERIFY2(texts.contains(QStringLiteral("复制")) && texts.contains(QStringLiteral("粘贴")),
             qPrintable(texts.join(", ")));
}

// The entry page's date in the form of the grid's dates, and its calendar
// in Chinese with every week of the month on show.
void TestChineseUi::dateAndCalendar()
{
    TempDb db;
    RunningProgram p(db);
    QVERIFY(p.started());
    TForm1* f = p.form();
    QDateEdit* picker = f->DateTimePicker1;
    picker->setDate(QDate(2026, 12, 20));
    QCOMPARE(picker->text(), QStringLiteral("2026-12-20"));
    picker->setDate(QDate(2027, 1, 5));
    QCOMPARE(picker->text(), QStringLiteral("2027-01-05"));
    QCOMPARE(QLocale().toString(1234567.5, 'f', 1), QStringLiteral("1,234,567.5"));
    QCOMPARE(QLocale().toString(QDate(2026, 12, 20), QLocale::LongFormat), QStringLiteral("2026年12月20日星期日"));

    // A month of six weeks: February 2026 begins on a Sunday.
    picker->setDate(QDate(2026, 3, 31));
    p.focusOn(picker);
    // A click on the picker's arrow.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 8, picker->height() / 2));
    QCalendarWidget* calendar = picker->calendarWidget();
    QTRY_VERIFY(calendar->isVisible());
    QCOMPARE(calendar->locale().language(), QLocale::Chinese);
    auto* month = calendar->findChild<QAbstractButton*>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month);
    QCOMPARE(month->text(), QStringLiteral("三月"));
    auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    QVERIFY(view);
    QCOMPARE(view->model()->index(0, 1).data().toString(), QStringLiteral("周一"));
    QWidget* popup = calendar->window();
    // Every row of days (and the weekday row) wholly inside the view and the
    // pop-up wholly on the screen.
    const int rows = view->model()->rowCount();
    QCOMPARE(rows, 7);
    for (int r = 0; r < rows; ++r) {
        const QRect cell = view->visualRect(view->model()->index(r, 1));
        QVERIFY2(view->viewport()->rect().contains(cell),
                 qPrintable(QString("row %1 at %2+%3 in a view %4 high").arg(r).arg(cell.y()).arg(cell.height())
                                .arg(view->viewport()->height())));
    }
    QVERIFY(popup->screen()->geometry().contains(popup->frameGeometry()));
    QTest::keyClick(calendar, Qt::Key_Escape);
    QTRY_VERIFY(!calendar->isVisible());
}

void TestChineseUi::boxesFitTheirText_data()
{
    QTest::addColumn<int>("kind");  // 0 info with a second line, 1 question, 2 error
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    QTest::newRow("a lock") << 0 << "信息保存失败！请检查信息录入。" << "数据库正被另一个副本使用，请稍后再试。";
    QTest::newRow("short") << 0 << "保存成功！" << "";
    QTest::newRow("question") << 1 << "您确定要删除该员工信息数据记录？" << "";
    QTest::newRow("a long reason") << 2
                                   << "写入数据库文件 /home/li/Quenlow/db/db.mdb 失败：磁盘已满，文件没有写完，"
                                      "原来的记录保持不变，请腾出空间后再保存一次"
                                   << "";
}

// The real boxes: each label at least about 24 Chinese characters wide,
// every line of the text whole on one line of the box, broken only where
// Chinese may break, and the caption with room beside the window manager's
// buttons.
void TestChineseUi::boxesFitTheirText()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QStringList problems;
    bool seen = false;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, &timer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer.stop();
        seen = true;
        QFont bold = box->font();
        bold.setBold(true);
        if (box->width() < QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 120)
            problems << "caption " + box->windowTitle();
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isVisible())
                continue;
            const QFontMetrics fm(label->font());
            if (label->width() < fm.horizontalAdvance(QString(24, QChar(0x4E2D))))
                problems << QString("label %1 wide").arg(label->width());
            const QString given = label->text() == box->text() ? (kind == 2 ? errorBoxText(text) : text) : detail;
            const QStringList lines = label->text().split('\n');
            for (int i = 0; i < lines.size(); ++i) {
                if (fm.horizontalAdvance(lines[i]) > label->width())
                    problems << "not whole: " + lines[i];
                // Each break after a space or a pausing mark.
                if (i + 1 < lines.size() && !QStringLiteral("，。；：！？、").contains(lines[i].back()) &&
                    !given.contains(lines[i] + ' ' + lines[i + 1]))
                    problems << "broken after " + lines[i];
            }
            if (lines.join(QString()).remove(' ') != QString(given).remove(' '))
                problems << "changed: " + label->text();
            // Nothing wrapped further by the box.
            if (label->wordWrap() && label->heightForWidth(label->width()) > label->heightForWidth(100000))
                problems << QString("wrapped at %1: %2").arg(label->width()).arg(label->text());
        }
        box->done(QMessageBox::Ok);
    });
    timer.start();
    MessageBoxPrompter real;
    if (kind == 0)
        real.infoWithDetail(text, detail);
    else if (kind == 1)
        real.confirm(text);
    else
        real.error(text);
    QVERIFY(seen);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
}

QTEST_MAIN(TestChineseUi)
#include "test_chinese_ui.moc"
