// The screen model of character sessions and its editing primitives.
// Everything here works on the current session (emdp) through the context
// globals; nothing paints: changed rows are marked for the painter.
#pragma once
#include "core/session.h"
#include <cstdint>

// One attribute word per cell.
using VtCellAttr = uint16_t;
enum : uint16_t {
    kAttrBold = 0x0001,    // PC-ANSI: intense foreground
    kAttrReverse = 0x0002, // PC-ANSI: intense background
    kAttrUnderline = 0x0004,
    kAttrBlink = 0x0008,
    kAttrInvisible = 0x0010,
    kAttrGuarded = 0x0020,   // kept by erases unless ERM
    kAttrProtected = 0x0040, // DECSCA: kept by selective erases
    kAttrVtFont = 0x0080,
    kAttrForeMask = 0x0700,
    kAttrBackMask = 0x3800, // holds 7 minus the background index
    kAttrLineMask = 0xC000,
    kLineDoubleWidth = 0x4000,
    kLineDoubleTop = 0x8000,
    kLineDoubleBottom = 0xC000,
};

// The interpreter value of the global `mode` for VT-family sessions.
constexpr uint16_t kModeVt = 9;

// Colour masks of the current session's colour mode (set by setcolormask).
extern uint16_t ansi_colormask, ansi_backcolormask, ansi_intense, ansi_intenseback, sco_colordefault;
void setcolormask();
// The context switch loaded a session's context: the colour masks of its
// emulation (core marks a 3270 session's null cells in skiparr itself).
void contextentered(SessionRecord* s);
// The SCO (CGA) colour numbers of an attribute word.
void sco_colormap(SessionRecord* s, uint16_t attr, uint16_t* fore, uint16_t* back);

// Allocation.  emsetsize allocates the new screen before releasing the old
// one; when refused (size out of range) or out of memory the old screen and
// size stay.  Both home the cursor and leave every cell 0 on success.
int32_t emsetsize(uint16_t rows, uint16_t cols);
int32_t emreset();
void ascii_free(SessionRecord* s);
void ascii_free(); // the current session

// Row marks for the painter.
void emmarkrow(int32_t row);
void emmarkrows(int32_t first, int32_t last);
void emmarkall();

// Cursor: moves and keeps charp/attrp in step; the line attribute rule.
void emsetcursor(int32_t col, int32_t row);
void vtlinerule();

// Blanking (keep mask: cells with any of these bits are left alone).
// Each returns 1 when it left at least one cell untouched.
uint16_t emkeepmask();
int32_t emblankcells(int32_t cell, int32_t n, uint16_t keep, int16_t full);
int32_t c19_blankall(uint8_t* chars, int32_t n);
int32_t c19_blank(uint8_t* chars, int32_t n);
int32_t c19_blankmap(uint8_t* block);

// Erasing.  Without colours a row known blank on the window needs no erase,
// unless it changed since it was painted.
int16_t emskiperase(int32_t row);
void clrtocurs();
void clr_eol();
void erasechars(int32_t n);

// Character insert and delete at the cursor; counts are clamped to the row.
void del_char();
void ins_char();
void del_chars(int32_t n);
void ins_chars(int32_t n);

// Line insert and delete within the scroll region (VT) or to the last row
// (H19); counts are clamped to the rows that can move.
void ins_lin(int16_t row);
void del_lin(uint16_t row);
void ins_lins(int32_t row, int32_t n);
void del_lins(int32_t row, int32_t n);

// The whole screen up one row (the top row to the scrollback); the model
// part of the scroll slot.
void scrollup_qd();
// Calls the session's scroll slot, or scrollup_qd when it is empty.
void emscrollup();

void emshiftup();
void emshiftdown();
