// SSH-1 key files: ours read by a Python reader of our own and its files
// read by ours (tests/fixtures/ssh/ssh1keyfile.py, pycryptodome's DES), the
// passphrase and master-passphrase paths, what the file looks like on disk,
// and damaged files, which are refused whole.
#include "config/passwords.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "config/strings.h"
#include "ssh/bignum.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshpubk.h"
#include "ssh/sshrsa.h"
#include "support/peers.h"
#include "bntest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string tool()
{
    return "/usr/bin/python3 " + testpeers::sourcedir() + "/tests/fixtures/ssh/ssh1keyfile.py";
}

std::string filebytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writebytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct KeyFiles : ::testing::Test {
    testpeers::TempDir dir;
    RsaKey key{};

    void SetUp() override
    {
        // The menus, as start-up builds them: the master passphrase asks them whether it is barred.
        if (!menu[28] && openresfilepath(applicationresourcepath(), fsRdPerm) != -1)
            setupmenu();
        ASSERT_EQ(system("/usr/bin/python3 -c 'import Cryptodome' 2>/dev/null || "
                         "/usr/bin/python3 -c 'import Crypto' 2>/dev/null"),
                  0)
            << "python3-pycryptodome is missing";
    }
    void TearDown() override
    {
        freersakey(&key);
        if (mpw5) {
            disposehandle(mpw5);
            mpw5 = nullptr;
        }
        usempw5 = 0;
        querynewpassword_script = nullptr;
    }
    std::string path(const char* leaf) { return dir.path + "/" + leaf; }
    static void generate(RsaKey* k, const char* comment)
    {
        ASSERT_EQ(rsa_generate(
                      k, 512, [](void*, int, int) { return 0; }, nullptr),
                  1);
        k->comment = comment ? dupstr(comment) : nullptr;
    }
    // Cut anywhere after the first line: refused as damaged, never read past the end.
    void everycutisrefused(const std::string& bytes)
    {
        for (size_t cut = std::strlen(rsa_signature); cut < bytes.size(); cut++) {
            std::string p = path("cut");
            writebytes(p, bytes.substr(0, cut));
            RsaKey k{};
            EXPECT_EQ(loadrsakey(p.c_str(), &k, "pw"), 1) << cut;
            freersakey(&k);
        }
    }
    static void setmasterkey()
    {
        const uint8_t k[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
        if (mpw5)
            disposehandle(mpw5);
        mpw5 = newhandlefrom(k, 16);
        charshift(mpw5);
        usempw5 = 1;
    }
};

TEST_F(KeyFiles, OursAreReadByAnIndependentReader)
{
    generate(&key, "made here");
    std::string p = path("ours");
    ASSERT_EQ(saversakey(p.c_str(), &key, "pass phrase"), 3);
    int rc = 0;
    std::string out = runcommand(tool() + " read " + p + " 'pass phrase'", &rc);
    char* n = bignum_decimal(key.modulus);
    EXPECT_EQ(out, "OK " + std::to_string(ssh1_bignum_bitcount(key.modulus)) + " 37 " + n + " made here\n");
    safefree(n);
    EXPECT_EQ(runcommand(tool() + " read " + p + " 'other phrase'", &rc), "WRONG-PASSPHRASE\n");
    // The private part is whole blocks; the file is the user's alone.
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(filebytes(p).substr(0, 34), std::string("SSH PRIVATE KEY FILE FORMAT 1.1\n\0\3", 34));
}

TEST_F(KeyFiles, AnIndependentWritersFilesAreReadByOurs)
{
    std::string p = path("theirs");
    int rc = 0;
    std::string numbers = runcommand(tool() + " write " + p + " secret 'their comment' 7", &rc);
    ASSERT_EQ(rc, 0);
    std::istringstream in(numbers);
    std::string n, e, d, pp, q, iqmp;
    in >> n >> e >> d >> pp >> q >> iqmp;
    char* comment = nullptr;
    EXPECT_EQ(rsakey_encrypted(p.c_str(), &comment), 1);
    ASSERT_TRUE(comment);
    EXPECT_STREQ(comment, "their comment");
    safefree(comment);
    EXPECT_EQ(loadrsakey(p.c_str(), &key, "not it"), -1);
    EXPECT_EQ(key.modulus, nullptr) << "nothing of the key is taken on a wrong passphrase";
    EXPECT_EQ(loadrsakey(p.c_str(), &key, ""), -1) << "an empty passphrase deciphers nothing";
    ASSERT_EQ(loadrsakey(p.c_str(), &key, "secret"), 0);
    EXPECT_EQ(hexbn(key.modulus), n);
    EXPECT_EQ(hexbn(key.exponent), e);
    EXPECT_EQ(hexbn(key.private_exponent), d);
    EXPECT_EQ(hexbn(key.p), pp);
    EXPECT_EQ(hexbn(key.q), q);
    EXPECT_EQ(hexbn(key.iqmp), iqmp);
    EXPECT_STREQ(key.comment, "their comment");
    EXPECT_EQ(key.bits, 768);
    // What we save of it reads back the same.
    std::string again = path("again");
    ASSERT_EQ(saversakey(again.c_str(), &key, "x"), 3);
    RsaKey back{};
    ASSERT_EQ(loadrsakey(again.c_str(), &back, "x"), 0);
    EXPECT_EQ(hexbn(back.private_exponent), d);
    freersakey(&back);
}

TEST_F(KeyFiles, TheMasterPassphraseProtectsAKeySavedWithoutOne)
{
    generate(&key, nullptr);
    std::string p = path("mastered");
    // No master passphrase to be had: nothing is written.
    querynewpassword_script = [](const char*, char*) -> int32_t { return -1; };
    EXPECT_EQ(saversakey(p.c_str(), &key, nullptr), -1);
    EXPECT_FALSE(std::ifstream(p).good());
    setmasterkey();
    ASSERT_EQ(saversakey(p.c_str(), &key, nullptr), 3);
    EXPECT_EQ(rsakey_encrypted(p.c_str(), nullptr), 1);
    RsaKey back{};
    ASSERT_EQ(loadrsakey(p.c_str(), &back, nullptr), 0);
    EXPECT_EQ(bignum_cmp(back.private_exponent, key.private_exponent), 0);
    freersakey(&back);
}

TEST_F(KeyFiles, ThePublicFile)
{
    generate(&key, "pub comment");
    std::string p = path("id");
    ASSERT_EQ(saversapublickey(p.c_str(), &key), 1);
    char* e = bignum_decimal(key.exponent);
    char* n = bignum_decimal(key.modulus);
    EXPECT_EQ(filebytes(p + ".pub"),
              std::to_string(ssh1_bignum_bitcount(key.modulus)) + " " + e + " " + n + " pub comment\n");
    safefree(e);
    safefree(n);
}

TEST_F(KeyFiles, DamagedFilesAreRefusedWhole)
{
    generate(&key, "c");
    std::string good = path("good");
    ASSERT_EQ(saversakey(good.c_str(), &key, "pw"), 3);
    std::string bytes = filebytes(good);
    size_t afterfirst = 32;
    struct Case {
        const char* what;
        std::string file;
    };
    std::vector<Case> cases = {
        {"first line ends in CR LF", "SSH PRIVATE KEY FILE FORMAT 1.1\r\n" + bytes.substr(afterfirst)},
        {"another first line", "SSH PRIVATE KEY FILE FORMAT 2.0\n" + bytes.substr(afterfirst)},
        {"nothing after the first line", bytes.substr(0, afterfirst)},
        {"cipher byte 2", bytes.substr(0, 33) + "\2" + bytes.substr(34)},
        {"reserved bytes set", bytes.substr(0, 35) + "\1" + bytes.substr(36)},
        {"16384 bytes after the first line", bytes + std::string(16384 - (bytes.size() - afterfirst), '\0')},
        {"a modulus longer than the file", bytes.substr(0, 42) + "\xff\xff" + bytes.substr(44)},
        {"a comment longer than the file", ""},
        {"no file at all", ""},
    };
    // The comment's length field follows n and e.
    size_t nlen = size_t(ssh1_bignum_length(key.modulus)), elen = size_t(ssh1_bignum_length(key.exponent));
    std::string longcomment = bytes;
    longcomment.replace(42 + nlen + elen, 4, "\x00\x01\x00\x00", 4);
    cases[7].file = longcomment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = path("damaged");
        std::remove(p.c_str());
        if (std::string(c.what) != "no file at all")
            writebytes(p, c.file);
        RsaKey k{};
        EXPECT_EQ(loadrsakey(p.c_str(), &k, "pw"), 1);
        EXPECT_EQ(k.modulus, nullptr);
        freersakey(&k);
    }
    everycutisrefused(bytes);
    // One flipped bit of the private part: the check bytes or the numbers' fit refuse it.
    for (size_t at = bytes.size() - 8; at < bytes.size(); at++) {
        std::string p = path("flipped");
        std::string f = bytes;
        f[at] ^= 0x10;
        writebytes(p, f);
        RsaKey k{};
        EXPECT_NE(loadrsakey(p.c_str(), &k, "pw"), 0) << at;
        freersakey(&k);
    }
}

// A file whose last enciphered byte is zero: cut by that byte it deciphers
// the same once filled out to whole blocks, and so shows a loader that fills
// a short private part out instead of refusing it.
TEST_F(KeyFiles, AFileCutByAZeroByteIsRefused)
{
    std::string bytes = filebytes(testpeers::sourcedir() + "/tests/fixtures/ssh/ssh1-zero-last-byte.key");
    ASSERT_TRUE(!bytes.empty() && bytes.back() == 0);
    std::string p = path("whole");
    writebytes(p, bytes);
    ASSERT_EQ(loadrsakey(p.c_str(), &key, "pw"), 0);
    everycutisrefused(bytes);
}

TEST_F(KeyFiles, SavingReplacesAFileAndMakesItPrivate)
{
    generate(&key, "c");
    std::string p = path("replaced");
    writebytes(p, "old contents");
    chmod(p.c_str(), 0644);
    ASSERT_EQ(saversakey(p.c_str(), &key, "pw"), 3);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    RsaKey back{};
    EXPECT_EQ(loadrsakey(p.c_str(), &back, "pw"), 0);
    freersakey(&back);
    // A name that would leave the Security folder is refused.
    EXPECT_EQ(saversakey("../escape", &key, "pw"), -1);
}

} // namespace
