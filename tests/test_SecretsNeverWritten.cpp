// Every password, key and token of the settings stays out of every file the programs write: a
// development-mode link run (which traces everything), --check and corvane-ini show, for each kind
// of installation there is (Corvane, Pellomy through Keen_Spend, Fenwold). Searched: the trace, the
// run log, the daily logs, everything else in the program folder but the settings themselves, the
// programs' output, and what the stand-in service received (where the certification key is the
// request's SECR_KEY, and nowhere else). The settings files themselves: every writer of a file that
// holds a secret enciphers it outside development mode.

#include "PellomySim.h"
#include "RunnerTestSupport.h"
#include "TestCertificateAuthority.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uCodePage.h"
#include "uCorvane_Api.h"
#include "uFenwoldTestkit.h"
#include "uIniManager.h"
#include "uOrvantaTestkit.h"
#include "uSettingsCatalog.h"
#include "uTextFile.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>

using namespace corvane;
using corvane::test::BinFolder;
using corvane::test::TempProgramFolder;

namespace {

namespace fs = std::filesystem;

// Values that stand out, with the characters that every encoding on the way changes.
const std::string kServicePass = "Hb!Adm1n pw&%+한글=";
const std::string kCertKey = "CK-Zx9*41 %+&비밀";
const std::string kErpPass = "Db-Pw;=x 7\"q'{}";
const std::string kSitePass = "Site#Pw 2&b=c%";
const std::string kFirebirdPass = "Fb-Pw_9f3k 코드";

void SetValue(const TempProgramFolder& home, const std::string& file, const std::string& section,
              const std::string& key, const std::string& value) {
    std::unique_ptr<TIniDocument> doc;
    TIniManager manager;
    manager.LoadIniFile(doc, home.file("ini/" + file));
    doc->WriteString(section, key, value);
    manager.SaveIniFile(doc, home.file("ini/" + file), false);
}

// An installation of one kind in a program folder, with its service stand-in running.
class TInstallation {
public:
    virtual ~TInstallation() = default;
    // What the service received, one text per request: the form body as it arrived and the
    // request decoded, each without the one place the certification key belongs.
    virtual std::vector<std::string> ServiceRecords() const = 0;
    // A call the run traces when it did its work.
    virtual std::string TracedCall() const = 0;
    // The settings file that corvane-ini show prints, and a secret it holds.
    virtual std::string ShownFile() const = 0;
    virtual std::string ShownSecret() const = 0;
};

class TCorvaneInstallation : public TInstallation {
public:
    explicit TCorvaneInstallation(const TempProgramFolder& home) : installation_(home) {
        installation_.Sim.AddCompany("1248512345", "hanbit-admin", kServicePass, kCertKey);
        SetValue(home, "CorvaneInfo.ini", "CorvaneInfo", "PASS", kServicePass);
        SetValue(home, "CorvaneInfo.ini", "CorvaneInfo", "CERT_KEY", kCertKey);
        SetValue(home, "MarloDBinfo.ini", "FDEMO00001", "PASS", kErpPass);
        for (const char* site : {"FSITE00001", "FSITE00002"})
            SetValue(home, "MarloSiteInfo.ini", site, "PASS", kSitePass);
    }
    std::vector<std::string> ServiceRecords() const override {
        std::vector<std::string> records;
        const std::string wireKey =
            CorvaneEncodePassB(CorvaneEncodePassA(Utf8ToAnsi("\"SECR_KEY\":" + TJson(kCertKey).dump())));
        for (const auto& r : installation_.Sim.AllReceived()) {
            std::string body = r.body;
            if (auto at = body.find(wireKey); at != std::string::npos)
                body.erase(at, wireKey.size());
            records.push_back(body);
            TJson request = r.request;
            if (request.is_object())
                request.erase("SECR_KEY");
            records.push_back(request.dump());
        }
        return records;
    }
    std::string TracedCall() const override { return "PostCorvaneAPI"; }
    std::string ShownFile() const override { return "CorvaneInfo.ini"; }
    std::string ShownSecret() const override { return kServicePass; }

private:
    runner_test::TOrvantaInstallation installation_;
};

// Keen_Spend: the Orvanta demo ERP and the stand-in expense service over HTTPS. The service
// password is the login's, which only the configuration program sends; a run sends none.
class TPellomyInstallation : public TInstallation {
public:
    TPellomyInstallation(const TempProgramFolder& home, const std::string& pkiFolder)
        : pki_(sim::MakeTestPki(pkiFolder)) {
        testkit::CreateOrvantaDatabase(home.file("orvanta.db"), testkit::TOrvantaSeed::Demo);
        sim_.SetInstitution("INTT-K001", "keen-admin");
        sim::PJson departments = sim::PJson::array();
        for (int i = 1; i <= 3; ++i)
            departments.push_back(
                {{"DVSN_CD", "K" + std::to_string(i)}, {"DVSN_NM", "지원팀"}, {"LVL", "2"}});
        sim_.AddDepartments("U1", departments);
        sim_.StartTls(pki_.ServerCert, pki_.ServerKey);
        test::WriteProjectKind(home.path(), "PELLOMY_LINK");
        test::WriteConnections(home.path(),
                               {{"한빛정밀 ERP", "MS-SQL", "sqlite", "", "orvanta.db", "sa", kErpPass, ""}});
        test::TSiteSpec site;
        site.IP = "sqlite";
        site.DB_NM = "orvanta.db";
        site.ID = "sa";
        site.PASS = kSitePass;
        site.BIZ_NO = "1000";
        site.BIZ_NM = "한빛정밀 본사";
        site.BIZ_REG_NO = "1248512345";
        site.LINK_NM = "한빛정밀 ERP";
        test::WriteSites(home.path(), {site});
        runner_test::WritePlainIni(home, "PellomyURL.ini",
                                   {{"PellomyURL",
                                     {{"DEV_DEPT_URL", sim_.DeptUrl("/dev")},
                                      {"DEV_URL", sim_.ApiUrl("/dev")},
                                      {"REAL_DEPT_URL", sim_.DeptUrl()},
                                      {"REAL_URL", sim_.ApiUrl()},
                                      {"CA_FILE", pki_.CaFile}}}});
        runner_test::WritePlainIni(home, "PellomyInfo.ini",
                                   {{"PellomyInfo",
                                     {{"SITEKEY", "1248512345"},
                                      {"ID", "keen-admin"},
                                      {"PASS", kServicePass},
                                      {"USE_INTT_ID", "INTT-K001"},
                                      {"BSNN_NO", "1248512345"},
                                      {"BSUN_ID", "U1"},
                                      {"PTL_ID", "PTL_3"},
                                      {"CHNL_ID", "CHNL_1"}}}});
    }
    ~TPellomyInstallation() override { sim_.Stop(); }
    std::vector<std::string> ServiceRecords() const override {
        std::vector<std::string> records;
        for (const auto& r : sim_.Received()) {
            // The login (which --check sends) is where the password has to go.
            auto request = r.request;
            if (request.is_object() && request.value("TRAN_NO", "") == "user_lgn_proc_r001" &&
                request.contains("REQ_DATA") && request["REQ_DATA"].is_object()) {
                request["REQ_DATA"].erase("PWD");
            } else {
                records.push_back(r.body);
            }
            records.push_back(request.dump());
        }
        return records;
    }
    std::string TracedCall() const override { return "dvsn_list_r001"; }
    std::string ShownFile() const override { return "PellomyInfo.ini"; }
    std::string ShownSecret() const override { return kServicePass; }

private:
    sim::TTestPki pki_;
    sim::PellomySim sim_;
};

// Fenwold: the link server and the dealer's ERP on the embedded engine; no web service.
class TFenwoldInstallation : public TInstallation {
public:
    explicit TFenwoldInstallation(const TempProgramFolder& home) {
        testkit::CreateFenwoldLinkServer(home.file("link.db"), true);
        testkit::CreateFenwoldErp(home.file("erp.db"), true);
        testkit::WriteFenwoldSettings("D001", "link.db", "erp.db");
        SetValue(home, "Fenwoldinfo.ini", "연동서버", "PASS", kErpPass);
        SetValue(home, "Fenwoldinfo.ini", "Marlo 서버", "PASS", kSitePass);
    }
    std::vector<std::string> ServiceRecords() const override { return {}; }
    std::string TracedCall() const override { return "LinkTXNCONNCD"; }
    std::string ShownFile() const override { return "Fenwoldinfo.ini"; }
    std::string ShownSecret() const override { return kErpPass; }
};

struct KindCase {
    const char* name;
    bool withService;
    std::function<std::unique_ptr<TInstallation>(const TempProgramFolder& home, const std::string& scratch)>
        install;
};

const KindCase kKinds[] = {
    {"Corvane", true,
     [](const TempProgramFolder& home, const std::string&) {
         return std::make_unique<TCorvaneInstallation>(home);
     }},
    {"Pellomy", true,
     [](const TempProgramFolder& home, const std::string& scratch) {
         return std::make_unique<TPellomyInstallation>(home, scratch);
     }},
    {"Fenwold", false,
     [](const TempProgramFolder& home, const std::string&) {
         return std::make_unique<TFenwoldInstallation>(home);
     }},
};

struct TRun {
    int status;
    std::string output; // standard output and standard error
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a program of build/bin with CORVANE_HOME at the program folder (TempProgramFolder sets it).
TRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                const std::string& outputFile) {
    std::string cmd = "timeout -k 5 120 " + Quote(BinFolder() + program);
    for (const auto& a : args)
        cmd += " " + Quote(a);
    cmd += " >" + Quote(outputFile) + " 2>&1 </dev/null";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFileBytes(outputFile)};
}

