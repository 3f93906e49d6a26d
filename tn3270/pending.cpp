// Bodies of 3270 operations called before the 3270 emulation exists.
#include "tn3270/tn3270.h"

// --- config ---
// pending: asctoebc, ebctoasc (the code-page tables; zero until they are built)
uint8_t asctoebc[256];
uint8_t ebctoasc[256];
// --- end config ---
