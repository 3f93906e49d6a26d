// Window activation: which window is in front and key, the session windows'
// activation, collapsing and expanding, and the update wait.
#pragma once
#include "platform/windows.h"

#include <cstdint>

struct SessionRecord;

// What happened to a session's windows, told to the floors above (the menus,
// the actions and the text windows).  A slot of the terminal's own
// (terminal/above.cpp), filled once before main by app/tables.cpp.
struct TermWindowNotify {
    // Session s's window became the key window (or took the key place from
    // the one going behind): its menus follow.
    int32_t (*keyed)(SessionRecord* s);
    // Session s's window was folded or unfolded: its Window-menu mark follows.
    void (*folded)(SessionRecord* s);
    // Session s's text window was activated (on 1) or deactivated (on 0).
    void (*textactivated)(SessionRecord* s, int16_t on);
};
extern TermWindowNotify term_windownotify;

// Deactivates the key window before w (or, without w, a dialog) comes to the
// front; -1 when the front window is no live session's.
int32_t emwdeactivate(WindowPtr w);
void emwdisable();
WindowPtr gettopDCwind();
// Activates (modifiers with activeFlag) or deactivates w: -1 when w is no
// live session's window, 1 when a window other than the last one activated
// came to the front (the caller has the modeless dialogs follow it), else 0.
int32_t activatewind(WindowPtr w, int16_t modifiers);
uint32_t cupdatewait(SessionRecord* s);
extern WindowPtr iconwindow, shieldwindow, hiddenemwindow, hiddentextwindow;
extern uint16_t bkrd_act;
// Draws the update of w: 1 for a session's window, 2 for a session's text
// window, whose update is left to the text windows, 0 for any other.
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
