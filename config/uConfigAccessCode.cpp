/*
 * Hashes and checks the hidden panel's access code. MakeAccessCodeHash draws a 16-byte random salt
 * and returns "salthex:digesthex". AccessCodeMatches splits such a text at its first colon,
 * recomputes the digest with that salt and compares the bytes. CheckAccessCode runs this check
 * against the stored setting, or against the built-in hash when the setting is empty.
 * SetAccessCode stores a fresh hash, so setting the same code twice gives different texts.
 */
#include "uConfigAccessCode.h"

#include "uSettingsCatalog.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace corvane {
namespace {

// The hash of the installation's default code under a fixed salt; the code itself is not kept in
// the source.
const char* const kDefaultAccessCodeHash =
    "3f9a1c5e7b2d4086a1e3c5f709b2d4e6:df32fb42f2ce84174c25b030a194eda4ead103960ef16852f957d204bd93b7fe";

// Iterated so that guessing codes against a copied settings file is slow.
constexpr int kRounds = 20000;

QByteArray Digest(const QByteArray& salt, const std::string& code) {
    QByteArray bytes = QByteArray::fromStdString(code);
    QByteArray d = QCryptographicHash::hash(salt + bytes, QCryptographicHash::Sha256);
    // Together with the first hash this makes kRounds + 1 = 20001 SHA-256 passes, each one hashing
    // the previous digest with the code appended again.
    for (int i = 0; i < kRounds; ++i)
        d = QCryptographicHash::hash(d + bytes, QCryptographicHash::Sha256);
    return d;
}

} // namespace

std::string MakeAccessCodeHash(const std::string& code) {
    QByteArray salt(16, '\0');
    // fillRange writes salt.size() / 4 = 4 words of 32 bits, which covers all 16 bytes of the
    // salt.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return (salt.toHex() + ":" + Digest(salt, code).toHex()).toStdString();
}

bool AccessCodeMatches(const std::string& code, const std::string& storedHash) {
    auto colon = storedHash.find(':');
    if (colon == std::string::npos)
        return false;
    QByteArray salt = QByteArray::fromHex(QByteArray::fromStdString(storedHash.substr(0, colon)));
    QByteArray expected = QByteArray::fromHex(QByteArray::fromStdString(storedHash.substr(colon + 1)));
    QByteArray actual = Digest(salt, code);
    if (expected.size() != actual.size())
        return false;
    // OR-ing every byte difference visits all bytes whatever the first mismatch, so the time taken
    // does not depend on where the digests differ.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < actual.size(); ++i)
        difference |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return difference == 0;
}

bool CheckAccessCode(const std::string& code) {
    std::string stored;
    try {
        stored = ReadConfigAccess().ACCESS_CODE;
    } catch (const std::exception&) {
        // An unreadable setting opens nothing.
        return false;
    }
    return AccessCodeMatches(code, stored.empty() ? kDefaultAccessCodeHash : stored);
}

void SetAccessCode(const std::string& code) {
    WriteConfigAccess({MakeAccessCodeHash(code)});
}

} // namespace corvane
