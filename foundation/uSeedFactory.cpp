#include "uSeedFactory.h"

#include "uBaseUtil.h"
#include "uSeedFactory_DCPbase64.h"
#include "uSeedFactory_HAS160.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

namespace corvane {

namespace {

// The two 8-bit S-boxes of SEED as published by KISA.
constexpr uint8_t kS1[256] = {
    0xA9, 0x85, 0xD6, 0xD3, 0x54, 0x1D, 0xAC, 0x25, 0x5D, 0x43, 0x18, 0x1E, 0x51, 0xFC, 0xCA, 0x63,
    0x28, 0x44, 0x20, 0x9D, 0xE0, 0xE2, 0xC8, 0x17, 0xA5, 0x8F, 0x03, 0x7B, 0xBB, 0x13, 0xD2, 0xEE,
    0x70, 0x8C, 0x3F, 0xA8, 0x32, 0xDD, 0xF6, 0x74, 0xEC, 0x95, 0x0B, 0x57, 0x5C, 0x5B, 0xBD, 0x01,
    0x24, 0x1C, 0x73, 0x98, 0x10, 0xCC, 0xF2, 0xD9, 0x2C, 0xE7, 0x72, 0x83, 0x9B, 0xD1, 0x86, 0xC9,
    0x60, 0x50, 0xA3, 0xEB, 0x0D, 0xB6, 0x9E, 0x4F, 0xB7, 0x5A, 0xC6, 0x78, 0xA6, 0x12, 0xAF, 0xD5,
    0x61, 0xC3, 0xB4, 0x41, 0x52, 0x7D, 0x8D, 0x08, 0x1F, 0x99, 0x00, 0x19, 0x04, 0x53, 0xF7, 0xE1,
    0xFD, 0x76, 0x2F, 0x27, 0xB0, 0x8B, 0x0E, 0xAB, 0xA2, 0x6E, 0x93, 0x4D, 0x69, 0x7C, 0x09, 0x0A,
    0xBF, 0xEF, 0xF3, 0xC5, 0x87, 0x14, 0xFE, 0x64, 0xDE, 0x2E, 0x4B, 0x1A, 0x06, 0x21, 0x6B, 0x66,
    0x02, 0xF5, 0x92, 0x8A, 0x0C, 0xB3, 0x7E, 0xD0, 0x7A, 0x47, 0x96, 0xE5, 0x26, 0x80, 0xAD, 0xDF,
    0xA1, 0x30, 0x37, 0xAE, 0x36, 0x15, 0x22, 0x38, 0xF4, 0xA7, 0x45, 0x4C, 0x81, 0xE9, 0x84, 0x97,
    0x35, 0xCB, 0xCE, 0x3C, 0x71, 0x11, 0xC7, 0x89, 0x75, 0xFB, 0xDA, 0xF8, 0x94, 0x59, 0x82, 0xC4,
    0xFF, 0x49, 0x39, 0x67, 0xC0, 0xCF, 0xD7, 0xB8, 0x0F, 0x8E, 0x42, 0x23, 0x91, 0x6C, 0xDB, 0xA4,
    0x34, 0xF1, 0x48, 0xC2, 0x6F, 0x3D, 0x2D, 0x40, 0xBE, 0x3E, 0xBC, 0xC1, 0xAA, 0xBA, 0x4E, 0x55,
    0x3B, 0xDC, 0x68, 0x7F, 0x9C, 0xD8, 0x4A, 0x56, 0x77, 0xA0, 0xED, 0x46, 0xB5, 0x2B, 0x65, 0xFA,
    0xE3, 0xB9, 0xB1, 0x9F, 0x5E, 0xF9, 0xE6, 0xB2, 0x31, 0xEA, 0x6D, 0x5F, 0xE4, 0xF0, 0xCD, 0x88,
    0x16, 0x3A, 0x58, 0xD4, 0x62, 0x29, 0x07, 0x33, 0xE8, 0x1B, 0x05, 0x79, 0x90, 0x6A, 0x2A, 0x9A};

constexpr uint8_t kS2[256] = {
    0x38, 0xE8, 0x2D, 0xA6, 0xCF, 0xDE, 0xB3, 0xB8, 0xAF, 0x60, 0x55, 0xC7, 0x44, 0x6F, 0x6B, 0x5B,
    0xC3, 0x62, 0x33, 0xB5, 0x29, 0xA0, 0xE2, 0xA7, 0xD3, 0x91, 0x11, 0x06, 0x1C, 0xBC, 0x36, 0x4B,
    0xEF, 0x88, 0x6C, 0xA8, 0x17, 0xC4, 0x16, 0xF4, 0xC2, 0x45, 0xE1, 0xD6, 0x3F, 0x3D, 0x8E, 0x98,
    0x28, 0x4E, 0xF6, 0x3E, 0xA5, 0xF9, 0x0D, 0xDF, 0xD8, 0x2B, 0x66, 0x7A, 0x27, 0x2F, 0xF1, 0x72,
    0x42, 0xD4, 0x41, 0xC0, 0x73, 0x67, 0xAC, 0x8B, 0xF7, 0xAD, 0x80, 0x1F, 0xCA, 0x2C, 0xAA, 0x34,
    0xD2, 0x0B, 0xEE, 0xE9, 0x5D, 0x94, 0x18, 0xF8, 0x57, 0xAE, 0x08, 0xC5, 0x13, 0xCD, 0x86, 0xB9,
    0xFF, 0x7D, 0xC1, 0x31, 0xF5, 0x8A, 0x6A, 0xB1, 0xD1, 0x20, 0xD7, 0x02, 0x22, 0x04, 0x68, 0x71,
    0x07, 0xDB, 0x9D, 0x99, 0x61, 0xBE, 0xE6, 0x59, 0xDD, 0x51, 0x90, 0xDC, 0x9A, 0xA3, 0xAB, 0xD0,
    0x81, 0x0F, 0x47, 0x1A, 0xE3, 0xEC, 0x8D, 0xBF, 0x96, 0x7B, 0x5C, 0xA2, 0xA1, 0x63, 0x23, 0x4D,
    0xC8, 0x9E, 0x9C, 0x3A, 0x0C, 0x2E, 0xBA, 0x6E, 0x9F, 0x5A, 0xF2, 0x92, 0xF3, 0x49, 0x78, 0xCC,
    0x15, 0xFB, 0x70, 0x75, 0x7F, 0x35, 0x10, 0x03, 0x64, 0x6D, 0xC6, 0x74, 0xD5, 0xB4, 0xEA, 0x09,
    0x76, 0x19, 0xFE, 0x40, 0x12, 0xE0, 0xBD, 0x05, 0xFA, 0x01, 0xF0, 0x2A, 0x5E, 0xA9, 0x56, 0x43,
    0x85, 0x14, 0x89, 0x9B, 0xB0, 0xE5, 0x48, 0x79, 0x97, 0xFC, 0x1E, 0x82, 0x21, 0x8C, 0x1B, 0x5F,
    0x77, 0x54, 0xB2, 0x1D, 0x25, 0x4F, 0x00, 0x46, 0xED, 0x58, 0x52, 0xEB, 0x7E, 0xDA, 0xC9, 0xFD,
    0x30, 0x95, 0x65, 0x3C, 0xB6, 0xE4, 0xBB, 0x7C, 0x0E, 0x50, 0x39, 0x26, 0x32, 0x84, 0x69, 0x93,
    0x37, 0xE7, 0x24, 0xA4, 0xCB, 0x53, 0x0A, 0x87, 0xD9, 0x4C, 0x83, 0x8F, 0xCE, 0x3B, 0x4A, 0xB7};

// The G function's byte masks m0..m3.
constexpr uint8_t kMask[4] = {0xFC, 0xF3, 0xCF, 0x3F};

// SS tables: each S-box output spread over the four output bytes of G with the masks already applied,
// so that G is four look-ups and three exclusive-ors. Table t feeds input byte t (byte 0 = least
// significant); S1 serves bytes 0 and 2, S2 bytes 1 and 3.
using SSTable = std::array<uint32_t, 256>;
constexpr SSTable MakeSS(int t) {
    SSTable ss{};
    const uint8_t* sbox = (t % 2 == 0) ? kS1 : kS2;
    for (int x = 0; x < 256; ++x) {
        uint32_t v = 0;
        for (int outByte = 0; outByte < 4; ++outByte)
            v |= static_cast<uint32_t>(sbox[x] & kMask[(t + outByte) % 4]) << (8 * outByte);
        ss[x] = v;
    }
    return ss;
}
constexpr SSTable kSS0 = MakeSS(0), kSS1 = MakeSS(1), kSS2 = MakeSS(2), kSS3 = MakeSS(3);

// Key-schedule constants: the golden ratio word rotated left by the round index.
constexpr uint32_t kKC[16] = {0x9E3779B9, 0x3C6EF373, 0x78DDE6E6, 0xF1BBCDCC, 0xE3779B99, 0xC6EF3733,
                              0x8DDE6E67, 0x1BBCDCCF, 0x3779B99E, 0x6EF3733C, 0xDDE6E678, 0xBBCDCCF1,
                              0x779B99E3, 0xEF3733C6, 0xDE6E678D, 0xBCDCCF1B};

// The settings cipher's initialisation vector, the same in every program and for every file.
constexpr uint8_t kSettingsIV[SEED_BLOCK_LEN] = {0x3A, 0x5C, 0x17, 0xE2, 0x09, 0xB4, 0x6D, 0x81,
                                                 0xC3, 0x2F, 0x70, 0x9E, 0x58, 0xD6, 0xA1, 0x4B};

// The four look-ups are independent; pairing the exclusive-ors keeps the chain from one G to the
// next short, which is what bounds a CBC encipherment.
inline uint32_t G(uint32_t x) {
    return (kSS0[x & 0xFF] ^ kSS1[(x >> 8) & 0xFF]) ^ (kSS2[(x >> 16) & 0xFF] ^ kSS3[x >> 24]);
}

inline uint32_t LoadBE(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One Feistel round: (l0, l1) ^= F(k0, k1, r0, r1).
inline void Round(uint32_t& l0, uint32_t& l1, uint32_t r0, uint32_t r1, uint32_t k0, uint32_t k1) {
    uint32_t c = r0 ^ k0;
    uint32_t d = r1 ^ k1;
    d ^= c;
    d = G(d);
    c += d;
    c = G(c);
    d += c;
    d = G(d);
    c += d;
    l0 ^= c;
    l1 ^= d;
}

// The sixteen rounds on the block's four words, unrolled at compile time so that every round key
// is read at a constant offset. Deciphering walks the round keys backward.
template <bool Decrypt, size_t... P>
inline void Rounds(const uint32_t* rk, uint32_t& l0, uint32_t& l1, uint32_t& r0, uint32_t& r1,
                   std::index_sequence<P...>) {
    auto pair = [&](auto p) {
        constexpr size_t k = Decrypt ? 15 - 2 * decltype(p)::value : 2 * decltype(p)::value;
        constexpr size_t k2 = Decrypt ? k - 1 : k + 1;
        Round(l0, l1, r0, r1, rk[2 * k], rk[2 * k + 1]);
        Round(r0, r1, l0, l1, rk[2 * k2], rk[2 * k2 + 1]);
    };
    (pair(std::integral_constant<size_t, P>{}), ...);
}

// A block as four big-endian words; the last round does not swap the halves.
struct TBlockWords {
    uint32_t w[4];
};

template <bool Decrypt> inline TBlockWords CryptWords(const uint32_t* rk, TBlockWords b) {
    uint32_t l0 = b.w[0], l1 = b.w[1], r0 = b.w[2], r1 = b.w[3];
    Rounds<Decrypt>(rk, l0, l1, r0, r1, std::make_index_sequence<8>{});
    return {{r0, r1, l0, l1}};
}

// Two independent blocks through the rounds side by side.
template <bool Decrypt>
inline void CryptTwoWords(const uint32_t* rk, const TBlockWords& a, const TBlockWords& b, TBlockWords& outA,
                          TBlockWords& outB) {
    uint32_t al0 = a.w[0], al1 = a.w[1], ar0 = a.w[2], ar1 = a.w[3];
    uint32_t bl0 = b.w[0], bl1 = b.w[1], br0 = b.w[2], br1 = b.w[3];
    auto pair = [&](auto p) {
        constexpr size_t k = Decrypt ? 15 - 2 * decltype(p)::value : 2 * decltype(p)::value;
        constexpr size_t k2 = Decrypt ? k - 1 : k + 1;
        Round(al0, al1, ar0, ar1, rk[2 * k], rk[2 * k + 1]);
        Round(bl0, bl1, br0, br1, rk[2 * k], rk[2 * k + 1]);
        Round(ar0, ar1, al0, al1, rk[2 * k2], rk[2 * k2 + 1]);
        Round(br0, br1, bl0, bl1, rk[2 * k2], rk[2 * k2 + 1]);
    };
    [&]<size_t... P>(std::index_sequence<P...>) {
        (pair(std::integral_constant<size_t, P>{}), ...);
    }
    (std::make_index_sequence<8>{});
    outA = {{ar0, ar1, al0, al1}};
    outB = {{br0, br1, bl0, bl1}};
}

inline TBlockWords LoadBlock(const uint8_t* p) {
    return {{LoadBE(p), LoadBE(p + 4), LoadBE(p + 8), LoadBE(p + 12)}};
}

inline void StoreBlock(uint8_t* p, const TBlockWords& b) {
    StoreBE(p, b.w[0]);
    StoreBE(p + 4, b.w[1]);
    StoreBE(p + 8, b.w[2]);
    StoreBE(p + 12, b.w[3]);
}

inline TBlockWords Xor(const TBlockWords& a, const TBlockWords& b) {
    return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2], a.w[3] ^ b.w[3]}};
}

