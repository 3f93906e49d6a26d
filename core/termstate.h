// The terminal's per-session state, held inside the SessionRecord: the screen
// model, the drawing and emulator slots, the VT interpreter's fields, key
// output, the button bar, the 25th line, scrollback, selection, the window
// record and the printer.  Plain records only: the services that work on them
// (keyout.h, buttonbar.h, line25.h ...) include this header, never the reverse.
// Owned by terminal/.  The context globals (cursor, attribute, parser state)
// live in core/session.h and are swapped by the context switch.
#pragma once
#include "platform/memory.h"
#include "platform/types.h"

#include <string>
#include <vector>
#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct ControlRecord;
struct TimerRecord;
using ControlHandle = ControlRecord*;

constexpr uint16_t kMaxScreenRows = 256;
static_assert(kMaxScreenRows <= 256, "a screen's row map holds bytes");
constexpr uint16_t kMinScreenCols = 2;
constexpr int32_t kMaxScreenCells = 32000;
constexpr int kVtMaxParams = 64;

// A character screen: character bytes and attribute words, plus per-row
// paint flags.  A row's cells lie together (rowlength of them); rows are
// reached through emrowchars / emrowattrs, never by arithmetic on
// screenchars, and lie in screen order only after emscreenlinear.
struct ScreenBuffer {
    uint16_t screenrows = 0;
    uint16_t rowlength = 0; // cells a row, as allocated
    int16_t lastrow = -1;
    int32_t screencells = 0;
    int32_t attrbytes = 0;
    uint8_t* screenchars = nullptr;  // screencells character bytes
    uint16_t* screenattrs = nullptr; // screencells attribute words, same order
    uint8_t* tabstops = nullptr;     // linelength bytes, 1 = stop
    uint16_t scrolltop = 0, scrollbottom = 0;
    uint8_t rowchanged[kMaxScreenRows] = {};
    uint8_t rowblank[kMaxScreenRows] = {};
    uint8_t rowmap[kMaxScreenRows] = {}; // the storage row of each screen row
};

// The first cell of screen row `row` in the storage, and its characters and
// attribute words (the same index in both).
inline int32_t emrowcell(const ScreenBuffer& b, int32_t row)
{
    return int32_t(b.rowmap[row]) * b.rowlength;
}
inline uint8_t* emrowchars(const ScreenBuffer& b, int32_t row)
{
    return b.screenchars + emrowcell(b, row);
}
inline uint16_t* emrowattrs(const ScreenBuffer& b, int32_t row)
{
    return b.screenattrs + emrowcell(b, row);
}

