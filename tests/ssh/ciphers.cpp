// DES, triple DES and Blowfish: published vectors, OpenSSL as a second opinion,
// the stored-secret form against the openssl command, and the SSH cipher table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "keystatescope.h"
#include "opensslref.h"
#include "crypto/blowfish.h"
#include "crypto/des.h"
#include "ssh/sshciphers.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshkeys.h"
#include "support/peers.h"
#include "support/hex.h"

namespace {

// Joins four bytes into a word with the first byte highest: 13 34 57 79 gives 0x13345779. The
// casts to uint32_t come before the shifts because a byte would otherwise be promoted to int,
// where a shift by 24 can reach the sign bit. The caller must have four readable bytes at p.
uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Keeps the low eight bits of one generator draw per byte. The generator is passed by reference,
// so successive calls continue one sequence; with the tests' fixed seeds, adding or reordering
// calls changes the data that later calls get.
std::vector<unsigned char> randombytes(std::mt19937& rng, size_t n)
{
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = (unsigned char)rng();
    return v;
}

struct BlockCase {
    const char* key;
    const char* plain;
    // The DES test compares this as text with tohex's output, so it must be lowercase; the
    // Blowfish test decodes it to bytes first.
    const char* cipher;
};

// FIPS 46-3 worked example, SP 800-17 variable-plaintext and variable-key rows, and others.
const BlockCase descases[] = {
    {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {"0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
    {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
    {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
    {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
    {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
    {"4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
};

// Blowfish: its designer's published ECB vectors.
const BlockCase blowfishcases[] = {
    {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
    {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
    {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
};

} // namespace

TEST(Des, KnownAnswers)
{
    for (const auto& c : descases) {
        auto k = unhex(c.key), p = unhex(c.plain);
        DesContext ctx;
        des_key_setup(be32(k.data()), be32(k.data() + 4), &ctx);
        uint32_t lr[2] = {be32(p.data()), be32(p.data() + 4)};
        des_encipher(lr, &ctx);
        unsigned char out[8];
        for (int i = 0; i < 4; i++) {
            // Undoes be32: for i = 0 the shift is 24, which puts the top byte first, and for i = 3
            // it is 0.
            out[i] = (unsigned char)(lr[0] >> (24 - 8 * i));
            out[4 + i] = (unsigned char)(lr[1] >> (24 - 8 * i));
        }
        EXPECT_EQ(tohex(out, 8), c.cipher) << c.key;
        // lr still holds the ciphertext from the call above, so deciphering in place must bring
        // back the two plaintext words.
        des_decipher(lr, &ctx);
        EXPECT_EQ(lr[0], be32(p.data()));
        EXPECT_EQ(lr[1], be32(p.data() + 4));
    }
}

TEST(Des, TripleDesKnownAnswer)
{
    // NIST SP 800-67's example, three independent keys, block by block.
    auto key = unhex("0123456789abcdef23456789abcdef01456789abcdef0123");
    // The spelling "qufck" belongs to the published text. Correcting it would change the first
    // block, "The qufc", and the expected ciphertext would no longer match.
    auto text = bytesof("The qufck brown fox jump");
    for (size_t i = 0; i < 24; i += 8) {
        // The contexts are keyed anew for each 8-byte block so that the chain starts again from
        // zero. CBC on one block from a zero chain is the bare block cipher, which is what the
        // vector describes; a single call over all 24 bytes would mix each ciphertext block into
        // the next.
        DesContext ctx[3];
        for (int k = 0; k < 3; k++)
            des_key_setup(be32(&key[8 * k]), be32(&key[8 * k + 4]), &ctx[k]);
        des3_cbc_encrypt(&text[i], 8, ctx);
    }
    EXPECT_EQ(tohex(text), "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
}

TEST(Des, CbcAgreesWithOpenSsl)
{
    std::mt19937 rng(46);
    // Whole blocks in every case, as CBC without padding needs: 1, 5, 8, 31 and 128 of them.
    for (size_t len : {8, 40, 64, 248, 1024}) {
        auto key = randombytes(rng, 24), iv = randombytes(rng, 8), data = randombytes(rng, len);
        DesContext ctx[3];
        for (int k = 0; k < 3; k++)
            des_key_setup(be32(&key[8 * k]), be32(&key[8 * k + 4]), &ctx[k]);
        // Triple DES chains once around the three key steps, so the IV goes into the first context
        // alone. Encryption uses eiv and decryption uses div, so each direction has to be given
        // its own start.
        ctx[0].eiv0 = be32(&iv[0]);
        ctx[0].eiv1 = be32(&iv[4]);
        auto ours = data;
        des3_cbc_encrypt(ours.data(), len, ctx);
        EXPECT_EQ(tohex(ours), tohex(opensslref_cbc("DES-EDE3-CBC", key, iv, data, true))) << len;
        ctx[0].div0 = be32(&iv[0]);
        ctx[0].div1 = be32(&iv[4]);
        // Keeps a copy of the ciphertext, since the next call decrypts ours in place and the split
        // run further down needs the same input.
        auto cipher = ours;
        des3_cbc_decrypt(ours.data(), len, ctx);
        EXPECT_EQ(ours, data);
        // As a packet is read: its first block, then the rest, the chain carried between.
        ctx[0].div0 = be32(&iv[0]);
        // The whole-buffer decryption has moved the chain on to the last ciphertext block, so both
        // halves of the IV are set again before the split run.
        ctx[0].div1 = be32(&iv[4]);
        des3_cbc_decrypt(cipher.data(), 8, ctx);
        // When len is 8 this call gets length 0 and must do nothing.
        des3_cbc_decrypt(cipher.data() + 8, len - 8, ctx);
        EXPECT_EQ(cipher, data) << len;

        std::vector<unsigned char> k1(key.begin(), key.begin() + 8);
        DesContext one;
        des_key_setup(be32(&k1[0]), be32(&k1[4]), &one);
        one.eiv0 = be32(&iv[0]);
        one.eiv1 = be32(&iv[4]);
        ours = data;
        des_cbc_encrypt(ours.data(), len, &one);
        EXPECT_EQ(tohex(ours), tohex(opensslref_cbc("DES-CBC", k1, iv, data, true))) << len;
        // Single DES deciphers runs of blocks too: whole, and as a packet is read.
        auto plain = opensslref_cbc("DES-CBC", k1, iv, data, false);
        // The first round deciphers everything in one call and follows it with an empty one; the
        // second cuts after one block. The size_t cast gives both list elements one type, without
        // which the loop's list would not compile.
        for (size_t first : {len, size_t(8)}) {
            one.div0 = be32(&iv[0]);
            one.div1 = be32(&iv[4]);
            // The random data stands in as ciphertext here. Any whole number of blocks can be
            // deciphered, so no encryption is needed first, and OpenSSL's result for the same
            // bytes is the reference.
            ours = data;
            des_cbc_decrypt(ours.data(), first, &one);
            des_cbc_decrypt(ours.data() + first, len - first, &one);
            EXPECT_EQ(tohex(ours), tohex(plain)) << len << " first " << first;
        }
    }
}

namespace {

// One openssl enc pass over a file, no padding, zero IV.
std::vector<unsigned char> opensslpass(const testpeers::TempDir& dir, const std::vector<unsigned char>& in,
                                       const std::vector<unsigned char>& key, bool decrypt)
{
    std::string inpath = dir.path + "/in", outpath = dir.path + "/out";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before openssl opens it.
    std::ofstream(inpath, std::ios::binary).write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size()));
    // With -nopad the output is as long as the input, which lets one pass feed the next, but the
    // input must be whole blocks. Single DES sits in OpenSSL's legacy provider, and naming a
    // provider explicitly stops the default one from loading by itself, so both are named.
    std::string cmd = "openssl enc -des-cbc " + std::string(decrypt ? "-d " : "") + "-K " + tohex(key) +
        " -iv 0000000000000000 -nopad -provider legacy -provider default -in " + inpath + " -out " + outpath + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(outpath, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(Des, StoredSecretFormIsThreeChainedCbcPasses)
{
    REQUIRE_PEER("openssl", "openssl");
    testpeers::TempDir dir;
    std::mt19937 rng(112);
    auto key = randombytes(rng, 16), secret = randombytes(rng, 248);
    std::vector<unsigned char> k1(key.begin(), key.begin() + 8), k2(key.begin() + 8, key.end());

    // Encrypt under the first half, decrypt under the second, encrypt under the first again. Every
    // pass covers the whole buffer and starts from a zero IV, unlike DES-EDE3-CBC, which applies
    // all three keys to a block before chaining to the next.
    auto expect = opensslpass(dir, secret, k1, false);
    expect = opensslpass(dir, expect, k2, true);
    expect = opensslpass(dir, expect, k1, false);

    auto ours = secret;
    des3_encrypt_pubkey(key.data(), ours.data(), ours.size());
    EXPECT_EQ(tohex(ours), tohex(expect));
    des3_decrypt_pubkey(key.data(), ours.data(), ours.size());
    EXPECT_EQ(ours, secret);
}

TEST(Des, StoredSecretEdgeCases)
{
    std::mt19937 rng(7);
    auto key = randombytes(rng, 16), secret = randombytes(rng, 64);

    // Changing the first byte changes every block, since each pass chains over the whole buffer.
    auto a = secret, b = secret;
    b[0] ^= 1;
    des3_encrypt_pubkey(key.data(), a.data(), a.size());
    des3_encrypt_pubkey(key.data(), b.data(), b.size());
    for (size_t i = 0; i < 64; i += 8)
        EXPECT_NE(std::memcmp(&a[i], &b[i], 8), 0) << "block " << i / 8;

    // Equal halves: exactly single-DES CBC under that half.
    std::vector<unsigned char> same(key.begin(), key.begin() + 8);
    // With equal halves the middle decryption undoes the first encryption exactly, so the third
    // pass alone is left.
    same.insert(same.end(), key.begin(), key.begin() + 8);
    auto c = secret, d = secret;
    des3_encrypt_pubkey(same.data(), c.data(), c.size());
    DesContext one;
    des_key_setup(be32(&same[0]), be32(&same[4]), &one);
    // No IV is set here: the chain is as des_key_setup leaves it, and the match with c depends on
    // that being zero.
    des_cbc_encrypt(d.data(), d.size(), &one);
    EXPECT_EQ(c, d);

    // Swapped halves give a different result.
    std::vector<unsigned char> swapped(key.begin() + 8, key.end());
    swapped.insert(swapped.end(), key.begin(), key.begin() + 8);
    auto e = secret;
    des3_encrypt_pubkey(swapped.data(), e.data(), e.size());
    // a still holds the same secret encrypted under the halves in their original order.
    EXPECT_NE(e, a);

    // Length 0 changes nothing.
    unsigned char untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    des3_encrypt_pubkey(key.data(), untouched, 0);
    EXPECT_EQ(tohex(untouched, 8), "0102030405060708");
}

TEST(Blowfish, KnownAnswers)
{
    for (const auto& c : blowfishcases) {
        auto k = unhex(c.key), p = unhex(c.plain), x = unhex(c.cipher);
        BlowfishContext ctx;
        blowfish_setkey(&ctx, k.data(), k.size());
        uint32_t out[2];
        blowfish_encrypt(be32(p.data()), be32(p.data() + 4), out, &ctx);
        EXPECT_EQ(out[0], be32(x.data())) << c.key;
        EXPECT_EQ(out[1], be32(x.data() + 4)) << c.key;
        blowfish_decrypt(out[0], out[1], out, &ctx);
        EXPECT_EQ(out[0], be32(p.data()));
        EXPECT_EQ(out[1], be32(p.data() + 4));
    }
}

TEST(Blowfish, CbcKnownAnswerAndOpenSsl)
{
    // The designer's CBC example: 16-byte key, the text with its NUL padding.
    auto key = unhex("0123456789abcdeff0e1d2c3b4a59687"), iv = unhex("fedcba9876543210");
    std::vector<unsigned char> text = bytesof("7654321 Now is the time for ");
    // The text is 28 characters, so four zero bytes bring it to 32, or four whole blocks.
    text.resize(32, 0);
    BlowfishContext ctx;
    blowfish_setkey(&ctx, key.data(), key.size());
    ctx.iv0 = be32(iv.data());
    ctx.iv1 = be32(iv.data() + 4);
    auto ours = text;
    blowfish_cbc_encrypt(ours.data(), ours.size(), &ctx, false);
    EXPECT_EQ(tohex(ours), "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc");
    // Running the reference on the published vector as well shows that opensslref_cbc is called
    // with the right cipher and conventions, which the random-data tests rely on.
    EXPECT_EQ(tohex(ours), tohex(opensslref_cbc("BF-CBC", key, iv, text, true)));
}

namespace {

std::vector<std::string> logged;
void capturelog(const char* text)
{
    // The text is copied into a std::string, so the entry stays valid whatever the caller does
    // with its buffer afterwards.
    logged.push_back(text);
}

struct CipherCase {
    const SshCipherEntry* cipher;
    bool ssh2;
    size_t keylen;
    // The first message expected after keying. For the SSH-2 entries it names client->server
    // because keyboth sets that direction first.
    const char* log;
};

const CipherCase ciphercases[] = {
    {&ssh_blowfish_ssh1, false, 32, "Using Blowfish encryption"},
    {&ssh_des, false, 8, "Using single-DES encryption"},
    {&ssh_3des, false, 24, "Using 3DES client->server encryption"},
    {&ssh_blowfish_ssh2, true, 16, "Initializing Blowfish client->server encryption"},
    {&ssh_3des_ssh2, true, 24, "Using 3DES client->server encryption"},
};

// Keys both directions alike, so that what we encrypt, we can decrypt.
void keyboth(const CipherCase& c, const std::vector<unsigned char>& key, const std::vector<unsigned char>& iv)
{
    // SSH-2 has a key and an IV for each direction. SSH-1 has one session key for both and no IV,
    // so iv goes unused in that branch.
    if (c.ssh2) {
        c.cipher->cskey(key.data());
        c.cipher->sckey(key.data());
        c.cipher->csiv(iv.data());
        c.cipher->sciv(iv.data());
    } else {
        c.cipher->sesskey(key.data());
    }
}

} // namespace

TEST(SshCiphers, ChainsCarryOverCallsAndRoundTrip)
{
    std::mt19937 rng(114);
    SshKeyState state{};
    SshKeyState* saved = sshkeys;
    sshkeys = &state;
    ssh_loghook = capturelog;
    for (const auto& c : ciphercases) {
        SCOPED_TRACE(c.cipher->name);
        EXPECT_EQ(c.cipher->blocksize, 8u);
        auto key = randombytes(rng, c.keylen), iv = randombytes(rng, 8), data = randombytes(rng, 96);
        // Drops the messages of the previous cipher, so that logged[0] below belongs to this one.
        logged.clear();
        keyboth(c, key, iv);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged[0], c.log);

        auto once = data;
        c.cipher->encipher(once.data(), once.size());
        EXPECT_NE(once, data);

        // Keying again puts the chains back at their start; without it the split run would
        // continue from the end of the first and could not match it.
        keyboth(c, key, iv);
        auto twice = data;
        c.cipher->encipher(twice.data(), 40);
        c.cipher->encipher(twice.data() + 40, 0); // an empty call leaves the chain alone
        c.cipher->encipher(twice.data() + 40, 56);
        EXPECT_EQ(once, twice);

        // Cut at 16, where encryption was cut at 40, so the result can't depend on both sides
        // using the same call sizes. The decrypting chain is still at the start that keyboth gave
        // it, since enciphering does not move it.
        c.cipher->decipher(twice.data(), 16);
        c.cipher->decipher(twice.data() + 16, 80);
        EXPECT_EQ(twice, data);
    }
    ssh_loghook = nullptr;
    sshkeys = saved;
}

TEST(SshCiphers, WireFormsMatchReferences)
{
    std::mt19937 rng(2);
    SshKeyState state{};
    SshKeyState* saved = sshkeys;
    sshkeys = &state;
    auto data = randombytes(rng, 64);

    // SSH-1 triple DES with three equal keys is single-DES CBC (each pass has its own zero chain).
    auto k = randombytes(rng, 8);
    std::vector<unsigned char> k3 = k;
    k3.insert(k3.end(), k.begin(), k.end());
    k3.insert(k3.end(), k.begin(), k.end());
    // With one key three times over, the second pass (a decryption) cancels the first, and the
    // third is plain single-DES CBC.
    ssh_3des.sesskey(k3.data());
    auto triple = data;
    ssh_3des.encipher(triple.data(), triple.size());
    ssh_des.sesskey(k.data());
    auto single = data;
    ssh_des.encipher(single.data(), single.size());
    EXPECT_EQ(triple, single);

    // SSH-2 forms are the standard CBC ciphers.
    auto key24 = randombytes(rng, 24), iv = randombytes(rng, 8);
    // Enciphering uses the client->server half, so the other direction is left unkeyed in this
    // test.
    ssh_3des_ssh2.cskey(key24.data());
    ssh_3des_ssh2.csiv(iv.data());
    auto out = data;
    ssh_3des_ssh2.encipher(out.data(), out.size());
    EXPECT_EQ(tohex(out), tohex(opensslref_cbc("DES-EDE3-CBC", key24, iv, data, true)));

    auto key16 = randombytes(rng, 16);
    ssh_blowfish_ssh2.cskey(key16.data());
    ssh_blowfish_ssh2.csiv(iv.data());
    out = data;
    ssh_blowfish_ssh2.encipher(out.data(), out.size());
    EXPECT_EQ(tohex(out), tohex(opensslref_cbc("BF-CBC", key16, iv, data, true)));

    // SSH-1 Blowfish reads each word little-endian: bytes 01..08 are the words
    // 0x04030201 and 0x08070605.
    auto key32 = randombytes(rng, 32);
    ssh_blowfish_ssh1.sesskey(key32.data());
    unsigned char blk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ssh_blowfish_ssh1.encipher(blk, 8);
    BlowfishContext ref;
    blowfish_setkey(&ref, key32.data(), 32);
    uint32_t w[2];
    // One block from a zero chain involves no chaining, so the bare block cipher on the two words
    // gives the expected result.
    blowfish_encrypt(0x04030201, 0x08070605, w, &ref);
    unsigned char expect[8];
    for (int i = 0; i < 4; i++) {
        // Writes the lowest byte first, the reverse of the order in the DES known-answer test:
        // 0x04030201 becomes 01 02 03 04.
        expect[i] = (unsigned char)(w[0] >> (8 * i));
        expect[4 + i] = (unsigned char)(w[1] >> (8 * i));
    }
    EXPECT_EQ(tohex(blk, 8), tohex(expect, 8));
    // state is a local of this test, so the global pointer must go back before it is destroyed.
    sshkeys = saved;
}

namespace {

// Reverses the bytes within each 4-byte word, 01 02 03 04 becoming 04 03 02 01. Applying it twice
// gives back the input, and one to three leftover bytes stay as they are. The vector is taken by
// value, so the caller's copy is unchanged.
std::vector<unsigned char> swapwords(std::vector<unsigned char> v)
{
    for (size_t i = 0; i + 4 <= v.size(); i += 4) {
        std::swap(v[i], v[i + 3]);
        std::swap(v[i + 1], v[i + 2]);
    }
    return v;
}

} // namespace

// The SSH-1 forms over many blocks with distinct keys, where the SSH-2 forms differ:
// triple DES is three chained DES-CBC passes (each from a zero chain), and Blowfish is
// standard CBC from a zero chain on byte-swapped words; each both in one call and in two.
TEST(SshCiphers, Ssh1FormsOverManyBlocksMatchReferences)
{
    std::mt19937 rng(1995);
    KeyStateScope scope;
    auto data = randombytes(rng, 64);
    const std::vector<unsigned char> zeroiv(8, 0);

    auto key24 = randombytes(rng, 24);
    std::vector<unsigned char> k1(key24.begin(), key24.begin() + 8), k2(key24.begin() + 8, key24.begin() + 16),
        k3(key24.begin() + 16, key24.end());
    // The three reference passes run encrypt, decrypt, encrypt, each taking the whole output of
    // the one before and starting again from the zero IV.
    auto expect = opensslref_cbc("DES-CBC", k1, zeroiv, data, true);
    expect = opensslref_cbc("DES-CBC", k2, zeroiv, expect, false);
    expect = opensslref_cbc("DES-CBC", k3, zeroiv, expect, true);
    ASSERT_EQ(expect.size(), data.size());
    ssh_3des.sesskey(key24.data());
    auto out = data;
    // Cut after three of the eight blocks. Each of the three passes has a chain of its own, and
    // all of them must survive from one call to the next for the result to match.
    ssh_3des.encipher(out.data(), 24);
    ssh_3des.encipher(out.data() + 24, 40);
    EXPECT_EQ(tohex(out), tohex(expect));
    // Deciphering is cut at 40, not 24, so its chains are carried over at a different block from
    // the one used when enciphering.
    ssh_3des.decipher(out.data(), 40);
    ssh_3des.decipher(out.data() + 40, 24);
    EXPECT_EQ(out, data);

    auto key32 = randombytes(rng, 32);
    // Swapping on the way in and out turns the standard big-endian cipher into the little-endian
    // form. This holds across blocks too, because XOR works byte by byte and so gives the same
    // result before or after a swap.
    expect = swapwords(opensslref_cbc("BF-CBC", key32, zeroiv, swapwords(data), true));
    ASSERT_EQ(expect.size(), data.size());
    ssh_blowfish_ssh1.sesskey(key32.data());
    out = data;
    ssh_blowfish_ssh1.encipher(out.data(), 16);
    ssh_blowfish_ssh1.encipher(out.data() + 16, 48);
    EXPECT_EQ(tohex(out), tohex(expect));
    // The cut moves from 16 to 48 for the way back, again so that the two directions carry their
    // chains at different blocks.
    ssh_blowfish_ssh1.decipher(out.data(), 48);
    ssh_blowfish_ssh1.decipher(out.data() + 48, 16);
    EXPECT_EQ(out, data);
}
