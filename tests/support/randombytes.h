// Reproducible test data: n bytes of every value, the same for the same seed.
#pragma once
#include <cstddef>
#include <random>
#include <string>

inline std::string randombytes(size_t n, unsigned seed)
{
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = char(r() & 0xFF);
    return s;
}
