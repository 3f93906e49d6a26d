// The terminal's per-session state, held inside the SessionRecord: the screen
// model, the drawing and emulator slots, and the VT interpreter's fields.
// Owned by terminal/.  The context globals (cursor, attribute, parser state)
// live in core/session.h and are swapped by the context switch.
#pragma once
#include "platform/memory.h"
#include "terminal/buttonbar.h"
#include "terminal/keyout.h"
#include "terminal/line25.h"
#include "terminal/scrollback.h"
#include "terminal/selection.h"
#include "terminal/termwindow.h"
#include "terminal/vtreport.h"
#include <cstddef>
#include <cstdint>

struct SessionRecord;

constexpr uint16_t kMaxScreenRows = 256;
constexpr uint16_t kMinScreenCols = 2;
constexpr int32_t kMaxScreenCells = 32000;
constexpr int kVtMaxParams = 64;

// A character screen: character bytes and attribute words, row-major
// (row r, column c at r * linelength + c), plus per-row paint flags.
struct ScreenBuffer {
    uint16_t screenrows = 0;
    int16_t lastrow = -1;
    int32_t screencells = 0;
    int32_t attrbytes = 0;
    uint32_t lastrowoffset = 0;
    uint8_t* screenchars = nullptr;  // screencells character bytes
    uint8_t* charsend = nullptr;     // screenchars + screencells
    uint16_t* screenattrs = nullptr; // screencells attribute words, same order
    uint8_t* row1p = nullptr;
    uint8_t* lastrowp = nullptr;
    uint8_t* tabstops = nullptr;     // linelength bytes, 1 = stop
    uint16_t scrolltop = 0, scrollbottom = 0;
    uint8_t rowchanged[kMaxScreenRows] = {};
    uint8_t rowblank[kMaxScreenRows] = {};
};

// The seven drawing slots of a session; a null slot is skipped.
struct ScreenDrawTable {
    void (*screenupd)() = nullptr;                          // screen_upd_qd
    void (*updatewind)() = nullptr;                         // updatewind_qd
    void (*clearscr)(uint16_t force) = nullptr;             // clear_scr_qd
    void (*ibmchdraw)(uint8_t c) = nullptr;                 // ibmch_draw_qd
    void (*strdraw)(uint8_t* cells, uint16_t n) = nullptr;  // str_draw_qd
    void (*prepibmdraw)() = nullptr;                        // prepibmdraw_qd
    void (*scrollup)() = nullptr;                           // scrollup_qd
};

// Where received data enters the session's interpreter.
struct EmulatorInput {
    int32_t (*str)(const uint8_t* buf, size_t len) = nullptr; // vt100str or h19str
    void (*chr)(uint8_t c) = nullptr;                         // vt100 or h19
};

// DECSC / SCOSC state.
struct VtSavedCursor {
    uint8_t charsetGL = 0, charsetGR = 0;
    uint16_t attrib = 0;
    uint16_t erasemode = 0;
    uint16_t xpos = 0, ypos = 0;
    uint16_t glshift = 0, singleshift = 0;
    uint8_t wrapped = 0;
    uint16_t wrap_around = 0;
    uint8_t originmode = 0;
};

struct TerminalState {
    ScreenBuffer screen;
    ScreenDrawTable draw;
    EmulatorInput input;

    // Control-sequence parameters (saturating at kVtParamMax).
    int32_t vtparams[kVtMaxParams] = {};
    int16_t vtparamcount = 0;
    uint32_t vtstringlen = 0; // bytes of an OSC or DCS body swallowed so far
    uint8_t vtdcsfinal = 0;   // final of the DCS being collected ('|' = DECUDK)

    // The rest of a buffer handed between the VT and H19 interpreters.
    const uint8_t* handrest = nullptr;
    size_t handlen = 0;
    uint8_t handpending = 0, handloop = 0;

    uint8_t vtlastchar = 0;   // last graphic written, for REP; 0 = none
    uint8_t vtlastmask = 0;   // its font mask
    uint16_t vtdisplayctl = 0;

    // Session kind and colour mode.
    uint16_t pcansi = 0;
    uint16_t colour16 = 0;
    uint16_t ansicolor = 0;
    uint16_t fontmask = 0;
    uint16_t scoflags = 0;
    uint16_t sconormal = 0, scoreverse = 0;
    uint16_t bcemode = 0;
    uint16_t blinking = 0;
    uint16_t screenreverse = 0;

    // Output side effects.
    uint16_t drawnow = 0;
    uint16_t rawcapture = 0;
    uint16_t captureon = 0;
    uint8_t quiet = 0;
    int16_t zmatch = 0;

    // Character sets.
    uint16_t glshift = 0, singleshift = 0;
    uint8_t gsets[4] = {};
    uint16_t nrcmode = 0;
    uint16_t macfont = 0, textfont = 0, vtfont = 0, os8font = 0;

    // Modes.
    uint8_t newlinemode = 0;
    uint8_t originmode = 0;
    uint16_t erasemode = 0;
    uint16_t keypadappl = 0;
    uint8_t cursorkeyfinal = '[';
    uint16_t csi8bit = 0;
    uint16_t vtleds = 0;
    uint16_t cursorhidden = 0;
    uint16_t autorepeatoff = 0;
    uint16_t statusflags = 0; // bit 3: keyboard locked (KAM)

    // Printer controller flags (the controller itself lives with the reports).
    uint16_t printctl = 0, autoprint = 0, printcancel = 0;
    uint16_t printscreenpage = 0, printfullscreen = 0;

    VtSavedCursor savedcursor;

    // Status line, print spool, terminal type (line25.cpp, vtreport.cpp, h19.cpp).
    Line25 line25;
    VtPrinter printer;
    int16_t termtype = 0;             // terminal-type index (H19 is 2)
    uint8_t termnotoffered[8] = {};   // per type: 1 = the session does not offer it
    uint16_t drawtopzone = 1;         // the status strip is shown
    uint16_t updatewait = 0;          // drawing waits (macro control); H19 BEL is silent
    uint16_t outputtranslate = 0;     // the session's output-translate flag

    KeyOutputState keys;              // key output and host-defined keys (keyout.cpp, udk.cpp)
    ButtonBar bar;                    // the macro buttons (buttonbar.cpp)
    TermWindow win; // the terminal window's metrics, layout, colours and cursor
    TerminalSelection sel;
    Scrollback scroll;
};

constexpr uint16_t kStatusKeyLock = 0x08;
