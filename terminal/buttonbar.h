// The macro-button bar at the top of a terminal window and the 72 key labels
// offered in the text's left margin and in the label box.  The macros and
// host titles live in the session's KeyOutputState; the controls here.
#pragma once
#include "core/termstate.h"
#include "platform/qd.h"
#include "platform/types.h"
#include "terminal/keyout.h"

#include <cstdint>
#include <string>

struct SessionRecord;
struct ControlRecord;
using ControlHandle = ControlRecord*;

constexpr int16_t kBarRowHeight = 26;
constexpr int16_t kBarHeight = 32;         // one row of buttons
constexpr int16_t kCharacterButtons = 128; // the first template of character sessions
constexpr int16_t kIbmButtons = 256;       // and of 3270 key mode

// The bar shows on the session's terminal window.
bool barshown(const SessionRecord* s);
// The bar's height as laid out (32 for one row, 26 more for each further row).
int16_t barheight(const SessionRecord* s);

void drawq1controls(SessionRecord* s);
void showq1controls(SessionRecord* s);
void hideq1controls(SessionRecord* s);
// A click in the bar of the key session (window coordinates).
void doq1controls(Point* where);
// A key's or button's Action into the key session's queue (the current one's without it).
int32_t keyaction(uint8_t cls, uint8_t value);
// The editor's callback when a button's macro or a label's is saved.
struct MacroEdited;
void setq1control(MacroEdited* e);
void setq3control(MacroEdited* e);
// What such a record holds; false without a live session or with a slot past `slots`.
struct EditedMacro {
    SessionRecord* s;
    int slot;
    Handle macro;
    ControlHandle control;
    const uint8_t* title;
};
bool editedmacro(const MacroEdited* r, int slots, EditedMacro* out);
// A macro the host set (its header is four blanks).
bool hostmacro(Handle macro);
// The name of a resource, "" when it has none.
std::string resourcename(Handle resource);
// Frees every button and label macro and title that are not the host's.
void freeusermacros(SessionRecord* s);

// A press in the content of a terminal window that the bar, the flag boxes
// or the label margin takes; 1 when it was taken.
int32_t barmousedown(SessionRecord* s, Point local);
// A window point in the left margin while the margin offers the key labels:
// a press there is the labels' to follow until the button comes up.
bool inlabelmargin(SessionRecord* s, Point local);

// Key labels.
extern int16_t keyshift, labelshift, q3text, q3button;
extern GrafPtr q3labdrawn;
extern Rect boxrect, q3highrect;
// Loads the labels' macros and titles ('MAC3') from the current resource file.
void loadlabels(SessionRecord* s);
void drawq3labels();
void blanklabels();
void check3controls(Point mouse);
int32_t doq3controls();
// Label n's title (the user's, else the default name; empty past 71) as a length-prefixed string.
void getq3controltitle(SessionRecord* s, int16_t n, uint8_t* out);
// The label box runs from a press in the macro-flag box or the corner box.
void labelboxpress(SessionRecord* s);
// A press while the box is open: in the box it triggers the label under it;
// anywhere it closes the box.  1 when the box was open.
int32_t labelboxdown(SessionRecord* s, Point local);
// The mouse over the open box (hover), a flag box (refresh) or elsewhere (the box closes).
void labelboxtrack(SessionRecord* s, Point mouse);
// Takes the label box out of a window's clip, so screen drawing leaves it alone.
void excludelabelbox(SessionRecord* s);
// The current session's button bar is drawn again.
void termwake();
