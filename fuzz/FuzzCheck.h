#pragma once

// What every fuzz target shares: the libFuzzer entry point and the check that turns a broken
// promise into a finding (a crash the fuzzer keeps and the replay reports).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace corvane::fuzz {

inline void Check(bool holds, const char* promise) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz finding: %s\n", promise);
    std::abort();
}

inline std::string Bytes(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace corvane::fuzz
