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

// Both dialogs' Revert button.
constexpr int16_t kRevert = 2;

// The Transfer settings dialog's items.
enum : int16_t {
    // Names without a value count on from the previous one. The order carries meaning: the three
    // protocols are adjacent, and each code button comes directly before its field, as in
    // kTextCreatorButton 18 and kTextCreator 19.
    kFolderButton = 4,
    kFolderPath,
    kXmodem,
    kZmodem,
    kScp,
    kZmodemSettings,
    kScpSettings,
    kAutoReceive = 13,
    kUnstuff,
    kConvertLineEnds,
    kJoinLines,
    kTypeFromSuffix,
    kTextCreatorButton,
    kTextCreator,
    kBinaryCreatorButton,
    kBinaryCreator,
    kBinaryTypeButton,
    kBinaryType,
    kSentAsIs,
    kSentAsMacBinary,
    kSentAsBinHex,
    kEncodeText,
    kWrapSent,
    kWrapColumn,
    kSuffixFromType,
    kHostNames = 32,
    kDecode,
    kEntab = 36,
    kTabWidth,
    kTranslate = 40,
    kIndFileSettings,
};

// The ZModem settings dialog's items.
enum : int16_t {
    // The radio groups run without gaps, blocks 21 to 23, batch 24 to 26 and timeouts 27 to 30,
    // because the code below works with ranges and differences of these numbers.
    kEscapeControls = 4,
    kZSeconds,
    kZRetries,
    kZBuffer,
    kZPacket,
    kZWindow,
    kZAcknowledge,
    kZFrame = 19,
    kCrc,
    kBlocks128,
    kBlocks1KOnC,
    kBlocks1KOnCK,
    kXmodemOneFile,
    kYmodemNegotiating,
    kYmodemBatch,
    kTimeout5,
    kTimeout10,
    kTimeout15,
    kTimeout20,
    kBlocksFrame = 32,
    kBatchFrame = 34,
    kTimeoutFrame = 36,
    kOuterFrame = 38,
};

// ---- Transfer settings ----

struct ZCheck {
    int16_t item;
    uint16_t SessionSettings::*setting;
    // True for settings whose change must also be reported through dialog_menus.settingschanged.
    bool marksmenus;
};
const ZCheck zchecks[] = {
    {kAutoReceive, &SessionSettings::ZAutoReceive, true},
    {kUnstuff, &SessionSettings::autounstuff, true},
    {kConvertLineEnds, &SessionSettings::convertnl, false},
    {kJoinLines, &SessionSettings::autodownwrap, false},
    {kTypeFromSuffix, &SessionSettings::ICsuffixtype, false},
    {kEncodeText, &SessionSettings::BinaryTEXT, true},
    {kWrapSent, &SessionSettings::autoupwrap, false},
    {kSuffixFromType, &SessionSettings::ICtypesuffix, false},
    {kDecode, &SessionSettings::autodecode, true},
    {kEntab, &SessionSettings::autoentab, false},
    {kTranslate, &SessionSettings::zmtranslate, false},
};

SessionSettings zoriginal;
const int16_t zdigits[] = {kWrapColumn, kTabWidth, 0};

// With no valid session the previous copy is kept.
void zsaveoriginals()
{
    if (!invalidconn(keydp))
        zoriginal = keydp->settings;
}

SettingsDialog zconf = {&szdial,         4018,           82,      42,      nullptr, nullptr, zdigits, setzconfupdate,
                        setzconfsetitem, zsaveoriginals, nullptr, nullptr, false,   false};

void showcode(WindowPtr d, int16_t item, uint32_t code)
{
    // The high byte comes first, so 0x54455854 shows as TEXT. A zero byte ends the string, and a
    // code of 0 therefore shows an empty field.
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
    // Only the first four characters count and missing ones stay blank: typing AB gives
    // 0x41422020.
    for (int i = 0; i < 4 && i < text[0]; i++)
        c[i] = char(text[1 + i]);
    *code = uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
        uint8_t(c[3]);
    // The field shows the code it now stands for; typing goes on where it was.
    const TEHandle te = getdialogitemte(d, item);
    // The caret is read before showcode replaces the text. It is held to 4 because the field then
    // has four characters at most, even if more had been typed.
    const int32_t caret = te ? std::min<int32_t>(te->selstart, 4) : 4;
    showcode(d, item, *code);
    selectdialogitemtext(d, item, caret, caret);
    setconfchanged(keydp, 1);
    onditem(d, kRevert);
}

