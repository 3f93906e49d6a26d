// Menus whose contents change while the program runs: the folder menus (help,
// documents, sessions), the menu macros, the connection menu of the key
// session's kind, the emulation menus, and the item texts that name a state.
#include "menus/menus.h"

#include "config/globalconfig.h"
#include "dialogs/dialogs.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "net/resolve.h"
#include "actions/actions.h"
#include "textwin/textwin.h"
#include "core/session.h"
#include "net/socket.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "platform/resources.h"
#include "terminal/selection.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// Builds the menus that depend on folders, resources or the current session, and keeps them in
// step while the program runs. Folder menus are built from directory listings and rebuilt when
// foldermenusread sees that a save counter has moved. setmenuconn and keymenus swap whole menus in
// the bar, remembering what is shown in the variables below and returning 1 when the bar has
// changed. The remaining setters rewrite single items through dynsettext, or switch them on and
// off. Builders that need the user's folders or macros depend on the settings file's location, or
// on its being open.
int16_t oconntype = -1, oconnmenu1 = 0, oconnmenu2 = 0;
// 1 shows menu 136, 2 shows menus 138 and 139, and 3 shows menus 138 and 152. keymenus uses it to
// know what to take out of the bar.
int16_t menu_keymode = 1;

namespace {

// The counts of saves into the folders (config's) that the Sessions and
// Documents menus were last built at.
uint32_t sessionmenusaves = 0, docmenusaves = 0;

void menupstr(const char* c, uint8_t* out)
{
    size_t n = std::min<size_t>(std::strlen(c), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, c, n);
}

void dynsettext(int16_t index, int16_t item, const char* text)
{
    // A menu that was not built is skipped silently, so the setters below need no test of their
    // own.
    if (index < 0 || index >= kMenuCount || !menu[index])
        return;
    Str255 p;
    menupstr(text, p);
    setmenuitemtext(menu[index], item, p);
}

// The id of the folder a spec names; 0 when it names none.
int32_t docfolderof(const FileSpec& spec, OSErr made)
{
    CatalogInfo info;
    // Takes the result of making the spec as well, so a failed lookup, an unreadable entry and a
    // plain file all come back as 0.
    if (made != noErr || getcataloginfo(spec, &info) != noErr || !info.isfolder)
        return 0;
    return info.dirid;
}

// The folder named like a File-menu item inside a parent folder; 0 when missing.
int32_t namedfolder(int16_t vol, int32_t parent, int16_t fileitem, bool create)
{
    if (!parent || !menu[1])
        return 0;
    Str255 name;
    // The folder carries the same name as the menu item, so changing the item's text changes which
    // folder is looked for.
    getmenuitemtext(menu[1], fileitem, name);
    if (!name[0])
        return 0;
    char leaf[256];
    // A Pascal name has at most 255 characters, which leaves room for the closing null.
    std::memcpy(leaf, name + 1, name[0]);
    leaf[name[0]] = 0;
    FileSpec spec;
    OSErr e = makefsspec(vol, parent, leaf, &spec);
    if (int32_t id = docfolderof(spec, e))
        return id;
    // A folder is created only when nothing has that name. If a file is in the way, the spec is
    // made without error and the result is 0.
    if (!create || e != fnfErr)
        return 0;
    int32_t id = 0;
    return createfolder(spec, &id, kFilePrivate) == noErr ? id : 0;
}

// Appends the visible files of a folder (of the types, when given); the count added.
int16_t appendfolder(MenuHandle m, int16_t vol, int32_t dir, const OSType* types, int ntypes)
{
    if (!m || !dir)
        return 0;
    int16_t added = 0;
    // Items are numbered from 1, and the count is taken once before the loop.
    int16_t n = countfolderitems(vol, dir);
    for (int16_t i = 1; i <= n; i++) {
        FileSpec spec;
        CatalogInfo info;
        if (getindexeditem(vol, dir, i, &spec, &info) != noErr || info.isfolder)
            continue;
        if (info.finder.flags & kIsInvisible)
            continue;
        // With no types given, files of every type are listed.
        if (ntypes) {
            bool ok = false;
            for (int t = 0; t < ntypes; t++)
                ok = ok || info.finder.type == types[t];
            if (!ok)
                continue;
        }
        // The text is set after the item is added, so a name is never read as metacharacters.
        static const uint8_t blank[2] = {1, ' '};
        appendmenuitemtext(m, blank);
        setmenuitemtext(m, countmenuitems(m), spec.name);
        added++;
    }
    return added;
}

// Gives an empty menu one disabled item, which docommand then refuses like any other disabled
// item.
void placeholder(MenuHandle m)
{
    Str255 p;
    menupstr(generalmessage(6), p);
    appendmenuitemtext(m, p);
    disablemenuitem(m, countmenuitems(m));
}

void separator(MenuHandle m)
{
    // appendmenu reads metacharacters, and this pair stands for a disabled dividing line; the
    // literal-text call would show the two characters instead.
    static const uint8_t sep[3] = {2, '(', '-'};
    appendmenu(m, sep);
}

void finddocfolders()
{
    // Shared: the program's documents folder; the user's own: beside the settings file.
    if (!globdocdir && quordocdir) {
        // A shared folder that is already set is left alone; the program's folder only fills the
        // gap.
        globdocvol = quordocvol;
        globdocdir = quordocdir;
    }
    docvol = setresvol;
    docdir = namedfolder(setresvol, setresdir, 6, false);
}

void findsessionfolders()
{
    globsessionvol = quordocvol;
    globsessiondir = namedfolder(quordocvol, quordocdir, 7, false);
    sessionvol = setresvol;
    // Unlike the other lookups, the user's own sessions folder is created if it is missing.
    sessiondir = namedfolder(setresvol, setresdir, 7, true);
}

void attach(int16_t parentindex, int16_t item, MenuHandle sub)
{
    if (!menu[parentindex] || !sub)
        return;
    // Position -1 puts a submenu in the menu list without showing it in the bar. The parent item
    // then finds it by its id.
    insertmenu(sub, -1);
    setmenuitemhierarchicalid(menu[parentindex], item, getmenuid(sub));
}

} // namespace

