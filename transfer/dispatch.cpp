// The transfer dispatcher: per-session requests run one at a time from the
// main loop, the TransferBuffer and the work areas, the global transfer
// state, the file-choosing entry points and the clean-up at close.
//
// An engine plugs in by name (see xfer.h): the request codes map to
// FileTransmit / FileReceive by protocol, and those to ZTransmit, ZReceive,
// XTransmit, XReceive; SCP requests to do_source and do_sink.
#include "transfer/xfer.h"

#include "core/mainloop.h"
#include "terminal/scrollback.h"
#include "core/session.h"
#include "net/socket.h"
#include "core/timer.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "platform/files.h"
#include "platform/sound.h"
#include "terminal/line25.h"
#include "terminal/terminal.h"
#include "transfer/ft3270.h"

#include <cstdlib>
#include <cstring>

uint16_t Transfer = 0;
WindowPtr TransferWindow = nullptr;
TimerRecord* zmtimer = nullptr;
uint32_t StartTime, StartPos, FileLength, fMark, ackMark;
uint16_t BlockSize;
int16_t MBVers = -1;
uint8_t PureBinary, isBinHex, ConvertNL, DownWrap, zmTranslate, zmappend, Zctlesc;
uint8_t autorzstring;
uint8_t doMonitor, doMonitorDump;
SessionRecord* xfersession = nullptr;
uint32_t Application[4];
int32_t cancelarmed = 0;

namespace {

// The host-transfer work areas made with the TransferBuffer (FT3270, IND$FILE, SCP).
constexpr size_t kWorkAreas[6] = {4090, 20, 181, 2010, 1024, 128};
constexpr size_t kWorkAreaTotal = 4090 + 20 + 181 + 2010 + 1024 + 128; // 7453; with slack, 9423 asked
constexpr size_t kWorkAreaAsk = 9423;

struct WorkAreas {
    uint8_t* area[6] = {};
};

WorkAreas& workareas(SessionRecord* s)
{
    // Kept beside the session's buffer, by session; a record's areas are freed with it.
    static WorkAreas table[kMaxSessions + 1];
    static SessionRecord* owner[kMaxSessions + 1];
    for (size_t i = 0; i <= kMaxSessions; i++)
        if (owner[i] == s)
            return table[i];
    for (size_t i = 0; i <= kMaxSessions; i++)
        if (!owner[i] || invalidconn(owner[i])) {
            for (uint8_t*& p : table[i].area) {
                std::free(p);
                p = nullptr;
            }
            owner[i] = s;
            return table[i];
        }
    return table[kMaxSessions];
}

void clearrequest(SessionRecord* s)
{
    s->transferrequest = kNoTransfer;
    run_zmodem = 0;
}

// After a chooser: false (the request dropped) when the user cancelled.
bool filechosen(SessionRecord* s, const FileDialogReply& reply)
{
    if (invalidconn(s))
        return false;
    getcontext(s);
    if (!reply.good) {
        clearrequest(s);
        return false;
    }
    return true;
}

void setapplicationtypes()
{
    Application[1] = fourcc("kR_B");
    Application[2] = fourcc("kR_Z");
}

// A ZMODEM start seen by the interpreters: the receive is asked for, and the
// bytes after the start are its first.
void zmodemstart(const uint8_t* rest, size_t n)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    if (ZModemInit() != 0) {
        SendCancel(); // no buffers: the host's sender is told at once
        return;
    }
    s->transferrequest = kZmodemAutoReceive;
    run_zmodem = kZmodemAutoReceive;
    if (n)
        zmftsave(rest, n);
}

// The session's data sink, called with its session current: the bytes of
// a requested transfer go where zmftsave keeps them.
void sinkbytes(void*, const uint8_t* data, size_t count)
{
    zmftsave(data, count);
}

// A run of FT3270 record bytes into the TransferBuffer, cut when it cannot fit.
void sinkrecord(void* context, const uint8_t* p, size_t n)
{
    TransferBuffer& b = static_cast<SessionRecord*>(context)->transferbuffer;
    if (!b.start)
        return;
    size_t room = size_t(b.start + b.size - b.end);
    if (n > room && b.read > b.start) {
        size_t unread = size_t(b.end - b.read);
        std::memmove(b.start, b.read, unread);
        b.read = b.start;
        b.end = b.start + unread;
        room = size_t(b.start + b.size - b.end);
    }
    if (n > room) {
        n = room;
        prerr25("tnftsave overflow");
    }
    std::memcpy(b.end, p, n);
    b.end += n;
}

