/*
 * Turns the lines of a run log into per-site, per-step results and combines them with the step
 * records reported during the run. TRunStatus::After then joins these with a previous status into
 * cumulative run totals, kept as a JSON file and a Prometheus text file beside the runner.
 * StepsFromRunLog parses and merges the step lines and attaches causes, AddReportedRecords fills
 * in counts the log lacks, and After carries the totals of the previous status it is given
 * forward. ReadRunStatus and FromJson read the JSON file back, and Describe, Healthy and
 * PrintRunStatus turn it into a report and an exit code.
 */
#include "uRunStatus.h"

#include "WizardVar.h"
#include "uAppPath.h"
#include "uLinkKinds.h"
#include "uSafeText.h"
#include "uTextFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

// kStepOk and kStepFailed have the same byte length, so StepOfLine skips either outcome with
// kStepOk.size().
constexpr std::string_view kStepOk = " 연동 성공";
constexpr std::string_view kStepFailed = " 연동 실패";
constexpr std::string_view kConnectFailed = "DB연결 실패";
constexpr std::string_view kSiteSeparator = " : ";

// The number after `label` up to "건" ("성공:12건" gives 12).
std::optional<long long> CountAfter(std::string_view text, std::string_view label) {
    // from_chars skips no spaces, and "건" must follow the digits directly: "성공: 12건" and "성공:12"
    // both give none.
    auto at = text.find(label);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto digits = text.substr(at + label.size());
    long long value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || std::string_view(end, digits.data() + digits.size()).rfind("건", 0) != 0)
        return std::nullopt;
    return value;
}

void SplitSite(std::string_view name, TStepStatus& step) {
    // rfind splits at the last separator: "A : B : 사원" gives site "A : B" and step "사원"; without a
    // separator the site is left as it was.
    auto at = name.rfind(kSiteSeparator);
    if (at == std::string_view::npos) {
        step.Step = std::string(name);
        return;
    }
    step.Site = std::string(name.substr(0, at));
    step.Step = std::string(name.substr(at + kSiteSeparator.size()));
}

std::string_view WithoutTime(std::string_view line) {
    // Only a leading "[...] " is removed; a '[' without a closing "] " leaves the line whole.
    if (!line.empty() && line.front() == '[') {
        auto close = line.find("] ");
        if (close != std::string_view::npos)
            line.remove_prefix(close + 2);
    }
    return line;
}

std::optional<TStepStatus> StepOfLine(std::string_view line) {
    // Unlike WithoutTime, a bracket that is never closed makes the line no step line.
    if (!line.empty() && line.front() == '[') {
        auto close = line.find("] ");
        if (close == std::string_view::npos)
            return std::nullopt;
        line.remove_prefix(close + 2);
    }
    // A cause line names its step too, but it is no step of its own.
    if (line.find(kRunLogCauseMark) != std::string_view::npos)
        return std::nullopt;
    TStepStatus step;
    // "<site> : DB연결 실패" and the Fenwold module's "연동서버 DB연결 실패".
    if (line.size() > kConnectFailed.size() && line.ends_with(kConnectFailed)) {
        auto head = line.substr(0, line.size() - kConnectFailed.size());
        if (head.ends_with(kSiteSeparator))
            head.remove_suffix(kSiteSeparator.size());
        else if (head.ends_with(" "))
            head.remove_suffix(1);
        else
            return std::nullopt;
        step.Site = std::string(head);
        step.Step = "DB연결";
        return step;
    }
    auto ok = line.rfind(kStepOk);
    auto failed = line.rfind(kStepFailed);
    size_t at;
    // When both outcomes appear, the one found later in the line decides.
    if (ok != std::string_view::npos && (failed == std::string_view::npos || ok > failed)) {
        at = ok;
        step.Ok = true;
    } else if (failed != std::string_view::npos) {
        at = failed;
    } else {
        return std::nullopt;
    }
    // What may follow the outcome: nothing, the counts "(성공:n건 실패:m건)" (the Fenwold module's
    // failure writes ":" before them), the Fenwold success ":n건", or after a failure " : " and its
    // cause. A line that merely holds the words somewhere (ERP data in a line of another kind, a
    // staging key quoted in it) is no step line.
    auto rest = line.substr(at + kStepOk.size());
    // Compiled once; the optional leading ':' belongs to the Fenwold failure, and ":n건" alone is
    // the Fenwold success.
    static const std::regex kCountsOnly(R"(^(:?\(성공:[0-9]+건 실패:[0-9]+건\)|:[0-9]+건)?$)");
    const std::string restText(rest);
    // A success must be followed by counts or by nothing; a failure may instead be followed by " :
    // " and a cause.
    if (!std::regex_match(restText, kCountsOnly) && (step.Ok || !rest.starts_with(kSiteSeparator)))
        return std::nullopt;
    SplitSite(line.substr(0, at), step);
    // The " 연동" cut off with the outcome is put back: "누리본사 : 사원 연동 성공(성공:12건 실패:0건)" gives site
    // "누리본사", step "사원 연동", 12 succeeded and 0 failed.
    step.Step += " 연동";
    // Counts: "(성공:n건 실패:m건)" after either outcome, or the Fenwold success ":n건".
    step.Succeeded = CountAfter(rest, "성공:");
    step.Failed = CountAfter(rest, "실패:");
    // The Fenwold form ":7건" has no "성공:" label; its number counts as successes, and the failures
    // are set to 0.
    if (step.Ok && !step.Succeeded && rest.starts_with(":")) {
        step.Succeeded = CountAfter(rest, ":");
        if (step.Succeeded)
            step.Failed = 0;
    }
    return step;
}

