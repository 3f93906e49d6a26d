// The VT100 settings dialog: how the key session's character terminal
// behaves (keys, line ends, wrapping, rendition, the screen size, paced
// paste, the flow-control characters, the answerback and the keyboard mode).
#include "dialogs/settingsdialogs.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/settingsfamily.h"
#include "dialogs/items.h"
#include "platform/menus.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/sound.h"
#include "core/mainloop.h"
#include "core/termstate.h"
#include "terminal/vt.h"
#include "terminal/windowplace.h"

#include <algorithm>
#include <cstring>

namespace {

// Lets the user change how the session in keydp runs its terminal, storing accepted changes at
// once. The vtconf record hands shared dialog code the callbacks for saving originals, showing
// values and handling items. Showing copies the session into the controls; a click or keystroke on
// an item travels the other way. Check boxes and control-character fields are driven by tables,
// while size, paste timing, answerback and keyboard mode have handlers of their own. Some settings
// have a second live copy in a global or in the terminal state, which must be kept in step with
// the stored one.
constexpr int16_t kKeyboardMenu = 257;
constexpr int16_t kKeyboardItem = 40;
constexpr uint16_t kDeleteKeyCode = 0x33;
constexpr int16_t kIbm3278 = 1;
// Items that show the size as static text when it cannot be changed here.
constexpr int16_t kRowsText = 47, kColumnsText = 48;
constexpr int32_t kPasteTicksMax = 32767;

// The dialog's other items.
enum : int16_t {
    // These are item numbers in the dialog, and a name without a value takes the previous one plus
    // one: kBackquoteEscape is 5, so kDeleteSendsDel is 6. A name inserted into a run shifts those
    // after it up to the next explicit number.
    kRevert = 2,
    kBackquoteEscape = 5,
    kDeleteSendsDel,
    kAutoWrap = 8,
    kClickMovesCursor,
    kJumpScroll,
    kRows = 13,
    kColumns,
    kAnswerback = 16,
    kLinePause = 18,
    kLineDelay = 20,
    kWaitForEcho = 22,
    kStopOutput = 24,
    kResumeOutput = 26,
    kInterrupt = 28,
    kHighCharacters = 30,
    kReturnSendsCr,
    kReturnSendsLf,
    kPaintAtOnce,
    kLfReturns,
    kOptionIsMeta,
    kKeepErased,
    kBackspaceWraps,
    kBlinkingBlinks,
    kUnderline = 41,
    kCrAddsLf,
    kC1AsCharacters,
    kWrapOnNext,
    kHostMacros = 46,
};

enum : uint8_t { kPlain, kInverse };
// The check boxes, the setting each shows and how.
struct VtCheck {
    int16_t item;
    // Each table row sets one of u and i and leaves the other null, because the settings have two
    // integer types and one member pointer cannot serve both. Code here tests u first and
    // otherwise uses i unchecked.
    uint16_t SessionSettings::*u;
    int16_t SessionSettings::*i;
    // The form counts in both directions: checkvalue uses it to show the box and setvtconfsetitem
    // passes it to sd_flip when the box is clicked.
    uint8_t form;
};
const VtCheck vtchecks[] = {
    {kBackquoteEscape, &SessionSettings::escmap, nullptr, kPlain},
    {kDeleteSendsDel, &SessionSettings::ba_bs, nullptr, kInverse},
    {kAutoWrap, nullptr, &SessionSettings::wrap_around, kPlain},
    {kClickMovesCursor, &SessionSettings::curseekmode, nullptr, kPlain},
    {kJumpScroll, nullptr, &SessionSettings::vtjumpscroll, kPlain},
    {kWaitForEcho, &SessionSettings::pastematch, nullptr, kPlain},
    {kHighCharacters, nullptr, &SessionSettings::usehighchars, kInverse},
    {kReturnSendsCr, &SessionSettings::crtocr, nullptr, kPlain},
    {kReturnSendsLf, &SessionSettings::crtonl, nullptr, kPlain},
    {kPaintAtOnce, &SessionSettings::promptupdate, nullptr, kPlain},
    {kLfReturns, &SessionSettings::vtaddnewline, nullptr, kPlain},
    {kOptionIsMeta, &SessionSettings::optionismetakey, nullptr, kPlain},
    {kKeepErased, &SessionSettings::logerase, nullptr, kPlain},
    {kBackspaceWraps, &SessionSettings::vtbswraps, nullptr, kPlain},
    {kBlinkingBlinks, &SessionSettings::vtdoblink, nullptr, kPlain},
    {kUnderline, &SessionSettings::vtdounderline, nullptr, kPlain},
    {kCrAddsLf, &SessionSettings::vtaddcr, nullptr, kPlain},
    {kC1AsCharacters, &SessionSettings::vtapplechars, nullptr, kPlain},
    {kWrapOnNext, &SessionSettings::vt100wrap, nullptr, kPlain},
    {kHostMacros, &SessionSettings::hostmacros, nullptr, kPlain},
};

int16_t checkvalue(const SessionSettings& c, const VtCheck& k)
{
    bool on = k.u ? c.*k.u != 0 : c.*k.i != 0;
    // For an inverse row a zero setting shows as checked: with ba_bs at 0, on is false and the
    // result is 1.
    return int16_t(k.form == kInverse ? !on : on);
}

// The control-character fields and the byte each holds.
struct ControlField {
    int16_t item;
    uint8_t SessionSettings::*byte;
};
// A row here is enough to have a byte shown by the update and its keystrokes handled by
// controlcharacter.
const ControlField controlfields[] = {
    {kStopOutput, &SessionSettings::xoffbyte},
    {kResumeOutput, &SessionSettings::xonbyte},
    {kInterrupt, &SessionSettings::vtcontrolbyte3},
};

struct VtOriginals {
    SessionSettings settings;
    uint16_t ibm_keymode = 0;
    uint16_t rows = 0, columns = 0;
    uint16_t rizi = 0;
} original;

// The items holding plain numbers; the zero ends the list.
const int16_t digits[] = {kRows, kColumns, kLinePause, kLineDelay, 0};

// Without a valid session the earlier originals stay as they were.
void saveoriginals()
{
    if (invalidconn(keydp))
        return;
    // This copies the answerback handle, not its text. storeanswerback may later dispose of that
    // handle, so the saved one must not be put back into a session.
    original.settings = keydp->settings;
    original.ibm_keymode = keydp->ibm_keymode;
    original.rows = keydp->term.screen.screenrows;
    // The column count comes from the global linelength, while the row count is kept in the
    // session's own screen.
    original.columns = linelength;
    original.rizi = keydp->term.keys.pfmapnumber;
}

void opened(WindowPtr d)
{
    // The menu is built only when it is not yet in the menu list, so opening the dialog again
    // reuses it. The leading byte of the name is its length, 13 characters.
    if (!getmenuhandle(kKeyboardMenu)) {
        static const uint8_t name[] = "\x0D"
                                      "Keyboard Mode";
        // With -1 the menu joins the list as a submenu or pop-up and does not appear in the menu
        // bar.
        if (MenuHandle m = newmenufromfile(name))
            insertmenu(m, -1);
    }
    if (ControlHandle c = getdialogitemcontrol(d, kKeyboardItem))
        setcontrolmenu(c, kKeyboardMenu);
    // One character is the limit because showfield writes a single letter for each byte.
    for (const ControlField& f : controlfields)
        setdialogitemlimit(d, f.item, 1);
}

// The initialisers go by position, so their order must follow the fields of SettingsDialog.
SettingsDialog vtconf = {&vtdial,          4013,          83,     45,      nullptr, nullptr, digits, setvtconfupdate,
                         setvtconfsetitem, saveoriginals, opened, nullptr, false,   false};

// A control character shows as its letter (the value plus 64); 0 shows nothing.
void showfield(WindowPtr d, int16_t item, uint8_t value)
{
    // Control byte 19 shows as S (19 + 64 = 83) and 3 shows as C. A value of 0 makes the string
    // empty instead of showing @.
    char text[2] = {char(value ? value + 64 : 0), 0};
    sd_settext(d, item, text);
}

// The menu item the keyboard mode shows.
int16_t keyboarditem(const SessionRecord* s)
{
    // The IBM mode is tested first and hides the map number. Without it, map 0 is item 1 and map n
    // is item n + 3, so map 1 gives item 4, just past the two IBM items 2 and 3.
    if (s->ibm_keymode) {
        if (s->term.keys.ibmaltkeymode)
            return 10;
        return s->settings.ibm5250keymode ? 3 : 2;
    }
    uint16_t rizi = s->term.keys.pfmapnumber;
    return rizi ? int16_t(rizi + 3) : 1;
}

// Decides both which size items are visible and whether sizekey accepts a keystroke, so the two
// cannot disagree.
bool sizeeditable(const SessionRecord* s)
{
    return s->term.termtype != kIbm3278 && !s->ibm_keymode;
}

// Makes a size field an edit field or static text.
void sizefield(WindowPtr d, int16_t edit, int16_t text, bool editable, int32_t value)
{
    if (editable) {
        showdialogitem(d, edit);
        hidedialogitem(d, text);
        sd_setnumber(d, edit, value);
    } else {
        hidedialogitem(d, edit);
        showdialogitem(d, text);
        sd_setnumber(d, text, value);
    }
}

// The new answerback goes to the session at once and into its document as
// 'ANSB' 0; a document that cannot be written keeps its old one.
void storeanswerback(WindowPtr d, SessionRecord* s)
{
    Str255 text;
    GetEText(d, kAnswerback, text);
    // The handle holds a Pascal string: one length byte and then the text, hence the extra byte.
    // An empty answerback is still a one-byte handle.
    Handle h = newhandle(size_t(text[0]) + 1);
    if (!h)
        return;
    std::memcpy(hptr(h), text, size_t(text[0]) + 1);
    // The old handle goes only after the new one is allocated and filled, so running out of memory
    // leaves the session with its previous answerback.
    if (s->settings.answerback)
        disposehandle(s->settings.answerback);
    s->settings.answerback = h;
    // A session never saved reads its defaults from the settings file and
    // a fallback one from the application's: neither is its document.
    if (!s->unsaved && reopenconfig(s, 3, 0, 0) == 0) {
        int16_t ref = int16_t(s->docresfile[0]);
        if (ref != appresfid && ref != setresfid) {
            // The document's resource file is made current just for the write, and the previous
            // one is put back afterwards whether or not the copy could be allocated.
            int16_t was = curresfile();
            useresfile(ref);
            // The write uses a second handle that is disposed of straight away; the session keeps
            // h for itself.
            Handle copy = newhandle(gethandlesize(h));
            if (copy) {
                std::memcpy(hptr(copy), hptr(h), gethandlesize(h));
                updateresource(copy, fourcc("ANSB"), 0, "");
                disposehandle(copy);
            }
            useresfile(was);
        }
    }
    closeconfig(s, 0);
    onditem(d, kRevert);
}

void controlcharacter(WindowPtr d, const ControlField& f, SessionRecord* s)
{
    // A click only selects the field's contents, so that the next key replaces them; the setting
    // is not touched.
    if (myEvent.what == mouseDown) {
        selectdialogitemtext(d, f.item, 0, 100);
        return;
    }
    if (!sd_fieldkey())
        return;
    uint8_t c = uint8_t(myEvent.message & charCodeMask);
    uint16_t code = uint16_t((myEvent.message & keyCodeMask) >> 8);
    uint8_t value = 0;
    // Backspace and Delete clear the byte to 0. The key code is tested as well as the character,
    // ahead of the range tests, since character 8 would otherwise be stored as a control byte.
    if (code == kDeleteKeyCode || c == 8 || c == 0x7F) {
        value = 0;
    } else if (c < 32) {
        // A character typed with Control is already below 32 and is taken as it is. Others below
        // 0x80 go to makecontrol, which can change c in place, so the value is read after the
        // call.
        value = c;
    } else if (c < 0x80 && makecontrol(&c, code)) {
        value = c;
    } else {
        sysbeep(5);
    }
    s->settings.*f.byte = value;
    showfield(d, f.item, value);
    selectdialogitemtext(d, f.item, 0, 100);
    setconfchanged(s, 1);
    onditem(d, kRevert);
}

// Rows and columns: every keystroke that makes a size the screen can take resizes it.
void sizekey(WindowPtr d, int16_t item, SessionRecord* s)
{
    if (!sd_fieldkey() || !sizeeditable(s))
        return;
    uint16_t rows = s->term.screen.screenrows, cols = linelength;
    int32_t v = 0;
    // The cell total limits rows times columns, so the largest column count is that total divided
    // by the present rows. A zero dimension counts as 1 to avoid dividing by zero.
    int32_t hi = item == kRows ? int32_t(kMaxScreenRows) : kMaxScreenCells / (rows ? rows : 1);
    int32_t lo = item == kRows ? 1 : int32_t(kMinScreenCols);
    // Rows have two limits, their own maximum and the cells left at the present width, and the
    // smaller one applies.
    if (item == kRows)
        hi = std::min<int32_t>(hi, kMaxScreenCells / (cols ? cols : 1));
    // Half-typed or out-of-range numbers stop here and leave the screen alone; only a result of 1
    // goes on.
    if (sd_readnumber(d, item, lo, hi, &v) != 1)
        return;
    if (item == kRows)
        rows = uint16_t(v);
    else
        cols = uint16_t(v);
    // The resize runs with the terminal window's port current instead of the dialog's. The pop
    // below has the same condition, so pushes and pops stay paired when there is no window.
    if (s->termwindow)
        pushport(getwindowport(s->termwindow));
    int32_t r = setvtsize(rows, cols);
    if (s->termwindow)
        popport();
    // A size that setvtsize refuses neither enables Revert nor marks the session as changed.
    if (r != 0)
        return;
    onditem(d, kRevert);
    setconfchanged(s, 1);
}

void pastefield(WindowPtr d, int16_t item, uint16_t SessionSettings::*setting, SessionRecord* s)
{
    if (!sd_fieldkey())
        return;
    int32_t v = 0;
    int32_t r = sd_readnumber(d, item, 0, kPasteTicksMax, &v);
    // Only a negative result is refused. A result of 0 goes on and stores what v holds, unlike in
    // sizekey, which insists on 1.
    if (r < 0)
        return;
    s->settings.*setting = uint16_t(v);
    onditem(d, kRevert);
    setconfchanged(s, 1);
}

// What a check box does besides storing its setting.
void applycheck(int16_t item, SessionRecord* s)
{
    switch (item) {
    case kAutoWrap:
        // Output uses the global wrap_around, so the new setting has to be copied there to take
        // effect.
        wrap_around = uint16_t(s->settings.wrap_around);
        break;
    case kHighCharacters:
        // Setting the font size again, at its present value, is how the screen takes up the new
        // character choice; it needs the terminal window's port.
        if (s->termwindow) {
            pushport(getwindowport(s->termwindow));
            setscreenfontsize(int16_t(s->settings.fontsize));
            popport();
        }
        break;
    case kOptionIsMeta:
        break;
    case kUnderline:
        // Text already on the screen was drawn under the old setting, so the whole window is
        // invalidated to have it drawn again.
        if (s->termwindow) {
            Rect all;
            getportbounds(getwindowport(s->termwindow), &all);
            invalrect(s->termwindow, &all);
        }
        break;
    case kHostMacros:
        s->term.keys.hostmacros = s->settings.hostmacros;
        break;
    default:
        break;
    }
}

} // namespace

