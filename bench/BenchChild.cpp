/*
 * Runs helper programs as child processes whose standard output comes back through a pipe, and
 * reads small figures from /proc and from a count file. Spawn starts a child with its stdout on
 * the pipe, ReadLine reads from the returned FILE*, and Wait reaps the child and closes that
 * stream, so each Child from Spawn needs one Wait. MeasureInChild and StartSim are built on these
 * three, and StopSim pairs SIGTERM with Wait. FreshProgramFolder sets CORVANE_HOME in this
 * process's environment, and Spawn passes that environment on to every child.
 */
#include "BenchChild.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed unchanged to posix_spawn so children inherit variables such as
// CORVANE_HOME.
extern char** environ;

namespace corvane::bench {

Child Spawn(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end becomes stdout and the read end is closed, so only the parent
    // holds the read end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The pointers point into the strings of args, so args must outlive posix_spawn; the trailing
    // nullptr ends the list.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child c;
    // posix_spawn does no PATH lookup, so args[0] must be a path to the file, such as
    // BinFolderOf(program) + "corvane-sim".
    const int rc = posix_spawn(&c.Pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that reads see EOF once the child exits; otherwise
    // ReadLine would block after the child's last line.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    c.Out = fdopen(fds[0], "r");
    return c;
}

// Reads byte by byte up to a newline or EOF and drops the newline; a last line without one is
// still returned, so "" means an empty line or the end of the stream.
std::string ReadLine(FILE* f) {
    std::string line;
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n')
        line += static_cast<char>(ch);
    return line;
}

int Wait(Child& c) {
    int status = 0;
    waitpid(c.Pid, &status, 0);
    if (c.Out)
        std::fclose(c.Out);
    c.Out = nullptr;
    // A child ended by a signal, such as SIGTERM from StopSim, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long StatusKb(pid_t pid, const char* key) {
    // Only a line starting with key and ':' matches; strtol skips the spaces and stops before "
    // kB". A missing file or key gives -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(key) + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

long PeakKb() {
    return StatusKb(getpid(), "VmHWM");
}

std::string BinFolderOf(const std::string& program) {
    // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the result is ""; "/opt/bin/x"
    // gives "/opt/bin/".
    return program.substr(0, program.rfind('/') + 1);
}

std::string MeasureInChild(const std::string& program, const std::string& variant) {
    Child child = Spawn({program, "--measure", variant});
    std::string line = ReadLine(child.Out);
    // Only the first line is kept; Wait still reaps the child and closes the pipe.
    Wait(child);
    return line;
}

std::vector<int> SizesOf(int argc, char** argv, std::vector<int> defaults) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    return sizes.empty() ? defaults : sizes;
}

std::string FreshProgramFolder(const std::string& what) {
    const auto home =
        std::filesystem::temp_directory_path() / ("corvane-bench-" + what + "-" + std::to_string(getpid()));
    // The name holds this process's id, so only this process's earlier folder of the same kind is
    // removed.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "ini");
    // Only CORVANE_HOME gets the trailing '/'; the returned path has none.
    setenv("CORVANE_HOME", (home.string() + "/").c_str(), 1);
    return home.string();
}

SimProcess StartSim(const std::string& program, const std::string& seedFile) {
    SimProcess sim{Spawn({BinFolderOf(program) + "corvane-sim", "--seed", seedFile}), ""};
    // Reads at most five lines looking for CORVANE_URL=; ReadLine blocks, so a sim that prints
    // fewer lines and keeps running keeps this waiting.
    for (int i = 0; i < 5 && sim.Url.empty(); ++i) {
        const std::string line = ReadLine(sim.Process.Out);
        // 12 is the length of "CORVANE_URL=", so Url is the text after it.
        if (line.rfind("CORVANE_URL=", 0) == 0)
            sim.Url = line.substr(12);
    }
    if (sim.Url.empty()) {
        // Stops and reaps the sim before throwing, so no child is left running.
        StopSim(sim);
        throw std::runtime_error("corvane-sim did not start");
    }
    return sim;
}

void StopSim(SimProcess& sim) {
    kill(sim.Process.Pid, SIGTERM);
    Wait(sim.Process);
}

std::map<std::string, long long> ReadCountFile(const std::string& file) {
    std::map<std::string, long long> counts;
    std::ifstream in(file);
    std::string line;
    // Splits at the last space: "rpc sp_prepexec 42" gives key "rpc sp_prepexec" and 42. Lines
    // without a space are skipped, and a missing file gives an empty map.
    while (std::getline(in, line))
        if (const auto space = line.rfind(' '); space != std::string::npos)
            counts[line.substr(0, space)] = std::stoll(line.substr(space + 1));
    return counts;
}

TWireCounts ReadWireCounts(const std::string& countFile) {
    auto counts = ReadCountFile(countFile);
    TWireCounts wire;
    // operator[] inserts 0 for a missing total, and the loop below skips both keys.
    wire.RoundTrips = counts["requests"];
    wire.Statements = counts["statements"];
    // The map is ordered, so kinds come out sorted by name, as in "rpc sp_execute 3, sql batch 5".
    for (const auto& [kind, n] : counts)
        if (kind != "requests" && kind != "statements")
            wire.Requests += (wire.Requests.empty() ? "" : ", ") + kind + " " + std::to_string(n);
    return wire;
}

} // namespace corvane::bench
