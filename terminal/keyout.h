// Key output of character sessions: Actions to bytes for the host, the
// PF-key maps, paced paste, and the keys, buttons and labels a host defines
// (DECUDK).  Works on the current session (emdp) unless a session is named.
#pragma once
#include "actions/actiontypes.h"
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;

constexpr int kHostKeySlots = 256;  // PF keys and buttons a host may define
constexpr int kKeyLabels = 72;
constexpr size_t kUdkStringMax = 65536; // longest DECUDK string taken

// Fields of the SessionRecord (inside its TerminalState).
struct KeyOutputState {
    int16_t pendingrow = -1;  // the row of the last ('Y', row), -1 none
    uint16_t pfshift12 = 0, pfshift24 = 0;
    uint16_t metapending = 0; // the next literal gets bit 7
    uint16_t crplain = 0;     // in send mode 1 a Return is a bare CR
    uint16_t localedit = 0;   // every Action is carried out by stdtoken
    uint16_t editerror = 0;
    uint16_t pfmapnumber = 0; // the session's PF-key map (0: by its colour mode)
    uint16_t ibmaltkeymode = 0;
    uint16_t altkeymacros = 0; // the alternate key-macro set is in use
    uint16_t hostmacros = 0;  // the host may open URLs and run macros it defines
    // Paced paste.
    Handle pastehandle = nullptr;
    int32_t pastelength = 0, pasteposition = 0;
    uint8_t pastewait = 0;
    // Macros a host defined: PF keys (0-19 are F1-F20), buttons, key labels;
    // titles are zero-terminated texts.  Every slot owns its handle.
    Handle pfmacros[kHostKeySlots] = {};
    Handle buttonmacros[kHostKeySlots] = {};
    Handle buttontitles[kHostKeySlots] = {};
    Handle labelmacros[kKeyLabels] = {};
    Handle labeltitles[kKeyLabels] = {};
    // The DECUDK string being received, and the URLs it asked to open (each
    // zero-terminated), opened after a confirmation outside the receive path.
    Handle udkstring = nullptr;
    uint16_t udkparams[4] = {};
    Handle udkurls = nullptr;
};

// Set when key output put bytes into a transport: the pump flushes once.
extern uint16_t asciiflush;
// Bytes typed on the current line in line-at-a-time mode.
extern int32_t asciisentcount;

// The action processor of character sessions: 0 done or ignored, -1 refused.
int32_t proc_token(Action a);
int32_t asciisendchar(uint8_t c);
// The send-string slot: the flush slot's result, or -1.
int32_t asciisendstr(const uint8_t* text, size_t length);
int32_t sendLeft(int32_t n);
int32_t sendRight(int32_t n);
int32_t sendUp(int32_t n);
int32_t sendDown(int32_t n);
int32_t sendInsert();
int32_t sendClear();
void sendpa1();
int32_t sendErInput();
int32_t sendaspf(int32_t code);
int32_t sendpf(int32_t n);
int32_t sendpfmap(int32_t n);
void sendanswerback();
int32_t cursmoveto(int32_t col, int32_t row);
int16_t setpastehand(const uint8_t* text, int32_t length);

// DECUDK: one byte of the string, its end (ST), and its abandonment (CAN, SUB,
// or a string past kUdkStringMax).
void udkbyte(uint8_t c);
void udkend();
void udkabandon();
// Turns the collected string into definitions: 1 when a button or label was defined.
int32_t parseUDKstring(int32_t mode);
// Opens the URLs a host asked for, each after the user confirms; called by the pump.
void udkopenurls(SessionRecord* s);
// Launches a URL (Internet Config), with the scheme to assume when it names none; 0 when launched.
int32_t ICLaunchURL(const char* hint, const char* url);
// Frees what a session's key output holds (host macros, paste, strings).
void keyoutfree(SessionRecord* s);
// Frees every button and label macro and title.
void killUDKcontrols(SessionRecord* s);
