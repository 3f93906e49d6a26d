// Files named by (volume, folder id, name), mapped onto POSIX paths.
//
// Folders are interned to 32-bit ids (the volume root is 2).  Names are Mac
// Roman, at most 63 bytes, with ':' in a name stored as '/' on disk.  A file's
// data fork is the plain file; its resource fork and Finder info live in an
// AppleDouble sidecar "._NAME" beside it.
#pragma once
#include "platform/types.h"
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
    uint32_t created = 0;  // Mac seconds (since 1904, local time)
    uint32_t modified = 0;
    uint32_t backup = 0;
};

// Folder ids <-> POSIX directory paths.  A path is interned on first use.
int32_t folderidforpath(const std::string& dirpath);
// The POSIX path of a folder id, "" when unknown.
std::string pathforfolderid(int16_t vref, int32_t dirid);
// The parent folder id of a folder (the root is its own parent).
int32_t parentfolder(int16_t vref, int32_t dirid);

// Builds a spec from a folder and a zero-terminated Mac Roman name.
OSErr makefsspec(int16_t vref, int32_t dirid, const char* name, FileSpec* out);
// The spec of an absolute POSIX path (UTF-8); fnfErr when the folder is missing.
OSErr fsspecfrompath(const std::string& path, FileSpec* out);
// The POSIX path (UTF-8) of a spec.
std::string pathfromfsspec(const FileSpec& spec);
bool fsspecexists(const FileSpec& spec);

// Finder info, from the sidecar or, without one, from the suffix table.
OSErr getfinderinfo(const FileSpec& spec, FinderInfo* out);
OSErr setfinderinfo(const FileSpec& spec, const FinderInfo& info);

// Creates an empty file (and its sidecar with type and creator); dupFNErr when it exists.
OSErr createfile(const FileSpec& spec, OSType creator, OSType type);
// Removes the file and its sidecar.
OSErr deletefile(const FileSpec& spec);
// Renames a file (and its sidecar) within its folder, atomically replacing any target.
OSErr renamefile(const FileSpec& from, const uint8_t* newname);
// Creates a folder; returns its id in *newid.
OSErr createfolder(const FileSpec& spec, int32_t* newid);

// The resource fork of a file as bytes (empty when it has none), and writing it back.
OSErr readresourcefork(const FileSpec& spec, std::string* out);
OSErr writeresourcefork(const FileSpec& spec, const std::string& bytes);

// AppleDouble sidecar encode/decode (exposed for tests).
std::string appledoubleencode(const FinderInfo& info, const std::string& rsrcfork);
OSErr appledoubledecode(const std::string& bytes, FinderInfo* info, std::string* rsrcfork);

// Names from peers or documents: 1 when the name is a safe leaf (no '/', NUL,
// control bytes, "", "." or ".."), else 0.
int leafnameok(const char* name, size_t len);

// Mac Roman <-> UTF-8.
std::string macromantoutf8(const char* s, size_t len);
std::string utf8tomacroman(const std::string& s);
// A Mac name (':' allowed, '/' not) to a POSIX leaf and back.
std::string macnametoposix(const uint8_t* pname);
void posixnametomac(const std::string& leaf, uint8_t* pname);

// Standard folders.
std::string documentsfolder();   // XDG documents
std::string preferencesfolder(); // XDG config home
std::string applicationfolder(); // install data folder (or the build folder)
std::string temporaryfolder();
