/*
 * Turns the rows of a sheet, CSV or database file into checked rows and row changes, and hands
 * these to the store in one call. Choosing a sheet reads its titles and matches them to the
 * table's columns; check() then builds a fresh Checker, which loads the stored rows it compares
 * with and judges the file row by row. The Checker gathers new rows in a snapshot and changes in a
 * TableChanges, and write() passes both on. The flag checked_ ties the steps together: a new
 * sheet, a changed match or a finished write clears it, and write() refuses without it.
 */
#include "data/importer.h"

#include <cstdio>
#include <unordered_map>

#include "data/schema.h"
#include "data/stored_number.h"
#include "data/wage_settlement.h"

namespace qu {

namespace {

constexpr size_t kMaxTextChars = 255;  // the text columns are VARCHAR(255)

// Leading and trailing characters of code 32 or lower removed, as the
// pages trim what a clerk typed.
std::string_view trimmed(std::string_view s)
{
    // The casts matter: where char is signed, the bytes of a Chinese character are negative and
    // would pass as blanks. The result is a view into `s` and lives no longer than its text.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// Counts characters by leaving out UTF-8 continuation bytes (10xxxxxx): "单价" is six bytes, of
// which two start a character, so it counts 2.
size_t utf8Chars(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// A title as it is compared: no blanks (full-width ones included), no
// trailing colon, nothing in parentheses ("单价（元）"), ASCII in lower case.
std::string titleKey(const std::string& title)
{
    const std::string_view s = trimmed(title);
    std::string out;
    // Depth of open parentheses. An unclosed one drops the rest of the title; a closing one
    // without a partner is dropped and leaves the depth at 0.
    int depth = 0;
    for (size_t i = 0; i < s.size();) {
        auto starts = [&](const char* w) { return s.compare(i, std::char_traits<char>::length(w), w) == 0; };
        // Either width opens or closes a pair. The full-width forms take three bytes in UTF-8, the
        // ASCII ones a single byte, hence the two step widths.
        if (starts("（") || starts("(")) { ++depth; i += s[i] == '(' ? 1 : 3; continue; }
        if (starts("）") || starts(")")) { if (depth) --depth; i += s[i] == ')' ? 1 : 3; continue; }
        if (starts("\xE3\x80\x80")) { i += 3; continue; }  // U+3000
        const char c = s[i];
        // Blanks inside the title go too, so "单 价" equals "单价". Bytes of 0x80 and above are copied
        // one by one, which leaves Chinese characters whole.
        if (depth || static_cast<unsigned char>(c) <= 32) { ++i; continue; }
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        ++i;
    }
    // Runs after the parentheses are gone, so "单价：（元）" first becomes "单价：" and then "单价". The loop
    // takes off several colons of either width.
    while (!out.empty() && (out.back() == ':' || (out.size() >= 3 && out.compare(out.size() - 3, 3, "：") == 0)))
        out.erase(out.back() == ':' ? out.size() - 1 : out.size() - 3);
    return out;
}

// The separator keeps pairs apart that would join to the same text, such as "A" with "BC" and "AB"
// with "C". readStored() and checkRecord() build the same layout by hand, so the three must change
// together.
std::string pairKey(const std::string& a, const std::string& b) { return a + '\x1f' + b; }

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: 5" wide becomes "5"" wide".
std::string csvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A stored number read as the program reads money: to four decimals.
bool storedDecimal(const Value& v, Decimal* d)
{
    // Null and text that is no number give false and leave `*d` untouched. Callers rely on that:
    // checkRecord() refuses the row, sameValue() falls back to comparing texts.
    int64_t u;
    if (v.type == Value::Type::Integer || v.type == Value::Type::Decimal) {
        *d = v.toDecimal();
        return true;
    }
    if (v.type == Value::Type::Float && realToUnits(v.f, schema::kDecimalScale, &u)) {
        *d = Decimal::fromUnits(u, schema::kDecimalScale);
        return true;
    }
    if (v.type == Value::Type::Text && textToUnits(v.s, schema::kDecimalScale, &u)) {
        *d = Decimal::fromUnits(u, schema::kDecimalScale);
        return true;
    }
    return false;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "2024-1-5", "2024/01/05", "2024.1.5", "2024年1月5日", then optionally a
// time of day after a blank or a 'T'.
std::string dateFromText(std::string_view text)
{
    int part[3] = {0, 0, 0};
    size_t i = 0;
    for (int k = 0; k < 3; ++k) {
        int digits = 0;
        // Reading up to five digits lets the length test below see a number that is too long, and
        // keeps `part` far from overflow. "20240105" stops after 20240 and fails as a year of five
        // digits.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 5) {
            part[k] = part[k] * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || (k == 0 && digits != 4) || (k > 0 && digits > 2)) return {};
        // The year and the month must each be followed by a separator; the signs need not agree,
        // so "2024-1/5" is read as well. `i` stays within the text, which substr() needs in order
        // not to throw.
        if (k < 2) {
            if (i < text.size() && (text[i] == '-' || text[i] == '/' || text[i] == '.')) ++i;
            else if (text.substr(i, 3) == (k == 0 ? "年" : "月")) i += 3;
            else return {};
        }
    }
    if (text.substr(i, 3) == "日") i += 3;
    // What follows the blank or the 'T' is not looked at: the time of day is simply dropped.
    if (i < text.size() && text[i] != ' ' && text[i] != 'T') return {};
    const int y = part[0], m = part[1], d = part[2];
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes `days`. The bool adds one day to February in a leap
    // year: 2024-2-29 passes, 2023-2-29 does not.
    if (y < 1900 || m < 1 || m > 12 || d < 1 || d > days[m - 1] + (m == 2 && isLeap(y))) return {};
    std::string out = "0000-00-00";
    // Fills the year from its last digit backwards: for 2024, out[3] gets 4, out[2] gets 2, out[1]
    // gets 0 and out[0] gets 2. The dashes at 4 and 7 come from the pattern.
    for (int k = 3, v = y; k >= 0; --k, v /= 10) out[size_t(k)] = char('0' + v % 10);
    out[5] = char('0' + m / 10);
    out[6] = char('0' + m % 10);
    out[8] = char('0' + d / 10);
    out[9] = char('0' + d % 10);
    return out;
}

}  // namespace

// The cell's kind decides the reading: a date cell must hold a date text, a number cell is taken
// as a serial, and a text is tried as a date first and as a serial only if that fails.
std::string importDate(const SheetCell& cell)
{
    const std::string_view t = trimmed(cell.text);
    switch (cell.kind) {
    case SheetCell::Kind::Empty: return {};
    case SheetCell::Kind::Date: return dateFromText(t);
    case SheetCell::Kind::Number: {
        const auto d = Decimal::parse(t);
        return d ? serialToDate(d->toDouble()) : std::string();
    }
    case SheetCell::Kind::Text: break;
    }
    std::string d = dateFromText(t);
    if (d.empty()) {
        // A serial typed as text, as a CSV file saved from a sheet with
        // unformatted date cells holds it.
        const auto n = Decimal::parse(t);
        // Only a whole number from 1 to 2958465 counts as a serial here. "45296.5" fails because
        // rounding changes it, and "20240105", a date typed without separators, is too large and
        // stays invalid.
        if (n && !n->isNegative() && n->rounded(0) == n && n->toDouble() >= 1 && n->toDouble() < 2958466)
            d = serialToDate(n->toDouble());
    }
    return d;
}

const char* verdictText(RowVerdict v)
{
    switch (v) {
    case RowVerdict::Add: return "新增";
    case RowVerdict::Update: return "更新";
    case RowVerdict::Same: return "已有相同";
    case RowVerdict::Skip: return "已有，跳过";
    case RowVerdict::Refused: return "拒绝";
    }
    return "";
}

// The names are compared literally in importColumns() and in the Checker, so another table needs
// its columns and its checks there too.
const std::vector<std::string>& importTables()
{
    static const std::vector<std::string> t = {"单价表", "员工表", "信息表"};
    return t;
}

// The order of the columns is part of the contract: checkMaster() takes the key from the first one
// or two, and checkRecord() finds the stored price at index 2. An unknown table gives an empty
// list, by which the Importer's constructor refuses it. The lists are static, so references to
// them stay valid.
const std::vector<ImportColumn>& importColumns(const std::string& table)
{
    static const std::vector<ImportColumn> prices = {
        {"型号", {"型号", "款号", "款式", "产品型号", "货号"}, true},
        {"工序", {"工序", "工序名称", "工序名", "工艺"}, true},
        {"单价", {"单价", "工价", "工序单价", "价格"}, true},
    };
    static const std::vector<ImportColumn> employees = {
        {"姓名", {"姓名", "员工姓名", "员工", "名字", "工人"}, true},
        {"工号", {"工号", "员工编号", "编号", "工人编号"}, false},
        {"身份证号", {"身份证号", "身份证号码", "身份证"}, false},
        {"电话号码", {"电话号码", "电话", "手机", "手机号", "手机号码", "联系电话"}, true},
        {"住址", {"住址", "地址", "家庭住址", "现住址"}, false},
        {"备注", {"备注", "说明"}, false},
    };
    // 单价 and 金额 are optional because checkRecord() works them out when they are empty.
    static const std::vector<ImportColumn> records = {
        {"日期", {"日期", "生产日期", "完成日期", "时间"}, true},
        {"姓名", {"姓名", "员工姓名", "员工", "名字", "工人"}, true},
        {"型号", {"型号", "款号", "款式", "产品型号", "货号"}, true},
        {"工序", {"工序", "工序名称", "工序名", "工艺"}, true},
        {"合格数量", {"合格数量", "数量", "件数", "合格数", "合格件数", "完成数量"}, true},
        {"单价", {"单价", "工价", "工序单价", "价格"}, false},
        {"金额", {"金额", "计件金额", "计件工资", "工资"}, false},
        {"备注", {"备注", "说明"}, false},
    };
    static const std::vector<ImportColumn> none;
    if (table == "单价表") return prices;
    if (table == "员工表") return employees;
    if (table == "信息表") return records;
    return none;
}

// The checks of one table's rows and the rows they let through: new rows
// in a snapshot of the table's columns, changes of stored rows by key.
struct Importer::Checker {
    // A row already in the table. `key` is 0 when the store gives no row keys, and such a row
    // cannot be updated.
    struct Stored {
        int64_t key;
        std::vector<Value> values;  // the table's import columns
    };

    // Reads the stored rows once, so that checking a row needs no query. For piece records these
    // are the prices and the closed months; stored piece records are not loaded, so a record is
    // not compared with them.
    Checker(Store& store, const std::string& table)
        : table(table), records(table == "信息表"), columns(importColumns(table))
    {
        std::vector<ColumnInfo> infos;
        for (const ImportColumn& c : columns) {
            dates.push_back(c.name == "日期");
            ColumnInfo info;
            info.name = c.name;
            // The schema's type sets the field kind, which later picks the parsing in check() and
            // the raw form in add(). DECIMAL is matched by its beginning, so that a precision may
            // follow it.
            const schema::ColumnDef* def = schema::findColumn(table, c.name);
            const std::string type = def ? def->type : "";
            if (type.rfind("DECIMAL", 0) == 0) {
                info.kind = FieldKind::Decimal;
                info.scale = schema::kDecimalScale;
            } else if (type == "INTEGER") {
                info.kind = FieldKind::Integer;
            }
            infos.push_back(info);
        }
        rows = std::make_unique<Snapshot>(infos);
        if (table == "单价表" || table == "信息表") readStored(store, "单价表", {"型号", "工序"}, &prices);
        if (table == "员工表") readStored(store, "员工表", {"姓名"}, &employees);
        if (records) closed = closedMonths(store);
    }

    // Fills `out` with the table's rows under their key columns joined as in pairKey(); a single
    // key column stands without a separator. A column the query does not return gives an empty
    // value or key part.
    void readStored(Store& store, const char* t, const std::vector<const char*>& keyCols,
                    std::unordered_map<std::string, Stored>* out)
    {
        auto snap = store.query(store.dialect().allRows(t), {});
        std::vector<int> fields;
        for (const ImportColumn& c : importColumns(t)) fields.push_back(snap->columnIndex(c.name));
        std::vector<int> keyFields;
        for (const char* k : keyCols) keyFields.push_back(snap->columnIndex(k));
        for (size_t r = 0; r < snap->rowCount(); ++r) {
            Stored s;
            s.key = snap->keyed() ? snap->key(r) : 0;
            for (int f : fields) s.values.push_back(f < 0 ? Value() : snap->stored(r, f));
            std::string k;
            for (size_t i = 0; i < keyFields.size(); ++i)
                k += (i ? "\x1f" : "") + (keyFields[i] < 0 ? std::string() : snap->text(r, keyFields[i]));
            out->emplace(std::move(k), std::move(s));  // the first of several stays
        }
    }

    // Gives -1 for a name the table lacks. checkRecord() uses the result as an index untested, so
    // its names must stay in the list for 信息表.
    int col(const char* name) const
    {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name) return int(i);
        return -1;
    }

    // Checks one row; `cells` holds the file's cell for each import column.
    RowVerdict check(int64_t number, const std::vector<const SheetCell*>& cells, bool updateExisting,
                     std::string* reason)
    {
        // `values` is reused from row to row. Setting the types to Null keeps an empty cell from
        // taking over the previous row's value; the other members keep old contents, so test
        // isNull() before reading an optional one.
        values.resize(columns.size());
        for (Value& v : values) v.type = Value::Type::Null;
        std::string why;
        // Stops at the first fault, so the reason names one column even when several are wrong.
        for (size_t i = 0; i < columns.size() && why.empty(); ++i) {
            const ColumnInfo& info = rows->columns()[i];
            const std::string_view view = trimmed(cells[i]->text);
            const std::string& name = columns[i].name;
            // An empty optional cell stays null, which later means "work it out" for a piece
            // record and "keep what is stored" for a price or an employee.
            if (view.empty()) {
                if (columns[i].required) why = "“" + name + "”为空";
                continue;
            }
            if (dates[i]) {
                const std::string d = importDate(*cells[i]);
                if (d.empty()) why = "“日期”不是有效的日期：" + std::string(view);
                else values[i] = Value::text(d);
            } else if (info.kind == FieldKind::Integer) {
                const auto d = Decimal::parse(view);
                int64_t v;
                // "12.0" is taken as 12, while "12.5" changes when rounded and is refused.
                // toUnits() fails for a number that does not fit 64 bits.
                if (!d || d->rounded(0) != d || !d->toUnits(0, &v)) why = "“" + name + "”不是整数：" + std::string(view);
                else values[i] = Value::integer(v);
            } else if (info.kind == FieldKind::Decimal) {
                // Nothing is rounded silently: 1.2345 is kept as 12345 units, 1.23456 is refused.
                // storedForm() is asked only whether the number can be stored; its result `n` is
                // not used.
                const auto d = Decimal::parse(view);
                int64_t units;
                StoredNumber n;
                if (!d) why = "“" + name + "”不是数字：" + std::string(view);
                else if (d->rounded(schema::kDecimalScale) != d)
                    why = "“" + name + "”" + std::string(view) + " 超过四位小数，无法精确保存";
                else if (!d->toUnits(schema::kDecimalScale, &units) || !storedForm(units, schema::kDecimalScale, &n))
                    why = "“" + name + "”" + std::string(view) + " 太大，无法精确保存";
                else values[i] = Value::decimal(units, schema::kDecimalScale);
            } else {
                if (utf8Chars(view) > kMaxTextChars)
                    why = "“" + name + "”超过 " + std::to_string(kMaxTextChars) + " 个字符";
                else values[i] = Value::text(std::string(view));
            }
        }
        // checkMaster() sets the reason and adds its row itself, so its verdict is returned at
        // once. Piece records go on to the shared end below, where an empty `why` means the row is
        // added.
        if (why.empty()) {
            if (records) why = checkRecord();
            else return checkMaster(number, updateExisting, reason);
        }
        *reason = why;
        if (!why.empty()) return RowVerdict::Refused;
        add();
        return RowVerdict::Add;
    }

    // A piece record: not of a closed month; its model and step must be in 单价表; a missing price
    // is the table's, a missing amount is quantity times price as the entry
    // page computes it (three decimals), a given one must be that.
    std::string checkRecord()
    {
        const int model = col("型号"), step = col("工序"), qty = col("合格数量"), price = col("单价"), amount = col("金额");
        // Tested before the price, so a row of a closed month is refused for that reason even when
        // its model is unknown as well. The date is a required column and thus set here.
        if (!closed.empty()) {
            const std::string month = monthOfDate(values[col("日期")]);
            if (closed.count(month)) return month + " 已结账，不能导入该月的记录";
        }
        // Builds pairKey()'s layout in a member, so that its buffer serves row after row.
        key.assign(values[model].s).append(1, '\x1f').append(values[step].s);
        const auto known = prices.find(key);
        if (known == prices.end())
            return "单价表中没有型号“" + values[model].s + "”的工序“" + values[step].s + "”";
        // Index 2 is 单价 in the price table's column list. A price given in the file is kept as it
        // is and not compared with the table's.
        if (values[price].isNull()) {
            Decimal p;
            int64_t units;
            if (!storedDecimal(known->second.values[2], &p) || !p.toUnits(schema::kDecimalScale, &units))
                return "“单价”为空，单价表中这一型号和工序的单价也不是数字";
            values[price] = Value::decimal(units, schema::kDecimalScale);
        }
        // A whole quantity times a price of four decimals has at most four decimals, so `product`
        // is exact and `shown` is its rounded form. With 7 × 0.1234 these are 0.8638 and 0.864:
        // either passes as a given amount, 0.86 does not. A product that overflows leaves both
        // empty and the row is refused.
        const auto product = values[qty].toDecimal().times(values[price].toDecimal());
        const auto shown = product ? product->rounded(3) : std::nullopt;
        int64_t units;
        if (!shown || !shown->toUnits(schema::kDecimalScale, &units)) return "合格数量×单价太大";
        if (values[amount].isNull()) {
            values[amount] = Value::decimal(units, schema::kDecimalScale);
            return {};
        }
        const Decimal given = values[amount].toDecimal();
        // `product` may be dereferenced here because `shown` has a value only when `product` has
        // one.
        if (given != *product && given != *shown)
            return "“金额”" + given.toPlain() + " 与合格数量×单价 " + shown->toPlain() + " 不符";
        return {};
    }

    // A price pair or an employee: new, the same as stored, or stored with
    // other values (skipped or changed); twice in the file is refused.
    RowVerdict checkMaster(int64_t number, bool updateExisting, std::string* reason)
    {
        const bool isPrice = table == "单价表";
        const std::string key = isPrice ? pairKey(values[0].s, values[1].s) : values[0].s;
        // Noted before the comparison with the stored rows, so a repeated key is refused even if
        // its first row was the same as stored or skipped. With one name on rows 5 and 9, row 9 is
        // refused and points to row 5. Rows that failed check() do not get this far and claim no
        // key.
        const auto first = seen.emplace(key, number);
        if (!first.second) {
            *reason = "与第 " + std::to_string(first.first->second) + " 行的" + (isPrice ? "型号、工序" : "姓名") + "相同";
            return RowVerdict::Refused;
        }
        auto& stored = isPrice ? prices : employees;
        const auto it = stored.find(key);
        if (it == stored.end()) {
            reason->clear();
            add();
            return RowVerdict::Add;
        }
        // Empty cells leave the stored values as they are.
        RowChange change;
        change.key = it->second.key;
        std::string changed;
        // The first `keyCount` columns identify the row and go to `expected` with their stored
        // values; the others go to `values`.
        const size_t keyCount = isPrice ? 2 : 1;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i < keyCount) {
                change.expected.push_back(it->second.values[i]);
                continue;
            }
            const Value& now = it->second.values[i];
            // Unchanged columns are passed on as well, so that `values` lines up with
            // changes.columns, which is the same for all changed rows.
            const Value v = values[i].isNull() ? now : values[i];
            if (!sameValue(v, now)) changed += (changed.empty() ? "" : "、") + columns[i].name + " " + now.toText() + " → " + v.toText();
            change.values.push_back(v);
        }
        if (changed.empty()) {
            *reason = "已有相同的记录";
            return RowVerdict::Same;
        }
        *reason = changed;
        // The reason is already set, so a skipped row still tells what differs.
        if (!updateExisting) return RowVerdict::Skip;
        if (change.key == 0) {
            *reason = "表中已有这一行，但它没有可以修改的行号";
            return RowVerdict::Refused;
        }
        // The first change sets the headings, in the order in which the loop above fills `values`
        // and `expected`.
        if (changes.rows.empty()) {
            changes.table = table;
            for (size_t i = keyCount; i < columns.size(); ++i) changes.columns.push_back(columns[i].name);
            for (size_t i = 0; i < keyCount; ++i) changes.checkColumns.push_back(columns[i].name);
        }
        changes.rows.push_back(std::move(change));
        return RowVerdict::Update;
    }