void buildhelpmenu()
{
    static const uint8_t title[5] = {4, 'H', 'e', 'l', 'p'};
    MenuHandle m = newmenu(140, title);
    menu[12] = m;
    insertmenu(m, 0);
    // The help folder lies beside the application's resource file.
    const int16_t vol = appresfsp.name[0] ? appresfsp.vref : appvolhome;
    // Volume and parent folder are chosen by the same test, so they belong together: both from the
    // resource file, or both from the application's folder.
    const int32_t parent = appresfsp.name[0] ? appresfsp.parid : appdirhome;
    FileSpec spec;
    const int32_t dir = docfolderof(spec, makefsspec(vol, parent, generalmessage(26), &spec));
    // Kept for menuhelp and menugethelp, which open documents by name in this folder. If the
    // folder is missing, dir is 0 and the menu gets only the placeholder.
    helpvol = vol;
    helpdir = dir;
    if (appendfolder(m, vol, dir, nullptr, 0) == 0)
        placeholder(m);
}

void builddocmenu()
{
    static const uint8_t blank[2] = {1, ' '};
    MenuHandle m = newmenu(153, blank);
    menu[25] = m;
    // Noted before the folders are read, so the menu is marked with the state it was built from.
    docmenusaves = docfoldersaves;
    finddocfolders();
    int16_t n = appendfolder(m, globdocvol, globdocdir, nullptr, 0);
    if (n)
        separator(m);
    // Marks the border between shared and own documents for menudocument. The separator counts as
    // shared; without shared files the border is 0.
    globdocmenuitemcount = countmenuitems(m);
    n = int16_t(n + appendfolder(m, docvol, docdir, nullptr, 0));
    if (countmenuitems(m) == 0)
        placeholder(m);
    attach(1, 6, m);
}

