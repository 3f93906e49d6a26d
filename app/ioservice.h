// The connections' pass and the event wait's sleep.
#pragma once
#include <cstdint>

struct CorePasses;
struct SessionRecord;

void io_service();
// True while the session's received data waits on purpose: output held, the
// scrollback shown, or a transfer's read-ahead full.
// Ticks an idle foreground wait may sleep.
uint32_t idlesleepticks();
// What core's core_passes slot holds (app/tables.cpp fills it).
extern const CorePasses app_corepasses;
