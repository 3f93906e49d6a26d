// The AppleEvent handlers and the target sessions of their senders.
#include "app/appleevents.h"

#include "app/documents.h"
#include "menus/quit.h"

#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/passwords.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "config/urls.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "config/sessionconfig.h"
#include "terminal/clipboard.h"
#include "core/connect.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "menus/menus.h"
#include "platform/files.h"
#include "terminal/termtype.h"
#include "terminal/line25.h"
#include "terminal/scrollback.h"
#include "config/codepage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Answers the AppleEvents that open, quit and script the program, and remembers which session each
// sending process has chosen. Events listed in kSuite arrive through aeguard, which refuses
// scripting while the program is locked and otherwise calls the handler in the table. The text,
// Edit and status handlers begin with gettarget, which looks the sender up in targetwp and makes
// its session current. They then work on the current session, by queuing action pairs, by running
// an Edit menu command or by reading its state. A handler reports failure through a nonzero
// result, often with a text in the reply.
TargetEntry targetwp[kTargetEntries];

namespace {

// These tables are indexed by the numbers aestatus and ibmstatusindex compute, so their order must
// change together with that code. The words are what scripts receive. An empty first entry stands
// for a field that does not apply, such as the connection status of an edit-only session.
const char* const sessiontypenames[] = {"EditOnly", "Telnet", "Serial", "pty"};
const char* const sessionstatus[] = {"", "Opening", "Connected", "Closing", "Closed"};
const char* const sessiondata[] = {"", "NewData", "NoData"};
const char* const sessionibmstatus[] = {"", "Running", "MORE", "VM Read", "CP Read", "Holding"};
const char* const sessionexecuting[] = {"Waiting", "Executing"};

constexpr int16_t kQuitCancelled = -1105;
constexpr int16_t kUserCanceled = -128;

// The texts of the replies; the numbers are the general messages that hold them.
const char* aeerrortext(int n)
{
    // A number without a case here yields an empty error text, so a new message needs its own case
    // before puterrs can send it.
    switch (n) {
    case 93:
        return configmessage(93, "The quit was cancelled");
    case 94:
        return configmessage(94, "The action text could not be read");
    case 97:
        return configmessage(97, "The clipboard or the Edit command failed");
    case 98:
        return configmessage(98, "There is no session");
    case 99:
        return configmessage(99, "The script's session has closed; choose another");
    case 102:
        return configmessage(102, "No window has that title");
    case 103:
        return configmessage(103, "Too many scripts have chosen sessions");
    default:
        return "";
    }
}

void puterrs(AppleEvent* reply, const char* text)
{
    aeputparam(reply, keyErrorString, typeChar, text, std::strlen(text));
}

void puterrs(AppleEvent* reply, int n)
{
    puterrs(reply, aeerrortext(n));
}

void putresult(AppleEvent* reply, const std::string& text)
{
    aeputparam(reply, keyDirectObject, typeChar, text.data(), text.size());
}

// The shared end of every handler.
int16_t closingcheck(const AppleEvent* e)
{
    // Asks whether the sender supplied a parameter the handler never read, so it must run after
    // the handler has fetched its parameters. errAEDescNotFound is the good outcome, nothing was
    // missed, and becomes 0. Any other value goes back to the sender, and errAEEventNotHandled is
    // also shown to the user with its number.
    int16_t rc = aemissedkeyword(e);
    if (rc == errAEDescNotFound)
        return 0;
    if (rc == errAEEventNotHandled) {
        char text[256];
        formatmessage(text, sizeof text, configmessage(101, "Script error %d"), "", rc);
        pr25(0, text);
    }
    return rc;
}

// The session handlers work on: the current one, when it is a live session.
SessionRecord* current()
{
    return invalidconn(emdp) ? nullptr : emdp;
}

// Queues a zero-terminated string as literal Actions (postmacrostring).
void queuetext(const char* text)
{
    // The characters are queued under the kind ' ', one action each. No end mark is added: a
    // caller that is filling in an argument queues the pair (' ', 0) itself.
    for (const char* p = text; *p; p++)
        putaction(' ', uint8_t(*p));
}

// Closes every connected session with a terminal window that may be closed
// for sleep: its close macro when it has one, else the close action.
void closeforsleep()
{
    // getcontext below switches the current session on each pass, so the one in use is remembered
    // here and put back after the loop.
    SessionRecord* was = current();
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        if (!s->termwindow || !s->connected || s->settings.nosleep)
            continue;
        // The session has to be current before its close action is queued, because putaction takes
        // no session argument. A close macro that cannot be started falls back to the plain close
        // action, so the session is still asked to close.
        getcontext(s);
        if (!s->closemacro || !hostclosemacro(s->closemacro))
            putaction('C', 'C');
    }
    if (was)
        getcontext(was);
}

