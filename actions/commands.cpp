// The command families of the action language: control ('C'), files,
// documents and printing ('F'), transfers ('f'), connection commands ('t'),
// window links ('W', 'w'), questions ('Q') and the status line ('q').
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/globalconfig.h"
#include "config/passwords.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/connect.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "terminal/activate.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "dialogs/dialogs.h"
#include "dialogs/menuuse.h"
#include "platform/qd.h"
#include "crypto/des.h"
#include "net/resolve.h"
#include "net/socket.h"
#include "telnet/telnet.h"
#include "terminal/chrome.h"
#include "terminal/keyout.h"
#include "terminal/line25.h"
#include "terminal/paint.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"
#include "terminal/vtreport.h"
#include "textwin/textwin.h"
#include "transfer/indfile.h"
#include "transfer/transfer.h"
#include "platform/cursors.h"
#include "platform/soundio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

// One less than the 256-byte Pascal buffers filled with ctopstr below: a name of 255 bytes and its
// length byte just fit.
constexpr size_t kNameOperand = 255;

// A folder's path with its links resolved, "" when it has none.
std::string canonicalfolder(int16_t vol, int32_t dir)
{
    std::string path = pathforfolderid(vol, dir);
    if (path.empty())
        return path;
    char* real = realpath(path.c_str(), nullptr);
    // A path that cannot be resolved comes back as it was, so the caller still has something to
    // compare.
    if (!real)
        return path;
    std::string r(real);
    // realpath allocates the result itself when its second argument is null, so it must be
    // released with free, after the copy.
    std::free(real);
    return r;
}
// shieldpassword has 32 bytes, so 31 leaves room for the NUL.
constexpr size_t kShieldOperand = 31;
constexpr int16_t kShieldKind = 8; // not a dialog, not a session window
constexpr OSErr kNoSuchVolume = -35;

// Takes the text that follows an Action out of the queue. The extra byte in the buffer is for the
// terminator readtextoperand writes; the string is built from the returned length. The default
// limit suits names, and longer texts pass their own.
std::string operand(size_t limit = kNameOperand)
{
    std::vector<char> text(limit + 1);
    size_t n = readtextoperand(text.data(), limit);
    return std::string(text.data(), n);
}

// Keeps the first error of a macro: a later code does not replace one already there, and a code of
// 0 changes nothing.
void seterror(SessionRecord* s, int32_t code)
{
    if (s->queue.macroerror == 0)
        s->queue.macroerror = code;
}

void alerttext(const std::string& text)
{
    // The text is copied into a buffer that can be written to and given a NUL, because the string
    // itself is const here.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    error(buf.data());
}

void alertnumber(const std::string& text, int32_t code)
{
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    errornumber(buf.data(), code);
}

bool hastext(const SessionRecord* s)
{
    return s->textwindow != nullptr;
}

// The terminal window is preferred as the owner of a question; the text window stands in when the
// session has none.
WindowPtr questionwindow(const SessionRecord* s)
{
    return s->termwindow ? s->termwindow : s->textwindow;
}

void clearselectionafter(SessionRecord* s)
{
    if (edresetselect)
        selreset(s);
}

// Folder changes come only from the user's own macros and AppleEvents.
bool mayfolder(SessionRecord* s)
{
    if (tokenorigin == kOriginUser || tokenorigin == kOriginAppleEvent)
        return true;
    (void)s;
    actnote("A macro from a document may not change folders; the action was skipped");
    return false;
}

// The value after ('C','>') until a 0: fed to the interpreter as if the host sent it.
void feedinterpreter(SessionRecord* s)
{
    Action a;
    // The class of each Action is ignored and just its value is fed on. The 0 that ends the list
    // is taken from the queue but not fed.
    while (getaction(&a)) {
        if (a.value == 0)
            break;
        if (s->term.input.chr)
            s->term.input.chr(a.value);
        // A fed byte can end the session, so it is checked after each one, before s is used again.
        if (invalidconn(s) != 0)
            return;
    }
    s->ctx.modflg = modflg;
}

