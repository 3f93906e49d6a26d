// Received files: the safe name of a peer's offer, the partial file written
// beside the final one and renamed into place when complete, and the
// writer's conversions (MacBinary detection, translation, newline
// conversion, unwrapping, the BinHex banner).
//
// Every name is one component opened relative to the download folder's
// descriptor without following links; an old file of the same name stays
// untouched until the new one is whole.  Files are made 0666 less the umask,
// never executable, and never opened or launched here.
#include "transfer/xfer.h"

#include "config/settingsfile.h"
#include "core/session.h"
#include "platform/files.h"
#include "textwin/textwin.h"
#include "transfer/macbinary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// Turns the runs of bytes of a receive into a file in the download folder. A run enters at
// WriteFile, which holds the first 128 bytes back until it can tell MacBinary from other data,
// then passes everything on, raw or through xferconverttext, to xferwrite. The output side works
// on `xfile`: xferopen starts or resumes the partial file, xfercommit renames it and xferabandon
// leaves it for a resume. The conversions keep their place between runs in the counters below, so
// writerreset has to come before the first run of each file.
XferFile xfile;
// Carried across runs, so that a CR ending one run and the LF opening the next still make one line
// end.
uint8_t zmprevchar = 0;
int32_t zmlinecount = 0;
int32_t binhexindex = 0;

namespace {

// Text files here end their lines with LF.
constexpr uint8_t kLocalLineEnd = '\n';
constexpr char kBanner[] = "(This file must be converted with BinHex 4.0)";
constexpr int32_t kBannerLength = 45;
static_assert(sizeof kBanner - 1 == kBannerLength);

// The session's own test of a received header (refused while it does not decode MacBinary).
int16_t sessionmacbinary(const uint8_t* block, uint32_t* datalen, uint32_t* rsrclen, std::string* name)
{
    uint8_t pname[64];
    int16_t version = BinCheckHeader(block, pname, datalen, rsrclen, nullptr, nullptr);
    if (version > 0 && name)
        name->assign(reinterpret_cast<const char*>(pname + 1), pname[0]);
    return version;
}

uint8_t gathered[128];
// Advances only while MBVers is -1, and stops at 0xFFFFFFFF: a wrap to a small value would make
// later data pass for the header.
uint32_t streampos; // bytes of the current file handed to the writer so far
// Shared by all calls of xferconverttext: a result that lies in it is overwritten by the next
// call.
std::vector<uint8_t> work;

std::string partialname(const std::string& leaf)
{
    // The dot and ".part" take 6 bytes, so a leaf cut at 249 keeps the partial name within 255.
    return "." + leaf.substr(0, 249) + ".part";
}

int writefd(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += w;
        n -= size_t(w);
    }
    return 0;
}

int32_t writeout(const uint8_t* p, size_t n)
{
    int err = xferwrite(p, n);
    return err ? oserrfromerrno(err) : 0;
}

} // namespace

int16_t (*xferbincheck)(const uint8_t*, uint32_t*, uint32_t*, std::string*) = sessionmacbinary;

// The name ends at the first NUL or at 255 bytes, and slashes and control bytes become '_': "../a"
// gives ".._a". An empty result means that no usable name is left; xferopen answers it with
// EINVAL.
std::string xfersafeleaf(const uint8_t* name, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length && out.size() < 255; i++) {
        uint8_t c = name[i];
        if (c == 0)
            break;
        out += (c == '/' || c < 0x20 || c == 0x7F) ? '_' : char(c);
    }
    if (out.empty() || out == "." || out == "..")
        return "";
    // "._NAME" is the sidecar of NAME, never a file of its own.
    if (out.size() >= 2 && out[0] == '.' && out[1] == '_')
        out[0] = '_';
    return out;
}

std::string xferdownloadfolder()
{
    return sessiondownloadpath(emdp);
}

