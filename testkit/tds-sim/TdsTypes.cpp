/*
 * Maps declared column types to TDS type descriptors and converts values between the text form of
 * the database side and the TDS wire form. TypeFromDeclared and TypeOfExpression choose a
 * TTdsType, WriteTypeInfo writes its metadata, and WriteValue writes one value of that type from
 * text, throwing EConversion with an error number and message when the text does not fit.
 * ReadParam goes the other way: it reads one parameter's name, status, type info and value bytes
 * from a TTdsReader and turns them into an integer, text or null TDbValue. Dates are counted in
 * days from 1970-01-01 and rebased on 1900-01-01 or 0001-01-01, as each wire type needs.
 */
#include "TdsTypes.h"

#include "uCodePage.h"
#include "uText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace corvane::tds {
namespace {

// "NAME(a, b)" -> NAME, a, b (-1 when absent; "max" reads as -2).
void SplitTypeName(std::string_view decl, std::string& name, int& a, int& b) {
    // The text is upper-cased first, so names and "max" compare in one case. Traced: "decimal(10,
    // 2)" gives DECIMAL, 10, 2; "varchar(max)" gives VARCHAR, -2, -1; "int" gives INT, -1, -1.
    const std::string u = UpperAscii(TrimBlanks(decl));
    const auto open = u.find('(');
    name = TrimBlanks(u.substr(0, open));
    a = b = -1;
    if (open == std::string::npos)
        return;
    // When there is no ')', the rest of the text is taken as the arguments.
    const auto close = u.find(')', open);
    const std::string inner =
        u.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    const auto comma = inner.find(',');
    auto number = [](const std::string& t) {
        const std::string v = TrimBlanks(t);
        if (v == "MAX")
            return -2;
        int n = -1;
        // from_chars leaves n at -1 when no digit parses, so such an argument reads as absent;
        // "10x" reads as 10.
        std::from_chars(v.data(), v.data() + v.size(), n);
        return n;
    };
    a = number(inner.substr(0, comma));
    if (comma != std::string::npos)
        b = number(inner.substr(comma + 1));
}

std::uint8_t DecimalBytes(int precision) {
    // Storage bytes including the sign byte (WriteValue writes Length - 1 magnitude bytes after
    // it): precision 18 gives 9, so 8 bytes of magnitude.
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day is the last day of its year and January and
    // February belong to the year before.
    y -= m <= 2;
    // Floor division, so negative years fall into the right 400-year era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1. The unsigned sum wraps so that m > 2 gives m - 3.
    // Traced: March 1 gives 0; February 29 gives (153 * 11 + 2) / 5 + 28 = 365, the last day.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days. For 1970-01-01 the sum before the subtraction is 4 * 146097 + 135080
    // = 719468, so that date maps to 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil, with the same March-based years and eras.
void CivilFromDays(long long z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days inside the era to get the year of the era, 0 to 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // The + (m <= 2) moves January and February back to the calendar year.
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

struct TDateTimeValue {
    long long Days = 0; // from 1970-01-01
    // Counted from midnight.
    long long Milliseconds = 0;
};

// "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss[.fff]", "yyyy-MM-ddTHH:mm:ss", "yyyyMMdd" and "yyyyMMdd HH:mm:ss".
std::optional<TDateTimeValue> ParseDateTime(std::string_view text) {
    const std::string t = TrimBlanks(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    std::size_t i = 0;
    auto digits = [&](std::size_t n, int& out) {
        if (i + n > t.size())
            return false;
        out = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (!std::isdigit(static_cast<unsigned char>(t[i + k])))
                return false;
            out = out * 10 + (t[i + k] - '0');
        }
        i += n;
        return true;
    };
    if (!digits(4, y))
        return std::nullopt;
    // The character after the year decides the form: a '-' requires a second '-', otherwise the
    // compact yyyyMMdd form is read.
    const bool dashed = i < t.size() && t[i] == '-';
    if (dashed)
        ++i;
    if (!digits(2, mo))
        return std::nullopt;
    if (dashed) {
        if (i >= t.size() || t[i] != '-')
            return std::nullopt;
        ++i;
    }
    if (!digits(2, d))
        return std::nullopt;
    if (i < t.size()) {
        if (t[i] != ' ' && t[i] != 'T')
            return std::nullopt;
        ++i;
        // Seconds are optional: "HH:mm" alone is accepted with seconds 0.
        if (!digits(2, h) || i >= t.size() || t[i++] != ':' || !digits(2, mi))
            return std::nullopt;
        if (i < t.size() && t[i] == ':') {
            ++i;
            if (!digits(2, s))
                return std::nullopt;
            if (i < t.size() && t[i] == '.') {
                ++i;
                // Fraction digits are weighted 100, 10, 1: ".5" gives 500 ms and ".123" gives 123.
                // Digits after the third add nothing, because scale is 0 by then.
                int scale = 100;
                while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
                    ms += (t[i] - '0') * scale;
                    scale /= 10;
                    ++i;
                }
            }
        }
        if (i != t.size())
            return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    return TDateTimeValue{DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)),
                          ((h * 60LL + mi) * 60 + s) * 1000 + ms};
}

std::string FormatDateTime(long long days, long long ms, bool withTime) {
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    char buf[40];
    if (!withTime) {
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
        return buf;
    }
    // Traced: 45296789 ms gives 12:34:56.789. The fraction is added only when it is nonzero.
    const long long sec = ms / 1000;
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02lld:%02lld:%02lld", y, m, d, sec / 3600, sec / 60 % 60,
                  sec % 60);
    std::string out = buf;
    if (ms % 1000) {
        std::snprintf(buf, sizeof buf, ".%03lld", ms % 1000);
        out += buf;
    }
    return out;
}

