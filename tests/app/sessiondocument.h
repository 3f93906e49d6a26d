// Writes a session document with the settings store, as a user's saved
// session would be: the 'CONF' 0 record in the file's resource fork.
#pragma once
#include "app/documents.h"
#include "config/confrecord.h"
#include "core/sessionsettings.h"
#include "config/fonts.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
    // A saved session carries the colours it was saved with: the program's
    // default host palette ('Cmap' 129 of the application's resources).
    int16_t app = openresfilepath(applicationresourcepath(), fsRdPerm);
    useresfile(ref);
    if (app != kResClosed) {
        useresfile(app);
        if (Handle m = get1resource(fourcc("Cmap"), 129)) {
            RGBColor map[32];
            if (decodecolormap(hptr(m), gethandlesize(m), map)) {
                std::memcpy(c.palette1, map, sizeof c.palette1);
                std::memcpy(c.palette2, map + 16, sizeof c.palette2);
            }
            releaseresource(m);
        }
        useresfile(ref);
    }
    edit(c);
    Handle h = newhandle(kSessionSettingsSize);
    encodesessionsettings(c, 0, hptr(h));
    static const uint8_t noname[1] = {0};
    addresource(h, fourcc("CONF"), 0, noname);
    bool ok = reserror() == noErr;
    closeresfile(ref);
    if (app != kResClosed && app != appresfid) // the program's own copy stays open
        closeresfile(app);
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

// Settings, documents and the shell's home in a test's own folder.
inline void privatehome(const std::string& dir)
{
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", dir.c_str(), 1);
    setenv("PS1", "$ ", 1);
}

// The program started as for a user in a private home, and a local-shell
// document of that name written there and opened (connecting when `connect`
// is 1).  Call it through ASSERT_NO_FATAL_FAILURE, so that a failure here
// ends the test too.
inline void startwithshelldocument(const std::string& dir, const std::string& name, int16_t connect)
{
    privatehome(dir);
    std::string doc = dir + "/" + name;
    ASSERT_TRUE(writeshelldocument(doc));
    static char arg0[] = "quorvel";
    static char* argv[] = {arg0, nullptr};
    ASSERT_EQ(quorvel_startup(1, argv), 0);
    ASSERT_EQ(opendocumentpath(doc.c_str(), connect), 0);
}