// The seven drawing slots of a session; a null slot is skipped.
struct ScreenDrawTable {
    void (*screenupd)() = nullptr;                         // screen_upd_qd
    void (*updatewind)() = nullptr;                        // updatewind_qd
    void (*clearscr)(uint16_t force) = nullptr;            // clear_scr_qd
    void (*ibmchdraw)(uint8_t c) = nullptr;                // ibmch_draw_qd
    void (*strdraw)(uint8_t* cells, uint16_t n) = nullptr; // str_draw_qd
    void (*prepibmdraw)() = nullptr;                       // prepibmdraw_qd
    void (*scrollup)() = nullptr;                          // scrollup_qd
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

// ---- keyout ----
constexpr int kHostKeySlots = 256; // PF keys and buttons a host may define
constexpr int kKeyLabels = 72;
constexpr size_t kUdkStringMax = 65536; // longest DECUDK string taken

// Fields of the SessionRecord (inside its TerminalState).
struct KeyOutputState {
    int16_t pendingrow = -1; // the row of the last ('Y', row), -1 none
    uint16_t pfshift12 = 0, pfshift24 = 0;
    uint16_t metapending = 0; // the next literal gets bit 7
    uint16_t crplain = 0;     // in send mode 1 a Return is a bare CR
    uint16_t localedit = 0;   // every Action is carried out by stdtoken
    uint16_t editerror = 0;
    uint16_t pfmapnumber = 0; // the session's PF-key map (0: by its colour mode)
    uint16_t ibmaltkeymode = 0;
    uint16_t altkeymacros = 0; // the alternate key-macro set is in use
    uint16_t hostmacros = 0;   // the host may open URLs and run macros it defines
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

// ---- buttonbar ----
// Fields of the SessionRecord (inside its TerminalState).
struct ButtonBar {
    ControlHandle controls[kHostKeySlots] = {}; // in slot order; the first null ends the list
};

// ---- line25 ----
constexpr uint32_t kLine25Size = 256;

// Fields of the SessionRecord (inside its TerminalState).
struct Line25 {
    char line25text[kLine25Size] = {};  // zero-terminated; empty = no message
    TimerRecord* line25timer = nullptr; // clears the line (reset25); made with the window
};

// ---- scrollback ----
// A block that grows in fixed large steps; its untouched room costs no memory.
struct GrowableBuffer {
    uint8_t* handle = nullptr;
    int64_t allocated = 0;
    int64_t used = 0;     // bytes kept, from `usedfrom` on
    int64_t usedfrom = 0; // bytes at the front already dropped, moved out now and then
    // A large store goes round: its kept bytes run on from the end of the
    // block to its start, over the dropped ones, and `usedfrom` stays below
    // `allocated`.  Readers have it laid out in one piece first (scrollflat).
    uint8_t ring = 0;
};

struct Scrollback {
    GrowableBuffer chars; // `width` bytes a line, oldest first (plus the saved screen while viewing)
    GrowableBuffer attrs; // one 16-bit attribute word a character, same order
    int32_t width = 0;    // characters a stored line holds: the widest screen since the store was empty
    int32_t lines = 0;    // stored lines, the saved live screen not counted
    int32_t view = 0;     // the stored line shown in the top row; lines while the live screen shows
    uint16_t changed = 0; // lines were appended since the scroll bar's range was set
    uint16_t ready = 0;   // scrollinit made the stores
    ControlRecord* hscroll = nullptr;
};

// ---- selection ----
// The three rectangles that draw a selection (window coordinates): the
// partial first row, the full rows between, the partial last row.
struct SelectionRects {
    Rect firstrect = {0, 0, 0, 0}, middlerect = {0, 0, 0, 0}, lastrect = {0, 0, 0, 0};
    uint16_t firstvalid = 0, middlevalid = 0, lastvalid = 0;
};

struct TerminalSelection {
    uint16_t selpresent = 0;
    uint16_t selclickpending = 0; // a mouse-down in the text not yet taken by the tracking loop
    uint16_t seldrawn = 0;        // the highlight is inverted on the screen
    uint16_t selrectmode = 0;     // copies are rectangles (Option while dragging inverts it)
    SelectionRects rects;
    int16_t lastclickcol = 0, lastclickrow = 0;
    int32_t selstartrow = 0, selstartcol = 0, selendrow = 0, selendcol = 0;
    int32_t selanchorrow = 0, selanchorcol = 0; // the fixed end while dragging
    uint16_t selwordmode = 0;                   // made by a double click: drags extend by the word
    int32_t wordstartrow = 0, wordstartcol = 0, wordendrow = 0, wordendcol = 0;
    uint16_t clipboarderror = 0; // the last copy found nothing or had no memory
};

// ---- termwindow ----
struct TermWindow {
    // Fonts and text metrics (setscreenfontsize).
    int16_t textfont = 4, boldfont = 4, vtfont = 4, boldvtfont = 4;
    uint16_t fontsize = 9;
    uint16_t dblwidth = 0; // two cells
    uint16_t cellheight = 0;
    uint16_t glyphheight = 0; // ascent + descent
    uint16_t ascent = 0, descent = 0;
    uint16_t baseline = 0; // from the cell's bottom up to the baseline
    uint16_t underrow = 0; // the underline cursor's row in a cell
    uint16_t mousebaroffset = 0, mousebarheight = 2;
    uint16_t notfixed = 0;     // glyph widths differ from the cell width
    uint16_t boldmismatch = 0; // the bold font's metrics differ
    uint16_t boldfacefits = 1; // the text font's bold face keeps the cell width
    uint16_t xfont = 0;        // drawn without anti-aliasing
    uint16_t boldnone = 0;
    uint8_t zerowidth[256] = {};
    int8_t centring[256] = {};

