// .xls: a workbook in a compound document (Excel 97 to 2003 and the
// programs that save its format) is read with libfreexl; a bare sequence of
// BIFF records without that container, as this program's own exports and
// some older programs write it, is read here record by record: the cells of
// the BIFF2 to BIFF5 kinds (LABEL, NUMBER, RK, MULRK, INTEGER, BOOLERR) and
// the CODEPAGE of the texts. libfreexl refuses such a file.
#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <freexl.h>

#include <cstring>
#include <map>

#include "data/sheet_reader.h"
#include "data/value.h"

namespace qu {

namespace {

// Turns an .xls file into rows of typed cells behind the SheetReader interface. openXlsFile looks
// at the first bytes and picks a reader: one asks libfreexl for the cells row by row, the other
// walks the records itself, collects the cells in a map and then hands that map out. In both,
// openSheet has to run before nextRow, since it sets the position nextRow advances; rowNumber then
// gives the one-based sheet row of the row just returned. Rows without a value are left out, so
// these numbers can have gaps.
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The casts come before the shifts: p[3] would otherwise be promoted to int, and a byte of 0x80 or
// more shifted by 24 would reach its sign bit.
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

double le64double(const unsigned char* p)
{
    uint64_t bits = 0;
    // Starts with the last byte, so the eighth byte of the field becomes the highest one of bits
    // whatever the byte order of the machine.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// An RK value: a whole number as its digits, exactly; divided by 100 as
// a decimal with two places; otherwise the double's shortest text.
std::string rkText(uint32_t rk)
{
    const bool cents = rk & 1;
    // Bit 1 marks a whole number in the upper 30 bits; the cast to int32_t before the shift keeps
    // its sign. 0x0000C0E7 has both flag bits set and gives v = 12345, so the text is 123.45.
    if (rk & 2) {
        const int64_t v = int32_t(rk) >> 2;
        return cents ? Decimal::fromUnits(v, 2).toPlain() : std::to_string(v);
    }
    // Here the upper 30 bits are the top of a double whose other 34 bits are zero: 0x3FF00000
    // gives 1.0. The two flag bits are masked out so that they do not enter the value.
    const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!cents) return shortestNumberText(v);
    // The hundredth is taken in decimal from the shortest text, so the binary error of a division
    // by 100 adds no digits. The double division serves only a text that Decimal cannot parse.
    const auto d = Decimal::parse(shortestNumberText(v));
    return d ? Decimal::fromUnits(1, 2).times(*d).value_or(Decimal()).toPlain() : shortestNumberText(v / 100);
}

// Owns the freexl handle until the destructor closes it. Rows are fetched on demand and are cols_
// cells wide, with Empty cells where no value was found.
class FreexlReader : public SheetReader {
public:
    explicit FreexlReader(const std::string& path) : path_(path)
    {
        const int rc = freexl_open(path.c_str(), &handle_);
        if (rc != FREEXL_OK) {
            // The destructor does not run for a constructor that throws, so a handle left by the
            // failed open is closed here.
            if (handle_) freexl_close(handle_);
            handle_ = nullptr;
            throw DatabaseError("无法读取 Excel 工作簿“" + path + "”：文件已损坏，或不是 Excel 97-2003 工作簿（代码 " +
                                std::to_string(rc) + "）");
        }
        unsigned int count = 0;
        freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count);
        for (unsigned short i = 0; i < count; ++i) {
            const char* name = nullptr;
            freexl_get_worksheet_name(handle_, i, &name);
            // A sheet without a name still gets an entry, which keeps positions in names_ equal to
            // the indexes openSheet passes to freexl.
            names_.push_back(name ? name : "Sheet" + std::to_string(i + 1));
        }
    }
    ~FreexlReader() override
    {
        if (handle_) freexl_close(handle_);
    }

    std::vector<std::string> sheets() override { return names_; }

    void openSheet(int index) override
    {
        // The selection comes first because freexl reports the dimensions of the active worksheet.
        if (freexl_select_active_worksheet(handle_, unsigned(index)) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle_, &rows_, &cols_) != FREEXL_OK)
            throw DatabaseError("Excel 工作簿“" + path_ + "”的工作表无法读取");
        next_ = 0;
    }

