// The telnet and SSH options dialogs: modal dialogs opened from the session
// dialog that hold a session's less common options.  Both work on working
// copies and write them to the current session only on OK.
#include "dialogs/dialogs.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/items.h"
#include "platform/menus.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/textedit.h"

#include <algorithm>
#include <cstring>
#include <span>

// These three are shared with the session dialog. telnetconfig shows and flips them directly
// instead of through a CheckCopy, and its closing writes to the settings do not include them.
uint8_t oauthenticate, oencrypt;
uint16_t oforceconn;

namespace {

constexpr int16_t kTelnetTemplate = 4031;
constexpr int16_t kSshTemplate = 4025;

// The items both dialogs have.
enum : int16_t { kOK = 1, kCancel, kHelp, kSessionName = 5 };

// The telnet options dialog's items.
enum : int16_t {
    kKerberos = 6,
    kTelnetPasswordSource,
    kEncryption,
    kEncryptionTypes,
    // An enumerator without a number continues from the one before, so the telnet debug box is 12
    // and the window size box 14. The explicit numbers mark jumps in the numbering; an entry
    // inserted in the middle of a run shifts the ones after it off their dialog items.
    kSslProtocol = 11,
    kTelnetDebug,
    kExtraTelnetOption,
    kSendWindowSize,
    kAllowExpired = 16,
    kAnyRoot,
    kVerifyHost,
    kSslFrame = 20,
    kTelnetNegotiation,
    kConnectAtOnce,
};

// The SSH options dialog's items.
enum : int16_t {
    kKeyManagement = 6,
    kChooseKeyFile,
    kKeyFileName,
    kSshProtocol = 10,
    kSshCipher = 12,
    kSshCompression = 14,
    kSshExtraOption = 16,
    kSshPasswordSource = 18,
    kSshDebug,
    kNoPty,
    kRunCommand,
    kRemoteCommand,
    kUseSavedPassword,
};
// Bits 2 and 3 of the exclusion masks bar the triple-DES types (3 and 4).
constexpr uint32_t kSingleDesOnly = 0xFFFFFFFC;
// 0x0C is binary 1100, that is bits 2 and 3. Clearing them from a mask allows both triple-DES
// types and leaves the other exclusions as they were.
constexpr uint32_t kTripleDesBits = 0x0000000C;

// The pop-up menus come from the menu file the first time a dialog needs them.
void needmenus(std::initializer_list<std::pair<int16_t, const char*>> menus)
{
    for (const auto& [id, name] : menus) {
        // A menu that is already loaded is left alone, so opening a dialog again does not load it
        // twice.
        if (getmenuhandle(id))
            continue;
        uint8_t p[256];
        size_t n = std::strlen(name);
        // The name is passed as a length byte followed by the characters, with no terminating NUL.
        // One byte holds the length, so a name must stay within 255 characters.
        p[0] = uint8_t(n);
        std::memcpy(p + 1, name, n);
        newmenufromfile(p);
    }
}

// Settings count their choices from 0 and controls count their items from 1, so choice 2 selects
// item 3. popupchoice does the reverse. An item without a control is skipped.
void setpopup(WindowPtr d, int16_t item, int32_t choice)
{
    if (ControlHandle c = getdialogitemcontrol(d, item))
        setcontrolvalue(c, choice + 1);
}

// The 0-based pick of a pop-up.
int32_t popupchoice(WindowPtr d, int16_t item)
{
    ControlHandle c = getdialogitemcontrol(d, item);
    // A control value of 0 would give -1, so the result is held at 0 or above. A missing control
    // also reads as choice 0, which callers cannot tell from a real first pick.
    return c ? std::max<int32_t>(getcontrolvalue(c) - 1, 0) : 0;
}

void setname(WindowPtr d, const uint8_t* name)
{
    // A null name is shown as a zero-length string, so callers need not have a session name to
    // pass.
    static const uint8_t empty[1] = {0};
    setdialogitemtext(d, kSessionName, name ? name : empty);
}

// Looks at the event last stored in myEvent, so it is only meaningful right after nexthit returns.
// Tab is left out because it moves between fields and does not change the text.
bool typedkey()
{
    uint8_t c = uint8_t(myEvent.message & charCodeMask);
    return (myEvent.what == keyDown || myEvent.what == autoKey) && c != '\t';
}

int16_t flip(int16_t v)
{
    return v ? 0 : 1;
}

// A check box over a setting: the dialog works on a 0/1 copy of the field
// and writes the copy back on OK.
struct CheckCopy {
    int16_t item;
    // A pointer to member lets one table row name its setting without being tied to a session; the
    // session's settings are supplied when the table is read or written.
    uint16_t SessionSettings::*field;
    int16_t value;
};

// Reduces each field to 0 or 1, so a stored 5 shows as checked and is written back as 1 on OK.
// This must run before checkcopiesshow, since the tables start with every value at 0.
void checkcopiesread(std::span<CheckCopy> boxes, const SessionSettings& s)
{
    for (CheckCopy& b : boxes)
        b.value = int16_t(s.*b.field != 0);
}

void checkcopiesshow(WindowPtr d, std::span<const CheckCopy> boxes)
{
    for (const CheckCopy& b : boxes)
        SetCheck(d, b.item, b.value);
}

// Flips and shows the copy of a hit box; false when the item is none of them.
bool checkcopyflip(WindowPtr d, std::span<CheckCopy> boxes, int16_t item)
{
    // Only the copy and the box on screen change here; the setting keeps its old value until
    // checkcopieswrite.
    for (CheckCopy& b : boxes)
        if (b.item == item) {
            b.value = flip(b.value);
            SetCheck(d, item, b.value);
            return true;
        }
    return false;
}

void checkcopieswrite(std::span<const CheckCopy> boxes, SessionSettings& s)
{
    for (const CheckCopy& b : boxes)
        s.*b.field = uint16_t(b.value);
}

// The next hit to act on: OK, Cancel or a negative answer end the
// dialog; a Control-click is answered with its help here.
int16_t nexthit(WindowPtr d)
{
    for (;;) {
        int16_t item = 0;
        runmodaldialog(alfilter_proc, &item);
        // OK, Cancel and negative answers are tested first, so they are returned without asking
        // wantshelp. The callers loop while the item is greater than kCancel, which makes this
        // same test the end of their loops.
        if (item <= kCancel || !wantshelp(d, item))
            return item;
    }
}

// After OK the session is marked changed for the caller to write it; any
// other end closes the dialog.
bool accepted(Modal& m, int16_t item)
{
    // On OK the dialog is deliberately left open, because the SSH caller still has to read its
    // text field. The caller must then store its values and call modalend itself; on every other
    // end that has already been done here.
    if (item == kOK) {
        setconfchanged(emdp, 1);
        return true;
    }
    modalend(m);
    return false;
}

} // namespace

