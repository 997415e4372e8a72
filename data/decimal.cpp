#include "data/decimal.h"

#include <algorithm>
#include <charconv>

namespace qu {

namespace {

using i128 = __int128;

// 10^n for n in [0, 38].
i128 pow10(int n)
{
    i128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

constexpr int kMaxDigits = 38;

std::string digitsOf(i128 v)  // v >= 0
{
    if (v == 0) return "0";
    std::string s;
    while (v > 0) {
        s.push_back(char('0' + int(v % 10)));
        v /= 10;
    }
    return std::string(s.rbegin(), s.rend());
}

// Divides by 10^n, rounding half away from zero. The remainder is compared
// with what is left of the divisor, since twice a remainder near 10^38 does
// not fit in 128 bits.
i128 divRound(i128 v, int n)
{
    if (n <= 0) return v;
    if (n > kMaxDigits) return 0;  // |v| < 10^38 / 2 * 10: always below half
    const i128 d = pow10(n);
    i128 q = v / d;
    i128 r = v % d;
    if (r < 0) r = -r;
    if (r >= d - r) q += (v < 0 ? -1 : 1);
    return q;
}

// Every mantissa stays below 10^38 in magnitude, so that its plain text (at
// most 38 digits) parses back and negating it never overflows.
const i128 kLimit = pow10(kMaxDigits);
bool fits(i128 m) { return m < kLimit && m > -kLimit; }

bool mulOverflow(i128 a, i128 b, i128* out) { return __builtin_mul_overflow(a, b, out); }

std::string formatScaled(i128 m, int scale, bool trimZeros)
{
    const bool neg = m < 0;
    std::string digits = digitsOf(neg ? -m : m);
    if (scale > 0) {
        if (int(digits.size()) <= scale) digits.insert(0, std::string(scale - digits.size() + 1, '0'));
        digits.insert(digits.size() - scale, ".");
        if (trimZeros) {
            while (digits.back() == '0') digits.pop_back();
            if (digits.back() == '.') digits.pop_back();
        }
    }
    if (neg && digits.find_first_not_of("0.") != std::string::npos) digits.insert(0, "-");
    return digits;
}

}  // namespace

Decimal Decimal::fromUnits(int64_t units, int scale)
{
    Decimal d;
    d.mantissa_ = units;
    d.scale_ = scale;
    return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text)
{
    size_t i = 0;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        neg = text[i] == '-';
        ++i;
    }
    i128 m = 0;
    int digits = 0;      // significant digits kept in m
    long fraction = 0;   // digits after the separator kept in m
    long droppedInteger = 0;  // integer digits beyond the 38 kept: each a factor 10
    int firstDropped = 0;     // the first digit beyond the 38 kept
    bool anyDropped = false;
    bool any = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (m == 0 && c == '0') {
                if (point) ++fraction;
                continue;
            }
            if (digits >= kMaxDigits) {
                // Kept only as a power of ten and for rounding: an exponent
                // may still bring the value into range.
                if (!point) ++droppedInteger;
                if (!anyDropped) firstDropped = c - '0';
                anyDropped = true;
                continue;
            }
            m = m * 10 + (c - '0');
            ++digits;
            if (point) ++fraction;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return std::nullopt;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            eneg = text[i] == '-';
            ++i;
        }
        bool edigit = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            edigit = true;
            // Far beyond any text's count of digits: the value is then 0 or
            // too large either way.
            if (exponent < 1000000000000LL) exponent = exponent * 10 + (text[i] - '0');
        }
        if (!edigit) return std::nullopt;
        if (eneg) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;
    if (m == 0) return fromUnits(0, 0);

    long long scale = fraction - exponent - droppedInteger;
    if (scale > kMaxScale) {
        // One rounding, at the 36th decimal. The digits dropped beyond the
        // 38 kept lie further right and cannot change it.
        m = divRound(m, int(std::min<long long>(scale - kMaxScale, kMaxDigits + 1)));
        scale = kMaxScale;
    } else if (anyDropped && firstDropped >= 5) {
        ++m;  // rounded at the 38th significant digit, half away from zero
        if (m == kLimit && scale > 0) {  // 99.9...95 became 100.0...0
            m /= 10;
            --scale;
        }
    }
    if (scale < 0) {
        i128 r;
        if (-scale > kMaxDigits || mulOverflow(m, pow10(int(-scale)), &r)) return std::nullopt;
        m = r;
        scale = 0;
    }
    if (!fits(m)) return std::nullopt;
    Decimal d;
    d.mantissa_ = neg ? -m : m;
    d.scale_ = int(scale);
    return d;
}

