// What config asks of the folders above it, each a slot of function pointers
// that config/ owns (above.cpp) and the application fills before main with
// the upper folder's table (app/tables.cpp): config/ reaches the dialogs, the
// menus, the terminal and the actions only through these.
#pragma once
#include <cstdint>

struct SessionRecord;
struct WindowRecord;

// What config asks and tells the dialogs above, filled from dialogs/ (dialog_confcalls): an error
// told in an alert with a text, a typed (or masked) answer to a question and
// a new password asked twice (0 when answered, else cancelled).  Where a
// document is saved the dialogs ask before config writes it (saveconfigat).
struct ConfigDialogs {
    int32_t (*errortold)(const char* text);
    int32_t (*textasked)(const char* prompt, char* answer, WindowRecord* w, int16_t masked);
    int32_t (*newpasswordasked)(const char* prompt, char* answer);
};
extern ConfigDialogs conf_dialogs;

// The menus have no slot: whether a command may run config reads from core
// (itemisdisabled); the font, size and translation marks and the counts of
// documents saved into the folders they list (settingsfile.h) the menus read
// themselves.

// What config tells the actions above, filled from actions/ (act_confcalls): the master
// passphrase lock was kept (1: the screens stay covered) or opened (0: they
// are uncovered).  The program's key macros start-up reads from the settings
// file once it is open (openconfiguration).
struct ConfigActions {
    void (*lockchanged)(int16_t locked);
};
extern ConfigActions conf_actions;
