// The resource-file format and the Resource Manager's chain of open files.
// No Qt here: the resource compiler links this file too.
#include "platform/resources.h"

#include "platform/bytes.h"

#include <algorithm>
#include <list>
#include <memory>
#include <unistd.h>

namespace {

// ---- the file format ----
//
// Header: data offset, map offset, data length, map length (u32 each), then
// reserved bytes up to the data.  Data: blocks of a u32 length and the bytes.
// Map: a copy of the header, 6 reserved bytes, attributes (u16), type-list and
// name-list offsets (u16, from the map's start); the type list is a count - 1
// and entries {type, count - 1, reference-list offset from the type list};
// references are {id, name offset or -1, attributes, 24-bit data offset,
// 4 reserved}; names are Pascal strings.

constexpr uint32_t kHeaderSize = 256;
// 16 bytes of header copy, 6 reserved, then three u16 fields: 16 + 6 + 2 + 2 + 2 = 28.
constexpr size_t kMapHeader = 28;
constexpr size_t kTypeEntry = 8;
// Id 2, name offset 2, attributes 1, data offset 3, reserved 4.
constexpr size_t kRefEntry = 12;
// The -1 name offset as a u16, so no name can start at offset 0xFFFF.
constexpr uint16_t kNoName = 0xFFFF;

// A reference as read from the map. The body points into the caller's bytes, so a RefFound must
// not outlive resparsemap.
struct RefFound {
    ResType type;
    int16_t id;
    uint8_t attrs;
    bool named;
    std::string name;
    uint32_t dataat; // offset of the block's length word in the data
    uint32_t datalen;
    const uint8_t* body;
};

} // namespace

// Checks the whole map before copying any resource data, and assigns the result only at the end,
// so on an error *out is left as it was.
OSErr resparsemap(const uint8_t* bytes, size_t n, ResourceMapImage* out)
{
    ByteReader file = br_make(bytes, n);
    uint32_t dataoff = br_u32(file), mapoff = br_u32(file), datalen = br_u32(file), maplen = br_u32(file);
    ByteReader map = br_sub(file, mapoff, maplen), data = br_sub(file, dataoff, datalen);
    // The extra 2 bytes are the type count, which even an empty map has.
    if (!br_ok(map) || !br_ok(data) || maplen < kMapHeader + 2)
        return mapReadErr;
    // Data and map may touch but not overlap; the sums are 64-bit so they cannot wrap. Data at 256
    // with 100 bytes and a map at 356 pass, since 356 < 356 is false.
    if (datalen && uint64_t(dataoff) < uint64_t(mapoff) + maplen && uint64_t(mapoff) < uint64_t(dataoff) + datalen)
        return mapReadErr;
    uint16_t attrs = br_u16at(map, 22);
    size_t typelist = br_u16at(map, 24), namelist = br_u16at(map, 26);
    if (namelist > maplen)
        return mapReadErr;
    ByteReader types = map;
    br_seek(types, typelist);
    // An empty map stores 0 - 1 = 0xFFFF, which the mask turns back into 0 types. The reference
    // count below is not masked: every listed type has at least one reference, and 0xFFFF there
    // means 65536.
    size_t ntypes = (br_u16(types) + 1) & 0xFFFF;
    if (!br_has(types, kTypeEntry * ntypes))
        return mapReadErr;

    std::vector<RefFound> refs;
    size_t totalrefs = 0;
    for (size_t t = 0; t < ntypes; t++) {
        ResType type = br_u32(types);
        size_t count = size_t(br_u16(types)) + 1;
        // Counted from the type list's count word, not from the map's start.
        size_t reflist = typelist + br_u16(types);
        // Reference lists of a sound map never share bytes, so together they fit the map.
        totalrefs += count;
        ByteReader list = br_sub(map, reflist, kRefEntry * count);
        // The running total also bounds how large refs can grow: a 1200-byte map has room for 100
        // references, so a type that brings the total to 101 is refused before its list is read.
        if (totalrefs * kRefEntry > maplen || !br_ok(list))
            return mapReadErr;
        for (size_t r = 0; r < count; r++) {
            RefFound f;
            f.type = type;
            f.id = br_s16(list);
            uint16_t noff = br_u16(list);
            f.attrs = br_u8(list);
            uint32_t doff = br_u24(list);
            br_skip(list, 4);
            f.named = noff != kNoName;
            if (f.named) {
                ByteReader name = map;
                br_seek(name, namelist + noff);
                f.name = br_pstring(name);
                if (!br_ok(name))
                    return mapReadErr;
            }
            ByteReader block = data;
            br_seek(block, doff);
            f.datalen = br_u32(block);
            f.body = br_span(block, f.datalen);
            if (!br_ok(block))
                return mapReadErr;
            f.dataat = doff;
            refs.push_back(std::move(f));
        }
    }

    // Two references to one block, or blocks that overlap, mean a lying map.
    std::vector<std::pair<uint64_t, uint64_t>> blocks;
    // Each block becomes a half-open range that includes its 4-byte length word, so even two
    // references to one empty block collide.
    blocks.reserve(refs.size());
    for (const RefFound& f : refs)
        blocks.emplace_back(f.dataat, uint64_t(f.dataat) + 4 + f.datalen);
    // After sorting by start, comparing neighbours is enough, since any overlap shows up between
    // some adjacent pair. A 10-byte resource at 0 ends at 14: a next block at 14 passes, one at 13
    // fails.
    std::sort(blocks.begin(), blocks.end());
    for (size_t k = 1; k < blocks.size(); k++)
        if (blocks[k].first < blocks[k - 1].second)
            return mapReadErr;

    ResourceMapImage image;
    image.attrs = attrs;
    image.entries.reserve(refs.size());
    for (RefFound& f : refs) {
        ResourceEntry e;
        e.type = f.type;
        e.id = f.id;
        e.attrs = f.attrs & uint8_t(~resChanged); // "changed" is only ever true of memory
        if (f.named) {
            e.named = true;
            e.name = std::move(f.name);
        }
        // The first copy of the data; from here the entry no longer depends on the input bytes.
        e.data.assign(reinterpret_cast<const char*>(f.body), f.datalen);
        image.entries.push_back(std::move(e));
    }
    *out = std::move(image);
    return noErr;
}

