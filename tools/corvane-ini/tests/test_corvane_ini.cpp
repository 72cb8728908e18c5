#include "CipherOracle.h"
#include "TestSupport.h"
#include "uTextFile.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>

using namespace corvane;
using corvane::test::OracleBase64Encode;
using corvane::test::OracleSeedDecryptText;
using corvane::test::OracleSeedEncryptText;
using corvane::test::TempProgramFolder;

namespace {

const std::string kFixedKey = "Qw7RbTnKx3Lc^Vh2pZ#m9GdJ4sYeUov==";
const std::string kMarker = "#ENC_MYDATA_INI";
// "[대리점코드]", "TXNCONNCD=한글값", "", "[연동서버]", "IP=10.0.0.1", "" in CP949.
const std::string kPlainCp949 =
    "[\xb4\xeb\xb8\xae\xc1\xa1\xc4\xda\xb5\xe5]\r\nTXNCONNCD=\xc7\xd1\xb1\xdb\xb0\xaa\r\n\r\n"
    "[\xbf\xac\xb5\xbf\xbc\xad\xb9\xf6]\r\nIP=10.0.0.1\r\n\r\n";
const std::string kPlainUtf8Shown = "[대리점코드]\nTXNCONNCD=한글값\n\n[연동서버]\nIP=10.0.0.1\n\n";

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("CORVANE_SETTINGS_KEY"); }
    void TearDown() override { unsetenv("CORVANE_SETTINGS_KEY"); }

    // input: what the tool reads on standard input (none: /dev/null).
    Result Run(const std::vector<std::string>& args, const std::string* input = nullptr) const {
        std::string cmd = Quote(test::BinFolder() + "corvane-ini");
        for (const auto& a : args)
            cmd += " " + Quote(a);
        const std::string out = home.file("out.txt"), err = home.file("err.txt");
        std::string in = "/dev/null";
        if (input) {
            in = home.file("in.txt");
            WriteFileBytes(in, *input);
        }
        cmd += " >" + Quote(out) + " 2>" + Quote(err) + " <" + Quote(in);
        int raw = std::system(cmd.c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFileBytes(out), ReadFileBytes(err)};
        return r;
    }
    std::string File(const std::string& name = "Test.ini") const { return home.file("ini/" + name); }
    void WriteEnciphered(const std::string& cp949, const std::string& key = kFixedKey) const {
        WriteFileBytes(File(), kMarker + "\r\n" + OracleSeedEncryptText(key, cp949) + "\r\n");
    }
    std::string DecipheredByOracle(const std::string& key = kFixedKey) const {
        const auto lines = SplitLines(ReadFileBytes(File()));
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines.at(0), kMarker);
        return OracleSeedDecryptText(key, lines.at(1));
    }

    TempProgramFolder home;
};

