// The menu model: menus by id, their items and the bar order.  No Qt here;
// platform/menubar.cpp renders the model.
#include "platform/menus.h"

#include "platform/dialogtemplates.h"
#include "platform/resources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Keeps menus as plain records found by id through one owning list, with the bar and the submenus
// held as lists of ids rather than pointers. Calls that take a handle first look it up in that
// list, so null or an unlisted handle changes nothing and reads as empty. Edits to menus, items
// and the bar end in changed(), which tells the renderer that the model has moved on. A command
// key walks the bar's ids in order and goes down through submenu ids, turning each id into a
// record on the way.
struct MenuItemRecord {
    std::string text; // Mac Roman
    bool enabled = true;
    bool separator = false;
    uint8_t style = 0;
    uint8_t mark = noMark;
    uint8_t cmd = 0;
    int16_t submenu = 0;
};

// Item n is items[n - 1] and stores no number, so an insert or delete renumbers the items after
// it. The menu's enabled flag is separate from the items' own, which keep their values while the
// menu is disabled.
struct MenuRecord {
    int16_t id = 0;
    std::string title;
    bool enabled = true;
    std::vector<MenuItemRecord> items;
};

void menurenderdirty(); // platform/menubar.cpp

namespace {

// Every menu made; the list frees what is left when the program ends.
struct MenuList : std::vector<MenuHandle> {
    ~MenuList()
    {
        for (MenuHandle m : *this)
            delete m;
    }
};
MenuList allmenus;
// An id is in at most one of these two lists; insertmenu refuses a menu that is already in either.
std::vector<int16_t> barorder; // shown menus, left to right
std::vector<int16_t> submenus; // listed as submenus (insertmenu with -1)
int16_t hilited = 0;

bool live(MenuHandle m)
{
    // Only addresses are compared; the record is not read until it has been found in the list.
    return m && std::find(allmenus.begin(), allmenus.end(), m) != allmenus.end();
}

// The pointer leads into the items vector, so it holds only until items are added or removed. Item
// 0 gives null, which is why enabling and disabling a whole menu are handled apart.
MenuItemRecord* itemof(MenuHandle m, int16_t item)
{
    if (!live(m) || item < 1 || item > int(m->items.size()))
        return nullptr;
    return &m->items[size_t(item - 1)];
}

std::string pstr(const uint8_t* p)
{
    return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
}

void topstr(const std::string& s, uint8_t* out)
{
    // The length has to fit in one byte, so longer text is cut at 255. The caller's buffer needs
    // room for the length byte and the text; no terminator is written.
    size_t n = std::min<size_t>(s.size(), 255);
    out[0] = uint8_t(n);
    std::copy_n(s.begin(), n, out + 1);
}

void changed()
{
    menurenderdirty();
}

MenuItemRecord plainitem(const std::string& text)
{
    MenuItemRecord it;
    it.text = text;
    // Only a text of exactly "-" makes a separator; "-x" is an ordinary item.
    it.separator = text == "-";
    it.enabled = !it.separator;
    return it;
}

// One item of appendmenu's metacharacter form.
MenuItemRecord parseditem(const std::string& spec)
{
    MenuItemRecord it;
    size_t i = 0;
    bool disabled = false;
    // A '(' counts only as the first character; further on it is plain text.
    if (i < spec.size() && spec[i] == '(') {
        disabled = true;
        i++;
    }
    std::string text;
    for (; i < spec.size(); i++) {
        char c = spec[i];
        // A metacharacter at the very end has no argument and stays in the text, so "A/" keeps its
        // slash. In full, "(Bold/B<B" gives the text "Bold", key 'B', style 1 and a disabled item.
        bool hasarg = i + 1 < spec.size();
        if (c == '/' && hasarg) {
            it.cmd = uint8_t(spec[++i]);
        } else if (c == '!' && hasarg) {
            it.mark = uint8_t(spec[++i]);
        } else if (c == '<' && hasarg) {
            // A letter's position here is its style bit: 'B' at 0 gives 1, 'U' at 2 gives 4, 'S'
            // at 4 gives 16.
            static const char faces[] = "BIUOS";
            const char* f = std::strchr(faces, spec[++i]);
            // strchr also matches the terminator when asked for a zero byte, hence the second
            // test. An unknown letter is dropped without effect.
            if (f && *f)
                it.style |= uint8_t(1u << (f - faces));
        } else if (c == '^' && hasarg) {
            ++i; // icons are not shown
        } else {
            text += c;
        }
    }
    it.text = text;
    // Tested once the metacharacters are gone, so "(-" is a separator too.
    it.separator = text == "-";
    it.enabled = !disabled && !it.separator;
    return it;
}

bool listedin(const std::vector<int16_t>& ids, int16_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

uint8_t folded(uint8_t c)
{
    // Bytes from 0x80 up are Mac Roman, not ASCII, so they match only exactly.
    return c < 0x80 ? uint8_t(std::toupper(c)) : c;
}

// Depth-first through a menu and its submenus (bounded: a cycle of submenus stops).
int32_t keyin(MenuHandle m, uint8_t key, int depth)
{
    // Bar menus are searched at depth 0, so submenus are followed down to eight levels. A disabled
    // menu hides all that is below it.
    if (!m || !m->enabled || depth > 8)
        return 0;
    for (size_t i = 0; i < m->items.size(); i++) {
        const MenuItemRecord& it = m->items[i];
        if (it.separator)
            continue;
        // An item with a submenu is never a match itself, whatever its own key; disabling it cuts
        // off the submenu.
        if (it.submenu) {
            if (int32_t r = it.enabled ? keyin(getmenuhandle(it.submenu), key, depth + 1) : 0)
                return r;
            continue;
        }
        // The id is that of the menu holding the item, not of its parent in the bar: item 3 of
        // menu 129 gives 129 * 65536 + 3 = 8454147.
        if (it.cmd && it.enabled && folded(it.cmd) == folded(key))
            return (int32_t(m->id) << 16) | int32_t(i + 1);
    }
    return 0;
}

} // namespace

MenuHandle newmenu(int16_t id, const uint8_t* title)
{
    // Keeps ids unique, so getmenuhandle has one answer. The old menu also leaves the bar, so its
    // replacement must be inserted again.
    if (MenuHandle old = getmenuhandle(id))
        disposemenu(old);
    MenuHandle m = new MenuRecord;
    m->id = id;
    m->title = pstr(title);
    allmenus.push_back(m);
    changed();
    return m;
}

void disposemenu(MenuHandle m)
{
    if (!live(m))
        return;
    // The id is read from the record, so these lists are cleared before the delete. Items
    // elsewhere that name this id as their submenu keep it and find no menu until one is made
    // again.
    std::erase(barorder, m->id);
    std::erase(submenus, m->id);
    std::erase(allmenus, m);
    delete m;
    changed();
}

MenuHandle getmenuhandle(int16_t id)
{
    for (MenuHandle m : allmenus)
        if (m->id == id)
            return m;
    return nullptr;
}

int16_t getmenuid(MenuHandle m)
{
    return live(m) ? m->id : 0;
}

void setmenutitle(MenuHandle m, const uint8_t* title)
{
    if (!live(m))
        return;
    m->title = pstr(title);
    changed();
}

void getmenutitle(MenuHandle m, uint8_t* title)
{
    topstr(live(m) ? m->title : std::string(), title);
}

void appendmenuitemtext(MenuHandle m, const uint8_t* text)
{
    if (!live(m))
        return;
    m->items.push_back(plainitem(pstr(text)));
    changed();
}

void appendmenu(MenuHandle m, const uint8_t* data)
{
    if (!live(m))
        return;
    std::string all = pstr(data);
    size_t start = 0;
    for (;;) {
        size_t semi = all.find(';', start);
        std::string one = all.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        // Empty pieces add nothing: "A;;B;" gives two items.
        if (!one.empty())
            m->items.push_back(parseditem(one));
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    changed();
}

void insertmenuitemtext(MenuHandle m, const uint8_t* text, int16_t after)
{
    if (!live(m))
        return;
    // A negative position means the top and one past the end means the end; after 2, the new item
    // becomes item 3.
    size_t at = size_t(std::clamp<int>(after, 0, int(m->items.size())));
    m->items.insert(m->items.begin() + long(at), plainitem(pstr(text)));
    changed();
}

void deletemenuitem(MenuHandle m, int16_t item)
{
    if (!itemof(m, item))
        return;
    m->items.erase(m->items.begin() + (item - 1));
    changed();
}

void deleteallmenuitems(MenuHandle m)
{
    if (!live(m))
        return;
    m->items.clear();
    changed();
}

int16_t countmenuitems(MenuHandle m)
{
    return live(m) ? int16_t(m->items.size()) : 0;
}

void setmenuitemtext(MenuHandle m, int16_t item, const uint8_t* text)
{
    if (MenuItemRecord* it = itemof(m, item)) {
        std::string t = pstr(text);
        // Rewriting the same text does not mark the rendering, so a program may refresh its texts
        // before every lookup. The separator flag stays as it was set on creation.
        if (t != it->text) {
            it->text = t;
            changed();
        }
    }
}

void getmenuitemtext(MenuHandle m, int16_t item, uint8_t* text)
{
    MenuItemRecord* it = itemof(m, item);
    topstr(it ? it->text : std::string(), text);
}

bool ismenuitemseparator(MenuHandle m, int16_t item)
{
    MenuItemRecord* it = itemof(m, item);
    return it && it->separator;
}

void enablemenuitem(MenuHandle m, int16_t item)
{
    if (item == 0 && live(m)) {
        if (!m->enabled)
            m->enabled = true, changed();
    } else if (MenuItemRecord* it = itemof(m, item)) {
        // Separators are refused here, which keeps them disabled for good.
        if (!it->enabled && !it->separator)
            it->enabled = true, changed();
    }
}

void disablemenuitem(MenuHandle m, int16_t item)
{
    if (item == 0 && live(m)) {
        if (m->enabled)
            m->enabled = false, changed();
    } else if (MenuItemRecord* it = itemof(m, item)) {
        if (it->enabled)
            it->enabled = false, changed();
    }
}

bool ismenuitemenabled(MenuHandle m, int16_t item)
{
    if (item == 0)
        return live(m) && m->enabled;
    MenuItemRecord* it = itemof(m, item);
    return it && it->enabled;
}

void checkmenuitem(MenuHandle m, int16_t item, bool checked)
{
    setitemmark(m, item, checked ? checkMark : noMark);
}

void setitemmark(MenuHandle m, int16_t item, uint8_t mark)
{
    if (MenuItemRecord* it = itemof(m, item); it && it->mark != mark)
        it->mark = mark, changed();
}

uint8_t getitemmark(MenuHandle m, int16_t item)
{
    MenuItemRecord* it = itemof(m, item);
    return it ? it->mark : noMark;
}

void setitemstyle(MenuHandle m, int16_t item, uint8_t style)
{
    if (MenuItemRecord* it = itemof(m, item); it && it->style != style)
        it->style = style, changed();
}

uint8_t getitemstyle(MenuHandle m, int16_t item)
{
    MenuItemRecord* it = itemof(m, item);
    return it ? it->style : 0;
}

void setitemcmd(MenuHandle m, int16_t item, uint8_t key)
{
    if (MenuItemRecord* it = itemof(m, item); it && it->cmd != key)
        it->cmd = key, changed();
}

uint8_t getitemcmd(MenuHandle m, int16_t item)
{
    MenuItemRecord* it = itemof(m, item);
    return it ? it->cmd : 0;
}

void setmenuitemhierarchicalid(MenuHandle m, int16_t item, int16_t submenuid)
{
    // The id is stored unchecked and looked up only when needed, so the submenu may be made later.
    if (MenuItemRecord* it = itemof(m, item); it && it->submenu != submenuid)
        it->submenu = submenuid, changed();
}

int16_t getmenuitemhierarchicalid(MenuHandle m, int16_t item)
{
    MenuItemRecord* it = itemof(m, item);
    return it ? it->submenu : 0;
}

void insertmenu(MenuHandle m, int16_t beforeid)
{
    // A menu already listed keeps its place; to move it, call deletemenu first.
    if (!live(m) || listedin(barorder, m->id) || listedin(submenus, m->id))
        return;
    if (beforeid == -1) {
        submenus.push_back(m->id);
    } else {
        // An unknown id makes find return end(), so it appends just as 0 does.
        auto at = std::find(barorder.begin(), barorder.end(), beforeid);
        barorder.insert(beforeid == 0 ? barorder.end() : at, m->id);
    }
    changed();
}

void deletemenu(int16_t id)
{
    // Comparing the totals shows whether an id was really removed, so a needless redraw is not
    // asked for.
    size_t before = barorder.size() + submenus.size();
    std::erase(barorder, id);
    std::erase(submenus, id);
    if (hilited == id)
        hilited = 0;
    if (barorder.size() + submenus.size() != before)
        changed();
}

bool ismenuinbar(int16_t id)
{
    return listedin(barorder, id);
}

void clearmenubar()
{
    barorder.clear();
    submenus.clear();
    hilited = 0;
    changed();
}

int16_t getmenubarids(int16_t* ids, int16_t max)
{
    for (size_t i = 0; i < barorder.size() && int(i) < max; i++)
        ids[i] = barorder[i];
    // This is the full count even when `max` cut the copy short, so a caller can tell that ids
    // were left out.
    return int16_t(barorder.size());
}

void drawmenubar()
{
    changed();
}

void invalmenubar()
{
    changed();
}

void hilitemenu(int16_t id)
{
    hilited = id;
}

int16_t gethilitedmenu()
{
    return hilited;
}

void (*menusconsulted)() = nullptr;

int32_t menukey(uint8_t c)
{
    if (c == 0)
        return 0;
    // Called before the loop starts, so a callback that alters the bar does not disturb the walk
    // over it.
    if (menusconsulted)
        menusconsulted();
    for (int16_t id : barorder)
        if (int32_t r = keyin(getmenuhandle(id), c, 0))
            return r;
    return 0;
}

MenuHandle newmenufromfile(const uint8_t* name)
{
    Handle h = getnamedresource(fourcc("MNIB"), name);
    MenuTemplate t;
    // Decoding comes before newmenu, so a bad resource leaves an existing menu of the same id
    // alone.
    if (!h || !decodemenu(h->bytes.data(), h->bytes.size(), &t))
        return nullptr;
    uint8_t title[256];
    topstr(t.title, title);
    MenuHandle m = newmenu(t.id, title);
    m->enabled = t.enabled;
    for (const MenuItemTemplate& it : t.items) {
        MenuItemRecord r = plainitem(it.text);
        // A separator stays disabled even when the template enables it.
        r.enabled = it.enabled && !r.separator;
        r.style = it.style;
        r.mark = it.mark;
        r.cmd = it.cmd;
        r.submenu = it.submenu;
        m->items.push_back(r);
    }
    changed();
    return m;
}
