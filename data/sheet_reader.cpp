/*
 * Decides what kind of file an import was given and opens the reader for it. The leading bytes
 * settle the format; a known suffix can only veto it, so a mislabelled file is refused before any
 * reader sees it. Apart from that path, two conversions turn date serials and doubles into text.
 */
#include "data/sheet_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "data/value.h"

namespace qu {

namespace {

std::string lowerSuffix(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/file" has no suffix.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string s = path.substr(dot + 1);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at their end. 1970-01-01 becomes year
    // 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out of doe before dividing, so a leap year's last day does not spill
    // into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March = 0; 10 and 11 are January and February of the next civil year.
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

FileFormat formatOfContent(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[4096];
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const size_t n = size_t(in.gcount());
    // Also taken when the file could not be opened. The length tests below keep the comparisons
    // off bytes of head that were never filled.
    if (n == 0) return FileFormat::Unknown;
    if (n >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) return FileFormat::Xlsx;
    if (n >= 8 && std::memcmp(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) return FileFormat::Xls;
    if (n >= 19 && (std::memcmp(head + 4, "Standard Jet DB", 15) == 0 || std::memcmp(head + 4, "Standard ACE DB", 15) == 0))
        return FileFormat::Mdb;
    // A bare BIFF stream starts with its BOF record (BIFF2 to BIFF8).
    if (n >= 4) {
        // Has to precede the NUL test, since a BOF record holds zero bytes: type 0x0809 with
        // length 16 starts 09 08 10 00.
        const uint16_t type = le16(head), len = le16(head + 2);
        if ((type == 0x0009 || type == 0x0209 || type == 0x0409 || type == 0x0809) && len >= 4 && len <= 20)
            return FileFormat::Xls;
    }
    // Text has no NUL bytes (a UTF-16 text is not taken).
    if (std::memchr(head, 0, n)) return FileFormat::Unknown;
    return FileFormat::Csv;
}

FileFormat formatOfName(const std::string& path)
{
    const std::string s = lowerSuffix(path);
    if (s == "xlsx") return FileFormat::Xlsx;
    if (s == "xls") return FileFormat::Xls;
    if (s == "csv" || s == "txt") return FileFormat::Csv;
    if (s == "mdb" || s == "accdb") return FileFormat::Mdb;
    return FileFormat::Unknown;
}

std::string describeFormat(FileFormat format)
{
    switch (format) {
    case FileFormat::Csv: return "CSV 文本 (.csv)";
    case FileFormat::Xlsx: return "Excel 工作簿 (.xlsx)";
    case FileFormat::Xls: return "Excel 97-2003 工作簿 (.xls)";
    case FileFormat::Mdb: return "Access 数据库 (.mdb)";
    case FileFormat::Unknown: break;
    }
    return "无法识别的文件";
}

std::unique_ptr<SheetReader> openSheetFile(const std::string& path)
{
    {
        // formatOfContent answers Unknown for an unopenable and an empty file alike, so both are
        // told apart here first.
        std::ifstream probe(path, std::ios::binary);
        if (!probe) throw DatabaseError("无法打开文件“" + path + "”：" + std::strerror(errno));
        if (probe.peek() == std::ifstream::traits_type::eof())
            throw DatabaseError("文件“" + path + "”是空的，没有可导入的内容");
    }
    const FileFormat content = formatOfContent(path);
    const FileFormat name = formatOfName(path);
    if (content == FileFormat::Unknown)
        throw DatabaseError("文件“" + path +
                            "”不是可导入的文件\n它不是 Excel 工作簿（.xlsx、.xls）、CSV 文本，也不是 Access 数据库（.mdb）");
    // An unknown suffix is no objection: a text named data.dat opens as CSV, one named data.xls is
    // refused.
    if (name != FileFormat::Unknown && name != content)
        throw DatabaseError("文件“" + path + "”的扩展名表明它是" + describeFormat(name) + "，但它的内容是" +
                            describeFormat(content) + "\n没有导入。请确认选对了文件，或把扩展名改成与内容相符");
    switch (content) {
    case FileFormat::Csv: return openCsvFile(path);
    case FileFormat::Xlsx: return openXlsxFile(path);
    case FileFormat::Xls: return openXlsFile(path);
    case FileFormat::Mdb: return openMdbFile(path);
    case FileFormat::Unknown: break;
    }
    return nullptr;
}

std::string serialToDate(double serial, bool date1904)
{
    // Comes before the cast, which is undefined for NaN or a double beyond int64_t. 3e6 lies past
    // the year 9999, so the year test below sets the exact limit.
    if (!std::isfinite(serial) || serial < 0 || serial > 3e6) return {};
    const int64_t whole = int64_t(std::floor(serial));
    int64_t days;  // since 1970-01-01
    if (date1904) {
        days = daysFromCivil(1904, 1, 1) + whole;
    } else {
        // Serial 1 is 1900-01-01; 60 stands for 1900-02-29, a day that never
        // was (kept by spreadsheets for an old program's sake).
        if (whole < 1 || whole == 60) return {};
        // The base moves a day across the false leap day: 59 gives 1900-02-28, 61 gives
        // 1900-03-01.
        days = daysFromCivil(1899, 12, whole < 60 ? 31 : 30) + whole;
    }
    int64_t y;
    unsigned m, d;
    civilFromDays(days, &y, &m, &d);
    if (y < 1900 || y > 9999) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(y), m, d);
    return buf;
}

std::string shortestNumberText(double v)
{
    if (!std::isfinite(v)) return {};
    // Catches -0.0 too, which to_chars would write as "-0".
    if (v == 0) return "0";
    char buf[64];
    // to_chars adds no NUL, so the length comes from r.ptr; it may choose an exponent, as in
    // "1e-05".
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace qu