// ---- Telnet ----

int32_t telnetconfig(const uint8_t* name)
{
    // The session is checked before its settings are touched, because everything below works
    // through emdp. The function returns 0 only after OK, and -1 when it cannot start or the
    // dialog ends otherwise.
    if (chkbackground() || invalidconn(emdp))
        return -1;
    needmenus({{264, "Telnet password source"}, {265, "Encryption types"}, {266, "SSL protocol"}});
    SessionSettings& s = emdp->settings;
    CheckCopy boxes[] = {{kTelnetDebug, &SessionSettings::showprotocolevents, 0},
                         {kExtraTelnetOption, &SessionSettings::telnetdialogcheck, 0},
                         {kSendWindowSize, &SessionSettings::offernaws, 0},
                         {kAllowExpired, &SessionSettings::sslexpired, 0},
                         {kAnyRoot, &SessionSettings::sslanyroot, 0},
                         {kVerifyHost, &SessionSettings::sslverifyhost, 0},
                         {kTelnetNegotiation, &SessionSettings::telnetprotocol, 0}};
    // The boxes, masks and choices are all copied before the dialog opens, so a failed modalbegin
    // can return without anything to undo.
    checkcopiesread(boxes, s);
    uint32_t outmask = s.encryptoutmask, inmask = s.encryptinmask;
    // Limits the value to the six choices 0 to 5. A stored 9 is shown as the sixth item, and OK
    // then stores 5.
    uint32_t sslprotocol = std::min<uint32_t>(s.sslprotocol, 5);
    // The password source lives in sshreserved, the same field the SSH dialog uses, so a change
    // made in either dialog shows up in the other.
    uint16_t pwsource = std::min<uint16_t>(s.sshreserved, 3);

    Modal m;
    if (!modalbegin(m, kTelnetTemplate, nullptr))
        return -1;
    WindowPtr d = m.d;
    setwrefcon(d, const_cast<HelpRecord*>(&telnetconfighelp));
    setdialogcancelitem(d, kCancel);
    setname(d, name);
    SetCheck(d, kKerberos, oauthenticate);
    SetCheck(d, kEncryption, oencrypt);
    SetCheck(d, kConnectAtOnce, int16_t(oforceconn != 0));
    checkcopiesshow(d, boxes);
    setpopup(d, kTelnetPasswordSource, pwsource);
    // Only the outgoing mask decides what is shown. 0xFFFFFFFC has bits 2 and 3 set and gives
    // choice 0, single DES only; 0xFFFFFFF0 has both clear and gives choice 1. One of the two bits
    // being set is enough for choice 0.
    setpopup(d, kEncryptionTypes, (outmask & 0xFF & kTripleDesBits) ? 0 : 1);
    setpopup(d, kSslProtocol, int32_t(sslprotocol));
    setdialoguseritem(d, kSslFrame, DrawUserFrame_proc);
    drawdialog(d);

    int16_t item = 0;
    while ((item = nexthit(d)) > kCancel) {
        switch (item) {
        case kHelp:
            helpdialog(telnetconfighelp.title, nullptr, nullptr, telnetconfighelp.textid, d, nullptr);
            break;
        case kKerberos:
            oauthenticate = uint8_t(flip(oauthenticate));
            SetCheck(d, kKerberos, oauthenticate);
            break;
        case kEncryption:
            oencrypt = uint8_t(flip(oencrypt));
            SetCheck(d, kEncryption, oencrypt);
            break;
        case kConnectAtOnce:
            // The field is reduced to 0 or 1 before the flip, so any nonzero value turns into 0.
            oforceconn = uint16_t(flip(int16_t(oforceconn != 0)));
            SetCheck(d, kConnectAtOnce, int16_t(oforceconn));
            break;
        case kTelnetPasswordSource:
            pwsource = uint16_t(popupchoice(d, kTelnetPasswordSource));
            break;
        case kEncryptionTypes:
            if (popupchoice(d, kEncryptionTypes) == 0) {
                // Choice 0 replaces both masks entirely, leaving just bits 0 and 1 clear. The
                // other choice only clears bits 2 and 3, so going from choice 0 to choice 1 turns
                // 0xFFFFFFFC into 0xFFFFFFF0 and the higher bits stay barred.
                outmask = inmask = kSingleDesOnly;
            } else {
                outmask &= ~kTripleDesBits;
                inmask &= ~kTripleDesBits;
            }
            break;
        case kSslProtocol:
            sslprotocol = uint32_t(popupchoice(d, kSslProtocol));
            break;
        default:
            checkcopyflip(d, boxes, item);
            break;
        }
        if (item >= kTelnetDebug && item <= kConnectAtOnce)
            setconfchanged(emdp, 1);
    }
    // Past this point the dialog ended with OK and is still open, so the copies are stored first
    // and modalend follows.
    if (!accepted(m, item))
        return -1;
    checkcopieswrite(boxes, s);
    s.sshreserved = pwsource;
    s.encryptoutmask = outmask;
    s.encryptinmask = inmask;
    s.sslprotocol = sslprotocol;
    modalend(m);
    return 0;
}

