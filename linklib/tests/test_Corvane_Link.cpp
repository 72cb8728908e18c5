// TCorvane_Link in-process: dispatch by link kind, the run-log file rule, the batch entry and the
// settings readers. Probe modules registered in the test's own registry record what happens.

#include "TestSupport.h"
#include "WizardVar.h"
#include "uCodePage.h"
#include "uCorvane_Link.h"
#include "uLink_Module.h"
#include "uTextFile.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace corvane;
using corvane::test::MessageCapture;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

// What a probe module does when it runs.
struct Behaviour {
    // The value BaseInfoLink returns after writing its lines and reporting its steps.
    bool result = true;
    std::string raise;              // raise an error with this text from BaseInfoLink
    std::string raiseInConstructor; // ... or from the constructor
    // A module that takes up a site writes at least one line.
    std::vector<std::string> runLog{"본사 : 부서 연동 성공"};
    // Sets the global LinkResult to false during the run, so the run fails even though
    // BaseInfoLink returns true.
    bool clearLinkResult = false;
    // Steps it reports to the runner: site, step, records sent.
    std::vector<std::pair<std::string, int>> reportedSteps;
};

// Keyed by class name. The constructor's operator[] inserts a default entry for any class not
// configured, so such a module succeeds and writes one run-log line.
std::map<std::string, Behaviour> behaviours;
// The create, run and free records of every probe, in order. SetUp clears it.
std::vector<std::string> events;

class TProbeModule : public TLinkModule {
public:
    // The throw comes before the create record. The destructor does not run for a half-built
    // object, so the create and free counts stay equal.
    TProbeModule(TComponent* Owner, const std::string& name) : TLinkModule(Owner, name) {
        const auto& b = behaviours[name];
        if (!b.raiseInConstructor.empty())
            throw std::runtime_error(b.raiseInConstructor);
        // DevMode is recorded as it stands at creation, which lets
        // DevModeIsSetBeforeEachModuleIsCreated check the order.
        events.push_back(name + " create dev=" + (DevMode ? "1" : "0"));
    }
    ~TProbeModule() override { events.push_back(std::string(ClassName()) + " free"); }
    bool BaseInfoLink(const std::string& From, const std::string& To) override {
        // Looked up by ClassName(). Ran() and the expected events assume it equals the name given
        // to the constructor.
        const auto& b = behaviours[ClassName()];
        events.push_back(std::string(ClassName()) + " run " + From + ".." + To);
        for (const auto& line : b.runLog)
            AddRunLog(line);
        // Each step goes through RunLinkStep with site 본사, the step name prefixed by " : ", the
        // Erp connection, the sent count with 0 failed, and an empty body. The progress test sees
        // each one as a start and an end with ok=1.
        for (const auto& [step, sent] : b.reportedSteps) {
            TStepCounts counts{sent, 0};
            RunLinkStep({"본사", " : " + step, TLinkConnection::Erp, &counts}, [] {});
        }
        if (b.clearLinkResult)
            LinkResult = false;
        // The error is raised after the run-log lines are written, so they still reach the file
        // (RunLogIsSavedWhenEveryModuleFails).
        if (!b.raise.empty())
            throw std::runtime_error(b.raise);
        return b.result;
    }
};

// Every class that gets a probe. The free-count check in ModuleFailure walks this list.
const std::vector<std::string> kModuleClasses = {kOrvantaLinkClass, kMarlo2LinkClass, kKeenSpendLinkClass,
                                                 kFenwoldLinkClass, kBatchLinkClass};

class CorvaneLinkTest : public ::testing::Test {
protected:
    // Resets the shared behaviours, events and run-log buffer, because loops below call SetUp
    // again between cases.
    void SetUp() override {
        behaviours.clear();
        events.clear();
        RegisterFrameClasses(registry);
        for (const auto& name : kModuleClasses)
            registry.Register(name, [name](TComponent* owner, const TComponentRegistry&) {
                return std::make_unique<TProbeModule>(owner, name);
            });
        RunLogBuffer.reset();
    }
    // CorvaneLink with development mode on leaves DevMode set, so it is restored here for the next
    // test.
    void TearDown() override {
        DevMode = false;
        RunLogBuffer.reset();
    }

