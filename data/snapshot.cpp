#include "data/snapshot.h"

#include "data/stored_number.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qu {

namespace {

constexpr int64_t kNullNumber = std::numeric_limits<int64_t>::min();

// A number given as text is read to four decimals, as every stored number.
constexpr int kTextScale = 4;

// Room for any number cell's text: 19 digits, sign, point and the zeros
// before the digits of a small decimal; a double's shortest general form.
constexpr size_t kNumberTextMax = 64;

// `units` of 10^-scale as unitsToPlain writes it (no trailing zeros after
// the point, no point without digits after it, "-" only before a non-zero
// value), into `out`; returns the length. Without a std::string, for the
// cells painted and searched.
size_t plainUnits(int64_t units, int scale, char* out)
{
    if (scale > 40) {
        const std::string s = unitsToPlain(units, scale);
        const size_t n = std::min(s.size(), kNumberTextMax);
        std::memcpy(out, s.data(), n);
        return n;
    }
    char digits[24];
    const uint64_t mag = units < 0 ? uint64_t(0) - uint64_t(units) : uint64_t(units);
    if (mag == 0) {
        *out = '0';
        return 1;
    }
    const size_t nd = size_t(std::to_chars(digits, digits + sizeof digits, mag).ptr - digits);
    char* p = out;
    if (units < 0) *p++ = '-';
    const size_t sc = scale > 0 ? size_t(scale) : 0;
    // The fraction's trailing zeros go, and the point with them when no
    // digit is left after it.
    size_t end = nd;
    size_t frac = sc;
    while (frac > 0 && digits[end - 1] == '0') {
        --end;
        --frac;
    }
    if (nd <= sc) {
        // 0.000ddd: every digit lies after the point (mag > 0, so one stays).
        *p++ = '0';
        *p++ = '.';
        for (size_t z = nd; z < sc; ++z) *p++ = '0';
        std::memcpy(p, digits, end);
        p += end;
    } else {
        const size_t whole = nd - sc;
        std::memcpy(p, digits, whole);
        p += whole;
        if (frac > 0) {
            *p++ = '.';
            std::memcpy(p, digits + whole, frac);
            p += frac;
        }
    }
    return size_t(p - out);
}

// A needle with a decimal point, as a Decimal column's texts can hold it
// ("-?A.B", A and B digits, either empty), matched against the stored
// units without writing any cell as text. The point of the cell's text
// must lie under the needle's (a text has one point): the whole part ends
// in A (is exactly A after a minus), and the fraction, as written without
// its trailing zeros, begins with B.
class PointNeedle {
public:
    // False when the needle is not of that form or the scale too large for
    // the arithmetic (the caller then compares texts).
    bool parse(std::string_view needle, int scale)
    {
        if (scale < 0 || scale > 18) return false;
        size_t i = 0;
        minus_ = !needle.empty() && needle[0] == '-';
        if (minus_) ++i;
        const size_t point = needle.find('.', i);
        if (point == std::string_view::npos) return false;
        const std::string_view a = needle.substr(i, point - i), b = needle.substr(point + 1);
        auto digitsOnly = [](std::string_view d) {
            return d.find_first_not_of("0123456789") == std::string_view::npos;
        };
        if (!digitsOnly(a) || !digitsOnly(b)) return false;
        const size_t sc = size_t(scale);
        // A stored number has at most 19 digits: a whole part of A's length
        // or more then leaves room for no fraction. After a minus the whole
        // part is A itself, written without leading zeros.
        never_ = sc == 0 || b.size() > sc || a.size() + sc > 19
                 || (minus_ && (a.empty() || (a.size() > 1 && a[0] == '0')));
        if (never_) return true;
        const uint64_t unit = pow10(sc);
        wholeUnits_ = value(a) * unit;
        // The cell's last digits (the whole part's last |A|, the fraction)
        // lie in [low_, low_ + span_) for a match.
        span_ = pow10(sc - b.size());
        low_ = wholeUnits_ + value(b) * span_;
        tail_ = pow10(sc - b.size() + (b.empty() ? 0 : 1));
        minMagnitude_ = a.size() > 1 ? pow10(a.size() - 1) * unit : 0;
        setModulus(pow10(a.size() + sc));
        return true;
    }
    bool never() const { return never_; }
    bool matches(int64_t units) const
    {
        if (units == kNullNumber) return false;
        const bool negative = units < 0;
        if (minus_ && !negative) return false;
        const uint64_t mag = negative ? uint64_t(0) - uint64_t(units) : uint64_t(units);
        const uint64_t last = minus_ ? mag : mod(mag);
        if (last - low_ >= span_) return false;
        // The fraction as written without trailing zeros still reaches B's
        // last digit (or, for an empty B, is there at all), and the whole
        // part has A's digits.
        return (last - wholeUnits_) % tail_ != 0 && mag >= minMagnitude_;
    }

private:
    static uint64_t pow10(size_t n)
    {
        uint64_t p = 1;
        while (n-- > 0) p *= 10;
        return p;
    }
    static uint64_t value(std::string_view digits)
    {
        uint64_t v = 0;
        for (char c : digits) v = v * 10 + uint64_t(c - '0');
        return v;
    }
    // The remainder by the modulus; for numbers and a modulus below 2^32
    // by a multiplication (Lemire's fast remainder), no division: the scan
    // runs over every cell.
    void setModulus(uint64_t m)
    {
        modulus_ = m;
        inverse_ = m < (uint64_t(1) << 32) ? ~uint64_t(0) / m + 1 : 0;
    }
    uint64_t mod(uint64_t a) const
    {
        if (inverse_ && a < (uint64_t(1) << 32))
            return uint64_t((static_cast<unsigned __int128>(inverse_ * a) * modulus_) >> 64);
        return a % modulus_;
    }
    bool minus_ = false;
    bool never_ = false;
    uint64_t wholeUnits_ = 0, low_ = 0, span_ = 1, tail_ = 1, minMagnitude_ = 0;
    uint64_t modulus_ = 1, inverse_ = 0;
};

uint64_t hashBytes(std::string_view s)
{
    // Eight bytes at a time: the texts are short, the loop is hot. The
    // last, partial word is read as the text's last eight bytes (or two
    // overlapping halves), never byte by byte: a word put together in
    // memory from single bytes stalls the load that reads it back.
    const char* p = s.data();
    const size_t n = s.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    uint64_t w = 0;
    if (n >= 8) {
        size_t k = 0;
        for (; k + 8 <= n; k += 8) {
            std::memcpy(&w, p + k, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        if (k == n) return h ^ (h >> 29);
        std::memcpy(&w, p + n - 8, 8);
    } else if (n >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        w = lo | uint64_t(hi) << 32;
    } else if (n > 0) {
        w = uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16;
    }
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

// Whether the first and the last sizeof(W) bytes of a and b agree (n of
// them, sizeof(W) <= n <= 2 sizeof(W): together they cover all n).
template <typename W>
bool sameEnds(const char* a, const char* b, size_t n)
{
    W a1, b1, a2, b2;
    std::memcpy(&a1, a, sizeof(W));
    std::memcpy(&b1, b, sizeof(W));
    std::memcpy(&a2, a + n - sizeof(W), sizeof(W));
    std::memcpy(&b2, b + n - sizeof(W), sizeof(W));
    return ((a1 ^ b1) | (a2 ^ b2)) == 0;
}

// Whether n bytes at a and b are the same; the texts are short, so mostly
// two overlapping word loads instead of a call.
inline bool sameBytes(const char* a, const char* b, size_t n)
{
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8) return sameEnds<uint64_t>(a, b, n);
    if (n >= 4) return sameEnds<uint32_t>(a, b, n);
    for (size_t k = 0; k < n; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// Texts of one column, each distinct text stored once.
//
// A short text (at most 16 bytes: names, models, dates) is found through
// a table whose slots hold the text's own bytes as two words and its
// length, so a lookup reads one slot and touches neither the offsets nor
// the texts. Longer texts, and every text once a column holds very many
// distinct ones (where slots of their own would cost too much memory), are
// found through slots of an id and the high half of the text's hash, which
// compare bytes only where the hash agrees.
class StringPool {
public:
    StringPool() { offsets_.push_back(0); }

    // Id of the text (1-based), adding it when new.
    uint32_t intern(std::string_view s)
    {
        if (s.size() <= kShortMax && !manyTexts_) return internShort(s);
        // Runs of equal texts are common.
        if (last_ && get(last_) == s) return last_;
        last_ = internLong(s);
        return last_;
    }

    std::string_view get(uint32_t id) const
    {
        return std::string_view(blob_.data() + offsets_[id - 1], offsets_[id] - offsets_[id - 1]);
    }

    size_t count() const { return offsets_.size() - 1; }
    size_t bytes() const
    {
        return blob_.capacity() + offsets_.capacity() * 8 + slots_.capacity() * 8 +
               shortSlots_.capacity() * sizeof(ShortSlot);
    }

private:
    static constexpr size_t kShortMax = 16;
    // Beyond this many distinct texts the short ones go to the hash slots.
    static constexpr size_t kShortTableMost = size_t(1) << 16;
    static constexpr uint64_t kTagMask = 0xFFFFFFFF00000000ull;

    // A short text as two words that, with its length, are the text.
    struct ShortSlot {
        uint64_t a = 0, b = 0;
        uint32_t len = 0;
        uint32_t id = 0;  // 0: empty
        bool holds(const ShortSlot& k) const { return a == k.a && b == k.b && len == k.len; }
    };
    static ShortSlot shortKey(std::string_view s)
    {
        ShortSlot k;
        const char* p = s.data();
        const size_t n = s.size();
        k.len = uint32_t(n);
        if (n >= 8) {
            // The first and the last eight bytes (overlapping below 16).
            std::memcpy(&k.a, p, 8);
            std::memcpy(&k.b, p + n - 8, 8);
        } else if (n >= 4) {
            uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            k.a = lo | uint64_t(hi) << 32;
        } else {
            for (size_t i = 0; i < n; ++i) k.a |= uint64_t(uint8_t(p[i])) << (8 * i);
        }
        return k;
    }
    static size_t hashShort(const ShortSlot& k)
    {
        uint64_t h = (k.a * 0x9E3779B97F4A7C15ull) ^ (k.b * 0xC2B2AE3D27D4EB4Full) ^ k.len;
        h ^= h >> 32;
        h *= 0xFF51AFD7ED558CCDull;
        return size_t(h ^ (h >> 29));
    }

    uint32_t internShort(std::string_view s)
    {
        const ShortSlot k = shortKey(s);
        // Runs of equal texts (dates, a remark) are common.
        if (lastShort_.id && lastShort_.holds(k)) return lastShort_.id;
        if (shortSlots_.empty()) shortSlots_.resize(64);
        const size_t mask = shortSlots_.size() - 1;
        size_t i = hashShort(k) & mask;
        for (; shortSlots_[i].id != 0; i = (i + 1) & mask) {
            if (shortSlots_[i].holds(k)) {
                lastShort_ = shortSlots_[i];
                return lastShort_.id;
            }
        }
        const uint32_t id = add(s);
        shortSlots_[i] = k;
        shortSlots_[i].id = id;
        lastShort_ = shortSlots_[i];
        if (++shortCount_ > kShortTableMost) {
            // Very many distinct texts: all of them to the hash slots.
            manyTexts_ = true;
            std::vector<ShortSlot>().swap(shortSlots_);
            longCount_ = count();
            growLong();
        } else if (shortCount_ * 2 > shortSlots_.size()) {
            std::vector<ShortSlot> slots(shortSlots_.size() * 2);
            const size_t m = slots.size() - 1;
            for (const ShortSlot& old : shortSlots_) {
                if (old.id == 0) continue;
                size_t j = hashShort(old) & m;
                while (slots[j].id != 0) j = (j + 1) & m;
                slots[j] = old;
            }
            shortSlots_.swap(slots);
        }
        return id;
    }

    uint32_t internLong(std::string_view s)
    {
        if (slots_.empty()) growLong();
        const uint64_t h = hashBytes(s);
        const uint64_t tag = h & kTagMask;
        const size_t mask = slots_.size() - 1;
        size_t i = size_t(h) & mask;
        for (uint64_t slot; (slot = slots_[i]) != 0; i = (i + 1) & mask) {
            if ((slot & kTagMask) != tag) continue;
            const uint32_t id = uint32_t(slot);
            const size_t begin = offsets_[id - 1];
            if (offsets_[id] - begin == s.size() && sameBytes(blob_.data() + begin, s.data(), s.size())) return id;
        }
        const uint32_t id = add(s);
        if (++longCount_ * 2 > slots_.size()) growLong();  // places every text, this one too
        else slots_[i] = tag | id;
        return id;
    }

    uint32_t add(std::string_view s)
    {
        blob_.append(s.data(), s.size());
        offsets_.push_back(blob_.size());
        return uint32_t(count());
    }

    // Twice the hash slots (or as many as the texts they hold need), at most
    // half of them taken: every text the slots hold, the one just added too.
    void growLong()
    {
        size_t size = slots_.empty() ? 64 : slots_.size() * 2;
        while (longCount_ * 2 > size) size *= 2;
        std::vector<uint64_t> slots(size, 0);
        const size_t mask = slots.size() - 1;
        for (uint32_t id = 1; id <= count(); ++id) {
            const std::string_view t = get(id);
            if (!manyTexts_ && t.size() <= kShortMax) continue;
            const uint64_t h = hashBytes(t);
            size_t i = size_t(h) & mask;
            while (slots[i] != 0) i = (i + 1) & mask;
            slots[i] = (h & kTagMask) | id;
        }
        slots_.swap(slots);
    }

    std::string blob_;
    std::vector<uint64_t> offsets_;
    std::vector<uint64_t> slots_;        // hash slots: long texts, or all when manyTexts_
    std::vector<ShortSlot> shortSlots_;  // short texts while not manyTexts_
    size_t longCount_ = 0;               // texts in the hash slots
    size_t shortCount_ = 0;
    bool manyTexts_ = false;
    uint32_t last_ = 0;
    ShortSlot lastShort_;
};

}  // namespace

namespace {

thread_local int wholeCells = 0;

// `text` as a cell keeps it: whole up to the cap, else its first part up
// to the end of a character, and the cut mark.
std::string_view keptText(std::string_view text, std::string* cutCopy)
{
    if (text.size() <= Snapshot::kCellBytesCap || wholeCells > 0) return text;
    size_t end = Snapshot::kCellBytesCap;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    *cutCopy = std::string(text.substr(0, end)) + Snapshot::kCutMark;
    return *cutCopy;
}

}  // namespace

WholeCells::WholeCells() { ++wholeCells; }
WholeCells::~WholeCells() { --wholeCells; }

// A numeric cell's value as the file holds it, when that is not the
// program's own form: a tag byte, then the value's bytes. A cut text cell
// is the tag alone: its first part is the cell's text.
static std::string encodeStored(const Value& v)
{
    if (v.cut) return "C";
    switch (v.type) {
    case Value::Type::Integer: return 'I' + std::string(reinterpret_cast<const char*>(&v.i), sizeof v.i);
    case Value::Type::Float: return 'R' + std::string(reinterpret_cast<const char*>(&v.f), sizeof v.f);
    case Value::Type::Text: return (v.blob ? 'B' : 'T') + v.s;
    case Value::Type::Null:
    case Value::Type::Decimal: break;
    }
    return std::string();
}

static Value decodeStored(std::string_view e)
{
    const std::string_view body = e.substr(1);
    switch (e[0]) {
    case 'I': {
        int64_t i;
        std::memcpy(&i, body.data(), sizeof i);
        return Value::integer(i);
    }
    case 'R': {
        double f;
        std::memcpy(&f, body.data(), sizeof f);
        return Value::real(f);
    }
    case 'B': return Value::blobOf(std::string(body));
    case 'C': {
        Value cut = Value::text(std::string());
        cut.cut = true;
        return cut;
    }
    default: return Value::text(std::string(body));
    }
}

static double realOf(int64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

static int64_t bitsOf(double d)
{
    int64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

struct Snapshot::Column {
    FieldKind kind;
    int scale;
    PackedInts<Packing::Unsigned> ids;  // Text: 0 is null
    PackedInts<Packing::Signed> nums;   // Integer, Decimal units: kNullNumber is null
    PackedInts<Packing::Raw> reals;     // Float, as its bits: NaN is null
    StringPool pool;
    // Numeric columns: the cells that another program stored in a form of
    // its own (encodeStored), 0 for the others. Empty until the first one.
    PackedInts<Packing::Unsigned> foreign;
    StringPool foreignPool;

    Column(FieldKind k, int s) : kind(k), scale(s) {}

    size_t rows() const
    {
        switch (kind) {
        case FieldKind::Text: return ids.size();
        case FieldKind::Integer:
        case FieldKind::Decimal: return nums.size();
        case FieldKind::Float: return reals.size();
        }
        return 0;
    }
    uint32_t id(size_t row) const { return uint32_t(ids.get(row)); }
    int64_t num(size_t row) const { return nums.get(row); }
    double real(size_t row) const { return realOf(reals.get(row)); }
    void setReal(size_t row, double v) { reals.set(row, bitsOf(v)); }

    bool hasForeign(size_t row) const { return !foreign.empty() && foreign.get(row) != 0; }
    Value storedValue(size_t row) const { return decodeStored(foreignPool.get(uint32_t(foreign.get(row)))); }
    void setForeign(size_t row, const Value& v)
    {
        if (foreign.empty()) {
            foreign.reserve(rows());
            for (size_t r = rows(); r > 0; --r) foreign.push_back(0);
        }
        foreign.set(row, foreignPool.intern(encodeStored(v)));
    }
    void clearForeign(size_t row)
    {
        if (!foreign.empty()) foreign.set(row, 0);
    }
    // A numeric cell holding something that is no number.
    bool unreadable(size_t row) const { return kind != FieldKind::Text && numberIsNull(row) && hasForeign(row); }

    void appendNull() { appendRaw(Snapshot::rawNull(kind)); }
    void appendRaw(int64_t v)
    {
        switch (kind) {
        case FieldKind::Text: ids.push_back(v); break;
        case FieldKind::Integer:
        case FieldKind::Decimal: nums.push_back(v); break;
        case FieldKind::Float: reals.push_back(v); break;
        }
        if (!foreign.empty()) foreign.push_back(0);
    }
    void reserve(size_t n)
    {
        switch (kind) {
        case FieldKind::Text: ids.reserve(n); break;
        case FieldKind::Integer:
        case FieldKind::Decimal: nums.reserve(n); break;
        case FieldKind::Float: reals.reserve(n); break;
        }
    }
    // Drops the cells at the (ascending) places `dead`.
    void sweep(const std::vector<size_t>& dead)
    {
        switch (kind) {
        case FieldKind::Text: ids.sweep(dead); break;
        case FieldKind::Integer:
        case FieldKind::Decimal: nums.sweep(dead); break;
        case FieldKind::Float: reals.sweep(dead); break;
        }
        if (!foreign.empty()) foreign.sweep(dead);
    }
    bool isNull(size_t row) const { return numberIsNull(row) && !hasForeign(row); }
    bool numberIsNull(size_t row) const
    {
        switch (kind) {
        case FieldKind::Text: return id(row) == 0;
        case FieldKind::Integer:
        case FieldKind::Decimal: return num(row) == kNullNumber;
        case FieldKind::Float: return std::isnan(real(row));
        }
        return true;
    }
    // The cell's text into `out` (at least kNumberTextMax bytes) for number
    // cells, the same text as plain(); 0 for a null and an unreadable cell.
    size_t plainInto(size_t row, char* out) const
    {
        switch (kind) {
        case FieldKind::Text: return 0;
        case FieldKind::Integer:
        case FieldKind::Decimal: return plainOf(num(row), out);
        case FieldKind::Float: return plainOf(reals.get(row), out);
        }
        return 0;
    }
    // The same for a number cell's raw value (units, or a Float's bits).
    size_t plainOf(int64_t raw, char* out) const
    {
        switch (kind) {
        case FieldKind::Text: return 0;
        case FieldKind::Integer: {
            if (raw == kNullNumber) return 0;
            const auto res = std::to_chars(out, out + kNumberTextMax, raw);
            return size_t(res.ptr - out);
        }
        case FieldKind::Decimal: return raw == kNullNumber ? 0 : plainUnits(raw, scale, out);
        case FieldKind::Float: {
            const double v = realOf(raw);
            if (std::isnan(v)) return 0;
            const auto res = std::to_chars(out, out + kNumberTextMax, v, std::chars_format::general, 15);
            return size_t(res.ptr - out);
        }
        }
        return 0;
    }
    std::string plain(size_t row) const
    {
        if (kind == FieldKind::Text) return id(row) ? std::string(pool.get(id(row))) : std::string();
        if (unreadable(row)) return storedValue(row).toText();
        char buf[kNumberTextMax];
        return std::string(buf, plainInto(row, buf));
    }
    size_t bytes() const
    {
        return ids.bytes() + nums.bytes() + reals.bytes() + pool.bytes() + foreign.bytes() + foreignPool.bytes();
    }
};

Snapshot::Snapshot(std::vector<ColumnInfo> columns) : columns_(std::move(columns))
{
    for (const ColumnInfo& c : columns_) data_.push_back(std::make_unique<Column>(c.kind, c.scale));
}

Snapshot::~Snapshot() = default;

int Snapshot::columnIndex(std::string_view name) const
{
    for (size_t i = 0; i < columns_.size(); ++i) {
        const std::string& n = columns_[i].name;
        if (n.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < n.size() && same; ++k) {
            unsigned char a = n[k], b = name[k];
            if (a < 128 && b < 128) same = std::tolower(a) == std::tolower(b);
            else same = a == b;
        }
        if (same) return int(i);
    }
    return -1;
}

Value Snapshot::value(size_t row, int col) const
{
    row = at(row);
    const Column& c = *data_[col];
    if (c.unreadable(row)) return Value::text(c.plain(row));
    if (c.isNull(row)) return Value::null();
    switch (c.kind) {
    case FieldKind::Text: return Value::text(std::string(c.pool.get(c.id(row))));
    case FieldKind::Integer: return Value::integer(c.num(row));
    case FieldKind::Decimal: return Value::decimal(c.num(row), c.scale);
    case FieldKind::Float: return Value::real(c.real(row));
    }
    return Value::null();
}

Value Snapshot::stored(size_t row, int col) const
{
    const Column& c = *data_[col];
    const size_t place = at(row);
    if (!c.hasForeign(place)) return value(row, col);
    Value v = c.storedValue(place);
    if (v.cut) v.s = c.plain(place);
    return v;
}

bool Snapshot::isNull(size_t row, int col) const { return data_[col]->isNull(at(row)); }

std::string Snapshot::text(size_t row, int col) const { return data_[col]->plain(at(row)); }

std::string_view Snapshot::textView(size_t row, int col) const
{
    row = at(row);
    const Column& c = *data_[col];
    if (c.kind != FieldKind::Text) return {};
    const uint32_t id = c.id(row);
    return id ? c.pool.get(id) : std::string_view();
}

bool Snapshot::units(size_t row, int col, int64_t* units, int* scale) const
{
    row = at(row);
    const Column& c = *data_[col];
    if (c.kind != FieldKind::Integer && c.kind != FieldKind::Decimal) return false;
    const int64_t v = c.num(row);
    if (v == kNullNumber) return false;
    *units = v;
    *scale = c.kind == FieldKind::Decimal ? c.scale : 0;
    return true;
}

double Snapshot::real(size_t row, int col) const
{
    const size_t place = at(row);
    const Column& c = *data_[col];
    switch (c.kind) {
    case FieldKind::Float: return c.real(place);
    case FieldKind::Integer:
    case FieldKind::Decimal:
        return c.num(place) == kNullNumber ? std::nan("") : value(row, col).toDecimal().toDouble();
    case FieldKind::Text: return std::nan("");
    }
    return std::nan("");
}

size_t Snapshot::textIdCount(int col) const
{
    const Column& c = *data_[col];
    return c.kind == FieldKind::Text ? c.pool.count() : 0;
}

std::string_view Snapshot::textOfId(int col, uint32_t id) const { return data_[col]->pool.get(id); }

size_t Snapshot::findTextId(int col, size_t from, size_t to, const std::vector<uint8_t>& marked) const
{
    const Column& c = *data_[col];
    if (c.kind != FieldKind::Text) return to;
    const uint64_t n = marked.size();
    const uint8_t* m = marked.data();
    return scanRows(from, to, [&](size_t first, size_t end) {
        return c.ids.findIf(first, end, [&](int64_t id) { return uint64_t(id) < n && m[id]; });
    });
}

bool Snapshot::hasUnreadableCells(int col) const
{
    const Column& c = *data_[col];
    if (c.kind == FieldKind::Text || c.foreign.empty()) return false;
    const size_t rows = rowCount();
    return scanRows(0, rows, [&](size_t first, size_t end) {
               for (size_t place = first; place < end; ++place)
                   if (c.unreadable(place)) return place;
               return end;
           }) < rows;
}

size_t Snapshot::findNumberText(int col, size_t from, size_t to, std::string_view needle) const
{
    const Column& c = *data_[col];
    if (c.kind == FieldKind::Text) return to;
    // A needle with a point in a Decimal column: the units compared as
    // numbers, no cell written as text.
    PointNeedle point;
    if (c.kind == FieldKind::Decimal && point.parse(needle, c.scale)) {
        if (point.never()) return std::min(to, rowCount());
        return scanRows(from, to, [&](size_t first, size_t end) {
            return c.nums.findIf(first, end, [&](int64_t raw) { return point.matches(raw); });
        });
    }
    // Over the raw cells chunk by chunk (one width switch per chunk).
    auto scan = [&](const auto& cells) {
        return scanRows(from, to, [&](size_t first, size_t end) {
            char buf[kNumberTextMax];
            return cells.findIf(first, end, [&](int64_t raw) {
                const size_t n = c.plainOf(raw, buf);
                return n >= needle.size() && std::string_view(buf, n).find(needle) != std::string_view::npos;
            });
        });
    };
    return c.kind == FieldKind::Float ? scan(c.reals) : scan(c.nums);
}

size_t Snapshot::appendRow(int64_t key)
{
    pushKey(key);
    for (auto& c : data_) c->appendNull();
    return rowCount() - 1;
}

size_t Snapshot::appendRawRow(int64_t key, const int64_t* cells, const std::string_view* texts)
{
    pushKey(key);
    for (size_t f = 0; f < data_.size(); ++f) {
        Column& c = *data_[f];
        if (c.kind != FieldKind::Text) {
            c.appendRaw(cells[f]);
        } else if (!texts[f].data()) {
            c.appendRaw(0);
        } else {
            std::string cutCopy;
            c.appendRaw(c.pool.intern(keptText(texts[f], &cutCopy)));
            if (!cutCopy.empty()) markCut(c, keys_.size() - 1);
        }
    }
    return rowCount() - 1;
}

uint32_t Snapshot::internText(int col, std::string_view utf8) { return data_[col]->pool.intern(utf8); }

int64_t Snapshot::rawNull(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text: return 0;
    case FieldKind::Integer:
    case FieldKind::Decimal: return kNullNumber;
    case FieldKind::Float: return bitsOf(std::nan(""));
    }
    return 0;
}

int64_t Snapshot::rawReal(double v) { return bitsOf(v); }

void Snapshot::set(size_t row, int col, const Value& v)
{
    Column& c = *data_[col];
    if (v.type == Value::Type::Text && c.kind != FieldKind::Text) {
        // A text in a numeric column, as the file keeps it: its number if
        // it is one, unreadable otherwise.
        int64_t units = 0;
        const bool number = !v.blob && (c.kind == FieldKind::Integer ? textToInteger(v.s, &units)
                                                                     : textToUnits(v.s, kTextScale, &units));
        set(row, col, !number ? Value::null()
                      : c.kind == FieldKind::Integer ? Value::integer(units) : Value::decimal(units, kTextScale));
        c.setForeign(at(row), v);
        return;
    }
    row = at(row);
    c.clearForeign(row);
    if (v.isNull()) {
        switch (c.kind) {
        case FieldKind::Text: c.ids.set(row, 0); break;
        case FieldKind::Integer:
        case FieldKind::Decimal: c.nums.set(row, kNullNumber); break;
        case FieldKind::Float: c.setReal(row, std::nan("")); break;
        }
        return;
    }
    switch (c.kind) {
    case FieldKind::Text: c.ids.set(row, c.pool.intern(v.toText())); break;
    case FieldKind::Integer:
        if (v.type == Value::Type::Integer) {
            c.nums.set(row, v.i);
        } else {
            int64_t u;
            c.nums.set(row, v.toDecimal().toUnits(0, &u) ? u : kNullNumber);
        }
        break;
    case FieldKind::Decimal: {
        int64_t u;
        c.nums.set(row, v.toDecimal().toUnits(c.scale, &u) ? u : kNullNumber);
        break;
    }
    case FieldKind::Float:
        c.setReal(row, v.type == Value::Type::Float ? v.f : v.toDecimal().toDouble());
        break;
    }
}

void Snapshot::setRaw(size_t row, int col, int64_t v) { data_[col]->nums.set(at(row), v); }
void Snapshot::setRaw(size_t row, int col, double v) { data_[col]->setReal(at(row), v); }
void Snapshot::setRaw(size_t row, int col, std::string_view utf8)
{
    Column& c = *data_[col];
    std::string cutCopy;
    c.ids.set(at(row), c.pool.intern(keptText(utf8, &cutCopy)));
    if (!cutCopy.empty()) markCut(c, at(row));
}

void Snapshot::markCut(Column& c, size_t place)
{
    Value cut = Value::text(std::string());
    cut.cut = true;
    c.setForeign(place, cut);
}

void Snapshot::appendRowsOf(const Snapshot& other)
{
    QU_CHECK(other.columnCount() == columnCount());
    for (int f = 0; f < columnCount(); ++f)
        if (other.data_[size_t(f)]->kind == FieldKind::Text) demoteToText(f);
    const size_t rows = other.rowCount();
    const size_t start = keys_.size();
    reserve(start + rows);
    // Column by column over the other's runs of places without a removed
    // row, each run's values read with one width dispatch per chunk.
    const auto eachPlace = [&](const auto& cells, auto take) {
        other.scanRows(0, rows, [&](size_t first, size_t end) {
            size_t place = first;
            cells.findIf(first, end, [&](int64_t v) {
                take(place++, v);
                return false;
            });
            return end;
        });
    };
    eachPlace(other.keys_, [&](size_t place, int64_t v) { pushKey(int64_t(uint64_t(v) + place)); });
    for (size_t f = 0; f < data_.size(); ++f) {
        Column& c = *data_[f];
        const Column& o = *other.data_[f];
        if (c.kind == FieldKind::Text && o.kind == FieldKind::Text) {
            // Each text of the other's column looked up here once.
            std::vector<uint32_t> mine(o.pool.count() + 1, 0);
            eachPlace(o.ids, [&](size_t, int64_t id) {
                uint32_t& m = mine[size_t(id)];
                if (id != 0 && m == 0) m = c.pool.intern(o.pool.get(uint32_t(id)));
                c.ids.push_back(m);
            });
        } else if (c.kind == FieldKind::Text) {
            eachPlace(other.keys_, [&](size_t place, int64_t) {
                c.ids.push_back(o.isNull(place) ? 0 : c.pool.intern(o.plain(place)));
            });
        } else if (c.kind == FieldKind::Float) {
            eachPlace(o.reals, [&](size_t, int64_t v) { c.reals.push_back(v); });
        } else {
            eachPlace(o.nums, [&](size_t, int64_t v) { c.nums.push_back(v); });
        }
        if (!c.foreign.empty())
            for (size_t r = 0; r < rows; ++r) c.foreign.push_back(0);
        // What the file held in a form of its own, and the cut marks.
        if (o.foreign.empty()) continue;
        size_t row = start;
        eachPlace(o.foreign, [&](size_t from, int64_t mark) {
            if (mark != 0 && (o.kind == c.kind || o.storedValue(from).cut)) c.setForeign(row, o.storedValue(from));
            ++row;
        });
    }
}

void Snapshot::removeRow(size_t row)
{
    // The mark goes among the others in order: after the removed rows that
    // lie before this one.
    size_t before = 0;
    const size_t place = dead_.empty() ? row : placeOf(row, &before);
    dead_.insert(dead_.begin() + std::ptrdiff_t(before), place);
    if (dead_.size() >= kSweepAt) sweep();
}

// A row's place: the row number plus the removed rows before it. The k-th
// removed place (0-based) has dead_[k] - k rows before it, a non-decreasing
// sequence, so the removed rows before `row` are those with dead_[k] - k <=
// row.
void Snapshot::setKeyAt(size_t place, int64_t key)
{
    keys_.set(place, int64_t(uint64_t(key) - place));
    if ((place > 0 && keyAt(place - 1) >= key) || (place + 1 < keys_.size() && keyAt(place + 1) <= key))
        keysAscending_ = false;
}

int64_t Snapshot::rowOfKey(int64_t key, int64_t hint) const
{
    const size_t rows = rowCount();
    if (hint >= 0 && size_t(hint) < rows && this->key(size_t(hint)) == key) return hint;
    if (keysAscending_) {
        size_t lo = 0, hi = rows;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (this->key(mid) < key) lo = mid + 1;
            else hi = mid;
        }
        return lo < rows && this->key(lo) == key ? int64_t(lo) : -1;
    }
    for (size_t r = 0; r < rows; ++r)
        if (this->key(r) == key) return int64_t(r);
    return -1;
}

size_t Snapshot::placeOf(size_t row, size_t* removedBefore) const
{
    size_t lo = 0, hi = dead_.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (dead_[mid] - mid <= row) lo = mid + 1;
        else hi = mid;
    }
    if (removedBefore) *removedBefore = lo;
    return row + lo;
}

// Calls scan(first, end) on the runs of places of the rows from..to-1
// (whole runs without a removed row); scan returns the first place that
// matches or `end`. Returns the row number of the first match, `to` for
// none.
template <typename Scan>
size_t Snapshot::scanRows(size_t from, size_t to, Scan scan) const
{
    to = std::min(to, rowCount());
    if (from >= to) return to;
    if (dead_.empty()) return scan(from, to);
    size_t k = 0;
    size_t place = placeOf(from, &k);
    const size_t endPlace = placeOf(to - 1) + 1;
    while (place < endPlace) {
        const size_t runEnd = k < dead_.size() ? std::min(endPlace, dead_[k]) : endPlace;
        const size_t hit = scan(place, runEnd);
        if (hit < runEnd) return hit - k;
        if (k == dead_.size()) break;
        place = dead_[k] + 1;
        ++k;
    }
    return to;
}

void Snapshot::sweep()
{
    // A key moving to another place is stored again less its new place.
    keys_.sweep(dead_, [](int64_t v, size_t from, size_t to) { return int64_t(uint64_t(v) + from - to); });
    for (auto& c : data_) c->sweep(dead_);
    dead_.clear();
}

void Snapshot::reserve(size_t rows)
{
    keys_.reserve(rows);
    for (auto& c : data_) c->reserve(rows);
}

void Snapshot::setStored(size_t row, int col, const Value& stored) { data_[col]->setForeign(at(row), stored); }

void Snapshot::demoteToText(int col)
{
    Column& old = *data_[col];
    if (old.kind == FieldKind::Text) return;
    auto fresh = std::make_unique<Column>(FieldKind::Text, 0);
    fresh->ids.reserve(keys_.size());
    for (size_t r = 0; r < keys_.size(); ++r)
        fresh->ids.push_back(old.isNull(r) ? 0 : fresh->pool.intern(old.plain(r)));
    data_[col] = std::move(fresh);
    columns_[col].kind = FieldKind::Text;
    columns_[col].scale = 0;
}

void Snapshot::setKind(int col, FieldKind kind, int scale)
{
    const size_t rows = keys_.size();
    data_[col] = std::make_unique<Column>(kind, scale);
    data_[col]->reserve(rows);
    for (size_t r = 0; r < rows; ++r) data_[col]->appendNull();
    columns_[col].kind = kind;
    columns_[col].scale = scale;
}

size_t Snapshot::memoryBytes() const
{
    size_t n = keys_.bytes() + dead_.capacity() * sizeof(size_t);
    for (const auto& c : data_) n += c->bytes();
    return n;
}

}  // namespace qu
