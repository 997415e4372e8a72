// Decimal parse, format and multiply against the slow reference number.
// Input: two texts separated by the first newline.
//
//   parse:    a text is taken exactly when the reference grammar takes it and
//             its value, rounded once to 38 digits / 36 decimals, is below
//             10^38; the value is the reference's.
//   format:   the plain text parses back to the same value and the same text;
//             toFixed(p) is the reference's rounding, written with exactly
//             p decimals; toUnits agrees with it.
//   multiply: a product given is the reference product rounded to 36
//             decimals; it is symmetric; operands of up to 19 digits always
//             multiply.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/decimal.h"
#include "fuzz/decimal_reference.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, const std::string& detail)
{
    std::fprintf(stderr, "decimal fuzz: %s\n  input: \"%.*s\"\n  %s\n", what, int(a.size() > 300 ? 300 : a.size()),
                 a.data(), detail.c_str());
    std::abort();
}

void checkOne(std::string_view text, const std::optional<qu::Decimal>& d)
{
    const auto exact = fuzzref::parse(text);
    const auto expected = exact ? fuzzref::asDecimal(*exact) : std::nullopt;
    if (bool(d) != bool(expected))
        fail(d ? "parse took a text it should refuse" : "parse refused a number it can hold", text,
             expected ? "expected " + expected->plain() : "got " + d->toPlain());
    if (!d) return;
    const std::string plain = d->toPlain();
    if (plain != expected->plain()) fail("parse gave another value", text, plain + " != " + expected->plain());

    const auto back = qu::Decimal::parse(plain);
    if (!back || *back != *d || back->toPlain() != plain) fail("plain text does not parse back", text, plain);

    for (int places : {0, 1, 3, 4, 36}) {
        const auto fixed = d->toFixed(places);
        const fuzzref::Number want = fuzzref::rounded(*expected, places);
        const bool representable = fuzzref::fits128(fuzzref::unitsText(want, places));
        if (bool(fixed) != representable)
            fail("toFixed fits where it should not, or the reverse", text, std::to_string(places));
        if (!fixed) continue;
        if (*fixed != fuzzref::fixed(want, places))
            fail("toFixed is not the rounded value", text, *fixed + " vs " + fuzzref::fixed(want, places));
        if (places == 4) {
            int64_t units = 0;
            const bool fitsUnits = d->toUnits(4, &units);
            std::string digits = *fixed;
            digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
            const auto asInteger = fuzzref::parse(digits);
            const bool small = asInteger && asInteger->integerDigits() <= 18;
            if (small && (!fitsUnits || fuzzref::parse(std::to_string(units))->plain() != asInteger->plain()))
                fail("toUnits disagrees with toFixed", text, *fixed);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view a = input.substr(0, newline);
    const std::string_view b = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    const auto x = qu::Decimal::parse(a);
    const auto y = qu::Decimal::parse(b);
    checkOne(a, x);
    checkOne(b, y);
    if (!x || !y) return 0;

    const auto p = x->times(*y);
    const auto q = y->times(*x);
    if (bool(p) != bool(q) || (p && (*p != *q || p->toPlain() != q->toPlain())))
        fail("multiplication is not symmetric", input, p ? p->toPlain() : "none");
    const fuzzref::Number exact = fuzzref::multiply(*fuzzref::parse(x->toPlain()), *fuzzref::parse(y->toPlain()));
    const fuzzref::Number want = fuzzref::rounded(exact, 36);
    if (p && p->toPlain() != want.plain()) fail("product is wrong", input, p->toPlain() + " != " + want.plain());
    if (p && !fuzzref::fits(want)) fail("product given beyond 10^38", input, p->toPlain());
    const auto digitsOf = [](const qu::Decimal& d) {
        std::string s = d.toPlain();
        return std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!p && fuzzref::fits(want) && digitsOf(*x) <= 19 && digitsOf(*y) <= 19)
        fail("product of short operands refused", input, want.plain());
    return 0;
}
