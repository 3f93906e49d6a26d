// Text editing: our own single-style text record for dialog edit items and
// text windows, drawn through qd into its port.
//
// Text is Mac Roman with CR line ends, at most kTEMaxLength bytes.  The
// selection is [selstart, selend); an empty one is the insertion point.
// Lines wrap at the destination rect's width, or only at CRs (crOnly).
// Cut, copy and paste go through the desk scrap (platform/scrap.h).
#pragma once
#include "platform/types.h"
#include "platform/windows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kTEMaxLength = 32767;

// Key characters the record understands (the others are typed).
enum : uint8_t {
    kTEBackspace = 8,
    kTETab = 9,
    kTEReturn = 13,
    kTELeftArrow = 28,
    kTERightArrow = 29,
    kTEUpArrow = 30,
    kTEDownArrow = 31,
    kTEForwardDelete = 127,
    kTEBullet = 0xA5, // what a password field shows for each character
};

// What the record refuses: digits only, or a length limit (0: kTEMaxLength).
enum : uint16_t {
    kTEFilterNone = 0,
    kTEFilterDigits = 1,
};

struct TERec {
    std::string text; // Mac Roman, CR line ends
    int32_t selstart = 0, selend = 0;
    Rect destrect = {0, 0, 0, 0}; // text laid out here (scrolling moves it)
    Rect viewrect = {0, 0, 0, 0}; // what shows; drawing is clipped to it
    bool cronly = false;          // lines break only at CRs
    int16_t font = 0, size = 12;
    uint8_t face = 0;
    int16_t lineheight = 0, fontascent = 0;
    std::vector<int32_t> linestarts; // first offset of every line, then the length
    GrafPtr port = nullptr;
    bool active = false;
    bool caretshown = false;
    uint32_t carettick = 0;
    bool password = false; // shows bullets; copy and cut are refused
    int32_t maxlength = 0; // 0: kTEMaxLength
    uint16_t filter = kTEFilterNone;
    // Double-click word selection.
    uint32_t clicktime = 0;
    int32_t clickoffset = -1;
    // The last change, so that teundo can reverse it (and then redo it).
    struct Change {
        bool valid = false;
        int32_t start = 0;
        std::string removed;  // text taken out at start
        int32_t inserted = 0; // length put in at start
    } undo;
};
using TEHandle = TERec*;

// A record in the current port over dest (layout) and view (shown).
TEHandle tenew(const Rect* dest, const Rect* view);
// Frees the record; its text (a password's too) is overwritten first.
void tefree(TEHandle te);
// Replaces the whole text (cut to the limit); the selection goes to the end.
void tesettext(const void* text, int32_t length, TEHandle te);
const std::string& tegettext(TEHandle te);
int32_t tegetlength(TEHandle te);
// The record's font, size and face; the layout follows.
void tesetstyle(int16_t font, int16_t size, uint8_t face, TEHandle te);
void tesetselect(int32_t start, int32_t end, TEHandle te);
// Replaces the selection by text; answers how many bytes went in (fewer when
// the limit stops it).  No filter is applied.
int32_t teinsert(const void* text, int32_t length, TEHandle te);
// Deletes the selection.
void tedelete(TEHandle te);
// One typed key: false when it was refused (the filter, the limit): the
// caller beeps.
bool tekey(uint8_t c, TEHandle te);
// Clipboard: false when refused (a password, or nothing selected for cut and
// copy); tepaste answers false when it could not put all of the scrap in.
bool tecut(TEHandle te);
bool tecopy(TEHandle te);
bool tepaste(TEHandle te);
// Reverses the last cut, paste, clear or typing run, re-selecting it; a
// second call puts it back.  False when there is nothing to undo.
bool teundo(TEHandle te);
// A click at a local point: with extend the selection grows to it; a second
// click within the double-click time at the same place selects the word.
// The mouse is followed while the button stays down.
void teclick(Point pt, bool extend, TEHandle te);
// Blinks the insertion point (call it on idle).
void teidle(TEHandle te);
void teactivate(TEHandle te);
void tedeactivate(TEHandle te);
// Draws what lies in r (and the view), the selection or the caret included.
void teupdate(const Rect* r, TEHandle te);
// Moves the text by (dh, dv) pixels inside the view.
void tescroll(int16_t dh, int16_t dv, TEHandle te);
// Scrolls so the selection shows.
void teselview(TEHandle te);
// Lays the text out again (after a change of dest rect or style).
void tecalctext(TEHandle te);
// The offset nearest a local point, and the point (the line's baseline, left
// of the character) of an offset.
int32_t tegetoffset(Point pt, TEHandle te);
Point tegetpoint(int32_t offset, TEHandle te);
int32_t tenumlines(TEHandle te);
// The line that holds an offset (0-based).
int32_t telineof(int32_t offset, TEHandle te);
