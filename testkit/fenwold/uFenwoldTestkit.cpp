#include "uFenwoldTestkit.h"

#include "WizardVar.h"
#include "uEmbeddedEngine.h"
#include "uIniManager.h"
#include "uLinkKinds.h"
#include "uSettingsCatalog.h"
#include "uTextFile.h"

#include <filesystem>

namespace corvane::testkit {
namespace {

std::string Script(const std::string& name) {
    return ReadFileBytes((std::filesystem::path(FENWOLD_TESTKIT_DIR) / name).string());
}

void Create(const std::string& dbFile, const std::string& schema, const std::string& seed, bool seeded) {
    std::filesystem::remove(dbFile);
    RunEmbeddedScript(dbFile, Script(schema));
    if (seeded)
        RunEmbeddedScript(dbFile, Script(seed));
}

} // namespace

void CreateFenwoldLinkServer(const std::string& dbFile, bool seeded) {
    Create(dbFile, "fenwold_linkserver_schema.sql", "fenwold_linkserver_seed_small.sql", seeded);
}

void CreateFenwoldErp(const std::string& dbFile, bool seeded) {
    Create(dbFile, "fenwold_erp_schema.sql", "fenwold_erp_seed_small.sql", seeded);
}

void WriteFenwoldSettings(const std::string& agencyCode, const std::string& linkServerDb,
                          const std::string& erpDb) {
    bool devMode = DevMode;
    DevMode = true; // plain files, readable in a failed test's folder
    FenwoldInfoSettings info;
    info.TXNCONNCD = agencyCode;
    info.LinkServer = {"sqlite", "", linkServerDb, "sa", ""};
    info.ErpServer = {"sqlite", "", erpDb, "sa", ""};
    WriteFenwoldInfo(info);
    TIniDocument kind;
    kind.WriteString("PROJECT_KIND", "PROJECT_NAME", kFenwoldLink);
    TIniManager().SavePlain(kind, ProjectKindFileName());
    DevMode = devMode;
}

} // namespace corvane::testkit