// A whole FT3270 record to the transfer, which starts the next one empty.
void sinkrecordend(void* context)
{
    TransferBuffer& b = static_cast<SessionRecord*>(context)->transferbuffer;
    if (b.start) {
        tnft(b.start, size_t(b.end - b.start));
        b.end = b.read = b.start;
    }
}

} // namespace

uint8_t* ftworkarea(SessionRecord* s, int n)
{
    return n >= 0 && n < 6 ? workareas(s).area[n] : nullptr;
}

void xfertakereceived(SessionRecord* s)
{
    if (s)
        s->datasink = DataSink{.bytes = sinkbytes, .record = sinkrecord, .recordend = sinkrecordend, .context = s};
}

uint16_t transferrequest(SessionRecord* s)
{
    return s ? s->transferrequest : uint16_t(kNoTransfer);
}

void settransferrequest(SessionRecord* s, uint16_t request)
{
    if (s)
        s->transferrequest = request;
}

void ftrecovermem()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    WorkAreas& w = workareas(s);
    for (uint8_t*& p : w.area) {
        std::free(p);
        p = nullptr;
    }
    std::free(s->transferbuffer.start);
    s->transferbuffer = TransferBuffer{};
    s->datasink = DataSink{};
}

int32_t makeftmem()
{
    SessionRecord* s = emdp;
    if (!s)
        return -1;
    WorkAreas& w = workareas(s);
    if (w.area[0] && s->transferbuffer.start) {
        xfertakereceived(s);
        return 0;
    }
    uint32_t size = mtcp_readbufsize ? mtcp_readbufsize : 65535;
    if (!memtest(size + kWorkAreaAsk, xferstring(144, 4)))
        return -1;
    if (!s->transferbuffer.start) {
        s->transferbuffer.start = static_cast<uint8_t*>(std::malloc(size));
        s->transferbuffer.size = s->transferbuffer.start ? size : 0;
        s->transferbuffer.read = s->transferbuffer.end = s->transferbuffer.start;
    }
    for (int i = 0; i < 6; i++)
        if (!w.area[i])
            w.area[i] = static_cast<uint8_t*>(std::calloc(1, kWorkAreas[i]));
    bool missing = !s->transferbuffer.start;
    for (uint8_t* p : w.area)
        missing |= !p;
    if (missing) {
        ftrecovermem();
        return -1;
    }
    static_assert(kWorkAreaTotal < kWorkAreaAsk);
    xfertakereceived(s);
    return 0;
}

int32_t ZModemInit()
{
    if (makeftmem() != 0)
        return 1;
    if (!zmtimer)
        zmtimer = tm_alloc();
    setapplicationtypes();
    return 0;
}

void xferbegin(uint16_t direction)
{
    Transfer = direction;
    xfersession = emdp;
    TransferWindow = emdp ? emdp->termwindow : nullptr;
    RBZMabort = 0;
    xferlinestart();
    xfernote("");
}

void xferend()
{
    xferquietlimit(0);
    if (zmtimer)
        tm_clear(zmtimer);
    CloseProgressDialog();
    Transfer = 0;
    TransferWindow = nullptr;
    xfersession = nullptr;
}

void xfercancel(int32_t code)
{
    if (cancelarmed > 0)
        throw TransferCancel{code};
}

void FileTransmit(int16_t protocol)
{
    SessionRecord* s = emdp;
    if (Transfer) {
        sysbeep(1);
        return;
    }
    if (protocol != 0 && protocol != 1)
        return;
    FileDialogReply reply;
    reply.vref = s->transfervol;
    reply.parid = s->transferdir;
    MySFGetFile(0, nullptr, -1, nullptr, &reply);
    if (!filechosen(s, reply))
        return;
    s->transfervol = reply.vref;
    s->transferdir = reply.parid;
    if (protocol == 1)
        ZTransmit(reply.name, reply.vref, reply.parid);
    else
        XTransmit(reply.name, reply.vref, reply.parid);
}