    void WriteProjectKind(const std::string& kind, const std::string& section = "PROJECT_KIND") {
        SaveAnsiLines(home.file("ini/ProjectKind.ini"), {"[" + section + "]", "PROJECT_NAME=" + kind, ""});
    }

    // Creates the link through the registry by its class name and takes ownership. The static_cast
    // relies on that name yielding a TCorvane_Link.
    std::unique_ptr<TCorvane_Link> NewLink() {
        auto c = registry.Create(kCorvaneLinkClass, nullptr);
        return std::unique_ptr<TCorvane_Link>(static_cast<TCorvane_Link*>(c.release()));
    }

    // The classes that ran, in order.
    std::vector<std::string> Ran() const {
        std::vector<std::string> ran;
        for (const auto& e : events)
            if (auto p = e.find(" run "); p != std::string::npos)
                ran.push_back(e.substr(0, p));
        return ran;
    }

    TempProgramFolder home;
    TComponentRegistry registry;
};

struct KindCase {
    const char* name;
    std::string kind;
    std::vector<std::string> modules;
};

class LinkKindDispatch : public CorvaneLinkTest, public ::testing::WithParamInterface<KindCase> {};

// The module list must run as given, and each module must be created, run with the dates unchanged
// and freed before the next one is created.
TEST_P(LinkKindDispatch, RunsTheModulesOfTheKindInOrder) {
    WriteProjectKind(GetParam().kind);
    auto link = NewLink();
    EXPECT_EQ(link->LinkKind(), GetParam().kind);
    EXPECT_TRUE(link->CorvaneLink("20240101", "20240131", false));
    EXPECT_EQ(Ran(), GetParam().modules);
    // Each module is created for the run, runs with the dates as given and is freed before the next.
    std::vector<std::string> expected;
    for (const auto& m : GetParam().modules) {
        expected.push_back(m + " create dev=0");
        expected.push_back(m + " run 20240101..20240131");
        expected.push_back(m + " free");
    }
    EXPECT_EQ(events, expected);
}

// PROJECT_NAME is matched exactly and case-sensitively. PELLOMY_LINK and QUELDA_LINK run KeenSpend
// only, FENWOLD_LINK runs Fenwold only, and an empty name, a lower-case or mixed-case name, or any
// other name runs Marlo2 then Orvanta.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkKindDispatch,
    ::testing::Values(KindCase{"Default", "", {kMarlo2LinkClass, kOrvantaLinkClass}},
                      KindCase{"Pellomy", "PELLOMY_LINK", {kKeenSpendLinkClass}},
                      KindCase{"Quelda", "QUELDA_LINK", {kKeenSpendLinkClass}},
                      KindCase{"Fenwold", "FENWOLD_LINK", {kFenwoldLinkClass}},
                      KindCase{"FenwoldLowerCase", "fenwold_link", {kMarlo2LinkClass, kOrvantaLinkClass}},
                      KindCase{"PellomyMixedCase", "Pellomy_Link", {kMarlo2LinkClass, kOrvantaLinkClass}},
                      KindCase{"Unknown", "ORVANTA", {kMarlo2LinkClass, kOrvantaLinkClass}}),
    [](const auto& info) { return std::string(info.param.name); });

// The kind is read when the link is created, so rewriting the file afterwards does not change
// which module runs.
TEST_F(CorvaneLinkTest, KindIsReadOnceWhenCreated) {
    WriteProjectKind("FENWOLD_LINK");
    auto link = NewLink();
    WriteProjectKind("PELLOMY_LINK");
    link->CorvaneLink("", "", false);
    EXPECT_EQ(Ran(), std::vector<std::string>{kFenwoldLinkClass});
}

// The section name is case-sensitive; a lower-case section reads as an empty kind.
TEST_F(CorvaneLinkTest, SectionNameMustMatchExactly) {
    WriteProjectKind("FENWOLD_LINK", "project_kind");
    EXPECT_EQ(NewLink()->LinkKind(), "");
}

