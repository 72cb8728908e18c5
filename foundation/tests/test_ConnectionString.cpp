/*
 * Checks the connection texts the program builds and reads: ports with their message, the OLE DB
 * text of the ERP connection and its parser, the FreeTDS ODBC text and Firebird database names.
 * Building and then parsing the OLE DB text must return any password, user or database unchanged,
 * even with separators, quotes, '=' or control characters in it.
 */
#include "uConnectionString.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// A port is empty, or ASCII digits only with a value from 1 to 65535; a leading zero passes, while
// a sign, a space, a decimal point or full-width digits fail.
TEST(Ports, OnlyEmptyOrAWholeNumberFrom1To65535) {
    for (const char* good : {"", "1", "1433", "3050", "65535", "01433"})
        EXPECT_TRUE(IsValidPort(good)) << good;
    for (const char* bad :
         {"30x5", "0", "65536", "99999", " 1433", "1433 ", "-1", "+80", "143.3", "123456", "１４３３"}) {
        EXPECT_FALSE(IsValidPort(bad)) << bad;
        // For each refused text the message is a fixed prefix followed by the text itself; a valid
        // port gives an empty message.
        EXPECT_EQ(PortError(bad), std::string("포트는 1부터 65535까지의 숫자여야 합니다: ") + bad);
    }
    EXPECT_EQ(PortError("1433"), "");
}

// With nothing to quote, the values go in bare, and server and port join as "Data
// Source=host,port" between the fixed Provider, Persist Security Info and Packet Size entries.
TEST(ErpConnectionString, OrdinaryValuesGiveTheClassicText) {
    EXPECT_EQ(
        BuildErpConnectionString("pw1", "sa", "ORVANTA", "10.0.0.5", "1433"),
        "Provider=SQLOLEDB.1;Password=pw1;Persist Security Info=True;User ID=sa;Initial Catalog=ORVANTA;"
        "Data Source=10.0.0.5,1433;Packet Size=8192");
}

// Values that broke the unquoted text: each must come back unchanged after build and parse.
class ErpConnectionRoundTrip : public ::testing::TestWithParam<std::string> {};

// The value is used as the password and, with a prefix, as user and database, so any value that
// leaks into a neighbouring key shows as a mismatch; "x;Data Source=evil" must not replace the
// host.
TEST_P(ErpConnectionRoundTrip, EveryFieldSurvives) {
    const std::string v = GetParam();
    std::string text = BuildErpConnectionString(v, "u" + v, "db" + v, "host", "1433");
    TErpConnectionInfo info = ParseErpConnectionString(text);
    EXPECT_EQ(info.Password, v) << text;
    EXPECT_EQ(info.UserId, "u" + v) << text;
    EXPECT_EQ(info.Database, "db" + v) << text;
    EXPECT_EQ(info.Server, "host");
    EXPECT_EQ(info.Port, "1433");
    EXPECT_EQ(info.Provider, "SQLOLEDB.1");
}

INSTANTIATE_TEST_SUITE_P(Passwords, ErpConnectionRoundTrip,
                         ::testing::Values("plain", "pa;ss", "a=b", "x;Data Source=evil", "quo\"te",
                                           "apo'strophe", "both'\";", "\"starts", "'starts", "{brace}}",
                                           " lead", "trail ", "한글암호;1", "", "=starts", "==", "=", "\rcr",
                                           "lf\n", "\tt"));

// "Key==v" is the key "Key=v" by the OLE DB rules: a password or user that begins with '=' vanished
// and the login was tried with an empty password.
TEST(ErpConnectionString, ValuesBeginningWithEqualsSignKeepIt) {
    const std::string text = BuildErpConnectionString("=pw", "=sa", "DB", "host", "1433");
    const TErpConnectionInfo info = ParseErpConnectionString(text);
    EXPECT_EQ(info.Password, "=pw") << text;
    EXPECT_EQ(info.UserId, "=sa") << text;
    EXPECT_EQ(info.Database, "DB") << text;
}

// Keys compare without letter case. A quoted value may hold ';', and a doubled quote of its own
// kind stands for one. Spaces around a key or a bare value are trimmed.
TEST(ErpConnectionString, ParsesOleDbQuotingRules) {
    auto p = ParseOleDbConnectionString(
        "Provider=SQLOLEDB.1; Password=\"a;b\"\"c\" ;User ID='it''s';Initial Catalog = DB ;Data Source=h,1;"
        "Key==Eq=v");
    EXPECT_EQ(p["password"], "a;b\"c"); // keys compare without letter case
    EXPECT_EQ(p["User ID"], "it's");
    EXPECT_EQ(p["Initial Catalog"], "DB");
    EXPECT_EQ(p["Key=Eq"], "v");
    EXPECT_THROW(ParseOleDbConnectionString("Password=\"open;User ID=sa"), std::invalid_argument);
    EXPECT_THROW(ParseErpConnectionString("Provider=SQLOLEDB.1;User ID=sa"), std::invalid_argument);
}

