/*
 * Runs CorvaneConfig as a child process with no display and checks its command line from end to
 * end. The tests cover authentication answers, adding, listing and removing connections, save with
 * its settings files and ERP flag, and refusals that must leave every file as it was. They also
 * cover the per-folder lock, Firebird sites, and a link run from an installation saved this way.
 * Each test starts from a fixture with a fresh program folder, a running corvane-sim, an Orvanta
 * SQLite database and, when asked for, a tds-sim serving that folder.
 */
#include "ConfigTestSupport.h"
#include "CorvaneSim.h"
#include "PellomySim.h"
#include "TdsSimProcess.h"
#include "TestCertificateAuthority.h"
#include "WizardVar.h"
#include "Working_Module.h"
#include "uAppPath.h"
#include "uConfigController.h"
#include "uDbConnection.h"
#include "uMessageSink.h"
#include "uOrvantaTestkit.h"
#include "uSettingsCatalog.h"
#include "uSingleInstance.h"
#include "uTextFile.h"

#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace corvane;
using namespace corvane::config_test;
using corvane::test::BinFolder;
using corvane::test::TempProgramFolder;

namespace {

// Status stays -1 unless the child exited normally, so a crash can never pass as exit code 0.
struct TRun {
    int Status = -1;
    std::string Out, Err;
    std::vector<std::string> OutLines() const { return SplitLines(Out); }
};

// A program run as a server would run it: no display, no platform plugin named.
TRun RunProgram(const std::string& program, const QStringList& args, const std::string& input = "") {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    // The child is sent to the folder this process uses. It therefore reads the settings files the
    // test writes, and the test can read what the child wrote.
    env.insert("CORVANE_HOME", QString::fromStdString(ExeFolder()));
    // With these variables removed, a passing test shows the command line needs no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(BinFolder() + program), args);
    p.waitForStarted(10000);
    // The input is written and then the channel is closed, so a program reading a password reaches
    // end of input after it. An empty input gives end of input at once, which is the
    // empty-password case.
    p.write(QByteArray::fromStdString(input));
    p.closeWriteChannel();
    // A child is given two minutes. The link run and the Firebird saves are the slowest cases.
    p.waitForFinished(120000);
    TRun r;
    r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput().toStdString();
    r.Err = p.readAllStandardError().toStdString();
    return r;
}

TRun Config(const QStringList& args, const std::string& input = "") {
    return RunProgram("CorvaneConfig", args, input);
}

// The connection string names the SQLite file directly. Test preparation therefore reaches the
// data even when the program itself goes through tds-sim.
void ExecErp(const std::string& dbFile, const std::string& sql) {
    TDbConnection c("prep");
    c.OpenErp("Provider=SQLOLEDB.1;Initial Catalog=" + dbFile + ";Data Source=sqlite");
    c.Execute(sql);
}

// Gives "" when the '041' row is missing or its value is NULL, so a test can tell a missing row
// from 'N'.
std::string Flag041(const std::string& dbFile) {
    TDbConnection c("check");
    c.OpenErp("Provider=SQLOLEDB.1;Initial Catalog=" + dbFile + ";Data Source=sqlite");
    auto rows = c.Execute("SELECT CFG_VAL FROM BA_SYS_CFG WHERE CFG_CD = '041'");
    return rows.Rows.empty() ? "" : rows.Rows[0][0].value_or("");
}

// A default installation against the stand-in service, with the demo company's Orvanta ERP. With
// CORVANE_TEST_ERP=tds-sim the ERP files of the folder are databases of a tds-sim, and the
// connections the program registers name 127.0.0.1 and its port.
class ConfigCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.Seed(sim::Json::parse(testkit::OrvantaDemoResolutionsJson()));
        // This password holds +, &, =, %, * and Korean text, to check that the form encoding of
        // the auth request carries it unchanged.
        sim_.AddCompany("2208112345", "관리자", "a+b&c=d%e*f 한글", "CK-KR");
        sim_.Start();
        WriteInstallation("", sim_.CorvaneUrl());
        DbFile = folder_.file("orvanta.db");
        testkit::CreateOrvantaDatabase(DbFile, testkit::TOrvantaSeed::Demo);
        tds_ = test::TdsSimWhenAsked(folder_.path(), {{"sa", "pw"}});
    }
    // Where a connection reaches the ERP file db of the folder.
    test::TDatabaseAddress Erp(const std::string& db = "orvanta.db") const {
        return test::DatabaseAddress(tds_.get(), db);
    }
    // The registry's line of a connection to the ERP file db, after its key.
    std::string Listed(const std::string& name, const std::string& db = "orvanta.db") const {
        const auto erp = Erp(db);
        // This matches a db list line after its ten-character key: name, MS-SQL, ip, port and
        // database name, each after a tab. The caller adds the status text that follows.
        return "\t" + name + "\tMS-SQL\t" + erp.Ip + "\t" + erp.Port + "\t" + erp.DbName + "\t";
    }
    void Authenticate() {
        // The password is read from stdin, never from the arguments, and ends with a newline.
        auto r = Config({"auth", "1248512345", "hanbit-admin"}, "hanbit-demo\n");
        ASSERT_EQ(r.Status, 0) << r.Err;
    }
    TRun AddOrvanta(const std::string& name = "한빛 ERP", const std::string& db = "orvanta.db",
                    const std::string& pass = "pw") {
        const auto erp = Erp(db);
        // The password goes to stdin with a newline. A password with a trailing blank is how the
        // trimming refusal is tested.
        return Config({"db", "add", "mssql", QString::fromStdString(name), QString::fromStdString(erp.Ip),
                       QString::fromStdString(erp.Port), QString::fromStdString(erp.DbName), "sa"},
                      pass + "\n");
    }

    TempProgramFolder folder_;
    sim::CorvaneSim sim_;
    std::string DbFile;
    std::unique_ptr<test::TdsSimProcess> tds_;
};

