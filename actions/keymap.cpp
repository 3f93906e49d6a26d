// Key translation: a key event (key code, character, modifiers) into
// Actions for the key session, a menu command, a window switch or a key macro.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/globalconfig.h"
#include "config/passwords.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "terminal/activate.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/menuuse.h"
#include "platform/keys.h"
#include "platform/menus.h"
#include "terminal/h19.h"
#include "terminal/terminal.h"
#include "core/toolbox.h"
#include "terminal/scrollback.h"

namespace {

// keydp takes precedence over emdp. The result is null when neither is set, which keymap has to
// handle.
SessionRecord* keymapsession()
{
    return keydp ? keydp : emdp;
}

bool keyslocked()
{
    return quorlocked && checkmpw5() != 0;
}

// PF n for the 3270 keyboard: ('P','U') first with Shift; n + 95 with Option in 5250 mode.
void ibmpf(SessionRecord* s, int n, uint16_t mods)
{
    if (mods & shiftKey)
        keyputaction('P', 'U');
    if (s->settings.ibm5250keymode && (mods & optionKey))
        n += 95;
    keyputaction('P', uint8_t(n));
}

// Function key codes are not consecutive, hence the table. Returns 1 to 20, or 0 for any other
// key.
int fkeynumber(uint16_t code)
{
    static const uint8_t fcodes[20] = {kVKF1,  kVKF2,  kVKF3,  kVKF4,  kVKF5,  kVKF6,  kVKF7,  kVKF8,  kVKF9,  kVKF10,
                                       kVKF11, kVKF12, kVKF13, kVKF14, kVKF15, kVKF16, kVKF17, kVKF18, kVKF19, kVKF20};
    for (int i = 0; i < 20; i++)
        if (fcodes[i] == code)
            return i + 1;
    return 0;
}

// The first matching group wins: keypad Enter, function keys, the keypad, Control or Option
// combinations, then the character itself. The Actions are queued here, so the result is always 0.
uint32_t ibmkeymap(SessionRecord* s, uint16_t code, uint8_t c, uint16_t mods)
{
    if (code == kVKKeypadEnter) {
        if (mods & shiftKey)
            keyputaction('M', 'N');
        else
            keyputaction('P', (mods & optionKey) ? '2' : 'E');
        return 0;
    }
    int f = fkeynumber(code);
    // F16 to F20 are not taken here and go on to the later tests.
    if (f >= 1 && f <= 15) {
        ibmpf(s, f, mods);
        return 0;
    }
    uint16_t kp = s->settings.okeypad;
    uint32_t taken = kp == 3 ? ibmnkp3(c, code) : (kp == 1 || kp == 2) ? ibmnkp2(c, code, mods) : ibmnkpnorm(c, code);
    if (taken)
        return 0;
    // Option counts here only while optkeyremap is on; otherwise it affects just the switch on the
    // character below.
    if ((mods & controlKey) || ((mods & optionKey) && optkeyremap)) {
        // The position in the table gives the PF number: code 26 is PF 1 and code 47 is PF 12.
        static const uint8_t pfcodes[12] = {26, 28, 25, 32, 34, 31, 38, 40, 37, 46, 43, 47};
        for (int i = 0; i < 12; i++)
            if (pfcodes[i] == code) {
                ibmpf(s, i + 1, mods);
                return 0;
            }
        if (code == 29) {
            if (mods & shiftKey)
                keyputaction('P', 'U');
            keyputaction('P', 0);
            return 0;
        }
        if (s->settings.ibm_extended) {
            // Turns a control character back into its letter: 1 becomes 65, 'A', or with Shift 97,
            // 'a'. Letters not in the list fall through to the switch.
            int letter = c + ((mods & shiftKey) ? 96 : 64);
            static const char attrs[] = "ABDFGPRSTWXYZbfgprtwyz";
            for (const char* p = attrs; *p; p++)
                if (*p == letter) {
                    keyputaction('a', uint8_t(letter));
                    return 0;
                }
        }
    }
    const bool opt = mods & optionKey, ctl = mods & controlKey, shift = mods & shiftKey;
    switch (c) {
    case 3:
        // Shift is tested first, so it decides even when Option or Control is held too.
        keyputaction('P', shift ? '1' : (!opt && !ctl) ? '2' : 'C');
        break;
    case 8:
        if (opt || ctl || ((s->term.statusflags & 0x20) && !shift))
            keyputaction('A', 'B');
        else
            keyputaction('A', ' ');
        break;
    case 9:
        if (shift)
            keyputaction('M', '<');
        else if (ctl)
            keyputaction('A', 's');
        else
            keyputaction('M', '>');
        break;
    case 13:
        if (shift)
            keyputaction('M', 'N');
        else if (opt)
            keyputaction('P', '2');
        else
            keyputaction('P', ctl ? 'C' : 'E');
        break;
    default:
        keyputaction(' ', c);
        break;
    }
    return 0;
}

// Control alone: the control character through the layout, or the fixed keys.
uint32_t controlkey(SessionRecord* s, uint16_t code, uint8_t c)
{
    // 0xFF means no control character has been found. The fixed keys further down are reached only
    // in that case.
    uint8_t cc = 0xFF;
    if (c == ' ')
        cc = 0;
    else if (c == 0x7F)
        cc = 0x7F;
    else if (c >= 1 && c <= 26 && code != kVKReturn && code != kVKDelete && code != kVKTab)
        cc = c; // Control with a letter: the user's layout made it already, whichever key is where
    else {
        // The shifted character is tried first, the unshifted one only if that has no control
        // character.
        cc = controlof(layoutchar(code, shiftKey));
        if (cc == 0xFF)
            cc = controlof(layoutchar(code, 0));
    }
    if (cc == 0xFF) {
        if (code == kVKReturn) {
            keyputaction(' ', s->settings.crtonl ? 13 : 10);
            return 0;
        }
        if (c == '`' || code == 0x32) {
            // The counterpart of the plain key in keymap: with escmap on, the plain key sends 27
            // and Control gives the backquote; with it off, the other way round.
            keyputaction('@', s->settings.escmap ? 0x60 : 27);
            return 0;
        }
        if (code == kVKDelete) {
            // Again the opposite of the plain key: keymap turns Delete's 8 into 127 when ba_bs is
            // off, so Control sends 8 then.
            keyputaction(' ', s->settings.ba_bs ? 127 : 8);
            return 0;
        }
        return 4;
    }
    keyputaction(' ', cc);
    return 4;
}

// Returns 1 for a cancel, 2 when a menu command was handled, 3 when no menu command was run and 6
// when the lock stopped it. keymap calls this before its own lock test, so Command-period and
// Command-Delete work while locked.
uint32_t commandkey(uint16_t code, uint8_t c, uint16_t mods)
{
    if (c == '.') {
        user_cancel(keymapsession());
        return 1;
    }
    if (code == kVKDelete) {
        dialog_menus.itemkeyed(kCursorMenu, 3);
        return 3;
    }
    if (code > 51 && code != kVKForwardDelete)
        return 3;
    // The character is looked up without modifiers, so holding Shift or Control as well still
    // finds the same menu item.
    uint8_t k = keylayoutchar(uint8_t(code), 0);
    if (!k) {
        if (code < 48 && code != kVKReturn) {
            const char* name = keyname(int16_t(code));
            k = name && name[0] ? uint8_t(name[0]) : c;
        } else {
            // With Control held, c may be a control character; adding 64 restores the letter, as 1
            // becomes 65, 'A'.
            k = uint8_t((mods & controlKey) ? c + 64 : c);
        }
    }
    int32_t command = menukey(k);
    if (command == 0)
        return 3;
    if (quorlocked) {
        if (checkmpw5() != 0) {
            // menukey highlights the menu's title, so a command that is dropped must clear the
            // highlight itself.
            hilitemenu(0);
            return 6;
        }
        // The high word is the menu and the low word the item: item 1 of menu 132 is not run while
        // quorlocked was set, even when checkmpw5 returns 0.
        if (command == ((132 << 16) | 1)) {
            hilitemenu(0);
            return 3;
        }
    }
    // With Control added, helpasked gets the command first, and a non-zero answer means it is not
    // carried out.
    if ((mods & controlKey) && dialog_menus.helpasked(command))
        return 2;
    dialog_menus.commandchosen(command);
    return 2;
}

} // namespace

