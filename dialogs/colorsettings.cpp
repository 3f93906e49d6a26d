// The Color settings dialog of the dialog bar: the key session's colour modes
// and its two colour maps, with a swatch and a sample for every colour.
// Every change shows in the session window at once; edits of the maps are
// written to the session's document.
#include "dialogs/colorsettings.h"

#include "config/fonts.h"
#include "terminal/windowplace.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "terminal/scrollback.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/settingsfamily.h"
#include "dialogs/items.h"
#include "platform/colorpicker.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/qd.h"
#include "terminal/paint.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Edits the key session's colours through a working copy, themap: an update loads the shown
// palette into it, the swatches and samples are drawn from it, and applymap writes it back to the
// palette. Item hits arrive at setcolorconfsetitem, which changes the session's settings and has
// them shown or stored as the item needs. viewrule decides which palette counts as shown, and
// shownmap follows that decision. Code that writes a palette directly must reload themap before
// applymap, or the old working copy overwrites the new colours.
int16_t ibmoffset;
uint16_t underlined;

namespace {

// Item numbers of the dialog. The sixteen swatches run in pairs, foreground then background, so
// item 6 + n shows map entry n; the eight samples, 27 to 34, stand one to a pair.
enum : int16_t {
    kRevert = 2,
    kColorOn = 4,
    kLine = 5,
    kFirstSwatch = 6,
    kLastSwatch = 21,
    kApply = 22,
    kMapName = 25,
    kSecondMap = 26,
    kFirstSample = 27,
    kHostColors = 37,
    kDefaults = 38,
    kUserBack = 39,
    kBce = 40,
    kSixteen = 41,
    kPopup = 42,
};

// One map: 16 colours of 6 bytes each, three 16-bit components to a colour.
constexpr size_t kMapBytes = 96;

const int16_t lines[] = {kLine, 0};

// What Revert puts back.
struct Originals {
    uint16_t color = 0, host = 0, userback = 0, bce = 0, sixteen = 0;
    RGBColor first[16] = {}, second[16] = {};
} originals;

// The map the dialog shows: the first or the second of the key session.
bool showingsecond = false;

void saveoriginals()
{
    // Without a valid key session the earlier originals stay as they are.
    if (invalidconn(keydp))
        return;
    const SessionSettings& c = keydp->settings;
    originals.color = c.ocolor;
    originals.host = c.ousehostcolor;
    originals.userback = c.ousehostcoloruserback;
    originals.bce = c.obcemode;
    originals.sixteen = c.ovt16color;
    std::memcpy(originals.first, c.palette1, sizeof originals.first);
    std::memcpy(originals.second, c.palette2, sizeof originals.second);
}

SettingsDialog colorsd = {
    &cmdial,       4006,    83,      kPopup, lines, nullptr, nullptr, setcolorconfupdate, setcolorconfsetitem,
    saveoriginals, nullptr, nullptr, false,  true};

RGBColor* shownmap(SessionRecord* s)
{
    // Follows the last viewrule, not the check box, so a change of the box counts only after an
    // update.
    return showingsecond ? s->settings.palette2 : s->settings.palette1;
}

RGBColor mapcolor(int index)
{
    // Copied bytewise from offset 6 * index, so entry 7 comes from bytes 42 to 47; index must stay
    // within 0 to 15.
    RGBColor c;
    std::memcpy(&c, themap + 6 * index, sizeof c);
    return c;
}

// The live copies of the flags follow the stored ones.
void applyflags(SessionRecord* s)
{
    SessionSettings& c = s->settings;
    s->term.ansicolor = c.ocolor;
    s->term.bcemode = c.obcemode;
    s->term.colour16 = c.ovt16color;
}

void refreshwindow(SessionRecord* s)
{
    // The live flags go first, so that the colour update and the repaint find the new modes.
    applyflags(s);
    colorupd(s);
    invalidatescreen(s);
}

// The highest palette entry the session draws with in its colour mode.
void setpalettemask(SessionRecord* s)
{
    SessionSettings& c = s->settings;
    if (!c.ousehostcolor || c.ousehostcoloruserback || (s->ibm3270mode && c.ibm_extended))
        c.maxpalette = 1;
    else
        c.maxpalette = ((c.scoflags & 16) || c.ovt16color) ? 31 : 15;
    // Called last, once maxpalette holds its new value.
    setcolormask();
}

// The brightness of a colour, 0 to 0xFFFF (ITU-R BT.601 weights).
int32_t luminance(const RGBColor& c)
{
    // The weights add up to 1000, so white gives 65535 again; the sum before the division is at
    // most 65,535,000 and fits 32 bits.
    return (299 * int32_t(c.red) + 587 * int32_t(c.green) + 114 * int32_t(c.blue)) / 1000;
}

// Draws the eight colour pairs from themap: two framed swatches and one sample text each. It
// relies on viewrule having set themap, underlined and the sample texts, and puts the port's
// colours, font, size and face back at the end.
void drawpairs(WindowPtr d, SessionRecord* s)
{
    RGBColor fore, back;
    getforecolor(&fore);
    getbackcolor(&back);
    int16_t font = gettextfont(), size = gettextsize();
    uint8_t face = gettextface();
    bool ownback = s->settings.ousehostcolor && !(s->ibm3270mode && s->settings.ibm_extended);
    // In this mode the samples of pairs 3 and 7 are drawn as blanks, leaving just their background
    // to see.
    bool blanks = s->ibm3270mode && !s->settings.ousehostcolor;
    for (int k = 0; k < 8; k++) {
        for (int side = 0; side < 2; side++) {
            Rect r;
            getdialogitem(d, int16_t(kFirstSwatch + 2 * k + side), nullptr, nullptr, &r);
            rgbforecolor(&fore);
            framerect(&r);
            // One pixel in on each side, so the fill leaves the frame standing.
            insetrect(&r, 1, 1);
            RGBColor c = mapcolor(2 * k + side);
            rgbforecolor(&c);
            paintrect(&r);
        }
        Rect r;
        getdialogitem(d, int16_t(kFirstSample + k), nullptr, nullptr, &r);
        // With ownback the sample stands on the dialog's background. White (65535) on a grey of
        // 0xEEEE (61166) differs by 4369, less than 0x3000 (12288), so that sample gets black
        // behind it.
        RGBColor fg = mapcolor(2 * k), bg = ownback ? back : mapcolor(2 * k + 1);
        // A host colour as light or as dark as the dialog is drawn on black
        // or white instead: a white sample on light grey cannot be read.
        if (ownback && std::abs(luminance(fg) - luminance(back)) < 0x3000)
            bg = luminance(fg) >= 0x8000 ? RGBColor{0, 0, 0} : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
        // Set before the erase, which fills the rectangle with the background colour.
        rgbbackcolor(&bg);
        qd_eraserect(&r);
        rgbforecolor(&fg);
        textfont(kFontMonaco);
        textsize(9);
        textface(underlined ? underline : normal);
        textmode(srcOr);
        Str255 t;
        getdialogitemtext(d, int16_t(kFirstSample + k), t);
        if (blanks && (k == 3 || k == 7))
            std::memset(t + 1, ' ', t[0]);
        moveto(int16_t(r.left + 2), int16_t(r.bottom - 6));
        drawtext(t + 1, 0, t[0]);
        rgbbackcolor(&back);
    }
    rgbforecolor(&fore);
    rgbbackcolor(&back);
    textfont(font);
    textsize(size);
    textface(face);
    textmode(srcOr);
}

// The view rule: which map, which names, which label.
void viewrule(WindowPtr d, SessionRecord* s)
{
    // Both start cleared, so a 3270 session shows the first map whatever the box held before.
    underlined = 0;
    showingsecond = false;
    int16_t label;
    if (s->ibm3270mode) {
        ActivateDeactivate(d, kSecondMap, 0);
        ibmoffset = s->settings.ousehostcolor ? 32 : 8;
        label = s->settings.ousehostcolor ? 49 : 47;
    } else {
        ActivateDeactivate(d, kSecondMap, 1);
        bool second = GetCheck(d, kSecondMap) != 0;
        if (s->settings.ousehostcolor) {
            ibmoffset = second ? 24 : 16;
            label = second ? 48 : 49;
            showingsecond = second;
        } else {
            ibmoffset = 0;
            label = 50;
            showingsecond = second;
            underlined = second ? 1 : 0;
        }
    }
    // Comes after showingsecond is settled, since shownmap reads it. Whatever themap held and was
    // not yet applied is lost here.
    std::memcpy(themap, shownmap(s), kMapBytes);
    setdialogitemtext(d, kMapName, pstringentry(strpascal, label));
    for (int k = 0; k < 8; k++) {
        char text[64];
        int n = std::snprintf(text, sizeof text, "%.28s%s", stringentry(strcolors, ibmoffset + k),
                              underlined ? " underline" : "");
        // The name and suffix are cut or padded to exactly 28 characters: 24 plus the 10 of the
        // suffix are cut from 34, while 5 plus 10 get 13 blanks. p holds these and the length
        // byte.
        n = std::min(n, 28);
        while (n < 28)
            text[n++] = ' ';
        uint8_t p[29];
        p[0] = uint8_t(n);
        std::memcpy(p + 1, text, size_t(n));
        setdialogitemtext(d, int16_t(kFirstSample + k), p);
    }
}

// Item 22: the shown map takes the dialog's working copy and goes to the window and the document.
void applymap(SessionRecord* s)
{
    // Stored before the update below, because viewrule reloads themap from the palette and would
    // drop the edit.
    std::memcpy(shownmap(s), themap, kMapBytes);
    onditem(cmdial, kRevert);
    setcolorconfupdate();
    refreshwindow(s);
    savecolormap();
}

// Lets the user pick a new colour for one swatch, with the sample text of its pair as the prompt:
// item 13 is entry 7 and takes the text of sample 30.
void pickcolor(SessionRecord* s, int16_t item)
{
    if (!memtest(20000, generalmessage(327)))
        return;
    Rect b;
    getwindowbounds(cmdial, &b);
    Point where{int16_t(b.top + 5), int16_t(b.left + 100)};
    Str255 prompt;
    getdialogitemtext(cmdial, int16_t(kFirstSample + (item - kFirstSwatch) / 2), prompt);
    int index = item - kFirstSwatch;
    RGBColor in = mapcolor(index), out = in;
    // MyNavCallBack does its background service only while modaldialog is set, so the flag also
    // keeps the session running under the picker. The former value returns afterwards.
    uint16_t was = modaldialog;
    modaldialog = 1; // the background passes take no user input meanwhile
    bool chosen = getcolor(
        where, prompt, &in, &out, [](void*) { MyNavCallBack(); }, nullptr);
    modaldialog = was;
    // The background passes run during the picker, so the dialog is looked up again before it is
    // used.
    if (!cmdial)
        return;
    if (chosen)
        std::memcpy(themap + 6 * index, &out, sizeof out);
    applymap(s);
}

// Replaces both maps of the session, not just the shown one, with the built-in colours for its
// mode.
void defaultcolors(SessionRecord* s)
{
    const SessionSettings& c = s->settings;
    const RGBColor* pair = nullptr;
    if (s->ibm3270mode) {
        pair = c.ousehostcolor ? (c.ousehostcoloruserback ? ibmhostcolormapuserback : ibmhostcolormap) : ibmcolormap;
    } else if (c.ousehostcolor) {
        // Shift turns the choice round: a session with pcansi set gets the PC colours normally and
        // the aschostcolormap family with Shift held.
        bool pc = (c.pcansi || c.ovt16color) != ((myEvent.modifiers & shiftKey) != 0);
        if (pc)
            pair = c.ousehostcoloruserback              ? pcansicolormapuserback
                : (!(c.scoflags & 16) && !c.ovt16color) ? pcansicolormap
                                                        : scoansicolormap;
        else
            pair = c.ousehostcoloruserback ? aschostcolormapuserback : aschostcolormap;
    } else {
        pair = asccolormap;
    }
    if (pair) {
        // Each built-in table holds the two maps in a row, 16 entries each.
        std::memcpy(s->settings.palette1, pair, sizeof s->settings.palette1);
        std::memcpy(s->settings.palette2, pair + 16, sizeof s->settings.palette2);
    }
    // applymap copies themap over the shown palette, so without this reload the old colours would
    // replace the defaults just set.
    std::memcpy(themap, shownmap(s), kMapBytes);
    applymap(s);
}

// Flips a flag that also selects which stored maps apply; flag points into the settings of s.
void modeflag(SessionRecord* s, int16_t item, uint16_t* flag)
{
    if (!readcolormap())
        savecolormap(); // the maps of the old mode are kept under it first
    // The flip stands between the two reads: the first looks under the old mode, the second under
    // the new one.
    sd_flip(cmdial, item, flag);
    applyflags(s);
    setpalettemask(s);
    if (readcolormap()) {
        setcolorconfupdate();
        refreshwindow(s);
    }
}

} // namespace