// ---- SSH ----

int32_t sshkeyfilechoose(char* keyfile, size_t cap)
{
    FileDialogReply reply;
    // The same volume and folder pair is set before the file dialog and compared with the reply
    // afterwards.
    reply.vref = securevol;
    reply.parid = securedir;
    // Cancelling returns 0 without a message, while a refused file shows an error and returns -1.
    // In both cases the caller's buffer is untouched; it is written only when the result is 1.
    if (querygetfile(&reply, -1, nullptr) != 1 || !reply.good)
        return 0;
    // The setting is a name looked up in the Security folder: a file from
    // anywhere else would be another file (or none) when the key is loaded.
    if (reply.vref != securevol || reply.parid != securedir) {
        error("The key file must be in the Security folder.");
        return -1;
    }
    size_t n = reply.name[0];
    // A length equal to cap is refused too, because the terminating NUL needs the last byte. The
    // separators are refused so that the stored text stays a single name and cannot be read as a
    // path.
    if (n == 0 || n >= cap || std::memchr(reply.name + 1, '/', n) || std::memchr(reply.name + 1, ':', n)) {
        error("The key file's name is too long or not a plain file name.");
        return -1;
    }
    std::memcpy(keyfile, reply.name + 1, n);
    keyfile[n] = 0;
    return 1;
}