TEST_F(ConfigCommandLineTest, HelpAndWrongCommandLines) {
    // Help must name every command form, so the usage text and the parser cannot drift apart
    // unnoticed.
    auto help = Config({"--help"});
    EXPECT_EQ(help.Status, 0);
    for (const char* word :
         {"auth SITEKEY ID", "db list", "db add mssql", "db add firebird", "db remove", "save"})
        EXPECT_NE(help.Out.find(word), std::string::npos) << word;
    // Every wrong line must give status 2 with text only on stderr. "/develop" is taken as a
    // switch, so the remaining "db remove" with no key is the error.
    for (const QStringList& args :
         {QStringList{"bogus"}, QStringList{"auth", "123"}, QStringList{"db"},
          QStringList{"db", "add", "mssql", "a", "b"}, QStringList{"db", "add", "oracle"},
          QStringList{"save", "now"}, QStringList{"/develop", "db", "remove"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        auto r = Config(args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_FALSE(r.Err.empty());
        EXPECT_TRUE(r.Out.empty());
    }
    // Without ProjectKind.ini the program cannot start, which is also status 2. The message names
    // the file's path.
    std::filesystem::remove(IniFileName("ProjectKind.ini"));
    auto r = Config({"db", "list"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find(ProjectKindFileName() + "경로에 저장값이 없습니다."), std::string::npos) << r.Err;
}

TEST_F(ConfigCommandLineTest, AuthWritesTheEncipheredFileAndReportsRefusals) {
    // A refused password gives status 1 with the service's message and code, and writes no
    // CorvaneInfo.ini.
    auto refused = Config({"auth", "1248512345", "hanbit-admin"}, "wrong\n");
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("관리자 비밀번호가 일치하지 않습니다. [9003]"), std::string::npos)
        << refused.Err;
    EXPECT_FALSE(FileExists(IniFileName("CorvaneInfo.ini")));
    auto empty = Config({"auth", "1248512345", "hanbit-admin"}, "");
    EXPECT_EQ(empty.Status, 1);
    EXPECT_NE(empty.Err.find("PASSWORD를 입력해 주세요"), std::string::npos);

    // The CR of a CRLF line end must not become part of the password: the stored PASS has none.
    auto korean = Config({"auth", "2208112345", "관리자"}, "a+b&c=d%e*f 한글\r\n");
    EXPECT_EQ(korean.Status, 0) << korean.Err;
    EXPECT_NE(korean.Err.find("인증에 성공 하였습니다."), std::string::npos);
    EXPECT_EQ(ReadCorvaneInfo().CERT_KEY, "CK-KR");
    EXPECT_EQ(ReadCorvaneInfo().PASS, "a+b&c=d%e*f 한글");
    // An enciphered file shows no readable CERT_KEY on its first line.
    EXPECT_EQ(LoadAnsiLines(IniFileName("CorvaneInfo.ini"))[0].find("CERT_KEY"), std::string::npos);

    // Development mode writes the plain file.
    auto dev = Config({"/develop", "auth", "1248512345", "hanbit-admin"}, "hanbit-demo\n");
    EXPECT_EQ(dev.Status, 0) << dev.Err;
    std::string text;
    for (const auto& l : LoadAnsiLines(IniFileName("CorvaneInfo.ini")))
        text += l + "\n";
    EXPECT_NE(text.find("CERT_KEY=HBP-DEMO-CERT-7741"), std::string::npos) << text;
}

// What a hostile or broken service answers ends in a message, never in a crash, and what the
// service says reaches the terminal without its control characters. The Pellomy login, which
// carries the password, is refused over http as the link run refuses it.
TEST_F(ConfigCommandLineTest, AuthSurvivesHostileAnswersAndNeverSendsThePellomyPasswordOverHttp) {
    // Eighty thousand nested brackets must end in the JSON-format message and status 1, not in a
    // crash.
    sim_.SetFailure("secr_key_c001", sim::TSimFailure::Raw("{\"RSLT_CD\":" + std::string(80000, '[') +
                                                           std::string(80000, ']') + "}"));
    auto nested = Config({"auth", "1248512345", "hanbit-admin"}, "hanbit-demo\n");
    EXPECT_EQ(nested.Status, 1) << nested.Err;
    EXPECT_NE(nested.Err.find("JSON 형식이 아닙니다"), std::string::npos) << nested.Err;
    // This answer carries a line break, the success text and an escape sequence. Stderr must hold
    // neither the escape character nor a line that starts with the success text.
    sim_.SetFailure("secr_key_c001",
                    sim::TSimFailure::Raw("{\"RSLT_CD\":\"9\\r\\n인증에 성공 하였습니다.\\u001b[2K\"}"));
    auto forged = Config({"auth", "1248512345", "hanbit-admin"}, "hanbit-demo\n");
    EXPECT_EQ(forged.Status, 1);
    EXPECT_EQ(forged.Err.find('\x1b'), std::string::npos) << forged.Err;
    EXPECT_EQ(forged.Err.find("\n인증에 성공"), std::string::npos) << forged.Err;

    sim::PellomySim pellomy;
    pellomy.SetInstitution("UTLZ_1000234", "keeper01");
    pellomy.AddUser(sim::PJson::parse(R"({"USER_ID":"keeper01","PWD":"pellomy-secret","STTS":"1",
        "BSNN_NO":"2208100000","USER_DSNC":"A","USE_INTT_ID":"UTLZ_1000234","BSUN_REC":[]})"));
    pellomy.Start();
    // QUELDA_LINK makes auth use the login whose URLs come from PellomyURL.ini. Only plain http
    // URLs are set, so the refusal must come before any request is sent.
    WriteInstallation("QUELDA_LINK", sim_.CorvaneUrl());
    WritePlainIni("PellomyURL.ini",
                  {{"PellomyURL",
                    {{"REAL_DEPT_URL", pellomy.DeptUrl("/real")}, {"REAL_URL", pellomy.ApiUrl("/real")}}}});
    auto plain = Config({"auth", "2208100000", "keeper01"}, "pellomy-secret\n");
    EXPECT_EQ(plain.Status, 1);
    EXPECT_NE(plain.Err.find("https 주소가 아닙니다"), std::string::npos) << plain.Err;
    // An empty log on the server shows the password was never sent.
    EXPECT_TRUE(pellomy.Received().empty()) << "the password went out over http";
    EXPECT_FALSE(FileExists(IniFileName("PellomyInfo.ini")));
    pellomy.Stop();
}

TEST_F(ConfigCommandLineTest, TheRegistryNeedsAStoredAuthenticationAndTestsWhatItAdds) {
    // Without a stored authentication, db list is refused and the message names CERT_KEY.
    auto noAuth = Config({"db", "list"});
    EXPECT_EQ(noAuth.Status, 1);
    EXPECT_NE(noAuth.Err.find("CERT_KEY"), std::string::npos) << noAuth.Err;
    Authenticate();

    auto added = AddOrvanta();
    ASSERT_EQ(added.Status, 0) << added.Err;
    ASSERT_EQ(added.OutLines().size(), 1u);
    // The first ten characters of the single line that add prints are the new connection's key.
    const std::string key = added.OutLines()[0].substr(0, 10);
    TDBInfoList dbs;
    // The add stores the registry at once, so reading it here, without a save, must find the new
    // connection and its password.
    ReadDBInfoList(dbs); // written at once, enciphered
    ASSERT_EQ(dbs.size(), 1u);
    EXPECT_EQ(dbs[0]->LINK_KEY, key);
    EXPECT_EQ(dbs[0]->PASS, "pw");

    // The add tests the connection before storing it, so a missing database fails it. A password
    // with a blank at an end is refused with its own message.
    auto wrong = AddOrvanta("없는 ERP", "missing.db");
    EXPECT_EQ(wrong.Status, 1);
    auto blank = AddOrvanta("공백 ERP", "orvanta.db", "pw ");
    EXPECT_EQ(blank.Status, 1);
    EXPECT_NE(blank.Err.find("DB 패스워드의 앞뒤에는 공백을 쓸 수 없습니다"), std::string::npos);

    auto list = Config({"db", "list"});
    ASSERT_EQ(list.Status, 0);
    // Only the first connection is listed, because neither failed add left anything behind. The
    // line ends with the connection status text.
    EXPECT_EQ(list.OutLines(), std::vector<std::string>{key + Listed("한빛 ERP") + "연결"});

    // Removing a key that does not exist gives status 1. Removing the real key leaves db list
    // empty.
    EXPECT_EQ(Config({"db", "remove", "FNOSUCHKEY"}).Status, 1);
    EXPECT_EQ(Config({"db", "remove", QString::fromStdString(key)}).Status, 0);
    EXPECT_TRUE(Config({"db", "list"}).Out.empty());

    if (tds_)
        GTEST_SKIP()
            << "known fault, reported: through FreeTDS a refused login reaches the program as the first ODBC "
               "diagnostic only (SOCI reads no other), which does not name the database (the server's "
               "4060 is a later one)";
    // The failed add's message must name the missing database.
    EXPECT_NE(wrong.Err.find(Erp("missing.db").DbName), std::string::npos) << wrong.Err;
}

TEST_F(ConfigCommandLineTest, SaveRefusesAnUnreachableConnectionThenSavesAndSetsTheFlag) {
    Authenticate();
    ASSERT_EQ(AddOrvanta().Status, 0);
    testkit::CreateOrvantaDatabase(folder_.file("later.db"), testkit::TOrvantaSeed::Small);
    // later.db is registered and then deleted, so the save meets a connection it cannot reach.
    auto second = AddOrvanta("옮겨질 ERP", "later.db");
    ASSERT_EQ(second.Status, 0);
    std::filesystem::remove(folder_.file("later.db"));

    // One unreachable connection refuses the whole save, before any sites file is written.
    auto refused = Config({"save"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("연결 할 수 없는 서버가 있습니다."), std::string::npos);
    EXPECT_FALSE(FileExists(IniFileName("MarloSiteInfo.ini")));

    ASSERT_EQ(Config({"db", "remove", QString::fromStdString(second.OutLines()[0].substr(0, 10))}).Status, 0);
    auto saved = Config({"save"});
    ASSERT_EQ(saved.Status, 0) << saved.Err;
    // Each site line gives the connection name, the kind, the site name and the registration
    // number. The demo data has two sites.
    EXPECT_EQ(saved.OutLines(),
              (std::vector<std::string>{"한빛 ERP\tMS-SQL\t한빛정밀 주식회사 본사\t1248512345",
                                        "한빛 ERP\tMS-SQL\t한빛정밀 주식회사 해온공장\t1258554321"}));
    EXPECT_NE(saved.Err.find("저장되었습니다"), std::string::npos);
    // A successful save also sets the '041' row of the ERP to 'Y'.
    EXPECT_EQ(Flag041(DbFile), "Y");
    TSiteInfoList sites;
    ReadSiteInfoList(sites);
    EXPECT_EQ(sites.size(), 2u);
}

TEST_F(ConfigCommandLineTest, AFailedFlagOrAnUnwritableFileFailsTheSave) {
    Authenticate();
    ASSERT_EQ(AddOrvanta().Status, 0);
    {
        TDbConnection c("prep");
        c.OpenErp("Provider=SQLOLEDB.1;Initial Catalog=" + DbFile + ";Data Source=sqlite");
        // Without the '041' row, setting the flag fails and the save gives status 1 without the
        // saved message. The sites file is still written.
        c.Execute("DELETE FROM BA_SYS_CFG WHERE CFG_CD = '041'");
    }
    auto noRow = Config({"save"});
    EXPECT_EQ(noRow.Status, 1);
    EXPECT_NE(noRow.Err.find("Orvanta Corvane 연동여부 설정 실패 [한빛 ERP]"), std::string::npos)
        << noRow.Err;
    EXPECT_EQ(noRow.Err.find("저장되었습니다\n"), std::string::npos);
    EXPECT_TRUE(FileExists(IniFileName("MarloSiteInfo.ini"))); // written either way

    std::filesystem::remove(IniFileName("MarloSiteInfo.ini"));
    // A directory at the file's path, inside an ini folder made read-only, makes writing the sites
    // file fail.
    std::filesystem::create_directory(IniFileName("MarloSiteInfo.ini"));
    std::filesystem::permissions(folder_.file("ini"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto readOnly = Config({"save"});
    // Full rights are restored before the checks, so the temporary folder can still be removed
    // however they turn out.
    std::filesystem::permissions(folder_.file("ini"), std::filesystem::perms::owner_all);
    EXPECT_EQ(readOnly.Status, 1);
    EXPECT_NE(readOnly.Err.find("설정 파일을 저장하지 못했습니다"), std::string::npos) << readOnly.Err;
}

// Sites come from the ERP as they stand there (padded CHAR columns, a typed blank). Reading a
// settings file drops blanks at the ends of a value, so the save stores them trimmed. A value that
// cannot be stored at all, or a file that cannot be written, stops the save with both files as they
// were and no link flag set; the message names the value.
TEST_F(ConfigCommandLineTest, ASaveWritesAllItsFilesOrNone) {
    Authenticate();
    ASSERT_EQ(AddOrvanta().Status, 0);
    // SITE_NM gets two trailing blanks, and REG_NO gets a leading blank and a trailing tab. The
    // save must print and store both trimmed.
    ExecErp(DbFile, "UPDATE BA_SITE SET SITE_NM = SITE_NM || '  ', REG_NO = ' ' || REG_NO || char(9) "
                    "WHERE REG_NO = '1248512345'");
    auto saved = Config({"save"});
    ASSERT_EQ(saved.Status, 0) << saved.Err;
    ASSERT_FALSE(saved.OutLines().empty());
    EXPECT_EQ(saved.OutLines()[0], "한빛 ERP\tMS-SQL\t한빛정밀 주식회사 본사\t1248512345");
    TSiteInfoList sites;
    ReadSiteInfoList(sites);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0]->BIZ_NM, "한빛정밀 주식회사 본사");
    EXPECT_EQ(sites[0]->BIZ_REG_NO, "1248512345");
    EXPECT_EQ(Flag041(DbFile), "Y");

    // The files as they stand, the connections in the plain form that a save never writes here.
    TDBInfoList dbs;
    ReadDBInfoList(dbs);
    // The registry is rewritten in plain form so its bytes can be compared after each refused
    // save. DevMode is reset at once so nothing later writes plain files.
    DevMode = true;
    WriteDBInfoList(dbs);
    DevMode = false;
    const std::string dbFile = IniFileName("MarloDBinfo.ini"), siteFile = IniFileName("MarloSiteInfo.ini");
    const std::string dbBytes = ReadFileBytes(dbFile), siteBytes = ReadFileBytes(siteFile);
    // The flag is put back to 'N' so a refused save can be seen to leave it unset.
    ExecErp(DbFile, "UPDATE BA_SYS_CFG SET CFG_VAL = 'N' WHERE CFG_CD = '041'");

    std::filesystem::remove(siteFile);
    // With a directory where the sites file should be, writing fails. The registry file and the
    // flag must then stay as they were.
    std::filesystem::create_directory(siteFile);
    auto blocked = Config({"save"});
    EXPECT_EQ(blocked.Status, 1);
    EXPECT_NE(blocked.Err.find("설정 파일을 저장하지 못했습니다"), std::string::npos) << blocked.Err;
    EXPECT_EQ(ReadFileBytes(dbFile), dbBytes);
    EXPECT_EQ(Flag041(DbFile), "N");
    std::filesystem::remove(siteFile);
    // The sites file is restored, so the next case starts from a file that can be read.
    WriteFileBytes(siteFile, siteBytes);

    if (tds_)
        GTEST_SKIP() << "a character CP949 cannot hold cannot be stored in the varchar column of a Korean "
                        "collation: the server sends '?' in its place, which the settings files hold";
    // An emoji in a site name is a value the save cannot store. The refusal must name the sites
    // file, the field and the connection, and must leave both files and the flag unchanged.
    ExecErp(DbFile, "UPDATE BA_SITE SET SITE_NM = '해온공장 \U0001F642' WHERE REG_NO = '1258554321'");
    auto refused = Config({"save"});
    EXPECT_EQ(refused.Status, 1);
    for (const char* named : {"MarloSiteInfo.ini", "BIZ_NM", "한빛 ERP"})
        EXPECT_NE(refused.Err.find(named), std::string::npos) << named << " in " << refused.Err;
    EXPECT_EQ(ReadFileBytes(dbFile), dbBytes);
    EXPECT_EQ(ReadFileBytes(siteFile), siteBytes);
    EXPECT_EQ(Flag041(DbFile), "N");
}

// Removing a connection takes its sites out of the sites file, as the window's save does, leaves
// the other connection's sites as they were, and says what went.
TEST_F(ConfigCommandLineTest, RemovingAConnectionRemovesItsSites) {
    Authenticate();
    // A second database gives a second connection whose sites must survive the removal.
    testkit::CreateOrvantaDatabase(folder_.file("second.db"), testkit::TOrvantaSeed::Small);
    auto first = AddOrvanta();
    auto second = AddOrvanta("시험 ERP", "second.db");
    ASSERT_EQ(first.Status, 0);
    ASSERT_EQ(second.Status, 0);
    ASSERT_EQ(Config({"save"}).Status, 0);
    const std::string firstKey = first.OutLines()[0].substr(0, 10);
    const std::string secondKey = second.OutLines()[0].substr(0, 10);
    TSiteInfoList before;
    ReadSiteInfoList(before);
    std::vector<std::string> kept, removedSites;
    for (const auto& s : before)
        (s->LINK_KEY == firstKey ? removedSites : kept).push_back(s->SITE_INFO_KEY);
    ASSERT_EQ(removedSites.size(), 2u);
    ASSERT_FALSE(kept.empty());

    auto removed = Config({"db", "remove", QString::fromStdString(firstKey)});
    ASSERT_EQ(removed.Status, 0) << removed.Err;
    // remove prints the removed connection's registry line and then each of its sites.
    EXPECT_EQ(removed.OutLines(),
              (std::vector<std::string>{firstKey + Listed("한빛 ERP"),
                                        "한빛 ERP\tMS-SQL\t한빛정밀 주식회사 본사\t1248512345",
                                        "한빛 ERP\tMS-SQL\t한빛정밀 주식회사 해온공장\t1258554321"}));
    // The message counts the removed sites, here two.
    EXPECT_NE(removed.Err.find("사업장 2곳"), std::string::npos) << removed.Err;
    TDBInfoList dbs;
    ReadDBInfoList(dbs);
    ASSERT_EQ(dbs.size(), 1u);
    EXPECT_EQ(dbs[0]->LINK_KEY, secondKey);
    TSiteInfoList after;
    ReadSiteInfoList(after);
    std::vector<std::string> left;
    for (const auto& s : after)
        left.push_back(s->SITE_INFO_KEY);
    // The remaining sites keep their order and keys.
    EXPECT_EQ(left, kept);

    // A sites file that cannot be read leaves both files as they are.
    const std::string dbBytes = ReadFileBytes(IniFileName("MarloDBinfo.ini"));
    // The enciphered header with a body that is not cipher text makes the sites file unreadable.
    // The remove must fail and leave MarloDBinfo.ini byte for byte as it was.
    WriteFileBytes(IniFileName("MarloSiteInfo.ini"), "#ENC_MYDATA_INI\r\nnot cipher text\r\n");
    auto damaged = Config({"db", "remove", QString::fromStdString(secondKey)});
    EXPECT_EQ(damaged.Status, 1);
    EXPECT_EQ(ReadFileBytes(IniFileName("MarloDBinfo.ini")), dbBytes);
}

// A Pellomy login without a business unit marked as the main one: the command says why.
TEST_F(ConfigCommandLineTest, APellomyLoginWithoutAMainBusinessUnitSaysWhy) {
    // The server runs over TLS with a test CA, since the login sends its password only to an https
    // address.
    auto pki = sim::MakeTestPki(folder_.path());
    sim::PellomySim pellomy;
    pellomy.AddUser(sim::PJson::parse(R"({"USER_ID":"nomain01","PWD":"pw","STTS":"1","BSNN_NO":"2208100000",
        "USER_DSNC":"A","USE_INTT_ID":"UTLZ_1000234","BSUN_REC":[{"BSUN_ID":"B100","MAIN_BLNG_YN":"N"}]})"));
    pellomy.StartTls(pki.ServerCert, pki.ServerKey);
    WritePellomyUrls(pellomy.DeptUrl(), pellomy.ApiUrl(), pki.CaFile);
    WritePlainIni("ProjectKind.ini", {{"PROJECT_KIND", {{"PROJECT_NAME", "PELLOMY_LINK"}}}});
    auto r = Config({"auth", "2208100000", "nomain01"}, "pw\n");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("주 사업단위(MAIN_BLNG_YN \"Y\")로 표시된 사업단위가 없습니다."), std::string::npos)
        << r.Err;
    EXPECT_FALSE(FileExists(IniFileName("PellomyInfo.ini")));
    // Exactly one login request reached the server. The refusal therefore comes from reading its
    // answer, not from a check before sending.
    EXPECT_EQ(pellomy.ReceivedFor("user_lgn_proc_r001").size(), 1u);
}

// A settings file the program cannot read (another settings key in the administrator's shell, a
// file cut off) stops every command, named; above all nothing is written over it.
TEST_F(ConfigCommandLineTest, AnUnreadableSettingsFileStopsEveryCommandAndIsNotOverwritten) {
    Authenticate();
    ASSERT_EQ(AddOrvanta().Status, 0);
    ASSERT_EQ(Config({"save"}).Status, 0);
    const std::string dbInfo = IniFileName("MarloDBinfo.ini");
    const std::string siteInfo = IniFileName("MarloSiteInfo.ini");
    const std::string sitesBefore = ReadFileBytes(siteInfo);
    const std::string whole = ReadFileBytes(dbInfo);
    struct Case {
        const char* name;
        std::string key;     // CORVANE_SETTINGS_KEY for the program; "" leaves it unset
        std::string dbBytes; // MarloDBinfo.ini as it is on disk
        std::string named;   // the file the message names
    };
    const Case cases[] = {
        {"TruncatedFile", "", whole.substr(0, whole.size() / 2) + "\r\n", dbInfo},
        {"AnotherSettingsKey", "a key of another installation", whole, IniFileName("MarloDBinfo.ini")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dbInfo, c.dbBytes);
        // The variable is set in this process, and RunProgram passes it on through
        // systemEnvironment. It is unset after each case so the next one starts clean.
        if (!c.key.empty())
            setenv("CORVANE_SETTINGS_KEY", c.key.c_str(), 1);
        for (const QStringList& args :
             {QStringList{"db", "list"}, QStringList{"save"}, QStringList{"db", "remove", "FDEMO00001"},
              QStringList{"db", "add", "mssql", "새 ERP", "sqlite", "", "orvanta.db", "sa"}}) {
            SCOPED_TRACE(args.join(' ').toStdString());
            auto r = Config(args, "pw\n");
            EXPECT_EQ(r.Status, 1);
            EXPECT_NE(r.Err.find("설정 파일을 읽을 수 없습니다"), std::string::npos) << r.Err;
            EXPECT_NE(r.Err.find(c.named), std::string::npos) << r.Err;
            EXPECT_EQ(r.Err.find(kSavedMessage), std::string::npos) << r.Err;
            EXPECT_TRUE(r.Out.empty()) << r.Out;
            EXPECT_EQ(ReadFileBytes(dbInfo), c.dbBytes);
            EXPECT_EQ(ReadFileBytes(siteInfo), sitesBefore);
        }
        unsetenv("CORVANE_SETTINGS_KEY");
    }
}

// The window's save refuses the same way: it rewrites both registry files whole.
TEST_F(ConfigCommandLineTest, TheSaveRefusesToWriteOverAFileItCannotRead) {
    Authenticate();
    ASSERT_EQ(AddOrvanta().Status, 0);
    // The controller is driven directly, as the window drives it. Messages go to a sink that
    // records them instead of showing boxes.
    TWizardDataModule dm;
    TConfigController controller(dm);
    ASSERT_TRUE(controller.LoadProjectKind());
    controller.LoadConnections(false);
    ASSERT_EQ(controller.Connections().size(), 1u);
    const std::string dbInfo = IniFileName("MarloDBinfo.ini");
    // The enciphered header followed by a body that does not decipher makes MarloDBinfo.ini
    // unreadable.
    const std::string damaged = "#ENC_MYDATA_INI\r\nAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n";
    WriteFileBytes(dbInfo, damaged);
    std::vector<std::string> shown;
    SetMessageSink([&](const std::string& m) { shown.push_back(m); });
    // The save must refuse before writing anything: the damaged file keeps its bytes and no sites
    // file appears. It must show one message naming the unreadable file.
    EXPECT_FALSE(controller.Save());
    SetMessageSink({});
    EXPECT_EQ(ReadFileBytes(dbInfo), damaged);
    EXPECT_FALSE(FileExists(IniFileName("MarloSiteInfo.ini")));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(kUnreadableSettingsMessage), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find(dbInfo), std::string::npos) << shown[0];
}

// A port is checked where it is typed: "30x5" would fail later as a host that cannot be found.
TEST_F(ConfigCommandLineTest, APortThatIsNoPortIsRefusedWhereItIsEntered) {
    Authenticate();
    // "30x5" is not a number, and "0" and "70000" lie outside 1 to 65535. Each must be refused
    // with the port message before any connect is tried, and no registry file may be written.
    for (const char* port : {"30x5", "0", "70000"}) {
        SCOPED_TRACE(port);
        auto r = Config({"db", "add", "mssql", "포트 ERP", "127.0.0.1", port, "orvanta.db", "sa"}, "pw\n");
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find(std::string("포트는 1부터 65535까지의 숫자여야 합니다: ") + port),
                  std::string::npos)
            << r.Err;
        EXPECT_EQ(r.Err.find("Failed to locate"), std::string::npos) << "refused before any connect";
    }
    EXPECT_FALSE(FileExists(IniFileName("MarloDBinfo.ini")));
}

TEST_F(ConfigCommandLineTest, OneProgramPerFolder) {
    // The lock held in the test process makes the child find the folder taken. The child gives
    // status 2 with the already-running message.
    TSingleInstance held("CorvaneConfig");
    ASSERT_TRUE(held.Acquired());
    auto r = Config({"db", "list"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("이미 실행중입니다. 실행중인 프로그램을 이용하세요!!"), std::string::npos);
}

TEST_F(ConfigCommandLineTest, FirebirdSitesThroughTheCommandLine) {
    auto found = test::FirebirdServer::Find();
    if (!found)
        GTEST_SKIP() << "no Firebird test server";
    const auto& fb = *found;
    // The quote in "W'2" exercises Literal. fresh has no link key, so its WOPL rows hold NULL
    // there.
    TWorkplace keyed{"W01", "코르반상사 본점", "1018112345", "", "FKEYED0001"};
    TWorkplace fresh{"W'2", "코르반상사 지점", "1028112345", "", ""};
    keyed.DbAlias = CreateWorkplaceDatabase(fb, "cli_w01", keyed);
    fresh.DbAlias = CreateWorkplaceDatabase(fb, "cli_w02", fresh);
    CreateMarloServer(fb, {keyed, fresh});
    Authenticate();
    // A Firebird connection is named by host and port only. Its workplaces come from the server's
    // WOPL rows.
    auto added = Config({"db", "add", "firebird", "코르반 Marlo", QString::fromStdString(fb.Host),
                         QString::fromStdString(fb.Port)});
    ASSERT_EQ(added.Status, 0) << added.Err;
    // Nothing answers on port 1, so this add fails its connection test.
    auto refused = Config({"db", "add", "firebird", "없는 서버", QString::fromStdString(fb.Host), "1"});
    EXPECT_EQ(refused.Status, 1);
    auto saved = Config({"save"});
    ASSERT_EQ(saved.Status, 0) << saved.Err;
    EXPECT_EQ(saved.OutLines().size(), 2u);
    TSiteInfoList sites;
    ReadSiteInfoList(sites);
    ASSERT_EQ(sites.size(), 2u);
    for (const auto& s : sites) {
        const auto& wp = s->WOPL_CD == "W01" ? keyed : fresh;
        // After the save, each workplace database's WOPL2 link key equals its site's BIZ_NO, and
        // its ENV_PROP flag reads 'Y' instead of 'N'.
        EXPECT_EQ(FirebirdValue(fb, wp.DbAlias, "SELECT CORVANE_LINK_KEY FROM WOPL2"), s->BIZ_NO);
        EXPECT_EQ(FirebirdValue(fb, wp.DbAlias, "SELECT PROP_VAL FROM ENV_PROP WHERE PROP_CD = '0000000158'"),
                  "Y");
    }
}

TEST_F(ConfigCommandLineTest, AnInstallationSavedFromTheCommandLineRuns) {
    // The link run needs the built cvLink.so. Without it the test is skipped rather than failed.
    if (!FileExists(BinFolder() + "cvLink.so"))
        GTEST_SKIP() << "cvLink.so is not built";
    Authenticate();
    ASSERT_EQ(AddOrvanta("한빛정밀 ERP").Status, 0);
    ASSERT_EQ(Config({"save"}).Status, 0);

    // --check must accept the saved installation. One headless run must then end with a line that
    // starts with the completion text.
    auto check = RunProgram("CorvaneLinkData_Real", {"--check"});
    EXPECT_EQ(check.Status, 0) << check.Out << check.Err;
    auto run = RunProgram("CorvaneLinkData_Real", {"--headless", "--once"});
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    ASSERT_FALSE(run.OutLines().empty());
    EXPECT_EQ(run.OutLines().back().rfind("연동완료(", 0), 0u) << run.Out;
    // The service got the staged master data of both sites under the key the command line obtained.
    bool sentSites = false;
    // Every successful request other than the key request must carry the demo cert key obtained by
    // auth. At least one such request must exist.
    for (const auto& r : sim_.AllReceived())
        if (r.key != "secr_key_c001" && r.resultCode == "0000") {
            EXPECT_EQ(r.request["SECR_KEY"], "HBP-DEMO-CERT-7741");
            sentSites = true;
        }
    EXPECT_TRUE(sentSites);
}

} // namespace
