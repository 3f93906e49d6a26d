// Opening a session document: the settings from its resource fork, the
// session record and its windows, and the connection when it opens itself.
#include "config/sessionconfig.h"

#include "actions/actions.h"
#include "config/globalconfig.h"
#include "config/import.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/connect.h"
#include "core/mainloop.h"
#include "core/services.h"
#include "core/session.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "terminal/windowplace.h"

#include <cstring>

namespace {

// Turns a document name into a session with a window. The name is checked, files of two foreign
// types go to their importers, and otherwise the fork is opened or created before makeconn
// supplies the new current session in emdp. The stored settings then decide the connection kind,
// and a missing host is asked for before the window is built. Results are 0, one of the two codes
// here, or -1 when namewindow reports nonzero.
constexpr int32_t kCannotSetUp = 104;
constexpr int32_t kCannotOpen = 105;

// The application's and the settings file's forks are shared by the whole program, so a document
// that resolved to one of them leaves it open.
void closedocfile(int16_t ref)
{
    if (ref != kResClosed && ref != appresfid && ref != setresfid)
        closeresfile(ref);
}

} // namespace

int32_t opendocument(int16_t vol, int32_t dir, const uint8_t* name, int16_t asedit, int16_t nocreate,
                     int16_t autoopen)
{
    // The name is a Pascal string. At 63 characters it fills leaf[0] to leaf[62], and the ending
    // zero takes leaf[63].
    if (!name || name[0] == 0 || name[0] > 63)
        return kCannotOpen;
    char leaf[64];
    std::memcpy(leaf, name + 1, name[0]);
    leaf[name[0]] = 0;
    if (!docleafok(name))
        return kCannotOpen;
    // Documents of two other terminal programs are imported, unless shown as text.
    FileSpec spec;
    FinderInfo info;
    if (!asedit && makefsspec(vol, dir, leaf, &spec) == noErr && getfinderinfo(spec, &info) == noErr) {
        if (info.type == fourcc("CONF")) {
            getRIZIconfig(name, vol, dir);
            return 0;
        }
        if (info.type == fourcc("GFTS")) {
            getTavelconfig(name, vol, dir);
            return 0;
        }
    }
    bool created = false;
    int16_t ref = myopenresfile(vol, dir, name, 4, 0);
    if (ref == kResClosed) {
        if (nocreate)
            return kCannotOpen;
        ref = myopenresfile(vol, dir, name, 3, 1);
        if (ref == kResClosed)
            return kCannotOpen;
        created = true;
    }
    // makeconn changes emdp, so the earlier session is kept here to be made current again if
    // set-up stops early.
    SessionRecord* was = emdp;
    if (makeconn() != 0) {
        closedocfile(ref);
        if (was)
            getcontext(was);
        return kCannotSetUp;
    }
    SessionRecord* s = emdp;
    emwdeactivate(nullptr);
    s->docvref = vol;
    s->docdirid = dir;
    s->transfervol = vol;
    s->transferdir = dir;
    s->term.win.hasdocument = 1;
    sethhostname(leaf, &s->name, 0);
    setappfilename();
    useresfile(ref);
    bool editonly = created || asedit;
    int32_t got = getconfig(1);
    std::memcpy(s->settings.docname, name, size_t(name[0]) + 1);
    s->kind = s->settings.oconntype ? s->settings.oconntype : uint16_t(kConnTelnet);
    // Unreadable settings, a new file or a request to edit override the stored kind, so such a
    // document never connects by itself.
    if (got < 0 || editonly) {
        s->kind = kConnEditOnly;
        ibmmode(0);
    }
    // The file number is recorded first because closeconfig is given only the session.
    s->docresfile[0] = uint16_t(ref);
    closeconfig(s, 0);
    if ((s->kind == kConnTelnet || s->kind == kConnSsh) && (!s->hostspec || !hptr(s->hostspec) || !hptr(s->hostspec)[0])) {
        if (namewindow(1) != 0) {
            releaseconn(s, 0);
            if (was && !invalidconn(was))
                getcontext(was);
            return -1;
        }
    }
    if (s->kind == kConnShell) {
        s->settings.openonce = 0;
        s->settings.newdatanotify = 0;
    }
    if (makewind(s) != 0) {
        releaseconn(s, 0);
        return kCannotSetUp;
    }
    keyxinit(0);
    addwindmenu(s);
    hideappwindow();
    newconnshow(s, autoopen && s->settings.openconnects && s->kind != kConnEditOnly);
    return 0;
}

int32_t opendocumentpath(const char* path, int16_t autoopen)
{
    FileSpec spec;
    if (!path || fsspecfrompath(path, &spec) != noErr)
        return kCannotOpen;
    // Creation is off here: a path without a document gives 105 instead of a new file.
    return opendocument(spec.vref, spec.parid, spec.name, 0, 1, autoopen);
}
