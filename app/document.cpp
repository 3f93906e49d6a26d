// Opening a session document: the settings from its resource fork, the
// session record and its windows, and the connection when it opens itself.
#include "app/sessions.h"
#include "app/documents.h"

#include "app/appleevents.h"
#include "app/appwindow.h"
#include "config/sessionconfig.h"

#include "actions/actions.h"
#include "config/globalconfig.h"
#include "app/import.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "app/connection.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "terminal/activate.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "core/session.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "config/confrecord.h"
#include "core/toolbox.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "terminal/termtype.h"
#include "textwin/textwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns a volume, directory and length-prefixed name into a session: an already open match is
// brought forward, otherwise a record is made, filled from the document, given windows, loaded
// with its text and shown. The helpers share the global current session emdp, which makeconn,
// newconn and getcontext change, so a record is read from emdp only after one of them has run.
// Settings are read before the kind is decided, the kind before the windows are made, and the
// windows before any text is loaded. Each failing step undoes what was built so far. Path-based
// callers funnel into the same routine.
constexpr int32_t kCannotSetUp = 104;
constexpr int32_t kCannotOpen = 105;

// The application's and settings' resource files can arrive here as ref and must stay open, so
// only a document's own file is closed.
void closedocfile(int16_t ref)
{
    if (ref != kResClosed && ref != appresfid && ref != setresfid)
        closeresfile(ref);
}

// Both names carry their length in byte 0. Comparing lengths first keeps memcmp within both names.
// The match is byte for byte, so "Host" and "host" count as different documents.
bool samedocname(const uint8_t* a, const uint8_t* b)
{
    return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

// The open session whose document (or, edit-only, whose text file) is this file.
SessionRecord* opensession(int16_t vol, int32_t dir, const uint8_t* name, bool astext)
{
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        // Slots can be null, and a record without any window has nothing to bring forward, so both
        // are passed over.
        if (!s || (!s->termwindow && !s->textwindow))
            continue;
        if (s->term.win.hasdocument && s->docvref == vol && s->docdirid == dir &&
            samedocname(s->settings.docname, name))
            return s;
        const FileSpec& f = s->tw.textsave.file;
        if (astext && s->kind == kConnEditOnly && s->tw.textsave.chosen && f.vref == vol && f.parid == dir &&
            samedocname(f.name, name))
            return s;
    }
    return nullptr;
}

void bringsessionforward(SessionRecord* s, bool textwindow)
{
    if (s->collapsed)
        expandwindow(s);
    // The text window wins when asked for, for an edit-only session, or when the session is in
    // text window mode and has one. If the chosen window does not exist, the other one is used.
    WindowPtr w = (textwindow || s->kind == kConnEditOnly || (s->textwindowmode && s->textwindow)) ? s->textwindow
                                                                                                   : s->termwindow;
    if (!w)
        w = s->termwindow ? s->termwindow : s->textwindow;
    showwindow(w);
    selectwindow(w);
    getcontext(s);
}

// A document already open in a session comes forward instead of opening
// twice; "name.edit" of our own text brings the text window of "name".
bool alreadyopen(int16_t vol, int32_t dir, const uint8_t* name, const char* leaf, bool astext, int16_t autoopen)
{
    FileSpec spec;
    FinderInfo info;
    // The name must be longer than the suffix, so that something is left as the document's name.
    // With a five-character suffix, a nine-character name gives base[0] = 9 - 5 = 4. The creator
    // and type must match too, so a foreign file that merely ends in the suffix is opened as
    // itself.
    if (CheckSuffix(name, editsuffix) && name[0] > editsuffix[0] && makefsspec(vol, dir, leaf, &spec) == noErr &&
        getfinderinfo(spec, &info) == noErr && info.creator == fourcc("3278") && info.type == fourcc("TEXT")) {
        uint8_t base[64];
        base[0] = uint8_t(name[0] - editsuffix[0]);
        std::memcpy(base + 1, name + 1, base[0]);
        if (SessionRecord* s = opensession(vol, dir, base, false); s && s->textwindow) {
            myEvent.modifiers = 0;
            bringsessionforward(s, true);
            return true;
        }
    }
    SessionRecord* s = opensession(vol, dir, name, astext);
    if (!s)
        return false;
    bkrd_act = 0;
    bringsessionforward(s, false);
    // Reopening a document connects only a session that is neither connected nor on its way, and
    // only if both the caller and the document's settings ask for it.
    if (s->kind != kConnEditOnly && autoopen && s->settings.openconnects && !s->connected && !s->net.connecting)
        openconn(s);
    return true;
}

// A file appended to the current session's text window, which stays
// unchanged; 0, -1 when it cannot be read, -2 when it does not fit.
int32_t loadintowindow(SessionRecord* s, const FileSpec& file)
{
    FILE* f = fspfopen(file, "rb");
    if (!f)
        return -1;
    // textwload is given no session, so s has to be the current one when this is called.
    const int32_t r = textwload(f, nullptr);
    std::fclose(f);
    if (r == 0)
        seteditchanged(s, 0);
    return r;
}