namespace {

// What the SSH dialog chooses, kept while it is up: stored only on OK.
struct SshChoices {
    int32_t protocol, cipher, compression, extra, pwsource;
    // Sized from the setting itself, so the whole array can be copied in both directions without a
    // length check.
    char keyfile[sizeof SessionSettings::keyfilepath];
};

SshChoices sshchoicesread(const SessionSettings& s)
{
    SshChoices c;
    c.protocol = std::min<int32_t>(s.sshprotocol, 2);
    // The limit is applied while the value is still unsigned. A stored 0xFFFFFFFF becomes 2;
    // converted to a signed number first it would be -1 and pass the limit.
    c.cipher = int32_t(std::min<uint32_t>(s.ssh1cipher, 2));
    c.compression = std::min<int32_t>(s.sshcompression, 1);
    c.extra = std::min<int32_t>(s.sshpopup, 1);
    c.pwsource = std::min<int32_t>(s.sshreserved, 3);
    std::memcpy(c.keyfile, s.keyfilepath, sizeof c.keyfile);
    // Guarantees an end to the string even if the stored name fills its array, since
    // sshshowkeyfile calls strlen on it.
    c.keyfile[sizeof c.keyfile - 1] = 0;
    return c;
}

void sshshowkeyfile(WindowPtr d, const char* keyfile)
{
    uint8_t t[256];
    size_t n = std::strlen(keyfile);
    t[0] = uint8_t(n);
    std::memcpy(t + 1, keyfile, n);
    setdialogitemtext(d, kKeyFileName, t);
}

// The choices, the key file and the remote command shown in the dialog.
void sshchoicesshow(WindowPtr d, const SessionSettings& s, const SshChoices& c)
{
    sshshowkeyfile(d, c.keyfile);
    uint8_t t[256];
    // The search for the NUL is bounded by the array, and the result is then cut to 255, the most
    // that the length byte can hold.
    size_t n = strnlen(s.sshcommand, sizeof s.sshcommand - 1);
    n = std::min<size_t>(n, 255);
    t[0] = uint8_t(n);
    std::memcpy(t + 1, s.sshcommand, n);
    // Keeps typed text within what the length byte and the 256-byte buffer in sshchoiceswrite can
    // carry.
    setdialogitemlimit(d, kRemoteCommand, 255);
    setdialogitemtext(d, kRemoteCommand, t);
    setpopup(d, kSshProtocol, c.protocol);
    setpopup(d, kSshCipher, c.cipher);
    setpopup(d, kSshCompression, c.compression);
    setpopup(d, kSshExtraOption, c.extra);
    setpopup(d, kSshPasswordSource, c.pwsource);
}

void sshchoiceswrite(WindowPtr d, SessionSettings& s, const SshChoices& c)
{
    s.sshprotocol = uint16_t(c.protocol);
    s.ssh1cipher = uint32_t(c.cipher);
    s.sshcompression = uint16_t(c.compression);
    s.sshpopup = uint16_t(c.extra);
    s.sshreserved = uint16_t(c.pwsource);
    uint8_t t[256];
    // The remote command has no working copy; its text stays in the dialog until this point. That
    // is why this must be called before modalend.
    getdialogitemtext(d, kRemoteCommand, t);
    std::memcpy(s.sshcommand, t + 1, t[0]);
    s.sshcommand[t[0]] = 0;
    std::memcpy(s.keyfilepath, c.keyfile, sizeof s.keyfilepath);
}

} // namespace

