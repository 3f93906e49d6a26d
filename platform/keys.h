// Window-system key events to the toolbox's key code, character and modifiers.
//
// Command is the Super key, or Ctrl+Shift with a letter (Ctrl+, for
// Command-,); Option is Alt; Control is Ctrl.  Key codes are those of the ANSI (US) layout; keypad keys
// keep their codes whatever the NumLock state.
#pragma once
#include "platform/types.h"

// Virtual key codes that the program tests by name.
enum : uint8_t {
    kVKReturn = 0x24,
    kVKTab = 0x30,
    kVKSpace = 0x31,
    kVKDelete = 0x33, // backspace
    kVKEscape = 0x35,
    kVKCommand = 0x37,
    kVKShift = 0x38,
    kVKCapsLock = 0x39,
    kVKOption = 0x3A,
    kVKControl = 0x3B,
    kVKKeypadDecimal = 0x41,
    kVKKeypadMultiply = 0x43,
    kVKKeypadPlus = 0x45,
    kVKKeypadClear = 0x47,
    kVKKeypadDivide = 0x4B,
    kVKKeypadEnter = 0x4C,
    kVKKeypadMinus = 0x4E,
    kVKKeypadEquals = 0x51,
    kVKKeypad0 = 0x52, // 1-7 follow at 0x53-0x59
    kVKKeypad8 = 0x5B,
    kVKKeypad9 = 0x5C,
    kVKF1 = 0x7A,
    kVKF2 = 0x78,
    kVKF3 = 0x63,
    kVKF4 = 0x76,
    kVKF5 = 0x60,
    kVKF6 = 0x61,
    kVKF7 = 0x62,
    kVKF8 = 0x64,
    kVKF9 = 0x65,
    kVKF10 = 0x6D,
    kVKF11 = 0x67,
    kVKF12 = 0x6F,
    kVKF13 = 0x69,
    kVKF14 = 0x6B,
    kVKF15 = 0x71,
    kVKF16 = 0x6A,
    kVKF17 = 0x40,
    kVKF18 = 0x4F,
    kVKF19 = 0x50,
    kVKF20 = 0x5A,
    kVKHelp = 0x72, // Insert on a PC keyboard
    kVKHome = 0x73,
    kVKPageUp = 0x74,
    kVKForwardDelete = 0x75,
    kVKEnd = 0x77,
    kVKPageDown = 0x79,
    kVKLeftArrow = 0x7B,
    kVKRightArrow = 0x7C,
    kVKDownArrow = 0x7D,
    kVKUpArrow = 0x7E,
};

struct KeyTranslation {
    uint8_t keycode = 0;
    uint8_t charcode = 0;      // Mac Roman
    uint16_t modifiers = 0;    // without btnState
    bool modifieronly = false; // Shift, Control, ... alone: no key event
    bool deadkey = false;      // an accent waiting for its letter: no key event yet
    uint8_t prefix = 0;        // a character to send before this one (an accent that did not combine), 0 none
};

// qtkey and qtmodifiers are Qt's key and keyboard-modifier values; text is the
// event's UTF-8 text (may be null); scancode is the X11/evdev scan code (key
// code + 8) or 0 when the window system gives none.  capslock is the lock
// state as the window system reports it (1 on, 0 off), or -1 when it does not;
// a letter's case comes from the text, and without a reported state the lock
// is inferred from it.  A release leaves a waiting accent alone.
void keytranslate(int qtkey, uint32_t qtmodifiers, const char* text, uint32_t scancode, KeyTranslation* out,
                  int capslock = -1, bool release = false);
// Text an input method committed (a composed or dead-key character): one key
// event per character it yields, up to max; the count.
int keycommittext(const char* utf8, KeyTranslation* out, int max);
// Forgets an accent waiting for its letter (focus left the window).
void keyresetdead();
// Qt's keyboard modifiers to the modifiers word (Ctrl+Shift stays Control and Shift here;
// only a letter key turns it into Command).
uint16_t modifiersfromqt(uint32_t qtmodifiers);
// Caps Lock as last seen: reported by the window system, inferred from a
// letter's text, or toggled by the key's presses.
void setcapslock(bool on);
bool capslockon();

// The character a key code gives on the ANSI layout with Shift (or Caps Lock
// for letters) applied; 0 for keys without one.  Stands in for the layout
// translation of the key-mapping code.
uint8_t keylayoutchar(uint8_t keycode, uint16_t modifiers);
