#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A money amount with four decimal places, held as a whole number of ten-thousandths, the way the
// ERPs keep amounts (numeric(19,4) on SQL Server, NUMERIC(18,4) on Firebird). Amounts are parsed
// from and written as decimal text and never pass through binary floating point, so a value such
// as 12345678901234.5678 survives a round trip through the database byte for byte.
class TAmount {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr TAmount() = default;
    static constexpr TAmount FromScaled(std::int64_t tenThousandths) { return TAmount(tenThousandths); }
    static constexpr TAmount FromInteger(std::int64_t units) { return TAmount(units * kScale); }

    // Parses "-123", "123.4", "+0.5", ".5", "1234.56780" (blanks around are ignored). More than four
    // decimals are rounded half away from zero; an exponent ("1E3"), thousands separators, an empty
    // text or a value outside the range give nullopt.
    static std::optional<TAmount> TryParse(std::string_view text);
    // As TryParse, but throws std::invalid_argument naming the text.
    static TAmount Parse(std::string_view text);

    constexpr std::int64_t Scaled() const { return value_; }

    // Plain decimal text without trailing zeros in the fraction: "600", "10.5", "-0.0001".
    // This is how amounts are written into JSON and SQL.
    std::string ToString() const;
    // Always four decimals: "600.0000".
    std::string ToFixed4() const;

    // Rounds to a whole number, halves to the even neighbour (banker's rounding).
    TAmount RoundToIntegerBankers() const;
    // this / divisor rounded to four decimals, halves away from zero; divisor given as an amount.
    TAmount DividedBy(TAmount divisor) const;
    // this * factor rounded to four decimals, halves away from zero: 3 * 1000.5 is 3001.5 exactly.
    TAmount MultipliedBy(TAmount factor) const;
    // The whole part, the fraction dropped towards zero: 2727.2727 gives 2727, -2.9 gives -2.
    TAmount Truncated() const { return TAmount(value_ / kScale * kScale); }
    TAmount Abs() const { return TAmount(value_ < 0 ? -value_ : value_); }

    constexpr TAmount operator+(TAmount o) const { return TAmount(value_ + o.value_); }
    constexpr TAmount operator-(TAmount o) const { return TAmount(value_ - o.value_); }
    constexpr TAmount operator-() const { return TAmount(-value_); }
    TAmount& operator+=(TAmount o) {
        value_ += o.value_;
        return *this;
    }
    TAmount& operator-=(TAmount o) {
        value_ -= o.value_;
        return *this;
    }
    constexpr auto operator<=>(const TAmount&) const = default;

private:
    constexpr explicit TAmount(std::int64_t v) : value_(v) {}
    std::int64_t value_ = 0;
};

} // namespace corvane
