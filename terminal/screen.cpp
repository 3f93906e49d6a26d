// The screen model: allocation, blanking and the editing primitives.
#include "terminal/screen.h"
#include "terminal/vtservices.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

static ScreenBuffer& scr()
{
    return emdp->term.screen;
}

static uint16_t reducedattr(uint16_t old)
{
    return old & (ansi_colormask | 0xC040);
}

int32_t emsetsize(uint16_t rows, uint16_t cols)
{
    if (!emdp || rows < 1 || rows > kMaxScreenRows || cols < kMinScreenCols)
        return -1;
    const int32_t cells = int32_t(rows) * int32_t(cols);
    if (cells > kMaxScreenCells)
        return -1;
    // The new block comes first so that a shortage leaves the old screen in force.
    uint8_t* chars = new (std::nothrow) uint8_t[size_t(cells)]();
    uint16_t* attrs = new (std::nothrow) uint16_t[size_t(cells)]();
    uint8_t* tabs = new (std::nothrow) uint8_t[cols]();
    if (!chars || !attrs || !tabs) {
        delete[] chars;
        delete[] attrs;
        delete[] tabs;
        return -1;
    }
    vtleaveview();
    ascii_free(emdp);

    ScreenBuffer& s = scr();
    mode = 0;
    inserton = 0;
    linelength = cols;
    lastcol = uint16_t(cols - 1);
    s.screenrows = rows;
    s.rowlength = cols;
    s.lastrow = int16_t(rows - 1);
    s.screencells = cells;
    vtattrsize = 2;
    s.attrbytes = cells * 2;
    s.screenchars = chars;
    s.screenattrs = attrs;
    s.tabstops = tabs;
    s.scrolltop = 0;
    s.scrollbottom = uint16_t(s.lastrow);
    std::memset(s.rowchanged, 0, sizeof s.rowchanged);
    std::memset(s.rowblank, 0, sizeof s.rowblank);
    for (int32_t r = 0; r < rows; r++)
        s.rowmap[r] = uint8_t(r);
    emsetcursor(0, 0);
    wrapped = 0;
    emdp->term.printctl = 0;
    emdp->term.erasemode = 0;
    attrib = 0;
    charsetGL = charsetGR = 0;
    return 0;
}

int32_t emreset()
{
    return emsetsize(scr().screenrows, linelength);
}

void ascii_free(SessionRecord* s)
{
    if (!s)
        return;
    ScreenBuffer& b = s->term.screen;
    // The cursor globals are cleared only when they point into this screen
    // (a caller may name a session whose context is not loaded).
    const std::less_equal<const uint8_t*> le;
    if (b.screenchars && le(b.screenchars, charp) && le(charp, b.screenchars + b.screencells)) {
        charp = nullptr;
        attrp = nullptr;
    }
    delete[] b.screenchars;
    delete[] b.screenattrs;
    delete[] b.tabstops;
    b.screenchars = nullptr;
    b.screenattrs = nullptr;
    b.tabstops = nullptr;
    s->ctx.charp = nullptr;
    s->ctx.attrp = nullptr;
}

void emmarkrow(int32_t row)
{
    if (row < 0 || row > scr().lastrow)
        return;
    scr().rowchanged[row] = 1;
    modflg |= 1;
}

void emmarkrows(int32_t first, int32_t last)
{
    first = std::max<int32_t>(first, 0);
    last = std::min<int32_t>(last, scr().lastrow);
    for (int32_t r = first; r <= last; r++)
        scr().rowchanged[r] = 1;
    if (first <= last)
        modflg |= 1;
}

void emmarkall()
{
    modflg = 2;
}

void emsetcursor(int32_t col, int32_t row)
{
    xpos = uint16_t(col);
    ypos = uint16_t(row);
    charp = emrowchars(scr(), row) + col;
    attrp = emrowattrs(scr(), row) + col;
}

void vtlinerule()
{
    if (!emdp->term.colour16 && attrp)
        attrib = uint16_t((attrib & 0x3FFF) | (*attrp & kAttrLineMask));
}

uint16_t emkeepmask()
{
    return emdp->term.erasemode ? 0 : kAttrGuarded;
}

