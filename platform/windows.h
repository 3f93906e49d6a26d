// Windows: a front-to-back list with a kind, a reference constant and a port.
//
// Bounds are global coordinates of the content area.  Each window has a port
// (platform/qd.h) whose local (0,0) is the content's top-left; drawing goes
// into its image at once and the window shows it on the next repaint.
// Activation changes, exposure and size changes from the window system come
// back as activate and update events, the close button as a mouse-down in the
// go-away part.
#pragma once
#include <string>
#include "platform/types.h"

struct WindowRecord; // defined in platform/windows.cpp
using WindowPtr = WindowRecord*;
struct GrafPortRecord;
using GrafPtr = GrafPortRecord*;
struct RegionRecord;
using RgnHandle = RegionRecord*;

// Window kinds: dialogs below 8.
enum : int16_t {
    dialogKind = 2,
    kTerminalWindowKind = 9,
    kIconWindowKind = 10,
    kTextWindowKind = 11,
    kAppWindowKind = 12, // the application's own window while no session window is open
};

// Parts that findwindow reports.
enum : int16_t {
    inDesk = 0,
    inMenuBar = 1,
    inSysWindow = 2,
    inContent = 3,
    inDrag = 4,
    inGrow = 5,
    inGoAway = 6,
    inZoomIn = 7,
    inZoomOut = 8,
};

// The window system draws the real title bar; findwindow answers for a strip
// of this height above the content, with the go-away box at its left and the
// zoom box at its right, and a grow box in the content's bottom-right corner.
constexpr int16_t kTitleBarHeight = 22;
constexpr int16_t kGrowBoxSize = 15;

// A window with its content at `bounds` (global); on top of the others.
// A visible new window becomes the active one.  title is Mac Roman.
WindowPtr newwindow(const Rect* bounds, const char* title, int16_t kind, bool visible, bool goaway, void* refcon);
// A window from the 'WIND' template `id` of the resource chain (content
// rect, visible and close-box flags, title) with the given kind; in front, or
// behind all others when `behind` is null.  Null when the template is missing
// or malformed.
inline const WindowPtr kInFront = reinterpret_cast<WindowPtr>(intptr_t(-1));
WindowPtr getnewwindow(int16_t id, int16_t kind, void* refcon, WindowPtr behind);
// The reference constant stored in a 'WIND' template (the callers' flags).
bool gettemplaterefcon(int16_t id, uint32_t* refcon);
void disposewindow(WindowPtr w);
void showwindow(WindowPtr w);
void hidewindow(WindowPtr w);
// Brings w to the front and makes it the active window (activate events).
void wm_selectwindow(WindowPtr w);
// Puts w just behind `behind` (null: at the back); the new front window is activated.
void sendbehind(WindowPtr w, WindowPtr behind);
// Moves the content's top-left to (h, v) global; `front` also selects it.
void movewindow(WindowPtr w, int16_t h, int16_t v, bool front);
// Resizes the content; with `update` the newly shown strips join the update region.
void sizewindow(WindowPtr w, int16_t width, int16_t height, bool update);
// Toggles between the user's size (inZoomIn) and the screen's available area (inZoomOut).
void zoomwindow(WindowPtr w, int16_t part, bool front);
bool iswindowzoomed(WindowPtr w);
// Minimises or restores; either way a windowCollapseEvt follows, as when the
// window system's own button does it.
void collapsewindow(WindowPtr w, bool collapse);
bool iswindowcollapsed(WindowPtr w);
// The part of the frontmost visible window under a global point.
int16_t findwindow(Point where, WindowPtr* which);
// The window system tracks title-bar clicks itself: these just report them done.
bool trackgoaway(WindowPtr w, Point where);
bool trackbox(WindowPtr w, Point where, int16_t part);
void wm_dragwindow(WindowPtr w, Point where, const Rect* limits);
int32_t growwindow(WindowPtr w, Point where, const Rect* sizelimits); // 0: no change

// The frontmost visible window; every window front to back (visible or not).
WindowPtr frontwindow();
// True while w is a window of the list (not yet disposed).
bool windowexists(WindowPtr w);
// The window's number, never given to another window of this run (a new
// window may take a disposed one's address); 0 for no window.
uint64_t windowserial(WindowPtr w);
WindowPtr firstwindow();
WindowPtr getnextwindow(WindowPtr w);

