// Toolbox set-up, resource flippers, file and path helpers, small helpers.
#include "core/toolbox.h"

#include "core/eventstate.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/sound.h"
#include "platform/soundio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

// Holds start-up globals and small helpers that carry older Toolbox-style calls over to the
// platform layer and POSIX. macinit has to run before Mac2ZTime, which relies on the gmtdelta it
// sets. File calls such as InfoFile, OpenFile and DeleteFile take a volume, a folder id and a
// length-prefixed name, which specfrom turns into a FileSpec before the real work starts.
// Length-prefixed strings hold at most 255 bytes, and the helpers that build them truncate there.
// The remaining helpers swap resource bytes, compute checksums, limit beeps and find screens.
uint8_t APMpresent, CTBpresent, CMMpresent;
int32_t gmtdelta;
MachineLocation thislocation;
int16_t tempvol;
int32_t tempdir;
int16_t menubarheight;
int16_t bootvol;
Rect largerect;
uint32_t lastbeep;
const OSType creator = fourcc("3278");
uint32_t ZTimeOrigin;

// Seconds from 1904-01-01 to 1970-01-01.
constexpr uint32_t kMacToUnixEpoch = 2082844800u;

// The low 24 bits are a signed offset in seconds and the top bit is the daylight flag. For example
// 0x80FFB9B0 extends to -18000, and the flag adds 3600, giving -14400.
int32_t gmtdeltafromlocation(const MachineLocation& loc)
{
    int32_t d = loc.gmtdelta24 & 0x00FFFFFF;
    // Bit 23 is the sign of the 24-bit value, so it is copied into the upper byte.
    if (d & 0x00800000)
        d |= int32_t(0xFF000000);
    if (uint32_t(loc.gmtdelta24) & 0x80000000u)
        d += 3600;
    return d;
}

static MachineLocation readlocation()
{
    time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    int32_t off = int32_t(lt.tm_gmtoff);
    MachineLocation loc;
    // Stored as the standard offset with the daylight flag, as the location record keeps it.
    if (lt.tm_isdst > 0)
        off -= 3600;
    loc.gmtdelta24 = int32_t((uint32_t(off) & 0x00FFFFFF) | (lt.tm_isdst > 0 ? 0x80000000u : 0));
    return loc;
}

uint32_t macinit()
{
    APMpresent = 1;
    CTBpresent = 0;
    CMMpresent = 1;
    thislocation = readlocation();
    gmtdelta = gmtdeltafromlocation(thislocation);
    FileSpec t;
    tempvol = kMainVolume;
    // The file x need not exist for its own sake: resolving a name inside the temporary folder
    // yields that folder's id as the parent. The root folder serves when this fails.
    tempdir = fsspecfrompath(temporaryfolder() + "/x", &t) == noErr ? t.parid : kRootFolder;
    menubarheight = 24;
    bootvol = kMainVolume;
    largerect = Rect{-10000, -10000, 10000, 10000};
    ZTimeOrigin = kMacToUnixEpoch;
    return 0;
}

// The dialog filters, user items and control actions are plain function
// pointers here; each dialog hands its own to the toolbox layer.
int32_t uppinit()
{
    return 0;
}

static int16_t textflags;

int32_t enableautoalias(int16_t on)
{
    textflags = on ? 7 : 0;
    setantialias(on != 0);
    return 0;
}

// A flipper reverses the bytes of each field in place: each is read in one
// order and stored in the other, which serves both directions.
OSErr MyFlipWINDResource(uint8_t* data, size_t length)
{
    // bounds (4 words), procID, visible, goAway, refCon (32 bits), title.
    ByteReader r = br_make(data, length);
    // Five words, four skipped bytes and one 32-bit field make 18 bytes; a shorter block is
    // refused before anything is changed. The title after them is left alone.
    if (!br_has(r, 18))
        return eLenErr;
    // Reading runs in step with writing, so each word is fetched before its own bytes are
    // overwritten.
    for (int i = 0; i < 5; i++)
        be_put16(data + 2 * i, br_u16le(r));
    br_skip(r, 4); // the two flag words stay as stored
    be_put32(data + 14, br_u32le(r));
    return noErr;
}

