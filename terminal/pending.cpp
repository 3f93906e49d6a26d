// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "core/connect.h"

void prerrint25(SessionRecord*, const char*) {}        // pending: 25th line of a session
void reset25(SessionRecord*) {}                        // pending: 25th line clear timer
int32_t line25on(SessionRecord*) { return 0; }         // pending: 25th line holds text
void drawincount(int16_t) {}                           // pending: status bar receive count
void drawoutcount(int16_t) {}                          // pending: status bar send count
void drawtimer(int16_t) {}                             // pending: status bar clock
void showsessionstatus() {}                            // pending: status bar
void showencryptflag() {}                              // pending: encryption mark
void termwake() {}                                     // pending: terminal wake-up
uint8_t* printspooldata(SessionRecord*) { return nullptr; } // pending: VT print spool bytes
void printspooldrop(SessionRecord*, uint32_t) {}       // pending: VT print spool consumed
// ---- end conn ----
