// The quit sequence.
#pragma once
#include <cstdint>

// Asks (unless `ask` is 0) session by session whether connections may close
// and changes be saved, closes them, saves every window place and frees every
// session.  `appclosing` is set when the program is to exit and clear when
// the quit was cancelled; the callers exit.
int32_t quitquor(int16_t ask);

// How long the quit waits for connections to close before it closes them
// outright (ticks); tests shorten it.
constexpr uint32_t kQuitWaitTicks = 600;
extern uint32_t quitwaitticks;
