// Text windows, capture and printing: what the rest of the program calls.
#pragma once
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SessionRecord;
struct TERec;
using TEHandle = TERec*;

// Scrollback and capture.
void saveline(int16_t row, int16_t length, int16_t flag);
void savescreen();
int32_t logliteral(const uint8_t* bytes, size_t length, int16_t flag);
int32_t logappend(const uint8_t* bytes, size_t length);
void logappendchar(uint8_t c);
void logclose();

// Text windows (acting on the current session).
int32_t textwinit();
void textwappend(const char* text, size_t length, int16_t flag);
void textwinsert(const char* text, size_t length, int16_t flag);
int32_t textwload(FILE* file, Handle h);
void textwkey(uint8_t c);
void textwkeyinsert(uint8_t c);
void textwsize(int16_t width, int16_t height, int16_t redraw);
void tesetsel(int32_t start, int32_t end, TEHandle te, int16_t noantialias);
void seteditchanged(SessionRecord* s, int16_t flag);
void textdomacro(int16_t asmacro);
int32_t savetext(int16_t kind, int16_t textwindowmode);
void savetextwindname(SessionRecord* s);
void tedispose(SessionRecord* s);
void textctlupd(SessionRecord* s);
void textwcopy(SessionRecord* s);
void textwcut(SessionRecord* s);
void textwpaste(SessionRecord* s);
void textwgotoend(SessionRecord* s);
void textwmove(SessionRecord* s, int16_t dh, int16_t dv);
void textwshift(SessionRecord* s);
void textwunwrap(SessionRecord* s);
void textwwrap(SessionRecord* s);
void textwupdate(SessionRecord* s);
void textwcronly();
int32_t match(const uint8_t* text, int32_t begin, int32_t end, int16_t direction);
int32_t TEfindstring(TEHandle te, int32_t* start, int16_t direction, const uint8_t* text);
void TEICclick();
void emICclick();
int32_t ScrollMax(SessionRecord* s);
void ScrollToLine(SessionRecord* s, int32_t line, int32_t offset);
void SelView(SessionRecord* s);

// Printing.
void QDprinttext(uint8_t mode, int16_t nodialog, int16_t flag);
void setprpagelen();
int32_t LoadAndUnflattenPageFormat(Handle* pageformat);
extern int16_t inprint;
