#include "uSeedFactory_HAS160.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

constexpr uint32_t Rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Order in which each round reads the message words; 16..19 are that round's extra words.
constexpr uint8_t kWordOrder[4][20] = {
    {18, 0, 1, 2, 3, 19, 4, 5, 6, 7, 16, 8, 9, 10, 11, 17, 12, 13, 14, 15},
    {18, 3, 6, 9, 12, 19, 15, 2, 5, 8, 16, 11, 14, 1, 4, 17, 7, 10, 13, 0},
    {18, 12, 5, 14, 7, 19, 0, 9, 2, 11, 16, 4, 13, 6, 15, 17, 8, 1, 10, 3},
    {18, 7, 2, 13, 8, 19, 3, 14, 9, 4, 16, 15, 10, 5, 0, 17, 11, 6, 1, 12}};

// The four message words each round's extra words 16..19 are the exclusive-or of.
constexpr uint8_t kExtraWords[4][4][4] = {{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}},
                                          {{3, 6, 9, 12}, {15, 2, 5, 8}, {11, 14, 1, 4}, {7, 10, 13, 0}},
                                          {{12, 5, 14, 7}, {0, 9, 2, 11}, {4, 13, 6, 15}, {8, 1, 10, 3}},
                                          {{7, 2, 13, 8}, {3, 14, 9, 4}, {15, 10, 5, 0}, {11, 6, 1, 12}}};

// Left rotation of A in step j of every round, and of B in each round.
constexpr uint8_t kRotA[20] = {5, 11, 7, 15, 6, 13, 8, 14, 7, 12, 9, 11, 8, 15, 6, 12, 9, 14, 5, 13};
constexpr uint8_t kRotB[4] = {10, 17, 25, 30};
constexpr uint32_t kRoundConst[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};

template <int R> inline uint32_t RoundFunction(uint32_t b, uint32_t c, uint32_t d) {
    if constexpr (R == 0)
        return (b & c) | (~b & d);
    else if constexpr (R == 2)
        return c ^ (b | ~d);
    else
        return b ^ c ^ d;
}

// One step. Instead of moving the five chaining words along after every step, the caller names
// them in rotated order: the word that becomes the new A is the old E, updated in place.
template <int R, int J>
inline void Step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, const uint32_t x[20]) {
    // The terms that do not wait for the newest word (a) are added first, so the chain from one
    // step to the next is only the rotation of a and one addition.
    uint32_t t = e + x[kWordOrder[R][J]] + kRoundConst[R];
    t += RoundFunction<R>(b, c, d);
    e = t + Rol(a, kRotA[J]);
    b = Rol(b, kRotB[R]);
}

template <int R, int J>
inline void FiveSteps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, const uint32_t x[20]) {
    Step<R, J>(a, b, c, d, e, x);
    Step<R, J + 1>(e, a, b, c, d, x);
    Step<R, J + 2>(d, e, a, b, c, x);
    Step<R, J + 3>(c, d, e, a, b, x);
    Step<R, J + 4>(b, c, d, e, a, x);
}

template <int R>
inline void RoundSteps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t x[20]) {
    auto extra = [x](int i) {
        const uint8_t* w = kExtraWords[R][i];
        return (x[w[0]] ^ x[w[1]]) ^ (x[w[2]] ^ x[w[3]]);
    };
    x[16] = extra(0);
    x[17] = extra(1);
    x[18] = extra(2);
    x[19] = extra(3);
    FiveSteps<R, 0>(a, b, c, d, e, x);
    FiveSteps<R, 5>(a, b, c, d, e, x);
    FiveSteps<R, 10>(a, b, c, d, e, x);
    FiveSteps<R, 15>(a, b, c, d, e, x);
}

} // namespace

THAS160::~THAS160() {
    volatile auto* p = reinterpret_cast<volatile uint8_t*>(buffer_);
    for (size_t i = 0; i < sizeof buffer_; ++i)
        p[i] = 0;
}

void THAS160::Reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
    state_[4] = 0xC3D2E1F0;
    length_ = 0;
    std::memset(buffer_, 0, sizeof buffer_);
}

void THAS160::Compress(const uint8_t block[64]) {
    uint32_t x[20];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE(block + 4 * i);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    RoundSteps<0>(a, b, c, d, e, x);
    RoundSteps<1>(a, b, c, d, e, x);
    RoundSteps<2>(a, b, c, d, e, x);
    RoundSteps<3>(a, b, c, d, e, x);
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

void THAS160::Update(const uint8_t* data, size_t len) {
    if (len == 0)
        return;
    size_t used = size_t(length_ % 64);
    length_ += len;
    if (used > 0) {
        size_t take = std::min(len, 64 - used);
        std::memcpy(buffer_ + used, data, take);
        data += take;
        len -= take;
        if (used + take < 64)
            return;
        Compress(buffer_);
    }
    for (; len >= 64; data += 64, len -= 64)
        Compress(data);
    if (len > 0)
        std::memcpy(buffer_, data, len);
}

void THAS160::Final(uint8_t digest[DigestLen]) {
    // 0x80, zeros up to 56 modulo 64, then the bit count least significant byte first.
    uint64_t bits = length_ * 8;
    uint8_t tail[72] = {0x80};
    size_t used = size_t(length_ % 64);
    size_t padLen = (used < 56 ? 56 : 120) - used;
    for (int i = 0; i < 8; ++i)
        tail[padLen + i] = uint8_t(bits >> (8 * i));
    Update(tail, padLen + 8);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = uint8_t(state_[i] >> (8 * k));
    Reset();
}

std::string HAS160Digest(std::string_view text) {
    THAS160 hash;
    hash.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    uint8_t digest[THAS160::DigestLen];
    hash.Final(digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

} // namespace corvane
