// Bodies of the calls into services that are not built yet (see pending.h).
#include "terminal/pending.h"
#include "terminal/terminal.h"
#include "core/session.h"

void vtzmodemstart(const uint8_t* rest, size_t n)
{
    term_transfers.zmodemstartproc(rest, n);
}


// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----

// ---- end conn ----

// ---- telnet (the receive machine and the emulation switch) ----
#include "core/session.h"

// ---- end telnet ----

// ---- keys (key translation and the action machinery) ----
#include "terminal/keyout.h"

// ---- end keys ----

// ---- macros (the macro commands) ----
uint16_t usecolor2index;               // colours are drawn through the palette's second index
uint16_t expanddiacritics;             // characters with diacritics are drawn expanded
// ---- end macros ----
