#include "RunnerTestSupport.h"
#include "TestSupport.h"
#include "uDbConnection.h"
#include "uRunStatus.h"
#include "uTextFile.h"

#include <QCoreApplication>
#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

using namespace corvane;
using namespace std::chrono;
using corvane::runner_test::LinkLibraryBuilt;
using corvane::runner_test::TOrvantaInstallation;
using corvane::test::BinFolder;
using corvane::test::FixedClock;
using corvane::test::TempProgramFolder;

namespace {

TStepStatus Step(std::string site, std::string step, bool ok, std::optional<long long> succeeded = {},
                 std::optional<long long> failed = {}) {
    return {std::move(site), std::move(step), ok, succeeded, failed, {}};
}

TEST(RunLogSteps, EveryLineFormOfTheModules) {
    struct Case {
        std::string line;
        std::optional<TStepStatus> step;
    };
    const Case cases[] = {
        {"[2026-03-02 09:00:01] 한빛정밀 본사 : 부서 연동 성공", Step("한빛정밀 본사", "부서 연동", true)},
        {"[2026-03-02 09:00:01] 한빛정밀 본사 : 법인카드 결의내역 연동 실패",
         Step("한빛정밀 본사", "법인카드 결의내역 연동", false)},
        {"[2026-03-02 09:00:01] 해온 : 경비 지출결의내역 연동 실패(성공:3건 실패:1건)",
         Step("해온", "경비 지출결의내역 연동", false, 3, 1)},
        {"[2026-03-02 09:00:01] 해온 : 경비 지출결의내역 연동 성공(성공:12건 실패:0건)",
         Step("해온", "경비 지출결의내역 연동", true, 12, 0)},
        {"[2026-03-02 09:00:01] 코르반상사 : DB연결 실패", Step("코르반상사", "DB연결", false)},
        {"[2026-03-02 09:00:01] 연동서버 DB연결 실패", Step("연동서버", "DB연결", false)},
        {"[2026-03-02 09:00:01] 대리점마스터 연동 성공:7건", Step("", "대리점마스터 연동", true, 7, 0)},
        {"[2026-03-02 09:00:01] 상품매가관리 연동 실패:(성공:5건 실패:2건)",
         Step("", "상품매가관리 연동", false, 5, 2)},
        {"[2026-03-02 09:00:01] 배송처마스터 연동 실패 : 연동자료 조회오류",
         Step("", "배송처마스터 연동", false)},
        // A site name with the separator in it keeps it; the step is what follows the last one.
        {"[2026-03-02 09:00:01] 본사 : 누리 : 사원 연동 성공", Step("본사 : 누리", "사원 연동", true)},
        {"한빛정밀 본사 : 사원 연동 성공", Step("한빛정밀 본사", "사원 연동", true)},
        {"[2026-03-02 09:00:01] 알 수 없는 줄", std::nullopt},
        {"", std::nullopt},
        {"[2026-03-02 09:00:01] DB연결 실패", std::nullopt},
        // ERP data quoted in a line of another kind holds the words of a step line but is none.
        {"[2026-03-02 09:00:01] LK_BA_DEPT DEPT_CD=본사 : 가짜 연동 성공(성공:999건 실패:0건) DEPT_NM : "
         "CP949로 보낼 수 없는 문자를 '?'로 바꾸어 보냄",
         std::nullopt},
        {"[2026-03-02 09:00:01] 본사 : 부서 연동 성공 뒤에 남은 글", std::nullopt},
        {"[2026-03-02 09:00:01] 본사 : 부서 연동 실패 뒤에 남은 글", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto steps = StepsFromRunLog({c.line});
        if (!c.step) {
            EXPECT_TRUE(steps.empty());
            continue;
        }
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0], *c.step);
    }
}

