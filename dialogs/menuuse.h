// What the dialogs and palettes ask of the menus above them: a slot of the
// dialogs' own (dialogs/tables.cpp), which app/tables.cpp fills with the
// menus' table (menus_dialogcalls, menus/menus.h) before main; and the
// session windows' entries, which the menus fill and the dialogs and macros
// read (windowentries.cpp; the menu handles are core/menustate.h's).
#pragma once
#include "core/menustate.h"
#include "platform/windows.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct MenuRecord;
using MenuHandle = MenuRecord*;

// Menu indexes of the menus whose items keys and palette buttons stand for:
// Edit, the 3270 cursor keys, the 3270 PF keys, and Cursor.
constexpr int16_t kEditMenu = 2, kIbmCursorMenu = 10, kPfKeyMenu = 11, kCursorMenu = 13;

// A menu command (menu ID * 65536 + item) was chosen: it is carried out
// (whether it may run is core's barring rule, itemisdisabled); a session's
// settings changed (the menus are enabled and marked for it); help on a pick
// was asked for (1 when it was given); the 3270 settings changed a session's
// key mode (the key session's emulation menus go into the bar,
// ASCII or IBM with 3270 or 5250 by its keyboard mode, drawn again when they
// changed); a key or a palette's button that stands for item `item` of menu
// index `menuindex` was pressed (the item is carried out as that menu's pick,
// past the barring rule and a recording); and a print or screen font (by
// name), or else a font size (empty: none typed), was chosen (the font and
// size menus follow).
struct DialogMenus {
    void (*commandchosen)(int32_t command);
    int32_t (*settingschanged)(SessionRecord* s);
    int32_t (*helpasked)(int32_t menuresult);
    void (*keymodechanged)(SessionRecord* s);
    void (*itemkeyed)(int16_t menuindex, int16_t item);
    void (*fontchosen)(SessionRecord* s, const char* name, const uint8_t* size, int16_t print, int16_t screen);
};
extern DialogMenus dialog_menus;

// The window pop-up (menu 512).
extern MenuHandle popupwindowmenu;

// The session windows' entries: entry i is item kFirstEntry + i of the Window
// menu, for window menuwindows[i] (null: free) of menuwindowcount entries
// made; the window pop-up's popupwindowcount items, each the Window-menu item
// it shows, sorted by title.
constexpr int16_t kWindowMenu = 3;
constexpr int16_t kFirstEntry = 13;
extern WindowPtr menuwindows[256];
extern int16_t menuwindowcount;
extern int16_t popupwindow[256];
extern int32_t popupwindowcount;
// The window a session is listed by: its text window for an edit-only session.
WindowPtr sessionwindow(const SessionRecord* s);
// The entry of a window; -1 when it has none.
int16_t windmenuslot(WindowPtr w);
// A window's title without one surrounding pair of parentheses (empty: no window).
void getwindowtitle(WindowPtr w, uint8_t* out);
// The mark of a session's entry by its state (connected, collapsed, reconnecting).
uint8_t windmenustatemark(const SessionRecord* s);
// Puts a Window-menu item into the pop-up in title order, or takes it out
// (false when it was not there).
void addpopupwindow(int16_t item);
bool droppopupwindow(int16_t item);
// A window's entry takes its title anew (and its place in the pop-up); -1
// when it has none.
int32_t windmenutitle(WindowPtr w);
// The session of an entry (null for none), and the entry of a session's
// window, text or icon window (-1 for none).
SessionRecord* windmenutwp(int16_t index);
int32_t windmenunumber(WindowPtr w);
// The entry of a title, from entry first on (-1 none); the title of a
// Window-menu item (0 when it is no window's entry).
int32_t iswindmenutitle(const uint8_t* title, int16_t first);
int32_t findwindmenutitle(int16_t item, uint8_t* out);
// Sets the mark or the style of a window's entry; -1 when it has none.
int32_t windmenumark(WindowPtr w, uint8_t mark);
int32_t windmenustyle(WindowPtr w, uint8_t style);
// A session's entry marked by its state, or (the key session driving another
// session) with that session's digit.
void updatewindmenumark(SessionRecord* s);
// Brings an entry's window forward (Shift: the key session drives it too;
// Option: its text window, Control: its terminal window); its session.
SessionRecord* windmenuselect(int16_t index, uint16_t modifiers);
// A session's window titles ("(title)" while not connected; the text window's
// with its suffix) and its entry's.
void setwindowtitle(SessionRecord* s, const uint8_t* title);
// The terminal window's title with or without parentheses as the session is
// connected, and its entry's mark.
void resetemwindowtitle(SessionRecord* s);