int32_t makemenukey(uint8_t c, uint16_t code)
{
    uint8_t k = keylayoutchar(uint8_t(code), 0);
    return k ? k : c;
}

int32_t shiftkeydown()
{
    return (currentmodifiers() & shiftKey) != 0;
}

int32_t optkeydown()
{
    return (currentmodifiers() & optionKey) != 0;
}

int32_t cmdkeydown()
{
    return (currentmodifiers() & cmdKey) != 0;
}

int32_t setkeymodifiers(int16_t clear)
{
    // A non-zero clear replaces the five modifier bits with the present state; zero only adds keys
    // now held. Other bits of the event stay as they were.
    if (clear)
        myEvent.modifiers &= uint16_t(~(cmdKey | shiftKey | alphaLock | optionKey | controlKey));
    myEvent.modifiers |= uint16_t(currentmodifiers() & (cmdKey | shiftKey | alphaLock | optionKey | controlKey));
    return 0;
}

// Modes 1, 2 and 9 choose 3270 variants. Modes 0 and the other values from 3 up turn 3270 mode off
// and set pfmapnumber, so mode 5 gives 3.
void setkeymap(int16_t mode)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    uint16_t ibm = 0, k5250 = 0, alt = 0;
    if (mode == 1)
        ibm = 1;
    else if (mode == 2)
        ibm = k5250 = 1;
    else if (mode == 9)
        ibm = alt = 1;
    else if (mode == 0)
        s->term.keys.pfmapnumber = 0;
    else if (mode >= 3)
        s->term.keys.pfmapnumber = uint16_t(mode - 2);
    // Compared before the assignments below overwrite the old values.
    bool changed = s->ibm_keymode != ibm || s->settings.ibm5250keymode != k5250 || s->term.keys.ibmaltkeymode != alt;
    // Must be set before setibm_keymode runs, because keyxinit picks KEYX or KEYI from this field.
    s->ibm_keymode = ibm;
    s->settings.ibm_keymode = ibm;
    s->settings.ibm5250keymode = k5250;
    s->term.keys.ibmaltkeymode = alt;
    s->settings.ibmaltkeymode = alt;
    if (changed) {
        if (s->termwindow)
            setportwindow(s->termwindow);
        setibm_keymode(ibm);
    }
}

