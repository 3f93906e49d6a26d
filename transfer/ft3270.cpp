// The FT3270 transfer: the host partner starts it inside the terminal data,
// this side answers, agrees the file and then sends or receives it, one
// reply packet for every packet of the host.  Nothing is read or written
// that the person has not agreed to: a host may start only where the
// session allows it, every file it asks for is confirmed, and a received
// file replaces an existing one only after asking.
#include "transfer/ft3270.h"

#include "config/globalconfig.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "telnet/telnet.h"
#include "terminal/line25.h"
#include "terminal/vt.h"
#include "transfer/filemap.h"
#include "transfer/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

namespace {

// Carries out a file transfer in each session at the host's pace. A start comes through cft in a
// character stream or through ft_check in a TN3270 record, and both prepare a fresh state with
// resetstate. Decoded packets then reach ft3270, which has ftnego settle the file first and hands
// later packets to receivedata or senddata. Refusals, errors and the cancel key set flags that
// ft3270 acts on at a following packet, and ft3270done closes the files and puts the interpreter
// back to its ground state. The packet functions find their state through `emdp`, which must name
// the session concerned.
constexpr uint8_t kAccept = '}';
constexpr uint8_t kUserCancel = 'l';
constexpr uint8_t kEndOfFile = 'n';
constexpr uint8_t kFinished = 'z';
// As a reply it leaves the transfer running; as the second byte of a host's packet it asks for the
// last answer again.
constexpr uint8_t kNoFinish = 11;
constexpr uint8_t kExists = 0xF1;
constexpr uint8_t kNoFreeSpace = 0xF2;
constexpr uint8_t kTooBig = 0xF3;
constexpr uint8_t kCannotCreate = 0xF4;
constexpr uint8_t kCannotOpen = 0xF5;
constexpr uint8_t kWriteError = 0xF6;
constexpr uint8_t kNoEnd = 0xF7;
constexpr uint8_t kUnknownPacket = 0xF9;
constexpr uint8_t kNoMemory = 126;
constexpr size_t kFileBuffer = 1024;
constexpr uint16_t kSwallowed = 70;

int32_t askperson(const char* question)
{
    return queryok(question, nullptr);
}

Ft3270State& ftstate()
{
    return ft3270of(emdp);
}

// Each session's transfer, by record; a record reused for a new session starts afresh.
struct Transfer3270 {
    uint32_t serial = 0;
    Ft3270State state;
};
// References into the map outlast a rehash, so a state held by a caller stays valid until its own
// entry is erased.
std::unordered_map<const SessionRecord*, Transfer3270> transfers;

// A second call does nothing, since both descriptors are -1 and `temp` is empty by then. `keep`
// spares only the temporary file, which a send does not have.
void closefiles(Ft3270State& st, bool keep)
{
    if (st.fd >= 0)
        close(st.fd);
    st.fd = -1;
    // Needs the folder's descriptor, so it comes before that is closed.
    if (!keep && !st.temp.empty() && st.dirfd >= 0)
        unlinkat(st.dirfd, st.temp.c_str(), 0);
    st.temp.clear();
    if (st.dirfd >= 0)
        close(st.dirfd);
    st.dirfd = -1;
}

// Clears the state for a new start; false when the work areas cannot be had.
bool resetstate(uint8_t modechar, bool stream)
{
    Ft3270State& st = ftstate();
    // Must precede the assignment, which would lose the open descriptors and the name of the
    // partial file.
    closefiles(st, false);
    st = Ft3270State{};
    st.modechar = modechar;
    st.packetsize = stream ? kFtStreamPacket : kFtRecordPacket;
    st.flags = stream ? kFtCharStream : 0;
    // Reserving now lets a shortage be refused at the start instead of striking in the middle of a
    // packet.
    try {
        st.raw.reserve(kFtRawArea);
        st.data.reserve(kFtDataArea);
        st.filebuf.reserve(kFileBuffer);
    } catch (const std::bad_alloc&) {
        return false;
    }
    TransferBuffer& b = emdp->transferbuffer;
    b.read = b.end = b.start;
    return true;
}

void sendreply(const uint8_t* r, uint8_t n)
{
    Ft3270State& st = ftstate();
    std::memcpy(st.reply, r, n);
    st.replylen = n;
    ft_upload(r, n);
}

// A one-byte reply; any but the two that go on ends the transfer at the next packet.
void replyone(uint8_t r)
{
    sendreply(&r, 1);
    if (r != kNoFinish && r != kAccept)
        ftstate().flags |= kFtFinishing;
}

bool writefd(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure too, or the loop could go on for ever.
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool flushfile(Ft3270State& st)
{
    const bool ok = writefd(st.fd, st.filebuf.data(), st.filebuf.size());
    st.filebuf.clear();
    return ok;
}

// The received file takes its name: a file that appeared meanwhile is
// replaced only when the person agreed.
bool finishfile(Ft3270State& st)
{
    bool ok = flushfile(st) && fsync(st.fd) == 0;
    // close stands first in the expression so that it runs even when the flush or fsync failed.
    ok = close(st.fd) == 0 && ok;
    st.fd = -1;
    if (ok) {
        // renameat takes the place of an existing file, while linkat fails on one. Without
        // consent, a file that appeared during the transfer therefore stays and this receive
        // fails.
        if (st.replace)
            ok = renameat(st.dirfd, st.temp.c_str(), st.dirfd, st.name.c_str()) == 0;
        else
            ok = linkat(st.dirfd, st.temp.c_str(), st.dirfd, st.name.c_str(), 0) == 0;
    }
    if (ok && !st.replace)
        unlinkat(st.dirfd, st.temp.c_str(), 0);
    // Left set after a failure, so that closefiles removes the partial file.
    if (ok)
        st.temp.clear();
    closefiles(st, false);
    return ok;
}

int opendownloadfolder()
{
    const SessionRecord* s = emdp;
    const std::string dir = pathforfolderid(s->settings.downvref, s->settings.downdirid);
    if (dir.empty())
        return -1;
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Returns 0 after sending the accepting reply itself, or a refusal code that is still to be sent.
uint8_t negotiatedownload(Ft3270State& st, uint32_t size, uint8_t options)
{
    st.flags |= kFtReceiving;
    st.total = size;
    struct stat there;
    if (fstatat(st.dirfd, st.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        // The host's option bit 0x01 must allow replacing before the person is asked; a folder of
        // that name is refused in any case.
        if (!(options & 0x01) || S_ISDIR(there.st_mode))
            return kExists;
        char question[400];
        std::snprintf(question, sizeof question,
                      "The host is sending \"%s\", which is already in the download folder. Replace it?",
                      st.name.c_str());
        if (ft3270ask(question) != 1)
            return kExists;
        st.replace = 1;
    }
    struct statvfs vol;
    if (fstatvfs(st.dirfd, &vol) != 0)
        return kNoFreeSpace;
    // Multiplied in 64 bits, as blocks times block size can exceed 32. A file exactly as large as
    // the free space passes.
    if (uint64_t(vol.f_bavail) * vol.f_frsize < size)
        return kTooBig;
    // Tries ".NAME.part", then ".NAME.part1" to ".NAME.part99". Only a name already taken leads to
    // the next; any other error ends the search.
    for (int n = 0; n < 100 && st.fd < 0; n++) {
        st.temp = "." + st.name + ".part" + (n ? std::to_string(n) : std::string());
        st.fd = openat(st.dirfd, st.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (st.fd < 0 && errno != EEXIST)
            break;
    }
    if (st.fd < 0) {
        st.temp.clear();
        return kCannotCreate;
    }
    sendreply(st.reply, 2);
    return 0;
}

uint8_t negotiateupload(Ft3270State& st)
{
    char question[400];
    std::snprintf(question, sizeof question, "The host asks for the file \"%s\" of the download folder. Send it?",
                  st.name.c_str());
    if (ft3270ask(question) != 1)
        return kCannotOpen;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, since the file type is
    // tested only afterwards.
    st.fd = openat(st.dirfd, st.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat f;
    if (st.fd < 0 || fstat(st.fd, &f) != 0 || !S_ISREG(f.st_mode))
        return kCannotOpen;
    if (uint64_t(f.st_size) > 0xFFFFFFFFu)
        return kNoEnd;
    st.total = uint32_t(f.st_size);
    // High byte first: 70000 is 0x00011170 and goes out as 00 01 11 70.
    for (int i = 0; i < 4; i++)
        st.reply[2 + i] = uint8_t(st.total >> (24 - 8 * i));
    sendreply(st.reply, 6);
    return 0;
}

// The negotiation packet after its type: direction, size, options, name.
uint8_t ftnego(const uint8_t* q, size_t n)
{
    Ft3270State& st = ftstate();
    // Six fixed bytes come before the name: one of direction, four of size, one of options.
    if (n < 6)
        return kUnknownPacket;
    const uint8_t direction = q[0];
    const uint32_t size = uint32_t(q[1]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 8 | q[4];
    const uint8_t options = q[5];
    if (direction != 8 && direction != 10)
        return kUnknownPacket;
    const uint8_t refused = direction == 8 ? kCannotCreate : kCannotOpen;
    if (!ftlocalname(q + 6, n - 6, translateoutput, st.name))
        return refused;
    st.dirfd = opendownloadfolder();
    if (st.dirfd < 0)
        return refused;
    const uint8_t text = (options & 0x06) ? 1 : 0;
    if (text)
        st.flags |= kFtText;
    // Filled before the branch because either negotiation sends its reply from here.
    st.reply[0] = kAccept;
    st.reply[1] = text;
    // No data of the session is read while the person is asked.
    emdp->outputhold++;
    const uint8_t r = direction == 8 ? negotiatedownload(st, size, options) : negotiateupload(st);
    emdp->outputhold--;
    if (r)
        closefiles(st, false);
    return r;
}

void senddata(Ft3270State& st)
{
    // Set along with the last data, so the request after it is answered with kEndOfFile.
    if (st.flags & kFtEndOfFile) {
        replyone(kEndOfFile);
        closefiles(st, true);
        return;
    }
    std::vector<uint8_t> packet(1, kAccept);
    uint8_t piece[kFileBuffer];
    bool failed = false;
    // The leading kAccept is not file data, so the counts leave it out. A read may return less
    // than asked and is repeated until the packet is full or the file ends.
    while (packet.size() - 1 < st.packetsize) {
        const size_t want = std::min<size_t>(sizeof piece, st.packetsize - (packet.size() - 1));
        const ssize_t k = read(st.fd, piece, want);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0) {
            failed = k < 0;
            st.flags |= kFtEndOfFile;
            break;
        }
        // Text goes as it is: the host's line end, LF, is this system's too.
        packet.insert(packet.end(), piece, piece + k);
    }
    if (failed) {
        replyone(kNoEnd);
        closefiles(st, true);
        return;
    }
    st.sofar += uint32_t(packet.size() - 1);
    // With 2000 bytes a packet, a file of exactly 2000 fills the first one without a read
    // returning 0. This test marks the end; otherwise a packet without data would follow.
    if (st.sofar >= st.total)
        st.flags |= kFtEndOfFile;
    // Kept because the file position has moved on and a repeat could not be read again from here.
    st.lastsent = packet;
    ft_upload(packet.data(), packet.size());
    byte_out(st.sofar);
}

// The whole file becomes a proper one: decoded, typed, dated, reloaded into
// the window that edits it, offered to be opened.  That waits until the
// transfer is over: a question asked between two packets would hold the host.
void cleanupreceived(const std::string& leaf, uint8_t binary)
{
    uint8_t name[256];
    name[0] = uint8_t(std::min<size_t>(leaf.size(), 63));
    std::memcpy(name + 1, leaf.data(), name[0]);
    if (leaf.find(".hqx") != std::string::npos)
        CleanupFile(name, getdatetime(), binary, 1, 0);
    else
        CleanupFile(name, getdatetime(), binary, 0, binary);
}

void receivedata(Ft3270State& st, const uint8_t* p, size_t n)
{
    // Byte 0 is the type, a 9 in byte 1 marks the last packet, and the data begins at byte 2.
    if (p[1] == 9)
        st.flags |= kFtEndOfFile;
    uint8_t r = kAccept;
    st.sofar += uint32_t(n - 2);
    for (size_t i = 2; i < n && r == kAccept && st.fd >= 0; i++) {
        st.filebuf.push_back(p[i]);
        if (st.filebuf.size() == kFileBuffer && !flushfile(st))
            r = kWriteError;
    }
    if (st.fd < 0)
        r = kWriteError;
    if (r == kAccept && (st.flags & kFtEndOfFile)) {
        // The file takes its name before the reply goes out, so kAccept for the last packet means
        // that it is in place.
        if (!finishfile(st))
            r = kWriteError;
        else
            st.received = 1;
        // The host's next packet then leads to ft3270done, where the received file is cleaned up.
        st.flags |= kFtFinishing;
    }
    replyone(r);
    byte_out(st.sofar);
}

} // namespace

int32_t (*ft3270ask)(const char* question) = askperson;
bool ft3270allowed(const SessionRecord* s)
{
    return s && globalsettings.ft3270hoststart != 0;
}

Ft3270State& ft3270of(SessionRecord* s)
{
    // The entry is made on first use. A different serial number means the record now serves
    // another session, so the earlier one's files are closed and its partial file removed first.
    Transfer3270& t = transfers[s];
    if (t.serial != s->serialnumber) {
        closefiles(t.state, false);
        t = Transfer3270{s->serialnumber, Ft3270State{}};
    }
    return t.state;
}

uint16_t ft3270running(SessionRecord* s)
{
    return s && (s->term.statusflags & kFt3270Running) ? 1 : 0;
}

void cft(uint8_t c)
{
    SessionRecord* s = emdp;
    if (!ft3270allowed(s)) {
        ft3270done();
        return;
    }
    // Set before the outcome is known; on a refusal ft3270done sees a running transfer and clears
    // the flag again.
    s->term.statusflags |= kFt3270Running | kFt3270Edge;
    // A shortage that the memory test finds it tells itself (with an alert
    // where the status line is not shown); the refusal is said in any case.
    const bool memory = makeftmem() == 0;
    const bool ok = memory && resetstate(c, !s->ibm3270mode);
    const uint8_t reply = !ok ? kNoMemory : c == 20 ? 20 : 21;
    for (uint8_t b : {uint8_t(0xFD), reply, uint8_t('\r')})
        if (s->transport.putbyte)
            s->transport.putbyte(b);
    if (s->transport.flush)
        s->transport.flush();
    if (!ok) {
        ft3270done();
        if (memory)
            prerr25(kFt3270NoMemoryText);
        else
            pr25(0, kFt3270NoMemoryText);
        return;
    }
    reset25(reinterpret_cast<intptr_t>(s));
    // From here on ft3270byte passes the bytes to cft2.
    if (vtmode == kVtFt3270a)
        vtmode = kVtFt3270b;
    if (mode == kVtFt3270a)
        mode = kVtFt3270b;
}

void cft2()
{
    Ft3270State& st = ftstate();
    // Swallows 70 characters, the 70th included; the one after it is the first for c19ft.
    if (++st.rindex < kSwallowed)
        return;
    st.rindex = 0;
    if (vtmode == kVtFt3270b)
        vtmode = kVtFt3270c;
    if (mode == kVtFt3270b)
        mode = kVtFt3270c;
}

void ft3270byte(uint16_t state, uint8_t c)
{
    switch (state) {
    case kVtFt3270a:
        cft(c);
        break;
    case kVtFt3270b:
        cft2();
        break;
    default:
        c19ft(c);
        break;
    }
}

// Sends nothing and does not mark the session as running; ft_check does both from the value
// returned.
uint8_t ftinit(uint8_t modechar, bool charstream)
{
    // Packets in TN3270 records gather in the session's TransferBuffer.
    if (!ft3270allowed(emdp) || (!charstream && makeftmem() != 0) || !resetstate(modechar, charstream))
        return kNoMemory;
    return modechar == 20 ? 20 : 21;
}

const char kFt3270NoMemoryText[] = "The host's FT3270 transfer was refused: there is no memory for it";

const char kFt3270OffText[] = "FT3270 is off in Global settings: \"Hosts may start FT3270 transfers\"";

const char* ft_check(SessionRecord* s, uint8_t modechar)
{
    if (!s || !ft3270allowed(s))
        return kFt3270OffText;
    SessionRecord* was = emdp;
    // ftinit works on `emdp`, so the session is switched for the start and put back before
    // returning.
    emdp = s;
    const uint8_t reply = ftinit(modechar, false);
    for (uint8_t b : {uint8_t(0xE8), uint8_t(0), uint8_t(0), uint8_t(0xFD), reply, uint8_t(0), uint8_t('\r'),
                      uint8_t(0xFF), uint8_t(0xEF)})
        if (s->transport.putbyte)
            s->transport.putbyte(b);
    if (s->transport.flush)
        s->transport.flush();
    const bool started = reply != kNoMemory;
    if (started)
        s->term.statusflags |= kFt3270Running | kFt3270Edge;
    emdp = was;
    if (!started)
        return "3270: the host's FT3270 transfer was refused: there is no memory for it";
    // A refusal of an earlier start must not stand over this transfer.
    reset25(reinterpret_cast<intptr_t>(s));
    return nullptr;
}

void ft3270(const uint8_t* p, size_t n)
{
    Ft3270State& st = ftstate();
    if (p[0] == 9) {
        replyone(kAccept);
        ft3270done();
        return;
    }
    // Tested before the cancel flag: the packet after a kUserCancel reply, or after a second press
    // of the cancel key, ends the transfer.
    if (st.flags & kFtFinishing) {
        replyone(kFinished);
        ft3270done();
        return;
    }
    if (st.flags & kFtCancel) {
        replyone(kUserCancel);
        return;
    }
    if (p[0] != 8) {
        replyone(kUnknownPacket);
        return;
    }
    if (!(st.flags & kFtNegotiated)) {
        // On success ftnego has already sent its reply, so only a refusal is answered here.
        const uint8_t r = ftnego(p + 1, n - 1);
        if (r) {
            replyone(r);
            return;
        }
        st.flags |= kFtNegotiated;
        arcinit();
        return;
    }
    // A repeat answers from what was kept, without reading or writing the file, so the position
    // and the byte count stay as they are.
    if (p[1] == kNoFinish) {
        if (!(st.flags & kFtReceiving))
            ft_upload(st.lastsent.data(), st.lastsent.size());
        else if (st.replylen)
            replyone(st.reply[0]);
        return;
    }
    if (st.flags & kFtReceiving)
        receivedata(st, p, n);
    else
        senddata(st);
}

void ft_usr()
{
    if (!emdp || !ft3270running(emdp))
        return;
    Ft3270State& st = ftstate();
    // The first press has the host told at its next packet, the second has that packet answered
    // with kFinished, and the third ends the transfer at once without waiting for the host.
    switch (++st.cancelpresses) {
    case 1:
        st.flags |= kFtCancel;
        break;
    case 2:
        st.flags |= kFtFinishing;
        break;
    default:
        ft3270done();
        break;
    }
}

void ft3270done()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    Ft3270State& st = ft3270of(s);
    // Read before the flags are cleared below, because the pie, the record and the status bits
    // need attention only if a transfer was running.
    const bool wasrunning = ft3270running(s);
    if (wasrunning && (st.flags & kFtNegotiated))
        arcerase();
    // After a complete receive `temp` is empty, so only an unfinished file is removed.
    closefiles(st, false);
    const bool received = st.received;
    const uint8_t binary = (st.flags & kFtText) ? 0 : 1;
    // Cleared so that another call does not clean up the same file twice.
    st.received = 0;
    st.flags = 0;
    st.rstate = st.rindex = 0;
    if (wasrunning) {
        s->term.statusflags = uint16_t((s->term.statusflags | kFt3270Edge) & ~kFt3270Running);
        // The record that announced the transfer ends now: the next one is the screen's.
        if (s->ibm3270mode && s->ibm)
            tn_3270.recordended();
    }
    if (vtmode >= kVtFt3270a && vtmode <= kVtFt3270c)
        vtmode = kVtGround;
    if (mode >= kVtFt3270a && mode <= kVtFt3270c)
        mode = kVtGround;
    // Comes last, when the files are closed and the session has left the transfer states.
    if (received)
        cleanupreceived(st.name, binary);
}

void ft3270forget(SessionRecord* s)
{
    auto it = transfers.find(s);
    if (it == transfers.end())
        return;
    // The entry holds the descriptors, so they are closed before it is erased.
    closefiles(it->second.state, false);
    transfers.erase(it);
}
