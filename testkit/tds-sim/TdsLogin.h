#pragma once

// Pre-login and login: what the client asks for and what the server answers before the first
// request.

#include "TdsWire.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::tds {

// What a client's pre-login asked for.
struct TPreLoginRequest {
    // ENCRYPT_OFF 0 (only the login), ENCRYPT_ON 1, ENCRYPT_NOT_SUP 2, ENCRYPT_REQ 3; 2 when absent.
    std::uint8_t Encryption = 2;
    bool Mars = false;
};
TPreLoginRequest ParsePreLogin(std::string_view data);

// The answer: the server's version, its encryption choice (AnswerEncryption in TdsTls.h) and no
// MARS. After ENCRYPT_OFF or ENCRYPT_ON the TLS handshake follows inside pre-login packets; after
// ENCRYPT_NOT_SUP a client that requires encryption ends the connection itself.
std::string PreLoginAnswer(const TPreLoginRequest& request, std::uint8_t encryption = 2);

struct TLogin7 {
    std::uint32_t TdsVersion = 0;
    std::uint32_t PacketSize = 4096;
    std::string HostName;
    std::string UserName;
    std::string Password;
    std::string AppName;
    std::string ServerName;
    std::string Language;
    std::string Database;
};
// Throws ETdsProtocol on a malformed login.
TLogin7 ParseLogin7(std::string_view data);

// The TDS version this server speaks (7.4).
constexpr std::uint32_t kTds74 = 0x74000004;

// The tokens of an accepted login: database, language, collation and packet size changes, the
// informational messages SQL Server sends, LOGINACK and the final DONE.
void WriteLoginAccepted(TTokenWriter& out, std::string_view server, std::string_view database,
                        std::uint32_t packetSize);
// A refused login: the error (4060 for a database that cannot be opened, with 18456 after it) and
// the final DONE with the error bit.
void WriteLoginRefused(TTokenWriter& out, std::string_view server, const std::string& user,
                       const std::string& database, bool unknownDatabase);

} // namespace corvane::tds
