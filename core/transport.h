// Connection state of a session: socket, send ring, host addresses, serial
// line, pseudo-terminal and TLS.  Owned by core/ (the connection layer); the
// SessionRecord holds one TransportState as `net`.
#pragma once
#include "core/timer.h"
#include "platform/memory.h"

#include <cstdint>

struct SessionRecord;
struct TlsContext; // platform/tls.h

using PutByteProc = int32_t (*)(uint8_t byte);
using FlushProc = int32_t (*)();
using ReceiveProc = void (*)(SessionRecord* s, uint8_t* data, int32_t count);
using CipherProc = void (*)(SessionRecord* s, uint8_t* data, int32_t count);

// The slots of a session's connection.  The protocol over it (telnet, SSH) or,
// for a serial line or a shell, the connection code installs them at open: the
// transports below hand every byte up through `receive` and know no protocol.
struct SessionTransport {
    PutByteProc putbyte = nullptr;
    FlushProc flush = nullptr;
    ReceiveProc receive = nullptr;
    // Telnet's ENCRYPT on the plain TCP stream, in place; used while s->authparams is set.
    CipherProc encipher = nullptr;
    CipherProc decipher = nullptr;
    // How this kind of connection tells its host that the window's size
    // changed (telnet: NAWS, a shell: the pty's size, SSH: a window-change)
    // and sends a Break (telnet: IAC BRK, a serial line or a shell: the line
    // break); null where the kind has none.  The terminal calls them on the
    // current session.
    void (*resize)() = nullptr;
    void (*sendbreak)() = nullptr;
    // A protocol with its own message for it (SSH) keeps an idle connection alive.
    void (*keepalive)() = nullptr;
};

// How a status text reaches the user.
enum StatusKind : int16_t {
    kStatusNote,     // on the status line
    kStatusSecured,  // the connection is now encrypted: the flag, then the text with a beep
    kStatusCountIn,  // no text: the status bar's receive count changed
    kStatusNewCount, // no text: a new connection, the counts and the clock start from zero
};

// What the transports tell the layers above about a session; the application
// fills the table (conn_notify), a test may put its own in a session.
struct SessionNotify {
    // Bytes came in (0: they wait unread); a folded window flashes.
    void (*received)(SessionRecord* s, int32_t count);
    // Bytes went out: the status bar's send count.
    void (*sent)(SessionRecord* s, int32_t count);
    void (*status)(SessionRecord* s, const char* text, StatusKind kind);
    // The transport is up after a handshake of its own: the SOCKS proxy's
    // grant (the connection is made as if the host had answered) or TLS's
    // (the protocol starts).
    void (*opened)(SessionRecord* s);
    // The connection has ended for `reason` (0, kReasonOrderly or an errno): the session winds up.
    int32_t (*closed)(SessionRecord* s, int32_t reason);
};
extern const SessionNotify conn_notify;

constexpr uint32_t kSendRingSize = 8192;
constexpr uint32_t kReadChunk = 65535;
// A flooding host gets its data taken in slices: one read takes at most
// kSliceChunk bytes, and a session's reads in one pass of the loop stop once
// kSliceMicros have gone, so keys, painting and timers keep their turn.
constexpr uint32_t kSliceChunk = 4096;
constexpr int64_t kSliceMicros = 12000;
constexpr int32_t kReasonOrderly = -1;

// An IPv4 socket address as the connection code keeps it: the 16-byte
// sockaddr_in image (family, port and address in network byte order), the
// numeric address again (0 or all ones: not resolved) and the port in host order.
struct HostAddress {
    uint8_t sockaddr[16] = {0};
    uint32_t numeric = 0; // network byte order
    uint32_t port = 0;
};

// The 8,192-byte circular send buffer of a socket or pty.
struct SendRing {
    uint8_t* send_base = nullptr;
    uint8_t* send_put = nullptr;
    uint8_t* send_end = nullptr;
    uint8_t* send_get = nullptr;
    uint16_t send_queued = 0;
    uint16_t send_unsent = 0;
    uint16_t send_crypted = 0;
};

// What a serial port runs with, read back each time its line is set: a
// driver may keep part of what it was asked for (a pty stays at eight bits
// without parity).  `known` is 0 until the open port was set.
struct SerialLine {
    uint16_t known = 0;
    uint16_t speed = 10;
    uint16_t parity = 0;
    uint16_t stopbits = 49152;
    uint16_t databits = 3072;
    uint16_t hardhandshake = 0;
};

