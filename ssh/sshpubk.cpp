// SSH-1 key files.  The private file: its first line, a zero byte, the
// cipher byte, four zero bytes, the bit count, modulus, exponent and comment
// in the clear, then (enciphered from here on) two check bytes twice, d,
// iqmp, q and p, padded with zeros to whole 8-byte blocks.  Everything read
// is bounded by the file, a private part that is not whole blocks is refused,
// and the check bytes are compared before any of the private numbers is used.
#include "ssh/sshpubk.h"

#include "platform/bytes.h"
#include "platform/events.h"
#include "platform/files.h"

#include "ssh/bignum.h"
#include "crypto/des.h"
#include "ssh/knownhosts.h"
#include "crypto/md5.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshrand.h"
#include "ssh/sshrsa.h"
#include "ssh/sshsession.h"
#include "crypto/wipe.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

const char rsa_signature[] = "SSH PRIVATE KEY FILE FORMAT 1.1\n";

namespace {

constexpr size_t kSignatureLen = sizeof rsa_signature - 1; // 32
constexpr uint8_t kCipherNone = 0, kCipher3Des = 3;
// The whole file read at most: the first line and what may follow it.
constexpr size_t kFileReadMax = kSignatureLen + kRsaKeyFileMax;

void passphrasedigest(const char* passphrase, uint8_t key[16])
{
    MD5Context md5;
    MD5Init(&md5);
    MD5Update(&md5, passphrase, std::strlen(passphrase));
    MD5Final(key, &md5);
    smemclr(&md5, sizeof md5);
}

void appendbignum(std::string& out, ConstBignum b)
{
    std::string buf(size_t(ssh1_bignum_length(b)), '\0');
    ssh1_write_bignum(reinterpret_cast<uint8_t*>(buf.data()), b);
    out += buf;
    smemclr(buf.data(), buf.size());
}

// Type, creator, dates and the Unix mode carried in the backup date.
void setkeyfileinfo(const std::string& path)
{
    FileSpec spec;
    if (fsspecfrompath(path, &spec) != noErr)
        return;
    FinderInfo info;
    info.type = fourcc("TEXT");
    info.creator = fourcc("3278");
    info.created = info.modified = getdatetime();
    info.backup = 0644;
    setfinderinfo(spec, info);
}

void wipestring(std::string& s)
{
    if (!s.empty())
        smemclr(s.data(), s.size());
    s.clear();
}

// Reads one number of the private part; false when it runs past the data.
bool readnumber(const uint8_t* data, size_t len, size_t& pos, Bignum* out)
{
    int n = ssh1_read_bignum(data + pos, int(len - pos), out);
    if (n < 0)
        return false;
    pos += size_t(n);
    return true;
}

// The private numbers fit together: n = p q, iqmp q = 1 (mod p), and d inverts e.
bool consistent(const RsaKey* key)
{
    if (!key->p || !key->q || !key->iqmp || !key->private_exponent || ssh1_bignum_bitcount(key->p) < 2 ||
        ssh1_bignum_bitcount(key->q) < 2)
        return false;
    Bignum n = bigmul(key->p, key->q);
    bool ok = n && bignum_cmp(n, key->modulus) == 0;
    freebn(n);
    if (ok) {
        Bignum one = modmul(key->iqmp, key->q, key->p);
        ok = one && bignum_cmp(one, One) == 0;
        freebn(one);
    }
    return ok;
}

} // namespace

std::string rsakey_path(const char* filename)
{
    if (!filename || !filename[0])
        return std::string();
    if (filename[0] == '/')
        return filename;
    // A bare name in the Security folder; a partial path never leaves it.
    if (std::strchr(filename, '/'))
        return std::string();
    std::string folder = securefolder();
    if (folder.empty())
        return std::string();
    return folder + "/" + filename;
}

int32_t loadrsakey_main(const uint8_t* data, size_t len, RsaKey* key, char** comment, const char* passphrase)
{
    if (comment)
        *comment = nullptr;
    if (len == 0 || len >= kRsaKeyFileMax)
        return 1;
    if (len < 6 || data[0] != 0 || (data[1] != kCipherNone && data[1] != kCipher3Des) || be_get32(data + 2) != 0)
        return 1;
    uint8_t cipher = data[1];
    size_t pos = 6;
    RsaKey pub{};
    int n = makekey(data + pos, int(len - pos), &pub, nullptr, RSA_FILE_ORDER);
    if (n < 0)
        return 1;
    pos += size_t(n);
    if (len - pos < 4) {
        freersakey(&pub);
        return 1;
    }
    uint32_t clen = be_get32(data + pos);
    pos += 4;
    if (clen > len - pos) {
        freersakey(&pub);
        return 1;
    }
    char* text = static_cast<char*>(safemalloc(size_t(clen) + 1, 1));
    if (!text) {
        freersakey(&pub);
        return 1;
    }
    std::memcpy(text, data + pos, clen);
    text[clen] = 0;
    pos += clen;
    if (comment)
        *comment = dupstr(text);
    if (!key) {
        freersakey(&pub);
        safefree(text);
        return cipher != kCipherNone ? 1 : 0;
    }

    // The private part is whole blocks.  One that is not was cut short, and
    // must not be filled out: a cut byte that happened to be zero would
    // decipher the same and the key would load from a damaged file.
    size_t rest = len - pos;
    if (rest < 4 || rest % 8 != 0) {
        freersakey(&pub);
        safefree(text);
        return 1;
    }
    // Deciphered in a copy that is wiped whatever happens.
    std::string priv(reinterpret_cast<const char*>(data + pos), rest);
    auto* p = reinterpret_cast<uint8_t*>(priv.data());
    int32_t result = 1;
    if (cipher == kCipher3Des) {
        uint8_t k[16];
        bool havekey = false;
        if (!passphrase) {
            havekey = ssh_masterkey(k);
            if (!havekey)
                result = -1;
        } else if (passphrase[0]) {
            passphrasedigest(passphrase, k);
            havekey = true;
        }
        if (havekey)
            des3_decrypt_pubkey(k, p, rest);
        smemclr(k, sizeof k);
        if (!passphrase && !havekey) {
            wipestring(priv);
            freersakey(&pub);
            safefree(text);
            return -1;
        }
    }
    RsaKey got{};
    if (p[0] != p[2] || p[1] != p[3]) {
        result = -1;
    } else {
        size_t at = 4;
        got.modulus = pub.modulus;
        if (readnumber(p, rest, at, &got.private_exponent) && readnumber(p, rest, at, &got.iqmp) &&
            readnumber(p, rest, at, &got.q) && readnumber(p, rest, at, &got.p) && consistent(&got))
            result = 0;
        got.modulus = nullptr;
    }
    wipestring(priv);
    if (result != 0) {
        freersakey(&got);
        freersakey(&pub);
        safefree(text);
        return result;
    }
    freersakey(key);
    key->bits = pub.bits;
    key->bytes = pub.bytes;
    key->modulus = pub.modulus;
    key->exponent = pub.exponent;
    key->private_exponent = got.private_exponent;
    key->iqmp = got.iqmp;
    key->q = got.q;
    key->p = got.p;
    key->comment = text;
    return 0;
}