void FileReceive(int16_t protocol)
{
    SessionRecord* s = emdp;
    if (Transfer) {
        sysbeep(1);
        return;
    }
    if (protocol == 1) {
        ZReceive();
        return;
    }
    if (protocol != 0)
        return;
    if (s->settings.batch != 0) {
        XReceive(nullptr, 0, 0);
        return;
    }
    // The file is a download: its chooser starts where received files go,
    // not in the document's or the preferences folder.
    FileDialogReply reply;
    reply.vref = kMainVolume;
    reply.parid = folderidforpath(xferdownloadfolder());
    const char* deflt = xferstring(142, 3);
    uint8_t pname[64];
    size_t n = std::min<size_t>(std::strlen(deflt), 63);
    pname[0] = uint8_t(n);
    std::memcpy(pname + 1, deflt, n);
    uint8_t prompt[256];
    const char* ptext = xferstring(142, 2);
    size_t pn = std::min<size_t>(std::strlen(ptext), 255);
    prompt[0] = uint8_t(pn);
    std::memcpy(prompt + 1, ptext, pn);
    MySFPutFile(0, prompt, pname, &reply);
    if (!filechosen(s, reply))
        return;
    // The old file is replaced only once the new one is complete (the
    // received-file writer renames it into place), never deleted first.
    XReceive(reply.name, reply.vref, reply.parid);
}

// Runs one request with the session current; codes without an engine do nothing.
static void runrequest(SessionRecord* s, uint16_t request)
{
    uint16_t savedbatch = s->settings.batch;
    switch (request) {
    case kZmodemAutoReceive:
        ZReceive();
        break;
    case kProtocolSend:
        FileTransmit(int16_t(s->settings.ZModem));
        break;
    case kProtocolReceive:
        FileReceive(int16_t(s->settings.ZModem));
        break;
    case kZmodemSend:
        FileTransmit(1);
        break;
    case kZmodemReceive:
        FileReceive(1);
        break;
    case kXmodemSend:
    case kYmodemSend:
        s->settings.batch = request == kYmodemSend ? 1 : 0;
        FileTransmit(0);
        break;
    case kXmodemReceive:
    case kYmodemReceive:
        s->settings.batch = request == kYmodemReceive ? 1 : 0;
        FileReceive(0);
        break;
    case kScpSend:
        do_source();
        break;
    case kScpReceive:
        do_sink();
        break;
    default:
        break;
    }
    if (!invalidconn(s) && request >= kXmodemSend && request <= kYmodemReceive)
        s->settings.batch = savedbatch;
}

void zmodem_service()
{
    if (FTdialog)
        return;
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        if (!s || s->transferrequest == kNoTransfer)
            continue;
        getcontext(s);
        if (makeftmem() != 0) {
            clearrequest(s);
            error(xferstring(144, 4));
            return;
        }
        if (!zmtimer) {
            zmtimer = tm_alloc();
            setapplicationtypes();
        }
        doMonitor = s->tw.protocollogging != 0;
        doMonitorDump = doMonitor && s->tw.capturefp != nullptr;
        uint16_t request = s->transferrequest;
        // A session closed while its transfer runs stays allocated until the engine has returned.
        holdreleases();
        runrequest(s, request);
        if (!invalidconn(s))
            s->transferrequest = kNoTransfer;
        unholdreleases();
        if (invalidconn(s))
            break; // closed while its transfer ran: the list shifted, the next pass goes on
        getcontext(s);
        TransferBuffer& b = s->transferbuffer;
        if (b.start && b.end > b.read) {
            if (s->kind == kConnSerial && s->settings.serialstrip7)
                for (uint8_t* p = b.read; p < b.end; p++)
                    *p &= 0x7F;
            // The interpreter may start another transfer, which reads the same buffer.
            std::string rest(reinterpret_cast<const char*>(b.read), size_t(b.end - b.read));
            b.read = b.end = b.start;
            conn_deliver(s, reinterpret_cast<const uint8_t*>(rest.data()), int32_t(rest.size()));
            if (invalidconn(s))
                break;
            s->ctx.modflg = modflg;
            s->ctx.clrflg = clrflg;
        } else if (b.start) {
            b.read = b.end = b.start;
        }
    }
    run_zmodem = 0;
    for (int i = 0; i < conncount; i++)
        if (conns[i] && conns[i]->transferrequest)
            run_zmodem = conns[i]->transferrequest; // one set while this pass ran waits for the next
}

void zmodemcleanup()
{
    SessionRecord* s = emdp;
    if (Transfer && (!xfersession || xfersession == s)) {
        if (doMonitor)
            ztrace("Z-Modem transfer aborted");
        Transfer = 0;
        TransferWindow = nullptr;
    }
    if (s)
        s->transferrequest = kNoTransfer;
}

const TermTransfers xfer_termcalls = {
    .ft3270bytereceived = ft3270byte, .ft3270pa1pressed = ft_usr, .zmodemasked = zmodemstart, .painted = arcrefresh};
