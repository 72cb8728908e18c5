#pragma once

// The status of the last link run for monitoring: a Prometheus text file (for the node exporter's
// textfile collector) and a short JSON file, both in the data folder and replaced whole after every
// run, plus the words of "--status". The library tells the runner only whether a run succeeded; what
// happened per site and step is read from the run log's lines.

#include "uClock.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* kPrometheusStatusFile = "corvane_link.prom";
inline constexpr const char* kJsonStatusFile = "corvane_link.json";

// One step as its run-log line tells it: "한빛정밀 본사 : 부서 연동 성공" gives site "한빛정밀 본사" and
// step "부서 연동". Counts only where the line carries them ("(성공:3건 실패:1건)", " 성공:7건").
struct TStepStatus {
    std::string Site;
    std::string Step;
    bool Ok = false;
    std::optional<long long> Succeeded;
    std::optional<long long> Failed;
    // Why the step failed: the run log's cause line after its failure line (secrets masked).
    std::string Cause;
    bool operator==(const TStepStatus&) const = default;
};

// Reads the steps from the lines of a run log ("[date time] text"); lines of no known form are
// passed over. A cause line ("누리본사 : 부서 연동 실패 원인 : ...") gives its step's Cause. A site and step
// named twice become one entry: failed when either failed, counts added.
std::vector<TStepStatus> StepsFromRunLog(const std::vector<std::string>& runLogLines);

// Adds what the library reported of the steps of a run (their records sent or received and booked)
// to the steps read from its run log: a step whose line carries no counts takes the reported ones;
// a reported step the run log does not name is added.
void AddReportedRecords(std::vector<TStepStatus>& steps, const std::vector<TStepStatus>& reported);

struct TRunStatus {
    TimePoint Finished{};
    double DurationSeconds = 0;
    bool Ok = false;
    bool ModuleLoaded = false;
    std::string StatusLine; // the status line of the run ("연동완료(...)")
    std::string Cause;      // why a run could not call the library at all (empty otherwise)
    int IntervalMinutes = 0;
    // Counted over every run that wrote this file, also across restarts.
    long long Runs = 0;
    long long FailedRuns = 0;
    long long ConsecutiveFailedRuns = 0;
    std::optional<TimePoint> LastSuccess;
    std::vector<TStepStatus> Steps;

    // The status after a run that follows `previous` (none: the first run of the installation).
    static TRunStatus After(const std::optional<TRunStatus>& previous, TimePoint finished,
                            double durationSeconds, bool ok, bool moduleLoaded, std::string statusLine,
                            int intervalMinutes, std::vector<TStepStatus> steps);

    std::string PrometheusText() const;
    std::string JsonText() const;
    // Nothing when the text is not a status file.
    static std::optional<TRunStatus> FromJson(const std::string& text);

    // Healthy: the run succeeded and ended no longer than two intervals before now.
    bool Healthy(TimePoint now) const;
    // The last run in words, UTF-8, one fact per line.
    std::string Describe(TimePoint now) const;
};

// Full names of the two files in the data folder.
std::string PrometheusStatusFileName();
std::string JsonStatusFileName();

// The status of the previous run, when its file is there and readable.
std::optional<TRunStatus> ReadRunStatus();
// Replaces both files; errors are traced and printed on standard error, a run never fails
// because of them.
void WriteRunStatus(const TRunStatus& status);

// "--status": prints the last run in words on standard output; 0 when it is healthy, 1 otherwise
// (also when there is no status file yet).
int PrintRunStatus();

} // namespace corvane
