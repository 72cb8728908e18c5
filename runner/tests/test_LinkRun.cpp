/*
 * Tests the link runner's helper rules and its daily log. Pure helpers are checked as tables of
 * cases: the thirty-day period limit, the dates passed per link kind, progress and status texts,
 * and kind captions. The remaining tests build TLinkRun with a null module under a temporary
 * program folder and a fixed clock. They show that runs then report a module-loading error, that
 * LoadRunLog must succeed before AppendDailyLog writes anything, and how the day file is ordered,
 * encoded and kept intact when writing fails or a link is planted.
 */
#include "TestSupport.h"
#include "WizardVar.h"
#include "uCodePage.h"
#include "uLinkRun.h"
#include "uTextFile.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono;
using corvane::test::FixedClock;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

// Builds a calendar date from plain integers so the case tables below stay short.
TLinkDate D(int y, unsigned m, unsigned d) {
    return TLinkDate{year{y}, month{m}, day{d}};
}

// The limit is on the day difference, so 30 passes and 31 fails. For example, 2024-02-01 to
// 2024-03-02 is 29 + 1 = 30 days, but 2023-02-01 to 2023-03-04 is 28 + 3 = 31.
TEST(LinkPeriod, MoreThanThirtyDaysIsRefused) {
    struct Case {
        TLinkDate start, end;
        bool tooLong;
    };
    for (const Case& c : {Case{D(2024, 1, 1), D(2024, 1, 31), false},   // exactly 30 days
                          Case{D(2024, 1, 1), D(2024, 2, 1), true},     // 31 days
                          Case{D(2024, 2, 1), D(2024, 3, 2), false},    // leap February: 30 days
                          Case{D(2023, 2, 1), D(2023, 3, 4), true},     // 31 days over a short February
                          Case{D(2023, 12, 15), D(2024, 1, 14), false}, // over the year's end
                          Case{D(2024, 3, 10), D(2024, 3, 1), false}})  // end before start is not long
    {
        // Tags any failure with the date pair that caused it.
        SCOPED_TRACE(DateDisplayText(c.start) + " ~ " + DateDisplayText(c.end));
        EXPECT_EQ(PeriodTooLong(c.start, c.end), c.tooLong);
    }
}

// The clock is fixed at 2024-03-15, which the expected whole-period dates are counted from.
TEST(LinkPeriod, DatesHandedToTheLibraryPerLinkKind) {
    FixedClock clock(MakeLocalTime(2024, 3, 15, 9, 30, 0));
    struct Case {
        std::string kind;
        bool whole;
        std::string from, to;
    };
    // A whole run gives dates only for two exact kinds, as YYYYMMDD from 30 days back (2024-02-14,
    // since 15 + 15 = 30) through today. A period run passes the given dates through unchanged for
    // any kind.
    for (const Case& c :
         {Case{"", true, "", ""}, Case{"SOMETHING_ELSE", true, "", ""}, Case{"FENWOLD_LINK", true, "", ""},
          Case{"PELLOMY_LINK", true, "20240214", "20240315"},
          Case{"QUELDA_LINK", true, "20240214", "20240315"},
          Case{"pellomy_link", true, "", ""}, // kinds compare exactly
          Case{"", false, "2024-03-08", "2024-03-15"},
          Case{"PELLOMY_LINK", false, "2024-03-08", "2024-03-15"}}) {
        SCOPED_TRACE(c.kind + (c.whole ? " whole" : " period"));
        auto dates = LinkDatesFor(c.kind, c.whole, "2024-03-08", "2024-03-15");
        EXPECT_EQ(dates.From, c.from);
        EXPECT_EQ(dates.To, c.to);
    }
}

TEST(LinkProgress, TheStatusLineNamesTheSiteAndTheStep) {
    struct Case {
        std::string site, step, shown;
    };
    // The trailing 연동 word is dropped from a step unless it is the whole step, and an empty site
    // leaves out the " : " separator.
    for (const Case& c :
         {Case{"누리본사", "사원 연동", "연동중.... 누리본사 : 사원"},
          Case{"누리본사", "법인카드 결의내역 연동", "연동중.... 누리본사 : 법인카드 결의내역"},
          Case{"", "배송처마스터 연동", "연동중.... 배송처마스터"},
          Case{"본사 ERP", "연동", "연동중.... 본사 ERP : 연동"}}) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(ProgressStatusText(c.site, c.step), c.shown);
    }
}