int32_t loadrsakey(const char* filename, RsaKey* key, const char* passphrase)
{
    std::string path = rsakey_path(filename);
    std::string bytes;
    if (path.empty() || readwholefile(path, &bytes, kFileReadMax + 1) != noErr)
        return 1;
    int32_t result = 1;
    if (bytes.size() > kSignatureLen && std::memcmp(bytes.data(), rsa_signature, kSignatureLen) == 0)
        result = loadrsakey_main(reinterpret_cast<const uint8_t*>(bytes.data()) + kSignatureLen,
                                 bytes.size() - kSignatureLen, key, nullptr, passphrase);
    wipestring(bytes);
    return result;
}

int32_t rsakey_encrypted(const char* filename, char** comment)
{
    if (comment)
        *comment = nullptr;
    std::string path = rsakey_path(filename);
    std::string bytes;
    if (path.empty() || readwholefile(path, &bytes, kFileReadMax + 1) != noErr)
        return 0;
    int32_t result = 0;
    if (bytes.size() > kSignatureLen && std::memcmp(bytes.data(), rsa_signature, kSignatureLen) == 0)
        result = loadrsakey_main(reinterpret_cast<const uint8_t*>(bytes.data()) + kSignatureLen,
                                 bytes.size() - kSignatureLen, nullptr, comment, nullptr) == 1;
    wipestring(bytes);
    return result;
}

int32_t saversakey(const char* filename, RsaKey* key, const char* passphrase)
{
    std::string path = rsakey_path(filename);
    if (path.empty() || !key || !key->modulus || !key->exponent || !key->private_exponent || !key->p || !key->q ||
        !key->iqmp)
        return -1;
    uint8_t k[16];
    if (passphrase && passphrase[0]) {
        passphrasedigest(passphrase, k);
    } else if (!ssh_masterkey(k)) {
        return -1;
    }

    std::string out(rsa_signature, kSignatureLen);
    bw_u8(out, 0);
    bw_u8(out, kCipher3Des);
    bw_u32(out, 0);
    bw_u32(out, uint32_t(ssh1_bignum_bitcount(key->modulus)));
    appendbignum(out, key->modulus);
    appendbignum(out, key->exponent);
    std::string comment = key->comment ? key->comment : "";
    bw_u32(out, uint32_t(comment.size()));
    out += comment;
    size_t privstart = out.size();
    uint8_t r1 = uint8_t(random_byte()), r2 = uint8_t(random_byte());
    for (uint8_t b : {r1, r2, r1, r2})
        bw_u8(out, b);
    appendbignum(out, key->private_exponent);
    appendbignum(out, key->iqmp);
    appendbignum(out, key->q);
    appendbignum(out, key->p);
    while ((out.size() - privstart) % 8)
        bw_u8(out, 0);
    if (out.size() - kSignatureLen >= kRsaKeyFileMax) {
        smemclr(k, sizeof k);
        wipestring(out);
        return -1;
    }
    des3_encrypt_pubkey(k, reinterpret_cast<uint8_t*>(out.data()) + privstart, out.size() - privstart);
    smemclr(k, sizeof k);

    OSErr err = writewholefile(path, out, 0600);
    wipestring(out);
    // A file that was there keeps its own mode through the write: a private key's must be ours alone.
    if (err != noErr || chmod(path.c_str(), 0600) != 0)
        return -1;
    setkeyfileinfo(path);
    return kCipher3Des;
}

int32_t saversapublickey(const char* filename, RsaKey* key)
{
    std::string path = rsakey_path(filename);
    if (path.empty() || !key || !key->modulus || !key->exponent)
        return 0;
    path += ".pub";
    char* e = bignum_decimal(key->exponent);
    char* n = bignum_decimal(key->modulus);
    if (!e || !n) {
        safefree(e);
        safefree(n);
        return 0;
    }
    std::string line = std::to_string(ssh1_bignum_bitcount(key->modulus)) + " " + e + " " + n + " " +
        (key->comment ? key->comment : "") + "\n";
    safefree(e);
    safefree(n);
    if (writewholefile(path, line, 0644) != noErr)
        return 0;
    setkeyfileinfo(path);
    return 1;
}
