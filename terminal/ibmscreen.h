// The 3270 screen of a session in 3270 mode (SessionRecord::ibm): the record
// the 3270 emulation (tn3270/) writes and the terminal reads to paint its
// cells, place its cursor and show its typing and operator area; the
// buffer's operations on its cells and fields, its making, reset and
// redraw.
#pragma once
#include "config/codepage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SessionRecord;
struct TimerRecord;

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

// Field attributes in a character cell (below 0x20).
constexpr uint8_t kFaMdt = 0x01, kFaProtected = 0x02, kFaDisplay = 0x0C, kFaNumeric = 0x10;
constexpr uint8_t kFaIntense = 0x08, kFaHidden = 0x0C;
constexpr uint8_t kNullCell = 0xFF;   // the null cell when the tables would give a control
constexpr uint8_t kSubstitute = 0xD0; // what a control code shows as

// CellAttr bits.
constexpr uint16_t kCaFa = 0x001F, kCaBlink = 0x0020, kCaReverse = 0x0040, kCaUnderscore = 0x0080;
constexpr uint16_t kCaHighlight = 0x00E0, kCaFore = 0x0700, kCaBack = 0x3800, kCaColour = 0x3F00;
constexpr uint16_t kCaGe = 0x8000;
constexpr uint8_t kInhibitNone = 0, kInhibitProtected = 1, kInhibitNumeric = 2, kInhibitFull = 3;

// Reply modes and the attribute types character mode asks for.
constexpr uint16_t kReplyField = 0, kReplyExtended = 1, kReplyCharacter = 2;

// AIDs.
constexpr uint8_t kAidNone = 0x60, kAidEnter = 0x7D, kAidClear = 0x6D, kAidPa1 = 0x6C, kAidPa2 = 0x6E;
constexpr uint8_t kAidPa3 = 0x6B, kAidSelect = 0x7E, kAidSysReq = 0xF0, kAidQueryReply = 0x88;

// Structured-field identifiers both ways: the host's file-transfer field and the answer to a query.
constexpr uint8_t kSfDft = 0xD0, kSfQueryReply = 0x81;

// Flags of the 3270 state (IbmScreenBuffer::flags).
constexpr uint32_t kIbmChanged = 0x01, kIbmAlarm = 0x02, kIbmRestore = 0x04, kIbmInsert = 0x20;
constexpr uint32_t kIbmClear = 0x800;

// A session's whole 3270 state: the cells and their attributes, the cursor,
// the interpreter's place in a record, the keyboard's and the send queue's.
struct IbmScreenBuffer {
    // Size.
    uint16_t modelrows = 24, modelcols = 80; // the alternate (model) size
    uint16_t rows = 24, cols = 80;
    uint32_t cells = 1920;
    uint8_t defaultsize = 0;     // 24 x 80 in use instead of the model size
    uint8_t extended = 0;        // extended attributes kept and reported
    std::vector<uint8_t> chars;  // modelrows x modelcols cells, the first `cells` in use
    std::vector<uint16_t> attrs; // one CellAttr a cell

    // Where things are.
    uint32_t cursor = 0;
    int32_t currentfa = -1; // the FA of the field holding the cursor, -1 unformatted
    uint32_t readorigin = 0;
    uint8_t nullcell = kNullCell;
    const uint8_t* out = ebctoasc; // host to local
    const uint8_t* in = asctoebc;  // local to host

    // Session-wide 3270 state.
    uint8_t aid = kAidNone;
    uint16_t replymode = 0;
    uint32_t flags = 0;
    uint8_t fadisplaymask = 0x0C; // FA bits whose change repaints the field
    uint16_t typingattr = 0;
    uint8_t getyping = 0; // typed characters are graphic-escape (APL) characters
    uint8_t nofallback = 0;
    uint8_t nullsareblanks = 1; // embedded nulls of a modified field are read as blanks
    uint8_t userback = 0;       // host colours with the user's background: no background colour reply

