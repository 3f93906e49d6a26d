// Text windows, capture and printing: what the rest of the program calls.
#pragma once
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/qd.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct SessionRecord;
struct TERec;

// What the terminal's term_textwin slot holds (app/tables.cpp fills it).
struct TermTextWindows;
extern const TermTextWindows tw_termcalls;
using TEHandle = TERec*;

// Capture.  The capture half of saveline and savescreen: a screen row, the whole screen.
void captureline(const uint8_t* row, size_t length);
void capturescreen();
int32_t logliteral(const uint8_t* bytes, size_t length, int16_t flag);
int32_t logappend(const uint8_t* bytes, size_t length);
// Writes the current session's print spool to the serial printer port (or the capture file).
int32_t serialprint();
void logclose();
// Opens the capture file for appending (asking for it when `ask` is set); 1 when open, 0 otherwise.
int32_t logopen(int16_t ask);

// Text windows (acting on the current session).
// The current session's new text window gets its text and controls (the
// application calls it as the session's windows are made): 0, or -1 when
// they could not be made.
int32_t textwinit();
void textwappend(const char* text, size_t length, int16_t flag);
int32_t textwinsert(const char* text, size_t length, int16_t flag);
int32_t textwload(FILE* file, Handle h);
void textwkey(uint8_t c);
void textwkeyinsert(uint8_t c);
void textwsize(int16_t width, int16_t height, int16_t redraw);
void tesetsel(int32_t start, int32_t end, TEHandle te, int16_t noantialias);
void textdomacro(int16_t asmacro);
int32_t savetext(int16_t kind, int16_t textwindowmode);
// Before a session with a changed text window goes: the question, and the
// text saved when Save is chosen; -1 keeps the window (cancelled, or the
// text not saved), else 0.
int32_t querytextsave(SessionRecord* s);
void tedispose(SessionRecord* s);
void textctlupd(SessionRecord* s);
void textwcopy(SessionRecord* s);
void textwcut(SessionRecord* s);
// The change the Edit menu's Undo reverses: its kind, the range it left and the text it took out.
void textwkeepforundo(SessionRecord* s, uint16_t kind, int32_t start, int32_t end, std::string removed);
void textwpaste(SessionRecord* s);
void textwgotoend(SessionRecord* s);
void textwmove(SessionRecord* s, int16_t dh, int16_t dv);
void textwshift(SessionRecord* s);
void textwunwrap(SessionRecord* s);
void textwwrap(SessionRecord* s);
void textwupdate(SessionRecord* s);
void textwcronly();
void TEICclick();
int32_t ScrollMax(SessionRecord* s);
void ScrollToLine(SessionRecord* s, int32_t line, int32_t offset);
// -1 when the session has no text window.
int32_t SelView(SessionRecord* s);

// The TextEdit calls, with anti-aliasing off around each when `noantialias` asks
// (myTEGetOffset takes that from the current session).
void myTEScroll(int16_t dh, int16_t dv, TEHandle te, int16_t noantialias);
void myTEClick(Point pt, int16_t extend, TEHandle te, int16_t noantialias);
void myTEIdle(TEHandle te, int16_t noantialias);
int16_t myTEGetOffset(Point pt, TEHandle te);
void myTEInsert(const char* text, int32_t length, TEHandle te, int16_t noantialias);
void myTESetSelect(int32_t start, int32_t end, TEHandle te, int16_t noantialias);
void myTECut(TEHandle te, int16_t noantialias);
void myTEDelete(TEHandle te, int16_t noantialias);
void myTEUpdate(const Rect* r, TEHandle te, int16_t noantialias);
void myTEPaste(TEHandle te, int16_t noantialias);
OSErr myTEGetHiliteRgn(RgnHandle region, TEHandle te, int16_t noantialias);
void myTEActivate(TEHandle te, int16_t noantialias);
void myTEDeactivate(TEHandle te, int16_t noantialias);
void myTEKey(uint8_t key, TEHandle te, int16_t noantialias);

// Toolbox callbacks that uppinit hands over: the scroll-bar and button actions and the click loop.
struct ControlRecord;
using ControlHandle = ControlRecord*;
void RepAction_proc(ControlHandle control, int16_t part);
void hRepAction_proc(ControlHandle control, int16_t part);
void textcontrolaction_proc(ControlHandle control, int16_t part);
int32_t ClickLoop_proc();

// The smaller and the larger of two values, inline for each file that uses them.
static inline int32_t min(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
static inline int32_t max(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

// Printing.
void QDprinttext(uint8_t mode, int16_t showdialog, int16_t frommenu);
// Ends the session's open print document (the VT printer's job kept open
// between chunks of the spool); 0, or the printing layer's error.
int32_t PMSessionEndDocumentNoDialog(SessionRecord* s);
// A closing session's open print document is finished with the page in its spool.
void endprintsession(SessionRecord* s);
int32_t LoadAndUnflattenPageFormat(Handle* pageformat);
// The session's page format into its document as 'PREK' 0 (when it has a document).
void storepageformat(SessionRecord* s);
// The text-drawing procedure used while printing, and the colour saved around a printed run.
using PrintTextProc = void (*)(int16_t count, const uint8_t* text, Point numer, Point denom);
extern PrintTextProc QDprocs;
extern RGBColor printsavedcolor;

// ---- the palettes' view of text windows ----
// The record of a session's text window; null when it has none.
TEHandle textwte(SessionRecord* s);

// ---- text windows, capture, saving and printing (the textwin module) ----
// The File menu's capture commands: a new file (asks for it) or capture on
// and off, the mode chosen by Option and Shift.
void capturecommand(int16_t newfile, uint16_t modifiers);
// Renames an existing download aside (when the setting asks); 0, or -1.
int32_t filearchive(const char* name);
// The screen as text, a CR after each row without its trailing blanks.
std::string capturescreentext(SessionRecord* s);

void setteview(Rect* view);
int32_t curline(TEHandle te, int16_t start);
int32_t teline(int32_t offset);
int32_t telinestart(int32_t offset);
int32_t tenextlinestart(int32_t offset);
int32_t textwhoffset(SessionRecord* s, int16_t start);
int32_t SelViewStart(SessionRecord* s);
int32_t SelViewEnd(SessionRecord* s);
// The window comes to the front or leaves it: the record and the controls follow.
void textwactivate(SessionRecord* s, int16_t on);
// Lays the window out again after the user resized it.
void textwrelayout(SessionRecord* s);
// Marks the text area for redrawing.
void invalwindowtext(SessionRecord* s);
// A click in the text window's content (local point): buttons, bars, text.
void textwclick(SessionRecord* s, Point local, uint16_t modifiers);

int32_t textncopy(const uint8_t* text, uint8_t* dest, int32_t length, int32_t size);
void edittranslate(SessionRecord* s, int16_t direction);
void textfontwindow();
// Host edits: armed by the transfer that opened the window's file.
int32_t textupedit(const char* filename);
int32_t textdownedit(const char* filename);
// A file into the current session's text window as its own (an edit-only
// session's document); 0, or the textwload result.
int32_t textwopenfile(const FileSpec& file);

// Printing: the page set-up dialog (0, 128 cancelled), metrics and lines
// (the print font's, terminal/printpage.h).
int32_t DoPageSetupDialog();
// One printed line at (h, v), by columns when positioned.
void drawline(const uint8_t* text, int32_t length, int16_t positioned, int16_t h, int16_t v);

void showtextwindow(SessionRecord* s);
