// The control record, shared by the control modules of platform/ only.
#pragma once
#include "platform/controls.h"

#include <string>

struct ControlRecord {
    WindowPtr owner = nullptr;
    Rect bounds = {0, 0, 0, 0};
    int16_t kind = kControlScrollBarProc;
    bool visible = true;
    int16_t hilite = 0;
    int32_t value = 0, minimum = 0, maximum = 0;
    intptr_t refcon = 0;
    std::string title;                  // Mac Roman; a tab control's labels are separated by '|'
    bool isdefault = false;             // drawn as the default push button
    int16_t menuid = 0;                 // a pop-up button's menu
    std::string helptag;                // Mac Roman, shown as the control's tooltip
    int16_t textfont = 0, textsize = 0; // the title's font and size; 0: the dialogs' font
};

// The kinds drawn by platform/controls_styled.cpp (with the desktop's style).
bool isstyledcontrol(ControlHandle c);
void drawstyledcontrol(ControlHandle c);
int16_t teststyledcontrol(ControlHandle c, Point local);
int16_t trackstyledcontrol(ControlHandle c, Point start, ControlActionProc action);

// The colour dialogs are drawn on (the style's window colour).
RGBColor dialogbackground();
