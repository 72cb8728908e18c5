#pragma once

// The server frame of the stand-in services: one cpp-httplib server, plain HTTP or HTTPS, serving
// on a thread of its own from Start to Stop, and the pieces every service's routes share (posted
// bodies of any size, the administration routes, the answers of an ordered failure).

#include "SimFailure.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace corvane::sim {

using TSimRoutes = std::function<void(httplib::Server&)>;

class TSimServer {
public:
    // name appears in error texts ("pellomy-sim"); stateMutex is the service's lock, which a
    // delayed answer holds while it waits (Delay) and Stop takes to end the wait.
    TSimServer(std::string name, std::mutex& stateMutex) : name_(std::move(name)), stateMutex_(stateMutex) {}
    ~TSimServer() { Stop(); }
    TSimServer(const TSimServer&) = delete;
    TSimServer& operator=(const TSimServer&) = delete;

    // Listens on host:port (0: a free port) with the routes given and returns the port; the
    // service accepts connections when it returns. Throws std::runtime_error when it cannot listen
    // or, for StartTls, when the PEM certificate or key cannot be used.
    int Start(int port, const std::string& host, const TSimRoutes& routes);
    int StartTls(const std::string& certFile, const std::string& keyFile, int port, const std::string& host,
                 const TSimRoutes& routes);
    // Stops serving; delayed answers are cut short. Idempotent.
    void Stop();

    int Port() const { return port_; }
    std::string BaseUrl() const; // "http(s)://HOST:PORT"

    // Waits delay, releasing lock (on stateMutex) meanwhile; returns early when Stop is called.
    void Delay(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds delay);
    // Waits delay without holding the service's lock; false when Stop was called meanwhile.
    bool Pause(std::chrono::milliseconds delay);

private:
    int Listen(std::unique_ptr<httplib::Server> server, int port, const std::string& host,
               const TSimRoutes& routes);

    std::string name_;
    std::mutex& stateMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string host_;
    int port_ = 0;
    bool tls_ = false;
};

// A POST route whose handler gets the whole body. httplib itself refuses form-encoded bodies above
// 8 KB before routing, and a link run posts thousands of records in one message, so the body is
// read through a content reader.
// resetNow, when given, sees the body as it arrives until it decides: true resets the connection
// (TCP RST) while the client is still sending, and nothing is answered; false lets the request go
// on; no answer yet asks again with more of the body.
void PostWholeBody(httplib::Server& server, const std::string& pattern,
                   std::function<void(const httplib::Request&, httplib::Response&)> handler,
                   std::function<std::optional<bool>(const httplib::Request& partial)> resetNow = {});

// The JSON of a seed file; service names the program in the error text.
nlohmann::ordered_json ReadSeedFile(const std::string& service, const std::string& fileName);

// An administration answer: UTF-8 JSON.
void AdminJson(httplib::Response& res, const nlohmann::ordered_json& j, int status = 200);

// The administration routes both services have: GET /_sim/health, DELETE /_sim/received,
// POST /_sim/seed (the service's seed format), POST /_sim/failure ({"key", failure}) and
// DELETE /_sim/failure[?key=KEY]. The callbacks run with stateMutex held.
struct TSimAdmin {
    std::mutex& StateMutex;
    TSimFailures& Failures;
    std::function<void()> ClearReceived;
    std::function<void(const nlohmann::ordered_json&)> Seed;
};
void AddAdminRoutes(httplib::Server& server, const TSimAdmin& admin);

// Writes the answer of a failure that is no service answer (BrokenBody, Http500, EmptyBody,
// BadEscape, RawBody, Trickle): brokenBody is the service's truncated JSON, rawBody the failure's body
// as the service sends it (in its code page). A trickling answer sends brokenBody over and over and
// ends when server stops or the client goes away.
void WriteFailureAnswer(httplib::Response& res, const TSimFailure& failure, const std::string& contentType,
                        const std::string& brokenBody, const std::string& rawBody, TSimServer& server);

} // namespace corvane::sim
