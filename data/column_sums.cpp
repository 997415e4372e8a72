/*
 * Keeps a running total per slot by turning each numeric cell into a 128-bit count of
 * ten-thousandths and adding or subtracting it. A full pass over the snapshot sets the totals, and
 * the row methods then adjust them by one row at a time. Additions and changes read the snapshot
 * after the edit, while a removal is read before it and subtracted afterwards. Each cell is
 * rounded before it is added, so taking the same value off later cancels it exactly.
 */
#include "data/column_sums.h"

#include <cmath>

#include "data/decimal.h"
#include "data/snapshot.h"

namespace qu {

namespace {

// The factor 10000.0 in realToSumUnits and text is this scale written out, so the three must
// change together.
constexpr int kSumScale = 4;

__int128 pow10i(int n)
{
    __int128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// `units` of 10^-scale as ten-thousandths, rounded half away from zero.
__int128 toSumUnits(int64_t units, int scale)
{
    if (scale == kSumScale) return units;
    if (scale < kSumScale) return __int128(units) * pow10i(kSumScale - scale);
    const int drop = scale - kSumScale;
    // An int64_t has at most 19 digits, so dropping more than 30 always rounds to zero; returning
    // here also keeps pow10i within 128 bits.
    if (drop > 30) return 0;
    const __int128 d = pow10i(drop);
    __int128 q = __int128(units) / d;
    __int128 r = __int128(units) % d;
    // The remainder takes the sign of units, so it is made positive before the half test: -123455
    // at scale 5 gives q -12345 and r 5, and 5 * 2 >= 10 moves q to -12346.
    if (r < 0) r = -r;
    if (r * 2 >= d) q += units < 0 ? -1 : 1;
    return q;
}

// A binary floating-point value as ten-thousandths; false when it is no
// finite number of a sensible size.
bool realToSumUnits(double v, __int128* out)
{
    if (!std::isfinite(v)) return false;
    const double scaled = std::round(v * 10000.0);  // half away from zero
    // Converting a double outside the range of __int128 is undefined, so the bound is tested
    // before the cast; it also catches a product that overflowed to infinity.
    if (!(std::fabs(scaled) < 1e36)) return false;
    *out = __int128(scaled);
    return true;
}

bool isNumeric(FieldKind k) { return k == FieldKind::Integer || k == FieldKind::Decimal || k == FieldKind::Float; }

}  // namespace

void ColumnSums::grow(size_t slots)
{
    if (sums_.size() < slots) sums_.resize(slots, 0);
}

void ColumnSums::clear(size_t slots)
{
    sums_.assign(slots, 0);
    removing_.clear();
    removingRow_ = -1;
}

void ColumnSums::recompute(const Snapshot* snap, const Fields& fields)
{
    clear(fields.size());
    if (!snap) return;
    struct Target {
        size_t slot;
        int field;
        bool real;
    };
    // Slots without a numeric field are dropped once here, so the loop over the rows does not test
    // them again.
    std::vector<Target> targets;
    for (size_t s = 0; s < fields.size(); ++s) {
        const int f = fields[s];
        if (f < 0 || f >= snap->columnCount()) continue;
        const FieldKind k = snap->columns()[size_t(f)].kind;
        if (!isNumeric(k)) continue;
        targets.push_back(Target{s, f, k == FieldKind::Float});
    }
    if (targets.empty()) return;
    const size_t rows = snap->rowCount();
    for (size_t row = 0; row < rows; ++row) {
        for (const Target& t : targets) {
            if (t.real) {
                __int128 u = 0;
                if (realToSumUnits(snap->real(row, t.field), &u)) sums_[t.slot] += u;
            } else {
                int64_t units = 0;
                int scale = 0;
                if (snap->units(row, t.field, &units, &scale)) sums_[t.slot] += toSumUnits(units, scale);
            }
        }
    }
}

void ColumnSums::rowAdded(const Snapshot& snap, size_t row, const Fields& fields)
{
    grow(fields.size());
    for (size_t s = 0; s < fields.size(); ++s) {
        __int128 u = 0;
        if (cellUnits(snap, row, fields[s], &u)) sums_[s] += u;
    }
}

// Must run after the snapshot holds the new values. A side that holds no number contributes
// nothing, so a cell going from text to 2.5 just adds 25000.
void ColumnSums::rowChanged(const Snapshot& snap, size_t row, const std::vector<Value>& before, const Fields& fields)
{
    grow(fields.size());
    for (size_t s = 0; s < fields.size(); ++s) {
        const int f = fields[s];
        if (f < 0) continue;
        __int128 u = 0;
        if (cellUnits(snap, row, f, &u)) sums_[s] += u;
        if (size_t(f) < before.size() && valueUnits(before[size_t(f)], &u)) sums_[s] -= u;
    }
}

void ColumnSums::rowAboutToBeRemoved(const Snapshot& snap, size_t row, const Fields& fields)
{
    removingRow_ = (long long)row;
    removing_.assign(fields.size(), 0);
    for (size_t s = 0; s < fields.size(); ++s) {
        __int128 u = 0;
        if (cellUnits(snap, row, fields[s], &u)) removing_[s] = u;
    }
}

void ColumnSums::rowRemoved(size_t row)
{
    // A row other than the announced one leaves the sums alone, and the pending removal is
    // forgotten either way, so it cannot be subtracted twice.
    if (removingRow_ == (long long)row) {
        grow(removing_.size());
        for (size_t s = 0; s < removing_.size(); ++s) sums_[s] -= removing_[s];
    }
    removingRow_ = -1;
}

std::string ColumnSums::text(__int128 sum, FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text: return {};
    case FieldKind::Integer:
    case FieldKind::Decimal: return unitsToPlain(sum, kSumScale);
    case FieldKind::Float: return formatGeneral(double(sum) / 10000.0);
    }
    return {};
}

bool ColumnSums::cellUnits(const Snapshot& snap, size_t row, int field, __int128* out)
{
    if (field < 0 || field >= snap.columnCount() || row >= snap.rowCount()) return false;
    const FieldKind k = snap.columns()[size_t(field)].kind;
    if (k == FieldKind::Float) return realToSumUnits(snap.real(row, field), out);
    int64_t units = 0;
    int scale = 0;
    if (!snap.units(row, field, &units, &scale)) return false;
    *out = toSumUnits(units, scale);
    return true;
}

bool ColumnSums::valueUnits(const Value& v, __int128* out)
{
    switch (v.type) {
    case Value::Type::Integer: *out = toSumUnits(v.i, 0); return true;
    case Value::Type::Decimal: *out = toSumUnits(v.i, v.scale); return true;
    case Value::Type::Float: return realToSumUnits(v.f, out);
    case Value::Type::Null:
    case Value::Type::Text: return false;
    }
    return false;
}

}  // namespace qu