// The reverse of resparsemap. It builds data, names, type list and reference lists as separate
// strings, because their offsets depend on each other's sizes, then joins them. Anything that does
// not fit its field gives addResFailed and leaves *out alone.
OSErr resbuildmap(const ResourceMapImage& image, std::string* out)
{
    // Group by type, keeping the order in which types first appear.
    std::vector<ResType> types;
    std::vector<std::vector<const ResourceEntry*>> bytype;
    for (const ResourceEntry& e : image.entries) {
        // types and bytype run in parallel; an index equal to the size means a type not met
        // before.
        size_t t = size_t(std::find(types.begin(), types.end(), e.type) - types.begin());
        if (t == types.size()) {
            types.push_back(e.type);
            bytype.emplace_back();
        }
        bytype[t].push_back(&e);
    }
    std::string data, names, reflists;
    // With two types of 3 and 1 resources the base is 2 + 8 * 2 = 18: the first list is at 18, the
    // second at 18 + 3 * 12 = 54.
    size_t refbase = 2 + kTypeEntry * types.size(); // reference lists, from the type list
    std::string typelist;
    // No types gives 0xFFFF, which resparsemap reads back as zero.
    bw_u16(typelist, uint16_t(types.size() - 1));
    for (size_t t = 0; t < types.size(); t++) {
        size_t refoff = refbase + reflists.size();
        // The offset is a u16. The count is stored less one, so 0x10000 resources of a type still
        // fit.
        if (refoff > 0xFFFF || bytype[t].size() > 0x10000)
            return addResFailed;
        bw_u32(typelist, types[t]);
        bw_u16(typelist, uint16_t(bytype[t].size() - 1));
        bw_u16(typelist, uint16_t(refoff));
        for (const ResourceEntry* e : bytype[t]) {
            // Only a block's start must fit the 24-bit offset, so the last block may run past 16
            // MB. The name length has one byte.
            if (data.size() > 0xFFFFFF || e->data.size() > 0xFFFFFFFFu - 4 || e->name.size() > 255)
                return addResFailed;
            uint16_t nameoff = kNoName;
            if (e->named) {
                // Offset 0xFFFF would read back as "no name".
                if (names.size() >= kNoName)
                    return addResFailed;
                nameoff = uint16_t(names.size());
                bw_u8(names, uint8_t(e->name.size()));
                names += e->name;
            }
            bw_u16(reflists, uint16_t(e->id));
            bw_u16(reflists, nameoff);
            bw_u8(reflists, e->attrs & uint8_t(~resChanged));
            bw_u24(reflists, uint32_t(data.size()));
            bw_u32(reflists, 0);
            bw_u32(data, uint32_t(e->data.size()));
            data += e->data;
        }
    }
    // The name list comes last in the map, so its offset is the size of all that precedes it. It
    // must fit a u16, which also limits the type and reference lists together.
    size_t namelist = kMapHeader + typelist.size() + reflists.size();
    if (namelist > 0xFFFF || uint64_t(kHeaderSize) + data.size() > 0xFFFFFFFFu)
        return addResFailed;
    std::string header;
    uint32_t maplen = uint32_t(namelist + names.size());
    bw_u32(header, kHeaderSize);
    bw_u32(header, kHeaderSize + uint32_t(data.size()));
    bw_u32(header, uint32_t(data.size()));
    bw_u32(header, maplen);

    std::string s = header;
    // Pads the 16 header bytes to 256, where the header says the data begins.
    s.append(kHeaderSize - header.size(), '\0');
    s += data;
    s += header;
    s.append(6, '\0'); // next-map handle and file reference number, in memory only
    bw_u16(s, image.attrs & uint16_t(~mapChanged));
    bw_u16(s, uint16_t(kMapHeader));
    bw_u16(s, uint16_t(namelist));
    s += typelist;
    s += reflists;
    s += names;
    *out = std::move(s);
    return noErr;
}

