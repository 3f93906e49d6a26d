// Bodies of terminal operations called before the terminal windows exist.
#include "terminal/windowplace.h"

// --- config ---
int32_t ptindisplay(Point p) // pending: ptindisplay (a generous desktop)
{
    return p.v >= 0 && p.h >= 0 && p.v < 4096 && p.h < 8192;
}
int32_t setscreensize(int16_t, int16_t, int16_t, int16_t) { return 0; } // pending: setscreensize
void colorupd() {}                                                     // pending: colorupd
// --- end config ---
