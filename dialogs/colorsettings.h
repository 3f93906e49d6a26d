// The Color settings dialog: what tests and the family call besides the
// opener and update handler of dialogs/dialogs.h.
#pragma once
#include <cstdint>

struct ModelessDialogRecord;

// The first entry of strcolors the eight names come from, and whether the
// shown map is that of underlined text.
extern int16_t ibmoffset;
extern uint16_t underlined;
void setcolorconfsetitem(int16_t item);
void setcolorconfdispose(ModelessDialogRecord* r);
// The dialog shows the session's second map.
bool colorshowingsecond();
