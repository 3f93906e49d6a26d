#include "transfer/xymodem.h"

#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "terminal/line25.h"
#include "transfer/crc16.h"
#include "transfer/filemap.h"
#include "transfer/macbinary.h"
#include "transfer/names.h"
#include "transfer/transfer.h"
#include "transfer/xfer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <termios.h>

namespace {
constexpr int kErrorLimit = 9; // more errors than this in a row end a transfer
// Before the cancel sequence the peer is waited for until it has been quiet
// this long, but no longer than the limit.
constexpr uint32_t kQuietTicks = 30, kQuietLimit = 600;

SessionSettings& settings()
{
    return emdp->settings;
}

uint32_t timeout()
{
    uint32_t t = settings().XModemtimeout;
    return t ? t : 600;
}

// ---- the session's line: its TransferBuffer and transport ----

// Set while the line is read out before the cancel sequence goes: the user's
// cancel has already been taken, and reading goes on regardless.
bool abandoning = false;

// A receiver on a local shell's pty may empty its input right after each
// answer (lrzsz's rx does): a block that reaches it before that flush is
// lost and costs the receiver's timeout.  The pty reports every flush, so
// once the receiver has shown that it flushes, the sender's next run waits
// for the flushes that follow the answers read since the last run.
enum class PeerFlush { kUnknown, kFlushes, kDoesNot };
struct FlushWatch {
    bool on = false;      // while a file is sent over a local shell's pty
    uint32_t answers = 0; // bytes read since the last run went out
    uint32_t atsend = 0;  // the pty's flush count when the last run went out
    PeerFlush peer = PeerFlush::kUnknown;
};
FlushWatch flushwatch;

// The ticks a run waits for the receiver's flushes: a little while it is not
// yet known whether it flushes, longer once it has.
constexpr uint32_t kFirstFlushTicks = 2, kFlushTicks = 60;

void awaitflush(SessionRecord* s)
{
    FlushWatch& w = flushwatch;
    auto flushed = [&] { return s->net.peerflushes - w.atsend >= w.answers; };
    if (w.peer == PeerFlush::kDoesNot) {
        if (s->net.peerflushes != w.atsend)
            w.peer = PeerFlush::kFlushes;
        return;
    }
    const uint32_t limit = w.peer == PeerFlush::kFlushes ? kFlushTicks : kFirstFlushTicks;
    const uint32_t start = tickcount();
    // The connections are read first: the flush may be waiting on the pty.
    if (CheckCancel())
        xfercancel(kXferCancelled);
    while (!flushed()) {
        // More from the receiver, or no flush in time: the engine goes on.
        if (xferavail() > 0 || invalidconn(s) || !s->connected)
            return;
        if (tickcount() - start >= limit) {
            w.peer = PeerFlush::kDoesNot;
            return;
        }
        xferwait(1);
    }
    w.peer = PeerFlush::kFlushes;
}

// A byte from the TransferBuffer.  CAN is counted by the engines themselves
// (two in a row), never by the five-CAN rule: block data may hold any run.
int sessionread(uint8_t* c, uint32_t ticks)
{
    SessionRecord* s = emdp;
    try {
        uint32_t start = tickcount();
        while (xferavail() == 0) {
            if (!s || invalidconn(s) || !s->transferbuffer.start || (abandoning && !s->connected))
                return 2;
            // Bytes the connection has read but not yet handed on come first.
            if (abandoning)
                xferidle(0);
            else if (CheckCancel())
                return 2;
            if (xferavail() > 0)
                break;
            uint32_t spent = tickcount() - start;
            if (spent >= ticks)
                return 1;
            if (abandoning)
                xferidle(ticks - spent);
            else
                xferwait(ticks - spent);
        }
    } catch (const TransferCancel&) {
        return 2;
    }
    TransferBuffer& b = s->transferbuffer;
    *c = *b.read++;
    if (b.read >= b.end)
        b.read = b.end = b.start;
    flushwatch.answers++;
    return 0;
}

int sessionsend(const uint8_t* p, size_t n)
{
    SessionRecord* s = emdp;
    if (!s || invalidconn(s) || !s->connected)
        return 2;
    try {
        if (flushwatch.on && flushwatch.answers > 0)
            awaitflush(s);
        flushwatch.atsend = s->net.peerflushes;
        flushwatch.answers = 0;
        SerialSend(p, n);
    } catch (const TransferCancel&) {
        return 2;
    }
    return 0;
}

int sessioncancelled()
{
    return CheckCancel();
}

void sessionprogress(uint32_t mark, uint32_t total, uint32_t, int16_t errors, const char* status)
{
    fMark = mark;
    FileLength = total;
    Update(status, errors);
    UpdateProgress(mark, total, 1, BlockSize, errors, status);
}

// The byte goes back before what is still unread, for the terminal after the transfer.
void sessionunread(uint8_t c)
{
    SessionRecord* s = emdp;
    if (!s || invalidconn(s) || !s->transferbuffer.start)
        return;
    TransferBuffer& b = s->transferbuffer;
    if (b.read > b.start) {
        *--b.read = c;
    } else if (b.end < b.start + b.size) {
        std::memmove(b.start + 1, b.start, size_t(b.end - b.start));
        *b.start = c;
        b.end++;
    }
}

const XyLine sessionline = {sessionread, sessionsend, sessioncancelled, sessionprogress, sessionunread, SendCancel};

const XyLine* currentline()
{
    return xyline ? xyline : &sessionline;
}

const char* statustext(int16_t n)
{
    return xferstring(143, n);
}

uint32_t elapsed()
{
    uint32_t now = getdatetime();
    return now >= StartTime ? now - StartTime : 0;
}

void progress(uint32_t mark, uint32_t total, uint32_t blocks, int16_t errors, const char* status)
{
    if (currentline()->progress)
        currentline()->progress(mark, total, blocks, errors, status);
}

int readbyte(uint8_t* c, uint32_t ticks)
{
    return currentline()->readbyte(c, ticks);
}

int xysendbytes(const uint8_t* p, size_t n)
{
    return currentline()->send(p, n);
}

int sendbyte(uint8_t c)
{
    return xysendbytes(&c, 1);
}

// A transfer this side gave up (the user's cancel, a line that never goes
// quiet, too many errors, and for the sender a file that failed under it)
// leaves the peer's program waiting for blocks or answers that never come,
// eating what the person types next, or sending blocks that land on the
// screen: it is told with the cancel sequence.  The peer's own cancel, and
// the receiver's file errors (refused with CANs as they happen), need no
// more.
void abandon(SessionRecord* s, int32_t rc, bool fileerrors)
{
    bool gaveup = rc == kXferNoAnswer || rc == kXferCancelled || (fileerrors && rc < 0);
    if (!gaveup || invalidconn(s) || !currentline()->abandon)
        return;
    if (emdp != s)
        getcontext(s);
    // lrzsz answers and then empties its input: a cancel that lands between
    // the two is lost (as it is inside a block the peer is still sending),
    // and the peer waits out its retries.  The cancel goes once the peer has
    // been quiet a moment; what it still sends is dropped.
    abandoning = true;
    uint32_t start = tickcount();
    uint8_t b;
    while (currentline()->readbyte(&b, kQuietTicks) == 0 && tickcount() - start < kQuietLimit) {
    }
    abandoning = false;
    ztrace("Cancel sent");
    currentline()->abandon();
}

FileSpec specof(int16_t vol, int32_t dir, const uint8_t* name)
{
    FileSpec s;
    s.vref = vol;
    s.parid = dir;
    size_t n = std::min<size_t>(name ? name[0] : 0, 63);
    s.name[0] = uint8_t(n);
    if (n)
        std::memcpy(s.name + 1, name + 1, n);
    return s;
}

// XMODEM has no escapes: on a serial line with XON/XOFF flow control the
// data's 0x11 and 0x13 bytes would be taken by the line (and stop this
// side's output).  The line carries every byte while a transfer runs.
struct TransparentLine {
    int fd = -1;
    termios saved{};
    SessionRecord* s = nullptr;
    explicit TransparentLine(SessionRecord* session)
    {
        if (session->kind != kConnSerial || session->net.serial.hardhandshake || session->net.serial.fd < 0)
            return;
        termios t;
        if (tcgetattr(session->net.serial.fd, &t) != 0 || !(t.c_iflag & (IXON | IXOFF)))
            return;
        saved = t;
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        if (tcsetattr(session->net.serial.fd, TCSANOW, &t) == 0)
            fd = session->net.serial.fd, s = session;
    }
    ~TransparentLine()
    {
        if (fd >= 0 && !invalidconn(s) && s->net.serial.fd == fd)
            tcsetattr(fd, TCSANOW, &saved);
    }
    TransparentLine(const TransparentLine&) = delete;
    TransparentLine& operator=(const TransparentLine&) = delete;
};

// ---- sending ----

struct Source {
    FILE* file = nullptr;
    bool macbinary = false;
    uint64_t remaining = 0; // bytes of the stream not yet put into a block
    uint8_t number = 1;
    uint32_t mark = 0;
    OSErr error = noErr;
};

// The next block of the stream: EOT alone once it is all sent.
void ReadFile(Source* src, XyBlock* b, bool crc, bool onek)
{
    if (src->remaining == 0) {
        b->length = 1;
        b->bytes[0] = kEOT;
        return;
    }
    size_t size = (onek && src->remaining >= 897) ? 1024 : 128;
    uint8_t data[1024];
    size_t want = size_t(std::min<uint64_t>(size, src->remaining)), got = 0;
    if (src->macbinary) {
        uint32_t n = uint32_t(want);
        OSErr err = BinRead(&n, data);
        got = n;
        if (err != noErr && err != eofErr)
            src->error = err;
    } else {
        got = fread(data, 1, want, src->file);
        if (got < want && ferror(src->file))
            src->error = ioErr;
    }
    if (got < want && src->error == noErr)
        src->error = eofErr; // the file shrank while it was sent
    xmakeblock(b, src->number++, data, got, size, crc);
    src->remaining -= std::min<uint64_t>(src->remaining, want);
    src->mark += uint32_t(size);
}

// The receiver's first answer: 0 agreed (CRC and 1K set), 1 too many errors,
// 2 cancelled, 3 two CAN.
int Negociate(bool* crc, bool* onek)
{
    const SessionSettings& c = settings();
    uint32_t wait = timeout();
    int errors = 0;
    bool can = false, waitk = false;
    for (;;) {
        uint8_t b = 0;
        int r = readbyte(&b, wait);
        if (r == 2)
            return 2;
        if (r == 0 && b == kCAN) {
            if (can)
                return 3;
            can = true;
            continue;
        }
        can = false;
        if (waitk) {
            if (r == 1 || b == 'K') {
                *crc = true, *onek = true;
                return 0;
            }
        } else if (r == 0 && b == kNAK) {
            *crc = false, *onek = false;
            return 0;
        } else if (r == 0 && b == 'C' && c.XModemCRC) {
            *crc = true;
            *onek = c.XModem1K != 0;
            if (c.XModem1K != 2)
                return 0;
            waitk = true;
            wait = timeout() / 4;
            continue;
        }
        errors++;
        wait = timeout();
        waitk = false;
        // Only what was not understood is waited out.  After a quiet wait
        // there is nothing to wait out, and a receiver that asks at the same
        // interval as this wait (rx asks every ten seconds) would have each
        // 'C' swallowed by it, for ever.
        if (r == 0 && Ignore(timeout() / 4) == 2)
            return 2;
        if (errors > kErrorLimit)
            return 1;
    }
}

int32_t sendfile(Source* src, const uint8_t* sendname, uint64_t length)
{
    const SessionSettings& c = settings();
    bool batch = c.batch != 0;
    bool crc = false, onek = false;
    int r = Negociate(&crc, &onek);
    if (r != 0)
        return r;
    MakeInfoZM(crc, onek, MBVers);
    XyBlock cur, next;
    enum { kBlockZero, kData, kClosing } phase = batch ? kBlockZero : kData;
    if (batch)
        HeaderBlock(&cur, sendname + 1, sendname[0], length, crc);
    else
        ReadFile(src, &cur, crc, onek);
    if (src->error != noErr)
        return src->error;
    bool nextready = false, canstate = false, resend = true;
    int errors = 0;
    uint32_t acked = 0;
    const char* st = nullptr;
    for (;;) {
        if (resend) {
            if (errors > 0 && Ignore(timeout() / 4) == 2)
                return 2;
            BlockSize = uint16_t(cur.length > 1 ? cur.length - 3 - (crc ? 2 : 1) : 0);
            ztrace("Transmitting block");
            if (xysendbytes(cur.bytes, cur.length) == 2)
                return 2;
            canstate = false;
        }
        progress(src->mark, uint32_t(length), acked, int16_t(errors), st);
        // The next block is read while this one's answer comes.  A file
        // error ends the send only once the answer is in: a receiver that
        // empties its line before it answers would lose a cancel sent now,
        // while one waiting for the next block takes it.
        if (!nextready && errors == 0 && phase == kData && cur.bytes[0] != kEOT) {
            ReadFile(src, &next, crc, onek);
            nextready = true;
        }
        uint8_t b = 0;
        r = readbyte(&b, canstate ? timeout() / 4 : timeout());
        if (r == 2)
            return 2;
        resend = true;
        if (r == 1)
            ztrace("Timeout");
        else
            ztrace("Received %i", int(b));
        if (r == 1) {
            // After one CAN the receiver is waited for, but not for ever.
            st = statustext(2);
            errors++;
            if (canstate)
                resend = false;
        } else if ((cur.bytes[0] == kEOT || phase == kClosing) && b != kACK && b != kNAK && b != kCAN && b != 'C') {
            // Every data block is acknowledged and the receiver has gone back
            // to its shell: its last ACK was lost as it left (lrzsz flushes its
            // pty when it exits).  Sending EOT again would reach the shell.
            ztrace("Receiver ended");
            if (currentline()->unread)
                currentline()->unread(b);
            return 0;
        } else if (b == kCAN && !canstate) {
            canstate = true;
            resend = false;
            continue;
        } else if (b == kCAN) {
            return 3;
        } else if (b == kACK && !canstate) {
            if (cur.bytes[0] == kEOT) {
                if (!batch)
                    return 0;
                if ((r = Negociate(&crc, &onek)) != 0)
                    return r;
                HeaderBlock(&cur, nullptr, 0, 0, crc);
                phase = kClosing;
                errors = 0;
                continue;
            }
            if (phase == kClosing)
                return 0;
            if (phase == kBlockZero) {
                phase = kData;
                if (c.batch == 1 && (r = Negociate(&crc, &onek)) != 0)
                    return r;
                if (!nextready) {
                    ReadFile(src, &next, crc, onek);
                    if (src->error != noErr)
                        return src->error;
                }
            } else {
                acked++;
            }
            if (src->error != noErr)
                return src->error;
            st = statustext(1);
            cur = next;
            nextready = false;
            errors = 0;
        } else {
            st = statustext(b == kNAK ? 4 : 3);
            errors++;
        }
        if (errors > kErrorLimit)
            return 1;
    }
}

// ---- receiving ----

struct Sink {
    FileSpec temp;   // the new file being written
    FileSpec target; // the name it takes when complete
    FILE* file = nullptr;
    bool open = false;
    bool macbinary = false;
    bool text = false; // written through the received-text conversions
    uint8_t header[kMacBinaryHeader] = {0};
    OSErr error = noErr;
    int why = 0; // the system's reason for the last failure
};

// The system's reason for a failure that just happened.
int lasterrno()
{
    return errno ? errno : EIO;
}

int receiveblock(uint8_t* data, size_t count, uint32_t extra)
{
    uint32_t limit = uint32_t(count * 72180 / 4800) + extra;
    uint32_t start = tickcount();
    for (size_t k = 0; k < count; k++) {
        uint32_t spent = tickcount() - start;
        if (spent >= limit)
            return 1;
        int r = readbyte(&data[k], limit - spent);
        if (r != 0)
            return r;
    }
    return 0;
}

OSErr opensink(Sink* sink, const uint8_t* first, size_t count, int16_t vol, int32_t dir, const uint8_t* name)
{
    const SessionSettings& c = settings();
    OSType type = PureBinary ? c.binarytype : fourcc("TEXT");
    OSType creator = PureBinary ? c.binarycreator : c.textcreator;
    uint8_t hname[64];
    OSType htype, hcreator;
    uint32_t dl, rl;
    sink->target = specof(vol, dir, name);
    if (count >= kMacBinaryHeader && BinCheckHeader(first, hname, &dl, &rl, &hcreator, &htype)) {
        uint8_t clean[64];
        if (peername(hname + 1, hname[0], false, clean))
            sink->target = specof(vol, dir, clean);
        sink->macbinary = true;
        std::memcpy(sink->header, first, kMacBinaryHeader);
        type = htype, creator = hcreator;
    }
    // Everything is written into a new file, which takes its name only once complete.
    errno = 0;
    OSErr err = downloadtemporary(vol, dir, creator, type, &sink->temp);
    if (err != noErr) {
        sink->why = lasterrno();
        return err;
    }
    sink->open = true;
    errno = 0;
    if (sink->macbinary) {
        if (BinOpenWrite(sink->temp.vref, sink->temp.parid, sink->temp.name, sink->header) == noErr)
            return noErr;
        sink->why = lasterrno();
        return memFullErr;
    }
    sink->text = !PureBinary;
    sink->file = fspfopen(sink->temp, "r+b");
    if (sink->file)
        return noErr;
    sink->why = lasterrno();
    return oserrfromerrno(sink->why);
}

OSErr writesink(Sink* sink, const uint8_t* data, size_t count)
{
    if (count == 0 || sink->error != noErr)
        return sink->error;
    errno = 0;
    if (sink->macbinary) {
        uint32_t n = uint32_t(count);
        sink->error = BinWrite(&n, data);
    } else {
        size_t n = count;
        const uint8_t* out = sink->text ? xferconverttext(data, count, &n) : data;
        if (fwrite(out, 1, n, sink->file) != n)
            sink->error = ioErr;
    }
    if (sink->error != noErr)
        sink->why = lasterrno();
    return sink->error;
}

// Ends a file: complete (rc 0) it takes its name, else it goes.  0 or the error.
OSErr closesink(Sink* sink, int32_t rc, uint8_t* finalname)
{
    if (!sink->open)
        return noErr;
    OSErr err = sink->error;
    errno = 0;
    if (sink->macbinary) {
        if (err == noErr && rc == 0)
            err = SetupMacBinary(sink->header, sink->temp.vref, sink->temp.parid, sink->temp.name);
        OSErr closeerr = BinClose();
        if (err == noErr)
            err = closeerr;
    } else if (sink->file) {
        // What stdio still holds reaches the disk here: a full one fails now.
        if (fclose(sink->file) != 0 && err == noErr)
            err = ioErr;
        sink->file = nullptr;
    }
    if (err != noErr && sink->error == noErr) {
        sink->error = err;
        sink->why = lasterrno();
    }
    sink->open = false;
    if (rc == 0 && err == noErr) {
        errno = 0;
        if (renamefile(sink->temp, sink->target.name) == noErr) {
            std::memcpy(finalname, sink->target.name, size_t(sink->target.name[0]) + 1);
            return noErr;
        }
        sink->why = lasterrno();
        err = ioErr;
    }
    deletefile(sink->temp);
    return err;
}

// Files received whole, waiting for the file-type map, their dates and the
// question whether to open them.  That runs once the transfer is over and
// its dialog gone: a question asked between two files of a YMODEM batch
// would outlast the sender's patience.
// Each is post-processed in the folder it was written to, which for XMODEM
// is the one the person chose, not the download folder.
struct Received {
    FileSpec file;
    uint32_t date;
    uint8_t purebinary;
};
std::vector<Received> receivedfiles;

void keepreceived(const FileSpec& folder, const uint8_t* name)
{
    Received r;
    r.file = folder;
    std::memcpy(r.file.name, name, size_t(std::min<uint8_t>(name[0], 63)) + 1);
    r.file.name[0] = std::min<uint8_t>(name[0], 63);
    r.date = getdatetime();
    r.purebinary = PureBinary;
    receivedfiles.push_back(r);
}

void finishreceived()
{
    std::vector<Received> files;
    files.swap(receivedfiles);
    for (const Received& r : files)
        CleanupFileAt(r.file, r.date, r.purebinary, 0, 0);
}

// Why the last receive was refused (shown instead of the statistics).
std::string refusalreason;

std::string printable(const uint8_t* p, size_t n)
{
    std::string out;
    for (size_t k = 0; k < n && out.size() < 60; k++)
        out += p[k] < 0x20 || p[k] == 0x7F ? '?' : char(p[k]);
    return out;
}

// Stops the sender: a run of CAN, as it would come from the user's cancel.
void refuse()
{
    static const uint8_t cans[8] = {kCAN, kCAN, kCAN, kCAN, kCAN, kCAN, kCAN, kCAN};
    xysendbytes(cans, sizeof cans);
}

// Why the file could not be written, for the alert once the transfer is over.
std::string unwritable;

// A text block ends at its first SUB; what follows is the sender's padding.
// Binary data may end in SUB bytes of its own, so it is kept whole.
size_t textlength(const uint8_t* data, size_t count)
{
    return size_t(std::find(data, data + count, uint8_t(kSUB)) - data);
}

// One file's receive, its whole state in one record, kept across its blocks.
struct XyReceive {
    const SessionSettings* c = nullptr;
    int16_t vol = 0;
    int32_t dir = 0;
    bool batch = false;
    bool crc = false;
    bool accept1k = false;
    const char* negotiation = nullptr; // what asks the sender to begin; none: a NAK
    int tries = 0;
    bool negotiating = true;
    uint8_t expected = 1;
    uint8_t answer = kNAK;
    bool failed = false, timedout = false, lastcan = false, quiet = false, firstdata = false;
    bool shown = false;
    uint64_t declared = 0;
    bool declaredknown = false;
    uint32_t mark = 0, blocks = 0;
    Sink sink;
    uint8_t pending[1024]; // the last data block, written once the next one shows it was not the last
    size_t pendinglen = 0;
    bool havepending = false;
    uint8_t pname[64];
    uint8_t finalname[64] = {0}; // the name the file took once complete
    const char* st = nullptr;
    uint8_t block[2 + 1024 + 2]; // the block just read: number, complement, data, check
    size_t blocklen = 0;
    size_t size = 0; // its data bytes
    int32_t rc = 0;  // the result, once a step ends the receive
};

// What a step of the receive leaves to do.
enum class XyStep { again, goon, end, batchend };

XyStep endwith(XyReceive* rx, int32_t rc)
{
    rx->rc = rc;
    return XyStep::end;
}

const char* opening(const SessionSettings& c, bool crc)
{
    return crc ? (c.XModem1K == 2 ? "CK" : "C") : nullptr;
}

void startreceive(XyReceive* rx, int16_t vol, int32_t dir, const uint8_t* name)
{
    const SessionSettings& c = settings();
    rx->c = &c;
    rx->vol = vol;
    rx->dir = dir;
    rx->batch = c.batch != 0;
    PureBinary = 1; // binary unless the name maps to text
    if (!rx->batch) {
        OSType type = 0, creator = 0;
        uint8_t binary = PureBinary;
        if (c.ICsuffixtype)
            ICFileMap(name, 1, &creator, &type, &binary);
        PureBinary = binary;
    }
    // Received text: translated, unwrapped or its line ends made this system's, as the session says.
    isBinHex = 0;
    zmTranslate = uint8_t(c.zmtranslate != 0);
    DownWrap = uint8_t(c.autodownwrap != 0);
    ConvertNL = uint8_t(c.convertnl != 0);
    writerreset();
    rx->crc = c.XModemCRC != 0;
    rx->accept1k = (c.XModem1K != 0 || rx->batch) && rx->crc;
    rx->negotiation = opening(c, rx->crc);
    rx->tries = rx->crc ? 6 : 10;
    rx->expected = rx->batch ? 0 : 1;
    std::memcpy(rx->pname, name, size_t(std::min<uint8_t>(name[0], 63)) + 1);
}

// The file could not be made, written or put in place: the sender is
// stopped, and the person told with the name and the system's reason.
XyStep failwrite(XyReceive* rx, OSErr err, bool opening, bool atend)
{
    const Sink& sink = rx->sink;
    std::string name(reinterpret_cast<const char*>(sink.target.name + 1), sink.target.name[0]);
    const char* reason = std::strerror(sink.why ? sink.why : EIO);
    if (opening)
        unwritable = "The received file \"" + pathforfolderid(rx->vol, rx->dir) + "/" + name +
            "\" cannot be written: " + reason;
    else if (sink.error != noErr)
        unwritable = "Writing the received file \"" + name + "\" failed: " + reason;
    else
        unwritable = "The received file \"" + name + "\" could not be put in place: " + reason;
    ztrace("%s", unwritable.c_str());
    refusalreason = unwritable;
    refuse();
    // lrzsz takes a CAN after its EOT as a lost answer and sends the EOT
    // again, until its retries run out: each is refused at once.
    uint8_t b = 0;
    for (int k = 0; atend && k < 20; k++) {
        int r = readbyte(&b, timeout());
        if (r == 0 && b == kEOT) {
            refuse();
            continue;
        }
        if (r == 0 && currentline()->unread)
            currentline()->unread(b);
        break;
    }
    return endwith(rx, err);
}

// Asks for the next block: the opening C or NAK, or the answer to the last block.
XyStep negotiate(XyReceive* rx)
{
    if (rx->failed && !rx->timedout && !rx->lastcan && Ignore(timeout() / 4) == 2)
        return endwith(rx, 2);
    if (rx->tries <= 0) {
        if (rx->negotiating && rx->negotiation) {
            rx->negotiation = nullptr;
            rx->crc = false;
            rx->accept1k = false;
            rx->tries = 10;
        } else {
            return endwith(rx, 1);
        }
    }
    rx->tries--;
    if (rx->failed && !rx->negotiating)
        rx->answer = kNAK;
    bool asking = rx->negotiating && rx->negotiation;
    int sr = rx->quiet ? 0
        : asking       ? xysendbytes(reinterpret_cast<const uint8_t*>(rx->negotiation), std::strlen(rx->negotiation))
                       : sendbyte(rx->negotiating ? uint8_t(kNAK) : rx->answer);
    rx->quiet = false;
    if (sr == 2)
        return endwith(rx, 2);
    progress(rx->mark, uint32_t(rx->declared), rx->blocks, int16_t((asking ? 5 : 10) - rx->tries), rx->st);
    rx->failed = rx->timedout = false;
    return XyStep::goon;
}

// The sender's EOT: the file is complete.
XyStep endoffile(XyReceive* rx)
{
    if (!rx->sink.open && (!rx->batch || rx->blocks > 0)) {
        // An empty file: the chosen name is still made.
        OSErr err = opensink(&rx->sink, nullptr, 0, rx->vol, rx->dir, rx->pname);
        if (err != noErr)
            return failwrite(rx, err, true, true);
    }
    if (rx->havepending) {
        writesink(&rx->sink, rx->pending, rx->pendinglen);
        rx->havepending = false;
    }
    // The sender hears the file arrived only once it is whole under its name.
    if (OSErr err = closesink(&rx->sink, 0, rx->finalname); err != noErr)
        return failwrite(rx, err, false, true);
    sendbyte(kACK);
    return endwith(rx, 0);
}

// The block's complement and check, and its number against the one expected.
XyStep checkblock(XyReceive* rx)
{
    const uint8_t* rest = rx->block;
    size_t size = rx->size;
    const uint8_t* data = rest + 2;
    bool checkok;
    if (rx->crc) {
        uint16_t want = uint16_t((rest[2 + size] << 8) | rest[3 + size]);
        checkok = crc16(data, size) == want;
    } else {
        uint8_t sum = 0;
        for (size_t k = 0; k < size; k++)
            sum = uint8_t(sum + data[k]);
        checkok = sum == rest[2 + size];
    }
    uint8_t number = rest[0];
    if (uint8_t(number + rest[1]) != 255 || !checkok) {
        rx->st = statustext(uint8_t(number + rest[1]) != 255 ? 6 : 5);
        rx->failed = true;
        return XyStep::again;
    }
    if (number == uint8_t(rx->expected - 1) && !(rx->negotiating && rx->batch)) {
        rx->st = statustext(22);
        rx->answer = kACK; // a repeat of the last block: acknowledged, dropped
        rx->tries = 10;
        return XyStep::again;
    }
    if (number != rx->expected) {
        rx->st = statustext(7);
        rx->failed = true;
        return XyStep::again;
    }
    return XyStep::goon;
}

// Reads what the sender answered: a block, an EOT or a cancel.
XyStep readblock(XyReceive* rx)
{
    uint8_t first = 0;
    int r = readbyte(&first, timeout());
    if (r == 2)
        return endwith(rx, 2);
    if (r == 1) {
        ztrace("First byte timeout");
        rx->st = statustext(2);
        rx->failed = rx->timedout = true;
        return XyStep::again;
    }
    ztrace("First byte %i", int(first));
    if (first == kEOT)
        return endoffile(rx);
    if (first == kCAN) {
        if (rx->lastcan)
            return endwith(rx, 3);
        rx->lastcan = true;
        rx->failed = true;
        return XyStep::again;
    }
    rx->lastcan = false;
    if (first == kSOH)
        rx->size = 128;
    else if (first == kSTX && rx->accept1k)
        rx->size = 1024;
    else {
        rx->st = statustext(3);
        rx->failed = true;
        return XyStep::again;
    }
    rx->blocklen = 2 + rx->size + (rx->crc ? 2 : 1);
    r = receiveblock(rx->block, rx->blocklen, timeout());
    if (r == 2)
        return endwith(rx, 2);
    if (r == 1) {
        ztrace("Block timeout");
        rx->st = statustext(2);
        rx->failed = rx->timedout = true;
        return XyStep::again;
    }
    return checkblock(rx);
}

// YMODEM's block 0: the name, a NUL, the length in decimal; an empty name ends the batch.
XyStep acceptheader(XyReceive* rx)
{
    const uint8_t* data = rx->block + 2;
    size_t size = rx->size;
    size_t nl = size_t(std::find(data, data + size, 0) - data);
    if (nl == 0) {
        sendbyte(kACK);
        return XyStep::batchend;
    }
    uint8_t clean[64];
    if (std::find(data, data + nl, uint8_t('/')) != data + nl || !peername(data, nl, true, clean)) {
        // Not one name of the download folder ("../x", "/etc/x", ".."): nothing is written.
        refusalreason = "The sender's file name \"" + printable(data, nl) +
            "\" is not the name of one file; the transfer was refused";
        refuse();
        return endwith(rx, kXferProtocol);
    }
    NameProgress(std::string(reinterpret_cast<const char*>(clean + 1), clean[0]).c_str());
    std::memcpy(rx->pname, clean, size_t(clean[0]) + 1);
    size_t at = nl + 1;
    uint64_t len = 0;
    bool digits = false;
    while (at < size && data[at] >= '0' && data[at] <= '9' && len < (1ull << 40)) {
        len = len * 10 + uint64_t(data[at++] - '0');
        digits = true;
    }
    rx->declared = len;
    rx->declaredknown = digits;
    rx->expected = 1;
    rx->blocks = 1;
    rx->tries = 10;
    if (sendbyte(kACK) == 2)
        return endwith(rx, 2);
    if (rx->c->batch == 1) {
        // The data comes after a new negotiation.
        rx->negotiating = true;
        rx->negotiation = opening(*rx->c, rx->crc);
        rx->tries = rx->crc ? 6 : 10;
    } else {
        rx->quiet = true; // the sender goes on at once
    }
    return XyStep::again;
}

// Takes a good block in: the batch header, or data kept back until the next block comes.
XyStep acceptblock(XyReceive* rx)
{
    ztrace("Block received");
    ztracedump(rx->block, rx->blocklen);
    rx->negotiating = false;
    rx->st = statustext(1);
    if (!rx->shown) {
        MakeInfoZM(rx->crc, rx->accept1k, 0);
        rx->shown = true;
    }
    if (rx->batch && rx->expected == 0 && !rx->sink.open && rx->blocks == 0)
        return acceptheader(rx);
    const uint8_t* data = rx->block + 2;
    size_t size = rx->size;
    // A data block: the one before it is written now that it was not the last.
    if (rx->havepending) {
        writesink(&rx->sink, rx->pending, rx->pendinglen);
        rx->havepending = false;
    }
    if (!rx->sink.open) {
        OSErr err = opensink(&rx->sink, data, size, rx->vol, rx->dir, rx->pname);
        if (err != noErr)
            return failwrite(rx, err, true, false);
        rx->firstdata = true;
        if (rx->sink.macbinary) {
            uint32_t dl = 0, rl = 0;
            BinCheckHeader(rx->sink.header, nullptr, &dl, &rl, nullptr, nullptr);
            rx->declared = macbinarylength(dl, rl);
            rx->declaredknown = true;
        }
    }
    size_t take = size;
    if (rx->declaredknown && rx->mark + take > rx->declared)
        take = size_t(rx->declared > rx->mark ? rx->declared - rx->mark : 0);
    if (!PureBinary && !rx->sink.macbinary && !rx->declaredknown)
        take = textlength(data, take);
    rx->mark += uint32_t(size);
    std::memcpy(rx->pending, data, take);
    rx->pendinglen = take;
    rx->havepending = true;
    if (rx->firstdata && rx->sink.macbinary && rx->pendinglen >= kMacBinaryHeader) {
        // The header block: its first 128 bytes are the header, not data.
        std::memmove(rx->pending, rx->pending + kMacBinaryHeader, rx->pendinglen - kMacBinaryHeader);
        rx->pendinglen -= kMacBinaryHeader;
    }
    if (rx->sink.error != noErr)
        return failwrite(rx, rx->sink.error, false, false);
    rx->firstdata = false;
    rx->expected++;
    rx->blocks++;
    rx->answer = kACK;
    rx->tries = 10;
    return XyStep::again;
}

// Closes the file; a complete one is kept for the clean-up after the transfer.
int32_t finish(XyReceive* rx)
{
    int32_t rc = rx->rc;
    OSErr err = closesink(&rx->sink, rc, rx->finalname);
    if (rc == 0 && err != noErr)
        rc = err;
    if (rc == 0 && rx->finalname[0] && !rx->sink.macbinary)
        keepreceived(rx->sink.target, rx->finalname);
    return rc;
}

// One file of the transfer.  *batchend is set when a YMODEM batch ends.
int32_t receivefile(int16_t vol, int32_t dir, const uint8_t* name, bool* batchend)
{
    XyReceive rx;
    startreceive(&rx, vol, dir, name);
    for (;;) {
        XyStep s = negotiate(&rx);
        if (s == XyStep::goon)
            s = readblock(&rx);
        if (s == XyStep::goon)
            s = acceptblock(&rx);
        if (s == XyStep::end)
            return finish(&rx);
        if (s == XyStep::batchend) {
            *batchend = true;
            return 0;
        }
    }
}
} // namespace

