/*
 * Converts texts between UTF-8 and UTF-16LE, reads little-endian numbers from a received message,
 * builds answer tokens in a growing byte buffer, and moves whole messages over a socket as TDS
 * packets. Each token writer puts a zero length first, writes the token's fields, then patches
 * that length with PatchU16, so a token's body must be written between those two steps.
 * TTdsChannel::Read joins packets until the end-of-message bit. AttentionWaiting and
 * WaitForAttention look at the socket for a cancel and record it in pendingAttention_, which Read
 * and AttentionAnswered clear.
 */
#include "TdsWire.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvane::tds {

// Decodes by the lead byte alone. A byte that starts no sequence, or a sequence cut off by the end
// of the text, yields U+FFFD and advances one byte. Code points above U+FFFF become a surrogate
// pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
            // Two bytes: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            n = 2;
        } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            n = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3F);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// A high surrogate followed by a low one is joined into one code point. A surrogate without its
// partner is written as a three-byte sequence of its own value.
std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Each UTF-16 unit goes out low byte first, so "A" becomes 41 00.
std::string Utf16LeBytes(std::string_view utf8) {
    std::string out;
    for (char16_t c : Utf8ToUtf16(utf8)) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Pairs of bytes are read low byte first; an odd last byte is dropped.
std::string Utf8FromUtf16Le(std::string_view bytes) {
    std::u16string s;
    s.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        s += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return Utf16ToUtf8(s);
}

// Every read goes through here, so a message too short for its fields throws ETdsProtocol rather
// than reading past the end. The view points into the data the reader was given and is valid only
// while that data lives.
std::string_view TTdsReader::Bytes(std::size_t n) {
    if (n > Left())
        throw ETdsProtocol("message ends inside a field");
    std::string_view v = d_.substr(i_, n);
    i_ += n;
    return v;
}

std::uint8_t TTdsReader::U8() {
    return static_cast<std::uint8_t>(Bytes(1)[0]);
}

std::uint16_t TTdsReader::U16() {
    auto b = Bytes(2);
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[0]) |
                                      (static_cast<unsigned char>(b[1]) << 8));
}

std::uint32_t TTdsReader::U32() {
    // The low half is read in its own statement so that it comes from the earlier bytes; two U16
    // calls in one expression would run in an unspecified order.
    const std::uint32_t lo = U16();
    return lo | (static_cast<std::uint32_t>(U16()) << 16);
}

std::uint64_t TTdsReader::U64() {
    const std::uint64_t lo = U32();
    return lo | (static_cast<std::uint64_t>(U32()) << 32);
}

void TTdsWriter::U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v & 0xFF));
    U8(static_cast<std::uint8_t>(v >> 8));
}

// Most significant byte first, unlike the other writers.
void TTdsWriter::U16Be(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v >> 8));
    U8(static_cast<std::uint8_t>(v & 0xFF));
}

void TTdsWriter::U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v & 0xFFFF));
    U16(static_cast<std::uint16_t>(v >> 16));
}

void TTdsWriter::U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    U32(static_cast<std::uint32_t>(v >> 32));
}

void TTdsWriter::BVarChar(std::string_view utf8) {
    std::string b = Utf16LeBytes(utf8);
    // 510 bytes are 255 UTF-16 units, the most a one-byte count can give; the text is cut there.
    if (b.size() > 510)
        b.resize(510);
    U8(static_cast<std::uint8_t>(b.size() / 2));
    Raw(b);
}

void TTdsWriter::UsVarChar(std::string_view utf8) {
    std::string b = Utf16LeBytes(utf8);
    // 131070 bytes are 65535 units, the most a two-byte count holds.
    if (b.size() > 131070)
        b.resize(131070);
    U16(static_cast<std::uint16_t>(b.size() / 2));
    Raw(b);
}

// offset must name two bytes already written, usually the U16(0) placeholder.
void TTdsWriter::PatchU16(std::size_t offset, std::uint16_t v) {
    b_[offset] = static_cast<char>(v & 0xFF);
    b_[offset + 1] = static_cast<char>(v >> 8);
}

