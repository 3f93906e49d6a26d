/*
 * Negotiates and runs the DES keystreams of the ENCRYPT option, in cipher feedback or output
 * feedback, with one key or three. A record starts unkeyed with both directions failed;
 * fb64_session installs the key, fb64_start sends our IV, fb64_reply and fb64_keyid clear the
 * remaining output bits, and fb64_is takes the peer's IV. Key and IV may arrive in either order,
 * because installing one keeps what the stream already holds of the other. The encrypt and decrypt
 * calls do not look at the negotiation state, so the caller has to wait until a direction is
 * agreed.
 */
#include "telnet/desfeed.h"

#include "platform/bytes.h"
#include "crypto/wipe.h"
#include "telnet/authmodules.h"
#include "telnet/encrypt.h"
#include "core/telnetstate.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so partial reads are
// added up and EINTR is retried. Any other error fails the whole request, and the partly filled
// buffer must then not be used.
int32_t kernelrandom(uint8_t* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        got += size_t(r);
    }
    return 0;
}

FeedState* feedof(void* feed)
{
    return static_cast<FeedState*>(feed);
}

bool iscfb(const FeedState* f)
{
    // Types 1 and 3 are cipher feedback; 2 and 4 go to the OFB routines.
    return f->fbtype == 1 || f->fbtype == 3;
}

// The log texts name the routine the way the single-DES and triple-DES
// versions always have.
const char* fnprefix(const FeedState* f)
{
    return f->ndes == 3 ? "des3_fb64" : "fb64";
}

void setschedule(DesContext* c, const uint8_t key[8])
{
    des_key_setup(be_get32(key), be_get32(key + 4), c);
}

// One block through the record's cipher: E, or E3(D2(E1(x))).
void cipherblock(const DesContext* schedules, int ndes, uint8_t b[8])
{
    uint32_t lr[2] = {be_get32(b), be_get32(b + 4)};
    des_encipher(lr, &schedules[0]);
    if (ndes == 3) {
        des_decipher(lr, &schedules[1]);
        des_encipher(lr, &schedules[2]);
    }
    be_put32(b, lr[0]);
    be_put32(b + 4, lr[1]);
    // The working words hold keystream or an IV, so they do not stay on the stack.
    smemclr(lr, sizeof lr);
}

void rebuildstream(FeedStream& st, int ndes)
{
    for (int i = 0; i < ndes; i++)
        setschedule(&st.schedules[i], st.ikeys[i]);
}

// The IV of a direction is agreed: both registers start from it.
void setstreamiv(FeedStream& st, int ndes, const uint8_t iv[8])
{
    // CFB enciphers `output` and OFB enciphers `feed`, so loading both makes E(IV) the first
    // keystream block in either mode. Index 8 marks the present block as used up and forces that
    // first encipherment.
    std::memcpy(st.iv, iv, 8);
    std::memcpy(st.output, iv, 8);
    std::memcpy(st.feed, iv, 8);
    rebuildstream(st, ndes);
    st.index = 8;
}

void feedreply(AuthModuleParams* p, const FeedState* f, uint8_t sub)
{
    tn_sendencsub(p, kOptEncrypt, 2 /* REPLY */, f->fbtype, sub, nullptr, 0);
}

int32_t makefeed(void** slot, uint8_t type, uint8_t ndes)
{
    if (!slot)
        return -1;
    FeedState* f = new (std::nothrow) FeedState;
    if (!f)
        return -1;
    std::memset(f, 0, sizeof *f);
    f->fbtype = type;
    f->ndes = ndes;
    // Zero would mean ready, so after the memset both directions are set to failed explicitly.
    f->state[0] = f->state[1] = kFbFailed;
    f->streams[0].index = f->streams[1].index = 8;
    *slot = f;
    return 0;
}

