#pragma once

// What the fuzz targets of the JSON answers share.

#include "uJson.h"

#include <algorithm>
#include <cstddef>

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

// How deeply objects and arrays nest in value (a scalar: 0).
inline std::size_t Depth(const TJson& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const auto& item : value)
            deepest = std::max(deepest, Depth(item));
    return value.is_structured() ? deepest + 1 : 0;
}

} // namespace corvane::fuzz