TEST(LinkKind, CaptionsAndBatch) {
    struct Case {
        std::string kind, caption;
        bool isDefault;
    };
    // Matching is case-sensitive: a lowercase spelling of a known kind falls back to the default
    // caption and counts as default.
    for (const Case& c : {Case{"", "Corvane", true}, Case{"ORVANTA", "Corvane", true},
                          Case{"PELLOMY_LINK", "PELLOMY", false}, Case{"QUELDA_LINK", "QUELDA", false},
                          Case{"FENWOLD_LINK", "Fenwold", false}, Case{"fenwold_link", "Corvane", true}}) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(KindCaptionFor(c.kind), c.caption);
        EXPECT_EQ(IsDefaultKind(c.kind), c.isDefault);
    }
}

TEST(LinkStatus, TextsCarryTheDateAndTime) {
    FixedClock clock(MakeLocalTime(2024, 3, 5, 7, 8, 9));
    // The status word is followed by the fixed clock's time in parentheses.
    EXPECT_EQ(StatusText(kStatusDone), "연동완료(2024-03-05 07:08:09)");
    EXPECT_EQ(MinIntervalMessage(), "연동간격은 최소한 5분 이상이어야 합니다.");
    // A null module with an empty name stands for a module that failed to load.
    TLinkRun notLoaded(nullptr, "");
    // Both Run and RunBatch return the module-loading error status stamped with the current time,
    // and the run is not Ok.
    auto outcome = notLoaded.Run({}, false);
    EXPECT_EQ(outcome.Status, "모듈로딩 오류(2024-03-05 07:08:09)");
    EXPECT_FALSE(outcome.Ok);
    EXPECT_EQ(notLoaded.RunBatch({}, false).Status, "모듈로딩 오류(2024-03-05 07:08:09)");
}

// Each test gets a fresh program folder, and the clock is fixed at 2024-03-15 10:00:00.
// WriteRunLog stores lines in ANSI encoding where LoadRunLog reads them.
class DailyLogTest : public ::testing::Test {
protected:
    void WriteRunLog(const std::vector<std::string>& lines) { SaveAnsiLines(RunLogFileName(), lines); }
    TempProgramFolder folder_;
    FixedClock clock_{MakeLocalTime(2024, 3, 15, 10, 0, 0)};
};

TEST_F(DailyLogTest, NewestRunStandsOnTopInCp949WithCrLf) {
    TLinkRun run(nullptr, "");
    WriteRunLog(
        {"[2024-03-15 09:55:00] 본사 : 부서 연동 성공", "[2024-03-15 09:55:01] 본사 : 사원 연동 성공"});
    ASSERT_TRUE(run.LoadRunLog());
    // Appending twice shows ordering: the later run's single line is placed above the earlier
    // run's two lines.
    run.AppendDailyLog();
    WriteRunLog({"[2024-03-15 10:00:00] 본사 : 부서 연동 실패"});
    ASSERT_TRUE(run.LoadRunLog());
    run.AppendDailyLog();

    std::string daily = folder_.file("logs/2024-03-15CorvaneLinkData.log");
    // The day file's name comes from the date alone, under the logs folder.
    EXPECT_EQ(TLinkRun::DailyLogFileName(Now()), daily);
    EXPECT_EQ(LoadAnsiLines(daily),
              (std::vector<std::string>{"[2024-03-15 10:00:00] 본사 : 부서 연동 실패",
                                        "[2024-03-15 09:55:00] 본사 : 부서 연동 성공",
                                        "[2024-03-15 09:55:01] 본사 : 사원 연동 성공"}));
    std::string bytes = ReadFileBytes(daily);
    std::string start = Utf8ToAnsi("[2024-03-15 10:00:00] 본사");
    EXPECT_EQ(bytes.substr(0, start.size()), start);
    EXPECT_NE(bytes.find("\r\n"), std::string::npos);
    // Korean text encoded as CP949 is not valid UTF-8, so this check tells the two encodings
    // apart.
    EXPECT_FALSE(IsValidUtf8(bytes)) << "the file must be CP949, not UTF-8";

    // The next day starts a file of its own.
    clock_.set(MakeLocalTime(2024, 3, 16, 0, 1, 0));
    // After midnight the same loaded lines go to a new file dated the 16th, and the previous day's
    // file is not reused.
    run.AppendDailyLog();
    EXPECT_EQ(LoadAnsiLines(folder_.file("logs/2024-03-16CorvaneLinkData.log")).size(), 1u);
}