namespace {

// A folder menu is thrown away and built again from its folders.
void rebuildfoldermenu(int16_t index, void (*build)())
{
    // The menu leaves the menu list before it is disposed, and its slot is cleared before the
    // builder fills it again.
    if (menu[index]) {
        deletemenu(int16_t(128 + index));
        disposemenu(menu[index]);
        menu[index] = nullptr;
    }
    build();
}

} // namespace

void updatedocmenu()
{
    rebuildfoldermenu(25, builddocmenu);
}

void buildsessionmenu()
{
    static const uint8_t blank[2] = {1, ' '};
    MenuHandle m = newmenu(151, blank);
    menu[23] = m;
    sessionmenusaves = sessionfoldersaves;
    findsessionfolders();
    // The first item is the settings file's name, or a blank if there is none, so the listed files
    // start at item 2 either way.
    if (setfile && setfile[0])
        appendmenuitemtext(m, setfile);
    else
        appendmenuitemtext(m, blank);
    static const OSType types[] = {fourcc("3278"), fourcc("CONF"), fourcc("GFLS")};
    appendfolder(m, globsessionvol, globsessiondir, types, 3);
    separator(m);
    // Counts the first item and the separator too: with two shared sessions it is 4, and the
    // user's own start at item 5.
    globsessionmenuitemcount = countmenuitems(m);
    appendfolder(m, sessionvol, sessiondir, types, 3);
    attach(1, 7, m);
}

void updatesessionmenu()
{
    rebuildfoldermenu(23, buildsessionmenu);
}

// Called after each command that docommand carries out, so it compares two counters and touches
// the disk only when one of them has moved.
void foldermenusread()
{
    if (sessionmenusaves != sessionfoldersaves)
        updatesessionmenu();
    if (docmenusaves != docfoldersaves)
        updatedocmenu();
}

// Reads the id, and the name if wanted, before releasing the resource; the caller must not use the
// handle afterwards. A name buffer needs 256 bytes.
int16_t releasedresid(Handle h, uint8_t* name)
{
    int16_t id = 0;
    ResType type;
    uint8_t scratch[256];
    getresinfo(h, &id, &type, name ? name : scratch);
    releaseresource(h);
    return id;
}

// Expects the settings file to be open, as rebuildmacromenu arranges, and only appends, so it must
// start from a menu without macro items.
void buildmacromenu()
{
    if (!menu[5])
        return;
    int16_t n = countresources(fourcc("MACM"));
    for (int16_t i = 1; i <= n; i++) {
        Handle h = getindresource(fourcc("MACM"), i);
        if (!h)
            continue;
        uint8_t name[256];
        releasedresid(h, name);
        // A macro without a name is left out, since running or editing it later looks it up by
        // name.
        if (!name[0])
            continue;
        static const uint8_t blank[2] = {1, ' '};
        // Added blank and then named, so characters in a macro's name are shown as they are.
        appendmenuitemtext(menu[5], blank);
        setmenuitemtext(menu[5], countmenuitems(menu[5]), name);
    }
}

void rebuildmacromenu()
{
    // Asked before the menu is deleted, so a menu that was not in the bar is not put there by the
    // rebuild.
    bool inbar = ismenuinbar(133);
    deletemenu(133);
    if (menu[5])
        disposemenu(menu[5]);
    static const uint8_t name[7] = {6, 'M', 'a', 'c', 'r', 'o', 's'};
    // Read afresh from the file, which drops the old macro items and leaves only the fixed ones.
    menu[5] = newmenufromfile(name);
    if (menu[5] && inbar)
        insertmenu(menu[5], 131);
    // If the settings cannot be opened, the menu still works with its fixed items.
    if (opensettings() == 0) {
        buildmacromenu();
        closesettings();
    }
    // The fresh menu has lost the state of its start and stop items, so they are set again from
    // the recording flag.
    setmacrom(int16_t(tokenrecording != 0));
    drawmenubar();
}

