// The fingerprint text shared by RSA and DSS keys: bit count, then the MD5
// digest as colon-separated hex pairs ("1024 xx:xx:...:xx").
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr std::size_t FINGERPRINT_MAX = 12 + 16 * 3; // with the terminator

inline void fingerprint_text(char* out, std::size_t size, int bits, const uint8_t digest[16])
{
    char buf[FINGERPRINT_MAX];
    int pos = std::snprintf(buf, sizeof buf, "%d ", bits);
    for (int i = 0; i < 16; i++)
        pos += std::snprintf(buf + pos, sizeof buf - std::size_t(pos), i ? ":%02x" : "%02x", digest[i]);
    std::snprintf(out, size, "%s", buf);
}
