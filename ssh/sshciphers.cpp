/*
 * Binds the Blowfish and DES primitives to the function tables through which the packet code sets
 * keys and enciphers. All functions work on the contexts in sshkeys: the cs ones serve client to
 * server and the sc ones server to client, except that single DES uses one context for both. A key
 * setter must run before any data is processed, and SSH-2 also sets an IV for each direction. Each
 * call continues the chain its predecessor left, so data must be passed in stream order.
 */
#include "ssh/sshciphers.h"

#include "platform/bytes.h"

#include "ssh/sshhelpers.h"
#include "ssh/sshkeys.h"

namespace {

// Takes 24 bytes of key: bytes 0 to 7 go to the first context, 8 to 15 to the second and 16 to 23
// to the third, each read as two big-endian words.
void des3_setkeys(DesContext* ctx, const unsigned char* key)
{
    for (int i = 0; i < 3; i++)
        des_key_setup(be_get32(key + 8 * i), be_get32(key + 8 * i + 4), &ctx[i]);
}

// Blowfish.
void blowfish_sesskey(const unsigned char* key)
{
    blowfish_setkey(&sshkeys->bf_cs, key, 32);
    // SSH-1 has one session key for both directions. Copying the context saves a second key setup,
    // and from then on the two chains advance separately.
    sshkeys->bf_sc = sshkeys->bf_cs;
    ssh_logevent("Using Blowfish encryption");
}
void blowfish_cskey(const unsigned char* key)
{
    // SSH-2 uses 16 bytes here, against 32 in the SSH-1 setter, and leaves the other direction
    // alone, since each has its own key.
    blowfish_setkey(&sshkeys->bf_cs, key, 16);
    ssh_logevent("Initializing Blowfish client->server encryption");
}
void blowfish_sckey(const unsigned char* key)
{
    blowfish_setkey(&sshkeys->bf_sc, key, 16);
    ssh_logevent("Initializing Blowfish server->client encryption");
}
// Loads the 8-byte IV as two big-endian words into the sending chain; blowfish_sciv does the same
// for the receiving one.
void blowfish_csiv(const unsigned char* iv)
{
    sshkeys->bf_cs.iv0 = be_get32(iv);
    sshkeys->bf_cs.iv1 = be_get32(iv + 4);
}
void blowfish_sciv(const unsigned char* iv)
{
    sshkeys->bf_sc.iv0 = be_get32(iv);
    sshkeys->bf_sc.iv1 = be_get32(iv + 4);
}
// The last argument is true for both SSH-1 functions and false for both SSH-2 ones; it is the only
// difference between the two pairs.
void blowfish_ssh1_encrypt_blk(unsigned char* blk, std::size_t len)
{
    blowfish_cbc_encrypt(blk, len, &sshkeys->bf_cs, true);
}
void blowfish_ssh1_decrypt_blk(unsigned char* blk, std::size_t len)
{
    blowfish_cbc_decrypt(blk, len, &sshkeys->bf_sc, true);
}
void blowfish_ssh2_encrypt_blk(unsigned char* blk, std::size_t len)
{
    blowfish_cbc_encrypt(blk, len, &sshkeys->bf_cs, false);
}
void blowfish_ssh2_decrypt_blk(unsigned char* blk, std::size_t len)
{
    blowfish_cbc_decrypt(blk, len, &sshkeys->bf_sc, false);
}

// Single DES (SSH-1): one key, separate encryption and decryption chains.
void des_sesskey(const unsigned char* key)
{
    des_key_setup(be_get32(key), be_get32(key + 4), &sshkeys->des_cs[0]);
    ssh_logevent("Using single-DES encryption");
}
void des_encrypt_blk(unsigned char* blk, std::size_t len)
{
    des_cbc_encrypt(blk, len, &sshkeys->des_cs[0]);
}
void des_decrypt_blk(unsigned char* blk, std::size_t len)
{
    // Decryption reads des_cs as well, because des_sesskey sets up no other context.
    des_cbc_decrypt(blk, len, &sshkeys->des_cs[0]);
}

// Triple DES.
void des3_cskey(const unsigned char* key)
{
    des3_setkeys(sshkeys->des_cs, key);
    ssh_logevent("Using 3DES client->server encryption");
}
void des3_sckey(const unsigned char* key)
{
    des3_setkeys(sshkeys->des_sc, key);
    ssh_logevent("Using 3DES server->client encryption");
}
// The same 24 bytes go into both sets of contexts, so that sending and receiving do not disturb
// each other's chains.
void des3_sesskey(const unsigned char* key)
{
    des3_cskey(key);
    des3_sckey(key);
}
void des3_csiv(const unsigned char* iv)
{
    // Only the first context gets the IV, since SSH-2 runs a single chain around all three DES
    // steps. Sending fills the encryption IV and receiving the decryption IV.
    sshkeys->des_cs[0].eiv0 = be_get32(iv);
    sshkeys->des_cs[0].eiv1 = be_get32(iv + 4);
}
void des3_sciv(const unsigned char* iv)
{
    sshkeys->des_sc[0].div0 = be_get32(iv);
    sshkeys->des_sc[0].div1 = be_get32(iv + 4);
}
// SSH-1: three full CBC passes, each with its own chain.
void des3_encrypt_blk(unsigned char* blk, std::size_t len)
{
    // The order is encrypt, decrypt, encrypt with keys 1, 2 and 3. Each pass covers the whole
    // buffer before the next begins, which gives a different result from the SSH-2 form.
    DesContext* c = sshkeys->des_cs;
    des_cbc_encrypt(blk, len, &c[0]);
    des_cbc_decrypt(blk, len, &c[1]);
    des_cbc_encrypt(blk, len, &c[2]);
}
void des3_decrypt_blk(unsigned char* blk, std::size_t len)
{
    DesContext* c = sshkeys->des_sc;
    // Undoes the three passes last one first, so key 3 comes before key 2 and key 1.
    des_cbc_decrypt(blk, len, &c[2]);
    des_cbc_encrypt(blk, len, &c[1]);
    des_cbc_decrypt(blk, len, &c[0]);
}
// SSH-2: one chain around the triple transform.
void des3_ssh2_encrypt_blk(unsigned char* blk, std::size_t len)
{
    des3_cbc_encrypt(blk, len, sshkeys->des_cs);
}
void des3_ssh2_decrypt_blk(unsigned char* blk, std::size_t len)
{
    des3_cbc_decrypt(blk, len, sshkeys->des_sc);
}

} // namespace