inline void EncryptOne(const uint32_t* rk, const uint8_t* in, uint8_t* out) {
    StoreBlock(out, CryptWords<false>(rk, LoadBlock(in)));
}

inline void DecryptOne(const uint32_t* rk, const uint8_t* in, uint8_t* out) {
    StoreBlock(out, CryptWords<true>(rk, LoadBlock(in)));
}

inline void XorBlock(uint8_t* dst, const uint8_t* src) {
    for (int i = 0; i < SEED_BLOCK_LEN; ++i)
        dst[i] ^= src[i];
}

bool KnownMode(int mode) {
    return mode == SEED_MODE_ECB || mode == SEED_MODE_CBC || mode == SEED_MODE_OFB || mode == SEED_MODE_CFB;
}

bool KnownPadding(int padding) {
    return padding == SEED_PAD_NONE || padding == SEED_PAD_PKCS;
}

bool ContextUsable(const TSeedContext& ctx) {
    return KnownMode(ctx.ModeID) && KnownPadding(ctx.PadType) && ctx.BufLen >= 0 &&
           ctx.BufLen <= SEED_BLOCK_LEN;
}

bool Overlap(const uint8_t* a, size_t aLen, const uint8_t* b, size_t bLen) {
    if (aLen == 0 || bLen == 0)
        return false;
    auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bLen && pb < pa + aLen;
}

