#include "TestSupport.h"
#include "WizardVar.h"
#include "uModuleFactory.h"
#include "uTextFile.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::BinFolder;
using corvane::test::MessageCapture;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

const std::string kFixture = "runner_fixture_link.so";
const std::string kNoFindComp = "runner_fixture_nofindcomp.so";

// Points the fixture library's event file into a fresh program folder.
class ModuleFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        eventsFile_ = folder_.file("events.txt");
        setenv("RUNNER_FIXTURE_EVENTS", eventsFile_.c_str(), 1);
    }
    void TearDown() override {
        TModuleFactory::Finalize();
        unsetenv("RUNNER_FIXTURE_EVENTS");
    }
    std::vector<std::string> Events() const {
        return FileExists(eventsFile_) ? LoadAnsiLines(eventsFile_) : std::vector<std::string>{};
    }
    static bool FixtureLoaded() { return IsLibraryLoaded(BinFolder() + kFixture); }

    TempProgramFolder folder_;
    std::string eventsFile_;
};

// The trace lines without their line ends.
std::vector<std::string> Lines(const TraceCapture& trace) {
    auto lines = trace.lines();
    for (auto& l : lines)
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
    return lines;
}

// Lines of `all` that appear in `expected`, in their order, must be exactly `expected`.
void ExpectInOrder(const std::vector<std::string>& all, const std::vector<std::string>& expected) {
    std::vector<std::string> seen;
    for (const auto& line : all)
        for (const auto& e : expected)
            if (line == e)
                seen.push_back(line);
    EXPECT_EQ(seen, expected);
}

TEST_F(ModuleFactoryTest, MissingLibraryFailsWithTheSystemReasonInTheTrace) {
    TraceCapture trace;
    ICorvane_Link* link = reinterpret_cast<ICorvane_Link*>(0x1);
    EXPECT_FALSE(TModuleFactory::LoadModule("no_such_library.so", "TCorvane_Link", link, IID_ICorvane_Link));
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(TModuleFactory::LoadedCount(), 0u);
    auto lines = Lines(trace);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "LoadLibrary 시작 [no_such_library.so]");
    EXPECT_EQ(lines[1].rfind("LoadLibrary 실패 [no_such_library.so]", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("No such file or directory"), std::string::npos) << lines[1];
    EXPECT_NE(TModuleFactory::LastLoadError().find("No such file"), std::string::npos);
}

TEST_F(ModuleFactoryTest, LibraryWithoutFindCompShowsTheErrorAndRaises) {
    MessageCapture messages;
    TraceCapture trace;
    ICorvane_Link* link = nullptr;
    try {
        TModuleFactory::LoadModule(kNoFindComp, "TCorvane_Link", link, IID_ICorvane_Link);
        FAIL() << "no error raised";
    } catch (const EModuleFactoryError& e) {
        EXPECT_STREQ(e.what(), "클래스가 존재하지 않습니다.");
    }
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find("FindComp"), std::string::npos);
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(TModuleFactory::LoadedCount(), 0u);
    EXPECT_TRUE(trace.contains("FindComp 함수 찾기 시작"));
    EXPECT_FALSE(trace.contains("FindComp 함수 실행 시작"));
    EXPECT_FALSE(IsLibraryLoaded(BinFolder() + kNoFindComp));
}

TEST_F(ModuleFactoryTest, UnknownClassOrMissingInterfaceUnloadsTheLibrary) {
    struct Case {
        std::string className;
        std::vector<std::string> events;
    };
    for (const Case& c : {Case{"TNot_Registered", {"FindComp TNot_Registered without host", "unload"}},
                          Case{"TFixture_NoIntf",
                               {"FindComp TFixture_NoIntf without host", "create TFixture_NoIntf#1",
                                "query TFixture_NoIntf#1", "free TFixture_NoIntf#1", "unload"}}}) {
        SCOPED_TRACE(c.className);
        std::filesystem::remove(eventsFile_);
        TraceCapture trace;
        ICorvane_Link* link = nullptr;
        EXPECT_FALSE(TModuleFactory::LoadModule(kFixture, c.className, link, IID_ICorvane_Link));
        EXPECT_EQ(link, nullptr);
        EXPECT_TRUE(trace.contains("outInterface 실패"));
        EXPECT_EQ(TModuleFactory::LoadedCount(), 0u);
        EXPECT_FALSE(FixtureLoaded());
        EXPECT_EQ(Events(), c.events);
    }
}

