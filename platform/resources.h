// Typed, numbered resources in classic resource files.
//
// Open resource files form a chain searched newest first.  The current file
// starts the search of getresource and is the only file get1resource looks in.
// Every offset and count of a file's map is checked when it is read; a
// truncated or inconsistent file is refused with mapReadErr.
#pragma once
#include "platform/files.h"
#include "platform/memory.h"

#include <string>
#include <vector>

enum : int8_t {
    fsCurPerm = 0,
    fsRdPerm = 1,
    fsWrPerm = 2,
    fsRdWrPerm = 3,
    fsRdWrShPerm = 4,
};

// Resource attributes.
enum : uint8_t {
    resSysHeap = 64,
    resPurgeable = 32,
    resLocked = 16,
    resProtected = 8,
    resPreload = 4,
    resChanged = 2,
};

// Opens a file's resource fork (kept in its AppleDouble sidecar) and makes it
// the current file; the reference number, or -1 (see reserror(): fnfErr,
// eofErr for a file without a fork, mapReadErr, permErr).  fsRdPerm opens
// read-only; fsRdWrPerm and fsCurPerm read/write, falling back to read-only
// when the file cannot be written; fsWrPerm and fsRdWrShPerm read/write or fail.
// Opening a file that is open already gives back its reference number.
int16_t fspopenresfile(const FileSpec& spec, int8_t permission);
// Opens a whole plain file holding a resource map (the application's resource file).
int16_t openresfilepath(const std::string& path, int8_t permission);
// Creates an empty resource fork (the file too, when missing); dupFNErr when
// the file has one.  A file without Finder info takes the type and creator.
void fspcreateresfile(const FileSpec& spec, OSType creator, OSType type);
// Writes changes back (when writable) and closes; the handles of its resources
// are freed.  A failed write is left in reserror(); the file is closed anyway.
void closeresfile(int16_t refnum);
// Writes the changes of an open file.
void updateresfile(int16_t refnum);

int16_t curresfile();
void useresfile(int16_t refnum);
// The error of the last resource call: noErr, resNotFound, mapReadErr, ...
OSErr reserror();

// Search the chain from the current file (getresource) or the current file only (get1resource).
Handle getresource(ResType type, int16_t id);
Handle get1resource(ResType type, int16_t id);
Handle getnamedresource(ResType type, const uint8_t* pname);
Handle get1namedresource(ResType type, const uint8_t* pname);
int16_t countresources(ResType type);
int16_t count1resources(ResType type);
// 1-based index.
Handle getindresource(ResType type, int16_t index);
Handle get1indresource(ResType type, int16_t index);
int16_t counttypes();
int16_t count1types();
void getindtype(ResType* type, int16_t index);
void get1indtype(ResType* type, int16_t index);
int16_t uniqueid(ResType type);
int16_t unique1id(ResType type);

// Adds a handle to the current file as a new resource; the handle now belongs
// to it.  addResFailed when the file already has (type, id); permErr when read-only.
void addresource(Handle h, ResType type, int16_t id, const uint8_t* pname);
// Removes the resource from its file; the handle becomes an ordinary handle.
void removeresource(Handle h);
void changedresource(Handle h);
// Takes a changed resource's data; it reaches the disk with updateresfile or closeresfile.
void writeresource(Handle h);
// Makes a resource handle an ordinary handle, owned by the caller (resAttrErr
// for a changed resource, whose changes would be lost).
void detachresource(Handle h);
// Frees a resource handle's data (the resource stays in its file).
void releaseresource(Handle h);
void getresinfo(Handle h, int16_t* id, ResType* type, uint8_t* pname);
void setresinfo(Handle h, int16_t id, const uint8_t* pname);
int16_t getresattrs(Handle h);
void setresattrs(Handle h, int16_t attrs);
int16_t homeresfile(Handle h);
int32_t getresourcesizeondisk(Handle h);

// Load the resource's data again after releaseresource (a no-op while loaded).
void loadresource(Handle h);
// Forgets a resource handle that is being disposed of (called by disposehandle).
void resforgethandle(Handle h);
// The map attributes of an open file (mapReadOnly, mapCompact, mapChanged).
int16_t getresfileattrs(int16_t refnum);
void setresfileattrs(int16_t refnum, int16_t attrs);

enum : uint16_t {
    mapReadOnly = 128,
    mapCompact = 64,
    mapChanged = 32,
};

// The bytes of a resource file, parsed and built (exposed for tools and tests).
struct ResourceEntry {
    ResType type = 0;
    int16_t id = 0;
    uint8_t attrs = 0;
    bool named = false;
    std::string name; // Mac Roman, at most 255 bytes
    std::string data;
};
struct ResourceMapImage {
    uint16_t attrs = 0;                 // map attributes
    std::vector<ResourceEntry> entries; // types in order of first appearance
};
// Parses a whole resource file; mapReadErr when any offset, count or length
// runs outside the file, or when data blocks overlap or run past the data area.
OSErr resparsemap(const uint8_t* bytes, size_t n, ResourceMapImage* out);
// Builds a resource file; addResFailed when it does not fit the format's
// offsets (16 MB of data, 64 KB of map).
OSErr resbuildmap(const ResourceMapImage& image, std::string* out);
