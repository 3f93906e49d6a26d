// The master passphrase and the stored-password slots enciphered under it.
// The key is the MD5 digest of the passphrase, kept in memory only, rotated;
// the settings file keeps a salted verifier of the passphrase, never the key.
#pragma once
#include "platform/memory.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>

// A session's password slot (the automatic-login and the macro password;
// 'str ' 136 and 141 of a document, stored only empty or enciphered).
struct StoredPassword {
    uint8_t marker;    // 255 enciphered, 1-254 the length of a text held in clear, 0 empty
    uint8_t filler[6]; // random while enciphered
    uint8_t scheme;    // 3 (triple DES) while enciphered, else 0
    uint8_t text[248]; // the text and a NUL; enciphered as one buffer
};
static_assert(sizeof(StoredPassword) == 256);
constexpr uint8_t kPasswordEnciphered = 255;
constexpr uint8_t kPasswordTripleDes = 3;
// The longest password a slot holds: its text and a NUL fill the 248 bytes.
constexpr size_t kMaxStoredPassword = 247;

// The key: 16 bytes, each rotated right by one bit; usempw5 while it is valid.
extern Handle mpw5;
extern uint16_t usempw5;
// Set while the program is locked.
extern uint16_t quorlocked;
// The text the screen-shield action stores (at most 31 bytes); it starts
// empty and never unlocks anything: unlocking is the passphrase check alone.
extern char shieldpassword[32];
// The prompt for choosing a new passphrase.
extern const char newphraseprompt[];

// The settings file's verifier of the passphrase ('MPWV' 0): a version word,
// a reserved word, the PBKDF2-HMAC-SHA256 iteration count, a 16-byte salt and
// the 32-byte derived value, big-endian.
constexpr ResType kVerifierType = fourcc("MPWV");
constexpr size_t kVerifierSize = 56;
constexpr uint32_t kVerifierIterations = 100000;

// Rotate every byte of a handle right (charshift) or back (charbackshift); 0.
// Callers take the plain key between charbackshift and charshift.
int32_t charshift(Handle h);
int32_t charbackshift(Handle h);

// The key, asked for once per run: mpw5, or null when the command is barred,
// memory is short, the user cancels or the passphrase is not the one chosen.
Handle querympw5();
// Unlocks the program: 0 when it may go on, 1 when it stays locked.
int32_t checkmpw5();
// Asks for a new passphrase and enciphers the stored passwords of every
// session document again under it; 0.
int32_t updatepasswords();

// A slot for `text` (at most kMaxStoredPassword bytes; longer is refused
// with -1): enciphered under the key when there is one (`querympw5`), else
// held in clear (memory only).  An empty text with a key gives the empty form.
int32_t setpasswordslot(uint8_t* slot, const char* text);
// The text of a slot into `out` (`cap` of at least 248 bytes): 1 with a
// password, 0 for none, -1 when the key is not available or the slot does not
// decipher to a password.  The caller wipes `out` after use.
int32_t getpasswordslot(const uint8_t* slot, char* out, size_t cap);