void setcolorconf()
{
    sd_open(&colorsd);
}

void setcolorconfupdate()
{
    if (!cmdial)
        return;
    SessionRecord* s = sd_updatebegin(&colorsd);
    drawdialog(cmdial);
    if (s) {
        const SessionSettings& c = s->settings;
        SetCheck(cmdial, kColorOn, int16_t(c.ocolor != 0));
        SetCheck(cmdial, kBce, int16_t(c.obcemode != 0));
        SetCheck(cmdial, kSixteen, int16_t(c.ovt16color != 0));
        ActivateDeactivate(cmdial, kHostColors, 1);
        SetCheck(cmdial, kHostColors, int16_t(c.ousehostcolor != 0));
        SetCheck(cmdial, kUserBack, int16_t(c.ousehostcoloruserback != 0));
        // Runs before drawpairs, which needs its map and names. It reads the second-map box, whose
        // state lives in the dialog alone and is therefore not set from the settings above.
        viewrule(cmdial, s);
        // viewrule changed this text after drawdialog had drawn the items.
        drawdialogitem(cmdial, kMapName);
        drawpairs(cmdial, s);
    }
    sd_updateend(&colorsd);
}

void setcolorconfsetitem(int16_t item)
{
    if (!cmdial || sd_prologue(&colorsd, item))
        return;
    SessionRecord* s = keydp;
    SessionSettings& c = s->settings;
    switch (item) {
    case kRevert:
        c.ocolor = originals.color;
        c.ousehostcolor = originals.host;
        c.ousehostcoloruserback = originals.userback;
        c.obcemode = originals.bce;
        c.ovt16color = originals.sixteen;
        std::memcpy(c.palette1, originals.first, sizeof c.palette1);
        std::memcpy(c.palette2, originals.second, sizeof c.palette2);
        // The flags are back by now, so the palette limit is worked out from the original mode,
        // and savecolormap below stores the original maps under that mode.
        setpalettemask(s);
        sd_reverted(&colorsd);
        refreshwindow(s);
        savecolormap();
        break;
    case kColorOn:
        sd_flip(cmdial, kColorOn, &c.ocolor);
        refreshwindow(s);
        break;
    case kApply:
        applymap(s);
        break;
    case kSecondMap:
        // Switches the view only, with no setting touched; the box must change before the update,
        // where viewrule reads it.
        SetCheck(cmdial, kSecondMap, int16_t(!GetCheck(cmdial, kSecondMap)));
        setcolorconfupdate();
        break;
    case kHostColors:
        modeflag(s, item, &c.ousehostcolor);
        break;
    case kUserBack:
        modeflag(s, item, &c.ousehostcoloruserback);
        break;
    case kSixteen:
        modeflag(s, item, &c.ovt16color);
        break;
    case kDefaults:
        defaultcolors(s);
        break;
    case kBce:
        sd_flip(cmdial, kBce, &c.obcemode);
        applyflags(s);
        break;
    default:
        if (item >= kFirstSwatch && item <= kLastSwatch)
            pickcolor(s, item);
        break;
    }
}

void setcolorconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&colorsd, r);
}

bool colorshowingsecond()
{
    return showingsecond;
}
