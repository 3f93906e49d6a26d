// Writes a session document with the settings store, as a user's saved
// session would be: the 'CONF' 0 record in the file's resource fork.
#pragma once
#include "config/confrecord.h"
#include "config/sessionsettings.h"
#include "config/settingsfile.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/resources.h"

#include <string>

// Path is absolute; `edit` changes the defaults before they are stored.
template <typename Edit>
bool writesessiondocument(const std::string& path, Edit edit)
{
    FileSpec spec;
    fsspecfrompath(path, &spec);
    fspcreateresfile(spec, kQuorCreator, kQuorCreator);
    int16_t ref = fspopenresfile(spec, fsRdWrPerm);
    if (ref == kResClosed)
        return false;
    int16_t was = curresfile();
    useresfile(ref);
    SessionSettings c;
    edit(c);
    Handle h = newhandle(kSessionSettingsSize);
    encodesessionsettings(c, 0, hptr(h));
    static const uint8_t noname[1] = {0};
    addresource(h, fourcc("CONF"), 0, noname);
    bool ok = reserror() == noErr;
    closeresfile(ref);
    useresfile(was);
    return ok;
}

// A local-shell session of rows x columns.
inline bool writeshelldocument(const std::string& path, uint16_t rows = 24, uint16_t cols = 80)
{
    return writesessiondocument(path, [&](SessionSettings& c) {
        c.oconntype = 5;
        c.olinecount = rows;
        c.olinelength = cols;
    });
}
