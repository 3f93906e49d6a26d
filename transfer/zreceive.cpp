// The ZMODEM receiver: one session of any number of files into the
// session's download folder.
//
// Names from the sender become one path component; each file is written
// under a partial name and renamed into place once its ZEOF arrived, so an
// old file of the same name is never lost to a failed download.  A partial
// file is resumed only when the sender offers crash recovery.
#include "transfer/zmodem.h"

#include "transfer/filemap.h"

#include "net/serial.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "dialogs/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "terminal/line25.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

uint8_t TryZhdrType = ZRINIT;
uint32_t Rxbuflen = 0;
uint8_t rxhdr[4];
uint8_t fileflags[4];              // the ZFILE header's flags
std::unique_ptr<uint8_t[]> rxdata; // the data area, kZDataMax + 1 bytes
uint8_t attn[33];
size_t AttnLen = 0;

uint32_t elapsed()
{
    uint32_t now = getdatetime();
    return now >= StartTime ? now - StartTime : 0;
}

uint32_t retries()
{
    uint32_t r = emdp->settings.ZRetries;
    return r ? r : 10;
}

void sendhex(uint8_t type, uint32_t pos)
{
    uint8_t h[4];
    stohdr(h, pos);
    SendHexHeader(type, h);
}

void SendZAttn()
{
    for (size_t i = 0; i < AttnLen; i++) {
        uint8_t c = attn[i];
        if (c == 0xDD) {
            if (emdp && emdp->transport.sendbreak)
                emdp->transport.sendbreak(); // the connection's own Break
        } else if (c == 0xDE) {
            uint32_t until = tickcount() + 60;
            while (tickcount() < until)
                xferwait(until - tickcount());
        } else {
            SerialSend(&c, 1);
        }
    }
}

// Waits up to `ticks` for a byte without taking it: true when one is there.
bool peekbyte(uint8_t* c, uint32_t ticks)
{
    uint32_t start = tickcount();
    while (xferavail() == 0) {
        uint32_t spent = tickcount() - start;
        if (spent >= ticks)
            return false;
        xferwait(ticks - spent);
    }
    *c = *emdp->transferbuffer.read;
    return true;
}

// Answers the sender's ZFIN and takes its "OO".  A sender that is gone (its
// terminal may have dropped the "OO") is not sent more: what the host says
// next stays for the screen.
void AckOverAndOut()
{
    uint32_t ticks = emdp->settings.ZTimeout;
    for (int i = 0; i < 3; i++) {
        sendhex(ZFIN, 0);
        uint8_t c = 0;
        bool got = false;
        // The line end of the sender's ZFIN (or an XON) may still come first.
        while ((got = peekbyte(&c, ticks)) && ((c & 0x7F) == '\r' || (c & 0x7F) == '\n' || (c & 0x7F) == 0x11))
            RBZM(&c, 1);
        ztrace("Over c='%c' err=%i", c, got ? 0 : 1);
        if (!got)
            continue;
        if (c == 'O') {
            RBZM(&c, 1);
            got = peekbyte(&c, ticks);
            if (got && c == 'O')
                RBZM(&c, 1);
            ztrace("Out c='%c' err=%i", c, got ? 0 : 1);
        }
        return;
    }
}