void MyRGBSwap(RGBColor* c)
{
    c->red = uint16_t((c->red >> 8) | (c->red << 8));
    c->green = uint16_t((c->green >> 8) | (c->green << 8));
    c->blue = uint16_t((c->blue >> 8) | (c->blue << 8));
}

OSErr MyFlipColorMapResource(uint8_t* data, size_t length)
{
    ByteReader r = br_make(data, length);
    // 32 colours of three 16-bit components take 192 bytes; anything beyond them is untouched.
    if (!br_has(r, 192))
        return eLenErr;
    for (int i = 0; i < 32 * 3; i++)
        be_put16(data + 2 * i, br_u16le(r));
    return noErr;
}

bool specfrom(int16_t vol, int32_t dir, const uint8_t* name, FileSpec* out)
{
    // The whole name (it may be a partial path): cut short or at a NUL it would name another file.
    char z[256];
    // A null name counts as empty. The length byte cannot exceed 255, so the text and its
    // terminator fit in z.
    size_t n = name ? name[0] : 0;
    if (n && std::memchr(name + 1, 0, n))
        return false;
    if (n)
        std::memcpy(z, name + 1, n);
    z[n] = 0;
    OSErr err = makefsspec(vol, dir, z, out);
    return err == noErr || err == fnfErr; // a spec may name a file still to be made
}

FILE* fsp_fopen(const FileSpec& spec, const char* mode)
{
    std::string path = pathfromfsspec(spec);
    if (path.empty() || path.size() > 4096)
        return nullptr;
    // A missing file is created first when the mode is not a read mode, so that it gets its
    // creator and type; fspfopen then opens it and decides the result.
    if (access(path.c_str(), F_OK) != 0 && mode[0] != 'r')
        createfile(spec, creator, fourcc("TEXT"));
    return fspfopen(spec, mode);
}

FILE* myfopen(const char* name, int16_t vol, int32_t dir, const char* mode)
{
    FileSpec spec;
    // fnfErr still leaves a usable spec, which write modes need for a new file.
    OSErr err = makefsspec(vol, dir, name, &spec);
    if (err != noErr && err != fnfErr)
        return nullptr;
    return fsp_fopen(spec, mode);
}

int32_t myremove(const char* path)
{
    return std::remove(path);
}

int32_t InfoFile(int16_t vol, int32_t dir, const uint8_t* name, OSType* creatorout, OSType* typeout, uint32_t* created,
                 uint32_t* modified, uint32_t* backup)
{
    FileSpec spec;
    if (!specfrom(vol, dir, name, &spec))
        return bdNamErr;
    FinderInfo fi;
    OSErr err = getfinderinfo(spec, &fi);
    if (err)
        return err;
    // Each output pointer may be null when the caller does not want that value. None is written if
    // the lookup fails.
    if (creatorout)
        *creatorout = fi.creator;
    if (typeout)
        *typeout = fi.type;
    if (created)
        *created = fi.created;
    if (modified)
        *modified = fi.modified;
    if (backup)
        *backup = fi.backup;
    return noErr;
}

uint32_t SetInfoFile(int16_t vol, int32_t dir, const uint8_t* name, OSType creatorin, OSType typein, uint32_t created,
                     uint32_t modified, uint32_t backup)
{
    FileSpec spec;
    // Errors are negative, so they are sign-extended to 32 bits before the unsigned return;
    // casting the result back to int32_t recovers the code.
    if (!specfrom(vol, dir, name, &spec))
        return uint32_t(int32_t(bdNamErr));
    FinderInfo fi;
    // The existing record is read first so that fields not set below keep their values.
    OSErr err = getfinderinfo(spec, &fi);
    if (err)
        return uint32_t(int32_t(err));
    fi.creator = creatorin;
    fi.type = typein;
    fi.created = created;
    fi.modified = modified;
    fi.backup = backup;
    return uint32_t(int32_t(setfinderinfo(spec, fi)));
}

int32_t OpenFile(int16_t vol, int32_t dir, const uint8_t* name, int32_t* refnum)
{
    *refnum = 0;
    FileSpec spec;
    if (!specfrom(vol, dir, name, &spec))
        return bdNamErr;
    std::string path = pathfromfsspec(spec);
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, which is
    // reported as ioErr.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // A file that may not be written is opened for reading instead, so success does not promise
    // write access. The caller owns the descriptor and must close it.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? fnfErr : ioErr;
    *refnum = fd;
    return noErr;
}

