#include "CipherOracle.h"
#include "uBaseUtil.h"
#include "uCodePage.h"
#include "uSeedFactory.h"
#include "uSeedFactory_DCPbase64.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace corvane;
using namespace corvane::test;

namespace {

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(byte(rng));
    return s;
}

const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Runs a cipher call and returns what it gave or the error it raised (code 0 and empty message when none).
struct Outcome {
    int code = 0;
    std::string message;
    std::string output;
};
Outcome Capture(const std::function<std::string()>& call) {
    Outcome o;
    try {
        o.output = call();
    } catch (const ESeedError& e) {
        o.code = e.code();
        o.message = e.what();
    }
    return o;
}

// Lengths that meet the block, padding and 1024/1040-byte chunk boundaries.
const std::vector<size_t> kBoundaryLengths = {0,    1,    15,   16,   17,   31,   32,   33,   1007, 1008,
                                              1009, 1023, 1024, 1025, 1039, 1040, 1041, 1055, 1056, 2047,
                                              2048, 2049, 2063, 2064, 2065, 3071, 3072, 3088, 3089};

const char* kModes[] = {"", "ECB", "CBC", "OFB", "CFB"};

} // namespace

// RFC 4269, appendix B.
TEST(SeedBlock, Rfc4269TestVectors) {
    struct Case {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"00000000000000000000000000000000", "000102030405060708090a0b0c0d0e0f",
         "5ebac6e0054e166819aff1cc6d346cdb"},
        {"000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
         "c11f22f20140505084483597e4370f43"},
        {"4706480851e61be85d74bfb3fd956185", "83a2f8a288641fb9a4e9a5cc2f131c7d",
         "ee54d13ebcae706d226bc3142cd40d4a"},
        {"28dbc3bc49ffd87dcfa509b11d422be7", "b41e6be2eba84a148e2eed84593c5ec7",
         "9b9b7bfcd1813cb95d0b3618f40f5122"},
    };
    for (const auto& c : cases) {
        std::string key = FromHex(c.key), plain = FromHex(c.plain);
        TSeedContext ctx;
        ASSERT_EQ(SEED_KeySchedule(ctx, U8(key), key.size()), SEED_SUCCESS);
        uint8_t block[16];
        SEED_EncryptBlock(ctx.RoundKey, U8(plain), block);
        EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(block), 16)), c.cipher) << "key " << c.key;
        SEED_DecryptBlock(ctx.RoundKey, block, block);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 16), plain) << "key " << c.key;
        // The same through the whole engine in ECB mode without padding.
        EXPECT_EQ(Hex(SeedProcess(SEED_ENCRYPT, SEED_MODE_ECB, SEED_PAD_NONE, plain, key)), c.cipher);
        EXPECT_EQ(Hex(OracleSeed(true, "ECB", key, "", plain, false)), c.cipher);
    }
}

// The settings cipher's own combination, SEED-CBC with PKCS padding, against OpenSSL on every chunk
// boundary and on many random lengths.
TEST(SeedEngine, CbcPkcsMatchesOpenSsl) {
    std::mt19937 rng(4269);
    std::vector<size_t> lengths = kBoundaryLengths;
    std::uniform_int_distribution<size_t> length(0, 3000);
    for (int i = 0; i < 400; ++i)
        lengths.push_back(length(rng));
    for (size_t len : lengths) {
        std::string key = RandomBytes(rng, 16), plain = RandomBytes(rng, len);
        std::string ours = SeedProcess(SEED_ENCRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, plain, key);
        std::string theirs = OracleSeed(true, "CBC", key, OracleSettingsIV(), plain, true);
        ASSERT_EQ(ours.size(), (len / 16 + 1) * 16) << "length " << len;
        ASSERT_EQ(Hex(ours), Hex(theirs)) << "length " << len;
        ASSERT_EQ(SeedProcess(SEED_DECRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, theirs, key), plain)
            << "length " << len;
    }
}

