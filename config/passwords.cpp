// The master passphrase: the key in memory, its verifier in the settings
// file, unlocking, changing the passphrase with the re-enciphering of the
// stored passwords, and the slots themselves.
#include "config/passwords.h"

#include "config/above.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/menustate.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "platform/resources.h"
#include "crypto/des.h"
#include "crypto/md5.h"
#include "crypto/wipe.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

Handle mpw5 = nullptr;
uint16_t usempw5 = 0;
uint16_t quorlocked = 0;
char shieldpassword[32] = {};
const char newphraseprompt[] = "Enter your Master Passphrase for security.  It should be longer than 8 "
                               "characters, and should be as random as possible";

static const char kAskPrompt[] = "Enter master passphrase";
static const char kUnlockPrompt[] = "Enter master passphrase to unlock Quorvel";

namespace {

// A buffer for secrets, wiped when it goes.
template <size_t N>
struct Wiped {
    uint8_t b[N] = {};
    ~Wiped() { smemclr(b, N); }
    char* secrettext() { return reinterpret_cast<char*>(b); }
};

uint8_t rotright(uint8_t c)
{
    return uint8_t((c >> 1) | (c << 7));
}
uint8_t rotleft(uint8_t c)
{
    return uint8_t((c << 1) | (c >> 7));
}

bool havekey()
{
    return mpw5 && usempw5 && gethandlesize(mpw5) >= 16;
}

// The plain key, the same as charbackshift, copy, charshift, without ever
// leaving the handle in the clear.
bool copykey(uint8_t out[16])
{
    if (!havekey())
        return false;
    const uint8_t* p = hptr(mpw5);
    for (int i = 0; i < 16; i++)
        out[i] = rotleft(p[i]);
    return true;
}

void storekey(const uint8_t key[16])
{
    uint8_t* p = hptr(mpw5);
    for (int i = 0; i < 16; i++)
        p[i] = rotright(key[i]);
}

void passphrasekey(const char* text, uint8_t out[16])
{
    MD5Context ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, text, strnlen(text, 255));
    MD5Final(out, &ctx);
    smemclr(&ctx, sizeof ctx);
}

// Whether a typed passphrase gives the key in memory.
bool matcheskey(const char* text)
{
    Wiped<16> key, typed;
    if (!copykey(key.b))
        return false;
    passphrasekey(text, typed.b);
    return CRYPTO_memcmp(key.b, typed.b, 16) == 0;
}

void wrongpassphrase()
{
    configerror(configmessage(428, "The master passphrase is not the one chosen; nothing was changed"));
}

// A passphrase of nothing would protect nothing.
void emptypassphrase()
{
    configerror("A master passphrase cannot be empty; nothing was changed");
}

// ---- the verifier ----

struct Verifier {
    uint32_t iterations = 0;
    uint8_t salt[16] = {};
    uint8_t hash[32] = {};
};

bool derive(const char* text, const uint8_t* salt, uint32_t iterations, uint8_t out[32])
{
    return PKCS5_PBKDF2_HMAC(text, int(strnlen(text, 255)), salt, 16, int(iterations), EVP_sha256(), 32, out) == 1;
}

// Opens the settings file for a moment; `opened` says whether it was closed before.
bool usesettings(bool* opened)
{
    *opened = setresfid == kResClosed;
    return opensettings() == 0;
}

void donesettings(bool opened, int16_t cur)
{
    if (opened)
        closesettings();
    if (cur != kResClosed)
        useresfile(cur);
}

// 1 with a verifier read, 0 when the settings file keeps none (or one that does not parse).
int readverifier(Verifier* v)
{
    int16_t cur = curresfile();
    bool opened;
    if (!usesettings(&opened))
        return 0;
    int found = 0;
    if (Handle h = get1resource(kVerifierType, 0)) {
        ByteReader r = br_make(hptr(h), gethandlesize(h));
        uint16_t version = br_u16(r);
        br_u16(r);
        v->iterations = br_u32(r);
        br_bytes(r, v->salt, sizeof v->salt);
        br_bytes(r, v->hash, sizeof v->hash);
        // A count outside these bounds would make the check hang or mean nothing.
        found = br_ok(r) && version == 1 && v->iterations >= 1000 && v->iterations <= 10000000;
        releaseresource(h);
    }
    donesettings(opened, cur);
    return found;
}

