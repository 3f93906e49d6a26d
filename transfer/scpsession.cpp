// SCP in a session: the request record of each session, the command typed into
// it, the transfer run over its connection, and the bytes sent through its
// transport.
#include "transfer/scp.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "net/socket.h"
#include "platform/events.h"
#include "platform/files.h"
#include "terminal/line25.h"
#include "terminal/terminal.h"
#include "terminal/vtservices.h"
#include "transfer/filemap.h"
#include "transfer/names.h"
#include "transfer/xfer.h"

#include <chrono>
#include <cstring>
#include <map>
#include <set>

namespace {

std::map<uint32_t, ScpRequest>& requests()
{
    static std::map<uint32_t, ScpRequest> r;
    return r;
}

// Custom templates the user has seen and accepted, by document and text.
std::set<std::string>& acceptedtemplates()
{
    static std::set<std::string> t;
    return t;
}

std::string scppstring(const uint8_t* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The template a session's transfer types, "" when the user refused the
// document's own; a document's own is shown and confirmed once.
std::string choosetemplate(SessionRecord* s)
{
    if (s->settings.scpaltcommand) {
        uint8_t custom[256];
        if (getstrres(custom, 137, 1) && custom[0] > 0) {
            std::string text = scppstring(custom);
            std::string key = pathforfolderid(s->docvref, s->docdirid) + "/" + scppstring(s->settings.docname) + "\n" +
                text;
            if (acceptedtemplates().count(key))
                return text;
            std::string prompt = "This session's document gives its own SCP command, which will be typed into the "
                                 "host's shell:\r" +
                text + "\rType it?";
            if (queryok(prompt.c_str(), s->termwindow) != 1)
                return "";
            acceptedtemplates().insert(key);
            return text;
        }
    }
    return s->settings.scpoption ? rcpstr : scpstr;
}

int64_t nowms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A running transfer's session and what the user did to it.
struct SessionChannel {
    SessionRecord* s = nullptr;
    bool cancelled = false; // the user stopped it (the progress dialog, the keyboard)
    std::string name;       // the file the progress dialog shows
};

// Transfer idle while the session is still there means the user cancelled.
bool stopped(SessionChannel* c)
{
    SessionRecord* s = c->s;
    if (invalidconn(s) != 0 || !s->connected)
        return true;
    if (Transfer == 0)
        c->cancelled = true;
    return c->cancelled;
}

// The session channel: bytes the connection gathered in the session's
// TransferBuffer while the transfer runs, and its transport going out.
int32_t sessionrecv(void* ctx, uint8_t* into, int32_t room, int32_t ms)
{
    auto* c = static_cast<SessionChannel*>(ctx);
    SessionRecord* s = c->s;
    int64_t until = nowms() + ms;
    for (;;) {
        if (invalidconn(s) != 0)
            return -1;
        TransferBuffer& b = s->transferbuffer;
        if (b.read && b.end && b.read < b.end) {
            int32_t n = int32_t(std::min<ptrdiff_t>(room, b.end - b.read));
            std::memcpy(into, b.read, size_t(n));
            b.read += n;
            if (b.read == b.end)
                b.read = b.end = b.start;
            return n;
        }
        if (stopped(c))
            return -1;
        if (nowms() >= until)
            return 0;
        // Blocks in poll() for up to a tick and reads the connections, with or
        // without the progress dialog; a cancel is seen on the next turn.
        xferidle(1);
        if (invalidconn(s) == 0)
            getcontext(s);
    }
}

// What the TransferBuffer holds already is not waited for again.
void sessionexpect(void* ctx, uint64_t bytes)
{
    SessionRecord* s = static_cast<SessionChannel*>(ctx)->s;
    if (invalidconn(s) != 0)
        return;
    const TransferBuffer& b = s->transferbuffer;
    uint64_t held = b.read && b.end ? uint64_t(b.end - b.read) : 0;
    tcp_setbatch(s, bytes > held ? bytes - held : 0);
}

// After a cancel: the rest of what the host's scp is still sending is read
// and dropped, then the answer that stops it is sent.  A peer that sends
// nothing for a while (or a connection that ends) leaves it undone.
int32_t sessionfinish(void* ctx, uint64_t bytes, const uint8_t* answer, size_t count)
{
    constexpr int64_t kQuietMs = 30000;
    auto* c = static_cast<SessionChannel*>(ctx);
    SessionRecord* s = c->s;
    int64_t heard = nowms();
    while (bytes > 0) {
        if (invalidconn(s) != 0 || !s->connected)
            return -1;
        TransferBuffer& b = s->transferbuffer;
        if (b.read && b.end && b.read < b.end) {
            uint64_t n = std::min<uint64_t>(bytes, uint64_t(b.end - b.read));
            b.read += n;
            bytes -= n;
            if (b.read == b.end)
                b.read = b.end = b.start;
            heard = nowms();
            continue;
        }
        if (nowms() - heard >= kQuietMs)
            return -1;
        xferidle(1);
    }
    if (invalidconn(s) != 0)
        return -1;
    getcontext(s);
    return scpsendbuf(answer, count) == 0 ? 0 : -1;
}

int32_t sessionsend(void* ctx, const uint8_t* bytes, size_t count)
{
    auto* c = static_cast<SessionChannel*>(ctx);
    if (stopped(c))
        return -1;
    getcontext(c->s);
    return scpsendbuf(bytes, count);
}

void sessionshow(void* ctx, const uint8_t* bytes, size_t count)
{
    SessionRecord* s = static_cast<SessionChannel*>(ctx)->s;
    if (invalidconn(s) == 0 && s->term.input.str)
        s->term.input.str(bytes, count);
}

int32_t sessioncancelled(void* ctx)
{
    auto* c = static_cast<SessionChannel*>(ctx);
    if (!c->cancelled && invalidconn(c->s) == 0 && FTdialog)
        CheckCancelSCP();
    return stopped(c) ? 1 : 0;
}

// The progress dialog follows the file: its name, its size, the bytes so far.
void sessionprogress(void* ctx, const char* name, uint64_t size, uint64_t moved)
{
    auto* c = static_cast<SessionChannel*>(ctx);
    if (c->name != name) {
        c->name = name;
        NameProgress(name);
        StartTime = getdatetime();
        StartPos = 0;
    }
    FileLength = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
    fMark = uint32_t(std::min<uint64_t>(moved, UINT32_MAX));
    UpdateProgress(fMark, FileLength, 0, BlockSize, 0, nullptr);
}

int32_t runtransfer(bool sending)
{
    SessionRecord* s = emdp;
    if (Transfer != 0)
        return -1;
    if (ZModemInit() != 0) {
        s->queue.recordexcluded = 0;
        settransferrequest(s, kNoTransfer);
        run_zmodem = 0;
        error("The transfer could not be prepared");
        return -1;
    }
    ScpRequest& r = *scprequest(s);
    xferbegin(sending ? 2 : 1);
    StartTime = getdatetime();
    StartPos = FileLength = fMark = ackMark = 0;
    BlockSize = 4096;
    SessionChannel channel;
    channel.s = s;
    ScpEngine e;
    e.ch = {sessionrecv,     sessionsend, sessionshow,   sessioncancelled,
            sessionprogress, &channel,    sessionexpect, sessionfinish};
    e.recursive = r.recursive;
    e.writemode = r.append ? 1 : r.replace ? 0 : 2;
    e.ascii = !r.automatic && r.ascii;
    e.automatic = r.automatic;
    e.settings = &s->settings;
    e.finished = scpfinished;
    e.autodecode = s->settings.autodecode;
    e.customfilemode = s->settings.scpsendopt1;
    e.customdirmode = s->settings.scpsendopt2;
    uint8_t mode[256];
    if (getstrres(mode, 138, 1))
        e.filemode = scppstring(mode);
    if (getstrres(mode, 139, 1))
        e.dirmode = scppstring(mode);
    ScpCommand c;
    std::string templ = scpstr;
    scpmakecommand(r, templ.c_str(), &c);
    e.accept = c.accept;
    DrawProgressDialog(sending ? 16 : 15, r.localname.c_str());
    // Without the dialog nothing would show the transfer or stop it: the
    // host's program, started already, is refused and told why.
    if (!FTdialog)
        e.refusal = kXferNoProgress;
    std::string pattern = r.localname == "*" ? "" : r.localname;
    int32_t result = sending ? scprunsend(&e, r.localfolder, pattern) : scprunreceive(&e, r.localfolder);
    if (invalidconn(s) == 0) {
        getcontext(s);
        tcp_setbatch(s, 0);
    }
    Statistics(uint32_t(std::min<uint64_t>(e.bytes, UINT32_MAX)), getdatetime() - StartTime,
               channel.cancelled ? kXferCancelled
                   : e.ended     ? kXferProtocol
                                 : kXferOk);
    xferend();
    set25(3);
    if (invalidconn(s) == 0)
        s->queue.recordexcluded = 0;
    // What went wrong, on either side, in an alert; a cancel the user asked for needs none.
    if (!channel.cancelled && invalidconn(s) == 0) {
        std::string text = e.report;
        if (e.ended && e.report.find(e.fatal) == std::string::npos)
            text += e.fatal;
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty()) {
            std::string head = sending ? "The SCP send did not complete:\r" : "The SCP receive did not complete:\r";
            for (char& ch : text)
                if (ch == '\n')
                    ch = '\r';
            error((head + text).c_str());
        }
    }
    return result < 0 && !e.ended ? -1 : 0;
}

} // namespace

