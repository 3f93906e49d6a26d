// Searching a text for the find string.
#include "terminal/match.h"

#include "platform/textedit.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// Finds the text held in fstring inside a byte buffer, with or without regard to case.
// TEfindstring copies its pattern into fstring, then runs match over one or two ranges around the
// selection. match reads the pattern from that shared buffer, so a search replaces the previous
// find text even when nothing is found.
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
    // A range shorter than the find text ends here, so end - n below cannot fall before begin.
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

int32_t TEfindstring(TEHandle te, int32_t* found, int16_t direction, const uint8_t* pattern)
{
    if (!te || !pattern || !found)
        return 0;
    const size_t plen = strnlen(reinterpret_cast<const char*>(pattern), sizeof fstring - 1);
    if (plen == 0)
        return 0;
    // The pattern may be fstring itself (the find dialog passes it).
    std::memmove(fstring, pattern, plen);
    fstring[plen] = 0;
    const auto* text = reinterpret_cast<const uint8_t*>(te->text.data());
    const int32_t n = tegetlength(te);
    const int32_t start = std::clamp(te->selstart, 0, n);
    const int32_t p = int32_t(plen);
    int32_t at = -1;
    if (direction == 1) {
        // A selection counts as the last match, so the search starts one past its start; a bare
        // caret starts at itself. With "abcabc", "abc" and 3 to 6 selected, from is 4, nothing
        // fits, and the wrap over 0 to 6 finds 0.
        const int32_t from = std::min(n, start + (te->selend != te->selstart ? 1 : 0));
        int32_t r = match(text, from, n, 1);
        if (r >= 0)
            at = from + r;
        else {
            // The wrap's end never passes the text's end.
            const int32_t end = std::min(n, start + p);
            r = match(text, 0, end, 1);
            if (r >= 0)
                at = r;
        }
    } else {
        // Backward, a match must end at or before the selection's start; the wrap then takes the
        // last one after it.
        int32_t r = match(text, 0, start, 0);
        if (r >= 0)
            at = r;
        else {
            r = match(text, start, n, 0);
            if (r >= 0)
                at = start + r;
        }
    }
    if (at < 0)
        return 0;
    *found = at;
    return p;
}
