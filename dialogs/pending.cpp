// Bodies of dialog operations called before the dialogs exist.
#include "dialogs/dialogs.h"

#include <cstdio>

// ---- docs (passwords, URLs, AppleEvents, quit) ----
#include "dialogs/pending.h"

#include <cstring>

// ---- end docs ----

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "dialogs/dialogs.h"

// ---- end conn ----

