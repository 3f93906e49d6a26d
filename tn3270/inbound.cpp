// Inbound records: what a 3270 session sends to the host.  A record is built
// whole in the session's send queue (IAC doubled, IAC EOR at its end) and
// handed to the transport; what the transport cannot take yet stays queued.
#include "tn3270/ibm.h"

#include "config/fonts.h"
#include "core/session.h"

#include <algorithm>
#include <cstring>

namespace {

// ibmrecordend pushes these two straight into the queue. Going through ibmput would double the IAC
// and turn the end-of-record mark into data.
constexpr uint8_t kIac = 0xFF, kEor = 0xEF;
constexpr uint16_t kCharTypes = 0x00E0 | 0x0700 | 0x3800 | 0x8000;

// True only when the host chose character reply mode and also asked for at least one attribute
// type. Without a type there is nothing to report, so putcell skips the attribute comparison.
bool charmode(const IbmScreenBuffer& b)
{
    return (b.replymode & kReplyCharacter) && (b.replymode & kCharTypes);
}

// One Set Attribute order: 0x28, the attribute type, its value.
void putsa(IbmScreenBuffer& b, uint8_t type, uint8_t value)
{
    ibmput(b, 0x28);
    ibmput(b, type);
    ibmput(b, value);
}

// Sends an order for each attribute that changed between two cells, and only for the types the
// host put in replymode. A value that went back to none is a change too, so the host stops
// applying the old one to the cells that follow.
void putsas(const SessionRecord* s, IbmScreenBuffer& b, uint16_t now, uint16_t was)
{
    if ((b.replymode & kCaFore) && (now & kCaFore) != (was & kCaFore)) {
        const uint8_t v = ibmhostcolour((now & kCaFore) >> 8);
        putsa(b, 0x42, v);
        ibmtrace(s, "[SA ForeColor $%2.2x]", v);
    }
    if ((b.replymode & kCaBack) && (now & kCaBack) != (was & kCaBack)) {
        const uint8_t v = ibmhostcolour((now & kCaBack) >> 11);
        putsa(b, 0x45, v);
        ibmtrace(s, "[SA BackColor $%2.2x]", v);
    }
    if ((b.replymode & kCaHighlight) && (now & kCaHighlight) != (was & kCaHighlight)) {
        // The order carries a single highlight value, so blink wins over reverse and reverse over
        // underscore. With none of them set, 0x00 returns the host to the default.
        const bool blink = now & kCaBlink, reverse = now & kCaReverse, under = now & kCaUnderscore;
        putsa(b, 0x41, blink ? 0xF1 : reverse ? 0xF2 : under ? 0xF4 : 0x00);
        ibmtrace(s, "%s",
                 blink         ? "[SA Blink]"
                     : reverse ? "[SA Reverse]"
                     : under   ? "[SA Underline]"
                               : "[SA Ext Default]");
    }
}

// One data cell as the host reads it.
void putcell(const SessionRecord* s, IbmScreenBuffer& b, uint32_t p, uint16_t& last, bool nullsasblanks, bool skipnulls)
{
    uint8_t c = b.chars[p];
    if (charmode(b)) {
        // The GE flag is left out because it is sent per character below. Otherwise every step
        // into or out of an APL character would count as an attribute change.
        uint16_t now = uint16_t(b.attrs[p] & ~kCaGe);
        if (now != last) {
            putsas(s, b, now, last);
            // The caller keeps this value for the whole record, so a run of cells with equal
            // attributes costs one set of orders, not one per cell.
            last = now;
        }
    }
    // The attribute orders above have already gone out when a null is dropped here. nullsasblanks
    // matters only together with skipnulls; a caller that skips nothing gets the null sent as an
    // ordinary cell.
    if (c == b.nullcell && skipnulls) {
        if (nullsasblanks)
            ibmput(b, 0x40);
        return;
    }
    if (b.attrs[p] & kCaGe) {
        // An APL character goes as its GE code; without the APL tables a GE cell goes back as it came.
        const bool apl = translateinputGEtrue && translateinputGEtrue[c] && translateinputibmGE;
        ibmput(b, 0x08);
        ibmput(b, apl ? translateinputibmGE[c] : b.in[c]);
        return;
    }
    ibmput(b, b.in[c]);
}

// Start Field Extended: 0x29, the number of pairs, then type and value pairs. The pairs are
// gathered first because their count precedes them; a field attribute plus a foreground colour
// makes n 4 and the count byte 2. Six pairs at most can be added, 12 of the 16 bytes.
void putsfe(const SessionRecord* s, IbmScreenBuffer& b, uint32_t p)
{
    const uint16_t w = uint16_t((b.attrs[p] & ~kCaFa) | (b.chars[p] & kCaFa));
    uint8_t pairs[16];
    size_t n = 0;
    const uint8_t fa = uint8_t(w & 0x1F);
    if (fa) {
        pairs[n++] = 0xC0;
        pairs[n++] = ibmfahost(fa);
    }
    if ((b.replymode & kCaFore) && (w & kCaFore)) {
        pairs[n++] = 0x42;
        pairs[n++] = ibmhostcolour((w & kCaFore) >> 8);
    }
    if ((b.replymode & kCaBack) && (w & kCaBack)) {
        pairs[n++] = 0x45;
        pairs[n++] = ibmhostcolour((w & kCaBack) >> 11);
    }
    if (b.replymode & kCaHighlight) {
        // Unlike putsas, each highlight that is set gets a pair of its own.
        for (uint16_t bit : {kCaBlink, kCaReverse, kCaUnderscore}) {
            if (w & bit) {
                pairs[n++] = 0x41;
                pairs[n++] = bit == kCaBlink ? 0xF1 : bit == kCaReverse ? 0xF2 : 0xF4;
            }
        }
    }
    ibmput(b, 0x29);
    ibmput(b, uint8_t(n / 2));
    for (size_t i = 0; i < n; i++)
        ibmput(b, pairs[i]);
    if (!ibmtracing(s))
        return;
    ibmtrace(s, "[SFE %u %u ", p, 0u);
    for (size_t i = 0; i < n; i += 2) {
        const uint8_t v = pairs[i + 1];
        switch (pairs[i]) {
        case 0xC0:
            ibmtrace(s, "$%2.2x ", v);
            break;
        case 0x42:
            ibmtrace(s, "ForeColor $%2.2x ", v);
            break;
        case 0x45:
            ibmtrace(s, "BackColor $%2.2x ", v);
            break;
        default:
            // The label is printed for the first highlight pair only; a pair that follows another
            // 0x41 adds just its name.
            ibmtrace(s, "%s%s", i > 0 && pairs[i - 2] == 0x41 ? "" : "Highlight ",
                     v == 0xF1       ? " Blink"
                         : v == 0xF2 ? " Reverse"
                                     : " Underline");
            break;
        }
    }
    ibmtrace(s, "]");
}

// The query replies, before the session's sizes are written in.
const uint8_t kNull[] = {0x00, 0x04, kSfQueryReply, 0xFF};
// From the fifth byte on, this lists the codes of the replies replyset offers an extended session,
// this one included. Keep the two in step when adding or removing a reply.
const uint8_t kSummary[] = {0x00, 0x0C, kSfQueryReply, 0x80, 0x80, 0x81, 0x85, 0x86, 0x87, 0x88, 0xA6, 0x95};
// Usable Area: 12/14-bit addressing (flags 01), cells 6 x 12 points at 72 per inch.
const uint8_t kUsableArea[] = {0x00, 0x2E, kSfQueryReply, 0x81, 0x01, 0x00, 0x00, 0x50, 0x00, 0x18, 0x00, 0x00,
                               0x01, 0x00, 0x48,          0x00, 0x01, 0x00, 0x48, 0x06, 0x0C, 0xBB, 0xBB, 0x00,
                               0x00, 0x00, 0x00,          0x13, 0x02, 0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0x00,
                               0x00, 0x01, 0x00,          0x48, 0x00, 0x01, 0x00, 0x48, 0x06, 0x0C};
const uint8_t kCharSets[] = {0x00, 0x22, kSfQueryReply, 0x85, 0x82, 0x00, 0x06, 0x0C, 0x00, 0x00, 0x00, 0x00,
                             0x07, 0x00, 0x00,          0x00, 0x00, 0x65, 0x00, 0x25, 0x00, 0x00, 0x00, 0x02,
                             0xB9, 0x00, 0x25,          0x01, 0x00, 0xF1, 0x03, 0xC3, 0x01, 0x36};
const uint8_t kColourBack[] = {0x00, 0x1C, kSfQueryReply, 0x86, 0x00, 0x09, 0x00, 0xF4, 0xF0, 0xF0,
                               0xF1, 0xF1, 0xF2,          0xF2, 0xF3, 0xF3, 0xF4, 0xF4, 0xF5, 0xF5,
                               0xF6, 0xF6, 0xF7,          0xF7, 0x04, 0x02, 0x00, 0xF0};
const uint8_t kColour[] = {0x00, 0x16, kSfQueryReply, 0x86, 0x00, 0x08, 0x00, 0xF4, 0xF1, 0xF1, 0xF2,
                           0xF2, 0xF3, 0xF3,          0xF4, 0xF4, 0xF5, 0xF5, 0xF6, 0xF6, 0xF7, 0xF7};
const uint8_t kHighlight[] = {0x00, 0x0D, kSfQueryReply, 0x87, 0x04, 0x00, 0xF0, 0xF1, 0xF1, 0xF2, 0xF2, 0xF4, 0xF4};
const uint8_t kReplyModes[] = {0x00, 0x07, kSfQueryReply, 0x88, 0x00, 0x01, 0x02};
const uint8_t kDdm[] = {0x00, 0x0C, kSfQueryReply, 0x95, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x01, 0x01};
const uint8_t kImplicit[] = {0x00, 0x1C, kSfQueryReply, 0xA6, 0x00, 0x00, 0x0B, 0x01, 0x00, 0x00,
                             0x50, 0x00, 0x18,          0xAA, 0xAA, 0xAA, 0xAA, 0x0B, 0x02, 0x00,
                             0x00, 0x06, 0x00,          0x0C, 0x00, 0x06, 0x00, 0x0C};

// Points at one of the constant tables above and owns nothing. The reply's code is at bytes[3],
// where putreply and ibmqueryreply look for it.
struct Reply {
    const uint8_t* bytes;
    size_t size;
};

// High byte first, overwriting two bytes in place; 1920 is stored as 0x07 0x80. Bits above the
// sixteenth are dropped.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t value)
{
    v[at] = uint8_t(value >> 8);
    v[at + 1] = uint8_t(value);
}

// Works on a copy so that the constant tables stay as they are. The length in a reply's first two
// bytes counts it before ibmput doubles any 0xFF: the null reply says 4 although five bytes enter
// the queue.
void putreply(const SessionRecord* s, IbmScreenBuffer& b, const Reply& r)
{
    std::vector<uint8_t> v(r.bytes, r.bytes + r.size);
    const uint32_t cols = b.modelcols, rows = b.modelrows;
    // The offsets are those of the 0xBB and 0xAA fillers in the tables and must move if a table's
    // layout does. For 24 rows of 80, Usable Area gets 0x0780 at 21, 0x0050 at 31 and 0x0018 at
    // 33.
    if (v[3] == 0x81) {
        put16(v, 21, rows * cols);
        put16(v, 31, cols);
        put16(v, 33, rows);
    } else if (v[3] == 0xA6) {
        put16(v, 13, cols);
        put16(v, 15, rows);
    }
    for (uint8_t c : v) {
        ibmput(b, c);
        ibmtrace(s, " $%2.2x", c);
    }
}

// Fills out in the order used when everything is sent, and returns how many entries are valid. The
// caller must have room for eight. A session that is not extended offers two replies, so asking it
// for any other code ends in the null reply.
size_t replyset(const IbmScreenBuffer& b, Reply* out)
{
    size_t n = 0;
    if (!b.extended) {
        out[n++] = {kUsableArea, sizeof kUsableArea};
        out[n++] = {kImplicit, sizeof kImplicit};
        return n;
    }
    out[n++] = b.userback ? Reply{kColour, sizeof kColour} : Reply{kColourBack, sizeof kColourBack};
    out[n++] = {kHighlight, sizeof kHighlight};
    out[n++] = {kUsableArea, sizeof kUsableArea};
    out[n++] = {kReplyModes, sizeof kReplyModes};
    out[n++] = {kCharSets, sizeof kCharSets};
    out[n++] = {kSummary, sizeof kSummary};
    out[n++] = {kImplicit, sizeof kImplicit};
    out[n++] = {kDdm, sizeof kDdm};
    return n;
}

} // namespace

