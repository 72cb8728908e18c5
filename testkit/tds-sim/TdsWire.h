#pragma once

// The byte level of the TDS wire: little-endian readers and writers, UTF-16 texts, the packet
// framing of messages on a socket, and the tokens a server answers with.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tds {

// A message that breaks the protocol; the connection is closed.
class ETdsProtocol : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TPacketType : std::uint8_t {
    SqlBatch = 1,
    Rpc = 3,
    Reply = 4,
    Attention = 6,
    TransactionManager = 14,
    Login7 = 16,
    PreLogin = 18,
};

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// UTF-16LE bytes as they cross the wire.
std::string Utf16LeBytes(std::string_view utf8);
std::string Utf8FromUtf16Le(std::string_view bytes);

class TTdsReader {
public:
    explicit TTdsReader(std::string_view data) : d_(data) {}
    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::uint64_t U64();
    std::string_view Bytes(std::size_t n);
    // A UTF-16LE text of n characters, as UTF-8.
    std::string Ucs2(std::size_t chars) { return Utf8FromUtf16Le(Bytes(chars * 2)); }
    // B_VARCHAR: a one-byte character count and the UTF-16LE text.
    std::string BVarChar() { return Ucs2(U8()); }
    void Skip(std::size_t n) { Bytes(n); }
    std::size_t Position() const { return i_; }
    std::size_t Left() const { return d_.size() - i_; }
    bool AtEnd() const { return i_ >= d_.size(); }

private:
    std::string_view d_;
    std::size_t i_ = 0;
};

class TTdsWriter {
public:
    void U8(std::uint8_t v) { b_ += static_cast<char>(v); }
    void U16(std::uint16_t v);
    void U16Be(std::uint16_t v);
    void U32(std::uint32_t v);
    void U64(std::uint64_t v);
    void Raw(std::string_view bytes) { b_.append(bytes); }
    // B_VARCHAR / US_VARCHAR: a character count of one or two bytes and the UTF-16LE text.
    void BVarChar(std::string_view utf8);
    void UsVarChar(std::string_view utf8);
    std::size_t Size() const { return b_.size(); }
    // Writes a 16-bit length at offset (after the data it counts has been written).
    void PatchU16(std::size_t offset, std::uint16_t v);
    const std::string& Bytes() const { return b_; }
    std::string Take() { return std::move(b_); }
    void Clear() { b_.clear(); }

private:
    std::string b_;
};

// Status of a DONE, DONEPROC or DONEINPROC token.
enum TDoneStatus : std::uint16_t {
    kDoneFinal = 0x00,
    kDoneMore = 0x01,
    kDoneError = 0x02,
    kDoneInXact = 0x04,
    kDoneCount = 0x10,
    kDoneAttn = 0x20,
    kDoneSrvError = 0x100,
};

// The command a DONE token reports.
enum TDoneCommand : std::uint16_t {
    kCmdSelect = 0xC1,
    kCmdInsert = 0xC3,
    kCmdDelete = 0xC4,
    kCmdUpdate = 0xC5,
    kCmdExecute = 0xE0,
    kCmdBeginTran = 0xD4,
    kCmdCommitTran = 0xD5,
    kCmdRollbackTran = 0xD2,
    kCmdSet = 0xFD,
    kCmdNone = 0,
};

enum class TEnvChange : std::uint8_t {
    Database = 1,
    Language = 2,
    PacketSize = 4,
    Collation = 7,
    BeginTransaction = 8,
    CommitTransaction = 9,
    RollbackTransaction = 10,
};

// The tokens of an answer, written into one buffer that the connection sends as packets.
class TTokenWriter {
public:
    TTdsWriter& Out() { return w_; }
    void Done(std::uint8_t token, std::uint16_t status, std::uint16_t command, std::uint64_t count);
    void Done(std::uint16_t status, std::uint16_t command, std::uint64_t count) {
        Done(0xFD, status, command, count);
    }
    void DoneProc(std::uint16_t status, std::uint64_t count = 0) { Done(0xFE, status, kCmdExecute, count); }
    void DoneInProc(std::uint16_t status, std::uint16_t command, std::uint64_t count) {
        Done(0xFF, status, command, count);
    }
    // ERROR (severity above 10) or INFO.
    void Message(bool error, std::int32_t number, std::uint8_t state, std::uint8_t severity,
                 std::string_view text, std::string_view server, std::string_view procedure,
                 std::int32_t line);
    void EnvChangeText(TEnvChange type, std::string_view newValue, std::string_view oldValue);
    void EnvChangeBytes(TEnvChange type, std::string_view newValue, std::string_view oldValue);
    void LoginAck(std::uint32_t tdsVersion, std::string_view program, std::uint32_t programVersion);
    void ReturnStatus(std::int32_t status);
    bool Empty() const { return w_.Size() == 0; }
    std::string Take() { return w_.Take(); }

private:
    void EnvChange(TEnvChange type, const std::function<void()>& values);
    TTdsWriter w_;
};

// One connection's messages: whole messages read from the packets of the socket, answers sent
// as packets of the agreed size.
class TTdsChannel {
public:
    explicit TTdsChannel(int fd) : fd_(fd) {}
    // The next whole message; nullopt when the peer closed the connection.
    struct TMessage {
        TPacketType Type;
        std::uint8_t Status; // of the last packet
        std::string Data;
    };
    std::optional<TMessage> Read();
    // True when the peer sent an attention since the last Read; reads it without waiting.
    bool AttentionWaiting();
    // Waits up to timeoutMs for an attention while a request runs (on a watching thread; the
    // connection's own thread does not read meanwhile); true when one came. wakeFd, when not -1,
    // is watched as well: readable, it ends the wait at once (the request is answered; its bytes
    // are left for the caller to read).
    bool WaitForAttention(int timeoutMs, int wakeFd = -1);
    // True once an attention was read (any thread).
    bool AttentionSeen() const { return pendingAttention_; }
    // The DONE with the attention bit went out: the cancel is done.
    void AttentionAnswered() { pendingAttention_ = false; }
    void Send(TPacketType type, std::string_view data);
    void SetPacketSize(std::size_t size) { packetSize_ = size; }
    void SetSpid(std::uint16_t spid) { spid_ = spid; }
    // The connection goes on on another socket (the clear side of a TLS relay).
    void Rebind(int fd) { fd_ = fd; }

private:
    bool ReadExact(char* p, std::size_t n);
    int fd_;
    std::size_t packetSize_ = 4096;
    std::uint16_t spid_ = 0;
    std::atomic<bool> pendingAttention_{false};
};

} // namespace corvane::tds
