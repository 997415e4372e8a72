/*
 * Makes employees, price rows and piece records from a seeded generator and writes them to SQLite
 * through prepared INSERTs. The make functions only build lists; their names and prices go into a
 * PieceSource, from which fillPieceRecords spreads a given count over the date range, while
 * fillWorkdayRecords follows the employees day by day. The fill functions open a Transaction that
 * joins one already running, so createDatabaseFile can commit the schema and the rows of fillDemo
 * together. It builds the file under a temporary name and renames it only after the connection is
 * closed.
 */
#include "tools/demo_data.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "data/backup.h"
#include "data/decimal.h"
#include "data/dialect.h"
#include "data/schema.h"
#include "data/stored_number.h"

namespace qu::demo {

namespace {

// splitmix64: small, fast and the same on every platform and library
// (the standard distributions are not), so a seed always gives the same data.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1, n > 0
    int below(int n) { return int(next() % uint64_t(n)); }
    // lo .. hi inclusive
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // below(100) gives 0 to 99, so percent(0) never holds and percent(100) always does.
    bool percent(int p) { return below(100) < p; }
    template <typename T>
    const T& pick(const std::vector<T>& v) { return v[size_t(below(int(v.size())))]; }

private:
    // Moves on by a fixed step with each draw, so adding, dropping or reordering draws changes
    // what the later ones give for the same seed.
    uint64_t state_;
};

// Kept as text, so leading zeros survive.
std::string digits(Rng& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char('0' + rng.below(10)));
    return s;
}

std::string sqliteMessage(sqlite3* db, const char* what)
{
    std::string m = what;
    m += ": ";
    // SQLite leaves the handle null when it had no memory to allocate one.
    m += db ? sqlite3_errmsg(db) : "out of memory";
    return m;
}

void exec(sqlite3* db, const std::string& sql)
{
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases it; msg can be null, and then the
        // connection's own message is used.
        std::string m = msg ? msg : sqlite3_errmsg(db);
        sqlite3_free(msg);
        throw std::runtime_error(m + " (" + sql + ")");
    }
}

// A transaction of our own when the connection is in autocommit mode;
// otherwise the caller's transaction is used. Rolls back unless committed.
class Transaction {
public:
    // SQLite has no nested BEGIN. An inner Transaction therefore sees autocommit off, leaves own_
    // false and does nothing in commit() or the destructor; the outermost one decides for all the
    // rows.
    explicit Transaction(sqlite3* db) : db_(db), own_(sqlite3_get_autocommit(db) != 0)
    {
        if (own_) exec(db_, "BEGIN");
    }
    ~Transaction()
    {
        // The result is ignored because a destructor that runs during an exception must not throw.
        if (own_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        // If COMMIT fails, exec throws before done_ is set, and the destructor still rolls back.
        if (own_) exec(db_, "COMMIT");
        done_ = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    sqlite3* db_;
    bool own_;
    bool done_ = false;
};

// One prepared INSERT reused for every row. Texts are bound without a copy:
// they must live until the row's step() has run.
class Inserter {
public:
    // Table and column names go between double quotes without escaping, so they must be fixed
    // names that contain no quote. Two columns a and b give ("a", "b") VALUES (?, ?).
    Inserter(sqlite3* db, const std::string& table, const std::vector<const char*>& columns) : db_(db)
    {
        std::string sql = "INSERT INTO \"" + table + "\" (";
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) {
                sql += ", ";
                marks += ", ";
            }
            sql += '"';
            sql += columns[i];
            sql += '"';
            marks += '?';
        }
        sql += ") VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqliteMessage(db_, "prepare") + " (" + sql + ")");
    }
    ~Inserter() { sqlite3_finalize(stmt_); }
    Inserter(const Inserter&) = delete;
    Inserter& operator=(const Inserter&) = delete;