// A missing kind file gives exactly one message: the file's path followed directly by the text,
// with no space. The link then falls back to the default modules.
TEST_F(CorvaneLinkTest, MissingKindFileShowsThePathMessageAndRunsTheDefaultLink) {
    MessageCapture messages;
    auto link = NewLink();
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0], home.file("ini/ProjectKind.ini") + "경로에 저장값이 없습니다.");
    EXPECT_EQ(link->LinkKind(), "");
    link->CorvaneLink("", "", false);
    EXPECT_EQ(Ran(), (std::vector<std::string>{kMarlo2LinkClass, kOrvantaLinkClass}));
}

// The dev argument sets the global DevMode before the first module is created and leaves it at
// that value after the run.
TEST_F(CorvaneLinkTest, DevModeIsSetBeforeEachModuleIsCreated) {
    WriteProjectKind("");
    auto link = NewLink();
    link->CorvaneLink("", "", true);
    EXPECT_EQ(events.front(), std::string(kMarlo2LinkClass) + " create dev=1");
    EXPECT_TRUE(DevMode);
    events.clear();
    link->CorvaneLink("", "", false);
    EXPECT_EQ(events.front(), std::string(kMarlo2LinkClass) + " create dev=0");
    EXPECT_FALSE(DevMode);
}

struct FailureCase {
    const char* name;
    std::string kind;
    std::string failing;
    Behaviour behaviour;
    std::string trace; // the trace line CorvaneLink writes
    std::vector<std::string> ran;
};

class ModuleFailure : public CorvaneLinkTest, public ::testing::WithParamInterface<FailureCase> {};

// A failing module makes CorvaneLink return false and clears LinkResult. Its trace line must
// appear whole, ending in a newline, while the other modules still run and "CorvaneLink 종료" is
// still traced.
TEST_P(ModuleFailure, FailsTheRunTracesAndGoesOn) {
    const auto& c = GetParam();
    WriteProjectKind(c.kind);
    behaviours[c.failing] = c.behaviour;
    auto link = NewLink();
    TraceCapture trace; // development mode on: the runner passes DevMode true below as well
    EXPECT_FALSE(link->CorvaneLink("", "", true));
    EXPECT_FALSE(LinkResult);
    EXPECT_TRUE(trace.contains(c.trace + "\n")) << trace.joined();
    EXPECT_EQ(Ran(), c.ran);
    // Every module that was created was freed.
    for (const auto& name : kModuleClasses) {
        // Counts this class's creations in development mode against its frees.
        auto n = [&](const std::string& what) {
            return std::count(events.begin(), events.end(), name + what);
        };
        EXPECT_EQ(n(" create dev=1"), n(" free")) << name;
    }
    EXPECT_TRUE(trace.contains("CorvaneLink 종료"));
}

// Each helper returns the default Behaviour with one field changed.
Behaviour Returns(bool r) {
    Behaviour b;
    b.result = r;
    return b;
}
Behaviour Raises(const char* text) {
    Behaviour b;
    b.raise = text;
    return b;
}
Behaviour RaisesWhenCreated(const char* text) {
    Behaviour b;
    b.raiseInConstructor = text;
    return b;
}
Behaviour ClearsLinkResult() {
    Behaviour b;
    b.clearLinkResult = true;
    return b;
}

const std::vector<std::string> kDefault = {kMarlo2LinkClass, kOrvantaLinkClass};

