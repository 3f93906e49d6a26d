// The background pass: what runs while an operation waits (a dialog, a
// transfer, a chooser, a host's reply), so that sessions read, timers fire
// and screens are kept up to date underneath it.
#pragma once
#include <cstdint>

// One pass, by mode: 5 only polls the events (none taken), 2 takes the
// events only; any other mode takes the events, the action queue (not in
// mode 4) and the connections, then does the screens' chores and polls the
// version check.  The timers run after each; the current session and port
// come back as they were.
void bkrd_service(int16_t mode);
