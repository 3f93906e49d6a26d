// RSA for SSH-1: keys, PKCS#1 type-2 encryption, fingerprints, key generation.
#pragma once
#include <cstdint>

#include "ssh/bignum.h"

struct RsaKey {
    int32_t bits;  // the size as its source announced it
    int32_t bytes; // (modulus bit count + 7) / 8
    Bignum modulus;
    Bignum exponent;
    Bignum private_exponent; // private keys only
    Bignum p;                // the larger prime
    Bignum q;                // the smaller prime
    Bignum iqmp;             // q^-1 mod p
    char* comment;           // zero-terminated, or null
};

// Orders of makekey: the SSH-1 public-key message, and key files.
enum { RSA_SSH1_ORDER = 0, RSA_FILE_ORDER = 1 };

// Reads a public key from at most `len` bytes; the bytes consumed, or -1 when
// they do not hold it.  A null key only measures; keystr, when given, gets the
// address of the modulus's first value byte.
int makekey(const uint8_t* data, int len, RsaKey* key, const uint8_t** keystr, int order);
// Reads the private exponent; the bytes consumed, or -1.
int makeprivate(const uint8_t* data, int len, RsaKey* key);
// PKCS#1 type 2 in place; the buffer holds key->bytes bytes, the data at its
// start.  1, or 0 when the key is too short for the data.
int rsaencrypt(uint8_t* data, int length, RsaKey* key);
Bignum rsadecrypt(ConstBignum input, RsaKey* key);
void rsa_fingerprint(char* str, int len, RsaKey* key);
void freersakey(RsaKey* key);

// progress(param, phase, value): a negative phase announces one; a non-zero
// answer cancels at the points that allow it.
using ProgressFn = int (*)(void* param, int phase, int value);

int rsa_generate(RsaKey* key, int bits, ProgressFn pfn, void* pfnparam);
Bignum primegen(int bits, int modulus, int residue, int phase, ProgressFn pfn, void* pfnparam);

// The odd primes below 65536 (6541 of them).
constexpr int NPRIMES = 6541;
extern const uint16_t* const primes;