void setwrefcon(WindowPtr w, void* refcon);
void* getwrefcon(WindowPtr w);
void setwindowkind(WindowPtr w, int16_t kind);
int16_t getwindowkind(WindowPtr w);
void setwtitle(WindowPtr w, const char* title);
// The title, Mac Roman, zero-terminated and cut to `size`.
void getwtitle(WindowPtr w, char* title, size_t size);
void setwindowmodified(WindowPtr w, bool modified);
bool iswindowmodified(WindowPtr w);
// The file a window stands for (its proxy), as a path; "" for none.
void setwindowproxy(WindowPtr w, const char* path);
std::string getwindowproxy(WindowPtr w);
bool iswindowvisible(WindowPtr w);
bool iswindowhilited(WindowPtr w);
void hilitewindow(WindowPtr w, bool on);
GrafPtr getwindowport(WindowPtr w);
// The window a port belongs to, or null for an offscreen port.
WindowPtr getwindowfromport(GrafPtr port);
// The content rect, global.
void getwindowbounds(WindowPtr w, Rect* bounds);
// For other platform modules only: puts a widget (a QWidget*, such as the
// window's QMenuBar) above the content, which keeps its bounds; null removes it.
void setwindowtopbar(WindowPtr w, void* qwidget);
// Drawing reaches the screen once per pass of the event wait, as the region
// drawn since the last pass; this shows that region now.
void flushportbuffer(GrafPtr port);

// Screens, the main one first: global bounds and the part windows may use
// (without panels and docks).  False past the last screen.
int16_t countscreens();
bool getscreenbounds(int16_t index, Rect* bounds, Rect* available);

// Live resizing by the window system: the content's smallest and largest
// size, and the steps it grows by (a terminal's cell) from a base size.
void setwindowsizelimits(WindowPtr w, int16_t minwidth, int16_t minheight, int16_t maxwidth, int16_t maxheight);
void setwindowsizestep(WindowPtr w, int16_t stepwidth, int16_t stepheight, int16_t basewidth, int16_t baseheight);
// The mouse cursor shown over the window's content (platform/cursors.h kinds).
void setwindowcursor(WindowPtr w, int16_t kind);
int16_t getwindowcursor(WindowPtr w);
// Hands a move or a resize from the mouse to the window system; false when it cannot.
bool startwindowmove(WindowPtr w);
bool startwindowresize(WindowPtr w);

// Update regions, in the window port's local coordinates.  A visible window
// with a non-empty update region yields update events until beginupdate.
void invalrect(WindowPtr w, const Rect* r);
void invalrgn(WindowPtr w, RgnHandle rgn);
void validrect(WindowPtr w, const Rect* r);
void validrgn(WindowPtr w, RgnHandle rgn);
void getwindowupdatergn(WindowPtr w, RgnHandle rgn);
// Narrows drawing to the update region and empties it; endupdate lifts the limit.
void beginupdate(WindowPtr w);
void endupdate(WindowPtr w);

// Conversions for the current port's window (no window: unchanged).
void globaltolocal(Point* p);
void localtoglobal(Point* p);
// The mouse in the current port's local coordinates.
void getmouse(Point* p);

// Help tags: the window system asks for the tooltip at a point of the
// content (local coordinates); the source answers Mac Roman text, "" for none.
using HelpTagSource = const char* (*)(WindowPtr w, Point local);
void setwindowhelptagsource(HelpTagSource source);

// Test hooks: input as the window system would deliver it.  qtkey and
// qtmodifiers are Qt's key and modifier values; text is UTF-8.
void feedkeypress(WindowPtr w, int qtkey, uint32_t qtmodifiers, const char* text, bool autorepeat);
void feedkeyrelease(WindowPtr w, int qtkey, uint32_t qtmodifiers);
// Text an input method commits (compose, dead keys).
void feedinputmethod(WindowPtr w, const char* committed);
// A press or release of the left button at a point local to the content.
void feedmouse(WindowPtr w, Point local, bool down, uint32_t qtmodifiers);
// The window system's close button.
void feedclose(WindowPtr w);
// The window system's activation of a window (as a click on it would).
void feedactivate(WindowPtr w);
// Wheel notches (vertical: + away from the user, horizontal: + left).
void feedwheel(WindowPtr w, int16_t vertical, int16_t horizontal);
// A resize by the window system.
void feedresize(WindowPtr w, int16_t width, int16_t height);