// Enciphers one block in place under the context's mode.
void EncryptBlockInPlace(TSeedContext& ctx, uint8_t* block) {
    switch (ctx.ModeID) {
    case SEED_MODE_ECB:
        EncryptOne(ctx.RoundKey, block, block);
        break;
    case SEED_MODE_CBC:
        XorBlock(block, ctx.ChainVar);
        EncryptOne(ctx.RoundKey, block, block);
        std::memcpy(ctx.ChainVar, block, SEED_BLOCK_LEN);
        break;
    case SEED_MODE_OFB:
        EncryptOne(ctx.RoundKey, ctx.ChainVar, ctx.ChainVar);
        XorBlock(block, ctx.ChainVar);
        break;
    case SEED_MODE_CFB:
        EncryptOne(ctx.RoundKey, ctx.ChainVar, ctx.ChainVar);
        XorBlock(block, ctx.ChainVar);
        std::memcpy(ctx.ChainVar, block, SEED_BLOCK_LEN);
        break;
    }
}

void DecryptBlockInPlace(TSeedContext& ctx, uint8_t* block) {
    uint8_t cipher[SEED_BLOCK_LEN];
    switch (ctx.ModeID) {
    case SEED_MODE_ECB:
        DecryptOne(ctx.RoundKey, block, block);
        break;
    case SEED_MODE_CBC:
        std::memcpy(cipher, block, SEED_BLOCK_LEN);
        DecryptOne(ctx.RoundKey, block, block);
        XorBlock(block, ctx.ChainVar);
        std::memcpy(ctx.ChainVar, cipher, SEED_BLOCK_LEN);
        break;
    case SEED_MODE_OFB:
        EncryptOne(ctx.RoundKey, ctx.ChainVar, ctx.ChainVar);
        XorBlock(block, ctx.ChainVar);
        break;
    case SEED_MODE_CFB:
        std::memcpy(cipher, block, SEED_BLOCK_LEN);
        EncryptOne(ctx.RoundKey, ctx.ChainVar, ctx.ChainVar);
        XorBlock(block, ctx.ChainVar);
        std::memcpy(ctx.ChainVar, cipher, SEED_BLOCK_LEN);
        break;
    }
}

