// Controls drawn into a window's port: the vertical scroll bar and the window
// pop-up button (the kinds the terminal window needs so far).
#pragma once
#include "platform/types.h"
#include "platform/windows.h"

#include <cstdint>

struct ControlRecord; // defined in platform/controls.cpp
using ControlHandle = ControlRecord*;

// Kinds (the procid of newcontrol).
enum : int16_t {
    kControlScrollBarProc = 16,
    kControlPopupWindowProc = 1008, // a small button that opens the Window menu
};

// Parts that findcontrol and trackcontrol report (0: none).
enum : int16_t {
    kControlNoPart = 0,
    kControlMenuPart = 2,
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
ControlHandle newcontrol(WindowPtr w, const Rect* bounds, bool visible, int32_t value, int32_t minimum,
                         int32_t maximum, int16_t procid, intptr_t refcon);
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