// A false result traces "MARLO2.0 연동실패" for Marlo2 and "Orvanta 연동실패" for Orvanta, KeenSpend and
// Fenwold. Raised text is traced as is, except that KeenSpend's gets the prefix "CorvaneLink : ".
// If Marlo2 fails in its constructor, Orvanta still runs.
INSTANTIATE_TEST_SUITE_P(Table, ModuleFailure,
                         ::testing::Values(FailureCase{"Marlo2False", "", kMarlo2LinkClass, Returns(false),
                                                       "MARLO2.0 연동실패", kDefault},
                                           FailureCase{"OrvantaFalse", "", kOrvantaLinkClass, Returns(false),
                                                       "Orvanta 연동실패", kDefault},
                                           FailureCase{"Marlo2Raises", "", kMarlo2LinkClass,
                                                       Raises("DB 오류"), "DB 오류", kDefault},
                                           FailureCase{"Marlo2RaisesWhenCreated",
                                                       "",
                                                       kMarlo2LinkClass,
                                                       RaisesWhenCreated("설정 오류"),
                                                       "설정 오류",
                                                       {kOrvantaLinkClass}},
                                           FailureCase{"StepClearedLinkResult", "", kOrvantaLinkClass,
                                                       ClearsLinkResult(), "CorvaneLink 종료", kDefault},
                                           FailureCase{"KeenSpendFalse",
                                                       "QUELDA_LINK",
                                                       kKeenSpendLinkClass,
                                                       Returns(false),
                                                       "Orvanta 연동실패",
                                                       {kKeenSpendLinkClass}},
                                           FailureCase{"KeenSpendRaises",
                                                       "PELLOMY_LINK",
                                                       kKeenSpendLinkClass,
                                                       Raises("접속 실패"),
                                                       "CorvaneLink : 접속 실패",
                                                       {kKeenSpendLinkClass}},
                                           FailureCase{"FenwoldFalse",
                                                       "FENWOLD_LINK",
                                                       kFenwoldLinkClass,
                                                       Returns(false),
                                                       "Orvanta 연동실패",
                                                       {kFenwoldLinkClass}},
                                           FailureCase{"FenwoldRaises",
                                                       "FENWOLD_LINK",
                                                       kFenwoldLinkClass,
                                                       Raises("서버 오류"),
                                                       "서버 오류",
                                                       {kFenwoldLinkClass}}),
                         [](const auto& info) { return std::string(info.param.name); });

// An unregistered module traces its class name in brackets and the run goes on with Orvanta. The
// KeenSpend kind traces the same message with the "CorvaneLink : " prefix.
TEST_F(CorvaneLinkTest, ModuleNotInTheLibraryFailsVisiblyWithoutStoppingTheRun) {
    WriteProjectKind("");
    registry.Unregister(kMarlo2LinkClass);
    auto link = NewLink();
    TraceCapture trace;
    EXPECT_FALSE(link->CorvaneLink("", "", true));
    EXPECT_TRUE(trace.contains("클래스가 등록되어 있지 않습니다 [TMarlo2_Link]")) << trace.joined();
    EXPECT_EQ(Ran(), std::vector<std::string>{kOrvantaLinkClass});

    WriteProjectKind("PELLOMY_LINK");
    registry.Unregister(kKeenSpendLinkClass);
    EXPECT_FALSE(NewLink()->CorvaneLink("", "", true));
    EXPECT_TRUE(trace.contains("CorvaneLink : 클래스가 등록되어 있지 않습니다 [TOrvanta_Keen_Spend]"));
}

// LinkResult is reset at the start of every run, so one failed run does not fail the next.
TEST_F(CorvaneLinkTest, NextRunStartsWithLinkResultTrue) {
    WriteProjectKind("");
    behaviours[kOrvantaLinkClass] = Returns(false);
    auto link = NewLink();
    EXPECT_FALSE(link->CorvaneLink("", "", false));
    behaviours[kOrvantaLinkClass] = Returns(true);
    EXPECT_TRUE(link->CorvaneLink("", "", false));
}