// ---- the required events ----

int16_t appopen(const AppleEvent* e, AppleEvent*)
{
    opennodoc();
    return closingcheck(e);
}

int16_t appopendocs(const AppleEvent* e, AppleEvent*)
{
    int32_t count = 0;
    if (int16_t rc = aecountitems(e, keyDirectObject, &count))
        return rc;
    needscrap = 1;
    // Items count from 1. The session check is repeated for each file, so when opening the first
    // document makes a session current, the remaining ones are queued to it instead. An item that
    // cannot be resolved ends the loop with its error, while the files before it stay opened or
    // queued.
    for (int32_t i = 1; i <= count; i++) {
        FileSpec spec;
        if (int16_t rc = aegetnthfile(e, keyDirectObject, i, &spec))
            return rc;
        // With no session to queue for (only the application window is up)
        // the document opens now, as it would at launch.
        if (!current()) {
            openhandeddocument(pathfromfsspec(spec).c_str());
            continue;
        }
        char text[64];
        // A file travels through the queue as three actions, each followed by its argument as
        // characters and a closing (' ', 0): the volume number, the parent directory and last the
        // name. A volume number of -1, for example, becomes ('F','Y'), (' ','-'), (' ','1'), ('
        // ',0).
        putaction('F', 'Y');
        std::snprintf(text, sizeof text, "%d", int(spec.vref));
        queuetext(text);
        putaction(' ', 0);
        putaction('F', 'y');
        std::snprintf(text, sizeof text, "%ld", long(spec.parid));
        queuetext(text);
        putaction(' ', 0);
        putaction('F', 'N');
        ptocstr(spec.name, text, sizeof text);
        queuetext(text);
        putaction(' ', 0);
    }
    return closingcheck(e);
}

int16_t appprintdocs(const AppleEvent* e, AppleEvent*)
{
    int32_t count = 0;
    if (int16_t rc = aecountitems(e, keyDirectObject, &count))
        return rc;
    for (int32_t i = 1; i <= count; i++) {
        FileSpec spec;
        if (int16_t rc = aegetnthfile(e, keyDirectObject, i, &spec))
            return rc;
    }
    return closingcheck(e);
}

int16_t appquit(const AppleEvent* e, AppleEvent* reply)
{
    // quitquor may ask the user about open sessions, so its return does not mean the quit goes
    // ahead. appclosing tells: when it is still zero the sender gets message 93 and an error.
    quitquor(1);
    if (appclosing)
        return closingcheck(e);
    puterrs(reply, 93);
    return kQuitCancelled;
}

int16_t gurlgeturl(const AppleEvent* e, AppleEvent* reply)
{
    std::string text;
    if (int16_t rc = aegetparamtext(e, keyDirectObject, typeChar, &text))
        return rc;
    if (!text.empty()) {
        Handle h = newhandlefrom(text.data(), text.size());
        // A failed allocation counts as -1 and so is reported as a URL that could not be opened. A
        // result of 1 means the user declined and is answered with -128, the standard code for a
        // cancel, so a script can tell the two apart. Empty text opens nothing and counts as
        // success.
        int32_t rc = h ? gurlparse(h) : -1;
        disposehandle(h);
        // The sender hears when nothing opened.
        if (rc == 1) {
            puterrs(reply, "The user declined to open the URL");
            return kUserCanceled;
        }
        if (rc != 0) {
            puterrs(reply, "The URL could not be opened");
            return errAEEventFailed;
        }
    }
    return closingcheck(e);
}

