// Multiple-precision non-negative integers for the SSH public-key code.
//
// A Bignum is a heap array of 16-bit words: word 0 holds the number of value
// words that follow, then the value, least significant word first.  Leading
// zero words are allowed; a missing word reads as 0.  Inputs are never kept.
#pragma once
#include <cstddef>
#include <cstdint>

using BignumInt = uint16_t;
using Bignum = BignumInt*;
using ConstBignum = const BignumInt*;

extern const BignumInt bnOne[2];
extern const BignumInt bnZero[2];
extern ConstBignum const One;
extern ConstBignum const Zero;

Bignum newbn(int length);
Bignum copybn(ConstBignum b);
void freebn(Bignum b);
Bignum bignum_from_short(uint16_t n);

int bignum_cmp(ConstBignum a, ConstBignum b);
int bignum_bit(ConstBignum b, int i);
void bignum_set_bit(Bignum b, int i, int v);
int bignum_byte(ConstBignum b, int i);

// SSH-1 wire form: 16-bit big-endian bit count, then the value's bytes.
int ssh1_bignum_bitcount(ConstBignum b);
int ssh1_bignum_length(ConstBignum b);
int ssh1_write_bignum(uint8_t* buffer, ConstBignum b);
// Reads from at most `len` bytes; the form's size, or -1 when they do not hold it.
// When result is given it receives a new Bignum of (bits + 15) / 16 words.
int ssh1_read_bignum(const uint8_t* buffer, int len, Bignum* result);

void decbn(Bignum b);
Bignum bignum_add_long(ConstBignum b, uint32_t n);
uint16_t bignum_mod_short(ConstBignum b, uint16_t m);
Bignum bignum_rshift(ConstBignum b, int shift);

Bignum bigmul(ConstBignum a, ConstBignum b);
Bignum bigmuladd(ConstBignum a, ConstBignum b, ConstBignum addend);
// r receives a mod m in its own length; q (zeroed by the caller, may be null)
// has the quotient added in.  A zero modulus leaves r zero and q untouched.
void bigmod(ConstBignum a, ConstBignum m, Bignum r, Bignum q);
// A zero modulus gives 0 rather than dividing by it.
Bignum modmul(ConstBignum a, ConstBignum b, ConstBignum m);
Bignum modpow(ConstBignum base, ConstBignum exp, ConstBignum m);
// x with n * x = 1 (mod m), or null when there is none (n, m not coprime, m <= 1).
Bignum modinv(ConstBignum n, ConstBignum m);

// Zero-terminated decimal text; the caller releases it with safefree.
char* bignum_decimal(ConstBignum b);

// Builds a Bignum from big-endian bytes (trimmed to at least one word).
Bignum bignum_from_bytes(const uint8_t* data, int len);
// Writes the n lowest bytes of b, most significant first.
void bignum_to_bytes(ConstBignum b, uint8_t* out, int n);
