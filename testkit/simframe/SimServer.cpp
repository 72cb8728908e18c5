#include "SimServer.h"

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::sim {

int TSimServer::Start(int port, const std::string& host, const TSimRoutes& routes) {
    tls_ = false;
    return Listen(std::make_unique<httplib::Server>(), port, host, routes);
}

int TSimServer::StartTls(const std::string& certFile, const std::string& keyFile, int port,
                         const std::string& host, const TSimRoutes& routes) {
    tls_ = true;
    return Listen(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str()), port, host,
                  routes);
}

int TSimServer::Listen(std::unique_ptr<httplib::Server> server, int wantedPort, const std::string& host,
                       const TSimRoutes& routes) {
    if (thread_.joinable())
        throw std::runtime_error(name_ + " is already running");
    if (!server->is_valid())
        throw std::runtime_error(name_ + ": the server certificate or key cannot be used");
    server_ = std::move(server);
    server_->set_keep_alive_max_count(1);
    routes(*server_);
    {
        std::lock_guard lock(stateMutex_);
        stopping_ = false;
    }
    host_ = host;
    if (wantedPort == 0) {
        port_ = server_->bind_to_any_port(host);
        if (port_ <= 0)
            throw std::runtime_error(name_ + ": no free port on " + host);
    } else {
        if (!server_->bind_to_port(host, wantedPort))
            throw std::runtime_error(name_ + ": cannot listen on " + host + ":" + std::to_string(wantedPort));
        port_ = wantedPort;
    }
    // The socket listens from here on; connections wait in its backlog until the loop runs.
    auto loopEnded = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([server = server_.get(), loopEnded] {
        server->listen_after_bind();
        *loopEnded = true;
    });
    // httplib's stop() does nothing before the loop has marked itself running; wait for that so
    // that a Stop right after Start cannot miss it.
    while (!server_->is_running() && !*loopEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

void TSimServer::Stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(stateMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    server_->stop();
    thread_.join();
}

std::string TSimServer::BaseUrl() const {
    return std::string(tls_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_);
}

void TSimServer::Delay(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds delay) {
    stopSignal_.wait_for(lock, delay, [this] { return stopping_; });
}

bool TSimServer::Pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(stateMutex_);
    Delay(lock, delay);
    return !stopping_;
}

namespace {

// Resets the server side of the connection between localPort and remotePort on 127.0.0.1: the
// socket is closed with SO_LINGER 0, which sends RST, and its descriptor number is taken over by an
// unconnected socket, so that httplib's further reads, writes and close hit that one instead.
bool ResetConnection(int localPort, int remotePort) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != localPort)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 ||
            ntohs(peer.sin_port) != remotePort)
            continue;
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        const int dummy = socket(AF_INET, SOCK_STREAM, 0);
        if (dummy < 0)
            return false;
        dup2(dummy, fd);
        close(dummy);
        return true;
    }
    return false;
}

} // namespace

void PostWholeBody(httplib::Server& server, const std::string& pattern,
                   std::function<void(const httplib::Request&, httplib::Response&)> handler,
                   std::function<std::optional<bool>(const httplib::Request& partial)> resetNow) {
    server.Post(pattern, [handler = std::move(handler),
                          resetNow = std::move(resetNow)](const httplib::Request& req, httplib::Response& res,
                                                          const httplib::ContentReader& content) {
        httplib::Request full = req;
        bool reset = false;
        bool decided = !resetNow;
        content([&](const char* data, size_t size) {
            full.body.append(data, size);
            if (decided)
                return true;
            const std::optional<bool> now = resetNow(full);
            decided = now.has_value();
            if (now.value_or(false)) {
                reset = ResetConnection(req.local_port, req.remote_port);
                return false;
            }
            return true;
        });
        if (!reset)
            handler(full, res);
    });
}

nlohmann::ordered_json ReadSeedFile(const std::string& service, const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw std::runtime_error(service + ": cannot read seed file " + fileName);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::ordered_json::parse(text.str());
}

void AdminJson(httplib::Response& res, const nlohmann::ordered_json& j, int status) {
    res.status = status;
    res.set_content(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                    "application/json; charset=UTF-8");
}

void AddAdminRoutes(httplib::Server& server, const TSimAdmin& admin) {
    using Json = nlohmann::ordered_json;
    server.Get("/_sim/health", [](const httplib::Request&, httplib::Response& res) {
        AdminJson(res, Json{{"status", "ok"}});
    });
    server.Delete("/_sim/received", [admin](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(admin.StateMutex);
        admin.ClearReceived();
        AdminJson(res, Json::object());
    });
    server.Post("/_sim/seed", [admin](const httplib::Request& req, httplib::Response& res) {
        try {
            Json seed = Json::parse(req.body);
            std::lock_guard lock(admin.StateMutex);
            admin.Seed(seed);
            AdminJson(res, Json::object());
        } catch (const std::exception& e) {
            AdminJson(res, Json{{"error", e.what()}}, 400);
        }
    });
    server.Post("/_sim/failure", [admin](const httplib::Request& req, httplib::Response& res) {
        try {
            Json j = Json::parse(req.body);
            const std::string key =
                j.contains("key") && j.at("key").is_string() ? j.at("key").get<std::string>() : std::string();
            if (key.empty())
                throw std::invalid_argument("key is missing");
            TSimFailure f = TSimFailure::FromJson(j);
            std::lock_guard lock(admin.StateMutex);
            admin.Failures.Set(key, f);
            AdminJson(res, Json::object());
        } catch (const std::exception& e) {
            AdminJson(res, Json{{"error", e.what()}}, 400);
        }
    });
    server.Delete("/_sim/failure", [admin](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(admin.StateMutex);
        if (req.has_param("key"))
            admin.Failures.Clear(req.get_param_value("key"));
        else
            admin.Failures.ClearAll();
        AdminJson(res, Json::object());
    });
}

void WriteFailureAnswer(httplib::Response& res, const TSimFailure& failure, const std::string& contentType,
                        const std::string& brokenBody, const std::string& rawBody, TSimServer& server) {
    switch (failure.kind) {
    case TSimFailure::Kind::Trickle: {
        res.status = 200;
        const auto perByte = failure.delay.count() > 0 ? failure.delay : std::chrono::milliseconds(1000);
        const std::size_t bytes = static_cast<std::size_t>(3600000 / std::max<long long>(1, perByte.count()));
        res.set_content_provider(
            bytes, contentType,
            [&server, perByte, text = brokenBody](size_t offset, size_t, httplib::DataSink& sink) {
                if (!server.Pause(perByte))
                    return false;
                const char byte = text.empty() ? ' ' : text[offset % text.size()];
                return sink.write(&byte, 1);
            });
        break;
    }
    case TSimFailure::Kind::BrokenBody:
        res.status = 200;
        res.set_content(brokenBody, contentType);
        break;
    case TSimFailure::Kind::Http500:
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
        break;
    case TSimFailure::Kind::EmptyBody:
        res.status = 200;
        res.set_content("", contentType);
        break;
    case TSimFailure::Kind::BadEscape:
        res.status = 200;
        res.set_content("%7B%22RSLT_CD%22%3A%220000%22%7D%G1", contentType);
        break;
    case TSimFailure::Kind::RawBody:
        res.status = 200;
        res.set_content(rawBody, contentType);
        break;
    default:
        break;
    }
}

} // namespace corvane::sim
