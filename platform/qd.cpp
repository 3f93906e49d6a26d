// Drawing into ports backed by RGB32 images.
//
// Every shape becomes a coverage (a region, or an 8-bit mask for text and
// curves) that one compositing routine applies with the transfer mode, the
// port's colours and its clip; XOR flips the colour bits exactly, so drawing
// twice in an XOR mode restores the pixels.
#include "platform/qd.h"

#include "platform/events.h"
#include "platform/macroman.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QScreen>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Draws shapes, text, bitmaps and pictures into images held by ports, on behalf of one current
// port that the drawing calls share. Callers give local coordinates; the code subtracts the port's
// origin to get image pixels, cuts the result to clip, visible region and image, changes the
// pixels, then reports the touched rectangle to the port's dirty procedure. Text first resolves
// the port's font fields to cached metrics, then draws from ready glyph cells or through a mask of
// the run. A port must be made current before drawing, since without one the drawing calls return
// without effect.
struct RegionRecord {
    QRegion region;
};

struct GrafPortRecord {
    // Format_RGB32, one 32-bit word a pixel: the loops below cast its rows to QRgb, so another
    // format would break them. Writes keep the unused top byte at 0xFF.
    QImage image;
    // The local coordinates of the image's top left pixel. Device is local minus origin: with
    // originh 10, local h 12 is pixel column 2.
    int16_t originh = 0;
    int16_t originv = 0;
    QRegion clip; // local coordinates
    bool hasvis = false;
    QRegion vis; // image pixels, while an update narrows drawing (setorigin leaves it in place)
    Point pen = {0, 0};
    Point pensize = {1, 1};
    int16_t pnmode = patCopy;
    // Change this together with pnsolid, which decides whether the pattern is looked at at all.
    uint8_t pnpat[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool pnsolid = true; // the pattern is all black: the plain fills apply
    RGBColor forergb = {0, 0, 0};
    RGBColor backrgb = {0xFFFF, 0xFFFF, 0xFFFF};
    int16_t txfont = systemFont;
    uint8_t txface = normal;
    // 0 stands for the default size, which fontfor takes as 12 pixels.
    int16_t txsize = 0;
    int16_t txmode = srcOr;
    // kCharsetFont means the character map of the font table entry; another value overrides it.
    int16_t txcharset = kCharsetFont;
    // Called by notifydirty with a rectangle in image pixels after drawing; null when nobody
    // listens.
    PortDirtyProc dirty = nullptr;
    void* dirtyowner = nullptr;
};

namespace {

// Borrowed, not owned: ports belong to whoever called newport. disposeport clears it when the
// current port goes away.
GrafPtr curport = nullptr;
// The ports that pushport replaced. Entries can be null, either because no port was current or
// because the port was disposed of meanwhile.
std::vector<GrafPtr> portstack;
// Part of the font cache key, so switching it needs no flush: both renderings of a font can be
// cached side by side.
bool antialias = true;

// The clip of a new port. Being a single rectangle, it keeps forclipped on its path without
// regions.
const QRect wideopen(-32768, -32768, 65535, 65535);

// Qt's fonts and screens need an application object, so code that touches them calls this first.
// With an instance already there it does nothing.
void ensureapp()
{
    if (!QCoreApplication::instance())
        platforminit(nullptr, nullptr);
}

// Rect's right and bottom are exclusive, while QRect's right() and bottom() are inclusive: left 0,
// right 10 becomes width 10 with right() 9. Empty or inverted rects become the null QRect, so
// later code needs a single emptiness test.
QRect qrect(const Rect* r)
{
    if (r->right <= r->left || r->bottom <= r->top)
        return QRect();
    return QRect(r->left, r->top, r->right - r->left, r->bottom - r->top);
}

Rect torect(const QRect& q)
{
    if (q.isEmpty())
        return Rect{0, 0, 0, 0};
    // top + height gives the exclusive edge that Rect wants; bottom() would come out one short.
    return Rect{int16_t(q.top()), int16_t(q.left()), int16_t(q.top() + q.height()), int16_t(q.left() + q.width())};
}

// Keeps the high byte of each 16-bit channel: 0xFFFF gives 0xFF and 0x1234 gives 0x12.
QRgb qrgb(const RGBColor& c)
{
    return qRgb(c.red >> 8, c.green >> 8, c.blue >> 8);
}

// Weighted mean of two colours with rounding. For under 0, over 255 and a 128 a channel is (255 *
// 128 + 127) / 255 = 128. The early returns hand back the end colours unmixed.
QRgb mixrgb(QRgb under, QRgb over, int a)
{
    if (a >= 255)
        return over;
    if (a <= 0)
        return under;
    int b = 255 - a;
    return qRgb((qRed(under) * b + qRed(over) * a + 127) / 255, (qGreen(under) * b + qGreen(over) * a + 127) / 255,
                (qBlue(under) * b + qBlue(over) * a + 127) / 255);
}

// One pixel under coverage a (0-255) in the source variant of a transfer mode.
inline void applypixel(QRgb& d, int mode, int a, QRgb fg, QRgb bg)
{
    // The low three bits name the operation, so a pattern mode and its source counterpart take the
    // same branch.
    switch (mode & 7) {
    case srcCopy:
        d = mixrgb(bg, fg, a);
        break;
    case srcOr:
        d = mixrgb(d, fg, a);
        break;
    case srcXor:
        // Flipping cannot be partial, so coverage is cut at 128 into flip or leave. Blending here
        // would lose the property that a second pass restores the pixel.
        if (a >= 128)
            d ^= 0x00FFFFFF;
        break;
    case srcBic:
        d = mixrgb(d, bg, a);
        break;
    case notSrcCopy:
        d = mixrgb(fg, bg, a);
        break;
    case notSrcOr:
        // In the inverted modes coverage 0 is the inked case: the pixel turns to the foreground
        // where the mask is bare and keeps its old colour where it is full.
        d = mixrgb(fg, d, a);
        break;
    case notSrcXor:
        if (a < 128)
            d ^= 0x00FFFFFF;
        break;
    case notSrcBic:
        d = mixrgb(bg, d, a);
        break;
    }
}

// The clip is kept in local coordinates and must be shifted, the visible region is already in
// image pixels. The last intersection, with the image's rectangle, is what keeps the pixel loops
// inside the buffer.
QRegion deviceclip(GrafPtr p)
{
    QRegion r = p->clip.translated(-p->originh, -p->originv);
    if (p->hasvis)
        r &= p->vis;
    return r & p->image.rect();
}

// Calls f(rect) for each device rectangle of shape inside the port's clip, and
// returns their bounds.  A clip of one rectangle, the usual case (a window's
// whole content, one updated area), needs no region: a run of text or a cell's
// background is then drawn without an allocation.
// The intersection of two rectangles, inline: runs of text call it several
// times a cell.
inline QRect sectq(const QRect& a, const QRect& b)
{
    // The edges are inclusive, so l == r is still one pixel wide and only l > r means no overlap.
    int l = std::max(a.left(), b.left()), t = std::max(a.top(), b.top());
    int r = std::min(a.right(), b.right()), bo = std::min(a.bottom(), b.bottom());
    if (l > r || t > bo)
        return QRect();
    return QRect(QPoint(l, t), QPoint(r, bo));
}

// Callers must draw just inside the rectangle they are handed, and f may run several times, or not
// at all when nothing is left. The returned bounds go straight to notifydirty, which ignores an
// empty one.
template <class F>
QRect forclipped(GrafPtr p, const QRect& shape, F f)
{
    // A region of no rectangles also passes this test: its empty bounding rectangle makes sectq
    // return nothing, so an empty clip still blocks drawing.
    if (p->clip.rectCount() <= 1 && (!p->hasvis || p->vis.rectCount() <= 1)) {
        QRect r = sectq(sectq(shape, p->clip.boundingRect().translated(-p->originh, -p->originv)),
                        QRect(0, 0, p->image.width(), p->image.height()));
        if (p->hasvis)
            r = sectq(r, p->vis.boundingRect());
        if (!r.isEmpty())
            f(r);
        return r;
    }
    // A clip of several rectangles needs real region arithmetic; deviceclip applies the origin,
    // the visible region and the image's edges at once.
    QRegion area = QRegion(shape) & deviceclip(p);
    for (const QRect& r : area)
        f(r);
    return area.boundingRect();
}

QRect todevice(GrafPtr p, const QRect& local)
{
    return local.translated(-p->originh, -p->originv);
}

// Takes image pixels, not local coordinates. The rectangle handed over lives on the stack, so it
// is valid during the call and no longer.
void notifydirty(GrafPtr p, const QRect& device)
{
    if (p->dirty && !device.isEmpty()) {
        Rect r = torect(device);
        p->dirty(p->dirtyowner, &r);
    }
}

// Full coverage over one device rectangle, already clipped.
void compositeone(GrafPtr p, const QRect& r, int mode, QRgb fg, QRgb bg)
{
    // Copy at full coverage is a plain fill: the common case of backgrounds and erases.
    bool fill = (mode & 7) == srcCopy || (mode & 7) == srcOr || (mode & 7) == srcBic || (mode & 7) == notSrcCopy;
    // At full coverage the four fill modes come down to one colour: srcCopy and srcOr leave the
    // foreground, srcBic and notSrcCopy the background. The other modes depend on the old pixel
    // and go through applypixel.
    QRgb colour = ((mode & 7) == srcBic || (mode & 7) == notSrcCopy) ? bg : fg;
    // bits() detaches the image if its data is shared, which must happen before row pointers are
    // worked out.
    uchar* bits = p->image.bits();
    const qsizetype bpl = p->image.bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(bits + y * bpl);
        // The right edge is inclusive, hence the + 1 for the end of the fill.
        if (fill)
            std::fill(row + r.left(), row + r.right() + 1, colour | 0xFF000000);
        else
            for (int x = r.left(); x <= r.right(); ++x)
                applypixel(row[x], mode, 255, fg, bg);
    }
}

// Applies full coverage over a device region.
void compositeregion(GrafPtr p, const QRegion& shape, int mode, QRgb fg, QRgb bg)
{
    QRegion area = shape & deviceclip(p);
    if (area.isEmpty())
        return;
    for (const QRect& r : area)
        compositeone(p, r, mode, fg, bg);
    // One report with the bounds of the whole area, rather than one for each rectangle.
    notifydirty(p, area.boundingRect());
}

// The same over a device rectangle.
void compositerect(GrafPtr p, const QRect& shape, int mode, QRgb fg, QRgb bg)
{
    notifydirty(p, forclipped(p, shape, [&](const QRect& r) { compositeone(p, r, mode, fg, bg); }));
}

// Applies an Alpha8 coverage mask whose pixel (0,0) lies at device point `at`.
void compositemask(GrafPtr p, const QImage& mask, QPoint at, int mode, QRgb fg, QRgb bg)
{
    // Each r lies inside the mask's rectangle, so the offsets into the mask cannot be negative:
    // with the mask at y 5, device row 7 reads mask row 2.
    QRect drawn = forclipped(p, QRect(at, mask.size()), [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(p->image.scanLine(y));
            const uchar* cov = mask.constScanLine(y - at.y());
            for (int x = r.left(); x <= r.right(); ++x)
                applypixel(row[x], mode, cov[x - at.x()], fg, bg);
        }
    });
    notifydirty(p, drawn);
}

