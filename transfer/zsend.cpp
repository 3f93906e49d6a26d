// The ZMODEM sender: one file, or every file of a folder, over the session's
// connection, optionally typing the remote receive command first.
#include "transfer/zmodem.h"

#include "transfer/binhex.h"
#include "transfer/macbinary.h"
#include "transfer/names.h"

#include "core/mainloop.h"
#include "terminal/passes.h"
#include "net/serial.h"
#include "core/session.h"
#include "platform/events.h"
#include "platform/files.h"
#include "terminal/line25.h"
#include "terminal/scrollback.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kReadBuffer = 4096;
constexpr size_t kTxBuffer = 8204;
constexpr int32_t kSyncFailed = -1;

std::unique_ptr<uint8_t[]> Buffer;
std::unique_ptr<uint8_t[]> txstore;
uint32_t Rxbuflen, Txwindow, Txwspac, Lastsync, BeenHereB4;
// ZRPOS answers in a row that ask for nothing beyond the furthest one of the file.
uint32_t furthestsync, stalls;
int32_t wrapcolumn;
bool skipped;
// The receiver overlaps its disk and line I/O and takes any length: its acks
// are read as they come, and the window is not waited on.
bool fullstreaming;

uint32_t retries()
{
    uint32_t r = emdp->settings.ZRetries;
    return r ? r : 10;
}

uint32_t elapsed()
{
    uint32_t now = getdatetime();
    return now >= StartTime ? now - StartTime : 0;
}

void sendhex(uint8_t type, uint32_t pos)
{
    uint8_t h[4];
    stohdr(h, pos);
    SendHexHeader(type, h);
}

void sendbin(uint8_t type, uint32_t pos)
{
    uint8_t h[4];
    stohdr(h, pos);
    SendBinaryHeader(type, h);
}

bool wantsescapes()
{
    return emdp->settings.ZEscapeCtl || !Serial8Bits();
}

// Looks for a '*' among up to `count` bytes, `ticks` per byte.
bool lookforpad(int count)
{
    uint32_t ticks = emdp->settings.ZTimeout;
    for (int i = 0; i < count; i++) {
        uint8_t c;
        if (RBZM(&c, ticks))
            return false;
        if ((c & 0x7F) == ZPAD)
            return true;
    }
    return false;
}

int32_t SessionStartup()
{
    StartTime = getdatetime();
    const uint32_t limit = emdp->settings.ZRetries;
    if (limit < 1)
        return kXferNoAnswer;
    for (uint32_t attempt = 0; attempt < limit; attempt++) {
        uint8_t type = 0, h[4];
        int32_t r = GetHeader(&type, h);
        if (r == kZTimeout)
            return kXferNoAnswer;
        if (r) {
            sendhex(ZNAK, 0);
            Update("->ZNAK", int32_t(attempt + 1));
            continue;
        }
        if (type == ZRQINIT && h[ZF0] == 0)
            continue; // our own request, echoed by a terminal not yet raw
        if (type == ZRINIT) {
            Rxbuflen = uint32_t(h[ZP0]) | uint32_t(h[ZP1]) << 8;
            Txwindow = emdp->settings.ZWindow;
            Txwspac = emdp->settings.Zcrcq;
            uint32_t packet = std::clamp<uint32_t>(emdp->settings.ZPacket, 32, 1024);
            BlockSize = uint16_t(packet);
            if (!(h[ZF0] & CANFDX))
                Txwindow = 0;
            fullstreaming = (h[ZF0] & CANOVIO) && Rxbuflen == 0;
            if (Rxbuflen && Rxbuflen < BlockSize)
                BlockSize = uint16_t(std::max<uint32_t>(Rxbuflen, 32));
            if (doMonitor) {
                static const struct {
                    int byte;
                    uint8_t bit;
                    const char* name;
                } caps[] = {{ZF1, 0x01, "CANVHDR"}, {ZF0, 0x80, "ESC8"}, {ZF0, 0x40, "ESCCTL"},
                            {ZF0, 0x20, "CRC32"},   {ZF0, 0x10, "LZW"},  {ZF0, 0x08, "RLE"},
                            {ZF0, 0x04, "BRK"},     {ZF0, 0x02, "OVIO"}, {ZF0, 0x01, "FDX"}};
                for (auto& c : caps)
                    if (h[c.byte] & c.bit)
                        ztrace("%s", c.name);
                ztrace("Rxbuflen=%i BlockSize=%i Txwindow=%lu Txwspac=%lu", int(Rxbuflen), int(BlockSize),
                       static_cast<unsigned long>(Txwindow), static_cast<unsigned long>(Txwspac));
                if (fullstreaming && Txwindow)
                    ztrace("streaming: the window is not waited on");
            }
            bool ours = wantsescapes();
            Zctlesc = uint8_t((h[ZF0] & ESCCTL) || ours);
            if (ours && !(h[ZF0] & ESCCTL)) {
                for (uint32_t i = 0; i < limit; i++) {
                    uint8_t sh[4] = {0, 0, 0, TESCCTL};
                    SendBinaryHeader(ZSINIT, sh);
                    const uint8_t nul = 0;
                    SendDataZM(&nul, 1, ZCRCW);
                    Update("ZRINIT", int32_t(i + 1));
                    uint8_t t = 0, a[4];
                    if (GetHeader(&t, a) == 0 && t == ZACK)
                        return 0;
                }
                return kXferNoAnswer;
            }
            return 0;
        }
        if (type == ZCHALLENGE) {
            SendHexHeader(ZACK, h);
            return kXferNoAnswer;
        }
        if (type == ZCOMMAND) {
            sendhex(ZRQINIT, 0);
            return kXferNoAnswer;
        }
        sendhex(ZNAK, 0);
        return kXferNoAnswer;
    }
    return kXferNoAnswer;
}

