// The menu handles, the bars on whole menus, the barring rule and the
// setters that keep to it (a macro's bars among them).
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

namespace {

bool intable(int16_t index)
{
    return index >= 0 && index < kMenuCount;
}

} // namespace

void enableitem(int16_t menuindex, int16_t item)
{
    if (!intable(menuindex) || !menu[menuindex] || menudisabled[menuindex])
        return;
    if (item != 0 && (getitemstyle(menu[menuindex], item) & italic))
        return;
    enablemenuitem(menu[menuindex], item);
}

void disableitem(int16_t menuindex, int16_t item)
{
    if (intable(menuindex) && menu[menuindex])
        disablemenuitem(menu[menuindex], item);
}

void setitemitalic(int16_t menuindex, int16_t item)
{
    if (!intable(menuindex) || !menu[menuindex] || item < 1)
        return;
    setitemstyle(menu[menuindex], item, uint8_t(getitemstyle(menu[menuindex], item) | italic));
    disablemenuitem(menu[menuindex], item);
}

void macrobarred(int16_t menuindex, int16_t item)
{
    if (menuindex == 0 && item >= 3) {
        // Every later item of the application menu stands for its Preferences command.
        disableitem(0, kPreferencesItem);
        setitemitalic(0, kPreferencesItem);
        return;
    }
    disableitem(menuindex, item);
    if (item == 0) {
        menudisabled[menuindex] = 1;
        drawmenubar();
    } else {
        setitemitalic(menuindex, item);
    }
}
