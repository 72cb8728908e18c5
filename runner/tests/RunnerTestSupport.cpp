#include "RunnerTestSupport.h"

#include "uOrvantaTestkit.h"
#include "uTextFile.h"

namespace corvane::runner_test {

bool LinkLibraryBuilt() {
    return FileExists(test::BinFolder() + "cvLink.so");
}

namespace {

test::TSiteSpec Site(const std::string& bizNo, const std::string& bizNm) {
    return {"MS-SQL", "sqlite", "",           "orvanta.db", "sa",           "demo", "",
            bizNo,    bizNm,    "1248512345", "FDEMO00001", "한빛정밀 ERP", ""};
}

} // namespace

TOrvantaInstallation::TOrvantaInstallation(const test::TempProgramFolder& folder) : folder_(folder) {
    DbFile = folder.file("orvanta.db");
    testkit::CreateOrvantaDatabase(DbFile, testkit::TOrvantaSeed::Demo);
    Sim.Seed(sim::Json::parse(testkit::OrvantaDemoResolutionsJson()));
    Sim.Start();
    test::TInstallation installation{Sim.CorvaneUrl(), "1248512345", "hanbit-admin", "hanbit-demo",
                                     "HBP-DEMO-CERT-7741"};
    installation.Sites = {Site("1000", "한빛정밀 본사"), Site("2000", "한빛정밀 해온공장")};
    installation.Connections = {
        {"한빛정밀 ERP", "MS-SQL", "sqlite", "", "orvanta.db", "sa", "demo", "FDEMO00001"}};
    test::WriteInstallation(folder.path(), installation);
}

TOrvantaInstallation::~TOrvantaInstallation() {
    Sim.Stop();
}

void TOrvantaInstallation::RemoveSites() {
    SaveAnsiLines(folder_.file("ini/MarloSiteInfo.ini"), {});
}

} // namespace corvane::runner_test
