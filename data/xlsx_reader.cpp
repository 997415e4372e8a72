// .xlsx: a zip (read with libzip) of XML parts (read with Qt's stream
// reader). The workbook names the sheets and, through its relationships,
// their parts; the shared strings are held once; a sheet's XML is fed to the
// reader a piece at a time as it is unpacked, so a large sheet is never in
// memory whole. A number cell keeps the digits the file writes; a number
// whose style is a date format is a date serial.
#include <QXmlStreamReader>
#include <zip.h>

#include <map>

#include "data/sheet_reader.h"
#include "data/value.h"

namespace qu {

namespace {

// Reads an .xlsx workbook as rows of typed cells behind the SheetReader interface. The constructor
// opens the archive and loads what cells refer to by number: the sheet list, the shared strings
// and a table telling which styles show dates. openSheet then opens one sheet's part and resets
// the XML reader, and nextRow pulls tokens, calling feed whenever the parser runs dry and putCell
// at the end of each cell. A sheet must be opened before rows are asked for; opening another one
// drops the position in the first.
constexpr zip_int64_t kPiece = 64 * 1024;

// Built-in number formats that show dates (ids 14-22, the East Asian 27-36
// and 50-58, 45-47 for times).
bool builtinDateFormat(int id) { return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 58); }

// A format code that shows a date: a y, m or d outside quotes, brackets
// and escapes ("yyyy-mm-dd", "yyyy\"年\"m\"月\"d\"日\"", not "0.00").
bool dateFormatCode(const QString& code)
{
    bool quoted = false;
    // Brackets hold colours and conditions, whose letters are not date parts: the d of "[Red]0.00"
    // must not count. A stray closing bracket leaves the depth at 0.
    int bracket = 0;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == u'\\') ++i;
        else if (c == u'[') ++bracket;
        else if (c == u']') bracket = bracket ? bracket - 1 : 0;
        else if (!bracket && (c == u'y' || c == u'Y' || c == u'd' || c == u'D')) return true;
    }
    // Reached by codes with no y or d of their own, such as "0.00" and "h:mm".
    return false;
}

// Column index of a cell reference ("B12" -> 1); -1 when none.
int columnOf(QStringView ref)
{
    // Letters are digits 1 to 26 in base 26, and the final minus one makes the index zero-based:
    // "AB12" gives 1 * 26 + 2 = 28, so 27.
    int col = 0, letters = 0;
    for (QChar c : ref) {
        if (c >= u'A' && c <= u'Z') col = col * 26 + (c.unicode() - 'A' + 1);
        else if (c >= u'a' && c <= u'z') col = col * 26 + (c.unicode() - 'a' + 1);
        else break;
        ++letters;
    }
    return letters ? col - 1 : -1;
}

// Owns the archive and, while a sheet is open, the handle of its part. The lookup tables are
// filled once in the constructor and serve every sheet; file_, size_, read_, xml_ and row_ belong
// to the sheet opened last.
class XlsxReader : public SheetReader {
public:
    explicit XlsxReader(const std::string& path) : path_(path)
    {
        int err = 0;
        zip_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
        if (!zip_) {
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            // The message is copied into a string first, because zip_error_fini frees the text it
            // points to.
            const std::string why = zip_error_strerror(&e);
            zip_error_fini(&e);
            throw DatabaseError("无法读取 Excel 工作簿“" + path + "”：" + why);
        }
        // The destructor does not run when the constructor throws, so the archive is closed here
        // before the error goes on. The workbook comes first, so a zip of another kind is refused
        // before anything else is read.
        try {
            readWorkbook();
            readSharedStrings();
            readStyles();
        } catch (...) {
            zip_close(zip_);
            throw;
        }
    }
    ~XlsxReader() override
    {
        // The part is read through the archive, so it is closed before the archive is.
        closeSheet();
        zip_close(zip_);
    }

    std::vector<std::string> sheets() override
    {
        std::vector<std::string> names;
        for (const auto& s : sheets_) names.push_back(s.first);
        return names;
    }

