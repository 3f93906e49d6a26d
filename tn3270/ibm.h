// What the files of tn3270/ share.  Every operation takes the session's
// IbmScreenBuffer (terminal/ibmscreen.h) explicitly, so the interpreter, the
// reads and the keys can be driven without a window.
#pragma once
#include "tn3270/tn3270.h"
#include "terminal/ibmscreen.h"
#include "config/codepage.h"
#include "config/sessionconfig.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Interpreter states.
enum IbmState : uint16_t {
    kCsIdle = 0,
    kCsCommand = 1,
    kCsWcc = 2,
    kCsData = 3,
    kCsSfSkip = 4,
    kCsSfDft = 5,
    kCsSba1 = 6,
    kCsSba2 = 7,
    kCsRa1 = 8,
    kCsRa2 = 9,
    kCsRaChar = 10,
    kCsEua1 = 11,
    kCsEua2 = 12,
    kCsSf = 13,
    kCsSfLen1 = 14,
    kCsSfLen2 = 15,
    kCsSfId = 16,
    kCsOutPid = 17,
    kCsOutCmd = 18,
    kCsOutSkip1 = 19,
    kCsOutSkip2 = 20,
    kCsRpPid = 21,
    kCsRpType = 22,
    kCsRpList = 23,
    kCsSfeCount = 24,
    kCsSfePairs = 25,
    kCsMfCount = 26,
    kCsMfPairs = 27,
    kCsSa = 28,
    kCsEraseReset = 29,
    kCsSrmPid = 30,
    kCsSrmModes = 31,
    kCsRaGe = 32,
    kCsDiscard = 33, // the rest of the record is ignored
    kCsRpSkip = 34,
    kCsQlReqType = 35,
};
// A fresh IbmScreenBuffer starts between records.
static_assert(kCsIdle == 0);

// The hook a host file transfer installs for DFT (kSfDft) structured fields:
// called with a whole field's body (the bytes after its identifier byte).
using IbmDftProc = void (*)(SessionRecord* s, const uint8_t* body, size_t length);
extern IbmDftProc ibm_dfthook;
// The hook an FT3270 engine installs: called when the host announces a
// transfer (with its mode character); null when the transfer starts and
// takes the rest of the record, else the status-line text saying why it was
// refused.  With no hook the start is refused too.
using IbmFt3270Proc = const char* (*)(SessionRecord* s, uint8_t modechar);
extern IbmFt3270Proc ibm_ft3270hook;
// The most a DFT field may carry; a longer one gets its request's error reply
// and a message, and never reaches the hook.
constexpr size_t kIbmDftMax = 65536;

// Buffer (buffer.cpp).
IbmScreenBuffer* ibmcurrent();
int32_t ibmbufmake(IbmScreenBuffer& b, uint16_t modelrows, uint16_t modelcols, bool extended);
void ibmsetsize(IbmScreenBuffer& b, bool defaultsize);
void ibmerase(IbmScreenBuffer& b);
// Parser, reply mode, AID and typing attribute back to where a new screen starts.
void ibmresetstate(IbmScreenBuffer& b);
inline bool isfa(uint8_t c)
{
    return c < 0x20;
}
inline uint32_t ibmwrap(const IbmScreenBuffer& b, uint64_t p)
{
    return uint32_t(p % b.cells);
}
int32_t ibmfabefore(const IbmScreenBuffer& b, uint32_t p); // governing FA (at or before p, wrapping); -1
int32_t ibmfaafter(const IbmScreenBuffer& b, uint32_t p);  // next FA after p (wrapping); -1
bool ibmformatted(const IbmScreenBuffer& b);
// First data cell of an unprotected field: direction 0 next, 1 back-tab, 2 this field.
// First data cell of an unprotected field (a field counts when its first cell
// is data): direction 0 the next one, 1 back-tab (the field holding the cell
// before p, or the nearest before it), 2 the same for p itself; -1 when none.
int32_t ibmunpfield(const IbmScreenBuffer& b, uint32_t p, int direction);
// ibmnextunp: 0 next (tab), 1 back-tab, 2 the field holding the position; p when there is none.
uint32_t ibmnextunp(const IbmScreenBuffer& b, uint32_t p, int direction);
// The word a cell is painted with: its field's word (ibmfieldword), then the cell's own.
uint16_t ibmfieldword(const IbmScreenBuffer& b, int32_t fa, uint16_t basecolour);
uint16_t ibmcellword(const IbmScreenBuffer& b, uint32_t p, uint16_t fieldword);
uint16_t ibmcellattr(const IbmScreenBuffer& b, uint32_t p, uint16_t basecolour);
void ibmmark(IbmScreenBuffer& b, uint32_t p, uint32_t count);
void ibmmarkall(IbmScreenBuffer& b);
uint8_t ibmfaform(uint8_t hostbyte);
uint16_t ibmapplypair(uint16_t word, uint8_t type, uint8_t value);
uint8_t ibmcolourcode(uint8_t hostvalue);
uint8_t ibmhostcolour(uint16_t code);
uint8_t ibmshown(const IbmScreenBuffer& b, uint8_t hostbyte);
// A host byte of the graphic-escape (APL) set as a cell shows it.
uint8_t ibmgeshown(const IbmScreenBuffer& b, uint8_t hostbyte);
// The text a person sees in a cell: FAs, nulls and non-display fields blank.
void ibmexport(const IbmScreenBuffer& b, uint8_t* out, uint32_t from, uint32_t count);

// Interpreter (datastream.cpp).
void ibmfeed(SessionRecord* s, IbmScreenBuffer& b, const uint8_t* data, size_t n);
void ibmendrecord(SessionRecord* s, IbmScreenBuffer& b);
void ibmeau(IbmScreenBuffer& b, bool all);

// What the session around the buffer does (session.cpp): a message on the
// status line, the alarm, the keyboard unlocked, the window at a new size.
void ibmnotice(SessionRecord* s, const char* text);
// The data-stream trace: on while the session traces 3270 (the trace action)
// or logs into its capture; each piece goes to the capture as it comes.
bool ibmtracing(const SessionRecord* s);
void ibmtrace(const SessionRecord* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ibmalarm(SessionRecord* s);
void ibmunlock(SessionRecord* s);
void ibmresized(SessionRecord* s);
// The screen as the window shows it (paint.cpp): the visible text and its
// attributes into the session's character screen, changed rows marked.
void ibmshow(SessionRecord* s);

// Inbound records (inbound.cpp).
void ibmput(IbmScreenBuffer& b, uint8_t byte);
void ibmputaddr(IbmScreenBuffer& b, uint32_t address);
uint8_t ibmgraphic(uint8_t sixbits);
// The byte a field attribute goes to the host as (the FA's graphic code).
uint8_t ibmfahost(uint8_t fa);
void ibmrecordend(SessionRecord* s, IbmScreenBuffer& b);
void ibmreadmod(SessionRecord* s, IbmScreenBuffer& b, bool all);
void ibmreadbuf(SessionRecord* s, IbmScreenBuffer& b);
void ibmqueryreply(SessionRecord* s, IbmScreenBuffer& b, const uint8_t* codes, size_t n, bool all);
// Hands queued inbound bytes to the transport; true when none are left.
bool ibmsendpending(SessionRecord* s, IbmScreenBuffer& b);