namespace {

// An address item keeps its label and shows the value after it: a bare
// number says nothing of what picking it does, and an empty item is invisible.
void setaddressitem(int16_t index, int16_t item, const char* value)
{
    // Holds each item's text as it was before the first value was added. Without it, every update
    // would append another value in brackets to the last one.
    static std::map<std::pair<int16_t, int16_t>, std::string> labels;
    if (index < 0 || index >= kMenuCount || !menu[index])
        return;
    auto key = std::make_pair(index, item);
    auto it = labels.find(key);
    if (it == labels.end()) {
        Str255 t;
        getmenuitemtext(menu[index], item, t);
        it = labels.emplace(key, std::string(reinterpret_cast<char*>(t + 1), t[0])).first;
    }
    std::string text = it->second;
    if (*value)
        text += " (" + std::string(value) + ")";
    dynsettext(index, item, text.c_str());
}

} // namespace

void setmenuaddresses(uint16_t kind, const char* hosttext, uint32_t peer, uint16_t port)
{
    if (!macipopen)
        return;
    bool ssh = kind == kConnSsh;
    // SSH sessions use items 1 to 3 of menu 27, the others items 7 to 9 of menu 6; these are the
    // numbers menussh and menunetwork act on.
    int16_t index = ssh ? 27 : 6;
    // The address is printed byte by byte as it lies in memory, so it has to be in network order.
    const uint8_t* o = reinterpret_cast<const uint8_t*>(&localaddress);
    char t[300];
    std::snprintf(t, sizeof t, generalmessage(244), o[0], o[1], o[2], o[3]);
    setaddressitem(index, ssh ? 1 : 7, t);
    char host[256] = "";
    if (hosttext && *hosttext) {
        int32_t hp = 0, number = 0;
        // Text that cannot be parsed is treated like no host at all: the item goes back to its
        // bare label.
        if (parse_hlasthost(hosttext, host, sizeof host, &hp, &number) != 0)
            host[0] = 0;
    }
    if (host[0])
        std::snprintf(t, sizeof t, generalmessage(245), host);
    else
        t[0] = 0;
    setaddressitem(index, ssh ? 3 : 9, t);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&peer);
    std::snprintf(t, sizeof t, generalmessage(246), p[0], p[1], p[2], p[3], int(port));
    setaddressitem(index, ssh ? 2 : 8, t);
}

namespace {

void sessionaddresses(SessionRecord* s)
{
    const char* host = s->hostspec && hptr(s->hostspec) ? reinterpret_cast<const char*>(hptr(s->hostspec)) : "";
    setmenuaddresses(s->kind, host, s->net.target.numeric, s->net.target.port);
}

void removeconnmenus()
{
    if (oconnmenu1)
        deletemenu(oconnmenu1);
    if (oconnmenu2)
        deletemenu(oconnmenu2);
    // Cleared so that a second call has nothing to delete, and so that setmenuconn can tell
    // whether a menu was showing.
    oconnmenu1 = oconnmenu2 = 0;
}

} // namespace