    void openSheet(int index) override
    {
        closeSheet();
        // An index outside the list makes at() throw std::out_of_range, not DatabaseError.
        const std::string& part = sheets_.at(size_t(index)).second;
        zip_stat_t st;
        if (zip_stat(zip_, part.c_str(), 0, &st) != 0 || !(file_ = zip_fopen(zip_, part.c_str(), 0)))
            throw DatabaseError("Excel 工作簿“" + path_ + "”已损坏：缺少工作表 " + part);
        // libzip marks which fields of st are filled in; without a size, progress stays at 0.
        size_ = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        read_ = 0;
        row_ = 0;
        // Drops the text, position and error state left by the previous sheet. The parser starts
        // out empty, and the first readNext makes nextRow call feed.
        xml_.clear();
    }

    bool nextRow(SheetRow* row) override
    {
        row->clear();
        bool inRow = false, inValue = false, inInline = false;
        int col = -1;
        QString type;
        int style = 0;
        QString value;
        int64_t rowNumber = 0;
        for (;;) {
            const QXmlStreamReader::TokenType t = xml_.readNext();
            if (t == QXmlStreamReader::Invalid) {
                // Running out of input is an expected state here: after another piece is added,
                // parsing resumes where it stopped, even in the middle of a tag. The flags and the
                // value gathered so far are kept, since the loop does not leave the call.
                if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && feed()) continue;
                // No more input between rows counts as the end of the sheet; inside a row it falls
                // through to the error below.
                if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !inRow) return false;
                throw DatabaseError("Excel 工作簿“" + path_ + "”的工作表无法读取：" + xml_.errorString().toStdString());
            }
            if (t == QXmlStreamReader::EndDocument) return false;
            if (t == QXmlStreamReader::StartElement) {
                const QStringView name = xml_.name();
                if (name == u"row") {
                    inRow = true;
                    bool ok = false;
                    rowNumber = xml_.attributes().value(QLatin1String("r")).toLongLong(&ok);
                    // The row number is optional in the file; without it the row follows the last
                    // one that ended.
                    if (!ok) rowNumber = row_ + 1;
                    col = -1;
                } else if (inRow && name == u"c") {
                    const QXmlStreamAttributes a = xml_.attributes();
                    const int c = columnOf(a.value(QLatin1String("r")));
                    // A cell without a reference stands right of the one before it; col is -1 at
                    // the start of a row, so the first such cell gets column 0.
                    col = c >= 0 ? c : col + 1;
                    type = a.value(QLatin1String("t")).toString();
                    // A missing style attribute converts to 0, which selects the first entry of
                    // the style table.
                    style = a.value(QLatin1String("s")).toInt();
                    value.clear();
                } else if (inRow && (name == u"v" || (name == u"t" && inInline))) {
                    inValue = true;
                } else if (inRow && name == u"is") {
                    inInline = true;
                }
            } else if (t == QXmlStreamReader::Characters && inValue) {
                // Appended, not assigned: the parser may deliver one text in several parts, and an
                // inline string may consist of several runs.
                value += xml_.text();
            } else if (t == QXmlStreamReader::EndElement) {
                const QStringView name = xml_.name();
                if (name == u"v" || name == u"t") inValue = false;
                else if (name == u"is") inInline = false;
                else if (name == u"c" && col >= 0) putCell(row, col, type, style, value);
                else if (name == u"row") {
                    // Set for blank rows as well, so that a following row without a number is
                    // still counted correctly.
                    row_ = rowNumber;
                    bool any = false;
                    for (const SheetCell& c : *row) any = any || c.kind != SheetCell::Kind::Empty;
                    if (any) return true;
                    row->clear();
                    inRow = false;
                }
            }
        }
    }

    int64_t rowNumber() const override { return row_; }
    // Counts unpacked bytes handed to the parser, so it can run ahead of the row just returned by
    // up to a piece.
    double progress() const override { return size_ ? double(read_) / double(size_) : 0.0; }

