// Action-queue and key-macro services that other subsystems call.
#pragma once
#include "core/actiontypes.h"
#include "platform/events.h"
#include "platform/memory.h"
#include "platform/types.h"
#include "platform/windows.h"
#include "terminal/actiontext.h"
#include "terminal/keyout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SessionRecord;
struct DialogActions;
struct ModelessDialogRecord;
struct MacroEdited;

// What the terminal's term_actions slot holds (app/tables.cpp fills it).
struct TermActions;
extern const TermActions act_termcalls;

// The key-macro editor's styling of every menu while it takes menu picks as
// text: 9 styles them all (every item enabled, bold and outlined), -9 gives
// each item its style back; hadstyle > 0 while they are styled.
extern int16_t hadstyle;
void menustyleall(int16_t n);

// What the dialogs' dialog_actions slot holds (app/tables.cpp fills it).
extern const DialogActions act_dialogcalls;

// The queue of the current session (keyputaction: of the key session).
// putaction: 0, or -1 when the queue could not take it.
int32_t putaction(uint8_t cls, uint8_t value);
int32_t keyputaction(uint8_t cls, uint8_t value);
// 1 with the next Action, 0 when none is available this call.
int32_t getaction(Action* out);
// Puts the Action most recently taken back at the head; -1 when it cannot.
int32_t ungetaction(Action a);
// Steps back over the n Actions most recently taken.
void ungetactions(int32_t n);
// Grows a session's ring by 1024 Actions; 1 when it cannot.
int32_t expandqueue(SessionRecord* s);
// Queues the Actions of a macro block (after its header); -1 for a null handle.
int32_t postmacro(Handle macro);
// postmacro into s for a macro of its document (a button's, a label's): a
// document from outside the user's sessions folders gives it its origin.
int32_t postdocmacro(SessionRecord* s, Handle macro);
// postmacro with the host's origin (a macro the host defined).
int32_t posthostmacro(Handle macro);
// Queues each byte of a zero-terminated text as a literal.
void postmacrostring(const char* text);
// The current session's connect macro once the connection is up (with the
// session's temporary macro after it; 1 when a connect macro was posted),
// and its close macro before it closes (1 when posted, the close follows it).
int32_t hostconncomplete(Handle macro);
int32_t hostclosemacro(Handle macro);
// Empties the current session's queue and its wait states.
void flushactions();
// Command-period: the session's queued Actions are dropped (made current meanwhile).
void user_cancel(SessionRecord* s);
// n >= 1 opens a loop of n runs, -1 a forever loop; 0 ends a pass.  -1 when refused.
int32_t tokenloop(int32_t n);
void loopbreak(int32_t n);
// Moves the rest of another session's queue (up to ('W','}')) into the current
// one, or into its temp macro; -1 for no session or the current one.
int32_t movemacros(SessionRecord* from);
int32_t movemacrostotemp(SessionRecord* from);
// The record's queue when the record is freed, or kept as the spare.
void actionqueuefree(ActionQueue* q);
void actionqueuespare(ActionQueue* q);

// The pump.
void token_service();
// token_service, then the session current before it is current again.
void bkrd_token_service();
// The await timeout (a timer callback; the argument: the SessionRecord).
void abortmatch(intptr_t session);
// Disables every Action of a class.
void tokenclassdisable(uint8_t cls);
// Set while a menu command runs from a macro, and when an Action was refused meanwhile.
extern uint16_t embeddedmacro, embedfailure;

// The action interpreter: 0 done, non-zero refused.
int32_t stdtoken(Action a);
// Edit Actions of terminal sessions: 0 done or nothing to do, 1 a paste the caller carries out.
int32_t stdedit(uint8_t value);
// Reports an Action that is not valid here and marks the running macro as failed.
void entryerr(Action a);

// Recording and awaited strings.
// Appends a menu pick (after the host text since the last one); the Action recorded.
Action recordtoken(Action a);
void unrecordtoken();
// A menu pick in title form into out; its length, 0 when it has none.  The
// first items of the Sessions and Documents menus come from the global folders
// (menus/ counts them when it builds those menus) and are recorded apart.
extern int16_t globsessionmenuitemcount, globdocmenuitemcount;
int32_t menu2macro(int16_t menuindex, int16_t item, uint8_t* out, int32_t outlength, int16_t force);
// One received host byte: 0 noted, -1 skipped.
int32_t recorddata(uint8_t c);
// One received byte for the awaited string: 1 when the wait ended with it.
int32_t matchtoken(uint8_t c);
// Frees a session's table of awaited strings; nothing when it has none.
void clearmatchtab(SessionRecord* s);

// Keys.  keymap: 0 when the key was queued.
uint32_t keymap(uint16_t code, uint8_t c, uint16_t modifiers, int16_t pass);
int32_t makemenukey(uint8_t c, uint16_t code);
// 0 VT keys, 1 3270, 2 3270 with 5250, 9 3270 alternate, n RIZI function-key set n - 2.
void setkeymap(int16_t mode);
int32_t setkeymodifiers(int16_t clear);
int32_t shiftkeydown();
int32_t optkeydown();
int32_t cmdkeydown();
// Rebuilds the current session's key set-up after a change of keyboard mode.
void setibm_keymode(uint16_t ibm);
// The keypads and function keys: 1 when the key was taken.
uint32_t ibmnkpnorm(uint8_t c, uint16_t code);
uint32_t ibmnkp2(uint8_t c, uint16_t code, uint16_t modifiers);
uint32_t ibmnkp3(uint8_t c, uint16_t code);
uint32_t stdkeypad(uint8_t* c, uint16_t code, uint16_t modifiers);
uint32_t dovtkeypad(uint8_t* c, uint16_t code);
uint32_t vtkeychk(uint8_t* c, uint16_t code);
uint32_t vt200keychk(uint8_t* c, uint16_t code, uint16_t modifiers);
uint32_t sendvtkeyfunc(uint8_t final);
uint32_t testvt220key(uint16_t code, uint16_t modifiers);
void shieldscreen(int16_t on);
// The text the screen lock compares against (at most 31 bytes and a NUL).
extern char shieldpassword[32];
// Copies exactly n bytes, without a terminator.
void mystrncpy(void* out, const void* in, size_t n);