// A run that writes lines replaces the whole file, each line starting with a bracketed time and "]
// ". Here the first run leaves two lines; in the second, only Orvanta writes, leaving one.
TEST_F(CorvaneLinkTest, RunLogFileHoldsExactlyTheLinesOfTheLastRunThatWroteAny) {
    WriteProjectKind("");
    const std::string file = home.file("CorvaneLinkData.log");
    SaveAnsiLines(file, {"[2024-01-01 00:00:00] 지난 실행"});
    auto link = NewLink();

    behaviours[kMarlo2LinkClass].runLog = {"본사 : 부서 연동 성공"};
    behaviours[kOrvantaLinkClass].runLog = {"지점 : 사원 연동 실패"};
    behaviours[kOrvantaLinkClass].result = false;
    EXPECT_FALSE(link->CorvaneLink("", "", false));
    auto lines = LoadAnsiLines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] 본사 : 부서 연동 성공"), std::string::npos);
    EXPECT_NE(lines[1].find("] 지점 : 사원 연동 실패"), std::string::npos);
    EXPECT_FALSE(RunLogBuffer.has_value()) << "the buffer is discarded after the run";
    // CP949 with CR LF on disk.
    EXPECT_NE(ReadFileBytes(file).find(Utf8ToAnsi("본사 : 부서 연동 성공") + "\r\n"), std::string::npos);

    behaviours[kMarlo2LinkClass].runLog = {};
    behaviours[kOrvantaLinkClass].runLog = {"세번째"};
    link->CorvaneLink("", "", false);
    lines = LoadAnsiLines(file);
    ASSERT_EQ(lines.size(), 1u) << "replaced, not appended";
    EXPECT_NE(lines[0].find("] 세번째"), std::string::npos);
}