    // Stored numbers compare by value (the file may hold 2 as 2.0).
    static bool sameValue(const Value& a, const Value& b)
    {
        // Null reads as no number and so reaches the text comparison, where isNull() keeps a null
        // and an empty text apart.
        Decimal x, y;
        if (storedDecimal(a, &x) && storedDecimal(b, &y)) return x == y;
        return a.toText() == b.toText() && a.isNull() == b.isNull();
    }

    void add()
    {
        // Turns `values` into the snapshot's raw form: numbers and nulls in `cells`, text in
        // `texts`. The views point into `values`, which the next check() overwrites.
        cells.resize(columns.size());
        texts.resize(columns.size());
        for (size_t i = 0; i < columns.size(); ++i) {
            const FieldKind kind = rows->columns()[i].kind;
            const Value& v = values[i];
            texts[i] = {};
            cells[i] = v.isNull() ? Snapshot::rawNull(kind) : v.i;
            if (kind == FieldKind::Text && !v.isNull()) texts[i] = std::string_view(v.s.data(), v.s.size());
        }
        rows->appendRawRow(0, cells.data(), texts.data());
    }

    std::string table;
    bool records;             // 信息表
    std::string key;          // the price pair looked up
    const std::vector<ImportColumn>& columns;
    std::vector<bool> dates;  // by column: the date
    std::unique_ptr<Snapshot> rows;
    TableChanges changes;
    // `prices` is filled for 单价表 and 信息表, `employees` for 员工表; the others stay empty.
    std::unordered_map<std::string, Stored> prices, employees;
    std::unordered_map<std::string, int64_t> seen;  // key -> first row number
    std::set<std::string> closed;                    // the closed months (信息表)
    // Working space for the current row, kept between rows to save allocations.
    std::vector<Value> values;
    std::vector<int64_t> cells;
    std::vector<std::string_view> texts;
};

