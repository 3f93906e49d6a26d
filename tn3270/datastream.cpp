// The 3270 data-stream interpreter: one byte at a time, its whole state in the
// IbmScreenBuffer, so a record means the same however it is cut into chunks.
// Commands, the write control character, orders and data, structured fields.
#include "tn3270/ibm.h"

#include "core/session.h"
#include "terminal/vtservices.h"
#include "transfer/ft3270.h"
#include "transfer/indfile.h"

#include <cstdio>

IbmDftProc ibm_dfthook = ft_dfthook;
IbmFt3270Proc ibm_ft3270hook = ft_check;

namespace {

constexpr uint8_t kOrderPt = 0x05, kOrderGe = 0x08, kOrderSba = 0x11, kOrderEua = 0x12, kOrderIc = 0x13;
constexpr uint8_t kOrderSf = 0x1D, kOrderSa = 0x28, kOrderSfe = 0x29, kOrderMf = 0x2C, kOrderRa = 0x3C;
constexpr uint32_t kSfToEnd = 0x7FFFFFFF;
// Structured-field identifiers of the write structured field.
constexpr uint8_t kSfReadPartition = 0x01, kSfEraseReset = 0x03, kSfLoadPs = 0x06, kSfSetReplyMode = 0x09;
constexpr uint8_t kSfOutbound3270 = 0x40, kSfScsData = 0x41;

bool isorder(uint8_t c)
{
    switch (c) {
    case kOrderPt:
    case kOrderGe:
    case kOrderSba:
    case kOrderEua:
    case kOrderIc:
    case kOrderSf:
    case kOrderSa:
    case kOrderSfe:
    case kOrderMf:
    case kOrderRa:
        return true;
    default:
        return false;
    }
}

uint32_t decodeaddr(const IbmScreenBuffer& b, uint8_t a1, uint8_t a2)
{
    uint32_t a;
    switch (a1 >> 6) {
    case 0:
        a = uint32_t(a1 & 0x3F) << 8 | a2;
        break;
    case 2:
        a = 0;
        break;
    default:
        a = uint32_t(a1 & 0x3F) * 64 + (a2 & 0x3F);
        break;
    }
    return a % b.cells;
}

// Cells from the position up to a stop address; a stop at the position is the whole buffer.
uint32_t span(const IbmScreenBuffer& b, uint32_t stop)
{
    return stop > b.pos ? stop - b.pos : stop + b.cells - b.pos;
}

void endattrrun(IbmScreenBuffer& b)
{
    if (b.runstart >= 0)
        ibmmark(b, uint32_t(b.runstart), b.runcount);
    b.runstart = -1;
    b.runcount = 0;
}

void advance(IbmScreenBuffer& b)
{
    if (++b.pos >= b.cells) {
        b.pos = 0;
        endattrrun(b);
    }
}

void writecell(IbmScreenBuffer& b, uint8_t host, bool ge)
{
    if (b.runstart < 0)
        b.runstart = b.pos;
    b.runcount++;
    const uint16_t word = b.extended ? uint16_t(b.sa | (ge ? kCaGe : 0)) : uint16_t(ge ? kCaGe : 0);
    b.chars[b.pos] = word & kCaGe ? ibmgeshown(b, host) : ibmshown(b, host);
    b.attrs[b.pos] = word;
    advance(b);
}

// Marks the field starting at an FA up to the next FA.
void markfield(IbmScreenBuffer& b, uint32_t fa)
{
    if (b.alldirty)
        return;
    int32_t next = ibmfaafter(b, fa);
    uint32_t n = next < 0 || uint32_t(next) == fa ? b.cells : (uint32_t(next) + b.cells - fa) % b.cells;
    ibmmark(b, fa, n);
}

void putfa(IbmScreenBuffer& b, uint8_t fa, uint16_t word, bool always)
{
    uint8_t before = 0;
    if (!always && !b.alldirty) {
        int32_t g = ibmfabefore(b, b.pos);
        before = g < 0 ? 0 : b.chars[uint32_t(g)];
    }
    b.chars[b.pos] = fa;
    b.attrs[b.pos] = word;
    if (always || ((before ^ fa) & b.fadisplaymask))
        markfield(b, b.pos);
    ibmmark(b, b.pos, 1);
    advance(b);
}

void programtab(IbmScreenBuffer& b, bool afterdata)
{
    if (afterdata) {
        uint32_t q = b.pos;
        while (q < b.cells && !isfa(b.chars[q])) {
            b.chars[q] = b.nullcell;
            b.attrs[q] = 0;
            q++;
        }
        ibmmark(b, b.pos, q - b.pos);
        if (q >= b.cells) {
            b.pos = 0;
            return;
        }
        b.pos = q;
    }
    uint8_t here = b.chars[b.pos];
    if (isfa(here) && !(here & kFaProtected)) {
        b.pos = ibmwrap(b, b.pos + 1);
        return;
    }
    for (uint32_t q = b.pos + 1; q < b.cells; q++) {
        uint8_t c = b.chars[q];
        if (isfa(c) && !(c & kFaProtected)) {
            b.pos = q + 1 < b.cells ? q + 1 : 0;
            return;
        }
    }
    b.pos = 0;
}

void repeat(IbmScreenBuffer& b, uint8_t host, bool ge)
{
    uint32_t stop = b.operand;
    uint32_t n = span(b, stop);
    uint16_t word = uint16_t((b.extended ? b.sa : 0) | (ge ? kCaGe : 0));
    uint8_t shown = word & kCaGe ? ibmgeshown(b, host) : ibmshown(b, host);
    uint32_t p = b.pos;
    for (uint32_t i = 0; i < n; i++) {
        b.chars[p] = shown;
        b.attrs[p] = word;
        if (++p >= b.cells)
            p = 0;
    }
    ibmmark(b, b.pos, n);
    b.pos = stop;
}

void eraseunprotectedto(IbmScreenBuffer& b)
{
    uint32_t stop = b.operand;
    int32_t g = ibmfabefore(b, b.pos);
    if (g < 0)
        return;
    uint8_t fa = b.chars[uint32_t(g)];
    uint32_t n = span(b, stop);
    uint32_t p = b.pos;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t c = b.chars[p];
        if (isfa(c)) {
            fa = c;
        } else if (!(fa & kFaProtected)) {
            b.chars[p] = b.nullcell;
            b.attrs[p] = 0;
        }
        if (++p >= b.cells)
            p = 0;
    }
    ibmmark(b, b.pos, n);
    b.pos = stop;
}