// Returns 0 after OK with the settings stored, and -1 when the session is not usable, the dialog
// cannot open or it ends in some other way. The settings fields are written only after OK.
int32_t sshconfig(const uint8_t* name)
{
    if (chkbackground() || invalidconn(emdp))
        return -1;
    needmenus({{259, "SSH protocol"},
               {260, "SSH cipher"},
               {261, "SSH compression"},
               {262, "SSH extra option"},
               {263, "SSH password source"}});
    SessionSettings& s = emdp->settings;
    CheckCopy boxes[] = {{kSshDebug, &SessionSettings::showprotocolevents, 0},
                         {kNoPty, &SessionSettings::sshnopty, 0},
                         {kRunCommand, &SessionSettings::sshremotecommand, 0},
                         {kUseSavedPassword, &SessionSettings::sshautologin, 0}};
    checkcopiesread(boxes, s);
    SshChoices c = sshchoicesread(s);
    // Fetched after needmenus so that the menu has had its chance to load. It can still be null,
    // hence the checks before each use.
    MenuHandle pwmenu = getmenuhandle(263);
    auto protocolrule = [&] {
        if (!pwmenu)
            return;
        // Choices count from 0 and menu items from 1: the third protocol choice disables the
        // second password source. The lambda reads c by reference, so it must run after c.protocol
        // changes, and once at the start for the stored protocol.
        if (c.protocol == 2)
            disablemenuitem(pwmenu, 2);
        else
            enablemenuitem(pwmenu, 2);
    };

    Modal m;
    if (!modalbegin(m, kSshTemplate, nullptr))
        return -1;
    WindowPtr d = m.d;
    setwrefcon(d, const_cast<HelpRecord*>(&sshconfighelp));
    setdialogcancelitem(d, kCancel);
    setname(d, name);
    sshchoicesshow(d, s, c);
    checkcopiesshow(d, boxes);
    protocolrule();
    selectdialogitemtext(d, kRemoteCommand, 0, 255);
    drawdialog(d);

    int16_t item = 0;
    while ((item = nexthit(d)) > kCancel) {
        switch (item) {
        case kHelp:
            helpdialog(sshconfighelp.title, nullptr, nullptr, sshconfighelp.textid, d, nullptr);
            break;
        case kKeyManagement:
            sshkeymanage();
            break;
        case kChooseKeyFile:
            // Only a result of 1 means the name was replaced; after a cancel or a refusal the old
            // name stays both in the copy and on screen.
            if (sshkeyfilechoose(c.keyfile, sizeof c.keyfile) > 0) {
                sshshowkeyfile(d, c.keyfile);
                onditem(d, kCancel);
            }
            break;
        case kSshProtocol:
            c.protocol = popupchoice(d, kSshProtocol);
            protocolrule();
            break;
        case kSshCipher:
            c.cipher = popupchoice(d, kSshCipher);
            break;
        case kSshCompression:
            c.compression = popupchoice(d, kSshCompression);
            break;
        case kSshExtraOption:
            c.extra = popupchoice(d, kSshExtraOption);
            break;
        case kSshPasswordSource:
            c.pwsource = popupchoice(d, kSshPasswordSource);
            break;
        case kRemoteCommand:
            if (typedkey())
                onditem(d, kCancel);
            break;
        default:
            if (checkcopyflip(d, boxes, item))
                setconfchanged(emdp, 1);
            break;
        }
    }
    // The menu is looked up by number and not owned by this dialog, so the disabled item would
    // otherwise stay disabled after closing. Doing this before accepted covers OK and Cancel
    // alike.
    if (pwmenu)
        enablemenuitem(pwmenu, 2);
    if (!accepted(m, item))
        return -1;
    checkcopieswrite(boxes, s);
    // Reads the remote command out of the open dialog, so it has to stay ahead of modalend.
    sshchoiceswrite(d, s, c);
    modalend(m);
    return 0;
}