std::optional<Decimal> Decimal::times(const Decimal& other) const
{
    i128 a = mantissa_, b = other.mantissa_;
    int scale = scale_ + other.scale_;
    for (;;) {
        i128 r;
        if (!mulOverflow(a, b, &r)) {
            int places = scale;
            if (places > kMaxScale) {
                r = divRound(r, places - kMaxScale);
                places = kMaxScale;
            }
            if (fits(r)) {
                Decimal d;
                d.mantissa_ = r;
                d.scale_ = places;
                return d;
            }
        }
        // Too many digits: drop trailing zeros before giving up; they carry
        // no value.
        if (a % 10 == 0 && scale > 0) {
            a /= 10;
            --scale;
        } else if (b % 10 == 0 && scale > 0) {
            b /= 10;
            --scale;
        } else {
            return std::nullopt;
        }
    }
}

std::optional<Decimal> Decimal::plus(const Decimal& other) const
{
    const int s = scale_ > other.scale_ ? scale_ : other.scale_;
    const auto a = rounded(s), b = other.rounded(s);
    if (!a || !b) return std::nullopt;
    Decimal d;
    d.scale_ = s;
    if (__builtin_add_overflow(a->mantissa_, b->mantissa_, &d.mantissa_) || !fits(d.mantissa_)) return std::nullopt;
    return d;
}

namespace {

// m * 10^-scale as a whole number of 10^-places units, rounded half away
// from zero; false when it does not fit in 128 bits.
bool unitsAt(i128 m, int scale, int places, i128* out)
{
    if (places < 0) return false;
    if (places >= scale) {
        if (places - scale > kMaxDigits) {
            *out = 0;
            return m == 0;
        }
        return !mulOverflow(m, pow10(places - scale), out);
    }
    *out = divRound(m, scale - places);
    return true;
}

}  // namespace

std::optional<Decimal> Decimal::rounded(int places) const
{
    Decimal d;
    d.scale_ = places;
    if (!unitsAt(mantissa_, scale_, places, &d.mantissa_) || !fits(d.mantissa_)) return std::nullopt;
    return d;
}

std::optional<std::string> Decimal::toFixed(int places) const
{
    // A text only: it may use all 128 bits (a 39-digit amount still shows).
    i128 units;
    if (!unitsAt(mantissa_, scale_, places, &units)) return std::nullopt;
    return formatScaled(units, places, false);
}

std::string Decimal::toPlain() const { return formatScaled(mantissa_, scale_, true); }

bool Decimal::toUnits(int scale, int64_t* out) const
{
    const auto r = rounded(scale);
    if (!r) return false;
    if (r->mantissa_ > INT64_MAX || r->mantissa_ < INT64_MIN) return false;
    *out = int64_t(r->mantissa_);
    return true;
}

double Decimal::toDouble() const
{
    // from_chars rounds the exact decimal text correctly and, unlike
    // strtod, ignores the process locale.
    const std::string s = formatScaled(mantissa_, scale_, false);
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

bool operator==(const Decimal& a, const Decimal& b)
{
    const int s = a.scale_ > b.scale_ ? a.scale_ : b.scale_;
    const auto ra = a.rounded(s), rb = b.rounded(s);
    return ra && rb && ra->mantissa_ == rb->mantissa_;
}

std::string unitsToPlain(int64_t units, int scale) { return formatScaled(units, scale, true); }
std::string unitsToPlain(__int128 units, int scale) { return formatScaled(units, scale, true); }

}  // namespace qu