Importer::Importer(Store& store, const std::string& path, const std::string& table)
    : store_(store), path_(path), table_(table)
{
    // The table is tested before the file is opened, so a wrong table is reported whatever the
    // file is like.
    if (importColumns(table).empty()) throw DatabaseError("不能导入到表“" + table + "”");
    reader_ = openSheetFile(path);
    sheets_ = reader_->sheets();
    if (sheets_.empty()) throw DatabaseError("文件“" + path + "”中没有工作表或数据表");
    // Without a sheet of the table's name the first one is taken; if several bear it, the last
    // wins.
    int pick = 0;
    for (size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i] == table) pick = int(i);
    chooseSheet(pick);
}

Importer::~Importer() = default;

// The titles must be read before the matching, which compares them. Choices made with setMatch()
// are lost, even when the same sheet is chosen again.
void Importer::chooseSheet(int index)
{
    if (index < 0 || index >= int(sheets_.size())) throw DatabaseError("没有这个工作表");
    sheet_ = index;
    readTitles();
    matchByTitles();
}

void Importer::readTitles()
{
    // An earlier check belongs to the sheet read before, so its rows may no longer be written.
    checked_ = false;
    titles_.clear();
    reader_->openSheet(sheet_);
    SheetRow row;
    if (!reader_->nextRow(&row)) return;
    for (const SheetCell& c : row) titles_.emplace_back(trimmed(c.text));
}

