// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "core/connect.h"
#include "transfer/transfer.h"

void zmodemcleanup() {} // pending: end a transfer at close
void ft_disconnect() {} // pending: end FT3270 at close
// ---- end conn ----
