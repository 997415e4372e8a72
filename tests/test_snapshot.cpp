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
    void removedRowsAsIfErased();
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

// Removes (more than one sweep's worth), appends and changes in random order
// against a plain list of rows: every cell, key and scan answers as if each
// removed row had been erased at once.
void TestSnapshot::removedRowsAsIfErased()
{
    std::vector<ColumnInfo> cols(2);
    cols[0].kind = FieldKind::Text;
    cols[1].kind = FieldKind::Integer;
    Snapshot s(cols);
    struct Row {
        int64_t key;
        std::string text;
        int64_t number;
    };
    std::vector<Row> model;
    std::mt19937 rng(11);
    auto add = [&](int64_t key) {
        Row r{key, "t" + std::to_string(rng() % 50), int64_t(rng() % 1000)};
        const size_t row = s.appendRow(key);
        QCOMPARE(row, model.size());
        s.setRaw(row, 0, std::string_view(r.text));
        s.setRaw(row, 1, r.number);
        model.push_back(r);
    };
    int64_t next = 1;
    for (int i = 0; i < 6000; ++i) add(next++);
    auto same = [&] {
        QCOMPARE(s.rowCount(), model.size());
        for (size_t row = 0; row < model.size(); ++row) {
            QCOMPARE(s.key(row), model[row].key);
            QCOMPARE(s.text(row, 0), model[row].text);
            QCOMPARE(s.value(row, 1).i, model[row].number);
        }
    };
    auto scansAgree = [&] {
        std::vector<uint8_t> marked(s.textIdCount(0) + 1, 0);
        for (uint32_t id = 1; id < marked.size(); ++id) marked[id] = s.textOfId(0, id) == "t7";
        for (size_t from : {size_t(0), model.size() / 3, model.size() - 1}) {
            size_t textHit = model.size(), numberHit = model.size();
            for (size_t row = model.size(); row-- > from;) {
                if (model[row].text == "t7") textHit = row;
                if (std::to_string(model[row].number).find("77") != std::string::npos) numberHit = row;
            }
            QCOMPARE(s.findTextId(0, from, model.size(), marked), textHit);
            QCOMPARE(s.findNumberText(1, from, model.size(), "77"), numberHit);
        }
    };
    for (int round = 0; round < 5000; ++round) {
        const size_t row = rng() % model.size();
        switch (rng() % 8) {
        case 0: add(next++); break;
        case 1:
            s.set(row, 0, Value::text("changed"));
            model[row].text = "changed";
            break;
        default:
            s.removeRow(row);
            model.erase(model.begin() + std::ptrdiff_t(row));
            break;
        }
        if (round % 997 == 0) {
            same();
            scansAgree();
        }
    }
    same();
    scansAgree();
    // Down to nothing and up again.
    while (!model.empty()) {
        s.removeRow(0);
        model.erase(model.begin());
    }
    QCOMPARE(s.rowCount(), size_t(0));
    add(next++);
    same();
}

QTEST_MAIN(TestSnapshot)
#include "test_snapshot.moc"
