// Throughput of our SEED-CBC and HAS-160 against OpenSSL's SEED-CBC (legacy provider) and librhash's
// HAS-160 on the same data in one run. Every size is measured several times, ours and theirs in
// turn so that both see the same load; prints the minimum and median MB/s of each and the ratios
// ours / theirs of the medians and of the minimums.
// Usage: bench_cipher [seconds per measurement, default 0.2] [measurements, default 7]

#include "uSeedFactory.h"
#include "uSeedFactory_HAS160.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <random>
#include <rhash.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace corvane;

namespace {

const std::string kIV = "\x3a\x5c\x17\xe2\x09\xb4\x6d\x81\xc3\x2f\x70\x9e\x58\xd6\xa1\x4b";

volatile size_t gSink; // keeps the measured work from being optimised away

// Throughput in MB/s of calls made for at least `seconds`.
double Throughput(size_t bytesPerCall, double seconds, const std::function<size_t()>& call) {
    using Clock = std::chrono::steady_clock;
    size_t calls = 0;
    auto start = Clock::now();
    double elapsed = 0;
    // Calls run in batches of 16 between clock reads to keep clock cost small. At least one batch
    // always runs, so elapsed is positive. Example: 3200 calls of 1024 bytes in 0.2 s give 3200 ×
    // 1024 / 0.2 / 1e6 ≈ 16.4 MB/s.
    do {
        for (int i = 0; i < 16; ++i)
            gSink = gSink + call();
        calls += 16;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    // MB here is 10^6 bytes.
    return double(calls) * double(bytesPerCall) / elapsed / 1e6;
}

struct TFigures {
    double Min = 0, Median = 0;
};

// Takes samples by value, so the sort leaves the caller's vector untouched. It needs at least one
// sample, and main keeps measurements ≥ 1. With 7 values the median is the fourth sorted one; with
// 4 values it is the mean of the second and third.
TFigures Summary(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {samples.front(), median};
}

struct TComparison {
    TFigures Ours, Theirs;
};

TComparison Compare(size_t bytesPerCall, double seconds, int measurements,
                    const std::function<size_t()>& ours, const std::function<size_t()>& theirs) {
    std::vector<double> a, b;
    // Ours and theirs alternate in each round, so a slow phase of the machine hits both rather
    // than only one side.
    for (int i = 0; i < measurements; ++i) {
        a.push_back(Throughput(bytesPerCall, seconds, ours));
        b.push_back(Throughput(bytesPerCall, seconds, theirs));
    }
    return {Summary(a), Summary(b)};
}

std::string OpenSslSeedCbc(EVP_CIPHER* cipher, bool encrypt, const std::string& key,
                           const std::string& data) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Room for one extra block: PKCS padding on encrypt adds 1 to 16 bytes, so 1024 bytes of data
    // give 1040 bytes of cipher text.
    std::string out(data.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The chain stops at the first step that fails. The context is freed on success and on failure
    // before the result is checked.
    bool ok = ctx &&
              EVP_CipherInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(kIV.data()), encrypt ? 1 : 0,
                                 nullptr) == 1 &&
              EVP_CipherUpdate(ctx, o, &n1, reinterpret_cast<const unsigned char*>(data.data()),
                               int(data.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, o + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("OpenSSL SEED-CBC failed");
    // n1 + n2 is the real length: the Update output plus the final block, padded on encrypt or
    // stripped on decrypt.
    out.resize(size_t(n1 + n2));
    return out;
}

std::string RhashHas160(const std::string& data) {
    unsigned char digest[20];
    // A HAS-160 digest is 20 bytes.
    rhash_msg(RHASH_HAS160, data.data(), data.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

void Row(const char* what, size_t size, const TComparison& c) {
    // Columns are our min and median, the reference's min and median, then the median ratio and
    // the min ratio. A ratio above 1 means ours is faster.
    std::printf("%-18s %8zu  %8.1f %8.1f  %8.1f %8.1f  %6.2f %6.2f\n", what, size, c.Ours.Min, c.Ours.Median,
                c.Theirs.Min, c.Theirs.Median, c.Ours.Median / c.Theirs.Median, c.Ours.Min / c.Theirs.Min);
}

} // namespace

int main(int argc, char** argv) {
    // Unreadable or non-positive arguments fall back to the defaults instead of failing.
    double seconds = argc > 1 ? std::atof(argv[1]) : 0.2;
    if (seconds <= 0)
        seconds = 0.2;
    int measurements = argc > 2 ? std::atoi(argv[2]) : 7;
    if (measurements < 1)
        measurements = 7;

    // SEED lives in OpenSSL's legacy provider. Loading any provider explicitly stops the implicit
    // load of the default one, so default is loaded here too.
    if (!OSSL_PROVIDER_load(nullptr, "legacy") || !OSSL_PROVIDER_load(nullptr, "default")) {
        std::fprintf(stderr, "bench_cipher: OpenSSL legacy provider (SEED) not available; install libssl3\n");
        return 1;
    }
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
    if (!cipher) {
        std::fprintf(stderr, "bench_cipher: OpenSSL has no SEED-CBC\n");
        return 1;
    }
    rhash_library_init();

    // The fixed seed 1 gives the same key and data in every run, so runs can be compared.
    std::mt19937 rng(1);
    std::string key(16, '\0');
    for (auto& c : key)
        c = char(rng());

    std::printf("%-18s %8s  %17s  %17s  %13s\n", "", "", "ours MB/s", "reference MB/s", "ours / ref");
    std::printf("%-18s %8s  %8s %8s  %8s %8s  %6s %6s\n", "measurement", "bytes", "min", "median", "min",
                "median", "median", "min");
    // The sizes are 1 KiB, 16 KiB and 1 MiB, each filled with new bytes from the same generator.
    for (size_t size : {size_t(1024), size_t(16 * 1024), size_t(1024 * 1024)}) {
        std::string data(size, '\0');
        for (auto& c : data)
            c = char(rng());
        // Our cipher text is also the decipher input for both implementations below.
        std::string cipherText = SeedProcess(SEED_ENCRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, data, key);
        // Same data, same answers: a benchmark of a wrong cipher would measure nothing.
        if (cipherText != OpenSslSeedCbc(cipher, true, key, data) ||
            HAS160Digest(data) != RhashHas160(data)) {
            std::fprintf(stderr, "bench_cipher: results differ from the reference at %zu bytes\n", size);
            return 1;
        }

        Row("SEED-CBC encipher", size,
            Compare(
                size, seconds, measurements,
                [&] { return SeedProcess(SEED_ENCRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, data, key).size(); },
                [&] { return OpenSslSeedCbc(cipher, true, key, data).size(); }));
        Row("SEED-CBC decipher", size,
            Compare(
                size, seconds, measurements,
                [&] {
                    return SeedProcess(SEED_DECRYPT, SEED_MODE_CBC, SEED_PAD_PKCS, cipherText, key).size();
                },
                [&] { return OpenSslSeedCbc(cipher, false, key, cipherText).size(); }));
        // The hash lambdas return only the first digest byte. That is enough to feed gSink so the
        // call cannot be dropped.
        Row("HAS-160", size,
            Compare(
                size, seconds, measurements, [&] { return size_t(uint8_t(HAS160Digest(data)[0])); },
                [&] { return size_t(uint8_t(RhashHas160(data)[0])); }));
    }
    EVP_CIPHER_free(cipher);
    return 0;
}