private:
    void closeSheet()
    {
        if (file_) zip_fclose(file_);
        file_ = nullptr;
    }

    // The next piece of the sheet's XML into the stream reader; false at
    // the end of the part.
    bool feed()
    {
        if (!file_) return false;
        QByteArray piece(int(kPiece), Qt::Uninitialized);
        const zip_int64_t n = zip_fread(file_, piece.data(), zip_uint64_t(piece.size()));
        if (n < 0) throw DatabaseError("Excel 工作簿“" + path_ + "”已损坏：" + zip_file_strerror(file_));
        if (n == 0) return false;
        read_ += zip_uint64_t(n);
        piece.truncate(int(n));
        xml_.addData(piece);
        return true;
    }

    void putCell(SheetRow* row, int col, const QString& type, int style, const QString& value)
    {
        // Columns the file leaves out become Empty cells: after column 0, a cell in column 3 makes
        // the row four cells long.
        if (size_t(col) >= row->size()) row->resize(size_t(col) + 1);
        SheetCell& c = (*row)[size_t(col)];
        if (type == u"s") {
            bool ok = false;
            // The value is an index into the shared strings, not the text itself; it is checked
            // against the table before use.
            const qsizetype i = value.toLongLong(&ok);
            if (!ok || i < 0 || i >= qsizetype(strings_.size()))
                throw DatabaseError("Excel 工作簿“" + path_ + "”已损坏：共享字符串编号 " + value.toStdString() + " 不存在");
            if (!strings_[size_t(i)].empty()) c = SheetCell::of(SheetCell::Kind::Text, strings_[size_t(i)]);
        } else if (type == u"inlineStr" || type == u"str" || type == u"e") {
            if (!value.isEmpty()) c = SheetCell::of(SheetCell::Kind::Text, value.toStdString());
        } else if (type == u"b") {
            c = SheetCell::of(SheetCell::Kind::Text, value == u"1" ? "TRUE" : "FALSE");
        } else if (type == u"d") {
            // Keeps the first ten characters, the date of an ISO text: yyyy-MM-ddThh:mm:ss loses
            // its time.
            c = SheetCell::of(SheetCell::Kind::Date, value.left(10).toStdString());
        } else if (!value.isEmpty()) {
            const std::string digits = value.trimmed().toStdString();
            // A style beyond the table, or any style when the workbook has no styles part, counts
            // as a plain number.
            if (style >= 0 && size_t(style) < dateStyles_.size() && dateStyles_[size_t(style)]) {
                const std::string d = serialToDate(value.toDouble(), date1904_);
                // When the serial gives no date, the cell keeps its digits as a number, so the
                // value is not lost.
                c = d.empty() ? SheetCell::of(SheetCell::Kind::Number, digits) : SheetCell::of(SheetCell::Kind::Date, d);
            } else {
                c = SheetCell::of(SheetCell::Kind::Number, digits);
            }
        }
    }

    // A whole part (workbook, strings, styles); empty when missing.
    QByteArray part(const std::string& name)
    {
        zip_stat_t st;
        // Only the workbook part is required by its caller. For the strings and styles an empty
        // result leaves their tables empty.
        if (zip_stat(zip_, name.c_str(), 0, &st) != 0) return {};
        zip_file_t* f = zip_fopen(zip_, name.c_str(), 0);
        if (!f) return {};
        QByteArray all;
        QByteArray piece(int(kPiece), Qt::Uninitialized);
        // Declared outside the loop because its last value tells the end of the part (0) from a
        // failure (negative). The part is closed before that is tested, so the throw leaks
        // nothing.
        zip_int64_t n;
        while ((n = zip_fread(f, piece.data(), zip_uint64_t(piece.size()))) > 0) all.append(piece.constData(), int(n));
        zip_fclose(f);
        if (n < 0) throw DatabaseError("Excel 工作簿“" + path_ + "”已损坏：" + name + " 无法解压");
        return all;
    }

    static std::string resolve(const QString& target)
    {
        // Names in the archive carry no leading slash: "/xl/worksheets/sheet1.xml" loses it, while
        // "worksheets/sheet1.xml" is relative to the workbook and gets "xl/" in front.
        if (target.startsWith(u'/')) return target.mid(1).toStdString();
        return "xl/" + target.toStdString();
    }

    void readWorkbook()
    {
        const QByteArray book = part("xl/workbook.xml");
        if (book.isEmpty())
            throw DatabaseError("文件“" + path_ + "”是 zip 压缩包，但不是 Excel 工作簿（缺少 xl/workbook.xml）");
        // Relationship id to target, collected first because the sheets below name their parts
        // only by such an id.
        std::map<QString, QString> targets;
        QXmlStreamReader rels(part("xl/_rels/workbook.xml.rels"));
        while (!rels.atEnd())
            if (rels.readNext() == QXmlStreamReader::StartElement && rels.name() == u"Relationship")
                targets[rels.attributes().value(QLatin1String("Id")).toString()] = rels.attributes().value(QLatin1String("Target")).toString();
        QXmlStreamReader x(book);
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement) continue;
            if (x.name() == u"workbookPr") {
                const QStringView v = x.attributes().value(QLatin1String("date1904"));
                date1904_ = v == u"1" || v == u"true";
            } else if (x.name() == u"sheet") {
                QString id;
                for (const QXmlStreamAttribute& a : x.attributes())
                    if (a.name() == u"id") id = a.value().toString();
                const auto it = targets.find(id);
                if (it != targets.end())
                    sheets_.emplace_back(x.attributes().value(QLatin1String("name")).toString().toStdString(), resolve(it->second));
            }
        }
        if (x.hasError()) throw DatabaseError("Excel 工作簿“" + path_ + "”已损坏：" + x.errorString().toStdString());
    }

    void readSharedStrings()
    {
        QXmlStreamReader x(part("xl/sharedStrings.xml"));
        bool inText = false;
        int phonetic = 0;  // inside <rPh>: a reading aid, not the text
        std::string current;
        while (!x.atEnd()) {
            switch (x.readNext()) {
            case QXmlStreamReader::StartElement:
                // The text is gathered per si element, so the runs of a formatted string join into
                // one entry. An empty string is stored too, because cells refer to entries by
                // position.
                if (x.name() == u"si") current.clear();
                else if (x.name() == u"rPh") ++phonetic;
                else if (x.name() == u"t") inText = phonetic == 0;
                break;
            case QXmlStreamReader::Characters:
                if (inText) current += x.text().toString().toStdString();
                break;
            case QXmlStreamReader::EndElement:
                if (x.name() == u"t") inText = false;
                else if (x.name() == u"rPh") --phonetic;
                else if (x.name() == u"si") strings_.push_back(current);
                break;
            default: break;
            }
        }
    }

    void readStyles()
    {
        QXmlStreamReader x(part("xl/styles.xml"));
        std::map<int, bool> custom;
        // Other style lists hold xf elements as well, but a cell's style number counts only those
        // in cellXfs.
        bool inXfs = false;
        while (!x.atEnd()) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (x.name() == u"numFmt")
                    custom[x.attributes().value(QLatin1String("numFmtId")).toInt()] =
                        dateFormatCode(x.attributes().value(QLatin1String("formatCode")).toString());
                else if (x.name() == u"cellXfs") inXfs = true;
                else if (inXfs && x.name() == u"xf") {
                    const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
                    const auto it = custom.find(id);
                    // A format defined in the file takes precedence over the built-in ids. If 164
                    // is defined as "yyyy-mm-dd", xf entries with the ids 0 and 164 give false,
                    // true, and a number cell of style 1 is read as a date.
                    dateStyles_.push_back(it != custom.end() ? it->second : builtinDateFormat(id));
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == u"cellXfs") {
                inXfs = false;
            }
        }
    }

    std::string path_;
    zip_t* zip_ = nullptr;
    std::vector<std::pair<std::string, std::string>> sheets_;  // name, part
    std::vector<std::string> strings_;
    std::vector<bool> dateStyles_;  // by style index
    bool date1904_ = false;
    zip_file_t* file_ = nullptr;
    zip_uint64_t size_ = 0, read_ = 0;
    QXmlStreamReader xml_;
    int64_t row_ = 0;
};

}  // namespace

// The constructor has read the workbook, strings and styles by the time this returns, so an
// unreadable archive or a zip without a workbook throws here; a missing sheet part shows only in
// openSheet.
std::unique_ptr<SheetReader> openXlsxFile(const std::string& path) { return std::make_unique<XlsxReader>(path); }

}  // namespace qu