void beginwrite(SessionRecord* s, IbmScreenBuffer& b, uint8_t command)
{
    const bool bigmodel = !(b.modelrows == kIbmMinRows && b.modelcols == kIbmMinCols);
    const bool mayswitch = bigmodel && !b.nofallback;
    const bool cleared = b.flags & kIbmClear;
    switch (command) {
    case 0x01:
    case 0xF1:
        if (cleared && mayswitch && !b.defaultsize) {
            ibmsetsize(b, true);
            ibmresized(s);
        }
        break;
    case 0x05:
    case 0xF5:
        if (mayswitch && !b.defaultsize) {
            ibmsetsize(b, true);
            ibmresized(s);
        } else if (!cleared) {
            ibmerase(b);
        }
        break;
    default: // 0x0D, 0x7E
        if (mayswitch && b.defaultsize) {
            ibmsetsize(b, false);
            ibmresized(s);
        } else if (!cleared) {
            ibmerase(b);
        }
        break;
    }
    b.flags &= ~kIbmClear;
    // A character attribute lasts for the write that set it.
    b.sa = 0;
    b.writecmd = command;
    b.writebytes = 0;
    b.readorigin = 0;
    b.state = kCsWcc;
}

void wcc(IbmScreenBuffer& b, uint8_t w)
{
    if (w & 0x01) {
        for (uint32_t p = 0; p < b.cells; p++)
            if (isfa(b.chars[p])) {
                b.chars[p] &= uint8_t(~kFaMdt);
                b.attrs[p] &= uint16_t(~kFaMdt);
            }
    }
    if (w & 0x02)
        b.flags |= kIbmRestore;
    if (w & 0x04)
        b.flags |= kIbmAlarm;
    if (w & 0x40)
        b.replymode = 0;
    b.pos = b.cursor;
    b.runstart = -1;
    b.runcount = 0;
    b.state = kCsData;
}

