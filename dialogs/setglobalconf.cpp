// The Global settings dialog (also the Preferences command): the
// program-wide options.  A change sets globalconfchanged, so the settings
// file is saved at quit; no session is marked.
#include "dialogs/settingsdialogs.h"

#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/passwords.h"
#include "config/settingsfile.h"
#include "terminal/activate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/settingsfamily.h"
#include "dialogs/items.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/windows.h"

#include <vector>

namespace {

// The dialog's items.
enum : int16_t {
    // The numbering has gaps: kAskFileService is 15 and kPushTelnet starts again at 17,
    // kSplashWindow is 22 and kFreeScrollback starts at 24. The explicit values keep the later
    // names on their dialog items.
    kRevert = 2,
    kTryDirectDrawing = 5,
    kSafeDirectDrawing,
    kEditClearsSelection,
    kQuitOnLastClose,
    kOptionIsControl,
    kClickPositions,
    kHostFt3270,
    kAskFt3270Name,
    kExpandArchives,
    kFileService,
    kAskFileService,
    kPushTelnet = 17,
    kOpenDialogAtStart,
    kPollNetwork,
    kIBeamPointer,
    kCopyScreen,
    kSplashWindow,
    kFreeScrollback = 24,
    kOpenDefault,
    kClearClipboard,
    kAnyWindowSize,
    kHideCursorBehind,
    kMasterPassphrase,
    kDestroyTickets,
    kAntiAliased,
    kFontsNotAntiAliased,
    kHideTextWindows,
    kAnnounceReleases,
    kAnnounceBetas,
    kUpdateEveryDocument,
    kAddTxtSuffix,
};

enum : uint8_t { kPlain, kInverse, kThree, kShown };
// The check boxes: the global each shows and how.  kThree is on when the
// value is 3; kShown boxes are display only.
struct GlobalCheck {
    int16_t item;
    // Exactly one of u and l is set in each row, depending on whether the global is 16 or 32 bits
    // wide. The code tests u first and otherwise uses l without a test, so a row with neither
    // would go through a null member pointer.
    uint16_t GlobalSettings::*u;
    uint32_t GlobalSettings::*l;
    uint8_t form;
    // A click on such a row is passed over in setglobalconfsetitem, while showing the box and
    // Revert still cover it.
    bool displayonly;
};
// One table serves showing, clicking and reverting, so an ordinary check box needs just a row
// here. The antialiasing row is used for showing and Revert, as its click goes to antialias first.
const GlobalCheck globalchecks[] = {
    {kTryDirectDrawing, &GlobalSettings::trydsdraw, nullptr, kPlain, true},
    {kSafeDirectDrawing, &GlobalSettings::riskydsdraw, nullptr, kInverse, true},
    {kEditClearsSelection, &GlobalSettings::edresetselect, nullptr, kPlain, false},
    {kQuitOnLastClose, &GlobalSettings::quitonclose, nullptr, kPlain, false},
    {kOptionIsControl, &GlobalSettings::optkeyremap, nullptr, kPlain, false},
    {kClickPositions, &GlobalSettings::clickposition, nullptr, kInverse, false},
    {kHostFt3270, &GlobalSettings::ft3270hoststart, nullptr, kPlain, false},
    {kAskFt3270Name, &GlobalSettings::ftdodialog, nullptr, kPlain, false},
    {kExpandArchives, &GlobalSettings::archivedownload, nullptr, kPlain, false},
    {kFileService, &GlobalSettings::tftpserve, nullptr, kThree, true},
    {kAskFileService, &GlobalSettings::tftpask, nullptr, kThree, true},
    {kPushTelnet, &GlobalSettings::mtcppushtimer, nullptr, kPlain, false},
    {kOpenDialogAtStart, &GlobalSettings::showopendialog, nullptr, kPlain, false},
    {kPollNetwork, &GlobalSettings::mactcppoll, nullptr, kPlain, false},
    {kIBeamPointer, &GlobalSettings::usetextcursor, nullptr, kPlain, false},
    {kCopyScreen, &GlobalSettings::copyscreen, nullptr, kPlain, false},
    {kSplashWindow, &GlobalSettings::skipsplash, nullptr, kInverse, false},
    {kFreeScrollback, &GlobalSettings::autofreescrollbuffers, nullptr, kPlain, false},
    {kOpenDefault, &GlobalSettings::opendefault, nullptr, kPlain, false},
    {kClearClipboard, nullptr, &GlobalSettings::zeroscrap, kPlain, false},
    {kAnyWindowSize, &GlobalSettings::noconstrain, nullptr, kPlain, false},
    {kHideCursorBehind, &GlobalSettings::hideemcursor, nullptr, kPlain, false},
    {kDestroyTickets, &GlobalSettings::k5destroy, nullptr, kPlain, false},
    {kAntiAliased, &GlobalSettings::drawantialias, nullptr, kPlain, false},
    {kHideTextWindows, &GlobalSettings::hidetextwindowsall, nullptr, kPlain, false},
    {kAnnounceReleases, &GlobalSettings::notifynewquorversion, nullptr, kPlain, false},
    {kAnnounceBetas, &GlobalSettings::notifybetaquorversion, nullptr, kPlain, false},
    {kUpdateEveryDocument, nullptr, &GlobalSettings::updateallusros, kPlain, false},
    {kAddTxtSuffix, &GlobalSettings::addtxtsuffix, nullptr, kPlain, false},
};

// The settings Revert puts back: those of the table and three without an item.
uint16_t GlobalSettings::*const others[] = {&GlobalSettings::sendonlyone, &GlobalSettings::usemactcpstatus,
                                            &GlobalSettings::mpw5global, &GlobalSettings::drawantialiassize};

// A copy of the whole structure, though Revert takes back only the members in globalchecks and
// others. Something outside both lists, such as drawantialiasalert, keeps its new value.
GlobalSettings original;

// Turns a stored value into the box's 0 or 1. With kInverse a stored 0 shows as checked; with
// kThree a 3 shows as checked and a 2 does not; otherwise any nonzero value is checked.
int16_t checkvalue(const GlobalCheck& k)
{
    uint32_t v = k.u ? globalsettings.*k.u : globalsettings.*k.l;
    switch (k.form) {
    case kInverse:
        return int16_t(v == 0);
    case kThree:
        return int16_t(v == 3);
    default:
        return int16_t(v != 0);
    }
}

void saveoriginals()
{
    original = globalsettings;
}

// Both boxes are marked display only in globalchecks, so a click would change nothing.
void opened(WindowPtr d)
{
    offditem(d, kTryDirectDrawing);
    offditem(d, kSafeDirectDrawing);
}

SettingsDialog globalconf = {
    &gcdial,       4010,   72,      0,    nullptr, nullptr, nullptr, setglobalconfupdate, setglobalconfsetitem,
    saveoriginals, opened, nullptr, true, false};

// The front window that is not a palette (the settings dialogs act as palettes).
WindowPtr frontdocumentwindow()
{
    // The first window that is visible and not a dialog ends the walk; null means there is none.
    // Skipping dialogs matters because this settings dialog is itself open while the question is
    // asked.
    for (WindowPtr w = firstwindow(); w; w = getnextwindow(w))
        if (iswindowvisible(w) && !isdialogwindow(w))
            return w;
    return nullptr;
}

// Shows or hides the text windows of the terminal sessions as the setting says.
void applytextwindows()
{
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        // Both windows must exist: the text window is the one shown or hidden, and the terminal
        // window may have to take its place in front.
        if (invalidconn(s) || s->kind == kConnEditOnly || !s->textwindow || !s->termwindow)
            continue;
        if (!hidetextwindowsall) {
            // The session's own flag still counts when the global option is off, so a text window
            // hidden for that session alone stays hidden.
            if (!s->hidetextwindow)
                showwindow(s->textwindow);
            continue;
        }
        // When the text window is in front, the session's terminal window is selected before the
        // hiding, so the user stays with the same session.
        if (frontdocumentwindow() == s->textwindow)
            selectwindow(s->termwindow);
        hidewindow(s->textwindow);
    }
}