// Applies an 8 x 8 pattern over a device region in a pattern mode; the
// pattern is aligned to the port's local coordinates.
void compositepattern(GrafPtr p, const QRegion& shape, int mode, const uint8_t* pat, QRgb fg, QRgb bg)
{
    // The clipped area is in image pixels; the origin is added back below just to find the place
    // in the pattern.
    QRegion area = shape & deviceclip(p);
    if (area.isEmpty())
        return;
    // Bit 2 of the mode swaps the pattern's on and off pixels, which leaves four basic operations
    // in the low two bits.
    bool invert = (mode & 4) != 0;
    int base = mode & 3; // copy, or, xor, bic
    for (const QRect& r : area) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(p->image.scanLine(y));
            // Adding the origin turns the device row into a local one, so adjacent fills join
            // without a seam. Device row 3 with originv 10 is local row 13 and takes pattern row
            // 13 & 7 = 5. The mask also wraps negative rows correctly.
            uint8_t bits = pat[(y + p->originv) & 7];
            for (int x = r.left(); x <= r.right(); ++x) {
                // The leftmost column is the highest bit: a row of 0x88 is on in columns 0 and 4.
                bool on = ((bits >> (7 - ((x + p->originh) & 7))) & 1) != invert;
                switch (base) {
                case 0:
                    // Copy writes both kinds of pixel; the other three operations leave the off
                    // pixels as they were.
                    row[x] = (on ? fg : bg) | 0xFF000000;
                    break;
                case 1:
                    if (on)
                        row[x] = fg | 0xFF000000;
                    break;
                case 2:
                    if (on)
                        row[x] ^= 0x00FFFFFF;
                    break;
                case 3:
                    if (on)
                        row[x] = bg | 0xFF000000;
                    break;
                }
            }
        }
    }
    notifydirty(p, area.boundingRect());
}

QRgb forecolor(GrafPtr p)
{
    return qrgb(p->forergb);
}
QRgb backcolor(GrafPtr p)
{
    return qrgb(p->backrgb);
}

// Pen drawing: paint modes are the pattern modes of a solid black pattern.
void penregion(const QRegion& local)
{
    GrafPtr p = curport;
    if (!p)
        return;
    // With a solid pattern the general compositing gives the same pixels as compositepattern in
    // all eight modes, and it can fill whole rows at once.
    if (!p->pnsolid) {
        compositepattern(p, local.translated(-p->originh, -p->originv), p->pnmode, p->pnpat, forecolor(p),
                         backcolor(p));
        return;
    }
    compositeregion(p, local.translated(-p->originh, -p->originv), p->pnmode, forecolor(p), backcolor(p));
}

// A rectangle in the pen, the solid case without a region.
void penrect(const QRect& local)
{
    GrafPtr p = curport;
    if (!p)
        return;
    // A pattern is applied over a region, so this case goes back to penregion, which tests pnsolid
    // again and picks compositepattern.
    if (!p->pnsolid) {
        penregion(QRegion(local));
        return;
    }
    compositerect(p, local.translated(-p->originh, -p->originv), p->pnmode, forecolor(p), backcolor(p));
}

// Erasing ignores the pen's pattern and mode: it is a plain copy of the background colour, still
// subject to the clip.
void eraseregion(const QRegion& local)
{
    GrafPtr p = curport;
    if (!p)
        return;
    compositeregion(p, local.translated(-p->originh, -p->originv), srcCopy, backcolor(p), backcolor(p));
}

void eraselocalrect(const QRect& local)
{
    GrafPtr p = curport;
    if (!p)
        return;
    compositerect(p, local.translated(-p->originh, -p->originv), srcCopy, backcolor(p), backcolor(p));
}

void invertregion(const QRegion& local)
{
    GrafPtr p = curport;
    if (!p)
        return;
    // The XOR branch looks at neither colour, so zeros are passed.
    compositeregion(p, local.translated(-p->originh, -p->originv), srcXor, 0, 0);
}

// A pixel is inner when the pixels one pen width to its left and right and one pen height above
// and below are in the shape too; the rest is the frame. A rect from 0 to 10 with a 1 x 1 pen has
// its inner part from 1 to 9. A shape too thin for two pen widths becomes all frame, and a pen of
// size 0 gives an empty one.
QRegion frameof(const QRegion& shape, Point pen)
{
    QRegion inner = shape & shape.translated(pen.h, 0) & shape.translated(-pen.h, 0) & shape.translated(0, pen.v) &
        shape.translated(0, -pen.v);
    return shape - inner;
}

// A curve shape as a mask in device coordinates, drawn without anti-aliasing
// so that inverting it twice restores every pixel.
enum class ShapeOp { frame, paint, erase, invert };

void drawpath(const QRect& local, const QPainterPath& outer, const QPainterPath& inner, ShapeOp op)
{
    GrafPtr p = curport;
    if (!p || local.isEmpty())
        return;
    // The mask covers just the shape's box, and its pixel (0, 0) goes to this rectangle's top left
    // when it is composited.
    QRect dev = todevice(p, local);
    QImage mask(dev.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner block ends the painter before the mask is read.
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing, false);
        // The paths are in local coordinates; this moves the box's corner onto the mask's first
        // pixel.
        mp.translate(-local.left(), -local.top());
        // The frame is the outer shape with the inner one cut out. The other operations fill the
        // outer shape and ignore inner.
        QPainterPath path = op == ShapeOp::frame ? outer.subtracted(inner) : outer;
        mp.fillPath(path, Qt::white);
    }
    // The pen's copy modes change only the shape's pixels: the rest of its box stays.
    int mode = p->pnmode;
    if ((mode & 7) == srcCopy)
        mode = srcOr;
    else if ((mode & 7) == notSrcCopy)
        mode = srcBic;
    switch (op) {
    case ShapeOp::frame:
    case ShapeOp::paint:
        compositemask(p, mask, dev.topLeft(), mode, forecolor(p), backcolor(p));
        break;
    case ShapeOp::erase:
        // srcOr with the background as ink erases covered pixels and nothing else. srcCopy would
        // also write the corners of the box that lie outside the curve.
        compositemask(p, mask, dev.topLeft(), srcOr, backcolor(p), backcolor(p));
        break;
    case ShapeOp::invert:
        compositemask(p, mask, dev.topLeft(), srcXor, 0, 0);
        break;
    }
}

// ow and oh are the full width and height of the corner ellipse, so half of each is the radius.
// For ow 16 and a 1-pixel pen the outer radius is 8 and the inner 7, which keeps the frame's
// thickness even round the corner.
void roundshape(const Rect* r, int16_t ow, int16_t oh, ShapeOp op)
{
    QRect q = qrect(r);
    if (q.isEmpty() || !curport)
        return;
    QPainterPath outer, inner;
    outer.addRoundedRect(QRectF(q), ow / 2.0, oh / 2.0);
    Point pen = curport->pensize;
    QRectF in = QRectF(q).adjusted(pen.h, pen.v, -pen.h, -pen.v);
    // When the pen eats up the whole rect, inner stays empty and framing fills the shape.
    if (in.width() > 0 && in.height() > 0)
        inner.addRoundedRect(in, std::max(0.0, ow / 2.0 - pen.h), std::max(0.0, oh / 2.0 - pen.v));
    drawpath(q, outer, inner, op);
}

// An oval is a round rect whose corners take the whole rect.
void ovalshape(const Rect* r, ShapeOp op)
{
    roundshape(r, int16_t(r->right - r->left), int16_t(r->bottom - r->top), op);
}

// ---- Character maps ----

