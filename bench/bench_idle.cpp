// What the headless runner costs between runs: it runs CorvaneLinkData_Real --headless against the
// demo company's embedded Orvanta ERP and a corvane-sim, waits for the first run to end, then
// reads the runner's resident memory and CPU time from /proc over a quiet period.
// Usage: bench_idle [seconds of the quiet period, default 60]

#include "BenchChild.h"
#include "CorvaneSim.h"
#include "uAppPath.h"
#include "uIniManager.h"
#include "uOrvantaTestkit.h"
#include "uTextFile.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvane;

namespace {

// Puts the sections' key/value pairs into one INI document in the given order and saves it in
// home's ini/ folder; home must end with '/'.
void WriteIni(
    const std::string& home, const std::string& name,
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& sections) {
    TIniDocument doc;
    for (const auto& [section, values] : sections)
        for (const auto& [key, value] : values)
            doc.WriteString(section, key, value);
    TIniManager().SavePlain(doc, home + "ini/" + name);
}

// Values of one MarloSiteInfo.ini site section. Only the business number and name differ between
// the two sites in main. LINK_KEY matches the one ERP section in MarloDBinfo.ini.
std::vector<std::pair<std::string, std::string>> Site(const std::string& bizNo, const std::string& bizNm) {
    return {{"LINK_KEY", "FDEMO00001"},
            {"LINK_NM", "한빛정밀 ERP"},
            {"DB_KIND", "MS-SQL"},
            {"IP", "sqlite"},
            {"PORT", ""},
            {"DB_NM", "orvanta.db"},
            {"ID", "sa"},
            {"PASS", "demo"},
            {"WOPL_CD", ""},
            {"BIZ_NO", bizNo},
            {"BIZ_NM", bizNm},
            {"BIZ_REG_NO", "1248512345"}};
}

// A value of /proc/<pid>/smaps_rollup in kB ("Pss").
long RollupKb(pid_t pid, const char* key) {
    // The key must start a line and be followed by ':'. atol skips the spaces and stops before "
    // kB". A missing key gives -1.
    for (const auto& line : SplitLines(ReadFileBytes("/proc/" + std::to_string(pid) + "/smaps_rollup")))
        if (line.rfind(std::string(key) + ":", 0) == 0)
            return std::atol(line.c_str() + std::strlen(key) + 1);
    return -1;
}

// The processes the runner started (each link run runs in one of its own).
std::vector<pid_t> ChildPids(pid_t pid) {
    // The children file lists ids separated by spaces, such as "4711 4712 ". Each piece between
    // spaces becomes a pid, and empty pieces from a trailing space are skipped. Only children of
    // the thread whose id equals pid are listed.
    std::vector<pid_t> result;
    const std::string p = std::to_string(pid);
    for (const auto& word : SplitLines(ReadFileBytes("/proc/" + p + "/task/" + p + "/children"))) {
        size_t at = 0;
        while (at < word.size()) {
            size_t end = word.find(' ', at);
            if (end == std::string::npos)
                end = word.size();
            if (end > at)
                result.push_back(static_cast<pid_t>(std::atol(word.substr(at, end - at).c_str())));
            at = end + 1;
        }
    }
    return result;
}

// utime + stime of /proc/<pid>/stat, in clock ticks.
long long CpuTicks(pid_t pid) {
    std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::string rest = stat.substr(stat.rfind(')') + 2);
    // rfind takes the last ')', so a ')' inside the command name does not shift the fields; +2
    // skips it and the space after it.
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < rest.size()) {
        size_t end = rest.find(' ', at);
        fields.push_back(rest.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // Fields 14 and 15 of the file, counted from 3 here.
    return std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
}

// Resident kB per mapped file (or [heap], [stack], anonymous), largest first.
std::vector<std::pair<long, std::string>> ResidentByMapping(pid_t pid) {
    // In smaps each mapping's header line is followed by its counters. name holds the current
    // mapping's name, and each Rss: line adds its kB to that name's entry, so all mappings of one
    // file add up to one total.
    std::vector<std::pair<long, std::string>> result;
    std::string name;
    for (const auto& line : SplitLines(ReadFileBytes("/proc/" + std::to_string(pid) + "/smaps"))) {
        if (line.rfind("Rss:", 0) == 0) {
            long kb = std::atol(line.c_str() + 4);
            auto same =
                std::find_if(result.begin(), result.end(), [&](const auto& r) { return r.second == name; });
            if (same == result.end())
                result.emplace_back(kb, name);
            else
                same->first += kb;
            continue;
        }
        // A mapping's first line: address range, permissions, offset, device, inode, [name].
        auto space = line.find(' ');
        // A header begins with an address range "start-end" before its first space. Counter lines
        // such as "Size:" have no '-' before the first space and are skipped.
        if (space == std::string::npos || line.find('-') > space)
            continue;
        int fields = 0;
        size_t at = 0;
        // Steps over five separators to the sixth field: range, permissions, offset, device,
        // inode, then name. In "7f00-7f10 r-xp 00000000 08:01 1234   /usr/lib/libc.so.6" the name
        // is "/usr/lib/libc.so.6". A header with no name leaves at at npos, giving "(anonymous)".
        while (fields < 5 && at != std::string::npos) {
            at = line.find_first_not_of(' ', line.find(' ', at));
            ++fields;
        }
        name = at == std::string::npos ? "(anonymous)" : line.substr(at);
    }
    // Sorted by resident kB, largest first. Equal sizes have no fixed order.
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // A non-number or non-positive argument falls back to 60 seconds.
    int quietSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (quietSeconds <= 0)
        quietSeconds = 60;

    // home keeps a trailing '/', which WriteIni and the CORVANE_HOME value below rely on.
    std::string home =
        (std::filesystem::temp_directory_path() / ("corvane-idle-" + std::to_string(getpid()))).string() +
        "/";
    std::filesystem::create_directories(home + "ini");
    // The demo ERP database and the sim's seed come from the testkit. The sim runs inside this
    // process and is started before its URL is written into CorvaneURL.ini.
    testkit::CreateOrvantaDatabase(home + "orvanta.db", testkit::TOrvantaSeed::Demo);
    sim::CorvaneSim sim;
    sim.Seed(sim::Json::parse(testkit::OrvantaDemoResolutionsJson()));
    sim.Start();
    WriteIni(home, "ProjectKind.ini", {{"PROJECT_KIND", {{"PROJECT_NAME", "CORVANE_LINK"}}}});
    // Both the dev and the real address are the sim's URL.
    WriteIni(home, "CorvaneURL.ini",
             {{"CorvaneURL", {{"DEV_URL", sim.CorvaneUrl()}, {"REAL_URL", sim.CorvaneUrl()}}}});
    WriteIni(home, "CorvaneInfo.ini",
             {{"CorvaneInfo",
               {{"SITEKEY", "1248512345"},
                {"ID", "hanbit-admin"},
                {"PASS", "hanbit-demo"},
                {"CERT_KEY", "HBP-DEMO-CERT-7741"}}}});
    WriteIni(home, "MarloDBinfo.ini",
             {{"FDEMO00001",
               {{"LINK_KEY", "FDEMO00001"},
                {"LINK_NM", "한빛정밀 ERP"},
                {"DB_KIND", "MS-SQL"},
                {"IP", "sqlite"},
                {"PORT", ""},
                {"DB_NM", "orvanta.db"},
                {"ID", "sa"},
                {"PASS", "demo"}}}});
    // Both sites use the link key of the single ERP section written just above.
    WriteIni(
        home, "MarloSiteInfo.ini",
        {{"FSITE00001", Site("1000", "한빛정밀 본사")}, {"FSITE00002", Site("2000", "한빛정밀 해온공장")}});

    std::string program =
        std::filesystem::path(ExecutablePath()).parent_path().string() + "/CorvaneLinkData_Real";
    std::string homeVar = "CORVANE_HOME=" + home;
    std::string pathVar =
        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    // The runner gets only CORVANE_HOME and PATH, not this process's whole environment.
    std::vector<char*> env{homeVar.data(), pathVar.data(), nullptr};
    std::vector<std::string> args{program, "--headless", "--interval", "99"};
    std::vector<char*> argvChild;
    for (auto& a : args)
        argvChild.push_back(a.data());
    argvChild.push_back(nullptr);
    pid_t pid = 0;
    // Unlike bench::Spawn, this sets up no pipe, so the runner writes to this process's stdout.
    // program is the full path next to this executable.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argvChild.data(), env.data()) != 0) {
        std::fprintf(stderr, "bench_idle: cannot start %s\n", program.c_str());
        return 1;
    }

    // The first run has ended when its status file is there. Meanwhile the peak of the run's own
    // process, read as often as it can be before that process ends.
    auto started = std::chrono::steady_clock::now();
    long runPeak = 0;
    // Polls every 10 ms, for at most two minutes, until the runner writes corvane_link.json. Each
    // poll reads the peak of every current child, so runPeak is the highest peak read and can miss
    // growth after the last reading.
    while (!FileExists(home + "corvane_link.json") &&
           std::chrono::steady_clock::now() - started < std::chrono::minutes(2)) {
        try {
            for (pid_t child : ChildPids(pid))
                runPeak = std::max(runPeak, bench::StatusKb(child, "VmHWM"));
        } catch (const std::exception&) {
            // The run's process ended between listing and reading.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool ran = FileExists(home + "corvane_link.json");
    std::this_thread::sleep_for(std::chrono::seconds(1));

    long rssAfterRun = bench::StatusKb(pid, "VmRSS");
    long peak = bench::StatusKb(pid, "VmHWM");
    // CPU ticks are read before and after the quiet period, and their difference is what the idle
    // runner used.
    long long ticks0 = CpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(quietSeconds));
    long rssIdle = bench::StatusKb(pid, "VmRSS");
    long rssAnon = bench::StatusKb(pid, "RssAnon");
    long rssFile = bench::StatusKb(pid, "RssFile");
    long pss = RollupKb(pid, "Pss");
    std::vector<std::pair<long, std::string>> mappings = ResidentByMapping(pid);
    long long ticks1 = CpuTicks(pid);
    // Threads is a count, not kB; StatusKb reads it the same way.
    long threads = bench::StatusKb(pid, "Threads");

    // Ends the runner and reaps it so its exit status can be reported. Only then are the sim
    // stopped and the folder removed.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    sim.Stop();
    // The status file is read before the folder holding it is removed.
    std::string runStatus = ran ? ReadFileBytes(home + "corvane_link.json") : "";
    std::filesystem::remove_all(home);

    // The run counts as succeeded only if the status text contains "ok": true with exactly that
    // spacing.
    std::printf("first run: %s\n", !ran                                                  ? "did not end"
                                   : runStatus.find("\"ok\": true") != std::string::npos ? "succeeded"
                                                                                         : "failed");
    std::printf("resident after the run: %.1f MB, peak of the runner: %.1f MB, peak of the run's process "
                "(last reading before it ended): %.1f MB\n",
                rssAfterRun / 1024.0, peak / 1024.0, runPeak / 1024.0);
    std::printf("resident after %d s idle: %.1f MB (%.1f MB heap and stack, %.1f MB pages of program and "
                "library files), "
                "threads: %ld\n",
                quietSeconds, rssIdle / 1024.0, rssAnon / 1024.0, rssFile / 1024.0, threads);
    std::printf("proportional share (Pss, shared pages divided among their users): %.1f MB\n", pss / 1024.0);
    std::printf("largest resident mappings:\n");
    // Prints at most the 12 largest mappings.
    for (size_t i = 0; i < mappings.size() && i < 12; ++i)
        std::printf("  %7.1f MB  %s\n", mappings[i].first / 1024.0, mappings[i].second.c_str());
    // Idle share = ticks / ticks per second / seconds × 100; for example, 30 ticks at 100 per
    // second over 60 s is 0.5%.
    std::printf("CPU time while idle: %lld ticks of 1/%ld s (%.3f%%)\n", ticks1 - ticks0,
                sysconf(_SC_CLK_TCK),
                100.0 * double(ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK)) / quietSeconds);
    // -1 when the runner did not exit normally, for example when SIGTERM killed it.
    std::printf("runner ended with %d after SIGTERM\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
