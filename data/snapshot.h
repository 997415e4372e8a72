// The rows of one result held in memory, column by column. Texts that repeat
// (names, models, process steps, dates) are stored once per column and the
// rows keep references to them, in chunks as narrow as the column's values
// allow (data/packed_ints.h), so a million piece records take under 20
// bytes a row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/packed_ints.h"
#include "data/value.h"

namespace qu {

struct ColumnInfo {
    std::string name;          // name in the result (alias or column name)
    FieldKind kind = FieldKind::Text;
    int scale = 0;             // decimal places of a Decimal column
    int width = 0;             // characters a Text column holds; 0: no limit
    std::string originTable;   // table the column was read from, "" for an expression
    std::string originColumn;  // its name there
};

class Snapshot {
public:
    explicit Snapshot(std::vector<ColumnInfo> columns);
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    const std::vector<ColumnInfo>& columns() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }
    int columnIndex(std::string_view name) const;  // -1 when absent; case-insensitive for ASCII
    size_t rowCount() const { return keys_.size() - dead_.size(); }

    // Rows that each stand for one stored row carry its key; rows of a
    // distinct or grouped result carry none and cannot be written back.
    bool keyed() const { return !keyTable_.empty(); }
    const std::string& keyTable() const { return keyTable_; }
    void setKeyTable(std::string table) { keyTable_ = std::move(table); }
    int64_t key(size_t row) const { return keyAt(at(row)); }
    // The row carrying `key`, -1 when none does. `hint` (a row, -1 for
    // none) is checked first; rows read in key order, as a table's rows
    // are, are then searched by halves, others one by one.
    int64_t rowOfKey(int64_t key, int64_t hint = -1) const;

    // The cell as the program reads it. A numeric cell holding something
    // that is no number (a text such as "abc" or "", a blob) reads as its
    // stored text; it is not null, and sums skip it.
    Value value(size_t row, int col) const;
    // The cell exactly as the file holds it (for the optimistic check): a
    // real or text another program stored in a numeric column comes back
    // unchanged, not rounded to the column's scale.
    Value stored(size_t row, int col) const;
    bool isNull(size_t row, int col) const;
    // The cell as plain text without building a Value (grids, exports).
    std::string text(size_t row, int col) const;
    // A Text cell's bytes without copying; valid until the cell or the
    // snapshot changes. Empty for null and for non-text cells.
    std::string_view textView(size_t row, int col) const;
    // Numeric cell as 10^-scale units (Integer: scale 0); false for null/text.
    bool units(size_t row, int col, int64_t* units, int* scale) const;
    double real(size_t row, int col) const;

    // Scans for the grid's search. A Text column's distinct texts have ids
    // 1..textIdCount (0 is null); ids stay valid while the column keeps its
    // kind. Each scan returns the first row in [from, to) that matches, or
    // `to` when none does.
    size_t textIdCount(int col) const;
    std::string_view textOfId(int col, uint32_t id) const;
    // Rows whose Text cell's id is marked (`marked[id]` non-zero; ids past
    // its end are unmarked).
    size_t findTextId(int col, size_t from, size_t to, const std::vector<uint8_t>& marked) const;
    // Rows whose number cell, as text() shows it, contains `needle` (bytes).
    // A needle with a point is matched against a Decimal column's units
    // without writing the cells as texts.
    size_t findNumberText(int col, size_t from, size_t to, std::string_view needle) const;
    // Whether a number column holds cells that are no number (findNumberText
    // does not see their texts).
    bool hasUnreadableCells(int col) const;

