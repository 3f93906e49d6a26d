// URLs that open sessions, the default session at launch, and the helpers
// that open received files.
#pragma once
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct SessionRecord;

// The pieces of a URL: the kind of session, the name a saved document would
// have, and the host and port texts (empty port: the kind's default).
struct UrlRequest {
    uint16_t kind = 1;
    std::string name; // at most 24 characters
    std::string host;
    std::string port;
    std::string user; // the user before the host, without a password
};
// Splits a URL (at most 2,048 bytes are read); false, with the reason in
// `why`, when it cannot name a session: a host longer than 99 characters,
// a bad port, or a name that is no single file name.
bool gurlsplit(const char* text, size_t length, UrlRequest* out, const char** why);

// Opens the URL held in a handle: the saved session document of its name
// from the sessions folder, else, once the user confirms the host and port,
// a new session with none of the stored secrets.  0 with the new session
// current, 1 when the user declined, -1 when it was refused or failed.
int32_t gurlparse(Handle text);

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
