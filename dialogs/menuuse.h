// What the dialogs and palettes use of the menus: the menu handles, whether
// an item may run, the menu commands they carry out, help on picks and the
// Window menu's titles.  The menus define them (menus/); menus/menus.h
// includes this header, so the dialogs need nothing of the menus' own.
#pragma once
#include "platform/windows.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct MenuRecord;
using MenuHandle = MenuRecord*;

// Menu indexes are menu ID - 128; items count from 1.
constexpr int kMenuCount = 29;
extern MenuHandle menu[kMenuCount];
// The application menu's Preferences command (after About and a line).
constexpr int16_t kPreferencesItem = 3;
// The help folder.
extern int16_t helpvol;
extern int32_t helpdir;

// command = menu ID * 65536 + item.
void docommand(int32_t command);
// 1 when the command may not run: a missing or barred menu, or an item styled italic.
int32_t itemisdisabled(int16_t menuindex, int16_t item);
// Enables and marks the menus for the session.
int32_t menucheck(SessionRecord* s);
int32_t menugethelp(int32_t menuresult);
// The search text of help: `format` (with %s for the prefix and %s for the
// label) over the label, leading blanks skipped and cut at two blanks.
void helpsearchtext(const char* prefix, const uint8_t* text, const char* format, uint8_t* out, size_t cap);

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

// Window menu entries and window titles.
int32_t windmenutitle(WindowPtr w);
// Sets the style of a window's entry; -1 when the window has none.
int32_t windmenustyle(WindowPtr w, uint8_t style);
void setwindowtitle(SessionRecord* s, const uint8_t* title);
void getwindowtitle(WindowPtr w, uint8_t* out);
// The window pop-up: its items' Window-menu entries, the session of an entry,
// and bringing an entry's window forward.
extern int16_t popupwindow[256];
SessionRecord* windmenutwp(int16_t index);
SessionRecord* windmenuselect(int16_t index, uint16_t modifiers);