// Overwrites key material and plain text before the memory is given back.
void Wipe(void* p, size_t n) {
    volatile auto* v = static_cast<volatile uint8_t*>(p);
    while (n--)
        *v++ = 0;
}

// The round keys in a local copy: the output bytes written between rounds could alias the
// context, which would make the compiler read every key again after every block.
struct TLocalKeys {
    explicit TLocalKeys(const TSeedContext& ctx) { std::memcpy(rk, ctx.RoundKey, sizeof rk); }
    ~TLocalKeys() { Wipe(rk, sizeof rk); }
    uint32_t rk[SEED_NUM_ROUND_KEYS];
};

// Whole blocks from `in` to `out` (which do not overlap). CBC and ECB keep the block and the chain in
// registers; the stream modes go block by block.
void EncryptBlocks(TSeedContext& ctx, const uint8_t* in, uint8_t* out, size_t blocks) {
    if (ctx.ModeID == SEED_MODE_CBC || ctx.ModeID == SEED_MODE_ECB) {
        TLocalKeys keys(ctx);
        if (ctx.ModeID == SEED_MODE_ECB) {
            for (; blocks > 0; --blocks, in += SEED_BLOCK_LEN, out += SEED_BLOCK_LEN)
                EncryptOne(keys.rk, in, out);
            return;
        }
        TBlockWords chain = LoadBlock(ctx.ChainVar);
        for (; blocks > 0; --blocks, in += SEED_BLOCK_LEN, out += SEED_BLOCK_LEN) {
            chain = CryptWords<false>(keys.rk, Xor(LoadBlock(in), chain));
            StoreBlock(out, chain);
        }
        StoreBlock(ctx.ChainVar, chain);
        return;
    }
    for (; blocks > 0; --blocks, in += SEED_BLOCK_LEN, out += SEED_BLOCK_LEN) {
        std::memcpy(out, in, SEED_BLOCK_LEN);
        EncryptBlockInPlace(ctx, out);
    }
}