    // The text area and the strip above it, in window coordinates.
    int16_t texttop = 0, textleft = 4, textbottom = 288, textright = 480;
    Rect screenrect = {0, 0, 288, 480};
    Rect scrollrect = {0, 0, 288, 480};
    int16_t striptop = 0, stripbottom = 0;
    uint8_t striphidden = 0;
    Rect barrect = {0, 0, 0, 504};
    int16_t statusheight = 15; // the status bar's height, 0 when hidden

    // Zoom and screens.
    uint16_t zoomednot = 1;
    uint16_t savedsize = 0;
    Rect savedrect = {0, 0, 0, 0};
    uint16_t textzoomed = 0;
    int16_t textwidth = 0, textheight = 0;
    int16_t screendevice = 0;
    Rect screenbounds = {0, 0, 0, 0}, textscreenbounds = {0, 0, 0, 0};
    uint16_t hasdocument = 0;

    // Colours: 0-31 to draw with, 32-63 the same inverted (selected cells).
    RGBColor colourtable[64] = {};
    int16_t drawfore = 0, drawback = 1; // indexes chosen by the last setascattr_qd
    int16_t defaultback = 1;            // the screen's background entry

    // The text cursor.
    uint16_t cursordrawn = 0;
    uint8_t cursorpending = 1;
    Rect cursorrect = {0, 0, 0, 0};
    int16_t lastvisiblerow = 23;
    uint16_t blinkphase = 0;

    // Repaint clocks (ticks).
    uint32_t lastrepaint = 0, lastdata = 0, lastkey = 0;
    // The tick the window last came to the front (the cursor's blink starts again).
    uint32_t lastfront = 0;
    // Output that would have been painted at once waits for the next frame.
    uint8_t framepending = 0;

    // Chrome (prettyinit, prettyresize).
    Rect flagbox = {0, 0, 0, 0}, cornerbox = {0, 0, 0, 0}, linefield = {0, 0, 0, 0};
    Rect counterarea = {0, 0, 0, 0}, outcountfield = {0, 0, 0, 0}, incountfield = {0, 0, 0, 0};
    Rect timerfield = {0, 0, 0, 0}, vscrollrect = {0, 0, 0, 0};
    ControlRecord* vscroll = nullptr;
    ControlRecord* popup = nullptr;
    uint16_t active = 0;    // the window is the active one (status area colours)
    uint16_t iconalert = 0; // data came while the session was shrunk to its icon
    uint32_t nowminute = 0; // the clock's last reading for the timer field
    // What the byte counters showed at their last timed refresh (countsshown 0: not yet).
    uint32_t countsin = 0, countsout = 0;
    uint8_t countsconnected = 0, countsshown = 0;

    TimerRecord* seltimer = nullptr; // draws the selection again once drawing may proceed
};

// ---- vtreport ----
// The session's print spool and page state (inside its TerminalState).
struct VtPrinter {
    uint16_t printstate = 0; // escape scanner: 0 plain, 1 ESC, 2 CSI, 3 CSI 4, 5 ESC again
    uint16_t printcolumn = 0;
    uint8_t printlastbyte = 0;
    uint16_t pagestarted = 0;
    int16_t pagenumber = 0;
    int16_t pagelines = 0;
    int16_t pagelength = 0; // lines per page; 0 until the printer is set up
    uint16_t pmdocopen = 0; // a print document is open, kept between chunks of the spool
    uint8_t held[4] = {};   // escape bytes of a sequence split over calls
    uint8_t heldcount = 0;
    std::vector<uint8_t> spool; // freed with the session record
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

    uint8_t vtlastchar = 0; // last graphic written, for REP; 0 = none
    uint8_t vtlastmask = 0; // its font mask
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
    int16_t termtype = 0;           // terminal-type index (H19 is 2)
    uint8_t termnotoffered[8] = {}; // per type: 1 = the session does not offer it
    uint16_t drawtopzone = 1;       // the status strip is shown
    uint16_t updatewait = 0;        // drawing waits (macro control); H19 BEL is silent

    KeyOutputState keys; // key output and host-defined keys (keyout.cpp, udk.cpp)
    ButtonBar bar;       // the macro buttons (buttonbar.cpp)
    TermWindow win;      // the terminal window's metrics, layout, colours and cursor
    TerminalSelection sel;
    Scrollback scroll;
};

constexpr uint16_t kStatusKeyLock = 0x08;
