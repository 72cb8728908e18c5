#pragma once

// The JSON object model of the web clients: member order kept (requests and traces read in the
// order they were built), compact text, member access as text, and the exact-number parser.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

using TJson = nlohmann::ordered_json;

// Compact JSON text with non-ASCII characters written as they are.
std::string CompactJson(const TJson& value);

// A member of an object as text: strings as they are, numbers in decimal, true and false as words;
// null, missing, objects and arrays as "" (a structured value is never written out as text).
std::string JsonText(const TJson& object, const char* key);

// Objects and arrays nested deeper than this are refused by ParseExactJson. The services' answers
// nest a handful of levels; the limit keeps every later walk through a value (writing it out,
// copying, comparing) far below what the stack holds.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses text like the library's own parser, except that a number with a fraction or an exponent
// keeps the text as written, as a string: amounts are read as four-decimal fixed point and must not
// pass through binary floating point on the way. Whole numbers stay numbers. With lenient, comments
// are skipped. Returns false (value undefined) when the text is not JSON or nests objects and
// arrays deeper than kMaxJsonDepth.
bool ParseExactJson(const std::string& text, TJson& value, bool lenient);

} // namespace corvane
