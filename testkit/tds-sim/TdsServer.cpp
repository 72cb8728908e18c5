/*
 * Runs the TDS listener. Start binds the socket and starts the accept thread; AcceptLoop starts
 * one thread per connection, and that thread runs Serve until the connection ends. Serve handles
 * pre-login (with TLS when agreed) and login, then hands each request to the connection's
 * TTdsSession while a watcher thread listens for a client cancel. connections_ and threads_ are
 * shared by the accept thread, the connection threads and Stop under mutex_; counts_ and the trace
 * file each have a mutex of their own. Stop runs once, whether called directly or from the
 * destructor, and joins every thread.
 */
#include "TdsServer.h"

#include "TdsLogin.h"
#include "TdsSession.h"
#include "TdsWire.h"
#include "uDbConnection.h"
#include "uErpRoutines.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::tds {

// faults_ is one object shared by every session this server creates, so a fault ordered on one
// connection can fire on another.
TTdsServer::TTdsServer(TTdsServerOptions options)
    : options_(std::move(options)), faults_(std::make_shared<TTdsFaults>()) {}

// Stopping here joins every thread before the members they use are destroyed.
TTdsServer::~TTdsServer() {
    Stop();
}

int TTdsServer::Start() {
    // The routine stand-ins are registered once, before connections run on their own threads.
    RegisterErpRoutineStandIns();
    // A TLS context is built only when the server may encrypt; without a certificate and key,
    // Start fails before any socket is opened.
    if (options_.Encryption != TServerEncryption::NotSupported) {
        if (options_.TlsCertificateFile.empty() || options_.TlsKeyFile.empty())
            throw std::runtime_error("encryption needs a certificate and its key");
        tls_ = std::make_unique<TTlsServerContext>(options_.TlsCertificateFile, options_.TlsKeyFile);
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("cannot create a socket");
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(options_.Port));
    if (::inet_pton(AF_INET, options_.Host.c_str(), &addr.sin_addr) != 1)
        throw std::runtime_error("invalid listen address " + options_.Host);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("cannot listen on " + options_.Host + ":" + std::to_string(options_.Port));
    // With Port 0 the system picks a free port; getsockname reads it back so Start can return it.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The accept thread starts last, after port_ is set.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return port_;
}

void TTdsServer::Stop() {
    // exchange makes Stop run only once, so a second call, such as the destructor's after an
    // explicit Stop, returns at once.
    if (stopping_.exchange(true))
        return;
    // shutdown wakes the blocked accept so the accept thread sees stopping_ and ends; the socket
    // is closed only after that thread has been joined.
    if (listenFd_ >= 0)
        ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable())
        acceptThread_.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Shutting down each connection's socket ends its reads, so its thread leaves Serve. The
        // threads are moved out under the lock and joined after it is released, because each
        // thread takes mutex_ on its way out.
        for (int fd : connections_)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(threads_);
    }
    for (auto& t : threads)
        if (t.joinable())
            t.join();
    // A final write of the counts, after every connection has added its own.
    WriteCounts();
}

void TTdsServer::AcceptLoop() {
    while (!stopping_) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        // A failed accept is retried unless the server is stopping.
        if (fd < 0) {
            if (stopping_)
                return;
            continue;
        }
        // TCP_NODELAY sends each reply at once instead of waiting to gather more data.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked again under the lock because Stop may have started after accept returned, and
        // the connection list that Stop shuts down must not miss this socket.
        if (stopping_) {
            ::close(fd);
            return;
        }
        connections_.push_back(fd);
        // The thread removes its own descriptor from connections_ before closing it, so Stop never
        // shuts down a closed or reused number; the thread object stays in threads_ until Stop
        // joins it.
        threads_.emplace_back([this, fd] {
            Serve(fd);
            std::lock_guard<std::mutex> inner(mutex_);
            connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
            ::close(fd);
        });
    }
}

void TTdsServer::Trace(const std::string& line) {
    if (options_.TraceFile.empty())
        return;
    std::lock_guard<std::mutex> lock(traceMutex_);
    // The file is opened and appended to for each line under the lock, so lines from concurrent
    // connections are never interleaved.
    std::ofstream(options_.TraceFile, std::ios::app) << line << "\n";
}

void TTdsServer::Count(const std::string& kind, long long n) {
    // Nothing is counted without a count file, and a zero count adds nothing.
    if (options_.CountFile.empty() || n == 0)
        return;
    std::lock_guard<std::mutex> lock(countMutex_);
    counts_[kind] += n;
}

