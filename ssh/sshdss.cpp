// DSS host keys (FIPS 186).  Keys and signatures from the server are checked
// for sane sizes and ranges before any arithmetic is done on them.
#include "ssh/sshdss.h"

#include "platform/bytes.h"

#include "ssh/keyfinger.h"
#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "ssh/sshhelpers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

const SshHostKeyEntry ssh_dss = {dss_newkey,    dss_freekey, dss_fmtkey, dss_fingerprint,
                                 dss_verifysig, dss_sign,    "ssh-dss"};
const SshHostKeyEntry* const hostkey_algs[1] = {&ssh_dss};

namespace {

// Reads an SSH-2 string in place; false (and nothing consumed) when it does
// not fit in what is left.
bool getstring(const uint8_t** data, int* datalen, const uint8_t** str, int* strlen)
{
    // A negative length counts as nothing left. Both reads are judged by the one br_ok test, and
    // the caller's pointers move only after it passes.
    ByteReader r = br_make(*data, *datalen > 0 ? size_t(*datalen) : 0);
    uint32_t n = br_u32(r);
    const uint8_t* bytes = br_span(r, n);
    if (!br_ok(r))
        return false;
    *str = bytes;
    *strlen = int(n);
    *data += br_pos(r);
    *datalen -= int(br_pos(r));
    return true;
}

bool isdssname(const uint8_t* str, int len)
{
    return len == 7 && std::memcmp(str, "ssh-dss", 7) == 0;
}

// 1 < v < limit.
bool between1(ConstBignum v, ConstBignum limit)
{
    return bignum_cmp(v, One) > 0 && bignum_cmp(v, limit) < 0;
}

// 0 < v < limit.
bool between0(ConstBignum v, ConstBignum limit)
{
    return bignum_cmp(v, Zero) > 0 && bignum_cmp(v, limit) < 0;
}

void appendhex(std::string& out, ConstBignum b)
{
    static const char* digits = "0123456789abcdef";
    // Rounds up to whole hex digits. The 10-bit value 0x2a5 needs (10 + 3) / 4 = 3, taken from the
    // low half of byte 1 and then the high and low halves of byte 0. Zero is written as a single
    // 0.
    int nibbles = (ssh1_bignum_bitcount(b) + 3) / 4;
    if (nibbles == 0)
        nibbles = 1;
    for (int i = nibbles; i-- > 0;)
        out += digits[(bignum_byte(b, i / 2) >> (4 * (i % 2))) & 15];
}

// Copies the text into safemalloc memory that the caller must release; null when memory is short.
char* newtext(const std::string& s)
{
    auto* t = static_cast<char*>(safemalloc(s.size() + 1, 1));
    if (t)
        std::memcpy(t, s.c_str(), s.size() + 1);
    return t;
}

void freeparts(DssKey* k)
{
    freebn(k->p);
    freebn(k->q);
    freebn(k->g);
    freebn(k->y);
}

} // namespace

// Unlike ssh2_pkt_getmp, this only returns null on bad input and leaves the session running. A
// refused number may already have been stepped over.
Bignum getmp(const uint8_t** data, int* datalen)
{
    const uint8_t* bytes;
    int len;
    if (!getstring(data, datalen, &bytes, &len))
        return nullptr;
    if (len > 0 && (bytes[0] & 0x80))
        return nullptr;
    if (len > 2 * 0xFFFF)
        return nullptr; // more than a Bignum can hold
    return bignum_from_bytes(bytes, len);
}

// Builds a key from an SSH-2 public key blob: the name, then p, q, g and y. The caller owns the
// result and releases it with dss_freekey.
void* dss_newkey(const uint8_t* blob, int len)
{
    const uint8_t* type;
    int typelen;
    if (!blob || !getstring(&blob, &len, &type, &typelen) || !isdssname(type, typelen))
        return nullptr;
    auto* k = static_cast<DssKey*>(safemalloc(1, sizeof(DssKey)));
    if (!k)
        return nullptr;
    // Each number is read only if the one before it succeeded, and those not read become null. A y
    // that is not null therefore proves all four, and freeparts can be used on a half-filled key.
    k->p = getmp(&blob, &len);
    k->q = k->p ? getmp(&blob, &len) : nullptr;
    k->g = k->q ? getmp(&blob, &len) : nullptr;
    k->y = k->g ? getmp(&blob, &len) : nullptr;
    // The sizes of FIPS 186-2 and the ranges of the group; anything else is no key.
    if (!k->y || ssh1_bignum_bitcount(k->p) != 1024 || ssh1_bignum_bitcount(k->q) != 160 || !between1(k->g, k->p) ||
        !between1(k->y, k->p)) {
        freeparts(k);
        safefree(k);
        return nullptr;
    }
    return k;
}

