// The 3270 screen buffer: sizes, erasing, field-attribute searches, the
// attribute a cell is painted with, attribute pairs and the text a person sees.
#include "terminal/ibmscreen.h"

#include "config/fonts.h"
#include "config/sessionconfig.h"
#include "core/session.h"

#include <algorithm>

// Holds the cells of a 3270 screen and works out which field governs each one. Field attributes
// (FAs) sit in the character array itself as bytes below 0x20, so no list of fields exists and
// every question about one is a circular scan. ibmbufmake sizes the arrays for the model, and
// ibmsetsize then changes only how much of them is in use. For painting, ibmfabefore finds the FA,
// ibmfieldword turns it into a word and ibmcellword lays the cell's own attributes over that.
// Changes mark rows dirty, and ibmshow projects and clears those marks.
IbmScreenBuffer* ibmcurrent()
{
    SessionRecord* s = emdp;
    return s ? s->ibm : nullptr;
}

// Returns -1 when memory runs out. The model size has changed by then and the vectors may differ
// in length, so the record must not be used as a screen; ibm_make deletes it.
int32_t ibmbufmake(IbmScreenBuffer& b, uint16_t modelrows, uint16_t modelcols, bool extended)
{
    modelrows = std::clamp<uint16_t>(modelrows, kIbmMinRows, kIbmMaxRows);
    modelcols = std::clamp<uint16_t>(modelcols, kIbmMinCols, kIbmMaxCols);
    // Too large a model loses rows, never columns.
    while (uint32_t(modelrows) * modelcols > kIbmMaxCells)
        modelrows--;
    b.modelrows = modelrows;
    b.modelcols = modelcols;
    b.extended = extended ? 1 : 0;
    const size_t most = size_t(modelrows) * modelcols;
    try {
        b.chars.assign(most, b.nullcell);
        b.attrs.assign(most, 0);
        b.rowdirty.assign(modelrows, 1);
    } catch (...) {
        return -1;
    }
    ibmsetsize(b, false);
    ibmresetstate(b);
    return 0;
}

void ibmresetstate(IbmScreenBuffer& b)
{
    b.state = kCsIdle;
    b.sfin = 0;
    b.sfleft = 0;
    b.aid = kAidNone;
    b.replymode = 0;
    b.typingattr = 0;
    b.readorigin = 0;
}

// Switches size without reallocating, so pointers into chars stay good, but the contents go: the
// whole arrays are blanked, including cells outside the new size.
void ibmsetsize(IbmScreenBuffer& b, bool defaultsize)
{
    b.defaultsize = defaultsize ? 1 : 0;
    b.rows = defaultsize ? kIbmMinRows : b.modelrows;
    b.cols = defaultsize ? kIbmMinCols : b.modelcols;
    b.cells = uint32_t(b.rows) * b.cols;
    std::fill(b.chars.begin(), b.chars.end(), b.nullcell);
    std::fill(b.attrs.begin(), b.attrs.end(), 0);
    b.cursor = 0;
    b.currentfa = -1;
    b.readorigin = 0;
    b.typingattr = 0;
    b.pos = 0;
    ibmmarkall(b);
}

// Blanks only the cells in use and keeps the size, typing attribute and parser state; ibm3270reset
// calls ibmresetstate as well for those.
void ibmerase(IbmScreenBuffer& b)
{
    std::fill(b.chars.begin(), b.chars.begin() + b.cells, b.nullcell);
    std::fill(b.attrs.begin(), b.attrs.begin() + b.cells, 0);
    b.cursor = 0;
    b.currentfa = -1;
    ibmmarkall(b);
}

// Needs p below cells. With p = 5 and 1920 cells it looks at 5 down to 0, then 1919 down to 6, so
// an FA at p governs itself and a field can run over the end of the screen.
int32_t ibmfabefore(const IbmScreenBuffer& b, uint32_t p)
{
    const uint8_t* c = b.chars.data();
    for (uint32_t i = p + 1; i-- > 0;)
        if (isfa(c[i]))
            return int32_t(i);
    for (uint32_t i = b.cells; i-- > p + 1;)
        if (isfa(c[i]))
            return int32_t(i);
    return -1;
}

int32_t ibmfaafter(const IbmScreenBuffer& b, uint32_t p)
{
    const uint8_t* c = b.chars.data();
    for (uint32_t i = p + 1; i < b.cells; i++)
        if (isfa(c[i]))
            return int32_t(i);
    // p itself comes last, so a screen whose only FA is at p gives p back rather than -1.
    for (uint32_t i = 0; i <= p && i < b.cells; i++)
        if (isfa(c[i]))
            return int32_t(i);
    return -1;
}