// Reloads the current session's macros for the new key mode. The document has to be open around
// keyxinit, which reads the current resource file; if it cannot be opened, neither controls nor
// macros are touched.
void setibm_keymode(uint16_t ibm)
{
    SessionRecord* s = emdp;
    if (!s || reopenconfig(s, 1, 0, 0) != 0)
        return;
    if (s->termwindow) {
        killcontrols(s);
        controlinit(s, ibm ? 256 : 128);
        if (s == keydp)
            dialog_menus.keymodechanged(s);
    }
    keyxrelease(s);
    keyxinit(0);
    closeconfig(s, 0);
}

// Tries macros, Option-Tab, Command keys and then the terminal's keys, in that order. Returns 5
// for a macro or window switch, 6 when locked, and commandkey's result for Command. With pass 0
// nothing is sent to the terminal as an ordinary key, though macros and commands still work.
uint32_t keymap(uint16_t code, uint8_t c, uint16_t mods, int16_t pass)
{
    SessionRecord* s = keymapsession();
    mods = uint16_t(mods | btnState);
    if (s && s->term.keys.altkeymacros)
        mods = uint16_t(mods & ~btnState);
    // Swapped before the macro lookup, so macros see the exchanged key too.
    if (globalsettings.keypadswitch) {
        if (code == kVKKeypadMinus) {
            code = kVKKeypadPlus;
            c = '+';
        } else if (code == kVKKeypadPlus) {
            code = kVKKeypadMinus;
            c = '-';
        }
    }
    if (s) {
        // A separate copy, so ignoring Caps Lock affects only the lookup. A macro stored with Caps
        // Lock then cannot match.
        uint16_t keymods = mods;
        if (s->settings.keymacrosignorecaps)
            keymods = uint16_t(keymods & ~alphaLock);
        // Modifiers 0x0280, key code 0x24 and character 13 give 0x0280240D.
        const uint32_t key = (uint32_t(keymods) << 16) | (uint32_t(code) << 8) | c;
        // With pass 0, Return and Enter skip their macros.
        if (s->settings.usekeymacros && !(pass == 0 && (c == 13 || code == kVKKeypadEnter))) {
            int32_t count = 0;
            int16_t global = 0;
            const uint8_t* acts = keyxfind(s, key, &count, &global, 1);
            if (acts) {
                if (keyslocked())
                    return 6;
                // A macro of a document from elsewhere runs as the document's.
                OriginScope origin(global == 0 && documentforeign(s) ? uint8_t(kOriginDocument) : actionorigin);
                // The first Action that is refused ends the macro, but the key still counts as
                // handled.
                for (int32_t i = 0; i < count; i++)
                    if (keyputaction(acts[2 * i], acts[2 * i + 1]) != 0)
                        break;
                return 5;
            }
        }
        // Left alone when Option is the meta key, since Option-Tab must then reach the terminal.
        if (c == '\t' && (mods & optionKey) && !(mods & (cmdKey | controlKey)) && !s->settings.optionismetakey) {
            if (keyslocked())
                return 6;
            selectnextwindow(0, (mods & shiftKey) ? 1 : 0);
            return 5;
        }
    }
    if (mods & cmdKey)
        return commandkey(code, c, mods);
    if (keyslocked())
        return 6;
    if (pass == 0 || !s)
        return 0;
    if (testvt220key(code, mods))
        return 0;
    // Moves a scrolled-back view only for keys that get this far; macros and commands have already
    // returned.
    if (s->scrollbackview)
        emgotoline(scrollbacklines(s));
    if (s->ibm_keymode)
        return ibmkeymap(s, code, c, mods);
    if (s->term.termtype == kTermTypeH19) {
        if (stdkeypad(&c, code, mods))
            return 0;
    } else {
        // The helpers get c by address and may change it, so the code below works with what they
        // leave.
        uint32_t taken = s->term.keypadappl ? vtkeychk(&c, code) : dovtkeypad(&c, code);
        if (taken || vt200keychk(&c, code, mods))
            return 0;
    }
    if (iscontrol(mods))
        return controlkey(s, code, c);
    // At most one of these replacements applies, so a character changed here is not changed again.
    if (c == '\r' && (mods & shiftKey))
        c = '\n';
    else if (c == '`' && code == 0x32 && s->settings.escmap)
        c = 27;
    else if (code == kVKDelete && c == 8 && !s->settings.ba_bs)
        c = 127;
    if (s->settings.optionismetakey && (mods & optionKey)) {
        // Meta is sent as an escape before the key's character, so the order of the two calls
        // matters.
        keyputaction(' ', 27);
        // The event's own character is the key's without Option (Alt leaves it alone).
        uint8_t plain = c >= 0x20 || code == kVKReturn || code == kVKDelete || code == kVKEscape || code == kVKTab
            ? c
            : layoutchar(code, uint16_t(mods & shiftKey));
        if (mods & controlKey) {
            uint8_t cc = controlof(plain);
            if (cc != 0xFF)
                plain = cc;
        }
        keyputaction('@', plain);
        return 0;
    }
    if (!(mods & controlKey)) {
        keyputaction('@', c);
        return 0;
    }
    // Control is still set here only when iscontrol turned the combination down. It goes out as an
    // escape followed by the character, taken from the layout without Option if Option is held.
    keyputaction(' ', 27);
    if (mods & optionKey)
        keyputaction('@', layoutchar(code, uint16_t(mods & shiftKey)));
    else
        keyputaction('@', c);
    return 0;
}

const DialogActions act_dialogcalls = {
    .keymodechosen = setkeymap,
};