void setvtconf()
{
    sd_open(&vtconf);
}

void setvtconfupdate()
{
    WindowPtr d = vtdial;
    if (!d)
        return;
    // A null session skips the filling, but sd_updateend below still runs, so each begin has its
    // end.
    if (SessionRecord* s = sd_updatebegin(&vtconf)) {
        // Only the member in front shows: a refresh for a new key session must
        // not bring out the VT100 dialog from behind another one.
        if (olddial == d)
            showwindow(d);
        const SessionSettings& c = s->settings;
        for (const VtCheck& k : vtchecks)
            SetCheck(d, k.item, checkvalue(c, k));
        sd_setnumber(d, kLinePause, c.pastepause);
        sd_setnumber(d, kLineDelay, c.pastedelay);
        bool editable = sizeeditable(s);
        sizefield(d, kRows, kRowsText, editable, s->term.screen.screenrows);
        sizefield(d, kColumns, kColumnsText, editable, linelength);
        for (const ControlField& f : controlfields)
            showfield(d, f.item, c.*f.byte);
        uint8_t answer[256] = {0};
        if (Handle h = c.answerback; h && gethandlesize(h) > 0) {
            // The length byte is checked against the handle's real size: in a 6-byte handle a
            // length byte of 9 gives n = 5, which keeps the copy inside the block.
            size_t n = std::min<size_t>(hptr(h)[0], gethandlesize(h) - 1);
            answer[0] = uint8_t(n);
            std::memcpy(answer + 1, hptr(h) + 1, n);
        }
        SetEText(d, kAnswerback, answer);
        if (ControlHandle k = getdialogitemcontrol(d, kKeyboardItem))
            setcontrolvalue(k, keyboarditem(s));
        // When the size is static text the rows field is hidden, so the selection goes to the
        // answerback instead.
        selectdialogitemtext(d, editable ? kRows : kAnswerback, 0, 1000);
    }
    sd_updateend(&vtconf);
}