void TTokenWriter::Done(std::uint8_t token, std::uint16_t status, std::uint16_t command,
                        std::uint64_t count) {
    w_.U8(token);
    w_.U16(status);
    w_.U16(command);
    w_.U64(count);
}

void TTokenWriter::Message(bool error, std::int32_t number, std::uint8_t state, std::uint8_t severity,
                           std::string_view text, std::string_view server, std::string_view procedure,
                           std::int32_t line) {
    // 0xAA is ERROR and 0xAB is INFO; the caller's error flag picks the token, not the severity.
    w_.U8(error ? 0xAA : 0xAB);
    const std::size_t lengthAt = w_.Size();
    w_.U16(0);
    w_.U32(static_cast<std::uint32_t>(number));
    w_.U8(state);
    w_.U8(severity);
    w_.UsVarChar(text);
    w_.BVarChar(server);
    w_.BVarChar(procedure);
    w_.U32(static_cast<std::uint32_t>(line));
    // The length counts the bytes after the two-byte length field itself, hence the minus 2.
    w_.PatchU16(lengthAt, static_cast<std::uint16_t>(w_.Size() - lengthAt - 2));
}

void TTokenWriter::EnvChangeText(TEnvChange type, std::string_view newValue, std::string_view oldValue) {
    EnvChange(type, [&] {
        w_.BVarChar(newValue);
        w_.BVarChar(oldValue);
    });
}

void TTokenWriter::EnvChangeBytes(TEnvChange type, std::string_view newValue, std::string_view oldValue) {
    EnvChange(type, [&] {
        w_.U8(static_cast<std::uint8_t>(newValue.size()));
        w_.Raw(newValue);
        w_.U8(static_cast<std::uint8_t>(oldValue.size()));
        w_.Raw(oldValue);
    });
}

// Token 0xE3: the type byte, then whatever values writes, with the length patched over both.
void TTokenWriter::EnvChange(TEnvChange type, const std::function<void()>& values) {
    w_.U8(0xE3);
    const std::size_t lengthAt = w_.Size();
    w_.U16(0);
    w_.U8(static_cast<std::uint8_t>(type));
    values();
    w_.PatchU16(lengthAt, static_cast<std::uint16_t>(w_.Size() - lengthAt - 2));
}

void TTokenWriter::LoginAck(std::uint32_t tdsVersion, std::string_view program,
                            std::uint32_t programVersion) {
    w_.U8(0xAD);
    const std::size_t lengthAt = w_.Size();
    w_.U16(0);
    w_.U8(1); // the T-SQL interface
    // The version travels most significant byte first.
    w_.U8(static_cast<std::uint8_t>(tdsVersion >> 24));
    w_.U8(static_cast<std::uint8_t>(tdsVersion >> 16));
    w_.U8(static_cast<std::uint8_t>(tdsVersion >> 8));
    w_.U8(static_cast<std::uint8_t>(tdsVersion));
    w_.BVarChar(program);
    w_.U8(static_cast<std::uint8_t>(programVersion >> 24));
    w_.U8(static_cast<std::uint8_t>(programVersion >> 16));
    w_.U8(static_cast<std::uint8_t>(programVersion >> 8));
    w_.U8(static_cast<std::uint8_t>(programVersion));
    w_.PatchU16(lengthAt, static_cast<std::uint16_t>(w_.Size() - lengthAt - 2));
}

void TTokenWriter::ReturnStatus(std::int32_t status) {
    // Token 0x79 is followed by a four-byte status and has no length field.
    w_.U8(0x79);
    w_.U32(static_cast<std::uint32_t>(status));
}

