// Operations of this subsystem that the settings code calls and that are built later.
#pragma once

// Installs the AppleEvent handlers.
void installappleevents();
