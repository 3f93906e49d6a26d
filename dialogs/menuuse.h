// What the dialogs and palettes ask of the menus above them: a slot of the
// dialogs' own (dialogs/tables.cpp), which app/tables.cpp fills with the
// menus' table (menus_dialogcalls, menus/menus.h) before main.
#pragma once
#include "core/menustate.h"
#include "platform/windows.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct MenuRecord;
using MenuHandle = MenuRecord*;

// The application menu's Preferences command (after About and a line).
constexpr int16_t kPreferencesItem = 3;

// The menu handles (kMenuCount of them); a menu command (menu ID * 65536 +
// item) carried out (whether it may run is core's barring rule,
// itemisdisabled); the menus enabled and marked for a session;
// help on a pick; the 3270 settings changed a session's
// key mode (the key session's emulation menus go into the bar, ASCII or IBM
// with 3270 or 5250 by its keyboard mode, drawn again when they changed);
// the edit, PF-key and cursor-key commands the palettes carry out; a print
// or screen font (by name), or else a font size (empty: none typed), was
// chosen (the font and size menus follow); a session was renamed (its
// window's title and Window-menu entry); the Window menu's window styles
// (-1 when the window has none) and titles; and the window pop-up: the
// session of an entry and bringing an entry's window forward.
struct DialogMenus {
    MenuHandle* menus;
    void (*docommandproc)(int32_t command);
    int32_t (*checkproc)(SessionRecord* s);
    int32_t (*gethelp)(int32_t menuresult);
    void (*keymodechanged)(SessionRecord* s);
    int32_t (*edit)(int16_t item);
    void (*pfkey)(int16_t item);
    void (*cursorkey)(int16_t n);
    void (*fontchosen)(SessionRecord* s, const char* name, const uint8_t* size, int16_t print, int16_t screen);
    void (*renamed)(SessionRecord* s, const uint8_t* title);
    int32_t (*windowstyle)(WindowPtr w, uint8_t style);
    void (*gettitle)(WindowPtr w, uint8_t* out);
    SessionRecord* (*windowsession)(int16_t index);
    SessionRecord* (*windowselect)(int16_t index, uint16_t modifiers);
};
extern DialogMenus dialog_menus;

// The window pop-up's items, each the Window-menu entry it shows (kept in
// step by the Window menu, menus/windowmenu.cpp).
extern int16_t popupwindow[256];
