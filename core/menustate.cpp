// The menu handles, the bars on whole menus and the barring rule.
#include "core/menustate.h"

#include "platform/qd.h"

MenuHandle menu[kMenuCount];
uint16_t menudisabled[kMenuTableRoom];

int32_t itemisdisabled(int16_t menuindex, int16_t item)
{
    if (menuindex > kMenuCount - 1)
        return 0;
    if (menuindex < 0 || !menu[menuindex])
        return 1;
    if (menudisabled[menuindex])
        return 1;
    if (item == 0)
        return 0;
    return (getitemstyle(menu[menuindex], item) & italic) ? 1 : 0;
}
