// The VT/ANSI/SCO interpreter: entries, parser states and the handlers that
// the parser dispatches to.  Works on the current session (emdp) only.
#pragma once
#include "terminal/screen.h"
#include <cstddef>
#include <cstdint>

// Parser states (vtmode).
enum : uint16_t {
    kVtGround = 0,
    kVtEsc = 1,
    kVtCsi = 2,
    kVtEscHash = 3,
    kVtDesignate = 4,
    kVtDesignatePercent = 5,
    kVtFt3270a = 6,
    kVtFt3270b = 7,
    kVtFt3270c = 8,
    kVtCsiPrivate = 9, // CSI ?
    kVtEscSpace = 11,
    kVtCsiGreater = 12, // CSI >
    kVtCsiQuote = 13,   // CSI ... "
    kVtUdk = 14,        // DECUDK body
    kVtUdkEsc = 15,
    kVtDcsParams = 16,
    kVtCsiSpace = 17,  // CSI ... SP
    kVtCsiEquals = 18, // CSI =
    kVtEscBang = 19,
    kVtCsiLess = 20, // CSI <
    kVtOsc = 21,     // operating-system command, swallowed
    kVtOscEsc = 22,
    kVtDcsIgnore = 23, // unknown DCS body, swallowed
    kVtDcsIgnoreEsc = 24,
    kVtCsiIgnore = 25, // CSI with an unknown intermediate: up to its final
};

constexpr int32_t kVtParamMax = 9999;   // parameters saturate here
constexpr uint32_t kVtStringMax = 4096; // longest OSC or DCS body taken

// Entries (the session's EmulatorInput for VT sessions).
int32_t vt100str(const uint8_t* buf, size_t len);
void vt100(uint8_t c);

// ESC "[2J" ESC "[;;H", zero-terminated: clears the screen when a session starts.
extern const char vtclearstr[];

// Parser entries used by the handlers.
void vtentercsi();
void vtstartstring(uint16_t state); // OSC or DCS: clears the parameters
void vtenterh19();                  // VT52 mode: the rest of the buffer goes to h19str
// Runs the rest of a buffer through the session's newly installed entry.
void vthandover(const uint8_t* rest, size_t n);

// Replies to the host: bytes through the session's put-byte slot, the CSI
// introducer by the session's 7/8-bit choice, and the flush slot.
void vtsendstr(const uint8_t* p, size_t n);
void vtsendtext(const char* s);
void vtsendcsi();
void vtflush();

// Parameters of the sequence just completed.
int32_t vtparam(int i);    // 0 when absent
int32_t vtparamor1(int i); // n, or 1 when 0 or absent
void vtclearparams();

// Printing and the cursor's line movement.
void vtputchar(uint8_t c); // translate and print
void vtputraw(uint8_t c);  // a byte shown as itself (PC-ANSI glyphs)
void vtputglyph(uint8_t glyph, uint8_t mask, bool deferwrap);
void vtdowrap();       // column 0 and one line down or a scroll
void vtdeferredwrap(); // the pending wrap, when set
void vtadvancerow();   // one line down, or scroll at the margin
bool vtfullregion();

// Controls (vtcontrol.cpp).
void vtc0(uint8_t c);
uint32_t vtcontrol(uint8_t c);
void vtlf();
void vtht(int32_t count);
void vtbackspace();

// Control sequences (vtcsi.cpp, vtsgr.cpp, vtmodes.cpp).
void vtcsi(uint8_t final);
void vtcsiprivate(uint8_t final);
void vtcsispace(uint8_t final);
void vtcsiquote(uint8_t final);
void vtsgr();
void vtscoseq(uint16_t state, uint8_t final);
void vtansimodes(int16_t set);
void vtdecmodes(int16_t set);
void vtdecll();
uint32_t getscoforecolor(int16_t n);
uint32_t getscobackcolor(int16_t n);

// ESC sequences and character sets (vtesc.cpp).
void vtesc(uint8_t c);
void vtescstate(uint16_t state, uint8_t c);
uint8_t vttranslate(uint8_t c, uint8_t* mask);
void vtendsingleshift();
void vtderivegl();
void setvtG0font(uint8_t code);
void setvtG1font(uint8_t code);
void vtdecsc();
void vtdecrc();
uint8_t vtcharsetbackmap(uint8_t c);
void vt100backmap();
extern uint8_t isnationalchar[256];
void vtfillnational();

// Reset, clearing and size (vtreset.cpp).
void vtclearscreen();
void vtattribafterclear();
void vtinit(int32_t full);
int32_t vtscreenreset(uint16_t rows, uint16_t cols);
int32_t vt100reset();
void vtsoftreset();
int32_t setvtsize(uint16_t rows, uint16_t cols);
// The size a resized window asks for: the screen's lines and the scrollback stay.
int32_t vtresize(uint16_t rows, uint16_t cols);
int32_t vtsetcolumns(uint16_t cols);
void shiftscreen(int32_t n);
