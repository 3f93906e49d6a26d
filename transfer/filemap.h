// The file-type map (file-name extension <-> type and creator) and the
// post-processing of received files.
//
// The map is a text table: the program ships one ('TEXT' 3000 of its
// resources) and the user's copy, "Quorvel File Types" in the settings
// folder, replaces it once it exists.  One entry a line:
//     .ext 'TYPE' 'CRTR' ['POST'] flags
// flags: a word of letters, "-" for none: b binary, r resource fork, d data
// fork, i not for incoming files, o not for outgoing files.  '#' starts a comment.
#pragma once
#include "platform/files.h"
#include "platform/types.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum : uint32_t {
    kICMapBinary = 1,
    kICMapResourceFork = 2,
    kICMapDataFork = 4,
    kICMapNotIncoming = 16,
    kICMapNotOutgoing = 32,
};

struct ICMapEntry {
    std::string extension; // with its '.', as written (compared without case)
    OSType type = 0;
    OSType creator = 0;
    OSType postcreator = 0; // 0: none
    uint32_t flags = 0;
};

// Errors of the map (the Internet Config codes callers test against 0).
constexpr OSErr kICPrefNotFound = -666;
constexpr OSErr kICNotPresent = -667;

// The name of the user's table in the settings folder.
extern const char kFileTypesName[];
// The binary flag of the file being transferred: 1 binary, 0 text.
extern uint8_t PureBinary;

// Parses a table; the entries, and the first bad line's number in *badline (0 when none).
std::vector<ICMapEntry> icparsetable(const std::string& text, int* badline);
// The table in use (loaded by ICconfig, reloaded when the user's copy changes).
const std::vector<ICMapEntry>& ictable();

// 1 once the table is loaded: the item that edits it is enabled then.
extern uint16_t ICpresent;

// Loads the table at start-up.
void ICconfig();
// Opens the user's table for editing in a text window (made from the shipped one first).
void openICpreferences();
// The entry for a file name (the longest extension that ends it), or for a type and creator.
OSErr ICMapFilename(const uint8_t* name, ICMapEntry* out);
OSErr ICMapTypeCreator(OSType type, OSType creator, ICMapEntry* out);

// A received name to type and creator (see filemap.cpp).
OSErr ICFileMap(const uint8_t* name, int useic, OSType* creator, OSType* type, uint8_t* binary);
// An outgoing type and creator to the extension the name gets.
OSErr ICFileSuffix(uint8_t* name, int addext, OSType creator, OSType type, uint8_t* rsrcfork, uint8_t* binary);
// Appends a suffix to a length-prefixed name unless the name holds it anywhere (cut to 255).
void str255suffix(uint8_t* name, const char* suffix);

// Post-processes a finished download of the current session's download folder.
int32_t CleanupFile(const uint8_t* name, uint32_t date, uint8_t binary, uint8_t binhex, int16_t macbinary);
// The same for a file received into a folder of the person's choosing; what
// it decodes to is made beside it.
int32_t CleanupFileAt(const FileSpec& received, uint32_t date, uint8_t binary, uint8_t binhex, int16_t macbinary);
// Opens a received file with its application when the session asks for it, the
// type allows it and the person agrees.
void openreceived(const FileSpec& file, OSType type);

// Text-mode reading for sending: 1 on a read error or a short read, else 0.
int16_t ReadBuffer(FILE* file, int32_t* count, uint8_t* buffer);