// ---- open files ----

namespace {

struct OpenResFile;

// A resource of an open file. While it is loaded, handle and handle->resource point at each other,
// and both links must be set and cleared together.
struct LiveEntry {
    ResourceEntry e; // the bytes as last written or read
    // Null until the resource is first asked for, and again after it is detached or released.
    Handle handle = nullptr;
    OpenResFile* file = nullptr;
};

struct OpenResFile {
    int16_t refnum = 0;
    // Made by identity(): a prefix for fork or plain file, then the resolved path.
    std::string key;  // what makes a second open of the same file find this one
    std::string path; // the data file (fork) or the plain file
    // Filled in only when the file was opened as a fork.
    FileSpec spec;
    bool isfork = false;
    bool writable = false;
    // Set when entries or attributes change; cleared only by a successful write.
    bool dirty = false;
    uint16_t attrs = 0;
    // A list, because handles keep the addresses of its elements: adding or removing one entry
    // must not move the others.
    std::list<LiveEntry> entries;
    OpenResFile() = default;
    // A copy would dispose of the same handles twice, and its entries would point back to the
    // wrong file.
    OpenResFile(const OpenResFile&) = delete;
    OpenResFile& operator=(const OpenResFile&) = delete;
    // The file's loaded resources go with it, at its close or when the program ends.
    ~OpenResFile()
    {
        for (LiveEntry& le : entries)
            if (le.handle) {
                // The link is cut first, so the handle never points to an entry that is being
                // destroyed.
                le.handle->resource = nullptr;
                disposehandle(le.handle);
                le.handle = nullptr;
            }
    }
};

// The state shared by all calls: the open files, where searches start, and the result of the last
// call.
struct ResourceState {
    std::vector<std::unique_ptr<OpenResFile>> chain; // oldest first
    // -1 when no file is open.
    int16_t current = -1;
    int16_t nextrefnum = 1;
    OSErr lasterr = noErr;
};

// Created at first use. Its destruction at program end frees loaded resources but writes nothing;
// only closeresfile and updateresfile write files.
ResourceState& rs()
{
    static ResourceState s;
    return s;
}

// Returns its argument, so a call can be recorded and tested in one expression.
OSErr seterr(OSErr err)
{
    rs().lasterr = err;
    return err;
}

int indexof(int16_t refnum)
{
    auto& chain = rs().chain;
    for (size_t k = 0; k < chain.size(); k++)
        if (chain[k]->refnum == refnum)
            return int(k);
    return -1;
}

OpenResFile* filefor(int16_t refnum)
{
    int k = indexof(refnum);
    return k < 0 ? nullptr : rs().chain[size_t(k)].get();
}

// The files a chain search visits: the current one and every older one, newest first.
std::vector<OpenResFile*> searchrange(bool onlycurrent)
{
    // With three files open and the middle one current, this gives the middle and then the oldest;
    // the newest is not searched. With no current file the list is empty.
    std::vector<OpenResFile*> files;
    int k = indexof(rs().current);
    for (; k >= 0; k--) {
        files.push_back(rs().chain[size_t(k)].get());
        if (onlycurrent)
            break;
    }
    return files;
}

LiveEntry* entryof(Handle h)
{
    return h ? static_cast<LiveEntry*>(h->resource) : nullptr;
}

// Makes the handle at the first request and returns the same one afterwards, so all callers share
// one copy of the bytes. It also sets the error that reserror reports.
Handle loadentry(LiveEntry& le)
{
    if (!le.handle) {
        le.handle = newhandlefrom(le.e.data.data(), le.e.data.size());
        if (!le.handle) {
            seterr(memFullErr);
            return nullptr;
        }
        le.handle->resource = &le;
    }
    seterr(noErr);
    return le.handle;
}

// Compares a stored name with a Pascal string, ignoring case for the letters A to Z only; accented
// Mac Roman letters must match exactly.
bool sameletters(const std::string& a, const uint8_t* pname)
{
    if (a.size() != pname[0])
        return false;
    for (size_t k = 0; k < a.size(); k++) {
        uint8_t x = uint8_t(a[k]), y = pname[k + 1];
        if (x >= 'a' && x <= 'z')
            x = uint8_t(x - 32);
        if (y >= 'a' && y <= 'z')
            y = uint8_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// The first match wins, so a resource in a newer file hides one with the same type and id in an
// older file.
template <class Match>
Handle findresource(bool onlycurrent, Match match)
{
    for (OpenResFile* f : searchrange(onlycurrent))
        for (LiveEntry& le : f->entries)
            if (match(le.e))
                return loadentry(le);
    seterr(resNotFound);
    return nullptr;
}

// Counts entries, not distinct ids: a resource hidden by a newer file still counts, which keeps
// the total in step with indexed().
int16_t countof(bool onlycurrent, ResType type)
{
    int n = 0;
    for (OpenResFile* f : searchrange(onlycurrent))
        for (const LiveEntry& le : f->entries)
            n += le.e.type == type;
    seterr(noErr);
    return int16_t(std::min(n, 32767));
}

// The index starts at 1 and runs on across files in search order. Zero or a negative index matches
// nothing, because k is at least 1 when compared.
Handle indexed(bool onlycurrent, ResType type, int16_t index)
{
    int k = 0;
    for (OpenResFile* f : searchrange(onlycurrent))
        for (LiveEntry& le : f->entries)
            if (le.e.type == type && ++k == index)
                return loadentry(le);
    seterr(resNotFound);
    return nullptr;
}

// Lists each type once, in the order first met, so positions can shift when resources are added or
// another file becomes current.
std::vector<ResType> typesof(bool onlycurrent)
{
    std::vector<ResType> types;
    for (OpenResFile* f : searchrange(onlycurrent))
        for (const LiveEntry& le : f->entries)
            if (std::find(types.begin(), types.end(), le.e.type) == types.end())
                types.push_back(le.e.type);
    return types;
}

// The lowest id from 128 up that none of the given files uses for this type; -1 with addResFailed
// when all are taken.
int16_t uniquein(const std::vector<OpenResFile*>& files, ResType type)
{
    for (int id = 128; id <= 32767; id++) {
        bool used = false;
        for (OpenResFile* f : files)
            for (const LiveEntry& le : f->entries)
                used |= le.e.type == type && le.e.id == id;
        if (!used) {
            seterr(noErr);
            return int16_t(id);
        }
    }
    seterr(addResFailed);
    return -1;
}

// The exception lets setresinfo give a resource the id it already has.
bool hasid(const OpenResFile* f, ResType type, int16_t id, const LiveEntry* except)
{
    for (const LiveEntry& le : f->entries)
        if (&le != except && le.e.type == type && le.e.id == id)
            return true;
    return false;
}

int16_t openimage(const std::string& key, const std::string& bytes, bool writable, bool isfork, const std::string& path,
                  const FileSpec* spec)
{
    ResourceMapImage image;
    // Parsing comes before any change to the chain, so a bad file leaves the open files and the
    // current one as they were.
    if (seterr(resparsemap(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image)) != noErr)
        return -1;
    auto f = std::make_unique<OpenResFile>();
    // Numbers count up and wrap, skipping any still open.
    do {
        f->refnum = rs().nextrefnum;
        // After 32767 comes 1, so a number is never 0 or negative and cannot be mistaken for the
        // -1 of a failed open.
        rs().nextrefnum = int16_t(rs().nextrefnum == 32767 ? 1 : rs().nextrefnum + 1);
    } while (filefor(f->refnum));
    f->key = key;
    f->path = path;
    if (spec)
        f->spec = *spec;
    f->isfork = isfork;
    // The file's own read-only attribute wins over the permission asked for.
    f->writable = writable && !(image.attrs & mapReadOnly);
    f->attrs = image.attrs;
    for (ResourceEntry& e : image.entries) {
        f->entries.emplace_back();
        f->entries.back().e = std::move(e);
        // Stays valid when f moves into the chain, since only the owning pointer moves, not the
        // object.
        f->entries.back().file = f.get();
    }
    int16_t refnum = f->refnum;
    rs().chain.push_back(std::move(f));
    rs().current = refnum;
    return refnum;
}

// Resolves links and relative parts, so different paths to one file give one key. The prefix keeps
// a document's fork apart from the same path opened as a plain file.
std::string identity(const std::string& prefix, const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    std::string key = prefix + (real ? real : path);
    free(real);
    return key;
}

// Whether the permission lets us write, given what the file system allows; permErr when it must and cannot.
OSErr decidewrite(int8_t permission, bool canwrite, bool* writable)
{
    if (permission == fsRdPerm) {
        *writable = false;
        return noErr;
    }
    // Permissions that insist on writing fail here; any other falls through and opens read-only.
    if (!canwrite && (permission == fsWrPerm || permission == fsRdWrShPerm))
        return permErr;
    *writable = canwrite;
    return noErr;
}

bool canwritepath(const std::string& path)
{
    // A missing file counts as writable since it can still be created; openfile tests the folder
    // separately.
    return access(path.c_str(), F_OK) != 0 || access(path.c_str(), W_OK) == 0;
}

// Takes the bytes of changed handles into the entries, then rewrites the whole file if it is
// dirty. After a failed write dirty stays set and the entries keep the new bytes, so a later
// update tries again.
OSErr writefile(OpenResFile* f)
{
    for (LiveEntry& le : f->entries)
        if ((le.e.attrs & resChanged) && le.handle) {
            le.e.data.assign(le.handle->bytes.begin(), le.handle->bytes.end());
            le.e.attrs &= uint8_t(~resChanged);
        }
    if (!f->dirty)
        return noErr;
    if (!f->writable)
        return permErr;
    ResourceMapImage image;
    image.attrs = f->attrs;
    for (const LiveEntry& le : f->entries)
        image.entries.push_back(le.e);
    std::string bytes;
    OSErr err = resbuildmap(image, &bytes);
    if (err == noErr)
        err = f->isfork ? writeresourcefork(f->spec, bytes) : writewholefile(f->path, bytes);
    if (err == noErr)
        f->dirty = false;
    return err;
}

// The entry of a handle in a file we may change, or null with the error set;
// a protected resource gives `protectederr` unless that is noErr.
LiveEntry* changeable(Handle h, OSErr notfound, OSErr protectederr)
{
    // The file's write permission is checked before the resource's protection, so permErr is
    // reported when both forbid the change.
    LiveEntry* le = entryof(h);
    if (!le) {
        seterr(notfound);
        return nullptr;
    }
    if (!le->file->writable) {
        seterr(permErr);
        return nullptr;
    }
    if (protectederr != noErr && (le->e.attrs & resProtected)) {
        seterr(protectederr);
        return nullptr;
    }
    return le;
}

// The entry of a handle that may leave its file: a changed one would lose its changes.
LiveEntry* unchanged(Handle h)
{
    // On success this also cuts the link between entry and handle, leaving the handle to the
    // caller. The entry keeps its bytes, so the next lookup makes a new handle.
    LiveEntry* le = entryof(h);
    if (!le) {
        seterr(resNotFound);
        return nullptr;
    }
    if (le->e.attrs & resChanged) {
        seterr(resAttrErr);
        return nullptr;
    }
    le->handle = nullptr;
    h->resource = nullptr;
    seterr(noErr);
    return le;
}

} // namespace

namespace {
// Opens a document's fork (spec given) or a whole plain file.
int16_t openfile(const std::string& path, const FileSpec* spec, int8_t permission)
{
    if (path.empty()) {
        seterr(dirNFErr);
        return -1;
    }
    if (access(path.c_str(), F_OK) != 0) {
        seterr(fnfErr);
        return -1;
    }
    std::string key = identity(spec ? "fork:" : "file:", path);
    // A second open returns the existing number. It does not make that file current, and the
    // permission of this call is not looked at.
    for (auto& f : rs().chain)
        if (f->key == key) {
            seterr(noErr);
            return f->refnum;
        }
    std::string bytes;
    if (seterr(spec ? readresourcefork(*spec, &bytes) : readwholefile(path, &bytes, kMaxResourceFileBytes)) != noErr)
        return -1;
    if (bytes.empty()) {
        seterr(eofErr); // no resource fork
        return -1;
    }
    // Writes go through a temporary file in the folder, so the folder must be writable too.
    std::string target = spec ? sidecarpath(path) : path;
    // "/a/b" gives "/a/."; a bare "b" has no slash, so npos + 1 wraps to 0 and the result is ".".
    std::string dir = target.substr(0, target.rfind('/') + 1) + ".";
    bool writable = false;
    if (seterr(decidewrite(permission, canwritepath(target) && canwritepath(dir), &writable)) != noErr)
        return -1;
    return openimage(key, bytes, writable, spec != nullptr, path, spec);
}
} // namespace

int16_t fspopenresfile(const FileSpec& spec, int8_t permission)
{
    return openfile(pathfromfsspec(spec), &spec, permission);
}

int16_t openresfilepath(const std::string& path, int8_t permission)
{
    return openfile(path, nullptr, permission);
}

// Creates the document if needed and gives it an empty resource map, but does not open it. Callers
// learn the result from reserror.
void fspcreateresfile(const FileSpec& spec, OSType creator, OSType type)
{
    if (!fsspecexists(spec)) {
        if (seterr(createfile(spec, creator, type)) != noErr)
            return;
    }
    // A file without a sidecar has no Finder info yet: the caller's type and creator become it.
    bool hadsidecar = access(sidecarpath(pathfromfsspec(spec)).c_str(), F_OK) == 0;
    std::string bytes;
    if (seterr(readresourcefork(spec, &bytes)) != noErr)
        return;
    // An existing fork is never overwritten.
    if (!bytes.empty()) {
        seterr(dupFNErr);
        return;
    }
    std::string empty;
    // An empty map still takes 256 + 28 + 2 = 286 bytes, so openfile does not mistake it for a
    // missing fork.
    if (seterr(resbuildmap(ResourceMapImage(), &empty)) != noErr)
        return;
    // A sidecar that was already there keeps its Finder info.
    if (seterr(writeresourcefork(spec, empty)) != noErr || hadsidecar)
        return;
    FinderInfo info;
    if (seterr(getfinderinfo(spec, &info)) != noErr)
        return;
    info.type = type;
    info.creator = creator;
    seterr(setfinderinfo(spec, info));
}

void closeresfile(int16_t refnum)
{
    int k = indexof(refnum);
    if (k < 0) {
        seterr(resFNotFound);
        return;
    }
    OpenResFile* f = rs().chain[size_t(k)].get();
    // A failed write is reported, but the file still closes, as callers expect.
    OSErr err = writefile(f);
    // Destroys the file and disposes of its loaded handles, so the write must come first and f
    // must not be used afterwards.
    rs().chain.erase(rs().chain.begin() + k);
    if (rs().current == refnum) {
        // The next older file becomes current, or the oldest left when the oldest was closed. Of
        // three files, closing index 2 selects index 1; closing index 0 selects the new index 0.
        auto& chain = rs().chain;
        if (chain.empty())
            rs().current = -1;
        else
            rs().current = chain[size_t(std::max(0, std::min(k - 1, int(chain.size()) - 1)))]->refnum;
    }
    seterr(err);
}

void updateresfile(int16_t refnum)
{
    OpenResFile* f = filefor(refnum);
    if (!f) {
        seterr(resFNotFound);
        return;
    }
    seterr(writefile(f));
}

int16_t curresfile()
{
    seterr(noErr);
    return rs().current;
}

// Moves the start of searches: files opened after this one stay open but are no longer searched.
void useresfile(int16_t refnum)
{
    if (!filefor(refnum)) {
        seterr(resFNotFound);
        return;
    }
    rs().current = refnum;
    seterr(noErr);
}

// Reading does not clear the error; it stands until another call sets it.
OSErr reserror()
{
    return rs().lasterr;
}

Handle getresource(ResType type, int16_t id)
{
    return findresource(false, [&](const ResourceEntry& e) { return e.type == type && e.id == id; });
}

Handle get1resource(ResType type, int16_t id)
{
    return findresource(true, [&](const ResourceEntry& e) { return e.type == type && e.id == id; });
}

Handle getnamedresource(ResType type, const uint8_t* pname)
{
    if (!pname) {
        seterr(paramErr);
        return nullptr;
    }
    // The test of named keeps an empty search name from matching resources that have no name.
    return findresource(
        false, [&](const ResourceEntry& e) { return e.type == type && e.named && sameletters(e.name, pname); });
}

Handle get1namedresource(ResType type, const uint8_t* pname)
{
    if (!pname) {
        seterr(paramErr);
        return nullptr;
    }
    return findresource(
        true, [&](const ResourceEntry& e) { return e.type == type && e.named && sameletters(e.name, pname); });
}

int16_t countresources(ResType type)
{
    return countof(false, type);
}

int16_t count1resources(ResType type)
{
    return countof(true, type);
}

Handle getindresource(ResType type, int16_t index)
{
    return indexed(false, type, index);
}

Handle get1indresource(ResType type, int16_t index)
{
    return indexed(true, type, index);
}

int16_t counttypes()
{
    seterr(noErr);
    return int16_t(typesof(false).size());
}

int16_t count1types()
{
    seterr(noErr);
    return int16_t(typesof(true).size());
}

namespace {
// Valid indexes run from 1 to the number of types; outside that the type is set to 0.
void indtype(bool onlycurrent, ResType* type, int16_t index)
{
    std::vector<ResType> types = typesof(onlycurrent);
    if (index < 1 || size_t(index) > types.size()) {
        *type = 0;
        seterr(resNotFound);
        return;
    }
    *type = types[size_t(index - 1)];
    seterr(noErr);
}
} // namespace

void getindtype(ResType* type, int16_t index)
{
    indtype(false, type, index);
}

void get1indtype(ResType* type, int16_t index)
{
    indtype(true, type, index);
}

// Looks at every open file, including those newer than the current one, which searches skip.
int16_t uniqueid(ResType type)
{
    std::vector<OpenResFile*> all;
    for (auto& f : rs().chain)
        all.push_back(f.get());
    return uniquein(all, type);
}

int16_t unique1id(ResType type)
{
    return uniquein(searchrange(true), type);
}

// Adds the handle to the current file. On success the file owns it and disposes of it at close; on
// failure it stays the caller's. A handle that is already a resource is refused, as it can belong
// to one entry only.
void addresource(Handle h, ResType type, int16_t id, const uint8_t* pname)
{
    OpenResFile* f = filefor(rs().current);
    if (!h || entryof(h) || !f) {
        seterr(addResFailed);
        return;
    }
    if (!f->writable) {
        seterr(permErr);
        return;
    }
    if (hasid(f, type, id, nullptr)) {
        seterr(addResFailed); // one (type, id) per file, so lookups stay unambiguous
        return;
    }
    f->entries.emplace_back();
    LiveEntry& le = f->entries.back();
    le.file = f;
    le.e.type = type;
    le.e.id = id;
    // The entry's own data is still empty; this flag makes writefile or writeresource fetch the
    // bytes from the handle.
    le.e.attrs = resChanged;
    if (pname && pname[0]) {
        le.e.named = true;
        le.e.name.assign(reinterpret_cast<const char*>(pname + 1), pname[0]);
    }
    le.handle = h;
    h->resource = &le;
    f->dirty = true;
    seterr(noErr);
}

// Takes the entry out of its file but does not dispose of the handle, which is the caller's again.
void removeresource(Handle h)
{
    LiveEntry* le = changeable(h, rmvResFailed, rmvResFailed);
    if (!le)
        return;
    // Kept aside because le is destroyed by the removal below.
    OpenResFile* f = le->file;
    h->resource = nullptr;
    f->entries.remove_if([&](const LiveEntry& x) { return &x == le; });
    f->dirty = true;
    seterr(noErr);
}

// Only marks the resource. The bytes are taken when it is written, so edits made between this call
// and then are included.
void changedresource(Handle h)
{
    LiveEntry* le = changeable(h, resNotFound, resAttrErr);
    if (!le)
        return;
    le->e.attrs |= resChanged;
    le->file->dirty = true;
    seterr(noErr);
}

void writeresource(Handle h)
{
    LiveEntry* le = entryof(h);
    if (!le) {
        seterr(resNotFound);
        return;
    }
    // The data is taken now; it reaches the disk with the file's next update.
    if (le->e.attrs & resChanged) {
        // Edits after this point need another changedresource to be saved.
        le->e.data.assign(h->bytes.begin(), h->bytes.end());
        le->e.attrs &= uint8_t(~resChanged);
    }
    seterr(noErr);
}

// The handle then outlives its file, and the caller must dispose of it.
void detachresource(Handle h)
{
    unchanged(h);
}

void releaseresource(Handle h)
{
    // A handle with unsaved changes is not disposed of: unchanged() returns null with resAttrErr.
    if (unchanged(h))
        disposehandle(h);
}

// Handles are created with their bytes, so there is nothing to load; this only checks that h is a
// resource.
void loadresource(Handle h)
{
    seterr(entryof(h) ? noErr : resNotFound);
}

// Each output may be null. The name buffer needs up to 256 bytes, a length byte and 255
// characters.
void getresinfo(Handle h, int16_t* id, ResType* type, uint8_t* pname)
{
    LiveEntry* le = entryof(h);
    if (!le) {
        seterr(resNotFound);
        return;
    }
    if (id)
        *id = le->e.id;
    if (type)
        *type = le->e.type;
    if (pname) {
        pname[0] = uint8_t(le->e.name.size());
        std::memcpy(pname + 1, le->e.name.data(), le->e.name.size());
    }
    seterr(noErr);
}

void setresinfo(Handle h, int16_t id, const uint8_t* pname)
{
    LiveEntry* le = changeable(h, resNotFound, resAttrErr);
    if (!le)
        return;
    if (hasid(le->file, le->e.type, id, le)) {
        seterr(addResFailed);
        return;
    }
    le->e.id = id;
    // A null name keeps the old one; an empty name removes it.
    if (pname) {
        le->e.named = pname[0] != 0;
        le->e.name.assign(reinterpret_cast<const char*>(pname + 1), pname[0]);
    }
    le->file->dirty = true;
    seterr(noErr);
}

int16_t getresattrs(Handle h)
{
    LiveEntry* le = entryof(h);
    seterr(le ? noErr : resNotFound);
    return le ? le->e.attrs : 0;
}

void setresattrs(Handle h, int16_t attrs)
{
    // Passing noErr skips the protection check; otherwise a protected resource could never be
    // unprotected.
    LiveEntry* le = changeable(h, resNotFound, noErr);
    if (!le)
        return;
    // Replaces the whole byte, resChanged included, with the low 8 bits of attrs.
    le->e.attrs = uint8_t(attrs);
    le->file->dirty = true;
    seterr(noErr);
}

int16_t homeresfile(Handle h)
{
    LiveEntry* le = entryof(h);
    seterr(le ? noErr : resNotFound);
    return le ? le->file->refnum : -1;
}

int32_t getresourcesizeondisk(Handle h)
{
    LiveEntry* le = entryof(h);
    seterr(le ? noErr : resNotFound);
    // The size of the bytes last read or taken, not of the handle: a 10-byte resource grown to 50
    // in memory gives 10 until it is written.
    return le ? int32_t(le->e.data.size()) : -1;
}

int16_t getresfileattrs(int16_t refnum)
{
    OpenResFile* f = filefor(refnum);
    seterr(f ? noErr : resFNotFound);
    return f ? int16_t(f->attrs) : 0;
}

void setresfileattrs(int16_t refnum, int16_t attrs)
{
    OpenResFile* f = filefor(refnum);
    if (!f) {
        seterr(resFNotFound);
        return;
    }
    f->attrs = uint16_t(attrs);
    // In a read-only file the new attributes last only while it is open; leaving it not dirty
    // keeps the close from failing with permErr.
    f->dirty = f->writable;
    seterr(noErr);
}

// Cuts the link from both sides without disposing of the handle or touching the last error. The
// entry stays in its file and can be loaded again from its stored bytes.
void resforgethandle(Handle h)
{
    LiveEntry* le = entryof(h);
    if (le)
        le->handle = nullptr;
    if (h)
        h->resource = nullptr;
}
