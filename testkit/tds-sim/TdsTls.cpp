/*
 * Negotiates and carries TDS encryption: pre-login encryption bytes are named, parsed and
 * answered, a server context holds a TLS 1.2 certificate and key, and each connection's session
 * runs the handshake through memory BIOs that are filled from and drained into PRELOGIN packets.
 * When the handshake is done the SSL object is moved onto the socket itself. The caller then
 * either reads the one encrypted login packet with ReadLoginPacket, or hands all traffic to a
 * relay thread through StartRelay, which copies between the TLS connection and one end of a local
 * socket pair. Handshake must run first, because both of those read through the socket BIO it
 * installs.
 */
#include "TdsTls.h"

#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::tds {
namespace {

// The first error OpenSSL queued on this thread, as text; the queue is emptied.
std::string OpenSslError() {
    // ERR_get_error pops the earliest queued code; clearing the rest keeps older entries from
    // showing up in a later message.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "no detail";
    // ERR_error_string_n truncates the text to fit these 256 bytes.
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Partial sends are resumed and EINTR is retried; MSG_NOSIGNAL turns a closed peer into an error
// return instead of a SIGPIPE. Any other error returns false.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

std::string EncryptionName(std::uint8_t flag) {
    switch (flag) {
    case kEncryptOff:
        return "off";
    case kEncryptOn:
        return "on";
    case kEncryptNotSup:
        return "not-supported";
    case kEncryptReq:
        return "required";
    default:
        return std::to_string(flag);
    }
}

bool ParseServerEncryption(const std::string& text, TServerEncryption& out) {
    if (text == "not-supported")
        out = TServerEncryption::NotSupported;
    else if (text == "off")
        out = TServerEncryption::Off;
    else if (text == "required")
        out = TServerEncryption::Required;
    else
        return false;
    return true;
}

// Traced: Off with client ON or REQ answers ON, and with client OFF or NOT_SUP echoes the client.
// Required answers REQ only to a client that sent NOT_SUP; every other client, OFF included, gets
// ON. The last return is reached only for a value outside the enumerators.
std::uint8_t AnswerEncryption(TServerEncryption server, std::uint8_t client) {
    switch (server) {
    case TServerEncryption::NotSupported:
        return kEncryptNotSup;
    case TServerEncryption::Off:
        if (client == kEncryptOff || client == kEncryptNotSup)
            return client;
        return kEncryptOn;
    case TServerEncryption::Required:
        return client == kEncryptNotSup ? kEncryptReq : kEncryptOn;
    }
    return kEncryptNotSup;
}

TTlsServerContext::TTlsServerContext(const std::string& certificateFile, const std::string& keyFile) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_)
        throw std::runtime_error("cannot create a TLS context: " + OpenSslError());
    // TLS 1.2, as SQL Server inside the pre-login; no session tickets, which would follow the
    // handshake after the client has stopped reading PRELOGIN packets.
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
    if (SSL_CTX_use_certificate_chain_file(ctx_, certificateFile.c_str()) != 1) {
        // The reason is taken before SSL_CTX_free so the error queue still holds it; the
        // destructor does not run for a throwing constructor, so the context is freed here.
        const std::string why = OpenSslError();
        SSL_CTX_free(ctx_);
        throw std::runtime_error("cannot use the certificate " + certificateFile + ": " + why);
    }
    // SSL_CTX_check_private_key also rejects a key that does not match the certificate.
    if (SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx_) != 1) {
        const std::string why = OpenSslError();
        SSL_CTX_free(ctx_);
        throw std::runtime_error("cannot use the key " + keyFile + ": " + why);
    }
}

TTlsServerContext::~TTlsServerContext() {
    SSL_CTX_free(ctx_);
}

// fd_ is not owned: it is never closed here, and the socket BIO is later made with BIO_NOCLOSE.
TTdsTlsSession::TTdsTlsSession(const TTlsServerContext& context, int fd) : fd_(fd) {
    ssl_ = SSL_new(context.Get());
    if (!ssl_)
        throw ETdsProtocol("cannot start TLS: " + OpenSslError());
    // During the handshake the records pass through memory, in and out of PRELOGIN packets.
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_accept_state(ssl_);
}

TTdsTlsSession::~TTdsTlsSession() {
    // relay_ is joinable only after StartRelay. The join comes before the descriptors are closed
    // because the relay thread still uses plain_[1] and ssl_.
    if (relay_.joinable()) {
        // What the connection wrote is still delivered: the relay reads the socket to its end.
        ::shutdown(plain_[0], SHUT_WR);
        relay_.join();
    }
    for (int fd : plain_)
        if (fd >= 0)
            ::close(fd);
    SSL_free(ssl_);
}

