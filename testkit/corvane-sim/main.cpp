// corvane-sim: the stand-in Corvane web API as a program on 127.0.0.1.

#include "CorvaneSim.h"
#include "SimProgram.h"

#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    using namespace corvane::sim;
    TSimProgram program;
    program.Name = "corvane-sim";
    program.Usage =
        "usage: corvane-sim [--port N] [--seed FILE]\n"
        "\n"
        "Stand-in Corvane web API on 127.0.0.1 for tests and the demo.\n"
        "  --port N     listen on port N (default 0: a free port)\n"
        "  --seed FILE  load companies, resolutions and failures from a JSON seed file\n"
        "  --help       show this text\n"
        "\n"
        "When ready it prints two lines:\n"
        "  corvane-sim listening on http://127.0.0.1:PORT\n"
        "  CORVANE_URL=http://127.0.0.1:PORT/corvane/api\n"
        "It runs until SIGINT or SIGTERM. Administration: GET /_sim/received[?key=API], DELETE\n"
        "/_sim/received, GET /_sim/pending?key=API&biz_no=NO, POST /_sim/seed, POST /_sim/failure,\n"
        "DELETE /_sim/failure[?key=API], GET /_sim/health.\n";
    program.Start = [](const TSimProgramOptions& options) {
        auto sim = std::make_shared<CorvaneSim>();
        if (!options.SeedFile.empty())
            sim->SeedFile(options.SeedFile);
        sim->Start(options.Port);
        std::cout << "corvane-sim listening on " << sim->BaseUrl() << "\n"
                  << "CORVANE_URL=" << sim->CorvaneUrl() << std::endl;
        return std::function<void()>([sim] { sim->Stop(); });
    };
    return RunSimProgram(program, argc, argv);
}
