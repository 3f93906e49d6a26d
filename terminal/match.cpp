// Searching a text for the find string.
#include "terminal/match.h"

#include <cctype>
#include <cstring>

uint8_t fstring[32768];
uint16_t matchignorecase;
WindowPtr finddial;

namespace {

bool sameat(const uint8_t* text, int32_t at, const uint8_t* pattern, int32_t n)
{
    if (!matchignorecase)
        return std::memcmp(text + at, pattern, size_t(n)) == 0;
    for (int32_t i = 0; i < n; i++)
        if (std::tolower(text[at + i]) != std::tolower(pattern[i]))
            return false;
    return true;
}

} // namespace

int32_t match(const uint8_t* text, int32_t begin, int32_t end, int16_t direction)
{
    const int32_t n = int32_t(strnlen(reinterpret_cast<const char*>(fstring), sizeof fstring));
    if (!text || n == 0 || begin < 0 || end - begin < n)
        return -1;
    if (direction == 1) {
        for (int32_t at = begin; at + n <= end; at++)
            if (sameat(text, at, fstring, n))
                return at - begin;
    } else {
        for (int32_t at = end - n; at >= begin; at--)
            if (sameat(text, at, fstring, n))
                return at - begin;
    }
    return -1;
}
