// pellomy-sim: the stand-in Pellomy/QUELDA expense service as a program on 127.0.0.1.

#include "PellomySim.h"
#include "TestCertificateAuthority.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::atomic<bool> stopRequested{false};

void OnSignal(int) {
    stopRequested = true;
}

void Usage(std::ostream& out) {
    out << "usage: pellomy-sim [--port N] [--seed FILE] [--tls-dir DIR]\n"
           "\n"
           "Stand-in Pellomy/QUELDA expense service on 127.0.0.1 for tests and the demo.\n"
           "  --port N       listen on port N (default 0: a free port)\n"
           "  --seed FILE    load the institution, users, departments, cards, resolutions and failures\n"
           "  --tls-dir DIR  serve HTTPS: make a test certificate authority and a server certificate for\n"
           "                 127.0.0.1 and localhost in DIR (ca.pem is the file for CA_FILE)\n"
           "  --help         show this text\n"
           "\n"
           "When ready it prints the address and the settings for ini/PellomyURL.ini:\n"
           "  pellomy-sim listening on http(s)://127.0.0.1:PORT\n"
           "  PELLOMY_DEPT_URL=http(s)://127.0.0.1:PORT/dept\n"
           "  PELLOMY_URL=http(s)://127.0.0.1:PORT/api\n"
           "  CA_FILE=DIR/ca.pem                     (with --tls-dir only)\n"
           "It runs until SIGINT or SIGTERM. Administration: GET /_sim/received[?tran_no=ID], DELETE\n"
           "/_sim/received, POST /_sim/seed, POST /_sim/failure, DELETE /_sim/failure[?key=KEY],\n"
           "GET /_sim/health.\n";
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string seedFile, tlsDir;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            return 0;
        } else if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long p = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || p < 0 || p > 65535) {
                std::cerr << "pellomy-sim: invalid port " << argv[i] << "\n";
                return 2;
            }
            port = static_cast<int>(p);
        } else if (arg == "--seed" && i + 1 < argc) {
            seedFile = argv[++i];
        } else if (arg == "--tls-dir" && i + 1 < argc) {
            tlsDir = argv[++i];
        } else {
            std::cerr << "pellomy-sim: unknown argument " << arg << "\n";
            Usage(std::cerr);
            return 2;
        }
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        corvane::sim::PellomySim sim;
        if (!seedFile.empty())
            sim.SeedFile(seedFile);
        std::string caFile;
        if (tlsDir.empty()) {
            sim.Start(port);
        } else {
            std::filesystem::create_directories(tlsDir);
            const auto pki = corvane::sim::MakeTestPki(std::filesystem::absolute(tlsDir).string());
            caFile = pki.CaFile;
            sim.StartTls(pki.ServerCert, pki.ServerKey, port);
        }
        std::cout << "pellomy-sim listening on " << sim.BaseUrl() << "\n"
                  << "PELLOMY_DEPT_URL=" << sim.DeptUrl() << "\n"
                  << "PELLOMY_URL=" << sim.ApiUrl() << "\n";
        if (!caFile.empty())
            std::cout << "CA_FILE=" << caFile << "\n";
        std::cout << std::flush;
        while (!stopRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sim.Stop();
    } catch (const std::exception& e) {
        std::cerr << "pellomy-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
