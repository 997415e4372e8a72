// One cell value as the data layer hands it around: null, a whole number,
// an exact decimal (a count of 10^-scale units), a binary floating-point
// number (only for values other programs stored) or UTF-8 text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "data/decimal.h"

namespace qu {

// What a result column holds; decides conversions, export cells and sums.
enum class FieldKind { Text, Integer, Decimal, Float };

struct Value {
    enum class Type { Null, Integer, Decimal, Float, Text };
    Type type = Type::Null;
    int64_t i = 0;   // Integer, or Decimal units
    int scale = 0;   // Decimal places of the units
    double f = 0;    // Float
    std::string s;   // Text, UTF-8
    bool blob = false;  // Text holding the bytes of a blob another program stored
    // Text: only the first part of a far longer stored cell, with a mark
    // that it was cut (Snapshot::kCellBytesCap). Such a value is never
    // written back nor compared with the stored cell.
    bool cut = false;

    static Value null() { return {}; }
    static Value integer(int64_t v) { Value x; x.type = Type::Integer; x.i = v; return x; }
    static Value decimal(int64_t units, int scale) { Value x; x.type = Type::Decimal; x.i = units; x.scale = scale; return x; }
    static Value real(double v) { Value x; x.type = Type::Float; x.f = v; return x; }
    static Value text(std::string v) { Value x; x.type = Type::Text; x.s = std::move(v); return x; }
    static Value blobOf(std::string bytes) { Value x = text(std::move(bytes)); x.blob = true; return x; }

    bool isNull() const { return type == Type::Null; }
    // The plain text form: "" for null, numbers without display format
    // (2.5, 180), floating point with up to 15 significant digits.
    std::string toText() const;
    Decimal toDecimal() const;  // Integer and Decimal only

    friend bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }
};

// Every failure of the data layer: a statement the store cannot run, a field
// the result lacks, a text a column does not take, a row changed by another
// user, an operation in the wrong state. what() is the UTF-8 description
// shown to the user.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The store found the row changed or deleted by someone else since it was read.
class ConflictError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Another client held a lock on the data longer than the store waits for it.
class LockTimeoutError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The connection to the database server was lost (or cannot be made again);
// nothing of the failed operation was written, the next one reconnects.
class ConnectionLostError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The server cancelled the statement (its statement time limit ran out, or
// an administrator cancelled it); nothing of it was written.
class StatementCancelledError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The database cannot be written: the file or its folder is read-only.
class ReadOnlyError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The disk refused the write: it is full, or reading or writing it failed.
// what() is the reason in the clerk's words.
class StorageError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The row belongs to a closed wage month: nothing of it may be added,
// changed or deleted until the month is reopened. what() names the month.
class ClosedMonthError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Text of a double in general format with up to 15 significant digits and no
// trailing zeros ("0.1", "1E+20" style as "1e+20").
std::string formatGeneral(double v);

}  // namespace qu