void Importer::matchByTitles()
{
    const std::vector<ImportColumn>& cols = importColumns(table_);
    // Starts afresh with -1 for no match. `used` keeps one file column from serving two table
    // columns, and of two equal titles the first is taken.
    matches_.assign(cols.size(), -1);
    std::vector<bool> used(titles_.size(), false);
    // Exact names first, then the other words, so that a file with both
    // 数量 and 合格数量 reads 合格数量.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t c = 0; c < cols.size(); ++c) {
            if (matches_[c] >= 0) continue;
            // Pass 0 tries only titles[0], the column's own name; pass 1 tries the rest in list
            // order. With 数量 and 合格数量 in the file, pass 0 matches 合格数量 and pass 1 leaves that
            // column alone.
            for (size_t w = pass == 0 ? 0 : 1; w < (pass == 0 ? 1 : cols[c].titles.size()) && matches_[c] < 0; ++w) {
                const std::string want = titleKey(cols[c].titles[w]);
                for (size_t t = 0; t < titles_.size(); ++t) {
                    if (used[t] || titleKey(titles_[t]) != want) continue;
                    matches_[c] = int(t);
                    used[t] = true;
                    break;
                }
            }
        }
    }
}

// An unknown table column is ignored; an unknown file column means none. The same file column may
// be chosen twice here, which matchProblem() then reports.
void Importer::setMatch(int column, int fileColumn)
{
    if (column < 0 || column >= int(matches_.size())) return;
    matches_[column] = fileColumn >= 0 && fileColumn < int(titles_.size()) ? fileColumn : -1;
    checked_ = false;
}

