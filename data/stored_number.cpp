#include "data/stored_number.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "data/decimal.h"

namespace qu {

namespace {

using u128 = unsigned __int128;

bool pow10u(int scale, int64_t* out)
{
    if (scale < 0 || scale > 18) return false;
    int64_t p = 1;
    for (int i = 0; i < scale; ++i) p *= 10;
    *out = p;
    return true;
}

}  // namespace

bool realToUnits(double v, int scale, int64_t* units)
{
    if (!std::isfinite(v)) return false;
    int64_t p;
    if (!pow10u(scale, &p)) return false;
    if (v == 0) {
        *units = 0;
        return true;
    }
    // |v| = mantissa * 2^exp exactly, with a whole 53-bit mantissa.
    int exp = 0;
    const double m = std::frexp(std::fabs(v), &exp);
    const uint64_t mantissa = uint64_t(std::ldexp(m, 53));
    exp -= 53;
    const u128 scaled = u128(mantissa) * u128(p);  // below 2^113
    const u128 limit = u128(std::numeric_limits<int64_t>::max());
    u128 q;
    if (exp >= 0) {
        if (exp > 63 || scaled > (limit >> exp)) return false;
        q = scaled << exp;
    } else {
        const int k = -exp;
        if (k > 120) {
            q = 0;  // far below half a unit
        } else {
            q = scaled >> k;
            const u128 rest = scaled - (q << k);
            if (rest >= (u128(1) << (k - 1))) ++q;  // halves go away from zero
        }
    }
    if (q > limit) return false;
    *units = v < 0 ? -int64_t(q) : int64_t(q);
    return true;
}

namespace {

// One candidate; it is the answer exactly when the candidate's nearest
// double is v itself, for v then lies far closer to it than half a unit.
// `p` may be a constant (the money columns' 10^4), which spares the
// remainder its division.
template <typename Pow>
bool ownRealToUnitsBy(double v, Pow p, int64_t* units)
{
    if (!(std::fabs(v) < kExactRealLimit)) return false;
    const int64_t u = std::llround(v * double(p));
    if (u % p == 0 || double(u) / double(p) != v) return false;
    *units = u;
    return true;
}

}  // namespace

bool ownRealToUnits(double v, int scale, int64_t* units)
{
    if (scale == 4) return ownRealToUnitsBy(v, std::integral_constant<int64_t, 10000>(), units);
    int64_t p;
    return pow10u(scale, &p) && ownRealToUnitsBy(v, p, units);
}

bool integerToUnits(int64_t v, int scale, int64_t* units)
{
    int64_t p;
    return pow10u(scale, &p) && !__builtin_mul_overflow(v, p, units);
}

bool textToUnits(std::string_view text, int scale, int64_t* units)
{
    const auto d = Decimal::parse(text);
    return d && d->toUnits(scale, units);
}

bool textToInteger(std::string_view text, int64_t* v)
{
    const auto d = Decimal::parse(text);
    if (!d) return false;
    const auto whole = d->rounded(0);
    return whole && *whole == *d && d->toUnits(0, v);
}

bool storedForm(int64_t units, int scale, StoredNumber* out)
{
    int64_t p;
    if (!pow10u(scale, &p)) return false;
    if (units % p == 0) {
        out->whole = true;
        out->integer = units / p;
        return true;
    }
    // units below 2^53 are exact as a double, and one correctly rounded
    // division gives the nearest double of the decimal.
    const double real = double(units) / double(p);
    if (!(std::fabs(real) < kExactRealLimit)) return false;
    out->whole = false;
    out->real = real;
    return true;
}

}  // namespace qu
