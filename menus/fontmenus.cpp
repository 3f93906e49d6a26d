// The Control menu's submenus: screen and print font, sizes, leading, width,
// the bold and control fonts, the translation table and the national set of
// the key session, and the marks that show its values (a check for the
// screen value, '>' for the print value).
#include "menus/menus.h"

#include "actions/actions.h"
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "textwin/textwin.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/fontlist.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"
#include "terminal/windowplace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Sets 1 and 14 hold 0 because they have no item. The order breaks after set 9: sets 10 to 12 are
// items 11 to 13, and set 13 is item 10. nationalpick searches the table for an item to get the
// set, and setnationalmenu indexes it by set to get the item, so both follow a change made here.
const uint8_t mnationalmap[16] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 10, 0, 255};

namespace {

// Indexes into menu[], which are the menu ID less 128: the Font menu's ID 143 gives 15. menufonts
// switches on the IDs, so the two must stay in step.
constexpr int16_t kFont = 15, kSize = 16, kLeading = 17, kWidth = 18, kBold = 19, kControlFont = 20, kTranslate = 21,
                  kNational = 22;

std::string itemtext(int16_t index, int16_t item)
{
    Str255 t;
    // A zero length first, so that a menu that was not loaded yields an empty string.
    t[0] = 0;
    if (menu[index])
        getmenuitemtext(menu[index], item, t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

// The number an item's text starts with; false when it has none.
bool itemnumber(int16_t index, int16_t item, int32_t* out)
{
    std::string t = itemtext(index, item);
    // strtol would skip leading blanks, accept a sign and answer 0 for plain words, so the first
    // character must be a digit. Text after the number is ignored: "12 point" counts as 12.
    if (t.empty() || !(t[0] >= '0' && t[0] <= '9'))
        return false;
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    // Keeps the value within a positive int16_t; a number too long for strtol comes back as its
    // maximum and is refused here too. On failure *out is left untouched.
    if (v < 0 || v > 32767)
        return false;
    *out = int32_t(v);
    return true;
}

void clearmarks(int16_t index)
{
    if (!menu[index])
        return;
    for (int16_t i = 1; i <= countmenuitems(menu[index]); i++)
        setitemmark(menu[index], i, noMark);
}

std::string familyof(uint16_t font)
{
    char f[256];
    getfontfamily(int16_t(font), f, sizeof f);
    return f;
}

// The item of a font menu that draws with the font's family; 0 when none.
int16_t fontitem(int16_t index, uint16_t font)
{
    if (!menu[index])
        return 0;
    std::string family = familyof(font);
    char name[256];
    getfontname(int16_t(font), name, sizeof name);
    // The first match wins, by the font's own name or by its family's. A font "Courier Bold" of
    // the family "Courier" is thus found at an item "Courier".
    for (int16_t i = 1; i <= countmenuitems(menu[index]); i++) {
        std::string t = itemtext(index, i);
        if (t == name || t == family)
            return i;
    }
    return 0;
}

// Finds the first item, from item first on, whose leading number equals value. Items without a
// number are passed over, and 0 means none, as items count from 1.
int16_t numberitem(int16_t index, int32_t value, int16_t first)
{
    if (!menu[index])
        return 0;
    for (int16_t i = first; i <= countmenuitems(menu[index]); i++) {
        int32_t n;
        if (itemnumber(index, i, &n) && n == value)
            return i;
    }
    return 0;
}

// Call this after the new setting is stored, as only the font size is handed on. setscreensize is
// not told the session either; the callers here hold a SessionScope for s.
void fontrelayout(SessionRecord* s)
{
    setscreensize(int16_t(s->settings.fontsize), 0, 0, 0);
    updatecontrolview(s);
}

// The warning before a change of leading or width: false when cancelled.
bool widthconfirmed()
{
    if (!globalsettings.widthalert)
        return true;
    // Answer 2 cancels. Answer 3 goes ahead and also switches the warning off in the global
    // settings, so it stays off for every session. Any other answer just goes ahead.
    int32_t r = errornorepeat(generalmessage(14));
    if (r == 3) {
        globalsettings.widthalert = 0;
        globalconfchanged = 1;
    }
    return r != 2;
}

// Option sends the font to the printer setting alone; without it only the screen font changes.
// setfont opens its own SessionScope.
void fontpick(SessionRecord* s, int16_t item, bool option)
{
    std::string name = itemtext(kFont, item);
    if (name.empty())
        return;
    setfont(name.c_str(), int16_t(option), int16_t(!option));
    (void)s;
}

void sizepick(SessionRecord* s, int16_t item, uint16_t modifiers)
{
    uint8_t text[256];
    // The modifiers matter twice: Shift can change which size item 2 stands for, and Option then
    // directs the result to the print size instead of the screen size.
    getfsizemenuname(item, text, modifiers);
    if (!text[0])
        return;
    bool option = modifiers & optionKey;
    setfontsize(text, int16_t(option), int16_t(!option));
    (void)s;
}

// Without modifiers the pick sets both leadings. Option leaves the screen leading alone, Shift
// leaves the print leading alone, and with both held neither changes.
void leadingpick(SessionRecord* s, int16_t item, uint16_t modifiers)
{
    int32_t n;
    if (!itemnumber(kLeading, item, &n))
        return;
    if (!(modifiers & optionKey)) {
        // The question comes before either leading is stored, so a cancel changes nothing. A
        // leading of 0 and edit-only sessions are not asked about.
        if (s->kind != kConnEditOnly && n != 0 && !widthconfirmed())
            return;
        s->settings.leading = uint16_t(n);
        fontrelayout(s);
    }
    if (!(modifiers & shiftKey))
        s->settings.printleading = uint16_t(n);
    setleadmenu(s);
}

void widthpick(SessionRecord* s, int16_t item)
{
    int32_t n = 0;
    // Item 1 stands for width 0 and needs neither a number in its text nor the warning;
    // setwidthmenu maps 0 back to item 1.
    if (item != 1) {
        if (!itemnumber(kWidth, item, &n))
            return;
        if (!widthconfirmed())
            return;
    }
    s->settings.fontwidthword = uint16_t(n);
    fontrelayout(s);
    setwidthmenu(s);
}

void boldpick(SessionRecord* s, int16_t item)
{
    // Item 1 means no separate bold font: nobold is set and the bold font is made equal to the
    // screen font. For the other items the font is looked up before anything is stored, so an
    // unknown name leaves the old choice standing.
    if (item == 1) {
        s->settings.nobold = 1;
        s->settings.boldfont = s->settings.screenfont;
    } else {
        int16_t f = fontnumber(itemtext(kBold, item).c_str());
        if (f < 0)
            return;
        s->settings.nobold = 0;
        s->settings.boldfont = uint16_t(f);
    }
    fontrelayout(s);
    setfontmenu(s);
}

void controlfontpick(SessionRecord* s, int16_t item)
{
    int16_t f = fontnumber(itemtext(kControlFont, item).c_str());
    if (f < 0)
        return;
    // Stored before setcontrolfont, which is given no font of its own.
    s->settings.statusfont = uint16_t(f);
    setcontrolfont();
    updatecontrolview(s);
    // The whole window is invalidated so that everything in it is drawn again; a session without a
    // window has nothing to redraw.
    if (s->termwindow) {
        Rect r;
        getportbounds(getwindowport(s->termwindow), &r);
        invalrect(s->termwindow, &r);
    }
    setfontmenu(s);
}

// Item 1 does nothing and item 2 goes back to no table. Every later item names a 'taBL' resource,
// which setupmenu appended under the resource's own name, so the item text is the key to the
// table.
void translatepick(SessionRecord* s, int16_t item, uint16_t modifiers)
{
    if (item == 1)
        return;
    if (item == 2) {
        resettranslate();
        settranslatemenu(s);
        return;
    }
    Str255 name;
    getmenuitemtext(menu[kTranslate], item, name);
    Handle h = getnamedresource(fourcc("taBL"), name);
    // A table must hold at least 512 bytes. A shorter one is released and then treated like one
    // that was not found: the user is told and the translation is reset, rather than the previous
    // table being kept.
    if (!h || gethandlesize(h) < 512) {
        if (h)
            releaseresource(h);
        error(generalmessage(231));
        resettranslate();
        settranslatemenu(s);
        return;
    }
    // releasedresid also releases the resource, so h must not be used after this; from here on
    // only the ID is needed.
    int16_t id = releasedresid(h, nullptr);
    // The 3270 mode keeps a table number of its own, so a pick in one mode leaves the other mode's
    // choice alone. settranslatemenu chooses between the two by the same test.
    if (s->ibm3270mode)
        s->settings.ibmtablenumber = uint16_t(id);
    else
        s->settings.tablenumber = uint16_t(id);
    gettranslatenum(uint16_t(id));
    // Shift turns output translation off for the picked table; settranslatemenu then marks the
    // item with '>' instead of a check.
    s->settings.outputtranslate = (modifiers & shiftKey) ? 0 : 1;
    settranslate();
    settranslatemenu(s);
}

void nationalpick(SessionRecord* s, int16_t item, uint16_t modifiers)
{
    setconfchanged(s, 1);
    int set = -1;
    // Reads mnationalmap backwards, from item to set: item 10 is found at entry 13, so set 13 is
    // chosen. The 255 entry ends the search, and an item that is not in the table chooses no set.
    for (int i = 0; i < 16 && mnationalmap[i] != 255; i++)
        if (mnationalmap[i] == item && !(i == 1)) {
            set = i;
            break;
        }
    if (set < 0)
        return;
    if (modifiers & shiftKey)
        setvtG1font(uint8_t(set));
    else
        setvtG0font(uint8_t(set));
    setnationalmenu();
}

} // namespace

// Writes the size an item stands for to out as a Pascal string; a zero length means the item gives
// no size. Item 1 is one point larger than the screen size, item 2 one smaller, or one larger with
// Shift. Other items give the number in their text.
void getfsizemenuname(int16_t item, uint8_t* out, uint16_t modifiers)
{
    out[0] = 0;
    SessionRecord* s = invalidconn(keydp) ? emdp : keydp;
    int32_t size = 0;
    if (item == 1 || (item == 2 && (modifiers & shiftKey))) {
        if (invalidconn(s))
            return;
        size = s->settings.fontsize + 1;
    } else if (item == 2) {
        if (invalidconn(s))
            return;
        // The step down stops at 6: from 12 it gives 11, from 6 it gives 6 again. The step up has
        // no limit here, but setfontsize refuses anything over 127.
        size = std::max<int32_t>(6, s->settings.fontsize - 1);
    } else if (!itemnumber(kSize, item, &size)) {
        return;
    }
    char t[16];
    std::snprintf(t, sizeof t, "%d", int(size));
    out[0] = uint8_t(std::strlen(t));
    std::memcpy(out + 1, t, out[0]);
}

// Picks the bold partner for a screen font. It works on emdp rather than on a session passed in,
// and setfont calls it from within its SessionScope. The answer is -1 only when emdp is not valid.
int16_t gethighfontbyname(const char* name)
{
    SessionRecord* s = emdp;
    if (invalidconn(s))
        return -1;
    if (s->settings.nobold)
        return int16_t(s->settings.screenfont);
    char bold[300];
    std::snprintf(bold, sizeof bold, "%s Bold", name);
    Str255 p;
    // The name with " Bold" added is tried first, then the plain name. A candidate must both be an
    // item of the Bold menu and have a font number; if neither does, the session's present bold
    // font stays.
    for (const char* candidate : {static_cast<const char*>(bold), name}) {
        // A Pascal string's length byte can't say more than 255.
        size_t n = std::min<size_t>(std::strlen(candidate), 255);
        p[0] = uint8_t(n);
        std::memcpy(p + 1, candidate, n);
        if (ismenutitle(p, kBold)) {
            int16_t f = fontnumber(candidate);
            if (f >= 0)
                return f;
        }
    }
    return int16_t(s->settings.boldfont);
}

// Sets the print font, the screen font or both, for the key session or, failing that, for emdp. An
// unknown font name returns before anything is changed.
void setfont(const char* name, int16_t print, int16_t screen)
{
    SessionRecord* s = invalidconn(keydp) ? emdp : keydp;
    if (invalidconn(s))
        return;
    int16_t f = fontnumber(name);
    if (f < 0)
        return;
    SessionScope in(s);
    if (print)
        s->settings.printfont = uint16_t(f);
    if (screen) {
        // Must be stored before gethighfontbyname runs, since with nobold set that function
        // answers with the screen font it finds in the settings.
        s->settings.screenfont = uint16_t(f);
        int16_t b = gethighfontbyname(name);
        s->settings.boldfont = uint16_t(b >= 0 ? b : f);
        // A size the user chose through setfontsize is kept when the font changes, and so is the
        // size of a session that has no window yet. Otherwise 0 is passed for the size, and the
        // size marks are set again in case it moved.
        if (s->menustate.sizechosen || !s->termwindow)
            setscreensize(int16_t(s->settings.fontsize), 0, 0, 0);
        else {
            setscreensize(0, 0, 0, 0);
            setfontsizemenu(s);
        }
        updatecontrolview(s);
        gettranslatebyname(name);
        // The line-drawing font follows the screen font, unless it is the alternate one.
        if (s->settings.csgraphfont != s->settings.csfont)
            s->settings.csgraphfont = 0;
        // The font named by vt100fontname serves as its own line-drawing font, so this comes after
        // the reset above and overrides it.
        if (!std::strcmp(name, vt100fontname))
            s->settings.csgraphfont = uint16_t(f);
    }
    setfontmenu(s);
    setfontsizemenu(s);
    mdialogsupdate();
}

// Takes the size as a Pascal string of at most 7 characters, which is what t holds with its
// terminator.
void setfontsize(const uint8_t* text, int16_t print, int16_t screen)
{
    SessionRecord* s = invalidconn(keydp) ? emdp : keydp;
    if (invalidconn(s) || !text || !text[0] || text[0] > 7)
        return;
    char t[8];
    std::memcpy(t, text + 1, text[0]);
    t[text[0]] = 0;
    char* end = nullptr;
    long n = std::strtol(t, &end, 10);
    // The whole text must be a number, unlike in itemnumber: "12" is taken, "12pt" is refused, as
    // are sizes outside 4 to 127.
    if (*end || n < 4 || n > 127)
        return;
    SessionScope in(s);
    if (print)
        s->settings.printfontsize = uint16_t(n);
    if (screen) {
        s->settings.fontsize = uint16_t(n);
        // Remembered so that setfont keeps this size when the font changes later.
        s->menustate.sizechosen = 1;
        fontrelayout(s);
    }
    setfontsizemenu(s);
    mdialogsupdate();
}

void menufonts(int16_t menuid, int16_t item)
{
    SessionRecord* s = invalidconn(keydp) ? emdp : keydp;
    if (invalidconn(s) || connavailable)
        return;
    uint16_t mods = myEvent.modifiers;
    bool option = mods & optionKey;
    // Font and size go first and return, because setfont and setfontsize choose the session and
    // open a SessionScope themselves. The remaining picks rely on the scope opened below.
    switch (menuid) {
    case 143:
        fontpick(s, item, option);
        return;
    case 144:
        sizepick(s, item, mods);
        return;
    default:
        break;
    }
    SessionScope in(s);
    switch (menuid) {
    case 145:
        leadingpick(s, item, mods);
        break;
    case 146:
        widthpick(s, item);
        break;
    case 147:
        boldpick(s, item);
        break;
    case 148:
        controlfontpick(s, item);
        break;
    case 149:
        translatepick(s, item, mods);
        break;
    case 150:
        nationalpick(s, item, mods);
        break;
    default:
        break;
    }
}

void setfontmenu(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    clearmarks(kFont);
    // The print mark goes on before the check. An item carries one mark, so where both fonts share
    // an item the check is what shows.
    if (int16_t i = fontitem(kFont, s->settings.printfont))
        setitemmark(menu[kFont], i, '>');
    if (int16_t i = fontitem(kFont, s->settings.screenfont))
        setitemmark(menu[kFont], i, checkMark);
    clearmarks(kBold);
    int16_t b = s->settings.nobold ? 1 : fontitem(kBold, s->settings.boldfont);
    if (b && menu[kBold])
        setitemmark(menu[kBold], b, checkMark);
    clearmarks(kControlFont);
    if (int16_t i = fontitem(kControlFont, s->settings.statusfont))
        setitemmark(menu[kControlFont], i, checkMark);
}

void setfontsizemenu(SessionRecord* s)
{
    if (invalidconn(s) || !menu[kSize])
        return;
    clearmarks(kSize);
    int32_t first;
    if (!itemnumber(kSize, 4, &first))
        return;
    int16_t n = countmenuitems(menu[kSize]);
    // Counts on the sizes running up by one from item 4. If item 4 reads 6, size 12 is item 4 + 12
    // - 6 = 10. Sizes outside the menu give 0 and get no mark.
    auto at = [&](int32_t size) -> int16_t {
        int32_t item = 4 + size - first;
        return item >= 4 && item <= n ? int16_t(item) : 0;
    };
    if (int16_t i = at(s->settings.printfontsize))
        setitemmark(menu[kSize], i, '>');
    if (int16_t i = at(s->settings.fontsize))
        setitemmark(menu[kSize], i, checkMark);
    // The pop-up menus are searched by their text, so their sizes may have gaps. Setting each item
    // on or off also removes the old check.
    for (MenuHandle m : {screensizemenuref, printsizemenuref}) {
        if (!m)
            continue;
        int32_t want = m == screensizemenuref ? s->settings.fontsize : s->settings.printfontsize;
        Str255 t;
        for (int16_t i = 1; i <= countmenuitems(m); i++) {
            getmenuitemtext(m, i, t);
            std::string v(reinterpret_cast<char*>(t + 1), t[0]);
            checkmenuitem(m, i, !v.empty() && std::atoi(v.c_str()) == want);
        }
    }
}

void setleadmenu(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    clearmarks(kLeading);
    // numberitem answers 0 for a menu that was not loaded, so the marks below need no test of
    // their own.
    if (int16_t i = numberitem(kLeading, s->settings.printleading, 1))
        setitemmark(menu[kLeading], i, '>');
    if (int16_t i = numberitem(kLeading, s->settings.leading, 1))
        setitemmark(menu[kLeading], i, checkMark);
}

void setwidthmenu(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    clearmarks(kWidth);
    // Width 0 is item 1, which is not looked up by number; the search for other widths therefore
    // starts at item 2.
    int16_t i = s->settings.fontwidthword == 0 ? 1 : numberitem(kWidth, s->settings.fontwidthword, 2);
    if (i && menu[kWidth])
        setitemmark(menu[kWidth], i, checkMark);
}

void settranslatemenu(SessionRecord* s)
{
    if (invalidconn(s) || !menu[kTranslate])
        return;
    clearmarks(kTranslate);
    uint16_t table = s->ibm3270mode ? s->settings.ibmtablenumber : s->settings.tablenumber;
    // With no table loaded, or table number 0, the check goes to item 2, the item that resets the
    // translation.
    if (!s->settings.tablehandle || !table) {
        setitemmark(menu[kTranslate], 2, checkMark);
        return;
    }
    for (int16_t i = 3; i <= countmenuitems(menu[kTranslate]); i++) {
        Str255 name;
        getmenuitemtext(menu[kTranslate], i, name);
        Handle h = getnamedresource(fourcc("taBL"), name);
        if (!h)
            continue;
        // The settings keep the table's ID while the menu shows names, so each name is looked up
        // until its ID fits. Each resource fetched is released again by releasedresid.
        if (uint16_t(releasedresid(h, nullptr)) == table) {
            setitemmark(menu[kTranslate], i, s->settings.outputtranslate ? checkMark : uint8_t('>'));
            return;
        }
    }
}

void setnationalmenu()
{
    SessionRecord* s = emdp;
    if (invalidconn(s) || !menu[kNational])
        return;
    clearmarks(kNational);
    uint8_t set = s->term.gsets[0];
    // Only the G0 set is marked, so a Shift pick, which sets G1, does not move the check by
    // itself. The test keeps to sets that have an item; 255 and the zero entries never reach
    // setitemmark.
    if (set < 14 && set != 1)
        setitemmark(menu[kNational], mnationalmap[set], checkMark);
}

// Adds the families after the items already there, so the fixed first item of the Bold menu keeps
// its number. It does not look for earlier entries: a second run on the same menus would list each
// family twice.
void fillfontmenus()
{
    std::vector<std::string> families = monospacefamilies();
    for (int16_t index : {kFont, kBold, kControlFont}) {
        if (!menu[index])
            continue;
        for (const std::string& f : families) {
            static const uint8_t blank[2] = {1, ' '};
            appendmenuitemtext(menu[index], blank);
            Str255 p;
            p[0] = uint8_t(f.size());
            // The new item is the last one, so countmenuitems gives its number for the real text.
            std::memcpy(p + 1, f.data(), f.size());
            setmenuitemtext(menu[index], countmenuitems(menu[index]), p);
        }
    }
}
