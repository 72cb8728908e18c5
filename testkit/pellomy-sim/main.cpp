// pellomy-sim: the stand-in Pellomy/QUELDA expense service as a program on 127.0.0.1.

#include "PellomySim.h"
#include "SimProgram.h"
#include "TestCertificateAuthority.h"

#include <filesystem>
#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    using namespace corvane::sim;
    TSimProgram program;
    program.Name = "pellomy-sim";
    program.Usage =
        "usage: pellomy-sim [--port N] [--seed FILE] [--tls-dir DIR]\n"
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
    program.TakesTlsDir = true;
    program.Start = [](const TSimProgramOptions& options) {
        auto sim = std::make_shared<PellomySim>();
        if (!options.SeedFile.empty())
            sim->SeedFile(options.SeedFile);
        std::string caFile;
        if (options.TlsDir.empty()) {
            sim->Start(options.Port);
        } else {
            std::filesystem::create_directories(options.TlsDir);
            const auto pki = MakeTestPki(std::filesystem::absolute(options.TlsDir).string());
            caFile = pki.CaFile;
            sim->StartTls(pki.ServerCert, pki.ServerKey, options.Port);
        }
        std::cout << "pellomy-sim listening on " << sim->BaseUrl() << "\n"
                  << "PELLOMY_DEPT_URL=" << sim->DeptUrl() << "\n"
                  << "PELLOMY_URL=" << sim->ApiUrl() << "\n";
        if (!caFile.empty())
            std::cout << "CA_FILE=" << caFile << "\n";
        return std::function<void()>([sim] { sim->Stop(); });
    };
    return RunSimProgram(program, argc, argv);
}