void DecryptBlocks(TSeedContext& ctx, const uint8_t* in, uint8_t* out, size_t blocks) {
    if (ctx.ModeID == SEED_MODE_CBC || ctx.ModeID == SEED_MODE_ECB) {
        TLocalKeys keys(ctx);
        if (ctx.ModeID == SEED_MODE_ECB) {
            for (; blocks > 0; --blocks, in += SEED_BLOCK_LEN, out += SEED_BLOCK_LEN)
                DecryptOne(keys.rk, in, out);
            return;
        }
        TBlockWords chain = LoadBlock(ctx.ChainVar);
        // Deciphering CBC blocks do not wait for each other: two at a time let their look-ups overlap.
        for (; blocks >= 2; blocks -= 2, in += 2 * SEED_BLOCK_LEN, out += 2 * SEED_BLOCK_LEN) {
            TBlockWords first = LoadBlock(in), second = LoadBlock(in + SEED_BLOCK_LEN);
            TBlockWords plain1, plain2;
            CryptTwoWords<true>(keys.rk, first, second, plain1, plain2);
            StoreBlock(out, Xor(plain1, chain));
            StoreBlock(out + SEED_BLOCK_LEN, Xor(plain2, first));
            chain = second;
        }
        for (; blocks > 0; --blocks, in += SEED_BLOCK_LEN, out += SEED_BLOCK_LEN) {
            TBlockWords cipher = LoadBlock(in);
            StoreBlock(out, Xor(CryptWords<true>(keys.rk, cipher), chain));
            chain = cipher;
        }
        StoreBlock(ctx.ChainVar, chain);
        return;
    }
    for (; blocks > 0; --blocks, in += SEED_BLOCK_LEN, out += SEED_BLOCK_LEN) {
        std::memcpy(out, in, SEED_BLOCK_LEN);
        DecryptBlockInPlace(ctx, out);
    }
}

