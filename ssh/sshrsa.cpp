// RSA public-key operations of SSH-1.  Every length read from a peer's bytes
// is checked against what remains before it is used.
#include "ssh/sshrsa.h"

#include "platform/bytes.h"

#include "ssh/keyfinger.h"
#include "crypto/md5.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshrand.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Parses SSH-1 RSA keys, pads and encrypts short data, decrypts, and makes the MD5 fingerprint of
// a public key. makekey and makeprivate fill an RsaKey and tell how many bytes they used, so a
// caller can read on behind them. The numbers they store belong to the key until freersakey,
// whereas keystr points into the caller's own buffer.
void md5bytes(MD5Context* ctx, ConstBignum b)
{
    std::vector<uint8_t> bytes(size_t(ssh1_bignum_bitcount(b) + 7) / 8);
    bignum_to_bytes(b, bytes.data(), int(bytes.size()));
    MD5Update(ctx, bytes.data(), bytes.size());
}

} // namespace

int makekey(const uint8_t* data, int len, RsaKey* key, const uint8_t** keystr, int order)
{
    ByteReader r = br_make(data, len > 0 ? size_t(len) : 0);
    int32_t bits = br_s32(r);
    if (!br_ok(r))
        return -1;
    int pos = int(br_pos(r));
    Bignum first = nullptr, second = nullptr;
    int n = ssh1_read_bignum(data + pos, len - pos, key ? &first : nullptr);
    if (n < 0)
        return -1;
    // Key files put the modulus first, the SSH-1 message puts it second. The 2 skips the number's
    // 16-bit bit count.
    if (order == RSA_FILE_ORDER && keystr)
        *keystr = data + pos + 2;
    pos += n;
    n = ssh1_read_bignum(data + pos, len - pos, key ? &second : nullptr);
    if (n < 0) {
        freebn(first);
        return -1;
    }
    if (order != RSA_FILE_ORDER && keystr)
        *keystr = data + pos + 2;
    pos += n;
    if (key) {
        key->bits = bits;
        key->modulus = order == RSA_FILE_ORDER ? first : second;
        key->exponent = order == RSA_FILE_ORDER ? second : first;
        key->bytes = (ssh1_bignum_bitcount(key->modulus) + 7) / 8;
    }
    return pos;
}

int makeprivate(const uint8_t* data, int len, RsaKey* key)
{
    return ssh1_read_bignum(data, len, &key->private_exponent);
}

int rsaencrypt(uint8_t* data, int length, RsaKey* key)
{
    int bytes = key->bytes;
    // The padding takes at least four bytes: 0, 2, one random byte and a closing 0. A 128-byte key
    // thus holds up to 124 bytes of data.
    if (!key->modulus || !key->exponent || length < 0 || bytes < length + 4)
        return 0;
    // Must come before the padding is written, which would overwrite the data at the start; the
    // two ranges may overlap.
    std::memmove(data + bytes - length, data, size_t(length));
    data[0] = 0;
    data[1] = 2;
    for (int i = 2; i < bytes - length - 1; i++) {
        int r;
        // A zero would be read as the end of the padding, so it is drawn again.
        do
            r = random_byte();
        while (r == 0);
        data[i] = uint8_t(r);
    }
    data[bytes - length - 1] = 0;
    // The leading zero byte keeps m below the modulus, whose top byte is not zero.
    Bignum m = bignum_from_bytes(data, bytes);
    Bignum c = modpow(m, key->exponent, key->modulus);
    bignum_to_bytes(c, data, bytes);
    freebn(m);
    freebn(c);
    return 1;
}

Bignum rsadecrypt(ConstBignum input, RsaKey* key)
{
    return modpow(input, key->private_exponent, key->modulus);
}

void rsa_fingerprint(char* str, int len, RsaKey* key)
{
    if (len <= 0)
        return;
    str[0] = 0;
    if (!key->modulus || !key->exponent)
        return;
    MD5Context md5;
    MD5Init(&md5);
    md5bytes(&md5, key->modulus);
    md5bytes(&md5, key->exponent);
    uint8_t digest[16];
    MD5Final(digest, &md5);
    fingerprint_text(str, size_t(len), ssh1_bignum_bitcount(key->modulus), digest);
    size_t used = std::strlen(str);
    if (key->comment && used < size_t(len) - 1)
        std::snprintf(str + used, size_t(len) - used, " %s", key->comment);
}

void freersakey(RsaKey* key)
{
    for (Bignum* b : {&key->modulus, &key->exponent, &key->private_exponent, &key->p, &key->q, &key->iqmp}) {
        // The pointers are cleared because the record stays with its owner and may be filled
        // again.
        freebn(*b);
        *b = nullptr;
    }
    if (key->comment)
        safefree(key->comment);
    key->comment = nullptr;
}
