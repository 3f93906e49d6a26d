// The DSS key-blob and signature parsers on arbitrary bytes.  The input is
// split by its first byte: a key blob, then a signature; the signature is also
// checked against a fixed well-formed key so that the deep paths are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ssh/sshdh.h"
#include "ssh/sshdss.h"
#include "ssh/sshhelpers.h"

namespace {

void appendbe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putmp(std::vector<uint8_t>& out, ConstBignum b)
{
    int n = (ssh1_bignum_bitcount(b) + 8) / 8;
    appendbe32(out, uint32_t(n));
    for (int i = n; i-- > 0;)
        out.push_back(uint8_t(bignum_byte(b, i)));
}

// p = the DH prime, q = 2^159 + 1, g = 2, y = 3: sizes and ranges a key must have.
void* fixedkey()
{
    static void* key = [] {
        std::vector<uint8_t> blob;
        appendbe32(blob, 7);
        blob.insert(blob.end(), {'s', 's', 'h', '-', 'd', 's', 's'});
        Bignum q = newbn(10);
        bignum_set_bit(q, 159, 1);
        bignum_set_bit(q, 0, 1);
        Bignum g = bignum_from_short(2), y = bignum_from_short(3);
        for (ConstBignum b : {dh_prime(), ConstBignum(q), ConstBignum(g), ConstBignum(y)})
            putmp(blob, b);
        freebn(q);
        freebn(g);
        freebn(y);
        void* k = dss_newkey(blob.data(), int(blob.size()));
        if (!k)
            abort();
        return k;
    }();
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    size_t split = data[0] * size / 256 + 1;
    if (split > size)
        split = size;
    const uint8_t* blob = data + 1;
    int bloblen = int(split - 1);
    const uint8_t* sig = data + split;
    int siglen = int(size - split);

    const uint8_t* p = blob;
    int left = bloblen;
    Bignum b = getmp(&p, &left);
    if (b && (left < 0 || p > blob + bloblen))
        abort();
    freebn(b);

    void* key = dss_newkey(blob, bloblen);
    if (key) {
        safefree(dss_fmtkey(key));
        safefree(dss_fingerprint(key));
        dss_verifysig(key, sig, siglen, blob, bloblen);
        dss_freekey(key);
    }
    dss_verifysig(fixedkey(), sig, siglen, blob, bloblen);
    return 0;
}
