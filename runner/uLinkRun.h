#pragma once

// What one link run of the runner does, apart from its window: the link kinds and their date rules,
// the call into the library, the status texts, and the run log and daily logs. The window and the
// headless mode share it, so both run links by the same rules and keep the same logs.

#include "IICorvane_Link.h"
#include "uLinkKinds.h"
#include "uRunStatus.h"
#include "uRunnerPlatform.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

inline constexpr int kMaxLinkDays = 30;
inline constexpr int kMinIntervalMinutes = 5;

// The texts of the status line.
inline constexpr const char* kStatusWaiting = "연동대기";
inline constexpr const char* kStatusRunning = "연동중....";
inline constexpr const char* kStatusDone = "연동완료(";
inline constexpr const char* kStatusFailed = "연동실패(";
inline constexpr const char* kStatusNotLoaded = "모듈로딩 오류(";
inline constexpr const char* kStatusBatchDone = "일괄연동완료(";
inline constexpr const char* kStatusBatchFailed = "일괄연동실패(";

inline constexpr const char* kMaxPeriodMessage = "최대연동기간은 30일입니다.";
inline constexpr const char* kAlreadyRunningMessage = "이미 실행중입니다. 실행중인 프로그램을 이용하세요!!";
inline constexpr const char* kNoProjectKindMessage = "경로에 저장값이 없습니다.";

// A calendar date without time of day.
using TLinkDate = std::chrono::year_month_day;

// The local date of a point in time (corvane::Now() for today).
TLinkDate LocalDate(std::chrono::system_clock::time_point tp);
// "yyyy-MM-dd", the display text of the date fields (the system's short date format).
std::string DateDisplayText(TLinkDate date);

// Prefix + "yyyy-MM-dd HH:mm:ss" of now + ")".
std::string StatusText(const char* prefix);
// The status line while a step runs: "연동중.... 누리본사 : 사원" for the step "사원 연동" of the site
// "누리본사"; a step of no site shows the step alone.
std::string ProgressStatusText(const std::string& site, const std::string& step);
// "연동간격은 최소한 5분 이상이어야 합니다."
std::string MinIntervalMessage();

// Only the default link kind offers the batch registration.
bool IsDefaultKind(const std::string& linkKind);
// "Corvane", "PELLOMY", "QUELDA" or "Fenwold": the name in the window title and the tray tip.
std::string KindCaptionFor(const std::string& linkKind);

// The period check of every link run: more than 30 days between start and end is refused.
bool PeriodTooLong(TLinkDate start, TLinkDate end);

// The two date texts handed to the library. The whole period is two empty texts, except for the
// expense-service kinds, which get today minus 30 days and today as "YYYYMMDD".
struct TLinkDates {
    std::string From, To;
};
TLinkDates LinkDatesFor(const std::string& linkKind, bool wholePeriod, const std::string& startText,
                        const std::string& endText);

// Why the link library could not be loaded, after TModuleFactory::LoadModule failed: the
// library file and the system's reason, or the settings fault that kept the link component from
// being created (a damaged ProjectKind.ini), or the loader's own reason.
std::string ModuleLoadCause(const std::string& libName = kLinkLibraryFile);

// Failure lines of a run log for the journal: every line that is not a step's success.
std::vector<std::string> FailureLinesOf(const std::vector<std::string>& runLogLines);

class TLinkRun {
public:
    // link may be null (library not loaded): every run then only reports the loading error.
    TLinkRun(ICorvane_Link* link, std::string linkKind) : linkKind_(std::move(linkKind)) { SetLink(link); }

    const std::string& LinkKind() const { return linkKind_; }
    void SetLinkKind(std::string kind) { linkKind_ = std::move(kind); }
    // Also asks the library for its progress reports; a library without them runs all the same.
    void SetLink(ICorvane_Link* link);
    // Called with the site and step whenever a step of a run begins (the window's status line).
    using TStepListener = std::function<void(const std::string& site, const std::string& step)>;
    void SetStepListener(TStepListener listener) { stepListener_ = std::move(listener); }
    bool Loaded() const { return link_ != nullptr; }
    // The minutes between runs, recorded in the status files for the monitoring's age check.
    void SetIntervalMinutes(int minutes) { intervalMinutes_ = minutes; }

    struct TOutcome {
        std::string Status;        // the status line after the run
        bool Ok = false;           // the library reported success
        bool RunLogLoaded = false; // RunLines now holds the run log to show
    };
    // Calls CorvaneLink, loads the run log and puts it in front of the day's log. Without a loaded
    // library only the loading error is reported. Either way the status files are replaced.
    TOutcome Run(const TLinkDates& dates, bool devMode);
    // A run that could not call the library: the loading error, also in the status files. With a
    // cause (SetLoadCause) the run log gets one line "모듈로딩 오류 : " + cause, which is shown (the
    // day's log stays the library's runs).
    TOutcome RunWithoutLibrary();
    // A run whose process died from a signal before it could report: a failed run in the status
    // files, with seconds as its duration. The run log is whatever the run left.
    TOutcome RunKilled(double seconds);
    // Why the library could not be loaded (ModuleLoadCause()).
    void SetLoadCause(std::string cause) { loadCause_ = std::move(cause); }
    // Calls CorvaneBatchLink; it keeps no logs.
    TOutcome RunBatch(const TLinkDates& dates, bool devMode);

    // Loads "CorvaneLinkData.log" beside the runner into RunLines; false when it is missing or unreadable.
    bool LoadRunLog();
    // Puts RunLines in front of today's file under "logs" (newest run on top). Nothing when no run
    // log was ever loaded; errors are traced and leave the daily file as it was.
    void AppendDailyLog();

    // Lines of the last run log loaded; absent until a run log was loaded once.
    const std::optional<std::vector<std::string>>& RunLines() const { return runLines_; }

    static std::string DailyLogFileName(std::chrono::system_clock::time_point day);

private:
    static void CORVANE_STDCALL OnProgress(void* context, const TLinkProgressEvent* event);
    void Progress(const TLinkProgressEvent& event);

    ICorvane_Link* link_ = nullptr;
    ICorvane_LinkProgress* progress_ = nullptr;
    TStepListener stepListener_;
    // The steps the library reported as ended during the current run, with their records.
    std::vector<TStepStatus> reportedSteps_;
    std::string linkKind_;
    int intervalMinutes_ = kMinIntervalMinutes;
    std::string loadCause_;
    std::optional<std::vector<std::string>> runLines_;
};

} // namespace corvane
