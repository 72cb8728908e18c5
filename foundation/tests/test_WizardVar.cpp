#include "TestSupport.h"
#include "WizardVar.h"
#include "uClock.h"
#include "uCodePage.h"
#include "uConnectionString.h"
#include "uTbl_DB_Info.h"
#include "uTextFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

using namespace corvane;
using corvane::test::FixedClock;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

struct SwitchCase {
    std::vector<const char*> args;
    bool resetOnOther;
    bool devBefore;
    bool expectDev, expectLog, expectView;
};

class CommandSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CommandSwitches, FirstArgumentDecides) {
    const auto& c = GetParam();
    DevMode = c.devBefore;
    LogSwitch = c.devBefore;
    ViewSwitch = false;
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ApplyCommandSwitches(static_cast<int>(argv.size()), argv.data(), c.resetOnOther);
    EXPECT_EQ(DevMode, c.expectDev);
    EXPECT_EQ(LogSwitch, c.expectLog);
    EXPECT_EQ(ViewSwitch, c.expectView);
    DevMode = LogSwitch = ViewSwitch = false;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandSwitches,
    ::testing::Values(SwitchCase{{"/develop"}, false, false, true, true, false},
                      SwitchCase{{"/log"}, false, false, false, true, false},
                      SwitchCase{{"/view"}, false, false, false, false, true},
                      SwitchCase{{"/DEVELOP"}, false, false, false, false, false}, // compared exactly
                      SwitchCase{{"--headless", "/develop"}, false, false, false, false, false},
                      SwitchCase{{}, true, true, false, false, false},         // runner window resets
                      SwitchCase{{"other"}, false, true, true, true, false})); // others leave it

TEST(CommandSwitches, RestFollowsARecognisedSwitch) {
    const char* argv[] = {"prog", "/develop", "--headless", "--once"};
    auto rest = ApplyCommandSwitches(4, argv);
    EXPECT_EQ(rest, (std::vector<std::string>{"--headless", "--once"}));
    const char* argv2[] = {"prog", "--headless"};
    EXPECT_EQ(ApplyCommandSwitches(2, argv2), (std::vector<std::string>{"--headless"}));
    DevMode = LogSwitch = false;
}

TEST(TraceLog, OnlyInDevelopmentModeAndMasked) {
    {
        TraceCapture capture;
        DevMode = false;
        TraceLog("hidden line");
        DevMode = true;
        TraceLog("Provider=SQLOLEDB.1;Password=s3cr;et;User ID=sa");
        TraceLog(R"({"SECR_KEY":"abc123","KEY":"dept_rel_c001"})");
        EXPECT_FALSE(capture.contains("hidden line"));
        EXPECT_FALSE(capture.contains("s3cr"));
        EXPECT_FALSE(capture.contains("abc123"));
        EXPECT_TRUE(capture.contains("dept_rel_c001"));
        EXPECT_TRUE(capture.contains("User ID=sa"));
    }
}

// A password may hold any character, also those that end or enclose a value elsewhere. The record
// dump and the connection-string trace of a connection must come out exactly as if its password
// were "****": not a character of it stays.
TEST(TraceLog, NoPartOfAPasswordRemainsWhateverItHolds) {
    FixedClock clock(MakeLocalTime(2026, 12, 13, 9, 30, 0));
    const char* const passwords[] = {"hunter2",
                                     "ab;leakXYZ",
                                     "{x}tail",
                                     "\"q\"rest",
                                     "'s'rest",
                                     "x}}y;zed",
                                     "{a;b}",
                                     "{x};tail",
                                     "a=b;User ID=u",
                                     " lead",
                                     "trail ",
                                     "==x",
                                     "pa\"ss;wo'rd",
                                     "비밀;번호",
                                     "\"",
                                     "'",
                                     "}",
                                     ";",
                                     "a\\\"b}c'd"};
    for (const std::string password : passwords) {
        SCOPED_TRACE(password);
        TTbl_DB_INFO record;
        record.LINK_NM = "가온 ERP";
        record.DB_KIND = "MS-SQL";
        record.IP = "10.1.2.3";
        record.PORT = "1433";
        record.DB_NM = "GAON";
        record.ID = "sa";
        record.PASS = password;
        TTbl_DB_INFO shown;
        shown.Assign(record);
        shown.PASS = "****";

        TraceCapture capture;
        TraceLog("FDB_INFO : " + record.DumpText());
        TraceLog("DB연결정보 : " + BuildErpConnectionString(password, "sa", "GAON", "10.1.2.3", "1433"));
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 2u);
        for (auto& line : lines)
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
        EXPECT_EQ(lines[0], "FDB_INFO : " + shown.DumpText());
        EXPECT_EQ(lines[1],
                  "DB연결정보 : " + BuildErpConnectionString("****", "sa", "GAON", "10.1.2.3", "1433"));
    }
}

