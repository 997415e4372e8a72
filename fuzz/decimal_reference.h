// A slow, obviously right decimal number for the fuzz targets to judge
// qu::Decimal by: any number of digits, kept as a digit string and a power
// of ten. Only what the targets compare is here.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace fuzzref {

struct Number {
    bool negative = false;
    std::string digits;   // no leading zeros; "" is zero
    long long exponent = 0;  // value = digits * 10^exponent

    bool zero() const { return digits.empty(); }

    // Drops trailing zeros into the exponent and a zero's sign.
    void normalize()
    {
        size_t lead = digits.find_first_not_of('0');
        digits = lead == std::string::npos ? std::string() : digits.substr(lead);
        while (!digits.empty() && digits.back() == '0') {
            digits.pop_back();
            ++exponent;
        }
        if (digits.empty()) {
            negative = false;
            exponent = 0;
        }
    }

    // Digits left of the decimal point (may be zero or negative for 0.00x).
    long long integerDigits() const { return zero() ? 0 : (long long)digits.size() + exponent; }

    // Plain text as Decimal::toPlain writes it: no exponent, no trailing
    // zeros, "-" only before a non-zero value.
    std::string plain() const
    {
        if (zero()) return "0";
        std::string s;
        if (exponent >= 0) {
            s = digits + std::string(size_t(exponent), '0');
        } else {
            const long long point = (long long)digits.size() + exponent;
            if (point > 0)
                s = digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
            else
                s = "0." + std::string(size_t(-point), '0') + digits;
        }
        return negative ? "-" + s : s;
    }
};

// The grammar Decimal::parse takes: [+-] digits [. digits] [(e|E) [+-] digits],
// at least one mantissa digit. An exponent beyond 10^15 counts as 10^15:
// the value is then zero or far too large either way.
inline std::optional<Number> parse(std::string_view t)
{
    Number n;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) n.negative = t[i++] == '-';
    bool any = false;
    long long fraction = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { n.digits += t[i++]; any = true; }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { n.digits += t[i++]; ++fraction; any = true; }
    }
    if (!any) return std::nullopt;
    long long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        bool digit = false;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            if (exponent < 1000000000000000LL) exponent = exponent * 10 + (t[i] - '0');
            ++i;
            digit = true;
        }
        if (!digit) return std::nullopt;
        if (negative) exponent = -exponent;
    }
    if (i != t.size()) return std::nullopt;
    n.exponent = exponent - fraction;
    n.normalize();
    return n;
}

inline Number multiply(const Number& a, const Number& b)
{
    Number r;
    if (a.zero() || b.zero()) return r;
    std::string acc(a.digits.size() + b.digits.size(), 0);
    for (size_t i = a.digits.size(); i-- > 0;) {
        int carry = 0;
        for (size_t j = b.digits.size(); j-- > 0;) {
            const size_t k = i + j + 1;
            const int v = acc[k] + (a.digits[i] - '0') * (b.digits[j] - '0') + carry;
            acc[k] = char(v % 10);
            carry = v / 10;
        }
        acc[i] = char(acc[i] + carry);
    }
    for (char& c : acc) c = char(c + '0');
    r.digits = acc;
    r.exponent = a.exponent + b.exponent;
    r.negative = a.negative != b.negative;
    r.normalize();
    return r;
}

// Rounded half away from zero to `places` decimals.
inline Number rounded(Number n, long long places)
{
    if (n.zero() || n.exponent >= -places) return n;
    const long long cut = -places - n.exponent;  // digits to drop, > 0
    if (cut > (long long)n.digits.size()) return Number();
    const bool up = n.digits[n.digits.size() - size_t(cut)] >= '5';
    std::string head = n.digits.substr(0, n.digits.size() - size_t(cut));
    if (up) {
        size_t k = head.size();
        while (k > 0 && head[k - 1] == '9') head[--k] = '0';
        if (k == 0) head.insert(head.begin(), '1');
        else ++head[k - 1];
    }
    n.digits = head;
    n.exponent = -places;
    n.normalize();
    return n;
}

// The whole number of 10^-places units of a value with at most `places`
// decimals, as digits.
inline std::string unitsText(const Number& n, long long places)
{
    if (n.zero()) return "0";
    return n.digits + std::string(size_t(n.exponent + places), '0');
}

// Written with exactly `places` decimals, as Decimal::toFixed writes a value
// already rounded to them.
inline std::string fixed(const Number& n, long long places)
{
    std::string u = unitsText(n, places);
    if ((long long)u.size() <= places) u.insert(0, size_t(places + 1 - (long long)u.size()), '0');
    if (places > 0) u.insert(u.size() - size_t(places), ".");
    return n.negative ? "-" + u : u;
}

// Whether a whole number given as digits fits a signed 128-bit integer.
inline bool fits128(const std::string& digits)
{
    static const std::string max = "170141183460469231731687303715884105727";
    return digits.size() < max.size() || (digits.size() == max.size() && digits <= max);
}

// What Decimal can hold: fewer than 10^38 in magnitude, at most 36 decimals.
inline bool fits(const Number& n) { return n.zero() || (n.integerDigits() <= 38 && n.exponent >= -36); }

// A parsed text as Decimal keeps it: 38 significant digits at most and
// 36 decimals at most, rounded half away from zero once, at whichever limit
// comes first. Nothing when it does not fit.
inline std::optional<Number> asDecimal(const Number& n)
{
    if (n.zero()) return n;
    if (n.integerDigits() > 38) return std::nullopt;
    const long long places = std::min<long long>(36, 38 - n.integerDigits());
    Number r = rounded(n, places);
    if (!fits(r)) return std::nullopt;
    return r;
}

}  // namespace fuzzref