void AddCount(std::optional<long long>& into, const std::optional<long long>& more) {
    // A sum stays absent only when both sides are absent: absent + 5 gives 5, and 3 + absent stays
    // 3.
    if (more)
        into = into.value_or(0) + *more;
}

// A site and step named twice become one entry: failed when either failed, counts added.
void MergeStep(std::vector<TStepStatus>& steps, TStepStatus step) {
    auto same = std::find_if(steps.begin(), steps.end(), [&](const TStepStatus& s) {
        return s.Site == step.Site && s.Step == step.Step;
    });
    if (same == steps.end()) {
        steps.push_back(std::move(step));
        return;
    }
    // A step that succeeded with 10 records, merged with a failed one that had 2 succeeded and 1
    // failed, ends up failed with 12 succeeded and 1 failed.
    same->Ok = same->Ok && step.Ok;
    AddCount(same->Succeeded, step.Succeeded);
    AddCount(same->Failed, step.Failed);
}

std::string Number(double value, int decimals = 3) {
    char buffer[64];
    // to_chars: the decimal point never follows the locale (the window sets the user's).
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A value too wide for the 64-byte buffer yields "0".
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

double UnixSeconds(TimePoint tp) {
    // Seconds since the epoch of TimePoint's clock, as a double that keeps fractions of a second.
    return std::chrono::duration<double>(tp.time_since_epoch()).count();
}

TimePoint FromUnixSeconds(double seconds) {
    // duration_cast truncates toward zero to TimePoint's tick, so a round trip can lose less than
    // one tick.
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds)));
}

std::string LocalText(TimePoint tp) {
    return ShortDateText(tp) + " " + LongTimeText(tp);
}

// A label value with the format's three escapes; every other control character is first written
// visibly (EscapeControlChars), so that no value can end its line and start a series of its own.
std::string LabelValue(const std::string& value) {
    // A"b\c becomes A\"b\\c.
    std::string escaped;
    for (char c : EscapeControlChars(value)) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        if (c == '\n') {
            escaped += "\\n";
            continue;
        }
        escaped += c;
    }
    return escaped;
}

class TPrometheusWriter {
public:
    // Writes the HELP and TYPE lines that go before the samples of one metric name.
    void Metric(const char* name, const char* type, const char* help) {
        text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void Sample(const char* name, const std::string& value, const std::string& labels = {}) {
        text_ += name;
        if (!labels.empty())
            text_ += "{" + labels + "}";
        text_ += " " + value + "\n";
    }
    // Callable only on an rvalue writer, hence std::move(w).Text(); the text is moved out.
    std::string Text() && { return std::move(text_); }

private:
    std::string text_;
};

std::string StepLabels(const TStepStatus& step) {
    // Site 누리본사 and step 사원 연동 give site="누리본사",step="사원 연동".
    return "site=\"" + LabelValue(step.Site) + "\",step=\"" + LabelValue(step.Step) + "\"";
}

int EffectiveInterval(int minutes) {
    // Any interval below 5 minutes counts as 5, including the 0 that FromJson gives when the key
    // is missing.
    return std::max(minutes, 5);
}

} // namespace