// The trace holds connection strings and requests: its files are the owner's alone, like the
// settings files, from the first line on and after every rotation.
TEST(TraceFile, CreatedForTheOwnerOnly) {
    TempProgramFolder folder;
    const std::string file = folder.file("CorvaneTrace.log");
    auto sink = MakeTraceFileSink(file, 120, 2);
    for (int i = 0; i < 6; ++i) {
        // The message holds a view of the text: the text must outlive it.
        const std::string text = "trace line " + std::to_string(i) + std::string(40, '.');
        spdlog::details::log_msg msg("corvane-trace", spdlog::level::debug, text);
        sink->log(msg);
    }
    namespace fs = std::filesystem;
    for (const std::string& name :
         {file, folder.file("CorvaneTrace.1.log"), folder.file("CorvaneTrace.2.log")}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(FileExists(name));
        EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

// The runner and the link library each hold a trace channel onto the one "CorvaneTrace.log". When
// one of them rotates the file, the other must follow it: read oldest to newest, the files hold
// every line in the order it was written, and the newest file gets the newest lines.
TEST(TraceFile, TwoWritersFollowEachOthersRotation) {
    TempProgramFolder folder;
    const std::string file = folder.file("CorvaneTrace.log");
    auto runner = MakeTraceFileSink(file, 300, 20);
    auto library = MakeTraceFileSink(file, 300, 20);
    std::vector<std::string> written;
    for (int i = 0; i < 40; ++i) {
        auto& sink = i % 3 == 0 ? runner : library;
        const std::string line = (i % 3 == 0 ? "runner line " : "library line ") + std::to_string(i);
        spdlog::details::log_msg msg("corvane-trace", spdlog::level::debug, line);
        sink->log(msg);
        sink->flush();
        written.push_back(line);
    }
    std::vector<std::string> found;
    ASSERT_TRUE(FileExists(folder.file("CorvaneTrace.2.log"))) << "the file was rotated";
    for (int n = 20; n >= 0; --n) {
        const std::string name = n ? folder.file("CorvaneTrace." + std::to_string(n) + ".log") : file;
        if (FileExists(name))
            for (auto& line : SplitLines(ReadFileBytes(name)))
                found.push_back(line);
    }
    std::vector<std::string> lines;
    for (const auto& l : found)
        for (const char* who : {"runner line ", "library line "})
            if (auto at = l.find(who); at != std::string::npos)
                lines.push_back(l.substr(at));
    ASSERT_EQ(lines.size(), written.size());
    EXPECT_EQ(lines, written);
    EXPECT_LE(std::filesystem::file_size(file), 300u + 64u);
}

TEST(RunLog, LineFormatCp949CrLfAndReplacement) {
    TempProgramFolder folder;
    FixedClock clock(MakeLocalTime(2026, 3, 5, 7, 8, 9));
    RunLogBuffer.reset();
    AddRunLog("본사 : 부서 연동 성공");
    AddRunLog("second");
    SaveRunLog();
    std::string bytes = ReadFileBytes(folder.file("CorvaneLinkData.log"));
    EXPECT_EQ(bytes,
              Utf8ToAnsi("[2026-03-05 07:08:09] 본사 : 부서 연동 성공\r\n[2026-03-05 07:08:09] second\r\n"));

    // A run without lines leaves the previous file; the next run replaces it whole.
    RunLogBuffer.reset();
    SaveRunLog();
    EXPECT_EQ(ReadFileBytes(folder.file("CorvaneLinkData.log")), bytes);
    AddRunLog("only");
    SaveRunLog();
    EXPECT_EQ(ReadFileBytes(folder.file("CorvaneLinkData.log")), "[2026-03-05 07:08:09] only\r\n");
    RunLogBuffer.reset();
}

// Text from outside (a staging key, a service's message) cannot start a line of its own: a line
// break and an escape sequence in a message are written visibly, inside the one line of the message.
TEST(RunLog, ControlCharactersInAMessageCannotForgeALine) {
    TempProgramFolder folder;
    FixedClock clock(MakeLocalTime(2026, 3, 5, 7, 8, 9));
    RunLogBuffer.reset();
    AddRunLog(
        "LK_BA_DEPT DEPT_CD=D1\r\n[2026-03-05 07:08:09] 본사 : 부서 연동 성공(성공:999건 실패:0건)\x1b[2K"
        "\u0085 : CP949");
    SaveRunLog();
    EXPECT_EQ(ReadFileBytes(folder.file("CorvaneLinkData.log")),
              Utf8ToAnsi("[2026-03-05 07:08:09] LK_BA_DEPT DEPT_CD=D1\\x0D\\x0A[2026-03-05 07:08:09] 본사 : "
                         "부서 연동 성공(성공:999건 실패:0건)\\x1B[2K\\u0085 : CP949\r\n"));
    RunLogBuffer.reset();
}

TEST(RunLog, UnwritableFolderIsSwallowed) {
    TempProgramFolder folder;
    std::filesystem::create_directory(folder.file("CorvaneLinkData.log")); // a folder in the way
    AddRunLog("x");
    EXPECT_NO_THROW(SaveRunLog());
    RunLogBuffer.reset();
}

TEST(CodePage, KoreanRoundTripAndReplacement) {
    std::string korean = "가나다 ABC 한글";
    std::string ansi = Utf8ToAnsi(korean);
    EXPECT_EQ(ansi.size(), 15u);
    EXPECT_EQ(static_cast<unsigned char>(ansi[0]), 0xB0);
    EXPECT_EQ(static_cast<unsigned char>(ansi[1]), 0xA1);
    EXPECT_EQ(AnsiToUtf8(ansi), korean);
    EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80z"), "a?z"); // no CP949 form
    EXPECT_EQ(AnsiToUtf8("a\xFFz"), "a\xEF\xBF\xBDz");
}

} // namespace