// Reads the receiver's answers: the header type, or kSyncFailed.
int32_t GetInSync(int fd, bool ackends)
{
    const uint32_t limit = retries();
    uint32_t attempts = 0;
    while (attempts < limit) {
        uint8_t type = 0, h[4];
        int32_t r = GetHeader(&type, h);
        if (r) {
            if (r == kZError)
                sendhex(ZNAK, 0);
            attempts++;
            Update("sync", int32_t(attempts));
            continue;
        }
        switch (type) {
        case ZRINIT:
        case ZSKIP:
            return type;
        case ZACK:
            ackMark = rclhdr(h);
            if (ackends || ackMark == fMark)
                return ZACK;
            attempts = 1;
            continue;
        case ZABORT:
        case ZFIN:
        case ZCAN:
            return kSyncFailed;
        case ZRPOS: {
            uint32_t pos = rclhdr(h);
            // A receiver that never lets the file advance ends it, however politely it asks.
            if (pos > furthestsync) {
                furthestsync = pos;
                stalls = 0;
            } else if (++stalls > 2 * limit) {
                xfernote("The receiver asked for the data from byte " + std::to_string(pos) + " again " +
                         std::to_string(stalls) + " times without taking more: the transfer stopped");
                return kSyncFailed;
            }
            if (lseek(fd, off_t(pos), SEEK_SET) < 0)
                return kSyncFailed;
            fMark = ackMark = pos;
            if (pos == Lastsync && ++BeenHereB4 >= 5 && BlockSize > 32)
                BlockSize = uint16_t(BlockSize / 2);
            Lastsync = pos;
            return ZRPOS;
        }
        default:
            attempts++;
            Update("sync", int32_t(attempts));
            continue;
        }
    }
    return kSyncFailed;
}

// Text bytes for the host: translated, or word-wrapped.  Lines end here with
// LF, as on the host: they go as they are.
size_t converttext(uint8_t* p, size_t n)
{
    SessionRecord* s = emdp;
    const uint8_t* table = zmTranslate ? translateinput : nullptr;
    if (!s->settings.autoupwrap) {
        if (table)
            for (size_t i = 0; i < n; i++)
                p[i] = table[p[i]];
        return n;
    }
    const int32_t width = int32_t(s->settings.autowrapwidth) - 1;
    int32_t brk = -1;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = table ? table[p[i]] : p[i];
        p[i] = c;
        if (c == 0 || c == ' ') {
            wrapcolumn++;
            brk = int32_t(i);
        } else if (c == '\t') {
            wrapcolumn = (wrapcolumn / 8 + 1) * 8;
            brk = int32_t(i);
        } else if (c == '\n') {
            wrapcolumn = 0;
            brk = -1;
        } else {
            wrapcolumn++;
            if (wrapcolumn >= width && brk >= 0) {
                p[brk] = '\n';
                wrapcolumn = int32_t(i) - brk;
                brk = -1;
            }
        }
    }
    if (wrapcolumn >= width - 8 && brk >= 0) {
        p[brk] = '\n';
        wrapcolumn = int32_t(n - 1) - brk;
    }
    return n;
}

