#include "uAmount.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace corvane {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::optional<TAmount> TAmount::TryParse(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Magnitude in unsigned arithmetic so that the most negative value fits too.
    constexpr unsigned long long limit = static_cast<unsigned long long>(kMax) + 1;
    unsigned long long whole = 0, fraction = 0;
    int fractionDigits = 0;
    bool sawDigit = false, sawPoint = false, roundUp = false;
    for (char c : text) {
        if (c == '.') {
            if (sawPoint)
                return std::nullopt;
            sawPoint = true;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        sawDigit = true;
        auto d = static_cast<unsigned long long>(c - '0');
        if (!sawPoint) {
            if (whole > limit / kScale)
                return std::nullopt;
            whole = whole * 10 + d;
        } else if (fractionDigits < 4) {
            fraction = fraction * 10 + d;
            ++fractionDigits;
        } else if (fractionDigits++ == 4) {
            // The fifth decimal decides; the ones after it cannot change a half-away-from-zero rounding.
            roundUp = d >= 5;
        }
    }
    if (!sawDigit || whole > limit / kScale)
        return std::nullopt;
    for (int i = fractionDigits; i < 4; ++i)
        fraction *= 10;
    unsigned long long units = whole * kScale + fraction + (roundUp ? 1 : 0);
    if (units > limit || (!negative && units == limit))
        return std::nullopt;
    std::int64_t v = negative ? static_cast<std::int64_t>(0 - units) : static_cast<std::int64_t>(units);
    return TAmount(v);
}

TAmount TAmount::Parse(std::string_view text) {
    auto a = TryParse(text);
    if (!a)
        throw std::invalid_argument("'" + std::string(text) + "' is not an amount");
    return *a;
}

std::string TAmount::ToFixed4() const {
    unsigned long long magnitude =
        value_ < 0 ? 0 - static_cast<unsigned long long>(value_) : static_cast<unsigned long long>(value_);
    std::string whole = std::to_string(magnitude / kScale);
    std::string fraction = std::to_string(magnitude % kScale);
    fraction.insert(0, 4 - fraction.size(), '0');
    return (value_ < 0 ? "-" : "") + whole + "." + fraction;
}

std::string TAmount::ToString() const {
    std::string s = ToFixed4();
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

TAmount TAmount::RoundToIntegerBankers() const {
    std::int64_t q = value_ / kScale;
    std::int64_t r = value_ % kScale; // same sign as value_
    std::int64_t absR = r < 0 ? -r : r;
    if (absR > kScale / 2 || (absR == kScale / 2 && (q % 2 != 0)))
        q += value_ < 0 ? -1 : 1;
    return TAmount(q * kScale);
}

TAmount TAmount::DividedBy(TAmount divisor) const {
    if (divisor.value_ == 0)
        throw std::domain_error("division of an amount by zero");
    // (a / s) / (b / s) in units of 1/s: a * s / b, rounded half away from zero.
    __int128 num = static_cast<__int128>(value_) * kScale;
    __int128 den = divisor.value_;
    __int128 q = num / den;
    __int128 r = num % den;
    __int128 absR = r < 0 ? -r : r;
    __int128 absDen = den < 0 ? -den : den;
    if (absR * 2 >= absDen)
        q += ((num < 0) != (den < 0)) ? -1 : 1;
    if (q > kMax || q < std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("amount out of range");
    return TAmount(static_cast<std::int64_t>(q));
}

TAmount TAmount::MultipliedBy(TAmount factor) const {
    // (a / s) * (b / s) in units of 1/s: a * b / s, rounded half away from zero.
    __int128 product = static_cast<__int128>(value_) * factor.value_;
    __int128 q = product / kScale;
    __int128 r = product % kScale;
    if ((r < 0 ? -r : r) * 2 >= kScale)
        q += product < 0 ? -1 : 1;
    if (q > kMax || q < std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("amount out of range");
    return TAmount(static_cast<std::int64_t>(q));
}

} // namespace corvane
