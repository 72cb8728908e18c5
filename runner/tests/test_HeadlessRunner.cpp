#include "RunnerTestSupport.h"
#include "TdsSimProcess.h"
#include "TestSupport.h"
#include "uClock.h"
#include "uConnectionEndpoint.h"
#include "uDbConnection.h"
#include "uTextFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using corvane::runner_test::LinkLibraryBuilt;
using corvane::runner_test::TOrvantaInstallation;
using corvane::runner_test::WriteProjectKind;
using corvane::test::BinFolder;
using corvane::test::TempProgramFolder;

namespace {

// The runner as a child process with CORVANE_HOME pointing at a program folder.
class TRunnerProcess {
public:
    TRunnerProcess(const std::string& program, const std::string& home, const QStringList& args) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("CORVANE_HOME", QString::fromStdString(home));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.start(QString::fromStdString(program), args);
        process_.waitForStarted(10000);
    }
    ~TRunnerProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Waits for the end; false when it did not end in time.
    bool Finish(int ms = 60000) { return process_.waitForFinished(ms); }
    // Waits until standard output holds a full line.
    bool WaitForLine(int ms = 30000) {
        QElapsedTimer t;
        t.start();
        while (!out_.contains('\n') && t.elapsed() < ms) {
            process_.waitForReadyRead(100);
            out_ += process_.readAllStandardOutput();
            if (process_.state() == QProcess::NotRunning)
                break;
        }
        return out_.contains('\n');
    }
    void Signal(int sig) { ::kill(static_cast<pid_t>(process_.processId()), sig); }
    pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }
    void Kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    int ExitCode() const { return process_.exitCode(); }
    bool NormalExit() const { return process_.exitStatus() == QProcess::NormalExit; }
    std::vector<std::string> OutLines() {
        out_ += process_.readAllStandardOutput();
        return SplitLines(out_.toStdString());
    }
    std::string Err() {
        err_ += process_.readAllStandardError();
        return err_.toStdString();
    }

private:
    QProcess process_;
    QByteArray out_, err_;
};

std::string Program() {
    return BinFolder() + "CorvaneLinkData_Real";
}

const char* const kAlreadyRunning = "이미 실행중입니다. 실행중인 프로그램을 이용하세요!!";

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// A copy of the runner in a folder without the link library.
class WithoutLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(programDir_.file("prog"));
        program_ = programDir_.file("prog/CorvaneLinkData_Real");
        std::filesystem::copy_file(Program(), program_);
        // The window mode continues in the window program beside it.
        std::filesystem::copy_file(BinFolder() + "CorvaneLinkData_Window",
                                   programDir_.file("prog/CorvaneLinkData_Window"));
        WriteProjectKind(home_, "");
    }
    TempProgramFolder programDir_;
    TempProgramFolder home_;
    std::string program_;
};

