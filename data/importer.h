// Importing the rows of another program's file into one of the three wage
// tables: the file's columns matched to the table's by their titles, every
// row checked as the pages check what a clerk types, and then the good rows
// written in one transaction or nothing. Nothing is written before write().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/sheet_reader.h"
#include "data/store.h"

namespace qu {

// What becomes of a row of the file.
enum class RowVerdict {
    Add,      // a new row for the table
    Update,   // changes the stored price pair or employee of the same name
    Same,     // the stored price pair or employee already holds it: nothing to do
    Skip,     // a stored price pair or employee of the same name, left as it is
    Refused,  // not taken: see the reason
};
const char* verdictText(RowVerdict v);

struct CheckedRow {
    int64_t number = 0;  // the row's number in the file
    RowVerdict verdict = RowVerdict::Add;
    std::string reason;            // why it was refused, or what an update changes
    std::vector<std::string> cells;  // the file's cells, as read
};

struct ImportCounts {
    int64_t add = 0, update = 0, same = 0, skip = 0, refused = 0;
    int64_t good() const { return add + update; }
};

// The table's columns and the other words a title may use for them.
struct ImportColumn {
    std::string name;
    std::vector<std::string> titles;  // the name first
    bool required = false;
};
const std::vector<ImportColumn>& importColumns(const std::string& table);
// The three tables an import may fill.
const std::vector<std::string>& importTables();

// Told how far a long step is (0 to 1); false asks to stop it.
using ImportProgress = std::function<bool(double done)>;

class Importer {
public:
    // The file is opened and its first sheet (or the table named `table`,
    // in a database) chosen. Throws DatabaseError when the file cannot be
    // read or `table` is none of importTables().
    Importer(Store& store, const std::string& path, const std::string& table);
    ~Importer();

    const std::vector<std::string>& sheets() const { return sheets_; }
    int sheet() const { return sheet_; }
    // Chooses a sheet and reads its first row as the column titles; the
    // columns are matched again.
    void chooseSheet(int index);
    const std::string& table() const { return table_; }

    // The titles of the file's columns (its first row).
    const std::vector<std::string>& titles() const { return titles_; }
    // For each of importColumns(table()) the file's column it is read from,
    // -1 for none. Matched by title (spaces, case and a trailing colon do
    // not count); setMatch changes one.
    const std::vector<int>& matches() const { return matches_; }
    void setMatch(int column, int fileColumn);
    // "缺少“单价”列" when a required column has no match; empty otherwise.
    std::string matchProblem() const;

    // A stored price pair or employee name met again: changed to the file's
    // values (true) or left as it is (false, the default).
    void setUpdateExisting(bool update) { updateExisting_ = update; }

    // Reads and checks every row. Keeps the first `previewRows` rows and
    // every refused row for showing. Throws DatabaseError when the file is
    // damaged or the columns do not match, CancelledError when `progress`
    // says stop.
    void check(const ImportProgress& progress = {}, size_t previewRows = 100);
    bool checked() const { return checked_; }
    const ImportCounts& counts() const { return counts_; }
    const std::vector<CheckedRow>& preview() const { return preview_; }
    const std::vector<CheckedRow>& refusals() const { return refusals_; }
    // The refused rows as a CSV text in UTF-8 with a byte-order mark (for a
    // Chinese Excel): 行号, 原因, then the file's cells.
    std::string refusalsCsv() const;

    // Writes the rows of verdict Add and Update in one transaction. With
    // refused rows it writes nothing unless `acceptRefusals`. Throws
    // DatabaseError (nothing written) or CancelledError (nothing written).
    // Returns the counts written.
    ImportCounts write(bool acceptRefusals, const ImportProgress& progress = {});

private:
    struct Checker;
    void readTitles();
    void matchByTitles();

    Store& store_;
    std::string path_;
    std::string table_;
    std::unique_ptr<SheetReader> reader_;
    std::vector<std::string> sheets_;
    int sheet_ = 0;
    std::vector<std::string> titles_;
    std::vector<int> matches_;
    bool updateExisting_ = false;
    bool checked_ = false;
    ImportCounts counts_;
    std::vector<CheckedRow> preview_, refusals_;
    std::unique_ptr<Checker> checker_;
};

// Exact forms of the cells the checks read; exposed for the tests.
// A date from a text ("2024-1-5", "2024/01/05", "2024年1月5日", with or
// without a time of day), a spreadsheet serial or a database date, as
// "yyyy-MM-dd"; empty when the cell holds no valid date.
std::string importDate(const SheetCell& cell);

}  // namespace qu
