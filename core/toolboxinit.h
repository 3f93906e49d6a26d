// The toolbox globals, the machine's time zone and their set-up at start-up.
#pragma once
#include "platform/types.h"

extern uint8_t APMpresent, CTBpresent, CMMpresent;
extern int32_t gmtdelta;
extern int16_t tempvol;
extern int32_t tempdir;
extern int16_t menubarheight;
extern int16_t bootvol;
extern Rect largerect;
extern const OSType creator;
extern uint32_t ZTimeOrigin;

// The machine location as the time-zone code sees it.
struct MachineLocation {
    int32_t gmtdelta24; // low 24 bits: signed seconds east of GMT; bit 7 of the high byte: daylight saving
};
extern MachineLocation thislocation;
// gmtdelta from a location: the 24-bit offset, plus an hour with daylight saving.
int32_t gmtdeltafromlocation(const MachineLocation& loc);

uint32_t macinit();
int32_t uppinit();
int32_t enableautoalias(int16_t on);

void Mac2ZTime(int tomac, uint32_t* t);
