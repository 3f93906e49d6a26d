// The SCP settings dialog: the command typed into the host's shell to start
// its scp, the modes given to files and folders sent, and rcp in place of
// scp.  The texts are string resources of the session's document, written at
// once on every change; the flags are session settings.
#include "dialogs/settingsdialogs.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "dialogs/settingsfamily.h"
#include "platform/dialogs.h"
#include "platform/events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Ids of the string resources read by getstrres and written by savestrres: the command text, the
// mode for files and the mode for folders.
constexpr int16_t kCommandRes = 137, kFileModeRes = 138, kFolderModeRes = 139;
// Each value is the first of twelve consecutive check boxes, highest mode bit first. Files use
// items 13 to 24 and folders 32 to 43.
constexpr int16_t kFileBoxes = 13, kFolderBoxes = 32;

// The dialog's other items.
enum : int16_t {
    kRevert = 2,
    kBourneShell = 4,
    kCShell,
    kShellFrame = 7,
    kCommandShown = 9,
    kOwnCommand,
    kCommandText,
    kFileMode,
    // The jumps in numbering, 12 to 25 and 31 to 44, leave room for the two runs of mode boxes.
    kFilesSent = 25,
    kFileFrame,
    kFolderMode = 31,
    kFoldersSent = 44,
    kFolderFrame,
    kUseRcp,
};

// What Revert writes back to csh_flag. It starts as 3, the value the Bourne button stores, until a
// valid session supplies its own.
uint16_t originalshell = 3;

const int16_t frames[] = {kShellFrame, kFileFrame, kFolderFrame, 0};

// Called by sd_updateend when the dialog turns to another session. Without a valid session the
// earlier value stays.
void saveoriginals()
{
    if (!invalidconn(keydp))
        originalshell = keydp->settings.csh_flag;
}

SettingsDialog scpconf = {&scpconfdial,   4027,          82,      47,      nullptr, frames, nullptr, scpconfupdate,
                          scpconfsetitem, saveoriginals, nullptr, nullptr, false,   false};

// The mode a resource holds when it is four octal digits, else the default.
unsigned storedmode(int16_t id, unsigned fallback)
{
    uint8_t p[256];
    // The string carries its length in p[0], so the digits start at p[1].
    if (!getstrres(p, id, 1) || p[0] != 4)
        return fallback;
    unsigned mode = 0;
    for (int i = 1; i <= 4; i++) {
        if (p[i] < '0' || p[i] > '7')
            return fallback;
        // "0644" runs 0, 6, 52, 420, which is octal 644.
        mode = mode * 8 + unsigned(p[i] - '0');
    }
    return mode;
}

void showmode(WindowPtr d, int16_t textitem, int16_t firstbox, unsigned mode)
{
    char text[8];
    // The mask keeps twelve bits, so four digits and the terminator fit the buffer.
    std::snprintf(text, sizeof text, "%4.4o", mode & 07777);
    sd_settext(d, textitem, text);
    // Bit 0 belongs to the last box. For files, 0600 has bits 8 and 7 set, which checks items 16
    // and 17.
    for (int bit = 0; bit < 12; bit++)
        SetCheck(d, int16_t(firstbox + 11 - bit), int16_t((mode >> bit) & 1));
}

void showtemplate(WindowPtr d, SessionRecord* s)
{
    sd_settext(d, kCommandShown, s->settings.scpoption ? rcpstr : scpstr);
}

// A mode box flipped: the mode from the twelve boxes, shown and stored.
void flipmodebox(WindowPtr d, int16_t item, int16_t firstbox, int16_t textitem, int16_t res)
{
    // The box must flip before the loop, because the new mode is read back from the boxes
    // themselves.
    SetCheck(d, item, int16_t(!GetCheck(d, item)));
    unsigned mode = 0;
    // Rebuilds the mode in the order showmode lays it out: file boxes 16, 17 and 19 checked give
    // 0640.
    for (int16_t i = firstbox; i < firstbox + 12; i++)
        mode = mode * 2 + unsigned(GetCheck(d, i) != 0);
    char text[8];
    std::snprintf(text, sizeof text, "%4.4o", mode);
    sd_settext(d, textitem, text);
    uint8_t p[8];
    ctopstr(text, p, sizeof p);
    // The boxes and text already show the new mode here, so a failed save is reported but not
    // undone on screen.
    if (savestrres(p, res, 1) != 0)
        error(configmessage(427, "Could not save the setting in the session's document"));
}

