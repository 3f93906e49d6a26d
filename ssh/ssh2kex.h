// The pieces of the SSH-2 key exchange that stand on their own: the exchange
// hash's encodings and the derivation of the session keys.
#pragma once
#include "ssh/bignum.h"
#include "crypto/sha1.h"

#include <cstddef>
#include <cstdint>

// Adds an SSH string (u32 length, bytes) or an mpint to a hash.
void ssh2_hashstring(SHA_State* h, const void* data, size_t len);
void ssh2_hashmp(SHA_State* h, ConstBignum b);
// H over K_S, e, f and K, continuing a hash that holds V_C, V_S, I_C and I_S.
void ssh2_exchangehash(const SHA_State* start, const uint8_t* ks, size_t kslen, ConstBignum e, ConstBignum f,
                       ConstBignum k, uint8_t out[20]);
// 40 bytes of key material for one letter ('A' to 'F').
void ssh2_mkkey(ConstBignum k, const uint8_t h[20], const uint8_t sessid[20], char letter, uint8_t out[40]);
