/*
 * Builds wage slips from a month's summary and its piece records, in exact decimals throughout. A
 * slip is first made for each distinct month and name in the summary; the records of the same date
 * range are then read, matched to a slip by that key, and added both to its group of model, step
 * and price and to its totals. Missing columns, cells that hold no number and sums that overflow
 * end in a DatabaseError, so no partial list is returned.
 */
#include "data/wage_month.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "data/dialect.h"
#include "data/snapshot.h"
#include "data/store.h"
#include "data/value.h"

namespace qu {

namespace {

int requireColumn(const Snapshot& s, const char* name)
{
    const int c = s.columnIndex(name);
    if (c < 0) throw DatabaseError(std::string("结果中没有字段 ") + name + "。");
    return c;
}

}  // namespace

// Floating-point cells go through their text of at most 15 digits, so a binary 0.1 becomes exactly
// 0.1 and its tiny binary error does not enter the sums.
Decimal decimalCell(const Snapshot& s, size_t row, int col)
{
    const Value v = s.value(row, col);
    switch (v.type) {
    case Value::Type::Null:
        return Decimal();
    case Value::Type::Integer:
    case Value::Type::Decimal:
        return v.toDecimal();
    case Value::Type::Float:
    case Value::Type::Text:
        if (auto d = Decimal::parse(v.toText())) return *d;
        break;
    }
    throw DatabaseError("“" + v.toText() + "”不是数字。");
}

namespace {

Decimal add(const Decimal& a, const Decimal& b)
{
    const auto sum = a.plus(b);
    if (!sum) throw DatabaseError("合计数太大。");
    return *sum;
}

// Group key of a year-month or name cell: null apart from every text.
std::string keyPart(const Snapshot& s, size_t row, int col)
{
    // The prefix keeps a null name (N) apart from an empty one (V) and from a worker stored as N
    // (VN).
    return s.isNull(row, col) ? std::string("N") : "V" + s.text(row, col);
}

}  // namespace

std::vector<std::string> summaryMonths(const Snapshot& summary)
{
    const int ym = requireColumn(summary, "年月");
    std::vector<std::string> months;
    for (size_t r = 0; r < summary.rowCount(); ++r) {
        if (summary.isNull(r, ym)) continue;
        const std::string m = summary.text(r, ym);
        if (std::find(months.begin(), months.end(), m) == months.end()) months.push_back(m);
    }
    return months;
}

std::vector<WageSlip> wageSlips(Store& store, const Snapshot& summary, const std::string& queriedYearMonth)
{
    const int sumYm = requireColumn(summary, "年月");
    const int sumName = requireColumn(summary, "姓名");
    std::vector<WageSlip> slips;
    std::map<std::pair<std::string, std::string>, size_t> byKey;
    for (size_t r = 0; r < summary.rowCount(); ++r) {
        const auto key = std::make_pair(keyPart(summary, r, sumYm), keyPart(summary, r, sumName));
        // The index is taken before the slip is pushed, so it is the place the slip will get; a
        // repeated key adds no slip.
        if (byKey.emplace(key, slips.size()).second) {
            WageSlip slip;
            slip.yearMonth = summary.text(r, sumYm);
            slip.name = summary.text(r, sumName);
            slips.push_back(std::move(slip));
        }
    }

    const auto [lower, upper] = beginsWithRange(queriedYearMonth);
    const auto records = store.query(store.dialect().monthRecords, {Value::text(lower), Value::text(upper)});
    const int ym = requireColumn(*records, "年月");
    const int name = requireColumn(*records, "姓名");
    const int model = requireColumn(*records, "型号");
    const int process = requireColumn(*records, "工序");
    const int quantity = requireColumn(*records, "合格数量");
    const int price = requireColumn(*records, "单价");
    const int amount = requireColumn(*records, "金额");
    // Per slip, its group of each model, step and price.
    std::vector<std::map<std::tuple<std::string, std::string, std::string>, size_t>> groupOf(slips.size());
    for (size_t r = 0; r < records->rowCount(); ++r) {
        const auto it = byKey.find({keyPart(*records, r, ym), keyPart(*records, r, name)});
        if (it == byKey.end()) continue;  // saved after the summary was queried
        WageSlip& slip = slips[it->second];
        auto key = std::make_tuple(records->text(r, model), records->text(r, process), records->text(r, price));
        // The price is compared as text, so 0.5 and 0.6 give two groups. The map holds an index,
        // not a pointer, because the vector may move its groups as it grows.
        const auto [g, added] = groupOf[it->second].emplace(key, slip.groups.size());
        if (added) {
            SlipGroup group;
            std::tie(group.model, group.process, group.price) = std::move(key);
            slip.groups.push_back(std::move(group));
        }
        SlipGroup& group = slip.groups[g->second];
        const Decimal q = decimalCell(*records, r, quantity), a = decimalCell(*records, r, amount);
        ++group.records;
        group.quantity = add(group.quantity, q);
        group.amount = add(group.amount, a);
        ++slip.recordCount;
        slip.quantityTotal = add(slip.quantityTotal, q);
        slip.amountTotal = add(slip.amountTotal, a);
    }
    // Sorting waits until the records are all added, since it makes the indexes in groupOf stale.
    // Price is left out of the comparison, and the stable sort keeps prices in record order.
    for (WageSlip& slip : slips)
        std::stable_sort(slip.groups.begin(), slip.groups.end(), [](const SlipGroup& a, const SlipGroup& b) {
            return std::tie(a.model, a.process) < std::tie(b.model, b.process);
        });
    return slips;
}

std::vector<WageSlip> monthWageSlips(Store& store, const std::string& yearMonth)
{
    // The same prefix, such as 2024-05-, bounds both the summary and the records, so both cover
    // the same dates.
    const std::string prefix = yearMonth + "-";
    const auto [lower, upper] = beginsWithRange(prefix);
    const auto summary = store.query(store.dialect().monthSummary, {Value::text(lower), Value::text(upper)});
    return wageSlips(store, *summary, prefix);
}

std::string moneyText(const Decimal& value)
{
    const std::string plain = value.toPlain();
    const size_t point = plain.find('.');
    const size_t places = point == std::string::npos ? 0 : plain.size() - point - 1;
    // 2.5 has one decimal and becomes 2.500, while 0.1234 is returned as it stands.
    if (places >= 3) return plain;
    // Fewer than three decimals: padding with zeros is exact.
    return value.toFixed(3).value_or(plain);
}

}  // namespace qu