// Maps six bits to the printable code used for addresses and attributes: 0x01 gives 0xC1 and 0x0A
// gives 0x4A. The exceptions 0x00, 0x10, 0x20 and 0x21 have a low digit of 9 or less but take
// 0x40, giving 0x40, 0x50, 0x60 and 0x61. Higher bits are masked off, so callers may pass them.
uint8_t ibmgraphic(uint8_t c)
{
    c &= 0x3F;
    if ((c & 0x0F) <= 9 && c != 0x00 && c != 0x10 && c != 0x20 && c != 0x21)
        return uint8_t(c | 0xC0);
    return uint8_t(c | 0x40);
}

// The protected flag is reported as 0x20 in the host's byte, while the bits in 0x1D keep their
// places.
uint8_t ibmfahost(uint8_t fa)
{
    return ibmgraphic(uint8_t((fa & 0x1D) | (fa & kFaProtected ? 0x20 : 0)));
}

void ibmput(IbmScreenBuffer& b, uint8_t byte)
{
    b.sendq.push_back(byte);
    if (byte == kIac)
        b.sendq.push_back(kIac);
}

// The form depends on the buffer's size, not on the address, so all addresses in a record are
// alike. Up to 4096 cells, twelve bits go as two graphic codes: 1919 becomes 0x5D 0x7F. Larger
// buffers use plain 14-bit binary: 5000 becomes 0x13 0x88, and a low byte of 0xFF is doubled by
// ibmput.
void ibmputaddr(IbmScreenBuffer& b, uint32_t a)
{
    if (b.cells > 4096) {
        ibmput(b, uint8_t((a >> 8) & 0x3F));
        ibmput(b, uint8_t(a));
    } else {
        ibmput(b, ibmgraphic(uint8_t(a >> 6)));
        ibmput(b, ibmgraphic(uint8_t(a)));
    }
}

