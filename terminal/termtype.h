// The terminal type of a character session and the switch between the
// emulations (which interpreter reads the host, which key handlers send).
#pragma once
#include <cstddef>
#include <cstdint>

void settermtype(int16_t type);
// The interpreter of a terminal type takes the host's bytes from here on:
// H19's for the H19, the VT one for the VT and ANSI types; others keep theirs.
void termemulation(int16_t type);
struct SessionRecord;
// A clear screen and home cursor through the VT interpreter, when it reads
// the session's host (a new shell starts on an empty screen).
void termclear(const SessionRecord* s);
void gettermtype();
void termreset();
struct SessionSettings;
// True when the 3270 type is the only terminal type the session offers: a
// 3270 host hears no window size from it, however its NAWS box is set.
bool offersonly3270(const SessionSettings& c);
// 1 when the session is (now) in 3270 mode.
int32_t ibmtest();
int32_t ibmmode(int16_t on);
// The text answered to TTYPE for a type: the session's own 'TTyp' text when
// set, else the type's name (3278 with its model digit and "-E").
size_t termtypename(int16_t type, char* out, size_t cap);
// The model digits of the 3270 terminal types, indexed by the model index 0-4 ("23542").
extern const char ibm_types[];
