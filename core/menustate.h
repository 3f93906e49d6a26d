// The program's menus as every floor sees them: the handles by index (menu
// ID - 128, items from 1) and the bars on whole menus, which the menus set
// up and keep; the rule whether a command may run reads them, and the
// setters of items and bars keep to it.
#pragma once
#include "platform/menus.h"

#include <cstdint>

constexpr int kMenuCount = 29;
constexpr int kMenuTableRoom = 32;
// The application menu's Preferences command (after About and a line).
constexpr int16_t kPreferencesItem = 3;
extern MenuHandle menu[kMenuCount];
// Non-zero bars the whole menu of that index.
extern uint16_t menudisabled[kMenuTableRoom];

// 1 when the command may not run: a missing or barred menu, or an item styled italic.
int32_t itemisdisabled(int16_t menuindex, int16_t item);
// Enables unless the menu is missing or barred or the item is italic; disabling always works.
void enableitem(int16_t menuindex, int16_t item);
void disableitem(int16_t menuindex, int16_t item);
// Styles an item italic: it then counts as disabled everywhere.
void setitemitalic(int16_t menuindex, int16_t item);
// A macro's Action barred an item (0: the whole menu, which the bar shows
// disabled); it stays disabled and italic until the menus are put back.
void macrobarred(int16_t menuindex, int16_t item);