int32_t writeverifier(const char* text)
{
    Verifier v;
    v.iterations = kVerifierIterations;
    if (RAND_bytes(v.salt, sizeof v.salt) != 1 || !derive(text, v.salt, v.iterations, v.hash))
        return -1;
    std::string rec;
    bw_u16(rec, 1);
    bw_u16(rec, 0);
    bw_u32(rec, v.iterations);
    bw_bytes(rec, v.salt, sizeof v.salt);
    bw_bytes(rec, v.hash, sizeof v.hash);
    smemclr(v.hash, sizeof v.hash);
    int16_t cur = curresfile();
    bool opened;
    if (!usesettings(&opened))
        return -1;
    useresfile(setresfid);
    Handle h = newhandlefrom(rec.data(), rec.size());
    OSErr err = h ? updateresource(h, kVerifierType, 0, "") : OSErr(memFullErr);
    disposehandle(h);
    donesettings(opened, cur);
    return err == noErr ? 0 : -1;
}

// 1 the passphrase is the chosen one, 0 it is not, -1 there is no verifier yet.
int checkverifier(const char* text)
{
    Verifier v;
    if (!readverifier(&v))
        return -1;
    Wiped<32> got;
    if (!derive(text, v.salt, v.iterations, got.b))
        return 0;
    return CRYPTO_memcmp(got.b, v.hash, 32) == 0 ? 1 : 0;
}

// ---- slots ----

// A deciphered buffer holds a password: a NUL within its 248 bytes and no
// control byte before it (the password dialogs cannot type one), so a slot
// enciphered under another key is almost always told apart.
bool plainvalid(const uint8_t* text)
{
    for (size_t i = 0; i < 248; i++) {
        if (text[i] == 0)
            return true;
        if (text[i] < 0x20 || text[i] == 0x7F)
            return false;
    }
    return false;
}

// Deciphers bytes 8-255 of an enciphered slot under `oldkey` and enciphers them
// under `newkey`; false, with the slot unchanged, when they are not a password.
bool reencipher(uint8_t* slot, const uint8_t* oldkey, const uint8_t* newkey)
{
    if (slot[0] != kPasswordEnciphered)
        return false;
    Wiped<248> plain;
    std::memcpy(plain.b, slot + 8, 248);
    des3_decrypt_pubkey(oldkey, plain.b, 248);
    if (!plainvalid(plain.b))
        return false;
    des3_encrypt_pubkey(newkey, plain.b, 248);
    std::memcpy(slot + 8, plain.b, 248);
    return true;
}

bool samedocument(const SessionRecord* s, int16_t vol, int32_t dir, const uint8_t* name)
{
    return !s->unsaved && s->docvref == vol && s->docdirid == dir &&
        std::memcmp(s->settings.docname, name, size_t(name[0]) + 1) == 0;
}

