// CSV as RFC 4180 has it (fields separated by commas, a field in double
// quotes may hold separators, line breaks and doubled quotes; CRLF or LF
// line ends), in UTF-8 with or without a byte-order mark or in GBK, as a
// Chinese Excel saves it. The encoding is told by the bytes: a file that is
// valid UTF-8 throughout is UTF-8, any other is read as GBK (GB18030, of
// which GBK is a part). Files whose first line has tabs or semicolons and
// no commas are read with that separator.
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstring>

#include "data/sheet_reader.h"
#include "data/value.h"

namespace qu {

namespace {

constexpr qint64 kChunk = 1 << 20;

// Whether `p..end` continues valid UTF-8; `pending` carries the bytes a
// sequence still needs across chunks.
bool validUtf8(const unsigned char* p, const unsigned char* end, int* pending, unsigned* lowerBound)
{
    for (; p < end; ++p) {
        // Runs of ASCII eight bytes at a time.
        if (!*pending) {
            while (end - p >= 8) {
                uint64_t w;
                std::memcpy(&w, p, 8);
                if (w & 0x8080808080808080ull) break;
                p += 8;
            }
            if (p == end) break;
        }
        const unsigned char c = *p;
        if (*pending) {
            if ((c & 0xC0) != 0x80 || c < (*lowerBound & 0xFF) || c > (*lowerBound >> 8)) return false;
            *lowerBound = 0xBF80;
            --*pending;
            continue;
        }
        if (c < 0x80) continue;
        *lowerBound = 0xBF80;  // the next byte's range: 0x80..0xBF
        if (c >= 0xC2 && c <= 0xDF) *pending = 1;
        else if (c == 0xE0) { *pending = 2; *lowerBound = 0xBFA0; }
        else if (c == 0xED) { *pending = 2; *lowerBound = 0x9F80; }
        else if (c >= 0xE1 && c <= 0xEF) *pending = 2;
        else if (c == 0xF0) { *pending = 3; *lowerBound = 0xBF90; }
        else if (c == 0xF4) { *pending = 3; *lowerBound = 0x8F80; }
        else if (c >= 0xF1 && c <= 0xF3) *pending = 3;
        else return false;
    }
    return true;
}

class CsvReader : public SheetReader {
public:
    explicit CsvReader(const std::string& path) : path_(path), file_(QString::fromUtf8(path.c_str()))
    {
        if (!file_.open(QIODevice::ReadOnly))
            throw DatabaseError("无法打开文件“" + path + "”：" + file_.errorString().toStdString());
        size_ = file_.size();
        detectEncoding();
    }

    std::vector<std::string> sheets() override
    {
        return {QFileInfo(QString::fromUtf8(path_.c_str())).completeBaseName().toStdString()};
    }

    void openSheet(int) override
    {
        file_.seek(0);
        buf_.clear();
        pos_ = 0;
        done_ = 0;
        record_ = 0;
        if (bom_) skip(3);
        sniffSeparator();
    }

    bool nextRow(SheetRow* row) override
    {
        for (;;) {
            // The row's cells are filled in place, keeping their buffers.
            size_t n = 0;
            if (!readRecord(row, &n)) return false;
            ++record_;
            row->resize(n);
            bool any = false;
            for (SheetCell& c : *row) {
                if (c.text.empty()) {
                    c.kind = SheetCell::Kind::Empty;
                    continue;
                }
                c.kind = SheetCell::Kind::Text;
                if (gbk_) c.text = decode(c.text);
                any = true;
            }
            if (any) return true;
        }
    }

    int64_t rowNumber() const override { return record_; }
    double progress() const override { return size_ > 0 ? double(done_ + qint64(pos_)) / double(size_) : 1.0; }

private:
    void detectEncoding()
    {
        char head[3] = {};
        const qint64 n = file_.read(head, 3);
        bom_ = n == 3 && std::string(head, 3) == "\xEF\xBB\xBF";
        if (!bom_) {
            file_.seek(0);
            int pending = 0;
            unsigned bound = 0;
            bool valid = true;
            while (valid) {
                const QByteArray chunk = file_.read(kChunk);
                if (chunk.isEmpty()) break;
                const auto* p = reinterpret_cast<const unsigned char*>(chunk.constData());
                valid = validUtf8(p, p + chunk.size(), &pending, &bound);
            }
            gbk_ = !valid || pending != 0;
        }
        file_.seek(0);
    }

