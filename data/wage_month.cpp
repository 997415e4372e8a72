#include "data/wage_month.h"

#include <algorithm>
#include <map>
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
        if (byKey.emplace(key, slips.size()).second)
            slips.push_back({summary.text(r, sumYm), summary.text(r, sumName), {}, Decimal(), Decimal()});
    }

    const auto [lower, upper] = beginsWithRange(queriedYearMonth);
    const auto records = store.query(store.dialect().monthRecords, {Value::text(lower), Value::text(upper)});
    const int ym = requireColumn(*records, "年月");
    const int name = requireColumn(*records, "姓名");
    const int date = requireColumn(*records, "日期");
    const int model = requireColumn(*records, "型号");
    const int process = requireColumn(*records, "工序");
    const int quantity = requireColumn(*records, "合格数量");
    const int price = requireColumn(*records, "单价");
    const int amount = requireColumn(*records, "金额");
    for (size_t r = 0; r < records->rowCount(); ++r) {
        const auto it = byKey.find({keyPart(*records, r, ym), keyPart(*records, r, name)});
        if (it == byKey.end()) continue;  // saved after the summary was queried
        WageSlip& slip = slips[it->second];
        SlipRecord rec{records->text(r, date), records->text(r, model), records->text(r, process),
                       records->text(r, quantity), records->text(r, price), decimalCell(*records, r, amount)};
        slip.quantityTotal = add(slip.quantityTotal, decimalCell(*records, r, quantity));
        slip.amountTotal = add(slip.amountTotal, rec.amount);
        slip.records.push_back(std::move(rec));
    }
    return slips;
}

std::vector<WageSlip> monthWageSlips(Store& store, const std::string& yearMonth)
{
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
    if (places >= 3) return plain;
    // Fewer than three decimals: padding with zeros is exact.
    return value.toFixed(3).value_or(plain);
}

}  // namespace qu