// The VT100 special graphics set, codes 0x5F-0x7E.
constexpr uint16_t decgraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// Line-drawing characters painted as cell-filling strokes, so that they join
// across cells whatever the font's own glyphs look like.
struct BoxGlyph {
    uint16_t codepoint;
    int8_t scan; // 0: none, else the scan line 1-9 (5 is the middle) of a horizontal stroke
    // The arms that reach the cell's edge. Neighbouring cells join because both strokes run up to
    // the shared edge.
    bool left, right, up, down;
};
constexpr BoxGlyph boxglyphs[] = {
    {0x2500, 5, true, true, false, false}, {0x2502, 0, false, false, true, true}, {0x250C, 5, false, true, false, true},
    {0x2510, 5, true, false, false, true}, {0x2514, 5, false, true, true, false}, {0x2518, 5, true, false, true, false},
    {0x251C, 5, false, true, true, true},  {0x2524, 5, true, false, true, true},  {0x252C, 5, true, true, false, true},
    {0x2534, 5, true, true, true, false},  {0x253C, 5, true, true, true, true},   {0x23BA, 1, true, true, false, false},
    {0x23BB, 3, true, true, false, false}, {0x23BC, 7, true, true, false, false}, {0x23BD, 9, true, true, false, false},
};

const BoxGlyph* boxglyph(uint32_t cp)
{
    // The table's lowest and highest code points. This runs for each character drawn through
    // rastertext, and the test spares ordinary letters the search.
    if (cp < 0x23BA || cp > 0x253C)
        return nullptr;
    for (const BoxGlyph& b : boxglyphs)
        if (b.codepoint == cp)
            return &b;
    return nullptr;
}

// ---- Font table ----

struct FontEntry {
    int16_t number;
    std::string name; // Mac Roman
    QString family;
    // Used when the port's own character set is kCharsetFont.
    int16_t charset;
};

// Empty until buildfonttable first runs. registerfont may append, which can move the entries, so a
// pointer from fontentry must not be held across it.
std::vector<FontEntry> fonttable;
// The number the next newly registered name receives; numbers go up and are not reused.
int16_t nextfontnumber = 1024;
const char* const fixedfamily = "DejaVu Sans Mono";

bool hasfamily(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// Fills the table on first use. Functions that search it call this first, directly or through
// fontentry, so no start-up order is asked of the caller.
void buildfonttable()
{
    if (!fonttable.empty())
        return;
    ensureapp();
    QString courier = fixedfamily;
    // The first installed family in this order wins; with none of them Courier falls back on the
    // fixed family.
    for (const char* c : {"Courier", "Courier New", "Nimbus Mono PS", "Nimbus Mono L"}) {
        if (hasfamily(c)) {
            courier = c;
            break;
        }
    }
    // Order matters for lookup by name, which takes the first match: "Geneva" gives applFont,
    // although kFontGeneva carries the same name.
    fonttable = {
        {systemFont, "Chicago", "DejaVu Sans", kCharsetMacRoman},
        {applFont, "Geneva", "DejaVu Sans", kCharsetMacRoman},
        {kFontNewYork, "New York", "DejaVu Serif", kCharsetMacRoman},
        {kFontGeneva, "Geneva", "DejaVu Sans", kCharsetMacRoman},
        {kFontMonaco, "Monaco", fixedfamily, kCharsetMacRoman},
        {kFontTimes, "Times", "DejaVu Serif", kCharsetMacRoman},
        {kFontHelvetica, "Helvetica", "DejaVu Sans", kCharsetMacRoman},
        {kFontCourier, "Courier", courier, kCharsetMacRoman},
        {150, "VT100", fixedfamily, kCharsetVT100Font},
    };
}

// Null for an unknown number. The callers then use the fixed family and, where they need one, the
// Mac Roman map.
const FontEntry* fontentry(int16_t number)
{
    buildfonttable();
    for (const FontEntry& f : fonttable)
        if (f.number == number)
            return &f;
    return nullptr;
}

// Pre-rasterised glyphs of one font at one scale: a coverage cell per code,
// made on first use.  Only for fixed fonts, whose glyphs keep to their cells.
struct GlyphCells {
    int width = 0;  // scaled cell width
    int height = 0; // scaled ascent + descent
    int up = 0;     // scaled ascent: the baseline's row in a cell
    // Set once a cell has been rasterised, so the work is done once for each code and scale.
    bool made[256] = {};
    // A made cell without any ink, such as a space; the drawing loop skips it.
    bool blank[256] = {};
    // The box of each glyph's ink inside its cell (left, top, right, bottom,
    // inclusive): only these pixels blend, the rest of the cell has no coverage.
    uint16_t ink[256][4] = {};
    std::vector<uint8_t> cells; // 256 cells of width x height coverage bytes
};

struct FontMetricsCache {
    // Kept because glyphs[] holds indexes of this very font; drawing them with another would show
    // the wrong glyphs.
    QRawFont raw;
    bool fixed = false;                                                // every printable code advances one cell
    std::map<std::pair<int, int>, std::unique_ptr<GlyphCells>> scaled; // by (numer.h/denom.h, numer.v/denom.v) x 16
    double lastsx = 0, lastsy = 0; // the scale of the last lookup, whose cells are lastcells
    // Points into scaled, whose unique_ptr values keep their address as the map grows.
    GlyphCells* lastcells = nullptr;
    int16_t ascent = 0;
    int16_t descent = 0;
    int16_t leading = 0;
    int16_t widmax = 0;
    // Unscaled advances in pixels. They are the one source for measuring and for drawing, so the
    // pen ends where textwidth says at scale 1.
    int16_t widths[256] = {};
    // 0 means that the font has no glyph for the code.
    quint32 glyphs[256] = {};
    uint32_t unicode[256] = {};
};

using FontKey = std::tuple<int16_t, int16_t, int, int16_t, bool>;
// The values are held by unique_ptr so that memofont and the references fontfor returns survive
// insertions. Redefining a font in registerfont erases its entries and ends such references.
std::map<FontKey, std::unique_ptr<FontMetricsCache>> fontcache;
// The font of the last lookup: runs of one font follow each other.  The port's
// own fields of that lookup come first, so that a run of the same font needs
// no search of the font table.
FontKey memokey;
// memoport holds the port's raw fields, memokey the values they resolve to.
FontKey memoport;
const FontMetricsCache* memofont = nullptr;

// Tries the cheapest answer first: the same port fields as last time, then the same resolved key,
// then the cache, and at last building the metrics.
const FontMetricsCache& fontfor(GrafPtr p)
{
    // Underline is left out of the key because it is drawn as a separate stroke; underlined and
    // plain text share their metrics.
    FontKey asset{p->txfont, p->txsize, p->txface & (bold | italic | condense | extend), p->txcharset, antialias};
    if (memofont && asset == memoport)
        return *memofont;
    // May be stored before the lookup is finished, because each return below leaves memofont at
    // the font of these fields.
    memoport = asset;
    int16_t size = p->txsize > 0 ? p->txsize : 12;
    int face = p->txface & (bold | italic | condense | extend);
    const FontEntry* e = fontentry(p->txfont);
    // The port's own character set wins, then the font's, then Mac Roman for a number the table
    // does not know.
    int16_t charset = p->txcharset != kCharsetFont ? p->txcharset : (e ? e->charset : int16_t(kCharsetMacRoman));
    // Built from resolved values, so size 0 and size 12 share one cache entry.
    FontKey key{p->txfont, size, face, charset, antialias};
    FontKey& lastkey = memokey;
    const FontMetricsCache*& last = memofont;
    if (last && key == lastkey)
        return *last;
    auto it = fontcache.find(key);
    if (it != fontcache.end()) {
        lastkey = key;
        last = it->second.get();
        return *last;
    }

    ensureapp();
    auto m = std::make_unique<FontMetricsCache>();
    QFont f(e ? e->family : QString(fixedfamily));
    // The size is in pixels, the unit of the port; pointpixels does the conversion for callers
    // that think in points.
    f.setPixelSize(size);
    f.setBold(face & bold);
    f.setItalic(face & italic);
    // Widths are added up code by code, which kerning between pairs would make wrong.
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferFullHinting);
    if (!antialias)
        f.setStyleStrategy(QFont::NoAntialias);
    QFontMetrics fm(f);
    m->raw = QRawFont::fromFont(f);
    m->ascent = int16_t(fm.ascent());
    m->descent = int16_t(fm.descent());
    m->leading = int16_t(std::max(0, fm.leading()));
    bool fixed = QFontInfo(f).fixedPitch();
    // Bold text may still use the glyph cells. Italic, condensed and extended text goes through
    // the mask of the whole run instead.
    m->fixed = fixed && !(face & (italic | condense | extend));
    // Extend adds a pixel to each advance and condense takes one away; with both set they cancel
    // out.
    int adjust = (face & extend ? 1 : 0) - (face & condense ? 1 : 0);
    int cellwidth = int(std::lround(fm.horizontalAdvance(QChar('M'))));
    for (int c = 0; c < 256; ++c) {
        uint32_t u = charsetunicode(charset, uint8_t(c));
        m->unicode[c] = u;
        QVector<quint32> g = m->raw.glyphIndexesForString(QString(QChar(char16_t(u))));
        m->glyphs[c] = g.isEmpty() ? 0 : g[0];
        int w = 0;
        // Control codes and missing glyphs start from width 0 and get one below only in a fixed
        // font or as a line-drawing character.
        if (c >= 0x20 && m->glyphs[c] != 0) {
            QVector<QPointF> adv = m->raw.advancesForGlyphIndexes(QVector<quint32>{m->glyphs[c]});
            w = adv.isEmpty() ? 0 : int(std::lround(adv[0].x()));
        }
        if (fixed && (w > 0 || c >= 0x20))
            w = cellwidth; // one cell for every character of a fixed font, found or not
        // These are drawn as strokes, so they take up room even where the font lacks the glyph.
        if (boxglyph(u))
            w = fixed ? cellwidth : std::max(w, cellwidth);
        // Codes of width 0 stay at 0 instead of gaining the extra pixel.
        if (w > 0)
            w = std::max(0, w + adjust);
        m->widths[c] = int16_t(w);
        m->widmax = std::max<int16_t>(m->widmax, int16_t(w));
    }
    // Taken before the move. Moving a unique_ptr does not move its object, so the reference stays
    // good once the map owns it.
    const FontMetricsCache& ref = *m;
    fontcache[key] = std::move(m);
    lastkey = key;
    last = &ref;
    return ref;
}