// A received file is finished as the other receivers finish theirs: typed
// by the settings, the type map or its MacBinary header, decoded, dated.
// BinHex decodes into the download folder, which is the receive's folder
// for the while.
void scpfinished(const std::string& folder, const std::string& name, uint8_t binary, uint8_t binhex, uint32_t date)
{
    SessionRecord* s = emdp;
    FileSpec received;
    if (!s || fsspecfrompath(folder + "/" + name, &received) != noErr)
        return;
    PureBinary = binary;
    if (!binhex) {
        CleanupFileAt(received, date, binary, 0, s->settings.autodecode ? 1 : 0);
        return;
    }
    const int16_t vref = s->settings.downvref;
    const int32_t dirid = s->settings.downdirid;
    s->settings.downvref = received.vref;
    s->settings.downdirid = received.parid;
    CleanupFile(received.name, date, binary, 1, 0);
    s->settings.downvref = vref;
    s->settings.downdirid = dirid;
}

ScpRequest* scprequest(SessionRecord* s)
{
    ScpRequest& r = requests()[s->serialnumber];
    // Both directions start in the one transfer folder that received files go to.
    if (r.localfolder.empty())
        r.localfolder = sessiondownloadpath(s);
    return &r;
}

void scpforget(SessionRecord* s)
{
    requests().erase(s->serialnumber);
}

