/*
 * Carries out the ENCRYPT subnegotiations and decides when each direction changes between clear
 * and enciphered. SUPPORT picks the type and feed of our output and IS those of our input, while
 * REPLY, the key ids and the session key move the output towards ready. encrypt_start_output is
 * tried after such steps and sends START only once type, key, IV and key id are settled. Both
 * directions may point to the same feed record, so feeds are released through dropfeed. Flags in
 * the parameter record tell the caller when bytes are to be enciphered or deciphered.
 */
#include "telnet/encrypt.h"

#include "core/session.h"
#include "net/socket.h"
#include "platform/bytes.h"
#include "crypto/wipe.h"
#include "telnet/authmodules.h"
#include "telnet/desfeed.h"

#include <cstring>
#include <new>

namespace {

// The subcommand byte after the option. The feed code writes 0, 2 and 7 as plain numbers, so these
// values must stay in step with it.
enum : uint8_t {
    kEncIs = 0,
    kEncSupport = 1,
    kEncReply = 2,
    kEncStart = 3,
    kEncEnd = 4,
    kEncRequestStart = 5,
    kEncRequestEnd = 6,
    kEncEncKeyid = 7,
    kEncDecKeyid = 8,
};

EncryptState* stateof(AuthModuleParams* p)
{
    return p ? static_cast<EncryptState*>(p->encstate) : nullptr;
}

uint32_t outputmask()
{
    // The mask lists excluded types, bit 0 standing for type 1. Without settings, 0xFFFFFFFC
    // leaves only bits 0 and 1 clear, so the two single-DES types pass and the triple-DES types
    // are excluded.
    return emdp ? emdp->settings.encryptoutmask : 0xFFFFFFFCu;
}
uint32_t inputmask()
{
    return emdp ? emdp->settings.encryptinmask : 0xFFFFFFFCu;
}

bool allowed(uint32_t type, uint32_t support, uint32_t excluded)
{
    // This check also keeps the shift valid: type 0 would give a wrapped-around shift count.
    if (type < 1 || type > 4)
        return false;
    const uint32_t bit = 1u << (type - 1);
    return (support & bit) && !(excluded & bit);
}
bool allowedoutput(uint32_t type)
{
    return allowed(type, i_support_encrypt, outputmask());
}
bool allowedinput(uint32_t type)
{
    return allowed(type, i_support_decrypt, inputmask());
}

const EncryptionType* findtype(uint32_t type)
{
    // The table ends at the entry with type 0, so 0 itself is never found.
    for (const EncryptionType* t = encryptions; t->type; t++)
        if (t->type == type)
            return t;
    return nullptr;
}

const char* typename_of(uint32_t type)
{
    return type < 12 ? enctype_names[type] : nullptr;
}

void cantfind(uint32_t type)
{
    seclog("Encryption: Can't find type %s (%d) for initial negotiation\r",
           type >= 1 && type <= 4 ? enctype_names[type] : "(unknown)", int(type));
}

// Frees the feed in `*slot` unless the other direction still uses it.
void dropfeed(EncryptState* e, void** slot)
{
    // When both slots hold the same record, the first drop only clears its slot and the second
    // frees the record. encrypt_freestate relies on this when it drops output and then input.
    void* other = slot == &e->outputfeed ? e->inputfeed : e->outputfeed;
    if (*slot && *slot != other)
        fb64_free(*slot);
    *slot = nullptr;
}

// Fills the caller's `k` as a view of the stored key: `data` points into the state and is valid
// only as long as the state is. Null means that no key has arrived.
const SessionKey* keyof(EncryptState* e, SessionKey* k)
{
    if (!e->haskey)
        return nullptr;
    k->type = e->keytype;
    k->length = e->keylen;
    k->data = e->keydata;
    return k;
}

} // namespace

const char* const enctype_names[12] = {"ANY",           "DES_CFB64",    "DES_OFB64", "DES3_CFB64",     "DES3_OFB64",
                                       "UNKNOWN",       "UNKNOWN",      "UNKNOWN",   "CAST5_40_CFB64", "CAST5_40_OFB64",
                                       "CAST128_CFB64", "CAST128_OFB64"};
// Indexed by type number like the names; triple DES counts three keys of 56 bits, 168.
const uint16_t enctype_bits[12] = {0, 56, 56, 168, 168, 0, 0, 0, 40, 40, 128, 128};