// The baseline is y 0, so the cell runs from -ascent to descent, in unscaled units; the painter's
// transform does the scaling.
void drawboxglyph(QPainter& mp, const BoxGlyph& b, double x, double w, int ascent, int descent, int size)
{
    double top = -ascent, height = ascent + descent;
    double t = size >= 20 ? 2 : 1;
    // Rounding down puts strokes on whole pixels at scale 1: x 0, w 8 and t 1 give 3.5, so the
    // vertical stroke takes column 3.
    double cx = std::floor(x + w / 2 - t / 2);
    // The scan number counts tenths of the cell height. With ascent 12 and descent 4, scan 5 is
    // -12 + 8 - 0.5, rounded down to -5, the same row as my, so lines and corners meet.
    double cy = std::floor(top + height * b.scan / 10.0 - t / 2);
    double my = std::floor(top + height / 2 - t / 2);
    if (b.scan) {
        // A side without an arm stops at the outer edge of the vertical stroke, so that a corner
        // is closed with no notch or overhang.
        double l = b.left ? x : cx, r = b.right ? x + w : cx + t;
        mp.fillRect(QRectF(l, cy, r - l, t), Qt::white);
    }
    if (b.up || b.down) {
        double u = b.up ? top : my, d = b.down ? top + height : my + t;
        mp.fillRect(QRectF(cx, u, t, d - u), Qt::white);
    }
}

} // namespace

// ---- Points and rects ----

void setpt(Point* p, int16_t h, int16_t v)
{
    p->h = h;
    p->v = v;
}

void setrect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    *r = Rect{top, left, bottom, right};
}

// The sums are cut back to 16 bits, as in the other coordinate functions.
void offsetrect(Rect* r, int16_t dh, int16_t dv)
{
    r->left = int16_t(r->left + dh);
    r->right = int16_t(r->right + dh);
    r->top = int16_t(r->top + dv);
    r->bottom = int16_t(r->bottom + dv);
}

void insetrect(Rect* r, int16_t dh, int16_t dv)
{
    r->left = int16_t(r->left + dh);
    r->right = int16_t(r->right - dh);
    r->top = int16_t(r->top + dv);
    r->bottom = int16_t(r->bottom - dv);
    // A rect inset to nothing becomes all zeros: 10 wide inset by 5 has left equal to right.
    if (emptyrect(r))
        *r = Rect{0, 0, 0, 0};
}

bool sectrect(const Rect* a, const Rect* b, Rect* out)
{
    // Worked out in a local before out is written, so out may be a or b.
    Rect s{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
           std::min(a->right, b->right)};
    // Rects that merely touch have no common pixel: the result is false and out is zeroed.
    if (emptyrect(&s)) {
        *out = Rect{0, 0, 0, 0};
        return false;
    }
    *out = s;
    return true;
}

// An empty input is not skipped; its corners count like any other, so a rect of zeros stretches
// the result to (0, 0).
void unionrect(const Rect* a, const Rect* b, Rect* out)
{
    *out = Rect{std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
                std::max(a->right, b->right)};
}

// The left and top edges belong to the rect, the right and bottom ones do not, so adjacent rects
// do not share a point.
bool ptinrect(Point p, const Rect* r)
{
    return p.h >= r->left && p.h < r->right && p.v >= r->top && p.v < r->bottom;
}

bool emptyrect(const Rect* r)
{
    return r->right <= r->left || r->bottom <= r->top;
}

bool equalrect(const Rect* a, const Rect* b)
{
    return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

// ---- Regions ----

RgnHandle newrgn()
{
    // The caller owns the record and gives it back through disposergn.
    return new RegionRecord;
}
void disposergn(RgnHandle rgn)
{
    delete rgn;
}
void setemptyrgn(RgnHandle rgn)
{
    rgn->region = QRegion();
}
void rectrgn(RgnHandle rgn, const Rect* r)
{
    rgn->region = QRegion(qrect(r));
}

void setrectrgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    Rect r{top, left, bottom, right};
    rectrgn(rgn, &r);
}

void copyrgn(RgnHandle src, RgnHandle dst)
{
    dst->region = src->region;
}
// In this and the three operations below the result is complete before it is assigned, so dst may
// be one of the operands.
void unionrgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    dst->region = a->region | b->region;
}
void sectrgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    dst->region = a->region & b->region;
}
void diffrgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    dst->region = a->region - b->region;
}
void xorrgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    dst->region = a->region ^ b->region;
}
void offsetrgn(RgnHandle rgn, int16_t dh, int16_t dv)
{
    rgn->region.translate(dh, dv);
}
bool emptyrgn(RgnHandle rgn)
{
    return rgn->region.isEmpty();
}
bool equalrgn(RgnHandle a, RgnHandle b)
{
    return a->region == b->region;
}
bool ptinrgn(Point p, RgnHandle rgn)
{
    return rgn->region.contains(QPoint(p.h, p.v));
}
bool rectinrgn(const Rect* r, RgnHandle rgn)
{
    // True as soon as the two share a pixel; the rect need not lie wholly inside.
    return rgn->region.intersects(qrect(r));
}
void getregionbounds(RgnHandle rgn, Rect* bounds)
{
    *bounds = torect(rgn->region.boundingRect());
}

// Returns how many rectangles the region has, even when that is more than max, and writes at most
// max of them. A first call with max 0 tells the caller how large an array to bring.
int32_t getregionrects(RgnHandle rgn, Rect* out, int32_t max)
{
    int32_t n = 0;
    for (const QRect& r : rgn->region) {
        if (n < max)
            out[n] = torect(r);
        ++n;
    }
    return n;
}

// ---- Ports ----

GrafPtr newport(int16_t width, int16_t height)
{
    ensureapp();
    GrafPtr p = new GrafPortRecord;
    // Sizes below 1 are raised to 1, since a QImage without pixels would be null.
    p->image = QImage(std::max<int>(width, 1), std::max<int>(height, 1), QImage::Format_RGB32);
    p->image.fill(0xFFFFFFFF);
    p->clip = QRegion(wideopen);
    return p;
}

void disposeport(GrafPtr port)
{
    if (!port)
        return;
    if (curport == port)
        curport = nullptr;
    // Stack entries for this port are set to null rather than removed, so pushes and pops still
    // pair up and a later popport cannot bring back a deleted port.
    std::replace(portstack.begin(), portstack.end(), port, GrafPtr(nullptr));
    delete port;
}

void getport(GrafPtr* port)
{
    *port = curport;
}
void setport(GrafPtr port)
{
    curport = port;
}

// Saves the current port, null included, and switches. Must be matched by a popport.
void pushport(GrafPtr port)
{
    portstack.push_back(curport);
    curport = port;
}

void popport()
{
    // A pop without a push leaves the current port alone.
    if (portstack.empty())
        return;
    curport = portstack.back();
    portstack.pop_back();
}

// In local coordinates, so the top left corner is the origin and not (0, 0).
void getportbounds(GrafPtr port, Rect* r)
{
    *r = Rect{port->originv, port->originh, int16_t(port->originv + port->image.height()),
              int16_t(port->originh + port->image.width())};
}

// Moves no pixels. The clip keeps its local numbers and so shifts over the image, while the
// visible region stays on the same pixels.
void setorigin(int16_t h, int16_t v)
{
    if (!curport)
        return;
    curport->originh = h;
    curport->originv = v;
}

// An empty rect gives an empty clip, which stops drawing in the port until another is set.
void cliprect(const Rect* r)
{
    if (curport)
        curport->clip = QRegion(qrect(r));
}

void setclip(RgnHandle rgn)
{
    if (curport)
        curport->clip = rgn->region;
}

void getclip(RgnHandle rgn)
{
    rgn->region = curport ? curport->clip : QRegion();
}

// owner is handed back to the procedure untouched and is not owned by the port. A null proc turns
// reporting off.
void setportdirtyproc(GrafPtr port, PortDirtyProc proc, void* owner)
{
    port->dirty = proc;
    port->dirtyowner = owner;
}

// Keeps the old pixels at the top left, fills new room with the port's background colour and
// reports the whole image as changed. Origin and clip stay as they are.
void resizeport(GrafPtr port, int16_t width, int16_t height)
{
    QImage grown(std::max<int>(width, 1), std::max<int>(height, 1), QImage::Format_RGB32);
    grown.fill(backcolor(port) | 0xFF000000);
    QPainter gp(&grown);
    gp.setCompositionMode(QPainter::CompositionMode_Source);
    gp.drawImage(0, 0, port->image);
    // The painter has to finish before the image is handed over to the port.
    gp.end();
    port->image = grown;
    notifydirty(port, grown.rect());
}

