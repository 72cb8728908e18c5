#include "TestSupport.h"
#include "WizardVar.h"
#include "uAppPath.h"
#include "uIniManager.h"
#include "uTextFile.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::TempProgramFolder;

namespace {

namespace fs = std::filesystem;

// Runs body in a child process whose files may not grow beyond limitBytes (what a full disk does
// to a write); returns the child's exit status.
template <class Body> int WithFileSizeLimit(rlim_t limitBytes, Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
        rlimit limit{limitBytes, limitBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(FileReplace, AWriteThatCannotFinishLeavesTheOldFile) {
    TempProgramFolder folder;
    const std::string runLog = RunLogFileName();
    const std::string settings = IniFileName("MarloDBinfo.ini");
    WriteFileBytes(runLog, "[2026-03-05 07:08:09] 본사 : 부서 연동 성공\r\n");
    WriteFileBytes(settings, "[F1]\r\nLINK_KEY=F1\r\nPASS=secret\r\n");
    const std::string oldRunLog = ReadFileBytes(runLog);
    const std::string oldSettings = ReadFileBytes(settings);

    // The run log: SaveRunLog swallows the error, the previous run's lines must survive.
    EXPECT_EQ(WithFileSizeLimit(4096,
                                [] {
                                    RunLogBuffer.emplace(2000, std::string(40, 'x'));
                                    SaveRunLog();
                                    return 0;
                                }),
              0);
    EXPECT_EQ(ReadFileBytes(runLog), oldRunLog);

    // A settings file: the error reaches the caller, the registered connections stay.
    EXPECT_EQ(WithFileSizeLimit(4096,
                                [&] {
                                    std::vector<std::string> lines;
                                    for (int i = 0; i < 500; ++i)
                                        lines.push_back("KEY" + std::to_string(i) + "=" +
                                                        std::string(20, 'v'));
                                    lines.insert(lines.begin(), "[F1]");
                                    try {
                                        TIniManager().SaveLines(lines, settings, true);
                                    } catch (const std::runtime_error&) {
                                        return 0;
                                    }
                                    return 1; // reported as saved
                                }),
              0);
    EXPECT_EQ(ReadFileBytes(settings), oldSettings);
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    for (const auto& entry : fs::directory_iterator(folder.file("ini")))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(FileReplace, ReadOnlyFilesLinksAndPermissionsAreRespected) {
    TempProgramFolder folder;
    const std::string file = folder.file("ini/CorvaneInfo.ini");
    WriteFileBytes(file, "old\r\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    WriteFileBytes(file, "new\r\n");
    EXPECT_EQ(ReadFileBytes(file), "new\r\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "a file holding passwords keeps its restricted permissions";

    // The link keeps pointing at the file, which gets the new content.
    const std::string link = folder.file("ini/Link.ini");
    fs::create_symlink(file, link);
    WriteFileBytes(link, "through\r\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(file), "through\r\n");

    if (geteuid() != 0) { // root may write anything
        fs::permissions(file, fs::perms::owner_read);
        EXPECT_THROW(WriteFileBytes(file, "refused\r\n"), std::runtime_error);
        EXPECT_EQ(ReadFileBytes(file), "through\r\n");
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
}

// A settings file replaced by root (corvane-ini set) must stay readable by the service account the
// runner runs under: owner, group and mode of the replaced file are kept.
TEST(FileReplace, SettingsFilesKeepOwnerGroupAndMode) {
    if (geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    TempProgramFolder folder;
    const std::string file = folder.file("ini/MarloDBinfo.ini");
    WriteFileBytes(file, "[F1]\r\nPASS=old\r\n");
    ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    TIniManager().SaveIniFile(std::make_unique<TIniDocument>(std::vector<std::string>{"[F1]", "PASS=new"}),
                              file, true);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::unique_ptr<TIniDocument> back;
    TIniManager().LoadIniFile(back, file);
    EXPECT_EQ(back->ReadString("F1", "PASS"), "new");

    // A new settings file belongs to the owner of the settings folder, like the files beside it.
    ASSERT_EQ(chown(folder.file("ini").c_str(), 4321, 4322), 0);
    const std::string created = folder.file("ini/FirebirdLogin.ini");
    TIniManager().SaveIniFile(std::make_unique<TIniDocument>(std::vector<std::string>{"[FirebirdLogin]"}),
                              created, true);
    ASSERT_EQ(stat(created.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
}

// Settings files hold passwords under a key every installation shares: a new one is for its owner
// only. Other files (the run log) keep the usual mode.
TEST(FileReplace, NewSettingsFilesAreForTheOwnerOnly) {
    TempProgramFolder folder;
    const mode_t previous = umask(022);
    TIniManager().SaveIniFile(std::make_unique<TIniDocument>(std::vector<std::string>{"[S]", "PASS=x"}),
                              folder.file("ini/Enc.ini"), true);
    TIniManager().SaveIniFile(std::make_unique<TIniDocument>(std::vector<std::string>{"[S]", "PASS=x"}),
                              folder.file("ini/Plain.ini"), false);
    WriteFileBytes(folder.file("CorvaneLinkData.log"), "line\r\n");
    umask(previous);
    struct stat st {};
    ASSERT_EQ(stat(folder.file("ini/Enc.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(folder.file("ini/Plain.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(folder.file("CorvaneLinkData.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A writer that dies in the middle of a save (here: killed by the file size limit) leaves its
// temporary file; the next save of that file clears it away.
TEST(FileReplace, TemporaryFilesOfAWriterThatDiedAreRemoved) {
    TempProgramFolder folder;
    const std::string settings = folder.file("ini/CorvaneInfo.ini");
    WriteFileBytes(settings, "[CorvaneInfo]\r\nPASS=old\r\n");
    pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{4096, 4096}; // SIGXFSZ ends the process in the middle of the write
        setrlimit(RLIMIT_FSIZE, &limit);
        WriteFileBytes(settings, std::string(100000, 'x'));
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was meant to die";
    auto leftovers = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(folder.file("ini")))
            n += entry.path().filename() != "CorvaneInfo.ini";
        return n;
    };
    ASSERT_EQ(leftovers(), 1) << "the dead writer's temporary file";
    EXPECT_EQ(ReadFileBytes(settings), "[CorvaneInfo]\r\nPASS=old\r\n");
    WriteFileBytes(settings, "[CorvaneInfo]\r\nPASS=new\r\n");
    EXPECT_EQ(leftovers(), 0);
    EXPECT_EQ(ReadFileBytes(settings), "[CorvaneInfo]\r\nPASS=new\r\n");
}

// What stands at a file's name and is not a regular file is never written to: a settings file
// linked to a device (as root, writing through a link replaced /dev/full), a folder, and for logs
// and status files (which root may write in a folder the service account owns) any link at all.
struct NotRegularCase {
    const char* name;
    TFileLinks links;
    std::function<void(const std::string& at, const TempProgramFolder& folder)> place;
};

class NotARegularFile : public ::testing::TestWithParam<NotRegularCase> {};

TEST_P(NotARegularFile, IsRefusedNamingItAndLeftAsItWas) {
    const auto& c = GetParam();
    TempProgramFolder folder;
    const std::string at = folder.file("corvane_link.prom");
    c.place(at, folder);
    struct stat before {};
    ASSERT_EQ(lstat(at.c_str(), &before), 0);
    const std::string victim = folder.file("victim.txt");
    const std::string victimBefore = fs::exists(victim) ? ReadFileBytes(victim) : "";
    try {
        WriteFileBytes(at, "new content\n", TNewFileAccess::Shared, c.links);
        FAIL() << "written";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(at), std::string::npos) << e.what();
    }
    struct stat after {};
    ASSERT_EQ(lstat(at.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (fs::exists(victim)) {
        EXPECT_EQ(ReadFileBytes(victim), victimBefore);
    }
    // The character device is still one.
    struct stat device {};
    ASSERT_EQ(stat("/dev/null", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotARegularFile,
    ::testing::Values(NotRegularCase{"SettingsLinkToADevice", TFileLinks::FollowToRegularFile,
                                     [](const std::string& at, const TempProgramFolder&) {
                                         fs::create_symlink("/dev/null", at);
                                     }},
                      NotRegularCase{
                          "SettingsFolderInTheWay", TFileLinks::FollowToRegularFile,
                          [](const std::string& at, const TempProgramFolder&) { fs::create_directory(at); }},
                      NotRegularCase{"LogLinkToAFile", TFileLinks::Refuse,
                                     [](const std::string& at, const TempProgramFolder& folder) {
                                         WriteFileBytes(folder.file("victim.txt"), "root's file\n");
                                         fs::create_symlink(folder.file("victim.txt"), at);
                                     }},
                      NotRegularCase{"LogDanglingLink", TFileLinks::Refuse,
                                     [](const std::string& at, const TempProgramFolder& folder) {
                                         fs::create_symlink(folder.file("victim.txt"), at);
                                     }},
                      NotRegularCase{"LogLinkToADevice", TFileLinks::Refuse,
                                     [](const std::string& at, const TempProgramFolder&) {
                                         fs::create_symlink("/dev/null", at);
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// The run log is written like the other logs: a link at its name is refused.
TEST(FileReplace, RunLogRefusesALinkAtItsName) {
    TempProgramFolder folder;
    WriteFileBytes(folder.file("victim.txt"), "root's file\n");
    fs::create_symlink(folder.file("victim.txt"), RunLogFileName());
    EXPECT_THROW(SaveAnsiLines(RunLogFileName(), {"[2026-01-02 03:04:05] 가람산업 본사 : 부서 연동 성공"}),
                 std::runtime_error);
    EXPECT_EQ(ReadFileBytes(folder.file("victim.txt")), "root's file\n");
    EXPECT_TRUE(fs::is_symlink(RunLogFileName()));
}

} // namespace
