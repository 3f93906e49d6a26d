// Bodies of 3270 operations whose owners have not landed yet.
#include "tn3270/tn3270.h"

// ---- macros (the macro commands) ----
// ---- end macros ----