// The modes the settings never use still follow their definitions; without padding only whole
// blocks go in.
TEST(SeedEngine, EveryModeAndPaddingMatchesOpenSsl) {
    std::mt19937 rng(1234);
    for (int mode = SEED_MODE_ECB; mode <= SEED_MODE_CFB; ++mode) {
        for (int pad : {SEED_PAD_NONE, SEED_PAD_PKCS}) {
            for (size_t len : kBoundaryLengths) {
                if (pad == SEED_PAD_NONE)
                    len -= len % 16;
                std::string key = RandomBytes(rng, 16), plain = RandomBytes(rng, len);
                bool pkcs = pad == SEED_PAD_PKCS;
                std::string ours = SeedProcess(SEED_ENCRYPT, mode, pad, plain, key);
                std::string theirs = OracleSeed(true, kModes[mode], key, OracleSettingsIV(), plain, pkcs);
                ASSERT_EQ(Hex(ours), Hex(theirs)) << kModes[mode] << " padding " << pad << " length " << len;
                ASSERT_EQ(SeedProcess(SEED_DECRYPT, mode, pad, theirs, key), plain)
                    << kModes[mode] << " padding " << pad << " length " << len;
            }
        }
    }
}

// However the data is split across update calls, the output is the same, each update writes whole
// blocks only, and the pending count stays in its range.
TEST(SeedEngine, SplittingTheInputDoesNotChangeTheResult) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<size_t> piece(0, 40);
    std::uniform_int_distribution<size_t> length(0, 600);
    for (int i = 0; i < 300; ++i) {
        std::string key = RandomBytes(rng, 16), plain = RandomBytes(rng, length(rng));
        std::string expected = SeedProcess(SEED_ENCRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, plain, key);

        for (bool encrypt : {true, false}) {
            const std::string& input = encrypt ? plain : expected;
            const std::string iv = OracleSettingsIV();
            TSeedContext ctx;
            ASSERT_EQ(SEED_InitContext(ctx, SEED_MODE_CBC, SEED_PAD_PKCS, U8(iv)), SEED_SUCCESS);
            ASSERT_EQ(SEED_KeySchedule(ctx, U8(key), 16), SEED_SUCCESS);
            ASSERT_EQ(encrypt ? SEED_EncInit(ctx) : SEED_DecInit(ctx), SEED_SUCCESS);
            std::string out;
            std::vector<uint8_t> buf(input.size() + 32);
            for (size_t pos = 0; pos < input.size();) {
                size_t n = std::min(piece(rng), input.size() - pos);
                size_t written = 99;
                int rc = encrypt ? SEED_EncUpdate(ctx, U8(input) + pos, n, buf.data(), written)
                                 : SEED_DecUpdate(ctx, U8(input) + pos, n, buf.data(), written);
                ASSERT_EQ(rc, SEED_SUCCESS);
                ASSERT_EQ(written % 16, 0u);
                pos += n;
                if (encrypt) {
                    ASSERT_LE(ctx.BufLen, 15);
                } else if (pos > 0) {
                    ASSERT_TRUE(ctx.BufLen >= 1 && ctx.BufLen <= 16) << ctx.BufLen;
                }
                out.append(reinterpret_cast<char*>(buf.data()), written);
            }
            size_t written = 99;
            ASSERT_EQ(encrypt ? SEED_EncFinal(ctx, buf.data(), written)
                              : SEED_DecFinal(ctx, buf.data(), written),
                      SEED_SUCCESS);
            out.append(reinterpret_cast<char*>(buf.data()), written);
            ASSERT_EQ(out, encrypt ? expected : plain);
        }
    }
}

