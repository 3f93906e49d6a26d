// The master passphrase and the stored-password slots enciphered under it.
// The key is the MD5 digest of the passphrase, kept in memory only, rotated.
#pragma once
#include "platform/memory.h"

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

// The key: 16 bytes, each rotated right by one bit; usempw5 while it is valid.
extern Handle mpw5;
extern uint16_t usempw5;
// Set while the program is locked.
extern uint16_t quorlocked;
// The prompt for choosing a new passphrase.
extern const char newphraseprompt[];

// Rotate every byte of a handle right (charshift) or back (charbackshift); 0.
// Callers take the plain key between charbackshift and charshift.
int32_t charshift(Handle h);
int32_t charbackshift(Handle h);

// The key, asked for once per run: mpw5, or null when the command is barred,
// memory is short or the user cancels.
Handle querympw5();
// Unlocks the program: 0 when it may go on, 1 when it stays locked.
int32_t checkmpw5();
// Asks for a new passphrase and enciphers the stored passwords of every
// session document again under it; 0.
int32_t updatepasswords();
