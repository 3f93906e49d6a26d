// The menu bar built from the menu file at start-up.
#include "menus/menus.h"

#include "config/fonts.h"
#include "core/mainloop.h"
#include "dialogs/dialogs.h"
#include "platform/menus.h"
#include "platform/resources.h"
#include "telnet/telnet.h"

#include <cstring>

// Null until setupmenu finds their menus in the menu file; setfontsizemenu skips a null one.
MenuHandle screensizemenuref, printsizemenuref;

namespace {

// The menus of the menu file by their names there, with their table index
// (-1: not in the table).
struct NibMenu {
    const char* name;
    // From 128 on this is the place in menu[] plus 128. IDs 160 and 161 lie outside that table and
    // go to the two size menu handles instead.
    int16_t id;
};
const NibMenu nibmenus[] = {
    {"\x14", 128},
    {"File", 129},
    {"Edit", 130},
    {"Window", 131},
    {"Control", 132},
    {"Macros", 133},
    {"Cursor", 141},
    {"New", 156},
    {"Telnet", 134},
    {"SSH", 155},
    {"Serial", 135},
    {"ASCII", 136},
    {"3270", 139},
    {"5250", 152},
    {"IBM", 138},
    {"File Transfer", 137},
    {"Font", 143},
    {"Bold", 147},
    {"Control Font", 148},
    {"Translate", 149},
    {"National", 150},
    {"Font Size", 144},
    {"Leading", 145},
    {"Width", 146},
    {"IBM Attributes", 154},
    {"Telnet submenu", 142},
    {"Screen Font Size", 160},
    {"Print Font Size", 161},
};

// Turns the name into the Pascal string newmenufromfile takes; the length must fit one byte.
MenuHandle fromfile(const char* name)
{
    uint8_t p[256];
    size_t n = std::strlen(name);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, name, n);
    return newmenufromfile(p);
}

} // namespace

void setupapplemenu()
{
    menu[0] = nullptr;
}

void setupmenu()
{
    if (countresources(fourcc("MNIB")) == 0) {
        error("Can't load menu NIB resources");
        cu_exit(-1);
    }
    for (const NibMenu& nm : nibmenus) {
        MenuHandle m = fromfile(nm.name);
        // A menu the file lacks is passed over, so its entry in menu[] may be null and users of
        // the table have to test it.
        if (!m)
            continue;
        if (nm.id >= 128 && nm.id < 128 + kMenuCount)
            menu[nm.id - 128] = m;
        else if (nm.id == 160)
            screensizemenuref = m;
        else if (nm.id == 161)
            printsizemenuref = m;
    }
    resetmenustate();
    menusconsulted = menusread;
    tn_menus = {.eraseasked = menucurkey};
    clearmenubar();
    // insertmenu with 0 adds at the right end, so this list is the order of the bar from left to
    // right, not the order of the IDs.
    for (int16_t id : {128, 129, 130, 132, 136, 133, 131})
        if (MenuHandle m = getmenuhandle(id))
            insertmenu(m, 0);
    // Submenus are found through their parents' items.
    for (int16_t id : {156, 137, 141, 143, 144, 145, 146, 147, 148, 149, 150, 154, 142})
        if (MenuHandle m = getmenuhandle(id))
            insertmenu(m, -1);
    // The font menus list the installed fixed-pitch families; Translate its tables after its fixed items.
    fillfontmenus();
    // Resources count from 1. One without a name is left out, since translatepick and
    // settranslatemenu find a table by the item's text. This must follow the loading of the menus
    // above, as it appends to the Translate menu.
    for (int16_t i = 1; i <= countresources(fourcc("taBL")); i++) {
        Handle h = getindresource(fourcc("taBL"), i);
        int16_t id;
        ResType type;
        uint8_t name[256];
        getresinfo(h, &id, &type, name);
        if (name[0])
            appendmenuitemtext(menu[21], name);
    }
    if (!macrecords())
        disableitem(4, 3);
    static const uint8_t empty[1] = {0};
    // Created without items or a title; it does not come from the menu file.
    popupwindowmenu = newmenu(512, empty);
    if (screensizemenuref)
        insertmenu(screensizemenuref, -1);
    if (printsizemenuref)
        insertmenu(printsizemenuref, -1);
    // Drawn once at the end, when all the menus are in place.
    drawmenubar();
}

void myDrawMenuBar()
{
    drawmenubar();
}
