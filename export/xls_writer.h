// Writes a worksheet as a bare sequence of Excel BIFF records: no
// compound-document container and no workbook records. Every record is a
// little-endian type word, a length word and its fields.
//
//   BOF      0x0809  8       version 0, kind 0x0010 (worksheet), 0, 0
//   CODEPAGE 0x0042  2       code page of the LABEL texts (936, GBK)
//   FONT     0x0031  5 + n   height 200 (10 pt), options 0, n, n bytes of name
//   XF       0x0043  4       font 0, 0, format 0 (General) | locked, 0;
//                            one per format index 0 to 23
//   LABEL    0x0204  8 + n   row, col, format 0, n, n bytes of GBK text
//   NUMBER   0x0203  14      row, col, format 0, IEEE 754 double
//   RK       0x027E  10      row, col, format 0, (value << 2) | 2
//   BLANK    0x0201  6       row, col, format 23
//   EOF      0x000A  0
//
// Without the CODEPAGE record spreadsheet programs read the GBK texts in
// their own code page, which turns the Chinese texts into garbage outside
// a Chinese Windows; with it they read them correctly.
//
// A cell's format index names an XF record by its position, and an XF names
// a FONT. Excel and LibreOffice fall back to a default for a missing one;
// Gnumeric drops every text cell whose XF is missing. A BOF of version 0
// names no BIFF version: Gnumeric and Python's xlrd then read the FONT and
// XF records in their earliest (BIFF2) layout, so they are written in it;
// LibreOffice reads such a sheet as BIFF5 and passes over BIFF2 XF records.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <cstdint>
#include <string>

#include "export/export_error.h"

class QIODevice;

namespace qu {

class XlsWriter {
public:
    // Record types.
    static constexpr uint16_t kBof = 0x0809;
    static constexpr uint16_t kCodepage = 0x0042;
    static constexpr uint16_t kFont = 0x0031;
    static constexpr uint16_t kXf = 0x0043;
    static constexpr uint16_t kLabel = 0x0204;
    static constexpr uint16_t kNumber = 0x0203;
    static constexpr uint16_t kRk = 0x027E;
    static constexpr uint16_t kBlank = 0x0201;
    static constexpr uint16_t kEof = 0x000A;

    // Format index of a BLANK cell (the other cells use 0).
    static constexpr uint16_t kBlankFormat = 23;
    // Rows and columns are 16-bit words.
    static constexpr int kMaxRow = 0xFFFF;
    static constexpr int kMaxColumn = 0xFFFF;
    // A record's length word also counts the 8 bytes before the text, so a
    // LABEL holds at most 65527 bytes of text.
    static constexpr int kMaxLabelBytes = 0xFFFF - 8;
    // RK keeps 30 bits of a whole number.
    static constexpr int64_t kRkMin = -(int64_t(1) << 29);
    static constexpr int64_t kRkMax = (int64_t(1) << 29) - 1;

    // Writes into `device`, which must be open for writing. Every method
    // throws ExportError when the device takes fewer bytes than given.
    explicit XlsWriter(QIODevice* device);
    // Appends to `buffer`.
    explicit XlsWriter(std::string* buffer);

    void bof();
    void codepage(uint16_t codePage = 936);
    // The font every XF refers to: 10 pt Arial.
    void defaultFont();
    // One XF record for each format index the cells use (0 to
    // kBlankFormat), all alike: the default font, the General number format.
    void cellFormats();
    // Text cell in GBK. A character GBK cannot hold is written as '?'; a text
    // longer than a record holds is cut after its last whole character.
    void label(int row, int col, const QString& text);
    void number(int row, int col, double value);
    // Whole-number cell: RK when the value fits in its 30 bits, otherwise a
    // NUMBER cell, since RK would lose the upper bits.
    void rk(int row, int col, int64_t value);
    void blank(int row, int col);
    void eof();

    static bool fitsRk(int64_t value) { return value >= kRkMin && value <= kRkMax; }
    // `text` in GBK as a LABEL holds it: '?' for what GBK cannot hold, cut
    // at a character boundary to at most `maxBytes` bytes.
    QByteArray encodeLabelText(const QString& text, int maxBytes = kMaxLabelBytes);

private:
    // Cell header: row, column, format index. Throws ExportError when the
    // row or column is beyond what the 16-bit words hold.
    static void putCell(QByteArray& out, int row, int col, uint16_t format);
    void record(uint16_t type, const QByteArray& body);

    QIODevice* device_ = nullptr;
    std::string* buffer_ = nullptr;
    QStringEncoder encoder_{"GBK"};
};

}  // namespace qu