const XyLine* xyline = nullptr;

void xmakeblock(XyBlock* b, uint8_t n, const uint8_t* data, size_t count, size_t size, bool crc)
{
    b->bytes[0] = size == 1024 ? kSTX : kSOH;
    b->bytes[1] = n;
    b->bytes[2] = uint8_t(255 - n);
    uint8_t* d = b->bytes + 3;
    if (count)
        std::memcpy(d, data, count);
    std::memset(d + count, 0, size - count);
    size_t at = 3 + size;
    if (crc) {
        uint16_t v = crc16(d, size);
        b->bytes[at++] = uint8_t(v >> 8);
        b->bytes[at++] = uint8_t(v);
    } else {
        uint8_t sum = 0;
        for (size_t k = 0; k < size; k++)
            sum = uint8_t(sum + d[k]);
        b->bytes[at++] = sum;
    }
    b->length = at;
}

void HeaderBlock(XyBlock* b, const uint8_t* name, size_t namelen, uint64_t length, bool crc)
{
    std::string field;
    if (namelen) {
        field.assign(reinterpret_cast<const char*>(name), std::min<size_t>(namelen, 1000));
        field += '\0';
        field += std::to_string(length);
    }
    size_t size = field.size() + 1 > 128 ? 1024 : 128;
    if (field.size() > size)
        field.resize(size);
    xmakeblock(b, 0, reinterpret_cast<const uint8_t*>(field.data()), field.size(), size, crc);
}