// The text window's companion file: an edit-only document's own text, or
// "name (text)" beside a session's document.  0, or -2 when it does not fit.
int32_t loadcompanion(SessionRecord* s, int16_t vol, int32_t dir, const uint8_t* name, bool editonly)
{
    if (!s->textwindow || !s->tw.te)
        return 0;
    std::string leaf(reinterpret_cast<const char*>(name + 1), name[0]);
    if (!editonly)
        leaf += generalmessage(29);
    FileSpec file;
    // A file name holds at most 63 bytes; a companion name that comes out longer is treated like a
    // missing file, which is no error.
    if (leaf.size() > 63 || makefsspec(vol, dir, leaf.c_str(), &file) != noErr || !fsspecexists(file))
        return 0;
    if (editonly) {
        const int32_t r = textwopenfile(file);
        return r == -2 ? -2 : 0;
    }
    if (loadintowindow(s, file) == -2)
        return -2;
    // Recorded for later: shownames ties the text window to this file and editload reads it again.
    s->settings.textfile = file;
    return 0;
}

// The selection the document kept for its text window ('Fsiz' 0).
void restoreselection(SessionRecord* s)
{
    TEHandle te = textwte(s);
    Handle f = s->settings.fsiz;
    // The two positions are big-endian 32-bit values at offsets 6 and 10, so the last byte read is
    // number 10 + 4 = 14.
    if (!te || !f || gethandlesize(f) < 14)
        return;
    const uint8_t* p = hptr(f);
    const int32_t start = int32_t(getbe32(p + 6)), end = int32_t(getbe32(p + 10));
    const int32_t length = tegetlength(te);
    // The text may have changed since the selection was kept. With 5 to 9 stored, a text of 20
    // characters gets the selection and one of 8 does not. A stored 0 to 0 is skipped as nothing
    // to restore.
    if (start < 0 || end < start || end > length || (start == 0 && end == 0))
        return;
    tesetsel(start, end, te, s->tw.noantialias);
    SelView(s);
    textctlupd(s);
}

// A text file with no settings of its own (a help text, say) opens as an
// edit-only session: nothing is created beside it.
int32_t opentextonly(const FileSpec& file, const char* leaf)
{
    if (newconn(leaf, nullptr, kConnEditOnly) != 0)
        return kCannotSetUp;
    SessionRecord* s = emdp;
    s->docvref = file.vref;
    s->docdirid = file.parid;
    // Only a text that does not fit undoes the session, windows first and then the record.
    if (textwopenfile(file) == -2) {
        killsessionwinds(s);
        releaseconn(s, 0);
        return kCannotSetUp;
    }
    if (s->textwindow)
        setwindowproxy(s->textwindow, pathfromfsspec(file).c_str());
    return 0;
}

// The windows' titles and the files they stand for (spec null when the
// document's place is unknown).
void shownames(SessionRecord* s, const FileSpec* spec, const char* leaf, bool editonly)
{
    if (!editonly && s->settings.clonenumber && s->termwindow) {
        // A second copy of the same document tells itself apart by its number.
        char title[96];
        std::snprintf(title, sizeof title, "%s %i", leaf, int(s->settings.clonenumber));
        uint8_t ptitle[96];
        // One byte of ptitle goes to the length, leaving 95 for text. Leaf "host" with clone
        // number 2 gives "host 2" and a length of 6.
        ptitle[0] = uint8_t(std::min<size_t>(std::strlen(title), 95));
        std::memcpy(ptitle + 1, title, ptitle[0]);
        setwindowtitle(s, ptitle);
    }
    if (spec) {
        const std::string path = pathfromfsspec(*spec);
        if (s->termwindow)
            setwindowproxy(s->termwindow, path.c_str());
        if (s->textwindow) {
            const FileSpec& t = editonly ? *spec : s->settings.textfile;
            setwindowproxy(s->textwindow, t.name[0] ? pathfromfsspec(t).c_str() : "");
        }
    }
}

} // namespace