// The session files of a folder: plain files of type '3278', in name order.
std::vector<FileSpec> sessionfiles(int16_t vol, int32_t dir)
{
    std::vector<FileSpec> out;
    std::string path = pathforfolderid(vol, dir);
    DIR* d = path.empty() ? nullptr : opendir(path.c_str());
    if (!d)
        return out;
    std::vector<std::string> leaves;
    while (struct dirent* e = readdir(d)) {
        std::string leaf = e->d_name;
        if (leaf.empty() || leaf[0] == '.')
            continue; // dot files and sidecars
        struct stat st;
        if (lstat((path + "/" + leaf).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            leaves.push_back(leaf);
    }
    closedir(d);
    std::sort(leaves.begin(), leaves.end());
    for (const std::string& leaf : leaves) {
        FileSpec spec;
        FinderInfo fi;
        if (fsspecfrompath(path + "/" + leaf, &spec) == noErr && getfinderinfo(spec, &fi) == noErr &&
            fi.type == kQuorCreator)
            out.push_back(spec);
    }
    return out;
}

// Re-enciphers the stored passwords of one document.
void reencipherdocument(const FileSpec& spec, const uint8_t* oldkey, const uint8_t* newkey)
{
    // A session that keeps this document open read-only gives it up meanwhile.
    std::vector<SessionRecord*> holders;
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        uint16_t& ref = s->docresfile[0];
        if (ref != kClosedResFile && int16_t(ref) != appresfid && int16_t(ref) != setresfid &&
            samedocument(s, spec.vref, spec.parid, spec.name)) {
            closeresfile(int16_t(ref));
            ref = kClosedResFile;
            holders.push_back(s);
        }
    }
    int16_t ref = myopenresfile(spec.vref, spec.parid, spec.name, fsWrPerm, 0);
    if (ref == kResClosed) {
        char name[64], text[128];
        ptocstr(spec.name, name, sizeof name);
        std::snprintf(text, sizeof text, "Can't open resource file: %s", name);
        configerror(text);
    } else {
        useresfile(ref);
        for (int16_t id : {int16_t(136), int16_t(141)}) {
            Handle r = get1resource(fourcc("str "), id);
            if (!r)
                continue;
            Wiped<256> slot;
            size_t len = gethandlesize(r);
            bool whole = len >= 256 && hptr(r)[0] == kPasswordEnciphered;
            if (whole)
                std::memcpy(slot.b, hptr(r), 256);
            releaseresource(r);
            if (!whole || !reencipher(slot.b, oldkey, newkey))
                continue;
            useresfile(ref);
            if (savestrres(slot.b, id, 0) != 0)
                configerror(configmessage(427, "Could not store a password again under the new passphrase"));
        }
        closeresfile(ref);
    }
    for (SessionRecord* s : holders)
        closeconfig(s, 0); // opens it read-only again
}

} // namespace

static int32_t rotatehandle(Handle h, uint8_t (*rotate)(uint8_t))
{
    uint8_t* p = h ? hptr(h) : nullptr;
    for (size_t i = 0; p && i < gethandlesize(h); i++)
        p[i] = rotate(p[i]);
    return 0;
}

int32_t charshift(Handle h)
{
    return rotatehandle(h, rotright);
}

int32_t charbackshift(Handle h)
{
    return rotatehandle(h, rotleft);
}

Handle querympw5()
{
    if (itemisdisabled(4, 1))
        return nullptr;
    if (mpw5 && usempw5)
        return mpw5;
    if (!mpw5) {
        mpw5 = newhandle(16);
        if (!mpw5)
            return nullptr;
    } else if (gethandlesize(mpw5) < 16 && sethandlesize(mpw5, 16) != noErr) {
        return nullptr;
    }
    Wiped<256> entry;
    bool fresh = !mpw5set;
    int32_t rc = fresh ? conf_dialogs.newpasswordasked(newphraseprompt, entry.secrettext())
                       : conf_dialogs.textasked(kAskPrompt, entry.secrettext(), nullptr, 1);
    entry.b[255] = 0;
    if (rc != 0) {
        usempw5 = 0;
        return nullptr;
    }
    if (fresh && !entry.secrettext()[0]) {
        usempw5 = 0;
        emptypassphrase();
        return nullptr;
    }
    int verified = fresh ? -1 : checkverifier(entry.secrettext());
    if (verified == 0) {
        usempw5 = 0;
        wrongpassphrase();
        return nullptr;
    }
    Wiped<16> key;
    passphrasekey(entry.secrettext(), key.b);
    storekey(key.b);
    usempw5 = 1;
    mpw5set = 1;
    // A settings file from before the verifier takes this passphrase as its own.
    if (verified < 0)
        writeverifier(entry.secrettext());
    saveglobalconfig();
    return mpw5;
}

