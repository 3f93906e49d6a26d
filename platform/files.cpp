// Files by (volume, folder id, name) on POSIX paths, AppleDouble sidecars,
// Mac Roman names and the standard folders.  No Qt here: the resource
// compiler links this file too.
#include "platform/files.h"

#include "platform/bytes.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- folder ids ----

constexpr int32_t kParentOfRoot = 1;
// A table id is this base plus the path's index: the first folder seen gets 100, the second 101.
// Starting here keeps table ids apart from kParentOfRoot.
constexpr int32_t kFirstFolderId = 100;

// The two members mirror each other, path to id and id to path. Entries are only ever added, so an
// id handed out stays valid for the life of the process; it means nothing in another run.
struct FolderTable {
    std::map<std::string, int32_t> ids;
    std::vector<std::string> paths; // index id - kFirstFolderId
};

FolderTable& folders()
{
    static FolderTable t;
    return t;
}

// Works on the text alone and resolves no links: "/a/b/../c/" becomes "/a/c". Gives "" for an
// empty path or when a relative one can't be made absolute, and callers take "" as failure.
std::string normalisedir(const std::string& dirpath)
{
    if (dirpath.empty())
        return "";
    std::filesystem::path p(dirpath);
    if (!p.is_absolute()) {
        std::error_code ec;
        p = std::filesystem::absolute(p, ec);
        if (ec)
            return "";
    }
    std::string s = p.lexically_normal().string();
    // lexically_normal keeps a trailing slash, which would give one folder two keys in the table.
    // The size test leaves "/" itself alone.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// "/a/b" gives "/a", "/a" gives "/", a bare "a" gives ".". Since "/" gives "/" again, climbing
// stops at the root.
std::string dirnameof(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string leafof(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The root already ends in its slash; without this case "/" and "x" would join to "//x".
std::string joinpath(const std::string& dir, const std::string& leaf)
{
    if (dir == "/")
        return "/" + leaf;
    return dir + "/" + leaf;
}

// stat follows links, so a link to a folder counts as a folder.
bool isdir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the name itself, so a link whose target is gone still counts as existing.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// ---- AppleDouble ----

constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleV2 = 0x00020000;
// Both versions are accepted when reading; appledoubleencode writes version 2.
constexpr uint32_t kAppleDoubleV1 = 0x00010000;
constexpr uint32_t kEntryResourceFork = 2;
constexpr uint32_t kEntryFileDates = 8;
constexpr uint32_t kEntryFinderInfo = 9;
constexpr uint32_t kUnknownDate = 0x80000000; // AppleDouble's "no date"
// AppleDouble dates are signed seconds from the start of 2000 UTC. This is 10957 days of 86400
// seconds.
constexpr int64_t kUnixTo2000 = 946684800;
// Seconds from the start of 1904 to the start of 1970: 24107 days of 86400 seconds.
constexpr int64_t kMacTo1970 = 2082844800;

// What one sidecar said. The two flags record which entries were really present, so that
// readsidecar knows what to fill in from the file itself.
struct SidecarContents {
    FinderInfo info;
    std::string rsrc;
    bool hasinfo = false;
    bool hasdates = false;
};

// Mac times are local and unsigned, AppleDouble's are UTC and signed, so the value goes through
// Unix time. A Mac time of 0 means no date. In a UTC zone 3029529600 becomes 0, the start of 2000.
uint32_t datefrommac(uint32_t mac)
{
    if (!mac)
        return kUnknownDate;
    return uint32_t(int32_t(unixtimefrommac(mac) - kUnixTo2000));
}

uint32_t datetomac(uint32_t ad)
{
    if (ad == kUnknownDate)
        return 0;
    // The cast to a signed value matters for dates before 2000: 0xFFFFFFFF is -1, one second
    // before the year began.
    return mactimefromunix(int64_t(int32_t(ad)) + kUnixTo2000);
}

// Reads the 26-byte header, then 12-byte descriptors (id, offset, length), each pointing at its
// data elsewhere in the bytes. Any entry out of bounds rejects the whole sidecar, even one with an
// id not used here. On an error *out may already be partly filled.
OSErr decodesidecar(const std::string& b, SidecarContents* out)
{
    ByteReader r = br_make(b);
    uint32_t magic = br_u32(r), version = br_u32(r);
    br_skip(r, 16); // filler
    size_t count = br_u16(r);
    if (!br_ok(r) || magic != kAppleDoubleMagic)
        return ioErr;
    if (version != kAppleDoubleV2 && version != kAppleDoubleV1)
        return ioErr;
    // The whole descriptor table must be there before the loop starts. The count comes from 16
    // bits, so the product can't overflow.
    if (!br_has(r, 12 * count))
        return ioErr;
    for (size_t k = 0; k < count; k++) {
        uint32_t id = br_u32(r), off = br_u32(r), len = br_u32(r);
        ByteReader e = br_sub(r, off, len);
        if (!br_ok(e))
            return ioErr;
        // Only the first ten bytes are used: type 4, creator 4, flags 2. A shorter entry is
        // ignored and hasinfo stays false.
        if (id == kEntryFinderInfo && len >= 10) {
            out->info.type = br_u32(e);
            out->info.creator = br_u32(e);
            out->info.flags = br_u16(e);
            out->hasinfo = true;
        } else if (id == kEntryFileDates && len >= 12) {
            // The entry's fourth date, last access, is not read, which is why 12 bytes are enough.
            out->info.created = datetomac(br_u32(e));
            out->info.modified = datetomac(br_u32(e));
            out->info.backup = datetomac(br_u32(e));
            out->hasdates = true;
        } else if (id == kEntryResourceFork) {
            out->rsrc = br_string(e, len);
        }
    }
    return noErr;
}

// The sidecar's contents; without a sidecar, what the file itself says.
OSErr readsidecar(const std::string& path, SidecarContents* out)
{
    // The data file must exist: a sidecar left without its file yields fnfErr. The same stat
    // supplies the fallback dates below.
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return fnfErr;
    std::string bytes;
    // Only a missing sidecar is passed over. One that is too large, unreadable or malformed is an
    // error, so the callers that read, change and rewrite it stop instead of writing an empty fork
    // over it.
    OSErr err = readwholefile(sidecarpath(path), &bytes, kMaxResourceFileBytes);
    if (err == noErr)
        err = decodesidecar(bytes, out);
    else if (err == fnfErr)
        err = noErr;
    if (err != noErr)
        return err;
    if (!out->hasinfo) {
        out->info.type = typeforsuffix(leafof(path));
        out->info.creator = fourcc("????");
    }
    if (!out->hasdates) {
        // stat has no creation time here, so the modification time stands in for both dates.
        out->info.created = mactimefromunix(st.st_mtime);
        out->info.modified = mactimefromunix(st.st_mtime);
        out->info.backup = 0;
    }
    return noErr;
}

// Declared early because writesidecar needs it. The definition is in a later unnamed namespace
// block, which is the same namespace within this source file.
OSErr replacewholefile(const std::string& path, const std::string& bytes, unsigned mode, bool keepmode);

// The sidecar takes the data file's permissions (an older sidecar's own mode
// does not count), so a private file stays private.
OSErr writesidecar(const std::string& path, const FinderInfo& info, const std::string& rsrc)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return fnfErr;
    // The mask drops execute and special bits: a 0755 program gets a 0644 sidecar, before the
    // umask narrows it further. The last argument makes an existing sidecar's mode count for
    // nothing.
    return replacewholefile(sidecarpath(path), appledoubleencode(info, rsrc), st.st_mode & 0666, false);
}

// A slash is legal in a Mac name and a colon in a POSIX one, so they trade places: "A/B" is stored
// as "A:B". Swapping after the conversion is sound because no multi-byte UTF-8 character contains
// the byte for "/".
std::string posixleaffrommac(const char* name, size_t len)
{
    std::string leaf = macromantoutf8(name, len);
    for (char& c : leaf)
        if (c == '/')
            c = ':';
    return leaf;
}

} // namespace

std::string sidecarpath(const std::string& datapath)
{
    if (datapath.empty())
        return "";
    // "/a/b.txt" has its sidecar at "/a/._b.txt".
    return joinpath(dirnameof(datapath), "._" + leafof(datapath));
}

int issidecarname(const std::string& posixleaf)
{
    // A bare "._" is not a sidecar name, as no data file name would be left after the prefix.
    return posixleaf.size() > 2 && posixleaf.compare(0, 2, "._") == 0;
}

// ---- folder ids ----

int32_t folderidforpath(const std::string& dirpath)
{
    // Spellings of one path must meet in one key, otherwise a folder would get several ids.
    // Folders reached through a link keep an id of their own.
    std::string p = normalisedir(dirpath);
    if (p.empty())
        return 0;
    // The root has a fixed id and never enters the table.
    if (p == "/")
        return kRootFolder;
    FolderTable& t = folders();
    auto it = t.ids.find(p);
    if (it != t.ids.end())
        return it->second;
    // Taken before the push, so that the id matches the index the path is about to get.
    int32_t id = kFirstFolderId + int32_t(t.paths.size());
    t.paths.push_back(p);
    t.ids.emplace(p, id);
    return id;
}

// The volume number is ignored: every folder lives in the one POSIX tree. An id that was never
// handed out gives "".
std::string pathforfolderid(int16_t, int32_t dirid)
{
    if (dirid == kRootFolder)
        return "/";
    FolderTable& t = folders();
    // The lower bound is tested first, so the subtraction can't go negative and wrap in the cast.
    if (dirid < kFirstFolderId || size_t(dirid - kFirstFolderId) >= t.paths.size())
        return "";
    return t.paths[size_t(dirid - kFirstFolderId)];
}

int32_t parentfolder(int16_t vref, int32_t dirid)
{
    std::string p = pathforfolderid(vref, dirid);
    if (p.empty())
        return 0;
    // The root is its own parent, so a caller climbing up must stop at kRootFolder, not wait for
    // 0.
    if (p == "/")
        return kRootFolder;
    return folderidforpath(dirnameof(p));
}

// ---- specs ----

OSErr makefsspec(int16_t vref, int32_t dirid, const char* name, FileSpec* out)
{
    std::string dir = pathforfolderid(vref, dirid);
    if (dir.empty() || !isdir(dir))
        return dirNFErr;
    std::string rest = name ? name : "";
    // One leading colon only marks the path as relative. ":a:b" and "a:b" therefore mean the same.
    if (!rest.empty() && rest[0] == ':')
        rest.erase(0, 1);
    // Walk the partial path: each part descends, an empty part (from "::") climbs.
    std::vector<std::string> parts;
    size_t start = 0;
    // The test is <= so that a trailing colon yields a last empty part: "a:" gives "a" and "",
    // naming the folder a. "::" loses its first colon and gives "" and "", which climbs once and
    // names the parent. There is always at least one part, which parts.back() below relies on.
    while (start <= rest.size()) {
        size_t colon = rest.find(':', start);
        if (colon == std::string::npos) {
            parts.push_back(rest.substr(start));
            break;
        }
        parts.push_back(rest.substr(start, colon - start));
        start = colon + 1;
    }
    // Every part but the last is a folder step; the last is the leaf ("" names the folder).
    for (size_t k = 0; k < parts.size(); k++) {
        const std::string& part = parts[k];
        bool last = k + 1 == parts.size();
        if (part.empty()) {
            if (!last)
                dir = dirnameof(dir);
            continue;
        }
        // The limit counts Mac Roman bytes, before the conversion, since the UTF-8 form can be
        // longer.
        if (part.size() > 63)
            return bdNamErr;
        // Converted before the check, so a slash within a Mac name has already become a colon and
        // passes.
        std::string posix = posixleaffrommac(part.data(), part.size());
        if (!leafnameok(posix.data(), posix.size()))
            return bdNamErr;
        // The leaf was checked for form but is not entered. It may be a file, or not exist yet.
        if (last)
            break;
        dir = joinpath(dir, posix);
        if (!isdir(dir))
            return dirNFErr;
    }
    const std::string& leaf = parts.back();
    *out = FileSpec();
    out->vref = vref;
    if (leaf.empty()) {
        // The folder itself.
        if (dir == "/") {
            // The root has no parent folder, so it is written as kParentOfRoot with an empty name.
            // pathfromfsspec turns that pair back into "/".
            out->parid = kParentOfRoot;
            return noErr;
        }
        out->parid = folderidforpath(dirnameof(dir));
        posixnametomac(leafof(dir), out->name);
        return noErr;
    }
    out->parid = folderidforpath(dir);
    out->name[0] = uint8_t(leaf.size());
    std::memcpy(out->name + 1, leaf.data(), leaf.size());
    // The spec is complete even when the result is fnfErr, so a caller can go on to create the
    // file with it.
    return fsspecexists(*out) ? noErr : fnfErr;
}

// Takes absolute paths only. The parent folder must exist, but the leaf need not: noErr says
// nothing about the file being there.
OSErr fsspecfrompath(const std::string& path, FileSpec* out)
{
    if (path.empty() || path[0] != '/')
        return paramErr;
    std::string p = normalisedir(path);
    *out = FileSpec();
    if (p == "/") {
        out->parid = kParentOfRoot;
        return noErr;
    }
    std::string dir = dirnameof(p);
    if (!isdir(dir))
        return fnfErr;
    std::string leaf = leafof(p);
    std::string mac = utf8tomacroman(leaf);
    // Checked here because posixnametomac cuts a long name to 63 bytes without complaint, and the
    // spec would then name another file.
    if (mac.empty() || mac.size() > 63)
        return bdNamErr;
    out->parid = folderidforpath(dir);
    posixnametomac(leaf, out->name);
    return noErr;
}

// The reverse of the two spec makers above. An empty name stands for the parent folder itself, and
// an unknown folder id gives "".
std::string pathfromfsspec(const FileSpec& spec)
{
    if (spec.parid == kParentOfRoot && spec.name[0] == 0)
        return "/";
    std::string dir = pathforfolderid(spec.vref, spec.parid);
    if (dir.empty())
        return "";
    if (spec.name[0] == 0)
        return dir;
    return joinpath(dir, macnametoposix(spec.name));
}

bool fsspecexists(const FileSpec& spec)
{
    std::string p = pathfromfsspec(spec);
    return !p.empty() && exists(p);
}

// ---- catalog, space, streams ----

OSErr getcataloginfo(const FileSpec& spec, CatalogInfo* out)
{
    std::string path = pathfromfsspec(spec);
    struct stat st;
    if (path.empty())
        return dirNFErr;
    if (stat(path.c_str(), &st) != 0)
        return oserrfromerrno(errno);
    *out = CatalogInfo();
    out->parid = spec.parid;
    // Folders have no sidecar read for them: the sizes and the Finder info keep their defaults.
    if (S_ISDIR(st.st_mode)) {
        out->isfolder = true;
        out->dirid = folderidforpath(path);
        return noErr;
    }
    out->datasize = uint64_t(st.st_size);
    SidecarContents c;
    OSErr err = readsidecar(path, &c);
    if (err != noErr)
        return err;
    out->rsrcsize = c.rsrc.size();
    out->finder = c.info;
    return noErr;
}

// Counts f_bavail, the blocks an ordinary user may still fill, in units of f_frsize: 1000 blocks
// of 4096 bytes give 4096000.
OSErr volumefreebytes(int16_t vref, int32_t dirid, uint64_t* out)
{
    std::string dir = pathforfolderid(vref, dirid);
    struct statvfs vs;
    if (dir.empty())
        return dirNFErr;
    if (statvfs(dir.c_str(), &vs) != 0)
        return oserrfromerrno(errno);
    *out = uint64_t(vs.f_bavail) * vs.f_frsize;
    return noErr;
}

// Works like fopen, with errno set and null returned on failure. The real opening is done by
// open(2), because fopen can't pass O_NOFOLLOW or a creation mode.
FILE* fspfopen(const FileSpec& spec, const char* mode, int flags)
{
    std::string path = pathfromfsspec(spec);
    std::string leaf = macnametoposix(spec.name);
    // The leaf test also refuses a spec with an empty name, which would stand for a folder.
    if (path.empty() || !leafnameok(leaf.data(), leaf.size()) || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    if (path.size() > 4096) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    bool plus = std::strchr(mode, '+') != nullptr;
    int oflags;
    switch (mode[0]) {
    case 'r':
        oflags = plus ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        oflags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        oflags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    if (std::strchr(mode, 'x'))
        oflags |= O_EXCL;
    // A link as the last part of the path makes this fail with ELOOP. The mode applies only when
    // the file is created, so kFilePrivate does not tighten an existing one.
    int fd = open(path.c_str(), oflags | O_NOFOLLOW | O_CLOEXEC, (flags & kFilePrivate) ? 0600 : 0666);
    if (fd < 0)
        return nullptr;
    // Only the letter and the plus are passed on. Truncating and the "x" check were already done
    // by open.
    std::string fmode(1, mode[0]);
    if (plus)
        fmode += '+';
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    FILE* f = fdopen(fd, fmode.c_str());
    if (!f)
        close(fd);
    return f;
}

// ---- Finder info and forks ----

OSErr getfinderinfo(const FileSpec& spec, FinderInfo* out)
{
    SidecarContents c;
    OSErr err = readsidecar(pathfromfsspec(spec), &c);
    if (err == noErr)
        *out = c.info;
    return err;
}

OSErr setfinderinfo(const FileSpec& spec, const FinderInfo& info)
{
    std::string path = pathfromfsspec(spec);
    SidecarContents c;
    // Read first for the resource fork, which shares the sidecar with the info and would be lost
    // by writing the info alone.
    OSErr err = readsidecar(path, &c);
    if (err != noErr)
        return err;
    return writesidecar(path, info, c.rsrc);
}

// Like setfinderinfo, but keeps no sidecar when it would add nothing to what readsidecar works out
// by itself. Creation and backup dates alone are no reason to write one.
OSErr setfinderinfoifneeded(const FileSpec& spec, const FinderInfo& info)
{
    std::string path = pathfromfsspec(spec);
    SidecarContents c;
    OSErr err = readsidecar(path, &c);
    if (err != noErr)
        return err;
    auto said = [](OSType t) { return t != 0 && t != fourcc("????"); };
    bool needed = !c.rsrc.empty() || info.flags != 0 || said(info.creator) ||
        (said(info.type) && info.type != typeforsuffix(leafof(path)));
    if (needed)
        return writesidecar(path, info, c.rsrc);
    // What the sidecar would say the file and its name say already; an older
    // sidecar of the same name would only contradict them.
    if (unlink(sidecarpath(path).c_str()) != 0 && errno != ENOENT)
        return oserrfromerrno(errno);
    if (info.modified) {
        // Without a sidecar the date is read back from the file's own modification time, so it is
        // stored there. UTIME_OMIT leaves the access time as it is.
        timespec times[2] = {{0, UTIME_OMIT}, {time_t(unixtimefrommac(info.modified)), 0}};
        if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return oserrfromerrno(errno);
    }
    return noErr;
}

OSErr readresourcefork(const FileSpec& spec, std::string* out)
{
    SidecarContents c;
    OSErr err = readsidecar(pathfromfsspec(spec), &c);
    if (err == noErr)
        *out = std::move(c.rsrc);
    return err;
}

OSErr writeresourcefork(const FileSpec& spec, const std::string& bytes)
{
    std::string path = pathfromfsspec(spec);
    SidecarContents c;
    // Keeps the Finder info. If there was no sidecar yet, this supplies the type from the suffix
    // and the dates from the file, and they are then written down with the fork.
    OSErr err = readsidecar(path, &c);
    if (err != noErr)
        return err;
    return writesidecar(path, c.info, bytes);
}

std::string appledoubleencode(const FinderInfo& info, const std::string& rsrcfork)
{
    // Offsets count from the start of the sidecar: a 26-byte header and three descriptors end at
    // 62, the dates run to 78, the Finder info to 110, and the fork follows. It comes last because
    // its length varies. Anything added in between must move these constants too.
    constexpr uint32_t kDatesAt = 26 + 3 * 12, kInfoAt = kDatesAt + 16, kForkAt = kInfoAt + 32;
    std::string s;
    bw_u32(s, kAppleDoubleMagic);
    bw_u32(s, kAppleDoubleV2);
    s.append(16, '\0');
    bw_u16(s, 3);
    bw_u32(s, kEntryFileDates), bw_u32(s, kDatesAt), bw_u32(s, 16);
    bw_u32(s, kEntryFinderInfo), bw_u32(s, kInfoAt), bw_u32(s, 32);
    bw_u32(s, kEntryResourceFork), bw_u32(s, kForkAt), bw_u32(s, uint32_t(rsrcfork.size()));
    bw_u32(s, datefrommac(info.created));
    bw_u32(s, datefrommac(info.modified));
    bw_u32(s, datefrommac(info.backup));
    bw_u32(s, kUnknownDate); // last access
    bw_u32(s, info.type);
    bw_u32(s, info.creator);
    bw_u16(s, info.flags);
    s.append(32 - 10, '\0'); // location, folder and the extended info stay zero
    s += rsrcfork;
    return s;
}

// Either output may be null. Decodes into a local first, so both are left untouched on an error.
// Unlike readsidecar it has no file to ask, so absent entries leave the default values.
OSErr appledoubledecode(const std::string& bytes, FinderInfo* info, std::string* rsrcfork)
{
    SidecarContents c;
    OSErr err = decodesidecar(bytes, &c);
    if (err != noErr)
        return err;
    if (info)
        *info = c.info;
    if (rsrcfork)
        *rsrcfork = std::move(c.rsrc);
    return noErr;
}

// ---- creating, deleting, renaming ----

OSErr createfile(const FileSpec& spec, OSType creator, OSType type, int flags)
{
    std::string path = pathfromfsspec(spec);
    if (path.empty())
        return dirNFErr;
    // O_EXCL makes the test and the creation one step: an existing name, even a dangling link,
    // fails with EEXIST and becomes dupFNErr.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  (flags & kFilePrivate) ? 0600 : 0666);
    if (fd < 0)
        return oserrfromerrno(errno);
    close(fd);
    FinderInfo info;
    info.type = type;
    info.creator = creator;
    info.created = info.modified = mactimefromunix(std::time(nullptr));
    // The data file must exist by now, because writesidecar takes its permissions. If the sidecar
    // fails, the new file is removed again, so the caller never sees one without its type.
    OSErr err = writesidecar(path, info, "");
    if (err != noErr)
        unlink(path.c_str());
    return err;
}

OSErr deletefile(const FileSpec& spec)
{
    std::string path = pathfromfsspec(spec);
    if (path.empty())
        return dirNFErr;
    struct stat st;
    // lstat, so that a link is deleted itself and its target is left alone.
    if (lstat(path.c_str(), &st) != 0)
        return oserrfromerrno(errno);
    if (S_ISDIR(st.st_mode)) {
        // rmdir takes only empty folders; a full one comes back as dupFNErr.
        if (rmdir(path.c_str()) != 0)
            return oserrfromerrno(errno);
        return noErr;
    }
    if (unlink(path.c_str()) != 0)
        return oserrfromerrno(errno);
    // The result is ignored, as many files have no sidecar. It goes after the data file, so a
    // failed delete keeps the file's type and fork.
    unlink(sidecarpath(path).c_str());
    return noErr;
}

// The new name is a length-prefixed Mac name, not a path: the file stays in its folder.
OSErr renamefile(const FileSpec& from, const uint8_t* newname)
{
    std::string path = pathfromfsspec(from);
    if (path.empty())
        return dirNFErr;
    if (!newname || newname[0] == 0 || newname[0] > 63)
        return bdNamErr;
    std::string leaf = macnametoposix(newname);
    if (!leafnameok(leaf.data(), leaf.size()))
        return bdNamErr;
    if (!exists(path))
        return fnfErr;
    std::string target = joinpath(dirnameof(path), leaf);
    // rename(2) replaces the target in one step: there is never a moment without either file.
    if (rename(path.c_str(), target.c_str()) != 0)
        return oserrfromerrno(errno);
    // The sidecar follows only once the data file has moved, so a failed rename leaves the old
    // pair together.
    std::string oldside = sidecarpath(path), newside = sidecarpath(target);
    if (exists(oldside))
        rename(oldside.c_str(), newside.c_str());
    else
        unlink(newside.c_str()); // the replaced file's type must not stick to the new one
    return noErr;
}

OSErr createfolder(const FileSpec& spec, int32_t* newid, int flags)
{
    std::string path = pathfromfsspec(spec);
    if (path.empty())
        return dirNFErr;
    // The umask still narrows both modes.
    if (mkdir(path.c_str(), (flags & kFilePrivate) ? 0700 : 0777) != 0)
        return oserrfromerrno(errno);
    if (newid)
        *newid = folderidforpath(path);
    return noErr;
}

// An existing file keeps its permissions; `mode` is for a new one, less the umask.
OSErr writewholefile(const std::string& path, const std::string& bytes, unsigned mode)
{
    return replacewholefile(path, bytes, mode, true);
}

namespace {
// A whole-file write goes through ".LEAF.XXXXXX" beside its target (mkstemp
// fills the six characters with letters and digits).
constexpr char kTemporarySuffix[] = ".XXXXXX";
// Must equal the number of X characters in the suffix above, or istemporaryname would look for the
// dot in the wrong place.
constexpr size_t kTemporaryRandom = 6;
// A temporary this old belongs to a write that will never finish.
constexpr time_t kStaleTemporaryAge = 60;

bool istemporaryname(const char* leaf)
{
    const size_t n = std::strlen(leaf);
    // The shortest match has nine characters, such as ".a.Ab12Cd": a dot, one character of the
    // leaf, a dot and the six random ones.
    if (n < 3 + kTemporaryRandom || leaf[0] != '.' || leaf[n - kTemporaryRandom - 1] != '.')
        return false;
    // The cast is required: isalnum is undefined for a negative char, which a UTF-8 byte can be.
    for (size_t i = n - kTemporaryRandom; i < n; i++)
        if (!std::isalnum(static_cast<unsigned char>(leaf[i])))
            return false;
    return true;
}
} // namespace

// Returns how many files were removed, and 0 also when the folder can't be opened. Entries that
// can't be examined or removed are passed over.
int32_t removestaletemporaries(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (!d)
        return 0;
    const time_t now = time(nullptr);
    int32_t removed = 0;
    while (dirent* e = readdir(d)) {
        if (!istemporaryname(e->d_name))
            continue;
        struct stat st;
        // Only our own plain files, never a link, and never a write still under way.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid() || now - st.st_mtime < kStaleTemporaryAge)
            continue;
        // Looks up the name in the folder already open, so the entry removed belongs to the folder
        // that was listed.
        if (unlinkat(dirfd(d), e->d_name, 0) == 0)
            removed++;
    }
    closedir(d);
    return removed;
}

namespace {
// Writes a temporary beside the target, then renames it over the target, so a reader finds either
// the old contents or the whole new ones. After any error the target is unchanged and the
// temporary is removed.
OSErr replacewholefile(const std::string& path, const std::string& bytes, unsigned mode, bool keepmode)
{
    if (path.empty())
        return paramErr;
    struct stat st;
    mode_t finalmode;
    if (keepmode && stat(path.c_str(), &st) == 0) {
        finalmode = st.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once. It must be applied
        // by hand because fchmod, unlike open, ignores it.
        mode_t mask = umask(0);
        umask(mask);
        finalmode = mode_t(mode) & ~mask;
    }
    // In the same folder on purpose: rename can't cross file systems.
    std::string tmpl = joinpath(dirnameof(path), "." + leafof(path) + kTemporarySuffix);
    // mkstemp writes the chosen name into its argument, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return oserrfromerrno(errno);
    OSErr err = noErr;
    // mkstemp creates the file readable by its owner only. The final mode is set before any data
    // is written.
    if (fchmod(fd, finalmode) != 0)
        err = oserrfromerrno(errno);
    size_t done = 0;
    while (err == noErr && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // write may take only part of the data, so `done` moves on by what it took. A return of 0
        // counts as an error, since the loop would otherwise never end.
        if (n <= 0)
            err = n < 0 ? oserrfromerrno(errno) : OSErr(ioErr);
        else
            done += size_t(n);
    }
    // The data must reach the disk before the rename. Otherwise a crash could leave the target's
    // name on an incomplete file.
    if (err == noErr && fsync(fd) != 0)
        err = oserrfromerrno(errno);
    // Closes in every case, but an earlier error is the one reported.
    if (close(fd) != 0 && err == noErr)
        err = ioErr;
    if (err == noErr && rename(name.data(), path.c_str()) != 0)
        err = oserrfromerrno(errno);
    if (err != noErr)
        unlink(name.data());
    return err;
}
} // namespace

OSErr readwholefile(const std::string& path, std::string* out, size_t maxbytes)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return oserrfromerrno(errno);
    struct stat st;
    // Asks the open descriptor and not the path, so the answer is about the very file being read.
    // Folders and devices are refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ioErr;
    }
    // Refuses an oversized file before reading any of it; the check in the loop covers one that
    // grows meanwhile.
    if (uint64_t(st.st_size) > maxbytes) {
        close(fd);
        return memFullErr;
    }
    std::string bytes;
    char buf[65536];
    OSErr err = noErr;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = oserrfromerrno(errno);
            break;
        }
        if (n == 0)
            break;
        if (bytes.size() + size_t(n) > maxbytes) { // it grew while we read
            err = memFullErr;
            break;
        }
        bytes.append(buf, size_t(n));
    }
    close(fd);
    // *out changes only on success.
    if (err == noErr)
        *out = std::move(bytes);
    return err;
}