    bool nextRow(SheetRow* row) override
    {
        // next_ moves on before the row is examined, so a row with no value is passed over and the
        // search goes on below it.
        while (next_ < rows_) {
            const unsigned r = next_++;
            row->assign(cols_, SheetCell());
            bool any = false;
            for (unsigned short c = 0; c < cols_; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle_, r, c, &v) != FREEXL_OK) continue;
                SheetCell& cell = (*row)[c];
                switch (v.type) {
                case FREEXL_CELL_INT: cell = SheetCell::of(SheetCell::Kind::Number, std::to_string(v.value.int_value)); break;
                case FREEXL_CELL_DOUBLE: cell = SheetCell::of(SheetCell::Kind::Number, shortestNumberText(v.value.double_value)); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_TIME:
                    // An empty string leaves the cell Empty, so a row holding nothing but such
                    // strings is skipped.
                    if (v.value.text_value && *v.value.text_value) cell = SheetCell::of(SheetCell::Kind::Text, v.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                    if (v.value.text_value) cell = SheetCell::of(SheetCell::Kind::Date, v.value.text_value);
                    break;
                default: break;
                }
                any = any || cell.kind != SheetCell::Kind::Empty;
            }
            if (any) {
                // freexl counts rows from 0: r = 4 is reported as row 5.
                number_ = int64_t(r) + 1;
                return true;
            }
        }
        return false;
    }

    int64_t rowNumber() const override { return number_; }
    double progress() const override { return rows_ ? double(next_) / double(rows_) : 1.0; }

private:
    std::string path_;
    const void* handle_ = nullptr;
    std::vector<std::string> names_;
    unsigned int rows_ = 0;
    unsigned short cols_ = 0;
    unsigned int next_ = 0;
    int64_t number_ = 0;
};

// A bare BIFF worksheet: one sheet. Its rows (at most 65536) are gathered
// in one pass, since the records need not come in row order.
class BiffReader : public SheetReader {
public:
    explicit BiffReader(const std::string& path) : path_(path) {}

    std::vector<std::string> sheets() override { return {"Sheet1"}; }

    // Reads the file on the first call; later calls only rewind. Until then next_ belongs to no
    // map, so nextRow must not be called earlier.
    void openSheet(int) override
    {
        if (!loaded_) load();
        next_ = rows_.begin();
        done_ = 0;
    }

    bool nextRow(SheetRow* row) override
    {
        if (next_ == rows_.end()) return false;
        number_ = next_->first + 1;
        *row = next_->second;
        ++next_;
        ++done_;
        return true;
    }

    int64_t rowNumber() const override { return number_; }
    double progress() const override { return rows_.empty() ? 1.0 : double(done_) / double(rows_.size()); }

private:
    [[noreturn]] void damaged(const std::string& why) const
    {
        throw DatabaseError("Excel 工作表“" + path_ + "”已损坏：" + why);
    }

    // Widens the row as needed: column 3 in a row of one cell makes it four cells long. An Empty
    // cell creates no map entry, so nextRow has no blank rows to skip; a later record for the same
    // cell replaces the earlier one.
    void put(uint16_t r, uint16_t c, SheetCell cell)
    {
        if (cell.kind == SheetCell::Kind::Empty) return;
        SheetRow& row = rows_[r];
        if (row.size() <= c) row.resize(size_t(c) + 1);
        row[c] = std::move(cell);
    }

    void text(uint16_t r, uint16_t c, const unsigned char* p, size_t n)
    {
        if (n == 0) return;
        // Decodes with the code page in force at this moment, so a CODEPAGE record affects only
        // the labels after it.
        const QString s = decoder_.decode(QByteArrayView(reinterpret_cast<const char*>(p), qsizetype(n)));
        put(r, c, SheetCell::of(SheetCell::Kind::Text, s.toStdString()));
    }

