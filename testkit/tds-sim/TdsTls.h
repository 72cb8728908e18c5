#pragma once

// TLS the way TDS carries it. The pre-login answers agree on encryption; then the TLS handshake
// records travel inside PRELOGIN packets. After the handshake either every byte of the connection
// is TLS (ENCRYPT_ON), or only the client's login packet is, and the rest goes in the clear
// (ENCRYPT_OFF). With ENCRYPT_NOT_SUP nothing is encrypted.

#include "TdsWire.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace corvane::tds {

// The encryption byte of a pre-login message.
enum TEncryptionFlag : std::uint8_t {
    kEncryptOff = 0,    // only the login packet
    kEncryptOn = 1,     // everything
    kEncryptNotSup = 2, // nothing
    kEncryptReq = 3,    // everything, and the other side must agree
};
// "off", "on", "not-supported", "required" (the number for any other byte).
std::string EncryptionName(std::uint8_t flag);

// What the server offers.
enum class TServerEncryption {
    NotSupported, // answers ENCRYPT_NOT_SUP to everyone, as a server without a certificate does
    Off,          // encrypts as the client asks: the login only (client OFF), everything (client ON or
                  // REQ), or nothing (client NOT_SUP)
    Required,     // encrypts everything; a client that cannot is answered ENCRYPT_REQ and dropped
};
// Reads "not-supported", "off", "required"; false for anything else.
bool ParseServerEncryption(const std::string& text, TServerEncryption& out);

// The server's encryption byte for what the client's pre-login asked for.
std::uint8_t AnswerEncryption(TServerEncryption server, std::uint8_t client);

// The server's certificate and key (PEM files) and TLS 1.2, the version SQL Server offers inside
// the pre-login. Throws std::runtime_error when the files cannot be used.
class TTlsServerContext {
public:
    TTlsServerContext(const std::string& certificateFile, const std::string& keyFile);
    ~TTlsServerContext();
    TTlsServerContext(const TTlsServerContext&) = delete;
    TTlsServerContext& operator=(const TTlsServerContext&) = delete;
    SSL_CTX* Get() const { return ctx_; }

private:
    SSL_CTX* ctx_ = nullptr;
};

// One connection's TLS after the pre-login answer agreed on it.
class TTdsTlsSession {
public:
    TTdsTlsSession(const TTlsServerContext& context, int fd);
    ~TTdsTlsSession();
    TTdsTlsSession(const TTdsTlsSession&) = delete;
    TTdsTlsSession& operator=(const TTdsTlsSession&) = delete;

    // Runs the handshake through the channel: the client's records arrive in PRELOGIN packets and
    // the server's go back in PRELOGIN packets. Throws ETdsProtocol when it fails (a client that
    // refuses the certificate ends here).
    void Handshake(TTdsChannel& channel);
    // ENCRYPT_OFF: the one packet the client encrypts, its login, as a whole message.
    TTdsChannel::TMessage ReadLoginPacket();
    // ENCRYPT_ON: from now on a thread relays between the TLS connection and a local socket; the
    // connection's messages are read and answered in the clear on the socket returned. The relay
    // ends when either side closes, and with this object.
    int StartRelay();

private:
    void Relay();
    int fd_;
    SSL* ssl_ = nullptr;
    int plain_[2] = {-1, -1}; // [0] for the connection's messages, [1] for the relay
    std::thread relay_;
};

} // namespace corvane::tds