// One run of subpackets after a ZDATA header.
struct DataRun {
    uint32_t sinceq = 0;   // bytes since the last ZCRCQ
    int64_t countdown = 0; // room left in the receiver's buffer
    uint8_t lastend = 0;
};

// How a subpacket of n bytes ends: ZCRCE at the end of the file, ZCRCG while
// it streams (ZCRCQ every Txwspac bytes in a window), ZCRCW to wait for an ack.
uint8_t subpacketend(ssize_t n, int32_t noise, DataRun& run)
{
    if (n < BlockSize)
        return ZCRCE;
    if (noise < 4 && fMark != Lastsync && (Rxbuflen == 0 || (run.countdown -= n) > 0)) {
        if (Txwindow && (run.sinceq += uint32_t(n)) >= Txwspac) {
            run.sinceq = 0;
            return ZCRCQ;
        }
        return ZCRCG;
    }
    return ZCRCW;
}

// What the receiver sent while the data streamed: a header to act on, or 0.
// XOFF waits for the line to speak again; other stray bytes are noise.
int32_t receiverinput(int fd, int32_t& noise)
{
    while (xferavail() > 0) {
        TransferBuffer& b = emdp->transferbuffer;
        uint8_t c = *b.read;
        if (c == ZDLE || (c & 0x7F) == ZPAD) {
            int32_t r = GetInSync(fd, true);
            if (r == ZACK)
                continue;
            SendDataZM(Buffer.get(), 0, ZCRCE);
            return r;
        }
        b.read++;
        if (b.read >= b.end)
            b.read = b.end = b.start;
        RBZMabort = 0;
        if (c == 0x13 || c == 0x93) {
            while (xferavail() == 0)
                xferwait(100);
            continue;
        }
        if (c != 0x11 && c != 0x91)
            noise++;
    }
    return 0;
}

// Waits while the window is full: a header to act on, or 0 once there is room.
int32_t waitforwindow(int fd, DataRun& run)
{
    uint32_t idle = 0; // answers that opened no room
    while (Txwindow && !fullstreaming && fMark - ackMark >= Txwindow) {
        if (run.lastend != ZCRCQ) {
            SendDataZM(Buffer.get(), 0, ZCRCQ);
            run.lastend = ZCRCQ;
        }
        uint32_t before = ackMark;
        int32_t r = GetInSync(fd, true);
        if (r == ZACK && (ackMark > before || ++idle <= retries()))
            continue;
        if (r == ZACK) {
            xfernote("The receiver acknowledged nothing new " + std::to_string(idle) + " times: the transfer stopped");
            return kSyncFailed;
        }
        SendDataZM(Buffer.get(), 0, ZCRCE);
        return r;
    }
    return 0;
}

// Streams the file from fMark after a ZDATA header: the receiver's header to
// act on (ZRPOS: again from fMark), or 0 at the end of the file.
int32_t streamdata(int fd, int32_t& noise, uint32_t& checked)
{
    DataRun run;
    run.countdown = Rxbuflen;
    for (;;) {
        ssize_t n = read(fd, Buffer.get(), BlockSize);
        if (n < 0)
            n = 0;
        if (!PureBinary)
            n = ssize_t(converttext(Buffer.get(), size_t(n)));
        const uint8_t end = subpacketend(n, noise, run);
        SendDataZM(Buffer.get(), size_t(n), end);
        run.lastend = end;
        fMark += uint32_t(n);
        UpdateProgress(fMark, FileLength, 0, BlockSize, 0, nullptr);
        if (end == ZCRCW) {
            const int32_t answer = GetInSync(fd, false);
            noise = 0;
            return answer == ZACK ? ZRPOS : answer; // an ack goes on with a new ZDATA header at fMark
        }
        // The cancel and the line are looked at once a tick, not once a
        // subpacket: the receiver's acks are then read in runs.
        if (tickcount() != checked) {
            checked = tickcount();
            if (CheckCancel())
                xfercancel(kXferCancelled);
        }
        int32_t answer = receiverinput(fd, noise);
        if (!answer)
            answer = waitforwindow(fd, run);
        if (answer || end == ZCRCE)
            return answer;
    }
}