// The keys of a direction, parity fixed; false when one is weak or two
// neighbours are equal (E-D-E then collapses to single DES).
bool goodkeys(uint8_t (*keys)[8], int ndes)
{
    // Parity is corrected in the caller's array, before any comparison, so the keys that are
    // tested are exactly those installed later. Only neighbours are compared: the two-block order
    // K1 K2 K1 passes as long as K1 and K2 differ.
    for (int i = 0; i < ndes; i++) {
        des_fixup_key_parity(keys[i]);
        if (des_is_weak_key(keys[i]))
            return false;
    }
    for (int i = 0; i + 1 < ndes; i++)
        if (std::memcmp(keys[i], keys[i + 1], 8) == 0)
            return false;
    return true;
}

void installstream(FeedStream& st, uint8_t (*keys)[8], int ndes)
{
    // `keys` must point at three keys even when `ndes` is 1, since the copy takes all 24 bytes.
    // The agreed IV is kept and the registers go back to it, so keying restarts the keystream at
    // its first block.
    std::memcpy(st.ikeys, keys, sizeof st.ikeys);
    rebuildstream(st, ndes);
    std::memcpy(st.output, st.iv, 8);
    std::memcpy(st.feed, st.iv, 8);
    st.index = 8;
}

int32_t des_session(FeedState* f, const SessionKey* key)
{
    if (!key || !key->data || key->type != 1 || key->length < 8)
        return -1;
    uint8_t k[3][8] = {};
    // A longer key is cut to its first eight bytes; the two zero keys behind it only fill out the
    // array that installstream copies.
    std::memcpy(k[0], key->data, 8);
    if (!goodkeys(k, 1)) {
        smemclr(k, sizeof k);
        seclog("Can't set DES session key (weak key)\r");
        return -1;
    }
    std::memcpy(f->keys, k, sizeof k);
    // Both directions run under the same key; only their IVs differ.
    installstream(f->streams[1], k, 1);
    installstream(f->streams[0], k, 1);
    smemclr(k, sizeof k);
    return 0;
}

int32_t des3_session(FeedState* f, const SessionKey* key)
{
    const uint32_t length = key && key->data ? key->length : 0;
    // Only whole blocks count: 20 bytes give two, and a missing key gives none and is refused
    // below.
    const uint32_t n = length / 8;
    if (n < 2) {
        seclog("Can't set 3DES session key (%d < %d)\r", int(length), 16);
        return -1;
    }
    const uint8_t* b = key->data;
    // Input B0 B1 B0 (two blocks) or B0 B1 B2; output in an order that makes
    // the two directions differ wherever the key is long enough for it.
    static const uint8_t outorder[6][3] = {{1, 0, 1}, {1, 2, 0}, {1, 3, 0}, {1, 3, 4}, {3, 4, 5}, {0, 1, 2}};
    const uint8_t inorder[3] = {0, 1, uint8_t(n == 2 ? 0 : 2)};
    // The row is n - 2, with n capped at 7. A 16-byte key has n = 2 and takes row 0, so input uses
    // B0 B1 B0 and output B1 B0 B1; 24 bytes take row 1, with B0 B1 B2 in and B1 B2 B0 out. No row
    // names a block beyond the end of the key.
    const uint8_t* out = outorder[(n > 7 ? 7 : n) - 2];
    uint8_t inkeys[3][8], outkeys[3][8];
    for (int i = 0; i < 3; i++) {
        std::memcpy(inkeys[i], b + 8 * inorder[i], 8);
        std::memcpy(outkeys[i], b + 8 * out[i], 8);
    }
    // Both sets are judged before either is installed, so a refused key leaves the streams and an
    // earlier key untouched.
    const bool good = goodkeys(inkeys, 3) && goodkeys(outkeys, 3);
    if (good) {
        installstream(f->streams[0], inkeys, 3);
        installstream(f->streams[1], outkeys, 3);
        // The output keys are also kept apart from the streams, because fb64_session builds from
        // them the schedules that encipher our IV.
        std::memcpy(f->keys, outkeys, sizeof outkeys);
    }
    smemclr(inkeys, sizeof inkeys);
    smemclr(outkeys, sizeof outkeys);
    if (!good) {
        seclog("Can't set 3DES session key (weak or repeated key)\r");
        return -1;
    }
    return 0;
}

} // namespace