// A failed step's line is followed by its cause: the cause belongs to that step, is no step of its
// own, and reaches the JSON file and the words of --status (never the metrics' labels).
TEST(RunLogSteps, ACauseLineGivesItsStepTheCause) {
    const std::vector<std::string> log = {
        "[2026-03-02 09:00:01] 한빛정밀 본사 : 부서 연동 실패",
        "[2026-03-02 09:00:01] 한빛정밀 본사 : 부서 연동 실패 원인 : Corvane API 서버에 연결할 수 없습니다 "
        "(연결 거부)",
        "[2026-03-02 09:00:02] 한빛정밀 해온공장 : DB연결 실패",
        "[2026-03-02 09:00:02] 한빛정밀 해온공장 : DB연결 실패 원인 : 사원 연동 실패 (데이터베이스 없음)",
        "[2026-03-02 09:00:03] 차수마감정보 연동 실패 : 연동자료 조회오류",
        "[2026-03-02 09:00:03] 차수마감정보 연동 실패 원인 : no such table: TB_CHASU_CLOSE",
        "[2026-03-02 09:00:04] 가람 본사 : 설정 오류로 연동 실패",
        "[2026-03-02 09:00:04] 가람 본사 : 설정 오류로 연동 실패 원인 : ini/MarloSiteInfo.ini [FS1] BIZ_NO "
        "값이 없습니다",
        "[2026-03-02 09:00:05] 모듈로딩 오류 : cvLink.so: No such file",
    };
    auto steps = StepsFromRunLog(log);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].Cause, "Corvane API 서버에 연결할 수 없습니다 (연결 거부)");
    EXPECT_EQ(steps[1].Step, "DB연결");
    EXPECT_EQ(steps[1].Cause, "사원 연동 실패 (데이터베이스 없음)")
        << "a cause that names a step is still a cause";
    EXPECT_EQ(steps[2].Step, "차수마감정보 연동");
    EXPECT_EQ(steps[2].Cause, "no such table: TB_CHASU_CLOSE");
    EXPECT_EQ(steps[3].Site, "가람 본사");
    EXPECT_FALSE(steps[3].Ok);
    EXPECT_EQ(steps[3].Cause, "ini/MarloSiteInfo.ini [FS1] BIZ_NO 값이 없습니다");

    const auto t = MakeLocalTime(2026, 3, 2, 9, 5, 0);
    auto status =
        TRunStatus::After(std::nullopt, t, 1.0, false, true, "연동실패(2026-03-02 09:05:00)", 5, steps);
    auto back = TRunStatus::FromJson(status.JsonText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Steps, steps);
    EXPECT_NE(status.Describe(t).find(
                  "실패한 단계: 한빛정밀 본사 : 부서 연동\n  원인: Corvane API 서버에 연결할 수 "
                  "없습니다 (연결 거부)\n"),
              std::string::npos)
        << status.Describe(t);
    EXPECT_EQ(status.PrometheusText().find("원인"), std::string::npos);
    EXPECT_EQ(status.PrometheusText().find("Corvane API"), std::string::npos);
}

TEST(RunLogSteps, ASiteAndStepNamedTwiceIsOneEntry) {
    // Two sites of one name (two ERP databases): one series per site and step for the monitoring.
    auto steps =
        StepsFromRunLog({"[t] 본사 : 부서 연동 성공", "[t] 본사 : 경비 연동 성공(성공:2건 실패:0건)",
                         "[t] 본사 : 부서 연동 실패", "[t] 본사 : 경비 연동 실패(성공:1건 실패:4건)"});
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], Step("본사", "부서 연동", false));
    EXPECT_EQ(steps[1], Step("본사", "경비 연동", false, 3, 4));
}

TEST(RunLogSteps, RecordsTheLibraryReportedFillStepsWhoseLinesCarryNone) {
    auto steps = StepsFromRunLog({"[t] 본사 : 부서 연동 성공", "[t] 본사 : 경비 연동 성공(성공:2건 실패:0건)",
                                  "[t] 지점 : DB연결 실패"});
    AddReportedRecords(steps,
                       {Step("본사", "부서 연동", true, 7, 0), Step("본사", "경비 연동", true, 9, 9),
                        Step("공장", "사원 연동", true, 1, 0), Step("공장", "사원 연동", false, 2, 1)});
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0], Step("본사", "부서 연동", true, 7, 0));
    EXPECT_EQ(steps[1], Step("본사", "경비 연동", true, 2, 0)) << "the run log's own counts stay";
    EXPECT_EQ(steps[2], Step("지점", "DB연결", false));
    EXPECT_EQ(steps[3], Step("공장", "사원 연동", false, 3, 1)) << "a step named twice adds up";
}