// Several causes share a code. dupFNErr also stands for a folder that is not empty, and bdNamErr
// for the link that O_NOFOLLOW refused.
OSErr oserrfromerrno(int err)
{
    switch (err) {
    case 0:
        return noErr;
    case ENOENT:
        return fnfErr;
    case ENOTDIR:
        return dirNFErr;
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
        return dupFNErr;
    case EACCES:
    case EPERM:
    case EROFS:
        return permErr;
    case ENAMETOOLONG:
    case ELOOP:
        return bdNamErr;
    case ENOMEM:
        return memFullErr;
    default:
        return ioErr;
    }
}

// ---- names ----

int leafnameok(const char* name, size_t len)
{
    if (!name || len == 0)
        return 0;
    // "." and ".." would name a folder other than the one the spec says.
    if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.'))
        return 0;
    for (size_t k = 0; k < len; k++) {
        // Unsigned, because where char is signed the bytes of UTF-8 characters are negative and
        // would pass for control characters.
        uint8_t c = uint8_t(name[k]);
        if (c == '/' || c < 0x20 || c == 0x7F)
            return 0;
    }
    return 1;
}

std::string macnametoposix(const uint8_t* pname)
{
    if (!pname)
        return "";
    // The first byte is the length, so the name needs no terminator.
    return posixleaffrommac(reinterpret_cast<const char*>(pname + 1), pname[0]);
}