    // Building and changing rows. Values must already have the column's kind.
    size_t appendRow(int64_t key);  // a row of nulls at the end
    void set(size_t row, int col, const Value& v);
    void setRaw(size_t row, int col, int64_t v);       // Integer / Decimal units
    void setRaw(size_t row, int col, double v);        // Float
    void setRaw(size_t row, int col, std::string_view utf8);  // Text
    void setKey(size_t row, int64_t key) { setKeyAt(at(row), key); }
    // Reading many rows in: a row given whole as raw cells, one a column,
    // which costs less than a row of nulls set cell by cell. A Text cell
    // is its bytes in `texts` (no data: null), an Integer or Decimal cell
    // its units in `cells` (rawNull: null), a Float cell rawReal of its
    // value. The texts need to stay valid only during the call.
    size_t appendRawRow(int64_t key, const int64_t* cells, const std::string_view* texts);
    // Appends every row of `other`, a result with the same columns (a
    // later slice of the same table), cells as the file held them (cut
    // texts stay marked cut). A column that holds texts in either becomes a
    // Text column, as a read of both at once would have made it.
    void appendRowsOf(const Snapshot& other);
    // The id a Text column gives the text (added when new), as textOfId.
    uint32_t internText(int col, std::string_view utf8);
    static int64_t rawNull(FieldKind kind);
    static int64_t rawReal(double v);
    // Costs the same at any number of rows: the row is marked removed and
    // skipped from then on; the marks are swept out in one pass once they
    // are many (kSweepAt).
    void removeRow(size_t row);
    static constexpr size_t kSweepAt = 4096;
    void reserve(size_t rows);
    // Numeric cells whose stored value is not the program's own form of the
    // cell's number: `stored` as the file holds it (Integer, Float or Text,
    // also a blob). After setRaw it is the stored form of that number; alone
    // it makes the cell unreadable.
    void setStored(size_t row, int col, const Value& stored);
    // Turns a column into a Text column keeping every cell's text.
    void demoteToText(int col);
    void setKind(int col, FieldKind kind, int scale);  // only while the column holds no value

    // Bytes held for the rows (for the benchmarks).
    size_t memoryBytes() const;

    // A text cell longer than this is kept only up to it (at a character's
    // end) and shown with kCutMark after it, so that a cell of megabytes
    // another program stored costs no more than this; stored() gives such a
    // cell as a value marked cut, which is never written back. Copies of a
    // whole database read every cell whole (WholeCells). Below the 32767
    // characters a text field holds, so a field never cuts a cell again.
    static constexpr size_t kCellBytesCap = 16 * 1024;
    static constexpr const char* kCutMark = "…〔过长，已截断〕";

private:
    struct Column;
    // Rows are numbered without the removed ones; the columns and keys_
    // still hold those until the sweep. at() turns a row number into its
    // place in the columns.
    size_t at(size_t row) const
    {
        QU_CHECK(row < rowCount());
        return dead_.empty() ? row : placeOf(row);
    }
    size_t placeOf(size_t row, size_t* removedBefore = nullptr) const;
    template <typename Scan>
    size_t scanRows(size_t from, size_t to, Scan scan) const;
    void sweep();
    static void markCut(Column& c, size_t place);
    int64_t keyAt(size_t place) const { return int64_t(uint64_t(keys_.get(place)) + place); }
    void setKeyAt(size_t place, int64_t key);
    void pushKey(int64_t key)
    {
        if (keys_.size() > 0 && key <= keyAt(keys_.size() - 1)) keysAscending_ = false;
        keys_.push_back(int64_t(uint64_t(key) - keys_.size()));
    }

    std::vector<ColumnInfo> columns_;
    std::vector<std::unique_ptr<Column>> data_;
    // Each key less its place (wrapping): rows numbered 1, 2, 3... in
    // order keep the same small number, a byte a row.
    PackedInts<Packing::Signed> keys_;
    std::vector<size_t> dead_;  // places of removed rows, ascending
    bool keysAscending_ = true;  // every place's key above the one before (removed places included)
    std::string keyTable_;
};

// While one lives on a thread, the snapshots made there keep every text
// cell whole, however long (a copy of a whole database).
class WholeCells {
public:
    WholeCells();
    ~WholeCells();
    WholeCells(const WholeCells&) = delete;
    WholeCells& operator=(const WholeCells&) = delete;
};

}  // namespace qu
