// The grid's cells as painted: the grid's own cell painter puts every text
// where the standard item delegate puts it (left for texts, right for
// numbers, elided when too long for its column) and shows the current row
// in the selection's colours.
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QtTest>
#include <memory>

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

}  // namespace

class TestGridPaint : public QObject {
    Q_OBJECT

private slots:
    void textsWhereTheStandardDelegatePutsThem();
    void rowIndicatorAsTheStandardHeader();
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

QTEST_MAIN(TestGridPaint)
#include "test_grid_paint.moc"