// The reverse of macnametoposix, with a colon turned back into a slash. The buffer must hold 64
// bytes: the length and up to 63 characters.
void posixnametomac(const std::string& leaf, uint8_t* pname)
{
    std::string mac = utf8tomacroman(leaf);
    if (mac.size() > 63)
        mac.resize(63);
    for (char& c : mac)
        if (c == ':')
            c = '/';
    pname[0] = uint8_t(mac.size());
    std::memcpy(pname + 1, mac.data(), mac.size());
}

// ---- suffixes and times ----

OSType typeforsuffix(const std::string& posixleaf)
{
    static const struct {
        const char* suffix;
        OSType type;
    } table[] = {
        {".txt", fourcc("TEXT")}, {".text", fourcc("TEXT")}, {".log", fourcc("TEXT")}, {".csv", fourcc("TEXT")},
        {".hqx", fourcc("TEXT")}, {".html", fourcc("TEXT")}, {".htm", fourcc("TEXT")}, {".bin", fourcc("BINA")},
        {".zip", fourcc("ZIP ")}, {".sit", fourcc("SIT!")},  {".gz", fourcc("Gzip")},  {".tar", fourcc("TARF")},
        {".pdf", fourcc("PDF ")}, {".png", fourcc("PNGf")},  {".jpg", fourcc("JPEG")}, {".jpeg", fourcc("JPEG")},
        {".gif", fourcc("GIFf")}, {".rsrc", fourcc("rsrc")},
    };
    // The last dot counts: "a.tar.gz" is looked up as ".gz". A name whose only dot comes first,
    // like ".txt", is a hidden file without a suffix.
    size_t dot = posixleaf.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return fourcc("????");
    std::string suffix = posixleaf.substr(dot);
    // Lowers ASCII letters only, so the result does not depend on the locale.
    for (char& c : suffix)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    for (const auto& e : table)
        if (suffix == e.suffix)
            return e.type;
    return fourcc("????");
}

