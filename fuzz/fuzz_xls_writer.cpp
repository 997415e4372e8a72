// The spreadsheet writer, its records parsed back. The input is a list of
// cells (kind, row, column, value); the file must be BOF, CODEPAGE 936, one
// record per cell in range, EOF, and nothing else. Every record's length
// matches its body; a cell out of range throws and writes nothing; numbers
// keep their bits; whole numbers are RK when they fit its 30 bits and
// NUMBER otherwise; a text comes back, decoded from GBK, as the same
// characters in order (one GBK cannot hold as '?'), cut only where the
// record is full and never inside a character.
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export/export_error.h"
#include "export/xls_writer.h"

using qu::XlsWriter;

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() { if (!n) return 0; --n; return *p++; }
    uint16_t word() { uint16_t lo = byte(); return uint16_t(lo | (byte() << 8)); }
    uint64_t quad() { uint64_t v = 0; for (int i = 0; i < 8; ++i) v |= uint64_t(byte()) << (8 * i); return v; }
};

struct Cell {
    uint16_t type;
    int row, col;
    uint64_t bits = 0;   // NUMBER
    int64_t whole = 0;   // RK
    QString text;        // LABEL: `base` repeated
    QString base;
    int repeat = 1;
};

// Unicode's default-ignorable code points (DerivedCoreProperties).
bool defaultIgnorable(uint c)
{
    static const uint ranges[][2] = {{0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
                                     {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},
                                     {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
                                     {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
                                     {0xE0000, 0xE0FFF}};
    for (const auto& r : ranges)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

std::string units(const QString& s)
{
    std::string out;
    for (qsizetype i = 0; i < s.size() && i < 40; ++i) out += " " + QString::number(s[i].unicode(), 16).toStdString();
    return out;
}

[[noreturn]] void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "xls writer fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

uint16_t get16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)); }
uint32_t get32(const std::string& s, size_t at) { return uint32_t(get16(s, at)) | (uint32_t(get16(s, at + 2)) << 16); }
uint64_t get64(const std::string& s, size_t at) { return uint64_t(get32(s, at)) | (uint64_t(get32(s, at + 4)) << 32); }

// Row or column from the input: mostly in range, sometimes just outside.
int coordinate(Reader& in, uint8_t flags)
{
    const int v = in.word();
    if (flags & 1) return -1 - v;
    if (flags & 2) return 0x10000 + v;
    return v;
}

// A label's bytes are its characters' own GBK forms in order ('?' for one
// GBK cannot hold, nothing for an invisible format character), cut before
// the first character that no longer fits the record.
void checkLabel(XlsWriter& w, const QString& base, int repeat, const std::string& body)
{
    const size_t n = get16(body, 6);
    if (body.size() != 8 + n) fail("LABEL length does not match its text");
    if (n > size_t(XlsWriter::kMaxLabelBytes)) fail("LABEL text longer than a record holds");
    const QByteArray got(body.data() + 8, qsizetype(n));
    QStringDecoder decoder("GBK");
    decoder.decode(got);
    if (decoder.hasError()) fail("LABEL text is not whole GBK characters");

    std::vector<QByteArray> pieces;
    for (qsizetype i = 0; i < base.size(); ++i) {
        const bool pair = base[i].isHighSurrogate() && i + 1 < base.size() && base[i + 1].isLowSurrogate();
        const QString c = base.mid(i, pair ? 2 : 1);
        if (pair) ++i;
        const QByteArray piece = w.encodeLabelText(c);
        QStringDecoder d("GBK");
        const QString back = d.decode(piece);
        if (piece.isEmpty() && !defaultIgnorable(c.toUcs4().value(0))) fail("a visible character left out", units(c));
        if (!piece.isEmpty() && back != c && back != "?" && w.encodeLabelText(back) != piece)
            fail("a character does not read back", units(c) + " ->" + units(back));
        pieces.push_back(piece);
    }
    QByteArray want;
    for (int r = 0; r < repeat; ++r)
        for (const QByteArray& piece : pieces) {
            if (want.size() + piece.size() > XlsWriter::kMaxLabelBytes) goto full;
            want += piece;
        }
full:
    if (got != want)
        fail("LABEL bytes are not the characters' own",
             "text:" + units(base) + "\n  got:  " + got.left(40).toHex(' ').toStdString() +
                 "\n  want: " + want.left(40).toHex(' ').toStdString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    std::string file;
    XlsWriter w(&file);
    w.bof();
    w.codepage();
    std::vector<Cell> cells;
    while (!in.empty() && cells.size() < 64) {
        const uint8_t op = in.byte();
        const uint8_t rowFlags = (op >> 3) & 3, colFlags = (op >> 5) & 3;
        Cell c;
        c.row = coordinate(in, rowFlags);
        c.col = coordinate(in, colFlags);
        switch (op % 4) {
        case 0: {
            c.type = XlsWriter::kLabel;
            // Length in UTF-16 units; a high bit asks for a long text made
            // by repeating the given one, to reach the record's limit.
            const int units = in.byte();
            c.repeat = (in.byte() & 0x80) ? 1200 : 1;
            for (int i = 0; i < units && !in.empty(); ++i) c.base += QChar(in.word());
            // Repeated, a trailing high surrogate would pair with the next copy.
            while (c.repeat > 1 && !c.base.isEmpty() && c.base.back().isHighSurrogate()) c.base.chop(1);
            c.text = c.base.repeated(c.repeat);
            break;
        }
        case 1: c.type = XlsWriter::kNumber; c.bits = in.quad(); break;
        case 2: c.type = XlsWriter::kRk; c.whole = int64_t(in.quad()); if (!(op & 0x80)) c.whole >>= 34; break;
        default: c.type = XlsWriter::kBlank; break;
        }
        const bool inRange = c.row >= 0 && c.row <= XlsWriter::kMaxRow && c.col >= 0 && c.col <= XlsWriter::kMaxColumn;
        const size_t before = file.size();
        try {
            double value;
            std::memcpy(&value, &c.bits, sizeof value);
            switch (c.type) {
            case XlsWriter::kLabel: w.label(c.row, c.col, c.text); break;
            case XlsWriter::kNumber: w.number(c.row, c.col, value); break;
            case XlsWriter::kRk: w.rk(c.row, c.col, c.whole); break;
            default: w.blank(c.row, c.col); break;
            }
            if (!inRange) fail("a cell out of range was written");
        } catch (const qu::ExportError&) {
            if (inRange) fail("a cell in range was refused");
            if (file.size() != before) fail("a refused cell left bytes behind");
            continue;
        }
        cells.push_back(c);
    }
    w.eof();

    // Parse the records back.
    size_t at = 0;
    std::vector<std::pair<uint16_t, std::string>> records;
    while (at < file.size()) {
        if (at + 4 > file.size()) fail("record header cut off");
        const uint16_t type = get16(file, at), len = get16(file, at + 2);
        if (at + 4 + len > file.size()) fail("record body cut off");
        records.emplace_back(type, file.substr(at + 4, len));
        at += 4 + len;
    }
    if (records.size() != cells.size() + 3) fail("wrong number of records");
    if (records[0].first != XlsWriter::kBof || records[0].second.size() != 8 || get16(records[0].second, 2) != 0x0010)
        fail("no worksheet BOF first");
    if (records[1].first != XlsWriter::kCodepage || records[1].second.size() != 2 || get16(records[1].second, 0) != 936)
        fail("no CODEPAGE 936 second");
    if (records.back().first != XlsWriter::kEof || !records.back().second.empty()) fail("no EOF last");
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const auto& [type, body] = records[i + 2];
        if (body.size() < 6 || get16(body, 0) != c.row || get16(body, 2) != c.col) fail("cell in the wrong place");
        switch (c.type) {
        case XlsWriter::kLabel:
            if (type != XlsWriter::kLabel || get16(body, 4) != 0) fail("LABEL expected");
            checkLabel(w, c.base, c.repeat, body);
            break;
        case XlsWriter::kNumber:
            if (type != XlsWriter::kNumber || body.size() != 14 || get64(body, 6) != c.bits) fail("NUMBER changed");
            break;
        case XlsWriter::kRk:
            if (XlsWriter::fitsRk(c.whole)) {
                const uint32_t rk = get32(body, 6);
                if (type != XlsWriter::kRk || body.size() != 10 || (rk & 3) != 2 || (int32_t(rk) >> 2) != c.whole)
                    fail("RK changed", std::to_string(c.whole));
            } else {
                const double d = double(c.whole);
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                if (type != XlsWriter::kNumber || body.size() != 14 || get64(body, 6) != bits)
                    fail("a whole number beyond RK is not its NUMBER", std::to_string(c.whole));
            }
            break;
        default:
            if (type != XlsWriter::kBlank || body.size() != 6 || get16(body, 4) != XlsWriter::kBlankFormat)
                fail("BLANK changed");
        }
    }
    return 0;
}
