// Finds a text in a snapshot's cells as they are shown: contained anywhere
// in the cell's text, case-insensitive as Qt folds case (QString::contains
// with Qt::CaseInsensitive), in any of the given fields.
//
// It compares the texts where they lie: each distinct text of a Text column
// is tested once and the rows are then scanned by their text ids; a number
// column is formatted and tested only when the search text could occur in a
// number at all, and a needle with a decimal point is compared with a
// Decimal column's stored units as a number (Snapshot::findNumberText).
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/value.h"

namespace qu {

class Snapshot;

class SnapshotSearch {
public:
    SnapshotSearch(const Snapshot& snap, const QString& needle, const std::vector<int>& fields);

    // The first row from `from` on with a match, -1 when there is none.
    int64_t next(size_t from) const;

    // Whether a number column of `kind` can show a text holding `folded`
    // (the needle case-folded to ASCII): Integer texts are -?[0-9]+,
    // Decimal ones -?[0-9]+(.[0-9]+)?, Float ones are checked by their
    // characters only.
    static bool couldBeInNumber(std::string_view folded, FieldKind kind);

private:
    struct Field {
        int col;
        bool text;
        std::vector<uint8_t> marked;  // Text: per text id, whether it matches
        bool cellByCell = false;      // a number column holding cells that are no number
    };
    const Snapshot& snap_;
    QString needle_;
    std::string numberNeedle_;  // the needle case-folded, for number texts
    std::vector<Field> fields_;
};

}  // namespace qu