namespace {
// Seconds east of UTC in force at that moment, daylight saving included; 0 when the time can't be
// converted.
int64_t localoffset(int64_t t)
{
    time_t tt = time_t(t);
    struct tm tm;
    if (!localtime_r(&tt, &tm))
        return 0;
    return tm.tm_gmtoff;
}
} // namespace

// Shifts the epoch and adds the local offset: Unix time 0 in a zone one hour east gives
// 2082848400. The result is cut to 32 bits, which reach into 2040.
uint32_t mactimefromunix(int64_t t)
{
    return uint32_t(t + kMacTo1970 + localoffset(t));
}

int64_t unixtimefrommac(uint32_t t)
{
    int64_t local = int64_t(t) - kMacTo1970;
    // The offset depends on the UTC time, which is what we are looking for. So the inner call
    // guesses it by taking the local time for UTC, and the outer one looks it up again at the
    // corrected time. Two hours east, a local 7200 gives a guess of 0, and the offset there gives
    // 0.
    return local - localoffset(local - localoffset(local));
}

// ---- standard folders ----

namespace {
std::string homefolder()
{
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return home;
    struct passwd* pw = getpwuid(getuid());
    return (pw && pw->pw_dir) ? pw->pw_dir : "/";
}

std::string absoluteenv(const char* name)
{
    const char* v = getenv(name);
    // A relative value counts as unset, so it can't make the result depend on the current
    // directory.
    return (v && v[0] == '/') ? normalisedir(v) : "";
}

// A folder of user-dirs.dirs, as xdg-user-dir reads it: a line
// XDG_DOCUMENTS_DIR="$HOME/Documents" for the key "XDG_DOCUMENTS_DIR".
std::string userdirsentry(const std::string& name)
{
    // If the file is missing the loop never runs and the result is "".
    std::ifstream in(preferencesfolder() + "/user-dirs.dirs");
    std::string line;
    const std::string key = name + "=";
    while (std::getline(in, line)) {
        // The key includes the "=", so a longer variable name does not match, nor does a line
        // commented out with "#".
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        // With a home of "/home/u", "$HOME/Documents" becomes "/home/u/Documents". Other variables
        // are not expanded; such a value has no leading slash, and the search goes on with the
        // next line.
        if (v.compare(0, 5, "$HOME") == 0)
            v = homefolder() + v.substr(5);
        if (!v.empty() && v[0] == '/')
            return normalisedir(v);
    }
    return "";
}

// The environment's folder, else user-dirs.dirs', else this one of the home.
std::string xdguserfolder(const char* key, const char* inhome)
{
    std::string d = absoluteenv(key);
    if (d.empty())
        d = userdirsentry(key);
    if (d.empty())
        d = normalisedir(homefolder() + "/" + inhome);
    return d;
}

std::string executablefolder()
{
    std::error_code ec;
    // The link the Linux kernel keeps to the running program, so the answer holds whatever the
    // current directory or argv[0] is.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : dirnameof(exe.string());
}
} // namespace