// Read Buffer, Read Modified and Read Modified All; false for any other code.
bool readcommand(SessionRecord* s, IbmScreenBuffer& b, uint8_t c)
{
    if (c == 0x02 || c == 0xF2) {
        ibmreadbuf(s, b);
        return true;
    }
    if (c == 0x06 || c == 0xF6 || c == 0x6E) {
        ibmreadmod(s, b, c == 0x6E);
        b.readorigin = 0;
        return true;
    }
    return false;
}

// The trace of a write command; the WCC's part follows.
void tracewrite(const SessionRecord* s, uint8_t c)
{
    ibmtrace(s, "\r\r<%s%s",
             c == 0x01 || c == 0xF1       ? "W"
                 : c == 0x05 || c == 0xF5 ? "EW"
                                          : "EWA",
             c >= 0x7E ? "_EF" : "");
}

void command(SessionRecord* s, IbmScreenBuffer& b, uint8_t c)
{
    switch (c) {
    case 0x01:
    case 0xF1:
    case 0x05:
    case 0xF5:
    case 0x0D:
    case 0x7E:
        tracewrite(s, c);
        beginwrite(s, b, c);
        return;
    case 0x02:
    case 0xF2:
    case 0x06:
    case 0xF6:
    case 0x6E:
        readcommand(s, b, c);
        break;
    case 0x0F:
    case 0x6F:
        if (ibmformatted(b)) {
            ibmeau(b, true);
            b.flags |= kIbmRestore;
            b.aid = kAidNone;
            // The cursor goes to the first unprotected field, as the 3270 reference has it.
            b.cursor = ibmnextunp(b, b.cells - 1, 0);
        }
        b.readorigin = 0;
        ibmtrace(s, "<EAU>");
        break;
    case 0x11:
    case 0xF3:
        b.state = kCsSfLen1;
        return;
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "3270: the host sent an unknown command (%02X)", c);
        ibmnotice(s, text);
        ibmtrace(s, "<Unsupported Command $%2.2x>", c);
        break;
    }
    }
    b.state = kCsDiscard;
}

void pairbyte(IbmScreenBuffer& b, uint8_t c, bool apply)
{
    if (!b.pairhalf) {
        b.pairtype = c;
        b.pairhalf = 1;
        return;
    }
    b.pairhalf = 0;
    if (apply)
        b.acc = ibmapplypair(b.acc, b.pairtype, c);
}

void finishsfe(const SessionRecord* s, IbmScreenBuffer& b)
{
    ibmtrace(s, "<SFE %u $%2.2x>", b.pos, ibmfahost(uint8_t(b.acc & 0x1F)));
    putfa(b, uint8_t(b.acc & 0x1F), b.acc, true);
    b.state = kCsData;
}

void finishmf(const SessionRecord* s, IbmScreenBuffer& b)
{
    if (!isfa(b.chars[b.pos]))
        ibmtrace(s, "<MF %u -- no field there>", b.pos);
    else
        ibmtrace(s, "<MF %u $%2.2x>", b.pos, ibmfahost(uint8_t(b.acc & 0x1F)));
    if (isfa(b.chars[b.pos])) {
        uint8_t was = b.chars[b.pos];
        b.chars[b.pos] = uint8_t(b.acc & 0x1F);
        b.attrs[b.pos] = b.acc;
        if ((was ^ b.chars[b.pos]) & b.fadisplaymask)
            markfield(b, b.pos);
        markfield(b, b.pos);
        advance(b);
    }
    b.state = kCsData;
}

