#include "uLinkRun.h"

#include "WizardVar.h"
#include "uAppPath.h"
#include "uClock.h"
#include "uModuleFactory.h"
#include "uRunStatus.h"
#include "uRunnerPlatform.h"
#include "uSafeText.h"
#include "uSettingsCatalog.h"
#include "uTextFile.h"

#include <cstdio>
#include <filesystem>

namespace corvane {
namespace {

// Identifies the run log file as it is on disk, to see whether a run rewrote it.
struct TFileStamp {
    bool Exists = false;
    std::filesystem::file_time_type Time{};
    std::uintmax_t Size = 0;
    bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const std::string& fileName) {
    TFileStamp stamp;
    std::error_code ec;
    auto time = std::filesystem::last_write_time(fileName, ec);
    if (ec)
        return stamp;
    auto size = std::filesystem::file_size(fileName, ec);
    if (ec)
        return stamp;
    stamp.Exists = true;
    stamp.Time = time;
    stamp.Size = size;
    return stamp;
}

} // namespace

TLinkDate LocalDate(std::chrono::system_clock::time_point tp) {
    std::string digits = DateText8(tp);
    int y = std::stoi(digits.substr(0, 4));
    unsigned m = static_cast<unsigned>(std::stoi(digits.substr(4, 2)));
    unsigned d = static_cast<unsigned>(std::stoi(digits.substr(6, 2)));
    return TLinkDate{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

std::string DateDisplayText(TLinkDate date) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

std::string StatusText(const char* prefix) {
    auto now = Now();
    return std::string(prefix) + ShortDateText(now) + " " + LongTimeText(now) + ")";
}

std::string ProgressStatusText(const std::string& site, const std::string& step) {
    constexpr std::string_view kStepSuffix = " 연동";
    std::string_view name = step;
    if (name.size() > kStepSuffix.size() && name.ends_with(kStepSuffix))
        name.remove_suffix(kStepSuffix.size());
    std::string text = std::string(kStatusRunning) + " ";
    if (!site.empty())
        text += site + " : ";
    return text + std::string(name);
}

std::string MinIntervalMessage() {
    return "연동간격은 최소한 " + std::to_string(kMinIntervalMinutes) + "분 이상이어야 합니다.";
}

bool IsDefaultKind(const std::string& linkKind) {
    return !IsPellomyKind(linkKind) && linkKind != kFenwoldLink;
}

std::string KindCaptionFor(const std::string& linkKind) {
    if (linkKind == kPellomyLink)
        return "PELLOMY";
    if (linkKind == kQueldaLink)
        return "QUELDA";
    if (linkKind == kFenwoldLink)
        return "Fenwold";
    return "Corvane";
}

bool PeriodTooLong(TLinkDate start, TLinkDate end) {
    auto days = (std::chrono::sys_days(end) - std::chrono::sys_days(start)).count();
    return days > kMaxLinkDays;
}

TLinkDates LinkDatesFor(const std::string& linkKind, bool wholePeriod, const std::string& startText,
                        const std::string& endText) {
    if (!wholePeriod)
        return {startText, endText};
    if (IsPellomyKind(linkKind)) {
        auto now = Now();
        return {DateText8(now - std::chrono::days(kMaxLinkDays)), DateText8(now)};
    }
    return {};
}

void TLinkRun::SetLink(ICorvane_Link* link) {
    link_ = link;
    progress_ = nullptr;
    void* progress = nullptr;
    if (link && link->QueryInterface(IID_ICorvane_LinkProgress, &progress) == S_OK_ && progress)
        progress_ = static_cast<ICorvane_LinkProgress*>(progress);
}

void CORVANE_STDCALL TLinkRun::OnProgress(void* context, const TLinkProgressEvent* event) {
    // Called from inside the library: nothing may be raised across.
    try {
        if (context && event)
            static_cast<TLinkRun*>(context)->Progress(*event);
    } catch (const std::exception& e) {
        TraceLog(e.what());
    } catch (...) {
    }
}

void TLinkRun::Progress(const TLinkProgressEvent& event) {
    const std::string site = event.Site ? event.Site : "";
    const std::string step = event.Step ? event.Step : "";
    if (event.Kind == TLinkProgressEvent::StepStarted) {
        if (stepListener_)
            stepListener_(site, step);
        return;
    }
    if (event.Kind != TLinkProgressEvent::StepEnded)
        return;
    TStepStatus ended{site, step, event.Ok != 0, std::nullopt, std::nullopt, {}};
    if (event.Succeeded >= 0)
        ended.Succeeded = event.Succeeded;
    if (event.Failed >= 0)
        ended.Failed = event.Failed;
    reportedSteps_.push_back(std::move(ended));
}

std::string ModuleLoadCause(const std::string& libName) {
    const std::string& reason = TModuleFactory::LastLoadError();
    // The component reads the installation kind when it is created; a kind file it cannot read
    // keeps it from being made, and says more than the loader can.
    try {
        if (ProjectKindFileExists())
            ReadProjectKind();
    } catch (const std::exception& e) {
        return e.what();
    }
    if (reason.empty())
        return std::string();
    return libName + ": " + reason;
}

std::vector<std::string> FailureLinesOf(const std::vector<std::string>& runLogLines) {
    std::vector<std::string> failures;
    for (const auto& line : runLogLines) {
        auto steps = StepsFromRunLog({line});
        if (steps.size() == 1 && steps.front().Ok)
            continue;
        failures.push_back(line);
    }
    return failures;
}

TLinkRun::TOutcome TLinkRun::RunWithoutLibrary() {
    TOutcome outcome;
    outcome.Status = StatusText(kStatusNotLoaded);
    if (!loadCause_.empty()) {
        // The status line keeps its text; the run log says why, where the administrator looks.
        RunLogBuffer.reset();
        AddRunLog(std::string("모듈로딩 오류 : ") + loadCause_);
        SaveRunLog();
        RunLogBuffer.reset();
        // Shown, but kept out of the day's log, which holds the runs of the library.
        outcome.RunLogLoaded = LoadRunLog();
    }
    auto status =
        TRunStatus::After(ReadRunStatus(), Now(), 0, false, false, outcome.Status, intervalMinutes_, {});
    status.Cause = loadCause_;
    WriteRunStatus(status);
    return outcome;
}

TLinkRun::TOutcome TLinkRun::Run(const TLinkDates& dates, bool devMode) {
    if (!link_)
        return RunWithoutLibrary();
    TOutcome outcome;
    // A run in which no module wrote a line leaves the previous run's file behind; that file is
    // shown again but must not go into the day's log a second time.
    auto before = StampOf(RunLogFileName());
    auto started = std::chrono::steady_clock::now();
    reportedSteps_.clear();
    if (progress_)
        progress_->SetLinkProgress(&TLinkRun::OnProgress, this);
    outcome.Ok = link_->CorvaneLink(dates.From.c_str(), dates.To.c_str(), devMode);
    if (progress_)
        progress_->SetLinkProgress(nullptr, nullptr);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!outcome.Ok) {
        TraceLog("연동실패");
        outcome.Status = StatusText(kStatusFailed);
    } else {
        outcome.Status = StatusText(kStatusDone);
    }
    auto after = StampOf(RunLogFileName());
    outcome.RunLogLoaded = LoadRunLog();
    const bool newRunLog = outcome.RunLogLoaded && after.Exists && !(after == before);
    if (newRunLog)
        AppendDailyLog();
    auto steps = newRunLog ? StepsFromRunLog(*runLines_) : std::vector<TStepStatus>{};
    AddReportedRecords(steps, reportedSteps_);
    reportedSteps_.clear();
    WriteRunStatus(TRunStatus::After(ReadRunStatus(), Now(), seconds, outcome.Ok, true, outcome.Status,
                                     intervalMinutes_, std::move(steps)));
    return outcome;
}

TLinkRun::TOutcome TLinkRun::RunKilled(double seconds) {
    TOutcome outcome;
    outcome.Status = StatusText(kStatusFailed);
    WriteRunStatus(TRunStatus::After(ReadRunStatus(), Now(), seconds, false, true, outcome.Status,
                                     intervalMinutes_, {}));
    return outcome;
}

TLinkRun::TOutcome TLinkRun::RunBatch(const TLinkDates& dates, bool devMode) {
    TOutcome outcome;
    if (!link_) {
        outcome.Status = StatusText(kStatusNotLoaded);
        return outcome;
    }
    outcome.Ok = link_->CorvaneBatchLink(dates.From.c_str(), dates.To.c_str(), devMode);
    if (!outcome.Ok) {
        TraceLog("일괄연동실패");
        outcome.Status = StatusText(kStatusBatchFailed);
    } else {
        outcome.Status = StatusText(kStatusBatchDone);
    }
    return outcome;
}

bool TLinkRun::LoadRunLog() {
    std::string fileName = RunLogFileName();
    if (!FileExists(fileName))
        return false;
    try {
        auto lines = LoadAnsiLines(fileName);
        runLines_ = std::move(lines);
        return true;
    } catch (const std::exception& e) {
        TraceLog(e.what());
        return false;
    }
}

std::string TLinkRun::DailyLogFileName(std::chrono::system_clock::time_point day) {
    return ExeFolder() + "logs/" + ShortDateText(day) + "CorvaneLinkData.log";
}

void TLinkRun::AppendDailyLog() {
    if (!runLines_)
        return;
    try {
        const std::string folder = ExeFolder() + "logs";
        // The day's files stay inside the data folder: a link in place of the folder is refused.
        if (std::filesystem::is_symlink(folder))
            throw std::runtime_error("일반 폴더가 아니므로 쓰지 않습니다: " + folder);
        std::filesystem::create_directories(folder);
        std::string fileName = DailyLogFileName(Now());
        // A link in its place is neither read nor replaced.
        if (std::filesystem::is_symlink(fileName))
            throw std::runtime_error("일반 파일이 아니므로 쓰지 않습니다: " + fileName);
        // The run log's lines reach the day's file as single lines whatever the library wrote.
        std::vector<std::string> lines;
        for (const auto& line : *runLines_)
            lines.push_back(EscapeControlChars(line));
        if (FileExists(fileName)) {
            auto old = LoadAnsiLines(fileName);
            lines.insert(lines.end(), old.begin(), old.end());
        }
        // Written beside and renamed over, so a failed write leaves the day's file as it was. A
        // link at either name is refused (SaveAnsiLines), and a rename replaces a link itself.
        std::string temporary = fileName + ".tmp";
        try {
            SaveAnsiLines(temporary, lines);
            std::filesystem::rename(temporary, fileName);
        } catch (...) {
            std::error_code ec;
            if (!std::filesystem::is_symlink(temporary, ec))
                std::filesystem::remove(temporary, ec);
            throw;
        }
    } catch (const std::exception& e) {
        TraceLog(e.what());
    }
}

} // namespace corvane