// A key holding "==" with no '=' after it has no value: the element is ignored like one without
// '='. Reading on past the end of the text raised std::out_of_range instead (found by fuzzing).
TEST(ErpConnectionString, KeyWithEscapedEqualsAndNoValueIsIgnored) {
    // Each text has a key holding "==" with no value after it; no key in the result may still
    // contain the doubled sign.
    for (const char* text : {"Key==1", "Password=x;Pass==w", "a==b==c", "User ID=sa;K=="}) {
        TConnectionProperties props;
        EXPECT_NO_THROW(props = ParseOleDbConnectionString(text)) << text;
        for (const auto& [key, value] : props)
            EXPECT_EQ(key.find("=="), std::string::npos) << text;
    }
    EXPECT_EQ(ParseOleDbConnectionString("Password=x;Pass==w")["Password"], "x");
}

// A Data Source without a comma gives an empty port; the server name "sqlite" in any letter case
// marks the embedded engine, even with an empty port after the comma.
TEST(ErpConnectionString, DataSourceWithoutPortAndEmbeddedEngine) {
    auto info = ParseErpConnectionString("Data Source=server1;Initial Catalog=x");
    EXPECT_EQ(info.Server, "server1");
    EXPECT_EQ(info.Port, "");
    EXPECT_FALSE(info.IsEmbedded());
    EXPECT_TRUE(
        ParseErpConnectionString(BuildErpConnectionString("", "", "erp.db", "sqlite", "")).IsEmbedded());
    EXPECT_TRUE(ParseErpConnectionString("Data Source=SQLite,;Initial Catalog=a.db").IsEmbedded());
}

// Each value is wrapped in braces with every '}' doubled; the empty port becomes 1433, and the
// second argument becomes Timeout.
TEST(FreeTdsOdbcString, EveryValueBracedWithLoginTimeout) {
    TErpConnectionInfo info;
    info.Server = "10.1.2.3";
    info.Port = "";
    info.Database = "ERP";
    info.UserId = "sa";
    info.Password = "p}w;{x";
    const std::string base = "Driver={FreeTDS};Server={10.1.2.3};Port={1433};Database={ERP};UID={sa};"
                             "PWD={p}}w;{x};TDS_Version=7.4;ClientCharset=UTF-8;Timeout=7";
    // Encrypted by default; off only by the opt-out; a CA file braced like every value.
    EXPECT_EQ(BuildFreeTdsOdbcString(info, 7, {}), base + ";Encryption=require");
    EXPECT_EQ(BuildFreeTdsOdbcString(info, 7, {false, ""}), base + ";Encryption=off");
    EXPECT_EQ(BuildFreeTdsOdbcString(info, 7, {true, "/etc/erp}ca.pem"}),
              base + ";Encryption=require;ServerCertificate={/etc/erp}}ca.pem}");
    // The opt-out names no CA file: there is no certificate to check.
    EXPECT_EQ(BuildFreeTdsOdbcString(info, 7, {false, "/etc/erp-ca.pem"}), base + ";Encryption=off");
    EXPECT_EQ(BraceOdbcValue(""), "{}");
}

struct FbCase {
    std::string text, host, port, path;
};

// A drive letter such as "C:" and a path beginning with '/' give no host; otherwise host and
// optional "/port" stand before the ':'.
TEST(FirebirdDatabaseName, Forms) {
    const FbCase cases[] = {
        {"127.0.0.1/3050:C:\\DATA\\MARLO.FDB", "127.0.0.1", "3050", "C:\\DATA\\MARLO.FDB"},
        {"erp-host/30503:DefaultFIBDatabase", "erp-host", "30503", "DefaultFIBDatabase"},
        {"host/3050:/var/lib/db/x.fdb", "host", "3050", "/var/lib/db/x.fdb"},
        {"host:/srv/x.fdb", "host", "", "/srv/x.fdb"},
        {"/local/x.fdb", "", "", "/local/x.fdb"},
        {"C:\\local.fdb", "", "", "C:\\local.fdb"},
    };
    for (const auto& c : cases) {
        auto info = ParseFirebirdDatabaseName(c.text);
        EXPECT_EQ(info.Host, c.host) << c.text;
        EXPECT_EQ(info.Port, c.port) << c.text;
        EXPECT_EQ(info.Path, c.path) << c.text;
    }
    // Writes the host/port:path form that the parser reads back.
    EXPECT_EQ(BuildFirebirdDatabaseName("h", "3050", "DefaultFIBDatabase"), "h/3050:DefaultFIBDatabase");
}

} // namespace
