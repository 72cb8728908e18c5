#pragma once

#include <map>
#include <string>
#include <string_view>

namespace corvane {

// Connection descriptions (the classic SQL Server connection text and the Firebird database name,
// as traced and as the driver layer reads them; uConnectionEndpoint.h builds them) and their
// translation into what our database drivers take.

// Key/value pairs of an OLE DB connection string. Keys compare case-insensitively and are kept with
// surrounding blanks removed; values keep their inner blanks.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using TConnectionProperties = std::map<std::string, std::string, CaseInsensitiveLess>;

// Parses "Key=Value;Key=Value" by the OLE DB rules: a value may be enclosed in double or single
// quotes (the same quote doubled inside stands for itself), so it may hold ';', '=' and the other
// quote; an unquoted value runs to the next ';' and is trimmed. "==" in a key stands for '='.
// Throws std::invalid_argument on an unterminated quote.
TConnectionProperties ParseOleDbConnectionString(std::string_view text);

// A port as an administrator types it: empty (the server's default port) or a whole number from
// 1 to 65535 without anything else. PortError gives "" for such a port, otherwise the message that
// names it ("포트는 1부터 65535까지의 숫자여야 합니다: 30x5").
bool IsValidPort(std::string_view port);
std::string PortError(std::string_view port);

// One value written so that ParseOleDbConnectionString reads it back unchanged: as it is when it
// holds nothing special, otherwise (';', a quote, '=' or '{' at its start, blanks at either end) in
// double quotes (or single quotes when it holds a double quote
// and no single quote), doubling the enclosing quote inside.
std::string QuoteOleDbValue(std::string_view value);

// The ERP connection description: "Provider=SQLOLEDB.1;Password=%s;Persist Security Info=True;
// User ID=%s;Initial Catalog=%s;Data Source=%s;Packet Size=8192" with Data Source = ip + "," + port.
// Every value is quoted where needed (a password holding ';' works). Ordinary values give exactly
// the classic text. An ip of "sqlite" describes the embedded engine with dbName as its file.
std::string BuildErpConnectionString(const std::string& password, const std::string& userId,
                                     const std::string& dbName, const std::string& ip,
                                     const std::string& port);

// What an ERP connection description says, parsed.
struct TErpConnectionInfo {
    std::string Provider;
    std::string UserId;
    std::string Password;
    std::string Database;    // Initial Catalog
    std::string Server;      // host part of Data Source (before ',')
    std::string Port;        // after ',' (empty when absent)
    bool IsEmbedded() const; // Server is the word "sqlite" (any letter case)
};
// Throws std::invalid_argument when the text cannot be parsed or has no Data Source.
TErpConnectionInfo ParseErpConnectionString(std::string_view oleDbText);

// How a SQL Server connection protects its login and what follows (ini/SqlServer.ini,
// ReadSqlServerTls in uSettingsCatalog.h).
struct TSqlServerTls {
    // false only by the explicit opt-out for a legacy server that cannot encrypt.
    bool Encrypt = true;
    // A PEM file of the authorities that sign the server's certificate; when set, the certificate
    // and the host name are verified against it.
    std::string CaFile;
};

// The ODBC connection string for the FreeTDS driver: every value in braces ('}' doubled), the
// client character set UTF-8, TDS version 7.4 and Timeout = the login time-out in seconds.
// Encryption=require unless tls opts out (then Encryption=off): the login and everything after it
// travel under TLS, and a server that answers the pre-login without encryption is left before the
// login is sent. With a CA file the string names it as ServerCertificate (the driver's key for the
// file from FreeTDS 1.5 on; see OpenSqlServerBackend for the driver versions before). FreeTDS
// reads Timeout as its query time-out (freetds.conf "timeout") and applies it to the login as well
// when no connect time-out is set; SOCI connects before an ODBC login time-out attribute could be
// set, so this is how a server that accepts but never answers fails the connect. Statements get
// their own time-out per statement (SQL_ATTR_QUERY_TIMEOUT, TDbConnection::SetStatementTimeout).
// Port defaults to 1433.
std::string BuildFreeTdsOdbcString(const TErpConnectionInfo& info, int loginTimeoutSeconds,
                                   const TSqlServerTls& tls);
// The same with the encryption settings of ini/SqlServer.ini.
std::string BuildFreeTdsOdbcString(const TErpConnectionInfo& info, int loginTimeoutSeconds);
// One ODBC value in braces with '}' doubled.
std::string BraceOdbcValue(std::string_view value);

// A Firebird database name: "host/port:path" (path may be an alias such as "DefaultFIBDatabase";
// "host:path" without a port and a bare local path are read too).
struct TFirebirdDatabaseInfo {
    std::string Host;
    std::string Port;
    std::string Path;
};
TFirebirdDatabaseInfo ParseFirebirdDatabaseName(std::string_view text);
std::string BuildFirebirdDatabaseName(const std::string& host, const std::string& port,
                                      const std::string& path);

} // namespace corvane