// A secret as it may stand in a file: as typed, in CP949, as a JSON string and in each form
// encoding of the Corvane client.
std::vector<std::string> Forms(const std::string& secret) {
    const std::string cp949 = Utf8ToAnsi(secret);
    const std::string json = TJson(secret).dump();
    const std::string passA = CorvaneEncodePassA(cp949);
    return {secret,
            cp949,
            json.substr(1, json.size() - 2),
            Utf8ToAnsi(json.substr(1, json.size() - 2)),
            passA,
            CorvaneEncodePassB(passA)};
}

class SecretsNeverWritten : public ::testing::TestWithParam<KindCase> {
protected:
    void SetUp() override {
        if (!runner_test::LinkLibraryBuilt())
            GTEST_SKIP() << "cvLink.so is not built";
        unsetenv("CORVANE_SETTINGS_KEY");
        runner_test::WritePlainIni(home_, "FirebirdLogin.ini",
                                   {{"FirebirdLogin", {{"PASS", kFirebirdPass}}}});
    }

    // Every secret in any form in text; where names the place for the message.
    void ExpectNoSecret(const std::string& text, const std::string& where) const {
        const std::pair<const char*, std::string> secrets[] = {
            {"service password", kServicePass},   {"certification key", kCertKey},
            {"ERP password", kErpPass},           {"site password", kSitePass},
            {"Firebird password", kFirebirdPass}, {"settings key", SettingsKey()}};
        for (const auto& [name, secret] : secrets)
            for (const auto& form : Forms(secret))
                EXPECT_EQ(text.find(form), std::string::npos) << name << " (" << form << ") in " << where;
    }

