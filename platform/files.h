// Files named by (volume, folder id, name), mapped onto POSIX paths.
//
// Folders are interned to 32-bit ids (the volume root is 2).  Names are Mac
// Roman, at most 63 bytes; a '/' in a Mac name is stored as ':' on disk and
// back.  A file's data fork is the plain file; its resource fork and Finder
// info live in an AppleDouble sidecar "._NAME" beside it.
#pragma once
#include "platform/macroman.h" // names are Mac Roman: its UTF-8 converters
#include "platform/types.h"
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int16_t kMainVolume = -1;
constexpr int32_t kRootFolder = 2;

struct FileSpec {
    int16_t vref = kMainVolume;
    int32_t parid = kRootFolder;
    Str63 name = {0}; // length-prefixed, Mac Roman
};

struct FinderInfo {
    OSType type = 0;
    OSType creator = 0;
    uint16_t flags = 0;
    uint32_t created = 0; // Mac seconds (since 1904, local time)
    uint32_t modified = 0;
    uint32_t backup = 0;
};

// Folder ids <-> POSIX directory paths.  A path is interned on first use.
int32_t folderidforpath(const std::string& dirpath);
// The POSIX path of a folder id, "" when unknown.
std::string pathforfolderid(int16_t vref, int32_t dirid);
// The parent folder id of a folder (the root is its own parent).
int32_t parentfolder(int16_t vref, int32_t dirid);

// Builds a spec from a folder and a zero-terminated Mac Roman name.  A name
// with ':' is a partial path (":a:b", "::" is the parent); an empty name names
// the folder itself.  fnfErr when the item is missing (the FileSpec is still
// filled, as for a file about to be created), dirNFErr when a folder is.
OSErr makefsspec(int16_t vref, int32_t dirid, const char* name, FileSpec* out);
// The spec of an absolute POSIX path (UTF-8); fnfErr when the folder is
// missing, bdNamErr when the leaf does not fit 63 Mac Roman bytes.
OSErr fsspecfrompath(const std::string& path, FileSpec* out);
// The POSIX path (UTF-8) of a spec.
std::string pathfromfsspec(const FileSpec& spec);
bool fsspecexists(const FileSpec& spec);

struct CatalogInfo {
    bool isfolder = false;
    int32_t dirid = 0; // a folder's own id
    int32_t parid = 0;
    uint64_t datasize = 0;
    uint64_t rsrcsize = 0;
    FinderInfo finder; // files only
};

// Catalog information of the item a spec names (a file, or a folder).
OSErr getcataloginfo(const FileSpec& spec, CatalogInfo* out);
// Free bytes on the volume that holds a folder.
OSErr volumefreebytes(int16_t vref, int32_t dirid, uint64_t* out);
// Opens a file as a stdio stream (mode "r", "w" or "a", with "+", "b", "x"),
// never following a link at the leaf; a new file gets 0666, or 0600 with
// kFilePrivate, less the umask.  Null with errno set on failure.
FILE* fspfopen(const FileSpec& spec, const char* mode, int flags = 0);

// Finder info, from the sidecar or, without one, from the suffix table.
OSErr getfinderinfo(const FileSpec& spec, FinderInfo* out);
OSErr setfinderinfo(const FileSpec& spec, const FinderInfo& info);
// The same for a plain file such as a download: the sidecar is written only
// when it holds what the file cannot do without (a resource fork, Finder
// flags, a creator, a type its suffix does not give); otherwise the file's
// modification date takes the info's and any older sidecar goes.
OSErr setfinderinfoifneeded(const FileSpec& spec, const FinderInfo& info);

enum : int {
    kFilePrivate = 1, // mode 0600 (files) or 0700 (folders): settings, keys
};

// Creates an empty file (and its sidecar with type and creator); dupFNErr when it exists.
OSErr createfile(const FileSpec& spec, OSType creator, OSType type, int flags = 0);
// Removes the file and its sidecar.
OSErr deletefile(const FileSpec& spec);
// Renames a file (and its sidecar) within its folder, atomically replacing any target.
OSErr renamefile(const FileSpec& from, const uint8_t* newname);
// Creates a folder; returns its id in *newid.
OSErr createfolder(const FileSpec& spec, int32_t* newid, int flags = 0);

// Replaces a whole file through a temporary file and a rename, so a crash
// leaves the old or the new bytes.  A new file gets `mode`; an old one keeps its own.
OSErr writewholefile(const std::string& path, const std::string& bytes, unsigned mode = 0666);
// Removes from a folder the temporary files of whole-file writes that a killed
// process left behind (ours, a minute old or more); the count removed.
int32_t removestaletemporaries(const std::string& folder);
// Reads a whole file (fnfErr, permErr, ioErr; memFullErr when it holds more than maxbytes).
OSErr readwholefile(const std::string& path, std::string* out, size_t maxbytes = SIZE_MAX);
// The most a resource file or a sidecar may hold before it is refused unread.
constexpr size_t kMaxResourceFileBytes = size_t(256) << 20;
// The File Manager code for an errno value.
OSErr oserrfromerrno(int err);

// The resource fork of a file as bytes (empty when it has none), and writing
// it back (the data fork is never touched; the sidecar keeps the Finder info).
OSErr readresourcefork(const FileSpec& spec, std::string* out);
OSErr writeresourcefork(const FileSpec& spec, const std::string& bytes);

// The sidecar "._NAME" beside a data file's POSIX path.
std::string sidecarpath(const std::string& datapath);
// 1 when a POSIX leaf is a sidecar ("._NAME"), which folder listings hide.
int issidecarname(const std::string& posixleaf);
// AppleDouble sidecar encode/decode (exposed for tests).
std::string appledoubleencode(const FinderInfo& info, const std::string& rsrcfork);
OSErr appledoubledecode(const std::string& bytes, FinderInfo* info, std::string* rsrcfork);

// Names from peers or documents: 1 when the name is a safe leaf (no '/', NUL,
// control bytes or DEL, not "", "." or ".."), else 0.
int leafnameok(const char* name, size_t len);

// A length-prefixed Mac name to a POSIX leaf ('/' becomes ':') and back
// (':' becomes '/'; the result is cut at 63 bytes).
std::string macnametoposix(const uint8_t* pname);
void posixnametomac(const std::string& leaf, uint8_t* pname);

// Standard folders.
std::string documentsfolder();   // XDG documents
std::string downloadsfolder();   // XDG download (xdg-user-dir DOWNLOAD), else ~/Downloads
std::string preferencesfolder(); // XDG config home
std::string applicationfolder(); // install data folder (or the build folder)
std::string temporaryfolder();
// The application's resource file: $QUORVEL_RSRC, else Quorvel.rsrc in applicationfolder().
std::string applicationresourcepath();

// The Finder type for a file name without a sidecar ('????' when unknown).
OSType typeforsuffix(const std::string& posixleaf);

// Mac seconds (since 1904, local time) <-> Unix seconds.
uint32_t mactimefromunix(int64_t t);
int64_t unixtimefrommac(uint32_t t);

// Folder listing by index: item `index` (from 1) of a folder in name order,
// sidecars left out; fnfErr past the last.  A POSIX name that begins with
// '.' is reported invisible (kIsInvisible in the Finder flags).
constexpr uint16_t kIsInvisible = 0x4000;
OSErr getindexeditem(int16_t vref, int32_t dirid, int16_t index, FileSpec* out, CatalogInfo* info);
// The number of items getindexeditem lists.
int16_t countfolderitems(int16_t vref, int32_t dirid);