int16_t appsleep(const AppleEvent* e, AppleEvent*)
{
    closeforsleep();
    return closingcheck(e);
}

// ---- the suite ----

// The start of the events that bring text for the target session: false,
// with the result in `rc`, when there is no target, no text or no session for it.
bool textfortarget(const AppleEvent* e, AppleEvent* reply, std::string* text, int16_t* rc)
{
    // gettarget comes first because it makes the target current, which the current() test below
    // relies on. Empty text passes even without a live session, since there is nothing to queue;
    // callers must therefore not assume a session unless the text is non-empty.
    if (!gettarget(e)) {
        puterrs(reply, 99);
        *rc = 1;
        return false;
    }
    if ((*rc = aegetparamtext(e, keyDirectObject, typeChar, text)) != 0)
        return false;
    if (!text->empty() && !current()) {
        puterrs(reply, 98);
        *rc = -1;
        return false;
    }
    return true;
}

int16_t aeexec(const AppleEvent* e, AppleEvent* reply)
{
    std::string text;
    int16_t rc = 0;
    if (!textfortarget(e, reply, &text, &rc))
        return rc;
    // This may be null, but only when the text is empty, because textfortarget has rejected text
    // without a session. That is why s is used only inside the test below.
    SessionRecord* s = current();
    if (!text.empty()) {
        static uint8_t buf[kAEMaxPayload];
        // The script's text is encoded in full before anything is queued, so text that fails to
        // encode leaves no half-queued actions behind. The result is a byte count of kind and
        // value pairs: 6 bytes queue three actions, while an odd count is refused with -3 and a
        // negative one with -2.
        int32_t n = actencode(nullptr, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), buf,
                              int32_t(sizeof buf), int16_t(s->ibm3270mode ? 1 : 0));
        if (n < 0)
            rc = -2;
        else if (n & 1)
            rc = -3;
        else
            for (int32_t i = 0; i < n; i += 2)
                putaction(buf[i], buf[i + 1]);
    }
    bkrd_service(1);
    if (rc) {
        puterrs(reply, 94);
        return rc;
    }
    return closingcheck(e);
}

int16_t aesend(const AppleEvent* e, AppleEvent* reply)
{
    std::string text;
    int16_t rc = 0;
    if (!textfortarget(e, reply, &text, &rc))
        return rc;
    for (char c : text)
        putaction(64, uint8_t(c));
    return closingcheck(e);
}

std::string scraptext()
{
    char* text = nullptr;
    uint32_t n = gettextscrap(&text);
    // An empty or absent text scrap gives an empty string, so callers can put it straight into the
    // reply.
    return text && n ? std::string(text, n) : std::string();
}

int16_t aecut(const AppleEvent* e, AppleEvent* reply)
{
    if (!gettarget(e)) {
        puterrs(reply, 99);
        return 1;
    }
    SessionRecord* s = current();
    if (!s) {
        puterrs(reply, 98);
        putresult(reply, "");
        return -1;
    }
    // The menu command reads the global event record, so modifiers left from the last real key or
    // click are cleared to keep them from changing what the command does.
    myEvent.modifiers = 0;
    menuedit(3);
    // The command reports through the session's editfailed, not through a return value. Its number
    // becomes the event's result, next to an empty direct object.
    if (s->editfailed) {
        putresult(reply, "");
        return int16_t(s->editfailed);
    }
    putresult(reply, scraptext());
    return closingcheck(e);
}

// A session with Actions queued, or a macro waiting to be read into the queue.
bool haswork(const SessionRecord* s)
{
    return s->queue.actioncount > 0 || s->queue.pendingmacro;
}

bool busy(const SessionRecord* s)
{
    // Only a connected or edit-only session counts, so actions left in a disconnected session do
    // not hold aecopy for its whole wait.
    return (s->connected || s->kind == kConnEditOnly) && haswork(s);
}