// The result codes of the engine steps, one case per rule.
TEST(SeedEngine, StepResultCodes) {
    const std::string key(16, 'k');
    const std::string block16(16, 'x');
    auto ready = [&](int mode, int pad, bool encrypt) {
        TSeedContext ctx;
        EXPECT_EQ(SEED_InitContext(ctx, mode, pad, nullptr), SEED_SUCCESS);
        EXPECT_EQ(SEED_KeySchedule(ctx, U8(key), key.size()), SEED_SUCCESS);
        EXPECT_EQ(encrypt ? SEED_EncInit(ctx) : SEED_DecInit(ctx), SEED_SUCCESS);
        return ctx;
    };
    uint8_t out[64];
    size_t n = 0;
    struct Case {
        const char* what;
        std::function<int()> step;
        int expected;
    } cases[] = {
        {"mode 0",
         [&] {
             TSeedContext c;
             return SEED_InitContext(c, 0, SEED_PAD_PKCS, nullptr);
         },
         4097},
        {"mode 5",
         [&] {
             TSeedContext c;
             return SEED_InitContext(c, 5, SEED_PAD_PKCS, nullptr);
         },
         4097},
        {"mode -1",
         [&] {
             TSeedContext c;
             return SEED_InitContext(c, -1, SEED_PAD_NONE, nullptr);
         },
         4097},
        {"padding 0",
         [&] {
             TSeedContext c;
             return SEED_InitContext(c, SEED_MODE_CBC, 0, nullptr);
         },
         4097},
        {"padding 3",
         [&] {
             TSeedContext c;
             return SEED_InitContext(c, SEED_MODE_CBC, 3, nullptr);
         },
         4097},
        {"every listed mode and padding",
         [&] {
             for (int m = 1; m <= 4; ++m)
                 for (int p = 1; p <= 2; ++p) {
                     TSeedContext c;
                     if (int rc = SEED_InitContext(c, m, p, nullptr))
                         return rc;
                 }
             return 0;
         },
         0},
        {"key of 0 bytes",
         [&] {
             TSeedContext c;
             return SEED_KeySchedule(c, U8(key), 0);
         },
         4098},
        {"key of 15 bytes",
         [&] {
             TSeedContext c;
             return SEED_KeySchedule(c, U8(key), 15);
         },
         4098},
        {"key of 17 bytes",
         [&] {
             TSeedContext c;
             return SEED_KeySchedule(c, U8(key + "x"), 17);
         },
         4098},
        {"key of 32 bytes",
         [&] {
             TSeedContext c;
             return SEED_KeySchedule(c, U8(key + key), 32);
         },
         4098},
        {"init of a context never set up",
         [&] {
             TSeedContext c;
             return SEED_EncInit(c);
         },
         4097},
        {"update of a context never set up",
         [&] {
             TSeedContext c;
             return SEED_EncUpdate(c, U8(block16), 16, out, n);
         },
         4097},
        {"input and output at the same place",
         [&] {
             auto c = ready(SEED_MODE_CBC, SEED_PAD_PKCS, true);
             uint8_t inout[32] = {};
             return SEED_EncUpdate(c, inout, 16, inout, n);
         },
         4097},
        {"deciphering input and output overlapping",
         [&] {
             auto c = ready(SEED_MODE_CBC, SEED_PAD_PKCS, false);
             uint8_t inout[48] = {};
             return SEED_DecUpdate(c, inout + 8, 32, inout, n);
         },
         4097},
        {"leftover without padding",
         [&] {
             auto c = ready(SEED_MODE_CBC, SEED_PAD_NONE, true);
             SEED_EncUpdate(c, U8(block16), 5, out, n);
             return SEED_EncFinal(c, out, n);
         },
         4100},
        {"no leftover without padding writes nothing",
         [&] {
             auto c = ready(SEED_MODE_CBC, SEED_PAD_NONE, true);
             SEED_EncUpdate(c, U8(block16), 16, out, n);
             int rc = SEED_EncFinal(c, out, n);
             return rc ? rc : int(n);
         },
         0},
        {"padding always writes one block",
         [&] {
             auto c = ready(SEED_MODE_CBC, SEED_PAD_PKCS, true);
             SEED_EncUpdate(c, U8(block16), 16, out, n);
             int rc = SEED_EncFinal(c, out, n);
             return rc ? rc : int(n);
         },
         16},
        {"4 pending cipher bytes",
         [&] {
             auto c = ready(SEED_MODE_CBC, SEED_PAD_PKCS, false);
             SEED_DecUpdate(c, U8(block16), 4, out, n);
             return SEED_DecFinal(c, out, n);
         },
         4101},
        {"20 cipher bytes",
         [&] {
             auto c = ready(SEED_MODE_CBC, SEED_PAD_PKCS, false);
             std::string twenty(20, 'y');
             SEED_DecUpdate(c, U8(twenty), 20, out, n);
             return SEED_DecFinal(c, out, n);
         },
         4101},
        {"nothing to decipher writes nothing",
         [&] {
             auto c = ready(SEED_MODE_CBC, SEED_PAD_PKCS, false);
             int rc = SEED_DecFinal(c, out, n);
             return rc ? rc : int(n);
         },
         0},
        {"16 cipher bytes without padding are all written",
         [&] {
             auto c = ready(SEED_MODE_CBC, SEED_PAD_NONE, false);
             SEED_DecUpdate(c, U8(block16), 16, out, n);
             int rc = SEED_DecFinal(c, out, n);
             return rc ? rc : int(n);
         },
         16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.step(), c.expected) << c.what;
}

// The padding check looks at every pad byte, not only the last one.
TEST(SeedEngine, PaddingCheckOnTheLastBlock) {
    const std::string key(16, 'q');
    struct Case {
        std::string lastBlock;
        int code;
        size_t plainLen;
    } cases[] = {
        {std::string(15, 'a') + "\x01", 0, 15},
        {std::string(16, '\x10'), 0, 0},
        {std::string(12, 'a') + "\x04\x04\x04\x04", 0, 12},
        {std::string(11, 'a') + "\x05\x04\x04\x04\x04", 0, 12},
        {std::string(12, 'a') + "\x04\x03\x04\x04", 4099, 0},
        {std::string(15, 'a') + std::string(1, '\0'), 4099, 0},
        {std::string(15, 'a') + "\x11", 4099, 0},
        {std::string(15, 'a') + "\xFF", 4099, 0},
        {"a" + std::string(15, '\x10'), 4099, 0},
    };
    for (const auto& c : cases) {
        // Encipher the chosen last block without padding, then decipher it with padding.
        std::string cipher = SeedProcess(SEED_ENCRYPT, SEED_MODE_CBC, SEED_PAD_NONE, c.lastBlock, key);
        auto o =
            Capture([&] { return SeedProcess(SEED_DECRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, cipher, key); });
        EXPECT_EQ(o.code, c.code) << Hex(c.lastBlock);
        if (c.code == 0)
            EXPECT_EQ(o.output, c.lastBlock.substr(0, c.plainLen));
        else
            EXPECT_EQ(o.message, "SEED_DecFinal return 4099.");
    }
}

// Each failing step raises its own message with the code in it.
TEST(SeedProcess, FailuresRaiseTheStepMessage) {
    const std::string key(16, 'k');
    struct Case {
        const char* what;
        std::function<std::string()> call;
        int code;
        const char* message;
    } cases[] = {
        {"short key",
         [&] { return SeedProcess(SEED_ENCRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, "abc", key.substr(1)); }, 4098,
         "SEED_KeySchedule return 4098."},
        {"long key on deciphering",
         [&] { return SeedProcess(SEED_DECRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, "", key + "!"); }, 4098,
         "SEED_KeySchedule return 4098."},
        {"leftover without padding",
         [&] { return SeedProcess(SEED_ENCRYPT, SEED_MODE_CBC, SEED_PAD_NONE, std::string(17, 'p'), key); },
         4100, "SEED_EncUpdate return 4100."},
        {"cipher length not whole blocks",
         [&] { return SeedProcess(SEED_DECRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, std::string(1041, 'c'), key); },
         4101, "SEED_DecFinal return 4101."},
        {"unknown mode", [&] { return SeedProcess(SEED_ENCRYPT, 7, SEED_PAD_PKCS, "abc", key); }, 4097,
         "SEED_InitContext return 4097."},
        {"unknown direction", [&] { return SeedProcess(2, SEED_MODE_CBC, SEED_PAD_PKCS, "abc", key); }, 4097,
         "SEED_InitContext return 4097."},
    };
    for (const auto& c : cases) {
        auto o = Capture(c.call);
        EXPECT_EQ(o.code, c.code) << c.what;
        EXPECT_EQ(o.message, c.message) << c.what;
        EXPECT_TRUE(o.output.empty()) << c.what;
    }
}

// The text functions against the oracle built from OpenSSL, librhash and OpenSSL's base64, in both
// directions, with key strings of every kind.
TEST(SeedText, InteroperatesWithTheOracle) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<size_t> length(0, 3000);
    std::vector<std::string> keys = {"",
                                     "k",
                                     "CorvaneSettingsKey",
                                     Utf8ToAnsi("한글 키 문자열"),
                                     std::string(200, 'z'),
                                     std::string("\0\x01\xFF", 3)};
    for (int i = 0; i < 20; ++i)
        keys.push_back(RandomBytes(rng, length(rng) % 80));
    std::vector<size_t> lengths = kBoundaryLengths;
    for (int i = 0; i < 150; ++i)
        lengths.push_back(length(rng));
    size_t k = 0;
    for (size_t len : lengths) {
        const std::string& keyString = keys[k++ % keys.size()];
        std::string plain = RandomBytes(rng, len);
        std::string ours = SeedEncryptText(keyString, plain);
        ASSERT_EQ(ours, OracleSeedEncryptText(keyString, plain)) << "length " << len;
        ASSERT_EQ(OracleSeedDecryptText(keyString, ours), plain) << "length " << len;
        ASSERT_EQ(SeedDecryptText(keyString, OracleSeedEncryptText(keyString, plain)), plain)
            << "length " << len;
    }
}

