// Enabling and marking: the menus brought in line with the key session's kind
// and state, read again as a menu opens or a command key is looked up, and put
// back after the key-macro editor styled them.  Every enabling goes through
// enableitem, so a barred menu or an italic item stays disabled.
#include "menus/menus.h"

#include "actions/actions.h"
#include "config/fonts.h"
#include "config/strings.h"
#include "core/session.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "transfer/filemap.h"

#include <initializer_list>

namespace {

// An item number of 0 stands for the menu as a whole, so lists such as {0, 5, 6} switch the menu
// and some of its items together.
void on(int16_t index, std::initializer_list<int16_t> items)
{
    for (int16_t i : items)
        enableitem(index, i);
}

void off(int16_t index, std::initializer_list<int16_t> items)
{
    for (int16_t i : items)
        disableitem(index, i);
}

// Both ends are included: first 3 and last 6 enable four items.
void onrange(int16_t index, int16_t first, int16_t last)
{
    for (int16_t i = first; i <= last; i++)
        enableitem(index, i);
}

void offrange(int16_t index, int16_t first, int16_t last)
{
    for (int16_t i = first; i <= last; i++)
        disableitem(index, i);
}

void either(bool yes, int16_t index, std::initializer_list<int16_t> items)
{
    if (yes)
        on(index, items);
    else
        off(index, items);
}

void mark(int16_t index, int16_t item, uint8_t m)
{
    // The index is tested against the table before menu[] is read, so a number out of range or a
    // menu not loaded is skipped.
    if (index >= 0 && index < kMenuCount && menu[index])
        setitemmark(menu[index], item, m);
}

void check(int16_t index, int16_t item, bool yes)
{
    mark(index, item, yes ? checkMark : noMark);
}

// The emulation menus of a session: IBM (with its attributes) and 3270 or 5250, else ASCII.
void emulationmenus(const SessionRecord* s, bool enable)
{
    auto set = [enable](int16_t index) { either(enable, index, {0}); };
    if (s->ibm_keymode) {
        set(10);
        // Menu 26 comes on only with ibm_extended set, but goes off with the others whatever that
        // setting is.
        if (enable && !s->settings.ibm_extended)
            disableitem(26, 0);
        else
            set(26);
        set(s->settings.ibm5250keymode ? 24 : 11);
    } else {
        set(8);
    }
}

void connectionmenus(uint16_t kind, bool enable)
{
    // A session with no connection kind shares the Telnet menus. Kinds not listed, such as
    // kConnShell and kConnEditOnly, have no menu to switch here.
    switch (kind) {
    case kConnNone:
    case kConnTelnet:
        either(enable, 6, {0});
        either(enable, 14, {0});
        break;
    case kConnSsh:
        either(enable, 27, {0});
        break;
    case kConnSerial:
        either(enable, 7, {0});
        break;
    default:
        break;
    }
}

} // namespace

// Turns off what enablecontrolmenu turns on selectively; items 0 to 2 of menu 4 and the first
// eight of menu 5 are left as they are.
void disablecontrolmenu()
{
    offrange(4, 3, 12);
    offrange(5, 9, 13);
}

void enablecontrolmenu(SessionRecord* s)
{
    bool editonly = s->kind == kConnEditOnly;
    // A terminal session may have left these items on, so they are cleared before the few that
    // suit a text-only window are enabled.
    if (editonly)
        disablecontrolmenu();
    on(4, {0, 5, 6});
    onrange(5, 3, 6);
    if (!ICpresent)
        disableitem(4, 2);
    if (editonly) {
        // Only items 7 and 11 come back from the range just cleared, besides 5 and 6 above; the
        // terminal's own items stay off.
        on(4, {7, 11});
        return;
    }
    if (macrecords())
        enableitem(4, 3);
    if (s->settings.beepsound)
        enableitem(4, 4);
    onrange(4, 7, 11);
    if (!s->ibm3270mode)
        enableitem(4, 12);
    onrange(5, 9, 13);
}

// Sets the connection items for one of three states: connecting, connected or neither. The result
// is 1 on every path, an invalid session included, which changes nothing.
int32_t setmsession(SessionRecord* s)
{
    if (invalidconn(s))
        return 1;
    if (s->kind == kConnEditOnly) {
        offrange(3, 1, 5);
        enableitem(3, 7);
        return 1;
    }
    onrange(3, 4, 7);
    // File Transfer's Send… needs a line to send over.
    either(s->connected && !s->net.connecting, 9, {12});
    // Connecting is tested before connected, so a session with both flags set is shown as still
    // connecting, with item 2 on and items 1 and 3 off.
    if (s->net.connecting) {
        off(3, {1, 3});
        enableitem(3, 2);
        disableitem(14, 0);
    } else if (s->connected) {
        on(3, {1, 2});
        disableitem(3, 3);
        enableitem(14, 0);
        emulationmenus(s, true);
    } else {
        off(3, {1, 2});
        enableitem(3, 3);
        // Menu 14 stays off unless the session is connected, in this branch as in the connecting
        // one.
        disableitem(14, 0);
    }
    return 1;
}

