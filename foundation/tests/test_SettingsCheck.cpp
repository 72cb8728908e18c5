// The settings mistakes an administrator makes by hand, as the check of the settings files finds
// them: each finding names the file, the line where there is one, and the fault.

#include "CipherOracle.h"
#include "TestSupport.h"
#include "uCodePage.h"
#include "uIniManager.h"
#include "uSettingsCheck.h"
#include "uTextFile.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::OracleBase64Decode;
using corvane::test::OracleBase64Encode;
using corvane::test::OracleSeedEncryptText;
using corvane::test::TempProgramFolder;

namespace {

// Same key and marker as the catalogue tests; the oracle enciphers with this key, which is the one
// the check uses when CORVANE_SETTINGS_KEY is unset.
const std::string kFixedKey = "Qw7RbTnKx3Lc^Vh2pZ#m9GdJ4sYeUov==";
const std::string kMarker = "#ENC_MYDATA_INI";

// Source literals are UTF-8; the files on disk must hold CP949, so each plain text passes through
// here before being written.
std::string Cp949(const std::string& utf8) {
    return Utf8ToAnsi(utf8);
}

// Marker line plus one line of cipher text over the CP949 form of the text.
std::string EncipheredFile(const std::string& plainUtf8) {
    return kMarker + "\r\n" + OracleSeedEncryptText(kFixedKey, Cp949(plainUtf8)) + "\r\n";
}

const std::string kSite = "[FSITE00001]\r\nLINK_KEY=FDB0000001\r\nLINK_NM=가람 ERP\r\nDB_KIND=MS-SQL\r\n"
                          "IP=sqlite\r\nPORT=\r\nDB_NM=garam.db\r\nID=sa\r\nPASS=pw\r\nWOPL_CD=\r\n"
                          "BIZ_NO=1000\r\nBIZ_NM=가람산업 본사\r\nBIZ_REG_NO=1018100001\r\n\r\n";

struct MistakeCase {
    const char* name;
    // File name relative to the ini folder, as passed to SettingsFileFindings.
    const char* file;
    // Called once per test to produce the file's exact bytes.
    std::function<std::string()> bytes;
    std::vector<std::string> faults; // each must be in one finding, with the file's full name
};

// Clearing the variable makes the check decipher with the fixed key used by EncipheredFile.
class SettingsMistakes : public ::testing::TestWithParam<MistakeCase> {
protected:
    void SetUp() override { unsetenv("CORVANE_SETTINGS_KEY"); }
    TempProgramFolder home_;
};

// Each expected fault must appear in some finding that also holds the file's full path; extra
// findings are allowed.
TEST_P(SettingsMistakes, AreFoundNamingFileLineAndFault) {
    const auto& c = GetParam();
    const std::string fileName = home_.file(std::string("ini/") + c.file);
    WriteFileBytes(fileName, c.bytes());
    const auto findings = SettingsFileFindings(c.file);
    std::string all;
    for (const auto& f : findings)
        all += f + "\n";
    ASSERT_FALSE(findings.empty()) << "the mistake passed unnoticed";
    for (const auto& fault : c.faults) {
        bool found = false;
        for (const auto& f : findings)
            found = found || (f.find(fileName) != std::string::npos && f.find(fault) != std::string::npos);
        EXPECT_TRUE(found) << fault << "\n" << all;
    }
}

// Damage in the first block of cipher text leaves the padding intact.
std::string DamagedEnciphered() {
    // Flipping bits in byte 5 alters only the first cipher block, so the check must report damaged
    // cipher text rather than a padding error.
    std::string bytes = OracleBase64Decode(OracleSeedEncryptText(kFixedKey, Cp949(kSite)));
    bytes[5] = static_cast<char>(bytes[5] ^ 0x33);
    return kMarker + "\r\n" + OracleBase64Encode(bytes) + "\r\n";
}

// A file cut off in the middle of its cipher text: no whole block.
std::string TruncatedEnciphered() {
    const std::string whole = EncipheredFile(kSite);
    // Keeps the marker, its CRLF (2 bytes) and the first 30 cipher-text characters, fewer than one
    // whole block.
    return whole.substr(0, kMarker.size() + 2 + 30) + "\r\n";
}

// Each case names the fault text the check must give. For example, KeyNameTypedWrongEnciphered
// shows that line numbers count lines of the deciphered text.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsMistakes,
    ::testing::Values(
        MistakeCase{"SectionWithoutBracket",
                    "MarloSiteInfo.ini",
                    [] { return Cp949("[FSITE00001\r\nBIZ_NO=1000\r\nBIZ_NM=가람산업 본사\r\n"); },
                    {"1행: 섹션 이름 줄에 ']'가 없습니다 ([FSITE00001)"}},
        MistakeCase{"KeyNameTypedWrong",
                    "MarloSiteInfo.ini",
                    [] {
                        std::string text = kSite;
                        // Replaces the 7 characters "BIZ_NO=" with a zero in place of the letter
                        // O.
                        text.replace(text.find("BIZ_NO="), 7, "BIZ_N0=");
                        return Cp949(text);
                    },
                    {"11행: [FSITE00001] 알 수 없는 키 이름입니다: BIZ_N0"}},
        MistakeCase{"KeyNameTypedWrongEnciphered",
                    "CorvaneInfo.ini",
                    [] { return EncipheredFile("[CorvaneInfo]\r\nSITEKEY=1018100001\r\nCERTKEY=x\r\n"); },
                    {"3행: [CorvaneInfo] 알 수 없는 키 이름입니다: CERTKEY"}},
        MistakeCase{"SavedAsUtf8WithoutMark",
                    "MarloSiteInfo.ini",
                    [] { return kSite; },
                    {"UTF-8(BOM 없음)로 저장되어 있습니다"}},
        MistakeCase{"DamagedCipherText", "MarloDBinfo.ini", DamagedEnciphered, {"암호문이 손상되었습니다"}},
        MistakeCase{
            "TruncatedCipherText", "MarloDBinfo.ini", TruncatedEnciphered, {"SEED_DecFinal return 4101."}},
        MistakeCase{"WrongKey",
                    "CorvaneInfo.ini",
                    [] {
                        // Enciphered under a different key, so deciphering with the fixed key
                        // fails and the finding names the cipher error and a key mismatch.
                        return kMarker + "\r\n" +
                               OracleSeedEncryptText("another installation", "[CorvaneInfo]\r\nID=a\r\n") +
                               "\r\n";
                    },
                    {"SEED_Dec", "암호 키가 다르거나"}},
        MistakeCase{"ProjectNameTypedWrong",
                    "ProjectKind.ini",
                    [] { return std::string("[PROJECT_KIND]\r\nPROJECT_NAME=PELOMY_LINK\r\n"); },
                    {"2행: PROJECT_NAME 값 'PELOMY_LINK'은(는) 알 수 없는 연동 종류입니다"}},
        MistakeCase{"LineWithoutEquals",
                    "Fenwoldinfo.ini",
                    [] { return Cp949("[대리점코드]\r\nTXNCONNCD 1234\r\n"); },
                    {"2행: '='가 없는 줄입니다 (TXNCONNCD 1234)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Correct files, including a ';' comment line and every known project name as well as an empty
// one, give no finding in any checked file.
TEST(SettingsInOrder, GiveNoFindings) {
    TempProgramFolder home;
    WriteFileBytes(home.file("ini/MarloSiteInfo.ini"), "; 사이트\r\n" + Cp949(kSite));
    WriteFileBytes(home.file("ini/CorvaneInfo.ini"),
                   EncipheredFile("[CorvaneInfo]\r\nSITEKEY=1\r\nID=a\r\nPASS=b\r\nCERT_KEY=c\r\n\r\n"));
    for (const char* kind : {"", "CORVANE_LINK", "PELLOMY_LINK", "QUELDA_LINK", "FENWOLD_LINK"}) {
        SCOPED_TRACE(kind);
        WriteFileBytes(home.file("ini/ProjectKind.ini"),
                       std::string("[PROJECT_KIND]\r\nPROJECT_NAME=") + kind + "\r\n");
        for (const auto& name : CheckedSettingsFiles())
            EXPECT_EQ(SettingsFileFindings(name), std::vector<std::string>{}) << name;
    }
    // With every file readable, the first-unreadable search returns an empty string.
    EXPECT_EQ(FirstUnreadableSettingsFile(CheckedSettingsFiles()), "");
}

TEST(SettingsInOrder, FirstUnreadableFileIsNamed) {
    TempProgramFolder home;
    WriteFileBytes(home.file("ini/MarloDBinfo.ini"), Cp949(kSite));
    WriteFileBytes(home.file("ini/MarloSiteInfo.ini"), TruncatedEnciphered());
    // A missing file and a plain file come first, yet the error must name the truncated enciphered
    // file.
    const std::string error =
        FirstUnreadableSettingsFile({"Missing.ini", "MarloDBinfo.ini", "MarloSiteInfo.ini"});
    EXPECT_NE(error.find(home.file("ini/MarloSiteInfo.ini")), std::string::npos) << error;
}

} // namespace
