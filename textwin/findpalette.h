// The find and count palettes over the key session's text window: what the
// menus, the text windows and tests call.
#pragma once
#include <cstdint>

struct TERec;
using TEHandle = TERec*;
struct ModelessDialogRecord;

// 1 forward, 2 backward.
extern int16_t fddirection;

void finddialog();
void countdialog();
// The find palette came to the front (the text window's selection shows) or went behind.
void finddialTEActivate();
void finddialTEDeactivate();
// The count palette shows the key session's selection again.
void countdupdate();

// The direction a find item searches in with these modifiers held.
int16_t finddirection(int16_t item, uint16_t modifiers);
// Replaces the record's selection by the text (never through the clipboard); -1 without a record.
int32_t findreplaceselection(TEHandle te, const uint8_t* text, int32_t length);
// Replaces every match of the zero-terminated pattern from the start on; how many.
int32_t findreplaceall(TEHandle te, const uint8_t* pattern, const uint8_t* text, int32_t length);
// Puts a zero-terminated text into the find field, selected, when the dialog is open.
void updatefindstring(const uint8_t* text);
// Characters, words and lines of the record's selection (all 0 when it is empty).
void countselection(TEHandle te, int32_t* chars, int32_t* words, int32_t* lines);
// What the count dialog shows in item 5, 7 or 9 for the key session.
int32_t countdvalue(int16_t item);

void finddupdate();
void finddsetitem(int16_t item);
void findddispose(ModelessDialogRecord* r);
void countdsetitem(int16_t item);
void countddispose(ModelessDialogRecord* r);