    // Column numbers start at 1, in the order given to the constructor. An empty string is stored
    // as empty text, not NULL, because data() is never null.
    void text(int column, const std::string& s)
    {
        sqlite3_bind_text(stmt_, column, s.data(), int(s.size()), SQLITE_STATIC);
    }
    void integer(int column, int64_t v) { sqlite3_bind_int64(stmt_, column, v); }
    // Money as the plain number any SQLite tool writes: whole as an integer,
    // otherwise the nearest double (which reads back as the same decimal).
    void money(int column, int64_t units)
    {
        StoredNumber n;
        if (!storedForm(units, schema::kDecimalScale, &n))
            throw std::runtime_error("amount too large to store exactly: " + unitsToPlain(units, schema::kDecimalScale));
        if (n.whole) sqlite3_bind_int64(stmt_, column, n.integer);
        else sqlite3_bind_double(stmt_, column, n.real);
    }
    // Resetting keeps the bindings. Every column must be bound again for the next row, or it would
    // repeat the old value, or read a text that is gone.
    void insert()
    {
        if (sqlite3_step(stmt_) != SQLITE_DONE) {
            // The message belongs to the connection and later calls can replace it, so it is
            // copied before the reset.
            const std::string m = sqliteMessage(db_, "insert");
            sqlite3_reset(stmt_);
            throw std::runtime_error(m);
        }
        sqlite3_reset(stmt_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

QDate parseDate(const std::string& text)
{
    const QDate d = QDate::fromString(QString::fromStdString(text), QStringLiteral("yyyy-MM-dd"));
    // fromString gives an invalid date both for a wrong format and for a day that does not exist,
    // such as 30 February.
    if (!d.isValid()) throw std::runtime_error("invalid date \"" + text + "\", expected yyyy-MM-dd");
    return d;
}

std::string dateText(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

// Monday to Saturday, as the workshops work.
std::vector<QDate> workingDays(const PieceSource& source)
{
    const QDate first = parseDate(source.firstDate), last = parseDate(source.lastDate);
    std::vector<QDate> days;
    // Both ends are included. A first date after the last one gives an empty list:
    // fillPieceRecords refuses it, fillWorkdayRecords writes nothing and returns 0.
    for (QDate d = first; d <= last; d = d.addDays(1))
        if (d.dayOfWeek() != Qt::Sunday || (source.lastDateIsWorkday && d == last)) days.push_back(d);
    return days;
}

void checkSource(const PieceSource& source)
{
    // Rng::pick takes a remainder by the size of its list, so an empty list has to be stopped
    // here, before any row is written.
    if (source.names.empty()) throw std::runtime_error("piece records need at least one employee name");
    if (source.prices.empty()) throw std::runtime_error("piece records need at least one price row");
}

const char* const kRemarks[] = {"返工", "补录", "加急", "夜班", "样衣", "外发回收"};

int64_t quantityFor(Rng& rng)
{
    // Counted in bundles of five most of the time.
    const int q = rng.between(20, 300);
    // 287 becomes 285 in the rounded case; 20 stays the lowest quantity either way.
    return rng.percent(70) ? std::max(20, q - q % 5) : q;
}

// ---- employees --------------------------------------------------------

// Common surnames appear more than once, as in any workshop.
const std::vector<const char*> kSurnames = {
    "王", "王", "王", "李", "李", "李", "张", "张", "张", "刘", "刘", "陈", "陈", "杨", "杨", "黄", "赵",
    "吴", "周", "徐", "孙", "马", "朱", "胡", "郭", "何", "林", "罗", "高", "郑", "梁", "谢", "宋", "唐",
    "许", "韩", "冯", "邓", "曹", "彭", "曾", "肖", "田", "董", "潘", "袁", "蔡", "蒋", "余", "杜"};

const std::vector<const char*> kGivenChars = {
    "伟", "芳", "娜", "秀", "英", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟",
    "涛", "明", "超", "兰", "霞", "平", "刚", "桂", "红", "玉", "华", "建", "国", "志", "文", "春",
    "梅", "燕", "海", "波", "琴", "云", "凤", "莲", "飞", "亮", "晓", "小", "金", "翠", "德", "永",
    "雪", "慧", "婷", "宇", "鹏", "辉", "林", "萍", "珍", "荣", "新", "利"};

struct Region {
    // Must be exactly six digits: makeIdCard adds eight for the birth date and three for the
    // sequence, and its sum reads 17 digits.
    const char* code;   // first six digits of the id-card number
    const char* place;  // province, city, county
};

const std::vector<Region> kRegions = {
    {"330304", "浙江省温州市瓯海区"}, {"330381", "浙江省瑞安市"},       {"410523", "河南省安阳市汤阴县"},
    {"411625", "河南省周口市郸城县"}, {"511321", "四川省南充市南部县"}, {"513030", "四川省达州市渠县"},
    {"362421", "江西省吉安市吉安县"}, {"430421", "湖南省衡阳市衡阳县"}, {"341221", "安徽省阜阳市临泉县"},
    {"522224", "贵州省铜仁市石阡县"}, {"452723", "广西壮族自治区河池市罗城县"}, {"421127", "湖北省黄冈市黄梅县"},
    {"350524", "福建省泉州市安溪县"}, {"372925", "山东省菏泽市单县"}};

const std::vector<const char*> kTowns = {"城关镇", "新华街道", "古岸头村", "李家庄", "大河乡", "东风村",
                                        "石桥镇", "黄土岭村", "白沙镇", "柳树湾", "马家坪村", "青山乡"};

const std::vector<const char*> kPhonePrefixes = {"130", "131", "132", "133", "135", "136", "137", "138", "139",
                                                 "150", "151", "152", "153", "158", "159", "177", "180", "186",
                                                 "187", "188", "189", "199"};

const std::vector<const char*> kEmployeeRemarks = {"组长", "质检员", "学徒", "临时工", "夜班", "住厂宿舍"};

std::string makeName(Rng& rng)
{
    std::string name = rng.pick(kSurnames);
    name += rng.pick(kGivenChars);
    // A given name has two characters in 65 of 100 cases, otherwise one.
    if (rng.percent(65)) name += rng.pick(kGivenChars);
    return name;
}

// Region, birth date, sequence and check character, as on an id card. The
// check character is deliberately the wrong one, so that no generated
// number can be a real person's.
std::string makeIdCard(Rng& rng, const Region& region)
{
    // Days stop at 28 so that the date is valid in every month.
    const QDate birth(rng.between(1966, 2004), rng.between(1, 12), rng.between(1, 28));
    std::string id = region.code;
    id += birth.toString(QStringLiteral("yyyyMMdd")).toStdString();
    id += digits(rng, 3);
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (id[size_t(i)] - '0') * weights[i];
    static const char checks[] = "10X98765432";
    // checks[sum % 11] would be the valid character. The added shift is 1 to 10, never a multiple
    // of 11, so that index is never hit: for a remainder of 3 the valid one is '9', and any of the
    // other ten can come out.
    id.push_back(checks[(sum + 1 + rng.below(10)) % 11]);
    return id;
}

std::string makeAddress(Rng& rng, const Region& region)
{
    if (rng.percent(15)) {
        char room[64];
        // Building, then floor and a two-digit room: building 2, floor 3, room 5 gives 2栋305室.
        std::snprintf(room, sizeof room, "%d栋%d%02d室", rng.between(1, 4), rng.between(1, 6), rng.between(1, 20));
        return std::string("本厂宿舍") + room;
    }
    std::string a = region.place;
    a += rng.pick(kTowns);
    a += std::to_string(rng.between(1, 180));
    a += "号";
    return a;
}

// ---- models and prices ------------------------------------------------

struct Step {
    const char* name;
    int minMilli, maxMilli;  // price range in thousandths of a yuan
    bool always;             // every model of the trade has it
};

struct Trade {
    // The order matters: makePrices keeps it in the price rows, and fillWorkdayRecords walks along
    // it to give an employee neighbouring steps.
    std::vector<Step> steps;  // in workshop order
    std::vector<const char*> models;
    const char* extraPrefix;  // for generated model codes beyond the list
};

const std::vector<Trade>& trades()
{
    // Built once and kept for the whole run, because makePrices holds pointers to the trades and
    // their steps.
    static const std::vector<Trade> t = {
        {{{"裁剪", 80, 250, true},
          {"缝制", 400, 1500, true},
          {"锁边", 100, 350, false},
          {"上领", 200, 600, false},
          {"上袖", 200, 600, false},
          {"钉扣", 50, 200, false},
          {"锁眼", 50, 150, false},
          {"整烫", 100, 400, true},
          {"剪线头", 30, 100, false},
          {"包装", 50, 150, true}},
         {"T恤-A01", "T恤-A02", "T恤-A15", "衬衫-B12", "衬衫-B30", "卫衣-C05", "卫衣-C08", "夹克-J07",
          "西裤-K203", "牛仔裤-N66", "连衣裙-L18", "半身裙-Q09", "童装-TZ11", "马甲-M21", "羽绒服-Y88",
          "POLO-P302"},
         "FZ-"},
        {{{"开料", 500, 3000, true},
          {"封边", 300, 1500, false},
          {"打孔", 200, 800, false},
          {"打磨", 500, 2500, true},
          {"贴皮", 800, 3000, false},
          {"喷漆", 1000, 6000, false},
          {"组装", 1500, 8000, true},
          {"包装", 300, 1200, true}},
         {"SF-108", "SF-215", "CZ-301", "YZ-215", "YZ-216", "YG-620", "CJ-402", "SG-507", "CTG-12"},
         "JJ-"},
        {{{"裁片", 200, 800, true},
          {"铲皮", 150, 600, false},
          {"车缝", 800, 3000, true},
          {"上拉链", 300, 900, false},
          {"装拉杆", 500, 1500, false},
          {"装轮", 400, 1200, false},
          {"封边", 200, 700, false},
          {"检验", 100, 300, false},
          {"包装", 150, 500, true}},
         {"XB-2033", "XB-2035", "LX-2401", "LX-2802", "SB-886", "SB-890", "QB-512", "DNB-15", "MB-360"},
         "XB-"},
        {{{"冲压", 30, 200, false},
          {"注塑", 50, 300, false},
          {"贴合", 80, 400, true},
          {"车缝", 150, 800, false},
          {"印花", 100, 500, false},
          {"质检", 30, 120, true},
          {"包装", 30, 150, true}},
         {"TX-905", "MJ-073", "CB-220", "SNH-31", "YS-118", "ZT-66"},
         "RY-"},
    };
    return t;
}

// ---- piece records ----------------------------------------------------

constexpr const char* kPieceColumns[] = {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"};

// Binds by position: the numbers in write() must follow the order of kPieceColumns.
class PieceWriter {
public:
    explicit PieceWriter(sqlite3* db)
        : ins_(db, "信息表", std::vector<const char*>(std::begin(kPieceColumns), std::end(kPieceColumns)))
    {
    }
    void write(const std::string& date, const std::string& name, const PriceRow& price, int64_t quantity,
               const std::string& remark)
    {
        ins_.text(1, date);
        ins_.text(2, name);
        ins_.text(3, price.model);
        ins_.text(4, price.step);
        ins_.integer(5, quantity);
        ins_.money(6, price.priceUnits);
        // The amount is computed from the same quantity and price as the row, already rounded to
        // three decimals by amountUnits.
        ins_.money(7, amountUnits(quantity, price.priceUnits));
        ins_.text(8, remark);
        ins_.insert();
    }

private:
    Inserter ins_;
};

std::vector<std::string> remarkTexts()
{
    return std::vector<std::string>(std::begin(kRemarks), std::end(kRemarks));
}

void removeFileSet(const QString& path)
{
    // The other three are the files SQLite may leave beside a database. Removing one that does not
    // exist just returns false, which is fine here.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

}  // namespace

std::vector<Employee> makeEmployees(int count, unsigned seed)
{
    // Each generator mixes its own constant into the seed, so employees, prices and records start
    // from different states for one seed.
    Rng rng(seed ^ 0xE11u);
    std::vector<Employee> out;
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        Employee e;
        // Names stay distinct, so that every employee has a monthly total of
        // their own; the list of names is large enough for a few hundred.
        do e.name = makeName(rng);
        while (!names.insert(e.name).second && names.size() < 20000);
        char number[16];
        // The number is padded to three digits and simply grows beyond them: QL001, QL030, QL1000.
        std::snprintf(number, sizeof number, "QL%03d", i + 1);
        e.number = number;
        // One region serves both the id card and the home address, so the two agree.
        const Region& region = rng.pick(kRegions);
        e.idCard = rng.percent(92) ? makeIdCard(rng, region) : std::string();
        e.phone = std::string(rng.pick(kPhonePrefixes)) + digits(rng, 8);
        e.address = rng.percent(90) ? makeAddress(rng, region) : std::string();
        e.remark = rng.percent(15) ? std::string(rng.pick(kEmployeeRemarks)) : std::string();
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<PriceRow> makePrices(int modelCount, unsigned seed)
{
    Rng rng(seed ^ 0x9121u);
    const auto& ts = trades();
    // The models of the lists, trade after trade, then generated codes.
    std::vector<std::pair<const Trade*, std::string>> models;
    // The lists hold 40 models, the first 16 of them garments, so a small modelCount gives models
    // of the first trade only.
    for (const Trade& t : ts)
        for (const char* m : t.models) models.emplace_back(&t, m);
    // Generated codes take the trades in turn while the number keeps rising: a modelCount of 42
    // adds FZ-3001 and JJ-3002.
    for (int extra = 0; int(models.size()) < modelCount; ++extra) {
        const Trade& t = ts[size_t(extra) % ts.size()];
        models.emplace_back(&t, t.extraPrefix + std::to_string(3001 + extra));
    }
    // A negative count gives an empty list.
    if (modelCount < int(models.size())) models.resize(size_t(std::max(0, modelCount)));

    std::vector<PriceRow> out;
    for (const auto& [trade, model] : models) {
        std::vector<const Step*> chosen;
        for (const Step& s : trade->steps)
            if (s.always || rng.percent(45)) chosen.push_back(&s);
        // At most seven steps: drop optional ones from the middle.
        while (chosen.size() > 7) {
            // The search starts after the first step, so that one stays. If all ten garment steps
            // were chosen, 锁边, 上领 and 上袖 go and seven remain.
            auto it = std::find_if(chosen.begin() + 1, chosen.end(), [](const Step* s) { return !s->always; });
            // With no optional step left the second one goes, so the loop ends even for a trade
            // with more than seven fixed steps.
            chosen.erase(it == chosen.end() ? chosen.begin() + 1 : it);
        }
        for (const Step* s : chosen) {
            int milli = rng.between(s->minMilli, s->maxMilli);
            if (rng.percent(80)) milli -= milli % 5;  // 0.350, 1.200, 0.125 ...
            // A range that starts below 5 could be rounded down to zero; such a price becomes
            // 0.005.
            if (milli <= 0) milli = 5;
            // Thousandths of a yuan become ten-thousandths: 0.350 is 350 here and 3500 in the row.
            // The rows of one model stay together, which fillWorkdayRecords relies on.
            out.push_back({model, s->name, int64_t(milli) * 10});
        }
    }
    return out;
}

std::vector<std::string> namesOf(const std::vector<Employee>& employees)
{
    std::vector<std::string> names;
    names.reserve(employees.size());
    for (const Employee& e : employees) names.push_back(e.name);
    return names;
}

// Three full years with 200 employees and 40 models. The names are those of makeEmployees(200,
// seed), so an employee table filled from that same call matches the records.
PieceSource largeSource(unsigned seed)
{
    PieceSource s;
    s.names = namesOf(makeEmployees(200, seed));
    s.prices = makePrices(40, seed);
    s.firstDate = "2022-01-01";
    s.lastDate = "2024-12-31";
    return s;
}

int64_t amountUnits(int64_t quantity, int64_t priceUnits)
{
    // Units of the product are 10^-kDecimalScale; three decimals keep every
    // `step`-th of them, the rest is rounded half away from zero.
    int64_t step = 1;
    for (int i = 3; i < schema::kDecimalScale; ++i) step *= 10;
    // The product must fit in 64 bits.
    const int64_t product = quantity * priceUnits;
    int64_t whole = product / step;
    const int64_t rest = product % step;
    // With a kDecimalScale of 4, step is 10: 7 pieces at 1235 units make 8645, whole is 864 and
    // rest 5, so the result is 8650. Division truncates toward zero, so a negative rest is
    // compared by its size and the correction goes away from zero, -8645 giving -8650.
    if (2 * (rest < 0 ? -rest : rest) >= step) whole += product < 0 ? -1 : 1;
    return whole * step;
}

void createSchema(sqlite3* db)
{
    Transaction tx(db);
    createWageSchema(db);
    tx.commit();
}

void fillEmployees(sqlite3* db, const std::vector<Employee>& employees)
{
    Transaction tx(db);
    // Declared after tx, so that when an exception leaves the function the statement is finalized
    // before the rollback.
    Inserter ins(db, "员工表", {"姓名", "工号", "身份证号", "电话号码", "住址", "备注"});
    for (const Employee& e : employees) {
        ins.text(1, e.name);
        ins.text(2, e.number);
        ins.text(3, e.idCard);
        ins.text(4, e.phone);
        ins.text(5, e.address);
        ins.text(6, e.remark);
        ins.insert();
    }
    tx.commit();
}

void fillPrices(sqlite3* db, const std::vector<PriceRow>& prices)
{
    Transaction tx(db);
    Inserter ins(db, "单价表", {"型号", "工序", "单价"});
    for (const PriceRow& p : prices) {
        ins.text(1, p.model);
        ins.text(2, p.step);
        ins.money(3, p.priceUnits);
        ins.insert();
    }
    tx.commit();
}

void fillPieceRecords(sqlite3* db, int64_t count, unsigned seed, const PieceSource& source)
{
    checkSource(source);
    std::vector<std::string> dates;
    for (const QDate& d : workingDays(source)) dates.push_back(dateText(d));
    if (dates.empty()) throw std::runtime_error("the date range holds no working day");
    const std::vector<std::string> remarks = remarkTexts();
    // A named empty string, since the insert binds texts by pointer and most rows have no remark.
    const std::string none;

    Rng rng(seed ^ 0x51ECEu);
    Transaction tx(db);
    PieceWriter out(db);
    const int64_t days = int64_t(dates.size());
    for (int64_t i = 0; i < count; ++i) {
        // Spreads the rows evenly and in date order. With 10 rows over 4 days the indexes are 0 0
        // 0 1 1 2 2 2 3 3; i stays below count, so the index stays below days.
        const std::string& date = dates[size_t(i * days / count)];
        const std::string& name = rng.pick(source.names);
        const PriceRow& price = rng.pick(source.prices);
        const int64_t quantity = quantityFor(rng);
        out.write(date, name, price, quantity, rng.below(30) == 0 ? rng.pick(remarks) : none);
    }
    tx.commit();
}

void fillPieceRecords(sqlite3* db, int64_t count, unsigned seed)
{
    fillPieceRecords(db, count, seed, largeSource(seed));
}

int64_t fillWorkdayRecords(sqlite3* db, const PieceSource& source, unsigned seed)
{
    checkSource(source);
    const std::vector<QDate> days = workingDays(source);
    const std::vector<std::string> remarks = remarkTexts();
    const std::string none;

    // The price rows of each model, in step order.
    std::vector<std::vector<const PriceRow*>> models;
    for (const PriceRow& p : source.prices) {
        // Only neighbouring rows are compared, so the rows of a model must stand together in
        // source.prices; a model that came back later would count as a second one.
        if (models.empty() || models.back().front()->model != p.model) models.emplace_back();
        models.back().push_back(&p);
    }

    Rng rng(seed ^ 0xDA11u);
    // Each employee works mostly in one position of the process chain.
    std::vector<int> position;
    // 0 to 7, whatever the number of steps; the remainder taken further down fits it to each
    // model.
    for (size_t e = 0; e < source.names.size(); ++e) position.push_back(rng.below(8));

    Transaction tx(db);
    PieceWriter out(db);
    int64_t written = 0;
    std::vector<int> active;  // models in production this week
    int week = -1;
    for (const QDate& day : days) {
        // Counts calendar weeks that begin on Monday. If the first day is a Wednesday, 2 is added:
        // the Sunday after it gives 6 / 7 = 0 and the Monday 7 / 7 = 1.
        const int thisWeek = int((day.toJulianDay() - days.front().toJulianDay() + days.front().dayOfWeek() - 1) / 7);
        if (thisWeek != week) {
            week = thisWeek;
            active.clear();
            // Never more than there are models, otherwise the search for distinct ones below would
            // not end.
            const int n = std::min<int>(int(models.size()), 4);
            while (int(active.size()) < n) {
                const int m = rng.below(int(models.size()));
                if (std::find(active.begin(), active.end(), m) == active.end()) active.push_back(m);
            }
        }
        const std::string date = dateText(day);
        for (size_t e = 0; e < source.names.size(); ++e) {
            if (rng.percent(4)) continue;  // day off
            // Neighbours in the list get different models and everyone moves on by one each week.
            // With four active models, employee 5 in week 2 takes active[3].
            int model = active[(e + size_t(week)) % active.size()];
            const int records = rng.between(2, 4);
            for (int j = 0; j < records; ++j) {
                if (j > 0 && rng.percent(20)) model = rng.pick(active);
                const auto& steps = models[size_t(model)];
                // Successive records go along the process chain and wrap round: position 6 on a
                // model with five steps gives the indexes 1, 2, 3, 4. After a change of model the
                // walk goes on at the same offset in the new one.
                const PriceRow& price = *steps[size_t(position[e] + j) % steps.size()];
                out.write(date, source.names[e], price, quantityFor(rng),
                          rng.below(30) == 0 ? rng.pick(remarks) : none);
                ++written;
            }
        }
    }
    tx.commit();
    return written;
}

// The price table and the records use the same price rows, and the records use the names just
// inserted, so every record has its employee and its price.
DemoSummary fillDemo(sqlite3* db, const std::string& today, unsigned seed)
{
    const QDate last = parseDate(today);
    // Three calendar months with the current one: any day in June starts the range on the first of
    // April.
    const QDate first = QDate(last.year(), last.month(), 1).addMonths(-2);
    const std::vector<Employee> employees = makeEmployees(30, seed);

    PieceSource source;
    source.names = namesOf(employees);
    source.prices = makePrices(40, seed);
    source.firstDate = dateText(first);
    // From the second day on the month already holds a workday: if the second is a Sunday, the
    // first was a Saturday.
    source.lastDate = today;
    // The current month always gets records, even when it began today on a Sunday.
    source.lastDateIsWorkday = last.day() == 1;

    DemoSummary summary;
    // The fill functions below join this transaction, so a failure in one of them leaves none of
    // the rows.
    Transaction tx(db);
    fillEmployees(db, employees);
    fillPrices(db, source.prices);
    summary.records = fillWorkdayRecords(db, source, seed);
    tx.commit();

    // Price rows repeat a model once per step, so the set counts each model once.
    std::set<std::string> models;
    for (const PriceRow& p : source.prices) models.insert(p.model);
    summary.employees = int(employees.size());
    summary.models = int(models.size());
    summary.priceRows = int(source.prices.size());
    summary.firstDate = source.firstDate;
    summary.lastDate = source.lastDate;
    return summary;
}

bool createDatabaseFile(const std::string& path, bool demo, std::string* error, bool* exists, DemoSummary* summary)
{
    // Every refusal ends here; error and exists may be null.
    const auto fail = [&](const QString& message, bool existed = false) {
        if (error) *error = message.toStdString();
        if (exists) *exists = existed;
        return false;
    };
    const QFileInfo target(QString::fromStdString(path));
    const QString shown = QDir::toNativeSeparators(target.absoluteFilePath());
    // exists() follows links and is false for one that points nowhere, so links are asked about
    // separately.
    if (target.exists() || target.isSymLink())
        return fail(QStringLiteral("数据库文件已存在，不会覆盖：%1 (file exists, not overwritten)").arg(shown), true);

    const QString folder = target.absolutePath();
    // Remembered so that a later failure removes the folder only if this call made it.
    const bool madeFolder = !QFileInfo(folder).isDir();
    if (madeFolder && !QDir().mkpath(folder))
        return fail(QStringLiteral("无法建立文件夹：%1 (cannot create folder)").arg(QDir::toNativeSeparators(folder)));

    // Built under a name of our own and moved into place when complete: the
    // program never sees a half-made file, and a failure leaves nothing.
    const QString temp = target.absoluteFilePath() + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    // Clears what an earlier process with the same id may have left.
    removeFileSet(temp);

    sqlite3* db = nullptr;
    QString problem;
    DemoSummary filled;
    // SQLite takes the file name as UTF-8 on every platform, unlike the local 8-bit encoding.
    if (sqlite3_open_v2(temp.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        problem = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    } else {
        try {
            // If anything below throws before the commit, this rolls back while the stack unwinds,
            // before the connection is closed.
            Transaction tx(db);
            createSchema(db);
            if (demo) filled = fillDemo(db, dateText(QDate::currentDate()), 20240601u);
            tx.commit();
            // Every copy of the program opens the file in WAL mode; the mode
            // is kept in the file.
            sqlite3_stmt* st = nullptr;
            std::string mode;
            if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            // A statement still open would make sqlite3_close refuse to close the connection.
            sqlite3_finalize(st);
            if (mode != "wal") throw std::runtime_error("cannot switch to WAL journal mode: " + std::string(sqlite3_errmsg(db)));
        } catch (const std::exception& e) {
            problem = QString::fromUtf8(e.what());
        }
    }
    // Needed even after a failed open, which usually still returns a handle; closing a null one
    // does nothing. Closing the last connection also folds the WAL into the main file, the only
    // one the rename moves.
    if (sqlite3_close(db) != SQLITE_OK && problem.isEmpty()) problem = QString::fromUtf8(sqlite3_errmsg(db));

    if (problem.isEmpty() && !QFile::rename(temp, target.absoluteFilePath())) {
        // rename never replaces an existing file; someone may have made one meanwhile.
        if (QFileInfo::exists(target.absoluteFilePath())) {
            removeFileSet(temp);
            return fail(QStringLiteral("数据库文件已存在，不会覆盖：%1 (file exists, not overwritten)").arg(shown), true);
        }
        problem = QStringLiteral("cannot move %1 into place").arg(QDir::toNativeSeparators(temp));
    }
    if (!problem.isEmpty()) {
        removeFileSet(temp);
        if (madeFolder) QDir().rmdir(folder);  // only when still empty
        return fail(QStringLiteral("无法建立数据库文件：%1 (cannot create database file): %2").arg(shown, problem));
    }
    // Filled in only on success; without demo data it receives a default DemoSummary.
    if (summary) *summary = filled;
    if (exists) *exists = false;
    return true;
}

}  // namespace qu::demo