void antialias(WindowPtr d)
{
    // The note appears only when antialiasing is about to go on and the user hasn't silenced it.
    // Switching it off goes straight to the flip.
    if (!drawantialias && globalsettings.drawantialiasalert) {
        int32_t r = errornorepeat("Note:  Turning on antialiasing slows down screen drawing");
        // An answer of 2 or a negative result leaves the setting alone. A 0 goes ahead and
        // silences the note from now on; other answers go ahead and keep the note for next time.
        if (r == 2 || r < 0)
            return;
        if (r == 0) {
            globalsettings.drawantialiasalert = 0;
            // The silenced note is written directly and not through sd_flipglobal, so the change
            // has to be marked here for the settings file to be saved.
            globalconfchanged = 1;
        }
    }
    sd_flipglobal(d, kAntiAliased, &globalsettings.drawantialias);
    updateallwindows();
}

void editfontlist(WindowPtr d)
{
    Handle text = loadxFonts();
    // With no font list to load, editing starts from an empty one. Only a failed allocation ends
    // the command.
    if (!text)
        text = newhandle(0);
    if (!text)
        return;
    // The text dialog writes the handle only when the user saves.
    std::vector<uint8_t> before = text->bytes;
    int32_t r = helpdialog("Fonts Drawn with Antialiasing Disabled", text, nullptr, 0, d, nullptr);
    // The tests run in order: the dialog must not have failed, the bytes must differ from the copy
    // taken before, and buildxFonts must accept the text. Only then is the file written, and the
    // windows are redrawn only if that write succeeds.
    if (r >= 0 && text->bytes != before && buildxFonts(text)) {
        FileSpec file;
        if (xfontfilespec(&file) == noErr && savehandleinFSP(text, &file) == 0)
            updateallwindows();
    }
    // The handle belongs to this function, so it is released whether or not the list was saved.
    disposehandle(text);
}

} // namespace

