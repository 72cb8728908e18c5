#pragma once

// The access code of the hidden panel. Only its salted hash is kept: in "ini/CorvaneConfig.ini"
// (ACCESS_CODE) when the administrator has set one, otherwise the hash of the installation's
// default code, built into the program.

#include <string>

namespace corvane {

// "salt:hash" in hexadecimal for code, with a new random salt.
std::string MakeAccessCodeHash(const std::string& code);
// True when code matches the stored hash "salt:hash" (compared in constant time).
bool AccessCodeMatches(const std::string& code, const std::string& storedHash);
// The check of the hidden panel's login dialog: against the setting, or the default.
bool CheckAccessCode(const std::string& code);
// Stores a new access code (its hash) in the settings.
void SetAccessCode(const std::string& code);

} // namespace corvane