// A character of the host's text as it is written: to an awaited string,
// to a macro being recorded (while the session records host text, or before
// the first key since entering 3270 mode), to the text capture and the trace.
void ibmhosttext(SessionRecord* s, uint8_t c)
{
    if (!s || s != emdp)
        return;
    vthostshown(c, s->macros.recordhosttext || s->telnet.entered3270);
    if (s->term.captureon)
        vtcapturechar(c);
    if (ibmtracing(s))
        ibmtrace(s, "%c", c);
}

void databyte(SessionRecord* s, IbmScreenBuffer& b, uint8_t c)
{
    if (!isorder(c)) {
        const uint32_t at = b.pos;
        writecell(b, c, b.genext);
        b.genext = 0;
        b.lastdata = 1;
        ibmhosttext(s, b.chars[at]);
        return;
    }
    endattrrun(b);
    const bool afterdata = b.lastdata;
    b.lastdata = 0;
    switch (c) {
    case kOrderSba:
        b.state = kCsSba1;
        break;
    case kOrderSf:
        b.state = kCsSf;
        break;
    case kOrderSfe:
        b.state = kCsSfeCount;
        break;
    case kOrderMf:
        b.state = kCsMfCount;
        break;
    case kOrderSa:
        b.pairhalf = 0;
        b.state = kCsSa;
        break;
    case kOrderIc:
        b.cursor = b.pos;
        ibmtrace(s, "<IC %u>", b.pos);
        break;
    case kOrderPt:
        programtab(b, afterdata);
        ibmtrace(s, "<PT>");
        if (s && s == emdp && s->term.captureon)
            vtcapturechar('\t');
        break;
    case kOrderRa:
        b.state = kCsRa1;
        break;
    case kOrderEua:
        b.state = kCsEua1;
        break;
    case kOrderGe:
        b.genext = 1;
        ibmtrace(s, "<GE>");
        break;
    }
}

// The error reply of a DFT request: Open is answered negatively, Get and
// Data with an abort, Close with its acknowledgement, so the host's transfer
// ends at once instead of waiting.  False for a request that takes no reply.
bool dftanswer(SessionRecord* s, IbmScreenBuffer& b)
{
    if (b.dft.size() < 2)
        return false;
    const uint8_t type = b.dft[0], request = b.dft[1];
    const uint16_t code = uint16_t(type << 8 | request);
    if (code != 0x0012 && code != 0x4112 && code != 0x4611 && code != 0x4704)
        return false;
    const bool close = code == 0x4112;
    const uint8_t head[] = {kAidQueryReply, 0x00, uint8_t(close ? 0x05 : 0x09), kSfDft, type};
    for (uint8_t c : head)
        ibmput(b, c);
    if (close) {
        ibmput(b, 0x09);
    } else {
        for (uint8_t c : {uint8_t(0x08), uint8_t(0x69), uint8_t(0x04), uint8_t(0x01), uint8_t(0x00)})
            ibmput(b, c);
    }
    ibmrecordend(s, b);
    return true;
}

// A host file transfer with none set up in this session.
void dftrefuse(SessionRecord* s, IbmScreenBuffer& b)
{
    if (dftanswer(s, b) && b.dft[0] == 0x00)
        ibmnotice(s, "3270: the host's file transfer was refused: none was started in this session");
}

// A DFT field longer than any transfer record: it never reaches the transfer
// (what it carries is cut), and its request gets the error reply.
void dfttoolong(SessionRecord* s, IbmScreenBuffer& b)
{
    dftanswer(s, b);
    ibmnotice(s, "3270: the host sent a file-transfer record longer than 64 KB; it was refused");
}