// Null lifts the limit, which is not the same as an empty region: that one blocks drawing
// altogether.
void setportvisrgn(GrafPtr port, RgnHandle rgn)
{
    port->hasvis = rgn != nullptr;
    // Converted to image pixels with the origin of this moment, so set the origin that the region
    // was measured in first.
    port->vis = rgn ? rgn->region.translated(-port->originh, -port->originv) : QRegion();
}

// ---- Pen ----

void moveto(int16_t h, int16_t v)
{
    if (curport)
        curport->pen = Point{v, h};
}

void move(int16_t dh, int16_t dv)
{
    if (curport)
        curport->pen = Point{int16_t(curport->pen.v + dv), int16_t(curport->pen.h + dh)};
}

void lineto(int16_t h, int16_t v)
{
    GrafPtr p = curport;
    if (!p)
        return;
    // The pen's rectangle, hanging below and right of each point the line passes.
    int x0 = p->pen.h, y0 = p->pen.v, x1 = h, y1 = v;
    int pw = p->pensize.h, ph = p->pensize.v;
    // The pen moves even when its size lets nothing be drawn.
    p->pen = Point{v, h};
    if (pw <= 0 || ph <= 0)
        return;
    QRegion shape;
    if (x0 == x1 || y0 == y1) {
        // Both end points are drawn, and QRect's corners are inclusive, hence the - 1: from h 0 to
        // h 5 with a 1-pixel pen covers six pixels.
        shape = QRect(QPoint(std::min(x0, x1), std::min(y0, y1)),
                      QPoint(std::max(x0, x1) + pw - 1, std::max(y0, y1) + ph - 1));
    } else {
        // Bresenham's line with dy kept negative, so one error term serves both axes. From (0, 0)
        // to (2, 1): dx 2, dy -1, err 1, and the points are (0, 0), (1, 1), (2, 1).
        int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
        for (int x = x0, y = y0;;) {
            // Collecting the pen's rectangles in a region counts overlapping pixels once. Drawing
            // them one by one would flip those twice in an XOR mode.
            shape += QRect(x, y, pw, ph);
            if (x == x1 && y == y1)
                break;
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
    penregion(shape);
}

void line(int16_t dh, int16_t dv)
{
    if (curport)
        lineto(int16_t(curport->pen.h + dh), int16_t(curport->pen.v + dv));
}

void getpen(Point* p)
{
    *p = curport ? curport->pen : Point{0, 0};
}

// A width or height of 0 or less makes lineto draw nothing.
void pensize(int16_t width, int16_t height)
{
    if (curport)
        curport->pensize = Point{height, width};
}

void penmode(int16_t mode)
{
    if (curport)
        curport->pnmode = mode;
}

// Resets size, mode and pattern; position and colours stay. The pattern and its pnsolid flag are
// set together.
void pennormal()
{
    if (curport) {
        curport->pensize = Point{1, 1};
        curport->pnmode = patCopy;
        std::memset(curport->pnpat, 0xFF, 8);
        curport->pnsolid = true;
    }
}

// Saves position, size and mode but not the pattern. Without a current port ps is left unwritten.
void getpenstate(PenState* ps)
{
    if (curport)
        *ps = PenState{curport->pen, curport->pensize, curport->pnmode};
}

void setpenstate(const PenState* ps)
{
    if (curport) {
        curport->pen = ps->pnLoc;
        curport->pensize = ps->pnSize;
        curport->pnmode = ps->pnMode;
    }
}

// ---- Colours ----

void rgbforecolor(const RGBColor* c)
{
    if (curport)
        curport->forergb = *c;
}
void rgbbackcolor(const RGBColor* c)
{
    if (curport)
        curport->backrgb = *c;
}
void getforecolor(RGBColor* c)
{
    *c = curport ? curport->forergb : RGBColor{0, 0, 0};
}
void getbackcolor(RGBColor* c)
{
    *c = curport ? curport->backrgb : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
}

// ---- Text ----

void textfont(int16_t font)
{
    if (curport)
        curport->txfont = font;
}
void textface(uint8_t face)
{
    if (curport)
        curport->txface = face;
}
void textsize(int16_t size)
{
    if (curport)
        curport->txsize = size;
}

int16_t pointpixels(int16_t points)
{
    // The screen is asked once and the answer kept for the rest of the run.
    static double dpi = 0;
    if (dpi <= 0) {
        ensureapp();
        const QScreen* screen = QGuiApplication::primaryScreen();
        dpi = screen ? screen->logicalDotsPerInchY() : 96;
        // Written as a negated range so that a NaN, which fails every comparison, is replaced too.
        if (!(dpi >= 48 && dpi <= 480))
            dpi = 96; // a screen that reports nothing sensible reads as the common desktop figure
    }
    // 12 points at 96 dots an inch is 12 * 96 / 72 = 16 pixels. The lower bound keeps tiny sizes
    // from becoming 0, which a port would read as the default size.
    return int16_t(std::clamp<long>(std::lround(points * dpi / 72.0), 1, 1000));
}
void textmode(int16_t mode)
{
    if (curport)
        curport->txmode = mode;
}
void textcharset(int16_t charset)
{
    if (curport)
        curport->txcharset = charset;
}
int16_t gettextfont()
{
    return curport ? curport->txfont : 0;
}
uint8_t gettextface()
{
    return curport ? curport->txface : 0;
}
int16_t gettextsize()
{
    return curport ? curport->txsize : 0;
}

void setantialias(bool on)
{
    antialias = on;
}

// Unscaled figures; all zeros without a current port.
void getfontinfo(FontInfo* info)
{
    if (!curport) {
        *info = FontInfo{0, 0, 0, 0};
        return;
    }
    const FontMetricsCache& m = fontfor(curport);
    *info = FontInfo{m.ascent, m.descent, m.widmax, m.leading};
}

int16_t charwidth(uint8_t c)
{
    return curport ? fontfor(curport).widths[c] : 0;
}

int16_t textwidth(const void* text, int16_t first, int16_t count)
{
    if (!curport || count <= 0)
        return 0;
    const FontMetricsCache& m = fontfor(curport);
    const uint8_t* s = static_cast<const uint8_t*>(text) + first;
    int w = 0;
    for (int i = 0; i < count; ++i)
        w += m.widths[s[i]];
    // Added up in an int and capped, so a very long run reads as 32767 instead of turning
    // negative.
    return int16_t(std::min(w, 32767));
}

int16_t stringwidth(const uint8_t* pstring)
{
    // Byte 0 of the string is its length and the text starts at byte 1.
    return textwidth(pstring, 1, pstring[0]);
}

namespace {

// Draws the text's glyphs into an 8-bit mask whose (0, up) is the pen.
void rastertext(QImage& mask, const FontMetricsCache& m, const uint8_t* s, int count, double sx, double sy, int up,
                int16_t size, bool underlined, int total)
{
    QPainter mp(&mask);
    mp.setRenderHint(QPainter::Antialiasing, antialias);
    mp.setRenderHint(QPainter::TextAntialiasing, antialias);
    // The shift comes before the scale, so up counts mask pixels while glyph positions and strokes
    // are in unscaled font units.
    mp.translate(0, up);
    mp.scale(sx, sy);
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    glyphs.reserve(count);
    positions.reserve(count);
    int x = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t c = s[i];
        // The stroke version takes precedence even when the font has a glyph of its own.
        if (const BoxGlyph* b = boxglyph(m.unicode[c]))
            drawboxglyph(mp, *b, x, m.widths[c], m.ascent, m.descent, size);
        else if (m.glyphs[c] != 0) {
            glyphs.push_back(m.glyphs[c]);
            positions.push_back(QPointF(x, 0));
        }
        // Moves on for codes without a glyph too, keeping positions in step with the measured
        // widths.
        x += m.widths[c];
    }
    if (!glyphs.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(m.raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        mp.setPen(Qt::white);
        mp.drawGlyphRun(QPointF(0, 0), run);
    }
    // One unit high and one below the baseline, scaled with the text: at scale 1 it is mask row up
    // + 1.
    if (underlined)
        mp.fillRect(QRectF(0, 1, total, 1), Qt::white);
}

GlyphCells& glyphcells(const FontMetricsCache& m, double sx, double sy, int16_t size)
{
    if (m.lastcells && sx == m.lastsx && sy == m.lastsy)
        return *m.lastcells;
    // Scales are rounded to sixteenths to limit the number of cell sets: 1.5 becomes 24.
    std::pair<int, int> key{int(std::lround(sx * 16)), int(std::lround(sy * 16))};
    auto& slot = const_cast<FontMetricsCache&>(m).scaled[key];
    if (!slot) {
        slot = std::make_unique<GlyphCells>();
        // The first printable code with a width sets the cell; stdtext makes the same choice and
        // checks that the run fits it.
        int cell = 0;
        for (int c = 0x20; c < 256 && !cell; ++c)
            cell = m.widths[c];
        slot->width = std::max(1, int(std::lround(cell * sx)));
        // Ascent and descent are each rounded up, as in stdtext, so cell height and text box
        // agree.
        slot->up = int(std::ceil(m.ascent * sy));
        slot->height = slot->up + int(std::ceil(m.descent * sy));
        // One block for all codes: an 8 x 16 cell takes 128 bytes, the block 32768.
        slot->cells.assign(size_t(slot->width) * slot->height * 256, 0);
    }
    (void)size;
    // Metrics are handed out as const; the cells are a cache filled in behind that and change no
    // measured value.
    auto& memo = const_cast<FontMetricsCache&>(m);
    memo.lastsx = sx;
    memo.lastsy = sy;
    memo.lastcells = slot.get();
    return *slot;
}

// The coverage cell of c, rasterised on first use.
const uint8_t* glyphcell(GlyphCells& g, const FontMetricsCache& m, uint8_t c, double sx, double sy, int16_t size)
{
    uint8_t* cell = g.cells.data() + size_t(c) * g.width * g.height;
    if (!g.made[c]) {
        g.made[c] = true;
        QImage mask(g.width, g.height, QImage::Format_Alpha8);
        mask.fill(0);
        // The underline is left to cellstext, which draws it across the run; in the cell it would
        // become part of the shared glyph.
        rastertext(mask, m, &c, 1, sx, sy, g.up, size, false, 0);
        // Starting with the box inside out lets the first inked pixel set all four edges, and a
        // right still at -1 afterwards means that there was no ink.
        int left = g.width, top = g.height, right = -1, bottom = -1;
        for (int y = 0; y < g.height; ++y) {
            const uchar* row = mask.constScanLine(y);
            // Copied row by row because QImage pads its rows to four bytes while the cells are
            // packed.
            std::memcpy(cell + size_t(y) * g.width, row, size_t(g.width));
            for (int x = 0; x < g.width; ++x)
                if (row[x]) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = y;
                }
        }
        g.blank[c] = right < 0;
        if (!g.blank[c]) {
            g.ink[c][0] = uint16_t(left), g.ink[c][1] = uint16_t(top);
            g.ink[c][2] = uint16_t(right), g.ink[c][3] = uint16_t(bottom);
        }
    }
    // Null tells the caller that there is nothing to blend.
    return g.blank[c] ? nullptr : cell;
}

// Coverage a of over on under.  Exact rounding, so that ink of the
// background's own colour leaves it unchanged: (v + 127) / 255 per channel, red
// and blue side by side in one word (each sum stays below 65536), n / 255 as
// (n + 1 + (n >> 8)) >> 8.  A coverage of 0 gives under and 255 gives over, so
// the loops need no branch.
inline QRgb blendrgb(QRgb under, QRgb over, uint32_t a)
{
    uint32_t b = 255 - a;
    uint32_t rb = (under & 0xFF00FF) * b + (over & 0xFF00FF) * a + 0x7F007F;
    uint32_t g = ((under >> 8) & 0xFF) * b + ((over >> 8) & 0xFF) * a + 0x7F;
    rb = ((rb + 0x10001 + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    // For under 0, over 255 and a 128 the sum is 32640 + 127 = 32767, and (32767 + 1 + 127) >> 8 =
    // 128, the same as mixrgb gives.
    g = ((g + 1 + (g >> 8)) >> 8) & 0xFF;
    return 0xFF000000 | rb | (g << 8);
}

#if defined(__SSE2__)
// blendrgb on four pixels at once, channel by channel in 16-bit lanes (every
// sum of the rounding stays below 65536, so the results are the same).
inline void blend4(QRgb* d, const uint8_t* cov, QRgb over)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t c4;
    // memcpy reads the four coverage bytes at any alignment.
    std::memcpy(&c4, cov, 4);
    __m128i a = _mm_cvtsi32_si128(int(c4));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a); // each coverage byte four times
    const __m128i k255 = _mm_set1_epi16(255), k127 = _mm_set1_epi16(127), k1 = _mm_set1_epi16(1);
    const __m128i ov = _mm_unpacklo_epi8(_mm_set1_epi32(int(over)), zero);
    __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    auto mix = [&](__m128i u, __m128i cv) {
        // The low 16 bits of each product are enough, since 255 * 255 is 65025.
        __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(u, _mm_sub_epi16(k255, cv)), _mm_mullo_epi16(ov, cv)),
                                  k127);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, k1), _mm_srli_epi16(v, 8)), 8);
    };
    // Two pixels fit in a register once widened to 16 bits, so the four are mixed as a low and a
    // high pair and packed together again.
    __m128i lo = mix(_mm_unpacklo_epi8(px, zero), _mm_unpacklo_epi8(a, zero));
    __m128i hi = mix(_mm_unpackhi_epi8(px, zero), _mm_unpackhi_epi8(a, zero));
    // Sets the top byte again, whatever the mixing left there.
    __m128i r = _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(int(0xFF000000)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), r);
}
#endif