// Does the enabling only; marks are left to menucheck. A null s falls back on emdp, and with
// neither nothing changes.
void emedit(SessionRecord* s, int16_t)
{
    if (!s)
        s = emdp;
    if (!s)
        return;
    // With connavailable set, s serves only to tell which connection and emulation menus to turn
    // off.
    if (connavailable) {
        on(1, {0, 1, 2, 6, 7});
        off(1, {3, 4, 8, 10, 11, 12, 13, 14, 15, 17, 18, 19});
        setvtprintflush(nullptr); // no session has a print job to end
        off(2, {0});
        off(13, {0});
        off(3, {0});
        off(28, {4}); // nothing to duplicate
        disablecontrolmenu();
        connectionmenus(s->kind, false);
        emulationmenus(s, false);
        enableitem(5, 0);
        return;
    }
    on(2, {0});
    on(13, {0});
    on(1, {0});
    on(3, {0});
    on(28, {4});
    enablecontrolmenu(s);
    if (s->kind == kConnEditOnly) {
        // Every item a terminal session could have left on has to be switched here too, since the
        // function returns before the general lists below.
        off(2, {8, 11, 12});
        on(2, {1, 3, 6, 10});
        onrange(2, 13, 19);
        onrange(13, 1, 17);
        on(1, {3, 4, 6, 7, 8, 10, 11, 12, 13, 17, 18});
        off(1, {14, 15, 19});
        off(9, {1, 2, 3, 4, 5, 13, 14, 16, 18, 20});
        on(9, {12, 15, 17, 19}); // the window's text goes up by any of them
        offrange(3, 1, 5);
        enableitem(3, 7);
        enableitem(5, 0);
        enableitem(8, 0);
        return;
    }
    bool tw = s->textwindowmode != 0;
    on(2, {4, 5, 6, 7, 8, 10, 11, 12});
    onrange(2, 13, 17);
    // These items act only on a text window: item 1, for one, just beeps in menuedit when a
    // terminal is in use.
    either(tw, 2, {1, 3, 18, 19});
    on(13, {3, 7, 8, 9, 10, 11, 12, 13, 14, 17});
    either(tw, 13, {1, 2, 4, 5, 6, 15, 16});
    setmsession(s);
    onrange(3, 4, 7);
    on(1, {3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 17, 18, 19});
    on(9, {1, 2, 3, 4, 5, 7, 8, 9, 10, 13});
    // In 3270 mode items 15 to 20 of the transfer menu are turned off.
    either(!s->ibm3270mode, 9, {15, 16, 17, 18, 19, 20});
    connectionmenus(s->kind, true);
    // Must follow connectionmenus, which has just turned menu 14 on for Telnet and so undone what
    // setmsession did for an unconnected session.
    if (s->kind == kConnTelnet && !s->connected)
        disableitem(14, 0);
    emulationmenus(s, true);
    enableitem(5, 0);
}