void setvtconfsetitem(int16_t item)
{
    WindowPtr d = vtdial;
    // A nonzero prologue result means there is nothing more to do for this item. keydp is used
    // below without another test, so this call has to come first.
    if (!d || sd_prologue(&vtconf, item))
        return;
    SessionRecord* s = keydp;
    SessionSettings& c = s->settings;
    switch (item) {
    case kRevert:
        // Fields are restored one by one through the table; assigning the whole structure would
        // also bring back the saved answerback handle.
        for (const VtCheck& k : vtchecks) {
            if (k.u)
                c.*k.u = original.settings.*k.u;
            else
                c.*k.i = original.settings.*k.i;
        }
        // The live copies must follow the restored settings, or the terminal would go on using the
        // values from before Revert.
        wrap_around = uint16_t(c.wrap_around);
        s->term.keys.hostmacros = c.hostmacros;
        s->ibm_keymode = c.ibm_keymode = original.ibm_keymode;
        sd_reverted(&vtconf);
        return;
    case kRows:
    case kColumns:
        sizekey(d, item, s);
        return;
    case kAnswerback:
        if (sd_fieldkey())
            storeanswerback(d, s);
        return;
    case kLinePause:
        pastefield(d, kLinePause, &SessionSettings::pastepause, s);
        return;
    case kLineDelay:
        pastefield(d, kLineDelay, &SessionSettings::pastedelay, s);
        return;
    case kKeyboardItem:
        if (ControlHandle k = getdialogitemcontrol(d, item)) {
            // Menu items count from 1 and the action from 0, so item 4 is passed as 3.
            dialog_actions.keymodechosen(int16_t(getcontrolvalue(k) - 1));
            onditem(d, kRevert);
        }
        return;
    default:
        break;
    }
    for (const ControlField& f : controlfields)
        if (f.item == item) {
            controlcharacter(d, f, s);
            return;
        }
    for (const VtCheck& k : vtchecks)
        if (k.item == item) {
            if (k.u)
                sd_flip(d, item, &(c.*k.u), k.form == kInverse);
            else
                sd_flip(d, item, &(c.*k.i), k.form == kInverse);
            // This comes after the flip because applycheck reads the new value from the settings.
            applycheck(item, s);
            return;
        }
}

void setvtconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&vtconf, r);
}