// Text of a fixed font in the copy, or, bic and not-copy modes from the glyph
// cells: the box is painted first where the mode paints it, then each glyph's
// coverage blends the ink colour in.  No per-pixel mode switch.
void cellstext(GrafPtr p, const FontMetricsCache& m, const uint8_t* s, int count, double sx, double sy,
               const QRect& dev, int16_t size)
{
    GlyphCells& g = glyphcells(m, sx, sy, size);
    int mode = p->txmode & 7;
    QRgb fg = forecolor(p), bg = backcolor(p);
    // The two copy modes also paint the background of the text; in the other two the pixels
    // between the glyphs stay.
    bool box = mode == srcCopy || mode == notSrcCopy;
    // srcCopy puts foreground ink on a background box, notSrcCopy the reverse.
    QRgb boxcolour = mode == srcCopy ? bg : fg;
    QRgb ink = (mode == srcCopy || mode == srcOr) ? fg : bg;
    // The row inside the cell where the underline starts, or -1 for none. At scale 1 it matches
    // the row that rastertext uses.
    int underrow = (p->txface & underline) ? g.up + std::max(1, int(sy)) : -1;
    // The image detaches once here, not on every row (scanLine would).
    uchar* bits = p->image.bits();
    const qsizetype bpl = p->image.bytesPerLine();
    auto rowat = [bits, bpl](int y) { return reinterpret_cast<QRgb*>(bits + y * bpl); };
    QRect drawn = forclipped(p, dev, [&](const QRect& r) {
        if (box) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                QRgb* row = rowat(y);
                std::fill(row + r.left(), row + r.right() + 1, boxcolour | 0xFF000000);
            }
        }
        // Visits just the characters whose cells touch the clipped rectangle: with 8-pixel cells
        // and r starting 20 pixels into the run, the first is 20 / 8 = 2.
        int first = std::max(0, (r.left() - dev.left()) / g.width);
        int last = std::min(count - 1, (r.right() - dev.left()) / g.width);
        for (int i = first; i <= last; ++i) {
            const uint8_t* cell = glyphcell(g, m, s[i], sx, sy, size);
            if (!cell)
                continue;
            int gx = dev.left() + i * g.width;
            const uint16_t* inkbox = g.ink[s[i]];
            // Cuts the glyph's ink box to the clipped rectangle. Both ends are inclusive, and an
            // empty cut makes the loops run zero times.
            int x0 = std::max(gx + inkbox[0], r.left()), x1 = std::min(gx + inkbox[2], r.right());
            int y0 = std::max(dev.top() + inkbox[1], r.top()), y1 = std::min(dev.top() + inkbox[3], r.bottom());
            for (int y = y0; y <= y1; ++y) {
                QRgb* row = rowat(y);
                // Shifted by gx so that the coverage is indexed by the same x as the pixel row.
                const uint8_t* cov = cell + size_t(y - dev.top()) * g.width - gx;
                int x = x0;
#if defined(__SSE2__)
                // Goes on while four whole pixels remain; the loop after it takes the last one to
                // three, so nothing outside the box is written.
                for (; x + 3 <= x1; x += 4)
                    blend4(row + x, cov + x, ink);
#endif
                // Most of a glyph's box is bare or solid: those pixels need no blend.
                for (; x <= x1; ++x) {
                    uint32_t a = cov[x];
                    if (a == 255)
                        row[x] = ink | 0xFF000000;
                    else if (a)
                        row[x] = blendrgb(row[x], ink, a);
                }
            }
        }
        // Drawn after the glyphs so that it covers descenders, as an unbroken line through blank
        // cells too.
        if (underrow >= 0) {
            int y = dev.top() + underrow;
            int h = std::max(1, int(sy));
            for (int yy = std::max(y, r.top()); yy < y + h && yy <= r.bottom(); ++yy) {
                QRgb* row = rowat(yy);
                std::fill(row + r.left(), row + r.right() + 1, ink | 0xFF000000);
            }
        }
    });
    notifydirty(p, drawn);
}

} // namespace

