// Reading and writing a session's settings ('CONF' 0 and its companion
// resources) and saving a session as a document.
#pragma once
#include "core/sessionsettings.h"
#include "platform/memory.h"
#include "platform/types.h"
#include <cstdint>
#include <cstdio>

struct SessionRecord;
struct FileSpec;
struct TERec;

// What the floors below ask of document opening, a slot that the application
// fills (app/document.cpp's app_confcalls): a session or text document asked
// to open (as opendocument: 0, -1 when the session configuration dialog was
// cancelled, or a general-message number).
struct ConfigDocuments {
    int32_t (*documentasked)(int16_t vol, int32_t dir, const uint8_t* name, int16_t asedit, int16_t nocreate,
                             int16_t autoopen);
};
extern ConfigDocuments conf_app;

// Marks a session's settings changed (1) or saved (0), and its window with them.
void setconfchanged(SessionRecord* s, int16_t flag);

// Copies handed out while a document is open more than once.
extern int32_t clonecount;

void defaultconf();
// Loads the current session's settings from the current resource file over
// the defaults; -1 when its record cannot be read (the defaults stand), 1 for
// a serial session whose document names no host, else 0.
int32_t getconfig(int16_t clone);
int32_t setconfig(Handle h);
int32_t updateconfig(SessionRecord* s);
// Where a session's document is saved: its folder and its name (a Pascal string).
struct DocumentPlace {
    int16_t vol = 0;
    int32_t dir = 0;
    uint8_t name[64] = {0};
};
// Where s's document is saved unless the user picks another place: its own,
// and for a document never saved the session's name in its folder.
DocumentPlace documentplace(const SessionRecord* s);
// Writes s's document (of type filetype) at place: 0, or -1 when it cannot
// be made or written.  The current folder, which the save chooser may have
// been started in, goes back to (savevol, savedir) once the document is
// written, before it closes, or has failed.
int32_t saveconfigat(SessionRecord* s, OSType filetype, const DocumentPlace& place, int16_t savevol, int32_t savedir);
// Stores window places, fonts and text-window data into the session's
// document (which 0) or text file (1); 0, 1 (nothing to do) or -1.
int32_t saveonewindpos(SessionRecord* s, int16_t which);
int32_t releaseconfig(SessionRecord* s);
int32_t savehostres(SessionRecord* s);
void killhost(SessionRecord* s);
int32_t savestrres(const uint8_t* pstring, int16_t id, int reopen);
int32_t getstrres(uint8_t* pstring, int16_t id, int reopen);
// The built-in remote SCP command templates, each with four insertion points;
// scpoption chooses rcp's.
extern const char scpstr[];
extern const char rcpstr[];
void loadmacros();
// A length-prefixed host or session name in a new handle: cut to 25
// characters when `shortname` is set and the name is 26 or longer, else to 31.
void sethhostname(const char* text, Handle* h, int16_t shortname);
// An edit-only session whose text file is chosen takes the file's name, in its
// record and on its window.
void savetextwindname(SessionRecord* s);

// The 'CLON' bookkeeping of getconfig on the current file; the copy number.
int32_t clonebookkeeping();
// The 'Fsiz' 0 record: sizes, translate choice (bounded by its length).
void readfsiz(Handle res, SessionSettings* s);
// The download folder named by a stored path ('str ' 128); 0 when found.
int32_t resolvedownloadpath(const uint8_t* pstring, int16_t* vol, int32_t* dir);

// 3270 screen sizes: rows 24-255, columns 80-255, at most the 14-bit address range.
constexpr uint16_t kIbmMinRows = 24, kIbmMinCols = 80, kIbmMaxRows = 255, kIbmMaxCols = 255;
constexpr uint32_t kIbmMaxCells = 16384;
// The rows and columns of a 3270 terminal model (0-4, 4 the session's custom
// size), bounded to the sizes a 3270 screen can take.
void ibmmodelsize(const SessionRecord* s, uint16_t model, uint16_t* rows, uint16_t* cols);
