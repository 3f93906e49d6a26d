// The event line of telnet and SSH sessions (connection messages, options,
// ciphers), on the current session (emdp).
#pragma once
#include <cstddef>

// One event line: the 25th line (unless it begins with ESC), the screen when
// the session shows events, the capture while traffic logging is on.
void logevent(const char* format, ...) __attribute__((format(printf, 1, 2)));
constexpr size_t kEventLineSize = 4096;
