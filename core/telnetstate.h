// The telnet per-session state, held inside the SessionRecord; it stands
// beside the record's header so that the record needs nothing of telnet/.
//
// The negotiated modes that the settings store saves live in the session's
// SessionSettings: `sendmode` (1 each key at once, 2 line by line),
// `telnetbinary` (the BINARY state: 0 not negotiated, 1 the host sends
// binary, 2 not binary), `echomode` (1 local echo, 2 the host echoes) and
// `keepbit7` (data keeps bit 7).  The terminal-type index is the terminal's
// `termtype` (-1 while none is chosen), the 3270 flag word its `statusflags`.
#pragma once
#include "core/actiontypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The key slots of a session: the action processor (non-zero when it refused
// the Action) and the send-one-byte and send-a-string functions.
struct KeyOutputHandlers {
    int32_t (*proctoken)(Action a) = nullptr;                 // proc_token, ibmproc_token or stdtoken
    int32_t (*sendchar)(uint8_t c) = nullptr;                 // asciisendchar or ibmsendchar
    int32_t (*sendstr)(const uint8_t* s, size_t n) = nullptr; // asciisendstr or ibmsendstr
};

// A collected subnegotiation: the option byte first, then its data with IAC
// IAC undone.  A longer one is dropped up to its IAC SE.
constexpr size_t kSubnegotiationMax = 2048;
// AUTHENTICATION and ENCRYPT carry tickets: theirs may grow to 64 KiB.
constexpr size_t kModuleSubnegotiationMax = 65536;

// Option states.
enum : uint8_t {
    kOptNo = 0,
    kOptYes = 1,
    kOptWantYes = 2, // we asked and wait for the answer
};

// Answers that may change one option's state within a second.
constexpr uint8_t kOptionFlipsMax = 8;

// Receive states.
enum TelnetReceiveState : uint16_t {
    kTnData = 0,
    kTnIac = 1,
    kTnWont = 2,
    kTnWill = 3,
    kTnDo = 4,
    kTnDont = 5,
    kTnSbOption = 6, // IAC SB seen, the option byte comes next
    kTnSbData = 7,   // collecting the subnegotiation
    kTnSbIac = 8,    // an IAC inside it: IAC (data 255) or SE (the end)
};

// Option numbers of the options this program speaks (RFC 855 and the option RFCs).
enum : uint8_t {
    kOptBinary = 0,
    kOptEcho = 1,
    kOptSga = 3,
    kOptStatus = 5,
    kOptTimingMark = 6,
    kOptTtype = 24,
    kOptEor = 25,
    kOpt3270Regime = 29,
    kOptNaws = 31,
    kOptRemoteFlow = 33,
    kOptAuthentication = 37,
    kOptEncrypt = 38,
    kOptStartTls = 46,
};

// Commands.
enum : uint8_t {
    kTnEor = 239,
    kTnSe = 240,
    kTnNop = 241,
    kTnDm = 242,
    kTnBrk = 243,
    kTnIp = 244,
    kTnAo = 245,
    kTnAyt = 246,
    kTnEc = 247,
    kTnEl = 248,
    kTnGa = 249,
    kTnSb = 250,
    kTnWillCmd = 251,
    kTnWontCmd = 252,
    kTnDoCmd = 253,
    kTnDontCmd = 254,
    kTnIacByte = 255,
};

// The flag of the 3270 flag word (the terminal's statusflags) while FT3270 runs.
constexpr uint16_t kFt3270Running = 0x200;

struct TelnetState {
    uint16_t rstate = kTnData;    // TelnetReceiveState
    uint16_t datalogging = 0;     // command bytes both ways (and transfer data) to the capture
    uint16_t timingmarkwait = 0;  // data is dropped until the host's WILL or WONT TIMING-MARK
    uint16_t echorequest = 0;     // 0, or the echo state the user last asked for
    uint16_t suberror = 0;        // the last subnegotiation was malformed or of an unknown option
    uint16_t seqmark = 0;         // 0, 0x100, 0x11C, 0xFC or 0x103 (see the DO answers)
    uint8_t eorflag = 0;          // END-OF-RECORD agreed (or implied by 3270-REGIME)
    uint16_t typesettled = 0;     // a terminal type has been set for this connection
    uint32_t settletime = 0;      // ticks: before it a key press does not settle the type
    uint16_t ttyperestart = 0;    // the next TTYPE SEND starts the list again
    uint8_t willsent[2] = {0, 0}; // we sent WILL AUTHENTICATION, WILL ENCRYPT
    uint8_t dosent[2] = {0, 0};   // we sent DO AUTHENTICATION, DO ENCRYPT
    uint16_t entered3270 = 0;     // in 3270 mode since the last telnet reset
    uint16_t kept3270 = 0;        // the last connection's 3270 screen stays up until this one decides
    uint8_t newdata = 0;          // data reached the emulator (the status AppleEvent reads it)
    uint16_t typesetswindow = 0;  // the terminal type may set the screen size, font and colours
    uint16_t starttlswaits = 0;   // seconds the offers have waited for START_TLS
    uint8_t lastcr = 0;           // the last data byte was a CR (a NUL after it is padding)

    // Where each option stands on our side (us) and the host's (him), so that
    // a request for the state an option is already in is never answered
    // again: two programs that acknowledge each other's acknowledgements loop.
    uint8_t us[256] = {};
    uint8_t him[256] = {};
    // Answers that turned an option on or off within the last second; a host
    // that goes on flipping one (it acknowledges our acknowledgements) is no
    // longer answered for it.
    uint8_t flips[256] = {};
    uint32_t flipsince[256] = {};

    // The subnegotiation being collected.
    uint32_t sublength = 0;
    uint8_t suboverflow = 0;
    std::vector<uint8_t> subbuf;

    // The SOCKS4 reply as it arrives (the first byte lands at 2).
    uint8_t socksreply[10] = {};
};