int32_t (*fb64_randomsource)(uint8_t* out, size_t n) = kernelrandom;

void des_fixup_key_parity(uint8_t key[8])
{
    // The ones in the upper seven bits are counted, and the low bit is set when that count is
    // even. So 0x00 becomes 0x01, and 0xFF becomes 0xFE, which already holds seven ones.
    for (int i = 0; i < 8; i++) {
        uint8_t b = key[i] & 0xFE;
        uint8_t ones = uint8_t(__builtin_popcount(b));
        key[i] = uint8_t(b | ((ones & 1) ? 0 : 1));
    }
}

bool des_is_weak_key(const uint8_t key[8])
{
    // FIPS 74: the four weak and twelve semi-weak keys, in odd parity.
    static const uint8_t weak[16][8] = {
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
        {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E}, {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
        {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
        {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
        {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
        {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
        {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
        {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
    };
    // The comparison uses a copy with corrected parity, so the caller's key is unchanged and a key
    // with other parity bits still matches the table.
    uint8_t k[8];
    std::memcpy(k, key, 8);
    des_fixup_key_parity(k);
    bool found = false;
    for (const auto& w : weak)
        found |= std::memcmp(k, w, 8) == 0;
    smemclr(k, sizeof k);
    return found;
}

int32_t cfb64_init(void** slot)
{
    return makefeed(slot, 1, 1);
}
int32_t ofb64_init(void** slot)
{
    return makefeed(slot, 2, 1);
}
int32_t des3_cfb64_init(void** slot)
{
    return makefeed(slot, 3, 3);
}
int32_t des3_ofb64_init(void** slot)
{
    return makefeed(slot, 4, 3);
}

void fb64_free(void* feed)
{
    if (!feed)
        return;
    // The record holds keys, schedules and keystream, so it is wiped before the memory is given
    // back.
    smemclr(feed, sizeof(FeedState));
    delete feedof(feed);
}

uint8_t fb64_type(const void* feed)
{
    return feed ? static_cast<const FeedState*>(feed)->fbtype : 0;
}

bool fb64_keyed(const void* feed)
{
    return feed && static_cast<const FeedState*>(feed)->keyed;
}

int32_t fb64_start(AuthModuleParams* p, void* feed, int32_t dir)
{
    FeedState* f = feedof(feed);
    if (!f)
        return kFbFailed;
    // Input has nothing to send: starting it only turns failed into in progress.
    if (dir == kDirDecrypt) {
        if (f->state[0] == kFbFailed)
            f->state[0] = kFbInProgress;
        return f->state[0];
    }
    // A failed direction starts over with all three bits set. Once the IV has gone out, a further
    // call sends nothing and just reports the state, which lets encrypt_start_output use it to ask
    // whether the output is ready.
    int32_t st = f->state[1] == kFbFailed ? kFbInProgress : f->state[1];
    if (!(st & kFbIvToSend)) {
        f->state[1] = st;
        return st;
    }
    if (!f->keyed) {
        // The IV is enciphered under the session key, so without one the start is only noted;
        // fb64_session repeats it when the key arrives.
        f->needstart = 1;
        f->state[1] = st;
        return st;
    }
    // A fresh IV for every start: without one the direction fails rather
    // than send an IV it has used before.
    uint8_t iv[8];
    if (!fb64_randomsource || fb64_randomsource(iv, sizeof iv) != 0) {
        smemclr(f->tempfeed, 8);
        seclog("Encryption: no random initial vector; output stays clear\r");
        f->state[1] = kFbFailed;
        return kFbFailed;
    }
    des_fixup_key_parity(iv);
    cipherblock(f->schedules, f->ndes, iv);
    // A return of 0 means the reply had no room: the IV stays marked as to be sent, and a later
    // start draws a new one. On success state 7 becomes 6, and `tempfeed` keeps the IV until the
    // peer accepts it.
    if (tn_sendencsub(p, kOptEncrypt, 0 /* IS */, f->fbtype, kFb64Iv, iv, 8) > 0) {
        std::memcpy(f->tempfeed, iv, 8);
        st = (st & ~kFbIvToSend) | kFbIvUnacked;
    }
    smemclr(iv, sizeof iv);
    f->state[1] = st;
    return st;
}

int32_t fb64_is(AuthModuleParams* p, void* feed, const uint8_t* data, int32_t count)
{
    FeedState* f = feedof(feed);
    if (!f)
        return kFbFailed;
    ByteReader r = br_make(data, count > 0 ? size_t(count) : 0);
    int32_t st = f->state[0];
    if (br_has(r, 1)) {
        const uint8_t sub = br_u8(r);
        if (sub == kFb64Iv) {
            if (br_left(r) == 8) {
                setstreamiv(f->streams[0], f->ndes, br_span(r, 8));
                feedreply(p, f, kFb64IvOk);
                f->state[0] = kFbInProgress;
                return kFbInProgress;
            }
            seclog("%s: initial vector failed on size\r", f->ndes == 3 ? "DES3_FB64" : "CFB64");
            st = kFbFailed;
        } else {
            seclog("Unknown %s_is() option type: %d\r", fnprefix(f), sub);
            printd(br_span(r, br_left(r)), int32_t(br_left(r)));
            seclog("\r");
        }
    }
    // An empty message, a wrong IV length and an unknown subcommand all end here with IV_BAD, but
    // only the wrong length marks the direction failed.
    feedreply(p, f, kFb64IvBad);
    f->state[0] = st;
    return st;
}

int32_t fb64_reply(AuthModuleParams* p, void* feed, const uint8_t* data, int32_t count)
{
    FeedState* f = feedof(feed);
    if (!f)
        return kFbFailed;
    ByteReader r = br_make(data, count > 0 ? size_t(count) : 0);
    int32_t st = f->state[1];
    if (!br_has(r, 1)) {
        st = kFbFailed;
    } else {
        const uint8_t sub = br_u8(r);
        const uint8_t* rest = br_span(r, br_left(r));
        const int32_t restlen = count - 1;
        if (sub == kFb64IvOk) {
            // The peer has accepted our IV, so the output registers are loaded from `tempfeed` and
            // key id 0 is proposed. State 6 drops to 4 here: only the key id is still pending.
            setstreamiv(f->streams[1], f->ndes, f->tempfeed);
            const uint8_t keyid = 0;
            tn_sendsub(p, kOptEncrypt, 7 /* ENC_KEYID */, &keyid, 1);
            st = st == kFbFailed ? (kFbIvToSend | kFbKeyIdPending) : (st & ~kFbIvUnacked);
        } else if (sub == kFb64IvBad) {
            static const uint8_t zero[8] = {};
            // After a refusal the saved IV and the registers are cleared. The failed state makes
            // the next fb64_start set all bits again and, with a key, draw a fresh IV.
            std::memset(f->tempfeed, 0, 8);
            setstreamiv(f->streams[1], f->ndes, zero);
            seclog("CFB64: %s_reply() FB64_IV_BAD: %d\r", fnprefix(f), sub);
            printd(rest, restlen);
            seclog("\r");
            st = kFbFailed;
        } else {
            seclog("Unknown %s_reply() option type: %d\r", fnprefix(f), sub);
            printd(rest, restlen);
            seclog("\r");
            st = kFbFailed;
        }
    }
    f->state[1] = st;
    return st;
}

int32_t fb64_session(AuthModuleParams* p, void* feed, const SessionKey* key)
{
    FeedState* f = feedof(feed);
    if (!f)
        return -1;
    if ((f->ndes == 3 ? des3_session(f, key) : des_session(f, key)) != 0)
        return -1;
    // The IV schedules and `keyed` must both be in place before the postponed start is repeated:
    // it enciphers with the former, and without the latter it would only postpone itself again.
    for (int i = 0; i < f->ndes; i++)
        setschedule(&f->schedules[i], f->keys[i]);
    f->keyed = 1;
    if (f->needstart) {
        f->needstart = 0;
        fb64_start(p, f, kDirEncrypt);
    }
    return 0;
}

int32_t fb64_keyid(AuthModuleParams*, void* feed, int32_t dir, uint8_t* keyid, int32_t* len)
{
    FeedState* f = feedof(feed);
    if (!f || !len || (dir != kDirDecrypt && dir != kDirEncrypt))
        return kFbFailed;
    // Directions count from 1 and states from 0.
    int32_t& state = f->state[dir - 1];
    // The one key id known here is the single byte 0. Anything else sets the caller's length to 0
    // and leaves the state alone; the accepted id takes state 4 to 0, which is ready.
    if (*len != 1 || !keyid || keyid[0] != 0) {
        *len = 0;
        return state;
    }
    state = state == kFbFailed ? (kFbIvToSend | kFbIvUnacked) : (state & ~kFbKeyIdPending);
    return state;
}

void cfb64_encrypt(void* feed, uint8_t* buffer, int32_t length)
{
    FeedState* f = feedof(feed);
    // A null feed also goes this way, and ofb64_encrypt then leaves the buffer as it is.
    if (!f || !iscfb(f))
        return ofb64_encrypt(feed, buffer, length);
    FeedStream& st = f->streams[1];
    for (int32_t i = 0; i < length; i++) {
        if (st.index >= 8) {
            // By now `output` holds the last eight cipher bytes, or still the IV, and enciphering
            // a copy gives the next eight keystream bytes. The index survives between calls, so
            // data may be split at any byte.
            std::memcpy(st.feed, st.output, 8);
            cipherblock(st.schedules, f->ndes, st.feed);
            st.index = 0;
        }
        const uint8_t c = uint8_t(buffer[i] ^ st.feed[st.index]);
        st.output[st.index++] = c;
        buffer[i] = c;
    }
}

uint8_t cfb64_decrypt(void* feed, uint8_t byte)
{
    FeedState* f = feedof(feed);
    if (!f || !iscfb(f))
        return ofb64_decrypt(feed, byte);
    FeedStream& st = f->streams[0];
    if (st.index >= 8) {
        std::memcpy(st.feed, st.output, 8);
        cipherblock(st.schedules, f->ndes, st.feed);
        st.index = 0;
    }
    // The received cipher byte, not the deciphered one, goes into the register, because that is
    // what the sender fed back.
    st.output[st.index] = byte;
    return uint8_t(byte ^ st.feed[st.index++]);
}

namespace {
uint8_t ofbbyte(FeedState* f, FeedStream& st, uint8_t b)
{
    // The block is enciphered over itself and no data enters it, so the same step both enciphers
    // and deciphers.
    if (st.index >= 8) {
        cipherblock(st.schedules, f->ndes, st.feed);
        st.index = 0;
    }
    return uint8_t(b ^ st.feed[st.index++]);
}
} // namespace

void ofb64_encrypt(void* feed, uint8_t* buffer, int32_t length)
{
    FeedState* f = feedof(feed);
    if (!f)
        return;
    for (int32_t i = 0; i < length; i++)
        buffer[i] = ofbbyte(f, f->streams[1], buffer[i]);
}

uint8_t ofb64_decrypt(void* feed, uint8_t byte)
{
    FeedState* f = feedof(feed);
    return f ? ofbbyte(f, f->streams[0], byte) : byte;
}