void notify(SessionRecord* s)
{
    // In the background the user gets a notification instead of a sound, and nothing more happens
    // here.
    if (chkbackground()) {
        postdatanotify();
        return;
    }
    // The session's own sound ('snd ' 0 of its document), else the system beep.
    if (!s || !s->settings.beepsound || !sndplay(s->settings.beepsound))
        systembeep();
}

int32_t urlaction(SessionRecord* s)
{
    std::string url = operand(kTextOperandMax);
    (void)s;
    if (url.empty())
        return 0;
    if (ICLaunchURL("mailto", url.c_str()) != 0)
        actnote(actmessage(439, "The web address could not be opened"));
    return 0;
}

// Keys go to the text window from now on.
void bringtextwindow(SessionRecord* s)
{
    wm_selectwindow(s->textwindow);
    showwindow(s->textwindow);
    // Other work runs in this call and the session may close meanwhile, so s is checked again
    // before the mode is written.
    bkrd_service(4);
    if (invalidconn(s) == 0)
        s->textwindowmode = 1;
}

void bringtermwindow(SessionRecord* s)
{
    wm_selectwindow(s->termwindow);
    bkrd_service(4);
    if (invalidconn(s) == 0)
        s->textwindowmode = 0;
}

void setshieldpassword()
{
    std::string text = operand(kShieldOperand);
    // Clearing all 32 bytes first ends the new text with a NUL and leaves no tail of a longer old
    // one. An empty operand therefore leaves an empty password.
    std::memset(shieldpassword, 0, sizeof shieldpassword);
    std::memcpy(shieldpassword, text.data(), text.size());
}

} // namespace

// Carries out one control Action on the current session. The cases that take text or a list, such
// as '>', 'U' and 'b', read it from the queue through their helpers. Many letters come in pairs
// where the capital switches something on and the small letter switches it off.
int32_t ctltoken(Action a)
{
    SessionRecord* s = emdp;
    // Values outside '>' to 'z' are reported at once; gaps inside that range reach the default
    // case and are reported the same way.
    if (a.value < '>' || a.value > 'z') {
        entryerr(a);
        return 0;
    }
    switch (a.value) {
    case '>':
        if (s->termwindow)
            feedinterpreter(s);
        return 0;
    case 'A':
    case 'a':
        s->term.keys.altkeymacros = a.value == 'A';
        showmacroflag(s);
        return 0;
    case 'B':
        shieldscreen(1);
        return 0;
    case 'C':
        core_connect.closecurrentasked();
        return 0;
    case 'D':
    case 'd':
        delaycounters = a.value == 'D';
        return 0;
    case 'E':
        if (s->textwindow)
            bringtextwindow(s);
        return 0;
    case 'e':
        if (s->termwindow)
            bringtermwindow(s);
        return 0;
    case 'F':
        fillwindclose();
        return 0;
    case 'H':
        s->term.updatewait = 1;
        showcursor();
        return 0;
    case 'S':
        s->term.updatewait = 0;
        return 0;
    case 'I':
    // Accepted without effect, so a macro that uses them is not stopped by entryerr.
    case 'i':
    case 'Z':
        return 0;
    case 'K':
    case 'k':
        usecolor2index = a.value == 'K';
        testdsall();
        return 0;
    case 'L':
        s->macros.tracing = !s->macros.tracing;
        return 0;
    case 'l':
        s->macros.datalogging = !s->macros.datalogging;
        return 0;
    case 'M':
        s->term.keys.metapending = 1;
        return 0;
    case 'N':
        notify(s);
        return 0;
    case 'R':
        reset25(intptr_t(s));
        return 0;
    case 'T':
    case 't':
        // The flag says tracking is off, so here the small letter sets it and the capital clears
        // it, the reverse of the other pairs.
        s->macros.mousetrackoff = a.value == 't';
        return 0;
    case 'U':
        return urlaction(s);
    case 'V':
        // The stop flag is cleared along with the start, so a stop left from earlier does not
        // carry over. ('F', 'V') toggles the same printing flag, while this pair sets it outright.
        s->macros.lineprinting = 1;
        s->macros.lineprintstop = 0;
        showprintflag(s);
        return 0;
    case 'v':
        s->macros.lineprinting = 0;
        showprintflag(s);
        return 0;
    case 'W':
        // The one case that answers non-zero: -1 is the refusal stdtoken's callers know, given for
        // as long as the session is busy.
        return s->busy ? -1 : 0;
    case 'b':
        setshieldpassword();
        return 0;
    case 'p':
        s->macros.endpastekey = 'p';
        return 0;
    case 'r':
        // Whole minutes since the epoch, so 150 seconds counts as 2. Both entries get the same
        // value, which makes the displayed connection time start again from now.
        s->net.connectminutes[0] = s->net.connectminutes[1] = uint32_t(std::time(nullptr) / 60);
        drawtimer(1);
        return 0;
    case 's':
        s->settings.showxy = !s->settings.showxy;
        return 0;
    case 'z':
        expanddiacritics = !expanddiacritics;
        modflg = 2;
        if (s->termwindow && s->term.draw.screenupd)
            s->term.draw.screenupd();
        return 0;
    default:
        entryerr(a);
        return 0;
    }
}