// The sender went quiet and the host's prompt came back: its program ended
// or was stopped, and whatever this side sent now would be typed into the
// shell.  The prompt goes back to the screen.
bool senderleft(const std::string& what)
{
    std::string text;
    if (!xferpromptback(&text))
        return false;
    xfernote("The sender stopped and the host's prompt came back" + what);
    xferunread(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ztrace("Prompt back");
    return true;
}

// The receive length this side offers in ZRINIT (at most 0xFFFF).
uint32_t offeredlength()
{
    SessionRecord* s = emdp;
    uint32_t n = s->settings.ZBufferSize;
    if (n == 0 && s->kind == kConnSsh && s->settings.sshcompression && s->transferbuffer.size > 1024)
        n = s->transferbuffer.size - 1024;
    return n > 0xFFFF ? 0xFFFF : n;
}

bool escapesall()
{
    return emdp->settings.ZEscapeCtl || !Serial8Bits();
}

// Waits for the sender's next file: 0 with a ZFILE (BlockSize non-zero) or
// at the session's end (BlockSize 0), 1 when the sender never answered.
int32_t TryZReceive()
{
    uint32_t attempts = 0;
    for (;;) {
        if (attempts >= retries()) {
            BlockSize = 0;
            return kXferNoAnswer;
        }
        xferquietlimit((retries() - attempts) * emdp->settings.ZTimeout);
        uint8_t h[4] = {0, 0, 0, 0};
        if (TryZhdrType == ZRINIT) {
            uint32_t len = offeredlength();
            h[ZP0] = uint8_t(len);
            h[ZP1] = uint8_t(len >> 8);
            h[ZF0] = uint8_t(CANFDX | CANOVIO | (escapesall() ? ESCCTL : 0));
        }
        SendHexHeader(TryZhdrType, h);
        if (TryZhdrType == ZSKIP)
            TryZhdrType = ZRINIT;
        for (;;) {
            uint8_t type = 0;
            int32_t r = GetHeader(&type, rxhdr);
            attempts++;
            Update(r ? "hdr-ERROR" : zframename(type).c_str(), int32_t(attempts));
            if (r == kZTimeout && senderleft("")) {
                BlockSize = 0;
                return kXferPeerGone;
            }
            if (r)
                break;
            if (type == ZSINIT) {
                Zctlesc = 0;
                size_t n = 0;
                uint8_t end = 0;
                int32_t d = ReceiveData(attn, 32, &n, &end);
                if (d == 0 && end == ZCRCW) {
                    AttnLen = n;
                    sendhex(ZACK, 1);
                    Update("ZSINIT ok", 0);
                } else {
                    AttnLen = 0;
                    sendhex(ZNAK, 0);
                    Update("ZSINIT error", 0);
                }
                continue;
            }
            if (type == ZFILE) {
                std::memcpy(fileflags, rxhdr, 4);
                TryZhdrType = ZRINIT;
                size_t n = 0;
                uint8_t end = 0;
                int32_t d = ReceiveData(rxdata.get(), 4096, &n, &end);
                if (d == 0 && end == ZCRCW) {
                    BlockSize = uint16_t(n ? n : 1);
                    rxdata[n] = 0;
                    return 0;
                }
                sendhex(ZNAK, 0);
                Update("ZFILE error", 0);
                continue;
            }
            if (type == ZFIN) {
                Update("ZFIN", 0);
                AckOverAndOut();
                BlockSize = 0;
                return 0;
            }
            if (type == ZCOMPL) {
                Update("ZCOMPL", 0);
                continue;
            }
            if (type == ZFREECNT) {
                sendhex(ZACK, free_sp(emdp->settings.downvref));
                Update("ZFREECNT", 0);
                continue;
            }
            break;
        }
    }
}

bool endswith(const std::string& s, const char* suffix)
{
    size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// A name that reaches out of the folder it is given: absolute, or with a ".." step.
bool leavesfolder(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return true;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string step = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (step == "..")
            return true;
        if (slash == std::string::npos)
            return false;
        start = slash + 1;
    }
}

// A name for the person to read: control bytes shown as '?', at most 60 bytes.
std::string shownname(const std::string& name)
{
    std::string out;
    for (char c : name.substr(0, 60))
        out += (uint8_t(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

// Why the last offered file could not be written, for the alert once the
// sender has been stopped.
std::string unwritable;
constexpr int32_t kUnwritable = -1;

// Decides what to do with the offered file: 0 receive (its file open),
// kUnwritable when it cannot be written (the transfer stops), else skip.
int32_t ProcedeHeader(const ZFileInfo& info, std::string* leafout)
{
    std::string leaf = xfersafeleaf(reinterpret_cast<const uint8_t*>(info.name.data()), info.name.size());
    if (leaf.empty() || leavesfolder(info.name)) {
        std::string text = "The offered file \"" + shownname(info.name) +
            "\" was refused: its name is not a file name of the download folder";
        prerr25(text.c_str());
        xfernote(text);
        ztrace("Refused name");
        return 101;
    }
    *leafout = leaf;
    if (xfile.dirfd < 0)
        xfile.dirfd = xferopendownloads();
    uint64_t length = 0;
    int64_t mtime = 0;
    bool exists = xferexisting(leaf, &length, &mtime);
    uint8_t conv = fileflags[ZF0], manage = fileflags[ZF1];
    XferOpenMode mode = kXferReplace;
    zmappend = 0;
    // Resuming is for crash recovery of a binary download only.
    uint64_t partial = 0;
    if (conv == ZCRESUM && xferexisting("." + leaf.substr(0, 249) + ".part", &partial, nullptr) && partial >= 128)
        mode = kXferResume;
    if (!exists && (manage & ZMSKNOLOC))
        return 100;
    bool offeredtime = info.hastime && info.modtime != 0;
    switch (manage & 0x1F) {
    case ZMAPND:
        if (exists) {
            mode = kXferAppend;
            zmappend = 1;
        }
        break;
    case ZMNEW:
        if (exists && offeredtime && mtime >= int64_t(info.modtime))
            return 100;
        break;
    case ZMPROT:
        if (exists)
            return 100;
        break;
    case ZMNEWL:
        if (exists && offeredtime && mtime >= int64_t(info.modtime))
            return 100;
        if (exists && info.haslength && length >= info.length)
            return 100;
        break;
    default:
        break;
    }
    if (int err = xferopen(leaf, mode)) {
        std::string text = "The received file \"" + xferdownloadfolder() + "/" + leaf +
            "\" cannot be written: " + std::strerror(err);
        prerr25(text.c_str());
        ztrace("%s", text.c_str());
        unwritable = text;
        xfernote(text);
        return kUnwritable;
    }
    return 0;
}

// The first 128 bytes of a resumed partial file, for the MacBinary test.
void examineresumed()
{
    uint8_t head[128];
    MBVers = 0;
    int fd = openat(xfile.dirfd, xfile.partial.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (pread(fd, head, 128, 0) == 128) {
            uint32_t d = 0, r = 0;
            std::string name;
            int16_t v = xferbincheck(head, &d, &r, &name);
            MBVers = v > 0 ? v : 0;
            if (v > 0)
                FileLength = 128 + (d + 127) / 128 * 128 + (r + 127) / 128 * 128;
        }
        ::close(fd);
    }
}

// Files received whole, waiting for the file-type map, their dates and
// decoding.  That runs once the sender is done: decoding a large file, or
// asking the person whether to open one, would outlast its timeout.
struct Received {
    std::string leaf;
    uint32_t modtime;
    uint8_t purebinary, binhex;
    int16_t macbinary;
};
std::vector<Received> receivedfiles;

void finishfile(const std::string& leaf, uint32_t modtime)
{
    receivedfiles.push_back({leaf, modtime, PureBinary, isBinHex, MBVers});
}

// Those go by the folder's Mac names; a name that has none (too long, or not
// Mac Roman) keeps what the receive gave it: its data, name and time.
void finishreceived()
{
    std::vector<Received> files;
    files.swap(receivedfiles);
    for (const Received& r : files) {
        uint8_t name[64];
        posixnametomac(r.leaf, name);
        if (macnametoposix(name) != r.leaf)
            continue;
        CleanupFile(name, mactimefromunix(r.modtime ? int64_t(r.modtime) : int64_t(time(nullptr))), r.purebinary,
                    r.binhex, r.macbinary);
    }
}

void removepartial()
{
    xferabandon();
    if (xfile.dirfd >= 0 && !xfile.partial.empty())
        unlinkat(xfile.dirfd, xfile.partial.c_str(), 0);
}

// Where a file that did not arrive whole stopped, and where what came is kept.
std::string stoppedat(const std::string& leaf)
{
    return ": \"" + shownname(leaf) + "\" stopped at " + std::to_string(fMark) + " bytes, kept as \"" +
        shownname(xfile.partial) + "\"";
}

// One file's receive, from its ZFILE to its ZEOF, its state in one record.
struct ZmReceive {
    ZFileInfo info;
    std::string leaf;
    uint32_t errors = 0;
    uint32_t limit = 0;
    bool sendpos = true;   // ask for the data from fMark before the next header
    bool timedout = false; // the last error was a wait that ran out
    int32_t rc = 0;        // the result, once a step ends the file
};

// What a step of the receive leaves to do.
enum class ZmStep { again, goon, end, fail };

ZmStep endwith(ZmReceive* rx, int32_t rc)
{
    rx->rc = rc;
    return ZmStep::end;
}

// The offered file: taken, skipped, or refused when it cannot be written or has no room.
ZmStep zmopenfile(ZmReceive* rx)
{
    SessionRecord* s = emdp;
    MBVers = -1;
    FileLength = ackMark = StartPos = fMark = 0;
    rx->info = zparsefileinfo(rxdata.get(), BlockSize);
    if (int32_t r = ProcedeHeader(rx->info, &rx->leaf); r != 0) {
        // A file that cannot be written there stops the sender: skipping it
        // would let the host report a transfer that left nothing behind.
        if (r == kUnwritable)
            return endwith(rx, kXferProtocol);
        if (xfile.fd >= 0)
            removepartial();
        TryZhdrType = ZSKIP;
        return endwith(rx, 0);
    }
    uint64_t freebytes = 0;
    if (rx->info.haslength && volumefreebytes(s->settings.downvref, s->settings.downdirid, &freebytes) == noErr &&
        freebytes < rx->info.length) {
        removepartial();
        prerr25("The download folder has no room for the offered file");
        TryZhdrType = ZFERR;
        return endwith(rx, 0);
    }
    return ZmStep::goon;
}

// Where the data starts (a resumed file goes on from its end) and how it is written.
void zmstartfile(ZmReceive* rx)
{
    SessionRecord* s = emdp;
    FileLength = rx->info.length;
    StartPos = fMark = ackMark = uint32_t(xfile.append ? 0 : xfile.length);
    if (s->settings.autodecode && endswith(rx->leaf, ".hqx")) {
        MBVers = 0;
        isBinHex = 1;
        DownWrap = 0;
        zmappend = 0;
    }
    if (zmappend || xfile.append) {
        StartPos = fMark = ackMark = 0;
        MBVers = 0;
        if (!PureBinary) {
            zmTranslate = uint8_t(s->settings.zmtranslate != 0);
            DownWrap = uint8_t(s->settings.autodownwrap != 0);
            if (s->settings.convertnl)
                ConvertNL = 1;
        }
    } else if (fMark != 0) {
        examineresumed();
    }
    NameProgress(rx->leaf.c_str());
    Rxbuflen = s->settings.ZBufferSize;
    MakeInfoPD(1);
    UpdateProgress(fMark, FileLength, 0, 0, 0, nullptr);
    rx->limit = retries();
}

// Waits for the sender's next header; too many errors in a row give up.
ZmStep zmreadheader(ZmReceive* rx, uint8_t* type, uint8_t* h)
{
    if (rx->errors > rx->limit) {
        uint32_t seconds = (emdp->settings.ZTimeout + 59) / 60;
        std::string why = rx->timedout
            ? "The sender sent nothing for " + std::to_string(seconds) + " s, " + std::to_string(rx->errors) + " times"
            : "The sender's frames were damaged " + std::to_string(rx->errors) + " times";
        xfernote(why + stoppedat(rx->leaf));
        return ZmStep::fail;
    }
    xferquietlimit((rx->limit + 1 - rx->errors) * emdp->settings.ZTimeout);
    if (rx->sendpos)
        sendhex(ZRPOS, fMark);
    rx->sendpos = true;
    int32_t r = GetHeader(type, h);
    rx->timedout = r == kZTimeout;
    if (r == kZTimeout) {
        rx->errors++;
        Update("hdr-TIMEOUT", int32_t(rx->errors));
        if (senderleft(stoppedat(rx->leaf)))
            return endwith(rx, kXferPeerGone);
        return ZmStep::again;
    }
    if (r == kZError) {
        rx->errors++;
        SendZAttn();
        Update("hdr-ERROR", int32_t(rx->errors));
        return ZmStep::again;
    }
    return r ? ZmStep::again : ZmStep::goon;
}

// The sender's ZEOF at the end of the data: the file is written out and put in place.
ZmStep zmendoffile(ZmReceive* rx, const uint8_t* h)
{
    if (rclhdr(h) != fMark) {
        Update("hdr-ZEOF", int32_t(rx->errors));
        rx->sendpos = false;
        return ZmStep::again;
    }
    if (MBVers == -1)
        WriteFile(0, 0, nullptr);
    uint32_t modtime = rx->info.hastime ? rx->info.modtime : 0;
    if (int werr = xferflush()) {
        std::string text = "Writing the received file \"" + rx->leaf + "\" failed: " + std::strerror(werr);
        prerr25(text.c_str());
        xferabandon();
        return endwith(rx, kXferProtocol);
    }
    int err = xfercommit(modtime);
    Update("hdr-ZEOF", 0);
    UpdateProgress(fMark, fMark > FileLength ? fMark : FileLength, 0, BlockSize, 0, nullptr);
    if (err) {
        std::string text = "The received file \"" + rx->leaf + "\" could not be put in place: " + std::strerror(err);
        prerr25(text.c_str());
        return endwith(rx, kXferProtocol);
    }
    finishfile(rx->leaf, modtime);
    Statistics(fMark - StartPos, elapsed(), 0);
    return endwith(rx, 0);
}

// The subpackets of one ZDATA, written as they come, until one asks for a header.
ZmStep zmsubpackets(ZmReceive* rx)
{
    for (;;) {
        size_t n = 0;
        uint8_t end = 0;
        int32_t d = ReceiveData(rxdata.get(), kZDataMax, &n, &end);
        rx->timedout = d == kZTimeout;
        if (d == kZTimeout) {
            rx->errors++;
            Update("data-TIMEOUT", int32_t(rx->errors));
            if (senderleft(stoppedat(rx->leaf))) {
                xferabandon();
                return endwith(rx, kXferPeerGone);
            }
            return ZmStep::again;
        }
        if (d == kZError) {
            rx->errors++;
            SendZAttn();
            Update("data-ERROR", int32_t(rx->errors));
            return ZmStep::again;
        }
        if (d)
            return ZmStep::again;
        if (int32_t werr = WriteFile(0, int32_t(n), rxdata.get())) {
            std::string text = "Writing the received file \"" + rx->leaf + "\" failed (error " + std::to_string(werr) +
                ")";
            prerr25(text.c_str());
            xferabandon();
            return endwith(rx, kXferProtocol);
        }
        fMark += uint32_t(n);
        ackMark = fMark;
        rx->errors = 0;
        BlockSize = uint16_t(n);
        UpdateProgress(fMark, FileLength, 0, BlockSize, 0, nullptr);
        if (end == ZCRCG)
            continue;
        if (end == ZCRCQ) {
            sendhex(ZACK, fMark);
            continue;
        }
        if (end == ZCRCW)
            sendhex(ZACK, fMark);
        if (end == ZCRCW || end == ZCRCE)
            rx->sendpos = false; // the sender goes on with a header of its own
        return ZmStep::again;
    }
}

// Acts on one header of the sender's.
ZmStep zmheader(ZmReceive* rx, uint8_t type, const uint8_t* h)
{
    if (type == ZFILE) {
        size_t n;
        uint8_t end;
        ReceiveData(rxdata.get(), kZDataMax, &n, &end);
        Update("hdr-ZFILE", int32_t(rx->errors));
        return ZmStep::again;
    }
    if (type == ZSKIP) {
        removepartial();
        return endwith(rx, 0);
    }
    if (type == ZNAK) {
        rx->errors++;
        UpdateProgress(fMark, FileLength, 0, BlockSize, int32_t(rx->errors), "hdr-ZNAK");
        return ZmStep::again;
    }
    if (type == ZEOF)
        return zmendoffile(rx, h);
    if (type != ZDATA)
        return ZmStep::fail; // ZABORT, ZFIN, ZRPOS and the types outside ZFILE..ZEOF
    if (rclhdr(h) != fMark) {
        rx->errors++;
        SendZAttn();
        Update("hdr-ZDATA", int32_t(rx->errors));
        return ZmStep::again;
    }
    Update("hdr-ZDATA", int32_t(rx->errors));
    return zmsubpackets(rx);
}

int32_t ReceiveFileZM()
{
    ZmReceive rx;
    if (zmopenfile(&rx) == ZmStep::end)
        return rx.rc;
    zmstartfile(&rx);
    for (;;) {
        uint8_t type = 0, h[4];
        ZmStep st = zmreadheader(&rx, &type, h);
        if (st == ZmStep::goon)
            st = zmheader(&rx, type, h);
        if (st == ZmStep::end)
            return rx.rc;
        if (st == ZmStep::fail)
            break;
    }
    Update("", int32_t(rx.errors));
    UpdateProgress(fMark, FileLength, 0, BlockSize, int32_t(rx.errors), nullptr);
    xferabandon();
    return kXferProtocol;
}

int32_t ReceiveFiles()
{
    SessionRecord* s = emdp;
    StartPos = fMark = ackMark = 0;
    StartTime = getdatetime();
    Zctlesc = uint8_t(escapesall());
    TryZhdrType = ZRINIT;
    AttnLen = 0;
    for (;;) {
        NameProgress("");
        InfoProgress("");
        UpdateProgress(0, 0, 0, 0, 0, nullptr);
        StartTime = getdatetime();
        writerreset();
        ConvertNL = 0;
        PureBinary = 1;
        int32_t r = TryZReceive();
        if (BlockSize == 0) {
            if (r == 0)
                return 0;
            if (r != kXferPeerGone)
                xfernote("The ZMODEM sender did not answer");
            Statistics(0, elapsed(), r);
            return r;
        }
        // Only a text offer is converted; "no preference" is taken as binary, as data should be.
        PureBinary = fileflags[ZF0] != ZCNL;
        ConvertNL = fileflags[ZF0] == ZCNL;
        isBinHex = 0;
        binhexindex = 0;
        r = ReceiveFileZM();
        if (invalidconn(s))
            return kXferCancelled;
        if (r) {
            Statistics(fMark - StartPos, elapsed(), r);
            return r;
        }
    }
}

} // namespace

int32_t ZReceive()
{
    SessionRecord* s = emdp;
    if (Transfer)
        return kXferBusy;
    StartTime = getdatetime();
    StartPos = FileLength = fMark = ackMark = 0;
    rxdata.reset(new (std::nothrow) uint8_t[kZDataMax + 1]);
    if (!rxdata)
        return kXferNoMemory;
    unwritable.clear();
    xferbegin(1);
    DrawProgressDialog(15, "");
    UpdateProgress(0, 0, 0, 0, 0, nullptr);
    ztrace("Start of Z-Modem receive");
    int32_t result = 0;
    {
        CancelPoint point;
        try {
            result = ReceiveFiles();
            if (result != 0 && result != kXferPeerGone)
                xfercancel(kXferCancelled);
        } catch (const TransferCancel& c) {
            result = c.code;
            if (!invalidconn(s)) {
                Statistics(fMark - StartPos, elapsed(), c.code);
                if (c.code == kXferCancelled)
                    SendCancel();
            }
        }
    }
    if (!invalidconn(s))
        ztrace("End of Z-Modem receive");
    xferend();
    if (!invalidconn(s)) {
        if (!xfershownote())
            set25(3);
    }
    xferabandon();
    if (xfile.dirfd >= 0)
        ::close(xfile.dirfd);
    xfile = XferFile{};
    rxdata.reset();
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
    return result;
}