bool ibmformatted(const IbmScreenBuffer& b)
{
    const uint8_t* c = b.chars.data();
    return std::any_of(c, c + b.cells, [](uint8_t x) { return isfa(x); });
}

// An unprotected field whose FA is at q and whose first position is data.
static bool unpstart(const IbmScreenBuffer& b, uint32_t q)
{
    const uint8_t fa = b.chars[q];
    return isfa(fa) && !(fa & kFaProtected) && !isfa(b.chars[ibmwrap(b, q + 1)]);
}

int32_t ibmunpfield(const IbmScreenBuffer& b, uint32_t p, int direction)
{
    const uint32_t n = b.cells;
    if (direction == 0) {
        // The scan begins at p, so when p is the FA of a usable field the answer is p + 1.
        for (uint32_t i = 0; i < n; i++) {
            uint32_t q = ibmwrap(b, uint64_t(p) + i);
            if (unpstart(b, q))
                return int32_t(ibmwrap(b, q + 1));
        }
        return -1;
    }
    // Back-tab looks for an FA from two cells back (the field holding the
    // cell before the position), the field itself from one cell back.
    const uint32_t back = direction == 1 ? 2 : 1;
    // Twice n is added so the unsigned sum cannot go below zero. With an FA at 9 and p at its
    // first data cell, 10, back-tab starts at 8 and leaves for an earlier field, while direction 2
    // starts at 9 and returns 10. From p = 11 back-tab starts at 9 and also returns 10.
    for (uint32_t i = 0; i < n; i++) {
        uint32_t q = ibmwrap(b, uint64_t(p) + 2 * uint64_t(n) - back - i);
        if (unpstart(b, q))
            return int32_t(ibmwrap(b, q + 1));
    }
    return -1;
}

uint32_t ibmnextunp(const IbmScreenBuffer& b, uint32_t p, int direction)
{
    int32_t q = ibmunpfield(b, p, direction);
    return q < 0 ? p : uint32_t(q);
}

uint16_t ibmfieldword(const IbmScreenBuffer& b, int32_t fa, uint16_t basecolour)
{
    if (fa < 0)
        return 0;
    const uint8_t bits = b.chars[uint32_t(fa)];
    if (!b.extended)
        return bits & kCaFa;
    // The low five bits come from the character cell, which is the authority for the FA; those in
    // attrs are ignored.
    uint16_t f = uint16_t((b.attrs[uint32_t(fa)] & ~kCaFa) | (bits & kCaFa));
    // A field with neither foreground nor background gets a colour from its protection and
    // intensity. FA 0x02 (protected, normal) with a base colour gives code 4, so the word is
    // 0x0402. Unprotected normal fields keep code 0.
    if (!(f & kCaColour)) {
        const bool prot = bits & kFaProtected, bright = bits & kFaIntense;
        uint16_t code = 0;
        if (!prot && bright)
            code = basecolour ? 2 : 7;
        else if (prot && !bright)
            code = basecolour ? 4 : 1;
        else if (prot && bright)
            code = 7;
        f = uint16_t(f | (code << 8));
    }
    return f;
}

uint16_t ibmcellword(const IbmScreenBuffer& b, uint32_t p, uint16_t f)
{
    if (!b.extended)
        return f;
    // The modified bit is left out, since it belongs to the field and not to the look of a cell.
    // Highlight and colour are each inherited as a whole: a cell with only a foreground does not
    // take the field's background. Field 0x0402 and cell 0x0020 give 0x0422.
    uint16_t w = uint16_t((f & 0x1E) | b.attrs[p]);
    if ((w & kFaDisplay) == kFaHidden)
        return w;
    if (!(w & kCaHighlight))
        w |= f & kCaHighlight;
    if (!(w & kCaColour))
        w |= f & kCaColour;
    if (!(w & kCaGe))
        w |= f & kCaGe;
    return w;
}

uint16_t ibmcellattr(const IbmScreenBuffer& b, uint32_t p, uint16_t basecolour)
{
    return ibmcellword(b, p, ibmfieldword(b, ibmfabefore(b, p), basecolour));
}

void ibmmark(IbmScreenBuffer& b, uint32_t p, uint32_t count)
{
    if (b.alldirty || count == 0)
        return;
    if (count >= b.cells) {
        ibmmarkall(b);
        return;
    }
    // A run may wrap past the last cell. On 24 x 80, p = 1900 and count = 40 give rows 23 and 24,
    // and the modulo turns 24 into row 0.
    uint32_t first = p / b.cols;
    uint32_t last = (p + count - 1) / b.cols;
    for (uint32_t r = first; r <= last; r++)
        b.rowdirty[r % b.rows] = 1;
}

