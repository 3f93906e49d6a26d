// The program's menus as every floor sees them: the handles by index (menu
// ID - 128, items from 1) and the bars on whole menus, which the menus set
// up and keep; the rule whether a command may run reads them.
#pragma once
#include "platform/menus.h"

#include <cstdint>

constexpr int kMenuCount = 29;
constexpr int kMenuTableRoom = 32;
extern MenuHandle menu[kMenuCount];
// Non-zero bars the whole menu of that index.
extern uint16_t menudisabled[kMenuTableRoom];

// 1 when the command may not run: a missing or barred menu, or an item styled italic.
int32_t itemisdisabled(int16_t menuindex, int16_t item);
