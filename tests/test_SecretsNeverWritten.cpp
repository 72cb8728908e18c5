// Every password, key and token of the settings stays out of every file the programs write: a
// development-mode link run (which traces everything), --check and corvane-ini show, for each kind
// of installation there is. Searched: the trace, the run log, the daily logs, everything else in the
// program folder but the settings themselves, the programs' output, and what the stand-in service
// received (where the certification key is the request's SECR_KEY, and nowhere else).

#include "RunnerTestSupport.h"
#include "TestSupport.h"
#include "uCodePage.h"
#include "uCorvane_Api.h"
#include "uIniManager.h"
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

// An installation of one kind in a program folder, with its service stand-in running.
class TInstallation {
public:
    virtual ~TInstallation() = default;
    // What the service received, one text per request: the form body as it arrived and the
    // request decoded, each without the one place the certification key belongs.
    virtual std::vector<std::string> ServiceRecords() const = 0;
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

    static void SetValue(const TempProgramFolder& home, const std::string& file, const std::string& section,
                         const std::string& key, const std::string& value) {
        std::unique_ptr<TIniDocument> doc;
        TIniManager manager;
        manager.LoadIniFile(doc, home.file("ini/" + file));
        doc->WriteString(section, key, value);
        manager.SaveIniFile(doc, home.file("ini/" + file), false);
    }

private:
    runner_test::TOrvantaInstallation installation_;
};

struct KindCase {
    const char* name;
    std::function<std::unique_ptr<TInstallation>(const TempProgramFolder&)> install;
};

// The kinds whose link modules exist. A Pellomy or Fenwold row joins once its module does.
const KindCase kKinds[] = {
    {"Corvane", [](const TempProgramFolder& home) { return std::make_unique<TCorvaneInstallation>(home); }},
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
    auto installation = GetParam().install(home_);
    const std::string outputs = fs::path(outputs_.path()).string();
    // The outputs folder must not be the program folder: TempProgramFolder moved CORVANE_HOME along.
    setenv("CORVANE_HOME", home_.path().c_str(), 1);

    const TRun run =
        RunProgram("CorvaneLinkData_Real", {"/develop", "--headless", "--once"}, outputs + "run.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    const TRun check = RunProgram("CorvaneLinkData_Real", {"/develop", "--check"}, outputs + "check.txt");
    EXPECT_NE(check.output.find("결과:"), std::string::npos) << check.output;
    const TRun show =
        RunProgram("corvane-ini", {"show", home_.file("ini/CorvaneInfo.ini")}, outputs + "show.txt");
    EXPECT_EQ(show.status, 0) << show.output;
    EXPECT_NE(show.output.find(kServicePass), std::string::npos) << "show prints what was asked for";

    ASSERT_TRUE(FileExists(home_.file("CorvaneTrace.log"))) << "the run traced";
    EXPECT_NE(ReadFileBytes(home_.file("CorvaneTrace.log")).find("PostCorvaneAPI"), std::string::npos);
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
    EXPECT_FALSE(records.empty());
    for (const auto& record : records)
        ExpectNoSecret(record, "a request the service received: " + record.substr(0, 200));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SecretsNeverWritten, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
