// The ENCRYPT option's feeds: DES_CFB64 (1), DES_OFB64 (2), DES3_CFB64 (3)
// and DES3_OFB64 (4).  One record layout serves all four: single DES uses one
// key, triple DES three in encrypt-decrypt-encrypt order.  A record belongs to
// one type for life and holds both directions: stream 0 deciphers the peer's
// output, stream 1 enciphers ours.  Each direction has its own IV, and the
// first keystream block of either mode is E(IV).
#pragma once
#include "crypto/des.h"

#include <cstddef>
#include <cstdint>

struct AuthModuleParams;
struct SessionKey;

// Negotiation states: -1 failed, 0 ready, else the bits still outstanding.
enum : int32_t {
    kFbFailed = -1,
    kFbIvToSend = 1,  // our IV is still to be sent (output only)
    kFbIvUnacked = 2, // the IV is not yet acknowledged
    kFbKeyIdPending = 4,
    kFbInProgress = 7,
};
// IS and REPLY subcommands.
enum : uint8_t {
    kFb64Iv = 1,
    kFb64IvOk = 2,
    kFb64IvBad = 3,
};
// Directions as the feed functions number them.
enum : int32_t {
    kDirDecrypt = 1,
    kDirEncrypt = 2,
};

struct FeedStream {
    uint8_t output[8]; // CFB: the last eight cipher bytes, starting with the IV
    uint8_t feed[8];   // the current keystream block (OFB: starts at the IV)
    uint8_t iv[8];
    uint8_t ikeys[3][8];
    DesContext schedules[3];
    int32_t index; // next keystream byte, 8: a new block is due
};

struct FeedState {
    uint8_t fbtype;     // the encryption type this record belongs to
    uint8_t ndes;       // 1 or 3 block keys
    uint8_t keyed;      // an authenticated session key is installed
    uint8_t keys[3][8]; // our output keys
    DesContext schedules[3];
    uint8_t tempfeed[8]; // our IV for the output direction
    uint32_t needstart;  // an output start waits for the session key
    int32_t state[2];    // [0] input, [1] output
    FeedStream streams[2];
};

// Makes a record of the type into `*slot` (which must be empty); 0, or -1.
int32_t cfb64_init(void** slot);
int32_t ofb64_init(void** slot);
int32_t des3_cfb64_init(void** slot);
int32_t des3_ofb64_init(void** slot);
// Wipes and frees a record.
void fb64_free(void* feed);
uint8_t fb64_type(const void* feed);
bool fb64_keyed(const void* feed);

// The negotiation, shared by the four types (the record knows which it is).
int32_t fb64_start(AuthModuleParams* p, void* feed, int32_t dir);
int32_t fb64_is(AuthModuleParams* p, void* feed, const uint8_t* data, int32_t count);
int32_t fb64_reply(AuthModuleParams* p, void* feed, const uint8_t* data, int32_t count);
int32_t fb64_session(AuthModuleParams* p, void* feed, const SessionKey* key);
int32_t fb64_keyid(AuthModuleParams* p, void* feed, int32_t dir, uint8_t* keyid, int32_t* len);

// Keystreams: our output enciphered in place, one input byte deciphered.
void cfb64_encrypt(void* feed, uint8_t* buffer, int32_t length);
uint8_t cfb64_decrypt(void* feed, uint8_t byte);
void ofb64_encrypt(void* feed, uint8_t* buffer, int32_t length);
uint8_t ofb64_decrypt(void* feed, uint8_t byte);

// DES keys: odd parity in the low bit of each byte; weak and semi-weak keys.
void des_fixup_key_parity(uint8_t key[8]);
bool des_is_weak_key(const uint8_t key[8]);

// Where our IVs come from: fills `n` bytes, 0 or -1.  The kernel's generator
// unless a test replaces it.
extern int32_t (*fb64_randomsource)(uint8_t* out, size_t n);
