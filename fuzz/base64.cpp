// Base64 of arbitrary bytes into targets of every size: the text decodes back, and
// a target too small is refused without writing past it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ssh/sshmatch.h"

static int b64value(char c)
{
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(alphabet, c);
    return c && at ? int(at - alphabet) : -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t targsize = (size_t(data[0]) << 8 | data[1]) % 4096;
    data += 2;
    size -= 2;
    std::vector<char> target(targsize); // exactly targsize, so ASan sees any overrun
    int n = b64_ntop(data, size, target.data(), targsize);
    size_t need = (size + 2) / 3 * 4;
    if (n < 0) {
        if (need + 1 <= targsize)
            std::abort();
        return 0;
    }
    if (size_t(n) != need || target[size_t(n)] != 0)
        std::abort();
    std::vector<uint8_t> back;
    for (size_t i = 0; i < need; i += 4) {
        int v[4];
        for (int k = 0; k < 4; k++)
            v[k] = target[i + k] == '=' ? 0 : b64value(target[i + k]);
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0)
            std::abort();
        uint32_t g = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        back.push_back(uint8_t(g >> 16));
        if (target[i + 2] != '=')
            back.push_back(uint8_t(g >> 8));
        if (target[i + 3] != '=')
            back.push_back(uint8_t(g));
    }
    if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0))
        std::abort();
    return 0;
}