    // Interpreter state, kept across chunks.
    uint16_t state = 0; // kCsIdle, between records
    uint32_t pos = 0;
    uint8_t lastdata = 0;
    uint16_t operand = 0;
    uint8_t addr1 = 0;
    uint8_t pairtype = 0, pairsleft = 0, pairhalf = 0;
    uint16_t acc = 0;
    uint8_t genext = 0, gera = 0;
    uint16_t sa = 0;         // the attribute set by SA, for this write
    uint8_t writecmd = 0;    // the write command being carried out
    uint32_t writebytes = 0; // bytes of the write after its WCC
    uint32_t sbaorigin = 0;  // read origin when the write is WCC and one SBA
    int64_t runstart = -1;   // first cell written since rows were last marked
    uint32_t runcount = 0;
    uint8_t entered = 0;     // a byte of the record was seen
    uint8_t ftprobe[9] = {}; // the first bytes of a write's data (an FT3270 start?)
    uint32_t ftsavepos = 0;  // the cells those bytes wrote, to put back
    uint8_t ftsavechars[3] = {};
    uint16_t ftsaveattrs[3] = {};

    // Structured fields.
    uint8_t sfin = 0;
    uint32_t sfleft = 0;
    uint8_t sfid = 0;
    uint8_t sflen1 = 0;
    uint8_t qlreqtype = 0;
    std::vector<uint8_t> qlist;
    std::vector<uint8_t> dft; // the body of a DFT field being collected
    uint8_t dfttoolong = 0;   // it went past kIbmDftMax

    // Outbound bytes not yet taken by the transport (already framed and doubled).
    std::vector<uint8_t> sendq;
    uint32_t recordsqueued = 0; // records in sendq not yet wholly handed on
    TimerRecord* retrytimer = nullptr;

    // A paste into the fields: state 0 typing, 1 pasting, 2 pasting after a
    // 0x02 byte, 3 stopped (the screen is full or a protected cell was met);
    // the column it started in; the attention key that sends a full screen.
    uint8_t pastestate = 0;
    // Why the last typed character was refused (kInhibit...), shown in the
    // status bar until a character goes in, Reset or an attention key.
    uint8_t inhibit = 0;
    uint32_t pastecol = 0;
    uint8_t pastekey = 'E';

    // Rows to repaint.
    std::vector<uint8_t> rowdirty;
    uint8_t alldirty = 0;
};

// What the status bar shows of 3270 typing: the attribute typed characters
// get (0 without a 3270 screen) and whether GE (APL) typing is on.
uint16_t ibmtypingattr(const SessionRecord* s);
bool ibmgetyping(const SessionRecord* s);
// The words of the status bar's operator area: why input is inhibited, ""
// when it is not; *insert set in insert mode.
const char* ibmoiatext(const SessionRecord* s, bool* insert);

// The colour-table entries a 3270 word is drawn with in a colour window (32
// added to both when the cell is drawn inverted, the selection's colours).
struct IbmPaintColours {
    int16_t fore = 0, back = 1;
    bool inverted = false;
};
IbmPaintColours ibmpaintcolours(uint16_t word, bool selected, bool extended, bool hostcolours, bool userback);
// The font and colours the painter draws a 3270 word in; 4 when the cell is
// drawn inverted, else 0.
int32_t setscreenattr_qd(uint16_t attr, int16_t selected);

// The context globals that other code reads (selection, AppleEvents) follow
// session s's 3270 screen.
void ibmmirror(SessionRecord* s, IbmScreenBuffer& b);
// The window's cursor (and the status bar's row and column) follows the
// current session's 3270 cursor.
void setibmcursor();

// The buffer's cells and fields (ibmbuffer.cpp).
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

// The session's 3270 screen as the window shows it (ibmshow.cpp): the
// visible text and its attributes into its character screen, changed rows
// marked.
void ibmshow(SessionRecord* s);
// The tables and settings the buffer reads, taken from session s.
void ibmreadsettings(SessionRecord* s, IbmScreenBuffer& b);
// The current session entered 3270 mode: its 3270 screen is made at its
// model size and the character screen fitted to it (0, or -1 when there was
// no memory for it, said on the status line).
int32_t ibm_make();
// The current session's 3270 screen cleared, its parser between records.
void ibm3270reset();
// The session's screen drawn again after a setting that changes how its cells look.
void ibmrefresh(SessionRecord* s);
