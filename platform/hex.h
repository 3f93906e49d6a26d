// Hexadecimal digits, for host text and the resource compiler's sources.
// No Qt here: the resource compiler includes it.
#pragma once
#include <cstdint>

// The value of one hexadecimal digit (either case), or -1.
constexpr int32_t hexdigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
