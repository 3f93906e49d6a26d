// Menus: our own model of menus by id, their items and the menu bar.
//
// Item texts are Mac Roman, taken literally (no metacharacters) except by
// appendmenu.  The model is the only truth: Qt renders it as a QMenuBar on
// the program's windows and as pop-up menus, and a pick comes back as a
// menuPickEvt (message = id << 16 | item) with the modifiers held.  Command
// keys are looked up here (menukey), never by Qt shortcuts.
#pragma once
#include "platform/types.h"
#include "platform/windows.h"

#include <cstdint>

struct MenuRecord; // defined in platform/menus.cpp
using MenuHandle = MenuRecord*;

// Marks the program sets (any other byte is shown as its Mac Roman character).
constexpr uint8_t noMark = 0;
constexpr uint8_t checkMark = 0x12;

// A menu with an id and a Mac Roman title (length-prefixed); it starts empty
// and enabled, outside the bar.  Another menu of the same id is replaced.
MenuHandle newmenu(int16_t id, const uint8_t* title);
// Removes it from the bar and frees it.
void disposemenu(MenuHandle m);
// The menu of an id (in the bar or not); null when there is none.
MenuHandle getmenuhandle(int16_t id);
int16_t getmenuid(MenuHandle m);
void setmenutitle(MenuHandle m, const uint8_t* title);
void getmenutitle(MenuHandle m, uint8_t* title);

// Items count from 1.  appendmenuitemtext takes the text as it is;
// appendmenu reads the classic metacharacters: ';' separates items, '(' at
// the start disables one, "(-" or "-" is a separator, "/c" a command key,
// "!c" a mark, "<B", "<I", "<U", "<O", "<S" a style.
void appendmenuitemtext(MenuHandle m, const uint8_t* text);
void appendmenu(MenuHandle m, const uint8_t* data);
// Inserts after item `after` (0: at the top).
void insertmenuitemtext(MenuHandle m, const uint8_t* text, int16_t after);
void deletemenuitem(MenuHandle m, int16_t item);
void deleteallmenuitems(MenuHandle m);
int16_t countmenuitems(MenuHandle m);
void setmenuitemtext(MenuHandle m, int16_t item, const uint8_t* text);
// The item's text (empty for a missing item).
void getmenuitemtext(MenuHandle m, int16_t item, uint8_t* text);
// A separator line (it is never enabled, picked or found by menukey).
bool ismenuitemseparator(MenuHandle m, int16_t item);

// Item 0 stands for the menu as a whole; a disabled menu disables its items.
void enablemenuitem(MenuHandle m, int16_t item);
void disablemenuitem(MenuHandle m, int16_t item);
// The item's own flag (item 0: the menu's).
bool ismenuitemenabled(MenuHandle m, int16_t item);
void checkmenuitem(MenuHandle m, int16_t item, bool checked);
void setitemmark(MenuHandle m, int16_t item, uint8_t mark);
uint8_t getitemmark(MenuHandle m, int16_t item);
// Style bits of platform/qd.h (bold 1, italic 2, underline 4, outline 8, ...).
void setitemstyle(MenuHandle m, int16_t item, uint8_t style);
uint8_t getitemstyle(MenuHandle m, int16_t item);
// The command key: a character, 0 for none.
void setitemcmd(MenuHandle m, int16_t item, uint8_t key);
uint8_t getitemcmd(MenuHandle m, int16_t item);
// The id of the item's submenu, 0 for none.
void setmenuitemhierarchicalid(MenuHandle m, int16_t item, int16_t submenuid);
int16_t getmenuitemhierarchicalid(MenuHandle m, int16_t item);

// A menu from the menu file: the 'MNIB' resource of that name (length-
// prefixed) through the resource chain; null when there is none or it does
// not decode.  A menu of the same id is replaced.
MenuHandle newmenufromfile(const uint8_t* name);

// The bar: menus in order.  insertmenu puts a menu before the menu
// `beforeid` (0 or an id not in the bar: at the end); beforeid -1 lists it as
// a submenu (found by menukey through its parent, never shown in the bar).
void insertmenu(MenuHandle m, int16_t beforeid);
// Takes the menu of that id out of the bar (it stays alive).
void deletemenu(int16_t id);
bool ismenuinbar(int16_t id);
void clearmenubar();
// The bar's menu ids in order (not the submenus); the count, at most `max` stored.
int16_t getmenubarids(int16_t* ids, int16_t max);
// Redraws the bar: the rendering follows the model at the next wait.
void drawmenubar();
void invalmenubar();
// The highlighted title (0: none), as the toolbox keeps it after a pick.
void hilitemenu(int16_t id);
int16_t gethilitedmenu();

// The enabled item of the bar's menus and their submenus whose command key is
// the character (letters in either case): id << 16 | item, or 0.
int32_t menukey(uint8_t c);
// A menu is about to show (from the bar or as a pop-up) or a command key is
// about to be looked up: the program brings its items' enabling, marks and
// texts up to date from its state first, so both see the same.
extern void (*menusconsulted)();

// Shows the menu at a global point with item `popupitem` under it and
// returns the pick (id << 16 | item) or 0.  Only window-system input is
// read meanwhile.
int32_t popupmenuselect(MenuHandle m, int16_t top, int16_t left, int16_t popupitem);
// A contextual menu of Mac Roman items at a global point (its top left
// there), shown as a pop-up of the model's own for the time it is up; an
// empty item is a separator.  The item chosen (1-based), or 0.
int16_t contextmenuselect(Point global, const char* const* items, int16_t count);
// Tests answer pop-up menus through a script instead of the screen: it
// returns the pick for the menu shown (or 0); null restores the screen.
using PopupMenuScript = int32_t (*)(MenuHandle m, int16_t popupitem, void* arg);
void setpopupmenuscript(PopupMenuScript script, void* arg);

// Rendering: the bar is shown on every terminal, text and application window
// and on the windows given it here (a dialog whose picks the program reads).
void setwindowmenubar(WindowPtr w, bool on);
// Brings the rendering up to date now (the wait does it otherwise).
void menubarsync();
// For tests: the QMenuBar (a QMenuBar*) shown on a window, or null.
void* menubarwidget(WindowPtr w);
