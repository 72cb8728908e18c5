// tds-sim: a SQL Server stand-in speaking TDS 7.4 on 127.0.0.1, with the embedded engine behind it.

#include "TdsServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

namespace {

// OnSignal sets this and main's wait loop polls it; it is atomic because a signal handler writes
// it while main reads it.
std::atomic<bool> stopRequested{false};

void OnSignal(int) {
    stopRequested = true;
}

const char* const kUsage =
    "usage: tds-sim --listen 127.0.0.1:PORT --data-dir DIR [--port-file FILE] [--login NAME:PASSWORD]...\n"
    "               [--trace FILE] [--count-file FILE] [--tls-cert FILE --tls-key FILE] [--encryption MODE]\n"
    "\n"
    "SQL Server stand-in (TDS 7.4) on the embedded engine, for tests and the demo.\n"
    "  --listen HOST:PORT    address to listen on; PORT 0 picks a free port\n"
    "  --port-file FILE      write the port to FILE once the server listens\n"
    "  --data-dir DIR        database NAME is the SQLite file DIR/NAME.db\n"
    "  --login NAME:PASSWORD a login the server accepts (repeatable; none given: any login)\n"
    "  --trace FILE          append one line per pre-login, login and request received to FILE\n"
    "  --count-file FILE     write the requests received by kind (their sum: the clients' round\n"
    "                        trips), the logins and the T-SQL statements run to FILE whenever a\n"
    "                        connection ends and at the stop\n"
    "  --tls-cert FILE       the server's certificate (PEM) for TLS inside the pre-login\n"
    "  --tls-key FILE        its private key (PEM)\n"
    "  --encryption MODE     not-supported: no TLS (the default without --tls-cert);\n"
    "                        off: encrypt as the client asks (the default with --tls-cert);\n"
    "                        required: encrypt everything, drop a client that cannot\n"
    "  --help                show this text\n"
    "It prints \"tds-sim listening on HOST:PORT\" when ready and runs until SIGINT or SIGTERM.\n";

} // namespace

int main(int argc, char** argv) {
    corvane::tds::TTdsServerOptions options;
    std::string portFile;
    std::optional<corvane::tds::TServerEncryption> encryption;
    // Every option that takes a value needs hasValue; given last without its value, it falls
    // through to the unknown-argument error. Bad arguments exit with 2, and a failure while
    // running exits with 1.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--listen" && hasValue) {
            const std::string value = argv[++i];
            const auto colon = value.rfind(':');
            char* end = nullptr;
            const long port =
                colon == std::string::npos ? -1 : std::strtol(value.c_str() + colon + 1, &end, 10);
            // end must stop at the end of the string, so 1433x is refused, as are ports outside 0
            // to 65535.
            if (colon == std::string::npos || !end || *end != '\0' || port < 0 || port > 65535) {
                std::cerr << "tds-sim: invalid --listen " << value << "\n";
                return 2;
            }
            options.Host = value.substr(0, colon);
            options.Port = static_cast<int>(port);
        } else if (arg == "--port-file" && hasValue) {
            portFile = argv[++i];
        } else if (arg == "--trace" && hasValue) {
            options.TraceFile = argv[++i];
        } else if (arg == "--count-file" && hasValue) {
            options.CountFile = argv[++i];
        } else if (arg == "--tls-cert" && hasValue) {
            options.TlsCertificateFile = argv[++i];
        } else if (arg == "--tls-key" && hasValue) {
            options.TlsKeyFile = argv[++i];
        } else if (arg == "--encryption" && hasValue) {
            const std::string value = argv[++i];
            corvane::tds::TServerEncryption mode;
            if (!corvane::tds::ParseServerEncryption(value, mode)) {
                std::cerr << "tds-sim: invalid --encryption " << value
                          << " (not-supported, off or required expected)\n";
                return 2;
            }
            encryption = mode;
        } else if (arg == "--data-dir" && hasValue) {
            // Absolute: the embedded engine would take a relative database name from the data folder
            // of the programs (CORVANE_HOME), not from where the server was started.
            options.DataDir = std::filesystem::absolute(argv[++i]).lexically_normal().string();
        } else if (arg == "--login" && hasValue) {
            const std::string value = argv[++i];
            // The first colon ends the name, so a password may itself contain colons. An empty
            // name is refused, and a name given twice keeps its last password.
            const auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0) {
                std::cerr << "tds-sim: invalid --login (NAME:PASSWORD expected)\n";
                return 2;
            }
            options.Logins[value.substr(0, colon)] = value.substr(colon + 1);
        } else {
            std::cerr << "tds-sim: unknown argument " << arg << "\n" << kUsage;
            return 2;
        }
    }
    if (options.DataDir.empty()) {
        std::cerr << "tds-sim: --data-dir is required\n" << kUsage;
        return 2;
    }
    // Without --encryption, the mode is NotSupported when no certificate was given and Off when
    // one was.
    options.Encryption =
        encryption.value_or(options.TlsCertificateFile.empty() ? corvane::tds::TServerEncryption::NotSupported
                                                               : corvane::tds::TServerEncryption::Off);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // With SIGPIPE ignored, a write to a closed socket fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        corvane::tds::TTdsServer server(options);
        // Start returns the port actually listened on, which differs from options.Port when that
        // was 0.
        const int port = server.Start();
        if (!portFile.empty()) {
            // Written whole under another name first, so that a reader never sees half a port.
            const std::string temporary = portFile + ".tmp";
            std::ofstream(temporary) << port << "\n";
            // On POSIX the rename also replaces a port file left by an earlier run.
            std::rename(temporary.c_str(), portFile.c_str());
        }
        std::cout << "tds-sim listening on " << options.Host << ":" << port << std::endl;
        // Waits in 100 ms steps, so a stop begins at most about that long after the signal.
        while (!stopRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "tds-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
