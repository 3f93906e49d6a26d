// A length-prefixed copy of a test's text (at most 255 bytes), as the
// program's calls take their names and titles.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

struct PStr {
    uint8_t b[256];
    PStr(const std::string& s)
    {
        b[0] = uint8_t(std::min<size_t>(s.size(), 255));
        s.copy(reinterpret_cast<char*>(b + 1), 255);
    }
};
