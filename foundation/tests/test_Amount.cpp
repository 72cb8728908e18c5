/*
 * Checks that TAmount reads plain decimal text into a whole number of ten-thousandths, writes it
 * back, refuses any other text and computes with fixed rounding rules. ParseAndFormat traces text
 * through TryParse, Scaled and ToString. The later tests use Parse, which throws where TryParse
 * gives nothing, along with multiplication, division, bankers rounding and truncation.
 */
#include "uAmount.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Scaled is the expected value times 10000, so "10.5" is 105000; plain is what ToString gives
// back, without trailing zeros.
struct ParseCase {
    const char* text;
    long long scaled;
    const char* plain;
};

TEST(Amount, ParseAndFormat) {
    // The last two rows are the ends of a long long: 922337203685477.5807 scaled is
    // 9223372036854775807.
    const ParseCase cases[] = {
        {"0", 0, "0"},
        {"600", 6000000, "600"},
        {"10.5", 105000, "10.5"},
        {" -0.0001 ", -1, "-0.0001"},
        {"+.5", 5000, "0.5"},
        {"12345678901234.5678", 123456789012345678LL, "12345678901234.5678"},
        {"1.00005", 10001, "1.0001"}, // fifth decimal rounds half away from zero
        {"-1.00005", -10001, "-1.0001"},
        {"1.000049999", 10000, "1"},
        {"922337203685477.5807", 9223372036854775807LL, "922337203685477.5807"},
        {"-922337203685477.5808", -9223372036854775807LL - 1, "-922337203685477.5808"},
    };
    for (const auto& c : cases) {
        auto a = TAmount::TryParse(c.text);
        ASSERT_TRUE(a) << c.text;
        EXPECT_EQ(a->Scaled(), c.scaled) << c.text;
        EXPECT_EQ(a->ToString(), c.plain) << c.text;
    }
    EXPECT_EQ(TAmount::Parse("600").ToFixed4(), "600.0000");
    EXPECT_EQ(TAmount::Parse("-0.5").ToFixed4(), "-0.5000");
}

// "922337203685477.5808" is one ten-thousandth beyond the largest value, so it is refused rather
// than wrapped.
TEST(Amount, RejectsWhatIsNoPlainDecimal) {
    for (const char* bad :
         {"", " ", "-", ".", "1e3", "1,000", "1.2.3", "12a", "922337203685477.5808", "99999999999999999999"})
        EXPECT_FALSE(TAmount::TryParse(bad)) << bad;
    EXPECT_THROW(TAmount::Parse("x"), std::invalid_argument);
}

TEST(Amount, ArithmeticAndRounding) {
    TAmount total;
    for (const char* s : {"100", "200", "300.25"})
        total += TAmount::Parse(s);
    EXPECT_EQ(total.ToString(), "600.25");
    // Supply amount of a VAT-inclusive amount: amount / 1.1 rounded half to even.
    auto supply = [](const char* amount) {
        // 10000 / 1.1 divides to 9090.9091 at four places and then rounds to 9091; 11000 / 1.1 is
        // exactly 10000.
        return TAmount::Parse(amount).DividedBy(TAmount::Parse("1.1")).RoundToIntegerBankers().ToString();
    };
    EXPECT_EQ(supply("11000"), "10000");
    EXPECT_EQ(supply("10000"), "9091");
    EXPECT_EQ(TAmount::Parse("2.5").RoundToIntegerBankers().ToString(), "2");
    EXPECT_EQ(TAmount::Parse("3.5").RoundToIntegerBankers().ToString(), "4");
    EXPECT_EQ(TAmount::Parse("-2.5").RoundToIntegerBankers().ToString(), "-2");
    EXPECT_LT(TAmount::Parse("-1"), TAmount());
}

TEST(Amount, ExactMultiplicationAndDivision) {
    struct Case {
        const char *a, *b, *product, *quotient;
    };
    // Quotients worked out by hand: 1100 / 1.1 = 1000 exactly (binary floating point gives 999.99...);
    // 3000 / 1.1 = 2727.27272... -> 2727.2727; 10 / 3 = 3.33333... -> 3.3333; 2 / 3 -> 0.6667.
    for (const Case& c :
         {Case{"1100", "1.1", "1210", "1000"}, Case{"3000", "1.1", "3300", "2727.2727"},
          Case{"10", "3", "30", "3.3333"}, Case{"2", "3", "6", "0.6667"}, Case{"-2", "3", "-6", "-0.6667"},
          Case{"1000.5", "3", "3001.5", "333.5"}, Case{"0.0001", "0.5", "0.0001", "0.0002"},
          Case{"0.0001", "0.4", "0", "0.0003"}, Case{"-0.0001", "0.5", "-0.0001", "-0.0002"},
          Case{"123456789.1234", "0.1", "12345678.9123", "1234567891.234"}}) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        // Results keep four places, with the fifth rounded half away from zero: 0.0001 × 0.4 =
        // 0.00004 gives 0, while 0.0001 / 0.4 = 0.00025 gives 0.0003.
        EXPECT_EQ(TAmount::Parse(c.a).MultipliedBy(TAmount::Parse(c.b)).ToString(), c.product);
        EXPECT_EQ(TAmount::Parse(c.a).DividedBy(TAmount::Parse(c.b)).ToString(), c.quotient);
    }
    // 900000000000000 × 100 is 9e16, past the largest value of about 9.22e14, so it throws instead
    // of wrapping.
    EXPECT_THROW(TAmount::Parse("900000000000000").MultipliedBy(TAmount::Parse("100")), std::overflow_error);
    // Truncated drops the fraction toward zero, so -2.9 gives -2, not -3.
    EXPECT_EQ(TAmount::Parse("-2.9").Truncated().ToString(), "-2");
    EXPECT_EQ(TAmount::Parse("2727.9999").Truncated().ToString(), "2727");
    EXPECT_EQ(TAmount::Parse("-3.5").Abs().ToString(), "3.5");
}

} // namespace