// Shows the menu that fits the session's kind in place of the previous one. The result is 1 when
// the bar changed; drawing it is left to the caller.
int32_t setmenuconn(SessionRecord* s)
{
    if (!s)
        return 0;
    int16_t kind = int16_t(s->kind);
    // Between sessions of the same kind the menu stays, but the addresses in it belong to one
    // session and are written again.
    if (kind == oconntype) {
        if (kind == kConnTelnet || kind == kConnSsh)
            sessionaddresses(s);
        return 0;
    }
    // Taking the old menu away is already a change, even when the new kind has no menu.
    bool changed = oconnmenu1 != 0;
    removeconnmenus();
    // The menu goes in front of the first key menu on show: 136 in the normal mode, 138 in the IBM
    // modes. If that is not in the bar, it goes in front of Macros, 133.
    int16_t before = menu_keymode == 1 ? 136 : 138;
    if (!ismenuinbar(before))
        before = 133;
    switch (kind) {
    case kConnNone:
    case kConnTelnet:
        if (menu[6]) {
            insertmenu(menu[6], before);
            oconnmenu1 = 134;
            if (menu[14]) {
                insertmenu(menu[14], -1);
                oconnmenu2 = 142;
            }
            sessionaddresses(s);
            changed = true;
        }
        break;
    case kConnSsh:
        if (menu[27]) {
            insertmenu(menu[27], before);
            oconnmenu1 = 155;
            sessionaddresses(s);
            changed = true;
        }
        break;
    case kConnSerial:
        if (menu[7]) {
            insertmenu(menu[7], before);
            oconnmenu1 = 135;
            changed = true;
        }
        break;
    default:
        break;
    }
    oconntype = kind;
    return changed ? 1 : 0;
}

// Brings the key menus in line with the session's keyboard mode and returns 1 if the bar changed.
// The two item switches are set even when the menus already fit.
int32_t keymenus(SessionRecord* s)
{
    if (!s)
        return 0;
    if (s->ibm_keymode) {
        // Items 4 and 5 of the Network menu, the send mode and the echo, cannot be picked while
        // IBM keys are in use.
        disableitem(6, 4);
        disableitem(6, 5);
        int16_t want = s->settings.ibm5250keymode ? 3 : 2;
        if (menu_keymode != 1) {
            if (menu_keymode == want)
                return 0;
            // Between the two IBM modes only the function-key menu is exchanged; menu 138 serves
            // both. Going to mode 3 removes 139, going to mode 2 removes 152.
            deletemenu(want == 3 ? 139 : 152);
            if (MenuHandle m = menu[want == 3 ? 24 : 11])
                insertmenu(m, 133);
            menu_keymode = want;
            return 1;
        }
        // Coming from the normal mode, menu 136 gives way to two menus. Both go in front of 133,
        // so the cursor keys end up ahead of the function keys.
        deletemenu(136);
        if (menu[10])
            insertmenu(menu[10], 133);
        if (MenuHandle m = menu[want == 3 ? 24 : 11])
            insertmenu(m, 133);
        menu_keymode = want;
        return 1;
    }
    enableitem(6, 4);
    enableitem(6, 5);
    if (menu_keymode != 1) {
        deletemenu(138);
        // The old mode decides which function-key menu is showing, so it is read here and reset
        // only afterwards.
        deletemenu(menu_keymode == 3 ? 152 : 139);
        if (menu[8])
            insertmenu(menu[8], 133);
        menu_keymode = 1;
        return 1;
    }
    return 0;
}

// Any mode other than 1 or 2 leaves the text as it is.
void setsendm(int16_t mode)
{
    if (mode == 1)
        dynsettext(6, 4, generalmessage(37));
    else if (mode == 2)
        dynsettext(6, 4, generalmessage(36));
}

void setmecho(int16_t mode)
{
    dynsettext(6, 5, generalmessage(mode == 2 ? 40 : 41));
}

void setmbinary(int16_t on)
{
    dynsettext(6, 3, generalmessage(on ? 38 : 39));
}

void setmserhandshake(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    const SerialBlock& b = s->net.serial;
    // An open port whose line state is known is judged by that state; otherwise the session's own
    // setting decides.
    if (b.fd >= 0 && b.line.known ? b.line.hardhandshake : b.hardhandshake) {
        dynsettext(7, 3, generalmessage(44));
        disableitem(7, 29);
    } else {
        dynsettext(7, 3, generalmessage(45));
        enableitem(7, 29);
    }
}