// Feeds input through the pending block, transforming every completed block straight into `out`:
// first the pending bytes completed from the input (`one`, in place), then the whole blocks of the
// input (`many`). `keep` is the number of input bytes (counting pending ones) that must stay
// pending at the end.
template <typename One, typename Many>
size_t Stream(TSeedContext& ctx, const uint8_t* in, size_t inLen, uint8_t* out, size_t keep, One one,
              Many many) {
    size_t total = size_t(ctx.BufLen) + inLen;
    size_t produce = total > keep ? (total - keep) / SEED_BLOCK_LEN * SEED_BLOCK_LEN : 0;
    size_t written = 0;
    if (produce > 0 && ctx.BufLen > 0) {
        size_t fill = SEED_BLOCK_LEN - size_t(ctx.BufLen);
        std::memcpy(out, ctx.Buffer, size_t(ctx.BufLen));
        std::memcpy(out + ctx.BufLen, in, fill);
        one(out);
        in += fill;
        inLen -= fill;
        written = SEED_BLOCK_LEN;
        ctx.BufLen = 0;
    }
    if (written < produce) {
        size_t blocks = (produce - written) / SEED_BLOCK_LEN;
        many(in, out + written, blocks);
        in += blocks * SEED_BLOCK_LEN;
        inLen -= blocks * SEED_BLOCK_LEN;
        written = produce;
    }
    if (inLen > 0) {
        std::memcpy(ctx.Buffer + ctx.BufLen, in, inLen);
        ctx.BufLen += int32_t(inLen);
    }
    return written;
}

[[noreturn]] void Fail(const char* step, int code) {
    char message[64];
    std::snprintf(message, sizeof message, "%s return %d.", step, code);
    throw ESeedError(message, code);
}

std::string CipherKeyOf(std::string_view keyString) {
    return HAS160Digest(keyString).substr(0, SEED_USER_KEY_LEN);
}

} // namespace

void SEED_EncryptBlock(const uint32_t roundKey[SEED_NUM_ROUND_KEYS], const uint8_t in[SEED_BLOCK_LEN],
                       uint8_t out[SEED_BLOCK_LEN]) {
    EncryptOne(roundKey, in, out);
}

void SEED_DecryptBlock(const uint32_t roundKey[SEED_NUM_ROUND_KEYS], const uint8_t in[SEED_BLOCK_LEN],
                       uint8_t out[SEED_BLOCK_LEN]) {
    DecryptOne(roundKey, in, out);
}

int SEED_InitContext(TSeedContext& ctx, int modeID, int padType, const uint8_t* iv) {
    if (!KnownMode(modeID) || !KnownPadding(padType))
        return SEED_ERR_GENERAL;
    ctx.ModeID = modeID;
    ctx.PadType = padType;
    if (iv)
        std::memcpy(ctx.IV, iv, SEED_BLOCK_LEN);
    else
        std::memset(ctx.IV, 0, SEED_BLOCK_LEN);
    std::memset(ctx.ChainVar, 0, SEED_BLOCK_LEN);
    std::memset(ctx.Buffer, 0, SEED_BLOCK_LEN);
    ctx.BufLen = 0;
    return SEED_SUCCESS;
}

