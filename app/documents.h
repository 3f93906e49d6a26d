// Opening session documents, URLs and the default session: the sessions,
// windows and menus they make; a URL followed from a terminal's text.  The
// floors below reach the opening of a document through `conf_app`
// (config/sessionconfig.h).
#pragma once
#include "platform/memory.h"

#include <cstdint>
#include <string>

struct SessionRecord;

// Opening documents.  opendocument: a session document, or with `asedit` a
// text document as an edit-only window; 0, -1 when the session configuration
// dialog was cancelled, or a general-message number on error (105 cannot be
// opened).  `name` is length-prefixed.
int32_t opendocument(int16_t vol, int32_t dir, const uint8_t* name, int16_t asedit, int16_t nocreate, int16_t autoopen);
// opendocument of an absolute POSIX path (never creating it).
int32_t opendocumentpath(const char* path, int16_t autoopen);
// A document the desktop hands over (a launch's file, or one opened while no
// session is there to queue it): opened connecting, a failure told in an
// alert that names the path.  The result of opendocument.
int32_t openhandeddocument(const char* path);
// Reloads the current session's text window from its companion text file; 0 or -1.
int32_t editload();

// Opens the URL held in a handle: the saved session document of its name
// from the sessions folder, else, once the user confirms the host and port,
// a new session with none of the stored secrets.  0 with the new session
// current, 1 when the user declined, -1 when it was refused or failed.
int32_t gurlparse(Handle text);
// Opens a URL followed from a terminal's text: a session for telnet, ssh and
// tn3270 (as gurlparse); the desktop, once the user agrees, for http, https,
// ftp and mailto; anything else is refused (-1, told on the status line).
int32_t openurl(const std::string& url);

// The default session at launch (the "oapp" event).
void opennodoc();

// A session of a file the user did not make (a URL, an imported document)
// gets none of the stored secrets: passwords, user name, key file and
// connect macro are cleared.
void stripsecrets(SessionRecord* s);
// A session record of `kind`, made current, with the settings file's defaults
// but none of the stored secrets (the settings file left open); null when
// no record can be made.
SessionRecord* makestrippedsession(uint16_t kind);
// A new session of `kind` from the settings file's defaults, with none of
// the stored secrets, named `name`, for the host text `host`: as newconn
// otherwise; 0, or -1 after a failure was reported.
int32_t newstrippedconn(const char* name, const char* host, uint16_t kind);

// What config's conf_app slot holds (app/tables.cpp fills it).
struct ConfigDocuments;
extern const ConfigDocuments app_confcalls;