int Ignore(uint32_t ticks)
{
    uint32_t start = tickcount(), limit = 10 * timeout();
    for (;;) {
        uint8_t b;
        int r = readbyte(&b, ticks);
        if (r == 1)
            return 1;
        if (r == 2 || tickcount() - start > limit)
            return 2;
    }
}

int32_t XTransmit(const uint8_t* name, int16_t vol, int32_t dir)
{
    if (Transfer)
        return kXferBusy;
    SessionRecord* s = emdp;
    if (!s || !name || !name[0])
        return paramErr;
    FileSpec spec = specof(vol, dir, name);
    CatalogInfo cat;
    OSErr err = getcataloginfo(spec, &cat);
    if (err == noErr && cat.isfolder)
        err = fnfErr;
    if (err != noErr)
        return err;
    PureBinary = 1;
    isBinHex = ConvertNL = 0;
    zmTranslate = uint8_t(s->settings.zmtranslate != 0);
    Source src;
    src.macbinary = s->settings.Binary && cat.finder.type != fourcc("TEXT");
    uint64_t length = cat.datasize;
    if (src.macbinary) {
        err = BinOpenRead(vol, dir, spec.name);
        if (err != noErr)
            return err;
        length = macbinarylength(MacBinFile->dataLength, MacBinFile->resourceLength);
    } else if (!(src.file = fspfopen(spec, "rb"))) {
        return oserrfromerrno(errno);
    }
    MBVers = src.macbinary ? 2 : 0;
    src.remaining = length;
    uint8_t sendname[256];
    std::memcpy(sendname, spec.name, size_t(spec.name[0]) + 1);
    uint8_t rsrc = 0, binary = PureBinary;
    ICFileSuffix(sendname, s->settings.ICtypesuffix, cat.finder.creator, cat.finder.type, &rsrc, &binary);
    PureBinary = src.macbinary ? 1 : binary;
    xferbegin(2);
    std::string shown(reinterpret_cast<const char*>(sendname + 1), sendname[0]);
    DrawProgressDialog(16, shown.c_str());
    StartTime = getdatetime();
    StartPos = fMark = ackMark = 0;
    FileLength = uint32_t(std::min<uint64_t>((length + 127) / 128 * 128, 0xFFFFFFFF));
    BlockSize = 0;
    UpdateProgress(0, FileLength, 0, 0, 0, nullptr);
    MakeInfoPD(0);
    ztrace("Start of X-Modem transmit");
    int32_t rc;
    {
        TransparentLine transparent(s);
        CancelPoint point;
        Update(statustext(24), 0);
        flushwatch = FlushWatch();
        flushwatch.on = !xyline && s->kind == kConnShell;
        flushwatch.atsend = s->net.peerflushes;
        rc = sendfile(&src, sendname, length);
        flushwatch.on = false;
        abandon(s, rc, true);
    }
    if (src.macbinary)
        BinClose();
    else
        fclose(src.file);
    if (!invalidconn(s)) {
        ztrace("End of X-Modem transmit");
        Statistics(src.mark, elapsed(), rc);
        if (!xfershownote())
            set25(3);
    }
    xferend();
    return rc;
}

