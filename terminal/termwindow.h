// The terminal window's own fields of a session: text metrics, the text
// area and chrome layout, zoom state, colours, the text cursor and the
// repaint clocks.  Held in the session's TerminalState as `win`.
#pragma once
#include "core/termstate.h"
#include "platform/types.h"

#include <cstdint>

struct ControlRecord;
struct TimerRecord;
