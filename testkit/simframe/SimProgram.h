#pragma once

// The program around a stand-in service (corvane-sim, pellomy-sim): the command line, the start,
// the lines that tell the caller where the service listens, and the end on SIGINT or SIGTERM.

#include <functional>
#include <string>

namespace corvane::sim {

struct TSimProgramOptions {
    int Port = 0;         // --port N (0: a free port)
    std::string SeedFile; // --seed FILE
    std::string TlsDir;   // --tls-dir DIR, where the program takes it
};

struct TSimProgram {
    const char* Name;  // "pellomy-sim"
    const char* Usage; // the --help text
    bool TakesTlsDir = false;
    // Starts the service as the options say and prints its settings lines; returns what stops it.
    std::function<std::function<void()>(const TSimProgramOptions&)> Start;
};

// Exit status: 0 after a stop by signal or --help, 1 when the service could not start, 2 for a
// wrong command line.
int RunSimProgram(const TSimProgram& program, int argc, char** argv);

} // namespace corvane::sim
