// The ENCRYPT option's command machine (RFC 2946) inside the built-in module:
// chooses a type per direction, runs its IV exchange, checks key ids and
// switches our output enciphering and input deciphering on and off.
#pragma once
#include <cstddef>
#include <cstdint>

struct AuthModuleParams;
struct SessionKey;

// One encryption type; the table ends with an all-zero row and its order is
// the order of our SUPPORT list.
struct EncryptionType {
    const char* name;
    uint8_t type; // the RFC 2946 number
    uint16_t keybits;
    void (*encrypt)(void* feed, uint8_t* buffer, int32_t length);
    uint8_t (*decrypt)(void* feed, uint8_t byte);
    int32_t (*init)(void** slot);
    int32_t (*start)(AuthModuleParams* p, void* feed, int32_t dir);
    int32_t (*is)(AuthModuleParams* p, void* feed, const uint8_t* data, int32_t count);
    int32_t (*reply)(AuthModuleParams* p, void* feed, const uint8_t* data, int32_t count);
    int32_t (*session)(AuthModuleParams* p, void* feed, const SessionKey* key);
    int32_t (*keyid)(AuthModuleParams* p, void* feed, int32_t dir, uint8_t* keyid, int32_t* len);
};
extern const EncryptionType encryptions[];

// Names and key sizes for the log, by type number 0 to 11.
extern const char* const enctype_names[12];
extern const uint16_t enctype_bits[12];

// Types 1 to 4 both ways.
constexpr uint32_t i_support_encrypt = 0x0F;
constexpr uint32_t i_support_decrypt = 0x0F;
constexpr size_t kKeyIdMax = 64;
constexpr size_t kSessionKeyMax = 64;

struct EncryptState {
    uint32_t autoencrypt = 0; // the peer asked for our output: start as soon as a type is ready
    uint32_t outputactive = 0;
    uint32_t inputactive = 0;
    uint8_t enckeyid[kKeyIdMax] = {};
    uint8_t deckeyid[kKeyIdMax] = {};
    int32_t enckeylen = 0;
    int32_t deckeylen = 0;
    const EncryptionType* outputtype = nullptr;
    const EncryptionType* inputtype = nullptr;
    void* outputfeed = nullptr;
    void* inputfeed = nullptr; // may be the output feed (same type both ways); freed once
    // Our own copy of the session key, so that a later AP exchange freeing the
    // authentication's key block leaves nothing dangling here.
    uint8_t keydata[kSessionKeyMax] = {};
    uint16_t keytype = 0;
    uint32_t keylen = 0;
    uint8_t haskey = 0;
};

// Command handlers (the bytes after the command byte, where they take any).
void encrypt_is(AuthModuleParams* p, const uint8_t* data, int32_t count);
void encrypt_support(AuthModuleParams* p, const uint8_t* data, int32_t count);
void encrypt_reply(AuthModuleParams* p, const uint8_t* data, int32_t count);
void encrypt_start(AuthModuleParams* p);
void encrypt_end(AuthModuleParams* p);
void encrypt_request_start(AuthModuleParams* p);
void encrypt_request_end(AuthModuleParams* p);
void encrypt_enc_keyid(AuthModuleParams* p, const uint8_t* data, int32_t count);
void encrypt_dec_keyid(AuthModuleParams* p, const uint8_t* data, int32_t count);

// Authentication produced the session key.
void encrypt_session_key(AuthModuleParams* p, const SessionKey* key);
void encrypt_start_output(AuthModuleParams* p);
// Our REQUEST-START and SUPPORT.
void encrypt_reqsupport(AuthModuleParams* p);
// Our output goes back to clear text (an END is appended when `sendend`).
void encrypt_stopoutput(AuthModuleParams* p, bool sendend);
// The peer's output is no longer deciphered.
void encrypt_stopinput(AuthModuleParams* p);

EncryptState* encrypt_newstate();
// Wipes and frees the state with its feeds.
void encrypt_freestate(EncryptState* e);

// Logs at most the first 16 bytes, one event line " %02x" each.
void printd(const uint8_t* data, int32_t count);
