// Menus, the menu-command dispatcher and the Window menu: what the rest of the
// program calls.  The modeless-dialog registry, the dialog items and the file
// choosers are dialogs/items.h; the dialogs reach the menus through their
// slot dialog_menus (dialogs/menuuse.h), filled from menus_dialogcalls.
#pragma once
#include "dialogs/items.h"
#include "dialogs/menuuse.h"
#include "core/actiontypes.h"
#include "core/menustate.h"
#include "platform/events.h"
#include "platform/memory.h"
#include "platform/windows.h"

#include <cstdint>

struct SessionRecord;
struct ControlRecord;
using ControlHandle = ControlRecord*;
struct MenuRecord;

// What the terminal's term_menus slot holds (app/tables.cpp fills it).
struct TermMenus;
struct MacroEdited;
extern const TermMenus menus_termcalls;
using MenuHandle = MenuRecord*;

// Menu bar and dispatch (the handles and bars: core/menustate.h).
// The system's own Help menu (the program's is ID 140, index 12).
constexpr int16_t kSystemHelpMenuID = -16490;

// What the dialogs' slot dialog_menus holds (app/tables.cpp fills it).
extern const DialogMenus menus_dialogcalls;

// command = menu ID * 65536 + item.
void docommand(int32_t command);
// Enables and marks the menus for the session.
int32_t menucheck(SessionRecord* s);
// Brings the items that follow the key session's state (the selection's words,
// the print flush, recording, the scrollback, font, size and translation
// marks, the telnet modes) up to date; run as a menu opens or a command key
// is looked up (platform's menusconsulted).
void menusread();
int32_t menugethelp(int32_t menuresult);

void myDrawMenuBar();
// Puts the key session's emulation menus into the bar (ASCII, or IBM with
// 3270 or 5250 by its keyboard mode); 1 when the bar changed.
int32_t keymenus(SessionRecord* s);

// Menu commands the palettes carry out.
int32_t menuedit(int16_t item);
void menupfkey(int16_t item);
void menucurkey(int16_t n);

// The font menus and the print-flush mark.
void setfontsizemenu(SessionRecord* s);
void setvtprintflush(SessionRecord* s);
void setfont(const char* name, int16_t print, int16_t screen);
void setfontsize(const uint8_t* size, int16_t print, int16_t screen);

void setupapplemenu();
// Builds every menu from the menu file and puts the bar together; without
// the menu file the program ends.
void setupmenu();
// The size menus of the dialogs' pop-ups.
extern MenuHandle screensizemenuref, printsizemenuref;
void builddocmenu();
void buildhelpmenu();
void buildsessionmenu();
void buildmacromenu();
// The command of a menu key (MenuKey), 0 when no item has it.
int32_t menukeycommand(uint8_t c);
// Highlights a menu title; 0 takes the highlight off.
void hilitemenu(int16_t menuid);
// The character of an ASCII menu item: item 33 is DEL, item n is (n - 1) & 31.
uint8_t asciimenuchar(int16_t item);
// Who carries out the picks of each menu index (menu ID - 128).
using MenuCarrier = void (*)(int16_t menuid, int16_t item);
extern MenuCarrier menucarriers[kMenuCount];
// Where docommand records a pick while a recording runs (recordtoken).
extern Action (*menurecordproc)(Action a);
// The recorded code of an item picked with these modifiers: item, + 64 Shift,
// + 128 Option, + 160 Option-Shift, + 192 Caps Lock-Option-Shift; false when
// the item does not fit its band (it is then recorded by its title).
bool menurecordcode(int16_t item, uint16_t modifiers, uint8_t* code);
// Whether picks of a menu are recorded as menu Actions (the key menus and the
// attributes menu record the keys they send instead).
bool menurecorded(int16_t menuid);
void reenablequor(int16_t flag);
void emedit(SessionRecord* s, int16_t refresh);
void ibmkeyenable();
int32_t setmsession(SessionRecord* s);
int32_t setmenuconn(SessionRecord* s);
void setmacrom(int16_t recording);
void setsendm(int16_t mode);
void setmecho(int16_t state);
void setmbinary(int16_t on);
void setmserhandshake(SessionRecord* s);
// The Serial menu: its marks from a serial session's line (what an open port
// runs with), and its items.
void sermenuset(SessionRecord* s);
int32_t menuserial(int16_t item);
void setfontmenu(SessionRecord* s);
void settranslatemenu(SessionRecord* s);
void selmenuitems(SessionRecord* s);
void updatedocmenu();
void updatesessionmenu();
// The Sessions and Documents menus built again when a document was saved
// into their folders since they were built: after each menu command, on
// each pass of the event loop and as the menus are consulted.
void foldermenusread();
extern int16_t sessionvol, globsessionvol, docvol, globdocvol;
extern int32_t sessiondir, globsessiondir, docdir, globdocdir;
// Where help on a pick looks: the menu and item whose text is searched, the
// help document (an entry of strpascal) and the modifier prefix.  Answers 0
// to carry the pick out, 1 for nothing to do, 2 for the about window or the
// system Help menu, 3 to search the document.
struct MenuHelpTarget {
    int16_t menuid = 0, item = 0;
    int16_t document = 0;
    char prefix[16] = "";
};
int32_t menuhelptarget(int32_t menuresult, uint16_t modifiers, MenuHelpTarget* t);