TEST(HeadlessCommandLine, HelpAndWrongOptions) {
    TempProgramFolder home;
    {
        TRunnerProcess p(Program(), home.path(), {"--help"});
        ASSERT_TRUE(p.Finish());
        EXPECT_EQ(p.ExitCode(), 0);
        std::string usage;
        for (auto& l : p.OutLines())
            usage += l + "\n";
        for (const char* word : {"--headless", "--interval", "--once", "/develop", "CORVANE_HOME"})
            EXPECT_NE(usage.find(word), std::string::npos) << word;
        // The library is loaded from the program's own folder only, never from the data folder.
        const auto library = usage.find("cvLink.so");
        ASSERT_NE(library, std::string::npos);
        const std::string sentence =
            usage.substr(library, usage.find('.', usage.find(' ', library)) - library);
        EXPECT_NE(sentence.find("실행 파일 폴더에서만"), std::string::npos) << sentence;
        EXPECT_EQ(sentence.find("그 폴더"), std::string::npos) << sentence;
    }
    for (const QStringList& args : {QStringList{"--bogus"}, QStringList{"--headless", "--interval", "abc"},
                                    QStringList{"--headless", "--interval"}, QStringList{"--once"},
                                    QStringList{"/develop", "--headless", "--interval", "100"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        TRunnerProcess p(Program(), home.path(), args);
        ASSERT_TRUE(p.Finish());
        EXPECT_EQ(p.ExitCode(), 2);
        EXPECT_FALSE(p.Err().empty());
        EXPECT_TRUE(p.OutLines().empty());
    }
}

TEST_F(WithoutLibrary, MissingOrDamagedProjectKindEndsTheRunner) {
    std::filesystem::remove(home_.file("ini/ProjectKind.ini"));
    {
        TRunnerProcess p(program_, home_.path(), {"--headless", "--once"});
        ASSERT_TRUE(p.Finish());
        EXPECT_EQ(p.ExitCode(), 2);
        EXPECT_NE(p.Err().find(home_.file("ini/ProjectKind.ini") + "경로에 저장값이 없습니다."),
                  std::string::npos)
            << p.Err();
        EXPECT_TRUE(p.OutLines().empty());
    }
    SaveAnsiLines(home_.file("ini/ProjectKind.ini"), {"#ENC_MYDATA_INI", "not base64 cipher text"});
    TRunnerProcess p(program_, home_.path(), {"--headless", "--once"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 2);
    EXPECT_TRUE(p.OutLines().empty()) << "no run with an unknown link kind";
}

TEST_F(WithoutLibrary, OnceReportsTheLoadingErrorAndFails) {
    for (const QStringList& args : {QStringList{"--headless", "--once"},
                                    QStringList{"/develop", "--headless", "--once", "--interval", "3"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        TRunnerProcess p(program_, home_.path(), args);
        ASSERT_TRUE(p.Finish());
        EXPECT_EQ(p.ExitCode(), 1);
        auto lines = p.OutLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(StartsWith(lines[0], "모듈로딩 오류(")) << lines[0];
        EXPECT_NE(p.Err().find("cvLink.so"), std::string::npos) << p.Err();
        EXPECT_NE(p.Err().find("No such file"), std::string::npos) << p.Err();
        EXPECT_FALSE(std::filesystem::exists(home_.file("logs")));
    }
}

TEST_F(WithoutLibrary, StopSignalsEndTheScheduleBetweenRuns) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        TRunnerProcess p(program_, home_.path(), {"--headless", "--interval", "5"});
        ASSERT_TRUE(p.WaitForLine()) << p.Err();
        QElapsedTimer t;
        t.start();
        p.Signal(sig);
        ASSERT_TRUE(p.Finish(10000));
        EXPECT_LT(t.elapsed(), 5000) << "the wait between runs ends at once";
        EXPECT_TRUE(p.NormalExit());
        EXPECT_EQ(p.ExitCode(), 0);
        EXPECT_EQ(p.OutLines().size(), 1u);
    }
}

TEST_F(WithoutLibrary, OneRunnerPerFolderAndNoStaleLockAfterACrash) {
    TRunnerProcess first(program_, home_.path(), {"--headless"});
    ASSERT_TRUE(first.WaitForLine());
    {
        TRunnerProcess second(program_, home_.path(), {"--headless", "--once"});
        ASSERT_TRUE(second.Finish());
        EXPECT_EQ(second.ExitCode(), 2);
        EXPECT_NE(second.Err().find("이미 실행중입니다. 실행중인 프로그램을 이용하세요!!"),
                  std::string::npos);
        EXPECT_TRUE(second.OutLines().empty());
    }
    {
        // Another folder is another installation.
        TempProgramFolder other;
        WriteProjectKind(other, "");
        TRunnerProcess elsewhere(program_, other.path(), {"--headless", "--once"});
        ASSERT_TRUE(elsewhere.Finish());
        EXPECT_EQ(elsewhere.ExitCode(), 1);
    }
    first.Kill(); // SIGKILL: no chance to clean anything up
    TRunnerProcess third(program_, home_.path(), {"--headless", "--once"});
    ASSERT_TRUE(third.Finish());
    EXPECT_EQ(third.ExitCode(), 1) << third.Err();
}

// True while some process holds a lock on the file (read from /proc/locks, so that looking does
// not take the lock away from a runner that is about to start).
bool FileIsLocked(const std::string& fileName) {
    struct stat st {};
    if (stat(fileName.c_str(), &st) != 0)
        return false;
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ":%llu ", static_cast<unsigned long long>(st.st_ino));
    for (const auto& line : SplitLines(ReadFileBytes("/proc/locks")))
        if (line.find("FLOCK") != std::string::npos && line.find(suffix) != std::string::npos)
            return true;
    return false;
}

TEST_F(WithoutLibrary, ASecondWindowRunnerSaysItIsAlreadyRunning) {
    TRunnerProcess first(program_, home_.path(), {});
    QElapsedTimer t;
    t.start();
    while (!FileIsLocked(home_.file("CorvaneLinkData_Real.lock")) && t.elapsed() < 20000)
        QThread::msleep(20);
    ASSERT_TRUE(FileIsLocked(home_.file("CorvaneLinkData_Real.lock"))) << first.Err();

    {
        // The second window shows the message (its box waits for a click, so it is ended here).
        TRunnerProcess second(program_, home_.path(), {});
        t.restart();
        while (second.Err().find(kAlreadyRunning) == std::string::npos && t.elapsed() < 20000)
            second.Finish(50); // reads what the process wrote meanwhile
        EXPECT_NE(second.Err().find(kAlreadyRunning), std::string::npos) << second.Err();
    }
    {
        // The headless mode shares the lock with the window.
        TRunnerProcess headless(program_, home_.path(), {"--headless", "--once"});
        ASSERT_TRUE(headless.Finish());
        EXPECT_EQ(headless.ExitCode(), 2);
        EXPECT_NE(headless.Err().find(kAlreadyRunning), std::string::npos);
        EXPECT_TRUE(headless.OutLines().empty());
    }
    EXPECT_FALSE(first.Finish(200)) << "the first runner is unaffected";
    EXPECT_EQ(first.Err().find(kAlreadyRunning), std::string::npos);
}

TEST_F(WithoutLibrary, AStatusLineWithNobodyReadingDoesNotEndTheRunner) {
    // Standard output is a pipe whose reader has gone (a logger that was stopped).
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE); // whatever this test process does with it
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string home = "CORVANE_HOME=" + home_.path();
    std::vector<char*> env{home.data(), nullptr};
    std::vector<std::string> args{program_, "--headless", "--once"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), env.data()), 0);
    close(pipeFds[1]);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the run's own result (the library is missing)";
}

class WithTheLinkLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LinkLibraryBuilt())
            GTEST_SKIP() << "cvLink.so is not built";
        installation_ = std::make_unique<TOrvantaInstallation>(home_);
    }
    std::vector<std::string> DailyLog() {
        std::vector<std::string> all;
        if (!std::filesystem::exists(home_.file("logs")))
            return all;
        for (auto& entry : std::filesystem::directory_iterator(home_.file("logs"))) {
            auto lines = LoadAnsiLines(entry.path().string());
            all.insert(all.end(), lines.begin(), lines.end());
        }
        return all;
    }
    TempProgramFolder home_;
    std::unique_ptr<TOrvantaInstallation> installation_;
};

TEST_F(WithTheLinkLibrary, OnceRunsTheLinkAndKeepsTheLogs) {
    TRunnerProcess p(Program(), home_.path(), {"--headless", "--once"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 0) << p.Err();
    auto lines = p.OutLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(StartsWith(lines[0], "연동완료(")) << lines[0];

    auto runLog = LoadAnsiLines(home_.file("CorvaneLinkData.log"));
    ASSERT_FALSE(runLog.empty());
    EXPECT_NE(runLog[0].find("한빛정밀 본사 : 사업장 연동 성공"), std::string::npos) << runLog[0];
    EXPECT_EQ(DailyLog(), runLog);
    EXPECT_FALSE(installation_->Sim.ReceivedFor("dept_rel_c001").empty());
}

TEST_F(WithTheLinkLibrary, OnceFailsWhenTheServiceRefuses) {
    installation_->Sim.SetFailure("*", sim::TSimFailure::Result("9999"));
    TRunnerProcess p(Program(), home_.path(), {"/develop", "--headless", "--once"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 1);
    auto lines = p.OutLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(StartsWith(lines[0], "연동실패(")) << lines[0];
    // Development mode reached the runner's trace and the library.
    EXPECT_NE(p.Err().find("trace 성공"), std::string::npos);
    auto runLog = LoadAnsiLines(home_.file("CorvaneLinkData.log"));
    EXPECT_NE(runLog[0].find(" 실패"), std::string::npos) << runLog[0];
}

TEST_F(WithTheLinkLibrary, AStopDuringARunLetsTheRunFinish) {
    installation_->Sim.SetFailure("site_rel_c001",
                                  sim::TSimFailure::Delayed(std::chrono::milliseconds(2500)));
    TRunnerProcess p(Program(), home_.path(), {"--headless"});
    // Wait until the run is inside the slow request, then ask the runner to stop.
    QElapsedTimer t;
    t.start();
    while (installation_->Sim.AllReceived().empty() && t.elapsed() < 20000)
        QThread::msleep(20);
    p.Signal(SIGTERM);
    ASSERT_TRUE(p.Finish(30000));
    EXPECT_EQ(p.ExitCode(), 0) << p.Err();
    auto lines = p.OutLines();
    ASSERT_EQ(lines.size(), 1u) << p.Err();
    EXPECT_TRUE(StartsWith(lines[0], "연동완료(")) << lines[0] << p.Err();
    EXPECT_FALSE(DailyLog().empty());
    EXPECT_FALSE(installation_->Sim.ReceivedFor("resollist_cash_pay_c001").empty()) << "the last step ran";
}

// The processes a runner started, as the system lists them.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string p = std::to_string(pid);
    std::istringstream in(ReadFileBytes("/proc/" + p + "/task/" + p + "/children"));
    for (pid_t child; in >> child;)
        children.push_back(child);
    return children;
}

// Every run has a process of its own, which the runner waits for; a runner killed outright takes
// its run along (nothing goes on linking behind a dead service), and between runs the runner has
// no second process.
TEST_F(WithTheLinkLibrary, ARunHasAProcessOfItsOwnThatDiesWithTheRunner) {
    installation_->Sim.SetFailure("dept_rel_c001",
                                  sim::TSimFailure::Delayed(std::chrono::milliseconds(5000)));
    TRunnerProcess p(Program(), home_.path(), {"--headless"});
    QElapsedTimer t;
    t.start();
    while (installation_->Sim.ReceivedFor("site_rel_c001").empty() && t.elapsed() < 20000)
        QThread::msleep(20);
    auto children = ChildrenOf(p.Pid());
    ASSERT_EQ(children.size(), 1u) << "the run is under way in a process of its own";
    const pid_t run = children[0];
    p.Kill();
    t.restart();
    while (std::filesystem::exists("/proc/" + std::to_string(run) + "/status") && t.elapsed() < 3000) {
        // A dead run may stay a zombie of nobody's until it is reaped; gone or a zombie counts.
        auto status = ReadFileBytes("/proc/" + std::to_string(run) + "/status");
        if (status.find("State:\tZ") != std::string::npos)
            break;
        QThread::msleep(20);
    }
    EXPECT_LT(t.elapsed(), 3000) << "the run went on after its runner was killed";
    EXPECT_TRUE(installation_->Sim.ReceivedFor("user_rel_c001").empty()) << "the run went on";
}

// A run whose process dies from a signal (a crash, the memory killer) cannot write its status any
// more: the runner writes it, prints the failed status line and says in the journal why.
TEST_F(WithTheLinkLibrary, ARunThatDiesFromASignalIsAFailedRunInTheJournalAndTheStatusFiles) {
    installation_->Sim.SetFailure("dept_rel_c001",
                                  sim::TSimFailure::Delayed(std::chrono::milliseconds(5000)));
    TRunnerProcess p(Program(), home_.path(), {"--headless", "--once"});
    QElapsedTimer t;
    t.start();
    while (installation_->Sim.ReceivedFor("dept_rel_c001").empty() && t.elapsed() < 20000)
        QThread::msleep(20);
    auto children = ChildrenOf(p.Pid());
    ASSERT_EQ(children.size(), 1u);
    // SIGKILL, as the memory killer sends it: a crash signal would be caught by the sanitizers'
    // own handler in their build and end the run with another signal.
    ::kill(children[0], SIGKILL);
    ASSERT_TRUE(p.Finish(30000));
    EXPECT_EQ(p.ExitCode(), 1);
    auto lines = p.OutLines();
    ASSERT_EQ(lines.size(), 1u) << p.Err();
    EXPECT_TRUE(StartsWith(lines[0], "연동실패(")) << lines[0];
    EXPECT_NE(p.Err().find("신호 9"), std::string::npos) << p.Err();
    const auto status = nlohmann::json::parse(ReadFileBytes(home_.file("corvane_link.json")));
    EXPECT_FALSE(status["ok"].get<bool>());
    EXPECT_EQ(status["status_line"], lines[0]);
    EXPECT_EQ(status["consecutive_failed_runs"], 1);
    EXPECT_NE(ReadFileBytes(home_.file("corvane_link.prom")).find("corvane_link_last_run_success 0"),
              std::string::npos);
}

TEST_F(WithTheLinkLibrary, CheckConnectsEveryDatabaseAndSendsNothing) {
    {
        TRunnerProcess p(Program(), home_.path(), {"--check"});
        ASSERT_TRUE(p.Finish());
        EXPECT_EQ(p.ExitCode(), 0) << p.Err();
        std::string out;
        for (auto& l : p.OutLines())
            out += l + "\n";
        EXPECT_NE(out.find("한빛정밀 해온공장 [2000] (" + installation_->CheckedAs() + "): 접속 성공"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("HBP-DEMO-CERT-7741"), std::string::npos) << "no secret is shown";
    }
    const auto missing = installation_->Erp("missing.db");
    runner_test::WritePlainIni(home_, "MarloDBinfo.ini",
                               {{"FDEMO00002",
                                 {{"LINK_KEY", "FDEMO00002"},
                                  {"LINK_NM", "없는 ERP"},
                                  {"DB_KIND", "MS-SQL"},
                                  {"IP", missing.Ip},
                                  {"PORT", missing.Port},
                                  {"DB_NM", missing.DbName},
                                  {"ID", "sa"},
                                  {"PASS", "demo"}}}});
    TRunnerProcess p(Program(), home_.path(), {"--check"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 1);
    std::string out;
    for (auto& l : p.OutLines())
        out += l + "\n";
    EXPECT_NE(out.find("[오류] 없는 ERP"), std::string::npos) << out;
    EXPECT_FALSE(FileExists(home_.file("missing.db"))) << "checking creates nothing";
    EXPECT_TRUE(installation_->Sim.AllReceived().empty());
    EXPECT_FALSE(FileExists(home_.file("CorvaneLinkData.log")));
}

// --check opens each database as a link run does, with STATEMENT_TIMEOUT of "ini/SqlServer.ini":
// a SQL Server that takes the login and then never answers a statement is reported after that
// time (here 1 second), not waited for. Through tds-sim, with the record's real connection.
TEST_F(WithTheLinkLibrary, CheckStopsAStatementThatNeverAnswersAtTheStatementTimeout) {
    test::TdsSimProcess server(home_.path(), {{"checker", "Quay=5"}});
    const std::string port = std::to_string(server.Port());
    runner_test::WritePlainIni(home_, "MarloDBinfo.ini",
                               {{"FTDS000001",
                                 {{"LINK_KEY", "FTDS000001"},
                                  {"LINK_NM", "멈춘 ERP"},
                                  {"DB_KIND", "MS-SQL"},
                                  {"IP", "127.0.0.1"},
                                  {"PORT", port},
                                  {"DB_NM", "orvanta"},
                                  {"ID", "checker"},
                                  {"PASS", "Quay=5"}}}});
    runner_test::WritePlainIni(home_, "SqlServer.ini", {{"SqlServer", {{"STATEMENT_TIMEOUT", "1"}}}});
    const std::string what = "멈춘 ERP (MS-SQL 127.0.0.1," + port + " orvanta): ";
    const auto check = [&] {
        TRunnerProcess p(Program(), home_.path(), {"--check"});
        EXPECT_TRUE(p.Finish(25000)) << "the driver's own default would wait 30 seconds";
        std::string out;
        for (auto& l : p.OutLines())
            out += l + "\n";
        return std::make_pair(p.ExitCode(), out);
    };
    const std::string healthy = check().second;
    EXPECT_NE(healthy.find(what + "접속 성공"), std::string::npos) << healthy;

    TDbConnection admin("admin");
    OpenSession(admin, EndpointOf(kMsSqlDbKind, "127.0.0.1", port, "orvanta", "checker", "Quay=5"));
    admin.Execute("EXEC tdssim_fault @kind = 'hang', @match = 'SELECT 1'");
    const auto [code, out] = check();
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("[오류] " + what + "접속 실패"), std::string::npos) << out;
}

// What --check says of the Corvane address and its CA_FILE: a plain http address to another host
// carries the certification key in the clear (a warning; loopback is fine); a CA_FILE that is a
// folder is a failure of its own and the checks after it go on; a CA_FILE under /tmp or a home
// folder is hidden from the service by its unit.
TEST_F(WithTheLinkLibrary, CheckWarnsOfAPlainAddressAndNamesEveryCaFileProblem) {
    const std::string pem = home_.file("ca.pem");
    WriteFileBytes(pem, "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    std::filesystem::create_directories(home_.file("certs"));
    struct Case {
        const char* name;
        std::string url, caFile;
        int exit;
        std::vector<std::string> says, never;
    };
    const std::string local = installation_->Sim.CorvaneUrl();
    const Case cases[] = {
        {"loopback over http", local, "", 0, {"[정상] CorvaneURL REAL_URL: " + local}, {"[경고]"}},
        // The host of these two cannot be reached from a test, which the check reports too.
        {"another host over http",
         "http://erp-gw.hanbit.example:8080/corvane/api",
         "",
         1,
         {"[경고] CorvaneURL REAL_URL: https 주소가 아니므로 인증키(CERT_KEY)와 연동자료가 암호화되지 않은 "
          "채 "
          "erp-gw.hanbit.example 로 전송됩니다",
          "[오류] Corvane API 연결: http://erp-gw.hanbit.example:8080/corvane/api", "결과: 문제 1건"},
         {}},
        {"another host over https",
         "https://erp-gw.hanbit.example/corvane/api",
         "",
         1,
         {"[오류] Corvane API 연결: https://erp-gw.hanbit.example/corvane/api", "결과: 문제 1건"},
         {"[경고]"}},
        {"a folder as CA_FILE",
         local,
         "certs",
         1,
         {"[오류] CorvaneURL CA_FILE: " + home_.file("certs") + " - 파일이 아니라 폴더입니다",
          "한빛정밀 해온공장 [2000] (" + installation_->CheckedAs() + "): 접속 성공", "결과: 문제 1건"},
         {"basic_filebuf"}},
        {"a CA_FILE under /tmp",
         local,
         pem,
         0,
         {"[정상] CorvaneURL CA_FILE: " + pem,
          "[경고] CorvaneURL CA_FILE: " + pem + " - 서비스(corvane-link.service)는", "결과: 이상 없음"},
         {}},
    };
    ASSERT_EQ(pem.rfind("/tmp/", 0), 0u) << "the test's folder is expected under /tmp";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TIniKeyValues keys{{"DEV_URL", c.url}, {"REAL_URL", c.url}};
        if (!c.caFile.empty())
            keys.push_back({"CA_FILE", c.caFile});
        runner_test::WritePlainIni(home_, "CorvaneURL.ini", {{"CorvaneURL", keys}});
        TRunnerProcess p(Program(), home_.path(), {"--check"});
        ASSERT_TRUE(p.Finish());
        EXPECT_EQ(p.ExitCode(), c.exit) << p.Err();
        std::string out;
        // Through tds-sim each SQL Server connection of the installation (the registered one and
        // both sites) adds its warning that the server's certificate goes unchecked: set apart.
        const std::string unverified =
            " (" + installation_->CheckedAs() +
            "): 암호화 연결, 서버 인증서는 확인하지 않음 (SqlServer.ini CA_FILE 없음)";
        int unverifiedLines = 0;
        for (auto& l : p.OutLines()) {
            if (installation_->Tds && l.starts_with("  [경고] ") && l.ends_with(unverified))
                ++unverifiedLines;
            else
                out += l + "\n";
        }
        EXPECT_EQ(unverifiedLines, installation_->Tds ? 3 : 0) << out;
        for (const auto& text : c.says)
            EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
        for (const auto& text : c.never)
            EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
    }
    EXPECT_TRUE(installation_->Sim.AllReceived().empty());
}

// What --check says of a SQL Server connection's encryption (ini/SqlServer.ini), against tds-sim: one
// line per connection after its connect, and a server that cannot encrypt gets no login from the
// check by default (the user and password stay off the wire).
TEST_F(WithTheLinkLibrary, CheckNamesEachSqlServerConnectionsEncryption) {
    struct Case {
        const char* name;
        std::string encryption; // tds-sim --encryption
        std::string settings;   // lines of ini/SqlServer.ini
        int exit;
        std::string says;
        bool loginSent;
    };
    const std::string erp = "원천 ERP (MS-SQL 127.0.0.1,";
    const Case cases[] = {
        {"by default", "off", "", 0, "[경고] " + erp, true},
        {"with a CA file", "off", "CA_FILE=tls/ca.pem\r\n", 0, "[정상] " + erp, true},
        {"opted out", "not-supported", "ENCRYPTION=off\r\n", 0, "[경고] " + erp, true},
        {"a server that cannot encrypt", "not-supported", "", 1, "[오류] " + erp, false},
    };
    const std::string says[] = {
        "): 암호화 연결, 서버 인증서는 확인하지 않음 (SqlServer.ini CA_FILE 없음)",
        "): 암호화 연결, 서버 인증서와 호스트 이름 확인 (CA_FILE " + home_.file("tls/ca.pem") + ")",
        "): 암호화하지 않음 - 로그인(ID, 비밀번호)과 자료가 평문으로 전송됩니다 (SqlServer.ini "
        "ENCRYPTION=off)",
        "): 접속 실패 - ",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string trace = home_.file("tds.log");
        std::filesystem::remove(trace);
        test::TdsSimProcess server(home_.path(), {{"linkuser", "Wren;42"}}, trace, {c.encryption});
        runner_test::WritePlainIni(home_, "MarloDBinfo.ini",
                                   {{"FDEMO00003",
                                     {{"LINK_KEY", "FDEMO00003"},
                                      {"LINK_NM", "원천 ERP"},
                                      {"DB_KIND", "MS-SQL"},
                                      {"IP", "127.0.0.1"},
                                      {"PORT", std::to_string(server.Port())},
                                      {"DB_NM", "orvanta"},
                                      {"ID", "linkuser"},
                                      {"PASS", "Wren;42"}}}});
        WriteFileBytes(home_.file("ini/SqlServer.ini"), "[SqlServer]\r\n" + c.settings);
        TRunnerProcess p(Program(), home_.path(), {"--check"});
        ASSERT_TRUE(p.Finish());
        EXPECT_EQ(p.ExitCode(), c.exit) << p.Err();
        std::string out;
        for (const auto& l : p.OutLines())
            out += l + "\n";
        const auto line = out.find(c.says);
        ASSERT_NE(line, std::string::npos) << out;
        EXPECT_NE(out.find(says[i], line), std::string::npos) << says[i] << "\n" << out;
        // The CA file itself is checked like the services' ones.
        const bool withCaFile = c.settings.find("CA_FILE") != std::string::npos;
        EXPECT_EQ(out.find("[정상] SqlServer CA_FILE: " + home_.file("tls/ca.pem")) != std::string::npos,
                  withCaFile)
            << out;
        std::stringstream received;
        received << std::ifstream(trace).rdbuf();
        EXPECT_EQ(received.str().find(" login linkuser") != std::string::npos, c.loginSent) << received.str();
    }
}

// --- an administrator's bad day ---

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    return all;
}

// A lock file that cannot be opened (root's file, a folder or a link in its place) stops the
// runner, named; a lock somewhere else would let two runners work on one folder.
TEST_F(WithoutLibrary, ALockFileThatCannotBeOpenedStopsTheRunner) {
    const std::string lock = home_.file("CorvaneLinkData_Real.lock");
    std::filesystem::create_directory(lock);
    TRunnerProcess p(program_, home_.path(), {"--headless", "--once"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 2);
    EXPECT_NE(p.Err().find("잠금 파일을 열 수 없습니다: " + lock), std::string::npos) << p.Err();
    EXPECT_TRUE(p.OutLines().empty()) << "no run";
}

// Root must not write logs, status files and the lock in a folder another user owns: that user
// could put links there.
TEST_F(WithoutLibrary, RootRefusesADataFolderOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    ASSERT_EQ(chown(home_.path().c_str(), 4242, 4242), 0);
    const std::string refusal = "root로 실행할 수 없습니다: 데이터 폴더 " + home_.path();
    {
        TRunnerProcess p(program_, home_.path(), {"--headless", "--once"});
        ASSERT_TRUE(p.Finish());
        EXPECT_EQ(p.ExitCode(), 2);
        EXPECT_NE(p.Err().find(refusal), std::string::npos) << p.Err();
        EXPECT_TRUE(p.OutLines().empty());
    }
    {
        // The window shows the message (and waits for it to be closed) instead of opening.
        TRunnerProcess window(program_, home_.path(), {});
        QElapsedTimer t;
        t.start();
        while (window.Err().find(refusal) == std::string::npos && t.elapsed() < 20000)
            window.Finish(50);
        EXPECT_NE(window.Err().find(refusal), std::string::npos) << window.Err();
    }
    EXPECT_FALSE(std::filesystem::exists(home_.file("CorvaneLinkData_Real.lock")));
    EXPECT_FALSE(std::filesystem::exists(home_.file("corvane_link.json")));
    ASSERT_EQ(chown(home_.path().c_str(), 0, 0), 0);
}

// A PROJECT_NAME typed wrong would run as the Corvane link without a word.
TEST_F(WithoutLibrary, AnUnknownLinkKindStopsTheRunner) {
    WriteProjectKind(home_, "PELOMY_LINK");
    TRunnerProcess p(program_, home_.path(), {"--headless", "--once"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 2);
    EXPECT_NE(p.Err().find(home_.file("ini/ProjectKind.ini") + ": PROJECT_NAME 값 'PELOMY_LINK'"),
              std::string::npos)
        << p.Err();
    EXPECT_TRUE(p.OutLines().empty());
}

// Without cvLink.so the status line keeps its text; the run log says why.
TEST_F(WithoutLibrary, TheRunLogNamesWhyTheLibraryIsMissing) {
    TRunnerProcess p(program_, home_.path(), {"--headless", "--once"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 1);
    ASSERT_TRUE(FileExists(home_.file("CorvaneLinkData.log")));
    const auto runLog = LoadAnsiLines(home_.file("CorvaneLinkData.log"));
    ASSERT_EQ(runLog.size(), 1u);
    EXPECT_NE(runLog[0].find("] 모듈로딩 오류 : cvLink.so: "), std::string::npos) << runLog[0];
    EXPECT_NE(runLog[0].find("No such file"), std::string::npos) << runLog[0];
    const std::string json = ReadFileBytes(home_.file("corvane_link.json"));
    EXPECT_NE(json.find("\"cause\": \"cvLink.so: "), std::string::npos) << json;
}

// With the service unreachable, every failed step says why: in the run log (which the window
// shows), on standard error (the journal) and in the status file. The specified lines stay.
TEST_F(WithTheLinkLibrary, AFailedRunGivesTheCauseOfEveryFailedStep) {
    runner_test::WritePlainIni(
        home_, "CorvaneURL.ini",
        {{"CorvaneURL", {{"DEV_URL", "http://127.0.0.1:1/"}, {"REAL_URL", "http://127.0.0.1:1/"}}}});
    TRunnerProcess p(Program(), home_.path(), {"--headless", "--once"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 1);
    auto out = p.OutLines();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(StartsWith(out[0], "연동실패(")) << out[0];

    const auto runLog = LoadAnsiLines(home_.file("CorvaneLinkData.log"));
    const std::string all = Joined(runLog);
    const std::string failed = "한빛정밀 본사 : 부서 연동 실패";
    const std::string cause = failed + " 원인 : Corvane API 서버에 연결할 수 없습니다";
    size_t at = 0;
    for (; at < runLog.size(); ++at)
        if (runLog[at].ends_with(failed))
            break;
    ASSERT_LT(at + 1, runLog.size()) << all;
    EXPECT_NE(runLog[at + 1].find(cause), std::string::npos) << "the cause follows its line\n" << all;
    EXPECT_EQ(all.find("HBP-DEMO-CERT-7741"), std::string::npos) << "no secret in the run log";
    EXPECT_NE(p.Err().find(cause), std::string::npos) << p.Err();
    EXPECT_EQ(DailyLog(), runLog);

    const std::string json = ReadFileBytes(home_.file("corvane_link.json"));
    EXPECT_NE(json.find("\"cause\": \"Corvane API 서버에 연결할 수 없습니다"), std::string::npos) << json;
    EXPECT_EQ(ReadFileBytes(home_.file("corvane_link.prom")).find("원인"), std::string::npos)
        << "causes stay out of the metrics' labels";
}

// --check asks the service's address for a connection, as it does for Pellomy.
TEST_F(WithTheLinkLibrary, CheckFailsWhenTheServiceDoesNotAnswer) {
    runner_test::WritePlainIni(
        home_, "CorvaneURL.ini",
        {{"CorvaneURL", {{"DEV_URL", "http://127.0.0.1:1/"}, {"REAL_URL", "http://127.0.0.1:1/"}}}});
    TRunnerProcess p(Program(), home_.path(), {"--check"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 1);
    const std::string out = Joined(p.OutLines());
    EXPECT_NE(out.find("[오류] Corvane API 연결: http://127.0.0.1:1/ - "), std::string::npos) << out;
    EXPECT_EQ(out.find("결과: 이상 없음"), std::string::npos) << out;
}

// Settings mistakes made by hand: --check names the file, the line and the fault and fails.
TEST_F(WithTheLinkLibrary, CheckNamesEverySettingsMistake) {
    const std::string sites = home_.file("ini/MarloSiteInfo.ini");
    std::string text = ReadFileBytes(sites);
    text.replace(text.find("BIZ_NO="), 7, "BIZ_N0=");
    text.replace(text.find("[FSITE00002]"), 12, "[FSITE00002");
    WriteFileBytes(sites, text);
    auto lineOf = [&](const std::string& start) {
        const auto lines = SplitLines(text);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(start, 0) == 0)
                return std::to_string(i + 1);
        return std::string("?");
    };
    WriteFileBytes(home_.file("ini/CorvaneInfo.ini"), "#ENC_MYDATA_INI\r\nAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n");
    TRunnerProcess p(Program(), home_.path(), {"--check"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 1);
    const std::string out = Joined(p.OutLines());
    for (const std::string& finding :
         {sites + " " + lineOf("BIZ_N0=") + "행: [FSITE00001] 알 수 없는 키 이름입니다: BIZ_N0",
          sites + " " + lineOf("[FSITE00002") + "행: 섹션 이름 줄에 ']'가 없습니다 ([FSITE00002)",
          std::string("SEED_DecFinal return 4101. 설정 파일을 해독할 수 없습니다: ") +
              home_.file("ini/CorvaneInfo.ini")})
        EXPECT_NE(out.find("[오류] " + finding), std::string::npos) << finding << "\n" << out;
    EXPECT_TRUE(installation_->Sim.AllReceived().empty());
}

// A key name typed wrong leaves a site without BIZ_NO: that site fails with a run-log line that
// names the file, and nothing of it is sent; the other site links as before.
TEST_F(WithTheLinkLibrary, ASiteWithoutBizNoIsNotLinked) {
    const std::string sites = home_.file("ini/MarloSiteInfo.ini");
    std::string text = ReadFileBytes(sites);
    text.replace(text.find("BIZ_NO="), 7, "BIZ_N0=");
    WriteFileBytes(sites, text);
    TRunnerProcess p(Program(), home_.path(), {"--headless", "--once"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 1);
    const std::string all = Joined(LoadAnsiLines(home_.file("CorvaneLinkData.log")));
    EXPECT_NE(all.find("한빛정밀 본사 : 설정 오류로 연동 실패\n"), std::string::npos) << all;
    EXPECT_NE(all.find("한빛정밀 본사 : 설정 오류로 연동 실패 원인 : " + sites +
                       " [FSITE00001] BIZ_NO 값이 없습니다"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("한빛정밀 본사 : 부서 연동"), std::string::npos) << all;
    EXPECT_NE(all.find("한빛정밀 해온공장 : 부서 연동 성공"), std::string::npos) << all;
    // No department goes out under an empty BIZ_NO.
    const auto departments = installation_->Sim.ReceivedFor("dept_rel_c001");
    ASSERT_FALSE(departments.empty());
    for (const auto& r : departments)
        for (const auto& d : r.request["REQ_DATA"][0]["DEPT_REC"])
            EXPECT_NE(d.value("BIZ_NO", ""), "") << r.request.dump();
}

// Logs and status files refuse a link at their names; the file the link points at stays as it was.
TEST_F(WithTheLinkLibrary, LinksAtTheNamesOfLogsAndStatusFilesAreRefused) {
    WriteFileBytes(home_.file("victim.txt"), "root's file\n");
    std::filesystem::create_directories(home_.file("logs"));
    const std::string daily = home_.file("logs/") + ShortDateText(Now()) + "CorvaneLinkData.log";
    for (const std::string& name : {home_.file("corvane_link.prom"), home_.file("corvane_link.json"), daily})
        std::filesystem::create_symlink(home_.file("victim.txt"), name);
    TRunnerProcess p(Program(), home_.path(), {"--headless", "--once"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 0) << "the run itself succeeded: " << p.Err();
    EXPECT_EQ(ReadFileBytes(home_.file("victim.txt")), "root's file\n");
    EXPECT_NE(p.Err().find("일반 파일이 아니므로 쓰지 않습니다: " + home_.file("corvane_link.json")),
              std::string::npos)
        << p.Err();
    for (const std::string& name : {home_.file("corvane_link.prom"), daily})
        EXPECT_TRUE(std::filesystem::is_symlink(name)) << name;
}

// A connection copied by hand shares its LINK_KEY with the original: --check names both and fails,
// and leaves the file as it is.
TEST_F(WithTheLinkLibrary, CheckNamesConnectionsThatShareALinkKey) {
    std::vector<std::string> lines;
    for (const char* name : {"본사 ERP", "지사 ERP"})
        for (const std::string& line :
             {std::string("[FDEMO00009]"), std::string("LINK_KEY=FDEMO00009"), "LINK_NM=" + std::string(name),
              std::string("DB_KIND=MS-SQL"), std::string("IP=sqlite"), std::string("DB_NM=orvanta.db"),
              std::string("ID=sa"), std::string("PASS=x"), std::string()})
            lines.push_back(line);
    SaveAnsiLines(home_.file("ini/MarloDBinfo.ini"), lines);
    const std::string before = ReadFileBytes(home_.file("ini/MarloDBinfo.ini"));
    TRunnerProcess p(Program(), home_.path(), {"--check"});
    ASSERT_TRUE(p.Finish());
    EXPECT_EQ(p.ExitCode(), 1);
    std::string out;
    for (auto& l : p.OutLines())
        out += l + "\n";
    EXPECT_NE(out.find("[오류] " + home_.path() + "ini/MarloDBinfo.ini: LINK_KEY FDEMO00009"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"본사 ERP\", \"지사 ERP\""), std::string::npos) << out;
    EXPECT_EQ(ReadFileBytes(home_.file("ini/MarloDBinfo.ini")), before);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
