#include "data/decimal.h"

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

// Divides by 10^n, rounding half away from zero.
i128 divRound(i128 v, int n)
{
    if (n <= 0) return v;
    if (n > kMaxDigits) return 0;
    const i128 d = pow10(n);
    i128 q = v / d;
    i128 r = v % d;
    if (r < 0) r = -r;
    if (r * 2 >= d) q += (v < 0 ? -1 : 1);
    return q;
}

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
    int digits = 0;     // significant digits kept in m
    int fraction = 0;   // digits after the separator kept in m
    int dropped = 0;    // integer digits beyond what m can hold (must be none)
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
                if (!point) ++dropped;
                continue;  // extra fraction digits beyond 38 significant: cut below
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
    if (!any || dropped > 0) return std::nullopt;
    long exponent = 0;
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
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (!edigit) return std::nullopt;
        if (eneg) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;

    long scale = long(fraction) - exponent;
    if (m == 0) return fromUnits(0, 0);
    if (scale < 0) {
        i128 r;
        if (-scale > kMaxDigits || mulOverflow(m, pow10(int(-scale)), &r)) return std::nullopt;
        m = r;
        scale = 0;
    }
    if (scale > kMaxScale) {
        m = divRound(m, int(scale - kMaxScale));
        scale = kMaxScale;
    }
    Decimal d;
    d.mantissa_ = neg ? -m : m;
    d.scale_ = int(scale);
    return d;
}

std::optional<Decimal> Decimal::times(const Decimal& other) const
{
    i128 a = mantissa_, b = other.mantissa_;
    int scale = scale_ + other.scale_;
    i128 r;
    while (mulOverflow(a, b, &r)) {
        // Drop trailing zeros before giving up; they carry no value.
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
    Decimal d;
    d.mantissa_ = r;
    d.scale_ = scale;
    if (d.scale_ > kMaxScale) {
        d.mantissa_ = divRound(d.mantissa_, d.scale_ - kMaxScale);
        d.scale_ = kMaxScale;
    }
    return d;
}

std::optional<Decimal> Decimal::plus(const Decimal& other) const
{
    const int s = scale_ > other.scale_ ? scale_ : other.scale_;
    const auto a = rounded(s), b = other.rounded(s);
    if (!a || !b) return std::nullopt;
    Decimal d;
    d.scale_ = s;
    if (__builtin_add_overflow(a->mantissa_, b->mantissa_, &d.mantissa_)) return std::nullopt;
    return d;
}

std::optional<Decimal> Decimal::rounded(int places) const
{
    Decimal d;
    d.scale_ = places;
    if (places >= scale_) {
        if (places - scale_ > kMaxDigits) return mantissa_ == 0 ? std::optional<Decimal>(d) : std::nullopt;
        if (mulOverflow(mantissa_, pow10(places - scale_), &d.mantissa_)) return std::nullopt;
    } else {
        d.mantissa_ = divRound(mantissa_, scale_ - places);
    }
    return d;
}

std::optional<std::string> Decimal::toFixed(int places) const
{
    const auto r = rounded(places);
    if (!r) return std::nullopt;
    return formatScaled(r->mantissa_, places, false);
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