int16_t aecopy(const AppleEvent* e, AppleEvent* reply)
{
    SessionRecord* s = gettarget(e);
    if (!s) {
        puterrs(reply, 99);
        return 1;
    }
    // Actions queued by earlier events are given time to run, so the copy sees their effect. The
    // wait ends when the queue is empty, the session goes away or 2700 ticks have passed; with the
    // start at 10000 it gives up at 12700. invalidconn is tested first on each round because
    // bkrd_service may have closed the session, and s must not be read after that.
    uint64_t until = tickcount64() + 2700;
    while (!invalidconn(s) && busy(s) && tickcount64() < until)
        bkrd_service(1);
    tetoscrap(0);
    std::string text;
    int16_t rc = aegetparamtext(e, keyDirectObject, typeChar, &text);
    // With text in the event, that text goes onto the clipboard and the selection is not involved.
    // Without it, the Copy command runs in the current session. When neither is possible, the
    // sender gets the error from reading the parameter. Success replies with what the clipboard
    // now holds.
    if (rc == 0) {
        if (int32_t err = puttextscrap(text.data(), int32_t(text.size()))) {
            puterrs(reply, 97);
            tetoscrap(0);
            putresult(reply, "");
            return int16_t(err);
        }
    } else if (SessionRecord* c = current()) {
        myEvent.modifiers = 0;
        menuedit(4);
        if (c->editfailed) {
            puterrs(reply, 97);
            tetoscrap(0);
            putresult(reply, "");
            return int16_t(c->editfailed);
        }
    } else {
        tetoscrap(0);
        putresult(reply, "");
        return rc;
    }
    tetoscrap(0);
    putresult(reply, scraptext());
    return closingcheck(e);
}

int16_t aepaste(const AppleEvent* e, AppleEvent* reply)
{
    if (!gettarget(e)) {
        puterrs(reply, 99);
        return 1;
    }
    std::string text;
    if (aegetparamtext(e, keyDirectObject, typeChar, &text) == 0) {
        // Text sent with the event replaces the clipboard before the paste and stays there
        // afterwards.
        if (int32_t err = puttextscrap(text.data(), int32_t(text.size()))) {
            puterrs(reply, 97);
            return int16_t(err);
        }
    } else {
        needscrap = 1;
        scraptote();
    }
    if (SessionRecord* s = current()) {
        myEvent.modifiers = 0;
        menuedit(5);
        if (!s->textwindowmode)
            bkrd_service(1);
        // The session may have closed while bkrd_service ran, so its validity is tested before
        // editfailed is read.
        if (!invalidconn(s) && s->editfailed) {
            puterrs(reply, 97);
            return int16_t(s->editfailed);
        }
    }
    return closingcheck(e);
}

int16_t aetarget(const AppleEvent* e, AppleEvent* reply)
{
    std::string title;
    // An event without a title fixes the sender to the session current now, so a later change of
    // window does not move it. The title "frontwindow" drops the choice, after which the sender
    // follows whichever session is current.
    SessionRecord* target = current();
    bool clearing = false;
    if (aegetparamtext(e, keyDirectObject, typeChar, &title) == 0) {
        // A Pascal string holds its length in one byte, so 255 characters is the limit for the
        // title.
        if (title.size() > 255)
            title.resize(255);
        if (title == "frontwindow") {
            target = nullptr;
            clearing = true;
        } else {
            uint8_t pname[256];
            ctopstr(title.c_str(), pname, sizeof pname);
            int32_t index = iswindmenutitle(pname, 0);
            target = index >= 0 ? windmenutwp(int16_t(index)) : nullptr;
            // Without a Window menu entry a session is still known by its name.
            for (int i = 0; !target && i < conncount; i++) {
                Handle n = conns[i]->name;
                // The comparison includes the length byte, so only a whole name matches: "ab"
                // compares the three bytes 2, 'a', 'b' and differs from "abc" at the first.
                size_t len = size_t(pname[0]) + 1;
                if (n && gethandlesize(n) >= len && std::memcmp(hptr(n), pname, len) == 0)
                    target = conns[i];
            }
            if (!target) {
                puterrs(reply, 102);
                return 102;
            }
        }
    }
    // Clearing is exempt from the failure test because settarget then returns the current session,
    // which is null when there is none.
    if (!settarget(e, target) && !clearing) {
        puterrs(reply, 103);
        return 103;
    }
    return closingcheck(e);
}

