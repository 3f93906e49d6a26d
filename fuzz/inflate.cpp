// Inflate on arbitrary packets must refuse or decode, never overrun; and our own
// deflate of the same bytes must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ssh/sshhelpers.h"
#include "ssh/sshkeys.h"
#include "ssh/sshzlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SshKeyState state{};
    SshKeyState* saved = sshkeys;
    sshkeys = &state;

    // The first byte picks the packet size, so streams split at many places.
    size_t piece = size_t(data[0]) * 3 + 1;
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    zlib_decompress_init();
    while (left > 0) {
        size_t n = left < piece ? left : piece;
        unsigned char* out = nullptr;
        int outlen = 0;
        int ok = zlib_decompress_block(p, int(n), &out, &outlen);
        if (outlen < 0 || outlen > ZLIB_MAXOUTPUT || (!ok && out))
            std::abort();
        if (out)
            safefree(out);
        p += n;
        left -= n;
    }

    zlib_compress_init();
    zlib_decompress_init();
    p = data + 1;
    left = size - 1;
    while (left > 0) {
        size_t n = left < piece ? left : piece;
        unsigned char *z = nullptr, *back = nullptr;
        int zlen = 0, backlen = 0;
        if (zlib_compress_block(p, int(n), &z, &zlen) != 1 || zlib_decompress_block(z, zlen, &back, &backlen) != 1 ||
            size_t(backlen) != n || std::memcmp(back, p, n) != 0)
            std::abort();
        safefree(z);
        if (back)
            safefree(back);
        p += n;
        left -= n;
    }
    zlib_freemem();
    sshkeys = saved;
    return 0;
}