// Only the chooser buttons are switched; the three code fields themselves are left as they are.
void codebuttons(WindowPtr d, bool on)
{
    for (int16_t item : {kTextCreatorButton, kBinaryCreatorButton, kBinaryTypeButton})
        ActivateDeactivate(d, item, on ? 1 : 0);
}

// Two flags stand for three choices. Binary wins if both are set, so exactly one box is on for any
// combination.
void encodingboxes(WindowPtr d, const SessionSettings& c)
{
    UpdateCheck(d, kSentAsIs, int16_t(!c.Binary && !c.BinHex));
    UpdateCheck(d, kSentAsMacBinary, int16_t(c.Binary != 0));
    UpdateCheck(d, kSentAsBinHex, int16_t(c.BinHex != 0 && !c.Binary));
}

// ---- ZModem settings ----

struct ZNumber {
    int16_t item;
    uint32_t SessionSettings::*setting;
    // Both limits are inclusive and are in the units the user types, which for kZSeconds are
    // seconds.
    int32_t lo, hi;
};
// ZTimeout is stored as sixtieths of a second. Its upper limit of 35791394 seconds becomes
// 2147483640, which still fits a signed 32-bit integer.
const ZNumber znumbers[] = {
    {kZSeconds, &SessionSettings::ZTimeout, 0, 35791394}, {kZRetries, &SessionSettings::ZRetries, 3, 30},
    {kZBuffer, &SessionSettings::ZBufferSize, 0, 32767},  {kZPacket, &SessionSettings::ZPacket, 128, 1024},
    {kZWindow, &SessionSettings::ZWindow, 0, 32767},      {kZAcknowledge, &SessionSettings::Zcrcq, 0, 32767},
};
const int16_t pframes[] = {kOuterFrame, kBlocksFrame, kBatchFrame, kTimeoutFrame, kZFrame, 0};
const int16_t pdigits[] = {kZSeconds, kZRetries, kZBuffer, kZPacket, kZWindow, kZAcknowledge, 0};
SessionSettings poriginal;

void psaveoriginals()
{
    if (!invalidconn(keydp))
        poriginal = keydp->settings;
}

void popened(WindowPtr) { }

SettingsDialog zproto = {&szprotodial,     4019,           82,      39,      nullptr, pframes, pdigits, setzprotoupdate,
                         setzprotosetitem, psaveoriginals, popened, nullptr, false,   false};

// The inverse of the choice made in setzprotoupdate: 5 seconds is 300 ticks at 60 to the second.
// Any item other than the three tested gives 600, the ten-second value.
uint32_t timeoutofitem(int16_t item)
{
    return item == kTimeout5 ? 300 : item == kTimeout15 ? 900 : item == kTimeout20 ? 1200 : 600;
}

void blockmodes(WindowPtr d, const SessionRecord* s)
{
    // The block size can be chosen only with CRC on, and not for a session of the edit-only kind.
    bool on = s->settings.XModemCRC && s->kind != kConnEditOnly;
    for (int16_t item = kBlocks128; item <= kBlocks1KOnCK; item++)
        ActivateDeactivate(d, item, on ? 1 : 0);
}

// Runs the setter with the dialog's controls.
void setupfromcontrols(WindowPtr d)
{
    // The button numbers become values counted from 0 by taking away the first of the group:
    // kBlocks1KOnCK is 23 and kBlocks128 is 21, giving 2. A group with no button on counts as its
    // first choice, except the timeout, which falls back to ten seconds.
    int16_t block = GetRadioButton(d, kBlocks128, kBlocks1KOnCK);
    int16_t batch = GetRadioButton(d, kXmodemOneFile, kYmodemBatch);
    int16_t timeout = GetRadioButton(d, kTimeout5, kTimeout20);
    if (!timeout)
        timeout = kTimeout10;
    XYModemSetup(GetCheck(d, kCrc), int16_t(block ? block - kBlocks128 : 0),
                 int16_t(batch ? batch - kXmodemOneFile : 0), int32_t(timeoutofitem(timeout)));
}

} // namespace