// Ends the file with ZEOF until the receiver takes it: false when it asks for
// data again, else true with the result.
bool endfile(int fd, int32_t* result)
{
    for (uint32_t eofs = 1;; eofs++) {
        sendbin(ZEOF, fMark);
        int32_t r = GetInSync(fd, false);
        if (r == ZACK && eofs < retries())
            continue;
        if (r == ZRPOS)
            return false;
        *result = r == ZRINIT || r == ZSKIP ? 0 : kXferProtocol;
        return true;
    }
}

int32_t SendFileData(int fd)
{
    ackMark = StartPos = fMark;
    Lastsync = fMark - 1;
    BeenHereB4 = 0;
    furthestsync = fMark;
    stalls = 0;
    wrapcolumn = 0;
    int32_t noise = 0;
    // The stream goes to the line in large runs; every answer awaited flushes it.
    ZGather gather;
    uint32_t checked = tickcount() - 1;
    for (;;) {
        sendbin(ZDATA, fMark);
        const int32_t answer = streamdata(fd, noise, checked);
        if (answer == ZRPOS)
            continue;
        if (answer == ZRINIT || answer == ZSKIP)
            return 0;
        if (answer)
            return kXferProtocol;
        int32_t result = 0;
        if (endfile(fd, &result))
            return result;
    }
}

int32_t SendFileInfo(const std::string& sendname, uint32_t length, uint32_t modtime, bool folder)
{
    std::string info = sendname;
    info += '\0';
    info += std::to_string(length) + ' ';
    char octal[16];
    std::snprintf(octal, sizeof octal, "%lo", static_cast<unsigned long>(modtime));
    info += octal;
    info += " 0 0 1 " + std::to_string(length);
    info += '\0';
    const uint32_t limit = retries();
    skipped = false;
    for (uint32_t attempt = 0, reads = 0; attempt < limit;) {
        uint8_t h[4] = {0, 0, uint8_t(folder ? ZMNEW : ZMCLOB), uint8_t(PureBinary ? ZCBIN : ZCNL)};
        SendBinaryHeader(ZFILE, h);
        SendDataZM(reinterpret_cast<const uint8_t*>(info.data()), info.size(), ZCRCW);
        for (; reads < 4 * limit; reads++) {
            uint8_t type = 0, a[4];
            int32_t r = GetHeader(&type, a);
            if (r == 0 && type == ZSKIP) {
                skipped = true;
                return 0;
            }
            if (r == 0 && type == ZRPOS) {
                fMark = rclhdr(a);
                return 0;
            }
            if (r == 0 && type == ZRINIT && lookforpad(100)) {
                Update("ZRINIT", int32_t(attempt + 1));
                continue;
            }
            break;
        }
        attempt++;
        if (reads >= 4 * limit)
            break;
    }
    xfernote("The receiver did not take the offer of \"" + sendname.substr(0, 60) + "\"");
    return kXferNoAnswer;
}

void SessionCleanup()
{
    const uint32_t limit = retries();
    for (uint32_t i = 0; i < limit; i++) {
        sendhex(ZFIN, 0);
        // Answers still on their way (a ZRINIT again for a ZEOF said twice)
        // are read past: the ZFIN goes again only when nothing answers it.
        // rz empties its input before it answers a ZFIN, and a second one
        // would stand where it looks for the "OO".
        for (uint32_t skipped = 0; skipped <= limit; skipped++) {
            uint8_t type = 0, h[4];
            int32_t r = GetHeader(&type, h);
            if (r == 0 && type == ZFIN) {
                static const uint8_t oo[2] = {'O', 'O'};
                SerialSend(oo, 2);
                ztrace("OO");
                return;
            }
            if (r == 0 && type == ZCAN)
                return;
            if (r != 0)
                break;
        }
    }
}

