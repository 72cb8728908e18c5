#include "RunnerTestSupport.h"

#include "uOrvantaTestkit.h"
#include "uTextFile.h"

#include <map>

namespace corvane::runner_test {

bool LinkLibraryBuilt() {
    return FileExists(test::BinFolder() + "cvLink.so");
}

namespace {

test::TSiteSpec Site(const test::TDatabaseAddress& erp, const std::string& bizNo, const std::string& bizNm) {
    return {"MS-SQL", erp.Ip, erp.Port,     erp.DbName,   "sa",           "demo", "",
            bizNo,    bizNm,  "1248512345", "FDEMO00001", "한빛정밀 ERP", ""};
}

} // namespace

TOrvantaInstallation::TOrvantaInstallation(const test::TempProgramFolder& folder) : folder_(folder) {
    DbFile = folder.file("orvanta.db");
    testkit::CreateOrvantaDatabase(DbFile, testkit::TOrvantaSeed::Demo);
    Tds = test::TdsSimWhenAsked(folder.path(), {{"sa", "demo"}});
    Sim.Seed(sim::Json::parse(testkit::OrvantaDemoResolutionsJson()));
    Sim.Start();
    test::TInstallation installation{Sim.CorvaneUrl(), "1248512345", "hanbit-admin", "hanbit-demo",
                                     "HBP-DEMO-CERT-7741"};
    const test::TDatabaseAddress erp = Erp();
    installation.Sites = {Site(erp, "1000", "한빛정밀 본사"), Site(erp, "2000", "한빛정밀 해온공장")};
    installation.Connections = {
        {"한빛정밀 ERP", "MS-SQL", erp.Ip, erp.Port, erp.DbName, "sa", "demo", "FDEMO00001"}};
    test::WriteInstallation(folder.path(), installation);
}

TOrvantaInstallation::~TOrvantaInstallation() {
    Sim.Stop();
}

std::string TOrvantaInstallation::CheckedAs(const std::string& db) const {
    const test::TDatabaseAddress erp = Erp(db);
    return "MS-SQL " + erp.Ip + (erp.Port.empty() ? "" : "," + erp.Port) + " " + erp.DbName;
}

void TOrvantaInstallation::RemoveSites() {
    SaveAnsiLines(folder_.file("ini/MarloSiteInfo.ini"), {});
}

} // namespace corvane::runner_test