    std::string decode(const std::string& bytes)
    {
        const QString s = decoder_.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        if (decoder_.hasError())
            throw DatabaseError("文件“" + path_ + "”第 " + std::to_string(record_) +
                                " 行有既不是 UTF-8 也不是 GBK 编码的字节，无法读出文字");
        return s.toStdString();
    }

    bool fill()
    {
        done_ += qint64(pos_);
        buf_.erase(0, pos_);
        pos_ = 0;
        const QByteArray chunk = file_.read(kChunk);
        if (chunk.isEmpty()) return false;
        buf_.append(chunk.constData(), size_t(chunk.size()));
        return true;
    }

    // The next byte, or -1 at the end of the file.
    int get()
    {
        if (pos_ >= buf_.size() && !fill()) return -1;
        return static_cast<unsigned char>(buf_[pos_++]);
    }
    int peek()
    {
        if (pos_ >= buf_.size() && !fill()) return -1;
        return static_cast<unsigned char>(buf_[pos_]);
    }
    void skip(size_t n)
    {
        while (n-- && get() >= 0) {
        }
    }

    void sniffSeparator()
    {
        if (buf_.size() - pos_ < 4096) fill();
        int counts[3] = {0, 0, 0};
        bool quoted = false;
        for (size_t i = pos_; i < buf_.size(); ++i) {
            const char c = buf_[i];
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            if (c == '\n' || c == '\r') break;
            if (c == ',') ++counts[0];
            if (c == '\t') ++counts[1];
            if (c == ';') ++counts[2];
        }
        sep_ = ',';
        if (counts[0] == 0 && counts[1] > 0) sep_ = '\t';
        else if (counts[0] == 0 && counts[2] > 0) sep_ = ';';
    }

    // Reads the next record's fields into the texts of `row`'s cells, `*n`
    // of them; false at the end of the file.
    bool readRecord(SheetRow* row, size_t* n)
    {
        int c = get();
        if (c < 0) return false;
        auto next = [&]() -> std::string& {
            if (*n == row->size()) row->emplace_back();
            std::string& f = (*row)[(*n)++].text;
            f.clear();
            return f;
        };
        std::string* field = &next();
        bool quoted = false;
        for (;; c = get()) {
            if (quoted) {
                if (c < 0) throw DatabaseError("文件“" + path_ + "”第 " + std::to_string(record_ + 1) +
                                               " 行的引号没有结束，文件可能不完整");
                if (c == '"') {
                    if (peek() == '"') {
                        get();
                        *field += '"';
                    } else {
                        quoted = false;
                    }
                } else {
                    *field += char(c);
                }
                continue;
            }
            if (c < 0 || c == '\n' || c == '\r') {
                if (c == '\r' && peek() == '\n') get();
                return true;
            }
            if (c == sep_) {
                field = &next();
            } else if (c == '"' && field->empty()) {
                quoted = true;
            } else {
                // The rest of a plain field in the buffer at once.
                *field += char(c);
                size_t end = pos_;
                while (end < buf_.size() && buf_[end] != sep_ && buf_[end] != '\n' && buf_[end] != '\r') ++end;
                field->append(buf_, pos_, end - pos_);
                pos_ = end;
            }
        }
    }

    std::string path_;
    QFile file_;
    qint64 size_ = 0;
    bool bom_ = false;
    bool gbk_ = false;
    QStringDecoder decoder_{"GB18030"};
    char sep_ = ',';
    std::string buf_;
    size_t pos_ = 0;
    qint64 done_ = 0;  // bytes before buf_
    int64_t record_ = 0;
};

}  // namespace

std::unique_ptr<SheetReader> openCsvFile(const std::string& path) { return std::make_unique<CsvReader>(path); }

}  // namespace qu