    TempProgramFolder home_;
    TempProgramFolder outputs_{false}; // the programs' output, kept apart from the program folder
};

TEST_P(SecretsNeverWritten, InAnyFileARunCheckOrShowWrites) {
    const std::string outputs = fs::path(outputs_.path()).string();
    // The outputs folder must not be the program folder: TempProgramFolder moved CORVANE_HOME along.
    setenv("CORVANE_HOME", home_.path().c_str(), 1);
    auto installation = GetParam().install(home_, outputs);

    const TRun run =
        RunProgram("CorvaneLinkData_Real", {"/develop", "--headless", "--once"}, outputs + "run.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    const TRun check = RunProgram("CorvaneLinkData_Real", {"/develop", "--check"}, outputs + "check.txt");
    EXPECT_NE(check.output.find("결과:"), std::string::npos) << check.output;
    const TRun show = RunProgram("corvane-ini", {"show", home_.file("ini/" + installation->ShownFile())},
                                 outputs + "show.txt");
    EXPECT_EQ(show.status, 0) << show.output;
    EXPECT_NE(show.output.find(installation->ShownSecret()), std::string::npos)
        << "show prints what was asked for";

    ASSERT_TRUE(FileExists(home_.file("CorvaneTrace.log"))) << "the run traced";
    const std::string trace = ReadFileBytes(home_.file("CorvaneTrace.log"));
    EXPECT_NE(trace.find(installation->TracedCall()), std::string::npos) << trace.substr(0, 3000);
    ASSERT_TRUE(FileExists(home_.file("CorvaneLinkData.log")));
    int searched = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
        if (!entry.is_regular_file() || entry.path().parent_path() == fs::path(home_.file("ini")))
            continue;
        ExpectNoSecret(ReadFileBytes(entry.path().string()), entry.path().string());
        ++searched;
    }
    EXPECT_GE(searched, 4) << "trace, run log, daily log, ERP database";
    ExpectNoSecret(run.output, "the run's output");
    ExpectNoSecret(check.output, "the output of --check");
    const auto records = installation->ServiceRecords();
    EXPECT_EQ(records.empty(), !GetParam().withService);
    for (const auto& record : records)
        ExpectNoSecret(record, "a request the service received: " + record.substr(0, 200));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SecretsNeverWritten, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Outside development mode every writer of a settings file that holds a secret enciphers it:
// no secret, in any form, stands in the file.
TEST(SettingsFilesOfEveryKind, HoldNoSecretInTheClear) {
    TempProgramFolder home;
    unsetenv("CORVANE_SETTINGS_KEY");
    DevMode = false;
    WriteCorvaneInfo({"1248512345", "hanbit-admin", kServicePass, kCertKey});
    WritePellomyInfo(
        {"1248512345", "keen-admin", kServicePass, kCertKey, "1248512345", "U1", "PTL_3", "CHNL_1"});
    FenwoldInfoSettings fenwold;
    fenwold.TXNCONNCD = "D001";
    fenwold.LinkServer = {"10.0.0.7", "1433", "LINK", "sa", kErpPass};
    fenwold.ErpServer = {"10.0.0.8", "1433", "ERP", "sa", kSitePass};
    WriteFenwoldInfo(fenwold);
    TDBInfoList connections;
    connections.push_back(std::make_unique<TTbl_DB_INFO>());
    connections[0]->LINK_KEY = "FCONN00001";
    connections[0]->PASS = kErpPass;
    WriteDBInfoList(connections);
    TSiteInfoList sites;
    sites.push_back(std::make_unique<TTbl_Site_INFO>());
    sites[0]->SITE_INFO_KEY = "FSITE00001";
    sites[0]->PASS = kSitePass;
    WriteSiteInfoList(sites);

    for (const char* file :
         {"CorvaneInfo.ini", "PellomyInfo.ini", "Fenwoldinfo.ini", "MarloDBinfo.ini", "MarloSiteInfo.ini"}) {
        const std::string bytes = ReadFileBytes(home.file(std::string("ini/") + file));
        EXPECT_EQ(bytes.rfind("#ENC_MYDATA_INI", 0), 0u) << file;
        for (const auto& secret : {kServicePass, kCertKey, kErpPass, kSitePass})
            for (const auto& form : Forms(secret))
                EXPECT_EQ(bytes.find(form), std::string::npos) << form << " in " << file;
    }
    // And they read back: the cipher text holds the values, not less.
    EXPECT_EQ(ReadPellomyInfo(false).PASS, kServicePass);
    EXPECT_EQ(ReadFenwoldInfo().ErpServer.PASS, kSitePass);
}

} // namespace
