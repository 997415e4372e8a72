// Fields standing on their group's flat face (standOnFlatFace): with the
// program's skin (rounded borders) they must look exactly like the same
// fields drawn over the group, and after changes the window must show what
// a fresh drawing shows. And emptying a date edit (clearField) that already
// holds today.
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QtTest>
#include <vector>

#include "controls/combo_box.h"
#include "controls/flat_face.h"
#include "controls/numeric_edit.h"
#include "pages/entry_group.h"

static void registerSkin() { Q_INIT_RESOURCE(resources); }

namespace qu {

namespace {

QString skin()
{
    registerSkin();
    QFile file(QStringLiteral(":/quenlow/skin.qss"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// A group like an entry group: a caption, a date, a combo box, numeric
// edits (one disabled), a disabled combo box, a line edit.
struct Group {
    explicit Group(QWidget* parent) : box(new QGroupBox(QStringLiteral("信息录入"), parent))
    {
        box->setFixedSize(520, 150);
        date = new QDateEdit(box);
        date->setCalendarPopup(true);
        date->setGeometry(60, 30, 129, 28);
        combo = new ComboBox(box);
        combo->setGeometry(260, 30, 201, 28);
        combo->addItems({QStringLiteral("A100"), QStringLiteral("B200")});
        quantity = new NumericEdit(true, QStringLiteral("0;(0)"), box);
        quantity->setGeometry(60, 70, 94, 28);
        price = new NumericEdit(false, QStringLiteral("0.000;(0.000)"), box);
        price->setGeometry(260, 70, 139, 28);
        price->setEnabled(false);
        locked = new ComboBox(box);
        locked->setGeometry(430, 70, 80, 28);
        locked->setEnabled(false);
        remark = new QLineEdit(box);
        remark->setGeometry(60, 110, 400, 28);
        auto* label = new QLabel(QStringLiteral("日期："), box);
        label->setGeometry(10, 34, 48, 20);
    }
    std::vector<QWidget*> fields() const { return {date, combo, quantity, price, locked, remark}; }
    void fill(const QString& name, const QString& number, const QString& note, QDate day)
    {
        date->setDate(day);
        combo->setEditText(name);
        quantity->setText(number);
        price->setText(number);
        remark->setText(note);
        locked->setEditText(note);
    }
    QGroupBox* box;
    QDateEdit* date;
    ComboBox* combo;
    NumericEdit* quantity;
    NumericEdit* price;
    ComboBox* locked;
    QLineEdit* remark;
};

// A fresh drawing of the whole window, cut to `w` (what shows through a
// group's margins belongs to the window).
QImage drawnAfresh(QWidget* w)
{
    QWidget* top = w->window();
    const QImage all = top->grab().toImage();
    return all.copy(QRect(w->mapTo(top, QPoint(0, 0)), w->size())).convertToFormat(QImage::Format_RGB32);
}
QImage onScreen(QWidget* w)
{
    QWidget* top = w->window();
    const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
    return shot.copy(QRect(w->mapTo(top, QPoint(0, 0)), w->size())).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class TestFieldPaint : public QObject {
    Q_OBJECT
private slots:
    void looksAsDrawnOverTheGroup();
    void emptyingTodaysDateBeingTyped();
};

void TestFieldPaint::looksAsDrawnOverTheGroup()
{
    QWidget window;
    window.setStyleSheet(skin());
    QVERIFY(!window.styleSheet().isEmpty());
    auto* layout = new QHBoxLayout(&window);
    Group plain(&window), flat(&window);
    layout->addWidget(plain.box);
    layout->addWidget(flat.box);
    // Where the focus is when neither group has it.
    auto* elsewhere = new QLineEdit(&window);
    layout->addWidget(elsewhere);
    for (QWidget* field : flat.fields()) standOnFlatFace(field);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Texts in, emptied (as after an add), filled again; the focus in the
    // combo box and then in the remark (the focus border).
    struct Step {
        const char* name;
        const char* number;
        const char* note;
        QDate day;
        int focus;  // index into fields(), -1: outside both groups
    };
    const Step steps[] = {
        {"", "0", "", QDate(2024, 6, 15), -1},
        {"王芳", "12", "备注", QDate(2024, 6, 16), -1},
        {"", "", "", QDate(2026, 1, 1), 1},
        {"A100", "1.5", "x", QDate(2026, 1, 2), 5},
        {"", "", "", QDate(2026, 1, 2), 1},
    };
    for (const Step& s : steps) {
        for (Group* g : {&plain, &flat})
            g->fill(QString::fromUtf8(s.name), QString::fromUtf8(s.number), QString::fromUtf8(s.note), s.day);
        QWidget* plainFocus = s.focus >= 0 ? plain.fields()[size_t(s.focus)] : elsewhere;
        QWidget* flatFocus = s.focus >= 0 ? flat.fields()[size_t(s.focus)] : elsewhere;
        plainFocus->setFocus();
        QCoreApplication::processEvents();
        const QImage plainLook = drawnAfresh(plain.box);
        flatFocus->setFocus();
        QCoreApplication::processEvents();
        // No stale pixels: the window shows what a fresh drawing shows.
        QCOMPARE(onScreen(flat.box), drawnAfresh(flat.box));
        // The look: the fields on the face look as the same fields drawn
        // over the group.
        QCOMPARE(drawnAfresh(flat.box), plainLook);
    }
}

// A date edit that holds today is left alone when emptied, unless it is
// being typed in: a half-typed text goes back to today's.
void TestFieldPaint::emptyingTodaysDateBeingTyped()
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* date = new QDateEdit(&window);
    date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    auto* other = new QLineEdit(&window);
    layout->addWidget(date);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QDate today = QDate::currentDate();
    const QString shown = today.toString(QStringLiteral("yyyy/MM/dd"));
    date->setDate(today);

    date->setFocus(Qt::TabFocusReason);
    QTest::keyClick(date, Qt::Key_End);
    QTest::keyClick(date, Qt::Key_Backspace);
    QTest::keyClick(date, Qt::Key_Backspace);
    QCOMPARE(date->text(), shown.left(shown.size() - 2));
    QCOMPARE(date->date(), today);
    clearField(date);
    QCOMPARE(date->text(), shown);
    QCOMPARE(date->date(), today);

    // Without the focus it shows its date's text: left as it is.
    other->setFocus();
    QCOMPARE(date->text(), shown);
    clearField(date);
    QCOMPARE(date->text(), shown);
    date->setDate(today.addDays(-3));
    clearField(date);
    QCOMPARE(date->date(), today);
    QCOMPARE(date->text(), shown);
}

}  // namespace qu

QTEST_MAIN(qu::TestFieldPaint)
#include "test_field_paint.moc"
