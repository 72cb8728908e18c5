#pragma once

// Text from outside the programs (ERP rows, service answers, file names) on its way into a log line,
// a status file, a terminal or a window. A line break in such text would start a line of its own
// that reads like one the programs wrote, and an escape sequence would steer the terminal.

#include <string>
#include <string_view>

namespace corvane {

// True for a control character: C0 (below 0x20), DEL, or a C1 control (U+0080 to U+009F, written
// in UTF-8 as 0xC2 0x80 to 0xC2 0x9F).
bool HasControlChars(std::string_view utf8);

// Every control character written visibly instead: "\x0D", "\x0A", "\x1B", ... and "\u0085" for a
// C1 control. For lines of the run log, the daily logs, the journal and the status files.
std::string EscapeControlChars(std::string_view utf8);

// Every control character replaced by one blank. For service text printed on a terminal or shown in
// a window.
std::string StripControlChars(std::string_view utf8);

} // namespace corvane