// The end of a structured field's trace: the reply mode Set Reply Mode
// left, or the close of a field whose bytes were traced one by one.
void traceend(const SessionRecord* s, const IbmScreenBuffer& b)
{
    switch (b.sfid) {
    case kSfReadPartition:
    case kSfEraseReset:
    case kSfLoadPs:
    case kSfOutbound3270:
    case kSfScsData:
        break;
    case kSfSetReplyMode:
        ibmtrace(s, "$%2.2x>", b.replymode);
        break;
    default:
        ibmtrace(s, ">");
        break;
    }
}

void sfend(SessionRecord* s, IbmScreenBuffer& b)
{
    traceend(s, b);
    b.sfin = 0;
    if (b.sfid == kSfReadPartition && (b.state == kCsRpList || b.state == kCsQlReqType)) {
        bool all = b.state == kCsQlReqType || (b.qlreqtype & 0x80);
        ibmqueryreply(s, b, b.qlist.data(), b.qlist.size(), all);
    } else if (b.sfid == kSfDft && b.state == kCsSfDft) {
        if (b.dfttoolong)
            dfttoolong(s, b);
        else if (ibm_dfthook)
            ibm_dfthook(s, b.dft.data(), b.dft.size());
        else
            dftrefuse(s, b);
        b.dft.clear();
        b.dfttoolong = 0;
    }
    b.qlist.clear();
    b.state = kCsSfLen1;
}

void sfbyte(SessionRecord* s, IbmScreenBuffer& b, uint8_t c);

// The host's FT3270 partner announces a transfer as a write whose data
// begins SBA, SBA, ESC ESC and a mode character.  The cells the announcement
// wrote are put back; the rest of the record is the transfer's, or, with no
// transfer to take it, the start is refused with a message.
void ftstart(SessionRecord* s, IbmScreenBuffer& b)
{
    const uint8_t* p = b.ftprobe;
    if (p[0] != kOrderSba || p[3] != kOrderSba || p[6] != 0x1B || p[7] != 0x1B)
        return;
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t at = ibmwrap(b, uint64_t(b.ftsavepos) + i);
        b.chars[at] = b.ftsavechars[i];
        b.attrs[at] = b.ftsaveattrs[i];
    }
    ibmmark(b, b.ftsavepos, 3);
    b.state = kCsDiscard;
    // The engine, when there is one, knows why it declines; the rest is known here.
    const char* refused = nullptr;
    if (!s || !s->settings.ZAutoReceive)
        refused = "3270: the host's FT3270 transfer was refused: automatic receive is off";
    else if (ibm_ft3270hook)
        refused = ibm_ft3270hook(s, p[8]);
    else if (!ft3270allowed(s))
        refused = kFt3270OffText;
    else
        refused = "3270: the host's FT3270 transfer was refused: this session has no FT3270 engine";
    if (refused)
        ibmnotice(s, refused);
}