int32_t DeleteFile(int16_t vol, int32_t dir, const uint8_t* name)
{
    FileSpec spec;
    if (!specfrom(vol, dir, name, &spec))
        return bdNamErr;
    return deletefile(spec);
}

// Renames in one step: the target, if any, is replaced atomically, so a
// failure never leaves the user with neither file.
int32_t RenameFile(int16_t vol, int32_t dir, const uint8_t* oldname, const uint8_t* newname)
{
    FileSpec spec;
    if (!specfrom(vol, dir, oldname, &spec))
        return bdNamErr;
    return renamefile(spec, newname);
}

uint32_t free_sp(int16_t vol)
{
    uint64_t bytes = 0;
    if (volumefreebytes(vol, kRootFolder, &bytes) != noErr)
        return 0;
    // Saturates at 0xFFFFFFFF: a volume with 5 GB free would otherwise wrap and seem to have 1 GB.
    // Zero also stands for a failed query.
    return bytes >= (1ull << 32) ? 0xFFFFFFFFu : uint32_t(bytes);
}

// The new leaf goes in first, so when the result is too long it is the tail of the existing path
// that is lost.
static void prependfolder(uint8_t* out, const std::string& leaf)
{
    // out = leaf + ":" + out, truncated at 255.
    uint8_t tmp[256];
    size_t n = 0;
    for (char c : leaf)
        if (n < 255)
            tmp[1 + n++] = uint8_t(c);
    if (n < 255)
        tmp[1 + n++] = ':';
    for (size_t i = 0; i < out[0] && n < 255; i++)
        tmp[1 + n++] = out[1 + i];
    tmp[0] = uint8_t(n);
    std::memcpy(out, tmp, n + 1);
}

// Builds the path from the innermost folder outwards, each step putting a parent in front, so
// folder b inside a ends as root:a:b: with a closing colon. If a folder has no path, dirNFErr is
// returned and out keeps what was gathered so far.
uint32_t Pathname(uint8_t* out, int16_t vol, int32_t dir)
{
    out[0] = 0;
    int guard = 0;
    // The guard bounds the climb at 256 levels, so a loop in the parent chain cannot hang it.
    for (int32_t d = dir; guard < 256; guard++) {
        std::string path = pathforfolderid(vol, d);
        if (path.empty())
            return uint32_t(int32_t(dirNFErr));
        size_t slash = path.find_last_of('/');
        // The root is shown under a fixed volume name, not its POSIX folder name.
        std::string leaf = (d == kRootFolder || slash == std::string::npos) ? std::string("Quorvel")
                                                                            : path.substr(slash + 1);
        uint8_t mac[64];
        posixnametomac(leaf, mac);
        prependfolder(out, std::string(reinterpret_cast<char*>(mac + 1), mac[0]));
        if (d == kRootFolder)
            break;
        d = parentfolder(vol, d);
    }
    return 0;
}

// Swaps characters in place, so the length byte stays right. The two directions are not exact
// inverses: an underscore becomes a space one way, while byte 0xA5 becomes a full stop the other
// way and is not restored.
void pathnametrans(uint8_t* p, int tomac)
{
    for (int i = 1; i <= p[0]; i++) {
        uint8_t& c = p[i];
        if (tomac) {
            if (c == '/')
                c = ':';
            else if (c == '_')
                c = ' ';
        } else {
            if (c == ' ')
                c = '_';
            else if (c == ':')
                c = '/';
            else if (c == 0xA5)
                c = '.';
        }
    }
}

// out needs room for the whole input and its terminator, as no length is checked.
void macpath(const char* in, char* out)
{
    for (; *in; in++, out++)
        *out = *in == '/' ? ':' : *in;
    *out = 0;
}

// Compares the last bytes exactly, so case matters; an empty suffix matches every name.
uint32_t CheckSuffix(const uint8_t* name, const uint8_t* suffix)
{
    if (suffix[0] == 0)
        return 1;
    if (name[0] < suffix[0])
        return 0;
    return std::memcmp(name + 1 + name[0] - suffix[0], suffix + 1, suffix[0]) == 0;
}

