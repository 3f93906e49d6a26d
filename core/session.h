// Session records, the session list and the context switch.
//
// Every session is one SessionRecord.  Per-session code works on the context
// globals below; getcontext saves them into the outgoing record and loads them
// from the incoming one.
#pragma once
#include "actions/actiontypes.h"
#include "config/sessionsettings.h"
#include "core/timer.h"
#include "core/transport.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/windows.h"
#include "telnet/telnetstate.h"
#include "terminal/termstate.h"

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

// The context globals, saved into and loaded from a record by the context switch.
struct SessionContext {
    uint16_t xpos, ypos;
    uint32_t modflg;
    uint32_t clrflg;
    uint8_t* translateinput;
    uint8_t* translateoutput;
    uint16_t mode;
    uint8_t* charp;
    uint16_t* attrp;
    uint16_t inserton;
    uint16_t attrib;
    uint16_t vtattrsize;
    uint16_t wrap_around;
    uint16_t linelength, lastcol;
    uint16_t vtmode;
    uint8_t wrapped;
    int32_t* argp;
    uint8_t charsetGL, charsetGR;
    uint16_t cmdstate;
    uint8_t* scr_map;
    uint8_t* smap_end;
    uint16_t* current_attr;
    uint8_t* cursor_ptr;
    uint8_t* firstp;
    uint8_t ibmnull;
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
    uint16_t unsaved;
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
    uint8_t printserial; // send this session's print spool to the serial printer

    // Timers owned by the record.
    TimerRecord* pausetimer;
    TimerRecord* matchtimer;
    TimerRecord* keepalivetimer;
    TimerRecord* starttlstimer;

    // Macros and keys.
    Handle keymacros;
    ActionQueue queue;
    SessionRecord* sourcelink;
    SessionRecord* target;

    // Screen.
    TerminalState term;
    SessionContext ctx;
    Handle printobjects[3];

    // Connection.
    SessionTransport transport;
    TransportState net;
    SshSessionRecord* ssh;
    IbmScreenBuffer* ibm;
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

// The context globals (see SessionContext).
extern uint16_t xpos, ypos;
extern uint32_t modflg;
extern uint32_t clrflg;
extern uint8_t* translateinput;
extern uint8_t* translateoutput;
extern uint16_t mode;
extern uint8_t* charp;
extern uint16_t* attrp;
extern uint16_t inserton;
extern uint16_t attrib;
extern uint16_t vtattrsize;
extern uint16_t wrap_around;
extern uint16_t linelength, lastcol;
extern uint16_t vtmode;
extern uint8_t wrapped;
extern int32_t* argp;
extern uint8_t charsetGL, charsetGR;
extern uint16_t cmdstate;
extern uint8_t* scr_map;
extern uint8_t* smap_end;
extern uint16_t* current_attr;
extern uint8_t* cursor_ptr;
extern uint8_t* firstp;
extern uint8_t ibmnull;

int32_t makeconn();
int32_t newconn(const char* name, const char* host, uint16_t kind);
int32_t newconntavel(const char* name, const char* host);
int32_t releaseconn(SessionRecord* s, int quitiflast);
void getcontext(SessionRecord* s);
void setcontext(SessionRecord* s);
void savecontext(SessionRecord* s);
int32_t invalidconn(const SessionRecord* p);
int32_t setappfilename();
