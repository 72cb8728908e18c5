/*
 * Reads and writes the text forms of connection descriptions. An OLE DB key/value string is split
 * into a map with case-insensitive keys, its ERP fields are picked out under their usual aliases,
 * and the result is turned into a FreeTDS ODBC string. Firebird names are split into host, port
 * and path. QuoteOleDbValue is written to match the parser: whatever NeedsQuoting flags gets
 * quotes that ParseOleDbConnectionString strips again, so built strings round-trip. The ODBC side
 * instead braces every value, so it never has to decide whether a value needs quoting. Port checks
 * are separate helpers for values an administrator types.
 */
#include "uConnectionString.h"

#include "uSettingsCatalog.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace corvane {
namespace {

// What the parser trims from an unquoted value.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Strips only the four IsBlank characters from both ends, so other control characters stay part of
// the value. The view is narrowed in place and copied once.
std::string Trim(std::string_view s) {
    auto isBlank = IsBlank;
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Mirrors the parser's rules. An unquoted value is trimmed and ends at ';', and a leading quote
// opens a quoted value, so any of these would change when read back. An empty value stays bare
// because "Key=" already parses as an empty value.
bool NeedsQuoting(std::string_view v) {
    if (v.empty())
        return false;
    if (IsBlank(v.front()) || IsBlank(v.back()))
        return true;
    // "Key==v" reads as the key "Key=v": a value that begins with '=' needs its quotes. One that
    // begins with '{' gets them too, so that nobody (the trace mask included) takes the brace for
    // the ODBC form of an enclosed value.
    if (v.front() == '"' || v.front() == '\'' || v.front() == '=' || v.front() == '{')
        return true;
    return v.find(';') != std::string_view::npos;
}

} // namespace

// Lets "user id" and "User ID" land on the same map entry.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

TConnectionProperties ParseOleDbConnectionString(std::string_view text) {
    TConnectionProperties props;
    std::size_t i = 0, n = text.size();
    while (i < n) {
        // Key: up to '=' ("==" is a literal '=').
        std::string key;
        // A ';' met before any '=' throws away what was gathered, so "junk;Key=v" yields only Key.
        while (i < n && text[i] != '=') {
            if (text[i] == ';') { // an element without '=': ignored like the OLE DB parser does
                key.clear();
                ++i;
                continue;
            }
            key += text[i++];
        }
        // Trailing text with no '=' at all, such as a final "abc", adds nothing.
        if (i >= n)
            break;
        // Each "==" adds one '=' to the key and carries the key on to the next single '='. For
        // example, "a==b=c" gives the key "a=b" with the value "c". Inside this loop a ';' is
        // plain key text.
        while (i + 1 < n && text[i] == '=' && text[i + 1] == '=') {
            key += '=';
            i += 2;
            while (i < n && text[i] != '=')
                key += text[i++];
        }
        if (i >= n)
            break; // the last element had no value after all
        ++i;       // '='
        // Only spaces and tabs are skipped here, so that " 'x'" is still read as quoted. Unquoted
        // values are trimmed fully at the end anyway.
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::string value;
        if (i < n && (text[i] == '"' || text[i] == '\'')) {
            char q = text[i++];
            bool closed = false;
            while (i < n) {
                if (text[i] == q) {
                    // A doubled quote of the same kind is one literal quote, so 'it''s' reads as
                    // it's. The other kind of quote needs no escaping.
                    if (i + 1 < n && text[i + 1] == q) {
                        value += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            if (!closed)
                throw std::invalid_argument("connection string: unterminated quoted value of '" + Trim(key) +
                                            "'");
            // Between the closing quote and the next ';' only blanks may follow. The quoted value
            // itself keeps any blanks it encloses.
            while (i < n && text[i] != ';') {
                if (text[i] != ' ' && text[i] != '\t')
                    throw std::invalid_argument("connection string: text after the quoted value of '" +
                                                Trim(key) + "'");
                ++i;
            }
        } else {
            std::size_t start = i;
            while (i < n && text[i] != ';')
                ++i;
            value = Trim(text.substr(start, i - start));
        }
        if (i < n)
            ++i; // ';'
        // Keys are trimmed and empty ones are dropped. A repeated key overwrites the earlier one,
        // so the last value wins.
        key = Trim(key);
        if (!key.empty())
            props[key] = value;
    }
    return props;
}

std::string QuoteOleDbValue(std::string_view value) {
    if (!NeedsQuoting(value))
        return std::string(value);
    bool hasDouble = value.find('"') != std::string_view::npos;
    bool hasSingle = value.find('\'') != std::string_view::npos;
    // Single quotes are chosen only when they avoid doubling. For example, a"b becomes 'a"b' and
    // a;b"c' becomes "a;b""c'".
    char q = (hasDouble && !hasSingle) ? '\'' : '"';
    std::string out(1, q);
    for (char c : value) {
        out += c;
        if (c == q)
            out += q;
    }
    out += q;
    return out;
}

std::string BuildErpConnectionString(const std::string& password, const std::string& userId,
                                     const std::string& dbName, const std::string& ip,
                                     const std::string& port) {
    // ip and port are joined before quoting, so an empty port yields "ip,".
    // ParseErpConnectionString reads that back with an empty Port, which BuildFreeTdsOdbcString
    // turns into 1433.
    return "Provider=SQLOLEDB.1;Password=" + QuoteOleDbValue(password) +
           ";Persist Security Info=True;User ID=" + QuoteOleDbValue(userId) +
           ";Initial Catalog=" + QuoteOleDbValue(dbName) +
           ";Data Source=" + QuoteOleDbValue(ip + "," + port) + ";Packet Size=8192";
}

bool TErpConnectionInfo::IsEmbedded() const {
    // Trims before comparing, so " SQLite " also selects the embedded engine.
    return EqualsNoCase(Trim(Server), "sqlite");
}

TErpConnectionInfo ParseErpConnectionString(std::string_view oleDbText) {
    auto props = ParseOleDbConnectionString(oleDbText);
    // Tries the aliases in the order given and returns the first one present, even when its value
    // is empty. A later alias is not consulted in that case.
    auto get = [&](std::initializer_list<const char*> names) -> std::string {
        for (const char* n : names) {
            auto it = props.find(n);
            if (it != props.end())
                return it->second;
        }
        return {};
    };
    TErpConnectionInfo info;
    info.Provider = get({"Provider"});
    info.UserId = get({"User ID", "UID", "User"});
    info.Password = get({"Password", "PWD"});
    info.Database = get({"Initial Catalog", "Database"});
    std::string source = get({"Data Source", "Server", "Address", "Addr"});
    // A missing or blank Data Source is the one field the parser refuses outright. The other
    // fields default to empty.
    if (Trim(source).empty())
        throw std::invalid_argument("connection string: no Data Source");
    // Splits at the last comma. For example, "a,b,1433" gives Server "a,b" and Port "1433".
    auto comma = source.rfind(',');
    if (comma == std::string::npos) {
        info.Server = Trim(source);
    } else {
        info.Server = Trim(source.substr(0, comma));
        info.Port = Trim(source.substr(comma + 1));
    }
    return info;
}

// Only '}' is doubled, because a single '}' is what ends a braced ODBC value. A '{' inside the
// value is copied as it is.
std::string BraceOdbcValue(std::string_view value) {
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    out += '}';
    return out;
}

std::string BuildFreeTdsOdbcString(const TErpConnectionInfo& info, int loginTimeoutSeconds,
                                   const TSqlServerTls& tls) {
    // Clamps the login time-out to at least one second, so 0 or a negative value still produces
    // Timeout=1.
    std::string port = info.Port.empty() ? "1433" : info.Port;
    std::string timeout = std::to_string(std::max(1, loginTimeoutSeconds));
    std::string odbc = "Driver={FreeTDS};Server=" + BraceOdbcValue(info.Server) +
                       ";Port=" + BraceOdbcValue(port) + ";Database=" + BraceOdbcValue(info.Database) +
                       ";UID=" + BraceOdbcValue(info.UserId) + ";PWD=" + BraceOdbcValue(info.Password) +
                       ";TDS_Version=7.4;ClientCharset=UTF-8;Timeout=" + timeout;
    // The opt-out returns straight away, so no ServerCertificate is ever written for an
    // unencrypted connection.
    if (!tls.Encrypt)
        return odbc + ";Encryption=off";
    odbc += ";Encryption=require";
    if (!tls.CaFile.empty())
        odbc += ";ServerCertificate=" + BraceOdbcValue(tls.CaFile);
    return odbc;
}

std::string BuildFreeTdsOdbcString(const TErpConnectionInfo& info, int loginTimeoutSeconds) {
    // Reads ini/SqlServer.ini on every call, so a changed setting applies at the next open.
    return BuildFreeTdsOdbcString(info, loginTimeoutSeconds, ReadSqlServerTls());
}

TFirebirdDatabaseInfo ParseFirebirdDatabaseName(std::string_view text) {
    TFirebirdDatabaseInfo info;
    // Examples: "db1/3050:C:\x.fdb" gives host db1, port 3050 and path C:\x.fdb. "srv:/var/x.fdb"
    // gives host srv and that path. "C:\x.fdb" and "/var/x.fdb" are paths only.
    std::string s = Trim(text);
    // "host/port:path": the first ':' after a '/' that comes before any ':' ends the server part.
    // A Windows path ("C:\...") after the server part keeps its own ':'.
    auto colon = s.find(':');
    auto slash = s.find('/');
    if (colon == std::string::npos) {
        info.Path = s;
        return info;
    }
    if (slash != std::string::npos && slash < colon) {
        std::string server = s.substr(0, colon);
        if (slash == 0) { // a local absolute path such as "/var/db/x.fdb" has no server part
            info.Path = s;
            return info;
        }
        info.Host = server.substr(0, slash);
        info.Port = server.substr(slash + 1);
        info.Path = s.substr(colon + 1);
        return info;
    }
    if (colon == 1) { // "C:\db.fdb": a local Windows path
        info.Path = s;
        return info;
    }
    info.Host = s.substr(0, colon);
    info.Path = s.substr(colon + 1);
    return info;
}

std::string BuildFirebirdDatabaseName(const std::string& host, const std::string& port,
                                      const std::string& path) {
    // Always writes both separators, so an empty port gives "host/:path". The parser reads that
    // back as the same host, an empty port and the same path.
    return host + "/" + port + ":" + path;
}

bool IsValidPort(std::string_view port) {
    if (port.empty())
        return true;
    // The length check keeps std::stoi within range before the numeric test. Signs and blanks fail
    // the digit test, "0" and "99999" fail the range, and "00080" passes as 80.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int value = std::stoi(std::string(port));
    return value >= 1 && value <= 65535;
}

std::string PortError(std::string_view port) {
    // An empty result means the port is acceptable, so callers can test the message itself.
    if (IsValidPort(port))
        return std::string();
    return "포트는 1부터 65535까지의 숫자여야 합니다: " + std::string(port);
}

} // namespace corvane
