// The Serial menu of a serial session: its marks from the session's line, and
// its items (break, echo, handshake, bit 7, speed, data bits, parity, stop
// bits, DTR), which change the line and mark the settings changed.
#include "menus/menus.h"

#include "config/sessionconfig.h"
#include "net/serial.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/menus.h"

#include <sys/ioctl.h>
#include <termios.h>

void sermenuset(SessionRecord* s)
{
    MenuHandle m = menu[7];
    if (!s || invalidconn(s) || s->kind != kConnSerial || !m)
        return;
    const SerialBlock& b = s->net.serial;
    checkmenuitem(m, 2, b.localecho != 0);
    checkmenuitem(m, 4, b.stripbit7 != 0);
    setmserhandshake(s);
    // One item of each radio group: speed, data bits, parity, stop bits; of
    // an open port what it runs with, which may be less than was asked.
    SerialLine l{1, b.speed, b.parity, b.stopbits, b.databits, b.hardhandshake};
    if (b.fd >= 0 && b.line.known)
        l = b.line;
    struct Group {
        int16_t first;
        const uint16_t* values;
        int count;
        uint16_t value;
    } groups[] = {{6, baudrates, 10, l.speed},
                  {17, dataconst, 3, l.databits},
                  {21, parityconst, 3, l.parity},
                  {25, stopconst, 3, l.stopbits}};
    for (const Group& g : groups)
        for (int i = 0; i < g.count; i++)
            checkmenuitem(m, int16_t(g.first + i), g.values[i] == g.value);
}

int32_t menuserial(int16_t item)
{
    SessionRecord* s = keydp;
    if (!s)
        return 1;
    SerialBlock& b = s->net.serial;
    uint16_t line = 0; // the setting picked
    if (item == 1) {
        if (b.fd >= 0)
            tcsendbreak(b.fd, 0);
        return 1;
    } else if (item == 2) {
        b.localecho = !b.localecho;
        s->settings.echomode = b.localecho ? 1 : 2;
        setconfchanged(s, 1);
        sermenuset(emdp);
        return 1;
    } else if (item == 3) {
        b.hardhandshake = !b.hardhandshake;
        setconfchanged(s, 1);
        SessionScope in(s);
        serial_setline(&b, kSerialSetHandshake);
        sermenuset(emdp);
        return 1;
    } else if (item == 4) {
        b.stripbit7 = !b.stripbit7;
        setconfchanged(s, 1);
        sermenuset(emdp);
        return 1;
    } else if (item >= 6 && item <= 15) {
        b.speed = baudrates[item - 6];
        line = kSerialSetSpeed;
    } else if (item >= 17 && item <= 19) {
        b.databits = dataconst[item - 17];
        line = kSerialSetData;
    } else if (item >= 21 && item <= 23) {
        b.parity = parityconst[item - 21];
        line = kSerialSetParity;
    } else if (item >= 25 && item <= 27) {
        b.stopbits = stopconst[item - 25];
        line = kSerialSetStop;
    } else if (item == 29) {
        if (b.fd >= 0) {
            int dtr = TIOCM_DTR;
            ioctl(b.fd, TIOCMBIC, &dtr);
            ioctl(b.fd, TIOCMBIS, &dtr);
        }
        return 1;
    }
    if (!line)
        return 1;
    setconfchanged(s, 1);
    SessionScope in(s);
    serial_setline(&b, line);
    sermenuset(emdp);
    return 0;
}
