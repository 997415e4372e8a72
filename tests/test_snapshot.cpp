// The column store behind every dataset: number cells shown exactly as the
// value types write them; cells kept in narrow chunks read back as written.
#include <QtTest>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "data/decimal.h"
#include "data/snapshot.h"
#include "data/value.h"

using namespace qu;

class TestSnapshot : public QObject {
    Q_OBJECT

private slots:
    void numberTextsAsTheValuesWriteThem();
    void removedRowsAsIfErased();
    void packedValuesReadBackAtEveryWidth();
    void largeColumnsAcrossChunks();
    void numberNeedlesFoundAsTheTextsShowThem();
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
            QCOMPARE(s.rowOfKey(model[row].key), int64_t(row));
            QCOMPARE(s.rowOfKey(model[row].key, int64_t(model.size() - 1 - row)), int64_t(row));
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
            QCOMPARE(s.rowOfKey(0), int64_t(-1));
            QCOMPARE(s.rowOfKey(next), int64_t(-1));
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

// Values of every width (the smallest of each narrow type among them, which
// must not read back as a null) set, appended and swept across several
// chunks, against a plain list.
void TestSnapshot::packedValuesReadBackAtEveryWidth()
{
    constexpr int64_t kNull = PackedInts<Packing::Signed>::kNull;
    const std::vector<int64_t> signedEdges = {0, 1, -1, 127, -127, -128, 128, 32767, -32767, -32768, 32768,
                                              2147483647, -2147483647, -2147483647 - 1, 2147483648LL,
                                              std::numeric_limits<int64_t>::max(), kNull + 1, kNull};
    const std::vector<int64_t> unsignedEdges = {0, 1, 255, 256, 65535, 65536, 4294967295LL};
    std::mt19937_64 rng(5);
    auto pick = [&](const std::vector<int64_t>& edges, int64_t small) {
        // Mostly small values, so that most chunks stay narrow and widen
        // when an edge comes.
        return rng() % 50 == 0 ? edges[rng() % edges.size()] : int64_t(rng() % uint64_t(small));
    };
    auto check = [&](auto& packed, const std::vector<int64_t>& edges, int64_t small) {
        std::vector<int64_t> model;
        const size_t n = 3 * PackedInts<Packing::Signed>::kChunkRows + 123;
        for (size_t i = 0; i < n; ++i) {
            model.push_back(pick(edges, small));
            packed.push_back(model.back());
        }
        for (int k = 0; k < 2000; ++k) {
            const size_t i = rng() % model.size();
            model[i] = pick(edges, small);
            packed.set(i, model[i]);
        }
        for (const int64_t e : edges) {  // at the very end of a chunk and at the start of the next
            const size_t i = PackedInts<Packing::Signed>::kChunkRows;
            model[i - 1] = model[i] = e;
            packed.set(i - 1, e);
            packed.set(i, e);
        }
        QCOMPARE(packed.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i)
            if (packed.get(i) != model[i]) QFAIL(qPrintable(QString("value %1 reads %2, was %3").arg(i).arg(packed.get(i)).arg(model[i])));
        // The first of each edge value, found by scanning from a place
        // inside the first chunk to one inside the last.
        const size_t from = 1000, to = model.size() - 1000;
        for (const int64_t e : edges) {
            size_t expect = to;
            for (size_t i = from; i < to && expect == to; ++i)
                if (model[i] == e) expect = i;
            QCOMPARE(packed.findIf(from, to, [&](int64_t v) { return v == e; }), expect);
        }
        // Sweeping out every seventh value and a whole chunk's worth in a
        // row.
        std::vector<size_t> dead;
        for (size_t i = 0; i < model.size(); ++i)
            if (i % 7 == 3 || (i > 70000 && i < 70000 + PackedInts<Packing::Signed>::kChunkRows)) dead.push_back(i);
        std::vector<int64_t> kept;
        for (size_t i = 0, d = 0; i < model.size(); ++i) {
            if (d < dead.size() && dead[d] == i) ++d;
            else kept.push_back(model[i]);
        }
        packed.sweep(dead);
        QCOMPARE(packed.size(), kept.size());
        for (size_t i = 0; i < kept.size(); ++i) QCOMPARE(packed.get(i), kept[i]);
        packed.push_back(edges.back());
        QCOMPARE(packed.get(kept.size()), edges.back());
        packed.truncate(10);
        QCOMPARE(packed.size(), size_t(10));
        for (size_t i = 0; i < 10; ++i) QCOMPARE(packed.get(i), kept[i]);
    };
    // Each edge alone among small values, so that its chunk is exactly as
    // wide as the edge needs: in the middle of a chunk, at its end, and
    // first in the chunk after (which starts as wide as the one before).
    auto alone = [&](auto packed, int64_t e, int64_t small) {
        constexpr size_t chunk = PackedInts<Packing::Signed>::kChunkRows;
        for (size_t i = 0; i < chunk + 20; ++i) packed.push_back(int64_t(i) % small);
        packed.set(5, e);
        packed.set(chunk - 1, e);
        packed.set(chunk, e);
        packed.push_back(e);
        for (size_t i = 0; i < chunk + 21; ++i) {
            const bool edge = i == 5 || i == chunk - 1 || i == chunk || i == chunk + 20;
            if (packed.get(i) != (edge ? e : int64_t(i) % small))
                QFAIL(qPrintable(QString("edge %1 at %2 reads %3").arg(e).arg(i).arg(packed.get(i))));
        }
        // Swept, the values of the next chunk move down into this one; and
        // into a chunk narrower than the values.
        for (size_t i = 0; i < 10; ++i) packed.push_back(e);
        std::vector<int64_t> kept;
        for (size_t i = 0; i < packed.size(); ++i)
            if (i != 2 && i != 7 && i != chunk - 2) kept.push_back(packed.get(i));
        packed.sweep({2, 7, chunk - 2});
        QCOMPARE(packed.size(), kept.size());
        for (size_t i = 0; i < kept.size(); ++i)
            if (packed.get(i) != kept[i])
                QFAIL(qPrintable(QString("edge %1, swept, at %2 reads %3").arg(e).arg(i).arg(packed.get(i))));
    };
    // As narrow as the values: a byte for small numbers and ids, two for
    // a few thousand distinct texts.
    {
        constexpr size_t n = 3 * PackedInts<Packing::Signed>::kChunkRows;
        PackedInts<Packing::Signed> small;
        PackedInts<Packing::Unsigned> ids;
        for (size_t i = 0; i < n; ++i) {
            small.push_back(int64_t(i % 200) - 100);
            ids.push_back(int64_t(i % 3000));
        }
        small.set(n / 2, PackedInts<Packing::Signed>::kNull);
        QVERIFY(small.bytes() <= n + 1024);
        QVERIFY(ids.bytes() <= 2 * n + 1024);
        QCOMPARE(small.get(n / 2), PackedInts<Packing::Signed>::kNull);
        QCOMPARE(small.get(n / 2 + 1), int64_t((n / 2 + 1) % 200) - 100);
    }
    auto narrowBelow = [&](auto packed, int64_t e) {
        constexpr size_t chunk = PackedInts<Packing::Signed>::kChunkRows;
        for (size_t i = 0; i < chunk; ++i) packed.push_back(int64_t(i % 100));
        for (size_t i = 0; i < 100; ++i) packed.push_back(i % 2 ? e : 1);
        packed.sweep({3, 50, 60});
        QCOMPARE(packed.size(), chunk + 97);
        for (size_t i = chunk - 3; i < chunk + 97; ++i)
            QCOMPARE(packed.get(i), (i - (chunk - 3)) % 2 ? e : int64_t(1));
        QCOMPARE(packed.get(chunk - 4), int64_t((chunk - 1) % 100));
        QCOMPARE(packed.get(3), int64_t(4));
    };
    for (const int64_t e : signedEdges) narrowBelow(PackedInts<Packing::Signed>(), e);
    for (const int64_t e : unsignedEdges) narrowBelow(PackedInts<Packing::Unsigned>(), e);
    for (const int64_t e : signedEdges) alone(PackedInts<Packing::Signed>(), e, 100);
    for (const int64_t e : unsignedEdges) alone(PackedInts<Packing::Unsigned>(), e, 200);
    PackedInts<Packing::Signed> nums;
    check(nums, signedEdges, 100);
    PackedInts<Packing::Unsigned> ids;
    check(ids, unsignedEdges, 200);
    PackedInts<Packing::Raw> bits;
    std::vector<int64_t> rawEdges = signedEdges;
    for (const double d : {std::nan(""), -0.0, 1e308, -2.5}) rawEdges.push_back(Snapshot::rawReal(d));
    check(bits, rawEdges, 1000);
}

// A table of more rows than a chunk holds, read in whole rows as the store
// does, with more distinct texts than one and two bytes number (short and
// long ones), numbers of
// every width, cells kept as stored, then removes, appends and changes:
// every cell and key as in a plain list.
void TestSnapshot::largeColumnsAcrossChunks()
{
    std::vector<ColumnInfo> cols(4);
    cols[0].kind = FieldKind::Text;
    cols[1].kind = FieldKind::Integer;
    cols[2].kind = FieldKind::Decimal;
    cols[2].scale = 4;
    cols[3].kind = FieldKind::Float;
    Snapshot s(cols);
    // Plain rows that move cheaply (the list erases many): texts by their
    // place in `texts`.
    std::vector<std::string> texts{""};  // "" for null
    struct Row {
        int64_t key;
        size_t text;
        int64_t number;    // null: kNull
        int64_t units;
        double real;       // NaN: null
    };
    constexpr int64_t kNull = PackedInts<Packing::Signed>::kNull;
    std::vector<Row> model;
    std::mt19937 rng(23);
    auto makeRow = [&](int64_t key, size_t i) {
        Row r;
        // Keys stored less their places: steps of three, a jump, the ends
        // of the range.
        r.key = i == 77777 ? std::numeric_limits<int64_t>::min()
              : i == 77778 ? std::numeric_limits<int64_t>::max()
                           : key * 3 + (i > 100000 ? int64_t(1) << 40 : 0);
        // Few distinct texts first, then more than 65,535 of them.
        r.text = 0;
        if (rng() % 20 != 0) {
            // Some longer than 16 bytes (looked up another way).
            texts.push_back("名" + std::to_string(i < 50000 ? rng() % 200 : rng() % 200000) +
                            (rng() % 8 == 0 ? "，较长的备注" + std::to_string(rng() % 50) : ""));
            r.text = texts.size() - 1;
        }
        r.number = rng() % 30 == 0 ? kNull : i < 80000 ? int64_t(rng() % 300) : int64_t(rng()) * 1000;
        r.units = rng() % 30 == 0 ? kNull : int64_t(rng() % 100000) - 50000;
        r.real = rng() % 30 == 0 ? std::nan("") : double(rng() % 1000) / 8;
        return r;
    };
    auto add = [&](const Row& r) {
        const std::string_view cellTexts[4] = {r.text == 0 ? std::string_view() : std::string_view(texts[r.text])};
        const int64_t cells[4] = {0,
                                  r.number == kNull ? Snapshot::rawNull(FieldKind::Integer) : r.number,
                                  r.units == kNull ? Snapshot::rawNull(FieldKind::Decimal) : r.units,
                                  std::isnan(r.real) ? Snapshot::rawNull(FieldKind::Float) : Snapshot::rawReal(r.real)};
        QCOMPARE(s.appendRawRow(r.key, cells, cellTexts), model.size());
        model.push_back(r);
    };
    int64_t next = 1;
    for (size_t i = 0; i < 150000; ++i) add(makeRow(next++, i));
    // One cell another program stored as a text, one as a real: kept as
    // stored beside the number read from it.
    s.setStored(140000, 1, Value::text("abc"));
    s.setStored(140001, 2, Value::real(1.23456));
    auto same = [&] {
        QCOMPARE(s.rowCount(), model.size());
        for (size_t row = 0; row < model.size(); ++row) {
            const Row& r = model[row];
            if (s.key(row) != r.key || s.text(row, 0) != texts[r.text] || s.isNull(row, 0) != (r.text == 0))
                QFAIL(qPrintable(QString("row %1: key or text differ").arg(row)));
            int64_t units = 0;
            int scale = -1;
            const bool numberRead = s.units(row, 1, &units, &scale);
            if (numberRead != (r.number != kNull) || (numberRead && units != r.number))
                QFAIL(qPrintable(QString("row %1: number %2, was %3").arg(row).arg(units).arg(r.number)));
            const bool unitsRead = s.units(row, 2, &units, &scale);
            if (unitsRead != (r.units != kNull) || (unitsRead && (units != r.units || scale != 4)))
                QFAIL(qPrintable(QString("row %1: units %2, was %3").arg(row).arg(units).arg(r.units)));
            const double real = s.real(row, 3);
            if (std::isnan(real) != std::isnan(r.real) || (!std::isnan(real) && real != r.real))
                QFAIL(qPrintable(QString("row %1: real %2, was %3").arg(row).arg(real).arg(r.real)));
        }
    };
    same();
    auto storedAt = [&](int col, int64_t key) {
        for (size_t row = 0; row < model.size(); ++row)
            if (model[row].key == key) return s.stored(row, col);
        return Value::null();
    };
    const int64_t textKey = model[140000].key, realKey = model[140001].key;
    QCOMPARE(storedAt(1, textKey).toText(), std::string("abc"));
    QCOMPARE(storedAt(2, realKey).f, 1.23456);
    // Removes (past a sweep), appends and changes all over the chunks;
    // most removes among the last rows (across the last chunk boundary),
    // which keeps the plain list quick.
    for (int round = 0; round < 9000; ++round) {
        const size_t row = rng() % 10 == 0 ? rng() % model.size() : model.size() - 1 - rng() % 10000;
        switch (rng() % 6) {
        case 0: add(makeRow(next++, 120000)); break;
        case 1: {
            const Row r = makeRow(next, 120000);
            if (r.text == 0) texts.push_back("改");
            model[row].text = r.text == 0 ? texts.size() - 1 : r.text;
            s.set(row, 0, Value::text(texts[model[row].text]));
            s.setRaw(row, 1, int64_t(1) << 50);
            model[row].number = int64_t(1) << 50;
            break;
        }
        default:
            if (model[row].key == textKey || model[row].key == realKey) break;
            s.removeRow(row);
            model.erase(model.begin() + std::ptrdiff_t(row));
            break;
        }
    }
    same();
    QCOMPARE(storedAt(1, textKey).toText(), std::string("abc"));
    QCOMPARE(storedAt(2, realKey).f, 1.23456);
    // Each distinct text stored once, whichever way it was looked up.
    QCOMPARE(s.textIdCount(0), std::set<std::string>(texts.begin() + 1, texts.end()).size());
    for (uint32_t id = 1; id <= s.textIdCount(0); ++id) QCOMPARE(s.internText(0, s.textOfId(0, id)), id);
    // Read whole, the snapshot stays near its cells' bytes: no column
    // holds more than a chunk of room beyond its rows.
    QVERIFY(s.memoryBytes() < model.size() * 40 + 4 * 8 * PackedInts<Packing::Signed>::kChunkRows + 8000000);
}

// A needle with a decimal point is matched against the stored units, not
// the cells' texts: every row it finds, and every row it passes, agrees
// with the texts the cells show (trailing zeros dropped: 12.5000 shows
// "12.5", so "12.50" is not in it), for Decimal columns of several scales,
// numbers of every size and sign, nulls, and removed rows.
void TestSnapshot::numberNeedlesFoundAsTheTextsShowThem()
{
    std::mt19937_64 rng(29);
    const int64_t edges[] = {0, 1, -1, 5, 50, 125000, -125000, 1000, 10000, 99999, 100000, 1000000000,
                             std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min() + 1};
    for (int scale : {0, 1, 2, 4, 18}) {
        std::vector<ColumnInfo> cols(1);
        cols[0].kind = FieldKind::Decimal;
        cols[0].scale = scale;
        Snapshot s(cols);
        auto randomUnits = [&] {
            const int digits = int(rng() % 19) + 1;
            uint64_t mod = 1;
            for (int d = 0; d < digits; ++d) mod *= 10;
            const int64_t u = int64_t(std::min<uint64_t>(rng() % mod, uint64_t(std::numeric_limits<int64_t>::max())));
            return rng() % 3 == 0 ? -u : u;
        };
        for (int64_t e : edges) s.set(s.appendRow(s.rowCount() + 1), 0, Value::decimal(e, scale));
        for (int i = 0; i < 3000; ++i) {
            const size_t row = s.appendRow(int64_t(s.rowCount()) + 1);
            if (i % 50 == 0) continue;  // null
            s.set(row, 0, Value::decimal(randomUnits(), scale));
        }
        for (int i = 0; i < 200; ++i) s.removeRow(size_t(rng() % s.rowCount()));
        // Needles: pieces of the cells' own texts around their point (found
        // somewhere), the same with a digit changed, a zero added or a
        // minus, and fixed forms.
        std::vector<std::string> needles = {".",    "-.",     "0.",   ".0",   "-0.",  "12.50", "12.5", "2.5",
                                            ".5",   "-.5",    "0.00", "9.",   "-1.",  "00.1",  "-01.1",
                                            "1.0000000000000000001", "98765.4321", "12345678901234567890.1"};
        for (int i = 0; i < 300; ++i) {
            std::string t = s.text(size_t(rng() % s.rowCount()), 0);
            const size_t point = t.find('.');
            if (point == std::string::npos) continue;
            const size_t a = rng() % (point + 1), b = point + 1 + rng() % (t.size() - point);
            std::string n = t.substr(a, b - a);
            switch (rng() % 4) {
            case 0: n += '0'; break;
            case 1: n = "-" + n; break;
            case 2:
                if (n.size() > 1 && n[0] != '.') n[0] = n[0] == '9' ? '0' : char(n[0] + 1);
                break;
            default: break;
            }
            needles.push_back(n);
        }
        for (const std::string& needle : needles) {
            size_t from = 0;
            for (int step = 0; step < 4 && from <= s.rowCount(); ++step) {
                size_t expected = s.rowCount();
                for (size_t row = from; row < s.rowCount(); ++row)
                    if (s.text(row, 0).find(needle) != std::string::npos) {
                        expected = row;
                        break;
                    }
                const size_t found = s.findNumberText(0, from, s.rowCount(), needle);
                if (found != expected)
                    QFAIL(qPrintable(QStringLiteral("scale %1, needle \"%2\" from %3: found %4, shown texts say %5")
                                         .arg(scale)
                                         .arg(QString::fromStdString(needle))
                                         .arg(from)
                                         .arg(found)
                                         .arg(expected)));
                from = expected + 1;
            }
        }
    }
}

QTEST_MAIN(TestSnapshot)
#include "test_snapshot.moc"