// Brings enabling, marks and item texts in line with s, in that order: emedit first, then the
// marks, then the menus that have their own setters, and the menu bar is redrawn last. Returns 0
// only for a null session.
int32_t menucheck(SessionRecord* s)
{
    if (!s)
        return 0;
    emedit(s, 0);
    seteditmacrom(s);
    updatewindmenumark(s);
    // File.
    if (s->tw.printoutputtofile)
        mark(1, 15, '>');
    else
        check(1, 15, s->settings.capturefile || s->settings.rawcapture);
    check(1, 19, s->settings.printall);
    setvtprintflush(s);
    // File Transfer.
    check(9, 3, s->settings.ZAutoReceive);
    check(9, 4, s->settings.autounstuff);
    check(9, 5, s->settings.autodecode);
    check(9, 10, s->settings.BinaryTEXT);
    bool macbinary = s->settings.Binary != 0, binhex = s->settings.BinHex != 0;
    // The three items act as one choice with exactly one marked: item 7 when neither flag is set,
    // item 8 whenever Binary is set, item 9 for BinHex alone. With both flags set, Binary wins.
    check(9, 7, !macbinary && !binhex);
    check(9, 8, macbinary);
    check(9, 9, binhex && !macbinary);
    // Edit.
    check(2, 8, s->settings.copymode);
    // Logging hides the plain capture mark, the same rule capturetowindow uses.
    if (s->tw.sessionlogging)
        mark(2, 12, '>');
    else
        check(2, 12, s->settings.capturetextwindow);
    check(3, 5, s->settings.scrollbackon);
    check(5, 4, s->settings.usekeymacros);
    setmacrom(int16_t(tokenrecording != 0));
    setnationalmenu();
    // Texts.
    if (s->settings.sendmode == 1 || s->settings.sendmode == 2)
        setsendm(int16_t(s->settings.sendmode));
    setmecho(int16_t(s->settings.echomode));
    setmbinary(int16_t(s->settings.telnetbinary));
    // Item 6 gets its text from the window in use, because menuedit gives it different work: a
    // text window is cleared by editclear, a terminal by scrollclear or a reset.
    if (menu[2]) {
        Str255 t;
        const char* c = generalmessage(s->textwindowmode ? 42 : 43);
        size_t n = std::strlen(c);
        t[0] = uint8_t(n);
        std::memcpy(t + 1, c, n);
        setmenuitemtext(menu[2], 6, t);
    }
    if (s->kind == kConnSerial)
        sermenuset(emdp);
    selmenuitems(s);
    setfontmenu(s);
    setfontsizemenu(s);
    setleadmenu(s);
    setwidthmenu(s);
    settranslatemenu(s);
    keymenus(s);
    setmenuconn(s);
    // Runs again after emedit, so the connection items have the last word over the setters called
    // in between.
    setmsession(s);
    drawmenubar();
    return 1;
}

// A lighter pass than menucheck: it refreshes marks and setting menus but doesn't call emedit or
// redraw the bar.
void menusread()
{
    foldermenusread();
    // The session that has the keys comes first; emdp stands in only when keydp is not valid.
    SessionRecord* s = !invalidconn(keydp) ? keydp : emdp;
    bool live = !invalidconn(s);
    // While the key-macro editor takes picks every item stays enabled.
    if (hadstyle <= 0) {
        setmacrom(int16_t(tokenrecording != 0));
        setvtprintflush(live && !connavailable ? s : nullptr);
    }
    // The folder menus are up to date by now; what follows reads the session's settings and needs
    // a valid one.
    if (!live)
        return;
    selmenuitems(s);
    check(3, 5, s->settings.scrollbackon);
    setfontmenu(s);
    setfontsizemenu(s);
    settranslatemenu(s);
    if (s->settings.sendmode == 1 || s->settings.sendmode == 2)
        setsendm(int16_t(s->settings.sendmode));
    setmecho(int16_t(s->settings.echomode));
    setmbinary(int16_t(s->settings.telnetbinary));
    if (s->kind == kConnSerial)
        sermenuset(s);
}

// With keep nonzero, barred menus and italic items survive and stay disabled. With keep zero, bars
// and styles are wiped, every item is enabled, and menucheck then disables again what the session
// can't use.
void reenablequor(int16_t keep)
{
    shieldscreen(0);
    // menusread tests this count, so clearing it lets the recording mark and print flush item be
    // updated again.
    hadstyle = 0;
    for (int16_t i = 1; i <= 28; i++) {
        // A barred menu is passed over whole, so its items keep both style and state.
        if (keep && menudisabled[i])
            continue;
        if (!keep)
            menudisabled[i] = 0;
        if (!menu[i])
            continue;
        if (keep)
            enablemenuitem(menu[i], 0);
        int16_t n = countmenuitems(menu[i]);
        for (int16_t k = 1; k <= n; k++) {
            if (ismenuitemseparator(menu[i], k))
                continue;
            // Read before the style is reset below, since italic is what marks an item to be kept
            // disabled.
            bool italicitem = getitemstyle(menu[i], k) & italic;
            if (keep && italicitem) {
                // Any other style is dropped, leaving italic alone so a later pass still
                // recognises the item.
                setitemstyle(menu[i], k, italic);
                disablemenuitem(menu[i], k);
            } else {
                setitemstyle(menu[i], k, 0);
                enablemenuitem(menu[i], k);
            }
        }
    }
    // Needed after the wipe because all items were just enabled regardless of the session. With
    // keep set, neither branch runs.
    if (!keep && !invalidconn(keydp))
        menucheck(keydp);
    else if (!keep && !invalidconn(emdp))
        menucheck(emdp);
}