// Loops because recv may return fewer bytes than asked, and retries on EINTR. It returns false
// when the peer closed or on any other error; part of the bytes may already have been taken by
// then.
bool TTdsChannel::ReadExact(char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::recv(fd_, p, n, 0);
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// A message may span packets. Each 8-byte header carries the type, a status whose bit 0x01 marks
// the last packet, and a big-endian total length including the header. The bodies are appended
// until that bit is seen.
std::optional<TTdsChannel::TMessage> TTdsChannel::Read() {
    TMessage m{};
    bool first = true;
    for (;;) {
        unsigned char h[8];
        if (!ReadExact(reinterpret_cast<char*>(h), 8))
            return std::nullopt;
        // For example, bytes 10 00 give 4096, leaving a 4088-byte body.
        const std::size_t length = (static_cast<std::size_t>(h[2]) << 8) | h[3];
        if (length < 8)
            throw ETdsProtocol("packet shorter than its header");
        std::string body(length - 8, '\0');
        if (!ReadExact(body.data(), body.size()))
            return std::nullopt;
        const auto type = static_cast<TPacketType>(h[0]);
        if (type == TPacketType::Attention && first) {
            // An attention that arrived after its statement had already been answered.
            pendingAttention_ = false;
            m.Type = type;
            m.Status = h[1];
            return m;
        }
        // Type comes from the first packet, Status from the last.
        if (first)
            m.Type = type;
        first = false;
        m.Status = h[1];
        m.Data += body;
        if (h[1] & 0x01)
            return m;
    }
}

// Peeks without blocking. When fewer than 8 bytes are waiting, or the first packet is of another
// type, everything stays in the socket for Read and the result is false. A failed recv with no
// data also ends here, since -1 < 8.
bool TTdsChannel::AttentionWaiting() {
    if (pendingAttention_)
        return true;
    unsigned char h[8];
    const ssize_t got = ::recv(fd_, h, sizeof h, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) {
        // The peer is gone: nobody waits for the answer any more.
        pendingAttention_ = true;
        return true;
    }
    if (got < 8 || h[0] != static_cast<unsigned char>(TPacketType::Attention))
        return false;
    const std::size_t length = (static_cast<std::size_t>(h[2]) << 8) | h[3];
    // The attention packet is consumed whole, at least its 8-byte header, so the next Read starts
    // at whatever follows it.
    std::string whole(length < 8 ? 8 : length, '\0');
    if (!ReadExact(whole.data(), whole.size()))
        return false;
    pendingAttention_ = true;
    return true;
}

bool TTdsChannel::WaitForAttention(int timeoutMs, int wakeFd) {
    // Returns false on timeout or poll error, when wakeFd is readable, or when the socket shows no
    // event.
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs) <= 0 || (p[1].revents & POLLIN) || !(p[0].revents))
        return false;
    if (AttentionWaiting())
        return true;
    // Something else (the peer closed, or sent its next request early): leave it for Read.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
}

void TTdsChannel::Send(TPacketType type, std::string_view data) {
    // Each packet holds at most packetSize_ - 8 data bytes. With the default 4096 and 10000 bytes,
    // the packets carry 4088, 4088 and 1824 bytes with ids 1, 2 and 3, and only the last has
    // status 0x01. The do-while sends one header-only packet for empty data.
    const std::size_t room = packetSize_ - 8;
    std::uint8_t id = 1;
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(room, data.size() - at);
        const bool last = at + n >= data.size();
        std::string packet;
        packet.reserve(n + 8);
        packet += static_cast<char>(type);
        packet += static_cast<char>(last ? 0x01 : 0x00);
        packet += static_cast<char>((n + 8) >> 8);
        packet += static_cast<char>((n + 8) & 0xFF);
        // Header bytes 4 and 5 carry the spid most significant first. Byte 6 is the packet id,
        // which wraps after 255, and byte 7 is zero.
        packet += static_cast<char>(spid_ >> 8);
        packet += static_cast<char>(spid_ & 0xFF);
        packet += static_cast<char>(id++);
        packet += '\0';
        packet.append(data.substr(at, n));
        std::size_t sent = 0;
        while (sent < packet.size()) {
            // With MSG_NOSIGNAL, a closed peer gives an error here instead of raising SIGPIPE.
            const ssize_t w = ::send(fd_, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw ETdsProtocol("connection lost while answering");
            }
            sent += static_cast<std::size_t>(w);
        }
        at += n;
    } while (at < data.size());
}

} // namespace corvane::tds
