// Bodies of dialog operations called before the dialogs exist.
#include "dialogs/dialogs.h"

#include <cstdio>

// --- config ---
void errornumber(char* text, int32_t number) // pending: errornumber
{
    std::fprintf(stderr, "Quorvel: %s:  %d\n", text, int(number));
}
void setconfchanged(SessionRecord*, int16_t) {} // pending: setconfchanged
// --- end config ---

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "dialogs/dialogs.h"

int32_t queryclosewind(SessionRecord*) { return 0; }   // pending: ask whether to close the window
int32_t queryserclose(SessionRecord*) { return 0; }    // pending: ask to take a serial port
void versiondialog(const char*) {}                     // pending: new-version dialog
// ---- end conn ----

// ---- keys (key translation and the action machinery) ----
uint8_t fstring[256];
int32_t queryok(const char*, WindowPtr) { return 0; } // pending: queryok (nothing is confirmed until it lands)
// ---- end keys ----