// n attribute words of one value, by block copies (a plain loop stores a word
// at a time, and every scroll blanks a row).
static void fillattrs(uint16_t* a, int32_t n, uint16_t v)
{
    if (n <= 0)
        return;
    if (v == 0) {
        std::memset(a, 0, size_t(n) * 2);
        return;
    }
    a[0] = v;
    for (int32_t done = 1; done < n; done *= 2)
        std::memcpy(a + done, a, size_t(std::min(done, n - done)) * 2);
}

// Any of the bits of `keep` in the n words, read eight bytes at a time.
static bool anykept(const uint16_t* a, int32_t n, uint16_t keep)
{
    if (!keep)
        return false;
    uint64_t marks = 0;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        std::memcpy(&w, a + i, sizeof w);
        marks |= w;
    }
    for (; i < n; i++)
        marks |= a[i];
    const uint64_t k = keep;
    return (marks & (k | k << 16 | k << 32 | k << 48)) != 0;
}

// Blanks the n cells at c / a, all in one row.
static int32_t blankrun(uint8_t* c, uint16_t* a, int32_t n, uint16_t keep, int16_t full)
{
    const bool bce = emdp->term.bcemode != 0;
    const uint16_t back = uint16_t(attrib & ansi_backcolormask);
    const uint16_t linekeep = uint16_t(sco_colordefault | 0xC000);
    // Mostly no cell is kept: then one pass without the test.
    if (!anykept(a, n, keep)) {
        std::memset(c, ' ', size_t(n));
        if (full)
            fillattrs(a, n, bce ? back : uint16_t(0));
        else if (bce)
            for (int32_t i = 0; i < n; i++)
                a[i] = uint16_t(back | (a[i] & 0xC000));
        else
            for (int32_t i = 0; i < n; i++)
                a[i] = uint16_t(linekeep & a[i]);
        return 0;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < n; i++) {
        if (a[i] & keep) {
            kept = 1;
            continue;
        }
        c[i] = ' ';
        if (full)
            a[i] = bce ? back : 0;
        else
            a[i] = bce ? uint16_t(back | (a[i] & 0xC000)) : uint16_t(linekeep & a[i]);
    }
    return kept;
}

int32_t emblankcells(int32_t cell, int32_t n, uint16_t keep, int16_t full)
{
    ScreenBuffer& s = scr();
    if (cell < 0 || n <= 0 || cell >= s.screencells || s.rowlength == 0)
        return 0;
    n = std::min(n, s.screencells - cell);
    int32_t kept = 0;
    int32_t row = cell / s.rowlength, col = cell % s.rowlength;
    while (n > 0) {
        const int32_t run = std::min<int32_t>(n, s.rowlength - col);
        kept |= blankrun(emrowchars(s, row) + col, emrowattrs(s, row) + col, run, keep, full);
        n -= run;
        row++;
        col = 0;
    }
    return kept;
}

// The screen cell (row * rowlength + column) of a cell of the storage, or -1.
static int32_t screencell(const ScreenBuffer& b, ptrdiff_t storage)
{
    if (storage < 0 || storage >= b.screencells || b.rowlength == 0)
        return -1;
    const int32_t row = int32_t(storage / b.rowlength), col = int32_t(storage % b.rowlength);
    for (int32_t r = 0; r < b.screenrows; r++)
        if (b.rowmap[r] == row)
            return r * b.rowlength + col;
    return -1;
}

// The storage index of a pointer that may lie outside the block (then -1).
template <typename T>
static ptrdiff_t storageindex(const T* p, const T* block, int32_t cells)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(block);
    if (!p || !block || at < base || at >= base + uintptr_t(cells) * sizeof(T))
        return -1;
    return ptrdiff_t((at - base) / sizeof(T));
}

static int32_t cellof(const uint8_t* chars)
{
    const ScreenBuffer& b = scr();
    return screencell(b, storageindex(chars, b.screenchars, b.screencells));
}

int32_t c19_blankall(uint8_t* chars, int32_t n)
{
    return emblankcells(cellof(chars), n, emkeepmask(), 1);
}

int32_t c19_blank(uint8_t* chars, int32_t n)
{
    return emblankcells(cellof(chars), n, emkeepmask(), 0);
}

int32_t c19_blankmap(uint8_t* block)
{
    return emblankcells(cellof(block), scr().screencells, emkeepmask(), 1);
}

static uint8_t* rowchars(int32_t row)
{
    return emrowchars(scr(), row);
}

static void saverow(int32_t row)
{
    if (!emdp->ibm_keymode)
        vtsaveline(rowchars(row), linelength, 0);
}