TEST_F(ModuleFactoryTest, LoadThenUnloadReleasesFreesAndUnloadsInThatOrder) {
    TraceCapture trace;
    ICorvane_Link* link = nullptr;
    ASSERT_TRUE(TModuleFactory::LoadModule(kFixture, "TFixture_Link", link, IID_ICorvane_Link));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(FixtureLoaded());
    EXPECT_EQ(TModuleFactory::LoadedCount(), 1u);
    EXPECT_TRUE(link->CorvaneLink("", "", false));

    EXPECT_TRUE(TModuleFactory::UnloadModule(link));
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(TModuleFactory::LoadedCount(), 0u);
    EXPECT_FALSE(FixtureLoaded());
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"FindComp TFixture_Link without host", "create TFixture_Link#1",
                                        "query TFixture_Link#1", "release TFixture_Link#1",
                                        "free TFixture_Link#1", "unload"}));
    EXPECT_EQ(Lines(trace),
              (std::vector<std::string>{
                  "LoadLibrary 시작 [" + kFixture + "]", "LoadLibrary 성공 [" + kFixture + "]",
                  "FindComp 함수 찾기 시작", "FindComp 함수 실행 시작 [TFixture_Link]",
                  "FindComp 함수 실행 성공 [TFixture_Link]", "outInterface 성공 [TFixture_Link]",
                  "Interface 찾기 시작", "Interface 모듈제거 시작 [TFixture_Link]",
                  "Interface 모듈제거 성공1", "Interface 모듈제거 성공2", "TLoadedItem.Destroy  성공1",
                  "TLoadedItem.Destroy  성공2", "TLoadedItem.Destroy  성공3", "TLoadedItem.Destroy  성공4",
                  "Interface 모듈제거 성공3", "Interface 모듈제거 성공4"}));
}

TEST_F(ModuleFactoryTest, TwoLoadsGiveTwoItemsAndUnloadFindsTheRightOne) {
    ICorvane_Link* first = nullptr;
    ICorvane_Link* second = nullptr;
    ASSERT_TRUE(TModuleFactory::LoadModule(kFixture, "TFixture_Link", first, IID_ICorvane_Link));
    ASSERT_TRUE(TModuleFactory::LoadModule(kFixture, "TFixture_Link", second, IID_ICorvane_Link));
    EXPECT_EQ(TModuleFactory::LoadedCount(), 2u);

    EXPECT_TRUE(TModuleFactory::UnloadModule(second));
    EXPECT_EQ(TModuleFactory::LoadedCount(), 1u);
    EXPECT_TRUE(FixtureLoaded()) << "the first item still holds the library";
    auto events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "free TFixture_Link#2");
    EXPECT_TRUE(first->CorvaneLink("", "", false));

    EXPECT_TRUE(TModuleFactory::UnloadModule(first));
    EXPECT_FALSE(FixtureLoaded());
    ExpectInOrder(Events(), {"free TFixture_Link#2", "free TFixture_Link#1", "unload"});
}

