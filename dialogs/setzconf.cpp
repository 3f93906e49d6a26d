// The Transfer settings dialog (how the key session moves files: the
// download folder, the protocol, received and sent files) and the ZModem
// settings dialog (ZMODEM and XMODEM protocol parameters).  Every change
// applies to the session at once; Revert puts back what the dialog saved.
#include "dialogs/dialogs.h"

#include "config/sessionconfig.h"
#include "config/strings.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "dialogs/items.h"
#include "dialogs/menuuse.h"
#include "dialogs/settingsfamily.h"
#include "platform/dialogs.h"
#include "platform/sound.h"
#include "platform/textedit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace {

// ---- Transfer settings ----

struct ZCheck {
    int16_t item;
    uint16_t SessionSettings::*setting;
    bool marksmenus;
};
const ZCheck zchecks[] = {
    {13, &SessionSettings::ZAutoReceive, true}, {14, &SessionSettings::autounstuff, true},
    {15, &SessionSettings::convertnl, false},   {16, &SessionSettings::autodownwrap, false},
    {17, &SessionSettings::ICsuffixtype, false}, {27, &SessionSettings::BinaryTEXT, true},
    {28, &SessionSettings::autoupwrap, false},   {30, &SessionSettings::ICtypesuffix, false},
    {33, &SessionSettings::autodecode, true},    {36, &SessionSettings::autoentab, false},
    {40, &SessionSettings::zmtranslate, false},
};

SessionSettings zoriginal;
const int16_t zdigits[] = {29, 37, 0};

void zsaveoriginals()
{
    if (!invalidconn(keydp))
        zoriginal = keydp->settings;
}

SettingsDialog zconf = {&szdial, 4018, 82, 42, nullptr, nullptr, zdigits, setzconfupdate, setzconfsetitem,
                        zsaveoriginals, nullptr, nullptr, false, false};

void showcode(WindowPtr d, int16_t item, uint32_t code)
{
    char t[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    sd_settext(d, item, t);
}

// A code field: the text padded with blanks to four characters becomes the code.
void codefield(WindowPtr d, int16_t item, uint32_t* code)
{
    if (!sd_fieldkey())
        return;
    uint8_t text[256];
    getdialogitemtext(d, item, text);
    char c[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && i < text[0]; i++)
        c[i] = char(text[1 + i]);
    *code = uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
            uint8_t(c[3]);
    // The field shows the code it now stands for; typing goes on where it was.
    const TEHandle te = getdialogitemte(d, item);
    const int32_t caret = te ? std::min<int32_t>(te->selstart, 4) : 4;
    showcode(d, item, *code);
    selectdialogitemtext(d, item, caret, caret);
    setconfchanged(keydp, 1);
    onditem(d, 2);
}

void codebuttons(WindowPtr d, bool on)
{
    for (int16_t item : {18, 20, 22})
        ActivateDeactivate(d, item, on ? 1 : 0);
}

void encodingboxes(WindowPtr d, const SessionSettings& c)
{
    UpdateCheck(d, 24, int16_t(!c.Binary && !c.BinHex));
    UpdateCheck(d, 25, int16_t(c.Binary != 0));
    UpdateCheck(d, 26, int16_t(c.BinHex != 0 && !c.Binary));
}

// ---- ZModem settings ----

struct ZNumber {
    int16_t item;
    uint32_t SessionSettings::*setting;
    int32_t lo, hi;
};
const ZNumber znumbers[] = {
    {5, &SessionSettings::ZTimeout, 0, 35791394}, {6, &SessionSettings::ZRetries, 3, 30},
    {7, &SessionSettings::ZBufferSize, 0, 32767}, {8, &SessionSettings::ZPacket, 128, 1024},
    {9, &SessionSettings::ZWindow, 0, 32767},     {10, &SessionSettings::Zcrcq, 0, 32767},
};
const int16_t pframes[] = {38, 32, 34, 36, 19, 0};
const int16_t pdigits[] = {5, 6, 7, 8, 9, 10, 0};
SessionSettings poriginal;

void psaveoriginals()
{
    if (!invalidconn(keydp))
        poriginal = keydp->settings;
}

void popened(WindowPtr)
{
}

SettingsDialog zproto = {&szprotodial, 4019, 82, 39, nullptr, pframes, pdigits, setzprotoupdate, setzprotosetitem,
                         psaveoriginals, popened, nullptr, false, false};

uint32_t timeoutofitem(int16_t item)
{
    return item == 27 ? 300 : item == 29 ? 900 : item == 30 ? 1200 : 600;
}

void blockmodes(WindowPtr d, const SessionRecord* s)
{
    bool on = s->settings.XModemCRC && s->kind != kConnEditOnly;
    for (int16_t item = 21; item <= 23; item++)
        ActivateDeactivate(d, item, on ? 1 : 0);
}

// Runs the setter with the dialog's controls.
void setupfromcontrols(WindowPtr d)
{
    int16_t block = GetRadioButton(d, 21, 23);
    int16_t batch = GetRadioButton(d, 24, 26);
    int16_t timeout = GetRadioButton(d, 27, 30);
    XYModemSetup(GetCheck(d, 20), int16_t(block ? block - 21 : 0), int16_t(batch ? batch - 24 : 0),
                 int32_t(timeoutofitem(timeout ? timeout : 28)));
}

} // namespace

