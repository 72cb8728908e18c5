#pragma once

// Plain text helpers that know nothing of code pages.

#include <string>
#include <string_view>

namespace corvane {

// The text without white space (blanks, tabs, line breaks) at either end.
std::string TrimBlanks(std::string_view s);

} // namespace corvane