void TTdsTlsSession::Handshake(TTdsChannel& channel) {
    for (;;) {
        // Cleared so that a failure reports this call's error, not one left by earlier calls.
        ERR_clear_error();
        const int done = SSL_do_handshake(ssl_);
        const int error = SSL_get_error(ssl_, done);
        BIO* out = SSL_get_wbio(ssl_);
        // Output is flushed on every pass, including the one where done is 1, so the server's last
        // flight reaches the client before the loop ends.
        if (const int pending = BIO_pending(out); pending > 0) {
            std::string records(static_cast<std::size_t>(pending), '\0');
            BIO_read(out, records.data(), pending);
            channel.Send(TPacketType::PreLogin, records);
        }
        if (done == 1)
            break;
        // WANT_READ is the only state that continues: OpenSSL needs more client bytes, so the next
        // PRELOGIN message is read and appended to the read BIO.
        if (error != SSL_ERROR_WANT_READ)
            throw ETdsProtocol("TLS handshake failed: " + OpenSslError());
        auto message = channel.Read();
        if (!message)
            throw ETdsProtocol("the client left during the TLS handshake");
        if (message->Type != TPacketType::PreLogin)
            throw ETdsProtocol("a message other than PRELOGIN during the TLS handshake");
        BIO_write(SSL_get_rbio(ssl_), message->Data.data(), static_cast<int>(message->Data.size()));
    }
    // From here the records travel on the socket itself, without packet headers.
    BIO* socket = BIO_new_socket(fd_, BIO_NOCLOSE);
    SSL_set_bio(ssl_, socket, socket);
}

TTdsChannel::TMessage TTdsTlsSession::ReadLoginPacket() {
    std::string packet;
    // Only the 8-byte header is requested first, so no byte past this packet is taken from TLS.
    // Bytes 2 and 3 then give the whole packet length, header included, big-endian: 0x01, 0x2C
    // means 300, so 292 data bytes follow.
    std::size_t wanted = 8;
    while (packet.size() < wanted) {
        char buffer[4096];
        const int n =
            SSL_read(ssl_, buffer, static_cast<int>(std::min(sizeof buffer, wanted - packet.size())));
        if (n <= 0)
            throw ETdsProtocol("no login packet under TLS: " + OpenSslError());
        packet.append(buffer, static_cast<std::size_t>(n));
        // The wanted == 8 test parses the header only once. A length under 8 would otherwise end
        // the loop with a malformed packet.
        if (packet.size() >= 8 && wanted == 8) {
            wanted = (static_cast<std::size_t>(static_cast<unsigned char>(packet[2])) << 8) |
                     static_cast<unsigned char>(packet[3]);
            if (wanted < 8)
                throw ETdsProtocol("packet shorter than its header");
        }
    }
    TTdsChannel::TMessage message{};
    message.Type = static_cast<TPacketType>(packet[0]);
    message.Status = static_cast<std::uint8_t>(packet[1]);
    // Status bit 0x01 marks the last packet of a message; a login split over several packets is
    // refused.
    if (!(message.Status & 0x01))
        throw ETdsProtocol("the encrypted login does not fit in one packet");
    message.Data = packet.substr(8);
    return message;
}

int TTdsTlsSession::StartRelay() {
    // On failure plain_ stays {-1, -1}, so the destructor closes nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, plain_) != 0)
        throw ETdsProtocol("cannot create the relay's socket pair");
    // The thread uses this object, which is why the destructor joins it before freeing anything.
    relay_ = std::thread([this] { Relay(); });
    return plain_[0];
}

void TTdsTlsSession::Relay() {
    char buffer[16384];
    for (;;) {
        // SSL_pending counts decrypted bytes already buffered inside OpenSSL, which poll on fd_
        // cannot see. Checking it first keeps those bytes from waiting for new network input.
        bool fromClient = SSL_pending(ssl_) > 0;
        if (!fromClient) {
            pollfd polled[2] = {{fd_, POLLIN, 0}, {plain_[1], POLLIN, 0}};
            // No timeout. Nonzero revents also covers hang-up and error, and the following recv or
            // SSL_read then returns 0 or less, which ends the loop.
            if (::poll(polled, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (polled[1].revents != 0) {
                const ssize_t n = ::recv(plain_[1], buffer, sizeof buffer, 0);
                if (n <= 0)
                    break; // the connection is done
                if (SSL_write(ssl_, buffer, static_cast<int>(n)) <= 0)
                    break;
            }
            fromClient = polled[0].revents != 0;
        }
        if (fromClient) {
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0 || !SendAll(plain_[1], buffer, static_cast<std::size_t>(n)))
                break; // the client left (or the connection did)
        }
    }
    // Drops what the failing calls left in this thread's error queue.
    ERR_clear_error();
    ::shutdown(plain_[1], SHUT_RDWR);
}

} // namespace corvane::tds