// ---- Transfer settings ----

bool choosedownloadfolder(SessionRecord* s)
{
    int16_t vol = s->settings.downvref;
    int32_t dir = s->settings.downdirid;
    if (SelectDirectory(&vol, &dir) != 1)
        return false; // cancelled, or no chooser while in the background
    getcontext(s);
    s->settings.downvref = vol;
    s->settings.downdirid = dir;
    uint8_t path[256] = {0};
    Pathname(path, vol, dir);
    if (szdial)
        setdialogitemtext(szdial, 5, path);
    if (savestrres(path, 128, 1) != 0)
        error(generalmessage(428));
    return true;
}

void setzconf()
{
    sd_open(&zconf);
    if (szdial)
        selectdialogitemtext(szdial, 29, 0, 1000);
}

void setzconfupdate()
{
    WindowPtr d = szdial;
    if (!d)
        return;
    SessionRecord* s = sd_updatebegin(&zconf);
    if (s) {
        const SessionSettings& c = s->settings;
        uint8_t path[256] = {0};
        Pathname(path, c.downvref, c.downdirid);
        setdialogitemtext(d, 5, path);
        SetRadioButton(d, 6, 8, int16_t(6 + (c.ZModem <= 2 ? c.ZModem : 1)));
        for (const ZCheck& k : zchecks)
            SetCheck(d, k.item, int16_t(c.*k.setting != 0));
        codebuttons(d, !c.ICsuffixtype);
        showcode(d, 19, c.textcreator);
        showcode(d, 23, c.binarytype);
        showcode(d, 21, c.binarycreator);
        SetCheck(d, 24, int16_t(!c.Binary && !c.BinHex));
        SetCheck(d, 25, int16_t(c.Binary != 0));
        SetCheck(d, 26, int16_t(c.BinHex != 0 && !c.Binary));
        sd_setnumber(d, 29, c.autowrapwidth);
        sd_setnumber(d, 37, c.autoentabwidth);
        uint8_t hostnames[256] = {0};
        if (!getstrres(hostnames, 129, 1))
            hostnames[0] = 0;
        setdialogitemtext(d, 32, hostnames);
    }
    sd_updateend(&zconf);
}

void setzconfsetitem(int16_t item)
{
    WindowPtr d = szdial;
    if (!d || sd_prologue(&zconf, item))
        return;
    SessionRecord* s = keydp;
    SessionSettings& c = s->settings;
    switch (item) {
    case 2: {
        // The download folder, the three codes and the host-name text keep their values.
        SessionSettings now = c;
        for (const ZCheck& k : zchecks)
            c.*k.setting = zoriginal.*k.setting;
        c.protocol = zoriginal.protocol;
        c.ZModem = zoriginal.ZModem;
        c.Binary = zoriginal.Binary;
        c.BinHex = zoriginal.BinHex;
        c.autowrapwidth = zoriginal.autowrapwidth;
        c.autoentabwidth = zoriginal.autoentabwidth;
        c.downvref = now.downvref;
        c.downdirid = now.downdirid;
        setzconfupdate();
        dialog_menus.checkproc(s);
        break;
    }
    case 4:
    case 5:
        choosedownloadfolder(s);
        break;
    case 6:
    case 7:
    case 8:
        c.ZModem = uint16_t(item - 6);
        SetRadioButton(d, 6, 8, item);
        onditem(d, 2);
        setconfchanged(s, 1);
        break;
    case 9: setzproto(); break;
    case 10: setscpconf(); break;
    case 41: setindfileconf(); break;
    case 19: codefield(d, 19, &c.textcreator); break;
    case 21: codefield(d, 21, &c.binarycreator); break;
    case 23: codefield(d, 23, &c.binarytype); break;
    case 18:
    case 20:
    case 22: {
        uint32_t* code = item == 18 ? &c.textcreator : item == 20 ? &c.binarycreator : &c.binarytype;
        OSType chosen = *code;
        uint32_t r = item == 22 ? getfiletype(&chosen) : getfilecreator(&chosen);
        getcontext(s);
        if (r == 0) {
            *code = chosen;
            setconfchanged(s, 1);
            showcode(d, int16_t(item + 1), chosen);
        }
        break;
    }
    case 24:
    case 25:
    case 26:
        c.Binary = item == 25;
        c.BinHex = item == 26;
        encodingboxes(d, c);
        onditem(d, 2);
        setconfchanged(s, 1);
        dialog_menus.checkproc(s);
        break;
    case 29:
    case 37: {
        if (!sd_fieldkey())
            break;
        int32_t v = 0;
        if (sd_readnumber(d, item, 0, 32767, &v) <= 0)
            break;
        (item == 29 ? c.autowrapwidth : c.autoentabwidth) = uint16_t(v);
        onditem(d, 2);
        break;
    }
    case 32: {
        if (!sd_fieldkey())
            break;
        uint8_t text[256];
        getdialogitemtext(d, 32, text);
        if (savestrres(text, 129, 1) != 0)
            error(generalmessage(427));
        onditem(d, 2);
        break;
    }
    default:
        for (const ZCheck& k : zchecks) {
            if (k.item != item)
                continue;
            sd_flip(d, item, &(c.*k.setting));
            onditem(d, 2);
            setconfchanged(s, 1);
            if (item == 17)
                codebuttons(d, !c.ICsuffixtype);
            if (k.marksmenus)
                dialog_menus.checkproc(s);
            break;
        }
        break;
    }
}

void setzconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&zconf, r);
}

// ---- ZModem settings ----

int32_t XYModemSetup(int16_t crc, int16_t block, int16_t batch, int32_t timeout)
{
    SessionRecord* s = keydp;
    if (invalidconn(s))
        return 0;
    SessionSettings& c = s->settings;
    bool changed = false;
    auto set = [&](auto& field, auto value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    set(c.XModemCRC, uint16_t(crc != 0));
    if (!crc)
        set(c.XModem1K, uint16_t(0));
    if (block >= 0 && block < 3)
        set(c.XModem1K, uint16_t(crc ? block : 0));
    if (batch >= 0 && batch < 3)
        set(c.batch, uint16_t(batch));
    if (timeout >= 0)
        set(c.XModemtimeout, uint32_t(timeout));
    if (changed)
        setconfchanged(s, 1);
    return 0;
}

void setzproto()
{
    sd_open(&zproto);
    if (szprotodial)
        selectdialogitemtext(szprotodial, 5, 0, 1000);
}

void setzprotoupdate()
{
    WindowPtr d = szprotodial;
    if (!d)
        return;
    SessionRecord* s = sd_updatebegin(&zproto);
    if (s) {
        SessionSettings& c = s->settings;
        if (!c.XModemCRC)
            c.XModem1K = 0;
        blockmodes(d, s);
        uint32_t t = c.XModemtimeout;
        SetRadioButton(d, 27, 30, int16_t(t == 300 ? 27 : t == 900 ? 29 : t == 1200 ? 30 : 28));
        SetRadioButton(d, 21, 23, int16_t(21 + (c.XModem1K < 3 ? c.XModem1K : 0)));
        SetRadioButton(d, 24, 26, int16_t(24 + (c.batch < 3 ? c.batch : 0)));
        SetCheck(d, 20, int16_t(c.XModemCRC != 0));
        SetCheck(d, 4, int16_t(c.ZEscapeCtl != 0));
        for (const ZNumber& n : znumbers)
            sd_setnumber(d, n.item, int32_t(n.item == 5 ? c.*n.setting / 60 : c.*n.setting));
    }
    sd_updateend(&zproto);
}

void setzprotosetitem(int16_t item)
{
    WindowPtr d = szprotodial;
    if (!d || sd_prologue(&zproto, item))
        return;
    SessionRecord* s = keydp;
    SessionSettings& c = s->settings;
    switch (item) {
    case 2:
        c.ZEscapeCtl = poriginal.ZEscapeCtl;
        for (const ZNumber& n : znumbers)
            c.*n.setting = poriginal.*n.setting;
        c.XModemCRC = poriginal.XModemCRC;
        c.XModem1K = poriginal.XModem1K;
        c.batch = poriginal.batch;
        c.XModemtimeout = poriginal.XModemtimeout;
        setzprotoupdate();
        setupfromcontrols(d);
        break;
    case 4:
        sd_flip(d, 4, &c.ZEscapeCtl);
        onditem(d, 2);
        setconfchanged(s, 1);
        break;
    case 20:
        if (c.XModemCRC)
            SetRadioButton(d, 21, 23, 21);
        c.XModemCRC = !c.XModemCRC;
        blockmodes(d, s);
        UpdateCheck(d, 20, int16_t(c.XModemCRC != 0));
        onditem(d, 2);
        setconfchanged(s, 1);
        setupfromcontrols(d);
        break;
    default:
        if (item >= 21 && item <= 30) {
            int16_t first = item <= 23 ? 21 : item <= 26 ? 24 : 27;
            SetRadioButton(d, first, int16_t(first == 21 ? 23 : first == 24 ? 26 : 30), item);
            onditem(d, 2);
            setconfchanged(s, 1);
            setupfromcontrols(d);
            break;
        }
        for (const ZNumber& n : znumbers) {
            if (n.item != item || !sd_fieldkey())
                continue;
            uint8_t text[256];
            getdialogitemtext(d, item, text);
            char digits[256];
            std::memcpy(digits, text + 1, text[0]);
            digits[text[0]] = 0;
            char* end = nullptr;
            long v = std::strtol(digits, &end, 10);
            if (!text[0] || *end || v < n.lo || v > n.hi) {
                sysbeep(1); // refused while it is being typed, until it enters the range
                break;
            }
            c.*n.setting = uint32_t(item == 5 ? v * 60 : v);
            setconfchanged(s, 1);
            onditem(d, 2);
            break;
        }
        break;
    }
}

void setzprotodispose(ModelessDialogRecord* r)
{
    sd_dispose(&zproto, r);
}
