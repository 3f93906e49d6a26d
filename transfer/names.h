// File names that come from a peer (YMODEM block 0, MacBinary and BinHex
// headers) and the program's private folder for encoded files.
#pragma once
#include "platform/files.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A peer's name as one file of a folder: '/', ':', NUL and control bytes
// become '_', and the result is cut to the 63 bytes of a Mac name.  0 when
// the name is refused ("", "." or ".." after cleaning), else 1 with `pname`
// (length-prefixed) filled.  `utf8` says the bytes are UTF-8 (a Unix peer),
// else Mac Roman.
int peername(const uint8_t* bytes, size_t length, bool utf8, uint8_t* pname);

struct SessionRecord;
// A file of a session's download folder.
FileSpec downloadfile(const SessionRecord* s, const uint8_t* pname);
// A new empty file of a folder for a decoder or receiver to fill, named by
// the clock (and a count when that name is taken): never an existing file.
OSErr downloadtemporary(int16_t vol, int32_t dir, OSType creator, OSType type, FileSpec* out);

// The program's private folder (0700, made at first use) for files it encodes
// before sending; "" when it cannot be made.
std::string encodefolder();
// A new empty file of the private folder, opened for writing: its name is
// random (mkstemp); *spec names it.  Null with errno set on failure.
FILE* encodetemporary(FileSpec* spec);
// 1 when a file lies in the private folder (so a sender may delete it after sending).
int isencodedfile(int16_t vol, int32_t dir);

// A local name in the form a Unix host expects (blanks as '_', bullets as
// '.'), and a host's name in local form ('_' as a blank).
std::string remotename(const std::string& leaf);
std::string localname(const std::string& remote);

struct SessionSettings;
// The name a file is offered to a host under: its own (UTF-8) with the
// type map's extension for its type and creator when `addext` asks and the
// name does not end with it already (a 'TEXT' file the map does not know
// gets the text suffix), at most 255 bytes, then in the form a Unix host
// expects: blanks as '_' and bullets as '.'.  *rsrc and *binary are set as
// the map says (a 'TEXT' file is not binary).
std::string sendername(const std::string& leaf, int addext, OSType creator, OSType type, uint8_t* rsrc,
                       uint8_t* binary);
// How a file goes out: as it is, or encoded as MacBinary or BinHex first, by
// the session's encoding settings, its type and whether the map asks to
// keep its resource fork.
enum SendEncoding { kSendPlain, kSendMacBinary, kSendBinHex };
SendEncoding sendencoding(const SessionSettings& c, OSType type, bool rsrcfork);

// A file name taken from text selected on a session's screen (a data set or
// a path the host listed): its first kSelectedNameMax characters, control
// characters (the line ends of several rows) turned into blanks, without the
// blanks around them.
constexpr size_t kSelectedNameMax = 64;
std::string selectedname(const std::string& selection);
// When the session's terminal window has a selection: true with the name it
// gives in *name, and the selection ended.
bool takeselectedname(SessionRecord* s, std::string* name);
