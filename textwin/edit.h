// The editing operations of a text window (the session's `tw.te`); the Edit
// and Cursor menus choose among them (menus/edittext.cpp).  Each works on the
// given session's text window and keeps its undo record; a refusal beeps or
// says why and sets `editfailed`.
#pragma once
#include "platform/textedit.h"

#include <cstdint>

struct SessionRecord;

// Undo: reverses the last cut or paste, or the undo of one, re-selecting the text it puts back.
void editundo(SessionRecord* s);
// Cut: the selection to the clipboard, kept for undo.
void editcut(SessionRecord* s);
// Typing over a selection: the selection goes, kept for undo; the clipboard stays.
void edittypeover(SessionRecord* s);
// Paste with the menu's modifiers: plain, translated (Shift), replace the next
// occurrence (Option) or all of them (Option-Shift).
void editpaste(SessionRecord* s, uint16_t mods);
// Clear: the selection goes, kept for undo.
void editclear(SessionRecord* s);
void editselectall(SessionRecord* s);
// The selection collapses to its start when it is in view.
void editdeselect(SessionRecord* s);
// Scrolls by whole pages (negative: up).
void editpage(SessionRecord* s, int32_t pages);
// Go to Line: asks for a number; the insertion point at that line's start.
void editgotoline(SessionRecord* s);
// Find Again: the next (backwards: previous) occurrence selected and shown; -1 when none.
int32_t editfindagain(SessionRecord* s, bool backwards);

enum class EditMotion {
    charleft,
    charright,
    wordleft,
    wordright,
    lineup,
    linedown,
    nextsentence,
    sentencestart,
    middle
};
// Moves the insertion point, or with extend the selection's free end.
void editmove(SessionRecord* s, EditMotion m, bool extend);
// Delete Forward: the selection and one more character, or with toword up
// to the end of the word and the blanks after it.
void editdeleteforward(SessionRecord* s, bool toword);
// Shift Left (removes one leading blank, or all with allblanks) and Shift
// Right (puts fill before each selected line not starting with '#').
void editshiftlines(SessionRecord* s, bool right, uint8_t fill, bool allblanks);
// Match Bracket from the selection's start (backwards when asked), shown.
void editmatchbracket(SessionRecord* s, bool backwards);

// From the position, the nearest bracket of the session's pairs (forwards, or
// backwards) and its partner: the range from the opening to the closing
// bracket is selected (0).  Without a bracket or a partner the insertion
// point moves one character that way (-1).
int32_t matchbrack(TERec* te, int32_t position, int16_t backwards);
// Keeps the undo range of the session's text window valid after another edit
// (insert non-zero: length bytes put in at position, else taken out there).
void tagadjust(SessionRecord* s, int16_t insert, int32_t position, int32_t length);
