// Session records, the session list and the context switch.
//
// Every session is one SessionRecord.  Per-session code works on the context
// globals below; getcontext saves them into the outgoing record and loads them
// from the incoming one.
#pragma once
#include "core/actiontypes.h"
#include "core/sessionsettings.h"
#include "core/telnetstate.h"
#include "core/textwinstate.h"
#include "core/timer.h"
#include "core/transferstate.h"
#include "core/transport.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/windows.h"
#include "core/termstate.h"

#include <cstdint>

struct SshSessionRecord;
struct IbmScreenBuffer;

enum ConnectionKind : uint16_t {
    kConnNone = 0, // taken as telnet
    kConnTelnet = 1,
    kConnSsh = 2,
    kConnSerial = 3,
    kConnEditOnly = 4,
    kConnShell = 5,
};

constexpr int kMaxSessions = 256;
constexpr uint16_t kClosedResFile = 65535;

// The context globals, in the order the context switch saves and loads them:
// X(type, name) once per global.  The record's copy, the globals themselves
// and the switch are all made from this one list.
#define SESSIONCONTEXT(X)        \
    X(uint16_t, xpos)            \
    X(uint16_t, ypos)            \
    X(uint32_t, modflg)          \
    X(uint32_t, clrflg)          \
    X(uint8_t*, translateinput)  \
    X(uint8_t*, translateoutput) \
    X(uint16_t, mode)            \
    X(uint8_t*, charp)           \
    X(uint16_t*, attrp)          \
    X(uint16_t, inserton)        \
    X(uint16_t, attrib)          \
    X(uint16_t, vtattrsize)      \
    X(uint16_t, wrap_around)     \
    X(uint16_t, linelength)      \
    X(uint16_t, lastcol)         \
    X(uint16_t, vtmode)          \
    X(uint8_t, wrapped)          \
    X(int32_t*, argp)            \
    X(uint8_t, charsetGL)        \
    X(uint8_t, charsetGR)        \
    X(uint16_t, cmdstate)        \
    X(uint8_t*, scr_map)         \
    X(uint8_t*, smap_end)        \
    X(uint16_t*, current_attr)   \
    X(uint8_t*, cursor_ptr)      \
    X(uint8_t*, firstp)          \
    X(uint8_t, ibmnull)

// A record's saved copy of the context globals.
struct SessionContext {
#define SESSIONCONTEXT_FIELD(type, name) type name;
    SESSIONCONTEXT(SESSIONCONTEXT_FIELD)
#undef SESSIONCONTEXT_FIELD
};

// What the menus keep of a session besides its settings.
struct MenuSessionState {
    uint8_t textmacros = 0;       // the text window runs its lines as macros
    uint8_t connectmacroheld = 0; // its connect macro waits for the user's yes
    uint8_t stopretry = 0;        // printing stopped after a failure, until Print or End Print Job
    uint8_t recordnopause = 0;    // a recording without pauses
    uint8_t sizechosen = 0;       // the screen size was picked, not fitted to the window
};

struct SessionRecord {
    // Identity and windows.
    WindowPtr termwindow;
    WindowPtr iconwindow;
    WindowPtr textwindow;
    uint16_t kind;
    Handle connectmacro; // 'CONN' 0
    Handle closemacro;   // 'CONN' 1
    Handle hostspec;     // zero-terminated
    Handle name;         // length-prefixed
    uint8_t namecopy[256];
    Handle dblclickmacro; // 'CLIK' 0
    Handle clickmacro;    // 'CLIK' 1
    uint16_t docresfile[2];
    int16_t docvref;
    int32_t docdirid;
    int16_t transfervol; // where file choosers for this session start
    int32_t transferdir;

    // Settings and the state that goes with them.
    SessionSettings settings;
    TelnetState telnet;
    void* authparams; // AuthModuleParams

