// A contextual menu shown at a point until the user picks an item or
// dismisses it (the full menu model comes with the menus).
#pragma once
#include "platform/types.h"

#include <cstdint>

// Items are Mac Roman; an empty item is a separator.  The chosen item
// (1-based), or 0 when nothing was chosen.
int16_t contextmenuselect(Point global, const char* const* items, int16_t count);
// Test hook: answers in place of the menu (null: the menu shows).
using ContextMenuScript = int16_t (*)(const char* const* items, int16_t count, void* arg);
void setcontextmenuscript(ContextMenuScript script, void* arg);
