/*
 * Moves the wage tables and the change history from one store to another and compares counts and
 * money sums afterwards. readTable queries a whole table and maps schema columns to result
 * columns; totalsOf sums through that map, and the copy hands the same snapshot and map to
 * appendRows. The copy gathers source totals and batches table by table, writes them in one call,
 * then has wageTotals read the target afresh. Both lists of totals follow the order of
 * schema::tables(), so they are compared by index.
 */
#include "data/db_copy.h"

#include "data/schema.h"

namespace qu {

namespace {

bool isMoney(const schema::ColumnDef& c) { return std::string(c.type).rfind("DECIMAL", 0) == 0; }

// Every row of `table` as the store returns it, after checking that the
// table has the columns of the wage database; `fields` gets the result
// column of each of them.
std::unique_ptr<Snapshot> readTable(Store& store, const schema::TableDef& t, std::vector<int>* fields)
{
    const std::vector<TableColumn> have = store.tableColumns(t.name);
    if (have.empty()) throw DatabaseError(std::string("缺少表“") + t.name + "”");
    auto snap = store.query(store.dialect().allRows(t.name), {});
    fields->clear();
    // fields[i] is the result column of t.columns[i], whatever order the table itself has. Columns
    // the schema does not name are passed over, so they are not copied either.
    for (const schema::ColumnDef& c : t.columns) {
        const int f = snap->columnIndex(c.name);
        if (f < 0) throw DatabaseError(std::string("表“") + t.name + "”中缺少列“" + c.name + "”");
        fields->push_back(f);
    }
    return snap;
}

TableTotals totalsOf(const schema::TableDef& t, const Snapshot& snap, const std::vector<int>& fields)
{
    TableTotals out;
    out.table = t.name;
    out.rows = int64_t(snap.rowCount());
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (!isMoney(t.columns[i])) continue;
        const int f = fields[i];
        __int128 sum = 0;  // in units of the money columns' scale
        for (size_t r = 0; r < snap.rowCount(); ++r) {
            // A null adds nothing and does not count as unreadable.
            if (snap.isNull(r, f)) continue;
            int64_t u;
            int scale;
            if (snap.units(r, f, &u, &scale) && scale <= schema::kDecimalScale) {
                // Brings the cell to the common scale: were kDecimalScale 4, 345 units at scale 1
                // (34.5) would become 345000.
                __int128 v = u;
                for (; scale < schema::kDecimalScale; ++scale) v *= 10;
                sum += v;
                continue;
            }
            const auto d = Decimal::parse(snap.text(r, f));
            // The rounded value must equal the cell's own, so that no digit is lost unnoticed: at
            // scale 4, 1.23456 would round to 1.2346 and is counted as unreadable instead.
            if (d && d->toUnits(schema::kDecimalScale, &u) && d->rounded(schema::kDecimalScale) == d)
                sum += u;
            else
                ++out.unreadable;
        }
        out.money.emplace_back(t.columns[i].name, unitsToPlain(sum, schema::kDecimalScale));
    }
    return out;
}

// A table a later format brought, which a database of an older format
// lacks: it holds no rows.
bool absentLater(Store& store, const schema::TableDef& t)
{
    return t.since > 1 && store.tableColumns(t.name).empty();
}

// The "0" must match what unitsToPlain gives for a zero sum, since a table absent from the source
// is later compared with the empty one in the target.
TableTotals noRows(const schema::TableDef& t)
{
    TableTotals out;
    out.table = t.name;
    for (const schema::ColumnDef& c : t.columns)
        if (isMoney(c)) out.money.emplace_back(c.name, "0");
    return out;
}

}  // namespace

WageTotals wageTotals(Store& store)
{
    WageTotals out;
    std::vector<int> fields;
    for (const schema::TableDef& t : schema::tables()) {
        if (absentLater(store, t)) {
            out.push_back(noRows(t));
            continue;
        }
        auto snap = readTable(store, t, &fields);
        out.push_back(totalsOf(t, *snap, fields));
    }
    return out;
}