void setglobalconf()
{
    sd_open(&globalconf);
}

void openpreferences()
{
    // A dialog that is already open and visible is brought forward instead of going through
    // sd_open. The pointer is checked with iswindow before its visibility is asked for.
    if (olddial && iswindow(olddial) && iswindowvisible(olddial)) {
        selectwindow(olddial);
        return;
    }
    setglobalconf();
}

void setglobalconfupdate()
{
    WindowPtr d = gcdial;
    if (!d)
        return;
    // The result is ignored because these options belong to the program: the boxes are filled even
    // when there is no key session.
    sd_updatebegin(&globalconf);
    for (const GlobalCheck& k : globalchecks)
        SetCheck(d, k.item, checkvalue(k));
    sd_updateend(&globalconf);
}

void setglobalconfsetitem(int16_t item)
{
    WindowPtr d = gcdial;
    if (!d || sd_prologue(&globalconf, item))
        return;
    switch (item) {
    case kRevert: {
        optkeyremap = original.optkeyremap;
        // Display-only rows are put back too. Each value returns through whichever member pointer
        // its row has.
        for (const GlobalCheck& k : globalchecks) {
            if (k.u)
                globalsettings.*k.u = original.*k.u;
            else
                globalsettings.*k.l = original.*k.l;
        }
        for (auto m : others)
            globalsettings.*m = original.*m;
        // Runs after the settings are back, since it reads the restored option to decide which
        // text windows to show. The boxes are then redrawn from the same values.
        applytextwindows();
        setglobalconfupdate();
        return;
    }
    case kMasterPassphrase:
        updatepasswords();
        return;
    case kAntiAliased:
        antialias(d);
        return;
    case kFontsNotAntiAliased:
        editfontlist(d);
        return;
    default:
        break;
    }
    for (const GlobalCheck& k : globalchecks) {
        if (k.item != item || k.displayonly)
            continue;
        if (k.u)
            sd_flipglobal(d, item, &(globalsettings.*k.u), k.form == kInverse);
        else
            sd_flipglobal(d, item, &(globalsettings.*k.l), k.form == kInverse);
        if (item == kHideTextWindows) {
            applytextwindows();
        } else if (item == kUpdateEveryDocument && updateallusros == 1) {
            // Runs only when the option has just been switched on; switching it off starts no
            // update of the documents.
            doupdateallusros();
        }
        return;
    }
}

void setglobalconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&globalconf, r);
}
