// The settings file, the program's folders, the open/close discipline of
// session documents and the generic resource helpers.
#pragma once
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/types.h"
#include "core/mainloop.h"
#include <cstdint>
#include <string>

struct SessionRecord;

// Folders (volume reference and folder id).
extern int16_t userdocvol;
extern int32_t userdocdir;
extern int16_t uservol;
extern int32_t userdir;
extern int16_t quordocvol;
extern int32_t quordocdir;
extern int16_t prefsvol;
extern int32_t prefsdir;
extern int16_t setresvol;
extern int32_t setresdir;
extern int16_t securevol;
extern int32_t securedir;
extern int16_t sessionvol, globsessionvol, docvol, globdocvol;
extern int32_t sessiondir, globsessiondir, docdir, globdocdir;
// Documents saved into a Sessions folder and into the user's Documents
// folder, counted as each is written: the menus that list those folders
// build them again when a count has moved since they were built.
extern uint32_t sessionfoldersaves, docfoldersaves;

// The folder that file operations without an explicit folder use.
extern int16_t curvol;
extern int32_t curdir;

extern const char securedirname[];
extern const char quordocdirname[];
extern const char prefsdirname[];
// The two session subfolders of the documents folder.
extern const char sessionsdirname[];
extern const char globsessionsdirname[];

// The settings file: -1 while closed.
extern int16_t setresfid;
constexpr int16_t kResClosed = -1;
constexpr OSType kQuorCreator = fourcc("3278");

// The application-path stamp ('usro' 0) of the running program, and whether the
// settings file's stamp differed from it.
constexpr size_t kUsroSize = 1028;
extern Handle apppathhandle;
extern uint16_t usrochanged;
// The launch macro ('CONN' 2), run once after start-up.
extern Handle launchmacro;

void openconfiguration();
int16_t makeconffile();
int32_t opensettings();
void closesettings();
// A name names one file of its folder: not empty, ".", "..", no ':' (the
// separator of partial paths), no control byte; '/' is a character of the name.
bool docleafok(const uint8_t* pname);
// permission 1 read, 3 read/write, 4 read/write falling back to read-only;
// a name that is not one file of the folder is refused.
int16_t myopenresfile(int16_t vol, int32_t dir, const uint8_t* pname, int8_t permission, int create);
int32_t reopenconfig(SessionRecord* s, int8_t permission, int textfile, int fallback);
int32_t closeconfig(SessionRecord* s, int textfile);
// Closes one of a session's files for good (the application's own file is
// only forgotten, the settings file marked closed); the slot becomes closed.
void forgetorclose(uint16_t& ref);
void myUpdateResFile(int16_t refnum);

void setwindvols(SessionRecord* s);
void setemdpresvol(int16_t vol, int32_t dir);
void setdownvolpath(int16_t vol, int32_t dir);
// Where a session's received files go and files sent by name come from: the
// folder its Transfer settings name, else the desktop's download folder (made
// when missing), which the session then names.
std::string sessiondownloadpath(SessionRecord* s);
int32_t mac_setdownvol();
// Makes a file: the session's downloads folder (or the user's documents
// folder) becomes the current one first, then the file is created.
int32_t CreateFile(int16_t vol, int32_t dir, const uint8_t* name, OSType creatorin, OSType typein);
int32_t mac_setsecurevol();
// 1 for the names of archives, the only received files UnStuff opens (a POSIX leaf).
bool archivename(const std::string& leaf);
// Opens a received file of the download folder with its application.
OSErr UnStuff(int16_t vol, int32_t dir, const uint8_t* name);
// 1: the application for UnStuff is there.
int32_t appexists();

int32_t copyresource(ResType type, int16_t id, int16_t from, int16_t to);
int32_t copyresourcetype(ResType type, int16_t from, int16_t to);
int32_t copyresourceall(int16_t from, int16_t to, int editonly);
int32_t copyfile(const uint8_t* srcname, int16_t srcvol, int32_t srcdir, const uint8_t* dstname, int16_t dstvol,
                 int32_t dstdir);

Handle newresource(ResType type, int16_t id, size_t size);
OSErr saveresource(int16_t refnum, int ignored, Handle h);
int32_t killresource(Handle h);
OSErr updateresource(Handle h, ResType type, int16_t id, const char* name);

// The path stored in an 'usro' 0 (bounded by the record), "" when none fits.
void usropath(Handle h, char* out, size_t outsize);
void updateusro();
void dirupdateusros(int16_t vol, int32_t dir);
void doupdateallusros();

// Mac name helpers.
void ctopstr(const char* c, uint8_t* p, size_t cap);
// A Pascal string in memory (at most 256 bytes) into a C string of `cap` bytes.
void ptocstr(const uint8_t* p, char* c, size_t cap);
// A Pascal string held in `len` bytes, as a resource or a file gives it: a
// length byte that claims more than follows gives what is there.
void ptocstrn(const uint8_t* p, size_t len, char* c, size_t cap);
// The Pascal string of a handle (a resource), bounded by its size.
void hptocstr(Handle h, char* c, size_t cap);
