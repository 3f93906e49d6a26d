// The telnet AUTHENTICATION (37) and ENCRYPT (38) options: the module frame
// that the receive machine and the socket layer call, the per-session record
// shared with the built-in Kerberos V5 module, and the reply helpers.
#pragma once
#include <cstddef>
#include <cstdint>

struct SessionRecord;

// The key that authentication hands to the ENCRYPT option.
struct SessionKey {
    uint16_t type = 0;             // 1: a key for single DES
    uint32_t length = 0;           // key bytes
    const uint8_t* data = nullptr; // owned by the authentication state
};

// What the frame and a module share for one session (the session's
// `authparams`).  Replies go to the caller's buffer at `replyptr`; every
// append subtracts its length from `*replyroom`.
struct AuthModuleParams {
    void* authstate = nullptr;       // KerberosAuthState, from the first AUTHENTICATION SEND
    void* encstate = nullptr;        // EncryptState, from the first need
    const uint8_t* sbdata = nullptr; // the subnegotiation, option byte first, IAC IAC undone
    int32_t sblength = 0;
    uint8_t* replyptr = nullptr;
    int32_t* replyroom = nullptr;
    uint8_t doencryptsent = 0;      // we sent DO ENCRYPT
    uint8_t willencryptsent = 0;    // we sent WILL ENCRYPT
    const char* hostname = nullptr; // the session's host text
    uint8_t outputon = 0;           // bytes leaving the send ring are enciphered
    uint8_t outputpending = 0;      // output starts once the reply being built has gone
    uint8_t inputon = 0;            // received bytes are deciphered
    int32_t cryptlen = 0;           // decipher: the byte in and out; encipher: the length
    uint8_t* cryptbuf = nullptr;    // encipher: the bytes, in place
    uint32_t localaddr = 0;         // our IPv4 address on the session socket, network order (0: none)
    uint16_t localport = 0;         // our port on the session socket, network order
    SessionKey sessionkey;
    uint8_t closing = 0; // a module closed the connection: the caller stops reading
};

// One module: the (type, modifier) authentication pairs it answers.
struct AuthModule {
    AuthModule* next = nullptr;
    int16_t paircount = 0;
    uint8_t canencrypt = 0;
    uint8_t pairs[20] = {};
};
extern AuthModule* authmodules;

// Selectors of a module's entry point.
enum : int16_t {
    kAuthStart = 1,
    kAuthStartEncrypt = 2,
    kAuthCanEncrypt = 3,
    kAuthPairs = 4,
    kAuthSend = 5,
    kAuthReply = 6,
    kAuthEncryptSub = 7,
    kAuthDecrypt = 8,
    kAuthEncrypt = 9,
    kAuthClose = 10,
    kAuthDestroyTickets = 11,
};
constexpr int32_t kAuthUnknownSelector = 4;

// RFC 2941 numbers.
enum : uint8_t {
    kAuthIs = 0,
    kAuthSendCmd = 1,
    kAuthReplyCmd = 2,
    kAuthName = 3,
    kAuthTypeNull = 0,
    kAuthTypeKerberosV5 = 2,
    kAuthWhoMask = 1, // 0 client
    kAuthHowMask = 2, // 2 mutual, 0 one way
};

// Start-up: fills the module list; false when it stays empty (the options
// are then never agreed).
int32_t auth_encrypt_init();
// One complete AUTHENTICATION subnegotiation (option byte first).  Replies are
// appended at `reply`; `*room` shrinks by what was appended.  `*params` is
// made when empty.  Returns 0.
int16_t auth_suboption(void** params, const uint8_t* sub, int32_t length, uint8_t* reply, int32_t* room,
                       const char* host, uint8_t encryptdosent, uint8_t encryptwillsent);
// One complete ENCRYPT subnegotiation: 1 when input deciphering starts with
// it (the caller deciphers the rest of its chunk), 4 when no module could be
// reached (no reply), else 0.
int16_t encrypt_suboption(void** params, const uint8_t* sub, int32_t length, uint8_t* reply, int32_t* room,
                          const char* host, uint8_t encryptdosent, uint8_t encryptwillsent);
// After the reply of an ENCRYPT subnegotiation has been queued: 1 when output
// enciphering was waiting for it and is now on.
int32_t encrypt_startoutput(void* params);
// The host refused the option for one direction (WONT ENCRYPT: its output,
// our input; DONT ENCRYPT: our output): that direction goes back to clear.
void encrypt_optionrefused(void* params, int which);
// One received byte, deciphered when input deciphering is on.
uint8_t decrypt(void* params, uint8_t byte);
// Bytes about to be sent, enciphered in place when output enciphering is on.
void auth_encrypt(void* params, uint8_t* buffer, int32_t length);
// The built-in module's entry point; for selectors 3 and 4 `arg` is not a
// parameter record (4: the pair area of 20 bytes).
int32_t authkrb5(int16_t selector, void* arg);
// The session closes: output clear, the module's state and the record freed.
void auth_closesession(SessionRecord* s);

// Reply helpers.  net_write appends verbatim and returns the count, 0 when it
// does not fit (nothing appended).  tn_sendsub appends IAC SB option command,
// the data with each 255 doubled, IAC SE; tn_sendencsub adds a type and a
// subcommand byte after the command.  Both append nothing when it does not
// fit and return the count appended.
int32_t net_write(AuthModuleParams* p, const uint8_t* bytes, int32_t count);
int32_t tn_sendsub(AuthModuleParams* p, uint8_t option, uint8_t command, const uint8_t* data, int32_t length);
int32_t tn_sendencsub(AuthModuleParams* p, uint8_t option, uint8_t command, uint8_t type, uint8_t subcommand,
                      const uint8_t* data, int32_t length);

// The failure reply: IS, authentication type NULL, modifier 0.
extern const uint8_t nullbuf[8];

// Every module report (progress, refusals, Kerberos errors) goes through here
// to the event log; a test may watch the lines.  Never given a secret.
void seclog(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern void (*seclog_hook)(const char* line);
