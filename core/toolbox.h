// Toolbox set-up, resource flippers, file and path helpers, small helpers.
#pragma once
#include "platform/files.h"
#include "platform/types.h"
#include "platform/windows.h"

#include <cstdio>

extern uint8_t APMpresent, CTBpresent, CMMpresent;
extern int32_t gmtdelta;
extern int16_t tempvol;
extern int32_t tempdir;
extern int16_t menubarheight;
extern int16_t bootvol;
extern Rect largerect;
extern uint32_t lastbeep;
extern const OSType creator;
extern uint32_t ZTimeOrigin;

// The machine location as the time-zone code sees it.
struct MachineLocation {
    int32_t gmtdelta24; // low 24 bits: signed seconds east of GMT; bit 7 of the high byte: daylight saving
};
extern MachineLocation thislocation;
// gmtdelta from a location: the 24-bit offset, plus an hour with daylight saving.
int32_t gmtdeltafromlocation(const MachineLocation& loc);

// What the file helpers and the exit list ask of the settings above them, a
// slot that the application fills from config/ (conf_corecalls): the session's downloads folder (or
// the user's documents folder) made the default one, and the wording of a
// general message.
struct CoreConfig {
    int32_t (*setdownvol)();
    const char* (*messageproc)(int16_t n);
};
extern CoreConfig core_config;

uint32_t macinit();
int32_t uppinit();
int32_t enableautoalias(int16_t on);

// Byte-order flippers for stored 'WIND' and 'Cmap' resources (big-endian on disk).
OSErr MyFlipWINDResource(uint8_t* data, size_t length);
OSErr MyFlipColorMapResource(uint8_t* data, size_t length);
void MyRGBSwap(RGBColor* colour);

FILE* fsp_fopen(const FileSpec& spec, const char* mode);
FILE* myfopen(const char* name, int16_t vol, int32_t dir, const char* mode);
int32_t myremove(const char* path);
int32_t InfoFile(int16_t vol, int32_t dir, const uint8_t* name, OSType* creatorout, OSType* typeout,
                 uint32_t* created, uint32_t* modified, uint32_t* backup);
uint32_t SetInfoFile(int16_t vol, int32_t dir, const uint8_t* name, OSType creatorin, OSType typein,
                     uint32_t created, uint32_t modified, uint32_t backup);
// Opens the data fork read/write (read-only when that is refused); *refnum is a descriptor, 0 on error.
int32_t OpenFile(int16_t vol, int32_t dir, const uint8_t* name, int32_t* refnum);
int32_t CreateFile(int16_t vol, int32_t dir, const uint8_t* name, OSType creatorin, OSType typein);
int32_t DeleteFile(int16_t vol, int32_t dir, const uint8_t* name);
int32_t RenameFile(int16_t vol, int32_t dir, const uint8_t* oldname, const uint8_t* newname);
uint32_t free_sp(int16_t vol);

uint32_t Pathname(uint8_t* out, int16_t vol, int32_t dir);
void pathnametrans(uint8_t* pname, int tomac);
void macpath(const char* in, char* out);
uint32_t CheckSuffix(const uint8_t* name, const uint8_t* suffix);
uint8_t* AppendStr(uint8_t* dest, const uint8_t* src);
int32_t Filler(int32_t block, int32_t length);
void Mac2ZTime(int tomac, uint32_t* t);
int32_t cksum(const uint16_t* words, int32_t count);
uint32_t beep();

// The catalog parameter block of HGetCatInfo (the fields the program reads).
struct CatInfoPB {
    uint8_t isfolder;
    int16_t vref;
    int32_t parid;   // the folder that holds the item
    int32_t dirid;   // a folder's own id
    uint8_t name[64];
    FinderInfo finder;
    uint32_t datalength;
    uint32_t rsrclength;
    uint32_t created;
    uint32_t modified;
};
int32_t HGetCatInfo(int16_t vol, int32_t dir, const uint8_t* name, CatInfoPB* pb);

void systembeep();
// The window's port becomes the current port.
void setportwindow(WindowPtr w);