int32_t checkmpw5()
{
    if (!querympw5())
        return 1;
    Wiped<256> entry;
    if (conf_dialogs.textasked(kUnlockPrompt, entry.secrettext(), nullptr, 1) != 0)
        return 1;
    entry.b[255] = 0;
    if (matcheskey(entry.secrettext())) {
        quorlocked = 0;
        conf_actions.lockchanged(0);
        return 0;
    }
    // A wrong passphrase leaves the lock as it was: the shield stays when the lock raised one.
    if (quorlocked && mpw5global)
        conf_actions.lockchanged(1);
    return 1;
}

int32_t updatepasswords()
{
    if (itemisdisabled(4, 1))
        return 0;
    // The current passphrase first: a wrong one changes nothing, on disk or in memory.
    if (havekey()) {
        Wiped<256> entry;
        if (conf_dialogs.textasked(kAskPrompt, entry.secrettext(), nullptr, 1) != 0)
            return 0;
        entry.b[255] = 0;
        if (!matcheskey(entry.secrettext())) {
            wrongpassphrase();
            return 0;
        }
    } else if (!querympw5()) {
        return 0;
    }
    Wiped<16> oldkey, newkey;
    if (!copykey(oldkey.b))
        return 0;
    Wiped<256> fresh;
    if (conf_dialogs.newpasswordasked(newphraseprompt, fresh.secrettext()) != 0)
        return 0;
    fresh.b[255] = 0;
    if (!fresh.secrettext()[0]) {
        emptypassphrase();
        return 0;
    }
    passphrasekey(fresh.secrettext(), newkey.b);

    int16_t cur = curresfile();
    if (sessiondir)
        for (const FileSpec& spec : sessionfiles(sessionvol, sessiondir))
            reencipherdocument(spec, oldkey.b, newkey.b);
    // Open sessions keep their own passwords, which may not be saved yet.
    for (int i = 0; i < conncount; i++) {
        reencipher(conns[i]->settings.autologinpassword, oldkey.b, newkey.b);
        reencipher(conns[i]->settings.macropassword, oldkey.b, newkey.b);
    }
    if (cur != kResClosed)
        useresfile(cur);
    storekey(newkey.b);
    if (writeverifier(fresh.secrettext()) != 0)
        configerror(configmessage(100, "Could not save the settings"));
    return 0;
}

int32_t setpasswordslot(uint8_t* slot, const char* text)
{
    size_t n = strnlen(text, kMaxStoredPassword + 1);
    if (n > kMaxStoredPassword)
        return -1;
    Wiped<16> key;
    if (!querympw5() || !copykey(key.b)) {
        std::memset(slot, 0, 256);
        slot[0] = uint8_t(n);
        std::memcpy(slot + 8, text, n);
        return 0;
    }
    if (RAND_bytes(slot, 256) != 1)
        return -1;
    if (n == 0) {
        slot[0] = 0;
        slot[8] = 0;
        return 0;
    }
    slot[0] = kPasswordEnciphered;
    slot[7] = kPasswordTripleDes;
    std::memcpy(slot + 8, text, n);
    slot[8 + n] = 0;
    des3_encrypt_pubkey(key.b, slot + 8, 248);
    return 0;
}

int32_t getpasswordslot(const uint8_t* slot, char* out, size_t cap)
{
    if (cap < 248)
        return -1;
    out[0] = 0;
    if (slot[0] == 0)
        return 0;
    if (slot[0] != kPasswordEnciphered) {
        size_t n = std::min<size_t>(slot[0], kMaxStoredPassword);
        std::memcpy(out, slot + 8, n);
        out[n] = 0;
        return 1;
    }
    Wiped<16> key;
    if (!querympw5() || !copykey(key.b))
        return -1;
    std::memcpy(out, slot + 8, 248);
    des3_decrypt_pubkey(key.b, reinterpret_cast<uint8_t*>(out), 248);
    if (!plainvalid(reinterpret_cast<uint8_t*>(out))) {
        smemclr(out, 248);
        return -1;
    }
    return out[0] ? 1 : 0;
}
