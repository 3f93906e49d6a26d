// Bodies of the calls into services that are not built yet (see pending.h).
#include "terminal/pending.h"
#include "terminal/terminal.h"
#include "telnet/telnet.h"

void vtsaveline(const uint8_t*, uint16_t, int16_t)
{
    // pending: saveline (scrollback and capture)
}

void vtsavescreen()
{
    // pending: savescreen
}

void vtlogliteral(const uint8_t*, size_t)
{
    // pending: logliteral (raw capture)
}

void vtcapturechar(uint8_t)
{
    // pending: logappendchar
}

void vtcapturectl(uint8_t)
{
    // pending: logappendchar for TAB and CR
}

void vtmatchtoken(uint8_t)
{
    // pending: matchtoken
}

void vtrecorddata(uint8_t)
{
    // pending: recorddata
}

void vtpastelinedone()
{
    // pending: release the paused action pump of a paste with pastematch
}

void vtsendanswerback()
{
    // pending: sendanswerback
}

void vtudkbyte(uint8_t)
{
    // pending: DECUDK key definitions
}

void vtudkend()
{
    // pending: DECUDK key definitions
}

void vtzmodemstart(const uint8_t*, size_t)
{
    // pending: ZModemInit, zmftsave, SendCancel
}

void vtft3270(uint16_t, uint8_t)
{
    // pending: cft, cft2, c19ft
}

void vtshowkeylock(int16_t)
{
    // pending: showsyslock, clrsyslock
}

void vtshowleds(int16_t)
{
    // pending: showvtleds
}

void vtinvalidatescreen()
{
    // pending: invalidatescreen
}

void vtcursorshow(int16_t)
{
    // pending: emcurson, emcursoff
}

void vtwindowresized(int16_t)
{
    // pending: useqd, setscreensize, setfontsizemenu, updatecontrolview
    sendtelnaws();
}

// --- config ---
#include "terminal/windowplace.h"

int32_t ptindisplay(Point p) // pending: ptindisplay (a generous desktop)
{
    return p.v >= 0 && p.h >= 0 && p.v < 4096 && p.h < 8192;
}
int32_t setscreensize(int16_t, int16_t, int16_t, int16_t) { return 0; } // pending: setscreensize
void colorupd() {}                                                     // pending: colorupd
int32_t saveonewindpos(SessionRecord*, int16_t) { return 1; }          // pending: saveonewindpos
// --- end config ---

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "core/connect.h"

void drawincount(int16_t) {}                           // pending: status bar receive count
void drawoutcount(int16_t) {}                          // pending: status bar send count
void drawtimer(int16_t) {}                             // pending: status bar clock
void showsessionstatus() {}                            // pending: status bar
void showencryptflag() {}                              // pending: encryption mark
void termwake() {}                                     // pending: terminal wake-up
// ---- end conn ----

// ---- telnet (the receive machine and the emulation switch) ----
#include "core/session.h"
#include "telnet/services.h"

// pending: key output of character sessions; until it lands bytes go straight to the transport
int32_t asciisendchar(uint8_t c)
{
    return emdp && emdp->transport.putbyte ? emdp->transport.putbyte(c) : -1;
}
int32_t asciisendstr(const uint8_t* text, size_t length) // pending: asciisendstr
{
    for (size_t i = 0; text && i < length; i++)
        if (asciisendchar(text[i]) != 0)
            return -1;
    return emdp && emdp->transport.flush ? emdp->transport.flush() : 0;
}
int32_t proc_token(Action) { return 0; }         // pending: proc_token
void emprep() {}                                 // pending: emprep
void emend() {}                                  // pending: emend
void newcursor() {}                              // pending: newcursor
void emcurson() {}                               // pending: emcurson
void emcursoff() {}                              // pending: emcursoff
void setcursor() {}                              // pending: setcursor
void setcursalarm(int16_t) {}                    // pending: setcursalarm
void invalidatescreen(SessionRecord*) {}         // pending: invalidatescreen
void showmacroflag(SessionRecord*) {}            // pending: showmacroflag
void showsyslock() {}                            // pending: showsyslock
void fillscreencolor() {}                        // pending: fillscreencolor
void saveclip() {}                               // pending: saveclip
void restoreclip() {}                            // pending: restoreclip
// ---- end telnet ----
