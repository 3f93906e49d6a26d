// The IND$FILE settings dialog: the host side of the key session's IND$FILE
// transfers: the command name, the host system, and the record format,
// lengths and space allocation that the IND$FILE dialog puts into the host
// command.  Every change applies to the session at once.
#include "dialogs/settingsdialogs.h"

#include "config/sessionconfig.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "dialogs/settingsfamily.h"
#include "platform/dialogs.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int16_t kCommandName = 132; // 'str ' of the session document
// These are the stored values, each an item's distance from the first of its group: kCmsOptions 8
// - kTso 6 = 2 and kUndefinedFormat 14 - kNoRecordFormat 11 = 3. Moving radio items means checking
// these too.
constexpr uint16_t kCms = 2, kUndefined = 3;

// The dialog's items.
enum : int16_t {
    // The host, record format and space unit radios must each stay a run without gaps, because the
    // setting is the item number less the first of its group.
    kRevert = 2,
    kCommandField = 5,
    kTso,
    kNoFileOptions,
    kCmsOptions,
    kHostFrame = 10,
    kNoRecordFormat,
    kFixed,
    kVariable,
    kUndefinedFormat,
    kRecordLength = 16,
    kBlockSize = 18,
    kRecordFrame = 20,
    kNoSpaceUnits,
    kTracks,
    kCylinders,
    kAverageBlocks,
    kPrimarySpace = 26,
    kSecondarySpace = 28,
    kSpaceFrame = 30,
};
// CMS's options name record formats F and V only.
const char kNoCmsUndefined[] =
    "CMS files have no undefined record format: choose fixed, variable or no record format for CMS";

// The originals Revert puts back, also those of the transfer dialog's options.
struct IndFileOriginals {
    // Filled by position in saveoriginals, so both lists must keep the same order, with the 16-bit
    // values before the 32-bit ones.
    uint16_t vm_flag, recfm, units, append_flag, allow_overwrite, ascii_flag, cr_flag, typeahead;
    uint32_t lrecl, blksize, primespace, secondspace;
} original;

void saveoriginals()
{
    if (invalidconn(keydp))
        return;
    const SessionSettings& c = keydp->settings;
    original = {c.vm_flag, c.recfm,     c.units, c.append_flag, c.allow_overwrite, c.ascii_flag,
                c.cr_flag, c.typeahead, c.lrecl, c.blksize,     c.primespace,      c.secondspace};
}

// The 0 ends the list.
const int16_t frames[] = {kHostFrame, kRecordFrame, kSpaceFrame, 0};

SettingsDialog indfileconf = {
    &indfiledial,          4023,          82,      31,      nullptr, frames, nullptr, setindfileconfupdate,
    setindfileconfsetitem, saveoriginals, nullptr, nullptr, false,   false};

struct NumberItem {
    int16_t item;
    uint32_t SessionSettings::*setting;
};
// The update routine shows these fields from this table and the item routine finds them in it, so
// another number field needs one row and its item number.
const NumberItem numbers[] = {{kRecordLength, &SessionSettings::lrecl},
                              {kBlockSize, &SessionSettings::blksize},
                              {kPrimarySpace, &SessionSettings::primespace},
                              {kSecondarySpace, &SessionSettings::secondspace}};

void setnumber(WindowPtr d, int16_t item, uint32_t v)
{
    // The largest 32-bit value, 4294967295, has ten digits, so 16 bytes leave room for the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(v));
    sd_settext(d, item, text);
}

// Called after a setting has been stored: it makes Revert available and marks the session's
// settings as changed. Needs a valid key session.
void indfilechanged(WindowPtr d)
{
    onditem(d, kRevert);
    setconfchanged(keydp, 1);
}

// Stores the pick as its place in the group and lets the setter show it. With first =
// kNoSpaceUnits (21), a click on kCylinders (23) stores 2.
void radioitem(WindowPtr d, int16_t item, int16_t first, uint16_t* setting, void (*setter)(WindowPtr, int16_t))
{
    *setting = uint16_t(item - first);
    setter(d, item);
    indfilechanged(d);
}

// True, after saying why, when a pick would pair CMS with an undefined
// record format; the radios show the settings as they stay.
bool refusedpair(WindowPtr d, uint16_t system, uint16_t recfm)
{
    // Called before anything is stored, with the new value for one group and the present value of
    // the other. With CMS set, picking undefined gives 14 - 11 = 3 and is refused.
    if (system != kCms || recfm != kUndefined)
        return false;
    error(kNoCmsUndefined);
    const SessionSettings& c = keydp->settings;
    // The settings haven't changed, so setting both groups from them puts the buttons back to the
    // pair that still holds.
    indhostbutset(d, int16_t(kTso + c.vm_flag));
    indrecfmbutset(d, int16_t(kNoRecordFormat + c.recfm));
    return true;
}

