// What every dialog uses: the registry of modeless dialogs and their family of
// settings dialogs, the dialog item helpers, and the file choosers.  Below the
// menus: menus/ includes this header, never the reverse.
#pragma once
#include "platform/events.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/types.h"
#include "platform/windows.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct SessionRecord;
struct ControlRecord;
using ControlHandle = ControlRecord*;

// The window pop-up of dialogs: the entry of a text, and the choice of a window.
int16_t popupentryvalue(ControlHandle control, const uint8_t* text);
void windpopupselectwindow(WindowPtr dialog, int16_t value, uint16_t modifiers);
extern WindowPtr mdpopupselect;

// Modeless dialogs.
struct ModelessDialogRecord;
using MdUpdateProc = void (*)(ModelessDialogRecord* r);
using MdItemProc = void (*)(int16_t item, ModelessDialogRecord* r);
using MdDisposeProc = void (*)(ModelessDialogRecord* r);
struct ModelessDialogRecord {
    WindowPtr* dialog = nullptr; // the global that holds the dialog; null = free
    MdUpdateProc update = nullptr;
    MdItemProc item = nullptr;
    MdDisposeProc dispose = nullptr;
    MdUpdateProc activated = nullptr; // the dialog came to the front (most have none)
    ResType restype = 0;              // the key-macro editor's resource type, cleared by mdialogclear
    intptr_t data[80] = {};           // the owner's own words
};
constexpr int kModelessDialogs = 24;
extern ModelessDialogRecord* mdialogs;
// The family of settings dialogs, in the order of every walk over it, and the one shown.
constexpr int kFamilyDialogs = 13;
extern WindowPtr gcdial, printdial, wcdial, controldial, kpdial, ibmkpdial, szdial, szprotodial, indfiledial,
    scpconfdial, cmdial;
extern Point hiddenemwindowsize, hiddentextwindowsize;
// The Color dialog's working colour table and its private clipboard (16 RGB entries).
extern uint8_t themap[96], themapcopy[96];
// The dialog bar's words: word n is tab n.
extern const char dialognames[];
int32_t md_init();
ModelessDialogRecord* mdialogadd(WindowPtr* dialog, MdUpdateProc update, MdItemProc item, MdDisposeProc dispose);
ModelessDialogRecord* mdialogfind(WindowPtr dialog);
// For dispose handlers: clears the owner's variable and the handlers; 1, or 0 for null.
int32_t mdialogclear(ModelessDialogRecord* r);
// Closes the dialog (a family dialog closes the whole family); 1, or 0 for null.
int32_t mdialogdispose(ModelessDialogRecord* r);
int32_t mdialogopened(WindowPtr w);
int32_t ismdwindow(WindowPtr dialog);
int32_t mdfilter(WindowPtr dialog, EventRecord* ev, int16_t* item);
void mdialogsupdate();
// Activates (modifiers with activeFlag) or deactivates w as activatewind
// does, and the modeless dialogs follow when a window other than the last
// one activated came to the front; activatewind's answer.
int32_t activatewinddialogs(WindowPtr w, int16_t modifiers);
// Moves the other open family dialogs to (left, top); -1 for a null dialog.
int32_t mdialogshift(WindowPtr dialog, int16_t left, int16_t top);
// The dialog bar: draw 1 draws it, draw 0 answers the tab under the event's mouse.
int16_t drawdialogbar(WindowPtr dialog, int16_t draw);
void testDialogBar(WindowPtr dialog);
// Titles a dialog "menu title, item text, key session's window title" and
// selects that window in its window pop-up.
void setmwindowtitle(WindowPtr dialog, ControlHandle popup, int16_t menuindex, int16_t item, int16_t withwindow);
void mdactivatecontrol(ModelessDialogRecord* r, int16_t item, int16_t on);
void mdactivate(WindowPtr dialog, int16_t on);
// Brings back the session windows a dialog's window pop-up shrank out of its way.
void mdshowheld();
void mdgethelp(const uint8_t* helptitle, WindowPtr dialog, int16_t item);
extern WindowPtr hiddenemwindow, hiddentextwindow;
void setdefaultbutton(WindowPtr dialog, int16_t item);

