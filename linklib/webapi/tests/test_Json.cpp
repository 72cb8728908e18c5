#include "uJson.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Amounts with a fraction keep the text the service wrote; whole numbers stay numbers.
TEST(Json, ExactParserKeepsFractionNumbersAsTheirText) {
    TJson v;
    ASSERT_TRUE(ParseExactJson(R"({"USE_AMT": 12345678901234.5678, "E": 1e3, "N": 42, "L": [0.1, -7],
                                   "O": {"X": null, "B": true}})",
                               v, false));
    EXPECT_EQ(v["USE_AMT"], "12345678901234.5678");
    EXPECT_EQ(v["E"], "1e3");
    EXPECT_EQ(v["N"], 42);
    EXPECT_EQ(v["L"], TJson::parse(R"(["0.1", -7])"));
    EXPECT_TRUE(v["O"]["X"].is_null());
    EXPECT_EQ(CompactJson(v), R"({"USE_AMT":"12345678901234.5678","E":"1e3","N":42,"L":["0.1",-7],)"
                              R"("O":{"X":null,"B":true}})");
}

TEST(Json, CommentsOnlyWhenLenient) {
    TJson v;
    EXPECT_TRUE(ParseExactJson("/* 안내 */ {\"A\":1}", v, true));
    EXPECT_EQ(v["A"], 1);
    EXPECT_FALSE(ParseExactJson("/* 안내 */ {\"A\":1}", v, false));
    EXPECT_FALSE(ParseExactJson("{\"A\":", v, true));
}

// Answers nest a handful of levels. Deeper nesting is refused while it is parsed, so that nothing
// later walks a value deep enough to exhaust the stack (80 000 levels are 160 KB of text).
TEST(Json, NestingDeeperThanTheLimitIsRefused) {
    auto nested = [](std::size_t depth, const char* open, const char* inner, const char* close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += open;
        text += inner;
        for (std::size_t i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    struct Case {
        std::size_t depth;
        bool accepted;
    };
    for (const Case c :
         {Case{1, true}, Case{kMaxJsonDepth, true}, Case{kMaxJsonDepth + 1, false}, Case{80000, false}}) {
        SCOPED_TRACE(c.depth);
        TJson v;
        EXPECT_EQ(ParseExactJson(nested(c.depth, "[", "", "]"), v, false), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(CompactJson(v).size(), 2 * c.depth);
        }
        EXPECT_EQ(ParseExactJson(nested(c.depth, "{\"A\":", "1", "}"), v, true), c.accepted);
    }
}

TEST(Json, MemberAsText) {
    TJson o = TJson::parse(R"({"S":"가나","I":-12,"F":1.5,"Z":null,"B":false})");
    EXPECT_EQ(JsonText(o, "S"), "가나");
    EXPECT_EQ(JsonText(o, "I"), "-12");
    EXPECT_EQ(JsonText(o, "F"), "1.5");
    EXPECT_EQ(JsonText(o, "Z"), "");
    EXPECT_EQ(JsonText(o, "B"), "false");
    EXPECT_EQ(JsonText(o, "missing"), "");
    EXPECT_EQ(JsonText(TJson::array({1}), "S"), "");
    // A structured member is no text: it is not written out.
    TJson deep = TJson::parse(R"({"O":{"A":[1,2]},"L":[[[]]]})");
    EXPECT_EQ(JsonText(deep, "O"), "");
    EXPECT_EQ(JsonText(deep, "L"), "");
}

} // namespace