// Set during static initialization; they are the epochs of the datetime wire type (days from 1900)
// and the date wire type (days from 0001).
const long long kDays1900 = DaysFromCivil(1900, 1, 1);
const long long kDays0001 = DaysFromCivil(1, 1, 1);

std::string FormatDouble(double v) {
    char buf[64];
    // to_chars without a format gives the shortest text that reads back as the same double.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Low byte first; bits above the bytes written are dropped.
void WriteLe(TTdsWriter& w, unsigned __int128 v, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        w.U8(static_cast<std::uint8_t>(v & 0xFF));
        v >>= 8;
    }
}

unsigned __int128 ReadLe(std::string_view b) {
    unsigned __int128 v = 0;
    // The last byte is the most significant. An empty view gives 0.
    for (std::size_t i = b.size(); i > 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[i - 1]);
    return v;
}

std::string Quoted(std::string_view value) {
    return "'" + std::string(value) + "'";
}

// PLP: the whole length (or unknown), then chunks with their length, ended by an empty one.
std::optional<std::string> ReadPlp(TTdsReader& r) {
    const std::uint64_t total = r.U64();
    // An all-ones total marks a null value. Any other total is not checked; the chunks are read
    // until the zero-length one.
    if (total == 0xFFFFFFFFFFFFFFFFULL)
        return std::nullopt;
    std::string out;
    for (;;) {
        const std::uint32_t chunk = r.U32();
        if (chunk == 0)
            break;
        out.append(r.Bytes(chunk));
    }
    return out;
}

} // namespace

