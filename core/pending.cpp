// Least bodies for operations whose own subsystems are not built yet.
// Each is marked with the operation it stands in for; the subsystem that
// builds the operation removes its entry here.
#include "core/session.h"

#include <cstdio>
#include <cstring>

// Platform.

// Terminal windows.

// Keyboard, actions and macros.

// Event dispatch and window activation.

// Telnet.

// Configuration store and documents.

// Menus.

// Dialogs.

// 3270.

// File transfer.

// Text windows.

// File dialogs.

// ---- conn (the connection code) ----
// ---- end conn ----

// ---- telnet (the receive machine) ----

// ---- end telnet ----