// Even when the only module raises, its own lines are saved, followed by "Orvanta 연동실패 : " and the
// error text.
TEST_F(CorvaneLinkTest, RunLogIsSavedWhenEveryModuleFails) {
    WriteProjectKind("FENWOLD_LINK");
    behaviours[kFenwoldLinkClass].runLog = {"연동서버 DB연결 실패"};
    behaviours[kFenwoldLinkClass].raise = "중단";
    EXPECT_FALSE(NewLink()->CorvaneLink("", "", false));
    auto lines = LoadAnsiLines(home.file("CorvaneLinkData.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("연동서버 DB연결 실패"), std::string::npos);
    EXPECT_NE(lines[1].find("] Orvanta 연동실패 : 중단"), std::string::npos) << lines[1];
}

// Lines added while no run is active are not carried into the next run's file.
TEST_F(CorvaneLinkTest, RunLogLinesLeftBeforeTheRunAreNotSaved) {
    WriteProjectKind("");
    AddRunLog("남은 줄");
    behaviours[kMarlo2LinkClass].runLog = {};
    behaviours[kOrvantaLinkClass].runLog = {"이번 실행"};
    NewLink()->CorvaneLink("", "", false);
    auto lines = LoadAnsiLines(home.file("CorvaneLinkData.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("이번 실행"), std::string::npos);
}

// A run that fails before its first step (a settings file that cannot be read, a module missing
// from the library, an error while a module is created) writes one line naming the cause: otherwise
// the window shows the failed run beside the previous run's lines, which may all say "성공".
TEST_F(CorvaneLinkTest, AModuleThatFailsBeforeItsFirstStepWritesOneLineNamingTheCause) {
    struct Case {
        const char* what;
        std::string kind;
        std::function<void()> arrange;
        std::string line; // the run log's only line, after its time
    };
    // The third case expects the password value in the error text to appear masked with asterisks
    // in the run log.
    const std::vector<Case> cases = {
        {"created with an error", "FENWOLD_LINK",
         [] {
             behaviours[kFenwoldLinkClass] =
                 RaisesWhenCreated("설정 파일을 해독할 수 없습니다: Fenwoldinfo.ini");
         },
         "Orvanta 연동실패 : 설정 파일을 해독할 수 없습니다: Fenwoldinfo.ini"},
        {"missing from the library", "PELLOMY_LINK", [&] { registry.Unregister(kKeenSpendLinkClass); },
         "Orvanta 연동실패 : 클래스가 등록되어 있지 않습니다 [TOrvanta_Keen_Spend]"},
        {"raises before a step", "QUELDA_LINK",
         [] {
             behaviours[kKeenSpendLinkClass] = Raises("접속 실패 Password=hunter2;");
             behaviours[kKeenSpendLinkClass].runLog = {};
         },
         "Orvanta 연동실패 : 접속 실패 Password=****;"},
    };
    // SetUp runs again per case. The file is pre-filled with a success line to show that it ends
    // with exactly one new line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::string file = home.file("CorvaneLinkData.log");
        SaveAnsiLines(file, {"[2024-01-01 00:00:00] 본사 : 부서 연동 성공"});
        WriteProjectKind(c.kind);
        c.arrange();
        EXPECT_FALSE(NewLink()->CorvaneLink("", "", false));
        auto lines = LoadAnsiLines(file);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0].front(), '[');
        // The text after the first "] ", that is, after the time.
        EXPECT_EQ(lines[0].substr(lines[0].find("] ") + 2), c.line);
    }
}

// A run with no site or connection registered for its kind did nothing: it fails and says so,
// rather than reporting a completed link.
TEST_F(CorvaneLinkTest, ARunThatFindsNothingToLinkFailsAndSaysSo) {
    // When every module writes nothing, each kind fails and the file's only line is
    // kNothingToLinkText.
    for (const char* kind : {"", "PELLOMY_LINK", "FENWOLD_LINK"}) {
        SCOPED_TRACE(kind);
        SetUp();
        WriteProjectKind(kind);
        for (const auto& name : kModuleClasses)
            behaviours[name].runLog = {};
        auto link = NewLink();
        EXPECT_FALSE(link->CorvaneLink("", "", false));
        auto lines = LoadAnsiLines(home.file("CorvaneLinkData.log"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(lines[0].find("] ") + 2), kNothingToLinkText);
    }
    // One line of either module is enough.
    behaviours[kMarlo2LinkClass].runLog = {"Marlo 본사 : DB연결 실패"};
    behaviours[kMarlo2LinkClass].result = false;
    WriteProjectKind("");
    EXPECT_FALSE(NewLink()->CorvaneLink("", "", false));
    EXPECT_EQ(LoadAnsiLines(home.file("CorvaneLinkData.log")).size(), 1u);
}

// The progress channel: every step of a run reaches the runner's function, with its records.
TEST_F(CorvaneLinkTest, StepsAreReportedThroughTheProgressInterface) {
    WriteProjectKind("");
    behaviours[kMarlo2LinkClass].reportedSteps = {{"부서 연동", 3}};
    behaviours[kOrvantaLinkClass].reportedSteps = {{"사원 연동", 0}, {"계정과목 연동", 12}};
    auto link = NewLink();
    void* p = nullptr;
    // The progress interface comes from QueryInterface on the same link object.
    ASSERT_EQ(link->QueryInterface(IID_ICorvane_LinkProgress, &p), S_OK_);
    auto* progress = static_cast<ICorvane_LinkProgress*>(p);
    std::vector<std::string> seen;
    // A capture-less lambda converts to the plain function pointer SetLinkProgress takes, and the
    // context pointer carries the vector. Each step yields a start, then an end carrying Ok,
    // Succeeded and Failed; for example, 3 sent gives 3/0.
    auto record = [](void* context, const TLinkProgressEvent* e) {
        auto* out = static_cast<std::vector<std::string>*>(context);
        std::string text = std::string(e->Kind == TLinkProgressEvent::StepStarted ? "start " : "end ") +
                           e->Site + " : " + e->Step;
        if (e->Kind == TLinkProgressEvent::StepEnded)
            text += " ok=" + std::to_string(e->Ok) + " " + std::to_string(e->Succeeded) + "/" +
                    std::to_string(e->Failed);
        out->push_back(text);
    };
    progress->SetLinkProgress(record, &seen);
    EXPECT_TRUE(link->CorvaneLink("", "", false));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"start 본사 : 부서 연동", "end 본사 : 부서 연동 ok=1 3/0",
                                        "start 본사 : 사원 연동", "end 본사 : 사원 연동 ok=1 0/0",
                                        "start 본사 : 계정과목 연동", "end 본사 : 계정과목 연동 ok=1 12/0"}));
    // A null function stops reporting, so the next run adds nothing.
    progress->SetLinkProgress(nullptr, nullptr);
    seen.clear();
    EXPECT_TRUE(link->CorvaneLink("", "", false));
    EXPECT_TRUE(seen.empty());
}

struct BatchCase {
    const char* name;
    Behaviour behaviour;
    bool registered;
    bool result;
    std::string trace;
};

