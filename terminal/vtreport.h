// Device reports and the printer controller of VT sessions.  The interpreter
// calls these for the report finals; replies go out through vtsendstr.
#pragma once
#include "core/termstate.h"
#include <cstddef>
#include <cstdint>
#include <vector>

struct SessionRecord;

// Lines on the serial printer's page (65535 before the first).  Whether the
// default printer is a serial printer is the serial line's printserialdefault.
extern uint16_t printseriallinecount;

// Primary device attributes (CSI c, CSI 0 c, ESC Z); n not 0: flush only.
void vtidentify(int32_t n);
// State 2 finals c, n, x, y and i (parameters in emdp->term.vtparams).
void vtreport(uint8_t final);
// State 9 (CSI ?) finals n and i.
void vtreportprivate(uint8_t final);
// State 12 (CSI >) final c.
void vtreportsecondary(uint8_t final);
// Printer controller: takes bytes while it is on; returns the count consumed.
size_t vtprintchars(const uint8_t* buf, size_t len);
void vtprintflush();
// A screen row without its trailing blanks, then a CR, to the printer.
void vtprintrow(int32_t row);
// Bytes waiting in a session's print spool.
uint32_t printspoollength(SessionRecord* s);