void dss_freekey(void* key)
{
    auto* k = static_cast<DssKey*>(key);
    if (!k)
        return;
    freeparts(k);
    safefree(k);
}

// Writes p, q, g and y in that order as hex numbers, each with 0x in front and separated by
// commas.
char* dss_fmtkey(void* key)
{
    auto* k = static_cast<DssKey*>(key);
    if (!k || !k->p)
        return nullptr;
    std::string s = "0x";
    appendhex(s, k->p);
    s += ",0x";
    appendhex(s, k->q);
    s += ",0x";
    appendhex(s, k->g);
    s += ",0x";
    appendhex(s, k->y);
    return newtext(s);
}

// Hashes the key in its SSH-2 blob form, rebuilt from the four numbers, so the blob need not be
// kept.
char* dss_fingerprint(void* key)
{
    auto* k = static_cast<DssKey*>(key);
    if (!k || !k->p)
        return nullptr;
    MD5Context md5;
    MD5Init(&md5);
    // The 11 bytes are the length 7 in four bytes and the seven letters of the name.
    MD5Update(&md5, "\0\0\0\7ssh-dss", 11);
    for (ConstBignum b : {k->p, k->q, k->g, k->y}) {
        // Leaves room for the zero byte an mpint needs when its top bit is set. 1024 bits give 129
        // bytes and 160 bits give 21, while 1023 bits fit in 128.
        int n = (ssh1_bignum_bitcount(b) + 8) / 8;
        uint8_t len[4];
        be_put32(len, uint32_t(n));
        MD5Update(&md5, len, 4);
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        bignum_to_bytes(b, bytes.data(), n);
        MD5Update(&md5, bytes.data(), bytes.size());
    }
    uint8_t digest[16];
    MD5Final(digest, &md5);
    char buf[FINGERPRINT_MAX];
    fingerprint_text(buf, sizeof buf, ssh1_bignum_bitcount(k->p), digest);
    return newtext(buf);
}

// Returns 1 only for a signature that matches the data; malformed input and values out of range
// all give 0.
int dss_verifysig(void* key, const uint8_t* sig, int siglen, const uint8_t* data, int datalen)
{
    auto* k = static_cast<DssKey*>(key);
    if (!k || !k->p || !k->q || !k->g || !k->y || !sig || siglen < 0)
        return 0;
    const uint8_t* rs;
    // The wrapped form takes 4 + 7 + 4 + 40 = 55 bytes, so a length of 40 cannot be mistaken for
    // it.
    if (siglen == 40) {
        rs = sig; // older servers send the bare r and s
    } else {
        const uint8_t *type, *body;
        int typelen, bodylen;
        if (!getstring(&sig, &siglen, &type, &typelen) || !isdssname(type, typelen) ||
            !getstring(&sig, &siglen, &body, &bodylen) || bodylen != 40)
            return 0;
        rs = body;
    }
    Bignum r = bignum_from_bytes(rs, 20);
    Bignum s = bignum_from_bytes(rs + 20, 20);
    int ok = 0;
    // DSS requires both values to lie between 0 and q, and an s of 0 would have no inverse.
    if (between0(r, k->q) && between0(s, k->q)) {
        Bignum w = modinv(s, k->q);
        if (w) {
            uint8_t hash[20];
            SHA_Simple(data, size_t(datalen > 0 ? datalen : 0), hash);
            // The SHA-1 hash has 160 bits, the same size as q, so it is used whole.
            Bignum h = bignum_from_bytes(hash, 20);
            // With w the inverse of s, v = (g^(h*w) * y^(r*w) mod p) mod q, and the signature
            // holds when v equals r. The exponents are reduced mod q, the products mod p.
            Bignum u1 = modmul(h, w, k->q);
            Bignum u2 = modmul(r, w, k->q);
            Bignum gu1 = modpow(k->g, u1, k->p);
            Bignum yu2 = modpow(k->y, u2, k->p);
            Bignum gy = modmul(gu1, yu2, k->p);
            // The product is below p, so it still has to be reduced mod q before it can be
            // compared with r.
            Bignum v = newbn(k->q[0]);
            bigmod(gy, k->q, v, nullptr);
            ok = bignum_cmp(v, r) == 0;
            for (Bignum b : {h, u1, u2, gu1, yu2, gy, v})
                freebn(b);
            freebn(w);
        }
    }
    freebn(r);
    freebn(s);
    return ok;
}

// Produces no signature: the length is set to 0 and the result is null, whatever key or data is
// passed.
uint8_t* dss_sign(void*, const uint8_t*, int, int* siglen)
{
    if (siglen)
        *siglen = 0;
    return nullptr;
}
