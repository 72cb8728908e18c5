#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The one boundary between the UTF-8 text used inside the programs and the system ANSI
// code page (CP949) used on disk, on the Corvane wire and in the Firebird ERP.
// Characters that CP949 cannot hold become '?'; invalid input bytes become U+FFFD / '?'.
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Converts a text made piece by piece (the message of a large push) with one converter, instead
// of one per piece. Append adds the CP949 bytes of a UTF-8 piece to out, with the replacements of
// Utf8ToAnsi, and returns false when it had to replace something: the piece was altered.
class TUtf8ToAnsiStream {
public:
    TUtf8ToAnsiStream();
    ~TUtf8ToAnsiStream();
    TUtf8ToAnsiStream(const TUtf8ToAnsiStream&) = delete;
    TUtf8ToAnsiStream& operator=(const TUtf8ToAnsiStream&) = delete;
    bool Append(std::string_view utf8, std::string& out);

private:
    void* cd_; // iconv_t
};

// The first maxChars characters (code points) of a UTF-8 text; a shorter text whole.
std::string Utf8FirstChars(std::string_view text, std::size_t maxChars);

} // namespace corvane
