// The event being handled and the foreground state every layer reads.
#include "core/eventstate.h"

EventRecord myEvent;
uint16_t mfbackground;
uint16_t autokey;
uint16_t autokeycommand;
uint16_t autokeypersist;
uint16_t newdata;
uint16_t keyinitevent;
uint16_t mfbackonly = 0;

uint32_t chkbackground()
{
    return mfbackonly ? 1 : 0;
}

void postdatanotify()
{
    if (mfbackground && !newdata)
        newdata = 1;
}

uint32_t myGetDblTime()
{
    return 15; // half of the usual double-click time of half a second
}

uint32_t user_intr()
{
    return cmdperiodwaiting() ? 1 : 0;
}
