#pragma once

// Helpers of the runner's tests: plain settings files, and a complete Orvanta installation (the
// demo company's embedded ERP and the stand-in Corvane service) for runs with the real cvLink.so.

#include "CorvaneSim.h"
#include "TdsSimProcess.h"
#include "TestInstallation.h"
#include "TestSupport.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane::runner_test {

using TKeyValues = test::TIniKeyValues;
using TSections = test::TIniSections;

// Writes ini/<name> of the folder in the plain form.
inline void WritePlainIni(const test::TempProgramFolder& folder, const std::string& name,
                          const TSections& sections) {
    test::WritePlainIni(folder.path(), name, sections);
}
inline void WriteProjectKind(const test::TempProgramFolder& folder, const std::string& kind) {
    test::WriteProjectKind(folder.path(), kind);
}

// True when the link library has been built beside the tests.
bool LinkLibraryBuilt();

// The demo company in a program folder: "orvanta.db" seeded with it, the service started with the
// resolutions it hands out, and the settings files (plain) of a default installation with its two
// sites pointing at both. With CORVANE_TEST_ERP=tds-sim a tds-sim serves the folder's ERP files and
// the sites and the connection name 127.0.0.1, its port and the database "orvanta" (login "sa",
// password "demo").
class TOrvantaInstallation {
public:
    explicit TOrvantaInstallation(const test::TempProgramFolder& folder);
    ~TOrvantaInstallation();

    // Replaces the sites with none: the modules then have nothing to do and write no run-log line.
    void RemoveSites();

    // Where the settings reach the ERP file db of the folder.
    test::TDatabaseAddress Erp(const std::string& db = "orvanta.db") const {
        return test::DatabaseAddress(Tds.get(), db);
    }
    // How --check names the connection to the ERP file db: "MS-SQL sqlite orvanta.db" or
    // "MS-SQL 127.0.0.1,PORT orvanta".
    std::string CheckedAs(const std::string& db = "orvanta.db") const;

    std::unique_ptr<test::TdsSimProcess> Tds;
    sim::CorvaneSim Sim;
    std::string DbFile;

private:
    const test::TempProgramFolder& folder_;
};

} // namespace corvane::runner_test
