// The interpreter's calls into services of other subsystems that exist.
#include "core/services.h"
#include "core/toolbox.h"
#include "terminal/pending.h"

#include <cstdio>

void vtscrollclear()
{
    scrollclear();
}

void vtbeep()
{
    beep();
}

void vterror(int16_t message)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s", generalmessage(message));
    error(text);
}