TEST(SeedText, EntryPointsForwardToTheTextFunctions) {
    std::string plain = Utf8ToAnsi("[CorvaneInfo]\r\nID=관리자\r\nPASS=비밀\r\n");
    std::string cipher = TBaseSeedUtil::EncryptString("key", plain);
    EXPECT_EQ(cipher, SeedEncryptText("key", plain));
    EXPECT_EQ(TBaseSeedUtil::DecryptString("key", cipher), plain);
}

TEST(SeedText, EmptyTextIsOneBlockOfPadding) {
    std::string cipher = SeedEncryptText("key", "");
    EXPECT_EQ(cipher.size(), 24u);
    EXPECT_EQ(cipher.substr(22), "==");
    EXPECT_EQ(SeedDecryptText("key", cipher), "");
}

TEST(SeedText, SixteenBytesGiveTwoBlocks) {
    std::string cipher = SeedEncryptText("key", "0123456789abcdef");
    EXPECT_EQ(DecodeBase64Text(cipher).size(), 32u);
    EXPECT_EQ(cipher.size(), 44u);
}

TEST(SeedText, EmptyCipherTextIsEmptyText) {
    EXPECT_EQ(SeedDecryptText("key", ""), "");
}

TEST(SeedText, CipherTextOfTwentyBytesFails) {
    std::string twenty = EncodeBase64Text(std::string(20, '\x5a'));
    auto o = Capture([&] { return SeedDecryptText("key", twenty); });
    EXPECT_EQ(o.code, 4101);
    EXPECT_EQ(o.message, "SEED_DecFinal return 4101.");
}