// The files to send: the one named, or every plain file of the folder.
std::vector<std::string> filestosend(const std::string& folder, const std::string& leaf)
{
    std::vector<std::string> out;
    if (!leaf.empty()) {
        out.push_back(leaf);
        return out;
    }
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == ".." || issidecarname(n))
                continue;
            struct stat st;
            if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// One file as it goes out: the name the receiver is offered and what is read
// (the file itself, or its MacBinary or BinHex form in the private folder).
struct Outgoing {
    std::string name;
    std::string path;
    FileSpec encoded;    // the encoded copy, deleted once sent (name empty when none)
    int64_t modtime = 0; // Unix seconds
    std::string failure; // what went wrong, for the 25th line
};

void dropencoded(Outgoing* out)
{
    if (out->encoded.name[0])
        deletefile(out->encoded);
    out->encoded = FileSpec();
}

// Names the file and encodes it when the settings ask; 0 or the error.
int32_t prepare(const SessionRecord* s, const std::string& folder, int16_t vol, int32_t dir, const std::string& leaf,
                Outgoing* out)
{
    *out = Outgoing();
    std::string path = folder + "/" + leaf;
    struct stat st;
    int err = lstat(path.c_str(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
    if (err) {
        out->failure = "The file \"" + leaf + "\" cannot be opened: " + std::strerror(err);
        return err;
    }
    out->modtime = st.st_mtime;
    // The catalog's type and creator, when the name fits a Mac name.
    FileSpec spec;
    spec.vref = vol;
    spec.parid = dir;
    posixnametomac(leaf, spec.name);
    bool macname = macnametoposix(spec.name) == leaf;
    CatalogInfo cat;
    cat.finder.type = typeforsuffix(leaf);
    cat.finder.creator = fourcc("????");
    if (macname && getcataloginfo(spec, &cat) == noErr && cat.finder.modified)
        out->modtime = unixtimefrommac(cat.finder.modified);
    uint8_t rsrc = 0, binary = 1;
    out->name = sendername(leaf, s->settings.ICtypesuffix, cat.finder.creator, cat.finder.type, &rsrc, &binary);
    PureBinary = binary;
    SendEncoding how = sendencoding(s->settings, cat.finder.type, rsrc != 0);
    MBVers = how == kSendMacBinary ? 2 : 0;
    if (how == kSendPlain) {
        out->path = path;
        return 0;
    }
    const char* form = how == kSendMacBinary ? "MacBinary" : "BinHex";
    InfoProgress(how == kSendMacBinary ? "Encoding MacBinary" : "Encoding BinHex");
    uint8_t tname[64];
    posixnametomac(out->name, tname);
    int16_t tvol = 0;
    int32_t tdir = 0;
    if (!macname)
        err = bdNamErr; // the encodings carry a Mac name
    else if (how == kSendMacBinary)
        err = Convert2Bin(vol, dir, spec.name, &tvol, &tdir, tname);
    else
        err = Convert2BinHex(vol, dir, spec.name, &tvol, &tdir, tname) == 0 ? noErr : ioErr;
    InfoProgress("");
    if (err != noErr) {
        out->failure = "The file \"" + leaf + "\" could not be encoded as " + form +
            (err == bdNamErr ? ": its name does not fit the 63 Mac characters the encodings carry" : "");
        return err;
    }
    out->encoded.vref = tvol;
    out->encoded.parid = tdir;
    std::memcpy(out->encoded.name, tname, size_t(tname[0]) + 1);
    out->name = macnametoposix(tname);
    out->path = pathfromfsspec(out->encoded);
    // The encoded form goes as it is: line ends and translation would spoil it.
    PureBinary = 1;
    isBinHex = how == kSendBinHex;
    return 0;
}

// Sends one file of the list (a folder's, when `whole`): its header, then
// its data unless the receiver skips it; 0, or the error.  The open file is
// left in *fd for the caller to close should the transfer be cancelled.
int32_t sendonefile(SessionRecord* s, const std::string& folder, int16_t vol, int32_t dir, const std::string& file,
                    bool whole, Outgoing* out, int* fd)
{
    StartTime = getdatetime();
    StartPos = ackMark = fMark = FileLength = 0;
    isBinHex = 0;
    PureBinary = 1;
    zmTranslate = uint8_t(s->settings.zmtranslate != 0);
    int32_t result = prepare(s, folder, vol, dir, file, out);
    struct stat st;
    if (!result) {
        *fd = ::open(out->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (*fd < 0 || fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            result = errno ? errno : ENOENT;
            out->failure = "The file \"" + file + "\" cannot be opened: " + std::strerror(result);
        }
    }
    if (result) {
        xfernote(out->failure);
        return result;
    }
    FileLength = uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    StartTime = getdatetime();
    NameProgress(out->name.c_str());
    UpdateProgress(0, FileLength, 0, BlockSize, 0, nullptr);
    MakeInfoPD(0);
    result = SendFileInfo(out->name, FileLength, uint32_t(std::max<int64_t>(out->modtime, 0)), whole);
    if (result)
        return result;
    if (!skipped) {
        if (lseek(*fd, off_t(fMark), SEEK_SET) < 0)
            return errno;
        if (SendFileData(*fd) != 0)
            xfercancel(kXferCancelled);
        Statistics(fMark - StartPos, elapsed(), 0);
    }
    ::close(*fd);
    *fd = -1;
    dropencoded(out);
    if (whole) {
        UpdateProgress(fMark, FileLength, 0, BlockSize, 0, nullptr);
        bkrd_service(0);
    }
    return 0;
}

} // namespace

int32_t ZTransmit(const uint8_t* name, int16_t vol, int32_t dir)
{
    SessionRecord* s = emdp;
    if (Transfer)
        return kXferBusy;
    Buffer.reset(new (std::nothrow) uint8_t[kReadBuffer]);
    txstore.reset(new (std::nothrow) uint8_t[kTxBuffer]);
    if (!Buffer || !txstore) {
        Buffer.reset();
        txstore.reset();
        return kXferNoMemory;
    }
    TxBuffer = txstore.get();
    TxSize = kTxBuffer;
    xferbegin(2);
    if (autorzstring && s->scrollbackview)
        emgotoline(scrollbacklines(s));
    DrawProgressDialog(16, "");
    ztrace("Start of Z-Modem transmit");
    Zctlesc = uint8_t(wantsescapes());
    fullstreaming = false;
    std::string folder = pathforfolderid(vol, dir);
    std::string leaf;
    if (name && name[0])
        leaf = macnametoposix(name);
    int fd = -1;
    int32_t result = 0;
    Outgoing out;
    {
        CancelPoint point;
        try {
            if (autorzstring) {
                static const uint8_t rz[4] = {'r', 'z', '\r', '\n'};
                SerialSend(rz, 4);
            }
            bool answered = false;
            for (uint32_t i = 0; i < emdp->settings.ZRetries && !answered; i++) {
                sendhex(ZRQINIT, 0);
                answered = lookforpad(1000);
            }
            if (!answered) {
                result = kXferNoAnswer;
                xfernote("No ZMODEM receiver answered");
            }
            if (!result)
                result = SessionStartup();
            if (!result) {
                std::vector<std::string> files = filestosend(folder, leaf);
                if (files.empty() && !leaf.empty())
                    result = ENOENT;
                for (size_t k = 0; k < files.size() && !result; k++)
                    result = sendonefile(s, folder, vol, dir, files[k], leaf.empty(), &out, &fd);
                SessionCleanup();
            }
        } catch (const TransferCancel& c) {
            result = c.code;
            if (c.code == kXferCancelled && !invalidconn(s))
                SendCancel();
        }
    }
    if (!invalidconn(s)) {
        ztrace("End of Z-Modem transmit");
        Statistics(fMark - StartPos, elapsed(), result);
        if (!xfershownote())
            set25(3);
    }
    xferend();
    if (fd >= 0)
        ::close(fd);
    dropencoded(&out);
    TxBuffer = nullptr;
    TxSize = 0;
    Buffer.reset();
    txstore.reset();
    return result;
}