void ibmrecordend(SessionRecord* s, IbmScreenBuffer& b)
{
    b.sendq.push_back(kIac);
    b.sendq.push_back(kEor);
    b.recordsqueued++;
    // The result is not needed: bytes the transport did not take remain in sendq.
    ibmsendpending(s, b);
}

// Builds the Read Modified answer: AID, cursor address, then each modified field behind its own
// Set Buffer Address order. With all set, neither the short form nor the empty select fields below
// apply.
void ibmreadmod(SessionRecord* s, IbmScreenBuffer& b, bool all)
{
    ibmput(b, b.aid);
    ibmtrace(s, "\r\r<RM %u $%2.2x>", b.cursor, b.aid);
    const uint8_t a = b.aid;
    // These keys send the AID alone, with no cursor address and no data.
    if (!all && (a == kAidPa1 || a == kAidPa2 || a == kAidPa3 || a == kAidClear || a == kAidSysReq)) {
        ibmrecordend(s, b);
        ibmtrace(s, "<RM END>");
        return;
    }
    ibmputaddr(b, b.cursor);
    uint16_t last = 0;
    // A field attribute exactly at the origin has to be tested for by itself, as the search starts
    // after the position it is given. A negative result means an unformatted screen, whose
    // non-null cells go out as one run without addresses.
    int32_t first = b.readorigin < b.cells && isfa(b.chars[b.readorigin]) ? int32_t(b.readorigin)
                                                                          : ibmfaafter(b, b.readorigin);
    if (first < 0) {
        for (uint32_t p = b.readorigin; p < b.cells; p++)
            if (b.chars[p] != b.nullcell)
                putcell(s, b, p, last, false, true);
        ibmrecordend(s, b);
        ibmtrace(s, "<RM END>");
        return;
    }
    uint32_t fa = uint32_t(first);
    do {
        int32_t nextfa = ibmfaafter(b, fa);
        uint32_t next = uint32_t(nextfa);
        if (b.chars[fa] & kFaMdt) {
            uint32_t start = ibmwrap(b, fa + 1);
            // Counts the cells between the two attributes, across the end of the buffer if need
            // be. With 1920 cells, fa at 1900 and next at 10 the field holds 29: 19 up to the end
            // and 10 from the start. Adjacent attributes give 0, and a lone field owns every cell
            // but its attribute.
            uint32_t len = next == fa ? b.cells - 1 : (next + b.cells - fa - 1) % b.cells;
            // A select key reports which fields are modified by their addresses alone.
            if (a == kAidSelect && !all)
                len = 0;
            ibmput(b, 0x11);
            ibmputaddr(b, start);
            ibmtrace(s, "[SBA %u]", start);
            // Trailing nulls are cut before the cells are sent, so nullsareblanks affects only
            // those inside the data: A, null, B, null, null goes as A, blank, B, or as A, B
            // without the option.
            while (len > 0 && b.chars[ibmwrap(b, uint64_t(start) + len - 1)] == b.nullcell)
                len--;
            for (uint32_t i = 0; i < len; i++)
                putcell(s, b, ibmwrap(b, uint64_t(start) + i), last, b.nullsareblanks, true);
        }
        // The walk ends on returning to the first attribute, so a field that wraps past the end is
        // still visited once.
        fa = next;
    } while (fa != uint32_t(first));
    ibmrecordend(s, b);
    ibmtrace(s, "<RM END>");
}

