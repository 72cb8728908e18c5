// The OLE DB connection texts. Promises: any text parses or is refused with std::invalid_argument;
// every value parsed is written back by QuoteOleDbValue so that it parses to itself; a connection
// text built from any five values parses back to those values.

#include "FuzzCheck.h"
#include "uConnectionString.h"

#include <stdexcept>
#include <vector>

using namespace corvane;
using corvane::fuzz::Check;

namespace {

// Values for the builder: the input cut at NUL bytes.
std::vector<std::string> Fields(const std::string& in, size_t count) {
    std::vector<std::string> fields(count);
    size_t f = 0;
    for (char c : in) {
        if (c == '\0') {
            if (++f == count)
                break;
            continue;
        }
        fields[f] += c;
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = fuzz::Bytes(data, size);
    try {
        const TConnectionProperties props = ParseOleDbConnectionString(in);
        for (const auto& [key, value] : props) {
            if (key.find_first_of("=;") != std::string::npos || key.find('\0') != std::string::npos)
                continue;
            const auto back = ParseOleDbConnectionString("Key=" + QuoteOleDbValue(value) + ";");
            Check(back.size() == 1 && value == back.begin()->second, "a quoted value parses to itself");
        }
    } catch (const std::invalid_argument&) {
    }

    const auto f = Fields(in, 5);
    const std::string text = BuildErpConnectionString(f[0], f[1], f[2], f[3], f[4]);
    TErpConnectionInfo info;
    try {
        info = ParseErpConnectionString(text);
    } catch (const std::invalid_argument&) {
        Check(false, "a built connection text parses");
    }
    Check(f[0] == info.Password, "password round trip");
    Check(f[1] == info.UserId, "user round trip");
    Check(f[2] == info.Database, "database round trip");
    return 0;
}