class BatchLink : public CorvaneLinkTest, public ::testing::WithParamInterface<BatchCase> {};

// The batch entry runs only the batch class. It leaves the run-log file, the buffer and LinkResult
// as they were, and traces "종료" only when it succeeds.
TEST_P(BatchLink, ReportsByResultAndTraceOnly) {
    WriteProjectKind("");
    const std::string file = home.file("CorvaneLinkData.log");
    SaveAnsiLines(file, {"이전 실행"});
    behaviours[kBatchLinkClass] = GetParam().behaviour;
    behaviours[kBatchLinkClass].runLog = {"일괄 줄"};
    if (!GetParam().registered)
        registry.Unregister(kBatchLinkClass);
    auto link = NewLink();
    // Set true beforehand so any change made by the batch would be seen.
    LinkResult = true;
    TraceCapture trace;
    EXPECT_EQ(link->CorvaneBatchLink("20240101", "20240102", true), GetParam().result);
    EXPECT_TRUE(trace.contains("CorvaneBatchLink 시작"));
    EXPECT_TRUE(trace.contains(GetParam().trace + "\n")) << trace.joined();
    EXPECT_EQ(trace.contains("CorvaneBatchLink 종료"), GetParam().result);
    EXPECT_TRUE(LinkResult) << "the batch leaves LinkResult alone";
    EXPECT_EQ(LoadAnsiLines(file), std::vector<std::string>{"이전 실행"});
    EXPECT_FALSE(RunLogBuffer.has_value());
    if (GetParam().registered) {
        EXPECT_EQ(Ran(), std::vector<std::string>{kBatchLinkClass});
        EXPECT_EQ(events.back(), std::string(kBatchLinkClass) + " free");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BatchLink,
    ::testing::Values(BatchCase{"Succeeds", Returns(true), true, true, "CorvaneBatchLink 종료"},
                      BatchCase{"ReturnsFalse", Returns(false), true, false, "일괄등록 연동실패"},
                      BatchCase{"Raises", Raises("INSERT 실패"), true, false, "INSERT 실패"},
                      BatchCase{"NotInTheLibrary", Returns(true), false, false,
                                "클래스가 등록되어 있지 않습니다 [TCorvane_BatchLink]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CorvaneLinkTest, InterfaceQueryAndInertReferenceCount) {
    WriteProjectKind("");
    auto link = NewLink();
    // Preset to a non-null value so the E_NOINTERFACE case proves that QueryInterface writes
    // nullptr.
    void* p = reinterpret_cast<void*>(1);
    ASSERT_EQ(link->QueryInterface(IID_ICorvane_Link, &p), S_OK_);
    auto* intf = static_cast<ICorvane_Link*>(p);
    EXPECT_EQ(intf, static_cast<ICorvane_Link*>(link.get()));
    EXPECT_EQ(link->QueryInterface(IID_IUnknown, &p), S_OK_);
    TGUID other = IID_ICorvane_Link;
    // Flipping the lowest bit of the last GUID byte gives an interface the link does not know.
    other.D4[7] ^= 1;
    EXPECT_EQ(link->QueryInterface(other, &p), E_NOINTERFACE_);
    EXPECT_EQ(p, nullptr);
    // Release does not free the object, which stays owned by the unique_ptr; CorvaneLink still
    // works afterwards, even with null dates.
    for (int i = 0; i < 5; ++i)
        intf->Release();
    EXPECT_TRUE(intf->CorvaneLink(nullptr, nullptr, false)) << "still alive after releases";
    EXPECT_STREQ(link->ClassName(), "TCorvane_Link");
}

// The registry matches names exactly: a lower-case name or an empty name throws EClassNotFound.
TEST_F(CorvaneLinkTest, RegistryCreatesByExactName) {
    EXPECT_THROW(registry.Create("tcorvane_link", nullptr), EClassNotFound);
    EXPECT_THROW(registry.Create("", nullptr), EClassNotFound);
    WriteProjectKind("");
    auto c = registry.Create(kCorvaneLinkClass, nullptr);
    EXPECT_STREQ(c->ClassName(), kCorvaneLinkClass);
}

// What a link run reads of its settings files, through the settings catalog.
TEST(CorvaneLinkSettings, ReadersReturnTheKeysOfTheirFiles) {
    TempProgramFolder home;
    SaveAnsiLines(home.file("ini/CorvaneInfo.ini"),
                  {"[CorvaneInfo]", "SITEKEY=1234567890", "ID=admin", "PASS=pw", "CERT_KEY=CK-1", ""});
    SaveAnsiLines(home.file("ini/PellomyInfo.ini"), {"[PellomyInfo]", "SITEKEY=S", "ID=user1", "PASS=pw",
                                                     "USE_INTT_ID=U", "BSNN_NO=B", "BSUN_ID=a;b", ""});
    SaveAnsiLines(home.file("ini/PellomyURL.ini"),
                  {"[PellomyURL]", "DEV_DEPT_URL=dd", "DEV_URL=du", "REAL_DEPT_URL=rd", "REAL_URL=ru", ""});
    SaveAnsiLines(home.file("ini/MarloDBinfo.ini"),
                  {"[F000000002]", "LINK_KEY=F000000002", "LINK_NM=둘째", "DB_KIND=MS-SQL", "",
                   "[F000000001]", "LINK_KEY=F000000001", "LINK_NM=첫째", "DB_KIND=FIRE BIRD", ""});
    SaveAnsiLines(home.file("ini/MarloSiteInfo.ini"),
                  {"[S1]", "LINK_KEY=F000000002", "DB_KIND=MS-SQL", "BIZ_NO=100", "BIZ_NM=본사", ""});

    const CorvaneInfoSettings corvane = ReadCorvaneInfo();
    EXPECT_EQ(corvane.SITEKEY, "1234567890");
    EXPECT_EQ(corvane.CERT_KEY, "CK-1");

    // PTL_ID and CHNL_ID are absent from the file and read as empty strings.
    const PellomyInfoSettings p = ReadPellomyInfo(false);
    EXPECT_EQ(
        (std::vector<std::string>{p.SITEKEY, p.USE_INTT_ID, p.BSNN_NO, p.BSUN_ID, p.PTL_ID, p.CHNL_ID, p.ID}),
        (std::vector<std::string>{"S", "U", "B", "a;b", "", "", "user1"}))
        << "the library reads PTL_ID and CHNL_ID without defaults";

    // Development mode selects the DEV_ keys of PellomyURL.ini; otherwise the REAL_ keys are used.
    const TPellomyEndpoints dev = ReadServiceAddresses(true, kPellomyLink).Pellomy;
    EXPECT_EQ(dev.DeptURL + " " + dev.ApiURL, "dd du");
    const TPellomyEndpoints real = ReadServiceAddresses(false, kPellomyLink).Pellomy;
    EXPECT_EQ(real.DeptURL + " " + real.ApiURL, "rd ru");

    // ReadDBInfoList appends to the list it is given, in the file's section order, so F000000002
    // comes right after the existing entry.
    TDBInfoList dbs;
    dbs.push_back(std::make_unique<TTbl_DB_INFO>());
    ReadDBInfoList(dbs);
    ASSERT_EQ(dbs.size(), 3u) << "appended";
    EXPECT_EQ(dbs[1]->LINK_NM, "둘째");
    EXPECT_EQ(dbs[2]->DB_KIND, "FIRE BIRD");
    TSiteInfoList sites;
    ReadSiteInfoList(sites);
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0]->BIZ_NM, "본사");
}

// Missing files read as empty strings and add no list entries.
TEST(CorvaneLinkSettings, MissingFilesReadAsEmpty) {
    TempProgramFolder home;
    EXPECT_EQ(ReadServiceAddresses(false, kCorvaneLink).Corvane.Url, "");
    const CorvaneInfoSettings corvane = ReadCorvaneInfo();
    EXPECT_EQ(corvane.SITEKEY + corvane.CERT_KEY, "");
    TDBInfoList dbs;
    ReadDBInfoList(dbs);
    EXPECT_TRUE(dbs.empty());
}

} // namespace