// The title a status reply names.
std::string aewindowtitle(SessionRecord* s)
{
    // An edit-only session, or one in text window mode, is known by its text window, others by the
    // terminal window. Without that window the session's name is used, and with neither the title
    // is empty.
    WindowPtr w = (s->kind == kConnEditOnly || s->textwindowmode) ? s->textwindow : s->termwindow;
    char text[256] = {0};
    if (w)
        getwtitle(w, text, sizeof text);
    else if (s->name)
        ptocstr(hptr(s->name), text, sizeof text);
    return text;
}

int ibmstatusindex(SessionRecord* s)
{
    // The screen map is a global, so s has to be the current session, as it is in aestatus. The
    // status word is read from the four cells that begin 20 before the end of the map: with 1920
    // cells these are 1900 to 1903. They are translated from EBCDIC, and any other word counts as
    // "Running". Fewer than 20 cells give the empty status.
    if (!s->ibm3270mode || !scr_map || !smap_end || smap_end - scr_map < 20)
        return 0;
    char four[5] = {0};
    for (int i = 0; i < 4; i++)
        four[i] = char(ebctoasc[smap_end[i - 20]]);
    std::string t(four, 4);
    if (t == "MORE")
        return 2;
    if (t == "VM R")
        return 3;
    if (t == "CP R")
        return 4;
    if (t == "HOLD")
        return 5;
    return 1;
}

int16_t aestatus(const AppleEvent* e, AppleEvent* reply)
{
    if (!gettarget(e)) {
        puterrs(reply, 99);
        return 1;
    }
    SessionRecord* s = current();
    std::string text;
    if (s) {
        bool edit = s->kind == kConnEditOnly;
        int type = (s->kind == kConnTelnet || s->kind == kConnSsh) ? 1
            : s->kind == kConnSerial                               ? 2
            : s->kind == kConnShell                                ? 3
                                                                   : 0;
        long lines = long(scrollbacklines(s));
        // The character count is an upper figure, lines times line length, not a count of stored
        // text: 100 lines of 80 give 8000.
        long chars = lines * long(s->ctx.linelength ? s->ctx.linelength : linelength);
        if (s->textwindowmode || edit)
            lines = chars = 0; // the text window's counts come with the text windows
        char term[64] = {0};
        if (!edit)
            termtypename(s->settings.termtype, term, sizeof term);
        // The first true test wins, so a connected session is "Connected" whatever else is set. A
        // session that is neither connected nor opening is "Closing" if it has a close reason and
        // "Closed" if not.
        int status = edit                               ? 0
            : s->connected                              ? 2
            : (s->net.connecting || s->net.openpending) ? 1
            : s->net.closereason                        ? 3
                                                        : 4;
        int data = 0;
        if (!edit) {
            data = s->telnet.newdata ? 1 : 2;
            // Asking for the status uses up the mark: a second request reports "NoData" until
            // something sets newdata again.
            s->telnet.newdata = 0;
        }
        int executing = haswork(s) ? 1 : 0;
        char buf[1024];
        std::snprintf(buf, sizeof buf, "\"%s\"\t%s\t%ld\t%ld\t%s\t%s\t%s\t%s\t%s", aewindowtitle(s).c_str(),
                      sessiontypenames[type], lines, chars, term, sessionstatus[status], sessiondata[data],
                      sessionibmstatus[ibmstatusindex(s)], sessionexecuting[executing]);
        text = buf;
    }
    putresult(reply, text);
    return 0;
}

// ---- the guard every event passes ----

struct SuiteEntry {
    OSType eventclass, eventid;
    int16_t (*handler)(const AppleEvent* e, AppleEvent* reply);
};

