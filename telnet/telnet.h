// Telnet services that menus, SSH, 3270 and file transfer call.  Everything
// acts on the current session (emdp).  The receive machine, terminal types
// and keepalive the connection code calls are in core/connect.h.
#pragma once
#include "actions/actiontypes.h"

#include <cstddef>
#include <cstdint>

// The key slots of a session: the action processor (non-zero when it refused
// the Action) and the send-one-byte and send-a-string functions.
struct KeyOutputHandlers {
    int32_t (*proctoken)(Action a) = nullptr;                   // proc_token, ibmproc_token or stdtoken
    int32_t (*sendchar)(uint8_t c) = nullptr;                   // asciisendchar or ibmsendchar
    int32_t (*sendstr)(const uint8_t* s, size_t n) = nullptr;   // asciisendstr or ibmsendstr
};

// Terminal type and 3270 mode: 1 when the session is (now) in 3270 mode.
int32_t ibmtest();

// One event line: the 25th line (unless it begins with ESC), the screen when
// the session shows events, the capture while traffic logging is on.
void logevent(const char* format, ...) __attribute__((format(printf, 1, 2)));

// SOCKS4: one byte of the proxy's 8-byte reply; 0 while incomplete, more than
// 0 when granted, -1 after the alert when refused.
int32_t socksnegoprocess(uint8_t c);

// Keys and commands sent to the host.
void sendAttn();
void sendBreak();
// Reports a changed window size (SSH sessions: ssh_size).
void sendtelnaws();
// Echo mode 1 (local) or 2 (the host echoes); 0 or the menu result.
int32_t settnecho(int16_t mode, int16_t send);
// 'x' EC, 'X' EL, 'A' AYT, 'C' IP with DM, 'U' AO, 'B' Break.
void tncommand(uint8_t letter);
