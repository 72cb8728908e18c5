// The ERP's rounding of order amounts, with every expected value worked out by hand.
#include "uCorvane_Api.h"
#include "uOrvanta_Fenwold.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

TAmount A(const char* text) {
    return TAmount::Parse(text);
}

TEST(FenwoldAmounts, RoundAmount) {
    struct Case {
        int digits, mode;
        const char *value, *expected;
    };
    for (const Case& c : {
             Case{0, 0, "10.9", "10"},
             Case{0, 0, "-2.9", "-2"}, // mode 0 drops the fraction
             Case{0, 1, "2.5", "3"},
             Case{0, 1, "2.4999", "2"}, // mode 1: from one half up
             Case{0, 1, "-2.5", "-3"},
             Case{0, 1, "-2.4999", "-2"}, // on the magnitude
             Case{0, 2, "10.05", "10"},
             Case{0, 2, "10.1", "11"}, // mode 2: up from one tenth
             Case{0, 2, "10.0999", "10"},
             Case{0, 2, "-10.1", "-11"}, //
             Case{0, 2, "10", "10"},
             Case{0, 7, "2.5", "2.5"}, // other modes leave it
             Case{1, 1, "2.45", "2.5"},
             Case{2, 0, "1.239", "1.23"}, // digits scale first
             Case{0, 1, "0.5", "1"},
             Case{0, 0, "0", "0"},
         }) {
        SCOPED_TRACE(std::to_string(c.digits) + " " + std::to_string(c.mode) + " " + c.value);
        EXPECT_EQ(RoundAmount(c.digits, c.mode, A(c.value)).ToString(), c.expected);
    }
}

TEST(FenwoldAmounts, ComputeOrderAmounts) {
    struct Case {
        const char* inclusion;
        int modeA, modeB;
        const char *cost, *qty, *rate, *supply, *vat;
    };
    for (const Case& c : {
             // VAT on top: 3 x 1000 = 3000, VAT 300.
             Case{"N", 1, 0, "1000", "3", "0.1", "3000", "300"},
             // VAT included: 3000 / 1.1 = 2727.2727..., VAT 272.7 -> by mode.
             Case{"Y", 0, 0, "1000", "3", "0.1", "2727", "272"},
             Case{"Y", 1, 1, "1000", "3", "0.1", "2727", "273"},
             Case{"Y", 2, 2, "1000", "3", "0.1", "2728", "273"},
             // 1100 / 1.1 is 1000 exactly (never 999), VAT 100.
             Case{"Y", 0, 0, "1100", "1", "0.1", "1000", "100"},
             // Rate 0: the total is the supply, inclusive or not.
             Case{"Y", 1, 1, "1000", "3", "0", "3000", "0"},
             Case{"N", 1, 1, "1000", "3", "0", "3000", "0"},
             // .5 boundaries: 3 x 333.5 = 1000.5; VAT 100.1.
             Case{"N", 1, 1, "333.5", "3", "0.1", "1001", "100"},
             Case{"N", 0, 1, "333.5", "3", "0.1", "1000", "100"},
             // 3 x 333.35 = 1000.05: mode 2 keeps 1000; VAT 100 stays 100.
             Case{"N", 2, 2, "333.35", "3", "0.1", "1000", "100"},
             // Signs: a negative quantity rounds on the magnitude.
             Case{"N", 1, 1, "1000", "-3", "0.1", "-3000", "-300"},
             Case{"N", 1, 1, "333.5", "-3", "0.1", "-1001", "-100"},
             Case{"Y", 1, 0, "1000", "-3", "0.1", "-2727", "-272"},
         }) {
        SCOPED_TRACE(std::string(c.inclusion) + " " + std::to_string(c.modeA) + std::to_string(c.modeB) +
                     " " + c.cost + " x " + c.qty + " @" + c.rate);
        auto r = ComputeOrderAmounts(c.inclusion, c.modeA, c.modeB, A(c.cost), A(c.qty), A(c.rate));
        EXPECT_EQ(r.Supply.ToString(), c.supply);
        EXPECT_EQ(r.Vat.ToString(), c.vat);
    }
    for (const char* bad : {"", "y", "X"})
        EXPECT_THROW(ComputeOrderAmounts(bad, 1, 1, A("1000"), A("3"), A("0.1")), ELinkStepError) << bad;
}

} // namespace