// A session's serial-line block (the global `printport` has the same layout).
// The line fields are what the session asks for (and its document keeps);
// `line` is what the port took.
struct SerialBlock {
    Handle portname = nullptr;    // length-prefixed menu name ('STR ' 130)
    Handle modemstring = nullptr; // length-prefixed ('STR ' 131)
    uint16_t portindex = 0;
    uint16_t hardhandshake = 0; // 1: CTS/RTS; 0: XON/XOFF
    uint16_t xonstate = 0;
    int32_t fd = -1;
    uint16_t speed = 10;       // serial speed code: 10 = 9,600
    uint16_t parity = 0;       // 0 none, 12288 even, 4096 odd
    uint16_t stopbits = 49152; // 16384 one, 32768 one and a half, 49152 two
    uint16_t databits = 3072;  // 3072 eight, 1024 seven, 2048 six, 0 five
    uint16_t localecho = 0;
    uint16_t usebport = 0; // the print port: 1 the printer port (port B), 0 the modem port
    uint32_t receivedthousands = 0;
    uint16_t stripbit7 = 0;
    uint32_t shownreceive = 0; // the status bar's receive field of serial sessions
    uint32_t shownsend = 0;
    SerialLine line;
};

struct TransportState {
    int32_t socket = -1;     // the TCP socket, or the pty master of a shell session
    int32_t serialfd = -1;   // unused: a serial session's descriptor is serial.fd
    int32_t otherfd = -1;    // unused
    int32_t childpid = -1;   // the shell's process until it is collected
    int32_t childstatus = 0; // the shell's wait status once collected (waitpid's form)
    uint16_t connecting = 0;
    uint16_t openpending = 0;
    uint16_t transportup = 0;
    uint16_t datapending = 0;
    int32_t closereason = 0; // 0 none, -1 orderly, else errno
    uint16_t flushpending = 0;
    uint16_t mactcpopen = 0; // the TCP layer was opened for this session

    SendRing ring;

    uint32_t receivecount = 0; // receive calls that delivered data
    uint32_t sendcount = 0;    // send calls that sent data
    uint32_t shownreceive = 0;
    uint32_t shownsend = 0;
    uint32_t receivedbytes = 0; // shell: bytes received
    uint32_t peerflushes = 0;   // shell: the times the terminal's program emptied its input (the pty's flush packets)
    uint32_t lowwater = 0;      // bytes a wait for data waits for (tcp_setbatch), 0 any

    // SOCKS4 (the telnet code speaks it; the socket layer connects to the proxy).
    uint16_t sockson = 0;    // taken from the usesocks setting at each open; off when the proxy cannot be resolved
    uint16_t socksstate = 0; // 0 none, 1 connecting to the proxy, 2 request sent

    HostAddress target;
    HostAddress proxy;
    Handle resolvedname = nullptr; // canonical host name, zero-terminated

    // TLS state (its settings are sslexpired, sslanyroot, sslverifyhost and sslprotocol).
    TlsContext* ssl = nullptr;
    uint16_t sslhandshaking = 0; // handshake under way (never blocks the loop)
    TimerRecord handshaketimer;  // ends a handshake that takes too long (argument: the session)
    uint16_t sslresume = 0;      // the telnet start waits for the handshake (TLS from the start)
    uint32_t negotiatedprotocol = 0;
    uint32_t negotiatedcipher = 0;

    uint32_t connectminutes[2] = {0, 0}; // the connect time in minutes (status-bar clock)

    // Automatic reconnection: the sessions in a row that ended abnormally (a connection
    // that stayed up past the longest wait starts the count again), the tick the last
    // connection came up, and the timer that starts the next attempt (argument: the session).
    uint16_t reconnectattempts = 0;
    uint64_t connectedtick = 0;
    TimerRecord reconnecttimer;

    // Serial line.
    SerialBlock serial;

    // The text of the last end-of-connection or TLS report (also shown on the 25th line).
    char lastreport[256] = {0};
    // The words of a failure that ended or stopped the connection (TLS, a shell that could
    // not start), shown after the no-session text in place of the system's error text.
    char endreason[160] = {0};
};