// dest must be a full 256-byte buffer. Text that does not fit is dropped: with 250 bytes present,
// only five more are taken.
uint8_t* AppendStr(uint8_t* dest, const uint8_t* src)
{
    size_t room = 255 - dest[0];
    size_t n = src[0] < room ? src[0] : room;
    std::memmove(dest + 1 + dest[0], src + 1, n);
    dest[0] = uint8_t(dest[0] + n);
    return dest;
}

// Gives the padding up to the next multiple of block: length 300 with block 128 leaves 44 over, so
// 84 are needed. An exact multiple needs none.
int32_t Filler(int32_t block, int32_t length)
{
    if (block <= 0)
        return 0;
    int32_t r = length % block;
    return r ? block - r : 0;
}

// Converts between UTC seconds since 1970 and local seconds since 1904. Unsigned arithmetic wraps
// modulo 2^32, so a negative gmtdelta subtracts correctly. With an offset of 3600, time 0 becomes
// 2082848400.
void Mac2ZTime(int tomac, uint32_t* t)
{
    if (tomac)
        *t = *t + kMacToUnixEpoch + uint32_t(gmtdelta);
    else
        *t = *t - kMacToUnixEpoch - uint32_t(gmtdelta);
}

int32_t cksum(const uint16_t* words, int32_t count)
{
    if (count <= 0)
        return 0;
    // Wide enough for any count; carries are folded back until none is left.
    uint64_t sum = 0;
    for (int32_t i = 0; i < count; i++)
        sum += words[i];
    // Adding the carry back gives a one's-complement sum: 0xFFFF + 0x0002 is 0x10001, which folds
    // to 0x0002. The result is not complemented.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return int32_t(sum);
}

uint32_t beep()
{
    if (emdp && emdp->settings.dontbeep)
        return 0;
    uint32_t now = tickcount();
    // Beeps within 20 ticks of the last one sounded are dropped. They do not update lastbeep, so a
    // steady stream still sounds at intervals. The unsigned difference stays right when the tick
    // count wraps.
    if (lastbeep && now - lastbeep < 20)
        return 0;
    // The session's own sound; the system beep when it has none or it cannot be played.
    if (!emdp || !emdp->settings.beepsound || !sndplay(emdp->settings.beepsound))
        systembeep();
    lastbeep = now;
    return 1;
}

int32_t HGetCatInfo(int16_t vol, int32_t dir, const uint8_t* name, CatInfoPB* pb)
{
    *pb = CatInfoPB{};
    FileSpec spec;
    // Without a name the query is about the folder `dir` itself. With one, specfrom also passes
    // names that do not exist, leaving getcataloginfo to report them.
    if (name && name[0]) {
        if (!specfrom(vol, dir, name, &spec))
            return bdNamErr;
    } else if (makefsspec(vol, dir, "", &spec) != noErr) {
        return dirNFErr;
    }
    CatalogInfo ci;
    OSErr err = getcataloginfo(spec, &ci);
    if (err)
        return err;
    pb->isfolder = ci.isfolder;
    pb->vref = vol;
    pb->parid = ci.parid;
    pb->dirid = ci.dirid;
    std::memcpy(pb->name, spec.name, sizeof pb->name);
    // Sizes of 4 GB and more are pinned to 0xFFFFFFFF because the record has only 32 bits for
    // them.
    pb->datalength = ci.datasize > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(ci.datasize);
    pb->rsrclength = ci.rsrcsize > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(ci.rsrcsize);
    pb->finder = ci.finder;
    pb->created = ci.finder.created;
    pb->modified = ci.finder.modified;
    return noErr;
}

void setportwindow(WindowPtr w)
{
    if (w)
        setport(getwindowport(w));
}

// Returns the index of the first screen containing p, or -1, in which case avail is not written.
// Screens whose bounds cannot be read are passed over.
int16_t screenat(Point p, Rect* avail)
{
    for (int16_t i = 0; i < countscreens(); i++) {
        Rect b, a;
        if (getscreenbounds(i, &b, &a) && ptinrect(p, &b)) {
            if (avail)
                *avail = a;
            return i;
        }
    }
    return -1;
}

int32_t ptindisplay(Point p)
{
    return screenat(p, nullptr) >= 0;
}

void systembeep()
{
    sysbeep(1);
}