WageTotals copyWageTables(Store& from, Store& to)
{
    const WholeCells whole;  // a copy holds every cell as it is
    std::vector<std::unique_ptr<Snapshot>> snaps;
    std::vector<TableRows> batches;
    WageTotals before;
    // A target of an older format gets the tables it lacks first.
    for (const schema::TableDef& t : schema::tables())
        if (absentLater(to, t)) {
            // Has to come before the loop below, where readTable throws for a table the target
            // lacks.
            to.startWriting();
            break;
        }
    for (const schema::TableDef& t : schema::tables()) {
        std::vector<int> fields;
        auto target = readTable(to, t, &fields);
        // Checked for every table before appendRows runs, so a refusal leaves no row written.
        if (target->rowCount() != 0)
            throw DatabaseError(std::string("目标数据库的表“") + t.name + "”不是空的（" +
                                std::to_string(target->rowCount()) + " 行），不会写入");
        if (absentLater(from, t)) {
            before.push_back(noRows(t));
            continue;
        }
        // Refills fields, which held the target's column positions until here, with the source's.
        snaps.push_back(readTable(from, t, &fields));
        before.push_back(totalsOf(t, *snaps.back(), fields));
        TableRows b;
        b.table = t.name;
        for (const schema::ColumnDef& c : t.columns) b.columns.push_back(c.name);
        // A plain pointer: snaps owns the snapshot and must keep it until appendRows has returned.
        b.rows = snaps.back().get();
        b.fields = fields;
        b.keys = true;
        batches.push_back(std::move(b));
    }
    // The change history goes with the data, each row under its own
    // sequence number; the records keep their keys, which it names.
    const schema::TableDef& h = schema::historyTable();
    size_t historyRows = 0;
    if (!from.tableColumns(h.name).empty()) {
        // A target of an older format gets the history table first.
        if (to.tableColumns(h.name).empty()) to.startWriting();
        std::vector<int> fields;
        auto target = readTable(to, h, &fields);
        if (target->rowCount() != 0)
            throw DatabaseError(std::string("目标数据库的表“") + h.name + "”不是空的（" +
                                std::to_string(target->rowCount()) + " 行），不会写入");
        snaps.push_back(readTable(from, h, &fields));
        historyRows = snaps.back()->rowCount();
        TableRows b;
        b.table = h.name;
        for (const schema::ColumnDef& c : h.columns) b.columns.push_back(c.name);
        b.rows = snaps.back().get();
        b.fields = fields;
        b.keys = true;
        batches.push_back(std::move(b));
    }
    to.appendRows(batches);
    snaps.clear();
    const WageTotals after = wageTotals(to);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        throw DatabaseError("复制后核对不符：源 " + describeTotals({before[i]}) + "；目标 " +
                            describeTotals({after[i]}));
    }
    // The history is not part of before, so its row count is compared separately.
    if (historyRows) {
        std::vector<int> fields;
        const size_t copied = readTable(to, h, &fields)->rowCount();
        if (copied != historyRows)
            throw DatabaseError("复制后核对不符：源的修改记录 " + std::to_string(historyRows) + " 行，目标 " +
                                std::to_string(copied) + " 行");
    }
    return after;
}

// One table with 12 rows and a 单价 total of 34.5 gives "单价表 12 行，单价合计 34.5"; unreadable cells are
// mentioned only when there are some.
std::string describeTotals(const WageTotals& totals)
{
    std::string out;
    for (const TableTotals& t : totals) {
        if (!out.empty()) out += "，";
        out += t.table + " " + std::to_string(t.rows) + " 行";
        for (const auto& m : t.money) out += "，" + m.first + "合计 " + m.second;
        if (t.unreadable) out += "，" + std::to_string(t.unreadable) + " 个金额格不是数字";
    }
    return out;
}

}  // namespace qu