int xferopendownloads()
{
    return ::open(xferdownloadfolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A symbolic link or a folder of that name counts as absent, and so does everything while `dirfd`
// is not open.
bool xferexisting(const std::string& leaf, uint64_t* length, int64_t* mtime)
{
    struct stat st;
    if (xfile.dirfd < 0 || fstatat(xfile.dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (length)
        *length = uint64_t(st.st_size);
    if (mtime)
        *mtime = st.st_mtime;
    return true;
}

int xferopen(const std::string& leaf, XferOpenMode mode)
{
    if (xfile.fd >= 0)
        xferabandon();
    if (xfile.dirfd < 0)
        xfile.dirfd = xferopendownloads();
    if (xfile.dirfd < 0)
        return errno ? errno : ENOENT;
    if (leaf.empty() || leaf.find('/') != std::string::npos)
        return EINVAL;
    xfile.leaf = leaf;
    xfile.partial = partialname(leaf);
    xfile.length = 0;
    xfile.append = false;
    if (mode == kXferResume) {
        // Without O_TRUNC the bytes already there are kept, and `length` starts at their count. If
        // no regular partial file can be opened, control falls through and a new one is started.
        int fd = openat(xfile.dirfd, xfile.partial.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_END) >= 0) {
            xfile.fd = fd;
            xfile.length = uint64_t(st.st_size);
            return 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    // A partial file left by an earlier receive is ours to replace.
    struct stat st;
    // The O_EXCL below fails on any existing name, so an old partial file has to go first.
    if (fstatat(xfile.dirfd, xfile.partial.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        unlinkat(xfile.dirfd, xfile.partial.c_str(), 0);
    int fd = openat(xfile.dirfd, xfile.partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    xfile.fd = fd;
    if (mode == kXferAppend) {
        // The old file is copied into the partial one and new data follows it. It is only read
        // here, so an abandoned append leaves it whole; if it cannot be opened, the receive goes
        // on as a new file.
        int old = openat(xfile.dirfd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (old >= 0) {
            uint8_t buf[65536];
            ssize_t n;
            while ((n = ::read(old, buf, sizeof buf)) > 0) {
                if (int err = writefd(fd, buf, size_t(n))) {
                    ::close(old);
                    xferabandon();
                    return err;
                }
                xfile.length += uint64_t(n);
            }
            ::close(old);
            xfile.append = true;
        }
    }
    return 0;
}

int xferflush()
{
    if (xfile.fd < 0)
        return EBADF;
    int err = writefd(xfile.fd, xfile.pending.data(), xfile.pending.size());
    // Emptied even after a failed write, so that a later flush does not write the same bytes
    // twice.
    xfile.pending.clear();
    return err;
}

int xferwrite(const uint8_t* data, size_t length)
{
    if (xfile.fd < 0)
        return EBADF;
    // Subpackets are small: they reach the file in large writes.
    if (xfile.pending.size() + length > kXferWriteChunk)
        if (int err = xferflush())
            return err;
    // Going past the buffer keeps the order, because `pending` is empty by now: with 10 bytes
    // waiting, a run of kXferWriteChunk exceeds the limit above and has flushed them.
    if (length >= kXferWriteChunk) {
        if (int err = writefd(xfile.fd, data, length))
            return err;
    } else {
        xfile.pending.insert(xfile.pending.end(), data, data + length);
    }
    xfile.length += length;
    return 0;
}

// The order is flush, time, close, rename: the final name appears only after the writes and the
// close have succeeded. If the close or the rename fails, the partial file stays in the folder.
int xfercommit(uint32_t modtime)
{
    if (xfile.fd < 0)
        return EBADF;
    if (int err = xferflush()) {
        xferabandon();
        return err;
    }
    // Set after the flush, since a later write would renew the modification time. The access time
    // is left alone.
    if (modtime) {
        timespec times[2] = {{0, UTIME_OMIT}, {time_t(modtime), 0}};
        futimens(xfile.fd, times);
    }
    int err = ::close(xfile.fd) == 0 ? 0 : errno;
    xfile.fd = -1;
    if (err)
        return err;
    if (xferexisting(xfile.leaf, nullptr, nullptr))
        filearchive(xfile.leaf.c_str());
    if (renameat(xfile.dirfd, xfile.partial.c_str(), xfile.dirfd, xfile.leaf.c_str()) != 0)
        return errno;
    return 0;
}

void xferabandon()
{
    // What arrived stays in the partial file for a later resume.
    if (xfile.fd >= 0) {
        // The result can be ignored: a resume takes the length from the file itself, not from what
        // was meant to be written.
        xferflush();
        ::close(xfile.fd);
    }
    xfile.fd = -1;
    xfile.pending.clear();
}

// MBVers, PureBinary and the conversion flags are not reset here; WriteFile looks for a header
// only while MBVers is -1.
void writerreset()
{
    zmprevchar = 0;
    zmlinecount = 0;
    binhexindex = 0;
    streampos = 0;
}

namespace {

// Matches the BinHex banner across runs; on its line end the file is BinHex.
void matchbanner(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n && !isBinHex; i++) {
        uint8_t c = p[i];
        if (binhexindex == kBannerLength) {
            if (c == '\r' || c == '\n') {
                MBVers = 0;
                isBinHex = 1;
                DownWrap = 0;
                MakeInfoPD(1);
                UpdateProgress(fMark, FileLength, 0, BlockSize, 0, nullptr);
            }
            binhexindex = c == uint8_t(kBanner[0]) ? 1 : 0;
        } else if (c == uint8_t(kBanner[binhexindex])) {
            binhexindex++;
        } else {
            // '(' occurs in the banner only as its first byte, so after a mismatch the one match
            // that can begin is at this byte.
            binhexindex = c == uint8_t(kBanner[0]) ? 1 : 0;
        }
    }
}

// The unwrap conversion into `out` (at most twice the run).
size_t unwrap(const uint8_t* p, size_t n, uint8_t* out)
{
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = p[i];
        uint8_t prev = zmprevchar;
        // After a hyphen, space or tab no joining space is needed: "exam-", LF, "ple" becomes
        // "example".
        bool joins = prev != '-' && prev != ' ' && prev != '\t';
        if (c == '\n') {
            // A repeated line end is a blank line: "a", LF, LF, "b" gives "a ", LF, LF, "b". The
            // first LF is written here, the second when "b" arrives.
            if (prev == '\n') {
                out[o++] = kLocalLineEnd;
                zmlinecount++;
            } else if (prev != '\r') {
                zmlinecount = 0;
                zmprevchar = '\n';
                if (joins)
                    out[o++] = ' ';
            }
        } else if (c == '\r') {
            if (prev == '\r') {
                out[o++] = kLocalLineEnd;
                zmlinecount++;
            } else {
                zmlinecount = 0;
                zmprevchar = '\r';
                if (joins)
                    out[o++] = ' ';
            }
        } else {
            if (zmlinecount > 0) {
                out[o++] = kLocalLineEnd;
                zmlinecount = 0;
            } else if ((c == ' ' || c == '\t') && (prev == '\r' || prev == '\n')) {
                out[o++] = kLocalLineEnd;
            }
            // A hyphen is held back until the next byte shows whether it stood at a line end,
            // where it is dropped.
            if (prev == '-')
                out[o++] = '-';
            zmprevchar = c;
            if (c != '-')
                out[o++] = c;
        }
    }
    return o;
}

int32_t textrun(const uint8_t* p, size_t n)
{
    if (n == 0)
        return 0;
    if (PureBinary)
        return writeout(p, n);
    size_t o = 0;
    const uint8_t* out = xferconverttext(p, n, &o);
    return writeout(out, o);
}

} // namespace

const uint8_t* xferconverttext(const uint8_t* p, size_t n, size_t* outlength)
{
    SessionRecord* s = emdp;
    // The banner is matched on the untranslated bytes, and before the flags are used, because a
    // match clears DownWrap for this run too.
    if (s && s->settings.autodecode && !isBinHex)
        matchbanner(p, n);
    const uint8_t* table = translateoutput;
    if (!table)
        zmTranslate = 0;
    const uint8_t* in = p;
    if (zmTranslate) {
        // The translated input sits in the last third and the output grows from the front, so
        // unwrap, which can write two bytes for one, does not overtake what it has yet to read.
        work.resize(n * 3);
        for (size_t i = 0; i < n; i++)
            work[n * 2 + i] = table[p[i]];
        in = work.data() + n * 2;
    } else {
        work.resize(n * 2);
    }
    if (DownWrap) {
        *outlength = unwrap(in, n, work.data());
        return work.data();
    }
    if (ConvertNL) {
        size_t o = 0;
        for (size_t i = 0; i < n; i++) {
            // CR LF, a lone CR and a lone LF each end one line here.
            uint8_t c = in[i];
            if (c == '\r')
                work[o++] = kLocalLineEnd;
            else if (c != '\n' || zmprevchar != '\r')
                work[o++] = c;
            zmprevchar = c;
        }
        *outlength = o;
        return work.data();
    }
    *outlength = n;
    return in;
}

int32_t WriteFile(int16_t, int32_t count, const uint8_t* data)
{
    size_t n = count > 0 ? size_t(count) : 0;
    if (MBVers >= 1)
        return writeout(data, n);
    if (MBVers == -1) {
        uint32_t pos = streampos;
        if (pos < 128 && n > 0) {
            // With runs of 100 and 60 bytes, the first is only gathered; the second adds 28 and
            // leaves 32 as `rest`.
            size_t take = std::min<size_t>(n, 128 - pos);
            std::memcpy(gathered + pos, data, take);
        }
        uint64_t upto = uint64_t(pos) + n;
        streampos = uint32_t(std::min<uint64_t>(upto, 0xFFFFFFFF));
        // Waits for more unless 128 bytes or the whole announced file are here, or the run is
        // empty. A 40-byte file is thus decided at byte 40, without a header test.
        if (upto < 128 && upto < FileLength && n > 0)
            return 0;
        size_t have = size_t(std::min<uint64_t>(upto, 128));
        size_t skip = pos < 128 ? 128 - pos : 0; // bytes of this run that were gathered
        const uint8_t* rest = data + std::min(skip, n);
        size_t restn = n - std::min(skip, n);
        uint32_t datalen = 0, rsrclen = 0;
        std::string mbname;
        int16_t version = have == 128 ? xferbincheck(gathered, &datalen, &rsrclen, &mbname) : 0;
        SessionRecord* s = emdp;
        if (version > 0) {
            MBVers = version;
            PureBinary = 1;
            ConvertNL = DownWrap = zmTranslate = 0;
            NameProgress(mbname.c_str());
            // Each fork is padded to a multiple of 128: lengths of 1000 and 0 give 128 + 1024 + 0
            // = 1152.
            FileLength = 128 + (datalen + 127) / 128 * 128 + (rsrclen + 127) / 128 * 128;
            if (int32_t err = writeout(gathered, 128))
                return err;
            MakeInfoPD(1);
            return writeout(rest, restn);
        }
        // Later runs now go straight to textrun. The settings take effect before the gathered
        // bytes are written, so these are converted like the rest.
        MBVers = 0;
        if (!PureBinary && s) {
            zmTranslate = uint8_t(s->settings.zmtranslate != 0);
            DownWrap = uint8_t(s->settings.autodownwrap != 0);
            if (s->settings.convertnl)
                ConvertNL = 1;
        }
        MakeInfoPD(1);
        if (int32_t err = textrun(gathered, have))
            return err;
        return textrun(rest, restn);
    }
    return textrun(data, n);
}