int16_t emskiperase(int32_t row)
{
    const ScreenBuffer& s = scr();
    return !emdp->term.ansicolor && s.rowblank[row] && !s.rowchanged[row] && modflg < 2;
}

// The shared erase: save the row when asked, then the line-keeping blank.
static void eraseinrow(int32_t firstcol, int32_t n, bool wholerow)
{
    if (emdp->settings.logerase || wholerow)
        saverow(ypos);
    if (emskiperase(ypos))
        return;
    emblankcells(ypos * linelength + firstcol, n, emkeepmask(), 0);
    emmarkrow(ypos);
}

void clrtocurs()
{
    eraseinrow(0, xpos + 1, xpos == lastcol);
}

void clr_eol()
{
    eraseinrow(xpos, linelength - xpos, xpos == 0);
}

void erasechars(int32_t n)
{
    n = std::min<int32_t>(std::max<int32_t>(n, 0), linelength - xpos);
    eraseinrow(xpos, n, xpos == 0 && n == linelength);
}

void del_chars(int32_t n)
{
    n = std::clamp<int32_t>(n, 1, linelength - xpos);
    uint8_t* c = rowchars(ypos);
    uint16_t* a = emrowattrs(scr(), ypos);
    const uint16_t freed = reducedattr(a[lastcol]);
    const int32_t moved = linelength - xpos - n;
    std::memmove(c + xpos, c + xpos + n, size_t(moved));
    std::memmove(a + xpos, a + xpos + n, size_t(moved) * 2);
    for (int32_t i = linelength - n; i < linelength; i++) {
        c[i] = ' ';
        a[i] = freed;
    }
    emmarkrow(ypos);
}

void ins_chars(int32_t n)
{
    n = std::clamp<int32_t>(n, 1, linelength - xpos);
    uint8_t* c = rowchars(ypos);
    uint16_t* a = emrowattrs(scr(), ypos);
    const uint16_t freed = reducedattr(a[xpos]);
    const int32_t moved = linelength - xpos - n;
    std::memmove(c + xpos + n, c + xpos, size_t(moved));
    std::memmove(a + xpos + n, a + xpos, size_t(moved) * 2);
    for (int32_t i = xpos; i < xpos + n; i++) {
        c[i] = ' ';
        a[i] = freed;
    }
    emmarkrow(ypos);
}

void del_char()
{
    del_chars(1);
}

void ins_char()
{
    ins_chars(1);
}

// Turns screen rows first..last up by n (down when n is negative): the rows
// that leave at one end come back at the other, to be blanked by the caller.
// Only the row map changes, never a cell; the cursor pointers stay on the
// cursor's screen cell.
static void turnrows(int32_t first, int32_t last, int32_t n)
{
    ScreenBuffer& s = scr();
    const int32_t count = last - first + 1;
    if (count < 2)
        return;
    n = ((n % count) + count) % count;
    if (n == 0)
        return;
    // The cursor pointer mostly sits where xpos and ypos say: then no search for its row.
    const bool atcursor = ypos <= s.lastrow && xpos < s.rowlength && charp == emrowchars(s, ypos) + xpos;
    const int32_t cursor = atcursor ? ypos * s.rowlength + xpos
                                    : screencell(s, storageindex(charp, s.screenchars, s.screencells));
    std::rotate(s.rowmap + first, s.rowmap + first + n, s.rowmap + last + 1);
    if (cursor >= 0) {
        const int32_t row = cursor / s.rowlength, col = cursor % s.rowlength;
        charp = emrowchars(s, row) + col;
        attrp = emrowattrs(s, row) + col;
    }
}

static void blankrows(int32_t first, int32_t count)
{
    emblankcells(first * linelength, count * linelength, 0, 1);
}

// The last row a line insert or delete at `row` reaches, or -1 when it moves nothing.
static int32_t regionbottom(int32_t row)
{
    if (mode != kModeVt)
        return scr().lastrow;
    return row > scr().scrollbottom ? -1 : scr().scrollbottom;
}

// Insert and delete on the last row only blank it, whatever the region.
static bool lastrowonly(int32_t row)
{
    if (row != scr().lastrow)
        return false;
    emmarkrow(row);
    blankrows(row, 1);
    return true;
}