std::string UpperAscii(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

std::string TrimBlanks(std::string_view s) {
    return corvane::TrimBlanks(s);
}

std::string QuotedName(std::string_view name) {
    std::string q = "\"";
    for (char c : name)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// The end of a literal, quoted identifier or comment that starts at i; i itself when none does.
std::size_t QuotedEnd(std::string_view s, std::size_t i) {
    // Requires i < s.size(). A doubled quote inside a literal stays inside it, so 'it''s' ends
    // after its last quote. An unclosed construct runs to the end of s, and a line comment ends at
    // its newline, which is not included.
    const char c = s[i];
    if (c == '\'' || c == '"') {
        for (std::size_t j = i + 1; j < s.size(); ++j)
            if (s[j] == c) {
                if (j + 1 < s.size() && s[j + 1] == c) {
                    ++j;
                    continue;
                }
                return j + 1;
            }
        return s.size();
    }
    if (c == '[') {
        const auto e = s.find(']', i);
        return e == std::string_view::npos ? s.size() : e + 1;
    }
    if (s.compare(i, 2, "--") == 0) {
        const auto e = s.find('\n', i);
        return e == std::string_view::npos ? s.size() : e;
    }
    if (s.compare(i, 2, "/*") == 0) {
        const auto e = s.find("*/", i + 2);
        return e == std::string_view::npos ? s.size() : e + 2;
    }
    return i;
}

std::string_view KoreanCollation() {
    // LCID 0x0412 (Korean), ignore case, kana and width; sort id 0 (a Windows collation).
    static const char k[5] = {0x12, 0x04, static_cast<char>(0xD0), 0x00, 0x00};
    // The length is given explicitly because the bytes contain zeros.
    return std::string_view(k, 5);
}

std::string TTdsType::Name() const {
    switch (Id) {
    case kIntN:
        // Any IntN length other than 1, 2 or 8 is named int.
        return Length == 1 ? "tinyint" : Length == 2 ? "smallint" : Length == 8 ? "bigint" : "int";
    case kBitN:
        return "bit";
    case kDecimalN:
        return "decimal";
    case kNumericN:
        return "numeric";
    case kFltN:
        return "float";
    case kMoneyN:
        return "money";
    case kDateTimeN:
        return "datetime";
    case kDateN:
        return "date";
    case kBigVarChar:
        return "varchar";
    case kBigChar:
        return "char";
    case kNVarChar:
        return "nvarchar";
    case kNChar:
        return "nchar";
    default:
        // Every other id, including kBigVarBinary, is named varbinary.
        return "varbinary";
    }
}

std::optional<TTdsType> TypeFromDeclared(std::string_view decl) {
    std::string name;
    int a, b;
    SplitTypeName(decl, name, a, b);
    if (name.empty())
        return std::nullopt;
    // A decimal column kept as exact text (TdsExactDecimals.h).
    if (name.size() > 5 && name.compare(name.size() - 5, 5, "_TEXT") == 0 &&
        (name == "NUMERIC_TEXT" || name == "DECIMAL_TEXT" || name == "DEC_TEXT"))
        name.resize(name.size() - 5);
    TTdsType t;
    if (name == "INT" || name == "INTEGER") {
        t = {kIntN, 4};
    } else if (name == "SMALLINT") {
        t = {kIntN, 2};
    } else if (name == "TINYINT") {
        t = {kIntN, 1};
    } else if (name == "BIGINT") {
        t = {kIntN, 8};
    } else if (name == "BIT") {
        t = {kBitN, 1};
    } else if (name == "DECIMAL" || name == "NUMERIC" || name == "DEC") {
        // Precision defaults to 18 when it is absent, zero or max, and is capped at 38; scale is
        // capped at the precision. Traced: DECIMAL(50,60) gives p 38, s 38 and 17 bytes.
        const int p = a > 0 ? std::min(a, 38) : 18;
        const int s = b > 0 ? std::min(b, p) : 0;
        t = {name == "NUMERIC" ? kNumericN : kDecimalN, DecimalBytes(p), static_cast<std::uint8_t>(p),
             static_cast<std::uint8_t>(s)};
    } else if (name == "FLOAT" || name == "REAL" || name == "DOUBLE" || name == "DOUBLE PRECISION") {
        t = {kFltN, 8};
    } else if (name == "MONEY" || name == "SMALLMONEY") {
        t = {kMoneyN, 8};
    } else if (name == "DATETIME" || name == "SMALLDATETIME" || name == "DATETIME2") {
        t = {kDateTimeN, 8};
    } else if (name == "DATE") {
        t = {kDateN, 3};
    } else if (name == "VARCHAR" || name == "CHAR" || name == "TEXT" || name == "CHARACTER") {
        // A plain varchar of the schemas holds texts of any length; text and varchar(max) as well.
        const std::uint32_t n = a > 0 ? static_cast<std::uint32_t>(std::min(a, 8000)) : 8000;
        t = {name == "CHAR" || name == "CHARACTER" ? kBigChar : kBigVarChar,
             a == -1 && name == "CHAR" ? 1u : n};
    } else if (name == "NVARCHAR" || name == "NCHAR" || name == "NTEXT") {
        const std::uint32_t n = a > 0 ? static_cast<std::uint32_t>(std::min(a, 4000)) : 4000;
        // Length is in bytes, two per character: NVARCHAR(100) gives 200, and a bare NCHAR gives
        // 2.
        t = {name == "NCHAR" ? kNChar : kNVarChar, 2 * (a == -1 && name == "NCHAR" ? 1u : n)};
    } else if (name == "VARBINARY" || name == "BINARY" || name == "BLOB" || name == "IMAGE") {
        t = {kBigVarBinary, a > 0 ? static_cast<std::uint32_t>(std::min(a, 8000)) : 8000};
    } else {
        return std::nullopt;
    }
    return t;
}

TTdsType TypeOfExpression(const TDbColumnType& seen, bool needsBigint) {
    // Text wins over blob, blob over real, and anything else is an integer.
    if (seen.HasText)
        return {kNVarChar, 2 * 4000};
    if (seen.HasBlob)
        return {kBigVarBinary, 8000};
    if (seen.HasReal)
        return {kFltN, 8};
    return {kIntN, static_cast<std::uint32_t>(needsBigint ? 8 : 4)};
}

// The type id comes first, then the type's own info: one length byte for fixed-width N types;
// length, precision and scale for decimals; nothing for date; a 2-byte length and the 5-byte
// collation for text; a 2-byte length otherwise.
void WriteTypeInfo(TTdsWriter& w, const TTdsType& t) {
    w.U8(t.Id);
    switch (t.Id) {
    case kIntN:
    case kBitN:
    case kFltN:
    case kMoneyN:
    case kDateTimeN:
        w.U8(static_cast<std::uint8_t>(t.Length));
        break;
    case kDecimalN:
    case kNumericN:
        w.U8(static_cast<std::uint8_t>(t.Length));
        w.U8(t.Precision);
        w.U8(t.Scale);
        break;
    case kDateN:
        break;
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
        w.U16(static_cast<std::uint16_t>(t.Length));
        w.Raw(KoreanCollation());
        break;
    default:
        w.U16(static_cast<std::uint16_t>(t.Length));
        break;
    }
}

bool ReadsAsInteger(std::string_view text, long long& out) {
    const std::string t = TrimBlanks(text);
    if (t.empty())
        return false;
    const char* b = t.data();
    // from_chars rejects a leading '+', so it is skipped. The whole trimmed text must parse, and a
    // value out of long long range fails.
    if (*b == '+')
        ++b;
    auto r = std::from_chars(b, t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

TDecimal ParseDecimal(std::string_view text, int precision, int scale) {
    // Traced: "0.005" at scale 2 keeps fraction "005", rounds up because its third digit is '5',
    // and gives magnitude 1, i.e. 0.01. "1.25e1" at scale 1 becomes digits "125" with point 2,
    // giving 125, i.e. 12.5.
    std::string t = TrimBlanks(text);
    TDecimal d;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        d.Negative = t[i++] == '-';
    std::string whole, fraction;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        whole += t[i++];
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            fraction += t[i++];
    }
    int exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && t[i] == '+')
            ++i;
        auto r = std::from_chars(t.data() + i, t.data() + t.size(), exponent);
        if (r.ec != std::errc())
            throw EConversion(8114, "Error converting data type varchar to numeric.");
        i = static_cast<std::size_t>(r.ptr - t.data());
    }
    if (i != t.size() || (whole.empty() && fraction.empty()))
        throw EConversion(8114, "Error converting data type varchar to numeric.");
    // Move the point by the exponent.
    std::string digits = whole + fraction;
    // The number of digits before the point once the exponent is applied. "5e-3" gives point -2,
    // so two zeros are put in front: "005" with point 0.
    long long point = static_cast<long long>(whole.size()) + exponent;
    while (point < 0) {
        digits.insert(digits.begin(), '0');
        ++point;
    }
    while (static_cast<long long>(digits.size()) < point)
        digits += '0';
    whole = digits.substr(0, static_cast<std::size_t>(point));
    fraction = digits.substr(static_cast<std::size_t>(point));
    bool roundUp =
        static_cast<int>(fraction.size()) > scale && fraction[static_cast<std::size_t>(scale)] >= '5';
    fraction.resize(static_cast<std::size_t>(scale), '0');
    std::string all = whole + fraction;
    // Only significant digits count against the 38-digit limit; an all-zero string becomes empty,
    // and m stays 0.
    all.erase(0, std::min(all.find_first_not_of('0'), all.size()));
    unsigned __int128 m = 0;
    for (char c : all) {
        m = m * 10 + static_cast<unsigned>(c - '0');
        if (all.size() > 38)
            break;
    }
    if (roundUp)
        ++m;
    unsigned __int128 limit = 1;
    for (int k = 0; k < precision; ++k)
        limit *= 10;
    // The limit is 10^precision in units of the scale: precision 5, scale 2 allows up to 99999,
    // i.e. 999.99.
    if (all.size() > 38 || m >= limit)
        throw EConversion(8115, "Arithmetic overflow error converting varchar to data type numeric.");
    d.Magnitude = m;
    // A negative zero is stored as positive.
    if (m == 0)
        d.Negative = false;
    return d;
}

std::string FormatDecimal(const TDecimal& d, int scale) {
    std::string digits;
    unsigned __int128 m = d.Magnitude;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m > 0);
    // Padded to scale + 1 digits so a 0 comes before the point: magnitude 5 at scale 2 gives
    // "0.05".
    while (static_cast<int>(digits.size()) <= scale)
        digits.insert(digits.begin(), '0');
    if (scale > 0)
        digits.insert(digits.end() - scale, '.');
    return (d.Negative ? "-" : "") + digits;
}

