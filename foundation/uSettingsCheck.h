#pragma once

// What an administrator's hand may have done to a settings file that the readers would take
// without a word: a section line left open, a key name typed wrong, a file saved as UTF-8 without
// the byte-order mark, damaged cipher text, an installation kind nobody knows. "--check" reports
// each finding; every finding names the file and, where there is one, the line.

#include <string>
#include <vector>

namespace corvane {

// The findings for "ini/<name>" (nothing when the file is missing or in order). Keys are checked
// for the files whose keys the catalogue knows whole (the record, credential and kind files).
std::vector<std::string> SettingsFileFindings(const std::string& name);

// Every settings file the programs read, in the order --check reports them.
std::vector<std::string> CheckedSettingsFiles();

// The error of the first of the files ("ini/<name>") that is there but cannot be read (an
// unreadable or undecipherable file, a damaged one), naming it; "" when every one reads. A program
// that rewrites settings must not write over a file it could not read.
std::string FirstUnreadableSettingsFile(const std::vector<std::string>& names);

// PROJECT_NAME values this system knows: the three kinds, the delivered "CORVANE_LINK" and the
// empty value (both the default Corvane installation).
bool IsKnownProjectKind(const std::string& kind);
// "<file>: PROJECT_NAME 값 'PELOMY_LINK'은(는) 알 수 없는 연동 종류입니다 (...)"
std::string UnknownProjectKindText(const std::string& kind);

} // namespace corvane
