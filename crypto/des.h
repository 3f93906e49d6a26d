// DES (FIPS 46-3) with combined S-box/permutation tables, its CBC chains, and the
// two-key triple DES that enciphers stored secrets under an MD5 digest.
#pragma once
#include <cstddef>
#include <cstdint>

struct DesContext {
    uint32_t ka[16], kb[16]; // round subkeys, laid out for the round function's two lookups
    uint32_t eiv0, eiv1;     // encryption chaining value
    uint32_t div0, div1;     // decryption chaining value
};

// Key from its two big-endian halves; both chaining values become zero.
void des_key_setup(uint32_t key_msw, uint32_t key_lsw, DesContext* ctx);
// One block as two words (left, right), in place.
void des_encipher(uint32_t* lr, const DesContext* ctx);
void des_decipher(uint32_t* lr, const DesContext* ctx);

// CBC over whole 8-byte blocks (big-endian words), continuing the context's chains.
void des_cbc_encrypt(unsigned char* blk, std::size_t len, DesContext* ctx);
void des_cbc_decrypt(unsigned char* blk, std::size_t len, DesContext* ctx);
// One chain around the triple transform: E3(D2(E1(x))) and its inverse; the chain
// is the first context's eiv (encrypting) or its div (decrypting).
void des3_cbc_encrypt(unsigned char* blk, std::size_t len, DesContext* ctx3);
void des3_cbc_decrypt(unsigned char* blk, std::size_t len, DesContext* ctx3);

// Stored secrets: 16-byte key K1|K2, three chained passes with K3 = K1; len a multiple of 8.
void des3_encrypt_pubkey(const unsigned char* key, unsigned char* blk, std::size_t len);
void des3_decrypt_pubkey(const unsigned char* key, unsigned char* blk, std::size_t len);
