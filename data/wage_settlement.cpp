/*
 * Settles a month's wages and guards closed months against changes. monthSettlement reads the
 * rounding setting and the closing state, gathers piece totals and adjustments per worker name,
 * then derives net, paid and rounding amounts and a total row, which settlementSnapshot turns into
 * a table. The closing checks take the month from the text of a 日期 value and throw
 * ClosedMonthError when that month is closed; they write nothing themselves, so they have to run
 * before the write they guard. The tables for settings, closings and adjustments may be absent,
 * which counts as default rounding, open months and no adjustments.
 */
#include "data/wage_settlement.h"

#include <QDateTime>
#include <QSysInfo>
#include <QString>
#include <map>

#include "data/dialect.h"
#include "data/schema.h"
#include "data/snapshot.h"
#include "data/store.h"
#include "data/wage_month.h"

namespace qu {

namespace {

constexpr const char* kRoundingSetting = "实发取整";

bool hasTable(Store& store, const char* table) { return !store.tableColumns(table).empty(); }

Decimal sum(const Decimal& a, const Decimal& b, bool negate = false)
{
    // Subtraction is adding b times -1; an empty result from either step becomes an error instead
    // of a wrong sum.
    std::optional<Decimal> r = negate ? b.times(Decimal::fromInt(-1)) : std::optional<Decimal>(b);
    if (r) r = a.plus(*r);
    if (!r) throw DatabaseError("合计数太大。");
    return *r;
}

std::string now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(); }

}  // namespace

const char* roundingName(PayRounding r)
{
    switch (r) {
    case PayRounding::Jiao: return "角";
    case PayRounding::Yuan: return "元";
    case PayRounding::Fen: break;
    }
    return "分";
}

int roundingPlaces(PayRounding r) { return r == PayRounding::Fen ? 2 : r == PayRounding::Jiao ? 1 : 0; }

bool roundingFromName(const std::string& name, PayRounding* out)
{
    for (PayRounding r : {PayRounding::Fen, PayRounding::Jiao, PayRounding::Yuan}) {
        if (name == roundingName(r)) {
            *out = r;
            return true;
        }
    }
    return false;
}

PayRounding payRounding(Store& store)
{
    if (!hasTable(store, schema::kSettings)) return PayRounding::Fen;
    const auto rows = store.query("select 值 from 设置 where 名称 = ?", {Value::text(kRoundingSetting)});
    PayRounding r = PayRounding::Fen;
    if (rows->rowCount() == 0) return r;
    // Should the name occur more than once, the last row returned counts.
    const std::string value = rows->text(rows->rowCount() - 1, 0);
    if (!roundingFromName(value, &r))
        throw DatabaseError(std::string("设置“") + kRoundingSetting + "”的值“" + value + "”不是 分、角 或 元");
    return r;
}

void setPayRounding(Store& store, PayRounding rounding)
{
    // The delete comes first so that the insert replaces the old value, however many rows held it;
    // on its own the insert would add a further row of the same name.
    store.writeTogether({{"delete from 设置 where 名称 = ?", {Value::text(kRoundingSetting)}},
                         {"insert into 设置 (名称, 值) values (?, ?)",
                          {Value::text(kRoundingSetting), Value::text(roundingName(rounding))}}});
}

// 2024-05-17 gives 2024-05. The check covers the digits and both hyphens, not whether the month
// lies in 01 to 12 nor what follows the second hyphen; null and other forms give an empty string.
std::string monthOfDate(const Value& date)
{
    if (date.type != Value::Type::Text || date.s.size() < 8) return {};
    const std::string& d = date.s;
    for (int i : {0, 1, 2, 3, 5, 6})
        if (d[size_t(i)] < '0' || d[size_t(i)] > '9') return {};
    if (d[4] != '-' || d[7] != '-') return {};
    return d.substr(0, 7);
}

std::pair<std::string, std::string> monthDateRange(const std::string& yearMonth)
{
    return beginsWithRange(yearMonth + "-");
}

