#pragma once

// The column and parameter types on the wire: which SQL Server type a column of the embedded
// engine is declared as, how its values are written, and how the values of RPC parameters are read
// back into the texts and numbers the engine binds.

#include "TdsWire.h"
#include "uDbConnection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::tds {

enum TTypeId : std::uint8_t {
    kNull = 0x1F,
    kInt1 = 0x30,
    kBit = 0x32,
    kInt2 = 0x34,
    kInt4 = 0x38,
    kDateTim4 = 0x3A,
    kFlt4 = 0x3B,
    kMoney = 0x3C,
    kDateTime = 0x3D,
    kFlt8 = 0x3E,
    kMoney4 = 0x7A,
    kInt8 = 0x7F,
    kGuid = 0x24,
    kIntN = 0x26,
    kDateN = 0x28,
    kTimeN = 0x29,
    kDateTime2N = 0x2A,
    kDateTimeOffsetN = 0x2B,
    kBitN = 0x68,
    kDecimalN = 0x6A,
    kNumericN = 0x6C,
    kFltN = 0x6D,
    kMoneyN = 0x6E,
    kDateTimeN = 0x6F,
    kText = 0x23,
    kNText = 0x63,
    kImage = 0x22,
    kBigVarBinary = 0xA5,
    kBigVarChar = 0xA7,
    kBigBinary = 0xAD,
    kBigChar = 0xAF,
    kNVarChar = 0xE7,
    kNChar = 0xEF,
};

// ASCII upper case, and a text without blanks at either end (T-SQL words and type names).
std::string UpperAscii(std::string_view s);
std::string TrimBlanks(std::string_view s);
// A name in double quotes for the embedded engine's SQL, a double quote inside doubled.
std::string QuotedName(std::string_view name);
// The end of a T-SQL literal ('it''s'), quoted identifier ("x", [x]) or comment that starts at i; i
// itself when none does.
std::size_t QuotedEnd(std::string_view s, std::size_t i);

// The collation of the server and of its char and varchar columns: Korean_Wansung_CI_AS, whose
// texts are CP949 bytes.
std::string_view KoreanCollation();

struct TTdsType {
    std::uint8_t Id = kIntN;
    std::uint32_t Length = 4; // bytes (texts: the most a value takes)
    std::uint8_t Precision = 0;
    std::uint8_t Scale = 0;
    bool IsText() const { return Id == kBigVarChar || Id == kBigChar || Id == kNVarChar || Id == kNChar; }
    bool IsUnicode() const { return Id == kNVarChar || Id == kNChar; }
    // The name SQL Server uses in messages ("int", "numeric", "varchar").
    std::string Name() const;
};

// A value that the type cannot hold: SQL Server's error number and message.
class EConversion : public std::runtime_error {
public:
    EConversion(int number, const std::string& message) : std::runtime_error(message), Number(number) {}
    int Number;
};

// The wire type of a column declared as decl in the engine's schema ("numeric(19,4)", "varchar(20)",
// "int", ...); nullopt for an expression (no declared type) or a type not known here.
std::optional<TTdsType> TypeFromDeclared(std::string_view decl);
// The wire type of a parsed T-SQL type name (DECLARE @x decimal(15,0), CAST(... AS int)).
inline std::optional<TTdsType> TypeFromTSqlName(std::string_view name) {
    return TypeFromDeclared(name);
}

// The wire type of an expression column, from the storage classes of its values.
TTdsType TypeOfExpression(const TDbColumnType& seen, bool needsBigint);

void WriteTypeInfo(TTdsWriter& w, const TTdsType& type);
// A value as the engine gives it (UTF-8 text, numbers as decimal text) in the type's wire form.
// Throws EConversion when the type cannot hold it.
void WriteValue(TTdsWriter& w, const TTdsType& type, const std::optional<std::string>& value);
// The bytes a text value takes in the type (CP949 or UTF-16), to size a column.
std::size_t TextBytes(const TTdsType& type, std::string_view utf8);
// The value as the engine's text would convert it, for T-SQL CAST checks: true when text reads as a
// number of the type.
bool ReadsAsInteger(std::string_view text, long long& out);

// One RPC parameter as it arrived.
struct TTdsParam {
    std::string Name; // with its '@', empty for a positional one
    bool Output = false;
    TTdsType Type;
    TDbValue Value; // null, a whole number, or text (decimals, dates and floats as text)
};
TTdsParam ReadParam(TTdsReader& r);

// A whole number or decimal text rounded to scale digits, as an unsigned magnitude and sign.
// Throws EConversion (8115) when it needs more than precision digits, (8114) when it is no number.
struct TDecimal {
    bool Negative = false;
    unsigned __int128 Magnitude = 0; // value * 10^scale
};
TDecimal ParseDecimal(std::string_view text, int precision, int scale);
std::string FormatDecimal(const TDecimal& d, int scale);

} // namespace corvane::tds