// Sends every cell from the origin to the end of the buffer, nulls included, because the host
// works out positions by counting. Attributes go as SFE when an extended session has left field
// reply mode, otherwise as plain SF.
void ibmreadbuf(SessionRecord* s, IbmScreenBuffer& b)
{
    ibmput(b, b.aid);
    ibmtrace(s, "\r\r<RB %u $%2.2x>", b.cursor, b.aid);
    ibmputaddr(b, b.cursor);
    uint16_t last = 0;
    for (uint32_t p = b.readorigin; p < b.cells; p++) {
        if (isfa(b.chars[p])) {
            if (b.extended && b.replymode != kReplyField) {
                putsfe(s, b, p);
            } else {
                const uint8_t fa = ibmfahost(b.chars[p]);
                ibmput(b, 0x1D);
                ibmput(b, fa);
                ibmtrace(s, "\r<SF %u $%2.2x>", p, fa);
            }
        } else {
            putcell(s, b, p, last, false, false);
        }
    }
    ibmrecordend(s, b);
    ibmtrace(s, "<RB END>");
    // The origin holds for one buffer read; the next starts at the top unless it is set again.
    b.readorigin = 0;
}

// Answers a query in one record, with the whole set or with the codes asked for, in the order of
// the request. Codes not on offer are passed over.
void ibmqueryreply(SessionRecord* s, IbmScreenBuffer& b, const uint8_t* codes, size_t n, bool all)
{
    Reply set[8];
    const size_t count = replyset(b, set);
    ibmput(b, kAidQueryReply);
    ibmtrace(s, "[SFQUERYREPLY ");
    size_t put = 0;
    if (all) {
        for (size_t i = 0; i < count; i++)
            putreply(s, b, set[i]);
        put = count;
    } else {
        // Keeps a code that is listed twice from being answered twice. Its size, like that of set,
        // must cover the most replyset can return.
        bool sent[8] = {};
        for (size_t k = 0; k < n; k++) {
            for (size_t i = 0; i < count; i++) {
                if (!sent[i] && set[i].bytes[3] == codes[k]) {
                    putreply(s, b, set[i]);
                    sent[i] = true;
                    put++;
                }
            }
        }
    }
    // Reached when no code matched or the list was empty; the host still gets a reply.
    if (put == 0) {
        ibmtrace(s, " NULL");
        putreply(s, b, {kNull, sizeof kNull});
    }
    ibmtrace(s, "]");
    ibmrecordend(s, b);
}