// Menu command handlers called directly.
void menufile(int16_t n);
void menuwind(int16_t item);
void menumacro(int16_t item);
void menu5250pfkey(int16_t item);
// The same with the modifiers held (Shift, Option) given, for the 3270 menus.
void menucurkeywith(int16_t item, uint16_t modifiers);
void menupfkeywith(int16_t item, uint16_t modifiers);
void menu5250pfkeywith(int16_t item, uint16_t modifiers);
void menusetibmattr(int16_t item, int16_t shift);
void menusession(int16_t item);
void menunew(int16_t item);
// Closes an unconnected session's window once the questions about its
// settings and its text are answered (and what was chosen saved): 0 closed,
// -1 kept (connected, cancelled, or not saved).
int32_t queryclosewind(SessionRecord* s);
// The Font, Font Size, Leading, Width, Bold, Control Font, Translate and National menus.
void menufonts(int16_t menuid, int16_t item);
// Types the session's host name.
void sendhostname();
void menucursor(int16_t n);
void menunetwork(int16_t item);
void menuctrl(int16_t item);
void menutransfer(int16_t item);

// A session window's Window-menu entry made, and a window's freed (the
// entries: dialogs/menuuse.h).
int32_t addwindmenu(SessionRecord* s);
void killwindmenu(WindowPtr w);
// Takes session s's windows down: the terminal's two steps, with what the
// floors above keep of them going in between (the Window-menu entry, the
// strings awaited, the text window's text); 0, or -1 for a null session or
// one without windows.
int32_t killsessionwinds(SessionRecord* s);

// Bracket matching ('BRCK' 0).
extern Handle brackhand;

// ---- The menu bar's dynamic menus, enabling, the Window menu and the menu handlers ----
// The connection menu last shown (-1 none yet) and its menus in the bar (0 none).
extern int16_t oconntype, oconnmenu1, oconnmenu2;
// 1: the ASCII menu is in the bar, 2: IBM and 3270, 3: IBM and 5250.
extern int16_t menu_keymode;
// Entry i of the National menu's table is the item of national set i; 255 ends it.
extern const uint8_t mnationalmap[16];
void rebuildmacromenu();
// Forgets the window entries and the connection and emulation menus shown (setupmenu builds them anew).
void resetmenustate();
// Writes the addresses into the SSH or Telnet menu (only while the network is up).
void setmenuaddresses(uint16_t kind, const char* hosttext, uint32_t peer, uint16_t port);
void msetsendm(int16_t on);
void seteditmacrom(SessionRecord* s);
void filetitles(SessionRecord* s);
void enablecontrolmenu(SessionRecord* s);
void disablecontrolmenu();
void setleadmenu(SessionRecord* s);
void setwidthmenu(SessionRecord* s);
void setnationalmenu();
// The font menus list the installed fixed-pitch families.
void fillfontmenus();
void getfsizemenuname(int16_t item, uint8_t* out, uint16_t modifiers);
int16_t gethighfontbyname(const char* name);
void execmenumacro(int16_t item);
void setmacrogen(MacroEdited* r);
void setmacromenu(MacroEdited* r);
// Opens a session document from a menu: a document from outside the user's
// session folders opens unconnected, its connection (and connect macro) held
// until the user agrees; 0 or a general-message number.
int32_t openuserdocument(int16_t vol, int32_t dir, const uint8_t* name, int16_t connect);
// A file chosen from the session's transfer folder; false when cancelled.
bool choosetransferfile(SessionRecord* s, FileDialogReply* reply);
// The id (and, given room, the name) of a resource, which is then released.
int16_t releasedresid(Handle h, uint8_t* name);
// Asks before a held connect macro may run (always for a local shell's); true to connect.
bool confirmheldmacro(SessionRecord* s);
// Edit > Execute: the text window's text to the session on top, as keys or a macro.
void exectext();
// The Edit commands of a session whose main view is its text window.
int32_t menuedittext(int16_t item);
// Operations of other subsystems that the menu handlers call.
void doreset();
// A sound recorded by the user for the session's beep; null when none was made.
Handle recordbeepsound();
void textfontwindow();
// ---- end of the menu bar's block ----

// ---- The Edit and Cursor menus of text windows ----
struct TERec;
// ---- end of the text-window block ----
