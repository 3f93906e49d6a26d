// Terminal-window services that menus, dialogs, SSH, 3270, file transfer and
// text windows call: painting, the cursor, the status bar, scrollback, find,
// selection, keys and the window's controls.  Everything acts on the current
// session (emdp) unless it takes one.  Window placement is in windowplace.h,
// the 25th line in line25.h, the interpreters in vt.h and h19.h.
#pragma once
#include "core/actiontypes.h"
#include "platform/types.h"
#include "platform/windows.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ScrapWide;

struct SessionRecord;
struct ControlRecord;
using ControlHandle = ControlRecord*;
// A drag in progress, as the platform hands it to a receive handler.
struct DragRecord;

// The screen's cells in screen order (row r at r * linelength), for the
// readers of more than one row at a time; null without a screen.  The rows
// are put in order first, the cursor kept on its cell.
uint8_t* emscreenlinear(SessionRecord* s);

// Painting: the run painter and the bracket around every burst of drawing.
// Repaints the marked rows as runs of one attribute; 0.
int32_t paintbuf(uint8_t* text, int16_t showselection, int16_t keepflags);
void emprep();
void emend();
// Set while a print job draws through the painter.
extern int16_t inprint;
// The cell at the cursor, with `attrib`.
void ch_draw_qd(uint8_t c);
// Font, face and colours for an attribute word; 4 when the cell is drawn inverted, else 0.
int16_t setascattr_qd(uint16_t attr, uint16_t selected);
// The font and face the painter draws the next run in; notfixed when its
// glyphs do not keep the cell width (the run is drawn cell by cell).
void paintface(int16_t font, uint8_t face, uint16_t notfixed);
// The attribute bit of blinking cells in the session's screen words.
uint16_t blinkbit(const SessionRecord* s);
// Set while text is drawn transparently, so each run's background is painted first.
extern uint16_t drawbackpaint;
// Marks the rows (3270: the fields) that hold blinking text for repaint.
void setblinkmod(SessionRecord* s);
// Slot 2 of the ScreenDrawTable: the update of a terminal window.
void updatewind_qd();
void invalidatescreen(SessionRecord* s);
// The text zone: from the strip's bottom + 1 to the status bar, left of the scroll bar.
void textzone(SessionRecord* s, Rect* zone);
// The colours of plain text and of the screen's background.
void screencolours(const SessionRecord* s, RGBColor* fore, RGBColor* back);

