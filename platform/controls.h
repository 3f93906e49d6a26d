// Controls drawn into a window's port: scroll bars and the window pop-up
// button, and the dialog kinds (push buttons, check boxes, radio buttons,
// pop-up buttons, bevel buttons, sliders, tabs, group boxes, static text and
// icons), which are painted with the desktop's style.
#pragma once
#include "platform/types.h"
#include "platform/windows.h"

#include <cstdint>

struct ControlRecord; // defined in platform/controls.cpp
using ControlHandle = ControlRecord*;

// Kinds (the procid of newcontrol).
enum : int16_t {
    kControlPushButtonProc = 0,
    kControlCheckBoxProc = 1,
    kControlRadioButtonProc = 2,
    kControlScrollBarProc = 16,
    kControlBevelButtonProc = 32,
    kControlSliderProc = 48,
    kControlTabProc = 128,      // tabs: the labels are the title split at '|'; value = the tab shown
    kControlGroupBoxProc = 160, // a frame with its title
    kControlStaticTextProc = 288,
    kControlIconProc = 320, // value = the 'PNG ' resource shown
    kControlScrollBarLiveProc = 386,
    kControlPopupButtonProc = 400,  // value = the chosen item of its menu
    kControlPopupWindowProc = 1008, // a small button that opens the Window menu
};

// Parts that findcontrol and trackcontrol report (0: none).
enum : int16_t {
    kControlNoPart = 0,
    kControlMenuPart = 2,
    kControlButtonPart = 10,
    kControlCheckBoxPart = 11,
    kControlUpButtonPart = 20,
    kControlDownButtonPart = 21,
    kControlPageUpPart = 22,
    kControlPageDownPart = 23,
    kControlIndicatorPart = 129,
};

// Hilite values: 0 active, 255 inactive, a part number: that part pressed.
constexpr int16_t kControlInactive = 255;

// The scroll bar's arrows and thumb are this many pixels long.
constexpr int16_t kScrollBarArrow = 16;

// Called while a control is tracked: once a tick for a held arrow or page
// part, and once a tick while the thumb moves, after its value changed.
using ControlActionProc = void (*)(ControlHandle control, int16_t part);

// bounds are local to the window's port.  The new control is not drawn until
// drawcontrols or draw1control.
ControlHandle newcontrol(WindowPtr w, const Rect* bounds, bool visible, int32_t value, int32_t minimum, int32_t maximum,
                         int16_t procid, intptr_t refcon);
void disposecontrol(ControlHandle c);
// Every control of a window (when the window is disposed).
void disposewindowcontrols(WindowPtr w);

void drawcontrols(WindowPtr w);
void draw1control(ControlHandle c);
void showcontrol(ControlHandle c);
void hidecontrol(ControlHandle c);
bool iscontrolvisible(ControlHandle c);
void hilitecontrol(ControlHandle c, int16_t hilite);
int16_t getcontrolhilite(ControlHandle c);
void movecontrol(ControlHandle c, int16_t h, int16_t v);
void sizecontrol(ControlHandle c, int16_t width, int16_t height);
void getcontrolbounds(ControlHandle c, Rect* bounds);
// Values are clamped to minimum..maximum; a visible control redraws when its value changes.
void setcontrolvalue(ControlHandle c, int32_t value);
int32_t getcontrolvalue(ControlHandle c);
void setcontrolminimum(ControlHandle c, int32_t minimum);
int32_t getcontrolminimum(ControlHandle c);
void setcontrolmaximum(ControlHandle c, int32_t maximum);
int32_t getcontrolmaximum(ControlHandle c);
intptr_t getcontrolreference(ControlHandle c);
WindowPtr getcontrolowner(ControlHandle c);
int16_t getcontrolkind(ControlHandle c);

// The part of a control under a point local to the port (inactive and hidden
// controls answer 0).
int16_t testcontrol(ControlHandle c, Point local);
// The frontmost visible control of the window under the point, and its part.
int16_t findcontrol(Point local, WindowPtr w, ControlHandle* which);
// Follows the mouse until the button is released (reading only window-system
// input): a thumb moves with the mouse and sets the value, other parts show
// pressed while the mouse is over them.  Returns the part released in, or 0.
int16_t trackcontrol(ControlHandle c, Point start, ControlActionProc action);
// The value that puts the thumb's top at local vertical position v (the thumb
// is grabbed at its top), clamped to the control's range.
int32_t scrollvalueforthumb(ControlHandle c, int16_t v);

// Titles (Mac Roman, length-prefixed).  A visible control redraws.
void setcontroltitle(ControlHandle c, const uint8_t* title);
void getcontroltitle(ControlHandle c, uint8_t* title);
// The font number and size the title is drawn in (0: the dialogs' own font).
void setcontroltextfont(ControlHandle c, int16_t font, int16_t size);
// The default push button is drawn with its ring.
void setcontroldefault(ControlHandle c, bool isdefault);
bool iscontroldefault(ControlHandle c);
// A pop-up button's menu (platform/menus.h): its value is the chosen item,
// its maximum the menu's item count.
void setcontrolmenu(ControlHandle c, int16_t menuid);
int16_t getcontrolmenu(ControlHandle c);
// Help tags: the text (Mac Roman, zero-terminated) shown as a tooltip over the
// control; the tag of the frontmost visible control under a point.
void setcontrolhelptag(ControlHandle c, const char* text);
const char* getcontrolhelptag(ControlHandle c);
const char* helptagat(WindowPtr w, Point local);