std::vector<TStepStatus> StepsFromRunLog(const std::vector<std::string>& runLogLines) {
    std::vector<TStepStatus> steps;
    const std::string_view mark = kRunLogCauseMark;
    for (const auto& line : runLogLines) {
        // Step lines are merged by site and step; any other line matters only if it holds the
        // cause mark.
        if (auto step = StepOfLine(line)) {
            MergeStep(steps, std::move(*step));
            continue;
        }
        const std::string_view text = WithoutTime(line);
        const auto at = text.find(mark);
        if (at == std::string_view::npos)
            continue;
        // The text before the mark must itself read as a step line, which names the step the cause
        // belongs to.
        auto failed = StepOfLine(text.substr(0, at));
        if (!failed)
            continue;
        auto same = std::find_if(steps.begin(), steps.end(), [&](const TStepStatus& s) {
            return s.Site == failed->Site && s.Step == failed->Step;
        });
        // A cause goes only to a step already seen, and only the first one is kept; a cause line
        // that comes before its step line is dropped.
        if (same != steps.end() && same->Cause.empty())
            same->Cause = std::string(text.substr(at + mark.size()));
    }
    return steps;
}

void AddReportedRecords(std::vector<TStepStatus>& steps, const std::vector<TStepStatus>& reported) {
    std::vector<TStepStatus> merged;
    // Reported records are merged among themselves first, so a step reported twice adds up its
    // counts.
    for (const auto& r : reported)
        MergeStep(merged, r);
    for (auto& r : merged) {
        auto same = std::find_if(steps.begin(), steps.end(),
                                 [&](const TStepStatus& s) { return s.Site == r.Site && s.Step == r.Step; });
        if (same == steps.end()) {
            steps.push_back(std::move(r));
        } else if (!same->Succeeded && !same->Failed) {
            same->Succeeded = r.Succeeded;
            same->Failed = r.Failed;
        }
    }
}

TRunStatus TRunStatus::After(const std::optional<TRunStatus>& previous, TimePoint finished,
                             double durationSeconds, bool ok, bool moduleLoaded, std::string statusLine,
                             int intervalMinutes, std::vector<TStepStatus> steps) {
    // Cause is left empty here.
    TRunStatus s;
    s.Finished = finished;
    s.DurationSeconds = durationSeconds;
    s.Ok = ok;
    s.ModuleLoaded = moduleLoaded;
    s.StatusLine = std::move(statusLine);
    s.IntervalMinutes = intervalMinutes;
    s.Steps = std::move(steps);
    // Previous totals of 4 runs, 1 failed and 1 in a row become 5, 2, 2 after a failed run and 5,
    // 1, 0 after a successful one; without a previous status the counts start from 0.
    s.Runs = (previous ? previous->Runs : 0) + 1;
    s.FailedRuns = (previous ? previous->FailedRuns : 0) + (ok ? 0 : 1);
    s.ConsecutiveFailedRuns = ok ? 0 : (previous ? previous->ConsecutiveFailedRuns : 0) + 1;
    // A failed run keeps the previous last success; a first run that fails has none.
    if (ok)
        s.LastSuccess = finished;
    else if (previous)
        s.LastSuccess = previous->LastSuccess;
    return s;
}

