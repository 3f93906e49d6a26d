// What config asks of the folders above it, each a slot of function pointers
// that config/ owns (above.cpp) and the application fills before main with
// the upper folder's table (app/tables.cpp): config/ reaches the dialogs, the
// menus, the terminal and the actions only through these.
#pragma once
#include "platform/types.h"

#include <cstdint>

struct SessionRecord;
struct WindowRecord;

// What config asks of the dialogs above, filled from dialogs/ (dialog_confcalls): an alert with
// a text (and a number), a question with a typed (or masked) answer and a
// new password asked twice (0 when answered, else cancelled), and the
// changed mark of a session's settings, and the save chooser with a prompt
// and a proposed name (1 with the chosen name and folder written back, 0
// when cancelled).
struct ConfigDialogs {
    int32_t (*errorproc)(const char* text);
    int32_t (*errornumberproc)(const char* text, int32_t number);
    int32_t (*querytextproc)(const char* prompt, char* answer, WindowRecord* w, int16_t masked);
    int32_t (*querynewpasswordproc)(const char* prompt, char* answer);
    void (*setconfchangedproc)(SessionRecord* s, int16_t flag);
    int32_t (*asksavenameproc)(const uint8_t* prompt, uint8_t* name, int16_t* vol, int32_t* dir, OSType filetype);
};
extern ConfigDialogs conf_dialogs;

// What config asks of the menus above, filled from menus/ (menu_confcalls): a session's font,
// size and translation items checked, the Sessions and Documents menus built
// again from their folders, whether a menu item is disabled, and a session
// window's title set (with its Window-menu entry).
struct ConfigMenus {
    void (*setfontmenuproc)(SessionRecord* s);
    void (*setfontsizemenuproc)(SessionRecord* s);
    void (*settranslatemenuproc)(SessionRecord* s);
    void (*updatesessionmenuproc)();
    void (*updatedocmenuproc)();
    int32_t (*itemisdisabledproc)(int16_t menuindex, int16_t item);
    void (*setwindowtitleproc)(SessionRecord* s, const uint8_t* title);
};
extern ConfigMenus conf_menus;

// What config asks of the terminal above, filled from terminal/ (term_confcalls): 1 when a
// global point lies on a screen, the current session's window resized to its
// screen at a font size, the current session's palette installed, and a
// session's window places, fonts and text-window data stored into its
// document (`which` 0) or text file (1): 0, 1 (nothing to do) or -1.
struct ConfigTerminal {
    int32_t (*ptindisplayproc)(Point p);
    int32_t (*setscreensizeproc)(int16_t size, int16_t width, int16_t height, int16_t sizetext);
    void (*colorupdproc)();
    int32_t (*saveonewindposproc)(SessionRecord* s, int16_t which);
};
extern ConfigTerminal conf_terminal;

// What config asks of the actions above, filled from actions/ (act_confcalls): the screens
// covered while the master passphrase is asked (1) and uncovered (0), the
// key names from 'STR#' 129, and the key-macro list built from the current
// resource file (`global` 1: the program's, 0: the current session's).
struct ConfigActions {
    void (*shieldscreenproc)(int16_t on);
    int32_t (*buildkeytitlesproc)();
    int32_t (*keyxinitproc)(int16_t global);
};
extern ConfigActions conf_actions;
