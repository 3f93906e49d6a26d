// File and path helpers over folder ids and Pascal names.
#pragma once
#include "platform/files.h"
#include "platform/types.h"

#include <cstdio>

// The spec of a Pascal name (it may be a partial path) in a folder, of a file
// that may still be made; false for a name a NUL would cut short.
bool specfrom(int16_t vol, int32_t dir, const uint8_t* name, FileSpec* out);
FILE* fsp_fopen(const FileSpec& spec, const char* mode);
FILE* myfopen(const char* name, int16_t vol, int32_t dir, const char* mode);
int32_t myremove(const char* path);
int32_t InfoFile(int16_t vol, int32_t dir, const uint8_t* name, OSType* creatorout, OSType* typeout, uint32_t* created,
                 uint32_t* modified, uint32_t* backup);
uint32_t SetInfoFile(int16_t vol, int32_t dir, const uint8_t* name, OSType creatorin, OSType typein, uint32_t created,
                     uint32_t modified, uint32_t backup);
// Opens the data fork read/write (read-only when that is refused); *refnum is a descriptor, 0 on error.
int32_t OpenFile(int16_t vol, int32_t dir, const uint8_t* name, int32_t* refnum);
int32_t DeleteFile(int16_t vol, int32_t dir, const uint8_t* name);
int32_t RenameFile(int16_t vol, int32_t dir, const uint8_t* oldname, const uint8_t* newname);
uint32_t free_sp(int16_t vol);

uint32_t Pathname(uint8_t* out, int16_t vol, int32_t dir);
void pathnametrans(uint8_t* pname, int tomac);
void macpath(const char* in, char* out);
uint32_t CheckSuffix(const uint8_t* name, const uint8_t* suffix);
uint8_t* AppendStr(uint8_t* dest, const uint8_t* src);

// The catalog parameter block of HGetCatInfo (the fields the program reads).
struct CatInfoPB {
    uint8_t isfolder;
    int16_t vref;
    int32_t parid; // the folder that holds the item
    int32_t dirid; // a folder's own id
    uint8_t name[64];
    FinderInfo finder;
    uint32_t datalength;
    uint32_t rsrclength;
    uint32_t created;
    uint32_t modified;
};
int32_t HGetCatInfo(int16_t vol, int32_t dir, const uint8_t* name, CatInfoPB* pb);
