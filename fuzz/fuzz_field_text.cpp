// Text to value for every kind of field, as the pages write rows and read
// numeric boxes. Input: a selector byte, then the text (UTF-8, or raw UTF-16
// when the selector's top bit is set, so that lone surrogates come in too).
//
//   dataset assignment: a text column takes every text, cut to its width in
//     whole characters; a whole-number column takes exactly the integers
//     that fit 64 bits; a decimal column exactly the numbers the reference
//     reads, rounded to the column's decimals; "" gives null. What was taken
//     is stored and reads back as the same text (a leading U+FEFF
//     included), and a refused text leaves nothing behind.
//   numeric boxes: the number a box shows in its display format reads back
//     as that number rounded to the box's decimals.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sqlite3.h>

#include "controls/numeric_edit.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "data/utf8.h"
#include "fuzz/decimal_reference.h"

using namespace qu;

namespace {

struct Column {
    QString table;
    QString name;
    FieldKind kind;
    int width;  // text columns
    int scale;  // decimal columns
};

struct World {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TADOConnection> connection;
    std::vector<std::unique_ptr<TADOQuery>> tables;  // one per table name in `names`
    QStringList names;
    std::vector<Column> columns;
    std::unique_ptr<NumericEdit> quantityBox;
    std::unique_ptr<NumericEdit> moneyBox;
};

World* world = nullptr;

[[noreturn]] void fail(const char* what, const QString& text, const QString& detail = {})
{
    std::fprintf(stderr, "field text fuzz: %s\n  text: \"%s\"\n  %s\n", what, text.left(200).toUtf8().constData(),
                 detail.toUtf8().constData());
    std::abort();
}

void execOrDie(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "cannot set up the fuzz database: %s\n", error ? error : "?");
        std::exit(1);
    }
}

// The program's three tables, and one more with the kinds and widths other
// programs' files may have.
void createDatabase(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) std::exit(1);
    for (const auto& t : schema::tables()) execOrDie(db, schema::createStatement(t));
    execOrDie(db, std::string("CREATE TABLE \"其他\" (\"") + schema::kKeyColumn +
                      "\" INTEGER PRIMARY KEY, \"短文本\" VARCHAR(3), \"比例\" DECIMAL(10,2), \"浮点\" REAL)");
    sqlite3_close(db);
}

void setUp()
{
    world = new World;
    // Every input is written with a full sync: memory-backed files keep the
    // runs fast where there are some.
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    world->dir = std::make_unique<QTemporaryDir>(base + "/quenlow-fuzz-XXXXXX");
    const QString path = world->dir->filePath("db.mdb");
    createDatabase(path);
    world->connection = std::make_unique<TADOConnection>();
    world->connection->open(path);
    world->names = {QStringLiteral("单价表"), QStringLiteral("信息表"), QStringLiteral("员工表"), QStringLiteral("其他")};
    for (const QString& table : world->names) {
        auto q = std::make_unique<TADOQuery>("q", world->connection.get());
        q->SQL().append("select * from " + table);
        q->Open();
        for (int i = 0; i < q->FieldCount(); ++i) {
            const ColumnInfo& c = q->snapshot()->columns()[size_t(i)];
            world->columns.push_back({table, q->Fields(i).fieldName(), c.kind, c.width, c.scale});
        }
        world->tables.push_back(std::move(q));
    }
    world->quantityBox = std::make_unique<NumericEdit>(true, QStringLiteral("0;(0)"));
    world->moneyBox = std::make_unique<NumericEdit>(false, QStringLiteral("0.000;(0.000)"));
}

// What a text column keeps: the first `width` characters (a surrogate pair
// is one character), a lone surrogate stored as '?' (it has no UTF-8 form).
QString expectedText(const QString& text, int width)
{
    QString out;
    int chars = 0;
    for (int i = 0; i < text.size() && (width <= 0 || chars < width); ++i, ++chars) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate()) {
            out += QLatin1Char('?');
        } else {
            out += c;
        }
    }
    return out;
}

// The integer a whole-number column should take, or nothing.
std::optional<int64_t> expectedInteger(const QString& text)
{
    const QByteArray b = text.toLatin1();
    if (b.size() != text.size()) return std::nullopt;
    for (int i = 0; i < b.size(); ++i)
        if (!(b[i] >= '0' && b[i] <= '9') && !(i == 0 && (b[i] == '+' || b[i] == '-'))) return std::nullopt;
    const auto n = fuzzref::parse(b.toStdString());
    if (!n || n->integerDigits() > 19) return std::nullopt;
    const __int128 limit = (__int128)INT64_MAX + (n->negative ? 1 : 0);
    __int128 v = 0;
    for (char d : n->digits) v = v * 10 + (d - '0');
    for (long long e = 0; e < n->exponent; ++e) v *= 10;
    if (v > limit) return std::nullopt;
    return int64_t(n->negative ? -v : v);
}