// The rows a line insert or delete of n rows at `row` may move: n clamped, or 0.
static int32_t lineregion(int32_t row, int32_t n, int32_t* bottom)
{
    if (row < 0 || row > scr().lastrow || lastrowonly(row))
        return 0;
    *bottom = regionbottom(row);
    if (*bottom < 0)
        return 0;
    return std::clamp<int32_t>(n, 1, *bottom - row + 1);
}

void ins_lins(int32_t row, int32_t n)
{
    int32_t bottom = 0;
    if ((n = lineregion(row, n, &bottom)) == 0)
        return;
    turnrows(row, bottom, -n);
    blankrows(row, n);
    emmarkrows(row, bottom);
}

void del_lins(int32_t row, int32_t n)
{
    int32_t bottom = 0;
    if ((n = lineregion(row, n, &bottom)) == 0)
        return;
    for (int32_t r = row; r < row + n; r++)
        saverow(r);
    turnrows(row, bottom, n);
    blankrows(bottom - n + 1, n);
    emmarkrows(row, bottom);
}

void ins_lin(int16_t row)
{
    ins_lins(row, 1);
}

void del_lin(uint16_t row)
{
    del_lins(row, 1);
}

void scrollup_qd()
{
    ScreenBuffer& s = scr();
    if (!s.screenchars)
        return;
    vtsaveline(rowchars(0), linelength, 1);
    turnrows(0, s.lastrow, 1);
    blankrows(s.lastrow, 1);
    emmarkall();
}

void emscrollup()
{
    if (emdp->term.draw.scrollup)
        emdp->term.draw.scrollup();
    else
        scrollup_qd();
}

void emshiftup()
{
    ScreenBuffer& s = scr();
    if (s.lastrow < 0)
        return;
    for (int32_t i = 0; i < s.lastrow; i++) {
        s.rowchanged[i] = s.rowchanged[i + 1];
        s.rowblank[i] = s.rowblank[i + 1];
    }
    s.rowchanged[s.lastrow] = 0;
    s.rowblank[s.lastrow] = 1;
}

void emshiftdown()
{
    ScreenBuffer& s = scr();
    if (s.lastrow < 0)
        return;
    for (int32_t i = s.lastrow; i > 0; i--) {
        s.rowchanged[i] = s.rowchanged[i - 1];
        s.rowblank[i] = s.rowblank[i - 1];
    }
    s.rowchanged[0] = 0;
    s.rowblank[0] = 1;
}

// Puts the storage rows in screen order by swapping rows, without a second
// block; a cursor pointer into the screen follows its cell.
uint8_t* emscreenlinear(SessionRecord* s)
{
    if (!s || !s->term.screen.screenchars)
        return nullptr;
    ScreenBuffer& b = s->term.screen;
    int32_t first = 0;
    while (first < b.screenrows && b.rowmap[first] == first)
        first++;
    if (first == b.screenrows)
        return b.screenchars;
    // The pointers as screen cells, put back after the rows move.
    const int32_t n = b.screencells;
    const int32_t chars = screencell(b, storageindex(charp, b.screenchars, n));
    const int32_t attrs = screencell(b, storageindex(attrp, b.screenattrs, n));
    const int32_t savedchars = screencell(b, storageindex(s->ctx.charp, b.screenchars, n));
    const int32_t savedattrs = screencell(b, storageindex(s->ctx.attrp, b.screenattrs, n));
    const int32_t ll = b.rowlength;
    for (int32_t r = first; r < b.screenrows; r++) {
        const int32_t from = b.rowmap[r];
        if (from == r)
            continue;
        // Storage row r goes where screen row r was; the screen row held by it follows.
        std::swap_ranges(b.screenchars + r * ll, b.screenchars + (r + 1) * ll, b.screenchars + from * ll);
        std::swap_ranges(b.screenattrs + r * ll, b.screenattrs + (r + 1) * ll, b.screenattrs + from * ll);
        for (int32_t q = r + 1; q < b.screenrows; q++)
            if (b.rowmap[q] == r) {
                b.rowmap[q] = uint8_t(from);
                break;
            }
        b.rowmap[r] = uint8_t(r);
    }
    if (chars >= 0)
        charp = b.screenchars + chars;
    if (attrs >= 0)
        attrp = b.screenattrs + attrs;
    if (savedchars >= 0)
        s->ctx.charp = b.screenchars + savedchars;
    if (savedattrs >= 0)
        s->ctx.attrp = b.screenattrs + savedattrs;
    return b.screenchars;
}

void ascii_free()
{
    ascii_free(emdp);
}
