// The grid's cells as painted: the grid's own cell painter puts every text
// where the standard item delegate puts it (left for texts, right for
// numbers, elided when too long for its column) and shows the current row
// in the selection's colours.
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/db_grid.h"
#include "data/dataset.h"
#include "tests/testsupport.h"

using namespace qu;

namespace {

struct Fixture {
    Fixture()
    {
        db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES "
                "('2017-01-01', 'Alice', 'M1', 'S1', 10, 25000, 125000, ''), "
                "('2017-01-02', '张三', 'A100', '锁边', 20, 15000, 300000, "
                "'a remark far too long for its narrow column'), "
                "('2017-01-03', 'Bob', NULL, '', NULL, NULL, -2500, NULL)");
        conn.open(db.path());
        query = std::make_unique<TADOQuery>(QStringLiteral("ADOQuery2_xinxi"), &conn);
        source = std::make_unique<TDataSource>(QStringLiteral("DataSource2_xinxi"), query.get());
        query->SQL().append(QStringLiteral("select * from 信息表"));
        query->Open();
        grid = std::make_unique<DBGrid>();
        for (const char* f : {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"})
            grid->addColumn(QString::fromUtf8(f), 90);
        grid->resize(800, 200);
        grid->setDataSource(source.get());
        grid->show();
    }
    QImage render() const
    {
        QTableView* v = grid->view();
        v->viewport()->repaint();
        return v->viewport()->grab().toImage();
    }
    QRect cellRect(int row, int column) const
    {
        const QAbstractItemModel* m = grid->view()->model();
        return grid->view()->visualRect(m->index(row, column));
    }

    test::TempDb db;
    TADOConnection conn;
    std::unique_ptr<TADOQuery> query;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<DBGrid> grid;
};

// The pixels of `cell` (grid lines left out) that differ from its
// background, as a bounding box; null when the cell shows nothing.
QRect ink(const QImage& image, QRect cell)
{
    cell = cell.adjusted(1, 1, -2, -2);
    const QRgb background = image.pixel(cell.left() + 1, cell.top() + 1);
    QRect box;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (image.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
}

// The grid rules of the program's skin: a style sheet background on the
// table makes the view paint its viewport differently.
const char* const kGridSkin =
    "QTableView { background-color: #ffffff; gridline-color: #c8d1db; selection-background-color: #3d7ab8;"
    " selection-color: #ffffff; border: 1px solid #a9b6c6; }"
    "QHeaderView::section { background-color: #dde4ec; color: #1f2a36; border: none;"
    " border-right: 1px solid #b3bfcc; border-bottom: 1px solid #b3bfcc; padding: 2px 4px; }";

// 60 piece records in a grid of the entry page's columns with sum footers,
// in a window with the skin's grid rules; through the window (a threshold
// of 10 rows) or not.
struct SkinnedGrid {
    explicit SkinnedGrid(bool windowed)
    {
        db.exec("BEGIN");
        for (int i = 0; i < 60; ++i)
            db.exec("INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) VALUES ('2017-01-0" +
                    std::to_string(1 + i % 9) + "', 'P" + std::to_string(i) + "', 'M" + std::to_string(i % 7) +
                    "', '工序', " + std::to_string(i) + ", 1.5, " + std::to_string(i) + ".25, '')");
        db.exec("COMMIT");
        conn.open(db.path());
        query.SQL().append(QStringLiteral("select * from 信息表"));
        query.Open();
        window.setStyleSheet(QString::fromLatin1(kGridSkin));
        auto* layout = new QVBoxLayout(&window);
        grid = new DBGrid(&window);
        layout->addWidget(grid);
        for (const char* f : {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"})
            grid->addColumn(QString::fromUtf8(f), 80);
        if (windowed) grid->setWindowThreshold(10);
        grid->setFooterRowCount(1);
        grid->setFooter(1, DBGrid::FooterKind::Text, QStringLiteral("合计："));
        grid->setFooter(4, DBGrid::FooterKind::Sum);
        grid->setFooter(6, DBGrid::FooterKind::Sum);
        grid->setSumListActive(true);
        grid->setDataSource(&source);
    }
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    test::TempDb db;
    TADOConnection conn;
    TADOQuery query{QStringLiteral("ADOQuery2_xinxi"), &conn};
    TDataSource source{QStringLiteral("DataSource2_xinxi"), &query};
    QWidget window;
    DBGrid* grid = nullptr;
};

// What `w` shows on the screen now (the window's stored picture, as the
// last repaints left it) and what a fresh drawing of it shows.
QImage onScreen(QWidget* w)
{
    QWidget* top = w->window();
    const QPoint at = w->mapTo(top, QPoint(0, 0));
    const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
    return shot.copy(QRect(at, w->size())).convertToFormat(QImage::Format_RGB32);
}
QImage drawnAfresh(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

class TestGridPaint : public QObject {
    Q_OBJECT

private slots:
    void textsWhereTheStandardDelegatePutsThem();
    void rowIndicatorAsTheStandardHeader();
    void screenAfterChangesAsDrawnAfresh_data();
    void screenAfterChangesAsDrawnAfresh();
    void scrollBarsAsStandard();
    void screenAfterFocusAndActivationAsDrawnAfresh_data();
    void screenAfterFocusAndActivationAsDrawnAfresh();
};

void TestGridPaint::textsWhereTheStandardDelegatePutsThem()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.grid.get()));
    f.query->setRecNo(1);
    QCoreApplication::processEvents();
    const QImage ours = f.render();
    auto* standard = new QStyledItemDelegate(f.grid->view());
    f.grid->view()->setItemDelegate(standard);
    const QImage theirs = f.render();

    int drawn = 0;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 8; ++column) {
            const QRect cell = f.cellRect(row, column);
            QVERIFY(!cell.isEmpty());
            const QRect a = ink(ours, cell), b = ink(theirs, cell);
            const QString where = QStringLiteral("row %1 column %2").arg(row).arg(column);
            QVERIFY2(a.isNull() == b.isNull(), qPrintable(where));
            if (a.isNull()) continue;
            ++drawn;
            QVERIFY2(std::abs(a.left() - b.left()) <= 2 && std::abs(a.right() - b.right()) <= 2,
                     qPrintable(where + QStringLiteral(": %1..%2 against %3..%4")
                                            .arg(a.left()).arg(a.right()).arg(b.left()).arg(b.right())));
            QVERIFY2(std::abs(a.center().y() - b.center().y()) <= 2, qPrintable(where));
            // Inside the cell's margins: a long text is cut.
            QVERIFY2(a.right() < cell.right() - 1, qPrintable(where));
        }
    }
    QVERIFY(drawn >= 18);
    // The current row in the selection's colour, the others not.
    const QColor highlight = ours.pixelColor(f.cellRect(1, 0).topLeft() + QPoint(2, 2));
    QCOMPARE(highlight, theirs.pixelColor(f.cellRect(1, 0).topLeft() + QPoint(2, 2)));
    QVERIFY(highlight != ours.pixelColor(f.cellRect(0, 0).topLeft() + QPoint(2, 2)));
    // Numbers to the right, texts to the left.
    const QRect amount = f.cellRect(0, 6), name = f.cellRect(0, 1);
    QVERIFY(ink(ours, amount).right() >= amount.right() - 6);
    QVERIFY(ink(ours, amount).left() > amount.left() + 6);
    QVERIFY(ink(ours, name).left() <= name.left() + 6);
    QVERIFY(ink(ours, name).right() < name.right() - 6);
}

// The row indicator copies each section's look once drawn: the same pixels
// as a standard header drawing every section.
void TestGridPaint::rowIndicatorAsTheStandardHeader()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.grid.get()));
    QTableView* v = f.grid->view();
    f.query->setRecNo(1);
    QCoreApplication::processEvents();
    QHeaderView* ours = v->verticalHeader();
    ours->viewport()->repaint();
    const QImage a = ours->viewport()->grab().toImage();
    auto* standard = new QHeaderView(Qt::Vertical, v);
    standard->setSectionResizeMode(QHeaderView::Fixed);
    standard->setSectionsClickable(false);
    standard->setHighlightSections(false);
    standard->setDefaultSectionSize(ours->defaultSectionSize());
    standard->setMinimumSectionSize(ours->minimumSectionSize());
    standard->setFont(ours->font());
    standard->setModel(v->model());
    standard->setRootIndex(v->rootIndex());
    standard->resize(ours->size());
    standard->show();
    standard->viewport()->resize(ours->viewport()->size());
    standard->viewport()->repaint();
    const QImage b = standard->viewport()->grab().toImage();
    QCOMPARE(a.size(), b.size());
    QCOMPARE(a, b);
    // The marker shows: the current row's section differs from the others.
    const int h = ours->sectionSize(0);
    QVERIFY(a.copy(0, ours->sectionViewportPosition(1), a.width(), h) !=
            a.copy(0, ours->sectionViewportPosition(0), a.width(), h));
}

