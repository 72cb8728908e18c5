// The stand-in service's form decoder. Promises: any text decodes or is refused with
// std::invalid_argument; what the Corvane client encodes (pass A, then pass B) decodes back to the
// bytes it was given in two decodings, as the service does.

#include "CorvaneSim.h"
#include "FuzzCheck.h"
#include "uCorvane_Api.h"

#include <stdexcept>

using namespace corvane;
using corvane::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = fuzz::Bytes(data, size);
    try {
        const std::string once = sim::FormDecode(in);
        Check(once.size() <= in.size(), "decoding never grows the text");
    } catch (const std::invalid_argument&) {
    }

    // Pass A trims blanks at both ends of its result; the encoded blanks are '+', so none are lost.
    const std::string passA = CorvaneEncodePassA(in);
    Check(sim::FormDecode(passA) == in, "pass A decodes to the bytes sent");
    // Pass B leaves pass A's '+' as it is: the first decoding makes it a blank, which the second
    // keeps, so the value arrives whole only after both.
    const std::string wire = CorvaneEncodePassB(passA);
    Check(sim::FormDecode(sim::FormDecode(wire)) == in, "both passes decode to the bytes sent");
    return 0;
}
