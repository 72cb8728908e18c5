#pragma once

// What the fuzz targets of the JSON answers share.

#include "uJson.h"

namespace corvane::fuzz {

// No number of value passed through binary floating point (the exact-number parser keeps the text).
inline bool NoFloats(const TJson& value) {
    if (value.is_number_float())
        return false;
    if (value.is_structured())
        for (const auto& item : value)
            if (!NoFloats(item))
                return false;
    return true;
}

} // namespace corvane::fuzz
