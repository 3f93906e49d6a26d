// A stranger's resource fork, read as a session document the way a session
// reads one (getconfig), then as the settings file at start-up
// (openconfiguration, then a new session's settings from it).  Whatever the
// fork holds: no overrun, no crash, no hang.
#include "nodialogs.h"
#include "actions/actions.h"
#include "app/appleevents.h"
#include "config/confrecord.h"
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

std::string home;     // a private HOME: documents, preferences, the application folder
FileSpec document;    // the stranger's document
std::string settings; // the settings file's path

// The types that a session's and the start-up's readers look for.
const char* const kTypes[] = {"CONF", "Fsiz", "STR ", "str ", "KERB", "LHST", "TTyp", "ANSB",
                              "snd ", "SOCK", "PREC", "PREK", "CLON", "IBMM", "BRCK", "CONN",
                              "CLIK", "taBL", "Cmap", "STR#", "EDIT", "usro", "WIND", "SIZE"};

// A resource id from one byte: 0-111 as they are, then the ids from 256 that
// clone counts use, then 128-255 where strings and tables live.
int16_t idof(uint8_t b)
{
    if (b >= 0x80)
        return int16_t(128 + (b & 0x7F));
    return int16_t(b >= 0x70 ? 256 + (b - 0x70) : b);
}

// The input as a fork: itself when it parses as one, else a list of resources
// {type index, id byte, length (2 bytes), bytes} built into one, so that
// short inputs reach the readers of every type.
std::string forkof(const uint8_t* data, size_t size)
{
    ResourceMapImage image;
    if (resparsemap(data, size, &image) == noErr)
        return std::string(reinterpret_cast<const char*>(data), size);
    ByteReader r = br_make(data, size);
    while (br_left(r) >= 4) {
        ResourceEntry e;
        e.type = typecode(kTypes[br_u8(r) % std::size(kTypes)]);
        e.id = idof(br_u8(r));
        size_t len = br_u16(r);
        e.data = br_string(r, std::min(len, br_left(r)));
        image.entries.push_back(std::move(e));
    }
    std::string fork;
    resbuildmap(image, &fork);
    return fork;
}

// Back to the state before start-up: no sessions, the settings file closed.
void shutdownall()
{
    while (conncount > 0) {
        SessionRecord* s = conns[0];
        releaseconfig(s);
        for (uint16_t& ref : s->docresfile) {
            int16_t r = int16_t(ref);
            if (ref != kClosedResFile && r != appresfid && r != setresfid)
                closeresfile(r);
            ref = kClosedResFile;
        }
        releaseconn(s, 0);
    }
    if (emdp)
        releaseconfig(emdp);
    closesettings();
    // The application's file too: what alerts loaded from it goes with it.
    if (appresfid != kResClosed) {
        closeresfile(appresfid);
        appresfid = kResClosed;
    }
    disposehandle(launchmacro);
    launchmacro = nullptr;
    globalsettings = GlobalSettings{};
    usrochanged = 0;
}

// At exit the resource chain is already gone: only the files go.
void removehome()
{
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

} // namespace

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    answerdialogsbydefault();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Memory-backed where there is such a folder: every input writes files, each with an fsync.
    struct stat st;
    std::string tmp = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : temporaryfolder();
    std::string pattern = tmp + "/quorvel-fuzz-document-XXXXXX";
    if (!mkdtemp(pattern.data()))
        abort();
    home = pattern;
    std::atexit(removehome);
    std::string docs = home + "/Documents", app = home + "/app";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    mkdir(docs.c_str(), 0700);
    mkdir(app.c_str(), 0700);
    // The application's own resources, as start-up opens them; without them
    // the readers take their built-in defaults, which is worth reading too.
    std::string rsrc = applicationresourcepath();
    appresfid = openresfilepath(rsrc, fsRdPerm);
    fsspecfrompath(rsrc, &appresfsp);
    appvol = appvolhome = kMainVolume;
    appdir = appdirhome = folderidforpath(app);
    if (appresfid != kResClosed)
        useresfile(appresfid);
    globalconfig();
    installappleevents();
    openconfiguration();
    settings = home + "/config/Quorvel Preferences/Quorvel Settings";
    if (makefsspec(kMainVolume, folderidforpath(docs), "Stranger", &document) != fnfErr ||
        createfile(document, kQuorCreator, kQuorCreator, kFilePrivate) != noErr)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string fork = forkof(data, size);
    FinderInfo info;
    info.type = info.creator = kQuorCreator;

    // As a session document.
    if (writewholefile(sidecarpath(pathfromfsspec(document)), appledoubleencode(info, fork)) != noErr)
        abort();
    SessionRecord* s = emdp;
    if (!s)
        abort();
    s->unsaved = 0;
    s->docvref = document.vref;
    s->docdirid = document.parid;
    std::memcpy(s->settings.docname, document.name, sizeof s->settings.docname);
    s->docresfile[0] = s->docresfile[1] = kClosedResFile;
    s->settings.openonce = 0;
    if (reopenconfig(s, fsRdWrPerm, 0, 0) == 0) {
        getconfig(0);
        s->settings.openonce = 0;
        closeconfig(s, 0);
    }

    // As the settings file.  One that does not open is made again in the
    // application folder: that one goes, so each input starts alike.
    shutdownall();
    if (writewholefile(sidecarpath(settings), appledoubleencode(info, fork)) != noErr)
        abort();
    std::string fallback = home + "/app/Quorvel Settings";
    std::remove(fallback.c_str());
    std::remove(sidecarpath(fallback).c_str());
    if (appresfid != kResClosed)
        useresfile(appresfid);
    openconfiguration();
    keyxinit(1); // as start-up: the program's key macros from it
    if (emdp) {
        emdp->unsaved = 1;
        if (opensettings() == 0)
            getconfig(0);
    }
    return 0;
}