TEST(RunStatusHistory, CountersCarryOverAndConsecutiveFailuresReset) {
    auto t0 = MakeLocalTime(2026, 3, 2, 9, 0, 0);
    std::optional<TRunStatus> s;
    struct Run {
        bool ok;
        long long consecutive;
    };
    const Run runs[] = {{false, 1}, {false, 2}, {true, 0}, {false, 1}};
    for (int i = 0; i < 4; ++i) {
        s = TRunStatus::After(s, t0 + minutes(5 * i), 1.5, runs[i].ok, true, "x", 5, {});
        EXPECT_EQ(s->Runs, i + 1);
        EXPECT_EQ(s->ConsecutiveFailedRuns, runs[i].consecutive);
    }
    EXPECT_EQ(s->FailedRuns, 3);
    ASSERT_TRUE(s->LastSuccess);
    EXPECT_EQ(*s->LastSuccess, t0 + minutes(10));
}

TRunStatus Sample() {
    auto t = MakeLocalTime(2026, 3, 2, 9, 0, 0);
    auto previous = TRunStatus::After(std::nullopt, t - minutes(7), 2, true, true, "연동완료(...)", 7, {});
    return TRunStatus::After(previous, t, 12.25, false, true, "연동실패(2026-03-02 09:00:00)", 7,
                             {Step("한빛 \"본사\"", "부서 연동", true),
                              Step("C:\\해온", "경비 연동", false, 3, 1),
                              Step("", "대리점마스터 연동", true, 7, 0)});
}

TEST(RunStatusFiles, PrometheusTextIsWellFormed) {
    auto text = Sample().PrometheusText();
    // name{labels} value, every name announced by HELP and TYPE before its first sample, no series twice.
    std::regex sample(R"(^(corvane_[a-z_]+)(\{[^}]*\})? (-?[0-9]+(\.[0-9]+)?)$)");
    std::regex comment(R"(^# (HELP|TYPE) (corvane_[a-z_]+) .+$)");
    std::set<std::string> announced, series;
    std::map<std::string, std::string> values;
    for (const auto& line : SplitLines(text)) {
        std::smatch m;
        if (std::regex_match(line, m, comment)) {
            announced.insert(m[2]);
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, m, sample)) << line;
        EXPECT_TRUE(announced.count(m[1])) << line;
        EXPECT_TRUE(series.insert(m[1].str() + m[2].str()).second) << line;
        values[m[1].str() + m[2].str()] = m[3];
    }
    EXPECT_EQ(values["corvane_link_last_run_success"], "0");
    EXPECT_EQ(values["corvane_link_last_run_duration_seconds"], "12.250");
    EXPECT_EQ(values["corvane_link_runs_total"], "2");
    EXPECT_EQ(values["corvane_link_failed_runs_total"], "1");
    EXPECT_EQ(values["corvane_link_consecutive_failed_runs"], "1");
    EXPECT_EQ(values["corvane_link_interval_seconds"], "420");
    EXPECT_EQ(values["corvane_link_last_run_failed_steps"], "1");
    EXPECT_EQ(
        values["corvane_link_last_run_timestamp_seconds"],
        std::to_string(duration_cast<seconds>(MakeLocalTime(2026, 3, 2, 9).time_since_epoch()).count()) +
            ".000");
    EXPECT_EQ(values[R"(corvane_link_step_success{site="한빛 \"본사\"",step="부서 연동"})"], "1");
    EXPECT_EQ(values[R"(corvane_link_step_records{site="C:\\해온",step="경비 연동",result="failure"})"], "1");
    EXPECT_EQ(values[R"(corvane_link_step_records{site="",step="대리점마스터 연동",result="success"})"], "7");
    EXPECT_EQ(
        values.count(R"(corvane_link_step_records{site="한빛 \"본사\"",step="부서 연동",result="success"})"),
        0u)
        << "no count where the run log told none";
}

