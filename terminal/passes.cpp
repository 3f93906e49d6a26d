// The background pass: core's passes (events, actions, connections), then
// the screens' chores and the version check's poll, then the timers.
#include "terminal/passes.h"

#include "config/versioncheck.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "core/timer.h"
#include "platform/qd.h"
#include "terminal/terminal.h"

void bkrd_service(int16_t mode)
{
    SessionRecord* was = emdp;
    GrafPtr port = nullptr;
    getport(&port);
    innestedpass++;
    if (mode == 5) {
        core_passes.eventsdue(1);
    } else if (mode == 2) {
        core_passes.eventsdue(0);
    } else {
        core_passes.eventsdue(0);
        if (mode != 4)
            core_passes.actionsdue();
        core_passes.connectionsdue();
        screen_service();
        pollversioncheck();
    }
    tm_main();
    innestedpass--;
    if (emdp != was)
        getcontext(was);
    if (port)
        setport(port);
}