TEST_F(Tool, ShowsAFileEncipheredByAnIndependentImplementation) {
    WriteEnciphered(kPlainCp949);
    auto r = Run({"show", File()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPlainUtf8Shown);
    WriteFileBytes(File(), kPlainCp949);
    r = Run({"show", File()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPlainUtf8Shown);
}

TEST_F(Tool, EncryptWritesWhatAnIndependentImplementationDeciphersAndDecryptRestoresTheBytes) {
    const std::string handWritten = "; written by hand\r\n" + kPlainCp949;
    WriteFileBytes(File(), handWritten);
    auto r = Run({"encrypt", File()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DecipheredByOracle(), handWritten); // comments travel along
    r = Run({"encrypt", File()});
    EXPECT_EQ(r.status, 0) << r.err; // already enciphered: left alone
    EXPECT_EQ(DecipheredByOracle(), handWritten);
    r = Run({"decrypt", File()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(File()), handWritten);
    r = Run({"decrypt", File()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(File()), handWritten);
}

TEST_F(Tool, GetPrintsTheValueInUtf8) {
    WriteEnciphered(kPlainCp949);
    auto r = Run({"get", File(), "대리점코드", "TXNCONNCD"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "한글값\n");
    r = Run({"get", File(), "연동서버", "PASS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("PASS"), std::string::npos) << r.err;
}

TEST_F(Tool, SetKeepsTheFilesForm) {
    for (bool enciphered : {true, false}) {
        if (enciphered)
            WriteEnciphered(kPlainCp949);
        else
            WriteFileBytes(File(), kPlainCp949);
        auto r = Run({"set", File(), "연동서버", "PASS", "비번 '1'"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string expected =
            "[\xb4\xeb\xb8\xae\xc1\xa1\xc4\xda\xb5\xe5]\r\nTXNCONNCD=\xc7\xd1\xb1\xdb\xb0\xaa\r\n\r\n"
            "[\xbf\xac\xb5\xbf\xbc\xad\xb9\xf6]\r\nIP=10.0.0.1\r\nPASS=\xba\xf1\xb9\xf8 '1'\r\n\r\n";
        EXPECT_EQ(enciphered ? DecipheredByOracle() : ReadFileBytes(File()), expected);
        r = Run({"get", File(), "연동서버", "PASS"});
        EXPECT_EQ(r.out, "비번 '1'\n");
    }
}

// "-" as the value reads it from standard input (one line), so that a password stands neither in
// the process list nor in the shell's history. A value "-" itself is still possible that way.
TEST_F(Tool, SetReadsTheValueFromStandardInputForADash) {
    struct Case {
        const char* input;
        const char* stored;
    };
    const Case cases[] = {
        {"db secret 1\n", "db secret 1"}, {"crlf-ended\r\n", "crlf-ended"},
        {"no line end", "no line end"},   {"-\n", "-"},
        {"first\nsecond\n", "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        WriteFileBytes(File(), kPlainCp949);
        const std::string input = c.input;
        auto r = Run({"set", File(), "연동서버", "PASS", "-"}, &input);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Run({"get", File(), "연동서버", "PASS"}).out, std::string(c.stored) + "\n");
    }
    // Nothing on standard input sets nothing.
    WriteFileBytes(File(), kPlainCp949);
    const std::string empty;
    auto r = Run({"set", File(), "연동서버", "PASS", "-"}, &empty);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("표준 입력"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(File()), kPlainCp949);
}

TEST_F(Tool, SetCreatesAMissingFileOnlyWhenAsked) {
    const std::string file = File("FirebirdLogin.ini");
    auto r = Run({"set", file, "FirebirdLogin", "PASS", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(file));
    r = Run({"set", "--create", file, "FirebirdLogin", "PASS", "x"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = SplitLines(ReadFileBytes(file));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(OracleSeedDecryptText(kFixedKey, lines[1]), "[FirebirdLogin]\r\nPASS=x\r\n\r\n");
    r = Run({"set", "--create", home.file("nofolder/X.ini"), "S", "K", "v"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nofolder/X.ini"), std::string::npos) << r.err;
}

TEST_F(Tool, SetRefusesAValueThatWouldReadBackChanged) {
    WriteEnciphered(kPlainCp949);
    const std::string before = ReadFileBytes(File());
    for (const std::string value : {"gehäim", "pw😀", " lead", "trail "}) {
        auto r = Run({"set", File(), "연동서버", "PASS", value});
        EXPECT_EQ(r.status, 1) << value;
        EXPECT_NE(r.err.find(File()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("[연동서버] PASS"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(File()), before) << value;
    }
}

TEST_F(Tool, HonoursTheSettingsKeyFromTheEnvironment) {
    WriteEnciphered(kPlainCp949, "installation key");
    auto r = Run({"show", File()});
    EXPECT_EQ(r.status, 1);
    setenv("CORVANE_SETTINGS_KEY", "installation key", 1);
    r = Run({"show", File()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPlainUtf8Shown);
    r = Run({"set", File(), "연동서버", "IP", "10.9.9.9"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(DecipheredByOracle("installation key").find("IP=10.9.9.9"), std::string::npos);
}

struct BadCase {
    const char* name;
    std::function<std::string()> content; // null: the file is missing
    std::vector<std::string> extraArgs;
    std::string message;
};

class BadInput : public Tool, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, FailsWithAClearMessageAndLeavesTheFileAlone) {
    const auto& c = GetParam();
    std::string before;
    if (c.content) {
        before = c.content();
        WriteFileBytes(File(), before);
    }
    for (const std::string command : {"show", "get", "set", "encrypt", "decrypt"}) {
        std::vector<std::string> args{command, File()};
        if (command == "get")
            args.insert(args.end(), {"S", "K"});
        if (command == "set")
            args.insert(args.end(), {"S", "K", "v"});
        auto r = Run(args);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << command << ": " << r.err;
        EXPECT_NE(r.err.find(File()), std::string::npos) << command << ": " << r.err;
        if (c.content)
            EXPECT_EQ(ReadFileBytes(File()), before) << command;
        else
            EXPECT_FALSE(FileExists(File())) << command;
    }
}

std::string RandomBinary() {
    std::mt19937 rng(7);
    std::string s(300, '\0');
    for (auto& ch : s)
        ch = static_cast<char>(rng() & 0xFF);
    s[5] = '\0';
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    ::testing::Values(
        BadCase{"MissingFile", nullptr, {}, "파일이 없습니다"},
        BadCase{"DamagedCipherText",
                [] { return kMarker + "\r\n" + OracleBase64Encode(std::string(32, 'x')) + "\r\n"; },
                {},
                "SEED_DecFinal return 4099."},
        BadCase{"CipherTextNotAWholeBlock",
                [] { return kMarker + "\r\n" + OracleBase64Encode(std::string(20, 'x')) + "\r\n"; },
                {},
                "SEED_DecFinal return 4101."},
        BadCase{"BinaryFile", RandomBinary, {}, "설정 파일 형식이 아닙니다"},
        BadCase{"TextWithoutSections",
                [] { return std::string("hello\r\nworld=1\r\n"); },
                {},
                "설정 파일 형식이 아닙니다"},
        BadCase{"Utf8InsteadOfCp949",
                [] { return std::string("[A]\r\nK=한글\r\n"); },
                {},
                "설정 파일 형식이 아닙니다"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tool, CommandLineMistakes) {
    WriteFileBytes(File(), kPlainCp949);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errFragment;
    };
    const Case cases[] = {
        {{}, 2, "사용법"},
        {{"frobnicate", File()}, 2, "frobnicate"},
        {{"show"}, 2, "show"},
        {{"show", File(), "extra"}, 2, "show"},
        {{"get", File(), "S"}, 2, "get"},
        {{"set", File(), "S", "K"}, 2, "set"},
        {{"set", "--create", File(), "S", "K"}, 2, "set"},
        {{"set", File(), "S", "K", "two\nlines"}, 1, "줄바꿈"},
        {{"set", File(), "S", "K=1", "v"}, 1, "K=1"},
    };
    for (const auto& c : cases) {
        auto r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
        EXPECT_NE(r.err.find(c.errFragment), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFileBytes(File()), kPlainCp949);
}

TEST_F(Tool, HelpListsTheCommands) {
    auto r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"show", "decrypt", "encrypt", "get", "set", "--create", "CORVANE_SETTINGS_KEY"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

} // namespace