void TTdsServer::WriteCounts() {
    if (options_.CountFile.empty())
        return;
    std::lock_guard<std::mutex> lock(countMutex_);
    long long requests = 0;
    // Only kinds starting with "batch", "rpc " or "tm " count as requests; logins and statements
    // stay out of the sum. Example: batch 3 and rpc sp_execute 2 give requests 5.
    for (const auto& [kind, n] : counts_)
        if (kind.rfind("batch", 0) == 0 || kind.rfind("rpc ", 0) == 0 || kind.rfind("tm ", 0) == 0)
            requests += n;
    // Whole under another name first, so that a reader never sees half of it.
    const std::string temporary = options_.CountFile + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "requests " << requests << "\n";
        for (const auto& [kind, n] : counts_)
            out << kind << " " << n << "\n";
    }
    // rename replaces the old file in one step.
    std::rename(temporary.c_str(), options_.CountFile.c_str());
}

void TTdsServer::Serve(int fd) {
    // The counts are written when the connection ends, however it ends.
    struct TCountsOnEnd {
        TTdsServer& Server;
        ~TCountsOnEnd() { Server.WriteCounts(); }
    } countsOnEnd{*this};
    TTdsChannel channel(fd);
    // Wakes the watcher of a request (below) when the request is done.
    int wake[2] = {-1, -1};
    // If the pipe cannot be made, both ends stay -1 and the watcher wakes only through its 50 ms
    // poll.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        wake[0] = wake[1] = -1;
    struct TClosePipe {
        int* Fds;
        ~TClosePipe() {
            for (int k = 0; k < 2; ++k)
                if (Fds[k] >= 0)
                    ::close(Fds[k]);
        }
    } closePipe{wake};
    // session exists only after a successful login; any request before that is refused.
    std::unique_ptr<TTdsSession> session;
    // Ends before the channel: its relay first delivers what the connection wrote.
    std::unique_ptr<TTdsTlsSession> tls;
    bool allEncrypted = false; // ENCRYPT_ON: every message comes through the relay
    const std::string connection = std::to_string(fd);
    // A login; false when the connection ends after the refusal.
    auto logIn = [&](const TTdsChannel::TMessage& message, bool encrypted) {
        TTokenWriter out;
        const TLogin7 login = ParseLogin7(message.Data);
        Trace(connection + " login " + login.UserName + (encrypted ? " encrypted" : " in the clear"));
        // A packet size outside 512 to 32767 falls back to 4096; for example, 0 and 65536 both
        // become 4096.
        const std::uint32_t packetSize =
            login.PacketSize >= 512 && login.PacketSize <= 32767 ? login.PacketSize : 4096;
        // An empty database name means master; the database is the file DataDir/NAME.db, and a
        // name containing '/' is refused outright.
        const std::string database = login.Database.empty() ? "master" : login.Database;
        auto known = options_.Logins.find(login.UserName);
        // An empty Logins map accepts any user name and password.
        const bool loginOk =
            options_.Logins.empty() || (known != options_.Logins.end() && known->second == login.Password);
        const std::string file = options_.DataDir + "/" + database + ".db";
        bool databaseOk = database.find('/') == std::string::npos && std::filesystem::is_regular_file(file);
        if (loginOk && databaseOk) {
            try {
                session = std::make_unique<TTdsSession>(file, database, options_.ServerName, faults_);
                session->SetCancelCheck([&channel] { return channel.AttentionSeen(); });
            } catch (const EDbError&) {
                databaseOk = false;
            }
        }
        if (loginOk && databaseOk) {
            Count("logins");
            WriteLoginAccepted(out, options_.ServerName, database, packetSize);
            channel.Send(TPacketType::Reply, out.Take());
            channel.SetPacketSize(packetSize);
            return true;
        }
        // The unknown-database error is sent only when the user name and password were right.
        WriteLoginRefused(out, options_.ServerName, login.UserName, database, loginOk && !databaseOk);
        channel.Send(TPacketType::Reply, out.Take());
        return false;
    };
    try {
        while (auto message = channel.Read()) {
            TTokenWriter out;
            switch (message->Type) {
            case TPacketType::PreLogin: {
                // A second pre-login after TLS has started is a protocol error and ends the
                // connection.
                if (tls)
                    throw ETdsProtocol("a second pre-login");
                const TPreLoginRequest request = ParsePreLogin(message->Data);
                const std::uint8_t answer = AnswerEncryption(options_.Encryption, request.Encryption);
                // Noted before the answer goes: a client may act on it and a test read the trace.
                Trace(connection + " prelogin client " + EncryptionName(request.Encryption) + " server " +
                      EncryptionName(answer));
                channel.Send(TPacketType::Reply, PreLoginAnswer(request, answer));
                if (answer == kEncryptReq)
                    return; // the client cannot encrypt, and this server insists
                // Without encryption, the loop waits for the login in the clear.
                if (answer == kEncryptNotSup)
                    continue;
                tls = std::make_unique<TTdsTlsSession>(*tls_, fd);
                tls->Handshake(channel);
                if (answer == kEncryptOff) {
                    // The login alone comes encrypted; the rest of the connection is clear.
                    const TTdsChannel::TMessage login = tls->ReadLoginPacket();
                    if (login.Type != TPacketType::Login7)
                        throw ETdsProtocol("the encrypted packet is no login");
                    if (!logIn(login, true))
                        return;
                } else {
                    // Full encryption: from now on the channel reads and writes through the TLS
                    // relay.
                    channel.Rebind(tls->StartRelay());
                    allEncrypted = true;
                }
                continue;
            }
            case TPacketType::Login7:
                if (!logIn(*message, allEncrypted))
                    return;
                continue;
            // An attention that arrives between requests gets only the acknowledging DONE.
            case TPacketType::Attention:
                // The request was answered before the cancel arrived.
                out.Done(kDoneAttn, kCmdNone, 0);
                channel.Send(TPacketType::Reply, out.Take());
                continue;
            default:
                break;
            }
            if (!session)
                throw ETdsProtocol("request before login");
            // The trace and count see the request before it runs, so a request that fails or drops
            // the connection is still recorded.
            if (!options_.TraceFile.empty())
                Trace(std::to_string(fd) + " " + DescribeRequest(message->Type, message->Data));
            if (!options_.CountFile.empty())
                Count(RequestKind(message->Type, message->Data));
            // The statements this request runs, however it ends.
            struct TStatementCount {
                TTdsServer& Server;
                const TTdsSession& Session;
                long long Before;
                ~TStatementCount() { Server.Count("statements", Session.Statements() - Before); }
            } statementCount{*this, *session, session->Statements()};
            bool cancelled = false;
            // While the request runs, a watcher reads a cancel from the client and stops the statement.
            // The end of the request wakes it through the pipe, so that the answer does not wait for
            // its poll to time out.
            std::atomic<bool> running{true};
            // The watcher waits up to 50 ms at a time, or until a byte arrives on the pipe, for as
            // long as running is set; on a cancel it interrupts the session's statement and ends.
            std::thread watcher([&] {
                while (running)
                    if (channel.WaitForAttention(50, wake[0])) {
                        session->Interrupt();
                        return;
                    }
            });
            // Covers early exits such as an exception or the return on a dropped connection: it
            // stops and joins the watcher, then empties the pipe so the next request starts with
            // no wake byte waiting. After the normal path the watcher is already joined, and only
            // the draining still matters.
            struct TStopWatcher {
                std::atomic<bool>& Running;
                std::thread& Watcher;
                const int* Wake;
                ~TStopWatcher() {
                    Running = false;
                    if (Wake[1] >= 0) [[maybe_unused]]
                        const auto n = ::write(Wake[1], "x", 1);
                    if (Watcher.joinable())
                        Watcher.join();
                    char drain[16];
                    while (Wake[0] >= 0 && ::read(Wake[0], drain, sizeof drain) > 0) {
                    }
                }
            } stopWatcher{running, watcher, wake};
            // Statement errors are already turned into tokens inside the session; only a cancel or
            // a drop order arrives here as an exception.
            try {
                if (message->Type == TPacketType::SqlBatch)
                    session->SqlBatch(message->Data, out);
                else if (message->Type == TPacketType::Rpc)
                    session->Rpc(message->Data, out);
                else if (message->Type == TPacketType::TransactionManager)
                    session->TransactionManager(message->Data, out);
                else
                    throw ETdsProtocol("unsupported message type " +
                                       std::to_string(static_cast<int>(message->Type)));
            } catch (const ECancelledRequest&) {
                cancelled = true;
            } catch (const EDropConnection&) {
                // A drop fault ends the connection without any reply.
                return;
            }
            running = false;
            if (wake[1] >= 0) [[maybe_unused]]
                const auto n = ::write(wake[1], "x", 1);
            if (watcher.joinable())
                watcher.join();
            // A cancel, whether answered here or still waiting on the channel, replaces the whole
            // reply with a DONE carrying the attention bit; whatever the request wrote to out is
            // discarded.
            if (cancelled || channel.AttentionWaiting()) {
                TTokenWriter attn;
                attn.Done(kDoneAttn, kCmdNone, 0);
                channel.Send(TPacketType::Reply, attn.Take());
                channel.AttentionAnswered();
                continue;
            }
            channel.Send(TPacketType::Reply, out.Take());
        }
    } catch (const ETdsProtocol&) {
    } catch (const std::exception&) {
    }
}

} // namespace corvane::tds
