#pragma once

// What the benchmarks share: child processes whose peak memory belongs to one measurement alone,
// and a corvane-sim process started from a seed file.

#include <cstdio>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::bench {

// A started program whose standard output is read through Out.
struct Child {
    pid_t Pid = -1;
    FILE* Out = nullptr;
};

// Starts args[0] with args; its standard output goes to the returned pipe.
Child Spawn(const std::vector<std::string>& args);
// One line of f without its line break ("" at the end).
std::string ReadLine(FILE* f);
// Waits for the child and closes its pipe; its exit code, -1 when it did not exit.
int Wait(Child& c);
// A number of /proc/<pid>/status ("VmRSS", "VmHWM" in KiB; "Threads"); -1 when it is not there.
long StatusKb(pid_t pid, const char* key);
// The peak resident memory of this process (VmHWM) in KiB.
long PeakKb();
// The folder of a program path, with its trailing '/'.
std::string BinFolderOf(const std::string& program);

// Runs "program --measure variant" and returns the one line it prints.
std::string MeasureInChild(const std::string& program, const std::string& variant);
// The sizes given on the command line (argv[1...]), or defaults when none is.
std::vector<int> SizesOf(int argc, char** argv, std::vector<int> defaults);
// tds-sim's count file (--count-file): KIND -> N ("requests", "statements", "rpc sp_prepexec", ...);
// empty when there is none.
std::map<std::string, long long> ReadCountFile(const std::string& file);
// What a link run cost on the wire, from tds-sim's count file: the round trips (requests), the
// statements the server ran, and the requests by kind as "KIND N, KIND N, ...".
struct TWireCounts {
    long long RoundTrips = 0;
    long long Statements = 0;
    std::string Requests;
};
TWireCounts ReadWireCounts(const std::string& countFile);
// A fresh, empty program folder with its ini/ folder under the temporary folder, named after
// what and this process, made CORVANE_HOME for this process and the children it starts.
std::string FreshProgramFolder(const std::string& what);

// corvane-sim (next to program) started with a seed file; Url is its address.
struct SimProcess {
    Child Process;
    std::string Url;
};
SimProcess StartSim(const std::string& program, const std::string& seedFile);
// Ends it with SIGTERM and waits for it.
void StopSim(SimProcess& sim);

} // namespace corvane::bench