void step(SessionRecord* s, IbmScreenBuffer& b, uint8_t c)
{
    bool probed = false;
    if (b.writecmd && b.state >= kCsData && b.state <= kCsRaGe && b.state != kCsSfSkip && b.state != kCsSfDft) {
        // A write of its WCC and one SBA alone sets where reads begin.
        if (++b.writebytes == 4)
            b.readorigin = 0;
        if (b.writebytes <= sizeof b.ftprobe) {
            b.ftprobe[b.writebytes - 1] = c;
            probed = b.writebytes == sizeof b.ftprobe;
            if (b.writebytes == 7 && b.state == kCsData) {
                b.ftsavepos = b.pos;
                for (uint32_t i = 0; i < 3; i++) {
                    const uint32_t at = ibmwrap(b, uint64_t(b.pos) + i);
                    b.ftsavechars[i] = b.chars[at];
                    b.ftsaveattrs[i] = b.attrs[at];
                }
            }
        }
    }
    switch (b.state) {
    case kCsIdle:
    case kCsCommand:
        b.entered = 1;
        command(s, b, c);
        break;
    case kCsWcc:
        wcc(b, c);
        ibmtrace(s, " %u $%2.2x>", b.cursor, c);
        break;
    case kCsData:
        databyte(s, b, c);
        break;
    case kCsSba1:
    case kCsRa1:
    case kCsEua1:
        b.addr1 = c;
        b.state = uint16_t(b.state + 1);
        break;
    case kCsSba2:
        b.pos = decodeaddr(b, b.addr1, c);
        if (b.writebytes == 3)
            b.readorigin = b.pos;
        ibmtrace(s, "<SBA %u>", b.pos);
        b.state = kCsData;
        break;
    case kCsRa2:
        b.operand = uint16_t(decodeaddr(b, b.addr1, c));
        b.state = kCsRaChar;
        break;
    case kCsRaChar:
        if (c == kOrderGe) {
            b.state = kCsRaGe;
            break;
        }
        ibmtrace(s, "<RA %c %u %u>", ibmshown(b, c), b.pos, uint32_t(b.operand));
        repeat(b, c, (b.sa & kCaGe) != 0);
        b.state = kCsData;
        break;
    case kCsRaGe:
        repeat(b, c, true);
        b.state = kCsData;
        break;
    case kCsEua2:
        b.operand = uint16_t(decodeaddr(b, b.addr1, c));
        ibmtrace(s, "<EUA %u %u>", b.pos, uint32_t(b.operand));
        eraseunprotectedto(b);
        b.state = kCsData;
        break;
    case kCsSf: {
        uint8_t fa = ibmfaform(c);
        ibmtrace(s, "<SF %u $%2.2x>", b.pos, c);
        putfa(b, fa, fa, false);
        b.state = kCsData;
        break;
    }
    case kCsSfeCount:
    case kCsMfCount:
        b.acc = b.state == kCsSfeCount ? 0 : b.attrs[b.pos];
        b.pairsleft = c;
        b.pairhalf = 0;
        if (c == 0) {
            if (b.state == kCsSfeCount)
                finishsfe(s, b);
            else
                finishmf(s, b);
        } else {
            b.state = b.state == kCsSfeCount ? kCsSfePairs : kCsMfPairs;
        }
        break;
    case kCsSfePairs:
    case kCsMfPairs:
        pairbyte(b, c, true);
        if (!b.pairhalf && --b.pairsleft == 0) {
            if (b.state == kCsSfePairs)
                finishsfe(s, b);
            else
                finishmf(s, b);
        }
        break;
    case kCsSa:
        b.acc = b.sa;
        pairbyte(b, c, true);
        if (!b.pairhalf) {
            ibmtrace(s, "<SA $%2.2x/$%2.2x>", b.pairtype, c);
            b.sa = b.acc;
            b.state = kCsData;
        }
        break;
    case kCsDiscard:
        break;
    default:
        sfbyte(s, b, c);
        break;
    }
    if (probed)
        ftstart(s, b);
}

// A structured field's identifier: the state that reads the rest of it.
void sfidbyte(SessionRecord* s, IbmScreenBuffer& b, uint8_t c)
{
    b.sfid = c;
    b.qlist.clear();
    ibmtrace(s, "$%2.2x>", c);
    switch (c) {
    case kSfReadPartition:
        b.state = kCsRpPid;
        break;
    case kSfEraseReset:
        b.state = kCsEraseReset;
        break;
    case kSfSetReplyMode:
        b.state = kCsSrmPid;
        break;
    case kSfOutbound3270:
        b.state = kCsOutPid;
        break;
    case kSfDft:
        ibmtrace(s, "\r\r<DDM ");
        b.dft.clear();
        b.dfttoolong = 0;
        b.state = kCsSfDft;
        break;
    case kSfLoadPs:
        ibmtrace(s, "<SFLPSYM -- Unsupported>");
        b.state = kCsSfSkip;
        break;
    case kSfScsData:
        ibmtrace(s, "<SFPRINT -- Unsupported>");
        b.state = kCsSfSkip;
        break;
    default:
        ibmtrace(s, "\r\r<Unsupported SF $%2.2x ", c);
        b.state = kCsSfSkip;
        break;
    }
}