std::string documentsfolder()
{
    return xdguserfolder("XDG_DOCUMENTS_DIR", "Documents");
}

std::string downloadsfolder()
{
    return xdguserfolder("XDG_DOWNLOAD_DIR", "Downloads");
}

std::string preferencesfolder()
{
    std::string d = absoluteenv("XDG_CONFIG_HOME");
    return d.empty() ? normalisedir(homefolder() + "/.config") : d;
}

std::string applicationfolder()
{
    // The variable names the resource file, so its folder is the answer. It comes first and
    // overrides the installed and the build folders.
    std::string rsrc = absoluteenv("QUORVEL_RSRC");
    if (!rsrc.empty())
        return dirnameof(rsrc);
    std::string exe = executablefolder();
    if (!exe.empty()) {
        // Normalising folds the "..", so a program in "/usr/bin" looks below "/usr/share". The
        // folder is used only if it exists, which lets an uninstalled program fall through to the
        // choices below.
        std::string share = normalisedir(exe + "/../share/quorvel");
        if (isdir(share))
            return share;
    }
#ifdef QUORVEL_BUILD_RSRC
    return dirnameof(QUORVEL_BUILD_RSRC);
#else
    return exe.empty() ? "." : exe;
#endif
}

std::string applicationresourcepath()
{
    std::string rsrc = absoluteenv("QUORVEL_RSRC");
    // The variable is used as it stands, whatever the file is called; only otherwise is the
    // standard name added to the folder.
    return rsrc.empty() ? joinpath(applicationfolder(), "Quorvel.rsrc") : rsrc;
}

std::string temporaryfolder()
{
    std::string d = absoluteenv("TMPDIR");
    // A TMPDIR that is relative or not an existing folder is passed over for "/tmp".
    return (!d.empty() && isdir(d)) ? d : "/tmp";
}
