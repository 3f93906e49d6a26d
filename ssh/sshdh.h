// Diffie-Hellman key exchange in the second Oakley group (diffie-hellman-group1-sha1).
#pragma once
#include "ssh/bignum.h"

struct SshKexEntry {
    const char* name;
};
extern const SshKexEntry ssh_diffiehellman;
extern const SshKexEntry* const kex_algs[1];

// The group: P (1024-bit prime), G = 2, Q = (P - 1) / 2, Qmask = 2^1023 - 1.
ConstBignum dh_prime();
ConstBignum dh_generator();
ConstBignum dh_order();

// Draws a new secret 1 < x < Q into *x (the session's slot; an old value is
// released) and returns e = G^x mod P.
Bignum dh_create_e(Bignum* x);
// K = f^x mod P, or null when f is not in 1 < f < P - 1.
Bignum dh_find_K(ConstBignum x, ConstBignum f);
