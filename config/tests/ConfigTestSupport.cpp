/*
 * Test helpers that write the plain settings files of an installation, answer the modal dialogs
 * the window opens, and build ERP databases on a Firebird test server. The database helpers put
 * together a schema script and INSERT statements, with each text quoted by Literal, and hand the
 * whole script to the server in one call. FirebirdValue reads a single value back so a test can
 * check what a save wrote.
 */
#include "ConfigTestSupport.h"

#include "uAppPath.h"
#include "uConnectionString.h"
#include "uDbConnection.h"
#include "uIniManager.h"
#include "uMarlo2Testkit.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace corvane::config_test {

// Every section and key is written in the order given into one document. That document is saved in
// plain form to the path IniFileName gives for name.
void WritePlainIni(const std::string& name, const TSections& sections) {
    TIniDocument doc;
    for (const auto& [section, values] : sections)
        for (const auto& [key, value] : values)
            doc.WriteString(section, key, value);
    TIniManager().SavePlain(doc, IniFileName(name));
}

void WriteInstallation(const std::string& kind, const std::string& url) {
    WritePlainIni("ProjectKind.ini", {{"PROJECT_KIND", {{"PROJECT_NAME", kind}}}});
    WritePlainIni("CorvaneURL.ini", {{"CorvaneURL", {{"DEV_URL", url}, {"REAL_URL", url}}}});
}

void WritePellomyUrls(const std::string& deptUrl, const std::string& apiUrl, const std::string& caFile) {
    WritePlainIni("PellomyURL.ini", {{"PellomyURL",
                                      {{"DEV_DEPT_URL", deptUrl},
                                       {"DEV_URL", apiUrl},
                                       {"REAL_DEPT_URL", deptUrl},
                                       {"REAL_URL", apiUrl},
                                       {"CA_FILE", caFile}}}});
}

// The first attempt runs on the next turn of the event loop. After that, up to 500 more attempts
// run 10 ms apart, about five seconds in all. If no modal widget appears in that time, action is
// never called and the function is freed.
void WhenModal(std::function<void(QWidget*)> action) {
    // The function holds itself weakly; the pending timer holds it strongly, so it is freed once
    // the last attempt has run.
    auto attempt = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> self = attempt;
    *attempt = [self, action](int left) {
        if (QWidget* w = QApplication::activeModalWidget()) {
            action(w);
            return;
        }
        // lock() succeeds only while a pending timer still holds the function. When the count
        // reaches 0, nothing is scheduled and the last strong reference goes away.
        if (auto again = self.lock(); again && left > 0)
            QTimer::singleShot(10, [again, left] { (*again)(left - 1); });
    };
    QTimer::singleShot(0, [attempt] { (*attempt)(500); });
}

// Each single quote is doubled inside the surrounding quotes, so the workplace code W'2 becomes
// 'W''2'.
std::string Literal(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Hidden goes in as its integer and DEL_YN is always 0. An empty LinkKey is written as NULL rather
// than an empty string. The script ends with COMMIT, so all the rows are stored together.
void CreateMarloServer(const test::FirebirdServer& fb, const std::vector<TWorkplace>& workplaces) {
    std::string sql = testkit::Marlo2SchemaSql({});
    for (const auto& w : workplaces)
        sql += "INSERT INTO WOPL (WOPL_CD, WOPL_NM, WOPL_NO, DB_ALIAS, HID_YN, DEL_YN, CORVANE_LINK_KEY) "
               "VALUES (" +
               Literal(w.Code) + ", " + Literal(w.Name) + ", " + Literal(w.Number) + ", " +
               Literal(w.DbAlias) + ", " + std::to_string(w.Hidden) + ", 0, " +
               (w.LinkKey.empty() ? "NULL" : Literal(w.LinkKey)) + ");\n";
    fb.CreateDatabase("DefaultFIBDatabase", sql + "COMMIT;\n");
}

// WOPL and WOPL2 get the same row. The ENV_PROP row starts at 'N', and the Firebird save test
// expects it to read 'Y' afterwards. The path returned is DbDir/file.fdb, for example
// DbDir/cli_w01.fdb.
std::string CreateWorkplaceDatabase(const test::FirebirdServer& fb, const std::string& file,
                                    const TWorkplace& w, bool withFlag) {
    std::string sql = testkit::Marlo2SchemaSql({});
    for (const char* table : {"WOPL", "WOPL2"})
        sql += std::string("INSERT INTO ") + table +
               " (WOPL_CD, WOPL_NM, WOPL_NO, CORVANE_LINK_KEY) VALUES (" + Literal(w.Code) + ", " +
               Literal(w.Name) + ", " + Literal(w.Number) + ", " +
               (w.LinkKey.empty() ? "NULL" : Literal(w.LinkKey)) + ");\n";
    if (withFlag)
        sql += "INSERT INTO ENV_PROP (PROP_CD, PROP_NM, PROP_VAL) VALUES ('0000000158', 'Corvane 연동여부', "
               "'N');\n";
    fb.CreateDatabase(file, sql + "COMMIT;\n");
    return fb.DbDir + "/" + file + ".fdb";
}

// Each call opens its own connection as SYSDBA and closes it after the query. Both no row and a
// NULL in the first column come back as "".
std::string FirebirdValue(const test::FirebirdServer& fb, const std::string& path, const std::string& sql) {
    TDbConnection c("test");
    c.OpenFirebird(BuildFirebirdDatabaseName(fb.Host, fb.Port, path), "SYSDBA", fb.Password);
    auto rows = c.Execute(sql);
    c.Close();
    if (rows.Rows.empty() || !rows.Rows[0][0])
        return "";
    return *rows.Rows[0][0];
}

} // namespace corvane::config_test
