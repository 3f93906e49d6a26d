// Dialogs: windows of the dialog kind built from 'DLOG' / 'ALRT' and 'DITL'
// templates, their items, and the event handling of modal and modeless
// dialogs.
//
// A dialog is a platform window (kind dialogKind) with a dialog record.  Its
// items are drawn through qd; buttons, check boxes, radio buttons and
// resource controls are controls of platform/controls.h painted into the
// port; edit items are text-edit records (platform/textedit.h).  There are
// no child widgets: every key and click stays in our event queue, so the
// program's filters see them before any item does.  Items count from 1.
#pragma once
#include "platform/dialogtemplates.h"
#include "platform/events.h"
#include "platform/types.h"
#include "platform/windows.h"

#include <cstdint>
#include <vector>

struct ControlRecord;
using ControlHandle = ControlRecord*;
struct TERec;
using TEHandle = TERec*;

using UserItemProc = void (*)(WindowPtr dialog, int16_t item);
// A filter sees every event of a modal dialog (null events included) before
// the dialog does: non-zero when it took the event, with *item the item hit
// (0: none, the dialog goes on waiting).
using ModalFilterProc = int32_t (*)(WindowPtr dialog, EventRecord* event, int16_t* item);

// Creation.  getnewdialog reads 'DLOG' id and its item list through the
// resource chain, getnewalert the 'ALRT' (shown movable-modal); null when a
// template is missing or malformed.  behind: kInFront, or the window to go
// behind.  The dialog is centred on the main screen when its template asks
// for a position, and shown when it is visible.
WindowPtr getnewdialog(int16_t id, WindowPtr behind);
WindowPtr getnewalert(int16_t id, WindowPtr behind);
WindowPtr newdialog(const DialogTemplate& t, const std::vector<DialogItemTemplate>& items, WindowPtr behind);
// Closes it; the text of every edit item is overwritten first.
void disposedialog(WindowPtr dialog);
bool isdialogwindow(WindowPtr w);

// Items.
int16_t countditems(WindowPtr dialog);
// type has itemDisable set for a disabled item; control is the item's control or null.
void getdialogitem(WindowPtr dialog, int16_t item, int16_t* type, ControlHandle* control, Rect* box);
ControlHandle getdialogitemcontrol(WindowPtr dialog, int16_t item);
TEHandle getdialogitemte(WindowPtr dialog, int16_t item);
void setdialogitemrect(WindowPtr dialog, int16_t item, const Rect* box);
void setdialogitemenabled(WindowPtr dialog, int16_t item, bool enabled);
void setdialoguseritem(WindowPtr dialog, int16_t item, UserItemProc proc);
// The text of a static or edit item, or a control's title (length-prefixed Mac Roman).
void getdialogitemtext(WindowPtr dialog, int16_t item, uint8_t* text);
void setdialogitemtext(WindowPtr dialog, int16_t item, const uint8_t* text);
// Gives an edit item the keyboard focus and selects a range of it.
void selectdialogitemtext(WindowPtr dialog, int16_t item, int32_t start, int32_t end);
// The edit item with the focus (0: none).
int16_t getdialogkeyboardfocus(WindowPtr dialog);
void hidedialogitem(WindowPtr dialog, int16_t item);
void showdialogitem(WindowPtr dialog, int16_t item);
bool isdialogitemhidden(WindowPtr dialog, int16_t item);
// Edit items: a capacity (0: the record's own), digits only, a password that
// shows bullets.
void setdialogitemlimit(WindowPtr dialog, int16_t item, int32_t maxlength);
void setdialogitemdigits(WindowPtr dialog, int16_t item, bool digitsonly);
void setdialogitempassword(WindowPtr dialog, int16_t item, bool password);
// The default item (Return and Enter; drawn with its ring) and the cancel
// item (Escape and Command-period).  The default starts as item 1.
void setdialogdefaultitem(WindowPtr dialog, int16_t item);
int16_t getdialogdefaultitem(WindowPtr dialog);
void setdialogcancelitem(WindowPtr dialog, int16_t item);
int16_t getdialogcancelitem(WindowPtr dialog);
// Texts put for ^0 to ^3 in static items (length-prefixed; null for empty).
void paramtext(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3);
// Adds items at the end; shortens the list to `count` items.
void appenddialogitems(WindowPtr dialog, const std::vector<DialogItemTemplate>& items);
void shortendialogitems(WindowPtr dialog, int16_t count);
// A dialog's own data word (the program's refcon stays the window's).
void setdialogdata(WindowPtr dialog, intptr_t data);
intptr_t getdialogdata(WindowPtr dialog);

// Drawing.
void drawdialog(WindowPtr dialog);
void drawdialogitem(WindowPtr dialog, int16_t item);
// Redraws what the update region asks for (beginupdate ... endupdate).
void updatedialog(WindowPtr dialog);
// A button pressed for a moment (Return on the default button).
void flashdialogitem(WindowPtr dialog, int16_t item);

// The focused edit item's clipboard commands.
void dialogcut(WindowPtr dialog);
void dialogcopy(WindowPtr dialog);
void dialogpaste(WindowPtr dialog);
void dialogdelete(WindowPtr dialog);
void dialogselectall(WindowPtr dialog);

// Events.  isdialogevent: the event belongs to a dialog (keys and null
// events: the front window is one).  dialogselect handles it: updates and
// activations, clicks on items (tracking controls), keys typed into the
// focused edit item, Tab moving the focus; true when an enabled item was hit.
bool isdialogevent(const EventRecord* ev);
bool dialogselect(const EventRecord* ev, WindowPtr* dialog, int16_t* item);
// The standard filter: Return and Enter hit the default item, Escape and
// Command-period the cancel item (each flashed); true when it answered.
bool stdfilterproc(WindowPtr dialog, EventRecord* ev, int16_t* item);

// The modal loop for the front dialog: waits for the next event (null
// events too), offers it to filter, then to the standard filter, then to the
// dialog; returns when an enabled item is hit.  Events of other windows are
// the filter's (an update nobody takes is cleared, so the wait cannot spin).
// A quit request (SIGTERM, SIGINT) ends it with the cancel item (the default
// item when there is none), so the program can unwind and quit.
void runmodaldialog(ModalFilterProc filter, int16_t* item);
// How many modal loops are running.
int32_t modaldialogdepth();

// Tests: a script is called on every pass of the modal loop with the
// dialog; it may feed input to the dialog's window (feedkeypress, feedmouse)
// and answers true to end the loop with *item itself.
using ModalDialogScript = bool (*)(WindowPtr dialog, int16_t* item, void* arg);
void setmodaldialogscript(ModalDialogScript script, void* arg);
ModalDialogScript getmodaldialogscript(void** arg);
// Where an item is, in global coordinates, for tests that click it.
Point dialogitemglobalpoint(WindowPtr dialog, int16_t item);
