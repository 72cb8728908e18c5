/*
 * Parses the client's pre-login and LOGIN7 messages, and writes the server's pre-login answer and
 * the token streams that accept or refuse a login. A pre-login message is an option table of
 * five-byte entries (token, big-endian offset, big-endian length) ended by a terminator byte,
 * followed by the option data. ParsePreLogin reads that layout and PreLoginAnswer builds it.
 * ParseLogin7 reads the fixed header and then string fields located by offset and character-count
 * pairs at fixed positions, decoding UTF-16LE and unscrambling the password.
 */
#include "TdsLogin.h"

#include "TdsTypes.h"

#include <unistd.h>

namespace corvane::tds {
namespace {

// Pre-login option tokens as they appear in the option table; kOptTerminator ends the table.
enum : std::uint8_t {
    kOptVersion = 0,
    kOptEncryption = 1,
    kOptInstance = 2,
    kOptThreadId = 3,
    kOptMars = 4,
    kOptTerminator = 0xFF,
};

// Reads a big-endian 16-bit value at the given position; the caller has already checked that both
// bytes are present.
std::uint16_t Be16(std::string_view d, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(d[at]) << 8) |
                                      static_cast<unsigned char>(d[at + 1]));
}

} // namespace

TPreLoginRequest ParsePreLogin(std::string_view d) {
    TPreLoginRequest request;
    // Each entry is five bytes; the loop stops at the terminator byte or at the end of the data,
    // and options other than encryption and MARS are skipped.
    for (std::size_t i = 0; i < d.size() && static_cast<unsigned char>(d[i]) != kOptTerminator; i += 5) {
        if (i + 5 > d.size())
            throw ETdsProtocol("pre-login option table cut short");
        const auto option = static_cast<std::uint8_t>(d[i]);
        const std::size_t offset = Be16(d, i + 1), length = Be16(d, i + 3);
        // Offsets count from the start of the pre-login data, so an option whose data would run
        // past the message is refused before it is read.
        if (offset + length > d.size())
            throw ETdsProtocol("pre-login option outside the message");
        // A zero-length option leaves the default in place: 2 for encryption, no MARS.
        if (option == kOptEncryption && length >= 1)
            request.Encryption = static_cast<std::uint8_t>(d[offset]);
        if (option == kOptMars && length >= 1)
            request.Mars = d[offset] != 0;
    }
    return request;
}

// The request is not read: the answer is the same for every client, apart from the encryption byte
// the caller chose.
std::string PreLoginAnswer(const TPreLoginRequest&, std::uint8_t encryption) {
    // Option table (token, offset, length), then the data in the same order.
    struct TOption {
        std::uint8_t Token;
        std::string Data;
    };
    const TOption options[] = {
        {kOptVersion, std::string("\x10\x00\x07\xD0\x00\x00", 6)}, // 16.0.2000, sub-build 0
        {kOptEncryption, std::string(1, static_cast<char>(encryption))},
        {kOptInstance, std::string(1, '\0')},
        {kOptThreadId, std::string()},
        {kOptMars, std::string(1, '\0')},
    };
    TTdsWriter table, data;
    // Five options of five bytes each plus the terminator give 26, so the first option's data
    // starts at offset 26 and each later offset adds the data written so far; for example,
    // encryption's offset is 26 + 6 = 32.
    const std::size_t tableSize = std::size(options) * 5 + 1;
    for (const auto& o : options) {
        table.U8(o.Token);
        table.U16Be(static_cast<std::uint16_t>(tableSize + data.Size()));
        table.U16Be(static_cast<std::uint16_t>(o.Data.size()));
        data.Raw(o.Data);
    }
    table.U8(kOptTerminator);
    return table.Take() + data.Take();
}

TLogin7 ParseLogin7(std::string_view d) {
    // At least 94 bytes are required, so the fixed-position reads below, which go up to byte 72,
    // stay within the data.
    if (d.size() < 94)
        throw ETdsProtocol("login message too short");
    TTdsReader r(d);
    TLogin7 login;
    r.U32(); // length
    login.TdsVersion = r.U32();
    login.PacketSize = r.U32();
    // Each field is found through a pair at a fixed position: a 16-bit offset and a length counted
    // in UTF-16 characters, so it spans chars * 2 bytes; for example, offset 94 with 5 characters
    // covers bytes 94 to 103.
    auto field = [&](std::size_t at, bool password) {
        TTdsReader f(d.substr(at, 4));
        const std::size_t offset = f.U16(), chars = f.U16();
        if (offset + chars * 2 > d.size())
            throw ETdsProtocol("login field outside the message");
        std::string bytes(d.substr(offset, chars * 2));
        if (password)
            for (char& c : bytes) {
                // The client swapped the nibbles of every byte, then XORed it with 0xA5.
                const auto b = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ 0xA5);
                // Undoes the scrambling in reverse order: the XOR with 0xA5 first, then the
                // nibbles swapped back.
                c = static_cast<char>(((b & 0x0F) << 4) | (b >> 4));
            }
        return Utf8FromUtf16Le(bytes);
    };
    login.HostName = field(36, false);
    login.UserName = field(40, false);
    login.Password = field(44, true);
    login.AppName = field(48, false);
    login.ServerName = field(52, false);
    login.Language = field(64, false);
    login.Database = field(68, false);
    return login;
}

void WriteLoginAccepted(TTokenWriter& out, std::string_view server, std::string_view database,
                        std::uint32_t packetSize) {
    // The database change names "master" as the old value; the informational messages follow the
    // changes they report.
    out.EnvChangeText(TEnvChange::Database, database, "master");
    out.Message(false, 5701, 2, 0, "Changed database context to '" + std::string(database) + "'.", server, "",
                1);
    out.EnvChangeBytes(TEnvChange::Collation, KoreanCollation(), "");
    out.EnvChangeText(TEnvChange::Language, "us_english", "");
    out.Message(false, 5703, 1, 0, "Changed language setting to us_english.", server, "", 1);
    out.LoginAck(kTds74, "Microsoft SQL Server", 0x10000FA0);
    // The packet-size change carries the agreed size as both its new and old value; the caller
    // switches the channel to that size only after this reply is sent.
    out.EnvChangeText(TEnvChange::PacketSize, std::to_string(packetSize), std::to_string(packetSize));
    out.Done(kDoneFinal, kCmdNone, 0);
}

void WriteLoginRefused(TTokenWriter& out, std::string_view server, const std::string& user,
                       const std::string& database, bool unknownDatabase) {
    // With unknownDatabase set, the 4060 error comes before the general 18456 login failure.
    if (unknownDatabase)
        out.Message(true, 4060, 1, 11,
                    "Cannot open database \"" + database + "\" requested by the login. The login failed.",
                    server, "", 1);
    out.Message(true, 18456, 1, 14, "Login failed for user '" + user + "'.", server, "", 1);
    out.Done(kDoneError, kCmdNone, 0);
}

} // namespace corvane::tds