std::string TRunStatus::PrometheusText() const {
    TPrometheusWriter w;
    w.Metric("corvane_link_last_run_timestamp_seconds", "gauge", "End of the last link run, Unix time.");
    w.Sample("corvane_link_last_run_timestamp_seconds", Number(UnixSeconds(Finished)));
    w.Metric("corvane_link_last_run_success", "gauge",
             "1 when the last link run succeeded, 0 when it failed.");
    w.Sample("corvane_link_last_run_success", Ok ? "1" : "0");
    w.Metric("corvane_link_last_run_duration_seconds", "gauge", "Duration of the last link run.");
    w.Sample("corvane_link_last_run_duration_seconds", Number(DurationSeconds));
    w.Metric("corvane_link_last_success_timestamp_seconds", "gauge",
             "End of the last successful link run, Unix time (0: none yet).");
    w.Sample("corvane_link_last_success_timestamp_seconds",
             Number(LastSuccess ? UnixSeconds(*LastSuccess) : 0));
    w.Metric("corvane_link_module_loaded", "gauge", "1 when the link library was loaded for the last run.");
    w.Sample("corvane_link_module_loaded", ModuleLoaded ? "1" : "0");
    w.Metric("corvane_link_interval_seconds", "gauge", "Time between the end of a run and the next one.");
    // This is the recorded minutes, not EffectiveInterval: an interval of 3 is written as 180.
    w.Sample("corvane_link_interval_seconds", std::to_string(IntervalMinutes * 60));
    w.Metric("corvane_link_runs_total", "counter", "Link runs.");
    w.Sample("corvane_link_runs_total", std::to_string(Runs));
    w.Metric("corvane_link_failed_runs_total", "counter", "Link runs that failed.");
    w.Sample("corvane_link_failed_runs_total", std::to_string(FailedRuns));
    w.Metric("corvane_link_consecutive_failed_runs", "gauge",
             "Failed link runs since the last successful one.");
    w.Sample("corvane_link_consecutive_failed_runs", std::to_string(ConsecutiveFailedRuns));
    long long failedSteps =
        std::count_if(Steps.begin(), Steps.end(), [](const TStepStatus& s) { return !s.Ok; });
    w.Metric("corvane_link_last_run_failed_steps", "gauge", "Steps of the last link run that failed.");
    w.Sample("corvane_link_last_run_failed_steps", std::to_string(failedSteps));
    // The HELP and TYPE lines of a per-step metric appear only when the metric has samples.
    if (!Steps.empty()) {
        w.Metric("corvane_link_step_success", "gauge",
                 "1 when the step succeeded in the last run, 0 when it failed, per site and step.");
        for (const auto& step : Steps)
            w.Sample("corvane_link_step_success", step.Ok ? "1" : "0", StepLabels(step));
    }
    bool counted =
        std::any_of(Steps.begin(), Steps.end(), [](const TStepStatus& s) { return s.Succeeded || s.Failed; });
    if (counted) {
        w.Metric("corvane_link_step_records", "gauge",
                 "Records a step of the last run handled (sent, or received and booked), by outcome.");
        for (const auto& step : Steps) {
            if (step.Succeeded)
                w.Sample("corvane_link_step_records", std::to_string(*step.Succeeded),
                         StepLabels(step) + ",result=\"success\"");
            if (step.Failed)
                w.Sample("corvane_link_step_records", std::to_string(*step.Failed),
                         StepLabels(step) + ",result=\"failure\"");
        }
    }
    return std::move(w).Text();
}

std::string TRunStatus::JsonText() const {
    // ordered_json keeps the keys in the order they are written here.
    Json j;
    j["finished"] = UnixSeconds(Finished);
    j["finished_text"] = LocalText(Finished);
    j["ok"] = Ok;
    j["status_line"] = StatusLine;
    if (!Cause.empty())
        j["cause"] = Cause;
    j["duration_seconds"] = DurationSeconds;
    j["module_loaded"] = ModuleLoaded;
    j["interval_minutes"] = IntervalMinutes;
    j["runs_total"] = Runs;
    j["failed_runs_total"] = FailedRuns;
    j["consecutive_failed_runs"] = ConsecutiveFailedRuns;
    // A status with no success yet is written as null, which FromJson reads back as none.
    j["last_success"] = LastSuccess ? Json(UnixSeconds(*LastSuccess)) : Json(nullptr);
    j["steps"] = Json::array();
    for (const auto& step : Steps) {
        Json s;
        s["site"] = step.Site;
        s["step"] = step.Step;
        s["ok"] = step.Ok;
        if (step.Succeeded)
            s["succeeded"] = *step.Succeeded;
        if (step.Failed)
            s["failed"] = *step.Failed;
        if (!step.Cause.empty())
            s["cause"] = step.Cause;
        j["steps"].push_back(std::move(s));
    }
    // Indented by two spaces and ended with a newline.
    return j.dump(2) + "\n";
}

std::optional<TRunStatus> TRunStatus::FromJson(const std::string& text) {
    try {
        auto j = Json::parse(text);
        TRunStatus s;
        // "finished" and "ok" are required: at() throws when either is missing, and the whole text
        // is then rejected; every other key falls back to a default.
        s.Finished = FromUnixSeconds(j.at("finished").get<double>());
        s.Ok = j.at("ok").get<bool>();
        s.StatusLine = j.value("status_line", "");
        s.Cause = j.value("cause", "");
        s.DurationSeconds = j.value("duration_seconds", 0.0);
        s.ModuleLoaded = j.value("module_loaded", false);
        s.IntervalMinutes = j.value("interval_minutes", 0);
        s.Runs = j.value("runs_total", 0LL);
        s.FailedRuns = j.value("failed_runs_total", 0LL);
        s.ConsecutiveFailedRuns = j.value("consecutive_failed_runs", 0LL);
        // Any value that is not a number, such as null, leaves LastSuccess empty.
        if (j.contains("last_success") && j["last_success"].is_number())
            s.LastSuccess = FromUnixSeconds(j["last_success"].get<double>());
        for (const auto& e : j.value("steps", Json::array())) {
            TStepStatus step;
            step.Site = e.value("site", "");
            step.Step = e.value("step", "");
            step.Ok = e.value("ok", false);
            // A count that is present but of the wrong type throws, and the whole status is then
            // rejected.
            if (e.contains("succeeded"))
                step.Succeeded = e["succeeded"].get<long long>();
            if (e.contains("failed"))
                step.Failed = e["failed"].get<long long>();
            step.Cause = e.value("cause", "");
            s.Steps.push_back(std::move(step));
        }
        return s;
    } catch (const std::exception&) {
        // Malformed JSON or a mistyped key gives no status at all, never a partly filled one.
        return std::nullopt;
    }
}