void SCPTransmit(const uint8_t* name, int16_t vol, int32_t dir)
{
    SessionRecord* s = emdp;
    ScpRequest& r = *scprequest(s);
    r.localname = macnametoposix(name);
    std::string folder = pathforfolderid(vol, dir);
    if (!folder.empty())
        r.localfolder = folder;
    r.remotefolder.clear();
    r.remotepath = remotename(r.localname);
    r.direction = 0;
    sendscpcommand();
}

int32_t sendscpcommand()
{
    SessionRecord* s = emdp;
    ScpRequest& r = *scprequest(s);
    std::string templ = choosetemplate(s);
    if (templ.empty())
        return -1;
    ScpCommand c;
    if (scpmakecommand(r, templ.c_str(), &c) != 0) {
        error(c.error.c_str());
        return -1;
    }
    for (unsigned char ch : c.text)
        term_actions.actionmade({.s = emdp, .a = {64, ch}});
    if (!(currentmodifiers() & shiftKey))
        term_actions.actionmade({.s = emdp, .a = {64, 13}});
    term_actions.actionmade({.s = emdp, .a = {'f', uint8_t(r.direction ? kScpReceive : kScpSend)}});
    // What the host sends from here to the transfer's end is not the user's to record.
    s->queue.recordexcluded = 1;
    core_passes.actionsdue(); // the queue's pass types the command now
    return 0;
}

int32_t do_source()
{
    return runtransfer(true);
}

int32_t do_sink()
{
    return runtransfer(false);
}

int32_t scpsendbuf(const uint8_t* bytes, size_t count)
{
    SessionRecord* s = emdp;
    // The capture's traffic log shows what went to the host in braces.
    if (s->term.rawcapture) {
        vtlogliteral(reinterpret_cast<const uint8_t*>("\r{"), 2);
        vtlogliteral(bytes, count);
        vtlogliteral(reinterpret_cast<const uint8_t*>("}\r"), 2);
    }
    if (count == 0)
        return 0;
    uint16_t kind = s->kind;
    if (kind == kConnSerial || kind == kConnEditOnly || !s->transport.putbyte)
        return 0;
    const bool telnet = (kind == kConnTelnet || kind == kConnNone) && s->settings.telnetprotocol;
    auto put = [s](uint8_t b) {
        while (s->transport.putbyte(b) != 0) {
            bkrd_service(0);
            getcontext(s);
            if (invalidconn(s) != 0 || !s->connected)
                return false;
        }
        return true;
    };
    for (size_t i = 0; i < count; i++) {
        uint8_t b = bytes[i];
        if (!put(b))
            return -1;
        if (telnet && (b == 0xFF || b == '\r') && !put(b == 0xFF ? 0xFF : 0))
            return -1;
    }
    if (s->transport.flush)
        s->transport.flush();
    return 0;
}
