// The colour masks of a session's colour mode and the SCO colour numbers.
#include "terminal/screen.h"

#include "core/session.h"
#include "terminal/paint.h"

// Sets the attribute masks and intensity bits for the colour mode of the session in emdp, and
// splits an attribute word into two colour numbers. The globals hold one session's values at a
// time, so contextentered recomputes them; its argument is not read, so emdp must already be the
// session entered.
uint16_t ansi_colormask = 0x3F00;
uint16_t ansi_backcolormask = 0x3800;
uint16_t ansi_intense = 1;
uint16_t ansi_intenseback = 2;
uint16_t sco_colordefault = 0;

void setcolormask()
{
    ansi_colormask = 0x3F00;
    ansi_backcolormask = 0x3800;
    sco_colordefault = 0;
    ansi_intense = 1;
    ansi_intenseback = 2;
    if (!emdp)
        return;
    const TerminalState& t = emdp->term;
    if (t.pcansi) {
        ansi_colormask = 0x3F01;
        if (t.scoflags) {
            ansi_colormask = 0x3F03;
            ansi_backcolormask = 0x3802;
            sco_colordefault = 2;
        }
    } else if (t.colour16) {
        ansi_intense = 0x4000;
        ansi_intenseback = 0x8000;
        ansi_colormask = 0x7F00;
        ansi_backcolormask = 0xB800;
        sco_colordefault = 0x8000;
    }
}

// Background bits count inverted, 0 giving colour 7: 0x0901 gives fore 4 + 8 = 12 and back 3.
void sco_colormap(SessionRecord*, uint16_t attr, uint16_t* fore, uint16_t* back)
{
    static const uint8_t forecga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    static const uint8_t backcga[8] = {7, 3, 5, 1, 6, 2, 4, 0};
    *fore = uint16_t(forecga[(attr >> 8) & 7] + ((attr & 1) ? 8 : 0));
    *back = uint16_t(backcga[(attr >> 11) & 7] + ((attr & 2) ? 8 : 0));
}

void contextentered(SessionRecord*)
{
    setcolormask();
}