// The number a decimal column of `scale` decimals should take, as plain text.
std::optional<std::string> expectedDecimal(const QString& text, int scale)
{
    const QByteArray b = text.toLatin1();
    if (b.size() != text.size()) return std::nullopt;
    const auto n = fuzzref::parse(b.toStdString());
    const auto held = n ? fuzzref::asDecimal(*n) : std::nullopt;
    if (!held) return std::nullopt;
    const fuzzref::Number r = fuzzref::rounded(*held, scale);
    if (r.integerDigits() + scale > 18) return std::nullopt;  // 64-bit units: only checked below 10^18
    // A fraction of 10^11 or more has no exact plain number in the file: the
    // column may refuse it.
    if (r.integerDigits() > 11 && r.plain().find('.') != std::string::npos) return std::nullopt;
    return r.plain();
}

void checkAssignment(const Column& col, TADOQuery& q, const QString& text)
{
    q.Append();
    bool taken = true;
    try {
        q.FieldByName(col.name).SetAsString(text);
    } catch (const DatabaseError&) {
        taken = false;
    }
    const Value v = q.pendingOrCurrent(q.fieldIndex(col.name));
    QString expected;  // the field's text after the write, when checked
    bool check = true;
    if (text.isEmpty() && col.kind != FieldKind::Text) {
        if (!taken || !v.isNull()) fail("empty text is not null in a numeric column", text, col.name);
    } else {
        switch (col.kind) {
        case FieldKind::Text:
            expected = expectedText(text, col.width);
            if (!taken) fail("a text column refused a text", text, col.name);
            break;
        case FieldKind::Integer: {
            const auto want = expectedInteger(text);
            if (taken != bool(want)) fail(taken ? "integer column took a non-integer" : "integer column refused an integer", text, col.name);
            if (want) expected = QString::number(*want);
            break;
        }
        case FieldKind::Decimal: {
            const auto want = expectedDecimal(text, col.scale);
            if (want && !taken) fail("decimal column refused a number", text, col.name);
            const QByteArray b = text.toLatin1();
            const bool number = b.size() == text.size() && fuzzref::parse(b.toStdString()) &&
                                fuzzref::asDecimal(*fuzzref::parse(b.toStdString()));
            if (taken && !number) fail("decimal column took a non-number", text, col.name);
            if (want) expected = QString::fromStdString(*want);
            else check = false;  // beyond what the reference checks: taken or refused, never wrong in kind
            break;
        }
        case FieldKind::Float: {
            const QByteArray b = text.toLatin1();
            const auto n = b.size() == text.size() ? fuzzref::parse(b.toStdString()) : std::nullopt;
            const bool number = n && fuzzref::asDecimal(*n);
            if (taken != number) fail("floating-point column disagrees on a number", text, col.name);
            check = false;
            break;
        }
        }
    }
    if (!taken) {
        q.Cancel();
        return;
    }
    if (check && !text.isEmpty() && v.toText() != expected.toUtf8().toStdString())
        fail("the pending value differs from the text", text, col.name + ": " + QString::fromStdString(v.toText()) + " vs " + expected);

    // Stored and read back through a fresh statement, as the next start would.
    q.Post();
    const int64_t key = q.snapshot()->key(size_t(q.RecNo()));
    TADOQuery back("back", world->connection.get());
    back.Requery("select * from " + col.table + " where " + schema::kKeyColumn + "=?", {QString::number(key)});
    if (back.RecordCount() != 1) fail("the stored row is not there", text, col.name);
    const QString read = back.FieldByName(col.name).AsString();
    const QString pendingText = QString::fromStdString(v.toText());
    if (check && !text.isEmpty() && read != expected) fail("the stored text reads back differently", text, col.name + ": " + read + " vs " + expected);
    if (col.kind != FieldKind::Text && read != pendingText) fail("a stored number reads back differently", text, read + " vs " + pendingText);
    q.Delete();
    back.Requery("select count(*) from " + col.table);
    if (back.Fields(0).AsString() != "0") fail("rows left behind", text, col.table);
}

void checkBox(const NumericEdit& box, int decimals, const QString& text)
{
    const Decimal n = NumericEdit::readNumber(text);
    const QString shown = box.formatted(n);
    if (shown.isEmpty()) return;  // too many digits to show
    const Decimal again = NumericEdit::readNumber(shown);
    const std::string want = fuzzref::rounded(*fuzzref::parse(n.toPlain()), decimals).plain();
    if (again.toPlain() != want)
        fail("a box's display text reads back as another number", text,
             shown + " reads " + QString::fromStdString(again.toPlain()));
    if (box.formatted(again) != shown) fail("the display text is not stable", text, shown);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(*argc, *argv);
    setUp();
    // Closed at the end of the run, so that the leak check sees only leaks.
    std::atexit([] {
        delete world;
        delete app;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    QString text;
    if (selector & 0x80) {
        text.resize(qsizetype((size - 1) / 2));
        std::memcpy(text.data(), rest, size_t(text.size()) * 2);
    } else {
        text = qu::fromUtf8(std::string_view(rest, size - 1));
    }
    const Column& col = world->columns[size_t(selector & 0x7F) % world->columns.size()];
    TADOQuery& q = *world->tables[size_t(world->names.indexOf(col.table))];
    checkAssignment(col, q, text);
    checkBox(*world->quantityBox, 0, text);
    checkBox(*world->moneyBox, 3, text);
    return 0;
}