MonthClosing monthClosing(Store& store, const std::string& yearMonth)
{
    MonthClosing c;
    if (!hasTable(store, schema::kClosedMonths)) return c;
    const auto rows = store.query("select 结账时间, 结账人 from 结账月份 where 年月 = ?", {Value::text(yearMonth)});
    if (rows->rowCount() == 0) return c;
    c.closed = true;
    c.when = rows->text(0, 0);
    c.who = rows->text(0, 1);
    return c;
}

std::set<std::string> closedMonths(Store& store)
{
    std::set<std::string> out;
    if (!hasTable(store, schema::kClosedMonths)) return out;
    const auto rows = store.query("select 年月 from 结账月份", {});
    for (size_t r = 0; r < rows->rowCount(); ++r) out.insert(rows->text(r, 0));
    return out;
}

std::string closedMonthMessage(const std::string& yearMonth)
{
    return yearMonth + " 已结账，该月的计件记录和工资调整不能添加、修改或删除（要改动请先取消结账）。";
}

bool datedByMonth(const std::string& table) { return table == "信息表" || table == schema::kAdjustments; }

// Collects the date about to be written and, for an existing row (key above 0), the date it has
// now. Both must lie in open months: otherwise a record could be moved out of a closed month, or
// into one, by changing its date. Tables not dated by month pass at once.
void requireOpenMonth(Store& store, const std::string& table, int64_t key, const std::vector<std::string>& columns,
                      const std::vector<Value>& values)
{
    if (!datedByMonth(table)) return;
    std::vector<Value> dates;
    for (size_t i = 0; i < columns.size() && i < values.size(); ++i)
        if (columns[i] == "日期") dates.push_back(values[i]);
    if (key > 0) {
        const auto stored = store.readRow(table, key);
        const int date = stored->columnIndex("日期");
        if (stored->rowCount() == 1 && date >= 0) dates.push_back(stored->stored(0, date));
    }
    std::string checked;
    for (const Value& date : dates) {
        const std::string month = monthOfDate(date);
        // A date without a readable month belongs to none and passes; when the old and new dates
        // share a month, the second lookup is saved.
        if (month.empty() || month == checked) continue;
        if (monthClosing(store, month).closed) throw ClosedMonthError(closedMonthMessage(month));
        checked = month;
    }
}

// Works on a set of closed months read beforehand, so many rows need no query each. Entries with
// keys set are skipped here, and fields[i] is the snapshot column that feeds columns[i].
void requireOpenMonths(const std::set<std::string>& closed, const std::vector<TableRows>& tables)
{
    if (closed.empty()) return;
    for (const TableRows& t : tables) {
        if (t.keys || !datedByMonth(t.table)) continue;
        for (size_t i = 0; i < t.columns.size() && i < t.fields.size(); ++i) {
            if (t.columns[i] != "日期") continue;
            for (size_t r = 0; r < t.rows->rowCount(); ++r) {
                const std::string month = monthOfDate(t.rows->value(r, t.fields[i]));
                if (closed.count(month)) throw ClosedMonthError(closedMonthMessage(month));
            }
        }
    }
}

void closeMonth(Store& store, const std::string& yearMonth, const std::string& who)
{
    store.setMonthClosed(yearMonth, true, now(), who);
}

void reopenMonth(Store& store, const std::string& yearMonth, const std::string& who)
{
    store.setMonthClosed(yearMonth, false, now(), who);
}

// USERNAME is tried before USER, and a question mark stands in when both are empty; the result
// looks like clerk@pc1.
std::string currentOperator()
{
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty()) user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = QStringLiteral("?");
    return (user + QStringLiteral("@") + QSysInfo::machineHostName()).toStdString();
}