int32_t XReceive(const uint8_t* name, int16_t vol, int32_t dir)
{
    if (Transfer)
        return kXferBusy;
    SessionRecord* s = emdp;
    if (!s)
        return paramErr;
    bool batch = s->settings.batch != 0;
    uint8_t none[1] = {0};
    if (!batch && (!name || !name[0]))
        return paramErr;
    if (batch) {
        xferdownloadfolder();
        vol = s->settings.downvref;
        dir = s->settings.downdirid;
        name = none;
    }
    xferbegin(1);
    MBVers = -1;
    unwritable.clear();
    std::string shown(reinterpret_cast<const char*>(name + 1), name[0]);
    DrawProgressDialog(15, shown.c_str());
    ztrace("Start of X-Modem receive");
    int32_t rc = 0;
    {
        TransparentLine transparent(s);
        CancelPoint point;
        for (;;) {
            bool batchend = false;
            StartTime = getdatetime();
            StartPos = fMark = ackMark = FileLength = 0;
            BlockSize = 0;
            InfoProgress("");
            Update(statustext(24), 0);
            refusalreason.clear();
            rc = receivefile(vol, dir, name, &batchend);
            abandon(s, rc, false);
            if (invalidconn(s))
                break;
            if (!refusalreason.empty()) {
                prerr25(refusalreason.c_str());
            } else if (!batchend || rc != 0) {
                Statistics(fMark, elapsed(), rc);
                if (!xfershownote())
                    set25(3);
            }
            if (rc != 0 || !batch || batchend)
                break;
            NameProgress("");
        }
    }
    if (!invalidconn(s))
        ztrace("End of X-Modem receive");
    xferend();
    if (!invalidconn(s)) {
        if (emdp != s)
            getcontext(s);
        finishreceived();
    }
    receivedfiles.clear();
    if (!unwritable.empty()) {
        std::string text;
        text.swap(unwritable);
        if (!invalidconn(s))
            error(text.c_str());
    }
    return rc;
}