// Dialog item helpers.  Texts are length-prefixed.
void onditem(WindowPtr dialog, int16_t item);
void offditem(WindowPtr dialog, int16_t item);
void GetEText(WindowPtr dialog, int16_t item, uint8_t* text);
// Sets the text only when it differs (no flicker, the caret stays); null does nothing.
void SetEText(WindowPtr dialog, int16_t item, const uint8_t* text);
// Empties the item and draws the text at once (figures that change fast).
void DrawEText(WindowPtr dialog, int16_t item, const uint8_t* text);
// The same for plain strings: set cuts at 255 bytes, get at `cap`.
void setitemstring(WindowPtr dialog, int16_t item, const std::string& text);
std::string getitemstring(WindowPtr dialog, int16_t item, size_t cap);
// The item's control made active or inactive.
void activateitem(WindowPtr dialog, int16_t item, bool on);
// A click with Control on an item opens its help (entry `entry` of the
// program's string list): true when it did.  Keys typed with Control are not clicks.
bool mdhelpclick(WindowPtr dialog, int16_t item, int16_t entry);
int16_t GetCheck(WindowPtr dialog, int16_t item);
void SetCheck(WindowPtr dialog, int16_t item, int16_t value);
// SetCheck, Revert (item 2) made active, the current session's settings marked changed.
void UpdateCheck(WindowPtr dialog, int16_t item, int16_t value);
// 1, or 0 (nothing changed) when `on` lies outside first..last.
int16_t SetRadioButton(WindowPtr dialog, int16_t first, int16_t last, int16_t on);
// The first item of the range that is on; 0 when none.
int16_t GetRadioButton(WindowPtr dialog, int16_t first, int16_t last);
// The ring of a default button drawn by hand (dialogs without the styled look).
void buthilite(const Rect* r);
int32_t iswindow(WindowPtr w);
// Lays every session window out again after a change of global settings; 0.
int32_t updateallwindows();
// User items of the settings dialogs (tab bar, lines, frames), handed to the toolbox by uppinit.
void DrawDialogBar_proc(WindowPtr dialog, int16_t item);
void DrawUserLine_proc(WindowPtr dialog, int16_t item);
void DrawUserFrame_proc(WindowPtr dialog, int16_t item);

// File dialogs.
struct FileDialogReply {
    uint16_t good = 0;
    uint16_t suffixadded = 0;
    int16_t vref = 0;
    int32_t parid = 0;
    uint8_t name[64] = {0};
};
// The choosers: good is 1 when the user chose; a reply that names a place
// (a folder or a name) starts the chooser there, else the default folder.
// A negative type count shows every file.  -1 when nothing can be shown
// (no reply, or the program runs in the background only).
int32_t querygetfile(FileDialogReply* reply, int32_t typecount, const OSType* types);
int32_t querychooseobject(FileDialogReply* reply, int32_t typecount, const OSType* types);
// The save chooser: with 'TEXT' and addtxtsuffix set, ".txt" is added to a
// name that ends neither in ".txt" nor in ".edit" (suffixadded tells).
int32_t queryputfile(const uint8_t* prompt, uint8_t* name, FileDialogReply* reply, OSType filetype);
// A folder: 1 with it written back (and made the default folder), 0 when
// cancelled, 255 in the background only.
int32_t SelectDirectory(int16_t* vol, int32_t* dir);
// A file's name through a chooser, starting in the session's transfer folder
// (kind 10: an existing file, else a name to save under): 1 with it written
// back and the folder kept, 0 when cancelled.
uint32_t filerename(uint8_t* name, int16_t length, int16_t kind);
// The Finder type of a chosen file, the creator of a chosen program or text
// file: 0 with it written back, 1 when nothing with Finder information was chosen.
uint32_t getfiletype(OSType* type);
uint32_t getfilecreator(OSType* creatorout);
// Runs the background passes while a chooser is up.
void MyNavCallBack();
extern const uint8_t txtsuffix[], editsuffix[];
