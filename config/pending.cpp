// Bodies of this subsystem's operations that are built later.
#include "config/passwords.h"
#include "config/pending.h"

void installappleevents() {} // pending: installappleevents