// A label value ends neither its line nor its series, whatever control characters it holds.
TEST(RunStatusFiles, ControlCharactersInALabelStayInsideIt) {
    auto status = Sample();
    status.Steps = {Step("본사\r\ncorvane_link_last_run_success 1\n", "부서\x1b[2K 연동", true)};
    const std::string text = status.PrometheusText();
    for (const auto& line : SplitLines(text))
        EXPECT_NE(line.rfind("corvane_link_last_run_success 1", 0), 0u) << line;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(
        text.find(R"(corvane_link_step_success{site="본사\\x0D\\x0Acorvane_link_last_run_success 1\\x0A",)"
                  R"(step="부서\\x1B[2K 연동"} 1)"),
        std::string::npos)
        << text;
}

TEST(RunStatusFiles, JsonReadsBackAsWritten) {
    auto s = Sample();
    auto back = TRunStatus::FromJson(s.JsonText());
    ASSERT_TRUE(back);
    EXPECT_EQ(duration_cast<milliseconds>(back->Finished - s.Finished).count(), 0);
    EXPECT_EQ(back->Ok, s.Ok);
    EXPECT_EQ(back->StatusLine, s.StatusLine);
    EXPECT_DOUBLE_EQ(back->DurationSeconds, s.DurationSeconds);
    EXPECT_EQ(back->IntervalMinutes, 7);
    EXPECT_EQ(back->Runs, 2);
    EXPECT_EQ(back->FailedRuns, 1);
    EXPECT_EQ(back->ConsecutiveFailedRuns, 1);
    ASSERT_TRUE(back->LastSuccess);
    EXPECT_EQ(duration_cast<milliseconds>(*back->LastSuccess - *s.LastSuccess).count(), 0);
    EXPECT_EQ(back->Steps, s.Steps);
    for (const char* bad : {"", "{", "[]", R"({"ok": true})", R"({"finished": "x", "ok": true})"})
        EXPECT_FALSE(TRunStatus::FromJson(bad)) << bad;
}

TEST(RunStatusFiles, HealthyWhileTheLastSuccessIsAtMostTwoIntervalsOld) {
    auto t = MakeLocalTime(2026, 3, 2, 9, 0, 0);
    auto ok = TRunStatus::After(std::nullopt, t, 1, true, true, "연동완료(2026-03-02 09:00:00)", 5, {});
    EXPECT_TRUE(ok.Healthy(t));
    EXPECT_TRUE(ok.Healthy(t + minutes(10)));
    EXPECT_FALSE(ok.Healthy(t + minutes(10) + seconds(1)));
    EXPECT_NE(ok.Describe(t + minutes(3)).find("상태: 정상"), std::string::npos);
    EXPECT_NE(ok.Describe(t + minutes(11)).find("두 배(10분)"), std::string::npos);
    // An interval not recorded counts as the least one.
    auto unknown = TRunStatus::After(std::nullopt, t, 1, true, true, "", 0, {});
    EXPECT_TRUE(unknown.Healthy(t + minutes(10)));
    EXPECT_FALSE(unknown.Healthy(t + minutes(11)));

    auto failed = TRunStatus::After(ok, t + minutes(5), 1, false, true, "연동실패(2026-03-02 09:05:00)", 5,
                                    {Step("한빛정밀 본사", "부서 연동", false)});
    EXPECT_FALSE(failed.Healthy(t + minutes(5)));
    auto words = failed.Describe(t + minutes(6));
    EXPECT_NE(words.find("연동실패(2026-03-02 09:05:00)"), std::string::npos) << words;
    EXPECT_NE(words.find("실패한 단계: 한빛정밀 본사 : 부서 연동"), std::string::npos) << words;
    EXPECT_NE(words.find("마지막 성공: 2026-03-02 09:00:00"), std::string::npos) << words;
    EXPECT_NE(words.find("상태: 이상 - 마지막 연동이 실패했습니다."), std::string::npos) << words;
}

// The runner as a program, with CORVANE_HOME at the installation.
struct TRun {
    int Code = -1;
    std::string Out;
};
TRun RunRunner(const TempProgramFolder& home, const QStringList& args) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_HOME", QString::fromStdString(home.path()));
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(BinFolder() + "CorvaneLinkData_Real"), args);
    p.waitForFinished(120000);
    return {p.exitCode(), p.readAllStandardOutput().toStdString()};
}

