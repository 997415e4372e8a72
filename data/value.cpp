/*
 * Gives a cell value its plain text, its exact decimal and its equality. The decimal conversion
 * reads whole numbers and decimal units directly and sends other types through the plain text and
 * the decimal parser.
 */
#include "data/value.h"

#include <charconv>

namespace qu {

std::string formatGeneral(double v)
{
    char buf[64];
    // to_chars ignores the process locale, unlike printf.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    // to_chars writes no terminating zero, so the returned end pointer sets the length.
    return std::string(buf, res.ptr);
}

std::string Value::toText() const
{
    switch (type) {
    case Type::Null: return {};
    case Type::Integer: return std::to_string(i);
    case Type::Decimal: return unitsToPlain(i, scale);
    case Type::Float: return formatGeneral(f);
    case Type::Text: return s;
    }
    return {};
}

Decimal Value::toDecimal() const
{
    switch (type) {
    case Type::Integer: return Decimal::fromInt(i);
    case Type::Decimal: return Decimal::fromUnits(i, scale);
    default: {
        const auto d = Decimal::parse(toText());
        return d ? *d : Decimal();
    }
    }
}

bool operator==(const Value& a, const Value& b)
{
    // Types must match first: a whole 2 and a decimal 2.0 are unequal even though their amounts
    // agree.
    if (a.type != b.type) return false;
    switch (a.type) {
    case Value::Type::Null: return true;
    case Value::Type::Integer: return a.i == b.i;
    case Value::Type::Decimal: return Decimal::fromUnits(a.i, a.scale) == Decimal::fromUnits(b.i, b.scale);
    case Value::Type::Float: return a.f == b.f;
    case Value::Type::Text: return a.s == b.s && a.blob == b.blob && a.cut == b.cut;
    }
    return false;
}

}  // namespace qu