void flipsetting(WindowPtr d, int16_t item, uint16_t* setting)
{
    *setting = *setting ? 0 : 1;
    UpdateCheck(d, item, int16_t(*setting));
}

} // namespace

void setscpconf()
{
    sd_open(&scpconf);
}

void scpconfupdate()
{
    WindowPtr d = scpconfdial;
    if (!d)
        return;
    SessionRecord* s = sd_updatebegin(&scpconf);
    // Without a key session the items keep what they show, yet sd_updateend below still runs to
    // finish the update.
    if (s) {
        // The choice of shell always shows the Bourne-type one.
        SetRadioButton(d, kBourneShell, kCShell, kBourneShell);
        offditem(d, kCShell);
        showtemplate(d, s);
        SetCheck(d, kOwnCommand, int16_t(s->settings.scpaltcommand != 0));
        SetCheck(d, kUseRcp, int16_t(s->settings.scpoption != 0));
        SetCheck(d, kFilesSent, int16_t(s->settings.scpsendopt1 != 0));
        SetCheck(d, kFoldersSent, int16_t(s->settings.scpsendopt2 != 0));
        uint8_t p[256];
        if (getstrres(p, kCommandRes, 1))
            SetEText(d, kCommandText, p);
        showmode(d, kFileMode, kFileBoxes, storedmode(kFileModeRes, 0600));
        showmode(d, kFolderMode, kFolderBoxes, storedmode(kFolderModeRes, 0700));
        // The end, 1000, lies beyond the 255 characters a Pascal string can hold.
        selectdialogitemtext(d, kCommandText, 0, 1000);
    }
    sd_updateend(&scpconf);
}

void scpconfsetitem(int16_t item)
{
    WindowPtr d = scpconfdial;
    // This dialog is not a global one, so a false result from sd_prologue means keydp is a valid
    // session and may be dereferenced below.
    if (!d || sd_prologue(&scpconf, item))
        return;
    SessionRecord* s = keydp;
    SessionSettings& c = s->settings;
    switch (item) {
    // Only the shell flag is put back. The modes, the command text and the other check boxes keep
    // their current values.
    case kRevert:
        c.csh_flag = originalshell;
        sd_reverted(&scpconf);
        return;
    case kBourneShell:
    case kCShell:
        c.csh_flag = item == kBourneShell ? 3 : 4;
        SetRadioButton(d, kBourneShell, kCShell, item);
        showtemplate(d, s);
        onditem(d, kRevert);
        setconfchanged(s, 1);
        return;
    case kOwnCommand:
        flipsetting(d, kOwnCommand, &c.scpaltcommand);
        return;
    case kFilesSent:
        flipsetting(d, kFilesSent, &c.scpsendopt1);
        return;
    case kFoldersSent:
        flipsetting(d, kFoldersSent, &c.scpsendopt2);
        return;
    case kUseRcp:
        flipsetting(d, kUseRcp, &c.scpoption);
        showtemplate(d, s);
        return;
    case kCommandText: {
        // Mouse clicks and Tab change no text, so only other keystrokes go on to save the whole
        // field.
        if (!sd_fieldkey())
            return;
        uint8_t p[256];
        GetEText(d, kCommandText, p);
        if (savestrres(p, kCommandRes, 1) != 0)
            error(configmessage(427, "Could not save the setting in the session's document"));
        return;
    }
    default:
        // Items outside both runs of mode boxes fall through and do nothing.
        if (item >= kFileBoxes && item < kFileBoxes + 12)
            flipmodebox(d, item, kFileBoxes, kFileMode, kFileModeRes);
        else if (item >= kFolderBoxes && item < kFolderBoxes + 12)
            flipmodebox(d, item, kFolderBoxes, kFolderMode, kFolderModeRes);
        return;
    }
}

void scpconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&scpconf, r);
}