std::string Importer::matchProblem() const
{
    if (titles_.empty()) return "工作表“" + sheets_[sheet_] + "”是空的，第一行应是列标题";
    const std::vector<ImportColumn>& cols = importColumns(table_);
    std::string missing;
    for (size_t c = 0; c < cols.size(); ++c)
        if (cols[c].required && matches_[c] < 0) missing += (missing.empty() ? "“" : "、“") + cols[c].name + "”";
    if (!missing.empty()) return "文件中找不到" + missing + "列，请为它选择文件中的列";
    // Compares the matches pairwise; unmatched columns are left out, as several may be -1 at once.
    for (size_t a = 0; a < matches_.size(); ++a)
        for (size_t b = a + 1; b < matches_.size(); ++b)
            if (matches_[a] >= 0 && matches_[a] == matches_[b])
                return "“" + cols[a].name + "”和“" + cols[b].name + "”选了同一列";
    return {};
}

void Importer::check(const ImportProgress& progress, size_t previewRows)
{
    // Cleared first, so that a check that throws or is cancelled halfway leaves nothing write()
    // would accept.
    checked_ = false;
    const std::string problem = matchProblem();
    if (!problem.empty()) throw DatabaseError(problem);
    counts_ = {};
    preview_.clear();
    refusals_.clear();
    // A new Checker reads the stored rows again and starts without rows or keys from an earlier
    // check.
    checker_ = std::make_unique<Checker>(store_, table_);
    reader_->openSheet(sheet_);
    SheetRow row;
    reader_->nextRow(&row);  // the titles
    std::vector<const SheetCell*> cells(matches_.size());
    const SheetCell empty;
    int64_t n = 0;
    while (reader_->nextRow(&row)) {
        // A row may be shorter than the titles; its missing cells and the unmatched columns point
        // to `empty`. The other pointers go into `row` and hold only until the next nextRow().
        for (size_t c = 0; c < matches_.size(); ++c)
            cells[c] = matches_[c] >= 0 && size_t(matches_[c]) < row.size() ? &row[size_t(matches_[c])] : &empty;
        CheckedRow out;
        out.number = reader_->rowNumber();
        out.verdict = checker_->check(out.number, cells, updateExisting_, &out.reason);
        switch (out.verdict) {
        case RowVerdict::Add: ++counts_.add; break;
        case RowVerdict::Update: ++counts_.update; break;
        case RowVerdict::Same: ++counts_.same; break;
        case RowVerdict::Skip: ++counts_.skip; break;
        case RowVerdict::Refused: ++counts_.refused; break;
        }
        // Cells are copied only for rows to be shown, so a large file does not stay in memory
        // whole. A refused row may go to both lists, hence the copy before the move.
        const bool keep = preview_.size() < previewRows || out.verdict == RowVerdict::Refused;
        if (keep) {
            for (const SheetCell& c : row) out.cells.push_back(c.text);
            if (out.verdict == RowVerdict::Refused) refusals_.push_back(out);
            if (preview_.size() < previewRows) preview_.push_back(std::move(out));
        }
        // `progress` is asked once in 1024 rows. The counter `n` moves only when there is a
        // `progress` to ask.
        if (progress && ++n % 1024 == 0 && !progress(reader_->progress()))
            throw CancelledError("已取消检查，没有写入任何内容");
    }
    checked_ = true;
}