// Wire bytes: two per UTF-16 code unit for Unicode types, the ANSI byte count for other text, and
// the raw size otherwise.
std::size_t TextBytes(const TTdsType& type, std::string_view utf8) {
    if (type.IsUnicode())
        return Utf8ToUtf16(utf8).size() * 2;
    if (type.IsText())
        return Utf8ToAnsi(utf8).size();
    return utf8.size();
}

void WriteValue(TTdsWriter& w, const TTdsType& t, const std::optional<std::string>& value) {
    const bool text = t.IsText() || t.Id == kBigVarBinary;
    // Text and binary nulls are written as length 0xFFFF; fixed-width types use a zero length
    // byte.
    if (!value) {
        if (text)
            w.U16(0xFFFF);
        else
            w.U8(0);
        return;
    }
    const std::string& v = *value;
    auto conversionFailed = [&]() {
        return EConversion(245, "Conversion failed when converting the varchar value " + Quoted(v) +
                                    " to data type " + t.Name() + ".");
    };
    switch (t.Id) {
    case kIntN:
    case kBitN: {
        long long n = 0;
        if (!ReadsAsInteger(v, n)) {
            // A real number in an integer column (SQLite keeps what it was given) is cut.
            char* end = nullptr;
            const std::string s = TrimBlanks(v);
            const double f = std::strtod(s.c_str(), &end);
            if (s.empty() || !end || *end != '\0' || !std::isfinite(f))
                throw conversionFailed();
            n = static_cast<long long>(f);
        }
        if (t.Id == kBitN) {
            w.U8(1);
            // Any nonzero value is written as 1.
            w.U8(n != 0 ? 1 : 0);
            break;
        }
        // tinyint accepts only 0 to 255; an 8-byte column takes every long long.
        const bool fits = t.Length == 8 || (t.Length == 4 && n >= INT32_MIN && n <= INT32_MAX) ||
                          (t.Length == 2 && n >= INT16_MIN && n <= INT16_MAX) ||
                          (t.Length == 1 && n >= 0 && n <= 255);
        if (!fits)
            throw EConversion(8115, "Arithmetic overflow error converting expression to data type " +
                                        t.Name() + ".");
        w.U8(static_cast<std::uint8_t>(t.Length));
        // Two's complement in Length bytes: -1 in a smallint is FF FF.
        WriteLe(w, static_cast<unsigned __int128>(static_cast<__int128>(n)), t.Length);
        break;
    }
    case kDecimalN:
    case kNumericN: {
        const TDecimal d = ParseDecimal(v, t.Precision, t.Scale);
        w.U8(static_cast<std::uint8_t>(t.Length));
        // The sign byte is 1 for positive and 0 for negative, and ReadParam reads it the same way.
        w.U8(d.Negative ? 0 : 1);
        WriteLe(w, d.Magnitude, t.Length - 1);
        break;
    }
    case kMoneyN: {
        // Money is a count of 10^-4 units: "1.5" gives 15000. The high 32 bits go first, then the
        // low ones, matching ReadParam.
        const TDecimal d = ParseDecimal(v, 19, 4);
        const long long n = static_cast<long long>(d.Magnitude) * (d.Negative ? -1 : 1);
        const auto u = static_cast<unsigned long long>(n);
        w.U8(8);
        w.U32(static_cast<std::uint32_t>(u >> 32));
        w.U32(static_cast<std::uint32_t>(u & 0xFFFFFFFF));
        break;
    }
    case kFltN: {
        char* end = nullptr;
        const std::string s = TrimBlanks(v);
        const double f = std::strtod(s.c_str(), &end);
        // Unlike the integer path, there is no finiteness check here.
        if (s.empty() || !end || *end != '\0')
            throw EConversion(8114, "Error converting data type varchar to float.");
        std::uint64_t bits;
        // The bits are copied so the double's exact representation goes on the wire.
        std::memcpy(&bits, &f, 8);
        w.U8(8);
        w.U64(bits);
        break;
    }
    case kDateTimeN: {
        const auto dt = ParseDateTime(v);
        if (!dt)
            throw EConversion(241,
                              "Conversion failed when converting date and/or time from character string.");
        w.U8(8);
        // Days count from 1900-01-01 and go negative before it. Time is in 1/300 seconds, rounded:
        // 1000 ms gives 300 and 5 ms gives 2.
        w.U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(dt->Days - kDays1900)));
        w.U32(static_cast<std::uint32_t>((dt->Milliseconds * 3 + 5) / 10));
        break;
    }
    case kDateN: {
        const auto dt = ParseDateTime(v);
        if (!dt)
            throw EConversion(241,
                              "Conversion failed when converting date and/or time from character string.");
        w.U8(3);
        WriteLe(w, static_cast<unsigned __int128>(dt->Days - kDays0001), 3);
        break;
    }
    case kNVarChar:
    case kNChar: {
        // nchar is padded with UTF-16 spaces up to Length bytes; both Unicode types are cut to
        // Length bytes.
        std::string b = Utf16LeBytes(v);
        if (t.Id == kNChar)
            while (b.size() < t.Length)
                b += std::string("\x20\x00", 2);
        if (b.size() > t.Length)
            b.resize(t.Length);
        w.U16(static_cast<std::uint16_t>(b.size()));
        w.Raw(b);
        break;
    }
    case kBigVarChar:
    case kBigChar: {
        std::string b = Utf8ToAnsi(v);
        if (t.Id == kBigChar)
            b.resize(std::max<std::size_t>(b.size(), t.Length), ' ');
        if (b.size() > t.Length)
            b.resize(t.Length);
        w.U16(static_cast<std::uint16_t>(b.size()));
        w.Raw(b);
        break;
    }
    default: {
        std::string b = v.substr(0, t.Length);
        w.U16(static_cast<std::uint16_t>(b.size()));
        w.Raw(b);
        break;
    }
    }
}