// Read Partition's type: a query, a query list, or a read of the partition.
void sfreadtype(SessionRecord* s, IbmScreenBuffer& b, uint8_t c)
{
    ibmtrace(s, "<SFQUERY $%2.2x", c);
    switch (c) {
    case 0x02: // Query
        ibmtrace(s, ">");
        b.qlreqtype = 0x80;
        b.state = kCsRpList;
        break;
    case 0x03: // Query List
        ibmtrace(s, ">");
        b.state = kCsQlReqType;
        break;
    default: // a read in the partition (RB, RM, RMA), or a type not known
        if (!readcommand(s, b, c))
            ibmtrace(s, " unknown parameter -- Unsupported>");
        b.state = kCsSfSkip;
        break;
    }
}

// Erase/Reset: the buffer cleared, at the default or the alternate size its flag asks for.
void sferasereset(SessionRecord* s, IbmScreenBuffer& b, uint8_t c)
{
    ibmtrace(s, "<SFERESET $%2.2x>", c);
    // The reset leaves the write structured field going: the fields after this one are carried out.
    const uint8_t sfin = b.sfin;
    const uint32_t sfleft = b.sfleft;
    ibmresetstate(b);
    b.sfin = sfin;
    b.sfleft = sfleft;
    ibmerase(b);
    b.state = kCsSfSkip;
    const bool bigmodel = !(b.modelrows == kIbmMinRows && b.modelcols == kIbmMinCols);
    const bool wantdefault = !(c & 0x80);
    if (bigmodel && !b.nofallback && wantdefault != bool(b.defaultsize)) {
        ibmsetsize(b, wantdefault);
        ibmresized(s);
    }
}

// Outbound 3270DS's command: a write carried on inside the field, or Erase All Unprotected.
void sfoutcommand(SessionRecord* s, IbmScreenBuffer& b, uint8_t c)
{
    if (c == 0xF1 || c == 0xF5 || c == 0x7E) {
        tracewrite(s, c);
        beginwrite(s, b, c);
        return;
    }
    if (c == 0x6F) {
        ibmtrace(s, "<EAU>");
        if (ibmformatted(b)) {
            ibmeau(b, true);
            b.flags |= kIbmRestore;
        }
    } else {
        ibmtrace(s, "<Unsupported Command $%2.2x>", c);
    }
    b.state = kCsSfSkip;
}