// The rows carry all the cells of the file, matched or not, so the refused rows can be corrected
// and imported again under their titles.
std::string Importer::refusalsCsv() const
{
    std::string out = "\xEF\xBB\xBF行号,原因";
    for (const std::string& t : titles_) out += "," + csvField(t);
    out += "\r\n";
    for (const CheckedRow& r : refusals_) {
        out += std::to_string(r.number) + "," + csvField(r.reason);
        for (const std::string& c : r.cells) out += "," + csvField(c);
        out += "\r\n";
    }
    return out;
}

ImportCounts Importer::write(bool acceptRefusals, const ImportProgress& progress)
{
    if (!checked_ || !checker_) throw DatabaseError("导入前请先检查文件");
    if (counts_.refused > 0 && !acceptRefusals)
        throw DatabaseError("有 " + std::to_string(counts_.refused) + " 行被拒绝，没有写入任何内容");
    ImportCounts done;
    done.add = counts_.add;
    done.update = counts_.update;
    // With nothing to write the store is not called, and `total` below cannot be 0.
    if (done.good() == 0) return done;
    // Names the snapshot's columns one to one. `adds.rows` points into checker_, which must stay
    // alive until appendRows() returns.
    TableRows adds;
    adds.table = table_;
    for (int i = 0; i < checker_->rows->columnCount(); ++i) {
        adds.columns.push_back(checker_->rows->columns()[size_t(i)].name);
        adds.fields.push_back(i);
    }
    adds.rows = checker_->rows.get();
    std::vector<TableChanges> changes;
    if (!checker_->changes.rows.empty()) changes.push_back(checker_->changes);
    const double total = double(done.good());
    WriteProgress told;
    if (progress) told = [&](int64_t written) { return progress(double(written) / total); };
    // New rows and changes go in the same call, so that they stand or fall together. If it throws,
    // checked_ stays set and write() can be called again without a new check.
    store_.appendRows({adds}, changes, told);
    checked_ = false;  // the stored rows have changed: a second write needs a new check
    return done;
}

}  // namespace qu