const SshCipherEntry ssh_blowfish_ssh1 = {blowfish_sesskey,
                                          blowfish_csiv,
                                          blowfish_cskey,
                                          blowfish_sciv,
                                          blowfish_sckey,
                                          blowfish_ssh1_encrypt_blk,
                                          blowfish_ssh1_decrypt_blk,
                                          "blowfish-cbc",
                                          8};
// The four null entries are the SSH-2 IV and key setters; this cipher can only be keyed through
// sesskey.
const SshCipherEntry ssh_des = {des_sesskey,     nullptr,         nullptr,   nullptr, nullptr,
                                des_encrypt_blk, des_decrypt_blk, "des-cbc", 8};
const SshCipherEntry ssh_3des = {des3_sesskey,     nullptr,          nullptr,    nullptr, nullptr,
                                 des3_encrypt_blk, des3_decrypt_blk, "3des-cbc", 8};
const SshCipherEntry ssh_blowfish_ssh2 = {blowfish_sesskey,
                                          blowfish_csiv,
                                          blowfish_cskey,
                                          blowfish_sciv,
                                          blowfish_sckey,
                                          blowfish_ssh2_encrypt_blk,
                                          blowfish_ssh2_decrypt_blk,
                                          "blowfish-cbc",
                                          8};
// Has no sesskey, so it must be keyed through the separate setters for each direction.
const SshCipherEntry ssh_3des_ssh2 = {
    nullptr, des3_csiv, des3_cskey, des3_sciv, des3_sckey, des3_ssh2_encrypt_blk, des3_ssh2_decrypt_blk, "3des-cbc", 8};

const SshCipherEntry* const ciphers[2] = {&ssh_blowfish_ssh2, &ssh_3des_ssh2};
