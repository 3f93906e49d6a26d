// Drawing: points, rects, regions, ports backed by 32-bit images, pens,
// colours, transfer modes, text in numbered fonts.
//
// Coordinates are local to the current port: a port's pixel (0,0) sits at its
// origin (setorigin).  Every drawing call clips to the port's clip region and
// goes into the port's image at once; a window's port tells its window which
// pixels changed.
#pragma once
#include "platform/macroman.h"
#include "platform/memory.h"
#include "platform/types.h"
#include "platform/windows.h"

struct RegionRecord; // a region (defined in platform/qd.cpp)
using RgnHandle = RegionRecord*;

// Transfer modes: text and copies take the src modes, pens the pat modes.
enum : int16_t {
    srcCopy = 0,
    srcOr = 1,
    srcXor = 2,
    srcBic = 3,
    notSrcCopy = 4,
    notSrcOr = 5,
    notSrcXor = 6,
    notSrcBic = 7,
    patCopy = 8,
    patOr = 9,
    patXor = 10,
    patBic = 11,
    notPatCopy = 12,
    notPatOr = 13,
    notPatXor = 14,
    notPatBic = 15,
};

// Text faces (bits of the face byte).
enum : uint8_t {
    normal = 0,
    bold = 1,
    italic = 2,
    underline = 4,
    outline = 8,
    shadow = 16,
    condense = 32,
    extend = 64,
};

// Font numbers the program names.
enum : int16_t {
    systemFont = 0,
    applFont = 1,
    kFontNewYork = 2,
    kFontGeneva = 3,
    kFontMonaco = 4,
    kFontTimes = 20,
    kFontHelvetica = 21,
    kFontCourier = 22,
};

// 8-bit code to Unicode maps of fonts; textcharset overrides the font's own.
enum : int16_t {
    kCharsetFont = -1, // the font's own map
    kCharsetMacRoman = 0,
    kCharsetLatin1 = 1,
    kCharsetDECGraphics = 2, // 0x5F-0x7E are the VT100 line-drawing set
    kCharsetVT100Font = 3,   // the terminal's graphics font: Mac Roman, and the
                             // line-drawing set where the interpreters put it (130-158, 163, 183)
};

struct FontInfo {
    int16_t ascent;
    int16_t descent;
    int16_t widMax;
    int16_t leading;
};

// An 8 x 8 bit pattern, one byte a row, the high bit leftmost; 1 bits take
// the foreground colour.
struct Pattern {
    uint8_t pat[8];
};
enum : int16_t {
    kPatWhite = 0,
    kPatLtGray = 1,
    kPatGray = 2,
    kPatDkGray = 3,
    kPatBlack = 4,
};

struct PenState {
    Point pnLoc;
    Point pnSize;
    int16_t pnMode;
};

// Points and rects.
void setpt(Point* p, int16_t h, int16_t v);
void setrect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void offsetrect(Rect* r, int16_t dh, int16_t dv);
void insetrect(Rect* r, int16_t dh, int16_t dv);
// The intersection; false (and an empty rect) when they do not meet.
bool sectrect(const Rect* a, const Rect* b, Rect* out);
void unionrect(const Rect* a, const Rect* b, Rect* out);
bool ptinrect(Point p, const Rect* r);
bool emptyrect(const Rect* r);
bool equalrect(const Rect* a, const Rect* b);

// Regions.
RgnHandle newrgn();
void disposergn(RgnHandle rgn);
void setemptyrgn(RgnHandle rgn);
void rectrgn(RgnHandle rgn, const Rect* r);
void setrectrgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom);
void copyrgn(RgnHandle src, RgnHandle dst);
void unionrgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void sectrgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void diffrgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void xorrgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void offsetrgn(RgnHandle rgn, int16_t dh, int16_t dv);
bool emptyrgn(RgnHandle rgn);
bool equalrgn(RgnHandle a, RgnHandle b);
bool ptinrgn(Point p, RgnHandle rgn);
bool rectinrgn(const Rect* r, RgnHandle rgn); // true when they overlap
void getregionbounds(RgnHandle rgn, Rect* bounds);
// The region as rectangles (top to bottom, left to right); the count, at most `max` stored.
int32_t getregionrects(RgnHandle rgn, Rect* out, int32_t max);

// Ports.  An offscreen port starts white, with a wide-open clip, black pen,
// white background, font 0 size 12, text mode srcOr.
GrafPtr newport(int16_t width, int16_t height);
void disposeport(GrafPtr port);
void getport(GrafPtr* port);
void setport(GrafPtr port);
// Saves the current port and makes `port` current; popport restores the saved one.
void pushport(GrafPtr port);
void popport();
// The port's rect in its own local coordinates.
void getportbounds(GrafPtr port, Rect* r);
void setorigin(int16_t h, int16_t v);
void cliprect(const Rect* r);
void setclip(RgnHandle rgn);
void getclip(RgnHandle rgn);

// Pen.
void moveto(int16_t h, int16_t v);
void move(int16_t dh, int16_t dv);
void lineto(int16_t h, int16_t v);
void line(int16_t dh, int16_t dv);
void getpen(Point* p);
void pensize(int16_t width, int16_t height);
void penmode(int16_t mode);
void pennormal();
void getpenstate(PenState* ps);
void setpenstate(const PenState* ps);

// Colours (16 bits a channel, as the toolbox keeps them).
void rgbforecolor(const RGBColor* c);
void rgbbackcolor(const RGBColor* c);
void getforecolor(RGBColor* c);
void getbackcolor(RGBColor* c);

