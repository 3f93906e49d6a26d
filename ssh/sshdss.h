// SSH-2 host keys: the "ssh-dss" algorithm and the SSH-2 integer reader.
#pragma once
#include <cstdint>

#include "ssh/bignum.h"

struct SshHostKeyEntry {
    void* (*newkey)(const uint8_t* blob, int len);
    void (*freekey)(void* key);
    char* (*fmtkey)(void* key);      // released with safefree
    char* (*fingerprint)(void* key); // released with safefree
    int (*verifysig)(void* key, const uint8_t* sig, int siglen, const uint8_t* data, int datalen);
    uint8_t* (*sign)(void* key, const uint8_t* data, int datalen, int* siglen);
    const char* name;
};

struct DssKey {
    Bignum p, q, g, y;
};

extern const SshHostKeyEntry ssh_dss;
extern const SshHostKeyEntry* const hostkey_algs[1];

// Reads one SSH-2 mpint at *data, advancing *data and *datalen; null when
// it is negative or runs past the bytes left.
Bignum getmp(const uint8_t** data, int* datalen);

void* dss_newkey(const uint8_t* blob, int len);
void dss_freekey(void* key);
char* dss_fmtkey(void* key);
char* dss_fingerprint(void* key);
int dss_verifysig(void* key, const uint8_t* sig, int siglen, const uint8_t* data, int datalen);
uint8_t* dss_sign(void* key, const uint8_t* data, int datalen, int* siglen);