// A number field: an empty or unreadable field stores 0, as atol reads it.
void numberfield(WindowPtr d, const NumberItem& n)
{
    if (!sd_fieldkey())
        return;
    uint8_t text[256];
    getdialogitemtext(d, n.item, text);
    uint32_t v = 0;
    // The text is a Pascal string: its length is in byte 0 and the characters start at 1. Reading
    // stops at the first character that isn't a digit, so "80x" gives 80 and "x80" gives 0. The
    // sum is 32 bits wide and wraps beyond 4294967295.
    for (int i = 1; i <= text[0] && text[i] >= '0' && text[i] <= '9'; i++)
        v = v * 10 + uint32_t(text[i] - '0');
    keydp->settings.*n.setting = v;
    indfilechanged(d);
}

void commandname(WindowPtr d)
{
    if (!sd_fieldkey())
        return;
    uint8_t text[256];
    getdialogitemtext(d, kCommandField, text);
    // The name goes straight into the session document's string and not into the settings. It is
    // therefore not among the originals, and Revert leaves it as typed.
    if (savestrres(text, kCommandName, 1) != 0)
        error("The IND$FILE command name could not be saved in the session document");
}

} // namespace

void setindfileconf()
{
    sd_open(&indfileconf);
}

void setindfileconfupdate()
{
    WindowPtr d = indfiledial;
    if (!d)
        return;
    if (SessionRecord* s = sd_updatebegin(&indfileconf)) {
        const SessionSettings& c = s->settings;
        uint8_t name[256];
        if (getstrres(name, kCommandName, 1) && name[0]) {
            name[name[0] + 1] = 0;
            sd_settext(d, kCommandField, reinterpret_cast<char*>(name + 1));
        }
        // The reverse of radioitem: the stored value is added to the first item of its group, so a
        // vm_flag of 1 selects item 7. The next two calls do the same for their groups.
        indhostbutset(d, int16_t(kTso + c.vm_flag));
        indrecfmbutset(d, int16_t(kNoRecordFormat + c.recfm));
        indunitsbutset(d, int16_t(kNoSpaceUnits + c.units));
        for (const NumberItem& n : numbers)
            setnumber(d, n.item, c.*n.setting);
        selectdialogitemtext(d, kRecordLength, 0, 1000);
    }
    sd_updateend(&indfileconf);
}

void setindfileconfsetitem(int16_t item)
{
    WindowPtr d = indfiledial;
    if (!d || sd_prologue(&indfileconf, item))
        return;
    SessionSettings& c = keydp->settings;
    switch (item) {
    case kRevert:
        c.vm_flag = original.vm_flag;
        c.recfm = original.recfm;
        c.units = original.units;
        c.append_flag = original.append_flag;
        c.allow_overwrite = original.allow_overwrite;
        c.ascii_flag = original.ascii_flag;
        c.cr_flag = original.cr_flag;
        c.typeahead = original.typeahead;
        c.lrecl = original.lrecl;
        c.blksize = original.blksize;
        c.primespace = original.primespace;
        c.secondspace = original.secondspace;
        sd_reverted(&indfileconf);
        break;
    case kCommandField:
        commandname(d);
        break;
    case kTso:
    case kNoFileOptions:
    case kCmsOptions:
        // The new host system is checked against the present record format. The record format case
        // below does the reverse, so neither order of clicks can produce the refused pair.
        if (!refusedpair(d, uint16_t(item - kTso), c.recfm))
            radioitem(d, item, kTso, &c.vm_flag, indhostbutset);
        break;
    case kNoRecordFormat:
    case kFixed:
    case kVariable:
    case kUndefinedFormat:
        if (!refusedpair(d, c.vm_flag, uint16_t(item - kNoRecordFormat)))
            radioitem(d, item, kNoRecordFormat, &c.recfm, indrecfmbutset);
        break;
    case kNoSpaceUnits:
    case kTracks:
    case kCylinders:
    case kAverageBlocks:
        // Space units combine with every host system and record format, so no pair is checked.
        radioitem(d, item, kNoSpaceUnits, &c.units, indunitsbutset);
        break;
    default:
        // An item that isn't in the table, such as a frame, matches nothing and is ignored.
        for (const NumberItem& n : numbers)
            if (n.item == item)
                numberfield(d, n);
        break;
    }
}

void setindfileconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&indfileconf, r);
}