// ---------------------------------------------------------------- files

namespace {

// The folder an open-document Action names.
bool documentfolder(SessionRecord* s, uint8_t v, int16_t* vol, int32_t* dir)
{
    switch (v) {
    case 'H':
    case 'O':
        *vol = appvol;
        *dir = appdir;
        return true;
    case 'N':
        *vol = s->macros.hasfolder ? s->macros.foldervol : s->docvref;
        *dir = s->macros.hasfolder ? s->macros.folderdir : s->docdirid;
        return true;
    case 'U':
        *vol = uservol;
        *dir = userdir;
        return true;
    case 'W':
        *vol = globdocvol;
        *dir = globdocdir;
        return true;
    case 'X':
        *vol = globsessionvol;
        *dir = globsessiondir;
        return true;
    case 'o':
        *vol = setresvol;
        *dir = setresdir;
        return true;
    case 'w':
        *vol = docvol;
        *dir = docdir;
        return true;
    case 'x':
        *vol = sessionvol;
        *dir = sessiondir;
        return true;
    default:
        return false;
    }
}

int32_t opendocumentaction(SessionRecord* s, uint8_t v)
{
    std::string name = operand();
    if (name.empty())
        return 0;
    // The letter alone decides the folder. A name with a separator could reach outside it, so it
    // is refused before any folder is looked up.
    if (!macroleafok(name)) {
        alerttext("A macro named the document \"" + name + "\", which is not a name in its folder; it was not opened");
        seterror(s, bdNamErr);
        return 0;
    }
    int16_t vol = 0;
    int32_t dir = 0;
    documentfolder(s, v, &vol, &dir);
    uint8_t pname[256];
    ctopstr(name.c_str(), pname, sizeof pname);
    int32_t r = conf_app.documentasked(vol, dir, pname, 0, 0, 1);
    // A positive result is the number of a general message, which is shown and also kept as the
    // macro's error. Zero and negative results pass without a word.
    if (r > 0) {
        alerttext(generalmessage(int16_t(r)));
        if (invalidconn(s) == 0)
            seterror(s, r);
    }
    return 0;
}

int32_t setfoldernumber(SessionRecord* s, bool volume)
{
    // The number is read even when the change is then refused; left in the queue, its digits would
    // be run as the next Actions.
    std::string text = operand();
    if (!mayfolder(s))
        return 0;
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character that is not a digit, so "12x" leaves end at 'x' and is
    // refused. An empty text leaves end on the NUL and would pass as 0, hence the separate test.
    if (text.empty() || *end != 0) {
        seterror(s, -1);
        return 0;
    }
    if (volume) {
        s->macros.foldervol = int16_t(n);
    } else {
        s->macros.folderdir = int32_t(n);
    }
    // Just one half of the pair is set here, but hasfolder turns on both, so a macro should give
    // volume and folder number together, with 'Y' and 'y'.
    s->macros.hasfolder = 1;
    return 0;
}

// This system has one volume; any other name is unknown.
int32_t setvolume(SessionRecord* s)
{
    std::string name = operand();
    if (!mayfolder(s))
        return 0;
    if (name == "/") { // the one volume, named by its root
        // Volume and folder are set together, so a folder number from before is not kept under the
        // newly named volume.
        s->macros.foldervol = kMainVolume;
        s->macros.folderdir = kRootFolder;
        s->macros.hasfolder = 1;
        return 0;
    }
    alertnumber("Could not set volume to " + name, kNoSuchVolume);
    seterror(s, kNoSuchVolume);
    return 0;
}

int32_t savetextaction(SessionRecord* s, uint8_t v)
{
    if (!hastext(s))
        return 0;
    // savetext answers 0 when nothing was saved, and that becomes error 1. The session is checked
    // again before each later use, since it may have closed during the save.
    if (savetext(v, int16_t(s->textwindowmode)) == 0 && invalidconn(s) == 0)
        seterror(s, 1);
    if (invalidconn(s) == 0)
        clearselectionafter(s);
    return 0;
}

} // namespace