void stdtext(int16_t count, const void* text, Point numer, Point denom)
{
    GrafPtr p = curport;
    if (!p || count <= 0)
        return;
    const FontMetricsCache& m = fontfor(p);
    const uint8_t* s = static_cast<const uint8_t*>(text);
    // A zero or negative part in the ratio reads as no scaling on that axis.
    double sx = denom.h > 0 && numer.h > 0 ? double(numer.h) / denom.h : 1.0;
    double sy = denom.v > 0 && numer.v > 0 ? double(numer.v) / denom.v : 1.0;

    int total = 0;
    for (int i = 0; i < count; ++i)
        total += m.widths[s[i]];
    // The total is rounded once, so rounding errors do not add up over a long run.
    int width = int(std::lround(total * sx));
    int up = int(std::ceil(m.ascent * sy)), down = int(std::ceil(m.descent * sy));
    // The pen sits on the baseline, so the box starts up rows above it.
    QRect dev(p->pen.h - p->originh, p->pen.v - p->originv - up, width, up + down);
    // The pen moves on before any test for visibility, so text that is clipped away still advances
    // it.
    p->pen.h = int16_t(p->pen.h + width);
    if (dev.isEmpty())
        return;

    // Fixed fonts in the painting modes come from the glyph cells; the XOR
    // modes and proportional fonts go through a mask of the whole run.
    int mode = p->txmode & 7;
    bool cellsok = m.fixed && (mode == srcCopy || mode == srcOr || mode == srcBic || mode == notSrcCopy);
    if (cellsok) {
        int cell = 0;
        for (int c = 0x20; c < 256 && !cell; ++c)
            cell = m.widths[c];
        // The cells sit on a fixed grid. A code of another width, such as a control code of width
        // 0, sends the run to the mask.
        for (int i = 0; i < count && cellsok; ++i)
            cellsok = m.widths[s[i]] == cell;
        // The rounded cell must also add up to the rounded total: 7 pixels at 1.5 gives cells of
        // 11, so ten of them take 110 against a width of 105, and the mask is used.
        cellsok = cellsok && int(std::lround(cell * sx)) * count == width;
    }
    if (cellsok) {
        cellstext(p, m, s, count, sx, sy, dev, p->txsize);
        return;
    }
    QImage mask(dev.size(), QImage::Format_Alpha8);
    mask.fill(0);
    rastertext(mask, m, s, count, sx, sy, up, p->txsize, p->txface & underline, total);
    compositemask(p, mask, dev.topLeft(), p->txmode, forecolor(p), backcolor(p));
}

void drawtext(const void* text, int16_t first, int16_t count)
{
    stdtext(count, static_cast<const uint8_t*>(text) + first, Point{1, 1}, Point{1, 1});
}

void drawchar(uint8_t c)
{
    drawtext(&c, 0, 1);
}

void drawstring(const uint8_t* pstring)
{
    drawtext(pstring, 1, pstring[0]);
}

// ---- Shapes ----

void framerect(const Rect* r)
{
    if (curport)
        penregion(frameof(QRegion(qrect(r)), curport->pensize));
}

void paintrect(const Rect* r)
{
    penrect(qrect(r));
}
void qd_eraserect(const Rect* r)
{
    eraselocalrect(qrect(r));
}
void invertrect(const Rect* r)
{
    invertregion(QRegion(qrect(r)));
}
void frameroundrect(const Rect* r, int16_t ow, int16_t oh)
{
    roundshape(r, ow, oh, ShapeOp::frame);
}
void paintroundrect(const Rect* r, int16_t ow, int16_t oh)
{
    roundshape(r, ow, oh, ShapeOp::paint);
}
void eraseroundrect(const Rect* r, int16_t ow, int16_t oh)
{
    roundshape(r, ow, oh, ShapeOp::erase);
}
void invertroundrect(const Rect* r, int16_t ow, int16_t oh)
{
    roundshape(r, ow, oh, ShapeOp::invert);
}
void frameoval(const Rect* r)
{
    ovalshape(r, ShapeOp::frame);
}
void paintoval(const Rect* r)
{
    ovalshape(r, ShapeOp::paint);
}
void eraseoval(const Rect* r)
{
    ovalshape(r, ShapeOp::erase);
}
void invertoval(const Rect* r)
{
    ovalshape(r, ShapeOp::invert);
}
// Uses the pen's pattern and mode, unlike erasergn and invertrgn.
void paintrgn(RgnHandle rgn)
{
    penregion(rgn->region);
}
void erasergn(RgnHandle rgn)
{
    eraseregion(rgn->region);
}
void invertrgn(RgnHandle rgn)
{
    invertregion(rgn->region);
}

void framergn(RgnHandle rgn)
{
    if (curport)
        penregion(frameof(rgn->region, curport->pensize));
}

void scrollrect(const Rect* r, int16_t dh, int16_t dv, RgnHandle updatergn)
{
    GrafPtr p = curport;
    // Emptied before the early returns, so the caller does not act on an old region when nothing
    // was scrolled.
    if (updatergn)
        setemptyrgn(updatergn);
    if (!p)
        return;
    QRect dev = todevice(p, qrect(r)) & p->image.rect();
    if (dev.isEmpty())
        return;
    QRegion clip = deviceclip(p) & dev;
    // Where pixels that stay inside the rect end up. It is empty when the shift is as large as the
    // rect, and then the whole clipped area is erased.
    QRect moved = dev.translated(dh, dv) & dev;
    if (!moved.isEmpty()) {
        // Source and destination overlap, so the pixels are read from a copy.
        QImage source = p->image.copy(dev);
        for (const QRect& q : clip& moved) {
            for (int y = q.top(); y <= q.bottom(); ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(p->image.scanLine(y));
                // Looks back by the shift: with dv -10 and the rect at the top of the image, row 0
                // takes source row 10.
                const QRgb* src = reinterpret_cast<const QRgb*>(source.constScanLine(y - dv - dev.top()));
                std::memcpy(row + q.left(), src + (q.left() - dh - dev.left()), size_t(q.width()) * sizeof(QRgb));
            }
        }
    }
    // The part that no moved pixel covers. It is erased and, in local coordinates, becomes the
    // region the caller has to redraw.
    QRegion band = clip - QRegion(moved);
    QRgb bg = backcolor(p);
    compositeregion(p, band, srcCopy, bg, bg);
    // compositeregion has reported just the band; this covers the moved pixels too.
    notifydirty(p, clip.boundingRect());
    if (updatergn)
        updatergn->region = band.translated(p->originh, p->originv);
}

void copybits(GrafPtr src, GrafPtr dst, const Rect* srcrect, const Rect* dstrect, int16_t mode, RgnHandle maskrgn)
{
    if (!src || !dst)
        return;
    QRect from = todevice(src, qrect(srcrect));
    QRect to = todevice(dst, qrect(dstrect));
    if (from.isEmpty() || to.isEmpty())
        return;
    QRegion clip = deviceclip(dst);
    // The mask region is in the destination's local coordinates.
    if (maskrgn)
        clip &= maskrgn->region.translated(-dst->originh, -dst->originv);
    if (clip.isEmpty())
        return;
    // Copied out first, so that source and destination may be the same port.
    QImage part = src->image.copy(from);
    {
        QPainter dp(&dst->image);
        dp.setClipRegion(clip);
        // Stretched copies repeat or drop pixels instead of mixing colours.
        dp.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // srcOr is the one mode treated apart; any other mode lands as a plain copy.
        if ((mode & 7) == srcOr) {
            // Only the source's non-background pixels land.
            QImage keyed = part.convertToFormat(QImage::Format_ARGB32);
            // The source port's background is the key, not the destination's. Top bytes are masked
            // off in the comparison, and a match becomes fully transparent.
            QRgb bg = backcolor(src);
            for (int y = 0; y < keyed.height(); ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
                for (int x = 0; x < keyed.width(); ++x)
                    if ((row[x] & 0xFFFFFF) == (bg & 0xFFFFFF))
                        row[x] = 0;
            }
            dp.drawImage(to, keyed);
        } else {
            dp.setCompositionMode(QPainter::CompositionMode_Source);
            dp.drawImage(to, part);
        }
    }
    // The painter's block has ended here, so the dirty procedure may read the image.
    notifydirty(dst, (clip & to).boundingRect());
}

// ---- Patterns ----

void getqdpattern(int16_t which, Pattern* out)
{
    static const uint8_t pats[5][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
        {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
        {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    // A number out of range takes the nearest end of the table.
    std::memcpy(out->pat, pats[std::clamp<int>(which, kPatWhite, kPatBlack)], 8);
}

void penpat(const Pattern* pat)
{
    if (!curport || !pat)
        return;
    std::memcpy(curport->pnpat, pat->pat, 8);
    // Keeps the flag in step with the pattern, so an all-black one goes back to the plain fills.
    curport->pnsolid = std::all_of(pat->pat, pat->pat + 8, [](uint8_t b) { return b == 0xFF; });
}

void qd_fillrect(const Rect* r, const Pattern* pat)
{
    GrafPtr p = curport;
    if (!p || !pat)
        return;
    // The given pattern in copy mode: the pen's own pattern and mode play no part.
    compositepattern(p, todevice(p, qrect(r)), patCopy, pat->pat, forecolor(p), backcolor(p));
}

void fillarc(const Rect* r, int16_t startangle, int16_t arcangle, const Pattern* pat)
{
    GrafPtr p = curport;
    const QRect q = qrect(r);
    if (!p || !pat || q.isEmpty() || arcangle == 0)
        return;
    // The oval as paintoval draws it, and the wedge within it.
    QPainterPath oval;
    oval.addRoundedRect(QRectF(q), q.width() / 2.0, q.height() / 2.0);
    QPainterPath shape = oval;
    // A sweep of 360 degrees or more in either direction is the whole oval and needs no wedge.
    if (std::abs(int(arcangle)) < 360) {
        QPainterPath wedge;
        wedge.moveTo(QRectF(q).center());
        // Angles here run clockwise from the top, Qt's run counterclockwise from the right. Start
        // 0 and arc 90 become 90 and -90, the top right quarter. The box is a pixel larger so that
        // the oval, not the wedge's own arc, forms the curved edge.
        wedge.arcTo(QRectF(q).adjusted(-1, -1, 1, 1), 90.0 - startangle, -double(arcangle));
        wedge.closeSubpath();
        shape = oval.intersected(wedge);
    }
    QImage mask(q.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing, false);
        mp.translate(-q.left(), -q.top());
        mp.fillPath(shape, Qt::white);
    }
    // The wedge's rows, each one run (a wedge of a convex oval is convex).
    QRegion area;
    // compositepattern takes a region and not a mask, so the mask is turned into one, in local
    // coordinates.
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < mask.width();) {
            if (row[x] < 128) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < mask.width() && row[x] >= 128)
                ++x;
            area += QRect(q.left() + from, q.top() + y, x - from, 1);
        }
    }
    compositepattern(p, area.translated(-p->originh, -p->originv), patCopy, pat->pat, forecolor(p), backcolor(p));
}

