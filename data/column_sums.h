// Exact sums of a result's number columns, kept current record by record:
// the grids' Sum footers (the piece grid's 金额 and 合格数量 totals, the
// month detail's 合计) read them. Sums are whole numbers of ten-thousandths
// in 128 bits, so a million amounts add up without rounding or overflow;
// a cell that holds no number (a text another program stored) is left out.
#pragma once

#include <string>
#include <vector>

#include "data/value.h"

namespace qu {

class Snapshot;

class ColumnSums {
public:
    // Slots are the caller's (a grid's columns); `fields` gives each slot's
    // field of the snapshot, -1 for a slot without a sum.
    using Fields = std::vector<int>;

    // Zero in `slots` slots.
    void clear(size_t slots);
    // One pass over every row of `snap` (none: all zero).
    void recompute(const Snapshot* snap, const Fields& fields);

    // `row` of `snap` was added, or changed from the values `before` (one a
    // field of the snapshot).
    void rowAdded(const Snapshot& snap, size_t row, const Fields& fields);
    void rowChanged(const Snapshot& snap, size_t row, const std::vector<Value>& before, const Fields& fields);
    // `row` is about to be removed: its values are taken now, while it is
    // there, and come off the sums when rowRemoved(row) says it went.
    void rowAboutToBeRemoved(const Snapshot& snap, size_t row, const Fields& fields);
    void rowRemoved(size_t row);

    __int128 sum(size_t slot) const { return slot < sums_.size() ? sums_[slot] : 0; }
    // A sum as the footer shows it, for a field of `kind`: plain decimals
    // for integers and decimals, the general form for reals, "" for text.
    static std::string text(__int128 sum, FieldKind kind);

    // A cell's number in ten-thousandths; false for null and for a cell
    // that holds no number.
    static bool cellUnits(const Snapshot& snap, size_t row, int field, __int128* out);
    static bool valueUnits(const Value& v, __int128* out);

private:
    void grow(size_t slots);
    std::vector<__int128> sums_;
    std::vector<__int128> removing_;  // the values of the row about to be removed
    long long removingRow_ = -1;
};

}  // namespace qu
