// Reading the rows of another program's file for an import: a spreadsheet
// (.xlsx, .xls), a CSV text or a table of an Access (Jet) database. Each
// reader hands out one row at a time, so a large sheet is never held whole;
// cells come as texts the import checks read exactly (numbers in decimal
// text, never through a rounded binary form where the file has the digits).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qu {

struct SheetCell {
    enum class Kind { Empty, Text, Number, Date };
    Kind kind = Kind::Empty;
    // Text: UTF-8. Number: a plain decimal number ("0.125", "-3", "1e-05").
    // Date: "yyyy-MM-dd", or "yyyy-MM-dd HH:mm:ss" with a time of day.
    std::string text;

    static SheetCell of(Kind kind, std::string text)
    {
        SheetCell c;
        c.kind = kind;
        c.text = std::move(text);
        return c;
    }
};
using SheetRow = std::vector<SheetCell>;

enum class FileFormat { Unknown, Csv, Xlsx, Xls, Mdb };

// What the first bytes of a file say it is (a zip is taken for .xlsx, a
// compound document or bare BIFF records for .xls, a Jet header for .mdb,
// any other text for CSV); Unknown for a binary file of another kind.
FileFormat formatOfContent(const std::string& path);
// What its name says (.xlsx, .xls, .csv or .txt, .mdb or .accdb).
FileFormat formatOfName(const std::string& path);
// "Excel 工作簿 (.xlsx)" and the like, for messages.
std::string describeFormat(FileFormat format);

class SheetReader {
public:
    virtual ~SheetReader() = default;
    // The sheets of a workbook or the tables of a database; a CSV file has
    // one, named after the file.
    virtual std::vector<std::string> sheets() = 0;
    // Starts reading sheet `index` at its first row.
    virtual void openSheet(int index) = 0;
    // The next row that holds anything; false after the last. Throws
    // DatabaseError when the file is damaged.
    virtual bool nextRow(SheetRow* row) = 0;
    // The number of the row nextRow gave last, as the file counts its rows
    // (a spreadsheet's row number, a CSV file's record number; a table's
    // column titles are row 1).
    virtual int64_t rowNumber() const = 0;
    // How much of the sheet has been read, from 0 to 1.
    virtual double progress() const = 0;
};

// Opens `path` by its content. Throws DatabaseError with a clear message
// when the file cannot be read, is of no kind read here, or is not what its
// name says (a text named .xlsx, a workbook named .csv).
std::unique_ptr<SheetReader> openSheetFile(const std::string& path);

// The readers behind openSheetFile, by format.
std::unique_ptr<SheetReader> openCsvFile(const std::string& path);
std::unique_ptr<SheetReader> openXlsxFile(const std::string& path);
std::unique_ptr<SheetReader> openXlsFile(const std::string& path);
std::unique_ptr<SheetReader> openMdbFile(const std::string& path);

// A spreadsheet's date serial (days since 1899-12-30, or since 1904-01-01 in
// a workbook with the 1904 date system) as "yyyy-MM-dd"; the time of day is
// dropped. Empty for a serial out of the years 1900 to 9999.
std::string serialToDate(double serial, bool date1904 = false);

// A double as the shortest decimal text that reads back as the same double
// ("0.1", "1.2345", "18"): the digits a spreadsheet shows for its cell.
std::string shortestNumberText(double v);

}  // namespace qu