Settlement monthSettlement(Store& store, const std::string& yearMonth)
{
    Settlement out;
    out.yearMonth = yearMonth;
    out.rounding = payRounding(store);
    out.closing = monthClosing(store, yearMonth);
    const auto [lower, upper] = monthDateRange(yearMonth);
    const std::vector<Value> range = {Value::text(lower), Value::text(upper)};

    std::map<std::string, SettlementRow> byName;  // names compared by their bytes, as the summary orders them
    // Creates the row on first use, so a worker with adjustments but no piece records is settled
    // too. References into a std::map stay valid as other names are added.
    const auto rowOf = [&](const std::string& name) -> SettlementRow& {
        SettlementRow& r = byName[name];
        r.name = name;
        return r;
    };
    const auto pieces = store.query(store.dialect().monthSummary, range);
    const int pieceName = pieces->columnIndex("姓名");
    const int pieceTotal = pieces->columnIndex("总金额");
    for (size_t r = 0; r < pieces->rowCount(); ++r) {
        SettlementRow& row = rowOf(pieces->text(r, pieceName));
        row.piece = sum(row.piece, decimalCell(*pieces, r, pieceTotal));
    }
    if (hasTable(store, schema::kAdjustments)) {
        const auto adjustments = store.query(store.dialect().monthAdjustments, range);
        const int name = adjustments->columnIndex("姓名");
        const int kind = adjustments->columnIndex("类别");
        const int amount = adjustments->columnIndex("金额");
        if (name < 0 || kind < 0 || amount < 0) throw DatabaseError("表“工资调整”缺少列。");
        for (size_t r = 0; r < adjustments->rowCount(); ++r) {
            SettlementRow& row = rowOf(adjustments->text(r, name));
            const Decimal a = decimalCell(*adjustments, r, amount);
            const std::string k = adjustments->text(r, kind);
            if (k == "补贴") row.allowance = sum(row.allowance, a);
            else if (k == "奖金") row.bonus = sum(row.bonus, a);
            else if (k == "借支") row.advance = sum(row.advance, a);
            else if (k == "扣款") row.deduction = sum(row.deduction, a);
            else throw DatabaseError("工资调整的类别“" + k + "”不是 补贴、奖金、借支、扣款 之一。");
        }
    }
    out.total.name = "合计";
    for (auto& [name, row] : byName) {
        // Piece 3000, allowance 100, bonus 50, advance 200 and deduction 30 give a net of 2920:
        // the last two are summed as entered and subtracted here.
        row.net = sum(sum(sum(sum(row.piece, row.allowance), row.bonus), row.advance, true), row.deduction, true);
        const auto paid = row.net.rounded(roundingPlaces(out.rounding));
        if (!paid) throw DatabaseError("实发数太大。");
        row.paid = *paid;
        // Paid minus net: a net of 10.4 paid as 10 gives -0.4, so net plus rounding is exactly the
        // amount paid.
        row.rounding = sum(row.paid, row.net, true);
        // The total adds up the rows' own rounded amounts and is not rounded again: two nets of
        // 10.4 paid as 10 each total 20, whereas rounding 20.8 would give 21.
        SettlementRow& t = out.total;
        t.piece = sum(t.piece, row.piece);
        t.allowance = sum(t.allowance, row.allowance);
        t.bonus = sum(t.bonus, row.bonus);
        t.advance = sum(t.advance, row.advance);
        t.deduction = sum(t.deduction, row.deduction);
        t.net = sum(t.net, row.net);
        t.rounding = sum(t.rounding, row.rounding);
        t.paid = sum(t.paid, row.paid);
        out.rows.push_back(row);
    }
    return out;
}

std::unique_ptr<Snapshot> settlementSnapshot(const Settlement& settlement)
{
    std::vector<ColumnInfo> columns;
    columns.push_back({"姓名", FieldKind::Text, 0, 0, "", ""});
    for (const char* c : {"计件工资", "补贴", "奖金", "借支", "扣款", "应发", "舍入", "实发"})
        columns.push_back({c, FieldKind::Decimal, schema::kDecimalScale, 0, "", ""});
    auto snap = std::make_unique<Snapshot>(std::move(columns));
    const auto add = [&](const SettlementRow& r) {
        const size_t row = snap->appendRow(0);
        snap->set(row, 0, Value::text(r.name));
        int c = 1;
        // The order here must match the column names above, since c just counts upward from 1.
        for (const Decimal* d : {&r.piece, &r.allowance, &r.bonus, &r.advance, &r.deduction, &r.net, &r.rounding, &r.paid}) {
            int64_t units = 0;
            if (!d->toUnits(schema::kDecimalScale, &units)) throw DatabaseError("金额太大。");
            snap->set(row, c++, Value::decimal(units, schema::kDecimalScale));
        }
    };
    for (const SettlementRow& r : settlement.rows) add(r);
    add(settlement.total);
    return snap;
}

}  // namespace qu