// ---- Transfer settings ----

bool choosedownloadfolder(SessionRecord* s)
{
    // The chooser works on local copies, so cancelling leaves the session's folder untouched.
    int16_t vol = s->settings.downvref;
    int32_t dir = s->settings.downdirid;
    if (SelectDirectory(&vol, &dir) != 1)
        return false; // cancelled, or no chooser while in the background
    getcontext(s);
    s->settings.downvref = vol;
    s->settings.downdirid = dir;
    uint8_t path[256] = {0};
    Pathname(path, vol, dir);
    // The folder can also be chosen while the dialog is closed, so the field is updated only if
    // there is one.
    if (szdial)
        setdialogitemtext(szdial, kFolderPath, path);
    // The path is also saved as a string. If that fails the user is told, but the session keeps
    // the new folder and the result is still true.
    if (savestrres(path, 128, 1) != 0)
        error(generalmessage(428));
    return true;
}

void setzconf()
{
    sd_open(&zconf);
    // The dialog may not have opened, hence the test before selecting text in it.
    if (szdial)
        selectdialogitemtext(szdial, kWrapColumn, 0, 1000);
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
        setdialogitemtext(d, kFolderPath, path);
        // ZModem counts from 0 in the order of the buttons, so 2 selects kScp. A value above 2
        // shows as kZmodem.
        SetRadioButton(d, kXmodem, kScp, int16_t(kXmodem + (c.ZModem <= 2 ? c.ZModem : 1)));
        for (const ZCheck& k : zchecks)
            SetCheck(d, k.item, int16_t(c.*k.setting != 0));
        // The codes cannot be picked by button while the type is taken from the file name's
        // suffix.
        codebuttons(d, !c.ICsuffixtype);
        showcode(d, kTextCreator, c.textcreator);
        showcode(d, kBinaryType, c.binarytype);
        showcode(d, kBinaryCreator, c.binarycreator);
        SetCheck(d, kSentAsIs, int16_t(!c.Binary && !c.BinHex));
        SetCheck(d, kSentAsMacBinary, int16_t(c.Binary != 0));
        SetCheck(d, kSentAsBinHex, int16_t(c.BinHex != 0 && !c.Binary));
        sd_setnumber(d, kWrapColumn, c.autowrapwidth);
        sd_setnumber(d, kTabWidth, c.autoentabwidth);
        uint8_t hostnames[256] = {0};
        // When there is no stored string the length byte is cleared, so the field shows empty
        // whatever the call left in the buffer.
        if (!getstrres(hostnames, 129, 1))
            hostnames[0] = 0;
        setdialogitemtext(d, kHostNames, hostnames);
    }
    sd_updateend(&zconf);
}

