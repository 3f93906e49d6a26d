// Window activation: which window is in front and key, the session windows'
// activation, collapsing and expanding, and the update wait.
#pragma once
#include "platform/windows.h"

#include <cstdint>

struct SessionRecord;

// The two tables here are slots of the terminal's own (terminal/above.cpp),
// which the application fills before main (app/tables.cpp).
//
// What window and session changes ask of the menus and dialogs above them,
// filled from menus/: the menus enabled and marked for a session, a session's
// Window-menu mark and its window's title, the Session and Connection menus
// of a session (1 when one changed) and the bar's redraw, whether a menu item
// is barred, the Serial menu's ports, and the modeless dialogs brought up to
// date for a newly active window.
struct TermWindowMenus {
    int32_t (*checkproc)(SessionRecord* s);
    void (*windowmark)(SessionRecord* s);
    void (*retitle)(SessionRecord* s);
    int32_t (*sessionmenu)(SessionRecord* s);
    int32_t (*connectionmenu)(SessionRecord* s);
    void (*drawbar)();
    int32_t (*itemdisabled)(int16_t menuindex, int16_t item);
    void (*serialports)();
    void (*dialogsupdate)();
};
extern TermWindowMenus term_windowmenus;

// What window changes, closes and the passes ask of the text windows above
// them, filled from textwin/: a text window's activation and update, the
// current session's screen saved at a close and its capture closed, and a
// pass of its serial printer.
struct TermWindowText {
    void (*activate)(SessionRecord* s, int16_t on);
    void (*update)(SessionRecord* s);
    void (*savescreen)();
    void (*closecapture)();
    int32_t (*serialprintproc)();
};
extern TermWindowText term_windowtext;

// Deactivates the key window before w (or, without w, a dialog) comes to the
// front; -1 when the front window is no live session's.
int32_t emwdeactivate(WindowPtr w);
void emwdisable();
WindowPtr gettopDCwind();
int32_t activatewind(WindowPtr w, int16_t modifiers);
uint32_t cupdatewait(SessionRecord* s);
extern WindowPtr iconwindow, shieldwindow, hiddenemwindow, hiddentextwindow;
extern uint16_t bkrd_act;
uint32_t updatewind(WindowPtr w);
// 1 while drawing into the current session must wait for an update.
uint32_t updatewait();
// Windows: 0 already in front, 2 brought forward, -1 for null.
int32_t selectwindow(WindowPtr w);
uint32_t selectnextwindow(int16_t ignored, int16_t backwards);
SessionRecord* gettopemulator();
WindowPtr gettopmdwind();
void shrinkwindow(SessionRecord* s);
void expandwindow(SessionRecord* s);
// Draws the application window at its update (app/appwindow.cpp fills it).
extern void (*appwindowdraw)(WindowPtr w);