// Carries out one Action on files, documents or printing. Unlike ctltoken it ignores values it
// does not know instead of reporting them. Problems are left in the session's macroerror, and the
// result is 0 on every path.
int32_t filetoken(Action a)
{
    SessionRecord* s = emdp;
    const uint8_t v = a.value;
    if (v < 'A' || v > 0xA2)
        return 0;
    switch (v) {
    case 'A':
    case 'B':
    case 'S':
    case 'T':
        return savetextaction(s, v);
    case 'D':
        if (hastext(s)) {
            // The printing call may change this default, so the value from before is put back
            // afterwards.
            const uint16_t serial = printserialdefault;
            QDprinttext('q', 0, 0);
            printserialdefault = serial;
            clearselectionafter(s);
        }
        return 0;
    case 'P':
        clearselectionafter(s);
        if (hastext(s))
            QDprinttext('P', 0, 0);
        return 0;
    case 'Q':
    case 'p':
    case 'q':
        if (hastext(s))
            QDprinttext(v, 0, 0);
        return 0;
    case 'F':
    case 'f':
        return 0; // a desktop here has no launching process to bring forward
    case 'H':
    case 'N':
    case 'O':
    case 'U':
    case 'W':
    case 'X':
    case 'o':
    case 'w':
    case 'x':
        return opendocumentaction(s, v);
    case 'V':
        s->macros.lineprinting = !s->macros.lineprinting;
        showprintflag(s);
        return 0;
    case 'Y':
    case 'y':
        return setfoldernumber(s, v == 'Y');
    case 'u':
        if (mayfolder(s)) {
            s->macros.foldervol = uservol;
            s->macros.folderdir = userdir;
            s->macros.hasfolder = 1;
        }
        return 0;
    case 'v':
        return setvolume(s);
    case 'd': {
        // Flushed first so that printer data still waiting gets into the document before it is
        // ended.
        vtprintflush();
        if (s->term.printer.pmdocopen)
            seterror(s, PMSessionEndDocumentNoDialog(s));
        clearselectionafter(s);
        return 0;
    }
    case 0xA2:
        loadcsvfile(operand());
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- transfers

namespace {

int32_t sendfilecommand(SessionRecord* s)
{
    std::string name = operand();
    if (name.empty())
        return 0;
    // In 3270 mode nothing is sent here: the name is kept in transfername and the file transfer
    // itself is started elsewhere.
    if (s->ibm3270mode) {
        s->macros.transfername = name;
        return 0;
    }
    if (!macroleafok(name)) {
        alerttext("A macro named the file \"" + name +
                  "\" to send, which is not a name in its folder; nothing was sent");
        seterror(s, bdNamErr);
        return 0;
    }
    // Sent from the one transfer folder that received files go to.
    sessiondownloadpath(s);
    mac_setdownvol();
    autorzstring = 1;
    // On failure the request and run_zmodem are both put back to idle, or the session would look
    // as if a transfer were still under way.
    if (ZModemInit() != 0) {
        settransferrequest(s, kNoTransfer);
        run_zmodem = 0;
        actnote(actmessage(325, "The transfer could not be prepared"));
        return 0;
    }
    uint8_t pname[256];
    ctopstr(name.c_str(), pname, sizeof pname);
    settransferrequest(s, 1);
    run_zmodem = 1;
    // Protocol 0 goes through XTransmit and 2 through SCPTransmit; every other value falls to
    // ZTransmit. All three take the same name and folder.
    switch (s->settings.protocol) {
    case 0:
        XTransmit(pname, s->settings.downvref, s->settings.downdirid);
        break;
    case 2:
        SCPTransmit(pname, s->settings.downvref, s->settings.downdirid);
        break;
    default:
        ZTransmit(pname, s->settings.downvref, s->settings.downdirid);
        break;
    }
    // The session may have gone during the transfer, so its request is reset only if it is still
    // there; run_zmodem is global and is cleared either way.
    if (invalidconn(s) == 0)
        settransferrequest(s, kNoTransfer);
    run_zmodem = 0;
    return 0;
}

int32_t downloadfolder(SessionRecord* s)
{
    std::string path = operand();
    if (path.empty() || !mayfolder(s))
        return 0;
    FileSpec spec;
    CatalogInfo info;
    // The order of the tests matters: spec is filled by the second and read by the third, which
    // fills info for the last. A relative path is refused because it would depend on the current
    // directory.
    if (path[0] != '/' || fsspecfrompath(path, &spec) != noErr || getcataloginfo(spec, &info) != noErr ||
        !info.isfolder) {
        alerttext("The download folder \"" + path + "\" was not found; it is unchanged");
        seterror(s, dirNFErr);
        return 0;
    }
    // info.dirid is taken from the folder's own catalog entry, so files go into the folder named
    // by the path.
    setdownvolpath(spec.vref, info.dirid);
    return 0;
}

} // namespace

int32_t transfertoken(Action a)
{
    SessionRecord* s = emdp;
    MacroState& m = s->macros;
    // Values below 32 are request numbers and not letters; the session's request and the global
    // run_zmodem get the same number so that they agree.
    if (a.value < 32) {
        settransferrequest(s, a.value);
        run_zmodem = a.value;
        return 0;
    }
    switch (a.value) {
    case '+':
    case '-':
        // Either sign also sets indsecond, so a 'P' that is to clear it must come after the '+' or
        // '-'.
        m.indappend = a.value == '+';
        m.indsecond = 1;
        return 0;
    case 'P':
    case 'p':
        m.indsecond = a.value == 'p';
        return 0;
    case 'A':
    case 'a':
        m.indthird = a.value == 'A';
        return 0;
    case 'C':
    case 'c':
        m.indtext = a.value == 'C';
        return 0;
    case 'D':
    case 'd':
        doMonitorDump = a.value == 'D';
        return 0;
    case 'T':
    case 't':
        doMonitor = a.value == 'T';
        return 0;
    case 'F':
        return downloadfolder(s);
    case 'U':
        return sendfilecommand(s);
    case 'x':
        if (s->ibm3270mode)
            ft_abort();
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- connection

namespace {

// The macro password is deciphered into a buffer of its own, sent and wiped;
// the stored slot is never written.
void sendmacropassword(SessionRecord* s)
{
    // The password goes out once: macropasswordsent makes later calls return here, as do an
    // unconnected and an edit-only session.
    if (!s->connected || s->kind == kConnEditOnly || s->macropasswordsent)
        return;
    const StoredPassword& slot = *reinterpret_cast<const StoredPassword*>(s->settings.macropassword);
    // One byte longer than the slot and zeroed, so the text is followed by a NUL even when it
    // fills the slot.
    uint8_t plain[sizeof slot.text + 1] = {};
    if (slot.marker == kPasswordEnciphered) {
        Handle key = querympw5();
        // querympw5 may ask the user, so there may be no key, or no session, when it returns;
        // nothing has been deciphered by then.
        if (!key || invalidconn(s) != 0)
            return;
        uint8_t k[16];
        // The key is copied out between charbackshift and charshift, so the handle is in its
        // unshifted form for no longer than the copy takes.
        charbackshift(key);
        std::memcpy(k, hptr(key), sizeof k);
        charshift(key);
        std::memcpy(plain, slot.text, sizeof slot.text);
        des3_decrypt_pubkey(k, plain, sizeof slot.text);
        // Writing through a volatile pointer keeps the compiler from dropping the loop as stores
        // nobody reads.
        volatile uint8_t* wipe = k;
        for (size_t i = 0; i < sizeof k; i++)
            wipe[i] = 0;
    } else {
        std::memcpy(plain, slot.text, sizeof slot.text);
    }
    // The stored text need not have a NUL, so the search for one is bounded by the slot; a full
    // slot gives its whole size.
    size_t n = strnlen(reinterpret_cast<const char*>(plain), sizeof slot.text);
    if (n && s->keyout.sendstr) {
        // A password is never drawn, whichever side echoes.
        const uint16_t echo = s->settings.echomode;
        // The echo mode is changed just around the send and must be restored, or the session would
        // go on with the wrong echo.
        s->settings.echomode = 2;
        s->keyout.sendstr(plain, n);
        if (invalidconn(s) == 0)
            s->settings.echomode = echo;
    }
    volatile uint8_t* wipe = plain;
    for (size_t i = 0; i < sizeof plain; i++)
        wipe[i] = 0;
    s->macropasswordsent = 1;
}

} // namespace

// Carries out one connection Action. Commands and typed values need a live connection, while the
// paired letters change settings whether connected or not. Unknown values do nothing.
int32_t conntoken(Action a)
{
    SessionRecord* s = emdp;
    const uint8_t v = a.value;
    if (v < 'A' || v > 'x')
        return 0;
    switch (v) {
    case 'A':
    case 'B':
    case 'C':
    case 'U':
    case 'X':
    case 'x':
        if (s->connected)
            tncommand(v);
        return 0;
    case 'D':
    case 'd':
        globalsettings.mtcppushtimer = v == 'D';
        return 0;
    case 'L':
    case 'l':
        s->settings.crtonl = v == 'L';
        return 0;
    case 'M':
    case 'm':
        s->settings.crtocr = v == 'M';
        return 0;
    case 'N':
    case 'n':
        s->term.newlinemode = v == 'N';
        return 0;
    case 'R':
    case 'r':
        s->term.keys.crplain = v == 'R';
        return 0;
    case 'a':
        if (s->connected)
            typemyaddress();
        return 0;
    case 'p':
        sendmacropassword(s);
        return 0;
    case 'u': {
        // The user name may fill its field without a NUL, so its length is bounded by the field.
        size_t n = strnlen(s->settings.username, sizeof s->settings.username);
        if (s->connected && s->kind != kConnEditOnly && n && s->keyout.sendstr)
            s->keyout.sendstr(reinterpret_cast<const uint8_t*>(s->settings.username), n);
        return 0;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- typing

namespace {

// Text typed for the session through its send path, after the view returns to the live screen.
void typestring(const char* text)
{
    SessionRecord* s = emdp;
    if (invalidconn(s))
        return;
    // Leaves the scrollback first, so the user sees the live screen where the text will appear.
    if (s->scrollbackview)
        emgotoline(scrollbacklines(s));
    typeaskeys(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void octets(char* out, size_t cap, uint32_t netorder)
{
    // The address is in network order, so its bytes in memory are already in the order they are
    // written, on any machine. The longest result is 15 characters and a NUL.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&netorder);
    std::snprintf(out, cap, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

} // namespace

bool keystrokesafe(const uint8_t* text, size_t n)
{
    // Bytes from 0x80 up pass; the test is for control codes such as return or escape, which could
    // act as commands when typed. An empty text passes.
    for (size_t i = 0; i < n; i++)
        if (text[i] < 0x20 || text[i] == 0x7F)
            return false;
    return true;
}

int32_t typeaskeys(const uint8_t* text, size_t n)
{
    // The whole text is checked before the first Action is queued, so a refused text is never half
    // typed.
    if (!keystrokesafe(text, n)) {
        error(generalmessage(251));
        return -1;
    }
    for (size_t i = 0; i < n; i++)
        putaction(' ', text[i]);
    return 0;
}

void typemyaddress()
{
    if (!macipopen)
        return;
    char text[64];
    octets(text, sizeof text, localaddress);
    typestring(text);
}

void typepeeraddress()
{
    if (!macipopen || invalidconn(emdp))
        return;
    char addr[32], text[64];
    octets(addr, sizeof addr, emdp->net.target.numeric);
    // An address takes at most 15 characters and the colon and port few more, so 64 bytes hold the
    // whole text.
    std::snprintf(text, sizeof text, "%s:%d", addr, int(emdp->net.target.port));
    typestring(text);
}

// ---------------------------------------------------------------- windows

int32_t windowtoken(Action a)
{
    SessionRecord* s = emdp;
    if (a.cls == 'w') {
        myEvent.modifiers = 0;
        // Numbers in a macro count from 1 and menu indexes from 0, so value 1 picks index 0. The
        // modifiers are cleared so the pick is made as if no modifier key were down.
        windmenuselect(int16_t(a.value - 1), 0);
        bkrd_service(4);
        return 0;
    }
    if (a.value == '{') {
        s->sourcelink = s;
        return 0;
    }
    if (a.value == '}') {
        s->target = s;
        s->term.keys.localedit = 0;
        updatewindmenumark(s);
        return 0;
    }
    std::string title = operand();
    uint8_t ptitle[256];
    ctopstr(title.c_str(), ptitle, sizeof ptitle);
    // With no title, '>' does not link to another session but turns local editing on, which '}'
    // turns off again.
    if (a.value == '>' && title.empty()) {
        s->term.keys.localedit = 1;
        return 0;
    }
    if (title.empty() || (a.value != '>' && a.value != 'S' && a.value != '<'))
        return 0;
    // The window of that title in the Window menu, and its session.
    const int32_t index = iswindmenutitle(ptitle, 0);
    SessionRecord* t = index >= 0 ? windmenutwp(int16_t(index)) : nullptr;
    // 'S' just brings a window forward, so it needs no session behind the title. The two links
    // store the session pointer and need a live one. A title that is not found is error 1 for all
    // three.
    if (index < 0 || (a.value != 'S' && (!t || invalidconn(t) != 0))) {
        seterror(s, 1);
        return 0;
    }
    switch (a.value) {
    case '>':
        s->target = t;
        // 49 is the character '1', so index 0 is marked '1' and index 2 is marked '3'.
        windmenumark(sessionwindow(s), uint8_t(index + 49)); // its digit marks the session's entry
        return 0;
    case 'S':
        myEvent.modifiers = 0;
        windmenuselect(int16_t(index), 0);
        bkrd_service(4);
        return 0;
    case '<':
        s->sourcelink = t;
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- questions

int32_t questiontoken(Action a)
{
    SessionRecord* s = emdp;
    if (!hastext(s) || a.value == 'E')
        return 0;
    std::string prompt = operand();
    if (a.value == 'M') {
        // An answer of 0 drops everything still queued for the session, which ends the macro.
        if (querymacrocancel(prompt.c_str(), questionwindow(s)) == 0)
            flushactions();
        return 0;
    }
    if (a.value == 'b')
        beep();
    char answer[256] = {};
    if (querytext(prompt.c_str(), answer, questionwindow(s), a.value == 'S') != 0)
        answer[0] = 0;
    if (invalidconn(s) != 0)
        return 0;
    // Another session may have become current while the question was open. The interpreter works
    // on the current one, so s is made current before the answer is typed.
    if (emdp != s)
        getcontext(s);
    // A session may have an interpreter of its own for typed Actions; stdtoken serves those
    // without one.
    int32_t (*proc)(Action) = s->keyout.proctoken ? s->keyout.proctoken : stdtoken;
    bool refused = false;
    for (size_t i = 0; answer[i] && i < sizeof answer; i++)
        if (proc(Action{' ', uint8_t(answer[i])}) != 0) {
            refused = true;
            break;
        }
    // The return, character 13, is held back when a character was refused, so a cut-off answer is
    // not submitted.
    if (a.value == 'R' && !refused)
        proc(Action{' ', 13});
    volatile char* wipe = answer; // a masked answer is a secret
    for (size_t i = 0; i < sizeof answer; i++)
        wipe[i] = 0;
    return 0;
}

int32_t statustoken(Action a)
{
    SessionRecord* s = emdp;
    if (a.value == 'b') {
        beep();
        return 0;
    }
    // With 'a' the text goes to pr25edit even when empty. For other values a text is shown on the
    // status line and an empty one resets the line.
    std::string text = operand();
    if (a.value == 'a')
        pr25edit(0, text.c_str());
    else if (!text.empty())
        pr25(0, text.c_str());
    else
        reset25(intptr_t(s));
    return 0;
}

// ---------------------------------------------------------------- the shield

void shieldscreen(int16_t on)
{
    if (!on) {
        if (shieldwindow)
            disposewindow(shieldwindow);
        shieldwindow = nullptr;
        return;
    }
    if (shieldwindow)
        return;
    Rect r = {0, 0, 0, 0};
    // The rectangle grows to enclose every screen, so a single window can cover them all.
    for (int16_t i = 0; i < countscreens(); i++) {
        Rect b, avail;
        if (getscreenbounds(i, &b, &avail))
            unionrect(&r, &b, &r);
    }
    // With no screen reported the size falls back to 1024 wide and 768 high; Rect lists top, left,
    // bottom, right.
    if (emptyrect(&r))
        r = Rect{0, 0, 768, 1024};
    r.bottom = int16_t(r.bottom + 20);
    GrafPtr was;
    getport(&was);
    shieldwindow = newwindow(&r, "", kShieldKind, true, false, nullptr);
    if (!shieldwindow)
        return;
    sendbehind(shieldwindow, nullptr);
    setport(getwindowport(shieldwindow));
    const RGBColor grey = {0x8000, 0x8000, 0x8000};
    rgbforecolor(&grey);
    // Drawing uses the window's own coordinates, which start at 0, 0, so the rectangle is rebuilt
    // from the width and height.
    Rect all = {0, 0, int16_t(r.bottom - r.top), int16_t(r.right - r.left)};
    paintrect(&all);
    // The caller's port is put back, so its later drawing does not land in the shield.
    setport(was);
}

// ---------------------------------------------------------------- names

int32_t macroleafok(const std::string& name)
{
    if (!leafnameok(name.data(), name.size()))
        return 0;
    // A colon would make it a partial path ("::" the parent folder).
    return name.find(':') == std::string::npos ? 1 : 0;
}

// ---------------------------------------------------------------- documents

int32_t documentforeign(const SessionRecord* s)
{
    // docname is a Pascal string, so a first byte of 0 means no name; such a session has no
    // document and does not count as foreign.
    if (!s || s->settings.docname[0] == 0)
        return 0;
    const std::string doc = canonicalfolder(s->docvref, s->docdirid);
    for (auto [vol, dir] : {std::pair<int16_t, int32_t>{sessionvol, sessiondir}, {globsessionvol, globsessiondir}}) {
        const std::string folder = canonicalfolder(vol, dir);
        // The document is at home in the folder itself or anywhere below it. The test for '/'
        // after the prefix keeps "/a/Sessions2" from passing as part of "/a/Sessions". A path that
        // could not be found matches nothing, so the document then counts as foreign.
        if (!folder.empty() && !doc.empty() &&
            (doc == folder ||
             (doc.size() > folder.size() && doc.compare(0, folder.size(), folder) == 0 && doc[folder.size()] == '/')))
            return 0;
    }
    return 1;
}

// All file and transfer Actions count, even harmless settings among them. Of the others it is the
// web address ('C', 'U'), the macro password ('t', 'p') and the user name ('t', 'u').
int32_t touchesuserdata(Action a)
{
    switch (a.cls) {
    case 'F':
    case 'f':
        return 1;
    case 'C':
        return a.value == 'U';
    case 't':
        return a.value == 'p' || a.value == 'u';
    default:
        return 0;
    }
}

int32_t documentallows(SessionRecord* s)
{
    MacroState& m = s->macros;
    // documenttrust is 0 until the user has been asked, then 1 for yes or 2 for no. Either answer
    // is kept, so a macro with many such Actions asks once.
    if (m.documenttrust == 0) {
        std::string name(reinterpret_cast<const char*>(s->settings.docname + 1), s->settings.docname[0]);
        std::string prompt = "The document \"" + name +
            "\" comes from outside your sessions folders.  Let its macros open files, "
            "web addresses and passwords?";
        m.documenttrust = queryok(prompt.c_str(), s->termwindow) ? 1 : 2;
        // The session may have closed while the question was open, and then the Action is refused
        // whatever the answer was.
        if (invalidconn(s) != 0)
            return 0;
    }
    if (m.documenttrust == 1)
        return 1;
    actnote("A macro of a document from outside your sessions folders was refused a file, address or password");
    return 0;
}