void setzconfsetitem(int16_t item)
{
    WindowPtr d = szdial;
    // keydp is used below without another check, so the prologue must run before anything touches
    // the session.
    if (!d || sd_prologue(&zconf, item))
        return;
    SessionRecord* s = keydp;
    SessionSettings& c = s->settings;
    switch (item) {
    case kRevert: {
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
        // The controls are refilled only after the settings are back, since the update reads them
        // from the session.
        setzconfupdate();
        dialog_menus.settingschanged(s);
        break;
    }
    case kFolderButton:
    case kFolderPath:
        choosedownloadfolder(s);
        break;
    case kXmodem:
    case kZmodem:
    case kScp:
        // Stores the button's distance from kXmodem, so kXmodem gives 0, kZmodem 1 and kScp 2;
        // setzconfupdate adds it back.
        c.ZModem = uint16_t(item - kXmodem);
        SetRadioButton(d, kXmodem, kScp, item);
        onditem(d, kRevert);
        setconfchanged(s, 1);
        break;
    case kZmodemSettings:
        setzproto();
        break;
    case kScpSettings:
        setscpconf();
        break;
    case kIndFileSettings:
        setindfileconf();
        break;
    case kTextCreator:
        codefield(d, kTextCreator, &c.textcreator);
        break;
    case kBinaryCreator:
        codefield(d, kBinaryCreator, &c.binarycreator);
        break;
    case kBinaryType:
        codefield(d, kBinaryType, &c.binarytype);
        break;
    case kTextCreatorButton:
    case kBinaryCreatorButton:
    case kBinaryTypeButton: {
        // The pointer leads straight into the session's settings, so one piece of code serves all
        // three buttons. The chooser gets a copy, and the setting changes only if it returns 0.
        uint32_t* code = item == kTextCreatorButton ? &c.textcreator
            : item == kBinaryCreatorButton          ? &c.binarycreator
                                                    : &c.binarytype;
        OSType chosen = *code;
        uint32_t r = item == kBinaryTypeButton ? getfiletype(&chosen) : getfilecreator(&chosen);
        getcontext(s);
        if (r == 0) {
            *code = chosen;
            setconfchanged(s, 1);
            // Each code's field has the item number after its button: 22 for kBinaryTypeButton, 23
            // for kBinaryType.
            showcode(d, int16_t(item + 1), chosen);
        }
        break;
    }
    case kSentAsIs:
    case kSentAsMacBinary:
    case kSentAsBinHex:
        // Both flags are written on every choice, so at most one is set afterwards; choosing
        // kSentAsIs clears both.
        c.Binary = item == kSentAsMacBinary;
        c.BinHex = item == kSentAsBinHex;
        encodingboxes(d, c);
        onditem(d, kRevert);
        setconfchanged(s, 1);
        dialog_menus.settingschanged(s);
        break;
    case kWrapColumn:
    case kTabWidth: {
        if (!sd_fieldkey())
            break;
        int32_t v = 0;
        // Only a positive result is stored. Anything else leaves the width that was last accepted.
        if (sd_readnumber(d, item, 0, 32767, &v) <= 0)
            break;
        (item == kWrapColumn ? c.autowrapwidth : c.autoentabwidth) = uint16_t(v);
        onditem(d, kRevert);
        break;
    }
    case kHostNames: {
        if (!sd_fieldkey())
            break;
        uint8_t text[256];
        getdialogitemtext(d, kHostNames, text);
        // The text is kept as a string resource and not in the settings, under the same numbers
        // the update reads. It is written at each accepted keystroke.
        if (savestrres(text, 129, 1) != 0)
            error(generalmessage(427));
        onditem(d, kRevert);
        break;
    }
    default:
        for (const ZCheck& k : zchecks) {
            if (k.item != item)
                continue;
            sd_flip(d, item, &(c.*k.setting));
            onditem(d, kRevert);
            setconfchanged(s, 1);
            // The buttons depend on the value just flipped, so this has to follow sd_flip.
            if (item == kTypeFromSuffix)
                codebuttons(d, !c.ICsuffixtype);
            if (k.marksmenus)
                dialog_menus.settingschanged(s);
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
    // Notes whether anything really differs, so that a call repeating the present values does not
    // mark the session as changed.
    auto set = [&](auto& field, auto value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    set(c.XModemCRC, uint16_t(crc != 0));
    // Without CRC the block size must be 0. This is done apart from the block argument, so it
    // holds even when block is out of range.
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
        selectdialogitemtext(szprotodial, kZSeconds, 0, 1000);
}

void setzprotoupdate()
{
    WindowPtr d = szprotodial;
    if (!d)
        return;
    SessionRecord* s = sd_updatebegin(&zproto);
    if (s) {
        SessionSettings& c = s->settings;
        // Showing the dialog also brings the session into line with the rule that no CRC means
        // 128-byte blocks; otherwise a disabled button could show as selected.
        if (!c.XModemCRC)
            c.XModem1K = 0;
        blockmodes(d, s);
        uint32_t t = c.XModemtimeout;
        // A timeout that matches none of the buttons shows as ten seconds. The stored value stays
        // until setupfromcontrols next runs and writes 600.
        SetRadioButton(d, kTimeout5, kTimeout20,
                       int16_t(t == 300        ? kTimeout5
                                   : t == 900  ? kTimeout15
                                   : t == 1200 ? kTimeout20
                                               : kTimeout10));
        // Values count from 0 within the group, and one of 3 or more shows as the first button.
        SetRadioButton(d, kBlocks128, kBlocks1KOnCK, int16_t(kBlocks128 + (c.XModem1K < 3 ? c.XModem1K : 0)));
        SetRadioButton(d, kXmodemOneFile, kYmodemBatch, int16_t(kXmodemOneFile + (c.batch < 3 ? c.batch : 0)));
        SetCheck(d, kCrc, int16_t(c.XModemCRC != 0));
        SetCheck(d, kEscapeControls, int16_t(c.ZEscapeCtl != 0));
        // Only ZTimeout is converted for display: 600 stored shows as 10. The division drops any
        // part of a second.
        for (const ZNumber& n : znumbers)
            sd_setnumber(d, n.item, int32_t(n.item == kZSeconds ? c.*n.setting / 60 : c.*n.setting));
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
    case kRevert:
        c.ZEscapeCtl = poriginal.ZEscapeCtl;
        for (const ZNumber& n : znumbers)
            c.*n.setting = poriginal.*n.setting;
        c.XModemCRC = poriginal.XModemCRC;
        c.XModem1K = poriginal.XModem1K;
        c.batch = poriginal.batch;
        c.XModemtimeout = poriginal.XModemtimeout;
        // The order matters: the update first sets the buttons from the restored values, and
        // setupfromcontrols then reads them. The other way round, the old buttons would overwrite
        // what was just restored.
        setzprotoupdate();
        setupfromcontrols(d);
        break;
    case kEscapeControls:
        sd_flip(d, kEscapeControls, &c.ZEscapeCtl);
        onditem(d, kRevert);
        setconfchanged(s, 1);
        break;
    case kCrc:
        // This tests the value before the toggle, so it applies when CRC is being turned off. The
        // first block button is chosen now because setupfromcontrols reads the group afterwards.
        if (c.XModemCRC)
            SetRadioButton(d, kBlocks128, kBlocks1KOnCK, kBlocks128);
        c.XModemCRC = !c.XModemCRC;
        blockmodes(d, s);
        UpdateCheck(d, kCrc, int16_t(c.XModemCRC != 0));
        onditem(d, kRevert);
        setconfchanged(s, 1);
        setupfromcontrols(d);
        break;
    default:
        if (item >= kBlocks128 && item <= kTimeout20) {
            // The item's place in the numbering tells its group, and only that group's buttons are
            // changed. Item 25 is above 23 and not above 26, so it belongs to the group from
            // kXmodemOneFile to kYmodemBatch.
            int16_t first = item <= kBlocks1KOnCK ? kBlocks128 : item <= kYmodemBatch ? kXmodemOneFile : kTimeout5;
            SetRadioButton(d, first,
                           int16_t(first == kBlocks128           ? kBlocks1KOnCK
                                       : first == kXmodemOneFile ? kYmodemBatch
                                                                 : kTimeout20),
                           item);
            onditem(d, kRevert);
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
            // The Pascal string is turned into a C string for strtol. Its length is at most 255,
            // so the ending zero always fits in the 256 bytes.
            std::memcpy(digits, text + 1, text[0]);
            digits[text[0]] = 0;
            char* end = nullptr;
            long v = std::strtol(digits, &end, 10);
            // Empty text is tested separately because strtol gives 0 for it, which some ranges
            // allow. Text left over after the number is refused, and a number too big for long
            // comes back as the largest long, which is above every hi.
            if (!text[0] || *end || v < n.lo || v > n.hi) {
                sysbeep(1); // refused while it is being typed, until it enters the range
                break;
            }
            // Seconds are stored as ticks, so 10 becomes 600. The range test has already kept the
            // product within 32 bits.
            c.*n.setting = uint32_t(item == kZSeconds ? v * 60 : v);
            setconfchanged(s, 1);
            onditem(d, kRevert);
            break;
        }
        break;
    }
}

void setzprotodispose(ModelessDialogRecord* r)
{
    sd_dispose(&zproto, r);
}
