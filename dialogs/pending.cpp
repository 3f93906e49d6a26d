// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "dialogs/dialogs.h"

int32_t queryclosewind(SessionRecord*) { return 0; }   // pending: ask whether to close the window
int32_t queryserclose(SessionRecord*) { return 0; }    // pending: ask to take a serial port
void versiondialog(const char*) {}                     // pending: new-version dialog
void setconfchanged(SessionRecord*, int16_t) {}        // pending: settings changed mark
// ---- end conn ----
