/*
 * Turns table rows into the JSON kept in the change history and back, and reads from a store which
 * records changed. The writing half builds a row's object with rowJson, a worker's name with
 * workerName, and the user, computer and time texts. The reading half has changesSince and
 * newestChange, which page through the history by its ascending _id, and readable, which runs
 * parseRow over one or two objects to show a change. Writer and parser must stay in step: what
 * appendString escapes, parseRow has to unescape.
 */
#include "data/history.h"

#include <QDateTime>
#include <QString>
#include <QSysInfo>
#include <charconv>
#include <cmath>

#include "data/schema.h"
#include "data/store.h"

namespace qu::history {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
size_t utf8Length(const std::string& s, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    // The lead byte's high bits give the length: in E5 8F B7, E5 >> 4 is 14, so three bytes. A
    // continuation byte such as 8F matches no case and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    if (n == 2 && c < 0xC2) return 0;                              // overlong
    if (n == 3 && c == 0xE0 && b(i + 1) < 0xA0) return 0;          // overlong
    if (n == 3 && c == 0xED && b(i + 1) >= 0xA0) return 0;         // surrogate
    // F4 90 would begin a code point above U+10FFFF, the last one Unicode has; F0 with a second
    // byte below 90 is overlong.
    if (n == 4 && (c > 0xF4 || (c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90))) return 0;
    return n;
}

void appendString(std::string* out, const std::string& s)
{
    static const char hex[] = "0123456789abcdef";
    *out += '"';
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = utf8Length(s, i);
        if (n == 1 && c >= 0x20 && c != '"' && c != '\\') {
            *out += char(c);
        } else if (n == 1 && (c == '"' || c == '\\')) {
            *out += '\\';
            *out += char(c);
        } else if (n > 1) {
            out->append(s, i, n);
        } else {
            // A control character, or a byte that starts no UTF-8 sequence.
            *out += "\\u00";
            *out += hex[c >> 4];
            *out += hex[c & 15];
            // One byte only, even after a broken sequence: the next byte may start a good
            // character and is tested afresh.
            i += 1;
            continue;
        }
        i += n;
    }
    *out += '"';
}

void appendValue(std::string* out, const Value& v)
{
    switch (v.type) {
    case Value::Type::Null: *out += "null"; return;
    case Value::Type::Integer:
    case Value::Type::Decimal: *out += v.toText(); return;
    case Value::Type::Float: {
        // JSON has no number for infinity or NaN, so these go in as quoted text.
        if (!std::isfinite(v.f)) {
            appendString(out, v.toText());
            return;
        }
        char buf[40];
        // Without a precision, to_chars gives the shortest digits that read back as the same
        // double, independent of the locale; 40 bytes are ample for that.
        const auto res = std::to_chars(buf, buf + sizeof buf, v.f);
        out->append(buf, res.ptr);
        return;
    }
    case Value::Type::Text: appendString(out, v.s); return;
    }
}

}  // namespace

bool recorded(const std::string& table)
{
    for (const schema::TableDef& t : schema::tables())
        if (table == t.name) return true;
    return false;
}

std::string rowJson(const std::vector<std::string>& columns, const std::vector<Value>& values)
{
    std::string out = "{";
    // Stops at the shorter list, so a column without a value is left out; two empty lists give
    // "{}", which parseRow accepts.
    for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
        if (i) out += ',';
        appendString(&out, columns[i]);
        out += ':';
        appendValue(&out, values[i]);
    }
    return out + "}";
}

std::string workerName(const std::vector<std::string>& columns, const std::vector<Value>& after,
                       const std::vector<Value>& before)
{
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] != "姓名") continue;
        // A delete has no values after it, and a change may have set the name to null; both fall
        // through to the value before.
        if (i < after.size() && !after[i].isNull()) return after[i].toText();
        if (i < before.size()) return before[i].toText();
    }
    return {};
}

std::string localUser()
{
    // An unset variable and an empty one count alike, so the next is tried; with none set the name
    // is empty.
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) name = qEnvironmentVariable("USERNAME");
    if (name.isEmpty()) name = qEnvironmentVariable("LOGNAME");
    return name.toStdString();
}

std::string localComputer() { return QSysInfo::machineHostName().toStdString(); }

std::string localTime()
{
    // Fixed widths, largest unit first, make the texts sort as the times do, which range
    // comparisons on them rely on. MM is the month, mm the minute.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// The reference is to the clock's own text, which a later call may overwrite; copy it to keep it.
const std::string& LocalClock::now()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Rounds down before 1970 too: -1 ms gives second -1, where plain division would give 0, the
    // same as for +1 ms.
    const int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != second_) {
        second_ = second;
        text_ = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    }
    return text_;
}

// `seq` itself is excluded, so passing the last number seen yields just newer rows. A caller that
// asks for one more than it will handle, as ChangeFollower does with 501, can tell that there were
// too many.
std::vector<ChangeNote> changesSince(Store& store, int64_t seq, int limit)
{
    std::vector<ChangeNote> out;
    if (store.tableColumns(schema::historyTable().name).empty()) return out;
    const auto rows = store.query("select _id, 表, 记录号 from 修改记录 where _id > ? order by _id limit ?",
                                  {Value::integer(seq), Value::integer(limit)});
    const int table = rows->columnIndex("表"), key = rows->columnIndex("记录号");
    for (size_t r = 0; r < rows->rowCount(); ++r) {
        int64_t k = 0;
        int scale = 0;
        rows->units(r, key, &k, &scale);
        out.push_back({rows->key(r), rows->text(r, table), k});
    }
    return out;
}

