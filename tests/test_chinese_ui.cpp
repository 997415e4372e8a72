// Qt's own texts in Chinese whatever the system locale: the real message
// boxes of the running program (the price page's delete question and the
// grid's Ctrl+Delete question) show 是/否 and 确定/取消, while the program's
// own texts stay exactly as they are. The boxes are the real QMessageBox,
// answered from a timer.
#include <QAbstractButton>
#include <QAction>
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
    QTest::newRow("ctrl+delete, cancel") << true << int(QMessageBox::Cancel) << QStringLiteral("Confirm")
                                         << QStringLiteral("Delete record?") << okCancel << QStringList{a, b};
    QTest::newRow("ctrl+delete, ok") << true << int(QMessageBox::Ok) << QStringLiteral("Confirm")
                                     << QStringLiteral("Delete record?") << okCancel << QStringList{b};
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

QTEST_MAIN(TestChineseUi)
#include "test_chinese_ui.moc"