// Each row is installed by installappleevents, so adding an event takes only a handler and a row.
// Note that "copy" belongs to another event class than "cut " and "past".
const SuiteEntry kSuite[] = {
    {kCoreEventClass, kAEOpenApplication, appopen},
    {kCoreEventClass, kAEOpenDocuments, appopendocs},
    {kCoreEventClass, kAEPrintDocuments, appprintdocs},
    {kCoreEventClass, kAEQuitApplication, appquit},
    {kURLSuite, fourcc("GURL"), gurlgeturl},
    {kURLSuite, fourcc("FURL"), gurlgeturl},
    {kSleepSuite, fourcc("slep"), appsleep},
    {kQuorSuite, fourcc("exec"), aeexec},
    {kQuorSuite, fourcc("send"), aesend},
    {kQuorSuite, fourcc("cut "), aecut},
    {kMiscSuite, fourcc("copy"), aecopy},
    {kQuorSuite, fourcc("past"), aepaste},
    {kQuorSuite, fourcc("TgWd"), aetarget},
    {kQuorSuite, fourcc("stat"), aestatus},
};

int16_t aeguard(const AppleEvent* e, AppleEvent* reply, intptr_t refcon)
{
    // refcon is the row index that installappleevents registered, which lets one guard serve all
    // rows.
    const SuiteEntry& entry = kSuite[refcon];
    // A locked program takes no scripting but the launch and the quit.
    if (quorlocked && entry.eventid != kAEOpenApplication && entry.eventid != kAEQuitApplication) {
        puterrs(reply, "Quorvel is locked");
        return errAEPrivilegeError;
    }
    // What a script queues is marked as a script's, not as the host's or the user's.
    OriginScope origin(kOriginAppleEvent);
    return entry.handler(e, reply);
}

} // namespace

void installappleevents()
{
    for (size_t i = 0; i < sizeof kSuite / sizeof kSuite[0]; i++)
        aeinstalleventhandler(kSuite[i].eventclass, kSuite[i].eventid, aeguard, intptr_t(i));
}

// ---- target sessions ----

SessionRecord* gettarget(const AppleEvent* e)
{
    ProcessSerialNumber psn;
    if (aegetsender(e, &psn) != 0)
        return nullptr; // an unknown sender never acts on whatever session is current
    for (TargetEntry& t : targetwp) {
        if (!sameprocess(t.sender, psn))
            continue;
        // The pointer is tested before it is followed, and the serial number catches a new session
        // that has taken the same address. A closed target yields null instead of the current
        // session, so a script never types into a session it did not choose.
        if (invalidconn(t.target) || t.target->serialnumber != t.serialnumber)
            return nullptr;
        getcontext(t.target);
        return t.target;
    }
    // With no live session this returns emdp as it stands, so a caller that needs a live one must
    // still test current() or invalidconn.
    return current() ? current() : emdp;
}

SessionRecord* settarget(const AppleEvent* e, SessionRecord* s)
{
    ProcessSerialNumber psn;
    if (aegetsender(e, &psn) != 0) {
        beep();
        return nullptr;
    }
    for (TargetEntry& t : targetwp) {
        if (!sameprocess(t.sender, psn))
            continue;
        // A sender that already has an entry keeps it: a new session overwrites the old choice,
        // and null empties the entry for others to use.
        if (s) {
            t.target = s;
            t.serialnumber = s->serialnumber;
            return s;
        }
        t = TargetEntry{};
        return current();
    }
    if (!s)
        return current();
    // Free entries are taken first. Only when there is none does the second loop reuse the entry
    // of a process that has ended. With 16 living senders the result is null, which aetarget
    // reports as message 103.
    TargetEntry* slot = nullptr;
    for (TargetEntry& t : targetwp)
        if (!slot && t.sender.highLongOfPSN == 0 && t.sender.lowLongOfPSN == 0)
            slot = &t;
    for (TargetEntry& t : targetwp)
        if (!slot && !processexists(t.sender))
            slot = &t;
    if (!slot)
        return nullptr;
    slot->sender = psn;
    slot->target = s;
    slot->serialnumber = s->serialnumber;
    return s;
}
