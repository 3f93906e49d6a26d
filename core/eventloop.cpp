// The event wait of the main loop.
#include "core/mainloop.h"
#include "core/services.h"
#include "core/session.h"
#include "core/timer.h"
#include "platform/events.h"

EventRecord myEvent;
static uint16_t inuser_act;
uint32_t priorityticks;
uint16_t mfbackground;
uint16_t eventmask = everyEvent;

// Keeps the event wait from sleeping for the next 10 ticks (a busy shell session).
void setwnepriority()
{
    priorityticks = tickcount() + 10;
}

uint32_t eventinit() // pending: eventinit (the start-up timers)
{
    eventmask = everyEvent;
    return 0;
}

// Waits for events and hands them on; the handlers of each event type are
// pending: evtmousedown, evtkeydown, activatewind, defaultevent.
int32_t user_act(int16_t pollonly)
{
    if (inuser_act)
        return 0;
    inuser_act = 1;
    if (modaldialog) {
        inuser_act = 0;
        return -1;
    }
    bool handled = false;
    for (;;) {
        tm_main();
        uint32_t now = tickcount();
        if (priorityticks && now >= priorityticks)
            priorityticks = 0;
        uint32_t sleep;
        if (handled)
            sleep = 0;
        else if (mfbackground)
            sleep = priorityticks ? 1 : 15;
        else if (priorityticks)
            sleep = 0;
        else if (pollonly) {
            sleep = 0;
            priorityticks = now + 10;
        } else
            sleep = 1;
        if (quitrequested()) {
            clearquitrequest();
            quitquor(0);
            if (appclosing) {
                inuser_act = 0;
                cu_exit(0);
            }
        }
        EventRecord ev;
        if (!waitnextevent(eventmask, &ev, sleep)) {
            if (quitrequested())
                continue;
            break;
        }
        myEvent = ev;
        handled = true;
        if (modaldialog)
            break;
    }
    inuser_act = 0;
    return modaldialog ? -1 : 0;
}