// Returns 0 when the document is open or handed to an importer, a positive message number on
// failure, and -1 when the host prompt ends without a host being accepted.
int32_t opendocument(int16_t vol, int32_t dir, const uint8_t* name, int16_t asedit, int16_t nocreate, int16_t autoopen)
{
    // The limit of 63 lets the name and its closing zero fit leaf[64], and the length byte and
    // name fit the 64-byte copy in alreadyopen.
    if (!name || name[0] == 0 || name[0] > 63 || dir == 0)
        return kCannotOpen;
    char leaf[64];
    std::memcpy(leaf, name + 1, name[0]);
    leaf[name[0]] = 0;
    if (!docleafok(name))
        return kCannotOpen;
    if (alreadyopen(vol, dir, name, leaf, asedit != 0, autoopen))
        return 0;
    // Documents of two other terminal programs are imported, unless shown as text.
    FileSpec spec;
    FinderInfo info;
    const bool specok = makefsspec(vol, dir, leaf, &spec) == noErr;
    if (!asedit && specok && getfinderinfo(spec, &info) == noErr) {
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
    // With no resource file to open, an existing file asked for as text opens text-only, a
    // nocreate caller gets an error, and only then does the second call try to make one.
    if (ref == kResClosed) {
        if (asedit && specok && fsspecexists(spec))
            return opentextonly(spec, leaf);
        if (nocreate)
            return kCannotOpen;
        ref = myopenresfile(vol, dir, name, 3, 1);
        if (ref == kResClosed)
            return kCannotOpen;
        created = true;
    }
    // Remembered because makeconn changes the current session; failure paths use it to go back.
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
    // get1resource searches only the current resource file, so the document's own file must be
    // selected first, or another file's settings could be taken for its own.
    useresfile(ref);
    // A document without session settings is a saved text window.
    bool hasconf = false;
    if (Handle conf = get1resource(fourcc("CONF"), 0)) {
        hasconf = true;
        releaseresource(conf);
    }
    bool editonly = created || asedit || !hasconf;
    int32_t got = getconfig(1);
    // Copies the length byte as well, hence the + 1. It follows getconfig so that this name
    // stands, and opensession later compares against it.
    std::memcpy(s->settings.docname, name, size_t(name[0]) + 1);
    // A stored kind of 0 means telnet. The test below overrides it: unreadable settings, a created
    // file or a text request all give an edit-only session.
    s->kind = s->settings.oconntype ? s->settings.oconntype : uint16_t(kConnTelnet);
    if (got < 0 || editonly || s->kind == kConnEditOnly) {
        s->kind = kConnEditOnly;
        editonly = true;
        ibmmode(0);
    }
    // The record holds the resource file from here on, so later failures go through releaseconn
    // and no longer call closedocfile.
    s->docresfile[0] = uint16_t(ref);
    closeconfig(s, 0);
    // Telnet and SSH need a host. Without one the user is asked, and a nonzero answer drops the
    // session. The old session is checked before it is made current again, since it may not have
    // outlived the prompt.
    if ((s->kind == kConnTelnet || s->kind == kConnSsh) &&
        (!s->hostspec || !hptr(s->hostspec) || !hptr(s->hostspec)[0])) {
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
    if (sess_makewindows(s) != 0) {
        releaseconn(s, 0);
        return kCannotSetUp;
    }
    if (!created && loadcompanion(s, vol, dir, name, editonly) == -2) {
        killsessionwinds(s);
        releaseconn(s, 0);
        if (was && !invalidconn(was))
            getcontext(was);
        return kCannotSetUp;
    }
    // Follows the loading because the stored positions are checked against the length of the text
    // now in the window.
    restoreselection(s);
    keyxinit(0);
    addwindmenu(s);
    shownames(s, specok ? &spec : nullptr, leaf, editonly);
    hideappwindow();
    sess_show(s, autoopen && s->settings.openconnects && s->kind != kConnEditOnly);
    return 0;
}

int32_t editload()
{
    SessionRecord* s = emdp;
    if (invalidconn(s) || !s->tw.te)
        return -1;
    const bool editonly = s->kind == kConnEditOnly;
    // An edit-only session reloads the file chosen for saving, if there is one; otherwise the
    // companion recorded by loadcompanion is used.
    const FileSpec& file = editonly && s->tw.textsave.chosen ? s->tw.textsave.file : s->settings.textfile;
    if (!file.name[0])
        return 0;
    // Leaving before the text is cleared keeps the window's contents when the file is gone.
    if (!fsspecexists(file))
        return 0;
    // The file's text replaces the window's, never adds a second copy to it.
    tesettext("", 0, s->tw.te);
    if (loadintowindow(s, file) == -2)
        return -1;
    restoreselection(s);
    textctlupd(s);
    invalwindowtext(s);
    return 0;
}

int32_t opendocumentpath(const char* path, int16_t autoopen)
{
    FileSpec spec;
    if (!path || fsspecfrompath(path, &spec) != noErr)
        return kCannotOpen;
    // Opens as a session rather than as text, with nocreate set, so a mistyped path gives an error
    // instead of a new document.
    return opendocument(spec.vref, spec.parid, spec.name, 0, 1, autoopen);
}

int32_t openhandeddocument(const char* path)
{
    int32_t r = opendocumentpath(path, 1);
    // Positive results double as message numbers: a path that cannot be resolved gives 105, shown
    // after the path. The -1 from the host prompt stays silent, as the user has just dealt with
    // that dialog.
    if (r > 0) {
        char text[512];
        std::snprintf(text, sizeof text, "%s: %s", path ? path : "", generalmessage(int16_t(r)));
        error(text);
    }
    return r;
}

const ConfigDocuments app_confcalls = {.documentasked = opendocument};