// An id of kNull, or a value whose bytes are absent, gives a null TDbValue; unknown ids throw
// ETdsProtocol.
TTdsParam ReadParam(TTdsReader& r) {
    TTdsParam p;
    p.Name = r.BVarChar();
    p.Output = (r.U8() & 0x01) != 0;
    const std::uint8_t id = r.U8();
    p.Type.Id = id;
    // Fixed-width types carry no length prefix.
    auto fixed = [&](std::size_t n) -> std::optional<std::string_view> { return r.Bytes(n); };
    std::optional<std::string_view> raw;
    std::size_t length = 0;
    switch (id) {
    case kNull:
        p.Value = TDbValue::Null();
        return p;
    case kInt1:
    case kBit:
        length = 1;
        raw = fixed(1);
        break;
    case kInt2:
        length = 2;
        raw = fixed(2);
        break;
    case kInt4:
    case kFlt4:
    case kDateTim4:
    case kMoney4:
        length = 4;
        raw = fixed(4);
        break;
    case kInt8:
    case kFlt8:
    case kDateTime:
    case kMoney:
        length = 8;
        raw = fixed(8);
        break;
    case kIntN:
    case kBitN:
    case kFltN:
    case kMoneyN:
    case kDateTimeN:
    case kGuid: {
        // Type.Length is the declared maximum from the type info; length is the value's own size,
        // and 0 means null.
        p.Type.Length = r.U8();
        length = r.U8();
        if (length)
            raw = r.Bytes(length);
        break;
    }
    case kDecimalN:
    case kNumericN: {
        p.Type.Length = r.U8();
        p.Type.Precision = r.U8();
        p.Type.Scale = r.U8();
        length = r.U8();
        if (length)
            raw = r.Bytes(length);
        break;
    }
    case kDateN:
        length = r.U8();
        if (length)
            raw = r.Bytes(length);
        break;
    case kTimeN:
    case kDateTime2N:
    case kDateTimeOffsetN:
        p.Type.Scale = r.U8();
        length = r.U8();
        if (length)
            raw = r.Bytes(length);
        break;
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
    case kBigVarBinary:
    case kBigBinary: {
        p.Type.Length = r.U16();
        if (id != kBigVarBinary && id != kBigBinary)
            r.Skip(5); // collation
        // A maximum length of 0xFFFF marks a PLP value; otherwise an actual length of 0xFFFF marks
        // null.
        if (p.Type.Length == 0xFFFF) {
            raw = ReadPlp(r);
        } else {
            const std::uint16_t n = r.U16();
            if (n != 0xFFFF)
                raw = r.Bytes(n);
        }
        break;
    }
    case kText:
    case kNText:
    case kImage: {
        p.Type.Length = r.U32();
        if (id != kImage)
            r.Skip(5);
        const std::uint32_t n = r.U32();
        if (n != 0xFFFFFFFF)
            raw = r.Bytes(n);
        break;
    }
    default:
        throw ETdsProtocol("parameter type " + std::to_string(id) + " is not supported");
    }
    if (!raw) {
        p.Value = TDbValue::Null();
        return p;
    }
    const std::string_view b = *raw;
    switch (id) {
    case kInt1:
    case kBit:
    case kBitN:
        p.Value = static_cast<long long>(static_cast<unsigned char>(b[0]));
        break;
    case kInt2:
    case kInt4:
    case kInt8:
    case kIntN: {
        unsigned __int128 u = ReadLe(b);
        long long n;
        // Sign extended by width: 2 bytes FF FF give -1, while 1 byte stays unsigned, 0 to 255.
        if (b.size() == 1)
            n = static_cast<long long>(u);
        else if (b.size() == 2)
            n = static_cast<std::int16_t>(u);
        else if (b.size() == 4)
            n = static_cast<std::int32_t>(u);
        else
            n = static_cast<long long>(static_cast<std::uint64_t>(u));
        p.Value = n;
        break;
    }
    case kFlt4:
    case kFlt8:
    case kFltN: {
        double f;
        if (b.size() == 4) {
            float g;
            std::memcpy(&g, b.data(), 4);
            f = g;
        } else {
            std::memcpy(&f, b.data(), 8);
        }
        p.Value = FormatDouble(f);
        break;
    }
    case kMoney:
    case kMoney4:
    case kMoneyN: {
        long long n;
        if (b.size() == 4) {
            // Money4 is a signed 32-bit count of 10^-4 units; 8-byte money holds its high half
            // first.
            n = static_cast<std::int32_t>(ReadLe(b));
        } else {
            const auto hi = static_cast<std::uint64_t>(ReadLe(b.substr(0, 4)));
            const auto lo = static_cast<std::uint64_t>(ReadLe(b.substr(4, 4)));
            n = static_cast<long long>((hi << 32) | lo);
        }
        // The negation is done in __int128 so the smallest long long does not overflow.
        TDecimal d{n < 0, static_cast<unsigned __int128>(n < 0 ? -static_cast<__int128>(n) : n)};
        p.Value = FormatDecimal(d, 4);
        break;
    }
    case kDecimalN:
    case kNumericN: {
        TDecimal d{b[0] == 0, ReadLe(b.substr(1))};
        p.Value = FormatDecimal(d, p.Type.Scale);
        break;
    }
    case kDateTime:
    case kDateTimeN:
    case kDateTim4: {
        long long days, ms;
        if (b.size() == 4) {
            // The 4-byte form holds unsigned days from 1900 and minutes. The 8-byte form holds
            // signed days and 1/300-second ticks, so 300 ticks give (3000 + 1) / 3 = 1000 ms.
            days = static_cast<std::uint16_t>(ReadLe(b.substr(0, 2)));
            ms = static_cast<long long>(ReadLe(b.substr(2, 2))) * 60000;
        } else {
            days = static_cast<std::int32_t>(ReadLe(b.substr(0, 4)));
            ms = (static_cast<long long>(ReadLe(b.substr(4, 4))) * 10 + 1) / 3;
        }
        p.Value = FormatDateTime(days + kDays1900, ms, true);
        break;
    }
    case kDateN:
        p.Value = FormatDateTime(static_cast<long long>(ReadLe(b)) + kDays0001, 0, false);
        break;
    case kDateTime2N:
    case kDateTimeOffsetN: {
        // Time bytes by scale: 0 to 2 use 3, 3 to 4 use 4, and 5 to 7 use 5. The count is then
        // brought to milliseconds, so scale 7 is divided by 10^4. Bytes after the 3 date bytes are
        // not read.
        const std::size_t timeBytes = p.Type.Scale <= 2 ? 3 : p.Type.Scale <= 4 ? 4 : 5;
        unsigned long long units = static_cast<unsigned long long>(ReadLe(b.substr(0, timeBytes)));
        for (int k = p.Type.Scale; k > 3; --k)
            units /= 10;
        for (int k = p.Type.Scale; k < 3; ++k)
            units *= 10;
        const long long days = static_cast<long long>(ReadLe(b.substr(timeBytes, 3)));
        p.Value = FormatDateTime(days + kDays0001, static_cast<long long>(units), true);
        break;
    }
    case kTimeN: {
        unsigned long long units = static_cast<unsigned long long>(ReadLe(b));
        for (int k = p.Type.Scale; k > 3; --k)
            units /= 10;
        for (int k = p.Type.Scale; k < 3; ++k)
            units *= 10;
        // Day 0 formats as 1970-01-01, and substr(11) drops that date and its space, leaving only
        // the time.
        p.Value = FormatDateTime(0, static_cast<long long>(units), true).substr(11);
        break;
    }
    case kNVarChar:
    case kNChar:
    case kNText:
        p.Value = Utf8FromUtf16Le(b);
        break;
    case kBigVarChar:
    case kBigChar:
    case kText:
        p.Value = AnsiToUtf8(b);
        break;
    default:
        p.Value = std::string(b);
        break;
    }
    return p;
}

} // namespace corvane::tds