bool TRunStatus::Healthy(TimePoint now) const {
    // An interval of 15 minutes allows 30 minutes since the end of the last run, and an interval
    // of 3 allows 10; a failed last run is never healthy.
    return Ok && now - Finished <= std::chrono::minutes(2 * EffectiveInterval(IntervalMinutes));
}

std::string TRunStatus::Describe(TimePoint now) const {
    using namespace std::chrono;
    // Age in whole minutes, truncated.
    auto age = duration_cast<minutes>(now - Finished).count();
    std::string text = "마지막 연동: " + StatusLine + ", " + LocalText(Finished) + " 종료 (" +
                       std::to_string(age) + "분 전), 소요 " + Number(DurationSeconds, 1) + "초\n";
    if (!ModuleLoaded)
        text +=
            "연동 라이브러리를 불러오지 못했습니다." + (Cause.empty() ? std::string() : " " + Cause) + "\n";
    text += "연동간격: " + std::to_string(IntervalMinutes) + "분\n";
    text += "연속 실패: " + std::to_string(ConsecutiveFailedRuns) + "회 (연동 " + std::to_string(Runs) +
            "회 중 실패 " + std::to_string(FailedRuns) + "회)\n";
    text += "마지막 성공: " + (LastSuccess ? LocalText(*LastSuccess) : std::string("없음")) + "\n";
    // Only failed steps are listed, each with its cause when one was found.
    for (const auto& step : Steps) {
        if (step.Ok)
            continue;
        text += "실패한 단계: " + (step.Site.empty() ? "" : step.Site + " : ") + step.Step + "\n";
        if (!step.Cause.empty())
            text += "  원인: " + step.Cause + "\n";
    }
    // This is the same test as Healthy; a successful run that is too old gets the last message.
    if (Healthy(now))
        text += "상태: 정상\n";
    else if (!Ok)
        text += "상태: 이상 - 마지막 연동이 실패했습니다.\n";
    else
        text += "상태: 이상 - 마지막 연동이 연동간격의 두 배(" +
                std::to_string(2 * EffectiveInterval(IntervalMinutes)) + "분)보다 오래되었습니다.\n";
    return text;
}

std::string PrometheusStatusFileName() {
    return ExeFolder() + kPrometheusStatusFile;
}

std::string JsonStatusFileName() {
    return ExeFolder() + kJsonStatusFile;
}

std::optional<TRunStatus> ReadRunStatus() {
    try {
        // A missing file is no error and is not traced; a read that throws is traced, and
        // unparsable text gives none through FromJson without a trace.
        if (!FileExists(JsonStatusFileName()))
            return std::nullopt;
        return TRunStatus::FromJson(ReadFileBytes(JsonStatusFileName()));
    } catch (const std::exception& e) {
        TraceLog(e.what());
        return std::nullopt;
    }
}

void WriteRunStatus(const TRunStatus& status) {
    // Both writes share one try: if the JSON write throws, the Prometheus file is not written in
    // this call. Errors go to the trace and stderr, never to the caller.
    try {
        // Links at their names are refused: the runner may run as root in a folder others write.
        WriteFileBytes(JsonStatusFileName(), status.JsonText(), TNewFileAccess::Shared, TFileLinks::Refuse);
        WriteFileBytes(PrometheusStatusFileName(), status.PrometheusText(), TNewFileAccess::Shared,
                       TFileLinks::Refuse);
    } catch (const std::exception& e) {
        TraceLog(e.what());
        std::fprintf(stderr, "%s\n", e.what());
    }
}

int PrintRunStatus() {
    auto status = ReadRunStatus();
    if (!status) {
        std::printf("연동 상태 파일이 없거나 읽을 수 없습니다: %s\n상태: 알 수 없음\n",
                    JsonStatusFileName().c_str());
        return 1;
    }
    // One now serves both the text and the exit code, so the two cannot disagree.
    auto now = Now();
    std::fputs(status->Describe(now).c_str(), stdout);
    // Exits with 0 only when healthy, and with 1 when unhealthy or when no status could be read.
    return status->Healthy(now) ? 0 : 1;
}

} // namespace corvane
