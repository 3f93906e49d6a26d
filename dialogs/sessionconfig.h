// The session configuration dialog's pieces that other dialogs and the tests
// see: the pop-up rows shared with the option and VT100 dialogs, the working
// copies the option dialogs edit while it is up, the password field of the
// dialog, and the rules that turn session fields into pop-up values and back.
#pragma once
#include "platform/windows.h"

#include <cstddef>
#include <cstdint>

struct MenuRecord;
using MenuHandle = MenuRecord*;
struct ControlRecord;
using ControlHandle = ControlRecord*;

// One pop-up button of a dialog, made over the user item `item`.
struct PopupDesc {
    uint16_t item;   // 0 ends the table
    uint16_t menuid; // the pop-up's menu
    WindowPtr dialog;
    MenuHandle menu;
    ControlHandle control;            // null while the dialog is not up
    int16_t value;                    // the chosen item, from 1
    int16_t (*build)(PopupDesc* row); // fills the menu; its item count
};
constexpr int kPopupRows = 12;
// Rows 0-2 the session dialog's (serial port, terminal type, keyboard mode),
// 3 the VT100 dialog's keyboard mode, 4-8 the SSH options, 9-11 the telnet options.
extern PopupDesc NM_Popup[kPopupRows + 1];
void PopupInit(WindowPtr dialog, PopupDesc* row);
void PopupCleanup(PopupDesc* row);
// The row of (dialog, item); null when none.
PopupDesc* popupfind(WindowPtr dialog, int16_t item);
// Tracks the row's control at the mouse: 1 with *choice = the picked item - 1, else 0.
int32_t PopupMousedown(WindowPtr dialog, int16_t item, int16_t* choice);
// Fills a row's menu with the serial ports found; the item count.
int16_t buildserialmenu(PopupDesc* row);

// While the dialog is up: the dialog, the kind chosen in it and the kind
// whose items are shown (the telnet options' working copies, oauthenticate,
// oencrypt and oforceconn, are declared in dialogs/dialogs.h).
extern WindowPtr nmdptr;
extern uint16_t nmconntype, ipaddrvis;
void nmsettcp(WindowPtr dialog, uint16_t kind, const char* host, const char* port);
void nmdialbutset(WindowPtr dialog, int16_t item);

// The terminal-type pop-up: its rows, the item shown for seven exclusion
// bytes, and a pick written into the bytes and the two 3270 colour flags.
struct TerminalRow {
    int16_t type; // -1 every type
    uint16_t colour;
};
extern const TerminalRow terminals[9];
int16_t termpopupvalue(const uint8_t barred[7], uint16_t extended);
void termpopuppick(int16_t item, uint8_t barred[7], uint16_t* basecolor, uint16_t* extended);

// The keyboard pop-up and the four keyboard fields of a session.
struct KeyboardFields {
    uint16_t ibm = 0, k5250 = 0, alt = 0, keymap = 0;
};
int16_t keyboardpopupvalue(const KeyboardFields& k);
KeyboardFields keyboardpopuppick(int16_t item);

// A port field: 1 with *port in 1..65535, 0 when empty, -1 otherwise.
int32_t parseportfield(const char* text, int32_t* port);
// 1 when a session name may also name its document in a folder: no '/', ':',
// NUL or other control bytes, and neither "." nor "..".
int32_t documentnameok(const char* name, size_t length);