// An interface the factory never handed out.
struct TStrayInterface final : IUnknownABI {
    int releases = 0;
    int32_t CORVANE_STDCALL QueryInterface(const TGUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    uint32_t CORVANE_STDCALL AddRef() override { return 1; }
    uint32_t CORVANE_STDCALL Release() override { return static_cast<uint32_t>(++releases); }
};

TEST_F(ModuleFactoryTest, UnloadOfAnEmptyOrUnknownReference) {
    {
        TraceCapture trace;
        ICorvane_Link* none = nullptr;
        EXPECT_FALSE(TModuleFactory::UnloadModule(none));
        EXPECT_TRUE(Lines(trace).empty());
    }
    TStrayInterface stray;
    IUnknownABI* reference = &stray;
    TraceCapture trace;
    EXPECT_FALSE(TModuleFactory::UnloadModule(reference));
    EXPECT_EQ(reference, nullptr);
    EXPECT_EQ(stray.releases, 1);
    EXPECT_EQ(Lines(trace), (std::vector<std::string>{"Interface 찾기 시작", "Interface 모듈제거 성공6",
                                                      "Interface 모듈제거 성공7"}));
}

TEST_F(ModuleFactoryTest, FinalizeFreesWhatIsLeftLastFirst) {
    ICorvane_Link* first = nullptr;
    ICorvane_Link* second = nullptr;
    ASSERT_TRUE(TModuleFactory::LoadModule(kFixture, "TFixture_Link", first, IID_ICorvane_Link));
    ASSERT_TRUE(TModuleFactory::LoadModule(kFixture, "TFixture_Link", second, IID_ICorvane_Link));
    TraceCapture trace;
    TModuleFactory::Finalize();
    EXPECT_EQ(TModuleFactory::LoadedCount(), 0u);
    EXPECT_FALSE(FixtureLoaded());
    ExpectInOrder(Events(), {"free TFixture_Link#2", "free TFixture_Link#1", "unload"});
    auto lines = Lines(trace);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "finalization  시작");
    EXPECT_EQ(lines[1], "finalization  시작2");
    EXPECT_EQ(lines.back(), "finalization  끝");
}

TEST_F(ModuleFactoryTest, NothingIsTracedOutsideDevelopmentMode) {
    DevMode = false;
    // A capture that does not switch development mode on: attach, then switch it off again.
    TraceCapture trace;
    DevMode = false;
    ICorvane_Link* link = nullptr;
    ASSERT_TRUE(TModuleFactory::LoadModule(kFixture, "TFixture_Link", link, IID_ICorvane_Link));
    EXPECT_TRUE(TModuleFactory::UnloadModule(link));
    EXPECT_FALSE(TModuleFactory::LoadModule("no_such_library.so", "TCorvane_Link", link, IID_ICorvane_Link));
    TModuleFactory::Finalize();
    EXPECT_TRUE(Lines(trace).empty());
}

// The real link library, once it is built beside the tests.
TEST_F(ModuleFactoryTest, RealLinkLibraryLoadsAndUnloads) {
    std::string library = BinFolder() + "cvLink.so";
    if (!FileExists(library))
        GTEST_SKIP() << "cvLink.so is not built";
    ICorvane_Link* link = nullptr;
    ASSERT_TRUE(TModuleFactory::LoadModule("cvLink.so", "TCorvane_Link", link, IID_ICorvane_Link));
    EXPECT_TRUE(IsLibraryLoaded(library));
    EXPECT_TRUE(TModuleFactory::UnloadModule(link));
    EXPECT_EQ(link, nullptr);
    EXPECT_FALSE(IsLibraryLoaded(library));
}

// The data folder (CORVANE_HOME) may be writable by others than the administrator: a library
// planted there, under the name the runner asks for or under a name found nowhere else, is never
// loaded; the runner takes its libraries from its own folder only.
TEST_F(ModuleFactoryTest, ALibraryPlantedInTheDataFolderIsNeverLoaded) {
    std::filesystem::copy_file(BinFolder() + kFixture, folder_.file("planted.so"));
    ICorvane_Link* link = nullptr;
    EXPECT_FALSE(TModuleFactory::LoadModule("planted.so", "TFixture_Link", link, IID_ICorvane_Link));
    EXPECT_FALSE(IsLibraryLoaded(folder_.file("planted.so")));
    EXPECT_TRUE(Events().empty()) << "the planted library ran";

    std::filesystem::copy_file(BinFolder() + kFixture, folder_.file(kFixture));
    ASSERT_TRUE(TModuleFactory::LoadModule(kFixture, "TFixture_Link", link, IID_ICorvane_Link));
    EXPECT_TRUE(FixtureLoaded()) << "the program folder's own copy";
    EXPECT_FALSE(IsLibraryLoaded(folder_.file(kFixture)));
    EXPECT_TRUE(TModuleFactory::UnloadModule(link));
    EXPECT_EQ(ResolveProgramFile("CorvaneConfig"), BinFolder() + "CorvaneConfig");
}

} // namespace