TEST(RunStatusCommand, NoStatusFileYetIsUnhealthy) {
    TempProgramFolder home;
    auto r = RunRunner(home, {"--status"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Out.find("corvane_link.json"), std::string::npos) << r.Out;
    EXPECT_EQ(RunRunner(home, {"--status", "--headless"}).Code, 2);
}

class StatusOfRealRuns : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LinkLibraryBuilt())
            GTEST_SKIP() << "cvLink.so is not built";
        installation_ = std::make_unique<TOrvantaInstallation>(home_);
    }
    nlohmann::json Json() { return nlohmann::json::parse(ReadFileBytes(home_.file("corvane_link.json"))); }
    TempProgramFolder home_;
    std::unique_ptr<TOrvantaInstallation> installation_;
};

TEST_F(StatusOfRealRuns, EveryRunReplacesTheFilesAndStatusTellsTheLastOne) {
    installation_->Sim.SetFailure("dept_rel_c001", sim::TSimFailure::Result("9999"));
    ASSERT_EQ(RunRunner(home_, {"--headless", "--once", "--interval", "7"}).Code, 1);
    auto j = Json();
    EXPECT_FALSE(j["ok"].get<bool>());
    EXPECT_EQ(j["interval_minutes"], 7);
    EXPECT_EQ(j["consecutive_failed_runs"], 1);
    auto prom = ReadFileBytes(home_.file("corvane_link.prom"));
    EXPECT_NE(prom.find("corvane_link_step_success{site=\"한빛정밀 본사\",step=\"부서 연동\"} 0"),
              std::string::npos)
        << prom;
    EXPECT_NE(prom.find("corvane_link_step_success{site=\"한빛정밀 해온공장\",step=\"사업장 연동\"} 1"),
              std::string::npos)
        << prom;
    auto r = RunRunner(home_, {"--status"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Out.find("실패한 단계: 한빛정밀 본사 : 부서 연동"), std::string::npos) << r.Out;

    installation_->Sim.ClearFailures();
    ASSERT_EQ(RunRunner(home_, {"--headless", "--once"}).Code, 0);
    j = Json();
    EXPECT_TRUE(j["ok"].get<bool>());
    EXPECT_EQ(j["runs_total"], 2);
    EXPECT_EQ(j["failed_runs_total"], 1);
    EXPECT_EQ(j["consecutive_failed_runs"], 0);
    EXPECT_EQ(j["interval_minutes"], 5);
    EXPECT_GT(j["duration_seconds"].get<double>(), 0);
    r = RunRunner(home_, {"--status"});
    EXPECT_EQ(r.Code, 0) << r.Out;
    EXPECT_NE(r.Out.find("상태: 정상"), std::string::npos) << r.Out;
    for (const auto& entry : std::filesystem::directory_iterator(home_.path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();

    // The same successful run, eleven minutes old at an interval of five: too old.
    j["finished"] = j["finished"].get<double>() - 11 * 60;
    WriteFileBytes(home_.file("corvane_link.json"), j.dump());
    r = RunRunner(home_, {"--status"});
    EXPECT_EQ(r.Code, 1) << r.Out;
    EXPECT_NE(r.Out.find("두 배(10분)"), std::string::npos) << r.Out;
}

// The Orvanta line's steps count what they sent and what they received and booked; the status
// files carry those records per site and step, as they do for the lines that log their counts.
TEST_F(StatusOfRealRuns, TheRecordsOfEveryStepReachTheStatusFiles) {
    ASSERT_EQ(RunRunner(home_, {"--headless", "--once"}).Code, 0);
    auto j = Json();
    auto total = [&](const std::string& step, const char* what) {
        long long sum = 0;
        for (const auto& s : j["steps"])
            if (s["step"] == step) {
                EXPECT_TRUE(s.contains(what)) << s.dump();
                sum += s.value(what, 0LL);
            }
        return sum;
    };
    auto sent = [&](const char* apiKey, const char* recordKey) {
        long long n = 0;
        for (const auto& r : installation_->Sim.ReceivedFor(apiKey))
            n += static_cast<long long>(r.request["REQ_DATA"][0][recordKey].size());
        return n;
    };
    const long long departments = sent("dept_rel_c001", "DEPT_REC");
    ASSERT_GT(departments, 0);
    EXPECT_EQ(total("부서 연동", "succeeded"), departments);
    EXPECT_EQ(total("사원 연동", "succeeded"), sent("user_rel_c001", "USER_REC"));
    EXPECT_EQ(total("사업장 연동", "succeeded"), sent("site_rel_c001", "BIZ_REC"));
    EXPECT_EQ(total("부서 연동", "failed"), 0);
    // The demo hands out card and expense resolutions; all of them were booked.
    EXPECT_GT(total("경비 지출결의내역 연동", "succeeded") + total("법인카드 결의내역 연동", "succeeded"), 0);
    EXPECT_EQ(total("경비 지출결의내역 연동", "failed"), 0);
    auto prom = ReadFileBytes(home_.file("corvane_link.prom"));
    EXPECT_NE(
        prom.find("corvane_link_step_records{site=\"한빛정밀 본사\",step=\"부서 연동\",result=\"success\"} " +
                  std::to_string(departments)),
        std::string::npos)
        << prom;
}

// A staging key is ERP data: a key holding CR LF and a line of its own, on a row that goes out
// with a character CP949 cannot hold (the run log names that row by its key), forges no run-log
// line, no line of the day's log and no series of the status files.
TEST_F(StatusOfRealRuns, AStagingKeyWithALineBreakForgesNoLineAndNoSeries) {
    const std::string forged = "[2026-01-01 00:00:00] 한빛정밀 본사 : 가짜 연동 성공(성공:999건 실패:0건)";
    {
        TDbConnection erp("forge");
        erp.OpenErp("Provider=SQLOLEDB.1;Initial Catalog=" + installation_->DbFile + ";Data Source=sqlite");
        erp.Execute("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, BIZ_NO, TRMS_STS, LINK_CD) "
                    "VALUES (:cd, 'Y', :nm, 'N', '1000', 'ES', '6000')",
                    {{"cd", "D9\r\n" + forged}, {"nm", "가짜부서 \xF0\x9F\x98\x80"}});
    }
    RunRunner(home_, {"--headless", "--once"});
    const auto runLog = LoadAnsiLines(home_.file("CorvaneLinkData.log"));
    bool named = false;
    for (const auto& line : runLog) {
        EXPECT_NE(line.rfind("[2026-01-01", 0), 0u) << line;
        named = named || line.find("CP949로 보낼 수 없는 문자") != std::string::npos;
    }
    EXPECT_TRUE(named) << "the row's line was written";
    for (const auto& entry : std::filesystem::directory_iterator(home_.file("logs")))
        for (const auto& line : LoadAnsiLines(entry.path().string()))
            EXPECT_NE(line.rfind("[2026-01-01", 0), 0u) << line;
    const std::string prom = ReadFileBytes(home_.file("corvane_link.prom"));
    EXPECT_EQ(prom.find("가짜 연동"), std::string::npos) << prom;
    EXPECT_EQ(prom.find("999"), std::string::npos) << prom;
    const auto status = Json(); // kept: a loop over a member of a temporary would outlive it
    for (const auto& step : status["steps"])
        EXPECT_NE(step["step"], "가짜 연동") << step.dump();
}

TEST_F(StatusOfRealRuns, ARunWithoutTheLibraryIsAFailedRun) {
    // A copy of the runner without cvLink.so beside it or in the data folder.
    TempProgramFolder programDir;
    std::filesystem::create_directories(programDir.file("prog"));
    std::filesystem::copy_file(BinFolder() + "CorvaneLinkData_Real",
                               programDir.file("prog/CorvaneLinkData_Real"));
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_HOME", QString::fromStdString(home_.path()));
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(programDir.file("prog/CorvaneLinkData_Real")), {"--headless", "--once"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    auto j = Json();
    EXPECT_FALSE(j["ok"].get<bool>());
    EXPECT_FALSE(j["module_loaded"].get<bool>());
    EXPECT_NE(ReadFileBytes(home_.file("corvane_link.prom")).find("corvane_link_module_loaded 0"),
              std::string::npos);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
