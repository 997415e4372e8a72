#include "data/snapshot_search.h"

#include <string_view>

#include "data/snapshot.h"
#include "data/utf8.h"

namespace qu {

namespace {

// The needle as Qt's case-insensitive comparison sees it, char by char, when
// every char folds to ASCII; "" when one does not (no number text can then
// contain it).
std::string foldedAscii(const QString& needle)
{
    std::string out;
    out.reserve(size_t(needle.size()));
    for (const QChar ch : needle) {
        const char16_t folded = ch.toCaseFolded().unicode();
        if (folded >= 128) return {};
        out.push_back(char(folded));
    }
    return out;
}

}  // namespace

SnapshotSearch::SnapshotSearch(const Snapshot& snap, const QString& needle, const std::vector<int>& fields)
    : snap_(snap), needle_(needle), numberNeedle_(foldedAscii(needle))
{
    if (needle.isEmpty()) return;
    for (int col : fields) {
        if (col < 0 || col >= snap.columnCount()) continue;
        const FieldKind kind = snap.columns()[size_t(col)].kind;
        if (kind == FieldKind::Text) {
            Field f{col, true, {}};
            const size_t n = snap.textIdCount(col);
            f.marked.assign(n + 1, 0);
            bool any = false;
            for (uint32_t id = 1; id <= n; ++id) {
                const std::string_view t = snap.textOfId(col, id);
                if (t.size() < size_t(needle.size())) continue;  // fewer chars than the needle
                if (fromUtf8(t).contains(needle, Qt::CaseInsensitive)) {
                    f.marked[id] = 1;
                    any = true;
                }
            }
            if (any) fields_.push_back(std::move(f));
            continue;
        }
        if (snap.hasUnreadableCells(col)) {
            // Texts another program stored ("abc") may hold anything.
            fields_.push_back(Field{col, false, {}, true});
            continue;
        }
        if (numberNeedle_.empty() || !couldBeInNumber(numberNeedle_, kind)) continue;
        fields_.push_back(Field{col, false, {}});
    }
}

int64_t SnapshotSearch::next(size_t from) const
{
    const size_t rows = snap_.rowCount();
    size_t best = rows;
    // Field by field, each scan only up to the best row found so far.
    for (const Field& f : fields_) {
        if (from >= best) break;
        size_t row = best;
        if (f.cellByCell) {
            for (size_t r = from; r < best && row == best; ++r)
                if (fromUtf8(snap_.text(r, f.col)).contains(needle_, Qt::CaseInsensitive)) row = r;
        } else {
            row = f.text ? snap_.findTextId(f.col, from, best, f.marked)
                         : snap_.findNumberText(f.col, from, best, numberNeedle_);
        }
        if (row < best) best = row;
    }
    return best < rows ? int64_t(best) : -1;
}

bool SnapshotSearch::couldBeInNumber(std::string_view folded, FieldKind kind)
{
    if (folded.empty()) return false;
    switch (kind) {
    case FieldKind::Text: return false;
    case FieldKind::Float:
        // std::to_chars: digits, sign, point, exponent, "inf" (lower case).
        return folded.find_first_not_of("+-.0123456789aefin") == std::string_view::npos;
    case FieldKind::Integer:
    case FieldKind::Decimal: break;
    }
    // A minus only first, at most one point (Decimal only), digits elsewhere.
    bool point = false;
    for (size_t i = 0; i < folded.size(); ++i) {
        const char c = folded[i];
        if (c >= '0' && c <= '9') continue;
        if (c == '-' && i == 0) continue;
        if (c == '.' && kind == FieldKind::Decimal && !point) {
            point = true;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace qu