int64_t newestChange(Store& store)
{
    if (store.tableColumns(schema::historyTable().name).empty()) return 0;
    const auto rows = store.query("select _id from 修改记录 order by _id desc limit 1", {});
    return rows->rowCount() ? rows->key(0) : 0;
}

std::string readable(const std::string& json, const std::string& other)
{
    std::vector<std::pair<std::string, std::string>> mine, theirs;
    std::vector<bool> nulls, otherNulls;
    if (!parseRow(json, &mine, &nulls)) return json;
    // With `other` empty or unparsable nothing is marked, rather than everything.
    const bool compare = !other.empty() && parseRow(other, &theirs, &otherNulls);
    std::string out;
    for (size_t i = 0; i < mine.size(); ++i) {
        std::string cell = mine[i].first + "：" + (nulls[i] ? std::string("（空）") : mine[i].second);
        // A field missing from `other` stays marked as different. The null flags are compared as
        // well because null and an empty text both parse to "".
        if (compare) {
            bool same = false;
            for (size_t k = 0; k < theirs.size(); ++k)
                if (theirs[k].first == mine[i].first)
                    same = otherNulls[k] == nulls[i] && theirs[k].second == mine[i].second;
            if (!same) cell = "【" + cell + "】";
        }
        if (!out.empty()) out += "，";
        out += cell;
    }
    return out;
}

// On false `out` may already hold the fields read before the error, so use it only after true.
// Text after the closing brace is not looked at.
bool parseRow(const std::string& json, std::vector<std::pair<std::string, std::string>>* out, std::vector<bool>* nulls)
{
    out->clear();
    if (nulls) nulls->clear();
    size_t i = 0;
    const auto skip = [&] {
        while (i < json.size() && (json[i] == ' ' || json[i] == '\n' || json[i] == '\t' || json[i] == '\r')) ++i;
    };
    // Expects `i` on the opening quote and leaves it just past the closing one; false when the
    // text ends first.
    const auto readString = [&](std::string* s) {
        if (i >= json.size() || json[i] != '"') return false;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] != '\\') {
                *s += json[i];
                continue;
            }
            if (++i >= json.size()) return false;
            const char e = json[i];
            if (e == 'u') {
                // Four digits must follow the u, the last at i + 4.
                if (i + 4 >= json.size()) return false;
                unsigned code = 0;
                const auto r = std::from_chars(json.data() + i + 1, json.data() + i + 5, code, 16);
                // from_chars stops at the first character that is no hex digit, so a short number
                // such as 4g is refused here.
                if (r.ptr != json.data() + i + 5) return false;
                i += 4;
                if (code < 0x80) {
                    *s += char(code);
                } else if (code < 0x800) {
                    *s += char(0xC0 | (code >> 6));
                    *s += char(0x80 | (code & 0x3F));
                } else {
                    *s += char(0xE0 | (code >> 12));
                    *s += char(0x80 | ((code >> 6) & 0x3F));
                    *s += char(0x80 | (code & 0x3F));
                }
            } else {
                *s += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
            }
        }
        if (i >= json.size()) return false;
        ++i;
        return true;
    };
    skip();
    if (i >= json.size() || json[i] != '{') return false;
    ++i;
    skip();
    if (i < json.size() && json[i] == '}') return true;
    while (i < json.size()) {
        skip();
        std::string name, value;
        if (!readString(&name)) return false;
        skip();
        if (i >= json.size() || json[i] != ':') return false;
        ++i;
        skip();
        bool isNull = false;
        if (i < json.size() && json[i] == '"') {
            if (!readString(&value)) return false;
        } else {
            const size_t start = i;
            while (i < json.size() && json[i] != ',' && json[i] != '}' && json[i] != ' ') ++i;
            value = json.substr(start, i - start);
            if (value == "null") {
                value.clear();
                isNull = true;
            }
            // Nothing between the colon and the comma or brace, as in {"a":}, is an error; null
            // was emptied on purpose above.
            if (value.empty() && !isNull) return false;
            // A number in its plain form: the server writes a NUMERIC(19,4)
            // as 2.5000, a file as 2.5.
            if (!isNull && value.find('.') != std::string::npos && value.find_first_of("eE") == std::string::npos) {
                while (value.back() == '0') value.pop_back();
                // 2.5000 becomes 2.5, and 2.000 becomes first "2." and then 2. The point ends the
                // loop, so zeros of a whole number like 120 are never reached. Without this
                // readable would mark equal amounts as changed.
                if (value.back() == '.') value.pop_back();
            }
        }
        out->emplace_back(std::move(name), std::move(value));
        // Added together with the field, so that both lists share one index.
        if (nulls) nulls->push_back(isNull);
        skip();
        if (i < json.size() && json[i] == ',') {
            ++i;
            continue;
        }
        if (i < json.size() && json[i] == '}') return true;
        return false;
    }
    return false;
}

}  // namespace qu::history
