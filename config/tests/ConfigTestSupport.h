#pragma once

// Helpers of the configuration program's tests: plain settings files of an installation, the
// modal dialogs the window opens, and the Marlo ERP databases on the Firebird test server.

#include "FirebirdTestServer.h"
#include "TestSupport.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace corvane::config_test {

using TKeyValues = std::vector<std::pair<std::string, std::string>>;
using TSections = std::vector<std::pair<std::string, TKeyValues>>;

void WritePlainIni(const std::string& name, const TSections& sections);
// ProjectKind.ini with the kind and CorvaneURL.ini with both URLs set to url.
void WriteInstallation(const std::string& kind, const std::string& url);

// PellomyURL.ini with the development and production endpoints both set to deptUrl and apiUrl, and
// CA_FILE.
void WritePellomyUrls(const std::string& deptUrl, const std::string& apiUrl, const std::string& caFile);

// Runs action on the next modal widget once it is open (the caller then opens it with exec()).
void WhenModal(std::function<void(QWidget*)> action);

// One Marlo workplace as the server's WOPL lists it.
struct TWorkplace {
    std::string Code, Name, Number, DbAlias, LinkKey;
    int Hidden = 0;
};
// The Marlo server database "DefaultFIBDatabase" with its WOPL rows.
void CreateMarloServer(const test::FirebirdServer& fb, const std::vector<TWorkplace>& workplaces);
// A workplace database with its WOPL and WOPL2 row and, when withFlag, the link flag row of
// ENV_PROP ('N'). Returns its path (the DB_ALIAS to list).
std::string CreateWorkplaceDatabase(const test::FirebirdServer& fb, const std::string& file,
                                    const TWorkplace& w, bool withFlag = true);
// One value read from a Firebird database.
std::string FirebirdValue(const test::FirebirdServer& fb, const std::string& path, const std::string& sql);
// SQL text literal.
std::string Literal(const std::string& s);

} // namespace corvane::config_test