// Structured fields: framing and the fields the terminal acts on.
void sfbyte(SessionRecord* s, IbmScreenBuffer& b, uint8_t c)
{
    switch (b.state) {
    case kCsSfLen1:
        b.sflen1 = c;
        b.state = kCsSfLen2;
        return;
    case kCsSfLen2: {
        uint32_t len = uint32_t(b.sflen1) << 8 | c;
        if (len == 1 || len == 2) {
            ibmnotice(s, "3270: the host sent a structured field too short to hold its identifier");
            ibmtrace(s, "\r\r<WSF %u -- too short>", len);
            b.state = kCsDiscard;
            return;
        }
        b.sfleft = len == 0 ? kSfToEnd : len - 2;
        ibmtrace(s, "\r\r<WSF %u ", b.sfleft);
        b.sfin = 1;
        b.writecmd = 0;
        b.state = kCsSfId;
        return;
    }
    case kCsSfId:
        sfidbyte(s, b, c);
        return;
    case kCsRpPid:
        b.state = kCsRpType;
        return;
    case kCsRpType:
        sfreadtype(s, b, c);
        return;
    case kCsQlReqType:
        ibmtrace(s, " $%2.2x", c);
        b.qlreqtype = c;
        b.state = kCsRpList;
        return;
    case kCsRpList:
        ibmtrace(s, " $%2.2x", c);
        if (b.qlist.size() < 256)
            b.qlist.push_back(c);
        return;
    case kCsEraseReset:
        sferasereset(s, b, c);
        return;
    case kCsSrmPid:
        ibmtrace(s, "<SFSETREPLY ");
        b.state = kCsSrmModes;
        return;
    case kCsSrmModes:
        if (c <= 2)
            b.replymode = c;
        else if (b.replymode & kReplyCharacter) {
            if (c == 0x41)
                b.replymode |= 0x00E0;
            if (c == 0x42)
                b.replymode |= 0x0700;
            if (c == 0x43)
                b.replymode |= 0x8000;
            if (c == 0x45)
                b.replymode |= 0x3800;
        }
        return;
    case kCsOutPid:
        b.state = kCsOutCmd;
        return;
    case kCsOutCmd:
        sfoutcommand(s, b, c);
        return;
    case kCsSfDft:
        ibmtrace(s, " $%2.2x", c);
        // Past the limit only the request (the first two bytes) is kept for the answer.
        if (b.dft.size() < kIbmDftMax)
            b.dft.push_back(c);
        else
            b.dfttoolong = 1;
        return;
    default: // kCsSfSkip
        ibmtrace(s, " $%2.2x", c);
        return;
    }
}

} // namespace

void ibmfeed(SessionRecord* s, IbmScreenBuffer& b, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        uint8_t c = p[i];
        if (b.sfin) {
            step(s, b, c);
            if (b.sfin && b.sfleft != kSfToEnd && --b.sfleft == 0) {
                endattrrun(b);
                b.writecmd = 0;
                sfend(s, b);
            }
        } else {
            step(s, b, c);
        }
    }
    endattrrun(b);
}

void ibmendrecord(SessionRecord* s, IbmScreenBuffer& b)
{
    endattrrun(b);
    if (b.sfin)
        sfend(s, b);
    ibmtrace(s, "<END>");
    b.state = kCsIdle;
    b.sfin = 0;
    b.sfleft = 0;
    b.writecmd = 0;
    b.genext = 0;
    b.lastdata = 0;
    b.pairhalf = 0;
    b.entered = 0;
    if (b.flags & kIbmAlarm) {
        b.flags &= ~kIbmAlarm;
        ibmalarm(s);
    }
    if ((b.flags & kIbmRestore) && b.sendq.empty()) {
        b.flags &= ~kIbmRestore;
        ibmunlock(s);
        b.aid = kAidNone;
    }
    b.flags |= kIbmChanged;
    if (b.cursor >= b.cells)
        b.cursor = 0;
    b.currentfa = isfa(b.chars[b.cursor]) ? int32_t(b.cursor) : ibmfabefore(b, b.cursor);
}

void ibmeau(IbmScreenBuffer& b, bool all)
{
    int32_t first = ibmunpfield(b, b.cursor, 2);
    if (first < 0) {
        b.cursor = 0;
        b.currentfa = ibmfabefore(b, 0);
        return;
    }
    const uint32_t start = uint32_t(first);
    uint32_t p = start;
    do {
        uint32_t fa = ibmwrap(b, uint64_t(p) + b.cells - 1);
        b.chars[fa] &= uint8_t(~kFaMdt);
        b.attrs[fa] &= uint16_t(~kFaMdt);
        if (p == start)
            b.currentfa = int32_t(fa);
        uint32_t q = p, n = 0;
        while (!isfa(b.chars[q]) && n < b.cells) {
            b.chars[q] = b.nullcell;
            b.attrs[q] = 0;
            q = ibmwrap(b, q + 1);
            n++;
        }
        ibmmark(b, p, n);
        if (!all)
            return;
        p = ibmnextunp(b, q, 0);
    } while (p != start);
}