    // Core flags.
    uint16_t collapsed;
    uint8_t editonlyopen;
    uint16_t closerequested;
    uint16_t unsaved;      // a new session never saved to a document
    uint16_t confchanged;  // its settings changed since they were read or saved
    uint16_t tempdocument; // its document is a temporary one, deleted at close
    uint16_t reconnectpending;
    uint16_t textwindowmode;
    uint16_t hidetextwindow;
    uint32_t connected;
    uint8_t sessionstarted;
    uint16_t ibm3270mode;
    uint16_t outputhold;
    uint16_t ibm_keymode;
    uint16_t ibmmodelindex;
    uint16_t ibmmodelflag; // store the 3270 model with the settings
    uint16_t scrollbackview;
    uint16_t fontwidth;
    uint8_t cursorredraw;
    uint32_t macropasswordsent;
    uint16_t sslactive, usessl, starttlspending;
    uint16_t busy;
    uint16_t releasedeferred; // closed while a pass of the pump or a receive ran: released after it
    uint8_t printserial;      // send this session's print spool to the serial printer
    uint8_t fromurl;          // opened from a URL: closes without the close and save questions
    uint16_t editfailed;      // the last Edit-menu command failed
    uint32_t serialnumber;    // this session's own number, never reused in a run

    // Timers owned by the record.
    TimerRecord* pausetimer;
    TimerRecord* matchtimer;
    TimerRecord* keepalivetimer;
    TimerRecord* starttlstimer;

    // Macros and keys.
    Handle keymacros;
    ActionQueue queue;
    Handle tempmacro;       // Actions moved here to run after the connect macro
    uint16_t macrosrunning; // the macro indicator is on
    MacroState macros;
    KeyOutputHandlers keyout;
    SessionRecord* sourcelink;
    SessionRecord* target;

    // Screen.
    TerminalState term;
    SessionContext ctx;
    Handle printobjects[3];

    // Connection.
    SessionTransport transport;
    const SessionNotify* notify = &conn_notify;
    TransportState net;
    SshSessionRecord* ssh;
    IbmScreenBuffer* ibm;

    // File transfer.
    uint16_t transferrequest; // TransferRequest, 0 none
    TransferBuffer transferbuffer;
    DataSink datasink;

    // Menus.
    MenuSessionState menustate;

    // Text window, capture and printing.
    TextWindowState tw;
};

// The session list.
extern SessionRecord* conns[kMaxSessions];
extern int16_t conncount;
extern SessionRecord* emdp;
extern SessionRecord* keydp;
extern WindowPtr keywindow;
extern uint16_t connavailable;
extern WindowPtr emwindow;
extern SshSessionRecord* sshdp;
extern uint16_t fontwidth;

// The context globals themselves.
#define SESSIONCONTEXT_EXTERN(type, name) extern type name;
SESSIONCONTEXT(SESSIONCONTEXT_EXTERN)
#undef SESSIONCONTEXT_EXTERN
// The painter's table of the character codes it draws as blank cells; the
// context switch marks the current 3270 session's null code (ibmnull) in it.
extern uint8_t skiparr[256];

// Making, opening and releasing sessions reach every layer (windows, menus,
// the terminal, the transports), so their bodies are the application's:
// these slots are core's own, and app/tables.cpp fills them with
// app/sessions.cpp's functions before main.
extern int32_t (*makeconn)();
extern int32_t (*newconn)(const char* name, const char* host, uint16_t kind);
extern int32_t (*releaseconn)(SessionRecord* s, int quitiflast);
// Releasing a session waits while a pass of the pump, of the connections or
// of a transfer runs (an Action or a receive may close its own session):
// releaseheld marks the session and answers 1 then; the last unholdreleases
// releases it.
void holdreleases();
void unholdreleases();
int32_t releaseheld(SessionRecord* s, int quitiflast);
// What the context switch tells the layers above (app/tables.cpp fills it):
// the incoming session's context (null: none) is loaded.
struct SessionSwitch {
    void (*entered)(SessionRecord* s);
};
extern SessionSwitch core_switch;
// Declared inside a namespace: GCC takes a function named getcontext at file
// scope for the C library's, which returns twice, and then keeps every
// caller's locals out of registers around the call (and warns of clobbers).
namespace sessioncontext {
void getcontext(SessionRecord* s);
}
using sessioncontext::getcontext;
void setcontext(SessionRecord* s);
void savecontext(SessionRecord* s);
int32_t invalidconn(const SessionRecord* p);
// Marks a session's text as changed (flag 1) or saved: its edited flag and
// its text window's modified mark.
void seteditchanged(SessionRecord* s, int16_t flag);

// Makes `s` current for the life of the scope (the whole context switch, also
// for a record that is not listed) and, at its end, the previous session and
// graphics port current again.  Code that works on the current session, run
// for another one, goes inside such a scope.
class SessionScope {
public:
    explicit SessionScope(SessionRecord* s);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

private:
    SessionRecord* was;
    GrafPtr port = nullptr;
};
int32_t setappfilename();