TEST(SeedText, WrongKeyFailsThePaddingCheck) {
    std::string cipher = SeedEncryptText("the right key", "[MarloDBinfo]\r\nPASS=secret\r\n");
    auto o = Capture([&] { return SeedDecryptText("the wrong key", cipher); });
    EXPECT_EQ(o.code, 4099);
    EXPECT_EQ(o.message, "SEED_DecFinal return 4099.");
    EXPECT_TRUE(o.output.empty());
}

TEST(SeedText, SameInputSameCipherText) {
    std::string plain = Utf8ToAnsi("같은 글은 같은 암호문");
    EXPECT_EQ(SeedEncryptText("key", plain), SeedEncryptText("key", plain));
    EXPECT_NE(SeedEncryptText("key", plain), SeedEncryptText("key2", plain));
}

TEST(SeedText, KoreanTextComesBackByteForByte) {
    std::string utf8 = "[부서정보]\r\n이름=경영지원팀 (누리)\r\n비고=뷁똠햏 가나다라마바사\r\n";
    std::string ansi = Utf8ToAnsi(utf8);
    ASSERT_NE(ansi, utf8); // really CP949 bytes
    std::string back = SeedDecryptText(Utf8ToAnsi("설정 키"), SeedEncryptText(Utf8ToAnsi("설정 키"), ansi));
    EXPECT_EQ(back, ansi);
    EXPECT_EQ(AnsiToUtf8(back), utf8);
}

// Random and damaged cipher text never crashes the decipher: it either returns or raises the
// padding or length error.
TEST(SeedText, RandomAndDamagedCipherTextOnlyEverRaisesSeedErrors) {
    std::mt19937 rng(31337);
    std::uniform_int_distribution<size_t> length(0, 200);
    std::uniform_int_distribution<int> pick(0, 3);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n";
    std::string valid = SeedEncryptText("key", std::string(100, 'v'));
    int errors = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        switch (pick(rng)) {
        case 0: // raw bytes
            text = RandomBytes(rng, length(rng));
            break;
        case 1: // alphabet soup
            text.resize(length(rng));
            for (auto& c : text)
                c = alphabet[rng() % alphabet.size()];
            break;
        case 2: // a valid cipher text with one character changed
            text = valid;
            text[rng() % text.size()] = alphabet[rng() % alphabet.size()];
            break;
        default: // a valid cipher text cut short or broken over lines
            text = valid.substr(0, rng() % valid.size());
            text.insert(rng() % (text.size() + 1), "\r\n");
            break;
        }
        try {
            (void)SeedDecryptText("key", text);
        } catch (const ESeedError& e) {
            ASSERT_TRUE(e.code() == 4099 || e.code() == 4101) << e.what();
            ++errors;
        }
    }
    EXPECT_GT(errors, 15000);
}
