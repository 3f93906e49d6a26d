// The main loop's state that every layer may read; no operations here.
#pragma once
#include <cstdint>

// Set while a modal dialog runs its own event loop: the passes leave the
// wrap-up of ended connections for after it.
extern uint16_t modaldialog;