TEST_F(DailyLogTest, NothingIsWrittenBeforeARunLogWasLoaded) {
    TLinkRun run(nullptr, "");
    EXPECT_FALSE(run.LoadRunLog()); // no run log yet
    run.AppendDailyLog();
    // Without a loaded run log, not even the logs folder is created.
    EXPECT_FALSE(std::filesystem::exists(folder_.file("logs")));
}

TEST_F(DailyLogTest, AWriteErrorIsTracedAndLeavesTheDayFileAsItWas) {
    TLinkRun run(nullptr, "");
    WriteRunLog({"첫 번째"});
    ASSERT_TRUE(run.LoadRunLog());
    run.AppendDailyLog();
    std::string daily = folder_.file("logs/2024-03-15CorvaneLinkData.log");
    std::string before = ReadFileBytes(daily);
    // Something in the way of the new file (a folder cannot be written as a file, not even by root).
    std::filesystem::create_directories(daily + ".tmp/blocked");
    WriteRunLog({"두 번째"});
    ASSERT_TRUE(run.LoadRunLog());
    {
        TraceCapture trace;
        run.AppendDailyLog();
        // The failure is reported through tracing rather than thrown.
        EXPECT_FALSE(trace.lines().empty());
    }
    EXPECT_EQ(ReadFileBytes(daily), before);
}

// The runner may write the day's log as root in a folder the service account can write to: a link
// at the day's file or at its temporary name is neither followed nor read.
TEST_F(DailyLogTest, ALinkAtTheDayFileOrItsTemporaryNameIsRefused) {
    const std::string victim = folder_.file("victim.txt");
    const std::string daily = folder_.file("logs/2024-03-15CorvaneLinkData.log");
    // Each pass resets the logs folder and plants a symbolic link, first at the temporary name and
    // then at the day file itself.
    for (const std::string& at : {daily + ".tmp", daily}) {
        SCOPED_TRACE(at);
        std::filesystem::remove_all(folder_.file("logs"));
        std::filesystem::create_directories(folder_.file("logs"));
        WriteFileBytes(victim, "root's secret\r\n");
        std::filesystem::create_symlink(victim, at);
        TLinkRun run(nullptr, "");
        WriteRunLog({"이번 실행"});
        ASSERT_TRUE(run.LoadRunLog());
        run.AppendDailyLog();
        // The linked file keeps its content, and the link itself is neither removed nor replaced.
        EXPECT_EQ(ReadFileBytes(victim), "root's secret\r\n");
        EXPECT_TRUE(std::filesystem::is_symlink(at));
        // If a real day file was written instead, it must not hold anything read through the link.
        if (FileExists(daily) && !std::filesystem::is_symlink(daily)) {
            EXPECT_EQ(ReadFileBytes(daily).find("secret"), std::string::npos);
        }
    }
}

TEST_F(DailyLogTest, AMissingOrUnreadableRunLogKeepsTheLastLines) {
    TLinkRun run(nullptr, "");
    WriteRunLog({"첫 번째"});
    ASSERT_TRUE(run.LoadRunLog());
    std::filesystem::remove(RunLogFileName());
    // A folder at the run log's path makes loading fail without clearing what the previous load
    // held.
    std::filesystem::create_directory(RunLogFileName()); // a folder where the file should be
    EXPECT_FALSE(run.LoadRunLog());
    // RunLines stays non-null and still returns the last lines that loaded successfully.
    ASSERT_TRUE(run.RunLines());
    EXPECT_EQ(*run.RunLines(), std::vector<std::string>{"첫 번째"});
}

} // namespace