// Text state of the current port.
void textfont(int16_t font);
void textface(uint8_t face);
void textsize(int16_t size);
// The pixel size of a font size in points (1/72 inch) on the main screen,
// through its logical dots per inch, as other desktop programs size their text.
int16_t pointpixels(int16_t points);
void textmode(int16_t mode);
void textcharset(int16_t charset);
int16_t gettextfont();
uint8_t gettextface();
int16_t gettextsize();
void getfontinfo(FontInfo* info);
int16_t charwidth(uint8_t c);
int16_t textwidth(const void* text, int16_t first, int16_t count);
int16_t stringwidth(const uint8_t* pstring);

// Text at the pen, advancing it; stdtext scales by numer/denom, each axis on
// its own: numer.h = 2 is double width, numer.h = numer.v = 2 double size.
void drawchar(uint8_t c);
void drawtext(const void* text, int16_t first, int16_t count);
void drawstring(const uint8_t* pstring);
void stdtext(int16_t count, const void* text, Point numer, Point denom);
// Anti-aliased text (on by default).
void setantialias(bool on);

// Shapes: paint and frame use the pen's mode and size, erase the background
// colour, invert an exact XOR of every pixel.
void framerect(const Rect* r);
void paintrect(const Rect* r);
void qd_eraserect(const Rect* r);
void invertrect(const Rect* r);
void frameroundrect(const Rect* r, int16_t ovalwidth, int16_t ovalheight);
void paintroundrect(const Rect* r, int16_t ovalwidth, int16_t ovalheight);
void eraseroundrect(const Rect* r, int16_t ovalwidth, int16_t ovalheight);
void invertroundrect(const Rect* r, int16_t ovalwidth, int16_t ovalheight);
void frameoval(const Rect* r);
void paintoval(const Rect* r);
void eraseoval(const Rect* r);
void invertoval(const Rect* r);
// The wedge of the oval in r from startangle through arcangle degrees (0 at
// twelve o'clock, positive clockwise; 360 or more is the whole oval), filled
// with the pattern in patCopy.
void fillarc(const Rect* r, int16_t startangle, int16_t arcangle, const Pattern* pat);
void paintrgn(RgnHandle rgn);
void erasergn(RgnHandle rgn);
void invertrgn(RgnHandle rgn);
void framergn(RgnHandle rgn);

// Patterns: the pen's (paint, frame and line use it with the pat modes;
// pennormal makes it black again), and fills with a pattern in patCopy.
void getqdpattern(int16_t which, Pattern* out);
void penpat(const Pattern* pat);
void qd_fillrect(const Rect* r, const Pattern* pat);
void fillrgn(RgnHandle rgn, const Pattern* pat);

// Pictures are PNG images in handles (the resource compiler's 'PNG '
// resources): drawn scaled to the rect, their own size in bounds.
bool picturebounds(Handle pict, Rect* bounds);
void drawpicture(Handle pict, const Rect* dst);

// Moves the pixels of r by (dh, dv) within r; the vacated band is erased and
// given back in updatergn (when not null), in local coordinates.
void scrollrect(const Rect* r, int16_t dh, int16_t dv, RgnHandle updatergn);
// Copies srcrect of one port to dstrect of another (scaled to fit), srcCopy or srcOr.
void copybits(GrafPtr src, GrafPtr dst, const Rect* srcrect, const Rect* dstrect, int16_t mode, RgnHandle maskrgn);

// Pixels, for tests and the window layer: 0x00RRGGBB at a local point of the
// current port (0 outside it), and the raw image of a port.
uint32_t getcpixel(int16_t h, int16_t v);
uint32_t getportpixel(GrafPtr port, int16_t h, int16_t v);
void getportpixels(GrafPtr port, const uint32_t** pixels, int32_t* width, int32_t* height,
                   int32_t* stride /* in pixels */);

// For the window layer: a port that reports changed pixels, resizing, and the
// visible region that beginupdate narrows drawing to (null: all; given in local
// coordinates, it stays on its pixels when the origin moves later).
using PortDirtyProc = void (*)(void* owner, const Rect* pixels);
void setportdirtyproc(GrafPtr port, PortDirtyProc proc, void* owner);
void resizeport(GrafPtr port, int16_t width, int16_t height);
void setportvisrgn(GrafPtr port, RgnHandle rgn);

// Font table: font numbers to families and character maps.
// The number of a font by name (Mac Roman, case significant); false when unknown.
bool getfnum(const char* name, int16_t* number);
// The name of a font number ("" when unknown).
void getfontname(int16_t number, char* name, size_t size);
// Adds or replaces a font entry; the family is a UTF-8 font family name
// ("" for the fixed-width family the terminal windows draw with).
int16_t registerfont(const char* name, const char* family, int16_t charset);
// The family a font number draws with (Mac Roman; the fixed family for an unknown number).
void getfontfamily(int16_t number, char* family, size_t size);
// True when the font's family is fixed-pitch.
bool isfixedfont(int16_t number);

// Character maps (Mac Roman itself: platform/macroman.h).
uint32_t charsetunicode(int16_t charset, uint8_t c);
// A character map of the caller's own (each code's Unicode character), for
// registerfont: its charset number.  The map is copied.
int16_t registercharset(const uint32_t unicode[256]);

// For other platform modules: runs paint with a QPainter (a QPainter*) on the
// current port, translated to local coordinates and clipped to the port's
// clip and r; what it may have drawn in r is then shown.
using PortPaintProc = void (*)(void* qpainter, const Rect* r, void* arg);
void paintintoport(const Rect* r, PortPaintProc paint, void* arg);
