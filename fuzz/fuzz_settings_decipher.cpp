// The settings decipher: base64 of any text, SEED-CBC of any cipher text and the padding check.
// Promises: nothing but ESeedError with 4099 (padding) or 4101 (no whole block) escapes; what is
// enciphered deciphers to the same bytes; base64 decodes what it encoded.

#include "FuzzCheck.h"
#include "uBaseUtil.h"
#include "uSeedFactory.h"
#include "uSeedFactory_DCPbase64.h"
#include "uSeedFactory_HAS160.h"

using namespace corvane;
using corvane::fuzz::Check;

namespace {

const std::string kKeyString = "Qw7RbTnKx3Lc^Vh2pZ#m9GdJ4sYeUov==";

void Decipher(const std::string& cipherText) {
    try {
        (void)TBaseSeedUtil::DecryptString(kKeyString, cipherText);
    } catch (const ESeedError& e) {
        Check(e.code() == 4099 || e.code() == 4101, "decipher fails only on padding or a partial block");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = fuzz::Bytes(data, size);

    const std::string decoded = DecodeBase64Text(in);
    Check(decoded.size() <= in.size() / 4 * 3, "base64 never yields more than 3 bytes per 4 characters");
    Decipher(in);

    const std::string encoded = EncodeBase64Text(in);
    Check(encoded.size() == (in.size() + 2) / 3 * 4, "base64 length");
    Check(DecodeBase64Text(encoded) == in, "base64 round trip");

    const std::string cipherText = TBaseSeedUtil::EncryptString(kKeyString, in);
    Check(TBaseSeedUtil::DecryptString(kKeyString, cipherText) == in, "cipher round trip");

    // Whole blocks of any bytes: the padding check must reject or strip, never read outside.
    if (!in.empty() && in.size() % 16 == 0) {
        const std::string key = HAS160Digest(kKeyString).substr(0, 16);
        try {
            const std::string plain = SeedProcess(1, 2, 2, in, key);
            Check(plain.size() < in.size() && in.size() - plain.size() <= 16, "padding strips 1 to 16 bytes");
        } catch (const ESeedError& e) {
            Check(e.code() == 4099, "whole blocks fail only on padding");
        }
    }
    Decipher(encoded);
    return 0;
}
