// Exact decimal numbers for money: a 128-bit whole number and a count of
// decimal places. Every operation either gives the exact (or correctly
// rounded) result or says that it cannot, never a binary approximation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qu {

// Every value is below 10^38 in magnitude, and parse and times keep at most
// 36 decimals, so that a value's plain text always parses back to it.
class Decimal {
public:
    static constexpr int kMaxScale = 36;

    Decimal() = default;
    static Decimal fromUnits(int64_t units, int scale);
    static Decimal fromInt(int64_t v) { return fromUnits(v, 0); }

    // Reads an optional sign, digits with '.' as decimal separator and an
    // optional exponent ("1.5", "-12", "2.5e3", ".5"). No blanks, no grouping,
    // no parentheses. Keeps at most 38 significant digits and 36 decimals,
    // rounded half away from zero once, at whichever limit comes first.
    // Nothing when the text is no number or its value reaches 10^38.
    static std::optional<Decimal> parse(std::string_view text);

    // Product; nothing when it cannot be represented.
    std::optional<Decimal> times(const Decimal& other) const;

    // Exact sum at the larger of the two scales; nothing when it does not fit.
    std::optional<Decimal> plus(const Decimal& other) const;

    // Rounded half away from zero to exactly `places` decimals; nothing
    // when the result does not fit.
    std::optional<Decimal> rounded(int places) const;

    // The value rounded to `places` decimals and written with exactly that
    // many ("0.000" pattern): no grouping, a leading '-' when negative.
    // Nothing when it cannot be represented.
    std::optional<std::string> toFixed(int places) const;

    // Plain form: no trailing zeros, no exponent ("2.5", "180", "-0.125").
    std::string toPlain() const;

    // Whole number of 10^-scale units, rounded half away from zero; false
    // when it does not fit in 64 bits.
    bool toUnits(int scale, int64_t* out) const;

    // Nearest double, for spreadsheet cells.
    double toDouble() const;

    bool isZero() const { return mantissa_ == 0; }
    bool isNegative() const { return mantissa_ < 0; }
    int scale() const { return scale_; }

    friend bool operator==(const Decimal& a, const Decimal& b);
    friend bool operator!=(const Decimal& a, const Decimal& b) { return !(a == b); }

private:
    __int128 mantissa_ = 0;
    int scale_ = 0;
};

// Plain text of a number of 10^-scale units ("25000" at scale 4 is "2.5").
std::string unitsToPlain(int64_t units, int scale);
std::string unitsToPlain(__int128 units, int scale);

}  // namespace qu