void msetsendm(int16_t on)
{
    if (invalidconn(emdp) || emdp->kind != kConnTelnet)
        return;
    // Item 0 stands for the whole menu.
    if (on)
        enableitem(14, 0);
    else
        disableitem(14, 0);
}

void ibmkeyenable()
{
    enableitem(10, 0);
    if (!invalidconn(emdp))
        enableitem(emdp->settings.ibm5250keymode ? 24 : 11, 0);
    drawmenubar();
}

// Keeps exactly one of the two items available: starting while idle, stopping while recording.
void setmacrom(int16_t recording)
{
    if (recording) {
        disableitem(5, 1);
        enableitem(5, 2);
    } else {
        enableitem(5, 1);
        disableitem(5, 2);
    }
}

void setvtprintflush(SessionRecord* s)
{
    if (invalidconn(s)) {
        disableitem(1, 20);
        return;
    }
    // Any one of four things keeps the item on: an open print document, spooled data, or printing
    // to serial, either for this session or by the global default.
    bool pending = s->term.printer.pmdocopen || !s->term.printer.spool.empty() || s->printserial ||
        globalsettings.printserialdefault;
    if (pending)
        enableitem(1, 20);
    else
        disableitem(1, 20);
}

void seteditmacrom(SessionRecord* s)
{
    if (!menu[3])
        return;
    bool on = !invalidconn(s) && (s->kind == kConnEditOnly || s->menustate.textmacros);
    // Setting noMark explicitly takes away the mark left by a previous session.
    setitemmark(menu[3], 6, on ? uint8_t('>') : noMark);
}

void filetitles(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    bool tw = s->textwindowmode || s->kind == kConnEditOnly;
    // In a text window the word is fixed; in a terminal it depends on whether something is
    // selected, so this has to run again when the selection changes.
    const char* word = generalmessage(tw ? 74 : (selnotempty(s) ? 77 : 75));
    const char* where = generalmessage(tw ? 90 : 88);
    char t[300];
    std::snprintf(t, sizeof t, generalmessage(79), word, where);
    // The two texts swap places: a text window has message 79 on item 12 and 80 on item 13, a
    // terminal the other way round.
    dynsettext(1, tw ? 12 : 13, t);
    std::snprintf(t, sizeof t, generalmessage(80), word, where);
    dynsettext(1, tw ? 13 : 12, t);
    char capture[64] = "";
    const uint8_t* cf = s->settings.textfile.name;
    if (cf[0]) {
        std::memcpy(capture, cf + 1, cf[0]);
        capture[cf[0]] = 0;
    } else {
        std::snprintf(capture, sizeof capture, "%s", generalmessage(88));
    }
    std::snprintf(t, sizeof t, generalmessage(81), capture);
    dynsettext(1, 15, t);
}

void selmenuitems(SessionRecord* s)
{
    if (invalidconn(s))
        return;
    bool tw = s->textwindowmode || s->kind == kConnEditOnly;
    const char* word = generalmessage(tw ? 74 : (selnotempty(s) ? 77 : 75));
    char t[300];
    std::snprintf(t, sizeof t, generalmessage(82), word);
    dynsettext(2, 11, t);
    std::snprintf(t, sizeof t, generalmessage(83), word);
    dynsettext(1, 18, t);
    std::snprintf(t, sizeof t, generalmessage(84), word);
    dynsettext(1, 10, t);
    std::snprintf(t, sizeof t, generalmessage(85), word);
    dynsettext(1, 11, t);
    // The file items depend on the same selection, so one call brings both groups up to date.
    filetitles(s);
}

// The current session's keys follow its keyboard mode; a new 3270 session's IBM menus come on.
static void keymodechanged(uint16_t ibm, bool became3270)
{
    // The mode is set before the IBM menus come on.
    setibm_keymode(ibm);
    if (became3270)
        ibmkeyenable();
}

// The terminal code calls the menus through this table.
const TermMenus menus_termcalls = {.keymodechanged = keymodechanged};
