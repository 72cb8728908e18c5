#include "SimProgram.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

namespace corvane::sim {
namespace {

std::atomic<bool> stopRequested{false};

void OnSignal(int) {
    stopRequested = true;
}

} // namespace

int RunSimProgram(const TSimProgram& program, int argc, char** argv) {
    TSimProgramOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << program.Usage;
            return 0;
        } else if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long p = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || p < 0 || p > 65535) {
                std::cerr << program.Name << ": invalid port " << argv[i] << "\n";
                return 2;
            }
            options.Port = static_cast<int>(p);
        } else if (arg == "--seed" && i + 1 < argc) {
            options.SeedFile = argv[++i];
        } else if (program.TakesTlsDir && arg == "--tls-dir" && i + 1 < argc) {
            options.TlsDir = argv[++i];
        } else {
            std::cerr << program.Name << ": unknown argument " << arg << "\n" << program.Usage;
            return 2;
        }
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        const std::function<void()> stop = program.Start(options);
        std::cout << std::flush;
        while (!stopRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop();
    } catch (const std::exception& e) {
        std::cerr << program.Name << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace corvane::sim