    void load()
    {
        QFile f(QString::fromUtf8(path_.c_str()));
        if (!f.open(QIODevice::ReadOnly)) throw DatabaseError("无法打开文件“" + path_ + "”：" + f.errorString().toStdString());
        const QByteArray all = f.readAll();
        const auto* p = reinterpret_cast<const unsigned char*>(all.constData());
        const size_t n = size_t(all.size());
        size_t at = 0;
        bool ended = false;
        while (at + 4 <= n && !ended) {
            const uint16_t type = le16(p + at), len = le16(p + at + 2);
            const unsigned char* b = p + at + 4;
            // Checked before the body is touched, since the length comes from the file.
            if (at + 4 + len > n) damaged("最后一条记录不完整");
            at += 4 + size_t(len);
            auto need = [&](size_t bytes) { if (len < bytes) damaged("记录 " + std::to_string(type) + " 太短"); };
            switch (type) {
            case 0x0042:  // CODEPAGE
                need(2);
                setCodepage(le16(b));
                break;
            case 0x0204:  // LABEL (BIFF3-5): row, col, xf, length, bytes
                need(8);
                // The text has its own length, which must fit in the record too: 8 leading bytes
                // and a text of 10 need a body of 18.
                if (size_t(8) + le16(b + 6) > len) damaged("文字记录的长度不符");
                text(le16(b), le16(b + 2), b + 8, le16(b + 6));
                break;
            case 0x0004:  // LABEL (BIFF2): row, col, 3 attribute bytes, length byte
                need(8);
                if (size_t(8) + b[7] > len) damaged("文字记录的长度不符");
                text(le16(b), le16(b + 2), b + 8, b[7]);
                break;
            case 0x0203:  // NUMBER
                need(14);
                put(le16(b), le16(b + 2), SheetCell::of(SheetCell::Kind::Number, shortestNumberText(le64double(b + 6))));
                break;
            case 0x0003:  // NUMBER (BIFF2)
                need(15);
                put(le16(b), le16(b + 2), SheetCell::of(SheetCell::Kind::Number, shortestNumberText(le64double(b + 7))));
                break;
            case 0x0002:  // INTEGER (BIFF2)
                need(9);
                put(le16(b), le16(b + 2), SheetCell::of(SheetCell::Kind::Number, std::to_string(le16(b + 7))));
                break;
            case 0x027E:  // RK
                need(10);
                put(le16(b), le16(b + 2), SheetCell::of(SheetCell::Kind::Number, rkText(le32(b + 6))));
                break;
            case 0x00BD: {  // MULRK: row, first col, (xf, rk)..., last col
                need(6);
                const uint16_t r = le16(b), first = le16(b + 2);
                // Row, first column and last column take 6 bytes and each cell 6 more: len = 18
                // gives 2 cells, with their RK values at offsets 6 and 12. The count comes from
                // the length; the last column is not read.
                const size_t count = (size_t(len) - 6) / 6;
                for (size_t i = 0; i < count; ++i)
                    put(r, uint16_t(first + i), SheetCell::of(SheetCell::Kind::Number, rkText(le32(b + 4 + 6 * i + 2))));
                break;
            }
            case 0x0205:  // BOOLERR: a truth value, or an error shown as text
                need(8);
                put(le16(b), le16(b + 2),
                    SheetCell::of(SheetCell::Kind::Text, b[7] ? "#ERROR" : (b[6] ? "TRUE" : "FALSE")));
                break;
            case 0x000A:  // EOF
                ended = true;
                break;
            default: break;  // formats, fonts, blanks and the rest carry no values
            }
        }
        // A file cut off between two records passes the length checks above; only the absent end
        // record gives it away.
        if (!ended) damaged("缺少结束记录，文件可能不完整");
        loaded_ = true;
    }

    void setCodepage(uint16_t cp)
    {
        const char* name = nullptr;
        switch (cp) {
        case 936: name = "GB18030"; break;
        case 950: name = "Big5"; break;
        case 1200: name = "UTF-16LE"; break;
        case 65001: name = "UTF-8"; break;
        case 367: name = "US-ASCII"; break;
        default: break;
        }
        // Other code pages are tried under their Windows name, 1252 as windows-1252; where Qt has
        // no such decoder, the texts are read as GB18030.
        const std::string windows = "windows-" + std::to_string(cp);
        decoder_ = QStringDecoder(name ? name : windows.c_str());
        if (!decoder_.isValid()) decoder_ = QStringDecoder("GB18030");
    }

    std::string path_;
    // Without a CODEPAGE record: the code page of a Chinese Windows.
    QStringDecoder decoder_{"GB18030"};
    bool loaded_ = false;
    // Keyed by zero-based row, so the map's order delivers the rows ascending.
    std::map<uint16_t, SheetRow> rows_;
    std::map<uint16_t, SheetRow>::const_iterator next_;
    size_t done_ = 0;
    int64_t number_ = 0;
};

}  // namespace

std::unique_ptr<SheetReader> openXlsFile(const std::string& path)
{
    QFile f(QString::fromUtf8(path.c_str()));
    if (!f.open(QIODevice::ReadOnly)) throw DatabaseError("无法打开文件“" + path + "”：" + f.errorString().toStdString());
    // A file shorter than the signature also goes to BiffReader. That constructor reads nothing,
    // so damage in a bare file is reported by openSheet, not here.
    if (f.read(8) == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return std::make_unique<FreexlReader>(path);
    return std::make_unique<BiffReader>(path);
}

}  // namespace qu