void fillrgn(RgnHandle rgn, const Pattern* pat)
{
    GrafPtr p = curport;
    if (!p || !pat)
        return;
    compositepattern(p, rgn->region.translated(-p->originh, -p->originv), patCopy, pat->pat, forecolor(p),
                     backcolor(p));
}

// ---- Pictures ----

namespace {

// Pictures are PNG bytes; the last few decoded are kept, keyed by their bytes.
QImage decodepicture(Handle pict)
{
    if (!pict || gethandlesize(pict) == 0)
        return QImage();
    static std::vector<std::pair<QByteArray, QImage>> recent;
    // A copy of the bytes, so a kept entry does not depend on the handle's later contents or
    // lifetime.
    QByteArray bytes(reinterpret_cast<const char*>(hptr(pict)), qsizetype(gethandlesize(pict)));
    for (const auto& [b, img] : recent)
        if (b == bytes)
            return img;
    QImage img = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
    // Drops the oldest entry once 32 are held. A picture that cannot be decoded is remembered as a
    // null image, so it is not tried again while it stays here.
    if (recent.size() >= 32)
        recent.erase(recent.begin());
    recent.emplace_back(bytes, img);
    return img;
}

} // namespace

bool picturebounds(Handle pict, Rect* bounds)
{
    QImage img = decodepicture(pict);
    *bounds = Rect{0, 0, int16_t(img.height()), int16_t(img.width())};
    // False, with bounds of zeros, for an empty handle or bytes that do not decode.
    return !img.isNull();
}

void drawpicture(Handle pict, const Rect* dst)
{
    GrafPtr p = curport;
    QImage img = decodepicture(pict);
    if (!p || img.isNull())
        return;
    QRect to = todevice(p, qrect(dst));
    QRegion clip = deviceclip(p) & to;
    if (clip.isEmpty())
        return;
    {
        QPainter dp(&p->image);
        dp.setClipRegion(clip);
        dp.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Stretches the picture to the rect. The default composition mode respects its alpha, so
        // transparent parts leave the port's pixels.
        dp.drawImage(to, img);
    }
    notifydirty(p, clip.boundingRect());
}

// ---- Pixels ----

uint32_t getportpixel(GrafPtr port, int16_t h, int16_t v)
{
    // No port and a point outside the image both read as 0, which is also the value of black.
    if (!port)
        return 0;
    int x = h - port->originh, y = v - port->originv;
    if (!port->image.rect().contains(x, y))
        return 0;
    return port->image.pixel(x, y) & 0x00FFFFFF;
}

uint32_t getcpixel(int16_t h, int16_t v)
{
    return getportpixel(curport, h, v);
}

// The pointer is borrowed from the port's image and ends with it, so fetch it again after
// resizeport or disposeport.
void getportpixels(GrafPtr port, const uint32_t** pixels, int32_t* width, int32_t* height, int32_t* stride)
{
    *pixels = reinterpret_cast<const uint32_t*>(port->image.constBits());
    *width = port->image.width();
    *height = port->image.height();
    *stride = int32_t(port->image.bytesPerLine() / 4);
}

// ---- Font table ----

bool getfnum(const char* name, int16_t* number)
{
    buildfonttable();
    for (const FontEntry& f : fonttable) {
        if (f.name == name) {
            *number = f.number;
            return true;
        }
    }
    // Any installed family can be named; it gets a number of its own.
    QString family = QString::fromUtf8(name);
    // Matching a table name is case-sensitive, matching an installed family is not. The family is
    // registered under the spelling given, so the next lookup finds it in the table.
    if (!family.isEmpty() && hasfamily(family)) {
        *number = registerfont(name, name, kCharsetMacRoman);
        return true;
    }
    *number = 0;
    return false;
}

// The result is always terminated when size is not 0: cut to size - 1 bytes, or empty for an
// unknown number.
void getfontname(int16_t number, char* name, size_t size)
{
    if (size == 0)
        return;
    const FontEntry* f = fontentry(number);
    std::string n = f ? f->name : std::string();
    size_t len = std::min(n.size(), size - 1);
    std::memcpy(name, n.data(), len);
    name[len] = 0;
}

// Registering a known name redefines that font in place and keeps its number; a new name gets the
// next number. A null or empty family means the fixed one.
int16_t registerfont(const char* name, const char* family, int16_t charset)
{
    buildfonttable();
    for (FontEntry& f : fonttable) {
        if (f.name == name) {
            f.family = QString::fromUtf8(family && *family ? family : fixedfamily);
            f.charset = charset;
            // Metrics cached under this number belong to the old family or map and must go.
            std::erase_if(fontcache, [&](const auto& kv) { return std::get<0>(kv.first) == f.number; });
            // It may point at an entry just erased. With it null, fontfor does not trust the
            // remembered keys either.
            memofont = nullptr;
            return f.number;
        }
    }
    fonttable.push_back({nextfontnumber, name, QString::fromUtf8(family && *family ? family : fixedfamily), charset});
    return nextfontnumber++;
}

void getfontfamily(int16_t number, char* family, size_t size)
{
    if (size == 0)
        return;
    const FontEntry* e = fontentry(number);
    std::string f = utf8tomacroman((e ? e->family : QString(fixedfamily)).toStdString());
    size_t len = std::min(f.size(), size - 1);
    std::memcpy(family, f.data(), len);
    family[len] = 0;
}

// Asks about the font Qt really picks, which can differ from the family requested; fontfor makes
// the same test.
bool isfixedfont(int16_t number)
{
    ensureapp();
    const FontEntry* e = fontentry(number);
    QFont f(e ? e->family : QString(fixedfamily));
    return QFontInfo(f).fixedPitch();
}

// ---- Character maps ----

namespace {
// The maps callers registered, charset kCharsetOwn + index.
constexpr int16_t kCharsetOwn = 16;
// Maps are added and not removed, so a number once given out keeps its meaning, which the font
// cache relies on.
std::vector<std::array<uint32_t, 256>> owncharsets;
} // namespace

// An identical map returns its earlier number, so registering it again does not make fontfor build
// the same fonts anew.
int16_t registercharset(const uint32_t unicode[256])
{
    std::array<uint32_t, 256> map;
    std::copy(unicode, unicode + 256, map.begin());
    for (size_t i = 0; i < owncharsets.size(); i++)
        if (owncharsets[i] == map)
            return int16_t(kCharsetOwn + i);
    owncharsets.push_back(map);
    return int16_t(kCharsetOwn + owncharsets.size() - 1);
}

uint32_t charsetunicode(int16_t charset, uint8_t c)
{
    // A number past the registered maps falls through to the switch and ends up as Mac Roman.
    if (charset >= kCharsetOwn && size_t(charset - kCharsetOwn) < owncharsets.size())
        return owncharsets[size_t(charset - kCharsetOwn)][c];
    switch (charset) {
    case kCharsetLatin1:
        return c;
    case kCharsetVT100Font:
        // The glyphs of '`' to '|' at 130-158, '}' at 163 and '~' at 183.
        if (c >= 130 && c <= 158)
            return decgraphics[c - 130 + 1];
        // The index is the graphics code minus 0x5F: '}' is 0x7D, which gives 30.
        if (c == 163)
            return decgraphics[30];
        if (c == 183)
            return decgraphics[31];
        return macromantounicode(c);
    case kCharsetDECGraphics:
        // 0x5F is entry 0 and 0x7E entry 31, the last of the table.
        if (c >= 0x5F && c <= 0x7E)
            return decgraphics[c - 0x5F];
        return macromantounicode(c);
    default:
        return macromantounicode(c);
    }
}

// ---- Painting by other platform modules ----

void paintintoport(const Rect* r, PortPaintProc paint, void* arg)
{
    // Lends the current port's image to another painter through a callback. Nothing is called when
    // the rect is clipped away.
    GrafPtr p = curport;
    if (!p || !r || !paint)
        return;
    QRect to = todevice(p, qrect(r));
    QRegion clip = deviceclip(p) & to;
    if (clip.isEmpty())
        return;
    {
        QPainter dp(&p->image);
        // The clip is in image pixels, so it is set before the painter is moved to local
        // coordinates.
        dp.setClipRegion(clip);
        dp.translate(-p->originh, -p->originv);
        paint(&dp, r, arg);
    }
    // What the callback drew is not known here, so the whole clipped rect is reported.
    notifydirty(p, clip.boundingRect());
}

// ---- For the printing layer ----

QString qdfontfamily(int16_t font)
{
    const FontEntry* e = fontentry(font);
    return e ? e->family : QString(fixedfamily);
}

int16_t qdfontcharset(int16_t font)
{
    const FontEntry* e = fontentry(font);
    return e ? e->charset : int16_t(kCharsetMacRoman);
}

// Borrowed: the image belongs to the port and must not be used after disposeport.
const QImage* qdportimage(GrafPtr port)
{
    return port ? &port->image : nullptr;
}
