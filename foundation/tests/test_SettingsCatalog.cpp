/*
 * Tests the settings catalogue, which reads and writes the ini files in the program folder's ini
 * folder, and checks its work against an independent cipher implementation. The Catalog fixture
 * clears the key variable and DevMode before and after each test, so writers encipher with the
 * fixed key unless a test sets DevMode. Its helpers place plain or enciphered files and turn
 * either form back into plain CP949 text. Each test either writes through the catalogue and
 * inspects the bytes, or places bytes by hand and reads them back. Together they cover round trips
 * across modes, byte layout, rewrites, refused values, duplicate keys, project-kind matching, and
 * defaults when a file or folder is missing.
 */
#include "CipherOracle.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uAppPath.h"
#include "uBaseUtil.h"
#include "uSettingsCatalog.h"
#include "uTextFile.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::OracleSeedDecryptText;
using corvane::test::OracleSeedEncryptText;
using corvane::test::TempProgramFolder;

namespace {

// The key the catalogue must use when CORVANE_SETTINGS_KEY is unset or empty, as
// SettingsKeyComesFromTheEnvironmentWhenSet checks; PlainOf and the oracle deciphering below
// depend on it.
const std::string kFixedKey = "Qw7RbTnKx3Lc^Vh2pZ#m9GdJ4sYeUov==";
// First line of every enciphered file; a file whose bytes start with it is treated as enciphered,
// anything else as plain text.
const std::string kMarker = "#ENC_MYDATA_INI";

// Fixture that gives each test its own program folder, so file names built by Ini point into a
// fresh ini folder.
class Catalog : public ::testing::Test {
protected:
    // Clearing the variable makes the catalogue fall back to kFixedKey, and DevMode false makes
    // writers encipher, so every test starts from the same state.
    void SetUp() override {
        unsetenv("CORVANE_SETTINGS_KEY");
        DevMode = false;
    }
    // Resets again so a test that sets the variable or DevMode cannot leak it into the next test
    // in the process.
    void TearDown() override {
        unsetenv("CORVANE_SETTINGS_KEY");
        DevMode = false;
    }
    // Full path of a settings file, for example "ini/CorvaneInfo.ini" under the temporary program
    // folder.
    std::string Ini(const std::string& name) const { return home.file("ini/" + name); }
    // Places the bytes as given, with no marker, as an administrator would save a plain file.
    void WritePlain(const std::string& name, const std::string& cp949) const {
        WriteFileBytes(Ini(name), cp949);
    }
    // Builds the enciphered layout by hand: marker line, CRLF, the oracle's cipher text of the
    // whole plain text on one line, CRLF. Tests rely on SplitLines returning exactly these two
    // lines.
    void WriteEnciphered(const std::string& name, const std::string& cp949,
                         const std::string& key = kFixedKey) const {
        WriteFileBytes(Ini(name), kMarker + "\r\n" + OracleSeedEncryptText(key, cp949) + "\r\n");
    }
    // The plain CP949 text of a file in either form, deciphered by the independent implementation.
    std::string PlainOf(const std::string& name) const {
        // The prefix check mirrors how enciphered files are recognised, so a plain file is
        // returned byte for byte.
        const std::string bytes = ReadFileBytes(Ini(name));
        if (bytes.compare(0, kMarker.size(), kMarker) != 0)
            return bytes;
        const auto lines = SplitLines(bytes);
        EXPECT_EQ(lines.size(), 2u);
        return OracleSeedDecryptText(kFixedKey, lines.at(1));
    }
    // Detects the enciphered form only by the marker prefix; the contents are not deciphered here.
    bool IsEnciphered(const std::string& name) const {
        return ReadFileBytes(Ini(name)).compare(0, kMarker.size(), kMarker) == 0;
    }