// encrypt_reqsupport offers the types in this order, so triple DES stands first. The closing entry
// with type 0 ends each search, and a type above 4 would also need a wider range in allowed().
const EncryptionType encryptions[] = {
    {"DES3_CFB64", 3, 168, cfb64_encrypt, cfb64_decrypt, des3_cfb64_init, fb64_start, fb64_is, fb64_reply, fb64_session,
     fb64_keyid},
    {"DES3_OFB64", 4, 168, ofb64_encrypt, ofb64_decrypt, des3_ofb64_init, fb64_start, fb64_is, fb64_reply, fb64_session,
     fb64_keyid},
    {"DES_CFB64", 1, 56, cfb64_encrypt, cfb64_decrypt, cfb64_init, fb64_start, fb64_is, fb64_reply, fb64_session,
     fb64_keyid},
    {"DES_OFB64", 2, 56, ofb64_encrypt, ofb64_decrypt, ofb64_init, fb64_start, fb64_is, fb64_reply, fb64_session,
     fb64_keyid},
    {nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

EncryptState* encrypt_newstate()
{
    return new (std::nothrow) EncryptState;
}

void encrypt_freestate(EncryptState* e)
{
    if (!e)
        return;
    dropfeed(e, &e->outputfeed);
    dropfeed(e, &e->inputfeed);
    // The session key must not stay behind in freed memory.
    smemclr(e->keydata, sizeof e->keydata);
    delete e;
}

void printd(const uint8_t* data, int32_t count)
{
    for (int32_t i = 0; data && i < count && i < 16; i++)
        seclog(" %02x", data[i]);
}

void encrypt_reqsupport(AuthModuleParams* p)
{
    seclog("    I offer options...");
    seclog("            Ciphers:  ");
    // Eight places are enough for the four types in the table; a table of more than eight needs a
    // larger array.
    uint8_t list[8];
    int32_t n = 0;
    for (const EncryptionType* t = encryptions; t->type; t++) {
        if (!allowedinput(t->type))
            continue;
        seclog("\t\t\t%s\r", t->name);
        list[n++] = t->type;
    }
    // REQUEST-START asks the host to encipher its output, and SUPPORT lists what we can decipher,
    // which is why the input mask filters the list. SUPPORT is sent even when the list is empty.
    tn_sendsub(p, kOptEncrypt, kEncRequestStart, nullptr, 0);
    tn_sendsub(p, kOptEncrypt, kEncSupport, list, n);
}

void encrypt_support(AuthModuleParams* p, const uint8_t* data, int32_t count)
{
    EncryptState* e = stateof(p);
    if (!e)
        return;
    // A new SUPPORT starts our output afresh: what went out under the old
    // feed ends first, before anything else of this reply.
    if (e->outputactive)
        encrypt_stopoutput(p, true);
    encrypt_reqsupport(p);
    seclog("Host offers options...");
    seclog("            Ciphers:  ");
    const EncryptionType* chosen = nullptr;
    ByteReader r = br_make(data, count > 0 ? size_t(count) : 0);
    while (br_left(r) > 0) {
        const uint8_t type = br_u8(r);
        if (const char* name = typename_of(type))
            seclog("\t\t\t%s (%d)\r", name, type);
        else
            seclog("\t\t\tUNKNOWN (%d)\r", type);
        // The first allowed type in the host's order wins, not the strongest. If the host lists 3
        // and then 1, and the mask excludes 3, type 1 is chosen. The loop runs on only to log the
        // rest.
        if (!chosen && allowedoutput(type))
            chosen = findtype(type);
    }
    if (!chosen)
        return;
    // init needs an empty slot. The type is cleared together with the feed, so a failed init
    // leaves neither behind.
    dropfeed(e, &e->outputfeed);
    e->outputtype = nullptr;
    if (chosen->init(&e->outputfeed) != 0)
        return;
    e->outputtype = chosen;
    SessionKey k;
    // A key that came earlier is installed before the start, which can then send its IV straight
    // away; without a key the feed postpones the IV.
    if (const SessionKey* key = keyof(e, &k))
        chosen->session(p, e->outputfeed, key);
    if (chosen->start(p, e->outputfeed, kDirEncrypt) == 0)
        encrypt_start_output(p);
}

void encrypt_start_output(AuthModuleParams* p)
{
    EncryptState* e = stateof(p);
    if (!e || !e->outputtype || !e->outputfeed || e->outputactive)
        return;
    // This call also sends an IV that is still due, and it returns 0 only when nothing is
    // outstanding.
    if (e->outputtype->start && e->outputtype->start(p, e->outputfeed, kDirEncrypt) != 0)
        return;
    if (!fb64_keyed(e->outputfeed))
        return;
    // When START does not fit in the reply nothing is marked active, so a later call can try
    // again.
    if (tn_sendsub(p, kOptEncrypt, kEncStart, e->enckeyid, e->enckeylen) == 0)
        return;
    // START itself has to leave in the clear, so enciphering is only requested here;
    // encrypt_startoutput turns it on once the reply is queued. `outputactive` is set at once to
    // keep a second START from being sent.
    p->outputpending = 1;
    e->outputactive = 1;
    seclog("[ Output is now encrypted with type %s (%d bits) ]\r", e->outputtype->name, e->outputtype->keybits);
}

void encrypt_reply(AuthModuleParams* p, const uint8_t* data, int32_t count)
{
    EncryptState* e = stateof(p);
    if (!e || count < 1)
        return;
    const uint8_t type = data[0];
    const EncryptionType* t = allowedoutput(type) ? findtype(type) : nullptr;
    // A feed answers only for its own type: a REPLY for another type, or
    // before any feed exists, belongs to no negotiation of ours.
    if (!t || fb64_type(e->outputfeed) != type) {
        cantfind(type);
        return;
    }
    const int32_t st = t->reply ? t->reply(p, e->outputfeed, data + 1, count - 1) : 0;
    // A failed exchange also withdraws the wish to start automatically, so later key or key id
    // messages do not start the output by themselves.
    if (st < 0) {
        e->autoencrypt = 0;
        return;
    }
    e->outputtype = t;
    if (st == 0 && e->autoencrypt)
        encrypt_start_output(p);
}

void encrypt_is(AuthModuleParams* p, const uint8_t* data, int32_t count)
{
    EncryptState* e = stateof(p);
    if (!e || count < 1)
        return;
    const uint8_t type = data[0];
    const EncryptionType* t = allowedinput(type) ? findtype(type) : nullptr;
    if (!t) {
        cantfind(type);
        return;
    }
    // The peer starts its output afresh: the old input feed is gone, so is
    // deciphering with it.
    if (e->inputactive)
        encrypt_stopinput(p);
    dropfeed(e, &e->inputfeed);
    e->inputtype = nullptr;
    // A record has a stream for each direction, so one feed serves both when the types match. It
    // already has any session key that arrived, and accepting the IV sets its input state.
    if (t == e->outputtype && e->outputfeed) {
        e->inputfeed = e->outputfeed;
    } else {
        if (t->init(&e->inputfeed) != 0)
            return;
        if (t->start)
            t->start(p, e->inputfeed, kDirDecrypt);
        SessionKey k;
        if (const SessionKey* key = keyof(e, &k))
            t->session(p, e->inputfeed, key);
    }
    const int32_t st = t->is ? t->is(p, e->inputfeed, data + 1, count - 1) : 0;
    // `inputtype` is set only after the feed has taken the message, and encrypt_start refuses to
    // decipher without it. On failure the feed stays in its slot until the next IS replaces it.
    if (st < 0)
        return;
    e->inputtype = t;
}

void encrypt_start(AuthModuleParams* p)
{
    EncryptState* e = stateof(p);
    if (!e)
        return;
    // Deciphering needs an agreed type and an authenticated key; an all-zero
    // key would only pretend to protect anything.
    if (!e->inputtype || !fb64_keyed(e->inputfeed)) {
        seclog("Warning, cannot decrypt input stream!");
        tn_sendsub(p, kOptEncrypt, kEncRequestEnd, nullptr, 0);
        return;
    }
    // The host enciphers everything after its START, so deciphering has to be on before the next
    // byte is read.
    p->inputon = 1;
    e->inputactive = 1;
    seclog("[ Input is now decrypted with type %s (%d bits) ]\r", e->inputtype->name, e->inputtype->keybits);
    encrypt_start_output(p);
}

void encrypt_stopinput(AuthModuleParams* p)
{
    EncryptState* e = stateof(p);
    // Type and feed are kept, so a later START without a new IS carries on where the keystream
    // stopped. The state may be missing here, but `p` must not be null.
    p->inputon = 0;
    if (e)
        e->inputactive = 0;
    seclog("[ Input is now clear text ]\r");
}

void encrypt_end(AuthModuleParams* p)
{
    encrypt_stopinput(p);
}

void encrypt_request_start(AuthModuleParams* p)
{
    EncryptState* e = stateof(p);
    if (!e)
        return;
    // Kept even when a type is already chosen: its IV exchange may still be
    // under way, and the output starts the moment it is ready.
    e->autoencrypt = 1;
    if (e->outputtype)
        encrypt_start_output(p);
}

void encrypt_stopoutput(AuthModuleParams* p, bool sendend)
{
    if (!p)
        return;
    EncryptState* e = stateof(p);
    // Bytes already queued were written while output was enciphered.
    mactcp_settlecrypt(true);
    if (sendend)
        tn_sendsub(p, kOptEncrypt, kEncEnd, nullptr, 0);
    p->outputon = 0;
    // Clearing this as well cancels a start that was still waiting for its reply to go out.
    p->outputpending = 0;
    if (e)
        e->outputactive = 0;
    seclog("[ Output is now clear text ]\r");
}

void encrypt_request_end(AuthModuleParams* p)
{
    EncryptState* e = stateof(p);
    // A repeated request finds the output already clear and produces no second END.
    if (e && e->outputactive)
        encrypt_stopoutput(p, true);
}

void encrypt_session_key(AuthModuleParams* p, const SessionKey* key)
{
    EncryptState* e = stateof(p);
    if (!e || !key || !key->data || key->length == 0)
        return;
    e->keytype = key->type;
    // The key is copied because `key->data` belongs to the authentication state; bytes beyond
    // kSessionKeyMax are cut off.
    e->keylen = key->length > kSessionKeyMax ? uint32_t(kSessionKeyMax) : key->length;
    std::memcpy(e->keydata, key->data, e->keylen);
    e->haskey = 1;
    SessionKey k;
    const SessionKey* mine = keyof(e, &k);
    if (e->outputtype && e->outputfeed)
        e->outputtype->session(p, e->outputfeed, mine);
    // A shared feed is keyed only once, as keying restarts both of its streams. The type is read
    // from the feed itself because `inputtype` is still null after a refused IS.
    if (e->inputfeed && e->inputfeed != e->outputfeed) {
        if (const EncryptionType* t = findtype(fb64_type(e->inputfeed)))
            t->session(p, e->inputfeed, mine);
    }
    // Keying may just have sent a postponed IV; in that case this call finds the IV unacknowledged
    // and sends no START yet.
    if (e->autoencrypt)
        encrypt_start_output(p);
}

namespace {

// The shared body of ENC_KEYID (our output) and DEC_KEYID (our input).
void keyidcommand(AuthModuleParams* p, const uint8_t* data, int32_t count, bool output)
{
    EncryptState* e = stateof(p);
    if (!e || count < 0 || size_t(count) > kKeyIdMax)
        return; // a key id longer than ours can hold is no key id of ours
    const EncryptionType* t = output ? e->outputtype : e->inputtype;
    void* feed = output ? e->outputfeed : e->inputfeed;
    uint8_t* stored = output ? e->enckeyid : e->deckeyid;
    // A reference, because the feed's keyid call sets the stored length to 0 when it does not
    // accept the id.
    int32_t& len = output ? e->enckeylen : e->deckeylen;
    const int32_t dir = output ? kDirEncrypt : kDirDecrypt;
    if (!t || !feed) {
        if (count > 0)
            len = 0;
        return;
    }
    if (count == 0) {
        // An empty id withdraws the stored one, and a second empty id changes nothing.
        if (len == 0)
            return;
        len = 0;
        if (t->keyid)
            t->keyid(p, feed, dir, stored, &len);
        return;
    }
    // Only a changed id is stored and echoed, so the two sides do not go on confirming the same id
    // for ever. With nothing stored, id 00 is stored and sent back; when 00 comes again, no echo
    // follows.
    if (count != len || std::memcmp(data, stored, size_t(count)) != 0) {
        std::memcpy(stored, data, size_t(count));
        len = count;
        tn_sendsub(p, kOptEncrypt, output ? kEncEncKeyid : kEncDecKeyid, stored, len);
    }
    const int32_t st = t->keyid ? t->keyid(p, feed, dir, stored, &len) : 0;
    // The key id may be the last thing outstanding for our output, state 4 becoming 0, so the
    // start is tried here. Input waits for the host's own START.
    if (output && st == 0 && e->autoencrypt)
        encrypt_start_output(p);
}

} // namespace

void encrypt_enc_keyid(AuthModuleParams* p, const uint8_t* data, int32_t count)
{
    keyidcommand(p, data, count, true);
}

void encrypt_dec_keyid(AuthModuleParams* p, const uint8_t* data, int32_t count)
{
    keyidcommand(p, data, count, false);
}