int SEED_KeySchedule(TSeedContext& ctx, const uint8_t* key, size_t keyLen) {
    if (keyLen != SEED_USER_KEY_LEN || key == nullptr)
        return SEED_ERR_KEY_LENGTH;
    uint32_t a = LoadBE(key), b = LoadBE(key + 4), c = LoadBE(key + 8), d = LoadBE(key + 12);
    for (int i = 0; i < 16; ++i) {
        ctx.RoundKey[2 * i] = G(a + c - kKC[i]);
        ctx.RoundKey[2 * i + 1] = G(b - d + kKC[i]);
        if (i % 2 == 0) { // A||B rotated right by 8 bits
            uint32_t t = a;
            a = (a >> 8) | (b << 24);
            b = (b >> 8) | (t << 24);
        } else { // C||D rotated left by 8 bits
            uint32_t t = c;
            c = (c << 8) | (d >> 24);
            d = (d << 8) | (t >> 24);
        }
    }
    return SEED_SUCCESS;
}

int SEED_EncInit(TSeedContext& ctx) {
    if (!KnownMode(ctx.ModeID) || !KnownPadding(ctx.PadType))
        return SEED_ERR_GENERAL;
    ctx.BufLen = 0;
    if (ctx.ModeID != SEED_MODE_ECB)
        std::memcpy(ctx.ChainVar, ctx.IV, SEED_BLOCK_LEN);
    return SEED_SUCCESS;
}

int SEED_DecInit(TSeedContext& ctx) {
    return SEED_EncInit(ctx);
}

int SEED_EncUpdate(TSeedContext& ctx, const uint8_t* in, size_t inLen, uint8_t* out, size_t& outLen) {
    outLen = 0;
    if (!ContextUsable(ctx) || (inLen > 0 && in == nullptr) ||
        Overlap(in, inLen, out, size_t(ctx.BufLen) + inLen))
        return SEED_ERR_GENERAL;
    outLen = Stream(
        ctx, in, inLen, out, 0, [&ctx](uint8_t* block) { EncryptBlockInPlace(ctx, block); },
        [&ctx](const uint8_t* from, uint8_t* to, size_t blocks) { EncryptBlocks(ctx, from, to, blocks); });
    return SEED_SUCCESS;
}

int SEED_EncFinal(TSeedContext& ctx, uint8_t* out, size_t& outLen) {
    outLen = 0;
    if (!ContextUsable(ctx))
        return SEED_ERR_GENERAL;
    if (ctx.PadType == SEED_PAD_NONE) {
        if (ctx.BufLen != 0)
            return SEED_ERR_DATA_LEFT;
        return SEED_SUCCESS;
    }
    // PKCS: every pad byte holds the pad length; a full block of 16s when nothing is pending.
    auto pad = uint8_t(SEED_BLOCK_LEN - ctx.BufLen);
    std::memcpy(out, ctx.Buffer, size_t(ctx.BufLen));
    std::memset(out + ctx.BufLen, pad, pad);
    EncryptBlockInPlace(ctx, out);
    ctx.BufLen = 0;
    outLen = SEED_BLOCK_LEN;
    return SEED_SUCCESS;
}

int SEED_DecUpdate(TSeedContext& ctx, const uint8_t* in, size_t inLen, uint8_t* out, size_t& outLen) {
    outLen = 0;
    if (!ContextUsable(ctx) || (inLen > 0 && in == nullptr) ||
        Overlap(in, inLen, out, size_t(ctx.BufLen) + inLen))
        return SEED_ERR_GENERAL;
    // The last whole block stays pending: only the final step knows whether it carries padding.
    outLen = Stream(
        ctx, in, inLen, out, 1, [&ctx](uint8_t* block) { DecryptBlockInPlace(ctx, block); },
        [&ctx](const uint8_t* from, uint8_t* to, size_t blocks) { DecryptBlocks(ctx, from, to, blocks); });
    return SEED_SUCCESS;
}

