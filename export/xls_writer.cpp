#include "export/xls_writer.h"

#include <QIODevice>
#include <cstring>

#include "export/export_error.h"

namespace qu {

namespace {

void put16(QByteArray& out, uint16_t v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void put64(QByteArray& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Length of the whole GBK characters at the start of `bytes` that fit in
// `maxBytes`. Code page 936 has single bytes 0x00-0x80 and 0xFF and
// two-byte characters led by 0x81-0xFE.
int gbkCut(const QByteArray& bytes, int maxBytes)
{
    int i = 0;
    const int n = int(bytes.size());
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int len = (lead >= 0x81 && lead <= 0xFE) ? 2 : 1;
        if (i + len > maxBytes)
            break;
        i += len;
    }
    return i;
}

}  // namespace

XlsWriter::XlsWriter(QIODevice* device) : device_(device) {}

XlsWriter::XlsWriter(std::string* buffer) : buffer_(buffer) {}

void XlsWriter::record(uint16_t type, const QByteArray& body)
{
    QByteArray rec;
    rec.reserve(4 + body.size());
    put16(rec, type);
    put16(rec, uint16_t(body.size()));
    rec.append(body);
    if (buffer_) {
        buffer_->append(rec.constData(), size_t(rec.size()));
        return;
    }
    if (!device_ || device_->write(rec) != rec.size()) {
        const QString why = device_ ? device_->errorString() : QStringLiteral("no device");
        throw ExportError(("写入文件失败：" + why).toStdString());
    }
}

void XlsWriter::putCell(QByteArray& out, int row, int col, uint16_t format)
{
    if (row < 0 || row > kMaxRow || col < 0 || col > kMaxColumn)
        throw ExportError("表格行或列超出范围：第 " + std::to_string(row) + " 行，第 " +
                            std::to_string(col) + " 列");
    put16(out, uint16_t(row));
    put16(out, uint16_t(col));
    put16(out, format);
}

void XlsWriter::bof()
{
    QByteArray b;
    put16(b, 0);       // version
    put16(b, 0x0010);  // worksheet
    put16(b, 0);
    put16(b, 0);
    record(kBof, b);
}

void XlsWriter::codepage(uint16_t codePage)
{
    QByteArray b;
    put16(b, codePage);
    record(kCodepage, b);
}

void XlsWriter::defaultFont()
{
    static const char name[] = "Arial";
    QByteArray b;
    put16(b, 200);  // height in twentieths of a point
    put16(b, 0);    // not bold, italic, underlined or struck out
    b.append(char(sizeof name - 1));
    b.append(name, int(sizeof name - 1));
    record(kFont, b);
}

void XlsWriter::cellFormats()
{
    QByteArray b;
    b.append(char(0));     // font 0
    b.append(char(0));     // unused
    b.append(char(0x40));  // format 0 (General), cell locked
    b.append(char(0));     // general alignment, no borders, no shading
    for (int i = 0; i <= kBlankFormat; ++i)
        record(kXf, b);
}

QByteArray XlsWriter::encodeLabelText(const QString& text, int maxBytes)
{
    if (!encoder_.isValid())
        throw ExportError("本系统的 Qt 不支持 GBK 编码");
    // A lone surrogate has no GBK form: the encoder would hold a trailing
    // one back and write it into the next text, so it becomes '?' here.
    QString whole = text;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (whole[i].isHighSurrogate() && i + 1 < whole.size() && whole[i + 1].isLowSurrogate()) ++i;
        else if (whole[i].isSurrogate()) whole[i] = u'?';
    }
    QByteArray bytes = encoder_.encode(whole);
    if (bytes.size() > maxBytes)
        bytes.truncate(gbkCut(bytes, maxBytes));
    return bytes;
}

void XlsWriter::label(int row, int col, const QString& text)
{
    const QByteArray bytes = encodeLabelText(text);
    QByteArray b;
    putCell(b, row, col, 0);
    put16(b, uint16_t(bytes.size()));
    b.append(bytes);
    record(kLabel, b);
}

void XlsWriter::number(int row, int col, double value)
{
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value, "IEEE 754 double");
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray b;
    putCell(b, row, col, 0);
    put64(b, bits);
    record(kNumber, b);
}

void XlsWriter::rk(int row, int col, int64_t value)
{
    if (!fitsRk(value)) {
        number(row, col, double(value));
        return;
    }
    // Bit 1: a whole number; bit 0 clear: not divided by 100.
    const uint32_t rkValue = (uint32_t(int32_t(value)) << 2) | 2u;
    QByteArray b;
    putCell(b, row, col, 0);
    put32(b, rkValue);
    record(kRk, b);
}

void XlsWriter::blank(int row, int col)
{
    QByteArray b;
    putCell(b, row, col, kBlankFormat);
    record(kBlank, b);
}

void XlsWriter::eof()
{
    record(kEof, QByteArray());
}

}  // namespace qu
