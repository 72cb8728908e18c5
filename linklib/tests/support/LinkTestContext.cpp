/*
 * Helpers the link tests share: reading the current run log as step lines and cause lines,
 * building the log one site should write, running a link module in this process through the
 * registry, and starting the headless runner as a child process, either on the real folder or on a
 * full file system. The log helpers read the global RunLogBuffer, which RunLinkModule resets
 * before each run.
 */
#include "LinkTestContext.h"

#include "TestSupport.h"
#include "WizardVar.h"
#include "uLinkClasses.h"
#include "uLink_Module.h"
#include "uTextFile.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::test {

std::vector<std::string> TErpTestContext::PushTables() const {
    return {"LK_BA_SITE",     "LK_BA_DEPT",   "LK_BA_BIZSECTION",
            "LK_BA_EMP_INFO", "LK_SL_ACC_CD", "LK_BA_ARAP_CD"};
}

namespace {

// Keeps either the cause lines (causes true) or all other lines, told apart by the " 원인 : "
// marker. Each kept line loses everything up to and including its first "] ", so "[09:00:01] 본사 :
// 사업장 연동 성공" becomes "본사 : 사업장 연동 성공"; a line without "] " is kept whole. An unset buffer gives an
// empty list.
std::vector<std::string> BufferLines(bool causes) {
    std::vector<std::string> lines;
    if (!RunLogBuffer)
        return lines;
    for (const auto& l : *RunLogBuffer) {
        auto end = l.find("] ");
        std::string message = end == std::string::npos ? l : l.substr(end + 2);
        if ((message.find(" 원인 : ") != std::string::npos) == causes)
            lines.push_back(std::move(message));
    }
    return lines;
}

} // namespace

std::vector<std::string> RunLogLines() {
    return BufferLines(false);
}

std::vector<std::string> RunLogCauses() {
    return BufferLines(true);
}

// One line per step text in StepTexts order: site "본사" with the failed step " : 사업장 연동" gives "본사
// : 사업장 연동 실패", and every step not listed ends in " 성공".
std::vector<std::string> SiteRunLog(const TErpTestContext& context, const std::vector<std::string>& failed) {
    std::vector<std::string> lines;
    for (const auto& step : context.StepTexts()) {
        const bool fails = std::find(failed.begin(), failed.end(), step) != failed.end();
        lines.push_back(context.SiteName() + step + (fails ? " 실패" : " 성공"));
    }
    return lines;
}

bool RunnerBuilt() {
    return FileExists(BinFolder() + "CorvaneLinkData_Real") && FileExists(BinFolder() + "cvLink.so");
}

namespace {

// Run by sh inside the new mount namespace: $1 the program folder, $2 a free folder, then the
// command. The folder's original stays reachable under $2 for the database files.
const char* const kFullDiskScript = R"(set -e
home=$1; orig=$2; shift 2
mount --bind "$home" "$orig"
mount -t tmpfs -o size=256k corvane-full "$home"
for f in "$orig"/*; do
  case "$f" in
    *.db) ln -s "$f" "$home/${f##*/}" ;;
    *) cp -a "$f" "$home/" ;;
  esac
done
dd if=/dev/zero of="$home/.fill" bs=1k >/dev/null 2>&1 || true
dd if=/dev/zero of="$home/.fill2" bs=1 >/dev/null 2>&1 || true
exec "$@")";

} // namespace

// The child gets this process's environment, with every CORVANE_HOME entry replaced by one for
// home. Its standard output and error go to files in a temporary folder, which are read back after
// it ends.
TRunnerRun RunHeadlessRunner(const std::string& home, bool fullDisk) {
    TempProgramFolder outputs;
    const std::string out = outputs.file("out.txt"), err = outputs.file("err.txt");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("CORVANE_HOME=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("CORVANE_HOME=" + home);
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string runner = BinFolder() + "CorvaneLinkData_Real";
    std::vector<std::string> args{runner, "--headless", "--once"};
    if (fullDisk) {
        // unshare runs the script in a mount namespace of its own, and as non-root in a user
        // namespace too so that mount can work. The script gets home and the empty orig folder,
        // then the runner command, and fills its 256k tmpfs first by kilobytes and then by single
        // bytes.
        std::filesystem::create_directories(outputs.file("orig"));
        args.insert(args.begin(), {"/usr/bin/unshare", ::geteuid() == 0 ? "-m" : "-Urm", "/bin/sh", "-c",
                                   kFullDiskScript, "sh", home, outputs.file("orig")});
    }
    const std::string program = args.front();
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    TRunnerRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit code on a normal end, minus the signal number when killed; -1 stays when the
        // spawn itself failed.
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.Out = ReadFileBytes(out);
    run.Err = ReadFileBytes(err);
    // With fullDisk, a failed spawn or a complaint from unshare or mount means the namespace could
    // not be made here, so the run reports -2.
    if (fullDisk && (run.Status == -1 || run.Err.find("unshare:") != std::string::npos ||
                     run.Err.find("mount:") != std::string::npos))
        run.Status = -2;
    return run;
}

bool RunLinkModule(const std::string& className, const std::string& from, const std::string& to) {
    LinkResult = true;
    RunLogBuffer.reset();
    auto component = LinkRegistry().Create(className, nullptr);
    auto* module = dynamic_cast<TLinkModule*>(component.get());
    if (!module)
        throw std::runtime_error(className + " is not a link module");
    return module->BaseInfoLink(from, to);
}

} // namespace corvane::test