// The file that holds the macros: the settings file (global) or the session's
// document; openisglobal answers 1 when the document is not available.
int32_t openisglobal(int16_t global);
void closeisglobal(int16_t global);

// Key macros and their editor.
// The macro of a key (the session's list first, then the global one when
// searchglobal): its first Action and its count, or null.
const uint8_t* keyxfind(SessionRecord* s, uint32_t key, int32_t* count, int16_t* foundglobal, int16_t searchglobal);
// The settings file's key macros: its 'KEYX' and then its 'KEYI' ones.
extern std::vector<KeyMacro> keyxheadglobal;
// The name of a key macro: its modifiers and its key's name (" Shift K", "Alt K").
std::string keydescription(uint32_t key);
// Reads the key word of a key-macro resource: 1 when it was stored in this
// machine's byte order (told by the resource name), else 0.  The word is
// left in native order in the handle.
int32_t flipKEYX(Handle h, const uint8_t* name, int16_t check);
// Rewrites the current file's key macros stored in native order big-endian.
void fixkeymacros();
// Deletes macro `index` of the global list or the current session's from its
// file and its list; 0, or -1.
int32_t keyxkill(int32_t index, int16_t global);
// Inserts text at the insertion point of the key-macro editor's text.
void keymdinserttext(WindowPtr dialog, const uint8_t* text, size_t length);
// Builds the global key-macro list (global 1) or the current session's (0)
// from the current resource file.
int32_t keyxinit(int16_t global);
// The launch macro ('CONN' 2 of the settings file) opened in the macro editor.
void setlaunchmacro();
// Opens the editor on one macro: the editor record, or null.  `target` is
// the slot the macro belongs to (a macro handle slot or a control).
ModelessDialogRecord* setkeymacro(ResType restype, int16_t resid, const uint8_t* title, void (*done)(MacroEdited* e),
                                  void* target, int16_t global);
void setkeymacrosetitem(int16_t item, ModelessDialogRecord* r);
// A menu pick while the editor is in front and editing: inserted as the
// macro text that names it instead of being carried out.  1 when taken.
int32_t keymdmenupick(int32_t command, uint16_t modifiers);
// 1 when it handled the event (asked before mdfilter).
int32_t keymdfilter(ModelessDialogRecord* r, EventRecord* ev, int16_t* item);
void dokeydisplay(ModelessDialogRecord* r);
// The editor's other handlers: update (also on every activation), dispose,
// the items' enabling, and the reset for a new key.
void setkeymacroupdate(ModelessDialogRecord* r);
void setkeymacrodispose(ModelessDialogRecord* r);
void updatemacrobuttons(ModelessDialogRecord* r);
void keyshowprep(ModelessDialogRecord* r, const uint8_t* prompt);
// The editor (null when closed) and its alternate-set box.
extern WindowPtr setmacrodp;
extern uint16_t altkeyset;
// Inserts a 3270 key into the editor's text; 1, or -1 for a code above 93.
int32_t ibmacts(WindowPtr dialog, int16_t code, int16_t direct);
// Lists the session's and the global key macros into the current text window; 0.
int32_t keyxappend(SessionRecord* s);
void togglemacros();
void CSVwindow(const uint8_t* title, SessionRecord* s);
// Opens a text window titled after the session's window and lists its key
// macros into it (an alert when the window cannot open).
void macrowindow(const uint8_t* title, SessionRecord* s, int16_t ibmform);

// False when the text holds a byte below 0x20 or 0x7F: such text is never typed for the user.
bool keystrokesafe(const uint8_t* text, size_t length);
// Types the text as key Actions, or refuses it (with an alert) when it is not keystroke-safe; 0 or -1.
int32_t typeaskeys(const uint8_t* text, size_t length);
// This machine's address, and the current session's peer address:port, typed
// into the session (nothing while the network is closed).
void typemyaddress();
void typepeeraddress();
// A Cursor-menu motion (item) in the current session's text window, with the
// event's Shift and Option.
void menueditcursor(int16_t item);
// The item of menu index whose text is title; 0 when none has it.
int32_t ismenutitle(const uint8_t* title, int16_t menuindex);

// Words at the terminal cursor and mouse.
int32_t wordoffset(int16_t backwards);
int32_t wordend();
// Selects the line of the cursor ('l') or of the mouse ('L'); 1 when it did.
int32_t lineselect(int16_t value);
// The cursor goes to the cell under the mouse (as ('Y', row) ('X', column)).
int32_t gotomouse();
// A click's decision (a timer callback, argument: the SessionRecord): the
// single-click macro or the cursor to the clicked cell.  The double click's:
// its macro or the word or line selected; -1 for a session that is gone.
void dosingleclick(intptr_t session);
int32_t dodoubleclick(SessionRecord* s);

// What config's conf_actions slot holds (app/tables.cpp fills it).
struct ConfigActions;
extern const ConfigActions act_confcalls;
