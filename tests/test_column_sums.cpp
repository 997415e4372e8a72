// The exact column sums behind the grids' Sum footers, without a widget: a
// full pass, then every added, changed and removed row, in ten-thousandths.
#include <QtTest>

#include "data/column_sums.h"
#include "data/snapshot.h"

using namespace qu;

namespace {

// 合格数量 (integer), 金额 (decimal, 4 places), 系数 (real), 备注 (text).
std::unique_ptr<Snapshot> records()
{
    std::vector<ColumnInfo> cols(4);
    cols[0].name = "合格数量";
    cols[0].kind = FieldKind::Integer;
    cols[1].name = "金额";
    cols[1].kind = FieldKind::Decimal;
    cols[1].scale = 4;
    cols[2].name = "系数";
    cols[2].kind = FieldKind::Float;
    cols[3].name = "备注";
    return std::make_unique<Snapshot>(std::move(cols));
}

void addRow(Snapshot& s, int64_t key, const std::vector<Value>& cells)
{
    const size_t row = s.appendRow(key);
    for (size_t c = 0; c < cells.size(); ++c) s.set(row, int(c), cells[c]);
}

QString sumText(const ColumnSums& sums, const Snapshot& snap, int slot)
{
    return QString::fromStdString(ColumnSums::text(sums.sum(size_t(slot)), snap.columns()[size_t(slot)].kind));
}

}  // namespace

class TestColumnSums : public QObject {
    Q_OBJECT
private slots:
    void followsEveryRow();
    void manyAmountsStayExact();
};

// Slots 0-2 sum their fields, slot 3 (text) has none; a cell that holds no
// number (a text another program stored in 金额) is left out.
void TestColumnSums::followsEveryRow()
{
    auto snap = records();
    addRow(*snap, 1, {Value::integer(100), Value::decimal(1220000, 4), Value::real(0.1), Value::text("a")});
    addRow(*snap, 2, {Value::integer(-3), Value::decimal(1250, 4), Value::real(0.2), Value::null()});
    const size_t odd = snap->appendRow(3);
    snap->setStored(odd, 1, Value::text("abc"));
    const ColumnSums::Fields fields{0, 1, 2, -1};

    ColumnSums sums;
    sums.recompute(snap.get(), fields);
    QCOMPARE(sumText(sums, *snap, 0), QString("97"));
    QCOMPARE(sumText(sums, *snap, 1), QString("122.125"));
    QCOMPARE(sumText(sums, *snap, 2), QString("0.3"));
    QCOMPARE(sums.sum(3), __int128(0));

    addRow(*snap, 4, {Value::integer(5), Value::decimal(-1, 4), Value::null(), Value::null()});
    sums.rowAdded(*snap, 3, fields);
    QCOMPARE(sumText(sums, *snap, 0), QString("102"));
    QCOMPARE(sumText(sums, *snap, 1), QString("122.1249"));

    // Row 0 changes from 100 / 122 to 7 / 0.5.
    const std::vector<Value> before{snap->value(0, 0), snap->value(0, 1), snap->value(0, 2), snap->value(0, 3)};
    snap->set(0, 0, Value::integer(7));
    snap->set(0, 1, Value::decimal(5000, 4));
    sums.rowChanged(*snap, 0, before, fields);
    QCOMPARE(sumText(sums, *snap, 0), QString("9"));
    QCOMPARE(sumText(sums, *snap, 1), QString("0.6249"));

    sums.rowAboutToBeRemoved(*snap, 1, fields);
    snap->removeRow(1);
    sums.rowRemoved(1);
    QCOMPARE(sumText(sums, *snap, 0), QString("12"));
    QCOMPARE(sumText(sums, *snap, 1), QString("0.4999"));
    QCOMPARE(sumText(sums, *snap, 2), QString("0.1"));

    // What a full pass gives agrees with what the changes made.
    ColumnSums again;
    again.recompute(snap.get(), fields);
    for (int slot = 0; slot < 4; ++slot) QCOMPARE(again.sum(size_t(slot)), sums.sum(size_t(slot)));

    // A removal announced for another row takes nothing off.
    sums.rowAboutToBeRemoved(*snap, 0, fields);
    sums.rowRemoved(1);
    QCOMPARE(again.sum(1), sums.sum(1));
}

// Three million amounts of 999,999,999.9999 each: beyond 64 bits of
// ten-thousandths, exact in the sum.
void TestColumnSums::manyAmountsStayExact()
{
    auto snap = records();
    const int rows = 3000000;
    snap->reserve(rows);
    for (int r = 0; r < rows; ++r) addRow(*snap, r + 1, {Value::null(), Value::decimal(9999999999999, 4)});
    ColumnSums sums;
    sums.recompute(snap.get(), {-1, 1});
    QCOMPARE(sumText(sums, *snap, 1), QString("2999999999999700"));
    QCOMPARE(QString::fromStdString(ColumnSums::text(0, FieldKind::Text)), QString());
}

QTEST_APPLESS_MAIN(TestColumnSums)

#include "test_column_sums.moc"