// The emulator cursor.
void newcurs(Rect* out);
void newcursor();
// Moves the cursor to its cell and draws it (unless updates wait).
void setcursor();
void cursorblink();
void emcurson();
void emcursoff();
// The next blink waits ticks + 30.
void setcursalarm(int16_t ticks);
// The tick by which the screen service has work again.
uint32_t screen_nextdue();
void setemclip();
// Timer callback: draws a selection highlight again once drawing may proceed.
void selrestore(intptr_t session);
// The vertical scroll bar's maximum and value take the scrollback's line count.
void updatescrollmax(SessionRecord* s);
// After received data went through the session's interpreter: the cursor
// follows, and small chunks are painted at once (count: bytes of the chunk).
void emreceived(SessionRecord* s, int32_t count);
// Hands received bytes to the session's interpreter (its EmulatorInput string
// entry, or the recorder a test put in conn_emulatorinput), then emreceived.
void conn_deliver(SessionRecord* s, const uint8_t* data, int32_t count);
using EmulatorStringProc = void (*)(SessionRecord* s, const uint8_t* data, int32_t count);
extern EmulatorStringProc conn_emulatorinput;
// The tables below are slots of the terminal's own (terminal/above.cpp),
// which the application fills once before main (app/tables.cpp), each from
// a designated initializer of the floor above that answers.  (The host of
// the current session hears of a Break or a new size through its own
// connection's slots, s->transport.sendbreak and s->transport.resize.)
//
// What happened that the 3270 emulation above must hear of, filled from
// tn3270/.  The 3270 screen itself (terminal/ibmscreen.h) the terminal reads
// directly to paint it and show its status.
struct Term3270 {
    // Session s's keys became 3270 keys: the emulation's handlers take its
    // Actions, typed characters and strings.
    void (*keystaken)(SessionRecord* s);
};
extern Term3270 term_3270;
// What the transfers above hear from the terminal, filled from transfer/:
// the interpreters saw a ZMODEM start or a byte in an FT3270 state, PA1 was
// pressed during FT3270, and the screen was painted over its progress.  (A
// pending request, the FT3270 running flag and whether a host may start one
// the terminal reads from the session and the settings.)
struct TermTransfers {
    // Byte c came in while the interpreter is in an FT3270 state (state: its
    // vtmode, kVtFt3270a the byte that begins one, kVtFt3270b a swallowed
    // character, kVtFt3270c a packet's byte).
    void (*ft3270bytereceived)(uint16_t state, uint8_t c);
    // PA1 was pressed while an FT3270 transfer runs.
    void (*ft3270pa1pressed)();
    // The host asked for a ZMODEM receive (rest: the bytes after its header).
    void (*zmodemasked)(const uint8_t* rest, size_t n);
    // The screen was painted over an FT3270 transfer's progress.
    int32_t (*painted)();
};
extern TermTransfers term_transfers;
// What the terminal tells the menus above it, filled from menus/ (the
// selection, font size, print flush and scrollback marks the menus read from
// the session as they open).
struct TermMenus {
    // The current session's keyboard mode changed (ibm: to 3270 keys): its
    // keys and buttons follow; became3270: it became a 3270 session, whose
    // IBM menus come on.
    void (*keymodechanged)(uint16_t ibm, bool became3270);
};
extern TermMenus term_menus;
// What happened that the text windows above must hear of, filled from
// textwin/: what the capture takes (screen rows, received bytes, shown
// characters) and the VT printer's jobs.
struct TermTextWindows {
    // Screen text went to the scrollback (or would have, were it on): a row
    // (row, length), or the whole screen (row null).
    void (*textsaved)(const uint8_t* row, size_t length);
    // Bytes were captured for the capture file: received ones while raw
    // capture is on, or the characters shown up to a line's end.
    int32_t (*captured)(const uint8_t* bytes, size_t length);
    // A print was asked for: the screen (mode 'P') or the VT printer's
    // spooled page ('V'), with the print dialog shown or not (showdialog),
    // from the menu or not (frommenu).
    void (*printasked)(uint8_t mode, int16_t showdialog, int16_t frommenu);
    // The VT printer's document ended (its controller mode left, or a new one
    // began): session s's open print document is closed (0, or the printing
    // layer's error).
    int32_t (*documentended)(SessionRecord* s);
};
extern TermTextWindows term_textwin;
enum class MacroCause : uint8_t { hostran, hostpfkey, documentkey };
// What the key-macro editor hands the handler of a named macro saved or
// removed: the session (null when gone), the slot, the macro (null when
// removed), the target given (a button's control, a macro's handle slot) and
// the title (length-prefixed).  A handler that rebuilds the button sets
// target anew.
struct MacroEdited {
    SessionRecord* owner;
    intptr_t resid;
    Handle macro;
    void* target;
    const uint8_t* title;
};
using MacroEditedProc = void (*)(MacroEdited* e);
// An Action the terminal made: the current session's (a drop, a double-click),
// a key's or button's for the key session's queue, or the 3270 Reset button's,
// which goes ahead of what the current session's queue holds.
struct MadeAction {
    SessionRecord* s;
    Action a;
    bool ahead = false;
};
// What happened that the action queue and the interpreter above must hear
// of, filled from actions/: Actions made, those key output passes on, what
// happened on the screen, the keys and the recording (whether one runs and
// the disabled Actions are in keyout.h).
struct TermActions {
    // The terminal made an Action for a session's queue.
    int32_t (*actionmade)(const MadeAction& m);
    // A macro of session s's came due: the host ran it at once, a PF key the
    // host defined was pressed (s is the current session), or a document's
    // button or label was pressed.
    int32_t (*macrodue)(SessionRecord* s, Handle macro, MacroCause cause);
    // Action a is not key output's to carry out: the interpreter does (0
    // done).
    int32_t (*passedon)(Action a);
    // An edit Action (class 'E', its value) came to key output: 0 when the
    // interpreter carried it out.
    int32_t (*editkeyed)(uint8_t value);
    // Action a was refused here (a value its class does not know).
    void (*refused)(Action a);
    // Session s's screen was clicked: count 1 once the double-click time
    // passed with the click alone, 2 at the second click.
    void (*clicked)(SessionRecord* s, int16_t count);
    // Action a was taken into the recording (in place of the last one
    // recorded, when replacing).
    void (*recorded)(Action a, bool replacing);
    // A host byte was shown while strings are awaited (awaited) or a
    // recording runs that takes host text (record).
    void (*hostshown)(uint8_t c, bool awaited, bool record);
    // The user asked to edit the macro of a button or label (resid: its
    // slot); fresh: a new button, whose title is asked for first.
    void (*macroeditasked)(ResType restype, int16_t resid, const uint8_t* title, MacroEditedProc done, void* target,
                           bool fresh);
};
extern TermActions term_actions;