    // Temporary program folder owned by the fixture; its lifetime bounds the files the test
    // writes.
    TempProgramFolder home;
};

// The sample values carry '=', ';', a quote and Korean text, so the round trips below show these
// pass through the file unchanged.
CorvaneInfoSettings SampleCorvaneInfo() {
    return {"123-45-67890", "관리자", "p@ss=;word", "CERT-한글"};
}
PellomyInfoSettings SamplePellomyInfo() {
    return {"1234567890", "user1", "pw", "INTT01", "BSNN9", "B1;B2;B3", "PTL_9", "CHNL_7"};
}
FenwoldInfoSettings SampleFenwoldInfo() {
    return {
        "대리점A", {"10.0.0.1", "1433", "FWLINK", "fw", "fw'pw"}, {"10.0.0.2", "1434", "ERP", "sa", "비번"}};
}

// Builds two connections and two sites, one per connection. Site i copies LINK_KEY, LINK_NM and
// DB_KIND from connection i so the lists stay linked.
void FillLists(TDBInfoList& dbs, TSiteInfoList& sites) {
    auto db = std::make_unique<TTbl_DB_INFO>();
    db->LINK_KEY = "F0000000A1";
    db->LINK_NM = "본사 ERP";
    db->DB_KIND = "MS-SQL";
    db->IP = "10.1.1.1";
    db->PORT = "1433";
    db->DB_NM = "ORVANTA";
    db->ID = "sa";
    db->PASS = "secret";
    db->LINK_STATE = "연결";
    dbs.push_back(std::move(db));
    // The second connection leaves DB_NM, ID and PASS empty, so empty values are part of every
    // round trip that uses these lists.
    auto fb = std::make_unique<TTbl_DB_INFO>();
    fb->LINK_KEY = "F0000000B2";
    fb->LINK_NM = "마를로";
    fb->DB_KIND = "FIRE BIRD";
    fb->IP = "10.1.1.2";
    fb->PORT = "3050";
    dbs.push_back(std::move(fb));
    for (int i = 0; i < 2; ++i) {
        auto s = std::make_unique<TTbl_Site_INFO>();
        s->SITE_INFO_KEY = "F00000005" + std::to_string(i);
        s->LINK_KEY = dbs[static_cast<size_t>(i)]->LINK_KEY;
        s->LINK_NM = dbs[static_cast<size_t>(i)]->LINK_NM;
        s->DB_KIND = dbs[static_cast<size_t>(i)]->DB_KIND;
        s->IP = "10.1.1." + std::to_string(i + 1);
        s->DB_NM = i ? "WOPL_DB" : "ORVANTA";
        // The first site has an empty WOPL_CD and the second a filled one; both must read back
        // unchanged.
        s->WOPL_CD = i ? "01" : "";
        s->BIZ_NO = i ? "F1234ABCD0" : "1001";
        s->BIZ_NM = i ? "한바다 사업장" : "누리 본점";
        s->BIZ_REG_NO = "123-45-6789" + std::to_string(i);
        s->LINK_STATE = "연결";
        sites.push_back(std::move(s));
    }
}

// writeDev is the DevMode in force while writing and readDev the one in force while reading.
struct ModeCase {
    bool writeDev;
    bool readDev;
};

// Runs the same test for each combination of write and read mode.
class WrittenInOneModeReadInTheOther : public Catalog, public ::testing::WithParamInterface<ModeCase> {};

// Every writer's output must read back the same whatever DevMode the reader runs in: plain files
// and enciphered files are both accepted on reading.
TEST_P(WrittenInOneModeReadInTheOther, EveryWriterRoundTrips) {
    const auto mode = GetParam();
    DevMode = mode.writeDev;
    WriteCorvaneInfo(SampleCorvaneInfo());
    WritePellomyInfo(SamplePellomyInfo());
    WriteFenwoldInfo(SampleFenwoldInfo());
    TDBInfoList dbs;
    TSiteInfoList sites;
    FillLists(dbs, sites);
    WriteDBInfoList(dbs);
    WriteSiteInfoList(sites);
    // The form on disk follows only the writing mode: DevMode writes plain, normal mode enciphers.
    // This holds for each of the five files.
    for (const char* name :
         {"CorvaneInfo.ini", "PellomyInfo.ini", "Fenwoldinfo.ini", "MarloDBinfo.ini", "MarloSiteInfo.ini"})
        EXPECT_EQ(IsEnciphered(name), !mode.writeDev) << name;

    DevMode = mode.readDev;
    auto ci = ReadCorvaneInfo();
    EXPECT_EQ(std::tie(ci.SITEKEY, ci.ID, ci.PASS, ci.CERT_KEY),
              std::make_tuple("123-45-67890", "관리자", "p@ss=;word", "CERT-한글"));
    // With every key present, the defaults flag must not change any value.
    for (bool defaults : {false, true}) {
        auto pi = ReadPellomyInfo(defaults);
        EXPECT_EQ(
            std::tie(pi.SITEKEY, pi.ID, pi.PASS, pi.USE_INTT_ID, pi.BSNN_NO, pi.BSUN_ID, pi.PTL_ID,
                     pi.CHNL_ID),
            std::make_tuple("1234567890", "user1", "pw", "INTT01", "BSNN9", "B1;B2;B3", "PTL_9", "CHNL_7"));
    }
    auto fw = ReadFenwoldInfo();
    EXPECT_EQ(fw.TXNCONNCD, "대리점A");
    EXPECT_EQ(std::tie(fw.LinkServer.IP, fw.LinkServer.PORT, fw.LinkServer.DB_NM, fw.LinkServer.ID,
                       fw.LinkServer.PASS),
              std::make_tuple("10.0.0.1", "1433", "FWLINK", "fw", "fw'pw"));
    EXPECT_EQ(
        std::tie(fw.ErpServer.IP, fw.ErpServer.PORT, fw.ErpServer.DB_NM, fw.ErpServer.ID, fw.ErpServer.PASS),
        std::make_tuple("10.0.0.2", "1434", "ERP", "sa", "비번"));

    TDBInfoList dbsBack;
    // A dummy entry placed first shows that ReadDBInfoList appends rather than clearing, hence the
    // expected size of 3 and the i + 1 offset below.
    dbsBack.push_back(std::make_unique<TTbl_DB_INFO>()); // the reader appends
    ReadDBInfoList(dbsBack);
    ASSERT_EQ(dbsBack.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& a = *dbs[i];
        const auto& b = *dbsBack[i + 1];
        EXPECT_EQ(std::tie(a.LINK_KEY, a.LINK_NM, a.DB_KIND, a.IP, a.PORT, a.DB_NM, a.ID, a.PASS),
                  std::tie(b.LINK_KEY, b.LINK_NM, b.DB_KIND, b.IP, b.PORT, b.DB_NM, b.ID, b.PASS));
        // LINK_STATE was set to a value in FillLists, yet it reads back empty because the file
        // does not store it.
        EXPECT_EQ(b.LINK_STATE, ""); // not stored
    }
    TSiteInfoList sitesBack;
    ReadSiteInfoList(sitesBack);
    ASSERT_EQ(sitesBack.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& a = *sites[i];
        const auto& b = *sitesBack[i];
        EXPECT_EQ(std::tie(a.SITE_INFO_KEY, a.LINK_KEY, a.LINK_NM, a.DB_KIND, a.IP, a.PORT, a.DB_NM, a.ID,
                           a.PASS, a.WOPL_CD, a.BIZ_NO, a.BIZ_NM, a.BIZ_REG_NO),
                  std::tie(b.SITE_INFO_KEY, b.LINK_KEY, b.LINK_NM, b.DB_KIND, b.IP, b.PORT, b.DB_NM, b.ID,
                           b.PASS, b.WOPL_CD, b.BIZ_NO, b.BIZ_NM, b.BIZ_REG_NO));
        EXPECT_EQ(b.LINK_STATE, "");
    }
}

// Four cases cover every pairing. For example, {true, false} is named "PlainReadInNormalMode":
// written in DevMode (plain), read in normal mode.
INSTANTIATE_TEST_SUITE_P(Modes, WrittenInOneModeReadInTheOther,
                         ::testing::Values(ModeCase{true, false}, ModeCase{false, true},
                                           ModeCase{false, false}, ModeCase{true, true}),
                         [](const auto& info) {
                             return std::string(info.param.writeDev ? "Plain" : "Enciphered") + "ReadIn" +
                                    (info.param.readDev ? "DevMode" : "NormalMode");
                         });

// Pins the exact bytes: keys in the order written, CRLF line ends, a blank line after each
// section, and Korean values and section names as CP949. The expected CP949 is written as hex
// escapes.
TEST_F(Catalog, FilesHoldTheirKeysInWrittenOrderAsCp949) {
    DevMode = false;
    WriteCorvaneInfo(SampleCorvaneInfo());
    EXPECT_EQ(PlainOf("CorvaneInfo.ini"),
              "[CorvaneInfo]\r\nSITEKEY=123-45-67890\r\nID=\xb0\xfc\xb8\xae\xc0\xda\r\n"
              "PASS=p@ss=;word\r\nCERT_KEY=CERT-\xc7\xd1\xb1\xdb\r\n\r\n");
    WriteFenwoldInfo(SampleFenwoldInfo());
    EXPECT_EQ(PlainOf("Fenwoldinfo.ini"),
              "[\xb4\xeb\xb8\xae\xc1\xa1\xc4\xda\xb5\xe5]\r\nTXNCONNCD=\xb4\xeb\xb8\xae\xc1\xa1"
              "A\r\n\r\n"
              "[\xbf\xac\xb5\xbf\xbc\xad\xb9\xf6]\r\nIP=10.0.0.1\r\nPORT=1433\r\n"
              "DB_NM=FWLINK\r\nID=fw\r\nPASS=fw'pw\r\n\r\n"
              "[Marlo \xbc\xad\xb9\xf6]\r\nIP=10.0.0.2\r\nPORT=1434\r\nDB_NM=ERP\r\n"
              "ID=sa\r\nPASS=\xba\xf1\xb9\xf8\r\n\r\n");
    // In DevMode the file is plain, so its raw bytes are compared directly without PlainOf.
    DevMode = true;
    WritePellomyInfo(SamplePellomyInfo());
    EXPECT_EQ(ReadFileBytes(Ini("PellomyInfo.ini")),
              "[PellomyInfo]\r\nSITEKEY=1234567890\r\nID=user1\r\nPASS=pw\r\nUSE_INTT_ID=INTT01\r\nBSNN_NO="
              "BSNN9\r\n"
              "BSUN_ID=B1;B2;B3\r\nPTL_ID=PTL_9\r\nCHNL_ID=CHNL_7\r\n\r\n");
}

// A plain old file keeps its other sections and its other keys in the same section, while comment
// lines are dropped. Keys it already had (EXTRA, ID) keep their place, and new ones (SITEKEY,
// PASS, CERT_KEY) follow. The result is enciphered because DevMode is false.
TEST_F(Catalog, CredentialWritersKeepOtherKeysOfAPlainOldFileOnly) {
    WritePlain("CorvaneInfo.ini", "; by hand\r\n[Other]\r\nX=1\r\n[CorvaneInfo]\r\nEXTRA=keep\r\nID=old\r\n");
    WriteCorvaneInfo(SampleCorvaneInfo());
    EXPECT_TRUE(IsEnciphered("CorvaneInfo.ini"));
    EXPECT_EQ(PlainOf("CorvaneInfo.ini"),
              "[Other]\r\nX=1\r\n\r\n[CorvaneInfo]\r\nEXTRA=keep\r\nID=\xb0\xfc\xb8\xae\xc0\xda\r\n"
              "SITEKEY=123-45-67890\r\nPASS=p@ss=;word\r\nCERT_KEY=CERT-\xc7\xd1\xb1\xdb\r\n\r\n");

    // An enciphered old file is read as plain text: it contributes nothing.
    WriteEnciphered("PellomyInfo.ini", "[PellomyInfo]\r\nEXTRA=lost\r\n\r\n[Other]\r\nX=1\r\n\r\n");
    // Because the old enciphered text is not deciphered when merging, EXTRA and [Other] are lost
    // and the file holds only the written section.
    WritePellomyInfo(SamplePellomyInfo());
    EXPECT_EQ(PlainOf("PellomyInfo.ini"), "[PellomyInfo]\r\nSITEKEY=1234567890\r\nID=user1\r\nPASS=pw\r\nUSE_"
                                          "INTT_ID=INTT01\r\nBSNN_NO=BSNN9\r\n"
                                          "BSUN_ID=B1;B2;B3\r\nPTL_ID=PTL_9\r\nCHNL_ID=CHNL_7\r\n\r\n");
}

// Unlike the credential writers, the list writers and WriteFenwoldInfo keep nothing of the old
// file, even a plain one written in DevMode.
TEST_F(Catalog, ListAndFenwoldWritersRewriteTheFileWhole) {
    WritePlain("MarloDBinfo.ini", "[OLD]\r\nLINK_KEY=OLD\r\n");
    WritePlain("MarloSiteInfo.ini", "[OLDSITE]\r\nBIZ_NM=x\r\n");
    WritePlain("Fenwoldinfo.ini", "[Other]\r\nX=1\r\n");
    DevMode = true;
    TDBInfoList dbs;
    TSiteInfoList sites;
    FillLists(dbs, sites);
    WriteDBInfoList(dbs);
    WriteSiteInfoList(sites);
    WriteFenwoldInfo(SampleFenwoldInfo());
    EXPECT_EQ(PlainOf("MarloDBinfo.ini").find("OLD"), std::string::npos);
    EXPECT_EQ(PlainOf("MarloSiteInfo.ini").find("OLDSITE"), std::string::npos);
    EXPECT_EQ(PlainOf("Fenwoldinfo.ini").find("Other"), std::string::npos);
    // Only the first 120 bytes are compared, enough to fix the first connection's section name,
    // key order and blank line.
    EXPECT_EQ(PlainOf("MarloDBinfo.ini").substr(0, 120),
              std::string(
                  "[F0000000A1]\r\nLINK_KEY=F0000000A1\r\nLINK_NM=\xba\xbb\xbb\xe7 ERP\r\nDB_KIND=MS-SQL\r\n"
                  "IP=10.1.1.1\r\nPORT=1433\r\nDB_NM=ORVANTA\r\nID=sa\r\nPASS=secret\r\n\r\n[F0000000B2]")
                  .substr(0, 120));
}

// A CR or LF inside a value must not start a new line on disk. Each one becomes a blank, so "\r\n"
// turns into two spaces, and the keys after it still read back.
TEST_F(Catalog, LineBreaksInValuesCannotBreakTheFile) {
    TSiteInfoList sites;
    auto site = std::make_unique<TTbl_Site_INFO>();
    site->SITE_INFO_KEY = "F000000001";
    site->BIZ_NM = "본점\r\n[INJECTED]";
    site->BIZ_NO = "1001";
    site->BIZ_REG_NO = "123";
    sites.push_back(std::move(site));
    WriteSiteInfoList(sites);
    TSiteInfoList back;
    ReadSiteInfoList(back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->BIZ_NM, "본점  [INJECTED]");
    EXPECT_EQ(back[0]->BIZ_NO, "1001");
    EXPECT_EQ(back[0]->BIZ_REG_NO, "123");
    // A line break at the end would become a blank that reading drops: refused like one.
    sites[0]->BIZ_NO = "1001\n";
    // The value is refused rather than changed, because a trailing blank would be trimmed when
    // read.
    EXPECT_THROW(WriteSiteInfoList(sites), ESettingValue);
}

// Every writer of the catalogue refuses a value that would read back as another one, names the
// file, section and key, and leaves the old file as it was.
TEST_F(Catalog, WritersRefuseValuesThatWouldReadBackChanged) {
    // Runs in both modes so the refusal and the untouched files are checked for plain and
    // enciphered files alike.
    for (bool dev : {false, true}) {
        DevMode = dev;
        WriteCorvaneInfo(SampleCorvaneInfo());
        WriteFenwoldInfo(SampleFenwoldInfo());
        TDBInfoList dbs;
        TSiteInfoList sites;
        FillLists(dbs, sites);
        WriteDBInfoList(dbs);
        const std::string corvaneBefore = ReadFileBytes(Ini("CorvaneInfo.ini"));
        const std::string fenwoldBefore = ReadFileBytes(Ini("Fenwoldinfo.ini"));
        const std::string dbBefore = ReadFileBytes(Ini("MarloDBinfo.ini"));

        // Passes only if write throws ESettingValue whose message holds the full path and the
        // "[section] key" text. A write that returns counts as a failure.
        auto expectRefused = [&](const std::function<void()>& write, const std::string& file,
                                 const std::string& sectionAndKey) {
            try {
                write();
                ADD_FAILURE() << "saved " << file;
            } catch (const ESettingValue& e) {
                EXPECT_NE(std::string(e.what()).find(Ini(file)), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(sectionAndKey), std::string::npos) << e.what();
            }
        };
        auto info = SampleCorvaneInfo();
        // Each value below must be refused because it would not read back unchanged; the leading
        // blank in the Fenwold password would be lost to trimming on read.
        info.PASS = "gehäim";
        expectRefused([&] { WriteCorvaneInfo(info); }, "CorvaneInfo.ini", "[CorvaneInfo] PASS");
        auto fenwold = SampleFenwoldInfo();
        fenwold.ErpServer.PASS = " 비번";
        expectRefused([&] { WriteFenwoldInfo(fenwold); }, "Fenwoldinfo.ini", "[Marlo 서버] PASS");
        dbs[1]->PASS = "pw\xf0\x9f\x98\x80";
        expectRefused([&] { WriteDBInfoList(dbs); }, "MarloDBinfo.ini", "[F0000000B2] PASS");
        // A refused write leaves each file byte for byte as it was before the attempts.
        EXPECT_EQ(ReadFileBytes(Ini("CorvaneInfo.ini")), corvaneBefore);
        EXPECT_EQ(ReadFileBytes(Ini("Fenwoldinfo.ini")), fenwoldBefore);
        EXPECT_EQ(ReadFileBytes(Ini("MarloDBinfo.ini")), dbBefore);
    }
}

// A connection copied by hand keeps its LINK_KEY: under its own section name or under the same
// one. Both connections are read, reported and written back; none is merged into the other.
struct DuplicateCase {
    // Test-name suffix for the case.
    const char* name;
    // Section name of the hand-copied connection: either the same as the original's or a different
    // one, while the LINK_KEY stays the same in both.
    std::string secondSection;
};

// Runs the duplicate-key test once for each DuplicateCase.
class DuplicateLinkKeys : public Catalog, public ::testing::WithParamInterface<DuplicateCase> {};

// Neither sharing a section name nor sharing a LINK_KEY merges two entries; the reader keeps all
// three in file order.
TEST_P(DuplicateLinkKeys, BothConnectionsAreKeptAndReported) {
    WritePlain("MarloDBinfo.ini",
               "[F0000000A1]\r\nLINK_KEY=F0000000A1\r\nLINK_NM=HQ\r\nDB_KIND=MS-SQL\r\nIP=10.1.1.1\r\n"
               "PASS=one\r\n\r\n[" +
                   GetParam().secondSection +
                   "]\r\nLINK_KEY=F0000000A1\r\nLINK_NM=BRANCH\r\nDB_KIND=MS-SQL\r\nIP=10.2.2.2\r\n"
                   "PASS=two\r\n\r\n[F0000000C3]\r\nLINK_KEY=F0000000C3\r\nLINK_NM=OTHER\r\n\r\n");
    // Round 1 repeats the checks on the file WriteDBInfoList just produced, so saving must keep
    // both duplicates as well.
    for (int round = 0; round < 2; ++round) { // as found, then after a save
        TDBInfoList dbs;
        ReadDBInfoList(dbs);
        ASSERT_EQ(dbs.size(), 3u) << "round " << round;
        EXPECT_EQ(std::tie(dbs[0]->LINK_NM, dbs[0]->IP, dbs[0]->PASS),
                  std::make_tuple("HQ", "10.1.1.1", "one"));
        EXPECT_EQ(std::tie(dbs[1]->LINK_NM, dbs[1]->IP, dbs[1]->PASS),
                  std::make_tuple("BRANCH", "10.2.2.2", "two"));
        EXPECT_EQ(dbs[1]->LINK_KEY, "F0000000A1");
        // One finding for the one repeated key. It names the file, the key and both connection
        // names, so an administrator can find both entries.
        const auto findings = DuplicateLinkKeyFindings(dbs);
        ASSERT_EQ(findings.size(), 1u);
        for (const char* part : {"MarloDBinfo.ini", "F0000000A1", "HQ", "BRANCH"})
            EXPECT_NE(findings[0].find(part), std::string::npos) << findings[0];
        WriteDBInfoList(dbs);
    }
    TDBInfoList distinct;
    ReadDBInfoList(distinct);
    // Once the keys differ, the same list gives no finding.
    distinct[1]->LINK_KEY = "F0000000B2";
    EXPECT_TRUE(DuplicateLinkKeyFindings(distinct).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, DuplicateLinkKeys,
                         ::testing::Values(DuplicateCase{"SameSectionName", "F0000000A1"},
                                           DuplicateCase{"OtherSectionName", "F0000000B2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two sections both named [S1] give two sites in file order, one duplicate finding, and a save
// that keeps both.
TEST_F(Catalog, SitesCopiedByHandAreKeptAndReported) {
    WritePlain("MarloSiteInfo.ini",
               "[S1]\r\nBIZ_NM=North\r\nBIZ_NO=1\r\n[S1]\r\nBIZ_NM=South\r\nBIZ_NO=2\r\n");
    TSiteInfoList sites;
    ReadSiteInfoList(sites);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[1]->BIZ_NO, "2");
    ASSERT_EQ(DuplicateSiteKeyFindings(sites).size(), 1u);
    WriteSiteInfoList(sites);
    TSiteInfoList back;
    ReadSiteInfoList(back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(std::tie(back[0]->BIZ_NM, back[1]->BIZ_NM), std::make_tuple("North", "South"));
}

// With no connections, DevMode leaves an empty file. Normal mode still writes the marker and the
// cipher text of empty text, and reading either gives an empty list.
TEST_F(Catalog, EmptyConnectionListLeavesAFileWithoutSections) {
    DevMode = true;
    WriteDBInfoList({});
    EXPECT_EQ(ReadFileBytes(Ini("MarloDBinfo.ini")), "");
    DevMode = false;
    WriteDBInfoList({});
    const auto lines = SplitLines(ReadFileBytes(Ini("MarloDBinfo.ini")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kMarker);
    EXPECT_EQ(OracleSeedDecryptText(kFixedKey, lines[1]), "");
    TDBInfoList back;
    ReadDBInfoList(back);
    EXPECT_TRUE(back.empty());
}

// A ProjectKind.ini content and the kind ReadProjectKind must return for it.
struct KindCase {
    const char* name;
    std::string content; // CP949
    // True to store content enciphered through WriteEnciphered.
    bool enciphered;
    // Expected result; empty when no exactly named section is found.
    std::string kind;
};

// Runs the project-kind test once for each KindCase.
class ProjectKind : public Catalog, public ::testing::WithParamInterface<KindCase> {};

// Any of these files counts as existing, even an empty one; the kind comes only from the section
// matching below.
TEST_P(ProjectKind, OnlyASectionNamedExactlyPROJECT_KINDCounts) {
    const auto& c = GetParam();
    if (c.enciphered)
        WriteEnciphered("ProjectKind.ini", c.content);
    else
        WritePlain("ProjectKind.ini", c.content);
    EXPECT_TRUE(ProjectKindFileExists());
    EXPECT_EQ(ReadProjectKind(), c.kind);
}

// The section name must match case exactly once blanks inside the brackets are trimmed, while the
// key name matches in any case. When both cases appear, only the exact one ("B") counts.
INSTANTIATE_TEST_SUITE_P(
    Table, ProjectKind,
    ::testing::Values(
        KindCase{"Exact", "[PROJECT_KIND]\r\nPROJECT_NAME=PELLOMY_LINK\r\n", false, "PELLOMY_LINK"},
        KindCase{"Enciphered", "[PROJECT_KIND]\r\nPROJECT_NAME=FENWOLD_LINK\r\n\r\n", true, "FENWOLD_LINK"},
        KindCase{"LowerCase", "[project_kind]\r\nPROJECT_NAME=QUELDA_LINK\r\n", false, ""},
        KindCase{"MixedCase", "[Project_Kind]\r\nPROJECT_NAME=QUELDA_LINK\r\n", false, ""},
        KindCase{"BlanksInsideBrackets", "[ PROJECT_KIND ]\r\nPROJECT_NAME = QUELDA_LINK \r\n", false,
                 "QUELDA_LINK"},
        KindCase{"ExactBesideOtherCase",
                 "[project_kind]\r\nPROJECT_NAME=A\r\n[PROJECT_KIND]\r\nPROJECT_NAME=B\r\n", false, "B"},
        KindCase{"KeyInOtherCase", "[PROJECT_KIND]\r\nproject_name=QUELDA_LINK\r\n", false, "QUELDA_LINK"},
        KindCase{"OtherSection", "[OTHER]\r\nPROJECT_NAME=X\r\n", false, ""},
        KindCase{"Empty", "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With no file, the name is still the program folder plus "ini/ProjectKind.ini", and the kind is
// empty.
TEST_F(Catalog, MissingProjectKindFile) {
    EXPECT_EQ(ProjectKindFileName(), home.path() + "ini/ProjectKind.ini");
    EXPECT_FALSE(ProjectKindFileExists());
    EXPECT_EQ(ReadProjectKind(), "");
}

// Section names are trimmed but case-sensitive. The misspelled ERP section is skipped, so its
// fields stay empty and Present is false.
TEST_F(Catalog, FenwoldSectionsAreMatchedByExactName) {
    WritePlain("Fenwoldinfo.ini", "[\xb4\xeb\xb8\xae\xc1\xa1\xc4\xda\xb5\xe5 ]\r\nTXNCONNCD=D1\r\n"
                                  "[marlo \xbc\xad\xb9\xf6]\r\nIP=wrong\r\n"
                                  "[\xbf\xac\xb5\xbf\xbc\xad\xb9\xf6]\r\nIP=1.1.1.1\r\nPASS=x\r\n");
    auto fw = ReadFenwoldInfo();
    EXPECT_EQ(fw.TXNCONNCD, "D1"); // blanks inside the brackets are trimmed
    EXPECT_EQ(fw.LinkServer.IP, "1.1.1.1");
    EXPECT_EQ(fw.LinkServer.PASS, "x");
    EXPECT_EQ(fw.ErpServer.IP, ""); // "marlo 서버" is not "Marlo 서버"
    EXPECT_TRUE(fw.LinkServer.Present);
    EXPECT_FALSE(fw.ErpServer.Present);
}

// Missing PTL_ID and CHNL_ID get the defaults PTL_3 and CHNL_1 only when the defaults flag is
// true, whether the key is absent or the whole file is.
TEST_F(Catalog, PellomyDefaultsOnlyInTheConfigurationProgram) {
    WritePlain("PellomyInfo.ini", "[PellomyInfo]\r\nSITEKEY=1\r\nID=u\r\n");
    auto config = ReadPellomyInfo(true);
    EXPECT_EQ(config.PTL_ID, "PTL_3");
    EXPECT_EQ(config.CHNL_ID, "CHNL_1");
    EXPECT_EQ(config.ID, "u");
    auto library = ReadPellomyInfo(false);
    EXPECT_EQ(library.PTL_ID, "");
    EXPECT_EQ(library.CHNL_ID, "");
    std::remove(Ini("PellomyInfo.ini").c_str());
    EXPECT_EQ(ReadPellomyInfo(true).PTL_ID, "PTL_3");
    EXPECT_EQ(ReadPellomyInfo(false).CHNL_ID, "");
}

// The URL files are read in either form: here one enciphered and one plain.
TEST_F(Catalog, UrlReaders) {
    WriteEnciphered("CorvaneURL.ini",
                    "[CorvaneURL]\r\nDEV_URL=http://dev/api\r\nREAL_URL=https://real/api\r\n\r\n");
    WritePlain("PellomyURL.ini",
               "[PellomyURL]\r\nDEV_DEPT_URL=d1\r\nDEV_URL=d2\r\nREAL_DEPT_URL=r1\r\nREAL_URL=r2\r\n");
    auto c = ReadCorvaneURL();
    EXPECT_EQ(c.DEV_URL, "http://dev/api");
    EXPECT_EQ(c.REAL_URL, "https://real/api");
    EXPECT_EQ(c.CA_FILE, "");
    // The extra CA file: a relative name is taken from the program folder, an absolute one as it is.
    WritePlain("CorvaneURL.ini", "[CorvaneURL]\r\nREAL_URL=https://real/api\r\nCA_FILE=ini/proxy-ca.pem\r\n");
    // A relative CA_FILE is joined to ExeFolder(); an absolute one is returned unchanged.
    EXPECT_EQ(ReadCorvaneURL().CA_FILE, ExeFolder() + "ini/proxy-ca.pem");
    WritePlain("CorvaneURL.ini", "[CorvaneURL]\r\nCA_FILE=/etc/corvane/ca.pem\r\n");
    EXPECT_EQ(ReadCorvaneURL().CA_FILE, "/etc/corvane/ca.pem");
    auto p = ReadPellomyURL();
    EXPECT_EQ(std::tie(p.DEV_DEPT_URL, p.DEV_URL, p.REAL_DEPT_URL, p.REAL_URL),
              std::make_tuple("d1", "d2", "r1", "r2"));
}

// Each login field falls back to its default separately. A file with only USER keeps the default
// PASS, and an enciphered file overrides both.
TEST_F(Catalog, FirebirdLoginDefaultsAndOverrides) {
    auto login = ReadFirebirdLogin();
    EXPECT_EQ(login.USER, "SYSDBA");
    EXPECT_EQ(login.PASS, "8kwq31b");
    WritePlain("FirebirdLogin.ini", "[FirebirdLogin]\r\nUSER=LINKER\r\n");
    login = ReadFirebirdLogin();
    EXPECT_EQ(login.USER, "LINKER");
    EXPECT_EQ(login.PASS, "8kwq31b");
    WriteEnciphered("FirebirdLogin.ini", "[FirebirdLogin]\r\nUSER=LINKER\r\nPASS=n3w;pw\r\n\r\n");
    login = ReadFirebirdLogin();
    EXPECT_EQ(login.USER, "LINKER");
    EXPECT_EQ(login.PASS, "n3w;pw");
}

// Values from 0 to 86400 are taken. Anything above that, empty, negative, not wholly digits, or
// too large for an int gives kDefaultStatementTimeout; for example, "86401" gives the default.
TEST_F(Catalog, StatementTimeoutSetting) {
    EXPECT_EQ(ReadStatementTimeout(), kDefaultStatementTimeout);
    const std::pair<const char*, int> cases[] = {
        {"120", 120},
        {"0", 0},
        {"86400", 86400},
        {"86401", kDefaultStatementTimeout},
        {"", kDefaultStatementTimeout},
        {"-5", kDefaultStatementTimeout},
        {"3s", kDefaultStatementTimeout},
        {"99999999999", kDefaultStatementTimeout},
    };
    for (const auto& [text, seconds] : cases) {
        WritePlain("SqlServer.ini", std::string("[SqlServer]\r\nSTATEMENT_TIMEOUT=") + text + "\r\n");
        EXPECT_EQ(ReadStatementTimeout(), seconds) << text;
    }
    // The timeout is read from an enciphered file as well.
    WriteEnciphered("SqlServer.ini", "[SqlServer]\r\nSTATEMENT_TIMEOUT=45\r\n\r\n");
    EXPECT_EQ(ReadStatementTimeout(), 45);
}

// Encryption stays on unless ENCRYPTION is "off", matched after trimming and in any case, as " OFF
// " shows. CA_FILE follows the same relative/absolute rule as CorvaneURL.
TEST_F(Catalog, SqlServerEncryptionSettings) {
    // No file: encrypted, no CA file.
    EXPECT_TRUE(ReadSqlServerTls().Encrypt);
    EXPECT_EQ(ReadSqlServerTls().CaFile, "");
    // One SqlServer.ini body and the Encrypt flag and CA file it must give.
    struct Case {
        const char* Lines;
        bool Encrypt;
        std::string CaFile;
    } cases[] = {
        {"ENCRYPTION=off\r\n", false, ""},
        {"ENCRYPTION= OFF \r\n", false, ""},
        {"ENCRYPTION=require\r\n", true, ""},
        // Only "off" turns it off: a word it does not know keeps the connection encrypted.
        {"ENCRYPTION=no\r\n", true, ""},
        {"ENCRYPTION=\r\n", true, ""},
        {"CA_FILE=ini/erp-ca.pem\r\n", true, ExeFolder() + "ini/erp-ca.pem"},
        {"CA_FILE=/etc/corvane/erp-ca.pem\r\nSTATEMENT_TIMEOUT=5\r\n", true, "/etc/corvane/erp-ca.pem"},
    };
    for (const Case& c : cases) {
        WritePlain("SqlServer.ini", std::string("[SqlServer]\r\n") + c.Lines);
        const TSqlServerTls tls = ReadSqlServerTls();
        EXPECT_EQ(tls.Encrypt, c.Encrypt) << c.Lines;
        EXPECT_EQ(tls.CaFile, c.CaFile) << c.Lines;
    }
}

// An empty variable counts as unset. Once set, the key both enciphers and deciphers, so a file
// written under one key throws ESeedError when read after the variable is removed.
TEST_F(Catalog, SettingsKeyComesFromTheEnvironmentWhenSet) {
    EXPECT_EQ(SettingsKey(), kFixedKey);
    setenv("CORVANE_SETTINGS_KEY", "", 1);
    EXPECT_EQ(SettingsKey(), kFixedKey);
    setenv("CORVANE_SETTINGS_KEY", "site key 2", 1);
    EXPECT_EQ(SettingsKey(), "site key 2");

    WriteCorvaneInfo(SampleCorvaneInfo());
    const auto lines = SplitLines(ReadFileBytes(Ini("CorvaneInfo.ini")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(OracleSeedDecryptText("site key 2", lines[1]).find("SITEKEY=123-45-67890"), std::string::npos);
    EXPECT_EQ(ReadCorvaneInfo().SITEKEY, "123-45-67890");
    unsetenv("CORVANE_SETTINGS_KEY");
    EXPECT_THROW(ReadCorvaneInfo(), ESeedError);
}

// A cipher line that fails the final decipher step must surface the ESeedError, whose message
// begins with "SEED_DecFinal return ", rather than empty settings.
TEST_F(Catalog, DamagedFileRaisesTheCipherError) {
    WriteFileBytes(Ini("CorvaneInfo.ini"), kMarker + "\r\n" + std::string(43, 'A') + "=\r\n");
    try {
        ReadCorvaneInfo();
        FAIL() << "no error";
    } catch (const ESeedError& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, 21), "SEED_DecFinal return ");
    }
}

// A program folder with no ini folder: readers return defaults or an empty list, and writers throw
// runtime_error naming the full path, in both modes.
TEST(CatalogWithoutIniFolder, ReadersGiveDefaultsWritersNameTheFile) {
    TempProgramFolder home(false);
    DevMode = false;
    EXPECT_EQ(ReadCorvaneInfo().SITEKEY, "");
    EXPECT_EQ(ReadFirebirdLogin().USER, "SYSDBA");
    TDBInfoList list;
    ReadDBInfoList(list);
    EXPECT_TRUE(list.empty());
    for (bool dev : {false, true}) {
        DevMode = dev;
        try {
            WriteCorvaneInfo(SampleCorvaneInfo());
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(home.path() + "ini/CorvaneInfo.ini"), std::string::npos)
                << e.what();
        }
        EXPECT_THROW(WriteDBInfoList(list), std::runtime_error);
        EXPECT_THROW(WriteFenwoldInfo({}), std::runtime_error);
    }
    DevMode = false;
}

} // namespace