int SEED_DecFinal(TSeedContext& ctx, uint8_t* out, size_t& outLen) {
    outLen = 0;
    if (!ContextUsable(ctx))
        return SEED_ERR_GENERAL;
    if (ctx.BufLen == 0)
        return SEED_SUCCESS;
    if (ctx.BufLen != SEED_BLOCK_LEN)
        return SEED_ERR_CIPHER_LEN;
    uint8_t block[SEED_BLOCK_LEN];
    std::memcpy(block, ctx.Buffer, SEED_BLOCK_LEN);
    DecryptBlockInPlace(ctx, block);
    ctx.BufLen = 0;
    size_t keep = SEED_BLOCK_LEN;
    if (ctx.PadType == SEED_PAD_PKCS) {
        uint8_t pad = block[SEED_BLOCK_LEN - 1];
        bool ok = pad >= 1 && pad <= SEED_BLOCK_LEN;
        for (int i = 0; ok && i < pad; ++i)
            ok = block[SEED_BLOCK_LEN - 1 - i] == pad;
        if (!ok) {
            Wipe(block, sizeof block);
            return SEED_ERR_PADDING;
        }
        keep -= pad;
    }
    std::memcpy(out, block, keep);
    Wipe(block, sizeof block);
    outLen = keep;
    return SEED_SUCCESS;
}

std::string SeedProcess(int direction, int modeID, int padType, std::string_view data, std::string_view key) {
    const bool encrypt = direction == SEED_ENCRYPT;
    if (!encrypt && direction != SEED_DECRYPT)
        Fail("SEED_InitContext", SEED_ERR_GENERAL);

    // The context lives here and is wiped on every way out. The data goes straight into the
    // output: no other copy of the plain text is made.
    TSeedContext ctx;
    struct WipeOnExit {
        TSeedContext& ctx;
        ~WipeOnExit() { Wipe(&ctx, sizeof ctx); }
    } wipe{ctx};

    int rc = SEED_InitContext(ctx, modeID, padType, kSettingsIV);
    if (rc != SEED_SUCCESS)
        Fail("SEED_InitContext", rc);
    rc = SEED_KeySchedule(ctx, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    if (rc != SEED_SUCCESS)
        Fail("SEED_KeySchedule", rc);
    rc = encrypt ? SEED_EncInit(ctx) : SEED_DecInit(ctx);
    if (rc != SEED_SUCCESS)
        Fail(encrypt ? "SEED_EncInit" : "SEED_DecInit", rc);

    std::string output(data.size() + SEED_BLOCK_LEN, '\0');
    auto* out = reinterpret_cast<uint8_t*>(output.data());
    const auto* in = reinterpret_cast<const uint8_t*>(data.data());
    size_t written = 0;
    rc = encrypt ? SEED_EncUpdate(ctx, in, data.size(), out, written)
                 : SEED_DecUpdate(ctx, in, data.size(), out, written);
    if (rc != SEED_SUCCESS) {
        Wipe(output.data(), output.size());
        Fail(encrypt ? "SEED_EncUpdate" : "SEED_DecUpdate", rc);
    }
    size_t last = 0;
    rc = encrypt ? SEED_EncFinal(ctx, out + written, last) : SEED_DecFinal(ctx, out + written, last);
    if (rc != SEED_SUCCESS) {
        Wipe(output.data(), output.size());
        Fail(encrypt ? "SEED_EncUpdate" : "SEED_DecFinal", rc);
    }
    output.resize(written + last);
    return output;
}

std::string SeedEncryptText(std::string_view keyString, std::string_view plain) {
    std::string key = CipherKeyOf(keyString);
    std::string cipher = SeedProcess(SEED_ENCRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, plain, key);
    Wipe(key.data(), key.size());
    return EncodeBase64Text(cipher);
}

std::string SeedDecryptText(std::string_view keyString, std::string_view cipherText) {
    std::string key = CipherKeyOf(keyString);
    std::string cipher = DecodeBase64Text(cipherText);
    try {
        std::string plain = SeedProcess(SEED_DECRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, cipher, key);
        Wipe(key.data(), key.size());
        return plain;
    } catch (...) {
        Wipe(key.data(), key.size());
        throw;
    }
}

} // namespace corvane
