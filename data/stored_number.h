// Numbers as the database file holds them. Unit prices and amounts are
// stored as plain numbers that any SQLite tool reads and writes: a whole
// value as an integer, any other as a binary floating-point number. The
// program reads each stored value on its own and keeps money exact inside,
// as whole counts of 10^-scale units (scale 4: ten-thousandths).
#pragma once

#include <cstdint>
#include <string_view>

namespace qu {

// Below this magnitude a value with four decimals survives the trip through
// a double: written as the nearest double, read back rounded to four
// decimals, it is the same decimal again.
constexpr double kExactRealLimit = 1e11;

// `v` rounded half away from zero to `scale` decimals, computed from the
// double's exact binary value (no rounding on the way). False for infinity,
// NaN and values that do not fit in 64-bit units.
bool realToUnits(double v, int scale, int64_t* units);

// The fast common case of reading a real: true when `v` is exactly the form
// storedForm gives a fraction (the nearest double of units / 10^scale, not
// whole), with those units; false otherwise (then use realToUnits).
bool ownRealToUnits(double v, int scale, int64_t* units);

// A stored integer as units; false when it does not fit.
bool integerToUnits(int64_t v, int scale, int64_t* units);

// A text that is a plain number ("2.5", "-3", "1e2"; no blanks, no
// grouping), rounded to `scale` decimals; false for anything else.
bool textToUnits(std::string_view text, int scale, int64_t* units);

// A text that is a plain number with a whole value ("12", "12.0", "1.2e1")
// as that whole number; false for anything else ("2.5", "abc").
bool textToInteger(std::string_view text, int64_t* v);

// The form in which the program stores a number of units: a whole value as
// an integer, any other as the nearest double. False for a fraction of
// magnitude kExactRealLimit or more, which no plain number of the file holds
// exactly (a text would be turned into a double by the column all the same).
struct StoredNumber {
    bool whole = true;
    int64_t integer = 0;  // whole
    double real = 0;      // otherwise
};
bool storedForm(int64_t units, int scale, StoredNumber* out);

}  // namespace qu
