/*
 * Matches text against wildcards, applies host pattern lists with negation, and encodes bytes as
 * Base64. A host list is cut into lowercased items that each go through match_pattern, whose
 * Matcher remembers the answer for each pair of positions it branches to. A negated match ends the
 * walk at once, while a plain one is only noted, because a later item may still overrule it.
 */
#include "ssh/sshmatch.h"

#include <cstring>
#include <vector>

namespace {

// The recursive definition, remembered per (text, pattern) position so that
// patterns with many stars stay polynomial.
struct Matcher {
    const char* s;
    const char* p;
    std::size_t slen, plen;
    std::vector<unsigned char> memo; // 0 unknown, 1 no, 2 yes

    bool memomatch(std::size_t si, std::size_t pi)
    {
        // One row per text position, plen + 1 columns wide: for "abc" and "a*", position (2, 1) is
        // entry 2 * 3 + 1 = 7. The reference stays valid through the recursion because memo is not
        // resized after match_pattern sizes it.
        unsigned char& m = memo[si * (plen + 1) + pi];
        if (!m)
            m = matchfrom(si, pi) ? 2 : 1;
        return m == 2;
    }

    bool matchfrom(std::size_t si, std::size_t pi)
    {
        for (;;) {
            if (pi == plen)
                return si == slen;
            if (p[pi] != '*') {
                if (si == slen || (p[pi] != '?' && p[pi] != s[si]))
                    return false;
                si++;
                pi++;
                continue;
            }
            pi++;
            if (pi == plen)
                return true; // a final star takes the rest
            if (p[pi] != '?' && p[pi] != '*') {
                // Only places where the literal after the star occurs are tried. For "abcc" and
                // "a*c", the first c leaves text over and fails, the second ends both and matches.
                for (std::size_t k = si; k < slen; k++)
                    if (s[k] == p[pi] && memomatch(k + 1, pi + 1))
                        return true;
                return false;
            }
            // Before "?" or "*": every position up to, not at, the end.
            for (std::size_t k = si; k < slen; k++)
                if (memomatch(k, pi))
                    return true;
            return false;
        }
    }
};

} // namespace

int match_pattern(const char* s, const char* pattern)
{
    Matcher m{s, pattern, std::strlen(s), std::strlen(pattern), {}};
    // The extra row and column stand for the ends of text and pattern.
    m.memo.assign((m.slen + 1) * (m.plen + 1), 0);
    return m.matchfrom(0, 0) ? 1 : 0;
}

// With "*,!bad" the host "bad" first sets got to 1, then returns -1 at the negated item.
int match_hostname(const char* host, const char* pattern, std::size_t len)
{
    int got = 0;
    std::size_t i = 0;
    while (i < len) {
        bool negated = pattern[i] == '!';
        if (negated)
            i++;
        char item[1024];
        std::size_t n = 0;
        for (; i < len && pattern[i] != ','; i++) {
            if (n == sizeof item - 1)
                return 0; // an item of 1023 bytes or more ends the walk
            char c = pattern[i];
            // Only the pattern is lowered, so the host must arrive in lower case.
            item[n++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        if (n == sizeof item - 1)
            return 0;
        item[n] = 0;
        if (i < len)
            i++; // the comma
        if (match_pattern(host, item)) {
            if (negated)
                return -1;
            got = 1;
        }
    }
    return got;
}

int b64_ntop(const unsigned char* src, std::size_t srclength, char* target, std::size_t targsize)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t out = 0;
    for (std::size_t i = 0; i < srclength; i += 3) {
        // The first test keeps targsize - 4 from wrapping below zero.
        if (targsize < 4 || out > targsize - 4)
            return -1;
        std::size_t left = srclength - i;
        unsigned long group = (unsigned long)src[i] << 16;
        if (left > 1)
            group |= (unsigned long)src[i + 1] << 8;
        if (left > 2)
            group |= src[i + 2];
        target[out++] = alphabet[(group >> 18) & 63];
        target[out++] = alphabet[(group >> 12) & 63];
        // Missing bytes become padding: the single byte 0x4D gives "TQ==".
        target[out++] = left > 1 ? alphabet[(group >> 6) & 63] : '=';
        target[out++] = left > 2 ? alphabet[group & 63] : '=';
    }
    if (out >= targsize)
        return -1;
    target[out] = 0;
    return int(out);
}
