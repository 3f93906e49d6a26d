// The interpreter's calls into services of other subsystems (see vtservices.h).
#include "config/above.h"
#include "config/strings.h"
#include "core/toolbox.h"
#include "core/session.h"
#include "terminal/keyout.h"
#include "terminal/vtservices.h"
#include "terminal/terminal.h"
#include "terminal/scrollback.h"

#include <cstdio>

void vtscrollclear()
{
    scrollclear();
}

void vtbeep()
{
    beep();
}

void vterror(int16_t message)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s", generalmessage(message));
    conf_dialogs.errortold(text);
}

void vtsendanswerback()
{
    sendanswerback();
}

// A line feed from the host releases a paste that waits for each line's echo.
void vtpastelinedone()
{
    SessionRecord* s = emdp;
    if (s && s->term.keys.pastewait) {
        s->term.keys.pastewait = 0;
        s->queue.actionpause = 0;
    }
}

// Window chrome and cursor of the current session.
void vtshowkeylock(int16_t on)
{
    if (on)
        showsyslock();
    else
        clrsyslock();
}

void vtshowleds(int16_t led)
{
    showvtleds(led);
}

void vtinvalidatescreen()
{
    invalidatescreen(emdp);
}

void vtcursorshow(int16_t on)
{
    if (on)
        emcurson();
    else
        emcursoff();
}

// A byte shown goes to the awaited string or table, when one waits, and to
// the recording, when one runs.
void vthostshown(uint8_t c, bool record)
{
    bool awaited = false;
    if (const SessionRecord* s = emdp) {
        const ActionQueue& q = s->queue;
        const uint32_t l = q.looplevel < kLoopSlots ? q.looplevel : kLoopSlots - 1;
        awaited = q.loopawait[l] || q.matchtab;
    }
    if (awaited || (record && tokenrecording))
        term_actions.hostshown(c, awaited, record);
}

bool vtshownwatched()
{
    const SessionRecord* s = emdp;
    const ActionQueue& q = s->queue;
    const uint32_t l = q.looplevel < kLoopSlots ? q.looplevel : kLoopSlots - 1;
    return q.loopawait[l] || q.matchtab || tokenrecording || s->term.captureon;
}

// ZMODEM auto-start: the transfers take the bytes that follow the start header.
void vtzmodemstart(const uint8_t* rest, size_t n)
{
    term_transfers.zmodemasked(rest, n);
}

// The FT3270 states of the interpreters: the start, the swallowed characters, the packets.
void vtft3270(uint16_t state, uint8_t c)
{
    term_transfers.ft3270bytereceived(state, c);
}