// The mouse cursor over session windows, set every other tick by the screen
// service; notrack: only the shape, no cell marking.
void maccursor(int16_t notrack);
// Marks the cell under the mouse; the new value of trackon.
int16_t emcurstrack(Point* mouse);
// Forgets the marked cell without drawing (its pixels were repainted).
void emcurstrackforget();
extern uint16_t trackon;
extern Rect mouserect;
// The mouse in a window's local coordinates, and a global point made local to a window.
Point mouseinwindow(WindowPtr w);
Point windowlocal(WindowPtr w, Point global);
Point windowtoglobal(WindowPtr w, Point local);

// Status bar indicators of the current session (or the one given).
void drawcursorpos();
void clrcursorpos();
void showfontflag(SessionRecord* s);
void showinsert();
void clrinsert();
void showpfshift();
void showsyslock();
// Also clears the 3270 system-lock flag.
void clrsyslock();
// A 3270 reset takes the system lock off the status bar while the keyboard is locked.
void clrstatus_info();
// The colour indexes of a 3270 attribute word: its foreground and background.
int16_t ibmgetcolor(uint16_t attr);
int16_t ibmgetbackcolor(uint16_t attr);
// 5 the colour indicator, 6 the highlight indicator, a highlight bit its picture.
void showvtleds(int16_t which);
void showmacroflag(SessionRecord* s);
// Drawing switches the macro commands set: counters refreshed every 30 ticks,
// colours through the second palette index, diacritics drawn expanded.
extern uint16_t delaycounters, usecolor2index, expanddiacritics;
// Hooks with no effect; 0.
int32_t showkbdlock();
int32_t clrkbdlock();
int32_t showtape();

// Button bar and status bar.
// Removes a session's buttons and labels; rebuilds them for the VT (128) or 3270 (256) control set.
void killcontrols(SessionRecord* s);
void controlinit(SessionRecord* s, int16_t set);
void updatecontrolview(SessionRecord* s);
void setcontrolfont();
void addmacrobutton();

// Scrollback.  scrollsavescreen: 1 viewing (already or now), 0 failed.
int32_t scrollsavescreen();
void scrollrestore(SessionRecord* s);
// Appends count cells (with their attributes) adding `lines` lines; 1 stored, 0 not.
int32_t scrollappend(const uint8_t* text, int32_t lines, int32_t count, int16_t shiftall);

// Find in the terminal: the length found (its start in *offset), 0 when none.
// direction 1 forward, 2 backward.
int32_t emfindstring(int32_t* offset, int16_t direction);
void emselview(int32_t start, int32_t end);
// The scroll bar's action procedure (part 22 page up, 23 page down).
void emscrollhandler_proc(ControlHandle control, int16_t part);

// Selection and screen text: the length of a new block in *out, 0 when none
// (terminal/copy.h; `wide` gets the characters the bytes cannot hold).
int32_t getselection(char** out, int16_t crlines, int16_t rectangle, std::vector<ScrapWide>* wide);
int32_t getselection(char** out, int16_t crlines, int16_t rectangle);
int32_t getscreen(char** out);
void selreset(SessionRecord* s);
void selinvert(SessionRecord* s);
void getmousexy(int32_t* col, int32_t* row);

// The PF offset of the keys held now: Shift 12, Control 24, Option 48.
int32_t getpfkeyshift();

// Keys of character sessions.  asciisendchar: 0 sent, -1 refused.
int32_t asciisendchar(uint8_t c);
void sendpa1();
// Starts session t's paste from the clipboard: 1 with
// the text in its paste handle (through the output table when translate),
// 0 when the clipboard is empty, -1 when it failed (an alert said why).
int32_t pastebegin(SessionRecord* t, bool translate);
// Appends text to the target session's paced paste; 0 on failure.
int16_t setpastehand(const uint8_t* text, int32_t length);

// The text window's pop-up control drawn in a given colour.
void Draw1ControlColor(WindowPtr w, ControlHandle control, const RGBColor* colour);
void ShowControlColor(WindowPtr w, ControlHandle control, const RGBColor* colour);
void DeactivateControlColor(WindowPtr w, ControlHandle control, const RGBColor* colour);

// Drag and drop of text.  MyReceiveHandler: 0, the last item's error, or -1857
// (drag not accepted); trydrag: 1 when the click started a drag.
OSErr MyReceiveHandler(WindowPtr w, void* refcon, DragRecord* drag);
int32_t trydrag(WindowPtr w);

void screen_service();
void InstallDragHandlers(int16_t remove);
