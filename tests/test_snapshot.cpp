// The column store behind every dataset: number cells shown exactly as the
// value types write them.
#include <QtTest>
#include <cmath>
#include <limits>
#include <random>

#include "data/decimal.h"
#include "data/snapshot.h"
#include "data/value.h"

using namespace qu;

class TestSnapshot : public QObject {
    Q_OBJECT

private slots:
    void numberTextsAsTheValuesWriteThem();
};

void TestSnapshot::numberTextsAsTheValuesWriteThem()
{
    std::vector<ColumnInfo> cols(5);
    cols[0].kind = FieldKind::Integer;
    cols[1].kind = FieldKind::Decimal;
    cols[1].scale = 4;
    cols[2].kind = FieldKind::Decimal;
    cols[2].scale = 2;
    cols[3].kind = FieldKind::Decimal;
    cols[3].scale = 0;
    cols[4].kind = FieldKind::Float;
    Snapshot s(cols);
    std::vector<int64_t> units = {0, 1, -1, 9, 10, -10, 99, 100, 101, 1000, 9999, 10000, -10000, 10001, 12500,
                                  -5000, -1234567, 1234567890123, std::numeric_limits<int64_t>::max(),
                                  std::numeric_limits<int64_t>::min() + 1};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const int64_t magnitude = int64_t(1) << (i % 62);
        units.push_back(int64_t(rng() % uint64_t(magnitude)) * (i % 3 == 0 ? -1 : 1));
    }
    const std::vector<double> reals = {0.0, -0.0, 1.5, -2.25, 1e20, 1e-7, 123456789.123, 0.1 + 0.2,
                                       std::numeric_limits<double>::infinity(), 3.0};
    for (size_t i = 0; i < units.size(); ++i) {
        const size_t row = s.appendRow(int64_t(i));
        for (int c = 0; c < 4; ++c) s.setRaw(row, c, units[i]);
        s.setRaw(row, 4, reals[i % reals.size()]);
    }
    s.appendRow(-1);  // nulls everywhere
    for (size_t row = 0; row < units.size(); ++row) {
        QCOMPARE(s.text(row, 0), std::to_string(units[row]));
        QCOMPARE(s.text(row, 1), unitsToPlain(units[row], 4));
        QCOMPARE(s.text(row, 2), unitsToPlain(units[row], 2));
        QCOMPARE(s.text(row, 3), unitsToPlain(units[row], 0));
        QCOMPARE(s.text(row, 4), formatGeneral(reals[row % reals.size()]));
    }
    for (int c = 0; c < 5; ++c) QCOMPARE(s.text(units.size(), c), std::string());
}

QTEST_MAIN(TestSnapshot)
#include "test_snapshot.moc"
