// Set-up shared by the terminal fuzz targets (each is its own program).
#pragma once
#include "config/globalconfig.h"

#include <cstdlib>

// A page printed through the Printing Manager runs the event loop, which
// needs a display and waits for events: print to the serial spool instead.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    printserialdefault = 1;
    return 0;
}
