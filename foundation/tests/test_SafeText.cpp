#include "uSafeText.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Control characters of every kind, each beside text that must stay as it is: Korean text, the
// bytes of a C1 control's neighbours in UTF-8 (U+00A0, U+0100), a backslash and a tab-free line.
TEST(SafeText, EscapeAndStripEveryControlCharacter) {
    struct Case {
        const char* in;
        const char* escaped;
        const char* stripped;
    };
    const Case cases[] = {
        {"본사 : 부서 연동 성공", "본사 : 부서 연동 성공", "본사 : 부서 연동 성공"},
        {"a\r\nb", "a\\x0D\\x0Ab", "a  b"},
        {"\x1b[31m빨강\x1b[0m", "\\x1B[31m빨강\\x1B[0m", " [31m빨강 [0m"},
        {"tab\there\x7f", "tab\\x09here\\x7F", "tab here "},
        {"nel\u0085csi\u009b!", "nel\\u0085csi\\u009B!", "nel csi !"},
        {"nbsp\u00a0\u0100 \\x0D", "nbsp\u00a0\u0100 \\x0D", "nbsp\u00a0\u0100 \\x0D"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(EscapeControlChars(c.in), c.escaped);
        EXPECT_EQ(StripControlChars(c.in), c.stripped);
        EXPECT_FALSE(HasControlChars(EscapeControlChars(c.in)));
        EXPECT_FALSE(HasControlChars(StripControlChars(c.in)));
    }
    EXPECT_EQ(EscapeControlChars(std::string("nul\0end", 7)), "nul\\x00end");
    // A lone 0xC2 at the end is no C1 control.
    EXPECT_EQ(EscapeControlChars("\xc2"), "\xc2");
}

} // namespace