void ibmmarkall(IbmScreenBuffer& b)
{
    b.alldirty = 1;
    std::fill(b.rowdirty.begin(), b.rowdirty.end(), 1);
}

// Moves the host's protected bit 0x20 to 0x02 and drops the high bits, so the result is below 0x20
// and reads as an FA: 0x60 becomes 0x02 and 0xC8 becomes 0x08.
uint8_t ibmfaform(uint8_t hostbyte)
{
    uint8_t v = hostbyte & 0x20 ? uint8_t(hostbyte | kFaProtected) : uint8_t(hostbyte & ~kFaProtected);
    return v & 0x1F;
}

uint8_t ibmcolourcode(uint8_t hostvalue)
{
    static const uint8_t codes[8] = {0, 4, 2, 5, 1, 6, 3, 7};
    return hostvalue >= 0xF1 && hostvalue <= 0xF7 ? codes[hostvalue - 0xF0] : 0;
}

// The inverse of ibmcolourcode for codes 1 to 7: 0xF1 becomes 4 there, and 4 becomes 0xF1 here.
uint8_t ibmhostcolour(uint16_t code)
{
    static const uint8_t values[8] = {0x00, 0xF4, 0xF2, 0xF6, 0xF1, 0xF3, 0xF5, 0xF7};
    return values[code & 7];
}

// Returns the word with one type and value pair applied. Highlights replace each other, and an
// unknown type or highlight value leaves the word alone, but an unknown colour value clears that
// colour to 0.
uint16_t ibmapplypair(uint16_t w, uint8_t type, uint8_t value)
{
    switch (type) {
    case 0x00:
        return value == 0 ? 0 : w;
    case 0x41:
        if (value == 0xF1)
            return uint16_t((w & ~kCaHighlight) | kCaBlink);
        if (value == 0xF2)
            return uint16_t((w & ~kCaHighlight) | kCaReverse);
        if (value == 0xF4)
            return uint16_t((w & ~kCaHighlight) | kCaUnderscore);
        if (value == 0x00 || value == 0xF0)
            return uint16_t(w & ~kCaHighlight);
        return w;
    case 0x42:
        return uint16_t((w & ~kCaFore) | (ibmcolourcode(value) << 8));
    case 0x45:
        return uint16_t((w & ~kCaBack) | (ibmcolourcode(value) << 11));
    case 0x43:
        return value == 0x00 || value == 0xF0 ? uint16_t(w & ~kCaGe) : uint16_t(w | kCaGe);
    case 0xC0:
        // The modified bit is only ever added: a pair without it does not clear one already in the
        // word.
        return uint16_t((w & ~0x1F) | (ibmfaform(value) & 0x1E) | ((w | value) & kFaMdt));
    default:
        return w;
    }
}

uint8_t ibmshown(const IbmScreenBuffer& b, uint8_t hostbyte)
{
    uint8_t c = b.out[hostbyte];
    // A loaded table can give any byte: below 0x20 would read as a field attribute.
    return c < 0x20 ? kSubstitute : c;
}

uint8_t ibmgeshown(const IbmScreenBuffer& b, uint8_t hostbyte)
{
    if (!translateoutputibmGE)
        return ibmshown(b, hostbyte);
    // As with the code page: never a field attribute, nor the null cell.
    uint8_t c = translateoutputibmGE[hostbyte];
    return c < 0x20 || c == b.nullcell ? kSubstitute : c;
}

void ibmexport(const IbmScreenBuffer& b, uint8_t* out, uint32_t from, uint32_t count)
{
    if (b.cells == 0)
        return;
    // The range may start inside a field, so the hidden state is taken from the FA governing its
    // first cell and then updated at each FA passed. Without it, the tail of a non-display field
    // on the next row would be exported as text.
    int32_t fa = ibmfabefore(b, from % b.cells);
    bool hidden = fa >= 0 && (b.chars[uint32_t(fa)] & kFaDisplay) == kFaHidden;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t p = (from + i) % b.cells;
        uint8_t c = b.chars[p];
        if (isfa(c)) {
            hidden = (c & kFaDisplay) == kFaHidden;
            out[i] = ' ';
        } else if (hidden || c == b.nullcell) {
            out[i] = ' ';
        } else {
            out[i] = c;
        }
    }
}
