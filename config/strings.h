// String tables loaded from the application's 'STR#' resources, and the
// start-up loads of the application's global resources.
#pragma once
#include "platform/memory.h"
#include <cstdint>

struct SessionRecord;

// A table of strings: one pointer per entry, counted from 0.  Length-prefixed
// tables point into the detached resource; zero-terminated ones own copies.
struct StringTable {
    Handle resource = nullptr;
    uint8_t** entries = nullptr;
    int16_t count = 0;
    int16_t toC = 0;
};

extern StringTable* strpascal;    // 'STR#' 128
extern StringTable* strgeneral;   // 'STR#' 130
extern StringTable* strtftp;      // 132
extern StringTable* strvtkeys;    // 134
extern StringTable* strpfkeys;    // 135
extern StringTable* strcolors;    // 136
extern StringTable* strtermtypes; // 137
extern StringTable* strfont;      // 140
extern StringTable* strerrno;     // 145
extern StringTable* PFkeymap[16]; // the first 16 of 'STR#' 192-255

// Entries given their own names.
extern const uint8_t* setfile; // settings file name (length-prefixed)
extern const uint8_t* untitled;
extern const uint8_t* xFontFile; // x-font list file name (length-prefixed)
extern const char* hostwait;
extern const char* badaddress;
extern const char* fileopenerr;
extern const char* filecreateerr;
extern const char* filewriteerr;
extern const char* filereaderr;
extern const char* vt100AVOid;
extern const char* vt102id;
extern const char* vt220id;
extern const char* vt220subid;
extern const char* imokstr;

// Builds a table from 'STR#' id (through the resource chain); null when missing.
StringTable* buildstringtable(int16_t id, int toC);
void freestringtable(StringTable* t);
// Entry n as a zero-terminated string ("" when the table or entry is missing).
const char* stringentry(const StringTable* t, int n);
// Entry n of a length-prefixed table (an empty string when missing).
const uint8_t* pstringentry(const StringTable* t, int n);
void getstringtables();
// General message n, or `fallback` when the list has no text for it.
const char* configmessage(int16_t n, const char* fallback);
// Fills the first %s with `text` and the first %d with `number`; other
// characters are copied as they are (a message is never a printf format).
void formatmessage(char* out, size_t cap, const char* message, const char* text, int32_t number);
// The alerts with a text that may be a literal or a table entry.
void configerror(const char* text);
void configerrornumber(const char* text, int32_t number);
const char* untitledstr();
// The name of terminal type 0-6 (TTYPE, TERM); "" for any other index.
const char* termtypeentry(int16_t type);
// The terminal type a shell session's shell is told: the session's own text,
// else the name of its current terminal type when the system knows it, else
// "vt100".
const char* pty_termname(SessionRecord* s);
const char* nosessionstr();
// The text of general message n ('STR#' 130), "" when absent.
const char* generalmessage(int16_t n);
// Entry n of 'STR#' 128 (strpascal), zero-terminated, "" when absent.
const char* prompttext(int16_t n);
// The key names from 'STR#' 129, read when the program's resources are opened.
int32_t buildkeytitles();
// The name of a virtual key code ('STR#' 129), or null before the names are read.
const char* keyname(int16_t code);
// The character of a key through the layout; without one, the first
// character of the key's name for codes below 48 (except Return), or a blank.
uint8_t layoutchar(uint16_t code, uint16_t modifiers);
// The control character a character stands for (? is DEL); 0xFF for none.
uint8_t controlof(uint8_t c);
// The control character of the key through the current layout; 1 when it did.
uint32_t makecontrol(uint8_t* c, uint16_t code);
