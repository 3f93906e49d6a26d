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