// Adds at the end, scrolls, deletes and changes move the pixels of the rows
// that stay in view instead of drawing them again: after each step what the
// screen shows is what a fresh drawing of the grid shows (cells, highlight,
// row marker, scroll bar, footer), the new record is the current row, and
// the footer's sums are those of the stored records.
void TestGridPaint::screenAfterChangesAsDrawnAfresh_data()
{
    QTest::addColumn<bool>("windowed");
    QTest::addColumn<bool>("wholeRows");
    QTest::newRow("window, part of a row at the bottom") << true << false;
    QTest::newRow("window, whole rows only") << true << true;
    QTest::newRow("all rows, part of a row at the bottom") << false << false;
    QTest::newRow("all rows, whole rows only") << false << true;
}

void TestGridPaint::screenAfterChangesAsDrawnAfresh()
{
    QFETCH(bool, windowed);
    QFETCH(bool, wholeRows);
    SkinnedGrid g(windowed);
    test::TempDb& db = g.db;
    TADOQuery& query = g.query;
    QWidget& window = g.window;
    DBGrid* grid = g.grid;
    window.resize(760, 330);
    QVERIFY(g.show());
    QCOMPARE(grid->windowed(), windowed);
    QTableView* v = grid->view();
    const int rowHeight = v->verticalHeader()->defaultSectionSize();
    if (v->viewport()->height() % rowHeight != 0) {
        if (wholeRows) window.resize(window.width(), window.height() - v->viewport()->height() % rowHeight);
    } else if (!wholeRows) {
        window.resize(window.width(), window.height() + rowHeight / 2);
    }
    QCoreApplication::processEvents();
    QCOMPARE(v->viewport()->height() % rowHeight == 0, wholeRows);
    QScrollBar* bar = windowed ? grid->findChild<QScrollBar*>(QStringLiteral("WindowScrollBar")) : v->verticalScrollBar();
    QVERIFY(bar && bar->isVisible());
    const int page = bar->pageStep();
    QVERIFY(page >= 5 && page < 30);
    QWidget* footer = nullptr;
    for (QWidget* w : grid->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != v && w->objectName() != QStringLiteral("WindowScrollBar") && w->isVisible()) footer = w;
    QVERIFY(footer);

    int added = 0;
    auto append = [&] {
        query.Append();
        query.FieldByName(QStringLiteral("日期")).SetAsString(QStringLiteral("2017-02-01"));
        query.FieldByName(QStringLiteral("姓名")).SetAsString(QStringLiteral("新%1").arg(++added));
        query.FieldByName(QStringLiteral("合格数量")).SetAsString(QString::number(added));
        query.FieldByName(QStringLiteral("金额")).SetAsString(QStringLiteral("%1.5").arg(added));
        query.Post();
    };
    auto wheel = [&](int notches) {
        const QPoint at = v->viewport()->rect().center();
        QWheelEvent e(at, v->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(v->viewport(), &e);
    };
    auto key = [&](Qt::Key k, int times = 1) {
        for (int i = 0; i < times; ++i) QTest::keyClick(v, k);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"End", [&] { key(Qt::Key_End); }},
        {"add at the end", append},
        {"add at the end again", append},
        {"two adds in one go", [&] { append(); append(); }},
        {"wheel up", [&] { wheel(-1); }},
        {"add while scrolled away", append},
        {"Up twice", [&] { key(Qt::Key_Up, 2); }},
        {"Up past the top of the window", [&] { key(Qt::Key_Up, page + 1); }},
        {"Down past the bottom", [&] { key(Qt::Key_Down, page + 2); }},
        {"bar one step up", [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); }},
        {"bar one step down", [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
        {"bar three steps up", [&] { bar->setValue(bar->value() - 3); }},
        {"PageUp", [&] { key(Qt::Key_PageUp); }},
        {"wheel down", [&] { wheel(1); }},
        {"delete inside the window", [&] { query.Delete(); }},
        {"change a shown record",
         [&] {
             query.Edit();
             query.FieldByName(QStringLiteral("金额")).SetAsString(QStringLiteral("99.25"));
             query.Post();
         }},
        {"End, delete the last", [&] {
             key(Qt::Key_End);
             query.Delete();
         }},
        {"add after the delete", append},
        {"Home", [&] { key(Qt::Key_Home); }},
        {"add from the top", append},
    };
    for (const auto& [name, step] : steps) {
        const QString where = QString::fromUtf8(name);
        const int before = query.RecordCount();
        step();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (query.RecordCount() > before) QCOMPARE(query.RecNo(), query.RecordCount() - 1);
        QCOMPARE(grid->currentRow(), query.RecNo());
        for (QWidget* w : {v->viewport(), v->verticalHeader()->viewport(), v->horizontalHeader()->viewport(),
                           static_cast<QWidget*>(bar), footer})
            QVERIFY2(onScreen(w) == drawnAfresh(w), qPrintable(where + QStringLiteral(": ") + w->metaObject()->className()));
        QCOMPARE(grid->footerText(4), db.scalar("SELECT sum(合格数量) FROM 信息表"));
        QCOMPARE(grid->footerText(6), db.scalar("SELECT rtrim(rtrim(printf('%.4f', sum(金额)), '0'), '.') FROM 信息表"));
    }
}

// The grid's scroll bars keep their last picture: at every range and value
// they show the same pixels as a standard scroll bar in the same place.
void TestGridPaint::scrollBarsAsStandard()
{
    SkinnedGrid g(true);
    g.window.resize(420, 330);  // narrower than the columns: a horizontal bar
    QVERIFY(g.show());
    QTableView* v = g.grid->view();
    QScrollBar* window = g.grid->findChild<QScrollBar*>(QStringLiteral("WindowScrollBar"));
    QScrollBar* across = v->horizontalScrollBar();
    QVERIFY(window && window->isVisible() && across->isVisible());
    for (QScrollBar* ours : {window, across}) {
        auto* standard = new QScrollBar(ours->orientation(), ours->parentWidget());
        standard->setFocusPolicy(ours->focusPolicy());
        standard->setGeometry(ours->geometry());
        standard->show();
        for (const std::pair<int, int>& rangeValue :
             std::vector<std::pair<int, int>>{{0, 0}, {50, 0}, {50, 25}, {50, 50}, {51, 50}, {51, 51}, {1000000, 1},
                                              {1000001, 1000001}, {1000002, 1000001}, {0, 0}}) {
            // The window bar moves the window, and the grid may set its
            // range again: the standard bar copies what ours then holds.
            ours->setRange(0, rangeValue.first);
            ours->setValue(rangeValue.second);
            QCoreApplication::processEvents();
            standard->setRange(ours->minimum(), ours->maximum());
            standard->setPageStep(ours->pageStep());
            standard->setValue(ours->value());
            QCoreApplication::processEvents();
            const QString where = QStringLiteral("%1 at %2 of %3")
                                      .arg(ours == window ? "window bar" : "horizontal bar")
                                      .arg(ours->value())
                                      .arg(ours->maximum());
            QVERIFY2(drawnAfresh(ours) == drawnAfresh(standard), qPrintable(where));
            QVERIFY2(onScreen(ours) == drawnAfresh(standard), qPrintable(where));
        }
        delete standard;
    }
}

// The grid's look through the focus and the window's activation, as when a
// message box shows over the window and is answered: a click on a row
// gives the grid the focus; another window is activated and then this one
// again; a click on a button takes the focus away (the current cell's focus
// frame goes, and the selection takes the palette's colours for a view
// without the focus); the other window and this one once more. After each
// step the screen shows what a fresh drawing shows. With the skin's colours
// (the same in both states) nothing of the grid is drawn again when the
// window's activation changes while a button has the focus.
void TestGridPaint::screenAfterFocusAndActivationAsDrawnAfresh_data()
{
    QTest::addColumn<bool>("skin");
    QTest::newRow("the skin's colours") << true;
    QTest::newRow("inactive colours of their own") << false;
}

void TestGridPaint::screenAfterFocusAndActivationAsDrawnAfresh()
{
    QFETCH(bool, skin);
    SkinnedGrid g(false);
    if (!skin) {
        g.window.setStyleSheet(QString());
        QPalette palette = g.grid->view()->palette();
        palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(145, 141, 126));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(20, 20, 20));
        g.grid->view()->setPalette(palette);
    }
    auto* button = new QPushButton(QStringLiteral("删除选中"), &g.window);
    g.window.layout()->addWidget(button);
    g.window.resize(760, 330);
    QWidget other;
    other.resize(200, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QVERIFY(g.show());
    g.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&g.window));
    QTableView* v = g.grid->view();

    int paints = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++*n;
            return false;
        }
    } counter(&paints);
    v->viewport()->installEventFilter(&counter);

    // Runs a step; the paints of the viewport it caused, and whether the
    // screen then shows what a fresh drawing shows.
    auto step = [&](const QString& where, const std::function<bool()>& act) {
        paints = 0;
        if (!act()) return where + QStringLiteral(": not done");
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const int painted = paints;
        for (QWidget* w : {v->viewport(), v->verticalHeader()->viewport(), v->horizontalHeader()->viewport()})
            if (onScreen(w) != drawnAfresh(w)) return where + QStringLiteral(": ") + w->metaObject()->className();
        paints = painted;
        return QString();
    };
    auto activate = [](QWidget* w) {
        return [w] {
            w->activateWindow();
            return QTest::qWaitForWindowActive(w);
        };
    };
    const QRect cell = v->visualRect(v->model()->index(2, 1));
    QCOMPARE(step(QStringLiteral("a row clicked"), [&] {
                 QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
                 return v->hasFocus();
             }),
             QString());
    QCOMPARE(g.query.RecNo(), 2);
    const QImage focused = onScreen(v->viewport());
    QCOMPARE(step(QStringLiteral("another window active, the grid focused"), activate(&other)), QString());
    QVERIFY(onScreen(v->viewport()) != focused);
    QCOMPARE(step(QStringLiteral("the window active again"), activate(&g.window)), QString());
    QCOMPARE(onScreen(v->viewport()), focused);

    QCOMPARE(step(QStringLiteral("the button clicked"), [&] {
                 QTest::mouseClick(button, Qt::LeftButton);
                 return button->hasFocus();
             }),
             QString());
    QVERIFY(paints > 0);
    const QImage unfocused = onScreen(v->viewport());
    QVERIFY(unfocused != focused);
    QCOMPARE(step(QStringLiteral("another window active, the button focused"), activate(&other)), QString());
    if (skin) QCOMPARE(paints, 0);
    QCOMPARE(step(QStringLiteral("the window active again, the button focused"), activate(&g.window)), QString());
    if (skin) QCOMPARE(paints, 0);
    QCOMPARE(onScreen(v->viewport()), unfocused);
}

QTEST_MAIN(TestGridPaint)
#include "test_grid_paint.moc"
